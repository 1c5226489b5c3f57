// The camera trigger: its properties and logics, the karts it starts cameras for, the exits it
// ends them on, and "CameraFinished".
#include "gameplay/cameras/CameraTriggerComponent.h"

#include "animation/SplineAnimationComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/cameras/CameraTriggerLogics.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "kart/component/Kart.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

// Keeps one camera logic for each viewport, a spline flight when the object has a spline animation
// and a static camera otherwise, and puts it on that viewport's chase camera when its kart enters
// the volume. An "ActivateCamera" event starts the same logics without the volume. The flags on
// each logic carry the state: update clears insideNow, startForKartsInside sets it and starts
// cameras, and handleExits then stops logics, reports ends and saves insideNow as insideBefore.
// That order matters, since entry and exit are both found by comparing frames. The logics must
// leave the cameras before they are freed.
const qevo::QeObjectTypeInfo CameraTriggerComponent::typeInfo("CameraTrigger", "CameraTriggerComponent",
                                                              &qevo::QeGameComponent::typeInfo);
const qevo::QeObjectTypeInfo cameraTypeBaseType("CamTypeBase", "CameraTypeBase");

namespace {

// The index of a name is cast straight to ExitCondition, so the order here must match the enum's.
const char* const kExitConditionNames[] = {"time", "exit zone", "enter 2nd zone", "distance"};
// Both the size of the buffer the exit name is read into and the compare limit; "enter 2nd zone",
// 14 characters and its terminator, still fits.
constexpr uint32_t kShortNameBytes = 16;

struct EventNames {
    uint32_t activateCamera = qevo::qeEventNameId("ActivateCamera");
    uint32_t playerIndex = qevo::qeEventNameId("PlayerIndex");
    uint32_t cameraFinished = qevo::qeEventNameId("CameraFinished");
    uint32_t cameraId = qevo::qeEventNameId("CameraID");
};
const EventNames& eventNames()
{
    // Built on the first call, so the ids are worked out once and not during static
    // initialisation.
    static const EventNames names;
    return names;
}

// A missing property keeps the value the field has and makes the result 87.
void keepFirstError(QEerrno err, QEerrno* result)
{
    // Later errors are dropped but the reads after them still run: a missing "FOV" followed by a
    // "PhysicsTest" of the wrong type returns the error of "FOV".
    if (err != qevo::QE_OK && *result == qevo::QE_OK)
        *result = err;
}

// Takes a value of one or four bytes that is not text and stores exactly 0 or 1; on an error the
// output is not touched.
QEerrno readBool(const qevo::QeGameObjectScopeChain& scopes, const char* property, uint8_t* out)
{
    const qevo::QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return qevo::QeGameObjectBuildContext::reportMissing(qevo::QE_ENOATTR, property, "bool");
    // The size check also guards the copy below, which has room for four bytes.
    const uint32_t size = value->type()->size();
    if (value->type()->isText() || (size != 1 && size != 4)) {
        qevo::qeTraceChannel("GAME", "CameraTrigger: property %.15s is not a bool\n", property);
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    }
    // Starts at zero so that a one-byte value leaves the other three bytes clear. The whole word
    // is tested: a four-byte 256 gives 1, although its lowest byte is 0.
    uint32_t word = 0;
    std::memcpy(&word, value->data(), size);
    *out = word != 0 ? 1 : 0;
    return qevo::QE_OK;
}

QEerrno readFloat(const qevo::QeGameObjectScopeChain& scopes, const char* property, float* out)
{
    // Only a property that is not found goes through reportMissing; another error is passed on as
    // it is.
    const QEerrno err = scopes.getFloat(property, out);
    return err == qevo::QE_ENOATTR ? qevo::QeGameObjectBuildContext::reportMissing(err, property, "float") : err;
}

QEerrno readVector(const qevo::QeGameObjectScopeChain& scopes, const char* property, qevo::QeVector4* out)
{
    const QEerrno err = scopes.getVector(property, out);
    return err == qevo::QE_ENOATTR ? qevo::QeGameObjectBuildContext::reportMissing(err, property, "vector") : err;
}

CameraTriggerComponent::ExitCondition exitConditionNamed(const char name[kShortNameBytes])
{
    // The compare stops at 16 bytes, so a name that fills the buffer without a terminator is not
    // read past its end.
    for (uint32_t i = 0; i < sizeof(kExitConditionNames) / sizeof(kExitConditionNames[0]); ++i)
        if (std::strncmp(name, kExitConditionNames[i], kShortNameBytes) == 0)
            return CameraTriggerComponent::ExitCondition(i);
    return CameraTriggerComponent::eExitOther;
}

// Sets a 32-bit integer data item in every graph node bound to the object that declares it.
void setIntData(qevo::QeEventComponent& events, uint32_t dataNameId, int32_t value)
{
    for (uint32_t i = 0; i < events.nodes.size(); ++i) {
        // Nodes that do not declare the item give null and are passed over.
        void* at = events.nodes[i]->desc.dataAddress(dataNameId, sizeof(value));
        if (at != nullptr)
            std::memcpy(at, &value, sizeof(value));
    }
}

// Starts the trigger's logic on a camera: it is shown from now until it ends itself.
void showLogic(CameraChaseComponent& camera, CameraLogicBase& logic, float blend)
{
    camera.addLogic(&logic, blend, blend);
    // Saved before running is overwritten. handleExits takes running 0 with wasRunning set as an
    // end, so a logic started from rest (0, then 1) has wasRunning 0 and is not reported as
    // finished.
    logic.wasRunning = logic.running;
    logic.running = 1;
}

} // namespace

