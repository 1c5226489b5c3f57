// Joint records and their feedback.
#include "architecture/low_level/physics/QePhysicsJoint.h"

#include "architecture/low_level/physics/QePhysicsObject.h"
#include "architecture/low_level/physics/QePhysicsReports.h"

namespace qevo {

// The handle: the common fields, then two feedback callbacks and their user words.
struct JointHandleLayout {
    void* table;
    void* common[3];
    QePhysicsJointCallback callbacks[2];
    void* userWords[2];
};

uint32_t qePhysicsJointBlockSize()
{
    return uint32_t((sizeof(QePhysicsListNode) + 15) / 16 * 16 + (sizeof(JointHandleLayout) + 15) / 16 * 16);
}

void qePhysicsJointFeedback(QePhysicsListNode* joint, float stepLength)
{
    (void)joint; // joints are listed for feedback once they can be made
    (void)stepLength;
}

} // namespace qevo
