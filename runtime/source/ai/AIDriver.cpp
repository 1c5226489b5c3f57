// The driver's frame: the path follower's reading of the kart, perception, the route and the
// driving controller; the line driver's frame without the AI world.
#include "ai/AIDriver.h"

#include "ai/AIPowerupUsage.h"
#include "ai/AISplineSet.h"
#include "ai/AISystems.h"
#include "ai/LineDriver.h"
#include "ai/splines/AIVectorMath.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceSeed.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

// In this mode drive() keeps the follower's fuel need up to date from the tank level, and decide()
// draws a refuel threshold along with the start choices.
constexpr uint32_t kRaceModeRefuel = 2;
constexpr float kCourseSpeed = 2.0f; // m/s: below it a kart's course says nothing

// Unit direction of travel, taken from velocity and not from where the kart points. A velocity of
// (3, 0, 4) has speed 5 and gives (0.6, 0, 0.8); at 2 m/s or less the result is the zero vector,
// which callers must accept as no course.
QeVector4 courseOf(const QeVector4& velocity)
{
    QeVector4 v = velocity;
    v.w = 0.0f;
    const float speed = std::sqrt(qevo::qeVec3Dot(v, v));
    // Written as a negated test so that a NaN speed also takes the zero return instead of reaching
    // the division.
    if (!(speed > kCourseSpeed))
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return qevo::qeVec4Scale(v, 1.0f / speed);
}

// Handed to the controller as its castStatic function, so the controller asks the physics world
// through this pointer. The caller learns just whether something was hit; the hit record is
// dropped.
bool castStaticRay(const QeVector4& from, const QeVector4& to)
{
    qevo::QePhysicsRayHit hit;
    return qevo::QePhysicsWorld::rayCastStatic(from.toPoint(), to.toPoint(), &hit);
}

} // namespace

// The neutral state is not all zeros: fireForward rests at true, so cleared controls aim forwards
// unless something sets otherwise.
void AIKartControls::clear()
{
    throttle = brake = steer = 0.0f;
    use = drop = fireBackward = spare = false;
    fireForward = true;
}

// `random` is seeded alike in every driver, while secondRandom's last seed takes in the kart
// index. seedRandom(1) gives the clock seeds a usable start before a race seed is known.
AIDriver::AIDriver(uint32_t kartIndex) : index(kartIndex)
{
    random.seed(kSeed);
    secondRandom.seed(kSeed);
    secondRandom.seed(kartIndex * kSecondSeedFactor);
    seedRandom(1);
    controls.clear();
}

void AIDriver::seedRandom(uint32_t raceSeed)
{
    // Each driver its own stream: the index moves the seed by a large odd step.
    clockSeeds.seed(kSeed);
    // The unsigned sum wraps, and because the step is odd no two indices share a seed within a
    // race. Race seed 1 with index 0 gives 1; with index 2 it gives 0x3C6EF373.
    seedRaceGenerator(clockSeeds, raceSeed + index * 0x9E3779B9u);
}

// Prepares a caller's generator for one-off draws, such as the start choice and refuel threshold
// in decide(), so that those are not drawn from `random` or secondRandom.
void AIDriver::freshRandom(qevo::QeRandom* out)
{
    out->seed(kSeed);
    out->seed(nextClockSeed());
}

// Restarts secondRandom from the kart index alone; the race seed plays no part, and `random` and
// the clock seeds are left as they are.
void AIDriver::reseedForRace()
{
    secondRandom.seed(index * kRaceSeedFactor);
}

// Puts the driving state back to its beginning but does not touch `active`, which update() tests,
// nor the race figures, which clearRaceFigures() handles.
void AIDriver::activate()
{
    controls.clear();
    follower.reset();
    // A driver taking over a kart mid-race (a finished player's) adds to the race's figures.
    const uint32_t reverseOuts = controller.reverseOuts, respawns = controller.respawns;
    controller = AIController();
    controller.reverseOuts = reverseOuts;
    controller.respawns = respawns;
    solver.clear();
    decisions = AIDecisions();
    racingLine.reset();
    // The start choices need the kart's distance, position and volume, which are not at hand here,
    // so the next decide() makes them.
    decisionsPending = true;
    wasRespawning = ownRespawn = false;
    routeMode = kRouteIdle;
}

// Needed between races because activate() deliberately carries the reverse-out and respawn counts
// over; without this call they would run on into the next race.
void AIDriver::clearRaceFigures()
{
    longestStall = farthestFromLine = 0.0f;
    shortcutsTaken = pitLanesTaken = setBacks = 0;
    for (float& time : targetTime)
        time = 0.0f;
    controller.reverseOuts = controller.respawns = 0;
}

