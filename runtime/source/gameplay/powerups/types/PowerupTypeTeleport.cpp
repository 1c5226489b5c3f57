// The teleport kind: its seven states, the target choice, the reappearing point and the phase
// effects.
#include "gameplay/powerups/types/PowerupTypeTeleport.h"

#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "track_data/TrackVolume.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSixtieth = 1.0f / 60.0f;
constexpr uint32_t kCollisionGroupUnseen = 7;

// The order must match the fields array in bindValues, which pairs key and field by index alone. A
// key moved here without its field would load, say, a distance into a time.
const char* const s_valueKeys[] = {
    "powerups.position_advance.poweringUpTime",
    "powerups.position_advance.dematerialseTime",
    "powerups.position_advance.trackingTargetKartTime",
    "powerups.position_advance.rematerialseTime",
    "powerups.position_advance.fullThrottleCompleteStateTime",
    "powerups.position_advance.teleportAheadDistance",
    "powerups.position_advance.minimumTeleportDistance",
    "powerups.position_advance.maximumTeleportDistance",
    "powerups.position_advance.minimumSpeedMultiplier",
    "powerups.position_advance.maximumSpeedMultiplier",
};

TeleportValues& boundValues()
{
    static TeleportValues values;
    return values;
}

bool s_valuesBound = false;

