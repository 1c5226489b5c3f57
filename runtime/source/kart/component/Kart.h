// The Kart component: makes a game object a drivable kart. It owns every per-kart block (motion,
// physics body, behaviours, handling) and joins the kart module's list in initialise, leaving it
// in onDeactivate. A kart driven on this machine reads its motion state for its speed; any other
// kart reads the replicated body velocity and the reversing byte of its control state.
// Update thread only. Every use of a missing service (no module, no world, no player) is
// skipped.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "game_event_structure/TrioDefinition.h"
#include "kart/component/KartBehaviour.h"
#include "kart/component/KartBehaviourKinds.h"
#include "kart/component/KartEffects.h"
#include "kart/driving/KartInput.h"
#include "kart/driving/KartLocomotion.h"
#include "kart/module/KartVisibility.h"
#include "kart/physics/IParentTransformListener.h"
#include "kart/physics/KartPhysics.h"
#include "kart/track/KartTrackProgress.h"
#include "kart/values/KartHandling.h"
#include "osd/kart/KartDamage.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cstdint>

namespace qevo {
class QeModelComponent;
struct QePhysicsContactReport;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class KartGameServices;
class KartModule;
class PathSpline;
class PowerupType;
class KartSkinComponent;
class Player;

// Sets the named material parameter of a model to `count` vectors when the model has it.
void setMaterialParameter(qevo::QeModelComponent* model, const char* name, const qevo::QeVector4* values,
                          uint32_t count);

// The steering wheel the driver turns: moves towards the negated steering target by
// 1 - 0.7^(60 dt) of the way each frame.
struct KartSteeringWheel {
    static constexpr float kMaxAngle = 0.47123894f; // 27 degrees
    static constexpr float kKeptPerSixtieth = 0.7f;

    // `steerInput` is clamped to -1..1.
    void update(float steerInput, float dt);

    float steer = 0.0f; // -1..1
    float angle = 0.0f; // radians
};

// One shadow blob's frame: the blob system's record.
struct KartBlob {
    qevo::QeVector4 centre;
    qevo::QeVector4 axes[2]; // forward, side
    float alpha;
    float halfSize[2];
    float atlas[4]; // left u, top v, right u, bottom v
    uint8_t active;
};

constexpr uint16_t kKartNoBlob = 0xffff;

class Kart : public qevo::QeGameComponent,
             public qevo::QePhysicsBodyListener,
             public qevo::QeITransformListener,
             public IParentTransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Kart", parent "GameComp"
    static constexpr uint32_t kMaxKarts = 12;
    static constexpr uint32_t kBehaviourCount = 11;
    static constexpr uint32_t kRaceModeTimeTrial = 8;

    explicit Kart(KartGameServices* services = nullptr);
    ~Kart() override;

    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The transform-listener and parent-transform-listener sub-objects; null for other ids.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    // The base's error is returned unchanged; otherwise 0 (missing parts are left unset).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    qevo::QEerrno onActivate() override;   // 0
    qevo::QEerrno onDeactivate() override; // leaves the kart module's list; 0

    // The world placed the object: the first call fixes the spawn transform.
    void onTransformChanged(const float* worldMatrix) override;
    // The physics world moved the body.
    void onStepped(qevo::QePhysicsBody* body) override;
    void onBodyMoved();
    // Only for a kart driven here: the parent's motion is carried into the motion block.
    void onParentTransformChanged(const qevo::QeMatrix4& previous, const qevo::QeMatrix4& current) override;

