// Changes game code makes to a network's pose between its step and its drawing. Transforms are
// model-space (the object's own frame); a change composed onto a bone carries the bones below it.
#pragma once
#include <cstdint>

namespace qevo {
class QeRnSkeletonPose;
struct QeTransform;
} // namespace qevo

namespace game {

// The bone's model-space transform (the model set brought up to date first); the pose is marked
// changed. `bone` must be below the pose's bone count.
const qevo::QeTransform& animBoneTransform(qevo::QeRnSkeletonPose& pose, uint32_t bone);

// The bone's model-space transform when only it is needed: a stale set has just the bone and its
// ancestors worked out (the same bits the whole pass gives) and stays marked stale.
const qevo::QeTransform& animChainTransform(qevo::QeRnSkeletonPose& pose, uint32_t bone);

// Composes `delta` onto the bone's model-space transform (delta applied after it) and carries the
// bones below along. `descendants` lists every bone below `bone`, parents before children; null
// recomputes the whole model set instead. A stale model set is worked out only where the move
// does not rewrite it; the result is the same bits as with the set worked out first.
void animComposeOntoBone(qevo::QeRnSkeletonPose& pose, uint32_t bone, const qevo::QeTransform& delta,
                         const uint16_t* descendants, uint32_t count);

// The core of a composed move: the bone's model transform becomes `delta` times its own and its
// local one follows; the model set is left as it is. The bone's and its parent's model
// transforms must be current.
void animPlaceBone(qevo::QeRnSkeletonPose& pose, uint32_t bone, const qevo::QeTransform& delta);

// A leaf's move and then its ancestor's, at once: `leafDelta` composed onto `leaf`, then
// `boneDelta` onto `bone` carried to `descendants` (its list, which holds the leaf), with the
// bits of the two moves made one after the other. `boneDelta` must not depend on the leaf's
// move (the bone's model transform does not). False, with nothing done, when `leaf` is not a
// leaf in the list.
bool animComposeLeafThenBone(qevo::QeRnSkeletonPose& pose, uint32_t leaf, const qevo::QeTransform& leafDelta,
                             uint32_t bone, const qevo::QeTransform& boneDelta, const uint16_t* descendants,
                             uint32_t count);

// The change that, composed onto `held`, gives it the uniform scale `scale`.
qevo::QeTransform animUniformScaleChange(const qevo::QeTransform& held, float scale);

// The bone of that name in the pose's skeleton, letter case ignored; -1 when absent.
int32_t animFindBone(const qevo::QeRnSkeletonPose& pose, const char* name);

} // namespace game
