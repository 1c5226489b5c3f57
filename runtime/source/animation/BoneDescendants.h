// Every bone's descendants in a rig whose bones come after their parents: one dense list of bone
// indices in which each bone's run holds all the bones below it, parents before children. Built
// once per rig; moving a bone then carries exactly its run along. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeRnSkeletonPose;
struct QeTransform;
} // namespace qevo

namespace game {

class BoneDescendants {
public:
    explicit BoneDescendants(qevo::QeIAllocPool& pool) : records(pool), list(pool) {}

    // The lists of `boneCount` bones by their parents (-1 a root, else a lower index). 12 when
    // the lists cannot be had or there are more than 0xFFFF bones; the lists are then empty.
    qevo::QEerrno build(const int16_t* parents, uint32_t boneCount);
    // Empties the lists and gives their storage back.
    void release();

    // The bones below `bone` and their count; null (count 0) for a leaf or a bone outside the rig.
    const uint16_t* of(uint32_t bone, uint32_t* count) const;
    int32_t parentOf(uint32_t bone) const { return bone < records.size() ? records[bone].parent : -1; }
    uint32_t boneCount() const { return records.size(); }

private:
    struct Record {
        int16_t parent;
        uint16_t count; // bones below it
        uint32_t first; // into list
    };
    qevo::QeArray<Record> records;
    qevo::QeArray<uint16_t> list;
};

// Composes `transform` onto the bone's model-space transform and carries its descendants along;
// without lists for the bone the pose's whole model set is recomputed instead. A bone outside the
// pose does nothing.
void moveBoneWithDescendants(qevo::QeRnSkeletonPose& pose, const qevo::QeTransform& transform, int32_t bone,
                             const BoneDescendants& lists);

// A pin's two moves at once: `transform` composed onto `bone` as moveBoneWithDescendants does,
// then `leaf` (a listed leaf below `bone`) given the uniform scale `leafScale` about its model
// transform after the first move, with the leaf's own move. That recomputes the whole model set
// from the locals, so the first move carries only the chain down to the leaf: the same bits as
// the two moves made in full. False, with nothing done, for any other pair of bones.
bool composeThenScaleLeaf(qevo::QeRnSkeletonPose& pose, int32_t bone, const qevo::QeTransform& transform, int32_t leaf,
                          float leafScale, const BoneDescendants& lists);

} // namespace game