    // Places the kart with a clean race state; unless silent, sends "KARTRESETTRIGGERED".
    void resetForRace(const qevo::QeMatrix4& transform, bool silent);
    void resetForRestart(); // race restart, from the kart module
    void resetToStart();    // back to the spawn transform
    // Puts the kart back at lastGroundedTransform (the respawn sequence sets it to the chosen
    // point), set down on the ground below it, through the game's placement message.
    void placeAtRespawnPoint();
    // The kart transform, handed to the world object (which does not tell the kart back).
    void setWorldTransform(const qevo::QeMatrix4& transform);
    // The kart's frame (KartFrameUpdate.cpp): its blocks in a fixed order.
    void update(float dt);
    // Starts the boost waiting for the driver's boost animation; only the kart's animation event
    // calls it. Nothing without a pending boost or a player.
    void startPendingBoost();
    // The ghost state's checks: whether the kart must be ghosted and reset.
    bool needsReset() const;
    bool isAwaitingReset() const { return awaitingReset != 0; }
    void updateStateMachine(float dt);
    void updateMaterials(float dt);
    // The kart's collision groups of a normal race.
    void resetWheelCollision();
    // The body blob and the four wheel blobs from the blob system (kKartNoBlob where none is
    // free or there is no system), and their return.
    void takeBlobs();
    void releaseBlobs();
    // Visual frame (KartVisualFrame.cpp). The suspension's spring step, for a kart driven here.
    void updateVisualSuspension(const qevo::QeMatrix4& bodyMatrix, float dt);
    // Smoothing of cameraUp and visualOrientation, late in the frame.
    void updateVisualFrame(float dt);
    float getForwardDisplacement() const; // this frame's forward move; 0 in the air
    // Shows `transform` for `duration` s; replacing a running hold snaps the smoothed frame to it.
    void holdVisualTransform(const qevo::QeMatrix4& transform, float duration);
    // visualOrientation at the held position during a hold, else at the body's position.
    void getVisualTransform(qevo::QeMatrix4* out) const;
    // Placement reset (teleport arrival): no smoothing until the frame ends, up vectors and
    // orientation from the body, the ground state and motion reset, no ride.
    void resetVisualFrame();
    // Spline ride (KartSplineRide.cpp): rides `spline` (not owned; must outlive the ride) in
    // `rideTime` s, or at the kart's own speed when rideTime <= 0.
    void followSpline(const PathSpline* spline, float rideTime);
    void updateSplineRide(float dt);
    void clearSplineRide(); // the follower and its ride state; the ride flag stays

