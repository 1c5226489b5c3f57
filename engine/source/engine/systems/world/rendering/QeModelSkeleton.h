// The skeleton a model component shows: joint names, parents listed before their
// children, and the current local pose of every joint (relative to its parent). Model-space
// matrices are walked from the local poses on demand. The owner (the model) keeps every array;
// writers lock the pose while they rewrite it and tell the model afterwards. Update thread only.
#pragma once
#include "base/core/maths/QeTransform.h"

#include <cstdint>

namespace qevo {

class QeModelSkeleton {
public:
    // The joint whose name equals `name` without regard to ASCII case; -1 when none.
    int32_t findJoint(const char* name) const;
    // The joint's pose in model space: its local matrix times its parents' (row vectors). The
    // identity for an index outside the joints.
    void getJointMatrix(int32_t joint, QeMatrix4* out) const;
    // The parent's model-space matrix; the identity for a root.
    void getParentMatrix(int32_t joint, QeMatrix4* out) const;

    void lockPose() { ++lockDepth; }
    void unlockPose() { --lockDepth; }
    bool isPoseLocked() const { return lockDepth != 0; }
    // Called once the local pose was rewritten; the model redraws from it.
    void onPoseChanged() { ++poseChanges; }

    uint32_t jointCount = 0;
    const char* const* names = nullptr; // jointCount texts; the owner's
    const int16_t* parents = nullptr;   // jointCount; -1 for a root, else a lower index
    QeTransform* localPose = nullptr;   // jointCount; the owner's
    uint32_t poseChanges = 0;           // how often the pose was reported changed
    uint32_t lockDepth = 0;
};

} // namespace qevo
