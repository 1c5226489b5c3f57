// The physics view record.
#include "engine/systems/physics/QePhysicsViewRecord.h"

namespace qevo {

// Keeps the frame's camera data for a reader that polls the flag; only setViewProjection raises
// it, so a new position alone does not, and a fresh record reads as unchanged.
QePhysicsViewRecord::QePhysicsViewRecord()
    : position{0.0f, 0.0f, 0.0f, 0.0f}, eyePosition{0.0f, 0.0f, 0.0f, 1.0f}, changed(false)
{
    qeMatrixIdentity(&viewProjection);
}

void QePhysicsViewRecord::setPosition(const QeVector4& newPosition)
{
    position = newPosition;
    eyePosition.x = newPosition.x;
    eyePosition.y = newPosition.y;
    eyePosition.z = newPosition.z;
}

void QePhysicsViewRecord::setViewProjection(const QeMatrix4& matrix)
{
    viewProjection = matrix;
    changed = true;
}

} // namespace qevo
