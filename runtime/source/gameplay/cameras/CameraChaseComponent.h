// The game's camera object ("CameraChase"): a camera behaviour beside the engine camera component
// of a player's camera object, following one kart. It holds a stack of up to four camera logics
// that blend over each other: slot 0 always holds its own chase logic; start, trigger, static
// and animated logics are pushed above it and fade in and out. Each frame the engine camera
// hands it the camera view, and it writes position, orientation and the extents of the field of
// view, scaled for the split-screen layout. Update thread.
#pragma once
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "gameplay/cameras/CameraLogicChase3.h"

#include <cstdint>

namespace qevo {
class QePhysicsWorld;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class CameraSystemModule;
struct GameValue;

// What the logics read of the followed object each frame; without a kart only the pose is set
// (the object's world matrix, or the identity without an object).
struct ChaseTarget {
    // Boost kinds, the low byte of a kart's boost code.
    enum BoostKind : uint32_t {
        eBoostShort = 0x1,
        eBoostMedium = 0x2,
        eBoostLong = 0x4,
        eBoostTiny = 0x10,
        eBoostStartLine = 0x20,
        eBoostKinds = 0x37,
    };
    qevo::QeMatrix4 pose = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; // the kart's frame
    float speedRatio = 1.0f;    // target of the fast rig's weight, 0..1
    float relativeSpeed = 1.0f; // scales the boom's pull-in
    bool avoidance = true;      // obstruction rays are cast (not on a path spline or teleporting)
    bool isKart = false;
    uint32_t boostKinds = 0;     // BoostKind bits of the running boost; 0 none
    float boostDuration = 0.0f;  // seconds, of the running boost
    bool boostStarted = false;   // the boost began this frame
    bool airborne = false;
    bool onPathSpline = false;
    bool ridingRocket = false;
    bool drsActive = false;      // the player's DRS power-up runs
    bool eliminated = false;
    uint32_t gear = 0;           // 0 before the first engagement
};

class CameraChaseComponent : public qevo::QeCameraBehaviourComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraChase", parent "BehaviourComp"
    static constexpr uint32_t kSlots = 4;
    // A blend-out time that means "the same as the blend-in" (the float nearest 1e-38).
    static constexpr float kBlendOutAsIn = 9.99999935e-39f;

    CameraChaseComponent();
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The base's initialise (its error returned as is), then the chase logic's values and slot 0.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Blends the slots' logics into `view`; 0.
    qevo::QEerrno update(double elapsedSeconds, qevo::QeCameraView* view) override;

    // Looks up the split-screen revert flag and factors (initialise does it too).
    void resolveSplitScreenValues();

    // Pushes a logic (not owned) into the first empty slot; nothing when the stack is full or the
    // slot below holds it already. A blend time of 0 shows or hides it at once.
    void addLogic(CameraLogicBase* logic, float blendIn, float blendOut);
    CameraLogicBase* getLogic(uint32_t slot) const { return slot < kSlots ? slots[slot].logic : nullptr; }
    // Every logic in the stack hears that the kart was placed anew (the chase logic snaps).
    void resetLogics();
    // Empties slots 1-3 at once, without blending or deactivation.
    void dropOverlayLogics();
    // Takes `logic` out of slots 1-3 at once (deactivated; the logics above move down), as its
    // owner does before freeing it. Nothing when no slot holds it.
    void removeLogic(CameraLogicBase* logic);

    void setLookingBehind(bool on) { lookingBehind = on; }
    bool isLookingBehind() const { return lookingBehind; }
    // The object followed (not owned; null: none) and its 16-byte world-object id.
    void setTargetObject(qevo::QeWorldObjectComponent* object, const uint8_t id[16]);
    // Nothing when the id is the current one; otherwise the active object of that id (through the
    // camera system), or none.
    void setTargetById(const uint8_t id[16]);
    qevo::QeWorldObjectComponent* getTargetObject() const { return targetObject; }
    const uint8_t* getTargetId() const { return targetId; }
    // The followed object's frame as readTarget gives it (a kart's visual frame, else the world
    // matrix); false (and `out` untouched) without one.
    bool getTargetMatrix(qevo::QeMatrix4* out) const;
    // The followed object as the logics see it: the kart's visual frame and speed when it carries
    // a Kart, its world matrix otherwise, the identity without one.
    void readTarget(ChaseTarget* out) const;

    void setCollisionMask(int32_t mask) { chase.collisionMask = mask; }
    void resetCollisionMask() { chase.collisionMask = CameraLogicChase3::kDefaultCollisionMask; }

    // Set by the camera system before each update: the world the rays are cast in (may be null)
    // and the split-screen layout (0 one view, 1 and 2 the two-view splits, 3 the four-view split).
    void setPhysicsWorld(const qevo::QePhysicsWorld* world) { physicsWorld = world; }
    const qevo::QePhysicsWorld* getPhysicsWorld() const { return physicsWorld; }
    void setSplitLayout(uint32_t layout) { splitLayout = layout; }
    void setSystem(CameraSystemModule* owner) { system = owner; }

    CameraLogicChase3& getChaseLogic() { return chase; }
    const CameraLogicChase3& getChaseLogic() const { return chase; }

    qevo::QeMatrix4 pose; // the camera's current pose; logics start from it
    float fov = 45.0f;    // degrees; after each update the final, layout-scaled field of view

private:
    struct Slot {
        CameraLogicBase* logic; // not owned; null: empty
        float progress;         // from 0 to 1
        float target;           // 1 shown, 0 fading out
        float inRate;           // per second
        float outRate;
    };

    bool blendSlot(uint32_t n, float dt, qevo::QeQuaternion* rotation, qevo::QeVector4* position, float* fieldOfView);
    void removeSlot(uint32_t n);
    float layoutFactor() const;
    void writeView(const qevo::QeQuaternion& rotation, const qevo::QeVector4& position, float fieldOfView,
                   qevo::QeCameraView* view);

    qevo::QeWorldObjectComponent* targetObject = nullptr; // not owned
    uint8_t targetId[16] = {};
    bool lookingBehind = false;
    Slot slots[kSlots] = {};
    CameraLogicChase3 chase;
    const qevo::QePhysicsWorld* physicsWorld = nullptr;
    uint32_t splitLayout = 0;
    CameraSystemModule* system = nullptr; // the system whose factory made it; may be null
    // "camera.SplitScreen.revertToPreviousSplitScreenData" and the factors "fov_2h", "fov_2v",
    // "fov_4"; resolved at initialise, null before. A factor without a value keeps the logics'
    // field of view (factor 1) rather than a zero-width view, and is traced once.
    const GameValue* revertSplitScreenFov = nullptr;
    const GameValue* splitFov[3] = {nullptr, nullptr, nullptr};
    mutable bool splitFovTraced[3] = {false, false, false};
};

} // namespace game
