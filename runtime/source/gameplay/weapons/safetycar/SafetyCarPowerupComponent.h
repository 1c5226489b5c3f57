// The safety car: it comes out just in front of its user, drives along the track, and after a
// set time vanishes in a teleport animation and comes back a set distance in front of the race
// leader. From then on it leads the field: it keeps a little ahead of the leader, waits when it
// gets too far ahead, and while it is ahead or catching up it caps the top speed of every kart
// near it in race distance, its user's team excepted. When the leader passes it, it tries to
// catch up and, failing that, teleports again. Karts it touches are pushed away and count as
// hit; weapons it drives through end. It has no end of its own: the weapon clean-up, a second
// safety car or a pool reset ends it.
//
// The machine that owns it runs the chase; every other machine follows its states, fed by its own
// animation events (its object's "safety_car" network, or a fixed timeline without one) and the
// owner's state messages. The car moves itself along the track's main spline, probes the ground
// with four corner rays and finds karts and weapons through the projectile world; its physics
// body only follows it, so the track's trigger zones find the car (a spline jump's trigger hands
// it its path). Update thread.
#pragma once
#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/safetycar/SafetyCarBody.h"
#include "gameplay/weapons/safetycar/SafetyCarLooks.h"
#include "gameplay/weapons/safetycar/SafetyCarSupport.h"

namespace qevo {
class QeMorphemeComponent;
class QePhysicsWorld;
class QeRnSkeletonPose;
struct QeMorphemeEvent;
} // namespace qevo

namespace game {

class PathSpline;
class ProjectileTrack;
class ProjectileWorld;

enum SafetyCarState : int32_t {
    kSafetyCarInitialTravel = 0,
    kSafetyCarTeleportCharging = 1,
    kSafetyCarSkipping = 2,
    kSafetyCarRematerialising = 3,
    kSafetyCarChasing = 4,
    kSafetyCarCatchup = 5,
    kSafetyCarAhead = 6,
    kSafetyCarStateCount = 7,
    kSafetyCarNoState = 8,
};

// The car's effects, as bits of those running.
enum SafetyCarEffect : uint32_t {
    kSafetyCarFire = 0x1, kSafetyCarTeleport = 0x2, kSafetyCarReappear = 0x4, kSafetyCarCollision = 0x8,
    kSafetyCarDisappear = 0x10, kSafetyCarLights = 0x20,
};

enum SafetyCarPhase : uint32_t { kSafetyCarEnter = 0, kSafetyCarUpdate = 1, kSafetyCarExit = 2 };

// "State: InitialTravel" ... "State: Ahead"; null for any other number.
const char* safetyCarStateText(int32_t state);

// Where a state request came from; on a machine that does not own the car, events 173 and 186
// and the owner's messages both ask for Skipping and Ahead, which must enter once.
enum SafetyCarRequestSource : uint32_t { kSafetyCarFromOwner = 0, kSafetyCarFromAnimation = 1, kSafetyCarFromMessage = 2 };

class SafetyCarPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SafetyCar", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kMaxPendingStates = 8;
    static constexpr uint32_t kMaxKarts = 12;
    static constexpr float kLaunchAhead = 3.0f;   // m in front of the user
    static constexpr float kLaunchAbove = 0.5f;   // m above the user
    static constexpr float kCatchupTeleportGap = 100.0f; // m the leader must lead by
    static constexpr float kAheadMinimumSpeed = 50.0f;   // m/s while less than leaddist ahead
    static constexpr float kStandingSpeed = 0.5f;         // m/s; slower counts as standing in Ahead
    static constexpr float kTurnFraction = 0.4f;          // of the remaining turn per update
    static constexpr float kGravityScale = 3.0f;          // airborne
    static constexpr float kGravity = 9.81f;
    static constexpr float kWheelCircumference = 3.1177166f;
    static constexpr float kSweepRadius = 1.0f;           // m around the car's centre

    SafetyCarPowerupComponent();

