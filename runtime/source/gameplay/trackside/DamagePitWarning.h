// The two track components that warn a damaged kart to enter the pits: the warning point marks
// where, the trigger fires PIT_WARNING_TRIGGER when a kart passes. Here their type records, their
// component factories, their initialise and activation hooks (each joins RaceSystemDamage's list
// while active) and the marker a point reports while it has no position.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeTriggerComponent;
} // namespace qevo

namespace game {

class Kart;
class KartModule;
class RaceSystemDamage;

class DamagePitWarningPoint : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DmgPitWarnPnt", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Reads "warningId" when present.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins the system's point list
    qevo::QEerrno onDeactivate() override; // leaves it

    int32_t warningId = 0;
    RaceSystemDamage* system = nullptr; // the registering system; not owned
};

class DamagePitWarningTrigger : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DmgPitWarnTrig", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Reads "warningId" when present; 88 when its object has no trigger component, whose volume
    // the warning watches.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins the system's trigger list
    qevo::QEerrno onDeactivate() override; // leaves it

    // The listed karts of `karts` whose objects are inside the trigger's volume: at most `max`
    // written to `out`; how many.
    virtual uint32_t collectKartsInside(const KartModule& karts, Kart** out, uint32_t max) const;

    int32_t warningId = 0;
    RaceSystemDamage* system = nullptr;             // not owned
    qevo::QeTriggerComponent* trigger = nullptr;   // the object's trigger; found at initialise
};

// The listed karts of `karts` whose objects are inside `trigger`'s volume (none for a null
// trigger): at most `max` written to `out`; how many.
uint32_t collectKartsInTrigger(const qevo::QeTriggerComponent* trigger, const KartModule& karts, Kart** out, uint32_t max);

// A point without a position reports this matrix: sixteen 1.0e38 (bits 0x7E967699); the
// trigger compares element by element.
extern const float kNoPositionMarker[16];
bool isNoPositionMarker(const float matrix[16]);

// Links the "DmgPitWarnTrig" and "DmgPitWarnPnt" factories into `list` over `pool`, in that
// order, their components owned by `system` (may be null); the first error of the two adds.
qevo::QEerrno registerDamagePitWarningFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                                RaceSystemDamage* system = nullptr);

} // namespace game
