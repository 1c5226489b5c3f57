// The kart subsystem's component types beside the Kart itself: each has its type record, what the
// kart module reads of it, and null-safe defaults for the rest.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "kart/animation/KartDriverComponent.h"
#include "kart/animation/KartSkinComponent.h"

#include <cstdint>

namespace game {

// A spline jump: the trigger zone (sibling "StaticPhysics") and the spline (sibling
// "SplineAnimation") it launches karts along, in "jumpDuration" seconds.
class KartSplinejumpTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SplineJmpTrigr", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The base's error as it is; 87 without either sibling or the attribute; else 0.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context,
                             qevo::QeGameObjectAssetResolver& resolver) override;

    qevo::QeGameComponent* triggerZone = nullptr; // siblings; not owned
    qevo::QeGameComponent* spline = nullptr;
    float rideTime = 0.0f;
};

} // namespace game