CameraTriggerComponent::~CameraTriggerComponent()
{
    destroyLogics();
}

const qevo::QeObjectTypeInfo* CameraTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CameraTriggerComponent::readProperties(const qevo::QeGameObjectScopeChain& scopes)
{
    QEerrno result = qevo::QE_OK;
    keepFirstError(readBool(scopes, "RelativePos", &relativePos), &result);
    keepFirstError(readVector(scopes, "CameraPosition", &cameraPosition), &result);
    keepFirstError(readBool(scopes, "FixedTarget", &fixedTarget), &result);
    keepFirstError(readBool(scopes, "RelativeTarget", &relativeTarget), &result);
    keepFirstError(readVector(scopes, "LookAtPosition", &lookAtPosition), &result);
    keepFirstError(readFloat(scopes, "FOV", &fov), &result);
    keepFirstError(readFloat(scopes, "Duration", &duration), &result);
    keepFirstError(readFloat(scopes, "BlendTime", &blendTime), &result);
    char exitName[kShortNameBytes] = {};
    QEerrno err = scopes.getValue("ExitCondition", exitName);
    if (err == qevo::QE_ENOATTR)
        err = qevo::QeGameObjectBuildContext::reportMissing(err, "ExitCondition", "short name");
    // A missing or unreadable name leaves the condition the field already had; a name that is read
    // but not in the table becomes eExitOther.
    if (err == qevo::QE_OK)
        exitCondition = exitConditionNamed(exitName);
    keepFirstError(err, &result);
    keepFirstError(readFloat(scopes, "MaximumDistance", &maximumDistance), &result);
    keepFirstError(readBool(scopes, "PhysicsTest", &physicsTest), &result);
    return result;
}