    // The weapon's pool filing, then the car's animation network (its object's "Morpheme"
    // component), whose events it listens to; without one the fixed timeline plays.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;
    // For hosts that build the car by hand (tests): the network the car plays and hears.
    void setNetwork(qevo::QeMorphemeComponent* network);
    qevo::QeMorphemeComponent* getNetwork() const { return network; }
    // The disappear or reappear request: to the network when it takes it, else the timeline.
    void playAnimation(uint32_t request);
    // An event the network raised: heard only within the run of the request the states sent
    // last (events 161-173 after 3, 174-186 after 4), so a run a reset cut short, or the
    // network's way back to its start, moves no state.
    void onNetworkEvent(uint32_t event);

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;

    // Queues a state; the owner also announces it to the other machines. A number outside 0-6 is
    // refused, and a ninth pending state is dropped; false then.
    bool requestState(int32_t state, uint32_t source = kSafetyCarFromOwner);
    // The owner's state message: queued like an animation's request, once per state.
    bool applyStateMessage(int32_t state) { return requestState(state, kSafetyCarFromMessage); }
    // An event of the car's animation (hides and shows parts; 173 and 186 end two states).
    void onAnimationEvent(uint32_t event);
    // Picks the leader among the racers; true when the car is ahead of it.
    bool updateLeader();
    // A use of a SafetyCar power-up while this one is out: the car's clean-up time starts again.
    void renew();
    // Places the car (rows side, up, forward, position) without moving its wheels.
    void setTransform(const qevo::QeMatrix4& matrix);
    // A spline jump's trigger the car entered: the owner's car flies along `path` for `time` s,
    // then comes down under gravity. Nothing for a car that is not live or already on the path.
    void followSpline(const PathSpline* path, float time);
    // For hosts without a race's physics (tests): the world the car's body is made in.
    void createBody(qevo::QePhysicsWorld* physicsWorld);
    const SafetyCarBody& getBody() const { return body; }
    // The slow zone's factor for a kart at `kartDistance` (race distance): the curve at closeness
    // 1 - gap / effectRange, 0 at effectRange or farther (and for every kart when the range is 0).
    float slowFactorAt(float kartDistance) const;

    // Per-frame steps of the body: the four corner probes (grounded on two or more drivable
    // corners, snapped groundDistance above the ground), and the turn toward the ground's or the
    // flight's orientation with the move by the velocity.
    void probeGround();
    void applyTransform(float dt);
    // After each pose of the car's network (every machine; without a network after each move):
    // the distance driven turns the wheels, the right-hand ones the other way.
    void spinWheels();
    // Wheel `wheel` (fl, fr, br, bl) in the network's pose: its hub lined up with the car's axes
    // where the pose has it, its wheel bone turned `angle` rad about the axle from its bind turn.
    // Nothing without a network or the rig's bones.
    void poseWheel(uint32_t wheel, float angle);
    static constexpr uint32_t kWheelCount = 4;
    // After each pose of the driver's network: its attach bone lands on the car's body bone at
    // the seat. A rig without either bone stops the driver's animation instead.
    void seatDriver();
    // The driver's network the car seats (the looks' spawned driver's; tests set their own).
    void setDriverNetwork(qevo::QeMorphemeComponent* driverNetwork);

