// The spring and the sway run in fixed steps of 1/30 s whatever the frame time, as the menus were
// tuned; only the transitions and the zoom follow the real frame time.
#include "gameplay/cameras/UISceneCamera.h"

#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "gameplay/cameras/CameraMaths.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr float kFarClip = 2500.0f;
constexpr float kSpringStep = 1.0f / 30.0f;
constexpr float kSpringStiffness = 5800.0f;
constexpr float kSpringDamping = 200.0f;
// Turns of the figure per second of fixed step: one update adds 0.05 / 30 * 6.284 = 0.01047 rad,
// so a full figure takes about 600 updates.
constexpr float kSwayRate = 0.05f;
constexpr float kTwoPi = 6.284f; // the sway's own round figure
constexpr float kSwayScale = 0.2f;
constexpr float kSwayWidth = 2.5f;
constexpr float kRadiansToDegrees = 180.0f * 0.31830987f;
constexpr float kPi = 3.14159265f;
const QeVector4 kWorldUp{0.0f, 1.0f, 0.0f, 0.0f};

// x^3 (6x^2 - 15x + 10): flat at both ends.
float smootherStep(float x)
{
    return x * x * x * (x * (6.0f * x - 15.0f) + 10.0f);
}

float lerp(float a, float b, float e)
{
    return a + (b - a) * e;
}

QeQuaternion lookAtRotation(const QeVector4& eye, const QeVector4& target)
{
    QeMatrix4 frame;
    qeMatrixLookAt(&frame, eye, target, kWorldUp);
    return qeQuaternionFromRotationRows(frame);
}

} // namespace

// All three curves give exactly 1 at t = 1, which blendShots relies on to see that a shot is over.
// EASE_IN takes the upper half of the curve, moving fast at first and settling (0.79 at t = 0.5);
// EASE_OUT takes the lower half, starting from rest (0.21 at t = 0.5).
float uiCameraEase(int32_t kind, float t)
{
    switch (kind) {
    case QE_UI_CAMERA_EASE_IN_OUT:
        return smootherStep(t);
    case QE_UI_CAMERA_EASE_IN:
        return (smootherStep(0.5f + t * 0.5f) - 0.5f) * 2.0f;
    case QE_UI_CAMERA_EASE_OUT:
        return 2.0f * smootherStep(t * 0.5f);
    default:
        return t;
    }
}

UISceneCamera::UISceneCamera()
{
    view.farClip = kFarClip;
    std::memset(shots, 0, sizeof(shots));
    for (UISceneCameraShot& shot : shots) {
        shot.position = currentPosition;
        shot.orientation = currentOrientation;
        shot.fieldOfView = currentFieldOfView;
    }
}

UISceneCamera::~UISceneCamera() = default;

uint32_t* UISceneCamera::objectId(uint32_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    return out;
}

// The eye serves for the rotation alone. The position changes through setPosition, so a shot from
// a new place needs both calls.
void UISceneCamera::lookAt(const QeVector4& eye, const QeVector4& target)
{
    requestedTarget = target;
    requestedOrientation = lookAtRotation(eye, target);
}

// Exact comparison of orientation, field of view and position. A changed target distance,
// transition time, ease, sway, offset scale or shot id pushes nothing by itself; it is picked up
// by the next shot that does.
bool UISceneCamera::requestDiffers() const
{
    const QeQuaternion& a = requestedOrientation;
    const QeQuaternion& b = currentOrientation;
    return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w || requestedFieldOfView != currentFieldOfView ||
           requestedPosition.x != currentPosition.x || requestedPosition.y != currentPosition.y ||
           requestedPosition.z != currentPosition.z;
}

void UISceneCamera::notify(int32_t id)
{
    if (listener != nullptr)
        listener->onShotFinished(id);
}

void UISceneCamera::pushRequestedShot()
{
    // Current takes over the request at once, not when the blend ends, so the next update sees no
    // difference and does not push the same shot again.
    currentFieldOfView = requestedFieldOfView;
    currentPosition = requestedPosition;
    currentOrientation = requestedOrientation;
    if (shotCount == kMaxShots) {
        // The oldest pending transition gives way; the base shot under it stays.
        removeShot(1);
        ++droppedShots;
        qeTrace("UISceneCamera: %u shots pending, the oldest transition dropped\n", unsigned(kMaxShots));
    }
    const bool first = shotCount == 0;
    UISceneCameraShot& shot = shots[shotCount++];
    shot.position = requestedPosition;
    shot.orientation = requestedOrientation;
    shot.target = requestedTarget;
    shot.distance = qeVec3Length(qeVec4Subtract(requestedTarget, requestedPosition));
    shot.fieldOfView = requestedFieldOfView;
    shot.duration = shot.remaining = transitionTime;
    shot.easeKind = easeKind;
    shot.swayAmount = swayAmount;
    shot.offsetScale = offsetScale;
    shot.shotId = shotId;
    // blendShots reports shots from index 1 up, so the base shot has to be reported here.
    if (first)
        notify(shot.shotId); // the first shot is a cut
}

// Moves the whole tail down one slot whatever the count, so the stack keeps its order from oldest
// to newest.
void UISceneCamera::removeShot(uint32_t index)
{
    std::memmove(&shots[index], &shots[index + 1], (kMaxShots - 1 - index) * sizeof(UISceneCameraShot));
    std::memset(&shots[kMaxShots - 1], 0, sizeof(UISceneCameraShot));
    --shotCount;
}

