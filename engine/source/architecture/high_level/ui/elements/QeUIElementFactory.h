// Element factories: each makes the elements of one kind from its own block pool (then from the
// UI allocator when the pool is spent), registered by the djb2 hash of the kind name. The
// registry is filled when the UI system is initialised and read by the layout loader and by
// element release; update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeUIBlockPool;
class QeUIElementBase;
class QeUIOwner;

typedef QeUIElementBase* (*QeUIElementConstructor)(void* place, QeUIOwner* owner);

class QeUIElementFactory {
public:
    // `capacity` blocks of `size` bytes carved from the owner's allocator.
    QeUIElementFactory(QeUIOwner* owner, uint32_t tag, uint32_t size, uint32_t capacity, QeUIElementConstructor construct);
    ~QeUIElementFactory();
    QeUIElementFactory(const QeUIElementFactory&) = delete;
    QeUIElementFactory& operator=(const QeUIElementFactory&) = delete;

    QeUIElementBase* create(); // null when no memory can be had
    void destroyElement(QeUIElementBase* element); // destroy (unbinds the id), then the memory
    uint32_t getTag() const { return tag; }
    uint32_t count() const { return live; }

private:
    QeUIOwner* owner;
    QeUIBlockPool* pool;
    QeUIElementConstructor construct;
    uint32_t tag;
    uint32_t size;
    uint32_t live = 0;
};

class QeUIElementFactoryRegistry {
public:
    static constexpr uint32_t kCapacity = 32;

    explicit QeUIElementFactoryRegistry(QeUIOwner& owner);
    ~QeUIElementFactoryRegistry(); // destroys the factories
    QeUIElementFactoryRegistry(const QeUIElementFactoryRegistry&) = delete;
    QeUIElementFactoryRegistry& operator=(const QeUIElementFactoryRegistry&) = delete;

    // The engine's element kinds; 12 when a factory cannot be had.
    QEerrno addEngineKinds();
    // 22 for a null factory or tag 0, 37 when the tag is taken (the first stays), 12 when full.
    // The registry owns an added factory.
    QEerrno add(QeUIElementFactory* factory);
    QeUIElementFactory* find(uint32_t tag) const; // null when absent
    // Hands the element back to the factory of its tag; one of no factory is only destroyed.
    void destroyElement(QeUIElementBase* element);
    // Releases a whole tree (its render resources and children) and destroys its root.
    void destroyTree(QeUIElementBase* root);
    uint32_t liveElements() const;

private:
    QeUIOwner* owner;
    QeUIElementFactory* factories[kCapacity] = {};
    uint32_t tags[kCapacity] = {}; // each factory's tag beside it, so a lookup reads one array
    uint32_t count = 0;
};

} // namespace qevo
