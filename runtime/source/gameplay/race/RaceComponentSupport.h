// How a race system owns the track components of its race mode: one factory per component type
// that stamps every component it makes with the system that registered it, a pooled list of the
// components that have joined the system, and the look-up of a component's transform (the world
// object it sits under). Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>
#include <new>

namespace qevo {
class QeGameComponent;
class QeGameObjectScopeChain;
class QeIAllocPool;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class TrackSpace;

// The race track's track space (its design layer), where the race-mode objects list themselves
// for the computer drivers; null before the track-space system is up.
TrackSpace* findRaceTrackSpace();

// The world object above `component`, whose matrix is the component's transform; null when the
// component is not (yet) part of a placed object.
qevo::QeWorldObjectComponent* findComponentTransform(const qevo::QeGameComponent& component);

// A 32-bit integer property of the component's scopes into *out; false (out untouched) when
// no scope has it or it is not 4 bytes.
bool readComponentInt(const qevo::QeGameObjectScopeChain& scopes, const char* propertyId, int32_t* out);

// A component factory whose components learn their owning system (one owner per type).
// T needs a default constructor and a public `Owner* system`.
template <class T, class Owner>
class RaceComponentFactory : public qevo::QeComponentFactory {
public:
    explicit RaceComponentFactory(const char* typeShortName) : QeComponentFactory(typeShortName)
    {
        madeType = &T::typeInfo;
    }
    qevo::QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), alignof(T));
        T* component = block != nullptr ? new (block) T() : nullptr;
        if (component != nullptr)
            component->system = owner;
        return component;
    }
    qevo::QEerrno destroy(qevo::QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        object->~T();
        return freeBlock(object);
    }
    Owner* owner = nullptr;
};

// Stores `owner` in the factory and links it into `list` over `pool` unless it is linked there
// already (linking twice would make the list a loop); the add's result.
template <class T, class Owner>
qevo::QEerrno registerRaceComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                    RaceComponentFactory<T, Owner>& factory, Owner* owner)
{
    factory.owner = owner;
    if (list.find(factory.typeName) == &factory)
        return qevo::QE_OK;
    return list.add(factory, pool);
}

// Components that have joined a race system, in joining order. The storage is taken from the
// pool at the first add and given back when the list becomes empty.
class RaceComponentList {
public:
    static constexpr uint32_t kMaxItems = 64;

    RaceComponentList() = default;
    ~RaceComponentList();
    RaceComponentList(const RaceComponentList&) = delete;
    RaceComponentList& operator=(const RaceComponentList&) = delete;

    void setPool(qevo::QeIAllocPool* itemPool) { pool = itemPool; } // not owned
    // 14 without a pool, 12 when the pool is exhausted or kMaxItems are in; 0 when already in.
    qevo::QEerrno add(void* item);
    // 2 when the item is not in the list.
    qevo::QEerrno remove(void* item);
    bool contains(const void* item) const;
    uint32_t size() const { return count; }
    void* at(uint32_t index) const { return index < count ? items[index] : nullptr; }
    bool hasStorage() const { return items != nullptr; }

private:
    qevo::QeIAllocPool* pool = nullptr;
    void** items = nullptr; // kMaxItems slots while any item is in
    uint32_t count = 0;
};

} // namespace game
