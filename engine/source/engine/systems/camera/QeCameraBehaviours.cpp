// Chase, in-car, tracking and shake camera behaviours.
#include "engine/systems/camera/QeCameraBehaviours.h"

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Implements four behaviours that reshape a camera's output view in place, once per update. Chase,
// in-car and tracking share one initialise, which reads the target id and calls hooks for their
// own attributes, derived values and editable items. Activation then requests a link to the target
// and deactivation drops it. Their updates test the link's target pointer each time and fall back
// to a fixed placement or direction when it is null. Shake has no target: it swings the position
// it receives along an axis taken from the view's rotation.
const QeObjectTypeInfo QeChaseCameraComponent::typeInfo("ChaseCamera", "QeChaseCameraComponent",
                                                        &QeCameraBehaviourComponent::typeInfo);
const QeObjectTypeInfo QeInCarCameraComponent::typeInfo("InCarCamera", "QeInCarCameraComponent",
                                                        &QeCameraBehaviourComponent::typeInfo);
const QeObjectTypeInfo QeTrackingCameraComponent::typeInfo("TrackingCamera", "QeTrackingCameraComponent",
                                                           &QeCameraBehaviourComponent::typeInfo);
const QeObjectTypeInfo QeShakeCameraComponent::typeInfo("ShakeCamera", "QeShakeCameraComponent",
                                                        &QeCameraBehaviourComponent::typeInfo);

QeComponentFactoryOf<QeChaseCameraComponent> g_chaseCameraFactory("ChaseCamera");
QeComponentFactoryOf<QeInCarCameraComponent> g_inCarCameraFactory("InCarCamera");
QeComponentFactoryOf<QeTrackingCameraComponent> g_trackingCameraFactory("TrackingCamera");
QeComponentFactoryOf<QeShakeCameraComponent> g_shakeCameraFactory("ShakeCamera");

namespace {

const QeVector4 kOrigin{0, 0, 0, 0};
const QeVector4 kAlongZ{0, 0, 1, 0};

// Without a target the chase and tracking cameras sit at the origin looking along +z.
void lookFromOrigin(QeCameraView* view)
{
    view->position = kOrigin;
    qeCameraLookAt(view, kAlongZ);
}

// Exact comparison of three lanes. The fourth is ignored, so a stray w does not count as a change.
bool differs(const QeVector4& a, const QeVector4& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// x a + y b + z c (three lanes, w 0).
QeVector4 combine(const QeVector4& v, const QeMatrix4& m)
{
    // Applies the rotation rows without the translation, which suits directions. A caller turning
    // a point must add row[3] itself. For v = (0, 1, -1) the result is row[1] - row[2].
    return qeVec4Add(qeVec4Add(qeVec4Scale(m.row[0], v.x), qeVec4Scale(m.row[1], v.y)), qeVec4Scale(m.row[2], v.z));
}

} // namespace

// Attribute reads that leave the field as it is when the attribute is missing; a missing one
// makes the result 87 (the thread's code is set) and reading goes on.
struct QeBehaviourAttributes {
    const QeGameObjectScopeChain& scopes;
    QEerrno result = QE_OK;
    void missing()
    {
        // Later successful reads do not clear the code, so one missing attribute is enough to mark
        // the whole read.
        result = qeSetErrno(QE_ENOATTR);
    }
    void readFloat(const char* name, float* out)
    {
        if (scopes.getFloat(name, out) != QE_OK)
            missing();
    }
    void readVector(const char* name, QeVector4* out)
    {
        // Read into a local first, so a failed read cannot disturb the caller's field. On success
        // w is forced to 0, which keeps it out of later position sums.
        QeVector4 v;
        if (scopes.getVector(name, &v) != QE_OK) {
            missing();
            return;
        }
        *out = QeVector4{v.x, v.y, v.z, 0};
    }
    void readObjectId(const char* name, uint8_t out[16])
    {
        const QeTypedValue* value = scopes.find(name);
        // A value of another size counts as missing, since the copy below takes exactly 16 bytes.
        // The null tests must come before the size is asked for.
        if (value == nullptr || value->type() == nullptr || value->type()->size() != 16) {
            missing();
            return;
        }
        memcpy(out, value->data(), 16);
    }
};

QEerrno QeTargetCameraComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeCameraBehaviourComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    QeBehaviourAttributes read{context.scopeChain};
    read.readObjectId("target", targetId);
    // The order matters: the behaviour's attributes come first, then the values derived from them,
    // then the exposure of the finished fields. A missing attribute does not cut this short; its
    // code is returned at the end with the component fully set up.
    readAttributes(read);
    existence = parent != nullptr ? static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo))
                                  : nullptr;
    // This failure takes precedence over a missing attribute, and it skips both the derived values
    // and the exposure.
    if (existence == nullptr)
        return qeSetErrno(QE_ENOENT);
    afterAttributes();
    exposeValues(context.instanceName);
    return read.result;
}