    // The player of the slot whose assigned kart index is this kart's index (the last of the
    // twelve that matches); null, and no link, for an unlisted kart.
    void bindPlayer();
    Player* getPlayer() const { return player; }
    bool isHuman() const;      // the player is a local or remote person
    bool isLocalHuman() const; // the player is a local person
    // The kart's message handler: a numbered message kind goes to the game audio's mapping.
    void onMessageKind(uint32_t kind);
    void setPlayer(Player* newPlayer) { player = newPlayer; }
    void setShielded(bool on) { shielded = on ? 1 : 0; }
    // The podium shows the kart as it stands: the display flag cleared and every display scale
    // back to 1.
    void resetPodiumDisplay();
    static constexpr uint32_t kDisplayScaleCount = 7;
    bool displayAltered = false;                   // the kart is shown other than it stands
    float displayScales[kDisplayScaleCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    void changeSuppressCount(bool decrement);
    // A computer driver's catch-up request: the request word, and the request value raised to at
    // least `value`. Both last the frame they are made in.
    void requestCatchUp(float value);
    static constexpr uint32_t kCatchUpRequestWord = 0x0A100000;
    uint32_t catchUpRequest = 0;
    float catchUpValue = 0.0f;
    // Applies a material (64-bit asset id) to the wheel parts "tyre_bl", "tyre_br", "tyre_fr",
    // "tyre_fl", "wheels_f", "wheels_b" of a model; parts the model lacks are skipped, a null
    // model does nothing.
    static void setWheelMaterial(qevo::QeModelComponent* model, uint64_t material, bool flag);
    // Copies each mesh's instance textures from the wheel material ("tyre" and "wheels" meshes)
    // or the body material (64-bit asset ids), and its instance vectors from the body material;
    // parameters a mesh lacks are skipped. Nothing without a loaded render model.
    static void setMaterialInstanceParameters(qevo::QeModelComponent* model, uint64_t bodyMaterial,
                                              uint64_t wheelMaterial);

    // A contact of one of the body's geometries, after a physics sub-step: every listener in slot
    // order, the normal turned to point the same way relative to the kart whichever geometry
    // came first.
    void onBodyContact(const qevo::QePhysicsContactReport& report, float value, int worldWord);
    // Puts T on the track surface below it (40 units down the track's up), lifted by
    // KartPhysics::setDownHeight; T is left as it is when nothing is hit.
    void snapTransformToGround(qevo::QeMatrix4& t);
    // Forwards to the physics block.
    uint32_t removeContactListener(KartContactListener function, void* data)
    {
        return physics.removeContactListener(function, data);
    }

    // The contact reaction installed in the physics block's listener slots.
    static void onContactReaction(Kart& kart, void* data, const KartContactInfo& contact);

    // Binds the handling record of the race's kart class named by the kart-info entry of
    // kartInfoIndex ("" without one), or "AI" when useAiRecord is set.
    void bindHandlingFromDatabase(bool useAiRecord);
    // A computer driver taking the kart binds the "AI" record; letting it go binds the kart's own
    // again (which is "AI" for a kart spawned as a computer player's).
    // Letting it go also drops the driver's top-speed scale.
    void bindComputerHandling(bool computerDriven)
    {
        bindHandlingFromDatabase(computerDriven || spawnedWithAiRecord);
        if (!computerDriven)
            driverTopSpeedScale = 1.0f;
    }
    // The top-speed scale of the class of the computer driver driving the kart (1 otherwise):
    // the driver raises the kart's speed limit by it, so the kart reaches its record's top speed
    // times this.
    void setDriverTopSpeedScale(float scale) { driverTopSpeedScale = scale; }

    // The speed the kart can reach: its handling record's top speed (with the player's top-speed
    // bonus) times its computer driver's class scale.
    float getTopSpeedFactor() const { return handling.getTopSpeed() * driverTopSpeedScale; }
    float getBoostedTopSpeed() const; // the top speed under a medium boost
    float getSpeed() const;           // signed forward speed
    // |speed| / top speed: clamped to [0, 1] when driven here, unclamped otherwise. 0 when the top
    // speed is 0.
    float getSpeedFraction() const;
    // The same against the reverse limit while reversing.
    float getDirectionalSpeedFraction() const;
    // speed / top speed clamped to [0, 1] when driven here (0 while reversing), else unclamped.
    float getForwardSpeedFraction() const;
    bool isReversing() const { return controlState[3] != 0; }

    // Replaces the motion block's world velocity (w 0); the next motion step derives the local
    // velocity from it. Power-ups and kart-to-kart pushes.
    void setExternalVelocity(const qevo::QeVector4& v);
    // A track-side mover touching the kart: the hazard slow-down for kMoverSlowTime (every frame
    // of contact renews it), and the push away from the mover's shape at `strength` units/s,
    // level with the ground (nothing when the kart sits at the shape's centre).
    static constexpr float kMoverSlowTime = 0.5f; // s
    void applyMoverSlow();
    void pushBackFromMover(const qevo::QeVector4& shapeCentre, float strength);
    // The graph "kart_collision.karttoworld.xz_impact_to_speed" at the speed fraction, clamped to
    // [0, 1] (KartWorldCollision.cpp).
    float getXzImpactToSpeed(float speedFraction) const;
    // The speed without the push still pending in the motion block, for the computer drivers.
    float getSpeedBeforePush(float dt) const;
    void getBodyTransform(qevo::QeMatrix4* out) const { physics.getBodyMatrix(out); } // identity without a body
    // The "Use" and "Drop" actions (KartPowerupHolder.cpp), called each frame with the pressed
    // edge: fire or ready the held power-up, drop a team pickup, or honk the horn.
    void onUsePressed(bool pressed);
    void onDropPressed(bool pressed);
    // A held power-up may fire: the race runs and nothing (reset ghost, shield, hit reaction,
    // weapon hold, rocket, teleport, damage animation, a safety car out) holds it back.
    bool canUsePowerup() const;
    void honkHorn();        // "HONKHORN" and the horn flag, only where the kart is simulated
    void recallSafetyCar(); // a second safety car: the one out leaves, this one is discarded

    // Hit reactions (KartHitReactions.cpp). Puts the kart in the bubble of a power-up kind:
    // nothing while bubbled or while its bubble request runs; else the bubbled hit reaction,
    // the bubble state and timers, the dust burst, a pending boost announced and dropped, the
    // bubble rumble and the bubble shell of the kind shown.
    void enterBubble(uint32_t kind);
    // The shell a bubble of a power-up kind shows: 0 homing, 1 ricochet, 2 any other.
    static uint32_t bubbleShellOfKind(uint32_t kind);
    // Gives a named effect to the kart's camera; nothing without one.
    void triggerCameraEffect(const char* name);
    // Hit-reaction kind 1 with the hit-reaction time and power-up lock of a normal hit, or of a
    // bubble hit when `bubbled`.
    void startHitReaction(bool bubbled);

    // The debug text block of the driving state (KartModuleDebug.cpp): formatted into `out`
    // (the length written), and drawn with a shadow through the services' debug text.
    uint32_t formatDebugText(char* out, uint32_t bytes) const;
    void drawDebugText() const;

    // Behaviour n (1-11, in construction order); null outside.
    KartBehaviour* getBehaviour(uint32_t n);

    // Ownership and links.
    KartGameServices* owner;                          // the game's services; not owned, may be null
    qevo::QeWorldObjectComponent* worldObject = nullptr; // the object's root, set at initialise
    qevo::QePhysicsWorld* physicsWorld = nullptr;
    uint8_t instanceId[16] = {};
    Player* player = nullptr;                          // not owned
    qevo::QeModelComponent* modelComponent = nullptr;  // sibling "Model"; may be null
    KartSkinComponent* skinComponent = nullptr;        // sibling; may be null
    uint64_t bodyMaterialId = 0;  // "materialUri" (asset id), copied into the model at activation
    uint64_t wheelMaterialId = 0; // "WheelMaterialURI"
    int kartInfoIndex = 0;
    bool spawnedWithAiRecord = false; // "aiOverride": the kart's own handling record is "AI"
    float driverTopSpeedScale = 1.0f; // see setDriverTopSpeedScale
    TrioDefinition trioData = {}; // the player's trio, copied when the race's spawners have run

    // Transforms.
    qevo::QeMatrix4 bodyOffset;      // kart transform = bodyOffset x body matrix
    qevo::QeMatrix4 startTransform;  // from the first onTransformChanged
    qevo::QeMatrix4 kartTransform;
    qevo::QeMatrix4 renderTransform;
    uint8_t firstTransformPending = 1;

    KartHandling handling;
    KartLocomotion locomotion;
    KartPhysics physics;
    KartInput input;
    uint8_t controlState[4] = {}; // byte 3: reversing

    // Behaviours 1-11, in construction order.
    KartPowerupHolder powerupHolder;
    KartHudMarker hudMarker;
    KartDamage damage;
    KartFuelTank fuelTank;
    KartFlagMember flagHolder;
    KartRacingLineBattery racingLineBattery;
    KartCarriedHat carriedHat;
    KartTutorialHints tutorialHints;
    KartPowerupWarning powerupWarning;
    KartStateMachine stateMachine;
    KartMaterialState materialState;

    // Frame-update blocks.
    KartSteeringWheel steeringWheel;
    KartTrackProgress trackProgress;
    KartPositionTracker positionTracker;
    KartVfx vfx;
    KartAudio audio;
    qevo::QeModelComponent* driverModels[3] = {}; // the driver's model, head and helmet; may be null
    KartCarrier* bottleRocket = nullptr;          // what carries the kart now; not owned
    uint32_t playerSlot = kMaxKarts;              // the bound player's slot; 12 none

    // Shortcut gates: the kart holds the shortcut item (gates open for it), and a gate is open
    // for it now.
    uint8_t shortcutItem = 0;
    uint8_t gatePass = 0;

    // Network.
    bool locallyDriven = false;
    uint8_t aiDriven = 0;
    uint8_t resetCount = 0; // 2 bits, the net sequence
    uint8_t idleKickFlagged = 0;
    uint8_t idleReported = 0;
    uint8_t idleFromNetwork = 0;
    float facingBackwardsTime = 0.0f;

    uint32_t teamModifierBits = 0;

    // Visibility, written by the kart module's pre-pass.
    uint8_t visibleInAnyView = 0;
    float nearestViewDistance = kKartNoViewDistance;
    float nearestHiddenViewDistance = kKartNoViewDistance;
    KartViewFlags appliedView = {1, 0, 0};

    // Statistics.
    float lifeTime = 0.0f;
    float statsTime = 0.0f;
    float opponentCountdown[kMaxKarts];

    uint8_t justRestarted = 0;
    uint8_t shielded = 0; // jammed: no power-up may fire (Static)
    const void* currentRepair = nullptr; // the repair object working on the kart; null when none
    uint8_t repairing = 0;               // a repair runs and has not yet mended the damage
    // Power-up effects on the kart: the DRS running on it (not owned), whether weapons may hit
    // it (cleared while a repair runs), the DRS flap shown, and the Static effect bits (0x4 the
    // user, 0x2 a jammed kart).
    PowerupType* activeDrs = nullptr;
    uint8_t canBeHit = 1;
    uint8_t drsFlap = 0;
    uint32_t staticEffectBits = 0;
    uint32_t suppressCount = 0;
    uint8_t onPodium = 0;
    // Race reactions: +1 for a player this kart overtook, -1 for one that overtook it (by player
    // slot); the wet weather this kart's power-up started and whether the weather slows it.
    float overtakeTable[kMaxKarts] = {};
    uint8_t startedWetWeather = 0;
    uint8_t wetWeatherAffected = 0;
    uint8_t wetWeatherSheltered = 0; // on the team of a wet weather's user: no rain here
    uint8_t onTrackObject = 0;
    uint8_t rocketRide = 0;
    uint8_t inBubble = 0;
    uint8_t touchingKart = 0; // set by the ground pass, cleared at the end of the frame
    uint8_t bubbleShown = 0;
    uint8_t bubbleHold = 0;
    int32_t bubbleShell = -1; // the shell shown: 0 homing, 1 ricochet, 2 trap; -1 none
    float chainedHitTime = 0.0f; // s since the last hit of a chain; a new hit clears it
    float hitReactionRemaining = -1.0f;
    uint32_t boostKind = 0;
    float boostRemaining = 0.0f;
    float boostElapsed = 0.0f;
    uint32_t pendingBoost = 0;      // a boost code waiting for the boost animation; 0 none
    float boostRequestClock = 0.0f; // s since the last accepted boost request
    uint32_t bubbleKind = 0;
    float bubbleTime = 0.0f;        // s in a bubble or teleport
    float bubbleReleaseTime = 0.0f; // s since the bubble started letting go
    uint8_t teleporting = 0;
    uint8_t awaitingReset = 0;
    uint8_t inSlipstream = 0;
    uint8_t forcedKersActive = 0;
    uint8_t hornPressed = 0;  // carried in the next network pedal record, whose sending clears it
    uint8_t powerupFired = 0; // the next gesture sound stays silent
    uint8_t weaponHeld = 0;   // a weapon holds the kart: no power-up use, no fuel burn
    // Weapon aiming: mode 0 launches projectiles from the body onto the ground ahead, mode 1
    // along the forward axis of `aimFrame` (an aimed shot); other modes leave the ground contact
    // as the launch found it.
    uint8_t aimMode = 0;
    qevo::QeMatrix4 aimFrame = {};
    // The energy projectile's marks on its user: the driver's firing pose (state 2 while a
    // bubble flies, 18 once its last burst went off; `poseOn` and the bursts the pose shows),
    // the firing flag, and the near flag while its burst would reach another kart.
    struct DriverFiringPose {
        uint32_t state = 0;
        uint8_t poseOn = 0;
        uint32_t burstsLeft = 0;
    } driverFiring;
    uint8_t energyFiring = 0;
    uint8_t energyNear = 0;
    uint8_t splineJump = 0;
    uint8_t splineRequested = 0;
    uint8_t instantFlag = 0;        // the visual frame places the kart without smoothing
    float jumpAirTime = 0.0f;

    // Rough ground.
    uint8_t roughGroundPending = 0; // a surface reported rough ground since the last frame
    uint8_t wasOnRoughGround = 0;
    uint32_t roughWheelCount = 0;

    // Saved every five seconds on the ground.
    float safeTransformTime = 5.0f;
    qevo::QeMatrix4 lastGroundedTransform;

    // Visual frame.
    qevo::QeVector4 cameraUp = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeQuaternion visualOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeMatrix4 heldTransform = {};
    float holdTimer = 0.0f; // s left of the hold; 0 none
    qevo::QeVector4 suspensionUp = {0.0f, 1.0f, 0.0f, 0.0f}; // the displayed up (unit)
    qevo::QeVector4 suspensionState = {};                   // its spring state

    // Spline ride: the path ridden (splineJump is the ride flag, splineRequested the follower's).
    const PathSpline* splineFollower = nullptr; // not owned; null when not riding
    float rideTime = 0.0f;                      // s; <= 0 at the kart's own speed
    float rideT = 0.0f;                         // 0 to 1 along the spline
    float rideSpeed = 0.0f;                     // world units per second
    uint8_t rideStarted = 0;
    qevo::QeVector4 rideOffset = {};            // kart position - spline point
    qevo::QeVector4 rideLateralAxis = {};

    // Shadow blobs of the blob system; kKartNoBlob is never updated.
    uint16_t bodyBlob = kKartNoBlob;
    uint16_t wheelBlobs[4] = {kKartNoBlob, kKartNoBlob, kKartNoBlob, kKartNoBlob};

    // Visibility as last applied.
    uint8_t appliedShown = 1;
    uint8_t appliedVisible = 0;
    uint8_t appliedNear = 0;

    // Race results: out of the race (eliminated or left), and one mark per opponent kart that
    // the race sets (-1: unset). At the finish a local human's statistic 11 counts the set marks.
    uint8_t deactivated = 0;
    int32_t opponentMarks[kMaxKarts] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    void countOpponentMarks();

    // Boosts, the modifier stack and team modifiers (KartBoosts.cpp, KartModifiers.cpp).
    // Boost codes: low byte the kind (1 short, 2 medium, 4 long, 0x10 tiny, 0x20 start line),
    // higher bits the source; kinds compare by their number.
    static constexpr uint32_t kFullStrengthBoost = 0xa100000;
    // The one entry of every boost: starts it, queues it behind the boost animation or upgrades
    // a queued one. Lost while in a bubble, on a rocket, teleporting or taking damage.
    void requestBoost(uint32_t code);
    // Extends the boost timers to the duration of the code's kind; never shortens. 0: nothing.
    void startBoostTimer(uint32_t code);
    void startFullStrengthBoost(float seconds);
    // The start-line outcomes 0, 1 and 2 of the kart action message.
    void onNormalStart();
    void onStartBoost();
    void onWheelSpinStart();
    void applyKartAction(uint32_t action); // 0, 1 or 2; anything else is ignored
    // The frame's modifier work: timers and factors, the debug team modifier, the jump boost, the
    // slipstream charge and the forced KERS.
    void updateModifiers(float dt);
    void updateTeamModifierDebug();
    void updateJumpBoost(float dt);
    void updateSlipstreamCharge(float dt);
    // The slipstream race system's switch: the flag, and on a switch-on a fresh charge with the
    // racing player's rumble and screen effect; a switch-off stops the rumble.
    void setSlipstreaming(bool on);
    void updateForcedKers(float dt);
    float hazardTime = 0.0f;
    float wheelSpinTime = 0.0f;
    float boostSinceStart = 0.0f;
    float boostCountdown = 0.0f; // stops at 0
    float boostBlend = 0.0f;     // 0 to 1
    float boostForcedMaxSpeed = -1.0f;
    uint32_t boostFrameCount = 0;
    uint32_t lastBoostRequest = 0;
    uint8_t boostFirstFrame = 0;
    uint8_t boostHold = 0;
    uint8_t slipstreamChargeAwarded = 0;
    uint32_t hitReactionKind = 0; // 0 none, 1 normal, 2 bubbled
    float hitReactionTime = 0.0f;
    float powerupDisableTime = 0.0f;
    float airTime = 0.0f;
    float airTimeOffThrottle = 0.0f;
    float throttleAfterLanding = 0.0f;
    float groundTime = 0.0f;
    uint8_t jumpLock = 0;
    float forcedKersTime = 0.0f;
    float slipstreamChargeTime = 0.0f;
    uint32_t slipstreamColour = 0; // 0xAARRGGBB of the charge level, for the slipstream model
    // Set at each boost start: the race's boost setting, for a kart driven here.
    uint8_t boostRuleFlag = 0;
    uint32_t boostChainCount = 0; // cleared at each boost start
    uint32_t strongestBoost = 0;  // the code of the highest kind started so far

    // Fire holds of the team modifiers, for a local human kart.
    void updateFireHolds(float dt);
    uint8_t fireHeldBefore = 0;  // the input's fireHeld at the last fire-hold update
    uint8_t holdPressed = 0;     // a hold fired the power-up: the press lasts one holder update
    uint8_t bonanzaUsed = 0;
    uint8_t holdConsumed = 0;

private:
    void resolveKartInfo(qevo::QeGameObjectBuildContext& context, const char** teamKey);
    // The frame's steps (KartFrameUpdate.cpp).
    void updateDrivers();                    // who drives the kart this frame
    void updateDriverControls(float dt);     // steering wheel and pedal bytes, driven here
    void updateRoughGround();                // gesture, report and rumble of rough ground
    void followBody(float dt);               // the kart transform from the body's
    void updateMovement(float dt);           // the motion step or the spline ride
    void updateBlocks(float dt);             // shadows, sound, behaviours, effects
    void saveGroundedTransform(float dt);    // every five seconds on the ground
    void updateBubbleExit();
    void updateVisibility();                 // model, skin and effects shown or hidden
    void endTrackContactFrame();
    void endCarriedFrame();
    void updateLocalPlayer(float dt);        // idle, power-up warning, statistics
    void updateIdle(float dt);
    void updateStatistics(float dt);
};

} // namespace game
