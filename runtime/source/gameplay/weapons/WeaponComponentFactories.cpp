/*
 * Creates and destroys weapon components through one factory class, with a table that supplies a
 * factory for each concrete weapon class. Each factory carries a type name, a construction
 * function and the size and alignment of its class, so the shared create code can reserve a block
 * and build the right object without knowing the class. The new weapon is then given the factory's
 * system pointer. Destruction runs the other way: first the destructor, then the release of the
 * block.
 */
#include "gameplay/weapons/WeaponComponentFactories.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"
#include "gameplay/weapons/types/BalloonPowerupComponent.h"
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"
#include "gameplay/weapons/types/CorkPowerupComponent.h"
#include "gameplay/weapons/types/OilSplatPowerupComponent.h"
#include "gameplay/weapons/types/RainCloudPowerupComponent.h"
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"

#include <new>

namespace game {

using namespace qevo;

namespace {

// A constructor's address cannot be taken, so each class gets an ordinary function of one common
// signature instead. The block must have at least the size and alignment of T, since placement new
// reserves no memory and checks neither.
template <class T>
WeaponPowerupComponent* constructWeapon(void* block)
{
    return new (block) T();
}

} // namespace

QeGameComponent* WeaponComponentFactory::create()
{
    // Memory is reserved before construction, so a failed allocation returns null with no object
    // to undo.
    void* block = allocateBlock(size, alignment);
    if (block == nullptr)
        return nullptr;
    WeaponPowerupComponent* weapon = construct(block);
    // Set after the constructor has finished, so a weapon's constructor cannot rely on this
    // pointer. The value is the one the factory holds at this moment; changing the factory's later
    // does not reach weapons already made.
    weapon->system = system;
    return weapon;
}

QEerrno WeaponComponentFactory::destroy(QeGameComponent* component)
{
    if (component == nullptr)
        return QE_OK;
    // The object was built in place, so it is ended by an explicit destructor call rather than by
    // delete. Running the concrete weapon's destructor through this base pointer depends on the
    // base destructor being virtual.
    component->~QeGameComponent();
    // Only the address is used by now, as the object no longer exists. It must be the address of
    // the block itself, and the result of the release becomes the result of destroy.
    return freeBlock(component);
}

WeaponComponentFactory* const* weaponComponentFactories(uint32_t* count)
{
    // Function-local statics are built once, on the first call, and later calls hand out the same
    // factories, so a change made to one is seen by every holder of the table. All four arguments
    // must name the same class: the size of a smaller one would let construction write past the
    // block.
    static WeaponComponentFactory ricochet(RicochetProjectilePowerupComponent::typeInfo.getShortName(),
                                           &constructWeapon<RicochetProjectilePowerupComponent>,
                                           sizeof(RicochetProjectilePowerupComponent),
                                           alignof(RicochetProjectilePowerupComponent));
    static WeaponComponentFactory homing(HomingProjectilePowerupComponent::typeInfo.getShortName(),
                                         &constructWeapon<HomingProjectilePowerupComponent>,
                                         sizeof(HomingProjectilePowerupComponent),
                                         alignof(HomingProjectilePowerupComponent));
    static WeaponComponentFactory energy(EnergyProjectilePowerupComponent::typeInfo.getShortName(),
                                         &constructWeapon<EnergyProjectilePowerupComponent>,
                                         sizeof(EnergyProjectilePowerupComponent),
                                         alignof(EnergyProjectilePowerupComponent));
    static WeaponComponentFactory shockwave(ShockwavePowerupComponent::typeInfo.getShortName(),
                                            &constructWeapon<ShockwavePowerupComponent>,
                                            sizeof(ShockwavePowerupComponent), alignof(ShockwavePowerupComponent));
    static WeaponComponentFactory oilSplat(OilSplatPowerupComponent::typeInfo.getShortName(),
                                           &constructWeapon<OilSplatPowerupComponent>,
                                           sizeof(OilSplatPowerupComponent), alignof(OilSplatPowerupComponent));
    static WeaponComponentFactory balloon(BalloonPowerupComponent::typeInfo.getShortName(),
                                          &constructWeapon<BalloonPowerupComponent>,
                                          sizeof(BalloonPowerupComponent), alignof(BalloonPowerupComponent));
    static WeaponComponentFactory rainCloud(RainCloudPowerupComponent::typeInfo.getShortName(),
                                            &constructWeapon<RainCloudPowerupComponent>,
                                            sizeof(RainCloudPowerupComponent), alignof(RainCloudPowerupComponent));
    // The order of these definitions does not matter to callers; the safety car is defined before
    // the bottle rocket but stands last in the table.
    static WeaponComponentFactory safetyCar(SafetyCarPowerupComponent::typeInfo.getShortName(),
                                            &constructWeapon<SafetyCarPowerupComponent>,
                                            sizeof(SafetyCarPowerupComponent), alignof(SafetyCarPowerupComponent));
    static WeaponComponentFactory bottleRocket(BottleRocketPowerupComponent::typeInfo.getShortName(),
                                               &constructWeapon<BottleRocketPowerupComponent>,
                                               sizeof(BottleRocketPowerupComponent),
                                               alignof(BottleRocketPowerupComponent));
    static WeaponComponentFactory cork(CorkPowerupComponent::typeInfo.getShortName(),
                                       &constructWeapon<CorkPowerupComponent>, sizeof(CorkPowerupComponent),
                                       alignof(CorkPowerupComponent));
    // A new factory must also be entered here to be found by callers. The count follows from the
    // array's size, so it needs no separate edit, and `count` must not be null. A position in this
    // table should not be taken for a weapon's kind.
    static WeaponComponentFactory* const list[] = {&ricochet,  &homing,    &energy,       &shockwave, &oilSplat,
                                                   &balloon,   &rainCloud, &bottleRocket, &cork,
                                                   &safetyCar};
    *count = sizeof(list) / sizeof(list[0]);
    // The array is static, so the returned pointer stays valid after the call and the caller has
    // nothing to free.
    return list;
}

} // namespace game
