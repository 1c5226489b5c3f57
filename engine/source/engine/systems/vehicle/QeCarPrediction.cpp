// The replicated state record and the packed quaternion.
#include "engine/systems/vehicle/QeCarPrediction.h"

#include "base/core/streams/QeBitStream.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Position items carry the float's raw bits; angles and speeds are quantised to 0.01.
enum QePredictionRange : uint32_t { kAngular, kLinearX, kLinearY, kLinearZ, kPedal, kSteering };
// Indexed by QePredictionRange, so the rows must stay in the enum's order. Writing and reading
// both take their bounds from here, so machines that exchange records need the same table.
const float kRanges[][2] = {{-5.0f, 5.0f}, {-100.0f, 100.0f}, {-50.0f, 50.0f}, {-100.0f, 100.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};
constexpr float kQuantum = 0.01f;
constexpr float kQuaternionScale = 511.0f;

// A NaN does not pass through: fmax and fmin return their other argument, so it leaves as the
// lower bound, for example -5 for an angular speed or 0 for a pedal.
float clampTo(float value, QePredictionRange range)
{
    return std::fmin(std::fmax(value, kRanges[range][0]), kRanges[range][1]);
}

bool writeQuantised(QeBitStream& s, float value, QePredictionRange range)
{
    return s.writeQuantizedFloat(clampTo(value, range), kRanges[range][0], kRanges[range][1], kQuantum);
}

// An item must be read with the range it was written with, since the stream gets the same bounds
// and step on both sides.
bool readQuantised(QeBitStream& s, float* out, QePredictionRange range)
{
    return s.readQuantizedFloat(out, kRanges[range][0], kRanges[range][1], kQuantum);
}

bool writeRawFloat(QeBitStream& s, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return s.writeTag(QE_BITTAG_FLOAT) && s.writeBits(&bits, 32);
}

// The copy comes last, so *out keeps its value when the tag or the bits are missing.
bool readRawFloat(QeBitStream& s, float* out)
{
    uint32_t bits = 0;
    if (!s.expectTag(QE_BITTAG_FLOAT) || !s.readBits(&bits, 32))
        return false;
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

// Rows are the axes (row-vector convention); the column form's element (i, j) is row j's i.
QeQuaternion quaternionFromMatrixRows(const QeMatrix4& r)
{
    // Reading the rows as columns lets the formulas below be the usual column-vector ones;
    // matrixFromQuaternionRows transposes back in the same way.
    const float m00 = r.row[0].x, m01 = r.row[1].x, m02 = r.row[2].x;
    const float m10 = r.row[0].y, m11 = r.row[1].y, m12 = r.row[2].y;
    const float m20 = r.row[0].z, m21 = r.row[1].z, m22 = r.row[2].z;
    const float trace = m00 + m11 + m22;
    QeQuaternion q;
    // Each branch divides by four times a component that is at least 0.5 in size for a rotation
    // matrix, so s never comes near zero. Identity: trace 3, s = 4, w = 1. Half a turn about x:
    // trace -1, m00 = 1, s = 4, x = 1.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q;
}

// Expects a unit quaternion: nothing is normalised here, so another length would scale and skew
// the axes.
void matrixFromQuaternionRows(const QeQuaternion& q, const QeVector4& position, QeMatrix4* out)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int row = 0; row < 3; ++row)
        out->row[row] = QeVector4{m[0][row], m[1][row], m[2][row], 0.0f};
    out->row[3] = position.toPoint();
}

} // namespace

uint32_t qeNetPackQuaternion(const QeQuaternion& q)
{
    float c[4] = {q.x, q.y, q.z, q.w};
    uint32_t largest = 0;
    for (uint32_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    // q and -q are the same rotation, so the sign is chosen to make the dropped component
    // positive; the unpacker takes the positive root and relies on this.
    if (c[largest] < 0.0f)
        for (float& v : c)
            v = -v;
    uint32_t bits = largest;
    uint32_t shift = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // In a unit quaternion the three kept components stay within 0.7071, or 361 after the cast
        // cuts the fraction. The clamp keeps other input inside the signed 10-bit field.
        const float scaled = std::fmin(std::fmax(c[i] * kQuaternionScale, -511.0f), 511.0f);
        bits |= (uint32_t(int32_t(scaled)) & 0x3FFu) << shift;
        shift += 10;
    }
    return bits;
}

