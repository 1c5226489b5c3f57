// The camera director and the three camera nodes that drive it.
#include "architecture/high_level/ui/QeUICameraDirector.h"

#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"

namespace qevo {

namespace {
constexpr QeStringId kActivate{"activate"};
constexpr QeStringId kActivated{"activated"};
constexpr QeStringId kNext{"next"};
constexpr QeStringId kActivateCamera{"activateCamera"};
constexpr QeStringId kActivateTarget{"activateTarget"};
constexpr QeStringId kElementIdAttribute{"elementId"};

// Pairs the hash of a property's text with its easing constant. The property arrives as a hash, so
// readBlend compares numbers, not text.
struct BlendTypeName {
    uint32_t hash;
    int32_t type;
};
constexpr BlendTypeName kBlendTypes[] = {
    {qeUIHashName("linear"), QE_UI_CAMERA_EASE_LINEAR},
    {qeUIHashName("ease_in_out"), QE_UI_CAMERA_EASE_IN_OUT},
    {qeUIHashName("ease_in"), QE_UI_CAMERA_EASE_IN},
    {qeUIHashName("ease_out"), QE_UI_CAMERA_EASE_OUT},
};

// "blendTime" and "blendType" always; the wobble and tweak factors when asked.
void readBlend(const QeUIPropertyReader& reader, QeUICameraBlend& blend, bool factors)
{
    reader.getFloat("blendTime", &blend.blendTime);
    uint32_t typeName = 0;
    // The type changes only when the property is present and its hash is in the table; otherwise
    // the blend keeps the type it had, which for a fresh QeUICameraBlend is ease in and out.
    if (reader.getUInt("blendType", &typeName) == QE_OK) {
        for (const BlendTypeName& name : kBlendTypes) {
            if (name.hash == typeName)
                blend.blendType = name.type;
        }
    }
    if (factors) {
        reader.getFloat("wobbleFactor", &blend.wobbleFactor);
        reader.getFloat("tweakFactor", &blend.tweakFactor);
    }
}

// Walks from the UI context to its owner, system and director, and gives null when a link is
// absent. Nodes ask again on each event instead of keeping the pointer, and check the answer.
QeUICameraDirector* director()
{
    QeUIOwner* owner = qeUIContext().owner;
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    return system != nullptr ? system->getCameraDirector() : nullptr;
}

// World position of the element: the parents' transforms are concatenated first, so a camera
// nested under moved elements lands where it is seen. The translation is row 3, and w is 1 because
// it is a point.
QeVector4 translationOf(const QeUIElementBase& element)
{
    QeMatrix4 world;
    qeTransformConcatParents(element, &world);
    return QeVector4{world.row[3].x, world.row[3].y, world.row[3].z, 1.0f};
}
} // namespace

QeUICameraDirector::QeUICameraDirector(QeUIOwner& uiOwner) : owner(&uiOwner), pending(uiOwner.getAllocator())
{
    pending.reserve(kInitialPending);
}

QeUICameraDirector::~QeUICameraDirector()
{
    if (controller != nullptr)
        controller->setListener(nullptr);
}

// Null when there is no dispatcher, no binding for the id, no element behind the binding, or an
// element of another kind. The isCamera check has to come before the downcast.
QeUICameraElement* QeUICameraDirector::findCameraElement(uint32_t elementId) const
{
    QeUIEventDispatcher* map = qeUIContext().dispatcher;
    QeUIElementBinding* binding = map != nullptr ? map->findBinding(elementId) : nullptr;
    if (binding == nullptr || binding->element == nullptr)
        return nullptr;
    auto* element = static_cast<QeUIElementBase*>(binding->element);
    return element->isCamera() ? static_cast<QeUICameraElement*>(element) : nullptr;
}

void QeUICameraDirector::activateCamera(uint32_t elementId, QeUINodeBase* node, const QeUICameraBlend* blend)
{
    // Only the newest entry is compared. Requests from nodes A, A leave one entry, while A, B, A
    // leave three.
    if (!pending.isEmpty() && pending[pending.size() - 1].node == node)
        return;
    QeUICameraElement* camera = findCameraElement(elementId);
    // The push comes before any state changes, so a failed lookup or allocation leaves the current
    // shot as it was.
    if (camera == nullptr || pending.pushBack(Pending{node, elementId}) != QE_OK)
        return;
    cameraPosition = translationOf(*camera);
    activeNode = node;
    activeElementId = elementId;
    fieldOfView = camera->fieldOfView;
    aspect = camera->aspect;
    // Without a controller the shot is only remembered here; setTarget sends the stored position
    // and field of view again when it finds one attached.
    if (controller != nullptr) {
        controller->setFieldOfView(fieldOfView);
        controller->setPosition(cameraPosition);
        controller->lookAt(cameraPosition, targetPosition);
        // The node's id doubles as the shot id, which is how onShotFinished finds the node again.
        // A null blend leaves the controller's transition settings alone.
        controller->setShotId(node != nullptr ? int32_t(node->getId()) : 0);
        if (blend != nullptr) {
            controller->setTransitionTime(blend->blendTime);
            controller->setEaseKind(blend->blendType);
            controller->setSwayAmount(blend->wobbleFactor);
            controller->setOffsetScale(blend->tweakFactor);
        }
    }
    camera->setActive(true);
}

void QeUICameraDirector::setTarget(uint32_t elementId)
{
    QeUIEventDispatcher* map = qeUIContext().dispatcher;
    // Id 0 stands for no target. The previous target is looked up again by id because its layout
    // may have gone since.
    if (targetElementId != 0 && map != nullptr) {
        QeUIElementBinding* previous = map->findBinding(targetElementId);
        if (previous != nullptr && previous->element != nullptr)
            static_cast<QeUIElementBase*>(previous->element)->setActive(false);
    }
    // Cleared before the new lookup, so an unknown id leaves no target element. targetPosition
    // keeps its last value, and later shots still look there.
    targetElementId = 0;
    QeUIElementBinding* binding = map != nullptr ? map->findBinding(elementId) : nullptr;
    if (binding == nullptr || binding->element == nullptr)
        return;
    auto* element = static_cast<QeUIElementBase*>(binding->element);
    targetElementId = elementId;
    targetPosition = translationOf(*element);
    if (controller != nullptr) {
        controller->setFieldOfView(fieldOfView);
        controller->setPosition(cameraPosition);
        controller->lookAt(cameraPosition, targetPosition);
    }
    element->setActive(true);
}

void QeUICameraDirector::onBlendComplete(QeUINodeBase* node)
{
    // A report for a node with nothing pending must not complete the other nodes' activations, so
    // membership is checked before anything is removed.
    bool known = false;
    for (const Pending& entry : pending)
        known = known || entry.node == node;
    if (!known)
        return;
    // Each "complete" may ask for a new shot: work on what is pending now.
    while (!pending.isEmpty()) {
        // Copied and erased before the node is called: its handler can reach activateCamera, which
        // appends to this array and could move the storage under a reference.
        const Pending entry = pending[0];
        pending.eraseAt(0);
        if (entry.node != nullptr) {
            // The pin goes straight to the node's own onLinkEvent, with no link in between;
            // QeUICameraNode answers it by emitting "complete" to whatever is linked to it.
            QeUIPin complete{};
            complete.set(qeUISignal::complete.hash, entry.node->getId());
            entry.node->onLinkEvent(complete, entry.node, entry.node, qeUISignal::complete.hash);
        }
        if (QeUICameraElement* camera = findCameraElement(entry.elementId))
            camera->setActive(false);
    }
}

void QeUICameraDirector::onShotFinished(int32_t shotId)
{
    for (const Pending& entry : pending) {
        // Turns the controller's shot id back into the node that asked. The return right after the
        // call matters, because onBlendComplete erases entries from the array being iterated.
        if (entry.node != nullptr && int32_t(entry.node->getId()) == shotId) {
            onBlendComplete(entry.node);
            return;
        }
    }
}

void QeUICameraDirector::setController(QeIUISceneCamera* camera)
{
    // The old controller is released before the new one is attached. In this order, passing the
    // same controller twice still ends with the director as its listener.
    if (controller != nullptr)
        controller->setListener(nullptr);
    controller = camera;
    if (controller != nullptr)
        controller->setListener(this);
}

void QeUICameraDirector::setInput(float x, float y, float zoom)
{
    if (controller == nullptr)
        return;
    controller->setInputOffset(QeVector4{x, y, 0.0f, 0.0f});
    controller->setZoomInput(zoom);
}

// --- camera nodes -----------------------------------------------------------------------------

QEerrno QeUICameraNode::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err == QE_OK)
        readBlend(reader, blend, true);
    return err;
}

