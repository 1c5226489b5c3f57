// Interface of components that hold a skeleton pose (models): animation writes the pose and then
// says so. A component implements it by returning its sub-object from
// queryInterface(&QeIPoseContainer::typeInfo).
#pragma once

namespace qevo {

class QeObjectTypeInfo;
class QeRnSkeletonPose;

class QeIPoseContainer {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "IPoseContainer", no parent
    virtual ~QeIPoseContainer();
    // The model's pose; null while the model has none. Stays valid while the model is active.
    virtual QeRnSkeletonPose* getPose() = 0;
    // The local transforms changed (the model space was brought up to date already).
    virtual void onPoseChanged() = 0;
};

} // namespace qevo
