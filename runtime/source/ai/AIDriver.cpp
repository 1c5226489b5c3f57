// The driver's frame: the path follower's reading of the kart, perception, the route and the
// driving controller; the line driver's frame without the AI world.
#include "ai/AIDriver.h"

#include "ai/AISplineSet.h"
#include "ai/AISystems.h"
#include "ai/LineDriver.h"
#include "ai/splines/AIVectorMath.h"
#include "gameplay/race/RaceSeed.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "kart/module/KartGameServices.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

// A pit value no kart asks a stop with: the project's karts keep no pit need.
constexpr int32_t kNoPitNeed = 2;

bool castStaticRay(const QeVector4& from, const QeVector4& to)
{
    qevo::QePhysicsRayHit hit;
    return qevo::QePhysicsWorld::rayCastStatic(from.toPoint(), to.toPoint(), &hit);
}

} // namespace

void AIKartControls::clear()
{
    throttle = brake = steer = 0.0f;
    use = drop = fireBackward = spare = false;
    fireForward = true;
}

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
    seedRaceGenerator(clockSeeds, raceSeed + index * 0x9E3779B9u);
}

void AIDriver::freshRandom(qevo::QeRandom* out)
{
    out->seed(kSeed);
    out->seed(nextClockSeed());
}

void AIDriver::reseedForRace()
{
    secondRandom.seed(index * kRaceSeedFactor);
}

void AIDriver::activate()
{
    controls.clear();
    follower.reset();
    controller = AIController();
    solver.clear();
    decisions = AIDecisions();
    racingLine.reset();
    decisionsPending = true;
    longestStall = farthestFromLine = 0.0f;
    routeMode = kRouteIdle;
}

void AIDriver::deactivate()
{
    controls.clear();
    follower.reset();
    controller.resetTargets();
    routeMode = kRouteIdle;
}

void AIDriver::perceive()
{
    skill = abilities[0];
    if (follower.countdown > 0.0f)
        skill = 0.0f;
    if (raceMode == Kart::kRaceModeTimeTrial)
        skill = 100.0f;
    const AISteeringTuningRecord& tuning = world->getSteeringTuning().forClass(uint32_t(kartClass));
    const float handling = world->getAbilities().at(AIWorldAbilities::kHandling, skill);
    baseSpeed = (tuning.get(AISteeringTuningRecord::kRaceSpeedTarget) - kBaseSpeedFloor) * handling + kBaseSpeedFloor;
}

void AIDriver::drive(Kart& kart, float frameTime)
{
    raceMode = kart.owner != nullptr ? kart.owner->getRaceMode() : 0;
    perceive();
    follower.solver = &solver;
    follower.avoidance = &world->getAvoidance();
    follower.field = field;
    follower.selfIndex = index;
    follower.readKartState(kart, frameTime);
    racingLine.update(frameTime, follower.view.speed, controls.throttle > 0.0f, controls.brake > 0.0f,
                      follower.view.position, follower.view.up);
    follower.step(frameTime);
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
    controller.update(in, frameTime, &controls);
    if (routeMode >= kRouteStart && routeMode <= kRoutePitLane)
        racingLine.limitThrottle(&controls, false, AIRacingLineState::kBankLimit);
    if (controller.respawnPending)
        placeKart(kart);
    follower.landed = false;
    solver.clear();
}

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
    if (controller.spline != nullptr) {
        const QeVector4 off = qevo::qeVec4Subtract(follower.view.position, controller.kartSample.point);
        in.lineDistanceSq = qevo::qeVec3Dot(off, off);
    }
    in.timeTrial = false;
    in.shortcutAbility = curves.at(AIWorldAbilities::kShortcuts, skill);
    in.pittingAbility = curves.at(AIWorldAbilities::kPitting, skill);
    in.pitValue = kNoPitNeed;
    in.random = &random;
    if (decisionsPending) {
        decisions.reset(in.raceDistance);
        decisionsPending = false;
    }
    decisions.followedDistance = controller.kartSample.distance;
    decisions.update(in, frameTime);
    routeMode = decisions.mode;
    longestStall = std::fmax(longestStall, float(decisions.stallTime));
    if (routeMode == kRouteRacingLine)
        farthestFromLine = std::fmax(farthestFromLine, std::sqrt(in.lineDistanceSq));
}

// Mode 6: a kart on the track goes through its own respawn sequence to the point ahead; one
// off every volume is put there at once.
void AIDriver::placeKart(Kart& kart)
{
    controller.respawnPending = false;
    if (kart.trackProgress.isRespawning())
        return;
    if (kart.trackProgress.getCurrentVolume() != nullptr)
        kart.trackProgress.respawnAt(controller.respawnTransform, -1);
    else
        kart.setWorldTransform(controller.respawnTransform);
    resetAfterRespawn(kart);
}

void AIDriver::resetAfterRespawn(const Kart& kart)
{
    follower.readKartState(kart, 0.0f);
    controller.resetTargets();
    racingLine.reset();
    decisions.reset(kart.trackProgress.totalDistance);
    routeMode = decisions.mode;
}

void AIDriver::update(Kart* kart, float frameTime)
{
    if (!active || kart == nullptr) {
        controls.clear();
        return;
    }
    if (world != nullptr) {
        drive(*kart, frameTime);
        return;
    }
    KartControls line;
    lineDriverControls(*kart, LineDriverTuning(), &line);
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