void QeUICameraNode::onLinkEvent(const QeUIPin& signal, QeUINodeBase*, QeUINodeBase*, uint32_t)
{
    if (signal.toPin == kActivate.hash) {
        // "activated" goes out before the director is asked, and "next" is left to update.
        // "complete" comes later, when the director reports that the blend has ended.
        emitSignal(kActivated.hash);
        if (QeUICameraDirector* cameras = director())
            cameras->activateCamera(getElementId(), this, &blend);
        justActivated = true;
    } else if (signal.toPin == qeUISignal::complete.hash) {
        emitSignal(qeUISignal::complete.hash);
    }
}

void QeUICameraNode::update(float frameTime)
{
    QeUINodeBase::update(frameTime);
    if (justActivated) {
        // Cleared before the signal goes out, so an activation caused by "next" sets the flag
        // again and gets its own "next" in a later update. Two activations between updates share
        // one.
        justActivated = false;
        emitSignal(kNext.hash);
    }
}

void QeUICameraTargetNode::onLinkEvent(const QeUIPin& signal, QeUINodeBase*, QeUINodeBase*, uint32_t)
{
    if (signal.toPin != kActivate.hash)
        return;
    if (QeUICameraDirector* cameras = director())
        cameras->setTarget(getElementId());
    // Aiming has no blend to wait for, so "next" follows at once, even when there is no director.
    emitSignal(kNext.hash);
}

QEerrno QeUICameraControlNode::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    // The wobble and tweak factors are not read for this node, so its blend keeps the values it
    // already holds.
    if (err == QE_OK)
        readBlend(reader, blend, false);
    return err;
}

void QeUICameraControlNode::onLinkEvent(const QeUIPin& signal, QeUINodeBase*, QeUINodeBase*, uint32_t)
{
    // The element id travels with the signal instead of coming from the node's own binding, so one
    // control node can switch between many cameras and targets.
    uint32_t target = 0;
    const QEerrno err = qeUIGetUIntAttribute(signal.attributes, kElementIdAttribute.hash, &target);
    if (err != QE_OK) {
        qeSetErrno(err);
        return;
    }
    QeUICameraDirector* cameras = director();
    if (signal.toPin == kActivateCamera.hash) {
        if (cameras != nullptr)
            cameras->activateCamera(target, this, &blend);
        emitSignal(kNext.hash);
    } else if (signal.toPin == kActivateTarget.hash) {
        if (cameras != nullptr)
            cameras->setTarget(target);
        emitSignal(kNext.hash);
    } else if (signal.toPin == qeUISignal::complete.hash) {
        emitSignal(qeUISignal::complete.hash);
    }
}

} // namespace qevo
