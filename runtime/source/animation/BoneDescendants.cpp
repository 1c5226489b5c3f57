// The bones below each bone of a rig, and a move that carries them.
#include "animation/BoneDescendants.h"

#include "animation/AnimPoseOps.h"
#include "base/core/maths/QeTransform.h"
#include "renderer/scene/models/QeRnSkeleton.h"

namespace game {

using namespace qevo;

QEerrno BoneDescendants::build(const int16_t* parents, uint32_t boneCount)
{
    records.clear();
    list.clear();
    if (boneCount == 0 || parents == nullptr)
        return QE_OK;
    // The limit keeps indices and counts within uint16_t: with 0xFFFF bones the highest index is
    // 0xFFFE, and a root has at most 0xFFFE bones below it.
    if (boneCount > 0xFFFF || records.resize(boneCount, Record{-1, 0, 0}) != QE_OK) {
        records.clear();
        return qeSetErrno(QE_ENOMEM);
    }
    // Parents come first, so walking each bone's ancestors lists every descendant under each of
    // them in bone order, parents before children.
    uint32_t total = 0;
    for (uint32_t b = 0; b < boneCount; ++b) {
        records[b].parent = parents[b];
        // The walk ends because a parent's index is lower than its child's; a rig that breaks this
        // order must not be passed in.
        for (int32_t a = parents[b]; a >= 0; a = parents[a]) {
            ++records[uint32_t(a)].count;
            ++total;
        }
    }
    if (list.resize(total, 0) != QE_OK) {
        records.clear();
        return qeSetErrno(QE_ENOMEM);
    }
    // Counts become offsets. Parents {-1, 0, 1, 0} give counts 3, 1, 0, 0 and firsts 0, 3, 4, 4;
    // the refill then makes the list 1, 2, 3, 2.
    uint32_t next = 0;
    for (uint32_t b = 0; b < boneCount; ++b) {
        records[b].first = next;
        next += records[b].count;
        records[b].count = 0; // refilled below
    }
    for (uint32_t b = 0; b < boneCount; ++b) {
        for (int32_t a = parents[b]; a >= 0; a = parents[a]) {
            Record& record = records[uint32_t(a)];
            list[record.first + record.count++] = uint16_t(b);
        }
    }
    return QE_OK;
}

void BoneDescendants::release()
{
    records.setCapacity(0, QE_NO_MAXIMUM);
    list.setCapacity(0, QE_NO_MAXIMUM);
}

const uint16_t* BoneDescendants::of(uint32_t bone, uint32_t* count) const
{
    *count = 0;
    if (bone >= records.size())
        return nullptr;
    *count = records[bone].count;
    // A leaf's `first` can equal the list's size, so an address is taken only for a run that has
    // entries.
    return *count != 0 ? &list[records[bone].first] : nullptr;
}

void moveBoneWithDescendants(QeRnSkeletonPose& pose, const QeTransform& transform, int32_t bone, const BoneDescendants& lists)
{
    if (bone < 0 || uint32_t(bone) >= pose.getBoneCount())
        return;
    uint32_t count = 0;
    const uint16_t* below = lists.of(uint32_t(bone), &count);
    const bool listed = uint32_t(bone) < lists.boneCount();
    animComposeOntoBone(pose, uint32_t(bone), transform, listed ? below : nullptr, count);
}

bool composeThenScaleLeaf(QeRnSkeletonPose& pose, int32_t bone, const QeTransform& delta, int32_t leaf, float leafScale,
                          const BoneDescendants& lists)
{
    const uint32_t bones = pose.getBoneCount();
    uint32_t below = 0;
    if (bone < 0 || leaf <= bone || uint32_t(leaf) >= bones || uint32_t(leaf) >= lists.boneCount() ||
        lists.of(uint32_t(leaf), &below) != nullptr || pose.getSkeleton() == nullptr)
        return false;
    // The chain from the leaf up to the bone, leaf first.
    uint32_t chain[64];
    uint32_t length = 0;
    int32_t b = leaf;
    for (; b > bone && length < 64; b = pose.getSkeleton()->parents[b])
        chain[length++] = uint32_t(b);
    // Either the leaf is not below the bone and the walk went past it, or more than 64 bones lie
    // on the way. The pose is still untouched here.
    if (b != bone)
        return false;
    // animPlaceBone needs the model transforms of the bone and its parent current, and this works
    // out just those.
    animChainTransform(pose, uint32_t(bone));
    animPlaceBone(pose, uint32_t(bone), delta);
    // Taken from the end, the chain runs downwards, so each parent's model transform is renewed
    // before its child is multiplied by it.
    while (length > 0) {
        const uint32_t d = chain[--length];
        QeTransform::multiply(&pose.model[d], pose.model[pose.getSkeleton()->parents[d]], pose.local[d]);
    }
    animPlaceBone(pose, uint32_t(leaf), animUniformScaleChange(pose.model[leaf], leafScale));
    // With only the locals marked valid, the update rebuilds the whole model set, including the
    // bones the chain left out.
    pose.flags = QeRnSkeletonPose::kLocalValid;
    pose.updateModelSpace();
    return true;
}

} // namespace game
