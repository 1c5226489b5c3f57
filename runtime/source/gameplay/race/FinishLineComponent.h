// The chequered marker at the finish line: hidden in every viewport when a race starts, shown in
// a local player's viewport once that player starts the final lap. The pickup race system keeps
// the one active marker. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RaceSystemPickup;

class FinishLineComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FinishLineCompo", parent "GameComp"
    static constexpr uint32_t kDefaultViewportMask = 0; // drawn in no viewport
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Finds the model and its "pickup_checkermarker" part and binds the effect's parameters on
    // that part (88 when the model, the part or both parameters are missing: nothing is
    // registered), sets the effect's amount and colour, hides the marker and registers with the
    // pickup system.
    qevo::QEerrno onActivate() override;
    // Leaves the pickup system's registration when it is the registered marker.
    qevo::QEerrno onDeactivate() override;

    // Adds the viewports of `mask` (bit i: viewport i) and hands the mask to the model; 88
    // without a bound effect (the mask is still remembered).
    qevo::QEerrno showForViewports(uint32_t mask);
    // Back to the default mask, handed to the model when the effect is bound.
    void resetViewports();
    void reset() { resetViewports(); }

    uint32_t getViewportMask() const { return viewportMask; }
    bool isEffectBound() const { return effectBound != 0; }

    RaceSystemPickup* system = nullptr;            // the owner; not owned
    qevo::QeModelComponent* model = nullptr;       // sibling, found at activation
    uint8_t effectBound = 0;
    uint32_t viewportMask = kDefaultViewportMask;
    int32_t markerPart = -1;
    // "m_effectAmountGate" and "m_effectColour": the part's material registers, and the
    // component's own parameters where game code made them.
    qevo::QeModelNodeRef amount;
    qevo::QeModelNodeRef colour;
};

// Links the "FinishLineComponent" factory into `list` over `pool`, its components owned by
// `system`; the add's result.
qevo::QEerrno registerFinishLineComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                          RaceSystemPickup* system);

} // namespace game
