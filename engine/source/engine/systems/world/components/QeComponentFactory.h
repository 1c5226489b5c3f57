// Component factories: one static record per component type, registered once by the system that
// owns the type on the game-object builder's list and found by the type's 16-byte short name.
// The list is filled at start-up before any object is built and is not locked.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>
#include <new>

namespace qevo {

class QeAttachmentSystem;
class QeGameComponent;
class QeIAllocPool;
class QeObjectTypeInfo;

class QeComponentFactory {
public:
    // The short name text is cut to 15 characters into zeroed 16 bytes.
    explicit QeComponentFactory(const char* typeShortName);
    virtual ~QeComponentFactory();
    QeComponentFactory(const QeComponentFactory&) = delete;
    QeComponentFactory& operator=(const QeComponentFactory&) = delete;

    // A new component from `pool` with null parent and zero name; null when the pool is exhausted.
    virtual QeGameComponent* create() = 0;
    // Destroys the component and returns its memory (and a hierarchy's children array) to `pool`.
    virtual QEerrno destroy(QeGameComponent* component) = 0;

    QeIAllocPool* pool;       // set by QeComponentFactoryList::add
    QeValueName typeName;     // short name of the component type's record
    QeComponentFactory* next; // next record of the list
    // The type record of what it makes, when the factory knows it: two types may share a short
    // name (a base and its class), and a component must go back to the factory that made it.
    const QeObjectTypeInfo* madeType = nullptr;

protected:
    // Shared steps of create and destroy over `pool`.
    void* allocateBlock(uint32_t size, uint32_t alignment);
    void releaseChildren(QeGameComponent* component); // returns a hierarchy's children array
    QEerrno freeBlock(void* block);
};

// The common factory of a component type T with a default constructor.
template <class T>
class QeComponentFactoryOf : public QeComponentFactory {
public:
    explicit QeComponentFactoryOf(const char* typeShortName) : QeComponentFactory(typeShortName)
    {
        madeType = &T::typeInfo;
    }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), alignof(T));
        return block != nullptr ? new (block) T() : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        releaseChildren(component);
        object->~T();
        return freeBlock(object);
    }
};

class QeComponentFactoryList {
public:
    QeComponentFactoryList() : head(nullptr) {}

    // Stores the pool in the record and links it at the head unless it is linked already; 0.
    QEerrno add(QeComponentFactory& factory, QeIAllocPool& pool);
    // Links the engine's world-object factory with its pool and the attachment-system link it
    // hands every world object it makes.
    QEerrno registerWorldObjectFactory(QeIAllocPool& pool, QeAttachmentSystem* attachmentSystem);
    // The first record (newest registration) whose 16-byte typeName equals the name's; null when none.
    QeComponentFactory* find(const QeValueName& typeName) const;
    QeComponentFactory* find(const char* typeName) const;
    // The factory that makes the type record's type; else the first whose short name is the
    // record's (its 16 short-name bytes).
    QeComponentFactory* findByType(const QeObjectTypeInfo* type) const;
    // Calls release on the component; a failure is recorded and returned.
    QEerrno releaseComponent(QeGameComponent& component);

    QeComponentFactory* getHead() const { return head; }

private:
    QeComponentFactory* head;
};

} // namespace qevo
