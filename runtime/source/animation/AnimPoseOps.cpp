#include "animation/AnimPoseOps.h"

#include "base/core/maths/QeTransform.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <strings.h>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kMostChainBones = 64;  // deeper chains have the whole set worked out
constexpr uint32_t kMostMarkedBones = 512; // larger rigs likewise

// A bone's model transform from its parent's, as the pose's own pass works it out.
void deriveBone(QeRnSkeletonPose& pose, uint32_t bone)
{
    const int16_t parent = pose.getSkeleton()->parents[bone];
    if (parent < 0 || uint32_t(parent) >= pose.getBoneCount())
        pose.model[bone] = pose.local[bone];
    else
        QeTransform::multiply(&pose.model[bone], pose.model[parent], pose.local[bone]);
}

// The bone and its ancestors, roots first, with the bits the whole pass would give them; the set
// stays marked stale. False when the chain is too deep to hold.
bool deriveChain(QeRnSkeletonPose& pose, uint32_t bone)
{
    uint32_t chain[kMostChainBones];
    uint32_t length = 0;
    for (int32_t b = int32_t(bone); b >= 0 && uint32_t(b) < pose.getBoneCount(); b = pose.getSkeleton()->parents[b]) {
        if (length == kMostChainBones)
            return false;
        chain[length++] = uint32_t(b);
    }
    while (length > 0)
        deriveBone(pose, chain[--length]);
    return true;
}

// Every bone but the listed descendants, in bone order; a descendant's parent is the bone or
// another descendant, so no bone worked out here reads one. False for a rig too large to mark.
bool deriveOutside(QeRnSkeletonPose& pose, const uint16_t* descendants, uint32_t count)
{
    const uint32_t bones = pose.getBoneCount();
    if (bones > kMostMarkedBones)
        return false;
    uint32_t below[kMostMarkedBones / 32] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (descendants[i] < bones)
            below[descendants[i] / 32] |= 1u << (descendants[i] % 32);
    }
    for (uint32_t b = 0; b < bones; ++b) {
        if ((below[b / 32] & (1u << (b % 32))) == 0)
            deriveBone(pose, b);
    }
    return true;
}

} // namespace

const QeTransform& animBoneTransform(QeRnSkeletonPose& pose, uint32_t bone)
{
    pose.updateModelSpace();
    return pose.model[bone];
}

const QeTransform& animChainTransform(QeRnSkeletonPose& pose, uint32_t bone)
{
    if ((pose.flags & QeRnSkeletonPose::kModelValid) == 0 && pose.getSkeleton() != nullptr && !deriveChain(pose, bone))
        pose.updateModelSpace();
    return pose.model[bone];
}

void animPlaceBone(QeRnSkeletonPose& pose, uint32_t bone, const QeTransform& delta)
{
    QeTransform moved;
    QeTransform::multiply(&moved, delta, pose.model[bone]);
    const int16_t parent = pose.getSkeleton()->parents[bone];
    if (parent >= 0) {
        QeTransform parentInverse;
        qeTransformInverse(&parentInverse, pose.model[parent]);
        QeTransform::multiply(&pose.local[bone], parentInverse, moved);
    } else {
        pose.local[bone] = moved;
    }
    pose.model[bone] = moved;
}

QeTransform animUniformScaleChange(const QeTransform& held, float scale)
{
    QeTransform scaled = held, heldInverse, change;
    scaled.scale = QeVector4{scale, scale, scale, 0.0f};
    qeTransformInverse(&heldInverse, held);
    QeTransform::multiply(&change, scaled, heldInverse);
    return change;
}

void animComposeOntoBone(QeRnSkeletonPose& pose, uint32_t bone, const QeTransform& delta, const uint16_t* descendants,
                         uint32_t count)
{
    const QeRnSkeleton* skeleton = pose.getSkeleton();
    if (skeleton == nullptr || bone >= pose.getBoneCount())
        return;
    // A stale set has only the bones this move reads and keeps worked out: the rest are
    // rewritten below from the same locals, so their first pass would be thrown away.
    if ((pose.flags & QeRnSkeletonPose::kModelValid) == 0) {
        const bool derived = descendants == nullptr ? deriveChain(pose, bone) : deriveOutside(pose, descendants, count);
        if (!derived)
            pose.updateModelSpace();
    }
    animPlaceBone(pose, bone, delta);
    if (descendants == nullptr) {
        pose.flags = QeRnSkeletonPose::kLocalValid;
        pose.updateModelSpace();
        return;
    }
    // Parents come first in the list, so each child reads its parent's new transform.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t d = descendants[i];
        if (d < pose.getBoneCount() && skeleton->parents[d] >= 0)
            QeTransform::multiply(&pose.model[d], pose.model[skeleton->parents[d]], pose.local[d]);
    }
    pose.flags = QeRnSkeletonPose::kLocalValid | QeRnSkeletonPose::kModelValid;
}

bool animComposeLeafThenBone(QeRnSkeletonPose& pose, uint32_t leaf, const QeTransform& leafDelta, uint32_t bone,
                             const QeTransform& boneDelta, const uint16_t* descendants, uint32_t count)
{
    const QeRnSkeleton* skeleton = pose.getSkeleton();
    if (skeleton == nullptr || descendants == nullptr || leaf >= pose.getBoneCount() || bone >= pose.getBoneCount())
        return false;
    bool below = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (skeleton->parents[descendants[i]] == int16_t(leaf))
            return false; // not a leaf
        below = below || descendants[i] == leaf;
    }
    if (!below)
        return false;
    if ((pose.flags & QeRnSkeletonPose::kModelValid) == 0 && !deriveChain(pose, leaf))
        pose.updateModelSpace();
    animPlaceBone(pose, leaf, leafDelta);
    // The leaf's own move would work out the whole set from the locals; the bone's move rewrites
    // every bone below it, so only the rest is worked out here.
    pose.flags = QeRnSkeletonPose::kLocalValid;
    if (deriveOutside(pose, descendants, count))
        pose.flags |= QeRnSkeletonPose::kModelValid;
    else
        pose.updateModelSpace();
    animComposeOntoBone(pose, bone, boneDelta, descendants, count);
    return true;
}

int32_t animFindBone(const QeRnSkeletonPose& pose, const char* name)
{
    const QeRnSkeleton* skeleton = pose.getSkeleton();
    if (skeleton == nullptr || name == nullptr)
        return -1;
    for (uint32_t b = 0; b < pose.getBoneCount(); ++b) {
        if (skeleton->names[b] != nullptr && strcasecmp(skeleton->names[b], name) == 0)
            return int32_t(b);
    }
    return -1;
}

} // namespace game
