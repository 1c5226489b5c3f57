// The kart subsystem's component types beside the Kart itself, each in its least form so far:
// its type record, what the kart module reads of it, and null-safe defaults for the rest. Each
// grows into its full component with its own issue.
#pragma once
#include "engine/systems/world/QeGameComponent.h"
#include "kart/KartDriverComponent.h"
#include "kart/KartSkinningTest.h"

#include <cstdint>

namespace game {

class KartSplinejumpTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SplineJmpTrigr", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
