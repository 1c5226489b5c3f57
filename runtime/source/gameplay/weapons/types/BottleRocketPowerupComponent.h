// The bottle rocket: the user's kart rides a rocket that drives itself along the track's AI
// splines at a boosted speed for "weapon.bottlerocket.duration" seconds, rams the karts it
// touches (each once, team-mates never), speeds up or slows the karts in the stream behind it,
// and then sets the kart back on the road with the rocket's velocity. While it rides, the
// kart's own motion is suspended and its body follows the rocket each frame, as does the rocket's
// world object (its model), which waits at the parking transform out of a ride. The ride ends only
// in a track volume a kart may be reset in (or at a landing), however long its time ran out
// before. The rocket carries a cork (pool 8 too), which stays on it. The owning machine sends
// the rocket's state; the others drive their copy from the newest state received, without
// gravity, contacts or rams of their own. Update thread.
#pragma once
#include "ai/AISplineTracker.h"
#include "ai/AITrackSpaceTrackerWorld.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileNetState.h"
#include "kart/component/KartEffects.h"

namespace game {

class CorkPowerupComponent;
class ProjectileWorld;
class TrackVolume;
struct ProjectileRayHit;

// "weapon.bottlerocket.*", read at each launch; absent values are 0.
struct BottleRocketTuning {
    float surfaceDistance = 0.0f; // m; the rocket starts 0.8 of it above the kart
    float topSpeed = 0.0f;        // m/s, the ride speed
    float acceleration = 0.0f;    // m/s^2 toward the ride speed
    float boostSpeedMult = 0.0f;  // ride speed factor while boosting
    float duration = 0.0f;        // s of ride
    float inAirCorrectionStrength = 0.0f;
    float boostStreamRadius = 0.0f;   // m behind the rocket
    float boostStreamMaxAngle = 0.0f; // degrees, the stream's full width
    float otherKartBoostFactor = 0.0f;
    float gravityMultiplier = 0.0f;
    float splineResetProjectMultiplier = 0.0f;
};
void loadBottleRocketTuning(BottleRocketTuning* out);

class BottleRocketPowerupComponent : public WeaponPowerupComponent, public KartCarrier {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BottleRocket", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kProbes = 3;
    static constexpr uint32_t kMaxHitKarts = 12;
    static constexpr float kProbeDepth = 2.0f;   // m below each probe point
    static constexpr float kHoverHeight = 1.0f;  // m above the ground
    static constexpr float kRiderDrop = 0.4f;    // the kart sits this far below the rocket
    static constexpr float kBoostSeconds = 0.5f;
    static constexpr float kJoinLookaheadNear = 5.0f;  // on a speed pad or sticky ground
    static constexpr float kJoinLookaheadFar = 30.0f;
    static constexpr float kLaunchRay = 5.0f;          // m down from the launch transform
    static constexpr float kGateCooldown = 0.8f;       // s from a shortcut-gate contact to the reset
    static constexpr float kJumpExtension = 1.0f;      // s of ride after a landing the time ran out before
    static constexpr float kGroundBlend = 0.2f;        // of the way to the desired horizontal velocity
    static constexpr float kRamReach = 2.0f;           // m around the rocket that counts as touching
    static constexpr float kEndMargin = 3.0f;          // m a ride ends inside the road's sides
    static constexpr float kEndStraightLength = 25.0f;  // m of road ahead whose heading a ride's end compares
    static constexpr uint32_t kEndLookAheadVolumes = 8; // at most this many volumes on
    static constexpr float kEndStraightCosine = 0.985f; // within about 10 degrees: the road runs straight
    static constexpr float kRocketSpacing = 2.5f;      // m two rockets keep between them
    static constexpr float kEndClearance = 4.0f;       // m from a rocket still riding that a ride ends
    static constexpr float kWorldGravity = 9.81f;      // m/s^2
    static constexpr uint32_t kLandingSteps = 10;
    static constexpr float kLandingStep = 0.2f;        // s per landing-prediction step

    BottleRocketPowerupComponent();

    bool spawnNeedsNoTransform() const override { return false; }
    void update(float timeStep) override;
    void onCollisionKart(Kart& kart) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    void detach() override { freeRider(); }
    void applyNetState(const network::NetMotionState& state) override { netFollower.addState(state); }
    // A ride ends only where its rider may be set down, never to make room in the pool.
    bool mayBeEvicted() const override { return rider == nullptr; }

    // KartCarrier: the rider's animation reached its fizz point; the rider touched `other`.
    void onReleasePointReached(Kart& kart) override;
    void onKartContact(Kart& kart, Kart& other) override;
    // A spline jump the rider entered: the rocket follows its path (once, not again while on it).
    void followSpline(Kart& kart, const PathSpline* path, float time) override;

