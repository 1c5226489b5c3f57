// The camera trigger ("CameraTrigger"): a zone on the track with a trackside camera. When a kart
// followed by a viewport's camera drives into the zone, or an event graph sends "ActivateCamera"
// with a "PlayerIndex", the trigger pushes its camera for that viewport (a flight along the
// object's path spline, or a fixed camera) onto the viewport's camera object; it ends after
// "Duration" (a fixed camera also when the kart gets farther than "MaximumDistance"), and with the
// exit condition "exit zone" as soon as the kart leaves. Each ended camera fires "CameraFinished"
// once on the object's graphs, "CameraID" holding the viewport. One logic per viewport, owned by
// the trigger; release takes them off every camera before freeing them. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
class QeGameObjectScopeChain;
class QeIAllocPool;
class QeStaticPhysicsComponent;
class QeWorldObjectNode;
} // namespace qevo

namespace game {

class CameraLogicBase;
class CameraSystemModule;
class SplineAnimationComponent;

class CameraTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraTrigger", parent "GameComp"
    static constexpr uint32_t kViewports = 4;
    // "ExitCondition", compared whole; only eExitZone changes what the trigger does.
    enum ExitCondition : uint32_t { eExitTime = 0, eExitZone, eExitEnterSecondZone, eExitDistance, eExitOther };

    CameraTriggerComponent() = default;
    ~CameraTriggerComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Reads the properties (each missing one makes the result 87, the rest are still read),
    // finds the object's trigger volume, event component and path spline (each may be missing)
    // and builds the four logics from the camera system's "CAMERA" pool: 14 without the system
    // or its pool, 12 when the pool is exhausted (no logic is kept then).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Takes its logics off every camera that holds them (no camera is left with a freed logic),
    // drops its "ActivateCamera" handler, frees the logics; then the base release.
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // Handles "ActivateCamera" when the object has an event component; enabled. The handler
    // registration's code.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // disabled; 0

    // While enabled: starts the camera of each viewport whose kart has entered the zone, ends
    // "exit zone" cameras whose kart has left, and reports ended cameras. 0.
    qevo::QEerrno update(float dt);
    // Shows viewport `viewport`'s logic on that viewport's camera object, blending in and out
    // over `blend` seconds (0: a cut). Nothing without a camera, for a viewport outside 0-3, or
    // when the camera holds the logic already.
    void activateForPlayer(uint32_t viewport, float blend);

    void setSystem(CameraSystemModule* owner) { system = owner; } // by the factory; not owned
    CameraLogicBase* getLogic(uint32_t viewport) const { return viewport < kViewports ? logics[viewport] : nullptr; }
    ExitCondition getExitCondition() const { return exitCondition; }
    bool isEnabled() const { return enabled != 0; }
    float getBlendTime() const { return blendTime; }

private:
    qevo::QEerrno readProperties(const qevo::QeGameObjectScopeChain& scopes);
    qevo::QEerrno buildLogics();
    void destroyLogics();
    void startForKartsInside();
    void handleExits();
    void reportFinished(uint32_t viewport);
    bool viewportPlayerFinished(uint32_t viewport) const;
    static void onActivateCamera(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);

    CameraLogicBase* logics[kViewports] = {};                // owned; from the "CAMERA" pool
    qevo::QeIAllocPool* logicPool = nullptr;                 // where the logics came from
    qevo::QeStaticPhysicsComponent* volume = nullptr;        // siblings; not owned, may be null
    qevo::QeEventComponent* events = nullptr;
    SplineAnimationComponent* splineAnimation = nullptr;
    CameraSystemModule* system = nullptr;
    ExitCondition exitCondition = eExitOther;
    qevo::QeVector4 cameraPosition{0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 lookAtPosition{0.0f, 0.0f, 0.0f, 0.0f};
    float fov = 30.0f;             // degrees
    float duration = 2.0f;         // s
    float blendTime = 1.0f;        // s
    float maximumDistance = 100.0f;
    uint8_t relativePos = 0, fixedTarget = 0, relativeTarget = 0, physicsTest = 0;
    uint8_t enabled = 0;
    uint8_t handlerAdded = 0;
};

// A type known by name only: no camera type class exists.
extern const qevo::QeObjectTypeInfo cameraTypeBaseType; // "CamTypeBase", no parent

} // namespace game
