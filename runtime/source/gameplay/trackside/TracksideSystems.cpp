// Type records, pools and flags of the track-side object and animation systems.
#include "gameplay/trackside/TracksideSystems.h"

#include "animation/GenericMorphemeComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/GameModule.h"

namespace game {

// Gives the animation system its two pools and its component factory: initialise must succeed
// first, because registration allocates from the first pool it took.
const qevo::QeObjectTypeInfo AnimationSubsystem::typeInfo("AnimationSubsystem", "AnimationSubsystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_animationSubsystemPools[] = {{"UPDATE", "KARTS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools AnimationSubsystem::pools = {s_animationSubsystemPools, 2};

const qevo::QeObjectTypeInfo* AnimationSubsystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno AnimationSubsystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    // The system turns active only when takePools reports success; on failure the flag is left
    // alone and the error goes to the caller.
    if (err == qevo::QE_OK)
        active = 1;
    return err;
}

static GenericMorphemeFactory s_genericMorphemeFactory;

qevo::QEerrno AnimationSubsystem::registerComponentTypes()
{
    qevo::QeComponentFactoryList* factories = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Without a factory list or the first pool nothing is registered, yet the result is still
    // QE_OK.
    if (factories == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return factories->add(s_genericMorphemeFactory, *taken[0]);
}

} // namespace game
