/*
 * Drives the safety car from launch to reset as a queue of states, each run with an enter, an
 * update and an exit phase. Every update takes at most one queued state, then probes the ground,
 * ends or pushes what the car touches, slows nearby karts, lets the state set speed and velocity,
 * and finally moves the transform that the body and the models copy. The owning machine makes the
 * driving decisions; other machines get state changes by message or from their own teleport
 * animation. The animation's events advance the teleport, so charging and reappearing wait for
 * them. The lap count and track distance together give the race distance that is compared with the
 * leader's.
 */
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValueDivide.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

namespace game {

using namespace qevo;

namespace {

// Returned by tuning() while there is no weapons system, so callers can use the reference without
// a test.
const SafetyCarTuning s_noTuning;

// Below this squared length a velocity gives no heading (2^-46).
// A bone of a rig by its name's two parts, letter case ignored; -1 when absent.
int32_t findRigBone(const QeRnSkeleton* rig, const char* prefix, const char* suffix)
{
    // The longest name searched for here, "bone_driver_attach_bone", has 23 characters and fits
    // with its terminator.
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "%s%s", prefix, suffix);
    for (uint32_t bone = 0; rig != nullptr && bone < rig->getBoneCount(); ++bone) {
        const char* name = rig->getBoneEntry(bone);
        if (name != nullptr && strcasecmp(name, wanted) == 0)
            return int32_t(bone);
    }
    return -1;
}

// A bone's transform in its pose's model space, from the local set.
QeTransform poseModelTransform(const QeRnSkeletonPose& pose, int32_t bone)
{
    // Starts with the bone's own local transform and multiplies each parent on from the left until
    // the root, whose parent index is negative.
    QeTransform model = pose.local[bone];
    for (int32_t up = pose.getSkeleton()->parents[bone]; up >= 0; up = pose.getSkeleton()->parents[up])
        QeTransform::multiply(&model, pose.local[up], model);
    return model;
}

constexpr float kSeatRoll = 3.14159265f;
constexpr float kSeatTurn = 1.5707963f;
const QeVector4 kSeatPosition = {-0.45f, 0.2f, 0.0f, 0.0f};

// The indices follow the wheel order of findWheelBones(): fl, fr, br, bl. Changing that order
// means changing this test.
bool isRightWheel(uint32_t wheel)
{
    return wheel == 1 || wheel == 2; // fr, br
}

constexpr float kNoHeadingSquared = 1.4210855e-14f;
constexpr float kPlaneEpsilon = 1.1920929e-7f;
constexpr uint32_t kCornerCount = 4;
const QeVector4 s_corners[kCornerCount] = {
    {-1.0f, 0.5f, 1.0f, 0.0f}, {1.0f, 0.5f, 1.0f, 0.0f}, {-1.0f, 0.5f, -1.0f, 0.0f}, {1.0f, 0.5f, -1.0f, 0.0f}};
constexpr float kCornerRayLength = 2.0f;
constexpr float kTeleportGroundRay = 10.0f;
constexpr float kBoostProbeAbove = 0.5f;
constexpr float kBoostProbeBelow = 2.0f;
constexpr float kOwnerRpmScale = 12500.0f;
constexpr float kOwnerRpmIdle = 4500.0f;
constexpr float kInitialTravelStandingSpeed = 10.0f;
constexpr uint32_t kMaxOverlaps = 16;
const char* const s_stateTexts[kSafetyCarStateCount] = {
    "State: InitialTravel", "State: TeleportCharging", "State: Skipping", "State: Rematerialising",
    "State: Chasing",       "State: Catchup",          "State: Ahead"};

float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Moves from the frame's origin along its rows, so the local x, y and z are metres along side, up
// and forward as long as the rows have unit length.
QeVector4 pointInFrame(const QeMatrix4& frame, const QeVector4& local)
{
    QeVector4 p = frame.row[3];
    p = qeVec4AddPoint(p, qeVec4Scale(frame.row[0], local.x));
    p = qeVec4AddPoint(p, qeVec4Scale(frame.row[1], local.y));
    return qeVec4AddPoint(p, qeVec4Scale(frame.row[2], local.z));
}

// A kart without a player or race data counts as still racing, so the slow zone applies to it;
// isProtected() answers false for the same kart, so it can be hit.
bool isRacing(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player == nullptr || player->raceData == nullptr || player->raceData->finished == 0;
}

bool isProtected(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->raceData != nullptr && player->raceData->immune != 0;
}

} // namespace

const char* safetyCarStateText(int32_t state)
{
    return state >= 0 && state < kSafetyCarStateCount ? s_stateTexts[state] : nullptr;
}

const QeObjectTypeInfo SafetyCarPowerupComponent::typeInfo("SafetyCar", "SafetyCarPowerupComponent",
                                                           &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* SafetyCarPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

SafetyCarPowerupComponent::SafetyCarPowerupComponent()
{
    kind = kWeaponSafetyCar;
    qeMatrixIdentity(&transform);
}

const SafetyCarTuning& SafetyCarPowerupComponent::tuning() const
{
    return system != nullptr ? system->getSafetyCarTuning() : s_noTuning;
}

const ProjectileWorld* SafetyCarPowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

const ProjectileTrack* SafetyCarPowerupComponent::track() const
{
    const ProjectileWorld* queries = world();
    return queries != nullptr ? queries->getTrack() : nullptr;
}

float SafetyCarPowerupComponent::trackLength() const
{
    const ProjectileTrack* t = track();
    return t != nullptr ? t->getLength() : 0.0f;
}

// The racers in kart order: the use's other karts with its user put back at its own index.
uint32_t SafetyCarPowerupComponent::gatherRacers(Kart** out) const
{
    // The user goes back in at its own index: with user index 2 and targets A, B, C the result is
    // A, B, user, C. An index at or past the target count puts the user last. Null targets are
    // left out and shift those after them. applySlowZone() uses the position in this list as a bit
    // number, so the order matters beyond the loop.
    const PowerupUseRequest& request = getUseRequest();
    uint32_t count = 0;
    const uint32_t targets = request.targetCount < PowerupUseRequest::kMaxTargets ? request.targetCount
                                                                                  : PowerupUseRequest::kMaxTargets;
    for (uint32_t i = 0; i <= targets && count < kMaxKarts; ++i) {
        if (request.user != nullptr && i == (request.userIndex < targets ? request.userIndex : targets))
            out[count++] = request.user;
        if (i < targets && request.targets[i] != nullptr && count < kMaxKarts)
            out[count++] = request.targets[i];
    }
    return count;
}

QeVector4 SafetyCarPowerupComponent::kartPosition(const Kart& kart) const
{
    return trapKartPosition(kart);
}

float SafetyCarPowerupComponent::kartRaceDistance(const Kart& kart) const
{
    return kart.trackProgress.totalDistance;
}

float SafetyCarPowerupComponent::kartTrackDistance(const Kart& kart) const
{
    // Distance within the lap, measured by locating the kart on the track; 0 without a track or
    // when the kart cannot be located.
    const ProjectileTrack* t = track();
    ProjectileTrackPlace place;
    return t != nullptr && t->locate(kartPosition(kart), &place) ? place.distance : 0.0f;
}

// Past the line when the landing's distance in the lap lies more than half a lap below the
// leader's (the leader's own distance did not wrap).
bool SafetyCarPowerupComponent::landedPastTheLine(const QeVector4& position, float leaderLapDistance) const
{
    const ProjectileTrack* t = track();
    ProjectileTrackPlace place;
    if (t == nullptr || !t->locate(position, &place))
        return true; // nowhere to measure: the count stands as carried
    // With a lap of 1000 and the leader at 980, a landing at 10 gives 970, more than 500, so the
    // line was crossed; a landing at 995 gives -15, so it was not.
    return leaderLapDistance - place.distance > 0.5f * trackLength();
}

// ---- launch, kill, reset -------------------------------------------------------------------

void SafetyCarPowerupComponent::onLaunch()
{
    const PowerupUseRequest& request = getUseRequest();
    user = request.user;
    // Requests left from an earlier use are dropped together with their twin marks; a stale mark
    // would swallow the first matching request of this use.
    pendingCount = 0;
    for (uint8_t& twin : twinPending)
        twin = 0;
    if (system != nullptr)
        ++system->editSafetyCarFigures().launches;
    // The order matters from here: the looks reach the model spawner through the user, the initial
    // velocity needs the forward axis set by placeAtUser(), and the tracker attaches at the placed
    // position.
    bindLooks();
    if (user != nullptr) {
        lapCount = int32_t(user->trackProgress.lapCount);
        raceDistance = user->trackProgress.totalDistance;
        previousTrackDistance = user->trackProgress.lapDistance;
        placeAtUser();
        setInitialSpeed();
    }
    teleportTimer = tuning().teleportTimer;
    tracker.reset();
    tracker.attach(track(), transform.row[3]);
    teleportCount = 0;
    slowedKarts = 0;
    setPlayersFlag(true);
    // With no current state, the first enterNextState() runs the enter phase of the initial travel
    // without an exit before it.
    currentState = kSafetyCarNoState;
    pendingStates[pendingCount++] = kSafetyCarInitialTravel; // no message: every machine launches it
}

void SafetyCarPowerupComponent::placeAtUser()
{
    QeMatrix4 frame;
    trapKartFrame(*user, &frame);
    // The kart's axes are brought to unit length, so the launch offsets are true distances and the
    // car's transform carries no scale.
    for (uint32_t i = 0; i < 3; ++i)
        frame.row[i] = normalisedVector(frame.row[i]);
    frame.row[3] = pointInFrame(frame, QeVector4{0.0f, kLaunchAbove, kLaunchAhead, 0.0f});
    setTransform(frame);
}

void SafetyCarPowerupComponent::setInitialSpeed()
{
    QeVector4 v = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const ProjectileWorld* queries = world()) {
        QeMatrix4 body;
        queries->getKartMotion(*user, &body, &v);
    }
    const float squared = qeVec3Dot(v, v);
    // A user standing still gives speed 1, so the car starts with a velocity that has a direction.
    // The kart's motion supplies only the amount; the direction is the car's own forward axis.
    speed = squared > kNoHeadingSquared ? std::sqrt(squared) : 1.0f;
    velocity = qeVec4Scale(transform.row[2], speed);
}