// Releases targets and controls but leaves the decisions and race figures standing, so the figures
// can still be read afterwards; activate() rebuilds the rest.
void AIDriver::deactivate()
{
    controls.clear();
    follower.reset();
    controller.resetTargets();
    routeMode = kRouteIdle;
}

// Sets the skill and base speed that the rest of the frame works from, so drive() calls it before
// any ability curve is read.
void AIDriver::perceive()
{
    skill = abilities[0];
    // While the countdown runs the driver counts as blinded and drops to skill 0. The value is the
    // one left by the previous frame, since the follower has not yet read the kart.
    if (follower.countdown > 0.0f)
        skill = 0.0f;
    // Comes after the countdown test on purpose: a Time Trial driver keeps full skill even while
    // blinded.
    if (raceMode == Kart::kRaceModeTimeTrial)
        skill = 100.0f;
    const AISteeringTuningRecord& tuning = world->getSteeringTuning().forClass(uint32_t(kartClass));
    const float handling = world->getAbilities().at(AIWorldAbilities::kHandling, skill);
    // Handling blends between the floor and the class's target speed: with a floor of 20 and a
    // target of 40, handling 0 gives 20, 0.5 gives 30 and 1 gives 40. The two multipliers below
    // then apply to the whole result, so they can take it under the floor.
    baseSpeed = (tuning.get(AISteeringTuningRecord::kRaceSpeedTarget) - kBaseSpeedFloor) * handling + kBaseSpeedFloor;
    if (speedMultiplier != 1.0f)
        baseSpeed *= speedMultiplier;
    if (paceShare != 1.0f)
        baseSpeed *= paceShare;
}

