// A developer's free camera for one split-screen viewport: free flight, orbits around a kart in
// its own axes or in world axes, a seat in a kart, and a far orbit from above. The camera keeps
// its world matrix (rows x, y, z, position; it looks along -z) and reads its controls from one
// input player each frame; the debug camera system decides which mode and kart it follows.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

enum DebugCameraMode : uint32_t {
    kDebugCameraOff = 0,
    kDebugCameraFlying = 1,
    kDebugCameraPole = 2,
    kDebugCameraPoleStatic = 3,
    kDebugCameraInCar = 4,
    kDebugCameraOverhead = 5,
    kDebugCameraLightEditor = 6,
    kDebugCameraModeCount = 7,
};

// The name shown on screen; "LightEditor" for mode 6.
const char* debugCameraModeName(uint32_t mode);

// The debug camera's input actions, in the order of kDebugCameraActionNames.
enum DebugCameraAction : uint32_t {
    kDebugActionLookLeft,
    kDebugActionLookRight,
    kDebugActionLookUp,
    kDebugActionLookDown,
    kDebugActionMoveLeft,
    kDebugActionMoveRight,
    kDebugActionMoveForward,
    kDebugActionMoveBack,
    kDebugActionRollLeft,
    kDebugActionRollRight,
    kDebugActionHeightToggle,
    kDebugActionSpeedIncrease,
    kDebugActionSpeedDecrease,
    kDebugActionSwitch,
    kDebugActionResetKart,
    kDebugActionIncreaseKartId,
    kDebugActionDecreaseKartId,
    kDebugActionFovIncrease,
    kDebugActionFovDecrease,
    kDebugActionRespawnStore,
    kDebugActionRespawnSet,
    kDebugActionCount,
};

extern const char* const kDebugCameraActionNames[kDebugActionCount];

// The actions of one input player ("pad"); the game reads the input system, tests script them.
class DebugCameraInput {
public:
    virtual ~DebugCameraInput();
    virtual float value(uint32_t pad, DebugCameraAction action) = 0; // analogue, 0 to 1
    virtual bool isDown(uint32_t pad, DebugCameraAction action) = 0;
    virtual bool isPressed(uint32_t pad, DebugCameraAction action) = 0;  // went down this frame
    virtual bool isReleased(uint32_t pad, DebugCameraAction action) = 0; // went up this frame
};

// This frame's control rates, all 0 for a locked camera or one without a pad.
struct DebugCameraRates {
    float sideways = 0.0f, vertical = 0.0f, forward = 0.0f;
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
};

class DebugCamera {
public:
    static constexpr float kMoveSpeeds[3] = {10.0f, 10.0f, 20.0f}; // sideways, vertical, forward; units/s
    static constexpr float kMinHeight = -1000.0f;
    static constexpr float kMaxHeight = 1000.0f;
    static constexpr float kPoleDistance = 6.0f;
    static constexpr float kOverheadDistance = 50.0f;
    static constexpr float kPoleArmAngle = 3.769912f;     // 216 degrees: behind and above
    static constexpr float kOverheadArmAngle = 4.673405f; // 267.77 degrees: nearly straight above

    DebugCamera();

    // The rates of mode 1 to 5 from the pad's actions (the speed factor applied); none for a
    // null input. The light editor's own reading is the system's.
    static DebugCameraRates readRates(DebugCameraInput* input, uint32_t pad);

    // Free flight: moves along the camera's own axes (forward is the view direction), keeps the
    // height within the limits, then turns: yaw about world up, pitch about the camera's x, roll
    // about its z; positive rates look right, look up and roll clockwise.
    void fly(const DebugCameraRates& rates, float dt);
    // The orbit controls: the distance by the forward rate (never below 0.5), the arm by pitch,
    // the heading by yaw, the roll by roll.
    void steerOrbit(const DebugCameraRates& rates, float dt);
    // The orbit pose around a kart whose world matrix is given: in the kart's axes, or in world
    // axes for `worldAxes` (only its position counts then); looks at the kart with the kart's up.
    void placeOnOrbit(const qevo::QeMatrix4& kart, bool worldAxes);
    void setOrbit(float armAngle, float heading, float distance);
    // From `from` towards the kart's position, with the kart's y as up; the orbit angles and
    // distance follow the new pose so an orbit mode takes over smoothly.
    void aimAt(const qevo::QeMatrix4& kart, const qevo::QeVector4& from);
    // The In Car seat: turned to face the kart's front, pitched 5 degrees down, above the seat.
    void reseat();
    // transform := local x kart, for the seat or the locked offset.
    void follow(const qevo::QeMatrix4& local, const qevo::QeMatrix4& kart);
    // Keeps the view direction, levels the camera against world up, then rolls it about the view.
    void levelAndRoll(float roll);
    // The kart's pose in front of the camera: turned to face it, 10 units along the view.
    void dropPlacement(qevo::QeMatrix4* out) const;

    qevo::QeMatrix4 transform;  // world matrix; identity at start
    qevo::QeMatrix4 lockOffset; // pose relative to the kart while locked to it
    qevo::QeMatrix4 seat;       // In Car pose relative to the kart
    float orbitArm = kPoleArmAngle;
    float orbitHeading = 0.0f;
    float orbitRoll = 0.0f;
    float orbitDistance = kPoleDistance;
};

} // namespace game