void SafetyCarPowerupComponent::setPlayersFlag(bool value)
{
    Kart* racers[kMaxKarts];
    const uint32_t count = gatherRacers(racers);
    for (uint32_t i = 0; i < count; ++i) {
        Player* player = racers[i]->getPlayer();
        // Set for the gathered racers at launch and cleared at the kill; racers without race data
        // are passed over.
        if (player != nullptr && player->raceData != nullptr)
            player->raceData->safetyCar = value ? 1 : 0;
    }
}

void SafetyCarPowerupComponent::setTransform(const QeMatrix4& matrix)
{
    transform = matrix;
    transform.row[3] = matrix.row[3].toPoint();
    wheelReference = transform.row[3]; // a jump moves the wheels' reference with the car
    setPosition(transform.row[3]);
}

void SafetyCarPowerupComponent::renew()
{
    if (system != nullptr)
        system->restartCleanup(*this);
}

QEerrno SafetyCarPowerupComponent::onActivate()
{
    const QEerrno err = WeaponPowerupComponent::onActivate();
    // An already set network is kept. The search runs whatever the base class returned, while the
    // physics body is made only after a successful activation.
    if (network == nullptr && parent != nullptr)
        setNetwork(static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo)));
    if (err == QE_OK && system != nullptr)
        createBody(system->getPhysicsWorld());
    return err;
}

void SafetyCarPowerupComponent::createBody(QePhysicsWorld* physicsWorld)
{
    // Without room for the body the car still drives; only the trigger zones miss it.
    if (body.create(physicsWorld, parent != nullptr ? static_cast<void*>(parent) : static_cast<void*>(this)) != QE_OK)
        qeTrace("SafetyCar: no room for the car's body\n");
}

void SafetyCarPowerupComponent::followSpline(const PathSpline* path, float time)
{
    // Only the owner steers, and a path already being followed is ignored, so passing the same
    // trigger again does not restart it.
    if (path == nullptr || !isLive() || !isOwner() || tracker.path == path)
        return;
    tracker.startPath(path, time);
    // Counted only when the tracker holds a path afterwards, because it may have refused this one.
    if (tracker.path != nullptr && system != nullptr)
        ++system->editSafetyCarFigures().jumps;
}

void SafetyCarPowerupComponent::bindLooks()
{
    // The spawner is reached through the launching kart, so a car without a user gets no driver or
    // helmet. The driver's network can be fetched only after the bind has spawned the driver.
    KartGameServices* services = user != nullptr ? user->owner : nullptr;
    QeModelComponent* model =
        parent != nullptr ? static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo)) : nullptr;
    looks.bind(parent, model, services != nullptr ? services->getModelSpawner() : nullptr);
    if (driverNetwork == nullptr)
        setDriverNetwork(looks.getDriverNetwork());
}

QEerrno SafetyCarPowerupComponent::onDeactivate()
{
    // Both networks hold callbacks with this object's address, so they are detached first; the
    // driver's also belongs to the object that the release despawns.
    setNetwork(nullptr);
    setDriverNetwork(nullptr);
    looks.release();
    body.destroy();
    return WeaponPowerupComponent::onDeactivate();
}

void SafetyCarPowerupComponent::setNetwork(QeMorphemeComponent* newNetwork)
{
    // The old network loses its listener and callback before the pointer changes, otherwise it
    // would go on calling this object.
    if (network != nullptr) {
        network->removeListener(QeMorphemeListener{&onNetworkEventListener, this});
        network->setEventCallback(nullptr, nullptr);
    }
    network = newNetwork != nullptr && newNetwork->getInstance() != nullptr ? newNetwork : nullptr;
    networkRequest = 0;
    // A network that cannot take the listener is dropped altogether: its events drive the teleport
    // states, and without them the car would stay in charging. playAnimation() then falls back on
    // the built-in timeline.
    if (network != nullptr && network->addListener(QeMorphemeListener{&onNetworkEventListener, this}) != QE_OK)
        network = nullptr;
    if (network != nullptr)
        network->setEventCallback(&onCarPose, this);
    // Also run without a network, which resets the bone indices to -1 so that poseWheel() leaves
    // the pose alone.
    findWheelBones();
}

void SafetyCarPowerupComponent::findWheelBones()
{
    static const char* const s_wheelNames[kWheelCount] = {"fl", "fr", "br", "bl"};
    const QeRnSkeleton* rig = network != nullptr ? &network->getSkeleton() : nullptr;
    for (uint32_t wheel = 0; wheel < kWheelCount; ++wheel) {
        hubBones[wheel] = findRigBone(rig, "bone_hub_", s_wheelNames[wheel]);
        wheelBones[wheel] = findRigBone(rig, "bone_wheel_", s_wheelNames[wheel]);
    }
}

void SafetyCarPowerupComponent::onCarPose(void* user, QeRnSkeletonPose&, const QeVector4&, const QeQuaternion&)
{
    static_cast<SafetyCarPowerupComponent*>(user)->spinWheels();
}