// One frame with an AI world; `world` must not be null, which update() checks. The order matters:
// the follower reads the kart and gathers targets and hazards, decide() picks a route and powerup
// action from them, the controller turns that into controls, and the start, throttle limit and
// respawn act on the controller's results.
void AIDriver::drive(Kart& kart, float frameTime)
{
    raceMode = kart.owner != nullptr ? kart.owner->getRaceMode() : 0;
    perceive();
    kart.setDriverTopSpeedScale(world->getSteeringTuning().forClass(uint32_t(kartClass)).get(AISteeringTuningRecord::kMaxSpeedModifier));
    follower.solver = &solver;
    follower.avoidance = &world->getAvoidance();
    follower.field = field;
    follower.selfIndex = index;
    follower.weapons = weapons;
    follower.movers = movers;
    follower.moverCount = moverCount;
    follower.weaponCount = weaponCount;
    follower.timeTrial = raceMode == Kart::kRaceModeTimeTrial;
    follower.pickupCollection = world->getAbilities().at(AIWorldAbilities::kPickupCollection, skill);
    follower.trophyAbility = world->getAbilities().at(AIWorldAbilities::kRacemodeTrophy, skill);
    follower.gateAbility = world->getAbilities().at(AIWorldAbilities::kRacemodeGates, skill);
    follower.raceMode = int32_t(raceMode);
    follower.hasPowerupHolder = true;
    // Anything but an empty holder counts here, whereas readPowerups() wants a ready one, so a
    // powerup not yet ready already counts as held for the follower.
    follower.holdsPowerup = kart.powerupHolder.state != KartPowerupHolder::kEmpty;
    follower.readKartState(kart, frameTime);
    follower.refreshHints();
    follower.updateNeedsFuel(raceMode == kRaceModeRefuel, kart.fuelTank.level);
    follower.alwaysUse = alwaysUse;
    follower.teamRace = teamRace;
    follower.kart = &kart;
    follower.space = kart.trackProgress.space;
    follower.refreshTargets();
    // Adds up how long each target slot from the pickup slot onwards has been set; lower slots are
    // not timed.
    for (uint32_t slot = AIPathFollower::kPickupSlot; slot < AIPathFollower::kTargetSlots; ++slot)
        if (follower.isSlotSet(slot))
            targetTime[slot] += frameTime;
    // The throttle and brake are still last frame's, as the controller writes this frame's further
    // down.
    racingLine.update(frameTime, follower.view.speed, controls.throttle > 0.0f, controls.brake > 0.0f,
                      follower.view.position, follower.view.up);
    follower.step(frameTime);
    // Must run before decide(), which passes the hazard list on to the powerup choice.
    follower.collectWeaponHazards();
    decide(kart, frameTime);
    AIController::Inputs in;
    in.kart = &follower.view;
    in.tuning = &world->getSteeringTuning().forClass(uint32_t(kartClass));
    in.abilities = &world->getAbilities();
    in.skill = skill;
    in.forceDistance = world->getAvoidance().get(AIAvoidanceValues::kSelf, 1);
    in.selfRadius = world->getAvoidance().get(AIAvoidanceValues::kSelf, 0);
    in.routeMode = routeMode;
    in.routeSpline = decisions.routeSpline;
    in.speedCap = decisions.speedCap;
    in.solver = &solver;
    in.stepHit = follower.obstacleHit;
    in.castStatic = &castStaticRay;
    // A slowed stand-in player fires nothing, so its pace is the share it was given and the field
    // is banded around a kart no boost or weapon moves on.
    in.powerupAction = paceShare < 1.0f ? 0 : decisions.powerupAction;
    in.directTarget = decisions.directTarget;
    in.startChoiceB = decisions.startChoiceB.chosen == 1;
    in.startReady = kart.locomotion.waitsForDriverStart();
    in.startChoiceA = decisions.startChoiceA.chosen;
    in.blinded = follower.countdown > 0.0f;
    in.onSplineJump = false;
    // A negative followedKart means nobody is followed, so it is tested before it is used as an
    // index. Without a present kart the gap and speed stay 0.
    in.following = decisions.followedKart >= 0 && field != nullptr && field[decisions.followedKart].present;
    // Positive when the followed kart is ahead: 520 against this kart's 500 gives a gap of 20.
    in.followGap = in.following ? field[decisions.followedKart].raceDistance - kart.trackProgress.totalDistance : 0.0f;
    in.followedSpeed = in.following ? field[decisions.followedKart].speed : 0.0f;
    in.landed = follower.landed;
    in.landingWindow = follower.landingTimer;
    in.airTime = follower.airTime;
    in.racingLineActive = racingLine.active;
    in.hints = &follower.hints;
    in.landingDraws = &secondRandom;
    in.bandFactor = bandFactor;
    controller.update(in, frameTime, &controls);
    if (controller.handlingScale.set) {
        const AIController::HandlingScale& scale = controller.handlingScale;
        if (testWet)
            refreshWetFlag(kart);
        kartScaleFrameHandling(kart.locomotion, scale.turn, scale.acceleration, scale.maxSpeed);
        if (scale.catchUp > 0.0f)
            kart.requestCatchUp(scale.catchUp);
    }
    // Follows the controller update because that is where this frame's start action may be set.
    takeStart(kart);
    // Trims the throttle the controller has just written, so it cannot move above the update.
    if (routeMode >= kRouteStart && routeMode <= kRoutePitLane)
        racingLine.limitThrottle(&controls, false, AIRacingLineState::kBankLimit);
    if (controller.respawnPending)
        placeKart(kart);
    // These hold one frame's findings. Clearing them before decide() and the controller have run
    // would hide the landing and hazards; leaving them would carry them into the next frame.
    follower.landed = false;
    follower.hazardCount = 0;
    solver.clear();
}

// Gathers the powerup choice's inputs. Target speed, turn and steer come from the controller's
// previous update, and the hazards and hints are pointers into the follower, so the result is good
// for this frame's decision and should not be kept.
void AIDriver::readPowerups(const Kart& kart, AIPowerupInputs* out)
{
    const AIWorldAbilities& curves = world->getAbilities();
    AIPowerupInputs& p = *out;
    p.selfIndex = index;
    p.holderReady = kart.powerupHolder.state == KartPowerupHolder::kReady && kart.powerupHolder.held != nullptr;
    // heldKind() is asked only once the holder is known to be ready and to hold something;
    // otherwise the kind is kNoKind.
    p.heldKind = p.holderReady ? kart.powerupHolder.heldKind() : AIFieldKart::kNoKind;
    p.alwaysUse = alwaysUse;
    p.usage = usage;
    p.field = field;
    p.raceDistance = kart.trackProgress.totalDistance;
    p.position = follower.view.position;
    p.forward = follower.view.forward;
    p.targeting = curves.at(AIWorldAbilities::kPickupTargeting, skill);
    p.elimination = curves.at(AIWorldAbilities::kRacemodeElimination, skill);
    p.defensive = curves.at(AIWorldAbilities::kPickupDefensive, skill);
    p.bounceAngle = bounceAngle;
    p.racingLineActive = racingLine.active;
    p.bandFactor = bandFactor;
    p.speed = follower.view.speed;
    p.targetSpeed = controller.targetSpeed;
    p.turnAhead = controller.turnAhead;
    p.steer = controls.steer;
    p.wet = follower.view.wet;
    p.repelOffset = !qeVecIsZero(controller.avoidanceOffset);
    p.hazards = follower.hazards;
    p.hazardCount = follower.hazardCount;
    p.hints = &follower.hints;
    p.random = &random;
    p.second = &secondRandom;
}

