// The emitter's handles are resolved once, at initialise: a bank loaded later is not picked up
// by an emitter already built, and a handle whose bank left reads invalid at play.
#include "engine/systems/sound/QeSoundComponents.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/sound/QeSoundModule.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Ties game objects to the sound system. An emitter turns the events of its object's event
// component into play and parameter calls on one sound game object, which it also moves as the
// object's transform changes. A listener component writes the object's matrix into a listener
// description, and the camera behaviour feeds that same component from a camera view. Registration
// has to set the module before an emitter is created, because the emitter copies the pointer when
// constructed. Activation relies on initialise, which finds the event component and creates the
// sound game object; without that object an emitter neither plays nor follows.
const QeObjectTypeInfo QeSoundEmitterComponent::typeInfo("SoundEmitter", "QeSoundEmitterComponent",
                                                         &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeSoundListenerComponent::typeInfo("SoundListener", "QeSoundListenerComponent",
                                                          &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeSoundListenerCameraComponent::typeInfo("SndListenerCam", "QeSoundListenerCameraComponent",
                                                                &QeCameraBehaviourComponent::typeInfo);

namespace {

const float kDefaultRadius = 100.0f;
const char* const kEditThread = "update-thread";
// Used for all three coordinates of a listener that is no longer driven.
const float kParkedPosition = -1000.0f;

// The listener offsets of the alternative-listener modes 1 to 4, in the object's axes.
const float kListenerOffsets[5][3] = {{0.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, {-8.0f, 0.0f, 0.0f},
                                      {6.0f, 0.0f, -10.0f}, {-6.0f, 0.0f, -10.0f}};

// The emitter needs its own factory because its constructor takes the module; the two listener
// components are built without arguments and use the generic one.
class EmitterFactory : public QeComponentFactory {
public:
    EmitterFactory() : QeComponentFactory("SoundEmitter") {}
    QeGameComponent* create() override
    {
        // A failed allocation is passed on as null, so nothing is constructed in that case.
        void* block = allocateBlock(sizeof(QeSoundEmitterComponent), alignof(QeSoundEmitterComponent));
        return block != nullptr ? new (block) QeSoundEmitterComponent(module) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        QeSoundEmitterComponent* emitter = static_cast<QeSoundEmitterComponent*>(component);
        // Children are released while the emitter is still a live object. Placement new leaves the
        // destructor call to the factory, and it must run before the block is freed.
        releaseChildren(component);
        emitter->~QeSoundEmitterComponent();
        return freeBlock(emitter);
    }
    // Copied into each emitter at creation, so a later change affects only emitters made after it.
    QeSoundModule* module = nullptr;
};

EmitterFactory s_emitterFactory;
QeComponentFactoryOf<QeSoundListenerComponent> s_listenerFactory("SoundListener");
QeComponentFactoryOf<QeSoundListenerCameraComponent> s_listenerCameraFactory("SndListenerCam");

// Climbs to the outermost hierarchy and searches from there, so a component in a nested hierarchy
// still finds one held by its object's root. Null when the component has no parent or nothing
// matches; callers cast the result to the class of the type they asked for.
QeGameComponent* findSibling(const QeGameComponent& component, const QeObjectTypeInfo& type)
{
    QeGameComponentHierarchy* owner = component.parent;
    while (owner != nullptr && owner->parent != nullptr)
        owner = owner->parent;
    return owner != nullptr ? owner->findComponent(&type) : nullptr;
}

QeSoundListenerDescription* findListenerById(uint32_t id)
{
    QeSoundListenerDescription* found = nullptr;
    // Id 0 stands for no listener and is answered without a lookup; an unknown id gives the same
    // null.
    if (id == 0 || qeSoundGetManagers().listeners->find(id, &found) != QE_OK)
        return nullptr;
    return found;
}

} // namespace

QEerrno qeRegisterSoundComponents(QeComponentFactoryList& factories, QeIAllocPool& pool, QeSoundModule* module)
{
    // A second registration with another module redirects the emitters created from then on.
    s_emitterFactory.module = module;
    factories.add(s_emitterFactory, pool);
    factories.add(s_listenerFactory, pool);
    factories.add(s_listenerCameraFactory, pool);
    return QE_OK;
}

void qeDetachSoundComponents(QeSoundModule* module)
{
    // The comparison keeps a module that has already been replaced from clearing its successor's
    // pointer. Emitters already built keep their own copy.
    if (s_emitterFactory.module == module)
        s_emitterFactory.module = nullptr;
}

// --- Emitter.

QeSoundEmitterComponent::~QeSoundEmitterComponent()
{
    // Also runs after release() and for emitters that never got a game object, so the call has to
    // accept an empty reference.
    qeSoundReleaseGameObject(&gameObject);
}

const QeObjectTypeInfo* QeSoundEmitterComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* QeSoundEmitterComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast to the interface comes before the conversion to void*, so the caller must cast back
    // to exactly QeITransformListener. The address is that of the nested member, not of the
    // component.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(&listener) : nullptr;
}

QEerrno QeSoundEmitterComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The event component is required, even for an emitter whose scope names no events.
    events = static_cast<QeEventComponent*>(findSibling(*this, QeEventComponent::typeInfo));
    if (events == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Without an id in the context, objectId keeps its initial zeros.
    if (context.objectId != nullptr)
        memcpy(objectId, context.objectId, sizeof(objectId));
    const QeGameObjectScopeChain& chain = context.scopeChain;
    bool anyEvent = false;
    // Names count from 01 and handles from 0: n = 3 reads "Event 03" and fills handles[2].
    for (uint32_t n = 1; n <= kEvents; ++n) {
        char name[16];
        uint32_t bank = 0; // read and not used: banks arrive as assets of their own
        snprintf(name, sizeof(name), "Bank %02u", n);
        chain.getSized(name, &bank, sizeof(bank));
        uint32_t event = 0;
        snprintf(name, sizeof(name), "Event %02u", n);
        chain.getSized(name, &event, sizeof(event));
        // An event that is not found leaves its slot unplayable but does not fail the initialise;
        // one event found is enough to need a game object.
        if (event != 0 && qeSoundFindEvent(handles[n - 1], event) == QE_OK)
            anyEvent = true;
    }
    // With no event found or no module the reference stays empty. The component still initialises,
    // and the methods that need the game object test for this.
    if (anyEvent && module != nullptr) {
        err = qeSoundCreateGameObject(&gameObject);
        // QE_ENOSYS is tolerated, so the rest of the game object can still be built when sound
        // objects cannot be created.
        if (err != QE_OK && err != QE_ENOSYS)
            return err;
    }
    char name[16];
    snprintf(name, sizeof(name), "Game Param %02u", 1u);
    chain.getSized(name, &parameterKey, sizeof(parameterKey));
    float radius = kDefaultRadius;
    chain.getFloat("Radius", &radius);
    if (!gameObject.isEmpty())
        gameObject.get()->setDistanceScale(radius);
    chain.getSized("Register", &registerFlag, sizeof(registerFlag));
    return QE_OK;
}

QEerrno QeSoundEmitterComponent::release(QeComponentFactoryList& factories)
{
    // The sound game object goes before the base class releases its part.
    qeSoundReleaseGameObject(&gameObject);
    return QeGameComponent::release(factories);
}

QEerrno QeSoundEmitterComponent::onActivate()
{
    if (gameObject.isEmpty() || events == nullptr)
        return QE_OK;
    QEerrno handlerErr = QE_OK;
    // A failed registration does not stop the loop, so the remaining events still get their
    // handlers.
    for (uint32_t slot = 0; slot < kEvents; ++slot) {
        const QEerrno err = events->addEventHandler(QeSoundModule::eventId(slot), QeObjectEventHandler{&onEvent, this});
        if (err != QE_OK)
            handlerErr = err;
    }
    const QEerrno err =
        events->addEventHandler(QeSoundModule::gameParameterEventId(), QeObjectEventHandler{&onEvent, this});
    if (err != QE_OK)
        handlerErr = err;
    // The link pairs the sound game object with the object's id, which is what the event-graph
    // nodes compare with their instigator to find this emitter.
    if (registerFlag != 0 && module != nullptr)
        return module->addEmitterLink(gameObject.get(), objectId);
    return handlerErr;
}

QEerrno QeSoundEmitterComponent::onDeactivate()
{
    // The same conditions as for adding the link in onActivate: no link was made without a game
    // object, the flag and a module.
    if (gameObject.isEmpty() || registerFlag == 0 || module == nullptr)
        return QE_OK;
    return module->removeEmitterLinks(gameObject.get());
}

void QeSoundEmitterComponent::onEvent(void* self, uint32_t eventId, QeWorldObjectNode& node)
{
    // Fetched for every event, although handleEvent reads it only for the game-parameter event.
    const void* value = node.desc.dataAddress(QeSoundModule::gameParameterValueId(), sizeof(float));
    static_cast<QeSoundEmitterComponent*>(self)->handleEvent(eventId, value);
}

QEerrno QeSoundEmitterComponent::handleEvent(uint32_t eventId, const void* value)
{
    if (gameObject.isEmpty())
        return qeSetErrno(QE_ENOENT);
    for (uint32_t slot = 0; slot < kEvents; ++slot) {
        if (eventId != QeSoundModule::eventId(slot))
            continue;
        // The ids are matched first, so an event whose handle is invalid ends here with an error
        // and is not taken for a parameter event.
        if (!handles[slot].isValid())
            return qeSetErrno(QE_ENOENT);
        gameObject.get()->playEvent(handles[slot]);
        return QE_OK;
    }
    if (eventId != QeSoundModule::gameParameterEventId())
        return qeSetErrno(QE_ENOENT);
    if (parameterKey == 0)
        return qeSetErrno(QE_ENOENT);
    float parameterValue = 0.0f;
    // Copied as bytes because the address comes from event data and need not be aligned for a
    // float.
    if (value != nullptr)
        memcpy(&parameterValue, value, sizeof(parameterValue));
    return gameObject.get()->setGameParameter(parameterKey, parameterValue);
}

void QeSoundEmitterComponent::setDebugRenderingFlags(uint32_t flags)
{
    // Stored even without a game object, so the live-edit property keeps showing the value last
    // set.
    debugRenderingFlags = flags;
    if (!gameObject.isEmpty())
        gameObject.get()->debugFlags = flags;
}

QEerrno QeSoundEmitterComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    // Both registrations are attempted whatever the first returns; if both fail, the property's
    // error is the one reported.
    const QEerrno callback = link.registerChangeCallback(path, "SoundEmitter", &onFlagsEdited, this, kEditThread);
    const QEerrno err = link.registerProperty(path, "debugRenderingFlags", &debugRenderingFlags,
                                              sizeof(debugRenderingFlags), kEditThread);
    return err != QE_OK ? err : callback;
}

void QeSoundEmitterComponent::onFlagsEdited(void* self)
{
    QeSoundEmitterComponent* emitter = static_cast<QeSoundEmitterComponent*>(self);
    // The edit has already written the member through its registered address; passing it to the
    // setter carries it on to the game object.
    emitter->setDebugRenderingFlags(emitter->debugRenderingFlags);
}

void QeSoundEmitterComponent::Listener::onTransformChanged(const float* worldMatrix)
{
    if (owner->gameObject.isEmpty())
        return;
    // The matrix is stored by rows with the translation in the fourth, hence elements 12 to 14.
    const float position[4] = {worldMatrix[12], worldMatrix[13], worldMatrix[14], 0.0f};
    owner->gameObject.get()->setPosition(position);
}

// --- Listener.

const QeObjectTypeInfo* QeSoundListenerComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* QeSoundListenerComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(&listener) : nullptr;
}