// The values are read once and then shared by all teleports, so a game value changed after the
// first use is not picked up.
void bindValues()
{
    if (s_valuesBound)
        return;
    s_valuesBound = true;
    float* fields[] = {&boundValues().poweringUpTime, &boundValues().dematerialiseTime, &boundValues().trackingTime,
                       &boundValues().rematerialiseTime, &boundValues().fullThrottleTime, &boundValues().aheadDistance,
                       &boundValues().minimumDistance, &boundValues().maximumDistance,
                       &boundValues().minimumSpeedMultiplier, &boundValues().maximumSpeedMultiplier};
    for (uint32_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        *fields[i] = getGameValue(s_valueKeys[i])->asFloat();
}

// A vector too short to normalise gives +Z, which avoids dividing by nearly 0 and keeps the travel
// direction of unit length.
QeVector4 unitOrForward(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 1.0e-6f ? qeVec4Scale(v, 1.0f / length) : QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
}

QeMatrix4 kartTransform(const Kart& kart)
{
    QeMatrix4 m;
    kart.getBodyTransform(&m);
    return m;
}

float kartSpeed(const Kart& kart)
{
    if (kart.physics.body == nullptr)
        return 0.0f;
    QeVector4 velocity;
    kart.physics.getLinearVelocity(&velocity);
    return qeVec3Length(velocity);
}

// The body's placement and motion; a kart without a body keeps only its drive velocity.
void moveKartBody(Kart& kart, const QeMatrix4* transform, const QeVector4& velocity)
{
    // The drive velocity is set before the body check, so a kart without a body still gets it.
    kart.setExternalVelocity(velocity);
    if (kart.physics.body == nullptr)
        return;
    if (transform != nullptr)
        kart.physics.setBodyMatrix(*transform);
    kart.physics.setLinearVelocity(velocity);
    // The spin is cleared because the teleport dictates the heading; leftover rotation would turn
    // the kart away from the transform just set.
    kart.physics.setAngularVelocity(QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
}

void screenFade(Kart& kart, float seconds)
{
    if (kart.isLocalHuman())
        kartSendTime(kart, "SCREENFADE", seconds);
}

} // namespace

TeleportValues& PowerupTypeTeleport::values()
{
    bindValues();
    return boundValues();
}

// Under the damage rules an unseen kart takes no damage; it takes damage again once back.
static void switchTeleportDamage(Kart& kart, bool on)
{
    if (kart.owner != nullptr && kart.owner->isDamageSystemActive())
        kart.damage.enabled = on ? 1 : 0;
}

// The kart's and its driver's networks play the teleport's look.
static void requestTeleportAnimation(Kart& kart, uint32_t request)
{
    if (kart.skinComponent != nullptr)
        kart.skinComponent->sendRequest(request, true);
}

// The visible and physical side of each phase. What dematerialising takes away (damage, being
// hittable, the collision groups) is given back by the end phase, so each teleport that
// dematerialises must also send kTeleportEnd, as exitRematerialise and cutShort do.
void applyTeleportPhase(Kart& kart, uint32_t message)
{
    switch (message) {
    case kTeleportPoweringUp:
        kart.vfx.restartSingle(KartVfx::eTeleportCharge);
        break;
    case kTeleportDematerialise:
        switchTeleportDamage(kart, false);
        // With canBeHit at 0 the kart also drops out of other karts' target choice in chooseTarget
        // and out of jamming by Static.
        kart.canBeHit = 0;
        kart.physics.setAllCollisionGroups(kCollisionGroupUnseen);
        requestTeleportAnimation(kart, eReqMagicTeleport);
        kart.vfx.stopSingle(KartVfx::eTeleportCharge);
        kart.vfx.restartSingle(KartVfx::eTeleportDematerialise);
        break;
    case kTeleportMaterialise:
        kart.vfx.restartSingle(KartVfx::eTeleportMaterialise);
        screenFade(kart, 0.35f);
        break;
    case kTeleportEnd:
        switchTeleportDamage(kart, true);
        kart.canBeHit = 1;
        kart.resetWheelCollision();
        requestTeleportAnimation(kart, eReqMagicTeleportEnd);
        break;
    default:
        break;
    }
}

static void switchTeleportEffectsOff(Kart& kart)
{
    kart.vfx.stopSingle(KartVfx::eTeleportCharge);
    kart.vfx.stopSingle(KartVfx::eTeleportDematerialise);
    kart.vfx.stopSingle(KartVfx::eTeleportMaterialise);
}

// The destructor restores the kart if the teleport is still running, then lets go of a request
// that cutShort did not release because nothing was running.
PowerupTypeTeleport::~PowerupTypeTeleport()
{
    cutShort();
    releaseRequest();
}

const TeleportTrack* PowerupTypeTeleport::track() const
{
    return trackOverride != nullptr ? trackOverride : &spaceTrack;
}

void PowerupTypeTeleport::releaseRequest()
{
    if (held != nullptr)
        held->release();
    held = nullptr;
}

void PowerupTypeTeleport::clearTeleporting()
{
    if (user == nullptr)
        return;
    user->teleporting = 0;
    user->bubbleTime = 0.0f;
    user->bubbleReleaseTime = 0.0f;
}

// With a system the phase goes through its sendTeleportPhase; without one it is applied to the
// kart directly, so the states work the same either way.
void PowerupTypeTeleport::sendPhase(uint32_t message)
{
    if (user == nullptr)
        return;
    if (system != nullptr)
        system->sendTeleportPhase(*user, message);
    else
        applyTeleportPhase(*user, message);
}

float PowerupTypeTeleport::trackDistanceOf(const Kart& kart) const
{
    return kart.trackProgress.totalDistance;
}

// Only prepares the state machine. With current at kNone and next at kPoweringUp, the first poll
// enters the first state without running an exit. A use without a user is marked done at once and
// ends at the next poll.
bool PowerupTypeTeleport::onUse(PowerupUseRequest& request)
{
    bindValues();
    releaseRequest();
    done = 0;
    fadeSent = 0;
    next = kPoweringUp;
    current = kNone;
    subscribeRaceFlow();
    user = request.user;
    if (user != nullptr) {
        // Rebuilt at each use from the owner's track space, which is null when the kart has no
        // owner.
        spaceTrack = TrackSpaceTeleportTrack(user->owner != nullptr ? user->owner->getTrackSpace() : nullptr);
        user->teleporting = 1;
        user->bubbleTime = 0.0f;
        user->bubbleReleaseTime = 0.0f;
    }
    held = &request;
    request.retain();
    target = nullptr;
    running = user != nullptr ? 1 : 0;
    if (user == nullptr)
        done = 1;
    return true;
}

// The poll in which a state sets done still returns 0; the clean-up and the 1 come with the
// following poll. Clearing done and running leaves the object ready for another onUse.
int PowerupTypeTeleport::isDone(float dt)
{
    if (done == 0) {
        step(dt);
        return 0;
    }
    clearTeleporting();
    releaseRequest();
    done = 0;
    running = 0;
    unsubscribeRaceFlow();
    next = kIdle;
    return 1;
}

// Runs one poll of the state machine. A state asks for its successor by setting next, and the
// change happens at the start of the following poll: exit of the old, enter of the new, then the
// new state's first update in the same poll.
void PowerupTypeTeleport::step(float dt)
{
    if (next != current && next != kNone) {
        if (current != kNone)
            exit(current);
        current = next;
        timeInState = 0.0f;
        next = kNone;
        enter(current);
    }
    // Entering kFinished sets done, so there is nothing left to update.
    if (done != 0)
        return;
    update(current, dt);
    // Time is added after the update, so a state's first update sees 0. With a dt of 0.1 and a
    // limit of 0.25 the updates see 0, 0.1, 0.2 and 0.3; the fourth asks for the change and the
    // fifth poll makes it.
    timeInState += dt;
}

void PowerupTypeTeleport::enter(uint32_t state)
{
    switch (state) {
    case kPoweringUp:
        sendPhase(kTeleportPoweringUp);
        break;
    case kDematerialise:
        enterDematerialise();
        break;
    case kTracking:
        enterTracking();
        break;
    case kRematerialise:
        enterRematerialise();
        break;
    case kFinished:
        finish();
        break;
    default:
        break;
    }
}

void PowerupTypeTeleport::update(uint32_t state, float dt)
{
    const TeleportValues& v = boundValues();
    switch (state) {
    case kPoweringUp:
        // The target is chosen afresh at each poll, before the time check, so the choice carried
        // into dematerialising is the latest one. From then on it stays fixed, and null means the
        // kart travels along its own path.
        target = chooseTarget();
        if (timeInState > v.poweringUpTime)
            next = kDematerialise;
        break;
    case kDematerialise:
        updateDematerialise(dt);
        break;
    case kTracking:
        updateTracking(dt);
        break;
    case kRematerialise:
        updateRematerialise(dt);
        break;
    case kFullThrottle:
        updateFullThrottle();
        break;
    default:
        break;
    }
}

void PowerupTypeTeleport::exit(uint32_t state)
{
    if (state == kRematerialise)
        exitRematerialise();
}

// Picks the kart to reappear ahead of. Suitable karts are filed by race position and then searched
// from the user's own position towards the lead, so the nearest place ahead wins. Null when none
// qualifies.
Kart* PowerupTypeTeleport::chooseTarget() const
{
    const TeleportValues& v = boundValues();
    const PowerupUseRequest* request = held;
    if (user == nullptr || request == nullptr)
        return nullptr;
    Kart* candidates[PowerupUseRequest::kMaxTargets + 1] = {};
    const float own = trackDistanceOf(*user);
    for (uint32_t i = 0; i < request->targetCount; ++i) {
        Kart* kart = request->targets[i];
        if (kart == nullptr || kart->canBeHit == 0 || kart->trackProgress.volume == nullptr ||
            kart->trackProgress.finished != 0)
            continue;
        // The gap must lie strictly between the limits. With limits of 50 and 300 and the user at
        // 500, a kart at 700 qualifies (200 ahead), while one at 540 is too close and one at 850
        // too far.
        const float ahead = trackDistanceOf(*kart) - own;
        const uint32_t position = kart->positionTracker.position;
        // The position bound protects the candidates array, whose last index is kMaxTargets.
        if (ahead > v.minimumDistance && ahead < v.maximumDistance &&
            !kart->trackProgress.volume->isUnsafeToMaterialise() && position <= PowerupUseRequest::kMaxTargets)
            candidates[position] = kart;
    }
    // From the kart just ahead to the leader: the first whose whole predicted travel is safe.
    const float travel = v.totalTime();
    for (int32_t position = int32_t(user->positionTracker.position); position >= 0; --position) {
        // The user's own position can lie beyond the array, so the bound is tested before
        // indexing.
        Kart* kart = position <= int32_t(PowerupUseRequest::kMaxTargets) ? candidates[position] : nullptr;
        if (kart == nullptr)
            continue;
        // The stretch tested starts at the candidate and is as long as its top speed factor times
        // the whole teleport's time. If it is unsafe, the search goes on to the next kart ahead.
        if (!track()->isPathUnsafe(trackDistanceOf(*kart), kart->getTopSpeedFactor() * travel))
            return kart;
    }
    return nullptr;
}

void PowerupTypeTeleport::enterDematerialise()
{
    const TeleportValues& v = boundValues();
    userSnapshot = kartTransform(*user);
    if (target != nullptr)
        targetSnapshot = kartTransform(*target);
    // The travel speed is the kart's current speed held between two multiples of its top speed
    // factor. With a factor of 30 and multipliers of 0.5 and 1, a kart at 5 travels at 15, one at
    // 20 keeps 20 and one at 40 is held to 30.
    const float top = user->getTopSpeedFactor();
    const float low = v.minimumSpeedMultiplier * top;
    const float high = v.maximumSpeedMultiplier * top;
    travelSpeed = qeMaxFloat(low, qeMinFloat(kartSpeed(*user), high));
    startDistance = trackDistanceOf(*user);
    // This member is the race time at which the kart vanished, kept for the trace entry; the
    // length of the phase is the value of the same name in TeleportValues.
    dematerialiseTime = system != nullptr ? system->getHost().getRaceTime() : 0.0f;
    travelled = 0.0f;
    direction = unitOrForward(userSnapshot.row[2]);
    sendPhase(kTeleportDematerialise);
}

void PowerupTypeTeleport::updateDematerialise(float dt)
{
    const TeleportValues& v = boundValues();
    // The distance travelled matters only without a target, where computeDestination adds it to
    // the kart's own path.
    if (target == nullptr)
        travelled += travelSpeed * dt;
    if (target != nullptr)
        targetSnapshot = kartTransform(*target);
    // The kart slides on unseen along its last heading at the travel speed.
    QeMatrix4 slid = kartTransform(*user);
    slid.row[3] = qeVec4AddPoint(slid.row[3], qeVec4Scale(direction, travelSpeed * dt));
    placeKart(slid, qeVec4Scale(direction, travelSpeed));
    // The fade starts kScreenFadeLead before the phase ends, and fadeSent keeps later polls from
    // sending it again. If the phase is shorter than the lead, it goes out at the first update.
    if (fadeSent == 0 && timeInState >= v.dematerialiseTime - kScreenFadeLead) {
        fadeSent = 1;
        screenFade(*user, 0.25f);
    }
    if (timeInState > v.dematerialiseTime) {
        computeRematerialisePoint();
        next = kTracking;
    }
}

// Without a target, finds where the kart's own path has to start so that it comes out on a safe
// stretch. With a target the destination follows that kart and nothing is needed here.
void PowerupTypeTeleport::computeRematerialisePoint()
{
    if (target != nullptr)
        return;
    const TeleportValues& v = boundValues();
    const float lead = (v.trackingTime + 1.0f) * travelSpeed;
    // With the start at 1000, a minimum distance of 50, 2 s of tracking and a speed of 30, the
    // lead is 90 and the search begins at 1140. If that is safe, the path starts at 1000; if the
    // first safe distance is 1160, the path shifts to 1020.
    const float safe = track()->firstSafeDistance(startDistance + v.minimumDistance + lead);
    ownPathDistance = safe - lead - v.minimumDistance;
}

// Called again at each update of tracking and rematerialising, because the goal moves: with a
// target it stays aheadDistance in front of that kart, otherwise it runs on with travelled.
void PowerupTypeTeleport::computeDestination()
{
    const TeleportValues& v = boundValues();
    if (target != nullptr)
        destinationDistance = trackDistanceOf(*target) + v.aheadDistance;
    else
        destinationDistance = ownPathDistance + v.minimumDistance + travelled;
    QeMatrix4 frame;
    // When the track gives no frame for the distance, the target's placement serves as the
    // destination, or the user's own without a target.
    if (!track()->frameAt(destinationDistance, &frame))
        frame = target != nullptr ? kartTransform(*target) : kartTransform(*user);
    // The frame lies on the road's surface: a ray from there can miss it and find the ground
    // below (a bridge's deck over the road beneath), so the snap looks down from a little above.
    frame.row[3] = qeVec4AddPoint(frame.row[3], qeVec4Scale(unitOrForward(frame.row[1]), kSnapLift));
    user->snapTransformToGround(frame);
    destination = frame;
    // The heading follows the road at the destination, so the velocity given to the kart turns
    // with the track.
    direction = unitOrForward(frame.row[2]);
}

void PowerupTypeTeleport::blendTowardsDestination(float dt)
{
    QeMatrix4 now = kartTransform(*user);
    // Raising the kept share to the elapsed sixtieths makes the approach independent of the frame
    // rate: one step of 1/30 s leaves the same share of the gap as two steps of 1/60 s.
    const float keep = std::pow(1.0f - kBlendPerSixtieth, dt / kSixtieth);
    // The rotation is taken over from the destination at once; only the position is eased.
    QeMatrix4 blended = destination;
    blended.row[3] = qeVec4AddPoint(destination.row[3],
                                    qeVec4Scale(qeVec4Subtract(now.row[3], destination.row[3]), keep));
    blended.row[3].w = 1.0f;
    placeKart(blended, qeVec4Scale(direction, travelSpeed));
}

void PowerupTypeTeleport::enterTracking()
{
    if (target != nullptr)
        targetSnapshot = kartTransform(*target);
    // The materialise phase is sent here, at the start of tracking, so its effect and fade are
    // under way before the rematerialise state begins.
    sendPhase(kTeleportMaterialise);
    computeDestination();
}

void PowerupTypeTeleport::updateTracking(float dt)
{
    if (target != nullptr)
        targetSnapshot = kartTransform(*target);
    else
        travelled += travelSpeed * dt;
    computeDestination();
    blendTowardsDestination(dt);
    if (timeInState > boundValues().trackingTime)
        next = kRematerialise;
}

void PowerupTypeTeleport::enterRematerialise()
{
    // Progress stays suppressed until exitRematerialise or cutShort clears it; another way out of
    // this state would have to clear it too.
    user->trackProgress.suppressed = 1;
    // The fixed starting point of the blend in updateRematerialise, whose other end keeps moving.
    userSnapshot = kartTransform(*user);
}

void PowerupTypeTeleport::updateRematerialise(float dt)
{
    const TeleportValues& v = boundValues();
    if (target == nullptr)
        travelled += travelSpeed * dt;
    else
        travelSpeed = qeMaxFloat(travelSpeed, kartSpeed(*target));
    computeDestination();
    // A rematerialise time of 0 goes straight to the end of the blend and avoids the division.
    const float phase = v.rematerialiseTime > 0.0f ? qeMinFloat(timeInState / v.rematerialiseTime, 1.0f) : 1.0f;
    // A cosine ease from 0 to 1 that starts and ends gently: a phase of 0.25 gives about 0.15, 0.5
    // gives 0.5 and 0.75 gives about 0.85.
    const float weight = 1.0f - (std::cos(kPi * phase) + 1.0f) * 0.5f;
    QeMatrix4 blended = destination;
    blended.row[3] = qeVec4AddPoint(userSnapshot.row[3],
                                    qeVec4Scale(qeVec4Subtract(destination.row[3], userSnapshot.row[3]), weight));
    blended.row[3].w = 1.0f;
    placeKart(blended, qeVec4Scale(direction, travelSpeed));
    if (timeInState > v.rematerialiseTime)
        next = kFullThrottle;
}

// Runs at the poll after the blend has ended, just before full throttle begins. It brings the kart
// back, sets it exactly on the destination and reports the result.
void PowerupTypeTeleport::exitRematerialise()
{
    sendPhase(kTeleportEnd);
    placeKart(destination, qeVec4Scale(direction, travelSpeed));
    user->trackProgress.suppressed = 0;
    // The gain is read from the kart's own track progress, whereas the message below carries the
    // distance to the computed destination, so the two can differ. The effect is counted only for
    // a gain above 0.
    const float gained = trackDistanceOf(*user) - startDistance;
    if (gained > 0.0f && system != nullptr)
        system->countEffect(kPowerupTeleport);
    noteEnd(gained, false);
    EndTeleportMessage message = {{0, 0}, user, destinationDistance - startDistance};
    if (user->owner != nullptr)
        user->owner->sendMessage(&message, "ENDTELEPORT", sizeof message);
}

void PowerupTypeTeleport::noteEnd(float gained, bool cut)
{
    if (system == nullptr || user == nullptr)
        return;
    PowerupSystem::TeleportFigures& figures = system->teleportFigures;
    figures.rematerialised += cut ? 0u : 1u;
    figures.cutShort += cut ? 1u : 0u;
    traceEntry = -1;
    // The totals above go on counting when the trace is full; traceEntry then stays at -1, which
    // makes noteDrivenOn skip its part.
    if (figures.traceCount < PowerupSystem::TeleportFigures::kTraceEntries) {
        traceEntry = int32_t(figures.traceCount);
        figures.trace[figures.traceCount++] = {dematerialiseTime, gained, 0.0f, user->playerSlot, uint8_t(cut ? 1 : 0), 0};
    }
}

// Completes the entry noteEnd opened, once full throttle is over, so the trace holds the gain both
// on reappearing and after driving on. Resetting traceEntry keeps the entry from being counted
// twice.
void PowerupTypeTeleport::noteDrivenOn()
{
    if (system == nullptr || user == nullptr || traceEntry < 0)
        return;
    PowerupSystem::TeleportFigures& figures = system->teleportFigures;
    PowerupSystem::TeleportFigures::Entry& entry = figures.trace[traceEntry];
    entry.after = trackDistanceOf(*user) - startDistance;
    entry.drivenOn = 1;
    figures.furtherAlong += entry.after > 0.0f ? 1u : 0u;
    traceEntry = -1;
}

void PowerupTypeTeleport::updateFullThrottle()
{
    // No transform is passed: the body moves by itself, and only its velocity is held along the
    // last heading.
    moveKartBody(*user, nullptr, qeVec4Scale(direction, travelSpeed));
    if (timeInState > boundValues().fullThrottleTime)
        next = kFinished;
}

// Gives up the request and the kart's teleporting mark at once, but leaves the race-flow
// subscription to isDone at the next poll. With running at 0, a later cutShort does nothing.
void PowerupTypeTeleport::finish()
{
    if (user != nullptr)
        switchTeleportEffectsOff(*user);
    noteDrivenOn();
    releaseRequest();
    clearTeleporting();
    running = 0;
    done = 1;
}

void PowerupTypeTeleport::placeKart(const QeMatrix4& transform, const QeVector4& velocity)
{
    moveKartBody(*user, &transform, velocity);
}

// Ends a running teleport from whatever state it is in and puts the kart back in order. The
// running check makes a repeated call, or one after finish, harmless to the kart.
void PowerupTypeTeleport::cutShort()
{
    if (running == 0)
        return;
    running = 0;
    done = 1;
    if (user != nullptr) {
        // The comparison relies on the order of the state values from kDematerialise to
        // kRematerialise. A teleport cut while powering up, or after the kart has reappeared, is
        // not noted as cut short.
        if (current >= kDematerialise && current <= kRematerialise)
            noteEnd(0.0f, true);
        // The end phase is sent even if the kart had not vanished yet, so the same restoring steps
        // serve each state.
        sendPhase(kTeleportEnd);
        user->trackProgress.suppressed = 0;
        clearTeleporting();
        if (user->playerSlot < Kart::kMaxKarts)
            kartSendForceVisibility(*user, user->playerSlot, true);
        switchTeleportEffectsOff(*user);
        screenFade(*user, 0.15f);
    }
    releaseRequest();
    unsubscribeRaceFlow();
    // With done set, the next isDone call does not step the states but cleans up and returns 1.
    next = kIdle;
}

} // namespace game
