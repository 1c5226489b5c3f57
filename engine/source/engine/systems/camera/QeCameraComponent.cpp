// Camera component, its factory and registration.
#include "engine/systems/camera/QeCameraComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Keeps a base view, built from the object's transform and the field of view, and an output view
// that behaviours reshape. Each update derives the base extents, copies base to output and passes
// the output through the sibling behaviours in child order. Transform changes touch the base view
// alone and so show up at the next update. Activation and deactivation are reported through a
// callback that receives the camera's interface. Both views and the object id take part in the
// saved state.
const QeObjectTypeInfo QeICamera::typeInfo("ICamera", "QeICamera");
const QeObjectTypeInfo QeCameraComponent::typeInfo("Camera", "QeCameraComponent", &QeGameComponentHierarchy::typeInfo);
QeCameraComponentFactory g_cameraComponentFactory;

namespace {

const float kDefaultFieldOfView = 45.0f; // degrees
const float kCameraFarClip = 4000.0f;
const float kDefaultAspect = 0.5625f; // height over width, 9 by 16

const uint32_t kChunkTag = qeFourCC("camc");

// The twelve projection words of a view in record order.
float QeCameraView::*const kProjectionValues[12] = {
    &QeCameraView::projection0, &QeCameraView::projection1, &QeCameraView::nearClip,  &QeCameraView::farClip,
    &QeCameraView::width,       &QeCameraView::height,      &QeCameraView::projection6, &QeCameraView::projection7,
    &QeCameraView::distanceA,   &QeCameraView::projection9, &QeCameraView::projection10, &QeCameraView::distanceB,
};

QEerrno visitValue(QeLengthValueSerialiser& visitor, const QeValueType* type, void* address)
{
    // Pairs a raw address with its value type, so the visitor works directly on the field. The
    // type must match what is stored there.
    QeValuePointer value(type, address);
    return visitor.typedValue(value);
}

} // namespace

QeICamera::~QeICamera() {}

QeCameraComponent::QeCameraComponent()
    : cameraInterface(*this), transformListener(*this), activationCallback(nullptr), activationContext(nullptr),
      objectWords{}, fieldOfView(kDefaultFieldOfView)
{
}

QeCameraComponent::~QeCameraComponent() {}

const QeObjectTypeInfo* QeCameraComponent::getTypeInfo() const { return &typeInfo; }

void* QeCameraComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // Returns the address of the embedded interface object, not of the component, so a caller must
    // treat the pointer as the interface it asked for.
    if (type == &QeICamera::typeInfo)
        return static_cast<QeICamera*>(&cameraInterface);
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(&transformListener);
    return nullptr;
}

// Has to be set before activation for the registering system to hear of it. With a null callback,
// activation and deactivation go ahead without a report.
void QeCameraComponent::setActivationCallback(QeCameraActivationCallback callback, void* context)
{
    activationCallback = callback;
    activationContext = context;
}

QEerrno QeCameraComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponentHierarchy::initialise(context, resolver);
    if (err != 0)
        return err;
    // Set again before the read, so that a missing attribute leaves 45 degrees even if the
    // component held another value.
    fieldOfView = kDefaultFieldOfView;
    if (context.objectId != nullptr)
        memcpy(objectWords, context.objectId, sizeof(objectWords));
    else
        memset(objectWords, 0, sizeof(objectWords));
    // A missing "fov" is reported but the camera still works at the default.
    QEerrno result = context.scopeChain.getFloat("fov", &fieldOfView);
    // Other failures of the read are returned without this report. In either case the views below
    // are still set up.
    if (result == QE_ENOATTR)
        QeGameObjectBuildContext::reportMissing(result, "fov", "float");
    deriveExtents();
    baseView.farClip = kCameraFarClip;
    // Gives readers of the output view usable extents before the first update, such as an animated
    // camera that copies it.
    outputView = baseView;
    return result;
}

void QeCameraComponent::deriveExtents()
{
    // A zero or broken width has lost its ratio; fall back to 9 by 16 rather than spread NaN.
    const float ratio = baseView.width != 0.0f && std::isfinite(baseView.width) ? baseView.height / baseView.width
                                                                               : kDefaultAspect;
    // Converts degrees to radians (pi times 1/180) and halves the angle. At 45 degrees t is about
    // 0.4142, so with a distance difference of 1 the width is about 0.828 and, at a ratio of
    // 0.5625, the height about 0.466.
    const float t = std::tan(fieldOfView * 3.1415927f * 0.0055555557f * 0.5f);
    baseView.width = t * (baseView.distanceA - baseView.distanceB) * 2.0f;
    // Uses the ratio saved before the width changed. A field of view of 0 makes both extents 0,
    // and the next call then takes the fallback ratio.
    baseView.height = baseView.width * ratio;
}

