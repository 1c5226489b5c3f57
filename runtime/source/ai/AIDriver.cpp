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

#include <cmath>

namespace game {

using qevo::QeVector4;

void AIKartControls::clear()
{
    throttle = brake = steer = 0.0f;
    use = drop = fireBackward = spare = false;
    fireForward = true;
}

void AIPathFollower::reset()
{
    view = AIKartView{};
    airTime = landingTimer = 0.0f;
    landed = false;
}

void AIPathFollower::detectLanding(float kartAirTime, float dt)
{
    if (kartAirTime == 0.0f && airTime >= kLandingAirTime) {
        landed = true;
        landingTimer = kLandingWindow;
    } else if (kartAirTime == 0.0f) {
        landingTimer = landingTimer > 0.0f ? landingTimer - dt : 0.0f;
    } else {
        landingTimer = 0.0f;
    }
    airTime = kartAirTime;
}

void AIPathFollower::readKartState(const Kart& kart, float dt)
{
    const qevo::QeMatrix4& m = kart.kartTransform;
    view.position = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
    view.right = qeUnitOrZero(m.row[0]);
    view.up = qeUnitOrZero(m.row[1]);
    view.forward = qeUnitOrZero(m.row[2]);
    // The kart's frame is a rotation and a move: its inverse is the transposed rotation after the
    // move back.
    const QeVector4* axes[3] = {&view.right, &view.up, &view.forward};
    qevo::QeMatrix4& inverse = view.worldToKart;
    for (int axis = 0; axis < 3; ++axis) {
        (&inverse.row[0].x)[axis] = axes[axis]->x;
        (&inverse.row[1].x)[axis] = axes[axis]->y;
        (&inverse.row[2].x)[axis] = axes[axis]->z;
        (&inverse.row[3].x)[axis] = -qevo::qeVec3Dot(*axes[axis], view.position);
    }
    inverse.row[0].w = inverse.row[1].w = inverse.row[2].w = 0.0f;
    inverse.row[3].w = 1.0f;
    view.speed = kart.getSpeed();
    view.volume = kart.trackProgress.getCurrentVolume();
    view.wet = false;
    view.slipstream = false;
    detectLanding(kart.airTime, dt);
    QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    kart.physics.getLinearVelocity(&velocity);
    const QeVector4 local = qeUnitOrZero(qevo::qeMatrixTransformVector(view.worldToKart, velocity));
    view.driftAngle = std::fabs(local.x) < 1e-38f && std::fabs(local.z) < 1e-38f
                          ? 0.0f
                          : qeSignedAngleXZ(QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, local);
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
    const AISteeringTuningRecord& tuning = world->getSteeringTuning().forClass(uint32_t(kartClass));
    const float handling = world->getAbilities().at(AIWorldAbilities::kHandling, skill);
    baseSpeed = (tuning.get(AISteeringTuningRecord::kRaceSpeedTarget) - kBaseSpeedFloor) * handling + kBaseSpeedFloor;
}

void AIDriver::drive(const Kart& kart, float frameTime)
{
    perceive();
    follower.readKartState(kart, frameTime);
    const AISplineSet* splines = world->getSplineSet();
    AISpline* line = splines != nullptr ? splines->getMainLine() : nullptr;
    routeMode = line != nullptr && line->getLength() > 0.0f ? kRouteRacingLine : kRouteIdle;
    AIController::Inputs in;
    in.kart = &follower.view;
    in.tuning = &world->getSteeringTuning().forClass(uint32_t(kartClass));
    in.abilities = &world->getAbilities();
    in.skill = skill;
    in.forceDistance = world->getAvoidance().get(AIAvoidanceValues::kSelf, 1);
    in.routeMode = routeMode;
    in.routeSpline = line;
    in.speedCap = baseSpeed;
    controller.update(in, frameTime, &controls);
    follower.landed = false;
    solver.clear();
}

void AIDriver::update(const Kart* kart, float frameTime)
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
