// The two track components that warn a damaged kart to enter the pits: the warning point marks
// where, the trigger fires PIT_WARNING_TRIGGER when a kart passes. Here their type records, their
// component factories and the marker a point reports while it has no position; their behaviour
// comes with the race-mode track components.
#pragma once
#include "engine/systems/world/QeGameComponent.h"

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class DamagePitWarningPoint : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DmgPitWarnPnt", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

class DamagePitWarningTrigger : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DmgPitWarnTrig", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

// A point without a position reports this matrix: sixteen 1.0e38 (bits 0x7E967699); the
// trigger compares element by element.
extern const float kNoPositionMarker[16];
bool isNoPositionMarker(const float matrix[16]);

// Links the "DmgPitWarnPnt" and "DmgPitWarnTrig" factories into `list` over `pool`; the first
// error of the two adds.
qevo::QEerrno registerDamagePitWarningFactories(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool);

} // namespace game