QEerrno QeCameraComponent::update(double elapsedSeconds)
{
    deriveExtents();
    // Starting afresh from the base view discards what the behaviours did last frame; otherwise
    // zooms and offsets would accumulate.
    outputView = baseView;
    QeGameComponentHierarchy* owner = parent;
    const uint32_t n = owner != nullptr ? owner->count : 0;
    // Checks both the starting count and the current one. Children appended by a behaviour wait
    // until the next frame, and a list that shrinks is not read past its end.
    for (uint32_t i = 0; i < n && i < owner->count; ++i) {
        QeGameComponent* child = owner->children[i];
        if (child != nullptr && child->getTypeInfo()->isA(&QeCameraBehaviourComponent::typeInfo))
            static_cast<QeCameraBehaviourComponent*>(child)->update(elapsedSeconds, &outputView);
    }
    return QE_OK;
}

void QeCameraComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    memcpy(&m, worldMatrix, sizeof(m));
    // The translation sits in the fourth row. Its w is replaced by 0, as the view stores a plain
    // position.
    baseView.position = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
    baseView.orientation = qeQuaternionFromRotationRows(m);
}

QEerrno QeCameraComponent::onActivate()
{
    QEerrno err = QeGameComponentHierarchy::onActivate();
    if (err != 0)
        return err;
    // The callback runs after the base has activated without error, so a failed activation is not
    // announced. The callback's own code becomes the result.
    return activationCallback != nullptr ? activationCallback(activationContext, &cameraInterface, true) : QE_OK;
}

QEerrno QeCameraComponent::onDeactivate()
{
    // The registering system must hear of it even when a child then fails.
    const QEerrno told =
        activationCallback != nullptr ? activationCallback(activationContext, &cameraInterface, false) : QE_OK;
    const QEerrno err = QeGameComponentHierarchy::onDeactivate();
    // A failure in the base takes precedence over the callback's code.
    return err != 0 ? err : told;
}

QEerrno QeCameraComponent::visitState(QeLengthValueSerialiser& visitor)
{
    // Every value is visited even after a failure; the code kept is the closing tag's, else the
    // last failing value's, else the opening tag's.
    uint32_t tag = kChunkTag;
    QEerrno result = visitor.checkedWord(&tag);
    QEerrno err = visitValue(visitor, qeValueTypeWorldObjectId(), objectWords);
    if (err != 0)
        result = err;
    // Visited in a fixed order, base before output. This function serves both serialiseState and
    // writeState, so changing the order or the set of values changes the record's layout.
    QeCameraView* views[2] = {&baseView, &outputView};
    for (QeCameraView* view : views) {
        err = visitValue(visitor, qeValueTypeVector3(), &view->position);
        if (err != 0)
            result = err;
        err = visitValue(visitor, qeValueTypeQuat(), &view->orientation);
        if (err != 0)
            result = err;
        for (float QeCameraView::*member : kProjectionValues) {
            err = visitValue(visitor, qeValueTypeFloat(), &(view->*member));
            if (err != 0)
                result = err;
        }
    }
    // The word is passed by pointer, so it is set again rather than relying on what the opening
    // check left in it.
    tag = kChunkTag;
    err = visitor.checkedWord(&tag);
    return err != 0 ? err : result;
}

QEerrno QeCameraComponent::serialiseState(QeLengthValueSerialiser& visitor)
{
    // The base's state precedes the camera's own chunk, and a failure there leaves the chunk
    // unvisited.
    QEerrno err = QeGameComponentHierarchy::serialiseState(visitor);
    return err != 0 ? err : visitState(visitor);
}

QEerrno QeCameraComponent::writeState(QeLengthValueSerialiser& visitor)
{
    QEerrno err = QeGameComponentHierarchy::writeState(visitor);
    return err != 0 ? err : visitState(visitor);
}

QEerrno QeCameraComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument)
{
    QeGameComponentHierarchy::exposeToLiveEdit(link, path, argument);
    // No change callback: the tool writes straight into the field, which every update reads.
    return link.registerProperty(path, "fov", &fieldOfView, sizeof(fieldOfView), "update-thread");
}

uint32_t* QeCameraComponent::CameraInterface::objectId(uint32_t out[4])
{
    // The caller supplies room for the four id words and gets the same pointer back. The words are
    // all zero if the build context had no object id.
    memcpy(out, owner.objectWords, sizeof(owner.objectWords));
    return out;
}

QEerrno qeRegisterCameraComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool,
                                         QeCameraActivationCallback callback, void* callbackContext)
{
    return g_cameraComponentFactory.registerWith(factories, pool, callback, callbackContext);
}

} // namespace qevo
