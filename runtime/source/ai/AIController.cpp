// The driving controller's line following and speed control.
#include "ai/AIController.h"

#include "ai/AIAvoidance.h"
#include "ai/AIDriver.h"
#include "ai/AIHints.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AISplineSegment.h"
#include "ai/splines/AIVectorMath.h"
#include "base/core/maths/QeRandom.h"
#include "game_values/GameValueDivide.h"
#include "track_data/TrackVolume.h"

#include <cmath>

namespace game {

using qevo::QeVector4;
typedef AISteeringTuningRecord Tuning;

namespace {

constexpr float kAcceptRadius = 0.5f;      // m; the kart's projection on its line
constexpr uint32_t kSearchWindow = 5;      // segments a forward search tries
constexpr uint32_t kNeighbourVolumes = 10; // volumes ahead tried for a cell entry
constexpr float kStraightAhead = 0.001f;   // rad under which the steering is 0
// Below this on both flat axes a direction counts as having no heading, and steerToTarget uses an
// angle of 0 for it.
constexpr float kAngleFloor = 1e-38f;

// Limits to [-limit, limit], so a limit of 0 silences the term it is applied to.
float clampSymmetric(float value, float limit)
{
    return qeClampFloat(value, -limit, limit);
}

} // namespace

// The proportional term uses the clamped error, while the derivative works from the raw errors and
// is clamped afterwards. An error going from 1.0 to 1.2 over 0.02 s gives a derivative of 10
// before limitD applies.
void AIPid::update(float dt, float error)
{
    // The old error has to be saved before it is overwritten, because the derivative needs the
    // difference of the two.
    errorBefore = lastError;
    lastError = error;
    const float proportional = clampSymmetric(error, limitP);
    // The stored integral itself is clamped, not just its use in the output. A long stay off the
    // line therefore cannot build up a sum that takes equally long to unwind.
    integral = clampSymmetric(integral + dt * error, limitI);
    derivative = dt == 0.0f ? 0.0f : clampSymmetric((error - errorBefore) / dt, limitD);
    output = clampSymmetric(gainP * proportional + gainI * integral + gainD * derivative, limitOutput);
}

// Gains and limits stay. The next update takes its derivative from an error of 0, so a first error
// of 2 at 0.02 s gives 100 before limitD cuts it.
void AIPid::clearRunningState()
{
    lastError = errorBefore = derivative = integral = output = 0.0f;
}

// Called when the route spline changes, since distances, samples and PID history measured on the
// old line mean nothing on the new one. The throttle and brake, the mode timer and steeringTarget
// survive it, so speed control continues without a jump.
void AIController::resetTargets()
{
    steeringPoint = predictionPoint = 0.0f;
    turnAhead = offPath = targetAngle = 0.0f;
    landingBoost = false;
    kartSample.reset();
    targetSample.reset();
    pid.clearRunningState();
    slipstreamPid.clearRunningState();
}

float AIController::ability(const Inputs& in, uint32_t which) const
{
    return in.abilities != nullptr ? in.abilities->at(AIWorldAbilities::Ability(which), in.skill) : 0.0f;
}

void AIController::update(const Inputs& in, float dt, AIKartControls* controls)
{
    controls->use = controls->drop = controls->fireForward = controls->spare = false;
    // Cleared up front so that a mode which does not reach applyKartModifiers leaves the frame
    // marked as unscaled.
    handlingScale.set = false;
    // The timer is cleared on leaving mode 5 or 6, so the next stay in mode 5 gets its full time.
    // The counters go up on entry, once per stay however many frames it lasts.
    if (in.routeMode != mode) {
        if (mode == kRouteReverseOut || mode == kRouteRespawn)
            modeTimer = 0.0f;
        if (in.routeMode == kRouteReverseOut)
            ++reverseOuts;
        else if (in.routeMode == kRouteRespawn)
            ++respawns;
    }
    // Must be stored before the dispatch: steerToTarget and applyAvoidance read mode, not
    // in.routeMode.
    mode = in.routeMode;
    switch (mode) {
    case kRouteStart:
        start(in, dt, controls);
        break;
    case kRouteDirectTarget:
        driveToTarget(in, dt, controls);
        break;
    case kRouteFollowKart:
        followKart(in, dt, controls);
        break;
    case kRouteRacingLine:
    case kRouteShortcut:
    case kRoutePitLane:
        driveRoute(in, dt, controls);
        break;
    case kRouteReverseOut:
        reverseOut(in, dt, controls);
        break;
    case kRouteRespawn:
        respawnAhead(controls);
        break;
    case kRouteJump:
        splineJump(in, dt, controls);
        break;
    default:
        controls->clear();
        break;
    }
    // Both calls come after the switch because they override what the mode wrote: some modes clear
    // the controls, which would lose the powerup flags, and the landing rule replaces the mode's
    // throttle.
    setPowerupFlags(in.powerupAction, controls);
    landingThrottle(in, controls);
}

void AIController::landingThrottle(const Inputs& in, AIKartControls* controls)
{
    // Decided in the frame of the landing pulse and then kept, so the whole landing window uses
    // one decision. The higher the handling ability, the more draws it meets: 0.7 passes a draw of
    // 0.5 and fails one of 0.9.
    if (in.landed && std::fabs(turnAhead) < kLandingTurn && in.landingDraws != nullptr)
        landingBoost = ability(in, AIWorldAbilities::kHandling) >= in.landingDraws->rangeFloat(0.0f, 1.0f);
    // A hint that is present replaces the draw, whether it is on or off. kDontUseBoost is applied
    // second, so it wins when both are present.
    if (in.hints != nullptr && in.hints->has(AIHintSet::kUseBoost))
        landingBoost = in.hints->isOn(AIHintSet::kUseBoost);
    if (in.hints != nullptr && in.hints->has(AIHintSet::kDontUseBoost))
        landingBoost = !in.hints->isOn(AIHintSet::kDontUseBoost);
    // The decision above is still updated in this state, but the throttle stays as the mode set
    // it.
    if (in.racingLineActive)
        return;
    // Being airborne takes precedence over the landing window. Just the output is changed: the
    // throttle member keeps the speed controller's own value, which it resumes from afterwards.
    if (in.airTime > kAirborneThrottle)
        controls->throttle = 0.0f;
    else if (in.landingWindow > 0.0f)
        controls->throttle = landingBoost ? 1.0f : 0.0f;
}

// All four flags are written from the action, so an action outside 1 to 3 clears them.
void AIController::setPowerupFlags(int32_t action, AIKartControls* controls)
{
    controls->use = action == 1 || action == 2;
    controls->fireForward = action == 1;
    controls->fireBackward = action == 2;
    controls->drop = action == 3;
}

// Adds a change to the previous output instead of summing an integral: gain times (e0 - e1) + h /
// integralTime * e0 + derivativeTime / h * (e0 - 2 e1 + e2). With both times 0 and gain 0.5, an
// error stepping from 0 to 0.4 moves the output by 0.2, and holding it at 0.4 then adds nothing.
float AIIncrementalPid::update(float dt, float error)
{
    // The floor keeps the division by h finite when dt is 0.
    const float h = dt > kLeastStep ? dt : kLeastStep;
    timeStep = h;
    // Shift from the oldest to the newest; another order would overwrite an error before it is
    // passed on.
    e2 = e1;
    e1 = e0;
    e0 = error;
    const float ratio = derivativeTime / h;
    // An integral time of 0 switches the integral part off instead of dividing by zero.
    const float integralPart = integralTime != 0.0f ? h / integralTime : 0.0f;
    const float delta =
        gain * ((-1.0f - 2.0f * ratio) * e1 + (integralPart + 1.0f + ratio) * e0 + ratio * e2);
    // The absolute value keeps the clamp range in order when the gain is negative.
    const float limit = std::fabs(gain);
    output = qeClampFloat(output + qeClampFloat(delta, -limit, limit), -1.0f, 1.0f);
    return output;
}

// Drops the history and the output but keeps the tuned times and gain.
void AIIncrementalPid::clear()
{
    output = e0 = e1 = e2 = timeStep = 0.0f;
}

void AIController::start(const Inputs& in, float dt, AIKartControls* controls)
{
    const QeVector4 repel = in.solver != nullptr
                                ? in.solver->readOffset(AISteeringSolver::kSelectRepel, AISteeringSolver::kCombineSum)
                                : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (in.routeSpline != spline) {
        spline = in.routeSpline;
        resetTargets();
    }
    // The members are set along with the controls, so the speed controller goes on from full
    // throttle when racing begins.
    controls->throttle = throttle = 1.0f;
    controls->brake = brake = 0.0f;
    controls->steer = 0.0f;
    // Until the start is ready no action is requested and the kart simply holds full throttle.
    if (in.startReady) {
        startAction = startActionOf(in.startChoiceA, in.hints);
        // Only the start boost leaves with the throttle open: a wheel spin or a normal start
        // takes it back for the frame its outcome is sent in.
        if (startAction != kStartActionBoost) {
            controls->throttle = throttle = 0.0f;
            return;
        }
    }
    // With nothing repelling, the kart keeps going straight. When driveToTarget does run it
    // replaces the throttle and steering set above, unless the direct target is zero, in which
    // case they stand.
    if (in.startChoiceB && !qeVecIsZero(repel))
        driveToTarget(in, startAvoidanceTarget(in, repel), dt, controls);
}

// The repel offset moves the way to the start's direct target where it moves the line target
// when racing: at the avoidance distance ahead. Added to a target 100 m away it would turn the
// kart by a degree and leave it in the path of the kart it avoids.
QeVector4 AIController::startAvoidanceTarget(const Inputs& in, const QeVector4& repel)
{
    const QeVector4& at = in.kart->position;
    // The way is rescaled to forceDistance before the repel offset is added. With the target 100 m
    // ahead, forceDistance 10 and a repel of 2 m to the side, the aim is 2 m across at 10 m, about
    // 11 degrees.
    QeVector4 way = qevo::qeVec4Subtract(in.directTarget, at);
    way.w = 0.0f;
    const float length = std::sqrt(qevo::qeVec3Dot(way, way));
    // Also guards the division by length below when the kart stands on its target.
    if (qeVecIsZero(in.directTarget) || !(length > 0.001f))
        return in.directTarget;
    QeVector4 target = qevo::qeVec4Add(qevo::qeVec4Add(at, qevo::qeVec4Scale(way, in.forceDistance / length)), repel);
    target.w = 0.0f;
    return target;
}

int32_t AIController::startActionOf(int32_t startChoiceA, const AIHintSet* hints)
{
    switch (startChoiceA) {
    case 0: return kStartActionWheelSpin;
    case 1: return kStartActionNormal;
    default:
        // Takes any choice other than 0 and 1. Without hints the boost stands.
        return hints != nullptr && hints->isOn(AIHintSet::kStartLightBoost) ? kStartActionNormal : kStartActionBoost;
    }
}

void AIController::driveToTarget(const Inputs& in, float dt, AIKartControls* controls)
{
    driveToTarget(in, in.directTarget, dt, controls);
}

void AIController::driveToTarget(const Inputs& in, const QeVector4& target, float dt, AIKartControls* controls)
{
    // Stored even when it is zero; reverseOut later aims relative to whatever target was left
    // here.
    steeringTarget = target;
    targetSpeed = in.speedCap;
    // A zero target means none: the controls keep the throttle, brake and steering they came in
    // with.
    if (qeVecIsZero(target))
        return;
    // The target is not on the line, so error history from line following must not carry over into
    // the next time the line is followed.
    pid.clearRunningState();
    slipstreamPid.clearRunningState();
    // Has to come before cornerSpeed, because it sets the targetAngle that stands in here for the
    // line's turn.
    steerToTarget(in, steeringTarget, controls);
    targetSpeed = cornerSpeed(in, targetAngle);
    controlSpeed(*in.tuning, targetSpeed, in.kart->speed, dt, controls);
    applyKartModifiers(in, controls->steer);
}

void AIController::followKart(const Inputs& in, float dt, AIKartControls* controls)
{
    // Stays 0 when no kart is followed, when the gap is 2 m or less, or when there is no usable
    // line; controlSpeed then brings a kart moving forward to a stop with full brakes.
    targetSpeed = 0.0f;
    if (in.following) {
        if (in.routeSpline != spline) {
            spline = in.routeSpline;
            resetTargets();
        }
        const float gap = in.followGap;
        if (gap > kFollowNear && spline != nullptr && spline->getLength() > 0.0f) {
            followLine(in, steeringDistance(in), predictionDistance(in), dt, controls);
            // Runs after followLine, which sets targetSpeed from the corner. At a gap of 4 m that
            // value is replaced by the 5 m/s creep.
            if (gap < kFollowClose)
                targetSpeed = gap <= kFollowSlow ? kFollowCreep : std::fmax(targetSpeed, in.followedSpeed);
        }
    }
    controlSpeed(*in.tuning, targetSpeed, in.kart->speed, dt, controls);
}

// On a spline jump the wheels steer at the midpoint between the kart's point on the line and the
// target ahead, through the incremental PID.
void AIController::jumpSteer(const Inputs& in, float dt, AIKartControls* controls)
{
    // Relies on followLine having refreshed both steeringTarget and kartSample in the same frame.
    const QeVector4 mid = qevo::qeVec4Scale(qevo::qeVec4Add(steeringTarget, kartSample.point), 0.5f);
    const QeVector4 local = qevo::qeMatrixTransformPoint(in.kart->worldToKart, QeVector4{mid.x, mid.y, mid.z, 1.0f});
    jumpPid.integralTime = in.tuning->get(Tuning::kSplineJumpIntegralTime);
    jumpPid.derivativeTime = in.tuning->get(Tuning::kSplineJumpDerivativeTime);
    jumpPid.gain = in.tuning->get(Tuning::kSplineJumpGain);
    // The error is the sideways offset in the kart's frame, negated so that it has the same sign
    // as the steering in steerToTarget.
    controls->steer = jumpPid.update(dt, -local.x);
}

void AIController::driveRoute(const Inputs& in, float dt, AIKartControls* controls)
{
    // Read before resetTargets clears offPath, so the widening for being off the old line still
    // counts in the frame of the change.
    float steering = steeringDistance(in);
    if (in.routeSpline != spline) {
        spline = in.routeSpline;
        resetTargets();
        // Applied after the tuned maximum, so it may exceed it: 10 m becomes 40 m. It lasts one
        // frame, since the spline matches from the next one on.
        steering *= 4.0f; // a new line is joined from further off
    }
    followLine(in, steering, predictionDistance(in), dt, controls);
}

// Straight back with the wheels turned away from the target, for at most two seconds a stay;
// a target well ahead with a clear way to it ends the reversing at once.
void AIController::reverseOut(const Inputs& in, float dt, AIKartControls* controls)
{
    // steeringTarget is not updated in this mode; it is the point the previous mode was steering
    // at.
    const QeVector4 local = qevo::qeMatrixTransformPoint(in.kart->worldToKart,
                                                         QeVector4{steeringTarget.x, steeringTarget.y, steeringTarget.z, 1.0f});
    const float angle = qeSignedAngleXZ(QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, QeVector4{local.x, 0.0f, local.z, 0.0f});
    bool driveOn = false;
    float steer = 0.0f;
    if (std::fabs(angle) < kReverseClearAngle) {
        // The kart's origin sits on the ground: the ray runs a metre above it.
        const QeVector4 lift = {0.0f, 1.0f, 0.0f, 0.0f};
        // Without a cast function the way counts as clear.
        const bool blocked = in.castStatic != nullptr &&
                             in.castStatic(qevo::qeVec4Add(in.kart->position, lift), qevo::qeVec4Add(steeringTarget, lift));
        if (!blocked) {
            driveOn = true;
            modeTimer = 0.0f;
        } else {
            modeTimer += dt;
            // The timer is not reset here, so once the limit is reached the kart goes on driving
            // forward for the rest of the stay.
            driveOn = modeTimer >= kReverseOutLimit;
            steer = -1.0f;
        }
    } else {
        modeTimer += dt;
        driveOn = modeTimer >= kReverseOutLimit;
        // The opposite sign to forward steering, because a kart going backwards swings its nose
        // the other way.
        steer = local.x > 0.0f ? 1.0f : -1.0f;
    }
    if (driveOn) {
        controlSpeed(*in.tuning, kDriveOnSpeed, in.kart->speed, dt, controls);
        controls->steer = 0.0f;
        return;
    }
    controls->steer = steer;
    // The same pair controlSpeed gives for a negative target. Storing it in the members makes the
    // next mode's speed control start from here.
    controls->throttle = throttle = 0.0f;
    controls->brake = brake = 0.5f;
}

void AIController::respawnAhead(AIKartControls* controls)
{
    controls->clear();
    SplineSample sample;
    sample.reset();
    // kartSample is not refreshed in this mode, so repeated frames of one stay ask for the same
    // place. On a closed 1000 m line a kart at 950 m is put at 30 m; on an open one, at the end.
    if (spline != nullptr && spline->getLength() > 0.0f)
        spline->sampleAtDistance(wrap(kartSample.distance + kRespawnAhead), &sample);
    // Yaw only: heading 0 gives the identity rotation and a quarter turn points forward along +x.
    // The slope of the line is ignored.
    const float s = std::sin(sample.heading), c = std::cos(sample.heading);
    respawnTransform.row[0] = QeVector4{c, 0.0f, -s, 0.0f};
    respawnTransform.row[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    respawnTransform.row[2] = QeVector4{s, 0.0f, c, 0.0f};
    respawnTransform.row[3] = QeVector4{sample.point.x, sample.point.y + kRespawnHeight, sample.point.z, 1.0f};
    respawnPending = true;
}

// In the air: the line followed from twice as far ahead, no throttle and no brake.
void AIController::splineJump(const Inputs& in, float dt, AIKartControls* controls)
{
    controls->clear();
    if (in.routeSpline != spline) {
        spline = in.routeSpline;
        resetTargets();
    }
    // followLine makes the same check, but returning here also keeps jumpSteer from using samples
    // that were never taken on this line.
    if (spline == nullptr || !(spline->getLength() > 0.0f))
        return;
    followLine(in, 2.0f * steeringDistance(in), predictionDistance(in), dt, controls);
    // Needed after followLine, whose speed control has just written both. The members keep their
    // values for the landing.
    controls->throttle = controls->brake = 0.0f;
    // Replaces the steering followLine set, so it has to come last.
    if (in.onSplineJump)
        jumpSteer(in, dt, controls);
}

// Grows linearly with speed between two limits. With a least of 10 m, a modifier of 0.5 and a
// maximum of 40 m, 30 m/s gives 25 m; a reversing kart gets the least, as its negative speed is
// clamped away.
float AIController::predictionDistance(const Inputs& in) const
{
    const Tuning& t = *in.tuning;
    const float least = t.get(Tuning::kPredictionDistance);
    return qeClampFloat(least + t.get(Tuning::kPredictionDistanceModifier) * in.kart->speed, least,
                        t.get(Tuning::kPredictionDistanceMax));
}

float AIController::steeringDistance(const Inputs& in) const
{
    const Tuning& t = *in.tuning;
    const float least = t.get(Tuning::kSteeringDistanceMin);
    float distance = qeClampFloat(least + t.get(Tuning::kSteeringDistanceModifier) * in.kart->speed, least,
                                  t.get(Tuning::kSteeringDistanceMax));
    // Applied after the clamp, so a wet distance may fall outside the dry range.
    if (in.kart->wet)
        distance *= t.get(Tuning::kSteeringDistanceWetModifier);
    // offPath is still last frame's value, as followLine measures it later. Aiming further ahead
    // brings a kart back at a shallower angle: 12 m with a modifier of 0.5 and 4 m off the path
    // becomes 14 m, under a maximum of its own.
    if (std::fabs(offPath) > t.get(Tuning::kOffpathDistance))
        distance = qeClampFloat(distance + t.get(Tuning::kSteeringDistanceOffpathModifier) * std::fabs(offPath), least,
                                t.get(Tuning::kSteeringDistanceOffpathMax));
    return distance;
}

float AIController::wrap(float distance) const
{
    const float length = spline != nullptr ? spline->getLength() : 0.0f;
    if (distance > length)
        return spline->isClosed() ? distance - length : length;
    if (distance < 0.0f)
        return spline->isClosed() ? length + distance : 0.0f;
    return distance;
}

void AIController::followLine(const Inputs& in, float steering, float prediction, float dt, AIKartControls* controls)
{
    if (spline == nullptr || !(spline->getLength() > 0.0f))
        return;
    // First, because the three points below and the off-path distance are all measured from the
    // kartSample it stores.
    trackOnSpline(*in.kart);
    const float here = kartSample.distance;
    predictionPoint = wrap(here + prediction);
    steeringPoint = wrap(here + steering);
    // At least the avoidance distance, so that a sideways push is not added to a point right in
    // front of the kart, where it would turn the wheels hard.
    avoidancePoint = wrap(here + std::fmax(steering, in.forceDistance));
    updateOffPath(in);
    targetSample.reset();
    // If sampling fails, the previous frame's target is kept.
    if (spline->sampleAtDistance(steeringPoint, &targetSample))
        steeringTarget = targetSample.point;
    SplineSample lineSample = kartSample;
    if (spline->sampleAtDistance(avoidancePoint, &lineSample))
        lineTarget = lineSample.point;
    avoidanceOffset = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const Tuning& t = *in.tuning;
    // Two controllers with separate gains and history; the one not in use is cleared below, so it
    // starts fresh when the slipstream state flips.
    AIPid& used = in.kart->slipstream ? slipstreamPid : pid;
    AIPid& idle = in.kart->slipstream ? pid : slipstreamPid;
    // The seven fields of each set are read by offset, so in the tuning enum they must stay
    // consecutive and in this order: three gains, three limits, the output limit.
    const uint32_t first = in.kart->slipstream ? Tuning::kPidBoostGainProportional : Tuning::kPidGainProportional;
    used.gainP = t.get(Tuning::Field(first));
    used.gainI = t.get(Tuning::Field(first + 1));
    used.gainD = t.get(Tuning::Field(first + 2));
    used.limitP = t.get(Tuning::Field(first + 3));
    used.limitI = t.get(Tuning::Field(first + 4));
    used.limitD = t.get(Tuning::Field(first + 5));
    used.limitOutput = t.get(Tuning::Field(first + 6));
    used.update(dt, offPath);
    idle.clearRunningState();
    // offPath is positive when the line lies on the kart's negative right side, so a positive
    // output has to move the target against the right vector, toward the line.
    steeringTarget = qevo::qeVec4Add(steeringTarget, qevo::qeVec4Scale(in.kart->right, -used.output));
    steeringTarget.w = 0.0f;
    // After the PID shift, because an active avoidance replaces the target completely and clears
    // both PIDs.
    applyAvoidance(in);
    // The rest is a chain: the turn ahead feeds cornerSpeed, steerToTarget sets the lastAngle and
    // steering that counterSteer reads and adjusts, and the modifiers look at the final steering.
    measureTurnAhead(prediction);
    targetSpeed = cornerSpeed(in, turnAhead);
    steerToTarget(in, steeringTarget, controls);
    controlSpeed(t, targetSpeed, in.kart->speed, dt, controls);
    counterSteer(in, controls);
    applyKartModifiers(in, controls->steer);
}

// R2 (every repel slot) and R3 (every attract slot) move the steering target off the line
// target. Nothing alongside and no special step: the repel slots are measured again as seen
// along the line, so a kart ahead on the line pushes sideways; otherwise the kart keeps its own
// lane (its offset from the line, k) and the push adds to it.
void AIController::applyAvoidance(const Inputs& in)
{
    // Returning early, here or when no offset remains, leaves the PID-shifted target in force.
    if (in.solver == nullptr)
        return;
    AISteeringSolver& solver = *in.solver;
    const QeVector4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    // In the wet nothing counts as alongside, so the rescan below is not held back by it.
    const QeVector4 alongside =
        in.kart->wet ? zero : solver.readOffset(AISteeringSolver::kSelectRepelAlongside, AISteeringSolver::kCombineSum);
    bool rescanned = false;
    if (!in.stepHit && qeVecIsZero(alongside) && mode != kRouteStart) {
        rescanned = true;
        // Must come before the repel slots are read, since it measures them again.
        solver.rescan(in.kart->position, lineTarget, in.kart->up, AISteeringSolver::kSelectRepel);
    }
    // When a step asked to steer away, the stronger push is taken alone rather than the sum.
    QeVector4 repel = solver.readOffset(AISteeringSolver::kSelectRepel,
                                        in.stepHit ? AISteeringSolver::kCombineStronger : AISteeringSolver::kCombineSum);
    const QeVector4 attract = solver.readOffset(AISteeringSolver::kSelectAttract, AISteeringSolver::kCombineSum);
    // These states drop the repel part; attraction still counts.
    if (mode == kRouteIdle || mode == kRouteJump || (mode == kRouteStart && !in.startChoiceB) || in.blinded)
        repel = zero;
    // The kart keeps its lane only on the road or pushed onto its edge (within a self radius
    // beyond it): farther off, its offset from the line would carry the target away with it, out
    // to where no volume finds it again.
    QeVector4 lane = zero;
    if (isOnRoad(*in.kart, in.selfRadius)) {
        lane = qevo::qeVec4Subtract(in.kart->position, kartSample.point);
        lane.w = 0.0f;
    }
    QeVector4 total = zero;
    // The lane is added at most once. Take a lane of 2 m right, a repel of 1 m right and an
    // attract of 0.5 m left. Repel alone gives 3 m right without a rescan and 1 m after one; with
    // the attract both cases come to 2.5 m, because the first has already spent its lane.
    if (!qeVecIsZero(repel)) {
        total = repel;
        if (!rescanned) {
            total = qevo::qeVec4Add(repel, lane);
            lane = zero;
        }
    }
    if (!qeVecIsZero(attract))
        total = qevo::qeVec4Add(total, qevo::qeVec4Add(attract, lane));
    if (qeVecIsZero(total))
        return;
    total.w = 0.0f;
    // Recorded before keepInside, so it holds the solver's offset without the pull back from the
    // edge.
    avoidanceOffset = total;
    // Built on the line target at the avoidance distance, not on the PID-shifted target.
    steeringTarget = qevo::qeVec4Add(lineTarget, total);
    steeringTarget.w = 0.0f;
    if (in.kart->volume != nullptr)
        keepInside(*in.kart->volume, in.selfRadius);
    // The kart is now off its line on purpose, and the error gathered meanwhile must not kick the
    // steering when avoidance ends.
    pid.clearRunningState();
    slipstreamPid.clearRunningState();
}

// Side depth is positive inside an edge. With beyondEdge 1, a kart 0.8 m past an edge still counts
// as on the road and one 1.2 m past does not. Without a volume the answer is false.
bool AIController::isOnRoad(const AIKartView& kart, float beyondEdge)
{
    return kart.volume != nullptr && aiSideDepth(*kart.volume, 0, kart.position) >= -beyondEdge &&
           aiSideDepth(*kart.volume, 1, kart.position) >= -beyondEdge;
}

// A target beyond a side edge comes back inside it along the edge's normal, a self radius in
// from the edge: a kart pushed onto the edge keeps its lane (see applyAvoidance), and a target
// on the edge itself would run it along the wall.
void AIController::keepInside(const TrackVolume& volume, float margin)
{
    // With the margin taken off, a negative value means too close to that edge or beyond it. A
    // target 0.5 m outside with a margin of 1 m gives -1.5, and is moved by 1.5 m.
    const float depth0 = aiSideDepth(volume, 0, steeringTarget) - margin;
    const float depth1 = aiSideDepth(volume, 1, steeringTarget) - margin;
    if (depth0 >= 0.0f && depth1 >= 0.0f)
        return;
    // One side is corrected, the one with the smaller depth.
    const int side = depth0 < depth1 ? 0 : 1;
    const qevo::QeVector4& plane = volume.getSidePlane(side);
    const float depth = side == 0 ? depth0 : depth1;
    steeringTarget = qevo::qeVec4Add(steeringTarget, qevo::qeVec4Scale(QeVector4{plane.x, plane.y, plane.z, 0.0f}, depth));
    steeringTarget.w = 0.0f;
}

// Looks up the kart's place by track volume first and falls back to a search along the segments.
// kartSample is replaced on each path, even when false is returned.
bool AIController::trackOnSpline(const AIKartView& kart)
{
    SplineQuery query;
    query.position = kart.position;
    query.acceptRadius = kAcceptRadius;
    query.searchWindow = kSearchWindow;
    const int32_t segments = int32_t(spline->getSegmentCount());
    // The search starts one segment back, so a kart sitting on a joint or slipping backwards is
    // still found. From segment 0 a closed line of 40 segments starts at 39.
    int32_t before = kartSample.segment - 1;
    if (before < 0)
        before = spline->isClosed() ? segments - 1 : 0;
    query.segmentHint = before;
    if (kart.volume != nullptr) {
        const TrackVolume* tried = kart.volume;
        // Tries the kart's own volume and up to ten after it, for volumes that have no entry on
        // this line. The check below stops the walk when the chain comes back to its start.
        for (uint32_t i = 0; i <= kNeighbourVolumes && tried != nullptr; ++i) {
            query.cell = tried;
            SplineSample sample;
            sample.reset();
            if (spline->projectByCell(query, &sample)) {
                kartSample = sample;
                return true;
            }
            tried = tried->next;
            if (tried == kart.volume)
                break;
        }
        // With the cell cleared, the plain search near the last segment decides, and its result is
        // stored whether accepted or not.
        query.cell = nullptr;
        SplineSample sample;
        sample.reset();
        const bool accepted = spline->trackPosition(query, &sample);
        kartSample = sample;
        return accepted;
    }
    SplineSample sample;
    sample.reset();
    if (spline->trackPosition(query, &sample)) {
        kartSample = sample;
        return true;
    }
    // With no volume to narrow it down, a failed local search is repeated over the whole line from
    // its first segment.
    query.segmentHint = 0;
    query.searchWindow = ~0u;
    sample.reset();
    const bool accepted = spline->trackPosition(query, &sample);
    kartSample = sample;
    return accepted;
}

void AIController::updateOffPath(const Inputs& in)
{
    const QeVector4& p = kartSample.point;
    // A point at the world origin is taken to mean that there is no sample, and gives no error.
    if (std::fabs(p.x) < 0.001f && std::fabs(p.y) < 0.001f && std::fabs(p.z) < 0.001f) {
        offPath = 0.0f;
        return;
    }
    const QeVector4 local = qevo::qeMatrixTransformPoint(in.kart->worldToKart, QeVector4{p.x, p.y, p.z, 1.0f});
    float o = -local.x;
    const float grip = in.kart->slipstream ? 1.0f : ability(in, AIWorldAbilities::kHandling);
    // A dead band in metres that shrinks with handling ability. At ability 0.5 it is 1.5 m, so a
    // kart 2 m off reports 0.5 m and one 1 m off reports 0. In a slipstream it is zero.
    const float slack = 3.0f * (1.0f - grip);
    if (o >= 0.0f) {
        o -= slack;
        offPath = o < 0.0f ? 0.0f : std::fmin(o, kOffPathLimit);
    } else {
        o += slack;
        offPath = o > 0.0f ? 0.0f : std::fmax(o, -kOffPathLimit);
    }
}

// Sums the line's turning from the kart to the prediction distance, counting partly covered
// segments by share. A quarter into a 20 m segment turning 0.4, with 25 m to look, 0.3 is left
// over 15 m. The last 10 m fall in a 40 m segment turning 0.8 and add 0.2, for 0.5 in all.
void AIController::measureTurnAhead(float prediction)
{
    const int32_t count = int32_t(spline->getSegmentCount());
    // Indices out of range count as length 0 and turn 0, so a kartSample without a valid segment
    // does no harm here.
    auto segmentLength = [this, count](int32_t i) {
        const AISplineSegment* s = i >= 0 && i < count ? spline->getSegment(uint32_t(i)) : nullptr;
        return s != nullptr ? s->getLength() : 0.0f;
    };
    auto segmentTurn = [this, count](int32_t i) {
        const AISplineSegment* s = i >= 0 && i < count ? spline->getSegment(uint32_t(i)) : nullptr;
        return s != nullptr ? s->turn : 0.0f;
    };
    int32_t i = kartSample.segment;
    const float left = 1.0f - kartSample.parameter;
    float sum = segmentTurn(i) * left;
    float rest = prediction - segmentLength(i) * left;
    // Each step moves on a segment; a spline of zero-length segments still ends the walk.
    for (int32_t steps = 0; rest > 0.0f && steps <= count; ++steps) {
        i = i + 1 < count ? i + 1 : (spline->isClosed() ? 0 : count - 1);
        const float length = segmentLength(i);
        if (length >= rest) {
            // rest is above 0 and length is no smaller, so the divisor is positive.
            turnAhead = sum + segmentTurn(i) * (1.0f - divideByTuning(length - rest, length));
            return;
        }
        sum += segmentTurn(i);
        rest -= length;
    }
    turnAhead = sum;
}

float AIController::cornerSpeed(const Inputs& in, float turn) const
{
    const Tuning& t = *in.tuning;
    const float cap = in.speedCap;
    float x = std::fabs(turn);
    // A kart already sliding has part of the bend behind it: with 0.5 rad of drift a 0.9 rad turn
    // is judged as 0.4.
    const float drift = std::fabs(in.kart->driftAngle);
    if (drift > 0.4f)
        x = std::fmax(0.0f, x - drift);
    const bool wet = in.kart->wet;
    const float minAngle = t.get(wet ? Tuning::kMinWetCornerAngle : Tuning::kMinCornerAngle);
    const float maxAngle = t.get(wet ? Tuning::kMaxWetCornerAngle : Tuning::kMaxCornerAngle);
    const float minAngleSpeed = t.get(wet ? Tuning::kMinWetCornerAngleSpeed : Tuning::kMinCornerAngleSpeed);
    const float maxAngleSpeed = t.get(wet ? Tuning::kMaxWetCornerAngleSpeed : Tuning::kMaxCornerAngleSpeed);
    float v = cap;
    // Up to the least angle the cap holds; past the greatest, the speed for that angle. Between
    // them it is interpolated: with 30 m/s at 0.2 rad and 14 m/s at 1.0, a turn of 0.6 gives 22.
    if (x > minAngle) {
        v = maxAngleSpeed;
        if (x <= maxAngle)
            v = minAngleSpeed + divideByTuning(x - minAngle, maxAngle - minAngle) * (maxAngleSpeed - minAngleSpeed);
    }
    const float off = std::fabs(offPath);
    const float offDistance = t.get(Tuning::kOffpathDistance);
    const float offMax = t.get(Tuning::kOffpathDistanceMax);
    float r = v;
    if (off > offDistance) {
        // Falls from the full speed at the off-path distance to half of it at the maximum. With 20
        // m/s and limits of 2 m and 6 m, a kart 4 m off gets 15.
        r = v / 2.0f + (1.0f - divideByTuning(std::fmin(off, offMax) - offDistance, offMax - offDistance)) * (v - v / 2.0f);
    } else if (x < maxAngle && off < offDistance && in.kart->speed + 0.5f > v) {
        r = in.kart->speed + 0.5f; // the kart keeps accelerating through gentle bends
    }
    return std::fmin(r, cap);
}

void AIController::steerToTarget(const Inputs& in, const QeVector4& target, AIKartControls* controls)
{
    const QeVector4 local = qevo::qeMatrixTransformPoint(in.kart->worldToKart, QeVector4{target.x, target.y, target.z, 1.0f});
    const QeVector4 ahead = qeUnitOrZero(QeVector4{local.x, local.y, local.z, 0.0f});
    // A target at the kart or straight above or below it has no heading, so the kart steers
    // straight.
    const float angle = (std::fabs(ahead.x) < kAngleFloor && std::fabs(ahead.z) < kAngleFloor)
                            ? 0.0f
                            : qeSignedAngleXZ(QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, ahead);
    targetAngle = angle;
    lastAngle = angle;
    const float limit = in.tuning->get(Tuning::kMaxSteeringInput);
    float scale = in.tuning->get(Tuning::kScaleSteering);
    if (mode == kRouteDirectTarget)
        scale *= 2.0f;
    // Tiny angles give no steering, which keeps the wheels from trembling. With a scale of 2 and a
    // limit of 1, 0.3 rad gives 0.6; a direct target doubles that to 1.2, cut to 1.
    const float steer = std::fabs(angle) < kStraightAhead ? 0.0f : qeClampFloat(scale * angle, -limit, limit);
    controls->steer = -steer;
}

// Throttle and brake are integrated from frame to frame in the members, so how fast they change
// depends on the error and dt.
void AIController::controlSpeed(const Tuning& t, float target, float speed, float dt, AIKartControls* controls)
{
    const float raceSpeed = t.get(Tuning::kRaceSpeedTarget);
    const float gain = t.get(Tuning::kScaleThrottle);
    // Exact equality is meant to hit when the race speed passes through cornerSpeed unchanged as
    // the cap; a reduced target goes to the error-based branches.
    if (target == raceSpeed) {
        throttle = 1.0f;
        brake = 0.0f;
    } else if (target < 0.0f) {
        throttle = 0.0f;
        brake = 0.5f;
    } else {
        const float error = target - qeClampFloat(speed, -raceSpeed, raceSpeed);
        if (error > 0.0f) {
            brake = 0.0f;
            // With gain 0.5, an error of 4 m/s and dt 0.02 the throttle rises by 0.04 a frame, or
            // by 0.008 for a target of 3.5 m/s or less.
            throttle = qeClampFloat(throttle + (target <= kSlowTargetSpeed ? 0.2f * gain : gain) * error * dt, 0.0f, 1.0f);
        } else if (target == 0.0f || error <= t.get(Tuning::kThresholdFullBrakes)) {
            // A target of exactly 0 brakes fully however small the error is.
            throttle = 0.0f;
            brake = 1.0f;
        } else if (error > t.get(Tuning::kThresholdBraking)) {
            brake = 0.0f;
            // Slightly too fast: the throttle is first cut to 0.8 at most and then eased down, as
            // the error here is not positive.
            throttle = qeClampFloat(std::fmin(throttle, 0.8f) + gain * error * dt, 0.0f, 1.0f);
        } else {
            throttle = 0.0f;
            // The error is negative, so subtracting it builds the brake up gradually.
            brake = qeClampFloat(brake - gain * error * dt, 0.0f, 1.0f);
        }
    }
    controls->throttle = throttle;
    controls->brake = brake;
}

void AIController::counterSteer(const Inputs& in, AIKartControls* controls) const
{
    const Tuning& t = *in.tuning;
    const float speed = in.kart->speed;
    const float minSpeed = t.get(Tuning::kCounterMinSpeed);
    if (std::fabs(offPath) > t.get(Tuning::kCounterPathAccuracy) || !(speed > minSpeed))
        return;
    // Both drift limits grow with speed. At 20 m/s between 10 and 30 the share is 0.5, so limits
    // of 0.2 and 0.6 rad become 0.1 and 0.3, and a drift of 0.2 gives an amount of 0.5.
    const float share = qeClampFloat(divideByTuning(speed - minSpeed, t.get(Tuning::kCounterMaxSpeed) - minSpeed), 0.0f, 1.0f);
    const float drift = std::fabs(in.kart->driftAngle);
    const float least = share * t.get(Tuning::kCounterMinDriftAngle);
    if (drift > least && std::fabs(lastAngle) < t.get(Tuning::kCounterMaxSteeringAngle)) {
        const float most = share * t.get(Tuning::kCounterMaxDriftAngle);
        const float amount = qeClampFloat(divideByTuning(drift - least, most - least), 0.0f, 1.0f);
        controls->steer = qeClampFloat(controls->steer - 2.0f * amount, -1.0f, 1.0f);
    }
}

void AIController::applyKartModifiers(const Inputs& in, float steer)
{
    const Tuning& t = *in.tuning;
    handlingScale.set = true;
    // turnAhead is the last value measured along the line; driving to a direct target does not
    // refresh it.
    const bool catchUp = in.bandFactor > 0.0f && std::fabs(steer) < kCatchUpSteer && std::fabs(turnAhead) < kCatchUpTurn;
    handlingScale.catchUp = catchUp ? kCatchUpValue : 0.0f;
    handlingScale.turn = t.get(in.kart->slipstream ? Tuning::kBoostTurnSpeedModifier : Tuning::kTurnSpeedModifier);
    handlingScale.acceleration = t.get(Tuning::kAccelerationModifier);
    handlingScale.maxSpeed = t.get(Tuning::kMaxSpeedModifier);
}

} // namespace game
