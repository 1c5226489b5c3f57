/*
 * Resolves animation slots to skeleton bones once by name, so that applying works with integer
 * lookups alone. The table flattens its rows into one index array with an offset array beside it,
 * and the target reads that table by reference without owning it. Rows must come from the same
 * target list that apply later walks; a slot without a bone reads as -1 and is passed over.
 */
#include "engine/systems/animation/targets/QeAnimSkeletonTarget.h"

#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/targets/QeAnimChannelMap.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "renderer/scene/models/QeRnSkeleton.h"

namespace qevo {

// Offsets are a running sum of the slot counts: rows of 2 and 3 slots give rowStart {0, 2, 5} and
// five entries of -1. An absent list still leaves the single offset 0.
QEerrno QeAnimBoneIndexTable::setRows(const QeKeyframeTargetList* list)
{
    targets = list;
    clear();
    const uint32_t rows = list != nullptr ? list->rowCount() : 0;
    uint32_t total = 0;
    if (rowStart.pushBack(0) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t r = 0; r < rows; ++r) {
        total += list->slotCount(r);
        if (rowStart.pushBack(total) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return bones.resize(total, -1) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeAnimBoneIndexTable::build(QeIPoseContainer* poseModel)
{
    model = poseModel;
    if (targets == nullptr || model == nullptr)
        return qeSetErrno(QE_EPERM);
    QEerrno err = setRows(targets);
    if (err != QE_OK)
        return err;
    const QeRnSkeletonPose* pose = model->getPose();
    const QeRnSkeleton* skeleton = pose != nullptr ? pose->getSkeleton() : nullptr;
    if (skeleton == nullptr)
        return QE_OK; // nothing to animate yet: every value stays -1
    const QeNameList names = skeleton->boneNames();
    for (uint32_t r = 0; r + 1 < rowStart.size(); ++r) {
        for (uint32_t v = rowStart[r]; v < rowStart[r + 1]; ++v)
            bones[v] = names.find(targets->slotName(r, v - rowStart[r]), false);
    }
    return QE_OK;
}

void QeAnimBoneIndexTable::clear()
{
    bones.clear();
    rowStart.clear();
}

int32_t QeAnimBoneIndexTable::bone(uint32_t row, uint32_t value) const
{
    // Adding one to the row makes an emptied table, whose rowStart has no entries, fail the first
    // test before any offset is read.
    if (row + 1 >= rowStart.size() || value >= rowStart[row + 1] - rowStart[row])
        return -1;
    return bones[rowStart[row] + value];
}

void qeAnimReleaseMaps(QeArray<QeAnimMap*>& maps)
{
    for (QeAnimMap* map : maps)
        qeAnimMapRelease(map);
    maps.clear();
}

QEerrno qeAnimAcquireChannelMaps(QeArray<QeAnimMap*>& maps, const QeKeyframeTargetList& list)
{
    qeAnimReleaseMaps(maps);
    for (uint32_t r = 0; r < list.rowCount(); ++r) {
        QeAnimMap* map = qeAnimChannelMapAcquire(list, r);
        if (map == nullptr || maps.pushBack(map) != QE_OK) {
            // The map is not in the array yet, so releasing the array alone would leak its
            // reference when pushBack fails.
            qeAnimMapRelease(map);
            qeAnimReleaseMaps(maps);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return QE_OK;
}

QEerrno QeAnimSkeletonTarget::bind()
{
    if (bones.targets == nullptr) {
        qeAnimReleaseMaps(maps);
        return QE_OK;
    }
    return qeAnimAcquireChannelMaps(maps, *bones.targets);
}

void QeAnimSkeletonTarget::release()
{
    qeAnimReleaseMaps(maps);
}

void QeAnimSkeletonTarget::apply(const QeKeyframeOutputBlock& output, uint32_t row)
{
    QeRnSkeletonPose* pose = bones.model != nullptr ? bones.model->getPose() : nullptr;
    if (pose == nullptr || bones.targets == nullptr)
        return;
    QeAnimRowCursor cursor(bones.targets->row(row));
    uint32_t kind = 0;
    int32_t semantic = -1;
    while (cursor.next(&kind, &semantic)) {
        const uint32_t v = cursor.value();
        const int32_t bone = bones.bone(row, v);
        if (v >= output.slotCount || output.weights[v] == 0.0f || bone < 0 || uint32_t(bone) >= pose->getBoneCount())
            continue;
        // Slots are four floats wide, so slot 3 starts at values + 12.
        const float* value = output.values + v * 4;
        QeTransform& local = pose->local[bone];
        switch (kind) {
        case 3:
            local.position = QeVector4{value[0], value[1], value[2], 0.0f};
            break;
        case 1:
            local.rotation = QeQuaternion{value[0], value[1], value[2], value[3]};
            break;
        case 0: {
            // Three Euler angles go through a temporary transform, from which only the rotation is
            // kept, so the bone's position and scale survive.
            QeTransform euler;
            qeTransformFromEuler(&euler, QeVector4{value[0], value[1], value[2], 0.0f});
            local.rotation = euler.rotation;
            break;
        }
        case 2:
            local.scale = QeVector4{value[0], value[1], value[2], 0.0f};
            break;
        default:
            continue;
        }
        // Unknown kinds continue the loop before this line, so the cached model space is marked
        // stale only after a real write.
        pose->flags &= ~QeRnSkeletonPose::kModelValid;
    }
    pose->updateModelSpace();
    bones.model->onPoseChanged();
}

} // namespace qevo
