// The kart's visual frame: a spring-damped suspension up that tilts the shown kart toward the
// ground, and a smoothed camera up and orientation that cameras and weapons follow, so the body's
// jolts are not seen. instantFlag (set by a placement) turns every smoothing off for the rest of
// that frame.
#include "kart/component/Kart.h"

#include "base/core/maths/QeTransform.h"
#include "kart/values/KartGlobalValues.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Each frame eases stored vectors and a quaternion toward the physics body's pose, by shares
// worked out from dt. updateVisualSuspension runs a spring on suspensionUp and suspensionState.
// updateVisualFrame moves cameraUp first, then builds a frame from it and a chosen forward axis
// and blends visualOrientation toward that frame. getVisualTransform turns visualOrientation back
// into a matrix and adds a position that is not smoothed. holdVisualTransform puts a given
// transform in the body's place for a while, and resetVisualFrame restarts the smoothing from the
// body's present pose.
constexpr float kUpKeptPerSixtieth = 0.65f;
constexpr float kTurnKeptPerSixtieth = 0.75f;
constexpr float kDegrees = 3.14159265f / 180.0f;
// Above this cosine, about 2.6 degrees between the quaternions, blend mixes linearly, because the
// sine it would divide by nears zero.
constexpr float kSlerpCosine = 0.999f;
constexpr float kMinSquaredLength = 1.1920929e-7f;

QeVector4 unitOf(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

float clampUnit(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Rows right, up, forward; branches on the largest diagonal term.
QeQuaternion quaternionOf(const QeMatrix4& m)
{
    return qeQuaternionFromAxes(m.row[0], m.row[1], m.row[2]);
}

// Needs a unit quaternion; any other length would scale the vector as well as turn it.
QeVector4 rotate(const QeQuaternion& q, const QeVector4& v)
{
    const QeVector4 u = {q.x, q.y, q.z, 0.0f};
    const QeVector4 t = qeVec4Scale(qeVec3Cross(u, v), 2.0f);
    return qeVec4Add(qeVec4Add(v, qeVec4Scale(t, q.w)), qeVec3Cross(u, t));
}

QeQuaternion normalised(const QeQuaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f))
        return QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return QeQuaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

QeQuaternion blend(const QeQuaternion& from, QeQuaternion to, float w)
{
    float cosine = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // q and -q are the same rotation, so a negative cosine means the blend would go the long way
    // round; flipping one end takes the short way.
    if (cosine < 0.0f) {
        to = QeQuaternion{-to.x, -to.y, -to.z, -to.w};
        cosine = -cosine;
    }
    float a = 1.0f - w;
    float b = w;
    if (cosine < kSlerpCosine) {
        const float angle = std::acos(cosine);
        const float sine = std::sin(angle);
        a = std::sin((1.0f - w) * angle) / sine;
        b = std::sin(w * angle) / sine;
    }
    return normalised(QeQuaternion{from.x * a + to.x * b, from.y * a + to.y * b, from.z * a + to.z * b,
                                   from.w * a + to.w * b});
}

// v turned by `angle` about the unit axis (Rodrigues).
QeVector4 turnAbout(const QeVector4& v, const QeVector4& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const QeVector4 a = qeVec4Scale(v, c);
    const QeVector4 b = qeVec4Scale(qeVec3Cross(axis, v), s);
    const QeVector4 d = qeVec4Scale(axis, qeVec3Dot(axis, v) * (1.0f - c));
    return qeVec4Add(qeVec4Add(a, b), d);
}

} // namespace

void Kart::updateVisualSuspension(const QeMatrix4& bodyMatrix, float dt)
{
    if (physics.groundState == 1) {
        suspensionUp = bodyMatrix.row[1];
        suspensionUp.w = 0.0f;
        suspensionState = suspensionUp;
        return;
    }
    const KartGlobalValues& values = kartGlobalValues();
    const float k = values.get(KG_SUSPENSION_SPRING_STIFFNESS);
    const float d = instantFlag != 0 ? 1.0f : values.get(KG_SUSPENSION_SPRING_DAMPING);
    // The old velocity is kept by (1 - d) per sixtieth of a second; with instantFlag d is 1, so
    // any positive dt drops it entirely.
    const float h = std::pow(1.0f - d, 60.0f * dt);
    const QeVector4 offset = qeVec4Subtract(suspensionUp, physics.groundNormal);
    suspensionState = QeVector4{suspensionState.x * h - offset.x * k, suspensionState.y * h - offset.y * k,
                                suspensionState.z * h - offset.z * k, 0.0f};
    suspensionUp = unitOf(qeVec4Add(suspensionUp, suspensionState));
}

