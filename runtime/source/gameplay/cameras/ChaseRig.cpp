// Chase rigs: placement, smoothing and blending.
#include "gameplay/cameras/ChaseRig.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/CameraMaths.h"

#include <cmath>

namespace game {

// Places a camera behind a kart: a look-at point is built in the kart's frame, an orientation is
// turned towards the kart, and the camera is set back from the point by the boom length.
// ChaseRig::evaluate does this work and keeps the smoothed orientation, the boom, the shake and
// the delta clock between calls. start gives it a set and snaps that state by evaluating without
// an owner, so it must come before updates that should show anything. The blended and boost rigs
// only turn their switch state and clocks into a weight, which evaluate uses to mix the placement
// into the owner's pose and field of view.
const qevo::QeObjectTypeInfo cameraTypeChase2("CamTypeChaseParam", "CameraTypeChase2", &CameraLogicBase::typeInfo);

using qevo::QeMatrix4;
using qevo::QeQuaternion;
using qevo::QeVector4;

namespace {

// Pi times 1/180: an offset of 90 in a set becomes 1.5708 radians.
constexpr float kDegrees = 3.1415927f * 0.0055555557f;
constexpr float kPi = 3.1415927f;
// A sway or delta angle of 1 turns the camera by a twelfth of a turn (30 degrees).
constexpr float kSwayAngle = 0.5235988f;

// The kart's frame without its roll unless the set keeps it; upside down it stays upside down.
void referenceFrame(bool keepRoll, const QeMatrix4& pose, QeVector4* right, QeVector4* up)
{
    if (keepRoll) {
        *right = pose.row[0];
        *up = pose.row[1];
        return;
    }
    // The reference points against the kart's up side, so the cross product yields its right side.
    // A level kart facing (0, 0, 1) gives (0, 0, 1) x (0, -1, 0) = (1, 0, 0), and from that up (0,
    // 1, 0). Forward itself is untouched, so pitch stays in the frame.
    const QeVector4 reference = pose.row[1].y < 0.0f ? QeVector4{0.0f, 1.0f, 0.0f, 0.0f} : QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    *right = cameraNormalise(qevo::qeVec3Cross(pose.row[2], reference));
    *up = cameraNormalise(qevo::qeVec3Cross(pose.row[2], *right));
}

// Rows of a (row-vector) rotation product A B: each row of A combined over B's rows.
QeMatrix4 multiplyRotations(const QeMatrix4& a, const QeMatrix4& b)
{
    QeMatrix4 out;
    for (int i = 0; i < 3; ++i) {
        const QeVector4& r = a.row[i];
        // With row vectors, A acts first and B second. A row (0, 1, 0) of A simply picks B's
        // second row.
        out.row[i] = qevo::qeVec4Add(qevo::qeVec4Add(qevo::qeVec4Scale(b.row[0], r.x), qevo::qeVec4Scale(b.row[1], r.y)),
                                     qevo::qeVec4Scale(b.row[2], r.z));
    }
    out.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

QeMatrix4 rotationRows(QeVector4 x, QeVector4 y, QeVector4 z)
{
    return QeMatrix4{{x, y, z, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The camera's orientation: the reference frame turned about y (by half a turn plus the yaw, so
// the camera's z axis points back from the kart), then pitched and rolled. Radians.
QeQuaternion targetOrientation(float pitch, float yaw, float roll, const QeVector4& right, const QeVector4& up,
                               const QeVector4& forward)
{
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const QeMatrix4 rz = rotationRows({cr, sr, 0, 0}, {-sr, cr, 0, 0}, {0, 0, 1, 0});
    const QeMatrix4 rx = rotationRows({1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0});
    const QeMatrix4 ry = rotationRows({cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0});
    const QeMatrix4 frame = rotationRows(right, up, forward);
    // Roll acts first, about the camera's own z, then pitch, then yaw, and the kart's frame comes
    // last. With a yaw of pi and no pitch or roll, the camera's x is minus right and its z is
    // minus forward.
    return qevo::qeQuaternionFromRotationRows(multiplyRotations(rz, multiplyRotations(rx, multiplyRotations(ry, frame))));
}

// The w of the base passes through unchanged, which is why evaluate sets the camera's w to 1
// itself.
QeVector4 along(const QeVector4& base, const QeVector4& axis, float distance)
{
    return QeVector4{base.x + axis.x * distance, base.y + axis.y * distance, base.z + axis.z * distance, base.w};
}

} // namespace

ChaseRig::ChaseRig() : orientation{0.0f, 0.0f, 0.0f, 1.0f}
{
    // The pose only fills the argument: start returns before reading it when the set is null.
    QeMatrix4 identity;
    qevo::qeMatrixIdentity(&identity);
    start(nullptr, identity);
}

void ChaseRig::start(const ChaseParams* set, const QeMatrix4& kartPose)
{
    params = set;
    delta = nullptr;
    deltaTime = 0.0f;
    if (set == nullptr) {
        shake.clear();
        boom = 1.0f;
        orientation = QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    // The shake must be loaded and begun before evaluate, which steps it.
    shake.load(chaseValueText(set->fields[ChaseParams::eShake]));
    shake.begin();
    boom = set->number(ChaseParams::eBoomLength);
    // Without an owner both smoothing factors are 1, so orientation and boom land on their goals
    // at once and nothing is written. A dt of 0 leaves the delta clock at 0.
    evaluate(nullptr, 0.0f, 1.0f, kartPose);
}

void ChaseRig::update(CameraLogicBase* owner, float dt, float scale, const QeMatrix4& kartPose)
{
    evaluate(owner, dt, scale, kartPose);
}

void ChaseRig::evaluate(CameraLogicBase* owner, float dt, float weight, const QeMatrix4& kartPose)
{
    // Without a set only the delta clock runs, so a movement keeps its timing until a set arrives.
    if (params == nullptr) {
        deltaTime += dt;
        return;
    }
    const ChaseParams& set = *params;
    const bool smooth = owner != nullptr && !owner->isSnapping();
    const float rotationFactor = smooth ? cameraSmoothing(set.number(ChaseParams::eRotationDamping), dt) : 1.0f;
    const float positionFactor = smooth ? cameraSmoothing(set.number(ChaseParams::ePositionDamping), dt) : 1.0f;
    // The end is inclusive: a movement of 2 seconds still counts at 2.0, and beyond that every
    // offset is 0.
    const bool moving = delta != nullptr && deltaTime <= delta->getDuration();
    auto deltaOffset = [&](DeltaMovement::Channel channel) { return moving ? delta->offset(channel, deltaTime) : 0.0f; };

    const QeVector4& forward = kartPose.row[2];
    // The target offsets follow the kart's own axes, roll included, while the look-at offsets
    // below use the reference frame, which may have the roll removed.
    const QeVector4 target = along(along(along(kartPose.row[3], kartPose.row[0], set.number(ChaseParams::eTargetOffsetX)),
                                         kartPose.row[1], set.number(ChaseParams::eTargetOffsetY)),
                                   forward, set.number(ChaseParams::eTargetOffsetZ));
    const float lookAtX = set.number(ChaseParams::eLookAtOffsetX) + deltaOffset(DeltaMovement::eLookAtOffsetX);
    const float lookAtY = set.number(ChaseParams::eLookAtOffsetY) + deltaOffset(DeltaMovement::eLookAtOffsetY);
    const float lookAtZ = set.number(ChaseParams::eLookAtOffsetZ) + deltaOffset(DeltaMovement::eLookAtOffsetZ);
    QeVector4 right, up;
    referenceFrame(set.flag(ChaseParams::eEnableRoll), kartPose, &right, &up);
    const QeVector4 lookAt = along(along(along(target, right, lookAtX), up, lookAtY), forward, lookAtZ);

    QeVector4 sway{0.0f, 0.0f, 0.0f, 0.0f};
    shake.step(&sway, dt);
    sway.x += deltaOffset(DeltaMovement::ePitchOffset);
    sway.y += deltaOffset(DeltaMovement::eYawOffset);
    sway.z += deltaOffset(DeltaMovement::eRollOffset);
    // Set offsets are degrees, sway and delta offsets are in units of 30 degrees. An offset of 10
    // with a sway of 0.5 gives 0.1745 + 0.2618 = 0.4363 radians, or 25 degrees.
    const float pitch = set.number(ChaseParams::ePitchOffset) * kDegrees + sway.x * kSwayAngle;
    const float yaw = set.number(ChaseParams::eYawOffset) * kDegrees + kPi + sway.y * kSwayAngle;
    const float roll = set.number(ChaseParams::eRollOffset) * kDegrees + sway.z * kSwayAngle;
    orientation = cameraSlerp(orientation, targetOrientation(pitch, yaw, roll, right, up, forward), rotationFactor);

    const float boomGoal = set.number(ChaseParams::eBoomLength) + deltaOffset(DeltaMovement::eBoomLength);
    // Moves a fraction of the remaining distance: from 4 towards 6 with a factor of 0.25 gives
    // 4.5.
    boom += (boomGoal - boom) * positionFactor;
    const float fov = set.number(ChaseParams::eFov) + deltaOffset(DeltaMovement::eFov);
    // The clock moves after all offsets are read and before the early return, so it also runs when
    // nothing is written.
    deltaTime += dt;
    if (owner == nullptr || weight == 0.0f)
        return;

    QeMatrix4 rows;
    rows.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    cameraRowsFromQuaternion(orientation, &rows);
    // The camera's z axis points back from the kart, so a positive boom sets the camera behind the
    // look-at point.
    QeVector4 camera = along(lookAt, rows.row[2], boom);
    camera.w = 1.0f;
    if (weight >= 1.0f) {
        owner->pose = rows;
        owner->pose.row[3] = camera;
        owner->fov = fov;
    } else {
        // The position blend below starts from the owner's old row 3, so it relies on the
        // conversion into the pose writing the three axis rows only.
        const QeQuaternion blended = cameraSlerp(qevo::qeQuaternionFromRotationRows(owner->pose), orientation, weight);
        cameraRowsFromQuaternion(blended, &owner->pose);
        QeVector4& position = owner->pose.row[3];
        position = QeVector4{position.x + (camera.x - position.x) * weight, position.y + (camera.y - position.y) * weight,
                             position.z + (camera.z - position.z) * weight, 1.0f};
        owner->fov += (fov - owner->fov) * weight;
    }
    shake.applyToPose(&owner->pose, dt, weight);
}

float BlendedChaseRig::weight() const
{
    if (params == nullptr)
        return 0.0f;
    const ChaseParams& set = *params;
    const bool blendingOut = !on && set.flag(ChaseParams::eUseBlendOut);
    float w;
    if (blendingOut) {
        const float seconds = set.number(ChaseParams::eBlendOutDuration);
        // A zero duration or a time past the end gives 0 and also avoids the division. Half a
        // second into a two-second blend reads the curve at 0.25.
        w = seconds != 0.0f && timeOff <= seconds ? set.graph(ChaseParams::eBlendOutGraph).evaluate(timeOff / seconds) : 0.0f;
    } else {
        const float seconds = set.number(ChaseParams::eBlendInDuration);
        w = seconds != 0.0f && timeOn <= seconds ? set.graph(ChaseParams::eBlendInGraph).evaluate(timeOn / seconds) : 1.0f;
    }
    if (!transitioning)
        return w;
    // The curve is rescaled to start from the held weight. From 0.6, a curve value of 0.5 gives
    // 0.3 on the way out and 0.6 + 0.4 * 0.5 = 0.8 on the way in.
    return blendingOut ? startWeight * w : startWeight + (1.0f - startWeight) * w;
}

void BlendedChaseRig::setOn(bool switchOn)
{
    // The weight depends on the on flag, so it must be read before the flag changes.
    const float w = weight();
    if ((w == 0.0f && !switchOn) || (w == 1.0f && switchOn)) {
        transitioning = false;
        startWeight = 0.0f;
    } else {
        startWeight = w;
        transitioning = true;
    }
    on = switchOn;
}

void BlendedChaseRig::resetBlend()
{
    transitioning = false;
    startWeight = 0.0f;
    on = false;
    timeOn = 0.0f;
    timeOff = 0.0f;
}

void BlendedChaseRig::update(CameraLogicBase* owner, float dt, float scale, const QeMatrix4& kartPose)
{
    // How far the blend has come towards its current goal, 1 being the end in either direction; it
    // is measured before the weight is read again with the advanced clock.
    float settled;
    if (on) {
        settled = weight();
        timeOff = 0.0f;
        timeOn += dt;
    } else {
        settled = 1.0f - weight();
        timeOn = 0.0f;
        timeOff += dt;
    }
    if (settled == 1.0f)
        transitioning = false;
    const float w = weight() * scale;
    // At weight 0 evaluate is not called, so smoothing, shake and delta clock stand still.
    if (w > 0.0f)
        evaluate(owner, dt, w, kartPose);
}

void BoostChaseRig::resetBlend()
{
    BlendedChaseRig::resetBlend();
    durationOverride = 0.0f;
    rawOffTime = 0.0f;
}

void BoostChaseRig::updateHeld(CameraLogicBase* owner, float dt, float scale, const QeMatrix4& kartPose, bool keepOn)
{
    const float w = weight() * scale;
    if (w > 0.0f)
        evaluate(owner, dt, w, kartPose);
    // The switch comes after the write, so the full weight is shown at least once, and the
    // blend-out clock starts in this same call.
    if (on && weight() == 1.0f && !keepOn)
        setOn(false);
    float settled;
    if (on) {
        settled = weight();
        rawOffTime = 0.0f;
        timeOn += dt;
    } else {
        const float blendOut = params != nullptr ? params->number(ChaseParams::eBlendOutDuration) : 0.0f;
        // Maps the override's seconds onto the set's own blend-out. With a blend-out of 0.5 and an
        // override of 2, one second off gives 0.25, half way along the curve.
        timeOff = durationOverride != 0.0f ? rawOffTime * blendOut / durationOverride : rawOffTime;
        settled = 1.0f - weight();
        timeOn = 0.0f;
        rawOffTime += dt;
    }
    if (settled == 1.0f)
        transitioning = false;
}

} // namespace game
