// What the MechEditor channel's requests do to the edited car, apart from where the car lives:
// the vehicle module serves its component's car with it, car_probe its rig's car. One thread
// (the one that polls the channel).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeCar;
class QeIAllocPool;
class QeMechEditorLink;
class QePhysicsMaterialList;
struct QeCarHandling;

class QeMechEditorService {
public:
    static constexpr int32_t kDamageKinds = 18;
    static constexpr int32_t kNewestEditorVersion = 18;

    // Rebuilds the edited car with `handling`, keeping its place, motion and gearbox mode.
    using RebuildCar = QEerrno (*)(void* owner, const QeCarHandling& handling);

    explicit QeMechEditorService(QeIAllocPool* pool) : pool(pool) {}
    void setPool(QeIAllocPool* carPool) { pool = carPool; }

    // Applies what the editor left in `link` to `car` (nothing without one): the damage selection
    // (the selected kind's level, or the next or previous of the 18 kinds), a materials document
    // read into `materials` (dropped with a trace line without one), a telemetry request (the
    // car's record started, a spent one freed), then handling data, which is freed in every
    // case. A table the handling reader refuses keeps the car's handling; one of version 19 or
    // later keeps it under the name "!! Game to old for editor !!"; a result that differs from
    // the car's is handed to `rebuild`. Returns true when the car was rebuilt.
    bool service(QeMechEditorLink& link, QeCar* car, RebuildCar rebuild, void* owner,
                 QePhysicsMaterialList* materials);

    int32_t selectedDamageKind() const { return selectedKind; }
    uint32_t rebuildCount() const { return rebuilds; }

private:
    void applyMaterials(QeMechEditorLink& link, QePhysicsMaterialList* materials);
    bool applyHandling(QeMechEditorLink& link, QeCar& car, RebuildCar rebuild, void* owner);

    QeIAllocPool* pool;
    int32_t selectedKind = 0;
    uint32_t rebuilds = 0;
};

// Whole-record equality, member by member (the record's padding carries no meaning).
bool qeSameCarHandling(const QeCarHandling& a, const QeCarHandling& b);

} // namespace qevo
