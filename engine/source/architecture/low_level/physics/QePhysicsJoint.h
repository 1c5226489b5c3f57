// Joints, as far as the world and the step need them: their pool block and their feedback.
#pragma once
#include <cstdint>

namespace qevo {

struct QePhysicsListNode;

// Bytes one joint and its handle take in a block of the joint pool.
uint32_t qePhysicsJointBlockSize();
// Builds the joint's feedback report and calls its callbacks with the sub-step length.
void qePhysicsJointFeedback(QePhysicsListNode* joint, float stepLength);

} // namespace qevo