QEerrno QeTargetCameraComponent::release(QeComponentFactoryList& factories)
{
    // The exposure manager was given the addresses of this component's fields, so the registration
    // is dropped before the base's release runs.
    QeExposureManager::instance().unregisterInstance(this);
    return QeCameraBehaviourComponent::release(factories);
}

uint32_t QeTargetCameraComponent::registerExposure(const char* className, const char* label)
{
    QeExposureManager& exposure = QeExposureManager::instance();
    uint32_t instanceId = 0;
    exposure.registerInstance(&instanceId, this, className);
    // With no instance found, the label is skipped and the id is still returned for the caller to
    // pass on. A null label becomes an empty name.
    if (QeExposedInstance* instance = exposure.findInstance(instanceId))
        instance->setInstanceName(label != nullptr ? label : "");
    return instanceId;
}

namespace {

// A float item with its "MIN=..,MAX=..,STEP=.." hint; steps are single-precision values widened.
void exposeFloat(uint32_t instanceId, float* value, const char* name, const char* description, double min,
                 double max, float step)
{
    char hint[64];
    // The second f of each "%ff" is a literal suffix. The chase distance gives
    // "MIN=1.000000f,MAX=50.000000f,STEP=0.500000f", which fits the buffer.
    snprintf(hint, sizeof(hint), "MIN=%ff,MAX=%ff,STEP=%ff", min, max, double(step));
    QeExposureManager::instance().exposeFloat(instanceId, value, name, description, hint, 1, 1);
}

} // namespace

void QeChaseCameraComponent::exposeValues(const char* label)
{
    exposeFloat(registerExposure("QeCarPhysicsComponent", label), &distance, "Distance", "Camera distance", 1.0, 50.0,
                0.5f);
}

void QeInCarCameraComponent::exposeValues(const char* label)
{
    const uint32_t instance = registerExposure("QeInCarCameraComponent", label);
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    char name[32], description[64];
    // Produces "X Direction" to "Z Direction", and the next loop "X Offset" to "Z Offset". The
    // items point at the editable copies rather than the working vectors, so update can detect an
    // edit and normalise the direction before using it.
    for (int i = 0; i < 3; ++i) {
        snprintf(name, sizeof(name), "%s Direction", kAxes[i]);
        snprintf(description, sizeof(description), "Camera %s direction", kAxes[i]);
        exposeFloat(instance, &editDirection[i], name, description, -1.0, 1.0, 0.1f);
    }
    for (int i = 0; i < 3; ++i) {
        snprintf(name, sizeof(name), "%s Offset", kAxes[i]);
        snprintf(description, sizeof(description), "Camera %s offset", kAxes[i]);
        exposeFloat(instance, &editOffset[i], name, description, -5.0, 5.0, 0.05f);
    }
}

QEerrno QeTargetCameraComponent::setLink(bool add)
{
    if (existence == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Removal passes the same id and link words as the addition, so targetId must not change while
    // the link is in place.
    return add ? existence->addEventLink(targetId, qeCameraTargetLinkWords())
               : existence->removeEventLink(targetId, qeCameraTargetLinkWords());
}

QEerrno QeTargetCameraComponent::onActivate() { return setLink(true); }
QEerrno QeTargetCameraComponent::onDeactivate() { return setLink(false); }

void* QeTargetCameraComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast to the interface has to happen before the conversion to void*. The caller sees an
    // untyped pointer, and the two interfaces may lie at different addresses within the link.
    if (type == &QeILinkable::typeInfo)
        return static_cast<QeILinkable*>(&targetLink);
    if (type == &QeEventTargetInterface::typeInfo)
        return static_cast<QeEventTargetInterface*>(&targetLink);
    return nullptr;
}

void QeChaseCameraComponent::readAttributes(QeBehaviourAttributes& read)
{
    read.readVector("offset", &offset);
    read.readFloat("distance", &distance);
    read.readFloat("smoothing", &smoothing);
}

void QeInCarCameraComponent::readAttributes(QeBehaviourAttributes& read)
{
    read.readVector("direction", &direction);
    read.readVector("offset", &offset);
}

void QeInCarCameraComponent::afterAttributes()
{
    // Copies the leading x, y and z lanes. Without this, the first update would find the default
    // copies (0, 0, 1) and (0, 1, -1) different from the attributes and put the defaults in their
    // place.
    memcpy(editDirection, &direction, sizeof(editDirection));
    memcpy(editOffset, &offset, sizeof(editOffset));
}