QEerrno QeSoundListenerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The error is only recorded: the id keeps its 0, which later resolves to no listener.
    if (context.scopeChain.getSized("Listener", &listenerId, sizeof(listenerId)) != QE_OK)
        qeSetErrno(QE_ENOATTR);
    if (context.scopeChain.getSized("AltListener", &altListenerId, sizeof(altListenerId)) != QE_OK)
        qeSetErrno(QE_ENOATTR);
    // Resolved once here; placeListener then uses the pointer without another lookup.
    driven = findListenerById(listenerId);
    return QE_OK;
}

void QeSoundListenerComponent::useAltListener()
{
    altListenerOn = true;
    if (driven == nullptr)
        return;
    const float parked[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, 1.0f, 0.0f, kParkedPosition, kParkedPosition, kParkedPosition, 1.0f};
    // The old listener must be parked before driven changes, or the parking matrix would land on
    // the alternative one. An alternative id of 0 or an unknown one leaves driven null, and
    // placements then do nothing.
    driven->setTransform(parked);
    driven = findListenerById(altListenerId);
}

void QeSoundListenerComponent::placeListener(const float* worldMatrix)
{
    if (driven == nullptr)
        return;
    float placed[16];
    // Works on a copy because the input is const and the offset below still needs the original
    // axes.
    memcpy(placed, worldMatrix, sizeof(placed));
    // Negating two axes is a rotation and keeps the handedness; negating only one would mirror the
    // listener.
    if (faceBackwards) {
        // Half a turn about the object's third axis negates the first two.
        for (uint32_t i = 0; i < 8; ++i)
            placed[i] = -placed[i];
    }
    // The offset runs along the object's own axes, not the turned ones, so facing backwards does
    // not swap its sides. In mode 3, with unturned axes and the object at (10, 0, 5), the offset
    // (6, 0, -10) puts the listener at (16, 0, -5).
    if (altListenerOn) {
        // A mode above 4 falls back to entry 0, which is no offset, and so never reads past the
        // table.
        const float* offset = kListenerOffsets[offsetMode < 5 ? offsetMode : 0];
        for (uint32_t axis = 0; axis < 3; ++axis)
            placed[12 + axis] = worldMatrix[12 + axis] + offset[0] * worldMatrix[axis] +
                                offset[1] * worldMatrix[4 + axis] + offset[2] * worldMatrix[8 + axis];
    }
    driven->setTransform(placed);
}

