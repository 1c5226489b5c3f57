#include "animation/AnimPoseOps.h"

#include "base/core/maths/QeTransform.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <strings.h>

namespace game {

using namespace qevo;

const QeTransform& animBoneTransform(QeRnSkeletonPose& pose, uint32_t bone)
{
    pose.updateModelSpace();
    return pose.model[bone];
}

void animComposeOntoBone(QeRnSkeletonPose& pose, uint32_t bone, const QeTransform& delta, const uint16_t* descendants,
                         uint32_t count)
{
    const QeRnSkeleton* skeleton = pose.getSkeleton();
    if (skeleton == nullptr || bone >= pose.getBoneCount())
        return;
    pose.updateModelSpace();
    QeTransform moved;
    QeTransform::multiply(&moved, delta, pose.model[bone]);
    const int16_t parent = skeleton->parents[bone];
    if (parent >= 0) {
        QeTransform parentInverse;
        qeTransformInverse(&parentInverse, pose.model[parent]);
        QeTransform::multiply(&pose.local[bone], parentInverse, moved);
    } else {
        pose.local[bone] = moved;
    }
    pose.model[bone] = moved;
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