void QeTrackingCameraComponent::readAttributes(QeBehaviourAttributes& read)
{
    read.readVector("offset", &offset);
    read.readFloat("zoom", &zoom);
    read.readFloat("minimumDistance", &minimumDistance);
}

void QeTrackingCameraComponent::afterAttributes()
{
    // An empty or reversed range leaves the slope as it was and avoids a division by zero. With
    // the default magnifications and maximum distance, a minimum distance of 56 gives 32 / 200 =
    // 0.16.
    if (maximumDistance - minimumDistance > 0.0f)
        slope = (maximumMagnification - baseMagnification) / (maximumDistance - minimumDistance);
}

QEerrno QeShakeCameraComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeCameraBehaviourComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    QeBehaviourAttributes read{context.scopeChain};
    read.readFloat("angle", &angle);
    read.readFloat("speed", &speed);
    read.readFloat("limit", &limit);
    return read.result;
}

const QeObjectTypeInfo* QeChaseCameraComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeChaseCameraComponent::update(double elapsedSeconds, QeCameraView* view)
{
    const float dt = float(elapsedSeconds);
    // The origin is remembered as the previous position, so a target that appears later is
    // approached smoothly if the chase position is nearer than the distance, and jumped to
    // otherwise.
    if (targetLink.target == nullptr) {
        lookFromOrigin(view);
        previousPosition = view->position;
        havePrevious = true;
        return QE_OK;
    }
    QeMatrix4 m;
    qeCameraTargetMatrix(*targetLink.target, &m);
    // The same offset is added to the camera position below, so before smoothing the line of sight
    // runs parallel to the flattened target axis.
    const QeVector4 focus = qeVec4Add(m.row[3], offset);
    // The target's z axis flattened onto the horizontal plane; straight up leaves the position.
    QeVector4 d = m.row[2];
    d.y = 0.0f;
    d.w = 0.0f;
    const float length = qeVec3Length(d);
    // Dividing by the length keeps the full distance however steeply the target is pitched. For a
    // target at the origin with z axis (0, 0.6, 0.8) and distance 10, d is (0, 0, 0.8), the scale
    // 12.5 and the camera lands at (0, 0, -10).
    if (length > 0.01f)
        view->position = qeVec4Subtract(m.row[3], qeVec4Scale(d, distance / length));
    view->position = qeVec4Add(view->position, offset);
    desiredPosition = view->position;
    // Moves a fraction dt * smoothing of the way from the last output to the wanted position. With
    // smoothing 6 and a frame of 1/60 s the fraction is 0.1, so a gap of 2 closes by 0.2. A gap of
    // 0.01 or less is closed at once.
    if (havePrevious && differs(view->position, previousPosition)) {
        const QeVector4 diff = qeVec4Subtract(view->position, previousPosition);
        const float jump = qeVec3Length(diff);
        // A jump of the distance or more is a teleport: taken at once.
        if (jump > 0.01f && jump < distance)
            view->position = qeVec4Add(previousPosition, qeVec4Scale(diff, dt * smoothing));
    }
    // Aimed after smoothing, so the view faces the focus from where the camera really is. The
    // smoothed position, not the desired one, is then the start of the next step.
    qeCameraLookAt(view, focus);
    previousPosition = view->position;
    havePrevious = true;
    return QE_OK;
}

const QeObjectTypeInfo* QeInCarCameraComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeInCarCameraComponent::update(double, QeCameraView* view)
{
    const QeVector4 wantedDirection{editDirection[0], editDirection[1], editDirection[2], 0};
    // An edit of (0, 0, 2) is stored as (0, 0, 1), so it still differs on the next frame and is
    // normalised again to the same value. A zero edit gives a zero direction instead of a division
    // by zero.
    if (differs(wantedDirection, direction)) {
        const float length = qeVec3Length(wantedDirection);
        direction = length > 0.0f ? qeVec4Scale(wantedDirection, 1.0f / length) : kOrigin;
    }
    const QeVector4 wantedOffset{editOffset[0], editOffset[1], editOffset[2], 0};
    if (differs(wantedOffset, offset))
        offset = wantedOffset;
    QeVector4 lookDirection = direction;
    QeVector4 position;
    if (targetLink.target != nullptr) {
        QeMatrix4 m;
        qeCameraTargetMatrix(*targetLink.target, &m);
        // The direction is only rotated, while the offset is a point in the target's frame and
        // also needs the target's translation.
        lookDirection = combine(direction, m);
        position = qeVec4Add(combine(offset, m), m.row[3]);
    } else {
        // Without a target, offset and direction are taken along the world axes, and the offset
        // starts from a fixed point.
        position = qeVec4Add(offset, QeVector4{9.3f, 85.3f, 9.8f, 0});
    }
    view->position = position;
    // The look-at call takes a point, not a direction, hence the sum.
    qeCameraLookAt(view, qeVec4Add(position, lookDirection));
    return QE_OK;
}