void SafetyCarPowerupComponent::setDriverNetwork(QeMorphemeComponent* newNetwork)
{
    if (driverNetwork != nullptr)
        driverNetwork->setEventCallback(nullptr, nullptr);
    driverNetwork = newNetwork != nullptr && newNetwork->getInstance() != nullptr ? newNetwork : nullptr;
    // Indices from the previous rig are discarded; the next seatDriver() searches the new one.
    bodyBone = driverAttachBone = -1;
    if (driverNetwork != nullptr)
        driverNetwork->setEventCallback(&onDriverPose, this);
}

void SafetyCarPowerupComponent::onDriverPose(void* user, QeRnSkeletonPose&, const QeVector4&, const QeQuaternion&)
{
    static_cast<SafetyCarPowerupComponent*>(user)->seatDriver();
}

// The seat turns the attach bone by (pi, 0, pi/2); a rig with the older attach bone's name
// takes a quarter turn only.
bool SafetyCarPowerupComponent::findSeatBones()
{
    const QeRnSkeleton* carRig = network != nullptr ? &network->getSkeleton() : nullptr;
    const QeRnSkeleton* driverRig = &driverNetwork->getSkeleton();
    bodyBone = findRigBone(carRig, "bone_body_01", "");
    qeTransformFromEuler(&seatOffset, QeVector4{kSeatRoll, 0.0f, kSeatTurn, 0.0f});
    driverAttachBone = findRigBone(driverRig, "bone_driver_attach_bone", "");
    if (driverAttachBone < 0) {
        // Replaces the offset computed above, since the turn depends on which bone the rig has.
        // The position is written last because it is the same for both.
        driverAttachBone = findRigBone(driverRig, "driver_attach_bone", "");
        qeTransformFromYaw(&seatOffset, kSeatTurn);
    }
    seatOffset.position = kSeatPosition;
    return bodyBone >= 0 && driverAttachBone >= 0;
}

void SafetyCarPowerupComponent::seatDriver()
{
    if (driverNetwork == nullptr)
        return;
    if ((bodyBone < 0 || driverAttachBone < 0) && !findSeatBones()) {
        // The bones are missing, so the driver's network is switched off and stops posing each
        // frame; this avoids repeating the failed search on every pose.
        driverNetwork->setEnabled(false);
        driverNetwork->setPoseEveryFrame(false);
        return;
    }
    const QeRnSkeletonPose* carPose = network != nullptr ? network->getPose() : nullptr;
    QeRnSkeletonPose* driverPose = driverNetwork->getPose();
    if (carPose == nullptr || driverPose == nullptr || uint32_t(bodyBone) >= carPose->getBoneCount() ||
        uint32_t(driverAttachBone) >= driverPose->getBoneCount())
        return;
    QeTransform target, parentInverse;
    // The target is the body bone times the seat offset, in the car's model space. Car and driver
    // are placed with the same transform, so this is also the driver's model space and needs no
    // trip through the world.
    QeTransform::multiply(&target, poseModelTransform(*carPose, bodyBone), seatOffset);
    const int32_t parent = driverPose->getSkeleton()->parents[driverAttachBone];
    if (parent >= 0) {
        // The pose stores transforms relative to the parent bone, so the parent's model transform
        // is taken out again; a root bone takes the target as it is.
        qeTransformInverse(&parentInverse, poseModelTransform(*driverPose, parent));
        QeTransform::multiply(&target, parentInverse, target);
    }
    driverPose->local[driverAttachBone] = target;
    // Only the local set is marked valid, because what was derived from it before the change no
    // longer fits.
    driverPose->flags = QeRnSkeletonPose::kLocalValid;
}

void SafetyCarPowerupComponent::playAnimation(uint32_t request)
{
    // Only one of the two plays: when the network accepts the request the function returns, so the
    // timeline does not deliver the same events a second time.
    if (network != nullptr && network->sendRequest(int32_t(request), true)) {
        networkRequest = request;
        return;
    }
    animation.sendRequest(request);
}

void SafetyCarPowerupComponent::onNetworkEventListener(void* user, const QeMorphemeEvent& event)
{
    static_cast<SafetyCarPowerupComponent*>(user)->onNetworkEvent(event.userId);
}

void SafetyCarPowerupComponent::onNetworkEvent(uint32_t event)
{
    // An event counts only while the animation it belongs to is the one last requested. After a
    // reset the request is 0, so the events of the reappearance sent there change nothing.
    const bool disappearing = networkRequest == SafetyCarAnimation::kDisappear &&
                              event >= SafetyCarAnimation::kHideTyres && event <= SafetyCarAnimation::kHideHelmet;
    const bool reappearing = networkRequest == SafetyCarAnimation::kReappear &&
                             event >= SafetyCarAnimation::kShowTyres && event <= SafetyCarAnimation::kShowHelmet;
    if (!isActive() || !(disappearing || reappearing))
        return;
    onAnimationEvent(event);
}

void SafetyCarPowerupComponent::onKill()
{
    // The cooldown starts when the car ends, not when it is launched.
    if (system != nullptr)
        system->startPowerupCooldown(kPowerupSafetyCar);
    setPlayersFlag(false);
    animation.stop();
    body.park();
}

void SafetyCarPowerupComponent::onReset()
{
    lapCount = 0;
    raceDistance = previousTrackDistance = leaderRaceDistance = 0.0f;
    leader = nullptr;
    hasBeenAhead = 0;
    surfaceBoostTimer = 0.0f;
    volumeHint = nullptr;
    targetSpeed = speed = 0.0f;
    grounded = wasJumping = holdingLanding = 0;
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    teleportCount = 0;
    hiddenParts = 0;
    animation.stop();
    // A disappearance cut short leaves the network where a new disappear request is no change:
    // it reappears, unheard, so the next use starts from there.
    if (network != nullptr && networkRequest == SafetyCarAnimation::kDisappear)
        network->sendRequest(int32_t(SafetyCarAnimation::kReappear), true);
    networkRequest = 0;
    groundNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    QeMatrix4 parked;
    qeMatrixIdentity(&parked);
    parked.row[3] = QeVector4{9999.0f, 9999.0f, 9999.0f, 1.0f};
    setTransform(parked);
    // The body is parked after the transform was moved away, and the looks follow with no part
    // hidden, so the next use starts with a complete car. The riders stay spawned for it.
    body.park();
    looks.place(parked, 0);
    tracker.startPath(nullptr, 0.0f);
    user = nullptr;
}

// ---- state queue ---------------------------------------------------------------------------

bool SafetyCarPowerupComponent::requestState(int32_t state, uint32_t source)
{
    // Refused before the number is used as an index into the twin marks and, later, the entry
    // counters.
    if (state < 0 || state >= kSafetyCarStateCount) {
        qeTraceChannel("WEAPONS", "SafetyCar: state %d refused\n", int(state));
        return false;
    }
    // On a machine that does not own the car, a teleport state can arrive twice: from its own
    // animation event and from the owner's message. Whichever comes first is queued and leaves its
    // source as a mark; the other finds the mark, clears it and is taken as done. If the animation
    // queues Skipping first, the later message only clears the mark, and the car does not enter
    // the state twice.
    if (source != kSafetyCarFromOwner) {
        // The twin of a request the other source already queued is the same state change.
        const uint8_t other = source == kSafetyCarFromAnimation ? kSafetyCarFromMessage : kSafetyCarFromAnimation;
        if (twinPending[state] == other) {
            twinPending[state] = 0;
            return true;
        }
    }
    // A full queue drops the new request and returns false before any mark is set or message sent,
    // so other machines do not hear of a state the owner will not enter.
    if (pendingCount == kMaxPendingStates) {
        ++droppedRequests;
        qeTraceChannel("WEAPONS", "SafetyCar: state queue full, state %d dropped\n", int(state));
        return false;
    }
    pendingStates[pendingCount++] = state;
    // The owner sets no mark, because its own requests are not echoed by a message here; it sends
    // one instead.
    if (source != kSafetyCarFromOwner && !isOwner())
        twinPending[state] = uint8_t(source);
    if (isOwner() && system != nullptr)
        system->sendSafetyCarState(*this, state);
    return true;
}