QeQuaternion qeNetUnpackQuaternion(uint32_t bits)
{
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t largest = bits & 3u;
    uint32_t shift = 2;
    float squares = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // Restores the sign of the two's complement field: -361 was packed as 663, and 663 - 1024
        // is -361 again.
        int32_t field = int32_t((bits >> shift) & 0x3FFu);
        if (field >= 512)
            field -= 1024;
        c[i] = float(field) * (1.0f / kQuaternionScale);
        squares += c[i] * c[i];
        shift += 10;
    }
    // Bits that did not come from the packer can give squares above 1; the root would then be NaN,
    // so the component becomes 0.
    c[largest] = squares < 1.0f ? std::sqrt(1.0f - squares) : 0.0f;
    return QeQuaternion{c[0], c[1], c[2], c[3]};
}

QeQuaternion qeCarQuaternionFromMatrix(const QeMatrix4& matrix)
{
    return quaternionFromMatrixRows(matrix);
}

void qeCarMatrixFromQuaternion(const QeQuaternion& q, const QeVector4& position, QeMatrix4* out)
{
    matrixFromQuaternionRows(q, position, out);
}

// The order of items is the format and must match qeCarReadPrediction. After the first failure no
// further item is written, but those before it are not taken back here.
QEerrno qeCarWritePrediction(QeBitStream& s, const QeCarPrediction& r)
{
    bool ok = writeRawFloat(s, r.position[0]) && writeRawFloat(s, r.position[1]) && writeRawFloat(s, r.position[2]);
    ok = ok && s.writeTag(QE_BITTAG_UINT32) && s.writeBits(&r.orientation, 32);
    for (int i = 0; ok && i < 3; ++i)
        ok = writeQuantised(s, r.angular[i], kAngular);
    ok = ok && writeQuantised(s, r.linear[0], kLinearX) && writeQuantised(s, r.linear[1], kLinearY) &&
         writeQuantised(s, r.linear[2], kLinearZ);
    ok = ok && writeQuantised(s, r.throttle, kPedal) && writeQuantised(s, r.brake, kPedal) &&
         writeQuantised(s, r.steering, kSteering);
    // All eight bits are set so that the one bit sent is 1 whichever end of the byte writeBits
    // takes.
    const uint8_t handbrake = r.handbrake != 0 ? 0xFF : 0;
    ok = ok && s.writeTag(QE_BITTAG_BOOL) && s.writeBits(&handbrake, 1);
    return ok ? QE_OK : qeSetErrno(QE_EIO);
}

QEerrno qeCarReadPrediction(QeBitStream& s, QeCarPrediction* out)
{
    // Filled locally and copied out only after every check. The zeros matter too: the finite check
    // below also runs after a failed read, over values that were never filled.
    QeCarPrediction r{};
    bool ok = readRawFloat(s, &r.position[0]) && readRawFloat(s, &r.position[1]) && readRawFloat(s, &r.position[2]);
    ok = ok && s.expectTag(QE_BITTAG_UINT32) && s.readBits(&r.orientation, 32);
    for (int i = 0; ok && i < 3; ++i)
        ok = readQuantised(s, &r.angular[i], kAngular);
    ok = ok && readQuantised(s, &r.linear[0], kLinearX) && readQuantised(s, &r.linear[1], kLinearY) &&
         readQuantised(s, &r.linear[2], kLinearZ);
    ok = ok && readQuantised(s, &r.throttle, kPedal) && readQuantised(s, &r.brake, kPedal) &&
         readQuantised(s, &r.steering, kSteering);
    uint8_t handbrake = 0;
    ok = ok && s.expectTag(QE_BITTAG_BOOL) && s.readBits(&handbrake, 1);
    r.handbrake = handbrake & 1u;
    // A record with a value that is not finite would put NaNs into the chassis: refused whole.
    const float values[] = {r.position[0], r.position[1], r.position[2], r.angular[0], r.angular[1], r.angular[2],
                            r.linear[0],   r.linear[1],   r.linear[2],   r.throttle,   r.brake,      r.steering};
    // The orientation needs no such check, as any 32 bits unpack to finite components.
    for (float v : values)
        ok = ok && std::isfinite(v);
    if (!ok)
        return qeSetErrno(QE_EIO);
    *out = r;
    return QE_OK;
}

} // namespace qevo
