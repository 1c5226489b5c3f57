// Bone lookups over a skeleton pose.
#include "engine/systems/animation/targets/QeAnimPoseBoneSource.h"

#include "renderer/scene/models/QeRnSkeleton.h"

namespace qevo {

int32_t QeAnimPoseBoneSource::findBone(const char* name) const
{
    // No pose, skeleton or name counts as bone not found.
    if (pose == nullptr || pose->getSkeleton() == nullptr || name == nullptr)
        return -1;
    return pose->getSkeleton()->boneNames().find(name, false);
}

bool QeAnimPoseBoneSource::getBoneMatrix(int32_t bone, QeMatrix4* out) const
{
    // The index is checked against the pose in use; on failure the output matrix is left
    // untouched.
    if (pose == nullptr || bone < 0 || uint32_t(bone) >= pose->getBoneCount() || pose->model == nullptr)
        return false;
    // Must come before the read, or the transform could be stale.
    pose->updateModelSpace();
    pose->model[bone].toMatrix(out);
    return true;
}

} // namespace qevo
