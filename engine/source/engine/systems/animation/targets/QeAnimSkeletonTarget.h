// Writing an animation into a model's skeleton pose. The bone index table (the component's)
// gives each value of a target row the bone of the same name in the model's skeleton (-1 when the
// model has none); the target writes the values of non-zero weight into those bones' local
// transforms inside the animation jobs, then brings the pose's model space up to date and tells
// the model. Binding and releasing run on the update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIPoseContainer;
class QeKeyframeTargetList;
struct QeAnimMap;

class QeAnimBoneIndexTable {
public:
    explicit QeAnimBoneIndexTable(QeIAllocPool& pool) : bones(pool), rowStart(pool) {}

    // One row per row of `list`; every bone -1 until built. 12 when out of memory.
    QEerrno setRows(const QeKeyframeTargetList* list);
    // Looks every value's name up in the model's bone names, letter case ignored. 1 (recorded)
    // without a target list or a model; 12 when out of memory.
    QEerrno build(QeIPoseContainer* poseModel);
    void clear(); // empties the rows; the target list stays
    int32_t bone(uint32_t row, uint32_t value) const;

    const QeKeyframeTargetList* targets = nullptr; // the component's
    QeIPoseContainer* model = nullptr;             // the model sibling's pose interface

private:
    QeArray<int32_t> bones;     // every row's values, row after row
    QeArray<uint32_t> rowStart; // rows + 1 offsets into bones
};

class QeAnimSkeletonTarget final : public QeAnimTarget {
public:
    QeAnimSkeletonTarget(QeIAllocPool& pool, const QeAnimBoneIndexTable& table) : bones(table), maps(pool) {}
    ~QeAnimSkeletonTarget() override { release(); }

    // Takes the interned channel map of every row of the table's target list (the old ones are
    // released first). 12 when out of memory (nothing held).
    QEerrno bind();
    void release();
    void apply(const QeKeyframeOutputBlock& output, uint32_t row) override;
    const QeAnimMap* channelMap(uint32_t row) const { return row < maps.size() ? maps[row] : nullptr; }

private:
    const QeAnimBoneIndexTable& bones;
    QeArray<QeAnimMap*> maps; // one per row
};

// Releases every map of the array and empties it.
void qeAnimReleaseMaps(QeArray<QeAnimMap*>& maps);
// One interned channel map per row of `list` into `maps` (emptied first); 12 when out of memory,
// nothing held.
QEerrno qeAnimAcquireChannelMaps(QeArray<QeAnimMap*>& maps, const QeKeyframeTargetList& list);

} // namespace qevo
