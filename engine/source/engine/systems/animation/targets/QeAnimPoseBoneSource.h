// Bone lookups for attachment points over a skeleton pose: the pose's bone names and its
// model-space transforms. A component that owns a pose (the network animation component, a
// model) embeds one, points it at its pose and answers QeIAttachmentBoneSource with it.
// Update thread.
#pragma once
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"

namespace qevo {

class QeRnSkeletonPose;

class QeAnimPoseBoneSource : public QeIAttachmentBoneSource {
public:
    explicit QeAnimPoseBoneSource(QeRnSkeletonPose* pose = nullptr) : pose(pose) {}
    // Case-insensitive, on the names of the skeleton the pose is bound to.
    int32_t findBone(const char* name) const override;
    // The bone's model-space transform (brought up to date first when stale).
    bool getBoneMatrix(int32_t bone, QeMatrix4* out) const override;

    QeRnSkeletonPose* pose; // the owner's; null while it has none
};

} // namespace qevo