// Each shot is blended over the result of those beneath it: fields of view 1.0, 0.5 at e = 0.5 and
// 1.0 at e = 0.2 give 0.75, then 0.8.
UISceneCamera::Blend UISceneCamera::blendShots(float dt)
{
    const UISceneCameraShot& base = shots[0];
    Blend a{base.position, base.orientation, base.fieldOfView, base.distance, base.swayAmount, base.offsetScale};
    for (uint32_t k = 1; k < shotCount; ++k) {
        UISceneCameraShot& shot = shots[k];
        // A transition of no time (or less) is over at once.
        const float t = shot.duration > 0.0f ? 1.0f - shot.remaining / shot.duration : 1.0f;
        const float e = uiCameraEase(shot.easeKind, t);
        // Lowered after t was taken, so a timed shot starts at e = 0: with a duration of 1 s and
        // dt = 0.25 s it is complete on the fifth update.
        shot.remaining = std::fmax(0.0f, shot.remaining - dt);
        a.orientation = cameraSlerp(a.orientation, shot.orientation, e);
        a.position = QeVector4{lerp(a.position.x, shot.position.x, e), lerp(a.position.y, shot.position.y, e),
                               lerp(a.position.z, shot.position.z, e), a.position.w};
        a.fieldOfView = lerp(a.fieldOfView, shot.fieldOfView, e);
        a.distance = lerp(a.distance, shot.distance, e);
        a.swayAmount = lerp(a.swayAmount, shot.swayAmount, e);
        a.offsetScale = lerp(a.offsetScale, shot.offsetScale, e);
        if (e >= 1.0f) {
            // The finished shot takes the place of the one beneath it and is reported for it.
            const int32_t finished = shot.shotId;
            // The shot is a reference into the array and names another slot after the move, which
            // is why its id was read first. Stepping k back keeps the next shot from being
            // skipped.
            removeShot(k - 1);
            --k;
            notify(finished);
        }
    }
    return a;
}

void UISceneCamera::refreshProjection()
{
    // Taken before the width is overwritten, so the aspect survives; the width must not be zero on
    // entry.
    const float ratio = view.height / view.width;
    view.width = 2.0f * std::tan(fieldOfViewDegrees * kPi / 180.0f * 0.5f) * (view.distanceA - view.distanceB);
    view.height = view.width * ratio;
}

void UISceneCamera::placeEye(const Blend& a)
{
    // The sway runs while the input is exactly zero. During a nudge its phase stands still and
    // later goes on from there.
    if (inputOffset.x == 0.0f && inputOffset.y == 0.0f) {
        swayPhase += kSwayRate * kSpringStep * kTwoPi;
        const float s = kSwayScale * a.swayAmount;
        // At a sway amount of 1 the eye offset spans 0.5 to each side and 0.2 up and down; the
        // doubled phase in y makes the eight.
        offsetX = kSwayWidth * s * std::sin(swayPhase);
        offsetY = s * std::sin(2.0f * swayPhase);
    } else {
        offsetX = inputOffset.x;
        offsetY = inputOffset.y;
    }
    const QeVector4 o = qeQuaternionRotate(a.orientation, QeVector4{a.offsetScale * offsetX, a.offsetScale * offsetY, 0.0f, 0.0f});
    // One step keeps 1 - 200 / 900 = 0.778 of the velocity and adds -6.44 times the offset, so it
    // settles at -29 times the offset. The eye is moved by one step of that velocity: an offset of
    // 0.5 ends as a shift of about -0.483.
    springVelocity = qeVec4Add(springVelocity,
                               qeVec4Scale(qeVec4Add(qeVec4Scale(o, -kSpringStiffness), qeVec4Scale(springVelocity, -kSpringDamping)),
                                           kSpringStep * kSpringStep));
    QeVector4 eye = qeVec4Add(a.position, qeVec4Scale(springVelocity, kSpringStep));
    eye.y = std::fmax(eye.y, kMinEyeHeight);
    // Measured from the blended position, not from the moved eye, so the sway swings the eye
    // around a point that stays put.
    lookAtPoint = qeVec4Add(a.position, qeQuaternionRotate(a.orientation, QeVector4{0.0f, 0.0f, -a.distance, 0.0f}));
    view.orientation = lookAtRotation(eye, lookAtPoint);
    view.position = eye;
}

// Linear approach that stops on the target without overshoot: an input of 1 asks for 0.05 rad and
// is reached in 0.5 s.
void UISceneCamera::stepZoom(float dt)
{
    const float step = kZoomRate * dt;
    if (zoomOffset < zoomTarget)
        zoomOffset = std::fmin(zoomOffset + step, zoomTarget);
    else if (zoomOffset > zoomTarget)
        zoomOffset = std::fmax(zoomOffset - step, zoomTarget);
}

QEerrno UISceneCamera::update(double elapsedSeconds)
{
    const float dt = float(elapsedSeconds);
    if (requestDiffers())
        pushRequestedShot();
    if (shotCount == 0)
        return QE_OK;
    const Blend a = blendShots(dt);
    refreshProjection();
    // The blended angle is the horizontal one; the view's is taken through the aspect.
    const float g = 2.0f * std::atan(std::tan(a.fieldOfView * 0.5f) * view.height / view.width);
    placeEye(a);
    stepZoom(dt);
    // Both terms are radians: 45 degrees across at 16:9 gives g = 0.458, and with a zoom of 0.05
    // the result is about 29.1 degrees.
    fieldOfViewDegrees = (zoomOffset + g) * kRadiansToDegrees;
    // Repeated because the angle has just changed; otherwise width and height would lag one update
    // behind it.
    refreshProjection();
    return QE_OK;
}

} // namespace game
