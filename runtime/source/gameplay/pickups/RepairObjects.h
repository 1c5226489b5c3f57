// The damage rules' track objects of the pickup side: a pit lane, switched on while the damage
// rules run and stepped with them, and the repair power-up object. Their repair behaviour is the
// power-up subsystem's; here they hold what the damage rules switch and count. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RaceSystemDamage;

class PitLaneComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PitLaneComponent", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Joins, and leaves, the damage rules' list of pit lanes.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    void setEnabled(bool on) { enabled = on ? 1 : 0; }
    bool isEnabled() const { return enabled != 0; }
    // One frame of the lane: counts the time it has been on.
    void update(float dt);

    RaceSystemDamage* system = nullptr; // the owner; not owned
    uint8_t enabled = 0;
    float enabledTime = 0.0f; // s on since it was last switched on
};

// The repair power-up object; its factory records no owner.
class RepairPowerup : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RepairPowerup", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    RaceSystemDamage* system = nullptr; // none: the factory records no owner
};

// Links the "RepairPowerup" (no owner) and "PitLaneComponent" (owned by `system`) factories into
// `list` over `pool`, in that order; the first error.
qevo::QEerrno registerRepairObjectFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            RaceSystemDamage* system);

} // namespace game