// Collects what the route, start and powerup decisions need, makes the pending start choices, then
// lets the decisions advance and takes over their route mode. The follower must have read the kart
// first.
void AIDriver::decide(const Kart& kart, float frameTime)
{
    const AISteeringTuningRecord& tuning = world->getSteeringTuning().forClass(uint32_t(kartClass));
    const AIWorldAbilities& curves = world->getAbilities();
    AIDecisions::Inputs in;
    in.raceDistance = kart.trackProgress.totalDistance;
    in.airTime = kart.airTime;
    in.volume = follower.view.volume;
    in.splines = world->getSplineSet();
    in.baseSpeed = baseSpeed;
    in.routeSpeed = tuning.get(AISteeringTuningRecord::kRaceSpeedBlend);
    in.lineDistanceSq = 0.0f;
    // Squared distance to the controller's last sampled spline point: an offset of (3, 0, 4) gives
    // 25, recorded below as 5. It stays 0 until the controller has a spline.
    if (controller.spline != nullptr) {
        const QeVector4 off = qevo::qeVec4Subtract(follower.view.position, controller.kartSample.point);
        in.lineDistanceSq = qevo::qeVec3Dot(off, off);
    }
    in.timeTrial = raceMode == Kart::kRaceModeTimeTrial;
    in.shortcutAbility = curves.at(AIWorldAbilities::kShortcuts, skill);
    in.pittingAbility = curves.at(AIWorldAbilities::kPitting, skill);
    // The pit need is the damage state: 0 badly damaged, 1 damaged, 2 whole.
    in.pitValue = int32_t(kart.damage.state);
    in.random = &random;
    AIPowerupInputs powerups;
    readPowerups(kart, &powerups);
    // Points at a local, which therefore has to live until decisions.update() has returned.
    in.powerups = &powerups;
    in.shortcutTimers = world->getShortcutTimers();
    in.shortcutTimerCount = AIWorldSystem::kShortcutTimers;
    in.hints = &follower.hints;
    in.noRoutes = testMainSpline;
    in.alwaysShortcut = testShortcut;
    in.alwaysPit = testPitLane;
    in.ownTheCorners = raceMode == AIPowerupUsage::kRaceModeOwnTheCorners;
    // Charges are reported for the KERS and DRS kinds alone; other powerups leave the field at its
    // default.
    if (powerups.holderReady && (powerups.heldKind == kPowerupKers || powerups.heldKind == kPowerupTripleKers ||
                                 powerups.heldKind == kPowerupDrs))
        in.boostCharges = kart.powerupHolder.usesLeft();
    in.position = follower.view.position;
    in.forward = follower.view.forward;
    in.course = courseOf(follower.view.velocity);
    in.startProgress = follower.view.volume != nullptr;
    // Only the view and tuning are filled in for this distance query; the remaining inputs are
    // zero or their defaults.
    AIController::Inputs reach = {};
    reach.kart = &follower.view;
    reach.tuning = &tuning;
    in.predictionDistance = controller.predictionDistance(reach);
    in.startingAbility = curves.at(AIWorldAbilities::kStarting, skill);
    in.controllerTargetSpeed = controller.targetSpeed;
    in.followGap = 0.0f;
    // Runs once per activation, ahead of the first update, so that the update already sees the
    // start choices and the distance they count from.
    if (decisionsPending) {
        decisions.reset(in.raceDistance);
        qevo::QeRandom startDraws;
        freshRandom(&startDraws);
        decisions.chooseStart(in.startingAbility, &startDraws);
        if (follower.view.volume != nullptr)
            decisions.start(follower.view.position, follower.view.forward, &startDraws);
        if (raceMode == kRaceModeRefuel) {
            qevo::QeRandom refuelDraws;
            freshRandom(&refuelDraws);
            // Uses abilities[0] and not skill: the threshold outlasts this frame, and a driver
            // blinded at this moment would otherwise keep one drawn for skill 0.
            follower.refuelThreshold =
                AIPathFollower::computeRefuelNeed(curves.at(AIWorldAbilities::kRacemodeRefuel, abilities[0]),
                                                  curves.needfuelOffset(), curves.needfuelSpread(), &refuelDraws);
        }
        decisionsPending = false;
    }
    decisions.followedDistance = controller.kartSample.distance;
    decisions.update(in, frameTime);
    routeMode = decisions.mode;
    longestStall = std::fmax(longestStall, float(decisions.stallTime));
    // Distance from the line counts only in racing line mode, so being away from it in another
    // route mode does not raise the figure.
    if (routeMode == kRouteRacingLine)
        farthestFromLine = std::fmax(farthestFromLine, std::sqrt(in.lineDistanceSq));
}

