// The camera system: its lists, its factories and hooks, and the per-frame hand-over of camera
// views to the viewports.
#include "gameplay/cameras/CameraSystemModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/camera/QeAnimatedCameraComponent.h"
#include "engine/systems/camera/QeCameraBehaviours.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/camera/QeCameraEventComponent.h"
#include "engine/systems/camera/QeICamera.h"
#include "engine/systems/camera/QeViewportEventNodes.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "gameplay/GameModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/CameraParamTriggerComponent.h"
#include "gameplay/cameras/CameraTriggerComponent.h"
#include "kart/component/Kart.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

// Keeps the lists that connect cameras, triggers and viewports, and runs them once per frame.
// initialise takes the pools and makes the lists, then registerComponentTypes publishes the
// factories and hooks through which components join and leave. Each update refreshes the player
// cameras, drops stale targets, updates the listed cameras, copies their views to the viewports
// and finally runs the triggers. The lists hold pointers to objects owned elsewhere, so whatever
// is destroyed must leave them first. shutdown undoes the registration links and frees the lists.
const QeObjectTypeInfo CameraSystemModule::typeInfo("CameraSystem", "CameraSystemModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_cameraSystemPools[] = {
    {"UPDATE", "CAMERA"}, {"UPDATE", "CAMERA_RESIDENT"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools CameraSystemModule::pools = {s_cameraSystemPools, 3};

namespace {

// These index the taken pools, so their order must match s_cameraSystemPools above.
enum PoolIndex : uint32_t { kCameraPool = 0, kResidentPool = 1, kSystemPool = 2 };
constexpr uint32_t kTraceInterval = 60; // frames between two camera trace lines
constexpr float kClearSight = 0.98f;    // the part of the kart-to-camera line that counts as clear

// Every chase camera made belongs to the camera system that registered the factory.
class CameraChaseFactory : public QeComponentFactoryOf<CameraChaseComponent> {
public:
    CameraChaseFactory() : QeComponentFactoryOf("CameraChase") {}
    QeGameComponent* create() override
    {
        QeGameComponent* component = QeComponentFactoryOf::create();
        if (component == nullptr)
            return nullptr;
        CameraChaseComponent* camera = static_cast<CameraChaseComponent*>(component);
        // The owner may be null once the system has shut down; the camera is then still made, but
        // joins no list.
        camera->setSystem(owner);
        if (owner != nullptr && owner->addChaseCamera(camera) != QE_OK) {
            // The base destroy is enough here, as the camera never got into the list.
            QeComponentFactoryOf::destroy(component);
            return nullptr;
        }
        return component;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        // Leaves the list before the memory goes, so the loops over the chase cameras never meet a
        // dead pointer.
        if (owner != nullptr)
            owner->removeChaseCamera(static_cast<CameraChaseComponent*>(component));
        return QeComponentFactoryOf::destroy(component);
    }
    CameraSystemModule* owner = nullptr;
};

// Trigger components learn their system and join its list when made, and leave it when destroyed.
template <class T, QEerrno (CameraSystemModule::*add)(T*), void (CameraSystemModule::*remove)(T*)>
class CameraTriggerFactory : public QeComponentFactoryOf<T> {
public:
    explicit CameraTriggerFactory(const char* type) : QeComponentFactoryOf<T>(type) {}
    QeGameComponent* create() override
    {
        QeGameComponent* component = QeComponentFactoryOf<T>::create();
        if (component != nullptr)
            static_cast<T*>(component)->setSystem(owner);
        // A trigger that cannot be listed would never be updated, so it is destroyed again and the
        // caller gets null.
        if (component != nullptr && owner != nullptr && (owner->*add)(static_cast<T*>(component)) != QE_OK) {
            QeComponentFactoryOf<T>::destroy(component);
            return nullptr;
        }
        return component;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        // As with the chase cameras, the trigger leaves its list while it still exists.
        if (owner != nullptr)
            (owner->*remove)(static_cast<T*>(component));
        return QeComponentFactoryOf<T>::destroy(component);
    }
    CameraSystemModule* owner = nullptr;
};

// The UI scene camera keeps its own camera object: the type is known, but the factory makes none.
class CameraUIFactory : public QeComponentFactory {
public:
    CameraUIFactory() : QeComponentFactory("CameraUI") {}
    QeGameComponent* create() override { return nullptr; }
    QEerrno destroy(QeGameComponent*) override { return QE_OK; }
};

// These factories exist once for the whole program, so the system that registered last owns them.
// shutdown therefore clears an owner only when it is still the system shutting down.
CameraChaseFactory s_chaseFactory;
CameraUIFactory s_uiFactory;
CameraTriggerFactory<CameraTriggerComponent, &CameraSystemModule::addTrigger, &CameraSystemModule::removeTrigger>
    s_triggerFactory("CameraTrigger");
CameraTriggerFactory<CameraParamTriggerComponent, &CameraSystemModule::addParamTrigger,
                     &CameraSystemModule::removeParamTrigger>
    s_paramTriggerFactory("CamParamTrigger");
// Cameras keep the hook's context for their whole life and may be deactivated after the system
// has gone (the world control destroys what it spawned when it shuts down): a hook whose system
// is no longer the registered one does nothing.
CameraSystemModule* s_registered = nullptr;

// Only compares the pointer and never reads through it, because the context may belong to a system
// that is already destroyed.
CameraSystemModule* registeredSystem(void* context)
{
    return context != nullptr && context == s_registered ? s_registered : nullptr;
}

// Without a registered system this reports success, so a camera deactivated late sees no error;
// the other two hooks return QE_EINVAL in that case.
QEerrno onCameraActive(void* context, QeICamera* camera, bool active)
{
    CameraSystemModule* system = registeredSystem(context);
    return system != nullptr ? system->onCameraComponentActive(camera, active) : QE_OK;
}

// Puts the event's camera on the updated list. Repeating the event for a camera already there
// gives the QE_EPERM of setCameraUpdated.
QEerrno onCameraEvent(void* context, QeCameraEventComponent* component)
{
    CameraSystemModule* system = registeredSystem(context);
    if (system == nullptr || component == nullptr || component->camera == nullptr)
        return QE_EINVAL;
    return system->setCameraUpdated(component->camera, true);
}

QEerrno onViewportNode(void* context, const uint8_t* cameraId, int32_t viewport)
{
    CameraSystemModule* system = registeredSystem(context);
    // A negative viewport is refused before the cast below, which would turn it into a huge index
    // and make the table grow to match.
    if (system == nullptr || cameraId == nullptr || viewport < 0)
        return QE_EINVAL;
    return system->setViewportCamera(cameraId, uint32_t(viewport));
}

// Frees the array alone; the cameras and triggers it points to are left untouched. The list is
// taken by reference so that the member itself ends up null, which the null checks elsewhere
// depend on.
template <class T>
void freeList(QeIAllocPool* pool, QeArray<T>*& list)
{
    if (list != nullptr)
        list->clear();
    qeDeleteFromPoolAndNull(pool, list);
}

} // namespace

CameraSystemModule::~CameraSystemModule()
{
    // Covers an owner that never called shutdown. After an earlier call the lists are already null
    // and the links cleared, so running it twice is fine.
    shutdown();
}

const QeObjectTypeInfo* CameraSystemModule::getType() const
{
    return &typeInfo;
}

// Fills only the services that are still null, so one that was set beforehand is kept.
void CameraSystemModule::findEngineServices()
{
    if (owner == nullptr)
        return;
    if (engine.factories == nullptr)
        engine.factories = owner->getComponentFactories();
    if (engine.nodes == nullptr)
        engine.nodes = owner->getEventNodeRegistry();
    if (engine.viewports == nullptr)
        engine.viewports = static_cast<QeViewportManagerModule*>(owner->getViewportManager());
    if (engine.worldObjects == nullptr)
        engine.worldObjects = static_cast<QeWorldObjectModule*>(owner->getWorldObjects());
}

QEerrno CameraSystemModule::initialise()
{
    const QEerrno err = takePools(pools, taken);
    // Only the camera and system pools are required. A missing resident pool does not stop the
    // setup, whatever takePools returned for it.
    if (taken[kCameraPool] == nullptr || taken[kSystemPool] == nullptr)
        return err;
    findEngineServices();
    QeIAllocPool* system = taken[kSystemPool];
    // Without a resident pool, the viewport and updated lists take their storage from the camera
    // pool instead.
    QeIAllocPool* resident = taken[kResidentPool] != nullptr ? taken[kResidentPool] : taken[kCameraPool];
    // Each list is made only when absent, so calling initialise again keeps the existing lists and
    // their entries. The array object itself comes from the system pool, its elements from the
    // second pool passed.
    if (viewportCameras == nullptr)
        viewportCameras = qeNewFromPool<QeArray<QeICamera*>>(system, *resident);
    if (updatedCameras == nullptr)
        updatedCameras = qeNewFromPool<QeArray<QeICamera*>>(system, *resident);
    if (activeCameras == nullptr)
        activeCameras = qeNewFromPool<QeArray<QeICamera*>>(system, *taken[kCameraPool]);
    if (cameras == nullptr)
        cameras = qeNewFromPool<QeArray<CameraChaseComponent*>>(system, *taken[kCameraPool]);
    if (parameterTriggers == nullptr)
        parameterTriggers = qeNewFromPool<QeArray<CameraParamTriggerComponent*>>(system, *taken[kCameraPool]);
    if (cameraTriggers == nullptr)
        cameraTriggers = qeNewFromPool<QeArray<CameraTriggerComponent*>>(system, *taken[kCameraPool]);
    // Lists that were made before the failure stay in place; shutdown frees them.
    if (viewportCameras == nullptr || updatedCameras == nullptr || activeCameras == nullptr || cameras == nullptr ||
        parameterTriggers == nullptr || cameraTriggers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    if (config != nullptr) {
        bool on = false;
        config->getBool("Camera.trace", &on, false);
        // The setting can switch tracing on but not off, so a trace already enabled in code
        // survives.
        trace = trace || on;
    }
    frame = 0;
    active = 1;
    return QE_OK;
}

QEerrno CameraSystemModule::registerComponentTypes()
{
    QeComponentFactoryList* factories = engine.factories;
    QeIAllocPool* pool = taken[kCameraPool];
    // Nothing is registered in this case, and the static owners stay as they were.
    if (factories == nullptr || pool == nullptr)
        return QE_OK;
    // The owners are set before the factories are added, so a component made straight after that
    // already finds its system.
    s_chaseFactory.owner = this;
    s_triggerFactory.owner = this;
    s_paramTriggerFactory.owner = this;
    s_registered = this;
    QEerrno result = factories->add(s_chaseFactory, *pool);
    // Keeps the first error but still attempts every later registration, so one failure does not
    // take the remaining component types with it.
    const auto keep = [&result](QEerrno err) {
        if (result == QE_OK)
            result = err;
    };
    keep(factories->add(s_uiFactory, *pool));
    keep(factories->add(s_paramTriggerFactory, *pool));
    // The node registry is optional; without it viewports can still be given cameras through
    // setViewportCamera.
    if (engine.nodes != nullptr)
        keep(qeRegisterViewportEventNodeFactory(*engine.nodes, *pool, &onViewportNode, this));
    keep(qeRegisterCameraComponentFactory(*factories, *pool, &onCameraActive, this));
    keep(qeRegisterCameraEventComponentFactory(*factories, *pool, &onCameraEvent, this));
    keep(factories->add(s_triggerFactory, *pool));
    // The engine's own behaviours, for camera objects that want them beside or instead of ours.
    keep(factories->add(g_chaseCameraFactory, *pool));
    keep(factories->add(g_inCarCameraFactory, *pool));
    keep(factories->add(g_trackingCameraFactory, *pool));
    keep(factories->add(g_shakeCameraFactory, *pool));
    keep(qeRegisterAnimatedCameraComponentFactory(*factories, *pool));
    return result;
}

QEerrno CameraSystemModule::update(float timeStep)
{
    // initialise makes every list or leaves the system inactive; a partial set is never updated.
    if (updatedCameras == nullptr || cameras == nullptr || parameterTriggers == nullptr || cameraTriggers == nullptr)
        return QE_OK;
    // Runs before the target check and the camera updates, so changes it makes to the cameras
    // count in this same frame.
    if (owner != nullptr)
        playerCameras.update(*this, owner);
    const uint32_t layout = engine.viewports != nullptr ? engine.viewports->getLayout() : 0;
    QePhysicsWorld* world = engine.physicsWorld;
    // A physics world that was set directly wins over the owner's. The type check comes first
    // because the owner hands out a plain module pointer.
    if (world == nullptr && owner != nullptr) {
        QeModule* physics = owner->getPhysicsSystem();
        if (physics != nullptr && physics->getTypeInfo()->isA(&QePhysicsSystemModule::typeInfo))
            world = static_cast<QePhysicsSystemModule*>(physics)->getWorld();
    }
    // Has to come before the cameras update, or they would follow an object that has left the
    // world.
    dropTargetsOutOfWorld();
    // Every chase camera gets the world and the split layout, including those that are not on the
    // updated list.
    for (CameraChaseComponent* camera : *cameras) {
        camera->setPhysicsWorld(world);
        camera->setSplitLayout(layout);
    }
    // The size is read again on every pass, so the index stays within the list even if an update
    // changes it. Empty entries are skipped.
    for (uint32_t i = 0; i < updatedCameras->size(); ++i)
        if (QeICamera* camera = (*updatedCameras)[i])
            camera->update(double(timeStep));
    // Comes after the camera updates, so the viewports show this frame's views and not the
    // previous ones.
    copyViewsToViewports();
    // Triggers run after the cameras, so a parameter set applied here first shows in the next
    // camera update.
    for (CameraParamTriggerComponent* trigger : *parameterTriggers)
        trigger->update(timeStep);
    for (CameraTriggerComponent* trigger : *cameraTriggers)
        trigger->update(timeStep);
    // The counter advances only while tracing is on; lines appear on the 60th, 120th and every
    // further 60th traced frame.
    if (trace && ++frame % kTraceInterval == 0)
        traceViewports();
    return QE_OK;
}


void CameraSystemModule::dropTargetsOutOfWorld()
{
    // A race's karts can leave the world in the frames between the player cameras' looks at
    // the local players (a quit while the grid sequence plays): a target is kept only while an
    // active object of the world carries it.
    QeWorldObjectModule* module = engine.worldObjects;
    QeWorldObjectList* list = module != nullptr ? module->getList() : nullptr;
    if (list == nullptr)
        return; // no world to ask: a camera set up by hand keeps its target
    const QeWorldObjectRecordArray& active = list->getActive();
    for (CameraChaseComponent* camera : *cameras) {
        // A camera without a target is passed over, so the world's objects are searched only for
        // cameras that follow something.
        const QeWorldObjectComponent* target = camera->getTargetObject();
        if (target == nullptr)
            continue;
        // The search compares addresses only and does not read the target, which may already be
        // gone. It stops at the first match.
        bool inWorld = false;
        for (uint32_t i = 0; i < active.size() && !inWorld; ++i)
            inWorld = active[i] != nullptr && active[i]->root == target;
        if (!inWorld)
            camera->setTargetObject(nullptr, nullptr);
    }
}

namespace {

// The logic on top of a camera's stack: the one the view shows (or blends towards).
const char* shownLogicName(const CameraChaseComponent& camera)
{
    // Later slots overwrite earlier ones, so the highest occupied slot wins, even with gaps below
    // it.
    const CameraLogicBase* shown = nullptr;
    for (uint32_t slot = 0; slot < CameraChaseComponent::kSlots; ++slot)
        if (CameraLogicBase* logic = camera.getLogic(slot))
            shown = logic;
    return shown != nullptr ? shown->getType()->getShortName() : "nothing";
}

} // namespace

void CameraSystemModule::traceViewports() const
{
    if (engine.viewports == nullptr)
        return;
    for (uint32_t i = 0; i < engine.viewports->viewportCount(); ++i) {
        const QeVector4& at = engine.viewports->viewport(i)->view.position;
        std::printf("Camera frame %u viewport %u: at (%.2f, %.2f, %.2f)", unsigned(frame), unsigned(i), double(at.x),
                    double(at.y), double(at.z));
        // Null when the viewport shows a camera without a chase component; the line then says that
        // it follows nothing.
        const CameraChaseComponent* camera = getViewportCamera(i);
        const QeWorldObjectComponent* object = camera != nullptr ? camera->getTargetObject() : nullptr;
        const QeGameComponent* kart = object != nullptr ? object->findComponent(&Kart::typeInfo) : nullptr;
        const Player* player = kart != nullptr ? static_cast<const Kart*>(kart)->getPlayer() : nullptr;
        if (object == nullptr) {
            std::printf(", following nothing\n");
            continue;
        }
        QeMatrix4 target;
        camera->getTargetMatrix(&target);
        const QeVector4& followed = target.row[3];
        // The avoidance puts the camera on the surface it was pulled in by, so a hit at its very end
        // still counts as a clear view.
        const float sight = camera->getChaseLogic().lineOfSight(target);
        // The index is -1 when the followed object has no player. The sight value is a fraction of
        // the line from kart to camera: 0.99 counts as clear, 0.5 as blocked halfway.
        std::printf(", following %s %d at (%.2f, %.2f, %.2f), %.2f away, line of sight %s (%.3f), shown by %s\n",
                    player != nullptr ? "local player" : "object", player != nullptr ? int(player->getLocalIndex()) : -1,
                    double(followed.x), double(followed.y), double(followed.z),
                    double(qeVec3Length(qeVec4Subtract(followed, at))), sight >= kClearSight ? "clear" : "blocked",
                    double(sight), shownLogicName(*camera));
    }
    // Flushed once after all viewports, so the lines show up promptly even when the output is
    // buffered.
    std::fflush(stdout);
}

void CameraSystemModule::copyViewsToViewports()
{
    if (engine.viewports == nullptr || viewportCameras == nullptr)
        return;
    const uint32_t tableSize = viewportCameras->size();
    const uint32_t viewportCount = engine.viewports->viewportCount();
    // The table and the viewports can differ in number: with a table of 3 and 2 viewports, only
    // slots 0 and 1 are copied.
    const uint32_t count = tableSize < viewportCount ? tableSize : viewportCount;
    for (uint32_t i = 0; i < count; ++i) {
        QeICamera* camera = (*viewportCameras)[i];
        QeViewport* viewport = engine.viewports->viewport(i);
        // A viewport with no camera in its slot is left alone and keeps the view it had.
        if (camera != nullptr && viewport != nullptr)
            viewport->view = *camera->cameraView();
    }
}

QEerrno CameraSystemModule::shutdown()
{
    // The camera objects stay with the world control, which destroys what it spawned.
    playerCameras.release(nullptr);
    // Triggers may be released after the system has gone; they must not reach it then.
    for (uint32_t i = 0; cameraTriggers != nullptr && i < cameraTriggers->size(); ++i)
        (*cameraTriggers)[i]->setSystem(nullptr);
    for (uint32_t i = 0; parameterTriggers != nullptr && i < parameterTriggers->size(); ++i)
        (*parameterTriggers)[i]->setSystem(nullptr);
    // Makes the hooks inert for cameras that outlive the system. A newer system that has
    // registered in the meantime is not disturbed.
    if (s_registered == this)
        s_registered = nullptr;
    // Every list came from this pool, so every list has to go back to it.
    QeIAllocPool* system = taken[kSystemPool];
    freeList(system, viewportCameras);
    freeList(system, updatedCameras);
    freeList(system, activeCameras);
    freeList(system, cameras);
    freeList(system, parameterTriggers);
    freeList(system, cameraTriggers);
    // With the owner cleared, the factories still work, but neither create nor destroy reaches for
    // this system's lists.
    if (s_chaseFactory.owner == this)
        s_chaseFactory.owner = nullptr;
    if (s_triggerFactory.owner == this)
        s_triggerFactory.owner = nullptr;
    if (s_paramTriggerFactory.owner == this)
        s_paramTriggerFactory.owner = nullptr;
    return QE_OK;
}

// Maps a viewport back to its chase component. The table stores camera interfaces, so each chase
// camera's parent object is asked for its camera component, and that component's interface is
// compared with the stored one. Null when the slot is empty, out of range, or shows a camera of
// another kind.
CameraChaseComponent* CameraSystemModule::getViewportCamera(uint32_t viewport) const
{
    if (cameras == nullptr || viewportCameras == nullptr || viewport >= viewportCameras->size())
        return nullptr;
    QeICamera* shown = (*viewportCameras)[viewport];
    if (shown == nullptr)
        return nullptr;
    for (CameraChaseComponent* camera : *cameras) {
        QeGameComponentHierarchy* object = camera->parent;
        QeGameComponent* component = object != nullptr ? object->findComponent(&QeCameraComponent::typeInfo) : nullptr;
        if (component != nullptr && component->queryInterface(&QeICamera::typeInfo) == shown)
            return camera;
    }
    return nullptr;
}

// The id compared is that of the target the camera follows, not of the camera's own object. With
// several cameras on one target, the first made that is still listed is returned.
CameraChaseComponent* CameraSystemModule::findCameraById(const uint8_t id[16]) const
{
    if (cameras == nullptr)
        return nullptr;
    for (CameraChaseComponent* camera : *cameras)
        if (std::memcmp(camera->getTargetId(), id, 16) == 0)
            return camera;
    return nullptr;
}

QeWorldObjectRecord* CameraSystemModule::findWorldObject(const uint8_t id[16]) const
{
    return engine.worldObjects != nullptr ? engine.worldObjects->findObjectById(id) : nullptr;
}

// Goes from id to world record, to the record's root, to its camera component. The output is
// cleared first, so it is null on every error.
QEerrno CameraSystemModule::findObjectCamera(const uint8_t id[16], QeICamera** out) const
{
    *out = nullptr;
    if (engine.worldObjects == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeWorldObjectRecord* record = findWorldObject(id);
    QeGameComponent* root = record != nullptr ? record->root : nullptr;
    QeGameComponent* component = nullptr;
    // A root that is no component hierarchy cannot be searched and ends in the same error as an
    // unknown id.
    if (root != nullptr && root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        component = static_cast<QeGameComponentHierarchy*>(root)->findComponent(&QeCameraComponent::typeInfo);
    if (component == nullptr)
        return qeSetErrno(QE_ENOATTR);
    *out = static_cast<QeICamera*>(component->queryInterface(&QeICamera::typeInfo));
    return QE_OK;
}

QEerrno CameraSystemModule::storeViewportCamera(QeICamera* camera, uint32_t viewport)
{
    if (viewportCameras == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The index is the viewport number, so the table grows to reach it: storing viewport 2 in an
    // empty table makes three slots, with null in 0 and 1.
    if (viewportCameras->size() <= viewport) {
        const QEerrno err = viewportCameras->resize(viewport + 1, nullptr);
        if (err != QE_OK)
            return err;
    }
    (*viewportCameras)[viewport] = camera;
    return QE_OK;
}

// The table changes only when the camera was found, so a bad id leaves the viewport's current
// camera in place.
QEerrno CameraSystemModule::setViewportCamera(const uint8_t id[16], uint32_t viewport)
{
    QeICamera* camera = nullptr;
    const QEerrno err = findObjectCamera(id, &camera);
    return err != QE_OK ? err : storeViewportCamera(camera, viewport);
}

// Adds or removes one camera, and reports QE_EPERM when the call would change nothing. Refusing a
// second add matters because update would otherwise advance that camera twice per frame.
QEerrno CameraSystemModule::setCameraUpdated(QeICamera* camera, bool on)
{
    if (updatedCameras == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A negative position means absent; the signed 64-bit type holds that as well as any index.
    const int64_t at = updatedCameras->find(camera);
    if (on)
        return at >= 0 ? qeSetErrno(QE_EPERM) : updatedCameras->pushBack(camera);
    if (at < 0)
        return qeSetErrno(QE_EPERM);
    return updatedCameras->eraseAt(uint32_t(at));
}

// Same as setCameraUpdated, for callers that know only the object's id.
QEerrno CameraSystemModule::setObjectCameraUpdated(const uint8_t id[16], bool on)
{
    QeICamera* camera = nullptr;
    const QEerrno err = findObjectCamera(id, &camera);
    return err != QE_OK ? err : setCameraUpdated(camera, on);
}

// Takes the camera out of all three lists. The result depends on the active list alone: QE_ENOENT
// when it was not there, even if a viewport slot or the updated list did hold it.
QEerrno CameraSystemModule::removeCamera(QeICamera* camera)
{
    if (camera == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Slots are emptied and not erased, since erasing would shift later cameras to the wrong
    // viewports. A camera shown in several viewports leaves them all.
    for (uint32_t i = 0; viewportCameras != nullptr && i < viewportCameras->size(); ++i)
        if ((*viewportCameras)[i] == camera)
            (*viewportCameras)[i] = nullptr;
    if (updatedCameras != nullptr) {
        const int64_t at = updatedCameras->find(camera);
        if (at >= 0)
            updatedCameras->eraseAt(uint32_t(at));
        else
            qeSetErrno(QE_ENOENT); // recorded; the camera still leaves the active list
    }
    const int64_t at = activeCameras != nullptr ? activeCameras->find(camera) : -1;
    if (at < 0)
        return QE_ENOENT;
    activeCameras->eraseAt(uint32_t(at));
    return QE_OK;
}

// Activation only records the camera as active; being updated and being shown are arranged by
// separate calls. Deactivation ends all three, so no list keeps a camera that is about to be
// destroyed.
QEerrno CameraSystemModule::onCameraComponentActive(QeICamera* camera, bool isActive)
{
    if (!isActive)
        return removeCamera(camera);
    if (camera == nullptr || activeCameras == nullptr)
        return qeSetErrno(QE_EFAULT);
    return activeCameras->pushBack(camera);
}

QEerrno CameraSystemModule::addChaseCamera(CameraChaseComponent* camera)
{
    // Fails before initialise and after shutdown, which makes the chase factory destroy the new
    // camera.
    return cameras != nullptr ? cameras->pushBack(camera) : qeSetErrno(QE_EFAULT);
}

void CameraSystemModule::removeChaseCamera(CameraChaseComponent* camera)
{
    // An unknown camera or a missing list is simply ignored, so the factory can call this for any
    // camera it destroys.
    const int64_t at = cameras != nullptr ? cameras->find(camera) : -1;
    if (at >= 0)
        cameras->eraseAt(uint32_t(at));
}

uint32_t CameraSystemModule::getChaseCameraCount() const
{
    return cameras != nullptr ? cameras->size() : 0;
}

CameraChaseComponent* CameraSystemModule::getChaseCamera(uint32_t index) const
{
    // The count is 0 when there is no list, so the range test also guards the access.
    return index < getChaseCameraCount() ? (*cameras)[index] : nullptr;
}

QEerrno CameraSystemModule::addTrigger(CameraTriggerComponent* trigger)
{
    // The order of adding is the order in which update runs the triggers.
    return cameraTriggers != nullptr ? cameraTriggers->pushBack(trigger) : qeSetErrno(QE_EFAULT);
}

void CameraSystemModule::removeTrigger(CameraTriggerComponent* trigger)
{
    // Does nothing for a trigger that never joined or whose list has been freed.
    const int64_t at = cameraTriggers != nullptr ? cameraTriggers->find(trigger) : -1;
    if (at >= 0)
        cameraTriggers->eraseAt(uint32_t(at));
}

QEerrno CameraSystemModule::addParamTrigger(CameraParamTriggerComponent* trigger)
{
    return parameterTriggers != nullptr ? parameterTriggers->pushBack(trigger) : qeSetErrno(QE_EFAULT);
}

void CameraSystemModule::removeParamTrigger(CameraParamTriggerComponent* trigger)
{
    const int64_t at = parameterTriggers != nullptr ? parameterTriggers->find(trigger) : -1;
    if (at >= 0)
        parameterTriggers->eraseAt(uint32_t(at));
}

// Like the other counts here, it reads as 0 before initialise and after shutdown.
uint32_t CameraSystemModule::getTriggerCount() const
{
    return cameraTriggers != nullptr ? cameraTriggers->size() : 0;
}

uint32_t CameraSystemModule::getParamTriggerCount() const
{
    return parameterTriggers != nullptr ? parameterTriggers->size() : 0;
}

// Counts slots, empty ones included, so it is the highest viewport ever stored plus one, not the
// number of cameras shown.
uint32_t CameraSystemModule::getViewportTableSize() const
{
    return viewportCameras != nullptr ? viewportCameras->size() : 0;
}

uint32_t CameraSystemModule::getUpdatedCount() const
{
    return updatedCameras != nullptr ? updatedCameras->size() : 0;
}

uint32_t CameraSystemModule::getActiveCount() const
{
    return activeCameras != nullptr ? activeCameras->size() : 0;
}

QeICamera* CameraSystemModule::getStoredCamera(uint32_t viewport) const
{
    // Null means either a viewport past the table or a slot with no camera; the two are not told
    // apart.
    return viewportCameras != nullptr && viewport < viewportCameras->size() ? (*viewportCameras)[viewport] : nullptr;
}

QeICamera* CameraSystemModule::getActiveCamera(uint32_t index) const
{
    return index < getActiveCount() ? (*activeCameras)[index] : nullptr;
}

} // namespace game
