// Race-component factories, lists and transform look-up.
#include "gameplay/race/RaceComponentSupport.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/track_space/TrackSpaceSystem.h"

#include <cstring>

namespace game {

using namespace qevo;

// Gives race systems their shared groundwork: finding the track space and a component's transform,
// reading integer properties, and keeping the pooled list of joined components. The list allocates
// one block of kMaxItems slots at the first add and frees it when the last item leaves, so a later
// add allocates again.
TrackSpace* findRaceTrackSpace()
{
    const TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
    return system != nullptr ? system->getTrackSpace(0) : nullptr;
}

QeWorldObjectComponent* findComponentTransform(const QeGameComponent& component)
{
    // The walk starts at the parent, so a component that is itself a world object gets the one
    // above it.
    for (QeGameComponent* node = component.parent; node != nullptr; node = node->parent)
        if (node->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
            return static_cast<QeWorldObjectComponent*>(node);
    return nullptr;
}

bool readComponentInt(const QeGameObjectScopeChain& scopes, const char* propertyId, int32_t* out)
{
    const QeTypedValue* value = scopes.find(propertyId);
    // Size is the sole type check, so a 4-byte value of another type passes and its raw bits are
    // copied.
    if (value == nullptr || value->data() == nullptr || value->type()->size() != 4)
        return false;
    memcpy(out, value->data(), 4);
    return true;
}

RaceComponentList::~RaceComponentList()
{
    // Frees the slots, not the components in them; the pool must still be the one that allocated
    // the block.
    if (items != nullptr && pool != nullptr)
        pool->deallocate(items);
}

QEerrno RaceComponentList::add(void* item)
{
    if (contains(item))
        return QE_OK;
    if (pool == nullptr)
        return QE_EFAULT;
    if (items == nullptr) {
        items = static_cast<void**>(pool->allocate(kMaxItems * sizeof(void*), alignof(void*)));
        if (items == nullptr)
            return QE_ENOMEM;
    }
    if (count == kMaxItems)
        return QE_ENOMEM;
    items[count++] = item;
    return QE_OK;
}

QEerrno RaceComponentList::remove(void* item)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i] != item)
            continue;
        // Closing the gap keeps the joining order: removing a from a, b, c leaves b, c.
        for (uint32_t j = i + 1; j < count; ++j)
            items[j - 1] = items[j];
        if (--count == 0) {
            pool->deallocate(items);
            items = nullptr;
        }
        return QE_OK;
    }
    return QE_ENOENT;
}

bool RaceComponentList::contains(const void* item) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] == item)
            return true;
    return false;
}

} // namespace game
