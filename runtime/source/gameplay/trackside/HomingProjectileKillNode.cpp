/*
 * When triggered, this passes the node's sixteen-byte object id to the weapons system, which kills
 * the homing projectiles launched under that id; the count it returns goes straight back to the
 * caller.
 */
#include "gameplay/trackside/HomingProjectileKillNode.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/weapons/RaceSystemWeapons.h"

namespace game {

const qevo::QeObjectTypeInfo HomingProjectileKillNode::typeInfo("HomingKillNode", "HomingProjectileKillNode",
                                                                &VisualScriptingSystemNode::typeInfo);

const qevo::QeObjectTypeInfo* HomingProjectileKillNode::getTypeInfo() const
{
    return &typeInfo;
}

uint32_t HomingProjectileKillNode::trigger(RaceSystemWeapons& weapons)
{
    return weapons.killWeaponsOfLauncher(kWeaponHomingProjectile, objectId);
}

} // namespace game
