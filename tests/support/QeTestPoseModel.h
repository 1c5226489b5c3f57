// A model component for animation tests: holds a pose over its own skeleton (bones named as
// given, each the child of the one before, all bound at `bindPosition`), answers the pose
// interface and counts the pose changes it is told of.
#pragma once
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <gtest/gtest.h>

#include <vector>

namespace qetest {

class QeTestPoseModel : public qevo::QeGameComponent, public qevo::QeIPoseContainer {
public:
    QeTestPoseModel(qevo::QeIAllocPool& pool, const std::vector<const char*>& boneNames,
                    const qevo::QeVector4& bindPosition = {0, 0, 0, 0})
        : skeleton(pool), pose(pool)
    {
        EXPECT_EQ(skeleton.setBoneCount(uint32_t(boneNames.size())), qevo::QE_OK);
        for (uint32_t i = 0; i < boneNames.size(); ++i) {
            skeleton.names[i] = boneNames[i];
            skeleton.parents[i] = int16_t(i) - 1;
            skeleton.bindTransforms[i] = qevo::QeTransform::fromPositionRotation(bindPosition, {0, 0, 0, 1});
        }
        EXPECT_EQ(pose.setSkeleton(&skeleton), qevo::QE_OK);
        pose.resetToBindPose();
    }
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        return type == &QeIPoseContainer::typeInfo ? static_cast<QeIPoseContainer*>(this) : nullptr;
    }
    qevo::QeRnSkeletonPose* getPose() override { return &pose; }
    void onPoseChanged() override { ++changes; }

    qevo::QeRnSkeleton skeleton;
    qevo::QeRnSkeletonPose pose;
    int changes = 0;
};

} // namespace qetest
