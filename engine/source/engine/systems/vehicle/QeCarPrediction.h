// The car's replicated state record: chassis position (raw floats), orientation (a packed
// quaternion), angular and linear velocity and the driver's pedals and steering (quantised to
// 0.01 over fixed ranges, values outside clamped) and the handbrake bit, in a checked bit stream.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeBitStream;

struct QeCarPrediction {
    float position[3];
    uint32_t orientation; // qeNetPackQuaternion
    float angular[3];     // rad/s, sent within -5..5
    float linear[3];      // m/s, sent within -100..100, -50..50, -100..100
    float throttle;       // 0..1
    float brake;          // 0..1
    float steering;       // -1..1
    uint8_t handbrake;
};

// 5 when an item does not fit.
QEerrno qeCarWritePrediction(QeBitStream& stream, const QeCarPrediction& record);
// 5 when an item is missing or of another tag, or a value is not finite; *out is then untouched.
QEerrno qeCarReadPrediction(QeBitStream& stream, QeCarPrediction* out);

// Packs a unit quaternion into 32 bits (the largest component's index, then the other three as
// 10-bit fields of component x 511) and back.
uint32_t qeNetPackQuaternion(const QeQuaternion& q);
QeQuaternion qeNetUnpackQuaternion(uint32_t bits);
QeQuaternion qeCarQuaternionFromMatrix(const QeMatrix4& matrix);
void qeCarMatrixFromQuaternion(const QeQuaternion& q, const QeVector4& position, QeMatrix4* out);

} // namespace qevo
