// Joint look-up and model-space walks. Parents come before children, so the walk up ends.
#include "engine/systems/world/rendering/QeModelSkeleton.h"

#include "base/core/maths/QeVector.h"

namespace qevo {

namespace {

// Looks joints up by name and turns local poses into model-space matrices. The name search is
// linear and ignores ASCII case. A matrix starts as the joint's own local matrix and is multiplied
// on the right by one ancestor after another until a root is reached.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    // At least one text has ended here, so this holds when both have: "arm" against "arms" fails.
    return *a == *b;
}

} // namespace

int32_t QeModelSkeleton::findJoint(const char* name) const
{
    if (name == nullptr || names == nullptr)
        return -1;
    for (uint32_t i = 0; i < jointCount; ++i)
        if (names[i] != nullptr && sameText(names[i], name))
            return int32_t(i);
    return -1;
}

void QeModelSkeleton::getJointMatrix(int32_t joint, QeMatrix4* out) const
{
    qeMatrixIdentity(out);
    if (joint < 0 || uint32_t(joint) >= jointCount || localPose == nullptr)
        return;
    localPose[joint].toMatrix(out);
    // Parents hold lower indices, so at most jointCount steps are taken.
    int32_t parent = parents != nullptr ? parents[joint] : -1;
    for (uint32_t steps = 0; parent >= 0 && parent < joint && steps < jointCount; ++steps) {
        QeMatrix4 m;
        localPose[parent].toMatrix(&m);
        // For joint 2 with parents {-1, 0, 1} the result grows from L2 to L2*L1 to L2*L1*L0.
        qeMatrixMultiply(out, *out, m);
        joint = parent;
        parent = parents[joint];
    }
}

void QeModelSkeleton::getParentMatrix(int32_t joint, QeMatrix4* out) const
{
    const bool inside = joint >= 0 && uint32_t(joint) < jointCount && parents != nullptr;
    getJointMatrix(inside ? parents[joint] : -1, out);
}

} // namespace qevo
