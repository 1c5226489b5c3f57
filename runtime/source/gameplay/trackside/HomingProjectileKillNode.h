// The visual scripting node that kills the live homing projectiles launched from one object (for
// example a spawner's), named by the node's object id.
#pragma once
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace game {

class RaceSystemWeapons;

class HomingProjectileKillNode : public VisualScriptingSystemNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HomingKillNode", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Kills every live homing projectile of `weapons` launched by the node's object; how many.
    uint32_t trigger(RaceSystemWeapons& weapons);

    uint8_t objectId[16] = {};
};

} // namespace game