void Kart::updateVisualFrame(float dt)
{
    QeMatrix4 s = renderTransform;
    if (physics.body != nullptr)
        physics.getBodyMatrix(&s);
    // Counted down before the test, so the frame in which the hold runs out already follows the
    // body again.
    holdTimer = holdTimer - dt > 0.0f ? holdTimer - dt : 0.0f;
    if (holdTimer != 0.0f)
        s = heldTransform;
    // The kept share is raised to the number of sixtieths in dt, which makes the easing
    // independent of frame rate: the up closes 0.35 of its gap in 1/60 s and 1 - 0.65 * 0.65 =
    // 0.5775 in 1/30 s.
    const float tUp = instantFlag != 0 ? 1.0f : 1.0f - std::pow(kUpKeptPerSixtieth, 60.0f * dt);
    const float tRot = instantFlag != 0 ? 1.0f : 1.0f - std::pow(kTurnKeptPerSixtieth, 60.0f * dt);

    // Outside a jump, rocket or spline ride the target is cameraUp itself, so the step below is
    // zero and the up stays put.
    const QeVector4 target = (jumpAirTime > 0.0f || bottleRocket != nullptr || splineJump != 0) ? s.row[1] : cameraUp;
    cameraUp = qeVec4Add(cameraUp, qeVec4Scale(qeVec4Subtract(target, cameraUp), tUp));
    cameraUp.w = 0.0f;

    const KartGlobalValues& values = kartGlobalValues();
    QeVector4 f;
    float w = tRot;
    if (bottleRocket != nullptr) {
        f = s.row[2];
    } else if (physics.groundState == 0) {
        f = s.row[2];
        const float blendTime = values.get(KG_CAMERA_IN_AIR_TO_GROUND_ORIENTATION_BLEND_TIME);
        // Air time adds to the usual share: with tRot at 0.25 and jumpAirTime at half of
        // blendTime, w is 0.75. A blend time of zero adds nothing.
        w = clampUnit(tRot + (blendTime > 0.0f ? jumpAirTime / blendTime : 0.0f));
    } else {
        // Here the forward comes from the smoothed orientation, not from the body, so the body's
        // turning does not swing the heading.
        f = rotate(visualOrientation, QeVector4{0.0f, 0.0f, 1.0f, 0.0f});
        if (qeVec3Dot(f, f) > kMinSquaredLength)
            f = unitOf(f);
        // The forward axis in S's frame; its elevation above S's horizontal plane.
        const QeVector4 l = {qeVec3Dot(f, s.row[0]), qeVec3Dot(f, s.row[1]), qeVec3Dot(f, s.row[2]), 0.0f};
        const QeVector4 h = unitOf(QeVector4{l.x, 0.0f, l.z, 0.0f});
        float a = std::acos(clampUnit(qeVec3Dot(l, h)));
        if (h.z * l.y > 0.0f)
            a = -a;
        const float upper = values.get(KG_CAMERA_IN_AIR_PITCH_ANGLE_LIMIT_UPPER) * kDegrees;
        const float lower = values.get(KG_CAMERA_IN_AIR_PITCH_ANGLE_LIMIT_LOWER) * kDegrees;
        const QeVector4 axis = unitOf(qeVec3Cross(f, cameraUp));
        if (a > upper)
            f = turnAbout(f, axis, upper - a);
        else if (a < lower)
            f = turnAbout(f, axis, lower - a);
    }
    QeMatrix4 frame;
    // The forward axis is kept exactly and cameraUp only settles the roll: up (0,1,0) and forward
    // (0,0,1) give side (1,0,0), and the second cross product makes the up square to both.
    const QeVector4 side = unitOf(qeVec3Cross(cameraUp, f));
    frame.row[0] = side;
    frame.row[1] = unitOf(qeVec3Cross(f, side));
    frame.row[2] = f;
    frame.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    visualOrientation = blend(visualOrientation, quaternionOf(frame), w);
}

// Signed: negative when the frame's movement ran against the body's forward axis.
float Kart::getForwardDisplacement() const
{
    if (physics.groundState == 1)
        return 0.0f;
    QeMatrix4 body = kartTransform;
    if (physics.body != nullptr)
        physics.getBodyMatrix(&body);
    return qeVec3Dot(physics.frameDisplacement, body.row[2]);
}

void Kart::holdVisualTransform(const QeMatrix4& transform, float duration)
{
    const float previous = holdTimer;
    holdTimer = duration;
    heldTransform = transform;
    // Only a hold renewed while another is running snaps the camera state; a first hold leaves it
    // to updateVisualFrame, and a duration of zero ends the hold.
    if (previous != 0.0f && duration != 0.0f) {
        cameraUp = transform.row[1];
        cameraUp.w = 0.0f;
        visualOrientation = normalised(quaternionOf(transform));
    }
}

void Kart::getVisualTransform(QeMatrix4* out) const
{
    const QeQuaternion& q = visualOrientation;
    out->row[0] = rotate(q, QeVector4{1.0f, 0.0f, 0.0f, 0.0f});
    out->row[1] = rotate(q, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    out->row[2] = rotate(q, QeVector4{0.0f, 0.0f, 1.0f, 0.0f});
    if (holdTimer != 0.0f) {
        out->row[3] = heldTransform.row[3];
    } else {
        QeMatrix4 body = kartTransform;
        if (physics.body != nullptr)
            physics.getBodyMatrix(&body);
        out->row[3] = body.row[3];
    }
}

void Kart::resetVisualFrame()
{
    instantFlag = 1;
    clearSplineRide();
    splineJump = 0;
    cameraUp = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    QeMatrix4 body;
    qeMatrixIdentity(&body);
    if (physics.body != nullptr)
        physics.getBodyMatrix(&body);
    // Taken before physics.reset, from the pose read above; without a body the identity gives an
    // unturned view.
    visualOrientation = normalised(quaternionOf(body));
    physics.reset();
    locomotion.reset();
    suspensionUp = body.row[1];
    suspensionUp.w = 0.0f;
}

} // namespace game