    // The chase, readable for tests and statistics.
    int32_t currentState = kSafetyCarNoState;
    int32_t pendingStates[kMaxPendingStates] = {};
    uint32_t pendingCount = 0;
    uint32_t droppedRequests = 0;
    float targetSpeed = 0.0f;
    float speed = 0.0f;
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    float velocityBlendFactor = 0.0f;
    float surfaceBoostTimer = 0.0f;
    int32_t lapCount = 0;
    float raceDistance = 0.0f;
    float previousTrackDistance = 0.0f;
    Kart* leader = nullptr;
    uint8_t hasBeenAhead = 0;
    float leaderRaceDistance = 0.0f;
    float teleportTimer = 0.0f;
    float catchupTimer = 0.0f;
    uint32_t teleportCount = 0;
    uint8_t grounded = 0;
    uint8_t wasJumping = 0;
    uint8_t holdingLanding = 0;
    const void* volumeHint = nullptr;
    SafetyCarFollower tracker;
    SafetyCarAnimation animation;   // the fixed timeline, for a car without a network
    qevo::QeMorphemeComponent* network = nullptr; // the car's network (a sibling); not owned
    uint32_t networkRequest = 0;    // the request last sent to the network for the states; 0 none
    uint32_t hiddenParts = 0;       // SafetyCarPart bits
    qevo::QeMatrix4 transform;      // rows side, up, forward, position
    qevo::QeVector4 groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 wheelReference = {0.0f, 0.0f, 0.0f, 1.0f};
    float wheelDistance = 0.0f;
    float wheelAngle = 0.0f;        // rad, left wheels; the right ones turn the other way
    int32_t hubBones[kWheelCount] = {-1, -1, -1, -1};   // the network rig's "bone_hub_fl" ...; -1 absent
    int32_t wheelBones[kWheelCount] = {-1, -1, -1, -1}; // its "bone_wheel_fl" ...
    int32_t bodyBone = -1;          // the car rig's "bone_body_01"; -1 until looked up
    int32_t driverAttachBone = -1;  // the driver rig's attach bone; -1 until looked up
    qevo::QeTransform seatOffset;   // from the body bone to the driver's attach bone
    qevo::QeMorphemeComponent* driverNetwork = nullptr; // not owned
    uint32_t cornerHits = 0;        // corners on drivable ground at the last probe
    float engineRpm = 0.0f;
    float animationControls[2] = {}; // acceleration, speed over the user's top speed
    uint32_t effects = 0;           // SafetyCarEffect bits running
    struct Sounds {
        uint32_t launch = 0, teleportCharge = 0, reappear = 0, kill = 0;
    } sounds;
    uint32_t slowedKarts = 0;       // bit per racer slot slowed below 1 during this use
    Kart* user = nullptr;

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const SafetyCarTuning& tuning() const;
    const ProjectileWorld* world() const;
    const ProjectileTrack* track() const;
    float trackLength() const;
    uint32_t gatherRacers(Kart** out) const;

    // Launch.
    void placeAtUser();
    void setInitialSpeed();
    void setPlayersFlag(bool value);
    // Per update.
    void enterNextState();
    void runState(int32_t state, uint32_t phase, float dt);
    void checkBoostSurface(float dt);
    void sweepOverlaps();
    void applySlowZone();
    void updateEngineSound();
    void updateAnimation(float dt);
    void measureRaceDistance();
    void pullTowardSpline();
    void moveAlong(float dt);
    // Shared by the states.
    void approachSpeed(float dt);
    void followTracker(float withSpeed);
    float gapToUser() const;
    float kartRaceDistance(const Kart& kart) const;
    float kartTrackDistance(const Kart& kart) const;
    bool landedPastTheLine(const qevo::QeVector4& position, float leaderLapDistance) const;
    qevo::QeVector4 kartPosition(const Kart& kart) const;
    bool isOwner() const { return isOwnedLocally(); }
    void followLeaderSideways(float dt);
    void teleportAheadOfLeader();
    void noteStateEntered(int32_t state);
    void noteLead(float lead, float leaderSpeed); // an update in Ahead, into the race's figures

    // The seven states.
    void stateInitialTravel(uint32_t phase, float dt);
    void stateTeleportCharging(uint32_t phase, float dt);
    void stateSkipping(uint32_t phase, float dt);
    void stateRematerialising(uint32_t phase, float dt);
    void stateChasing(uint32_t phase, float dt);
    void stateCatchup(uint32_t phase, float dt);
    void stateAhead(uint32_t phase, float dt);

    static void onNetworkEventListener(void* user, const qevo::QeMorphemeEvent& event);
    static void onCarPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4& translation,
                          const qevo::QeQuaternion& rotation);
    void findWheelBones();
    static void onDriverPose(void* user, qevo::QeRnSkeletonPose& pose, const qevo::QeVector4& translation,
                             const qevo::QeQuaternion& rotation);
    bool findSeatBones();
    // The car object's model and the driver and helmet objects, spawned at the first launch.
    void bindLooks();

    SafetyCarBody body;
    SafetyCarLooks looks;
    uint8_t twinPending[kSafetyCarStateCount] = {}; // the source that queued a state both can ask for
    float previousSpeed = 0.0f;
    uint8_t previousGrounded = 0;
};

} // namespace game
