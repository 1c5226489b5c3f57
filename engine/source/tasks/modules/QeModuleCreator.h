// Module creators: every module class registers one static creator under its class name, and
// the module system creates modules by the "type" names of system/modules.xml. Creators are
// registered by static initialisers before any thread starts and only read afterwards.
#pragma once
#include <new>

namespace qevo {

class QeIAllocPool;
class QeModule;

class QeModuleCreator {
public:
    // Puts the creator at the head of the global list; `name` must outlive it.
    explicit QeModuleCreator(const char* name);
    virtual ~QeModuleCreator();
    QeModuleCreator(const QeModuleCreator&) = delete;
    QeModuleCreator& operator=(const QeModuleCreator&) = delete;

    // One module of the class from `pool`, or null when the pool refuses.
    virtual QeModule* create(QeIAllocPool& pool) = 0;
    // Destroys a module that create made and gives its memory back to `pool`.
    virtual void destroy(QeIAllocPool& pool, QeModule* module) = 0;

    // The creator registered last under `name` (exact case), or null.
    static QeModuleCreator* find(const char* name);

    QeModuleCreator* next;
    const char* name;
};

// Allocates and constructs one object from the pool (at least 4-byte aligned); null when the
// pool refuses. Used by the creators below.
void* qeModuleAllocate(QeIAllocPool& pool, unsigned size, unsigned alignment);
void qeModuleFree(QeIAllocPool& pool, void* memory);

// The usual creator: `static QeModuleCreatorOf<MyModule> s_creator("MyModule");`
template <class T>
class QeModuleCreatorOf : public QeModuleCreator {
public:
    explicit QeModuleCreatorOf(const char* className) : QeModuleCreator(className) {}
    QeModule* create(QeIAllocPool& pool) override
    {
        void* memory = qeModuleAllocate(pool, sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
        return memory != nullptr ? new (memory) T() : nullptr;
    }
    void destroy(QeIAllocPool& pool, QeModule* module) override
    {
        // Through T, so the memory's start is found even when QeModule is not T's first base.
        T* object = static_cast<T*>(module);
        object->~T();
        qeModuleFree(pool, object);
    }
};

} // namespace qevo