void SafetyCarPowerupComponent::enterNextState()
{
    if (pendingCount == 0)
        return;
    const int32_t next = pendingStates[0];
    // The queue is kept in order by shifting it down, so requests run in the order they came, one
    // per update.
    for (uint32_t i = 1; i < pendingCount; ++i)
        pendingStates[i - 1] = pendingStates[i];
    --pendingCount;
    // The old state leaves before the new one enters: Ahead, for example, turns the tracker's
    // override off on exit, and Catchup turns it on, and the state that follows may set it
    // differently. The update phase of the new state runs later in the same frame.
    if (currentState != kSafetyCarNoState)
        runState(currentState, kSafetyCarExit, 0.0f);
    currentState = next;
    noteStateEntered(next);
    runState(next, kSafetyCarEnter, 0.0f);
}

void SafetyCarPowerupComponent::noteStateEntered(int32_t state)
{
    if (system == nullptr)
        return;
    SafetyCarFigures& figures = system->editSafetyCarFigures();
    ++figures.stateEntries[state];
    // The trace stops when it is full and so holds the first entries; the counters above go on.
    if (figures.traceCount < SafetyCarFigures::kTraceEntries) {
        SafetyCarFigures::Entry& entry = figures.trace[figures.traceCount++];
        entry.time = system->getRaceTime();
        entry.state = state;
        entry.event = figures.lastEvent;
        entry.hasLeader = leader != nullptr;
        entry.leaderGap = leader != nullptr ? kartRaceDistance(*leader) - raceDistance : 0.0f;
    }
    // Cleared after each entry, so an animation event is credited only to the first state change
    // after it.
    figures.lastEvent = 0;
}

void SafetyCarPowerupComponent::noteLead(float lead, float leaderSpeed)
{
    if (system == nullptr)
        return;
    SafetyCarFigures& figures = system->editSafetyCarFigures();
    // The count is tested before it rises, so the first update records its lead whatever its
    // value; later ones record only a smaller lead.
    if (figures.aheadUpdates++ == 0 || lead < figures.closestLead) {
        figures.closestLead = lead;
        figures.closestLeadTime = system->getRaceTime();
        figures.closestCarSpeed = speed;
        figures.closestLeaderSpeed = leaderSpeed;
    }
    figures.fastestLeader = qeMaxFloat(figures.fastestLeader, leaderSpeed);
}

void SafetyCarPowerupComponent::runState(int32_t state, uint32_t phase, float dt)
{
    switch (state) {
    case kSafetyCarInitialTravel:
        stateInitialTravel(phase, dt);
        break;
    case kSafetyCarTeleportCharging:
        stateTeleportCharging(phase, dt);
        break;
    case kSafetyCarSkipping:
        stateSkipping(phase, dt);
        break;
    case kSafetyCarRematerialising:
        stateRematerialising(phase, dt);
        break;
    case kSafetyCarChasing:
        stateChasing(phase, dt);
        break;
    case kSafetyCarCatchup:
        stateCatchup(phase, dt);
        break;
    case kSafetyCarAhead:
        stateAhead(phase, dt);
        break;
    default:
        break;
    }
}

// ---- update ----------------------------------------------------------------------------------

void SafetyCarPowerupComponent::update(float dt)
{
    const SafetyCarTuning& values = tuning();
    // The share of the velocity difference closed in one update. With a blend of 5, a step of 0.02
    // s gives 0.1 and a step of 0.5 s gives 2.5, cut to 1 so that a long frame cannot overshoot.
    velocityBlendFactor = clampUnit(values.velocityBlend * dt);
    // The leader is renewed before the state changes, because the enter phases of Chasing and
    // Catchup read its top speed.
    if (isOwner())
        updateLeader();
    enterNextState();
    if (isOwner()) {
        tracker.advancePath(dt);
        // Comes before the state's update, which steers only on the ground in Catchup and Ahead,
        // and before applyTransform(), which aligns the car with the normal found here.
        probeGround();
        checkBoostSurface(dt);
        // Closes two parts of the speed gap per second in all states: at 0.02 s per step, 4 % of
        // it. States that call approachSpeed() add their own step on top.
        speed += (targetSpeed - speed) * dt * 2.0f;
        if (speed < 0.0f)
            speed = 0.0f;
    }
    sweepOverlaps();
    if (!isLive())
        return; // a touch ended it
    applySlowZone();
    updateEngineSound();
    updateAnimation(dt);
    runState(currentState, kSafetyCarUpdate, dt);
    // Measures the position before this frame's move, but after a teleport the state may have
    // done, so the provisional race distance set there is replaced at once.
    measureRaceDistance();
    pullTowardSpline();
    applyTransform(dt);
    // Body and models follow the final transform of the frame, so trigger zones and picture agree
    // on where the car is.
    body.place(transform, velocity);
    looks.place(transform, hiddenParts);
}

bool SafetyCarPowerupComponent::updateLeader()
{
    Kart* racers[kMaxKarts];
    const uint32_t count = gatherRacers(racers);
    Kart* best = nullptr;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float d = kartRaceDistance(*racers[i]);
        // The greatest total distance wins, and on a tie the earlier racer stays leader.
        if (best == nullptr || d > bestDistance) {
            best = racers[i];
            bestDistance = d;
        }
    }
    if (best == nullptr)
        return false;
    const float length = trackLength();
    // A car more than a lap behind is credited with one lap per call. With a lap of 1000, the
    // leader at 2600 and the car at 1500, the gap of 1100 lifts the car to 2500. The lap count has
    // to rise too, because measureRaceDistance() rebuilds the distance from it.
    if (bestDistance - raceDistance > length && length > 0.0f) {
        ++lapCount;
        raceDistance += length;
    }
    leader = best;
    // True means the car is ahead of the whole field, which the states use as their signal to
    // switch to Ahead.
    if (raceDistance > bestDistance) {
        hasBeenAhead = 1;
        return true;
    }
    return false;
}

void SafetyCarPowerupComponent::approachSpeed(float dt)
{
    // Closes a share of the gap to the target given by the acceleration and the time step. The
    // result has no lower bound, so the callers cut negative speeds themselves.
    speed += dt * (targetSpeed - speed) * tuning().acceleration;
}

void SafetyCarPowerupComponent::followTracker(float withSpeed)
{
    // The tracker turns position and speed into a desired velocity along the track; the car's
    // velocity moves toward it by the blend factor of this update, so direction changes are
    // gradual.
    tracker.update(track(), transform.row[3], withSpeed);
    velocity = qeVec4Add(velocity, qeVec4Scale(qeVec4Subtract(tracker.desiredVelocity, velocity), velocityBlendFactor));
}

float SafetyCarPowerupComponent::gapToUser() const
{
    if (user == nullptr)
        return 0.0f;
    // A difference of lap distances, wrapped at the line: with a lap of 1000, the car at 10 and
    // the user at 990 give -980, which becomes 20.
    float g = tracker.distance - kartTrackDistance(*user);
    if (g < 0.0f)
        g += trackLength();
    return g;
}

void SafetyCarPowerupComponent::followLeaderSideways(float dt)
{
    if (leader == nullptr)
        return;
    const SafetyCarTuning& values = tuning();
    tracker.setOverrideTarget(track(), kartPosition(*leader), values.minimumEdgeDist, values.offsetBlend * dt);
}

