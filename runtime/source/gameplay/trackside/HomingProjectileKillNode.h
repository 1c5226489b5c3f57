// The visual scripting node that destroys the homing projectiles launched from one object (for
// example a spawner's), named by the node's object id.
#pragma once
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace game {

class RaceSystemWeapons;

class HomingProjectileKillNode : public VisualScriptingSystemNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HomingKillNode", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Destroys every homing projectile of `weapons` whose object id is the node's; how many.
    uint32_t trigger(RaceSystemWeapons& weapons);

    uint8_t objectId[16] = {};
};

} // namespace game
