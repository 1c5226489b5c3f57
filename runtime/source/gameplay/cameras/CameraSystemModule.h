// The camera system: the game system that ties the game's cameras to the split-screen viewports.
// It places no camera itself: camera objects (an engine camera component with a CameraChase
// behaviour beside it) do. It keeps the books: which engine camera each viewport shows, which
// cameras are updated every frame, which are active, and the chase cameras its factory made; and
// each frame it updates the cameras and copies each viewport camera's view into its viewport. It
// registers the camera component factories of the engine and the game, and binds one camera
// object to each local player's kart during a race (PlayerCameras). Update thread, no locks.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/cameras/PlayerCameras.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeEventNodeFactoryRegistry;
class QeICamera;
class QePhysicsWorld;
class QeViewportManagerModule;
class QeWorldObjectModule;
class QeWorldObjectRecord;
template <class T>
class QeArray;
} // namespace qevo

namespace game {

class CameraChaseComponent;
class CameraParamTriggerComponent;
class CameraTriggerComponent;

class CameraSystemModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "CAMERA", "CAMERA_RESIDENT", "SYSTEM_MODULES"
    static constexpr uint32_t kViewports = 4;

    // What the system reaches of the engine; each may be null (its work is then skipped).
    struct EngineServices {
        qevo::QeComponentFactoryList* factories = nullptr;
        qevo::QeEventNodeFactoryRegistry* nodes = nullptr;
        qevo::QeViewportManagerModule* viewports = nullptr;
        qevo::QeWorldObjectModule* worldObjects = nullptr;
        qevo::QePhysicsWorld* physicsWorld = nullptr;
    };

    ~CameraSystemModule() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Services set here win over those found through the game module at initialise (tests).
    void setEngineServices(const EngineServices& services) { engine = services; }
    const EngineServices& getEngineServices() const { return engine; }

    // The pools (14, recorded, when "CAMERA" or "SYSTEM_MODULES" is missing), then the camera
    // lists (12 at the first that cannot be made); also marks the system active.
    qevo::QEerrno initialise() override;
    // "CameraChase", "CameraUI", "CamParamTrigger", the "Viewport" node, "Camera",
    // "CameraEvent", "CameraTrigger", the engine's four behaviours ("ChaseCamera", "InCarCamera",
    // "TrackingCamera", "ShakeCamera") and "AnimCamera", all over the "CAMERA" pool; the first
    // error, or 0. Nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    // Binds the player cameras, updates the updated cameras in order, then copies each viewport
    // camera's view into its viewport (up to the viewport manager's count), then updates the
    // parameter triggers and the camera triggers; with the trace on, every 60th frame prints
    // where each viewport's camera stands. 0.
    qevo::QEerrno update(float timeStep) override;
    // Empties and frees the lists, and the triggers forget the system; factories and hooks stay
    // registered. 0.
    qevo::QEerrno shutdown() override;

    // The chase camera living on the same object as viewport `viewport`'s camera; null when none.
    CameraChaseComponent* getViewportCamera(uint32_t viewport) const;
    // The first chase camera following the object of that id; null when none.
    CameraChaseComponent* findCameraById(const uint8_t id[16]) const;
    // The camera interface of the object's camera component: 14 without the world objects,
    // 87 when the object is missing or has no camera component.
    qevo::QEerrno findObjectCamera(const uint8_t id[16], qevo::QeICamera** out) const;
    // 14 before initialise; grows the table with null entries up to the viewport.
    qevo::QEerrno storeViewportCamera(qevo::QeICamera* camera, uint32_t viewport);
    qevo::QeICamera* getStoredCamera(uint32_t viewport) const; // null when none or past the table
    qevo::QEerrno setViewportCamera(const uint8_t id[16], uint32_t viewport);
    // On: appended (1 when listed already); off: removed (1 when absent). 14 before initialise.
    qevo::QEerrno setCameraUpdated(qevo::QeICamera* camera, bool on);
    qevo::QEerrno setObjectCameraUpdated(const uint8_t id[16], bool on);
    // Clears the camera from every viewport entry and the updated and active lists: 0 when it was
    // active, 2 when not, 14 for null.
    qevo::QEerrno removeCamera(qevo::QeICamera* camera);
    // The engine camera component's activation hook.
    qevo::QEerrno onCameraComponentActive(qevo::QeICamera* camera, bool active);

    // The chase cameras the factory made, in creation order.
    qevo::QEerrno addChaseCamera(CameraChaseComponent* camera);
    void removeChaseCamera(CameraChaseComponent* camera);
    uint32_t getChaseCameraCount() const;
    CameraChaseComponent* getChaseCamera(uint32_t index) const; // null past the count
    // The triggers the factories made, in creation order; 14 before initialise.
    qevo::QEerrno addTrigger(CameraTriggerComponent* trigger);
    void removeTrigger(CameraTriggerComponent* trigger);
    qevo::QEerrno addParamTrigger(CameraParamTriggerComponent* trigger);
    void removeParamTrigger(CameraParamTriggerComponent* trigger);
    uint32_t getTriggerCount() const;
    uint32_t getParamTriggerCount() const;
    uint32_t getViewportTableSize() const;
    uint32_t getUpdatedCount() const;
    uint32_t getActiveCount() const;
    qevo::QeICamera* getActiveCamera(uint32_t index) const; // null past the count

    // The "CAMERA" pool (trigger logics come from it); null before initialise.
    qevo::QeIAllocPool* getCameraPool() const { return taken[0]; }

    // The setting "Camera.trace" (read at initialise): every 60th frame one line a viewport on
    // stdout, the camera's position and the kart it follows.
    void setTrace(bool on) { trace = on; }

    // The active world object of that id; null when none or without the world objects.
    qevo::QeWorldObjectRecord* findWorldObject(const uint8_t id[16]) const;
    PlayerCameras& getPlayerCameras() { return playerCameras; }

private:
    void findEngineServices();
    // A chase camera whose target has left the world lets it go before it reads it.
    void dropTargetsOutOfWorld();
    void copyViewsToViewports();
    void traceViewports() const;

    EngineServices engine;
    qevo::QeIAllocPool* taken[3] = {};                          // CAMERA, CAMERA_RESIDENT, SYSTEM_MODULES
    qevo::QeArray<qevo::QeICamera*>* viewportCameras = nullptr; // by viewport; entries may be null
    qevo::QeArray<qevo::QeICamera*>* updatedCameras = nullptr;  // each at most once
    qevo::QeArray<qevo::QeICamera*>* activeCameras = nullptr;
    qevo::QeArray<CameraChaseComponent*>* cameras = nullptr;
    qevo::QeArray<CameraParamTriggerComponent*>* parameterTriggers = nullptr;
    qevo::QeArray<CameraTriggerComponent*>* cameraTriggers = nullptr;
    PlayerCameras playerCameras;
    uint32_t frame = 0; // updates since initialise
    bool trace = false;
};

} // namespace game
