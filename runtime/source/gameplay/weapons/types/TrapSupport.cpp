/*
 * Gives the traps their common geometry and curve sampling. Kart frames, points and distances are
 * built from matrix rows taken as side, up, forward and position. Curves are filled from a graph
 * value or a list and then sampled over 0 to 1. Orientations pass between quaternions and axis
 * rows, and are normalised after blending or conversion.
 */
#include "gameplay/weapons/types/TrapSupport.h"

#include "base/core/maths/QeCatmullRomCurve.h"
#include "base/core/maths/QeTransform.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Cosine above which the blend drops the sine weights. At 0.999 the angle is about 0.045 rad;
// nearer to 1 its sine approaches 0 and the division by it would break down.
constexpr float kNearlySameOrientation = 0.999f;

} // namespace

float TrapCurve::evaluate(float x) const
{
    if (count < 4)
        return count == 0 ? 0.0f : points[count - 1];
    // Written as a negated test so that a NaN also becomes 0.
    if (!(x > 0.0f))
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return qeCatmullRomEvaluate(points, count, x);
}

void TrapCurve::load(const GameValue* value)
{
    // Emptied before any check, so a failed load does not leave the old points in use. The type
    // test must come before the cast below, and points past the sixteenth are dropped.
    count = 0;
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr || payload->getType() != GAME_VALUE_GRAPH)
        return;
    const QeArray<float>& list = static_cast<GameValueRef*>(payload)->getVector();
    for (uint32_t i = 0; i < list.size() && count < kMaxPoints; ++i)
        points[count++] = list.begin()[i];
}

void TrapCurve::set(std::initializer_list<float> values)
{
    count = 0;
    for (float v : values)
        if (count < kMaxPoints)
            points[count++] = v;
}

void trapKartFrame(const Kart& kart, QeMatrix4* out)
{
    if (kart.physics.body != nullptr)
        kart.getBodyTransform(out);
    else
        *out = kart.kartTransform;
}

QeVector4 trapKartPosition(const Kart& kart)
{
    QeMatrix4 frame;
    trapKartFrame(kart, &frame);
    return frame.row[3].toPoint();
}

QeVector4 trapPointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

QeVector4 trapPointInFrame(const QeMatrix4& frame, const QeVector4& local)
{
    QeVector4 p = trapPointAlong(frame.row[3], frame.row[0], local.x);
    p = trapPointAlong(p, frame.row[1], local.y);
    return trapPointAlong(p, frame.row[2], local.z);
}

float trapDistanceSquared(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 apart = qeVec4Subtract(a, b);
    return qeVec3Dot(apart, apart);
}

QeQuaternion trapBlendOrientation(const QeQuaternion& a, const QeQuaternion& b, float f)
{
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    QeQuaternion end = b;
    // A quaternion and its negative describe the same rotation. Negating the end when the dot
    // product is below 0 makes the blend take the shorter way round.
    if (dot < 0.0f) {
        dot = -dot;
        end = QeQuaternion{-b.x, -b.y, -b.z, -b.w};
    }
    float wa = 1.0f - f;
    float wb = f;
    if (dot < kNearlySameOrientation) {
        const float angle = std::acos(dot);
        const float s = std::sin(angle);
        // With a dot product of 0.6 and f at 0.5, the angle is about 0.927 and both weights come
        // to 0.447 / 0.8, about 0.559.
        wa = std::sin((1.0f - f) * angle) / s;
        wb = std::sin(f * angle) / s;
    }
    const QeQuaternion blend = {a.x * wa + end.x * wb, a.y * wa + end.y * wb, a.z * wa + end.z * wb,
                                a.w * wa + end.w * wb};
    return normalisedQuaternion(blend);
}

void trapOrientationRows(const QeQuaternion& q, QeVector4 rows[3])
{
    projectileAxes(q, &rows[0], &rows[1], &rows[2]);
}

QeQuaternion trapOrientationOf(const QeVector4 rows[3])
{
    // Each row is normalised first, so a scaled frame still gives a pure rotation.
    return normalisedQuaternion(
        qeQuaternionFromAxes(normalisedVector(rows[0]), normalisedVector(rows[1]), normalisedVector(rows[2])));
}

} // namespace game