// The start outcome the kart waits for goes out once: the start's own, or start choice A's for a
// driver already past its start at the green light (its kart stood on no volume).
void AIDriver::takeStart(Kart& kart)
{
    int32_t action = controller.startAction;
    // Cleared even when the kart is not waiting, so an old action cannot go out at a later start.
    controller.startAction = AIController::kNoStartAction;
    if (!kart.locomotion.waitsForDriverStart())
        return;
    if (action == AIController::kNoStartAction)
        action = AIController::startActionOf(decisions.startChoiceA.chosen, &follower.hints);
    kart.locomotion.takeDriverStart(uint32_t(action));
}

// Mode 6: a kart on the track goes through its own respawn sequence to the point ahead; one
// off every volume is put there at once.
void AIDriver::placeKart(Kart& kart)
{
    // Cleared before the early return: a request that arrives during a respawn is dropped, not
    // repeated once that respawn ends.
    controller.respawnPending = false;
    if (kart.trackProgress.isRespawning())
        return;
    if (kart.trackProgress.getCurrentVolume() != nullptr) {
        kart.trackProgress.respawnAt(controller.respawnTransform, -1);
        // Tells countSetBack() that the driver asked for this respawn, so it is not counted as a
        // set-back.
        ownRespawn = true;
    }
    else
        kart.setWorldTransform(controller.respawnTransform);
    resetAfterRespawn(kart);
}

// Puts the kart back on the track on request, false when the controller has no spline of positive
// length to place it on. True does not promise a move, as placeKart() leaves a kart that is
// already respawning alone.
bool AIDriver::resetToTrack(Kart& kart)
{
    if (controller.spline == nullptr || !(controller.spline->getLength() > 0.0f))
        return false;
    controller.respawnAhead(&controls);
    placeKart(kart);
    return true;
}

// Drops targets and decisions made for the old place. The follower reads the kart with a frame
// time of 0, as no time has passed, and the route mode is copied at once so that it agrees with
// the reset decisions.
void AIDriver::resetAfterRespawn(const Kart& kart)
{
    follower.readKartState(kart, 0.0f);
    controller.resetTargets();
    racingLine.reset();
    decisions.reset(kart.trackProgress.totalDistance);
    routeMode = decisions.mode;
}

// A covered kart is dry and an uncovered, unsheltered one wet; an uncovered kart that is sheltered
// keeps the flag it had. A kart without an owner counts as uncovered.
void AIDriver::refreshWetFlag(Kart& kart)
{
    if (kart.owner != nullptr && kart.owner->isKartCovered(kart))
        kart.wetWeatherAffected = 0;
    else if (kart.wetWeatherSheltered == 0)
        kart.wetWeatherAffected = 1;
}

// Counts a respawn on its first frame only: one lasting 30 frames adds 1. ownRespawn holds until a
// frame without respawning, so the driver's own respawns are left out for their whole length.
void AIDriver::countSetBack(const Kart& kart)
{
    const bool respawning = kart.trackProgress.isRespawning();
    if (respawning && !wasRespawning && !ownRespawn)
        ++setBacks;
    if (!respawning)
        ownRespawn = false;
    wasRespawning = respawning;
}

// Chooses between three frames: idle controls, the full AI drive when there is a world, or the
// simple line driver without one. Set-backs are counted before driving, so a respawn the driver
// starts this frame is first seen on the next, with ownRespawn already set.
void AIDriver::update(Kart* kart, float frameTime)
{
    // A kart a weapon carries (a bottle rocket) is driven by the weapon, not by its driver.
    if (!active || kart == nullptr || kart->bottleRocket != nullptr) {
        controls.clear();
        return;
    }
    if (world != nullptr) {
        countSetBack(*kart);
        drive(*kart, frameTime);
        return;
    }
    kart->locomotion.takeThrottleStart();
    KartControls line;
    lineDriverControls(*kart, LineDriverTuning(), &line);
    // Clears first because the line driver does not supply every field; `spare` would otherwise
    // keep an old value.
    controls.clear();
    controls.throttle = line.throttle;
    controls.brake = line.brake;
    controls.steer = line.steer;
    controls.fireForward = line.fireForwards != 0;
    controls.fireBackward = line.fireBackwards != 0;
    controls.use = line.use != 0;
    controls.drop = line.drop != 0;
}

} // namespace game