const QeObjectTypeInfo* QeTrackingCameraComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeTrackingCameraComponent::update(double, QeCameraView* view)
{
    if (targetLink.target == nullptr) {
        lookFromOrigin(view);
        return QE_OK;
    }
    // The minimum distance may have changed since initialise, so it is clamped and the slope
    // derived again before either is used.
    minimumDistance = qeMaxFloat(minimumDistance, 0.0f);
    if (maximumDistance - minimumDistance > 0.0f)
        slope = (maximumMagnification - baseMagnification) / (maximumDistance - minimumDistance);
    QeMatrix4 m;
    qeCameraTargetMatrix(*targetLink.target, &m);
    const QeVector4 focus = qeVec4Add(m.row[3], offset);
    float magnification = 1.0f;
    if (zoom > 0.0f) {
        // Measured from the position the view came in with, since this behaviour turns the camera
        // but does not move it.
        const float d = qeVec3Length(qeVec4Subtract(focus, view->position));
        // Below the minimum distance, magnification falls by 1.5 per unit. With the defaults and
        // zoom 1, a distance of 23 gives -2 * 1.5 + 8 = 5. At 25 both branches give 8, so there is
        // no step between them.
        if (d < minimumDistance) {
            magnification = ((d - minimumDistance) * 1.5f + baseMagnification) * zoom;
        } else {
            // The cap is written back to the field, so a larger zoom stays at 2 afterwards. With
            // the defaults and zoom 1, a distance of 256 gives 231 * slope + 8 = 40, the maximum;
            // zoom 2 would give 80 and is held to 40.
            zoom = qeMinFloat(zoom, 2.0f);
            magnification = ((d - minimumDistance) * slope + baseMagnification) * zoom;
        }
        if (magnification < 1.0f)
            magnification = 1.0f;
        else if (magnification > maximumMagnification)
            magnification = maximumMagnification;
    }
    // Both extents shrink by the same factor, which keeps the aspect ratio. The camera rebuilds
    // its output view before running the behaviours, so the division does not build up from frame
    // to frame.
    view->width *= 1.0f / magnification;
    view->height *= 1.0f / magnification;
    qeCameraLookAt(view, focus);
    return QE_OK;
}

const QeObjectTypeInfo* QeShakeCameraComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeShakeCameraComponent::update(double elapsedSeconds, QeCameraView* view)
{
    const float dt = float(elapsedSeconds);
    // The up axis turned by the view's rotation with this frame's angle on its scalar part; v is
    // not normalised, so r is scaled by |v| squared.
    const QeQuaternion& q = view->orientation;
    const QeQuaternion v{q.x, q.y, q.z, q.w + angle};
    const QeQuaternion conjugate{-v.x, -v.y, -v.z, v.w};
    // With an identity rotation and angle 0 this is the plain up axis (0, 1, 0). With angle 1, v
    // is (0, 0, 0, 2) and r becomes (0, 4, 0), so the angle also changes how far the camera
    // swings.
    const QeQuaternion r = qeQuaternionMultiply(qeQuaternionMultiply(v, QeQuaternion{0, 1, 0, 0}), conjugate);
    shakeOffset += speed * dt;
    // The offset is clamped before the speed flips, so the next step starts inside the range. With
    // limit 0.5, speed 3 and dt 0.02, an offset of 0.48 reaches 0.54, is set to 0.5 and then moves
    // back at -3.
    if (shakeOffset > limit) {
        shakeOffset = limit;
        speed = -speed;
    } else if (shakeOffset < -limit) {
        shakeOffset = -limit;
        speed = -speed;
    }
    timer += dt;
    if (timer > 5.0f) {
        targetAngle = random.rangeFloat(-90.0f, 90.0f);
        timer = 0.0f;
    }
    // The angle moves at a fixed 50 per second and steps down when it equals the target, so it
    // hovers around the target within about one step, which is 1 at dt = 0.02. The new angle
    // affects the axis from the next update on.
    angle += targetAngle <= angle ? -50.0f * dt : 50.0f * dt;
    view->position = qeVec4Add(view->position, qeVec4Scale(QeVector4{r.x, r.y, r.z, 0}, shakeOffset));
    return QE_OK;
}

} // namespace qevo