// --- Camera listener.

const QeObjectTypeInfo* QeSoundListenerCameraComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeSoundListenerCameraComponent::initialise(QeGameObjectBuildContext& context,
                                                   QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeCameraBehaviourComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The listener component is found once and kept as a plain pointer, which update uses each
    // time.
    listenerComponent = static_cast<QeSoundListenerComponent*>(findSibling(*this, QeSoundListenerComponent::typeInfo));
    return listenerComponent != nullptr ? QE_OK : qeSetErrno(QE_ENOENT);
}

QEerrno QeSoundListenerCameraComponent::update(double, QeCameraView* view)
{
    if (listenerComponent == nullptr || view == nullptr)
        return QE_OK;
    float matrix[16];
    qeSoundMatrixFromView(*view, matrix);
    // Takes the same path as a transform change of the object, so the backwards turn and the
    // alternative offset apply to the camera's matrix too.
    listenerComponent->getTransformListener().onTransformChanged(matrix);
    return QE_OK;
}

void qeSoundMatrixFromView(const QeCameraView& view, float out[16])
{
    const QeVector4 axes[3] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    for (uint32_t row = 0; row < 3; ++row) {
        // Each rotated unit axis becomes one row, so an identity orientation gives the identity
        // rotation. The position fills the fourth row, where placeListener and the emitter read
        // it.
        const QeVector4 turned = qeQuaternionRotate(view.orientation, axes[row]);
        out[row * 4 + 0] = turned.x;
        out[row * 4 + 1] = turned.y;
        out[row * 4 + 2] = turned.z;
        out[row * 4 + 3] = 0.0f;
    }
    out[12] = view.position.x;
    out[13] = view.position.y;
    out[14] = view.position.z;
    out[15] = 1.0f;
}

} // namespace qevo