// ---- the seven states --------------------------------------------------------------------------

void SafetyCarPowerupComponent::stateInitialTravel(uint32_t phase, float dt)
{
    const SafetyCarTuning& values = tuning();
    if (phase == kSafetyCarEnter) {
        if (isOwner() && user != nullptr) {
            targetSpeed = user->getTopSpeedFactor();
            teleportTimer = values.teleportTimer;
        }
        // Switched on outside the owner test, so that other machines show them too.
        effects |= kSafetyCarFire | kSafetyCarLights;
        return;
    }
    if (phase != kSafetyCarUpdate || !isOwner() || user == nullptr)
        return;
    const float userSpeed = user->getSpeed();
    const float g = gapToUser();
    // The car pulls away from its user until it leads by leadDist, then falls back: with the user
    // at 20 it aims for 30, and beyond that lead for 18. A standing user would give 0, so a fixed
    // speed takes the car away from the kart.
    targetSpeed = 1.5f * userSpeed;
    if (g > values.leadDist)
        targetSpeed = 0.9f * userSpeed;
    else if (1.5f * userSpeed == 0.0f)
        targetSpeed = kInitialTravelStandingSpeed;
    approachSpeed(dt);
    if (speed < 0.0f)
        speed = 0.0f;
    tracker.setOverrideTarget(track(), kartPosition(*user), values.minimumEdgeDist, values.offsetBlend * dt);
    followTracker(speed);
    teleportTimer -= dt;
    // The timer ends the travel with a teleport. If the car gets ahead of the whole field first,
    // it goes to Ahead without one.
    if (teleportTimer <= 0.0f)
        requestState(kSafetyCarTeleportCharging);
    if (updateLeader())
        requestState(kSafetyCarAhead);
}

void SafetyCarPowerupComponent::stateTeleportCharging(uint32_t phase, float dt)
{
    // This state requests no successor. The disappearing animation does, when its last event hides
    // the helmet and onAnimationEvent() asks for Skipping.
    if (phase == kSafetyCarEnter) {
        effects |= kSafetyCarTeleport;
        ++sounds.teleportCharge;
        playAnimation(SafetyCarAnimation::kDisappear);
        return;
    }
    if (phase != kSafetyCarUpdate || !isOwner() || user == nullptr)
        return;
    const float userSpeed = user->getSpeed();
    // The car keeps pace with its user while it charges, at 0.9 of the user's speed once it is
    // more than leadDist in front.
    targetSpeed = gapToUser() > tuning().leadDist ? 0.9f * userSpeed : userSpeed;
    approachSpeed(dt);
    if (speed < 0.0f)
        speed = 0.0f;
    followTracker(speed);
}

void SafetyCarPowerupComponent::stateSkipping(uint32_t phase, float dt)
{
    (void)dt;
    if (phase != kSafetyCarUpdate || !isOwner() || leader == nullptr)
        return;
    // The gap is tested again here, since it may have shrunk during the charge; a car close enough
    // to the leader chases on the road and does not jump.
    if (kartRaceDistance(*leader) - raceDistance <= tuning().teleportRearDistance) {
        requestState(kSafetyCarChasing);
        return;
    }
    teleportAheadOfLeader();
}

// The car lands leaddist ahead of the leader along the spline, at the leader's sideways offset,
// and counts itself teleportRearDistance ahead of the leader in the race.
void SafetyCarPowerupComponent::teleportAheadOfLeader()
{
    const SafetyCarTuning& values = tuning();
    const float length = trackLength();
    const int32_t leaderLaps = int32_t(leader->trackProgress.lapCount);
    const float leaderLapDistance = leader->trackProgress.lapDistance;
    // The provisional distance in the lap. With a lap of 1000, the leader at 980 and a rear
    // distance of 50 it is 1030, which wraps to 30 and is remembered as past the line.
    float t = leaderLapDistance + values.teleportRearDistance;
    const bool countedPastTheLine = t > length;
    if (countedPastTheLine)
        t -= length;
    // The leader's own frame is the fallback when the tracker is not valid or finds no frame
    // ahead.
    QeMatrix4 next;
    trapKartFrame(*leader, &next);
    const ProjectileTrack* road = track();
    if (tracker.valid != 0) {
        const QeVector4 leaderAt = kartPosition(*leader);
        ProjectileTrackPlace place;
        place.volume = tracker.volume;
        // The leader's distance is measured along the track from the volume the tracker is in; if
        // that fails, the tracker's own distance serves.
        const float s = road->locate(leaderAt, &place) ? place.distance : tracker.distance;
        QeMatrix4 ahead;
        if (tracker.frameAtDistance(road, s + values.leadDist, &ahead)) {
            // The leader's sideways offset is kept at least 3 inside both edges, and the tracker
            // stores it so that the car drives on along the same line after landing.
            const float offset = qeMinFloat(qeMaxFloat(tracker.sidewaysOffsetOf(road, leaderAt), -SafetyCarFollower::kHalfWidth + 3.0f),
                                            SafetyCarFollower::kHalfWidth - 3.0f);
            next = ahead;
            next.row[3] = qeVec4AddPoint(ahead.row[3], qeVec4Scale(ahead.row[0], offset));
            tracker.offset = offset;
        }
    }
    if (const ProjectileWorld* queries = world()) {
        ProjectileRayHit hit;
        // Looks for the road along the landing frame's down axis and sets the car at its ground
        // distance above it; without a hit the point stays as computed.
        const QeVector4 below = qeVec4AddPoint(next.row[3], qeVec4Scale(next.row[1], -kTeleportGroundRay));
        if (queries->castRay(next.row[3], below, &hit))
            next.row[3] = qeVec4AddPoint(hit.point, qeVec4Scale(hit.normal, values.groundDistance));
    }
    // A count carried past the line belongs to the leader's next lap only when the car itself
    // lands past the line too (it lands leaddist ahead, but counts teleportRearDistance ahead):
    // with the leader's lap it would count itself a lap behind the leader it stands ahead of.
    int32_t landingLaps = leaderLaps;
    // Continuing the example, a landing at 5 is past the line and takes the leader's next lap. A
    // landing at 990 keeps the leader's lap, and the car gains the next one when it drives over
    // the line.
    if (countedPastTheLine && landedPastTheLine(next.row[3], leaderLapDistance))
        ++landingLaps;
    // Reached only with a negative rear distance: the leader at 10 and -50 give -40, which becomes
    // 960 in the lap before. The car's count therefore rises only when it is more than one lap
    // below the leader's.
    if (t < 0.0f) {
        t += length;
        if (landingLaps > lapCount + 1)
            ++lapCount;
    } else if (landingLaps > lapCount) {
        lapCount = landingLaps;
    }
    // Set just below the new distance, so that measureRaceDistance() does not take the jump for
    // another crossing. From an old value of 950 to a landing at 5 it would add a lap already
    // counted here.
    previousTrackDistance = t - 1.0f;
    raceDistance = length * float(lapCount) + t;
    setTransform(next);
    // The tracker has to be updated after the transform, so that it picks up the track at the
    // landing place and not where the car vanished.
    tracker.update(road, transform.row[3], speed);
    // The car reappears at rest, and followTracker() then brings the velocity up step by step.
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    teleportCount = (teleportCount + 1) % 4;
    if (system != nullptr)
        ++system->editSafetyCarFigures().teleports;
    requestState(kSafetyCarRematerialising);
}