    // The rider kart was placed at `transform` (race reset, recovery): the rocket moves with it.
    void moveWithKart(const qevo::QeMatrix4& transform);
    // A contact with a shortcut gate (normal toward the rocket, depth in m). Owner only.
    void onShortcutGateContact(const qevo::QeVector4& normal, float depth);
    // Puts the rider back on the track at the tracker's frame: at the rocket's distance along
    // the main spline, or (from a shortcut) the shortcut's start on the main spline plus
    // splineResetProjectMultiplier times the distance covered on the shortcut.
    void resetRiderToTrack(bool force);
    // Where the rocket in the air would come down: up to kLandingSteps steps of kLandingStep.
    bool predictLanding(qevo::QeMatrix4* out);
    // Tests fix the values; a launch then keeps them instead of reading the game values.
    void fixTuning(const BottleRocketTuning& values)
    {
        tuning = values;
        tuningFixed = 1;
    }

    qevo::QeMatrix4 getTransform() const;
    Kart* getRider() const { return rider; }
    CorkPowerupComponent* getCork() const { return cork; }
    AISplineTracker& getTracker() { return tracker; }
    BottleRocketTuning& editTuning() { return tuning; }

    // Ride state, public for the race figures and the tests.
    qevo::QeVector4 side = {1.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 forward = {0.0f, 0.0f, 1.0f, 0.0f};
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};   // the rocket body's, m/s
    qevo::QeVector4 correction = {0.0f, 0.0f, 0.0f, 0.0f}; // the in-air pull applied last frame
    qevo::QeVector4 groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    float timeLeft = 0.0f;   // s of ride left
    float rideSpeed = 0.0f;  // m/s the tracker is asked for
    float holdTimer = 0.0f;  // s; the ride speed counts as 0 meanwhile
    float boostTimer = 0.0f; // s of boost left
    float gateCooldown = 0.0f;
    float airTime = 0.0f;    // s since the rocket last touched the ground
    uint8_t grounded = 0;
    uint8_t wasGrounded = 0;
    uint8_t sticky = 0;
    uint8_t landingSteps = 0;  // points recorded by the last landing prediction
    uint32_t gateFades = 0;    // screen fades a gate contact gave
    uint32_t riderResets = 0;  // rider put back on the track
    uint32_t hitKartCount = 0;
    Kart* hitKarts[kMaxHitKarts] = {};

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const ProjectileWorld* world() const;
    const AISplineTrackerWorld* trackerWorld();
    void setTransform(const qevo::QeMatrix4& matrix);
    void placeOnLaunch(Kart& user);
    void mountRider(Kart& kart);
    void freeRider();
    void takeCork();
    void dropCork();
    bool probeLaunchSurface(const qevo::QeMatrix4& at, float* launchSpeed);
    void probeContacts();
    void hover();
    void steerGrounded(float dt);
    void steerInAir(float dt);
    void steerJump();
    void turnToward(const qevo::QeVector4& heading, float dt);
    void moveBody(float dt);
    void recoverFromFall();
    void placeRider();
    void followNetworkState();
    void sendNetworkState(float dt);
    void ramTouchingKarts();
    void keepApartFrom(const BottleRocketPowerupComponent& other);
    void applyBoostStream();
    // The ride may end here: the spot suits a freed kart and no rocket riding on stays beside it.
    bool rideMayEnd() const;
    bool spotSuitsFreedKart() const;
    // The time is up and the ride may end here, judged `depth` rockets deep into its neighbours.
    bool endsThisFrame(uint32_t depth) const;
    bool clearOfRidingRockets(uint32_t depth) const;
    static constexpr uint32_t kNeighbourDepth = 2;
    bool hasHit(const Kart& kart) const;
    TrackVolume* currentVolume() const;

    AITrackSpaceTrackerWorld raceTrack{nullptr, nullptr, nullptr}; // the race's, rebuilt at launch
    AISplineTracker tracker{nullptr};
    BottleRocketTuning tuning;
    ProjectileSendRate sendRate;      // the owner's sends
    ProjectileNetFollower netFollower; // another machine's states
    Kart* rider = nullptr;               // not owned; null when none rides
    CorkPowerupComponent* cork = nullptr; // not owned; the pool's
    uint8_t probeHit[kProbes] = {};
    uint8_t tuningFixed = 0;
    uint8_t riderRespawning = 0;
    uint8_t landingChecked = 0; // this stretch in the air was checked for a landing
    uint8_t waitsForLanding = 0; // the time ran out in a jump; it stands at kJumpExtension until the landing
};

} // namespace game