// Makes all the logics or none. Each viewport gets its own, because the running and inside flags
// live in the logic and several players can use the trigger at once.
QEerrno CameraTriggerComponent::buildLogics()
{
    // Remembered because destroyLogics must give the logics back to the pool they came from.
    logicPool = system != nullptr ? system->getCameraPool() : nullptr;
    if (logicPool == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    for (uint32_t i = 0; i < kViewports; ++i) {
        CameraLogicBase* logic = nullptr;
        CameraTriggerPlacement placement;
        placement.relativePosition = relativePos;
        placement.fixedTarget = fixedTarget != 0 ? 1 : 0;
        // "RelativeTarget" counts only with a fixed target: with "FixedTarget" 0 and
        // "RelativeTarget" 0 this is still 1.
        placement.relativeTarget = fixedTarget != 0 ? relativeTarget : 1;
        if (splineAnimation != nullptr) {
            CameraLogicAnimated* flight = qevo::qeNewFromPool<CameraLogicAnimated>(logicPool);
            if (flight != nullptr) {
                flight->lookAt = lookAtPosition;
                // The flight keeps a pointer into the spline component, so it must not be used
                // after that component is gone.
                flight->spline = &splineAnimation->getSpline();
                flight->duration = duration;
                flight->placement = placement;
            }
            logic = flight;
        } else {
            CameraLogicStatic* fixed = qevo::qeNewFromPool<CameraLogicStatic>(logicPool);
            if (fixed != nullptr) {
                fixed->position = cameraPosition;
                fixed->lookAt = lookAtPosition;
                fixed->duration = duration;
                fixed->maximumDistance = maximumDistance;
                fixed->placement = placement;
            }
            logic = fixed;
        }
        // A failure at viewport 2 frees the logics of 0 and 1 as well, which lets update test
        // logics[0] for all of them.
        if (logic == nullptr) {
            destroyLogics();
            return qevo::qeSetErrno(qevo::QE_ENOMEM);
        }
        logic->physicsTest = physicsTest;
        logic->fov = fov;
        logics[i] = logic;
    }
    return qevo::QE_OK;
}

QEerrno CameraTriggerComponent::initialise(qevo::QeGameObjectBuildContext& context,
                                           qevo::QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != qevo::QE_OK)
        return result;
    // An error here does not stop the set-up: the logics are still built from the values the
    // fields hold, and the error is returned at the end.
    result = readProperties(context.scopeChain);
    // These neighbours are optional, but must be looked up before buildLogics, which picks the
    // kind of logic by splineAnimation.
    if (parent != nullptr) {
        volume = static_cast<qevo::QeStaticPhysicsComponent*>(parent->findComponent(&qevo::QeStaticPhysicsComponent::typeInfo));
        events = static_cast<qevo::QeEventComponent*>(parent->findComponent(&qevo::QeEventComponent::typeInfo));
        splineAnimation = static_cast<SplineAnimationComponent*>(parent->findComponent(&SplineAnimationComponent::typeInfo));
    }
    keepFirstError(buildLogics(), &result);
    return result;
}

// A camera still holding a logic would blend a freed object next frame: every live camera lets go
// of it first. The system forgets its triggers when it shuts down, and its list holds only
// cameras that still exist.
void CameraTriggerComponent::destroyLogics()
{
    for (CameraLogicBase*& logic : logics) {
        if (logic == nullptr)
            continue;
        // Without a system there are no cameras to ask, and the logic is freed directly.
        const uint32_t cameras = system != nullptr ? system->getChaseCameraCount() : 0;
        for (uint32_t i = 0; i < cameras; ++i)
            system->getChaseCamera(i)->removeLogic(logic);
        qevo::qeDeleteFromPoolAndNull(logicPool, logic);
    }
}

QEerrno CameraTriggerComponent::release(qevo::QeComponentFactoryList& factories)
{
    // Comes first, while the spline the flights point to is still known and the base class has not
    // yet released the component.
    destroyLogics();
    if (events != nullptr && handlerAdded != 0) {
        // Another component may hold the handler of this name by now; it is removed only when its
        // context is this trigger.
        const qevo::QeObjectEventHandler* handler = events->findEventHandler(eventNames().activateCamera);
        if (handler != nullptr && handler->context == this)
            events->handlers.remove(eventNames().activateCamera);
    }
    handlerAdded = 0;
    volume = nullptr;
    events = nullptr;
    splineAnimation = nullptr;
    return QeGameComponent::release(factories);
}

QEerrno CameraTriggerComponent::onActivate()
{
    QEerrno err = qevo::QE_OK;
    if (events != nullptr) {
        err = events->addEventHandler(eventNames().activateCamera, qevo::QeObjectEventHandler{&onActivateCamera, this});
        handlerAdded = 1;
    }
    enabled = 1;
    return err;
}

QEerrno CameraTriggerComponent::onDeactivate()
{
    // Stops update from looking for karts; the event handler stays registered until release.
    enabled = 0;
    return qevo::QE_OK;
}

void CameraTriggerComponent::onActivateCamera(void* self, uint32_t, qevo::QeWorldObjectNode& node)
{
    CameraTriggerComponent& trigger = *static_cast<CameraTriggerComponent*>(self);
    const void* item = node.desc.dataAddress(eventNames().playerIndex, sizeof(int32_t));
    if (item == nullptr)
        return;
    const int32_t viewport = qevo::qeEventDataInt(item);
    // Negative indices stop here, before the cast to unsigned; activateForPlayer checks the upper
    // bound.
    if (viewport >= 0)
        trigger.activateForPlayer(uint32_t(viewport), trigger.blendTime);
}