void SafetyCarPowerupComponent::stateRematerialising(uint32_t phase, float dt)
{
    if (phase == kSafetyCarEnter) {
        // The owner counted this teleport when it jumped, so only other machines count it here and
        // the numbers stay equal.
        if (!isOwner())
            teleportCount = (teleportCount + 1) % 4;
        playAnimation(SafetyCarAnimation::kReappear);
        effects |= kSafetyCarReappear;
        ++sounds.reappear;
        return;
    }
    if (!isOwner() || leader == nullptr)
        return;
    if (phase == kSafetyCarExit) {
        // The car leaves the state at the leader's speed, so it neither drops back nor shoots
        // ahead when it starts driving. The change itself comes from the animation event that
        // shows the helmet.
        speed = leader->getSpeed();
        return;
    }
    // While it reappears, the car is steered at the leader's speed and toward the leader's
    // sideways position.
    followLeaderSideways(dt);
    followTracker(leader->getSpeed());
}

void SafetyCarPowerupComponent::stateChasing(uint32_t phase, float dt)
{
    if (phase == kSafetyCarExit) {
        hasBeenAhead = 1;
        return;
    }
    if (!isOwner() || leader == nullptr)
        return;
    if (phase == kSafetyCarEnter) {
        // Aims a tenth above the leader's top speed factor, so the car closes in even on a leader
        // at full speed. The target is taken once on entry and stays.
        targetSpeed = 1.1f * leader->getTopSpeedFactor();
        return;
    }
    if (surfaceBoostTimer == 0.0f)
        approachSpeed(dt);
    if (speed < 0.0f)
        speed = 0.0f;
    followTracker(speed);
    if (updateLeader())
        requestState(kSafetyCarAhead);
}

void SafetyCarPowerupComponent::stateCatchup(uint32_t phase, float dt)
{
    if (phase == kSafetyCarEnter) {
        if (isOwner() && leader != nullptr)
            targetSpeed = 1.2f * leader->getTopSpeedFactor();
        catchupTimer = tuning().minimumCatchupTime;
        // The override is off during Catchup, so the tracker does not steer for the leader's
        // sideways position.
        tracker.overrideActive = 0;
        return;
    }
    if (phase == kSafetyCarExit) {
        tracker.overrideActive = 1;
        catchupTimer = 0.0f;
        return;
    }
    if (!isOwner() || leader == nullptr)
        return;
    if (surfaceBoostTimer == 0.0f)
        approachSpeed(dt);
    if (tracker.jumpPath != 0) {
        // On a jump's path the car holds its target speed and the catch-up timer stands still.
        speed = targetSpeed;
    } else {
        if (speed < 0.0f)
            speed = 0.0f;
        catchupTimer -= dt;
    }
    tracker.update(track(), transform.row[3], speed);
    // Airborne, the velocity is left alone, so the car keeps its momentum and only gravity and the
    // pull to the spline act on it.
    if (grounded != 0)
        velocity = qeVec4Add(velocity, qeVec4Scale(qeVec4Subtract(tracker.desiredVelocity, velocity), velocityBlendFactor));
    if (updateLeader())
        requestState(kSafetyCarAhead);
    else if (catchupTimer <= 0.0f && kartRaceDistance(*leader) - raceDistance > kCatchupTeleportGap)
        requestState(kSafetyCarTeleportCharging);
}

void SafetyCarPowerupComponent::stateAhead(uint32_t phase, float dt)
{
    if (phase == kSafetyCarEnter) {
        hasBeenAhead = 1;
        return;
    }
    if (phase == kSafetyCarExit) {
        tracker.overrideActive = 0;
        return;
    }
    if (!isOwner() || leader == nullptr)
        return;
    const SafetyCarTuning& values = tuning();
    const float leaderSpeed = leader->getSpeed();
    targetSpeed = 1.2f * leaderSpeed;
    // Called for its side effects, the leader and the lap correction; the answer is not needed
    // because the lead is worked out below.
    updateLeader();
    if (tracker.jumpPath != 0) {
        speed = targetSpeed;
    } else {
        // Both distances were measured in the previous update by the same track lookup, so the
        // lead compares like with like. The leader's total distance used elsewhere is its own
        // count.
        const float a = raceDistance - leaderRaceDistance;
        noteLead(a, leaderSpeed);
        // Overtaken, the car goes to Catchup. Otherwise it holds a band around leadDist: with the
        // leader at 20 it aims for 24 while closer and 18 while further ahead. Inside leadDist the
        // target also has a lower limit, so a slow or standing leader does not stop the car right
        // in front of it.
        if (a < 0.0f)
            requestState(kSafetyCarCatchup);
        else if (a > values.leadDist)
            targetSpeed = 0.9f * leaderSpeed;
        if (values.leadDist > a && targetSpeed < kAheadMinimumSpeed)
            targetSpeed = kAheadMinimumSpeed;
        approachSpeed(dt);
    }
    if (speed < kStandingSpeed)
        speed = 0.0f;
    tracker.overrideActive = 1;
    followLeaderSideways(dt);
    tracker.update(track(), transform.row[3], speed);
    if (grounded != 0) {
        // At rest the velocity is set to zero outright, since blending would only approach it and
        // let the car creep.
        if (speed == 0.0f)
            velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        else
            velocity = qeVec4Add(velocity,
                                 qeVec4Scale(qeVec4Subtract(tracker.desiredVelocity, velocity), velocityBlendFactor));
    }
}

// ---- per-frame steps -----------------------------------------------------------------------

void SafetyCarPowerupComponent::probeGround()
{
    const ProjectileWorld* queries = world();
    QeVector4 points[kCornerCount], normals[kCornerCount];
    uint32_t n = 0;
    for (uint32_t i = 0; queries != nullptr && i < kCornerCount; ++i) {
        const QeVector4 start = pointInFrame(transform, s_corners[i]);
        const QeVector4 end = qeVec4AddPoint(start, qeVec4Scale(transform.row[1], -kCornerRayLength));
        ProjectileRayHit hit;
        // Only hits on driveable ground count, so a wall or prop under a corner does not tilt the
        // car.
        if (queries->castRay(start, end, &hit) && hit.driveable != 0) {
            points[n] = hit.point;
            normals[n++] = hit.normal;
        }
    }
    cornerHits = n;
    grounded = 1;
    // The first three hits span the plane. The order of the corners can make its normal point
    // down, so it is turned to the car's up side, and if the points lie on a line the first hit's
    // normal is used.
    if (n >= 3) {
        QeVector4 normal = normalisedVector(
            qeVec3Cross(qeVec4Subtract(points[1], points[0]), qeVec4Subtract(points[2], points[0])));
        if (qeVec3Length(normal) < kPlaneEpsilon)
            normal = normals[0];
        if (qeVec3Dot(normal, transform.row[1]) < 0.0f)
            normal = qeVec4Scale(normal, -1.0f);
        groundNormal = normal;
    } else if (n == 2) {
        // The mean of two unit normals can be shorter than 1; applyTransform() normalises it
        // before use.
        groundNormal = qeVec4Scale(qeVec4Add(normals[0], normals[1]), 0.5f);
    } else {
        // With fewer than two corners on the ground the car counts as airborne, though a single
        // hit still supplies the normal.
        grounded = 0;
        groundNormal = n == 1 ? normals[0] : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    }
    // On a jump's path the car leaves the road: no snap holds it down.
    if (grounded == 0 || queries == nullptr || tracker.jumpPath != 0)
        return;
    // The snap ray runs from 1 above to 1 below the car, so it also finds a road the car has sunk
    // into.
    const QeVector4 above = qeVec4AddPoint(transform.row[3], transform.row[1]);
    const QeVector4 below = qeVec4AddPoint(transform.row[3], qeVec4Scale(transform.row[1], -1.0f));
    ProjectileRayHit hit;
    if (queries->castRay(above, below, &hit))
        transform.row[3] = qeVec4AddPoint(hit.point, qeVec4Scale(hit.normal, tuning().groundDistance));
}

// Boost surfaces carry no mark the projectile world reports, so the car's boost timer only runs
// down what was set.
void SafetyCarPowerupComponent::checkBoostSurface(float dt)
{
    if (surfaceBoostTimer <= 0.0f)
        return;
    if (user != nullptr)
        targetSpeed = speed = 1.5f * user->getTopSpeedFactor();
    surfaceBoostTimer = qeMaxFloat(surfaceBoostTimer - dt, 0.0f);
}

void SafetyCarPowerupComponent::sweepOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count = queries->queryOverlaps(transform.row[3], kSweepRadius, found, kMaxOverlaps);
    for (uint32_t i = 0; i < count; ++i) {
        if (Kart* kart = found[i].kart) {
            // Protected karts, the user and the user's team are passed over without ending the
            // sweep.
            if (isProtected(*kart) || kart == user || (user != nullptr && powerupKartsShareTeam(*kart, *user)))
                continue;
            onCollisionKart(*kart);
            return; // one kart a frame
        }
        WeaponPowerupComponent* weapon = found[i].weapon;
        // A weapon is ended only on the machine that owns it, which keeps two machines from both
        // ending it.
        if (weapon != nullptr && weapon != this && weapon->isLive() && weapon->isOwnedLocally()) {
            weapon->kill();
            if (system != nullptr)
                ++system->editSafetyCarFigures().weaponsEnded;
        }
    }
}

void SafetyCarPowerupComponent::onCollisionKart(Kart& kart)
{
    // Hit and push are applied only on the machine that drives the kart. A kart that cannot be hit
    // now is still pushed aside.
    if (!kart.locallyDriven)
        return;
    if (kart.canBeHit != 0)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    const QeVector4 away = normalisedVector(qeVec4Subtract(kartPosition(kart), transform.row[3]));
    if (const ProjectileWorld* queries = world())
        queries->pushKart(kart, qeVec4Scale(away, tuning().collisionForce));
    if (system != nullptr)
        ++system->editSafetyCarFigures().pushes;
}

void SafetyCarPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                      uint32_t value)
{
    (void)direction, (void)value;
    WeaponHitReport report = hitReport(victim, request);
    const uint32_t variant = getUseRequest().launchVariant;
    // Both the alternative and the backwards launch are reported as fired backwards.
    report.firedBackwards = variant == kFireAlternative || variant == kFireBackwards ? 1 : 0;
    sendWeaponHit(report);
    if (system != nullptr)
        ++system->editSafetyCarFigures().hits;
}

float SafetyCarPowerupComponent::slowFactorAt(float kartDistance) const
{
    const SafetyCarTuning& values = tuning();
    const float g = std::fabs(raceDistance - kartDistance);
    const float r = values.effectRange;
    float x;
    if (g >= r)
        x = 0.0f;
    else if (g <= 0.0f)
        x = 1.0f;
    else
        x = clampUnit(1.0f - g / r);
    return values.speedRamp.evaluate(x);
}

void SafetyCarPowerupComponent::applySlowZone()
{
    // Karts are slowed only while the car drives at the front or fights its way back there, not
    // while it travels or teleports.
    if (currentState != kSafetyCarCatchup && currentState != kSafetyCarAhead)
        return;
    Kart* racers[kMaxKarts];
    const uint32_t count = gatherRacers(racers);
    for (uint32_t i = 0; i < count; ++i) {
        Kart& kart = *racers[i];
        // Each machine slows only the karts it drives. The user, team mates and karts that have
        // finished are spared.
        if (&kart == user || (user != nullptr && powerupKartsShareTeam(kart, *user)) || !kart.locallyDriven ||
            !isRacing(kart))
            continue;
        const float m = slowFactorAt(kartRaceDistance(kart));
        kartApplyMaxSpeed(kart.locomotion, m);
        if (m < 1.0f) {
            // The bit makes a kart count once per use however often it enters the zone, while the
            // frame counter rises on each update. The bits are cleared at launch.
            if ((slowedKarts & (1u << i)) == 0 && system != nullptr)
                ++system->editSafetyCarFigures().kartsSlowed;
            slowedKarts |= 1u << i;
            if (system != nullptr)
                ++system->editSafetyCarFigures().slowedFrames;
        }
    }
}

void SafetyCarPowerupComponent::updateEngineSound()
{
    if (!isOwner()) {
        // Other machines know only the velocity, so they derive the sound from its length; the
        // division helper takes the missing user's 0.
        engineRpm = divideByTuning(qeVec3Length(velocity), user != nullptr ? user->getTopSpeedFactor() : 0.0f) * 17000.0f;
        return;
    }
    const float top = user != nullptr ? user->getTopSpeedFactor() : 0.0f;
    // The owner's value runs from 4500 at rest to 17000 at the user's top speed factor, and is
    // 10750 at half of it. A target speed of 0 silences the engine.
    engineRpm = targetSpeed > 0.0f ? divideByTuning(speed, top) * kOwnerRpmScale + kOwnerRpmIdle : 0.0f;
}

void SafetyCarPowerupComponent::updateAnimation(float dt)
{
    const float top = user != nullptr ? user->getTopSpeedFactor() : 0.0f;
    animationControls[0] = qeMinFloat(qeMaxFloat((speed - previousSpeed) * dt, -1.0f), 1.0f);
    animationControls[1] = qeMinFloat(qeMaxFloat(divideByTuning(speed, top), 0.0f), 2.0f);
    // Sent only when the ground contact changes, so the timeline does not restart a landing on
    // each frame.
    if (grounded != previousGrounded)
        animation.sendRequest(grounded != 0 ? SafetyCarAnimation::kTouchedDown : SafetyCarAnimation::kLeftGround);
    previousSpeed = speed;
    previousGrounded = grounded;
    uint32_t events[SafetyCarAnimation::kEventsPerAnimation];
    // Drives the built-in timeline that stands in for the network; its events go through the same
    // handler as the network's.
    const uint32_t count = animation.advance(dt, events);
    for (uint32_t i = 0; i < count; ++i)
        onAnimationEvent(events[i]);
}

void SafetyCarPowerupComponent::onAnimationEvent(uint32_t event)
{
    switch (event) {
    case SafetyCarAnimation::kHideTyres:
        hiddenParts |= kSafetyCarTyres;
        break;
    case SafetyCarAnimation::kHideBody:
        hiddenParts |= kSafetyCarBody;
        break;
    case SafetyCarAnimation::kHideSteeringWheel:
        hiddenParts |= kSafetyCarSteeringWheel;
        break;
    case SafetyCarAnimation::kHideDriver:
        hiddenParts |= kSafetyCarDriver;
        break;
    case SafetyCarAnimation::kHideHelmet:
        hiddenParts |= kSafetyCarHelmet;
        if (system != nullptr)
            system->editSafetyCarFigures().lastEvent = event;
        // The last part is gone, so the car may jump unseen. This runs on each machine that plays
        // the animation, and the source tells requestState() to match it with the owner's message.
        requestState(kSafetyCarSkipping, kSafetyCarFromAnimation);
        break;
    case SafetyCarAnimation::kShowTyres:
        hiddenParts &= ~kSafetyCarTyres;
        break;
    case SafetyCarAnimation::kShowBody:
        hiddenParts &= ~kSafetyCarBody;
        break;
    case SafetyCarAnimation::kShowSteeringWheel:
        hiddenParts &= ~kSafetyCarSteeringWheel;
        break;
    case SafetyCarAnimation::kShowDriver:
        hiddenParts &= ~kSafetyCarDriver;
        break;
    case SafetyCarAnimation::kShowHelmet:
        hiddenParts &= ~kSafetyCarHelmet;
        if (system != nullptr)
            system->editSafetyCarFigures().lastEvent = event;
        // The car is whole again and takes up its place in front. The event was noted just before,
        // so that the entry of the new state can record it.
        requestState(kSafetyCarAhead, kSafetyCarFromAnimation);
        break;
    default:
        break;
    }
}