void CameraTriggerComponent::activateForPlayer(uint32_t viewport, float blend)
{
    if (viewport >= kViewports || logics[viewport] == nullptr || system == nullptr)
        return;
    CameraChaseComponent* camera = system->getViewportCamera(viewport);
    // A camera that still holds the logic is left alone, so a repeated event does not restart it.
    if (camera == nullptr || cameraHoldsLogic(*camera, logics[viewport]))
        return;
    showLogic(*camera, *logics[viewport], blend);
}

QEerrno CameraTriggerComponent::update(float)
{
    if (enabled == 0 || logics[0] == nullptr)
        return qevo::QE_OK;
    // Must precede startForKartsInside, which sets the flag only for karts it finds; a stale 1
    // would hide an exit.
    for (CameraLogicBase* logic : logics)
        logic->insideNow = 0;
    startForKartsInside();
    handleExits();
    return qevo::QE_OK;
}

// Once per entry: a kart that stays in the zone after its camera ended gets it again only after
// leaving and coming back.
void CameraTriggerComponent::startForKartsInside()
{
    // Without a volume nobody counts as inside, and cameras start by event alone.
    if (volume == nullptr || system == nullptr)
        return;
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    // The list lives in this stack buffer; the allocator is declared before the array so that it
    // outlives it.
    qevo::QeMemoryAllocOnly scratch(bytes, sizeof(bytes), qevo::QeAllocDesc("CAMERA"));
    qevo::QeArray<qevo::QeGameComponent*> inside(scratch);
    if (volume->collectInside(inside, kTriggerQueryFlags) != qevo::QE_OK)
        return;
    for (qevo::QeGameComponent* object : inside) {
        const Kart* kart = kartOfObject(object);
        if (kart == nullptr || kartHasFinished(*kart))
            continue;
        CameraChaseComponent* camera = nullptr;
        const int32_t viewport = findViewportFollowing(*system, *kart, &camera);
        // No viewport follows this kart, so there is no camera to start.
        if (viewport < 0)
            continue;
        CameraLogicBase& logic = *logics[viewport];
        // Set before the test below, so a kart whose camera is already running still counts as
        // inside.
        logic.insideNow = 1;
        // On entry insideBefore is 0 and the logic starts; handleExits then copies 1 into it,
        // which blocks a restart on the next frames. A frame outside sets it back to 0, and the
        // next entry starts again.
        if (cameraHoldsLogic(*camera, &logic) || logic.insideBefore != 0)
            continue;
        showLogic(*camera, logic, blendTime);
    }
}

// Follows viewport, camera and target object to the kart; false when no kart is found, so such a
// viewport still goes through the exits.
bool CameraTriggerComponent::viewportPlayerFinished(uint32_t viewport) const
{
    const CameraChaseComponent* camera = system != nullptr ? system->getViewportCamera(viewport) : nullptr;
    const qevo::QeWorldObjectComponent* object = camera != nullptr ? camera->getTargetObject() : nullptr;
    const Kart* kart = kartOfObject(object);
    return kart != nullptr && kartHasFinished(*kart);
}

void CameraTriggerComponent::handleExits()
{
    for (uint32_t i = 0; i < kViewports; ++i) {
        // Once the player has finished, the logic's flags stay as they are: the trigger neither
        // ends it nor reports it.
        if (viewportPlayerFinished(i))
            continue;
        CameraLogicBase& logic = *logics[i];
        // The camera object blends the stopped logic out over its blend-out time.
        if (logic.insideNow == 0 && exitCondition == eExitZone) {
            // With running 1 this gives wasRunning 1 and running 0, so the test below reports the
            // end in the same pass. Next frame both are 0 and nothing more is reported.
            logic.wasRunning = logic.running;
            logic.running = 0;
        }
        // Stands outside the zone test so that a logic whose running flag was cleared elsewhere is
        // reported too.
        if (logic.running == 0 && logic.wasRunning != 0) {
            reportFinished(i);
            logic.wasRunning = 0;
        }
        logic.insideBefore = logic.insideNow;
    }
}

void CameraTriggerComponent::reportFinished(uint32_t viewport)
{
    if (events == nullptr)
        return;
    // Written before the output fires, so the nodes it triggers find the viewport's index in
    // "CameraID".
    setIntData(*events, eventNames().cameraId, int32_t(viewport));
    events->fireOutputNow(eventNames().cameraFinished);
}

} // namespace game