void SafetyCarPowerupComponent::measureRaceDistance()
{
    const ProjectileTrack* road = track();
    const float length = trackLength();
    float d = 0.0f;
    bool found = false;
    if (road != nullptr) {
        ProjectileTrackPlace place;
        // The last volume is tried first, and only if that fails is the search repeated without a
        // hint.
        place.volume = volumeHint;
        found = road->locate(transform.row[3], &place);
        if (!found) {
            place.volume = nullptr;
            found = road->locate(transform.row[3], &place);
        }
        volumeHint = place.volume;
        d = found ? place.distance : 0.0f;
    }
    if (isOwner()) {
        // A fall of more than half a lap is the finish line: with a lap of 1000, going from 995 to
        // 3 gives 992 and counts one. A failed lookup also yields 0, and the found test keeps that
        // from being taken for a crossing.
        if (previousTrackDistance - d > 0.5f * length && found)
            ++lapCount;
        previousTrackDistance = d;
        raceDistance = length * float(lapCount) + d;
        if (leader != nullptr)
            leaderRaceDistance = kartTrackDistance(*leader) + float(leader->trackProgress.lapCount) * length;
        return;
    }
    previousTrackDistance = raceDistance = d;
    Kart* racers[kMaxKarts];
    const uint32_t count = gatherRacers(racers);
    const Kart* front = nullptr;
    for (uint32_t i = 0; i < count && i < 4; ++i)
        if (front == nullptr || kartRaceDistance(*racers[i]) > kartRaceDistance(*front))
            front = racers[i];
    // Other machines keep no lap count for the car and borrow whole laps from the front racer.
    // With a lap of 1000, the car at 100 and the front at 3200, the gap of 3100 holds three laps,
    // which makes 3100.
    if (front != nullptr && length > 0.0f && kartRaceDistance(*front) - raceDistance > 0.5f * length)
        raceDistance += std::trunc((kartRaceDistance(*front) - raceDistance) / length) * length;
}

void SafetyCarPowerupComponent::pullTowardSpline()
{
    if (grounded != 0 || tracker.jumpPath != 0)
        return;
    const float q = tracker.sidewaysDistanceSqr;
    if (!(q > kPlaneEpsilon))
        return;
    // Draws an airborne car back toward the track, harder the further it is off: the distance is
    // squared, so 5 to the side gives 0.25, and from 10 on the pull is the full 1.
    const float g = q > 100.0f ? 1.0f : q * 0.01f;
    velocity = qeVec4Subtract(velocity, qeVec4Scale(tracker.sideNormal, g));
}

// Turns 40 % of the way to the ground's (or the flight's) orientation, moves by the velocity and
// falls at three times gravity while airborne.
void SafetyCarPowerupComponent::applyTransform(float dt)
{
    // Without movement the velocity has no direction, so the car keeps the heading it has.
    QeVector4 heading = qeVec3Dot(velocity, velocity) >= kNoHeadingSquared ? normalisedVector(velocity) : transform.row[2];
    QeVector4 rows[3] = {transform.row[0], transform.row[1], transform.row[2]};
    const bool onPath = tracker.jumpPath != 0 && qeVec3Length(tracker.jumpVelocity) > 0.0f;
    if (onPath) {
        velocity = tracker.jumpVelocity;
        const QeVector4 forward = normalisedVector(velocity);
        QeVector4 side = normalisedVector(qeVec3Cross(groundNormal, forward));
        if (qeVec3Length(side) == 0.0f)
            side = transform.row[0];
        rows[0] = side;
        rows[1] = qeVec3Cross(forward, side);
        rows[2] = forward;
    } else if (grounded != 0) {
        // On the first ground contact after a jump the vertical speed is dropped, so the car does
        // not bounce or dig in.
        if (wasJumping != 0)
            velocity.y = 0.0f;
        holdingLanding = 0;
        const QeVector4 up = normalisedVector(groundNormal);
        // Up crossed with the heading gives the side, and side crossed with up a forward axis
        // lying in the road: up (0,1,0) and heading (0,0,1) give side (1,0,0) and forward (0,0,1)
        // again. A heading along the normal gives no side, and the old one is kept.
        QeVector4 side = normalisedVector(qeVec3Cross(up, heading));
        if (qeVec3Length(side) == 0.0f)
            side = transform.row[0];
        rows[0] = side;
        rows[1] = up;
        rows[2] = normalisedVector(qeVec3Cross(side, up));
    }
    // Airborne and off a path, the target rows are the present ones, so the car holds its attitude
    // in flight.
    const QeQuaternion turned =
        trapBlendOrientation(trapOrientationOf(transform.row), trapOrientationOf(rows), kTurnFraction);
    trapOrientationRows(turned, transform.row);
    if (grounded == 0 && !onPath)
        velocity.y -= kGravityScale * kGravity * dt;
    // Tested before the move, because a position that is not a number would stay in the transform
    // and spread to the body and the models.
    if (!isFiniteVector(velocity))
        velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    transform.row[3] = qeVec4AddPoint(transform.row[3], qeVec4Scale(velocity, dt));
    setPosition(transform.row[3]);
    wasJumping = tracker.jumpPath;
    // With a network the wheels turn after its pose, where the pose can take them.
    if (network == nullptr)
        spinWheels();
}

void SafetyCarPowerupComponent::spinWheels()
{
    const QeVector4 step = qeVec4Subtract(transform.row[3], wheelReference);
    wheelReference = transform.row[3];
    // The wheels roll by the distance covered since the last call, one full turn per
    // circumference. setTransform() moves the reference along, so a teleport does not spin them.
    wheelDistance += qeVec3Length(step);
    wheelAngle = wheelDistance / kWheelCircumference * 2.0f * 3.14159265f;
    // The right wheels get the opposite sign of the left ones.
    for (uint32_t wheel = 0; wheel < kWheelCount; ++wheel)
        poseWheel(wheel, isRightWheel(wheel) ? -wheelAngle : wheelAngle);
}

void SafetyCarPowerupComponent::poseWheel(uint32_t wheel, float angle)
{
    // Without a pose or with a bone not found the wheel is left as it is; the indices are checked
    // against this pose before they are used.
    QeRnSkeletonPose* pose = network != nullptr ? network->getPose() : nullptr;
    if (pose == nullptr || wheel >= kWheelCount || hubBones[wheel] < 0 || wheelBones[wheel] < 0 ||
        uint32_t(hubBones[wheel]) >= pose->getBoneCount() || uint32_t(wheelBones[wheel]) >= pose->getBoneCount() ||
        pose->getSkeleton() == nullptr)
        return;
    pose->local[hubBones[wheel]].rotation = QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    // The axle is the wheel bone's own x axis: the turn comes before its bind turn.
    const QeQuaternion axle = {std::sin(0.5f * angle), 0.0f, 0.0f, std::cos(0.5f * angle)};
    const QeQuaternion bind = pose->getSkeleton()->bindTransforms[wheelBones[wheel]].rotation;
    pose->local[wheelBones[wheel]].rotation = qeQuaternionMultiply(bind, axle);
    pose->flags = QeRnSkeletonPose::kLocalValid;
}

} // namespace game
