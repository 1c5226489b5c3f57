// The car's power-unit stages: pedal mapping and the standstill hold, the gear choice and gear
// changes with their events, the automatic gearbox and clutch, the boost, the engine's reaction
// on the chassis and the driven-wheel release of engine braking.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kStandstillSpeed = 0.5f;      // m/s below which a car at rest holds itself
constexpr float kShiftEventSpeed = 2.0f;      // m/s
constexpr float kAutoShiftSettle = 0.2f;      // s after a change before the box decides again
constexpr float kSkipGearboxDamage = 0.8f;
constexpr float kMissedShiftDamage = 0.5f;
constexpr float kSmartDownshiftGain = 1.1f;
constexpr float kReverseBelowSpeed = 3.0f;    // m/s
constexpr float kPedalMargin = 0.05f;
constexpr float kReleaseRimSpeedMargin = 0.2f; // m/s
constexpr int32_t kUpshiftEvent = 1;

// A NaN comes out as 0, because fmax returns its other argument when one of them is NaN.
float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

bool isForward(int32_t gear)
{
    return gear >= QE_CAR_GEAR_FIRST && gear <= QE_CAR_GEAR_LAST_FORWARD;
}

} // namespace

float QeCar::speed() const
{
    return qeVec3Length(bodyState.linearVelocity);
}

// The copy has to be stored first, since setupPowerUnit reads its ratios, engine data and shift
// speeds from handlingCopy rather than from h.
void QeCar::applyHandling(const QeCarHandling& h)
{
    handlingCopy = h;
    setupPowerUnit();
}

// The shift speeds are road speeds, so they depend on a tyre radius. The first driven wheel
// supplies it, and wheel 0 stands in when no wheel is driven. Wheel radii and driven flags must
// therefore be set before this runs.
void QeCar::setupPowerUnit()
{
    gearbox.setRatios(handlingCopy);
    powerUnit.setup(handlingCopy);
    float radius = wheels[0].radius;
    for (const QeCarWheel& w : wheels)
        if (w.driven != 0) {
            radius = w.radius;
            break;
        }
    gearbox.computeShiftSpeeds(handlingCopy, radius);
}

// While damage.hold is set this overrides the driver: starter and throttle off, clutch slot at 0,
// full brake, first gear. driveInputs calls it twice, before the gear choice and again after it,
// so that a shift made in between cannot leave a held car in another gear.
void QeCar::applyHold()
{
    if (damage.hold == 0)
        return;
    controlBlock.setByte(QE_CAR_CONTROL_STARTER, 0);
    controlBlock.setFloat(QE_CAR_CONTROL_CLUTCH, 0.0f);
    powerUnit.starterEngaged = 0;
    powerUnit.throttle = 0.0f;
    brake = 1.0f;
    gearbox.gear = QE_CAR_GEAR_FIRST;
}

// The order matters: pedals first, then the standstill handbrake, which autoClutch reads, then the
// clutch, which may override the throttle, and the gear choice last.
void QeCar::driveInputs(float dt)
{
    QeCarControls& c = controlBlock;
    const float throttleSlot = c.getFloat(QE_CAR_CONTROL_THROTTLE);
    const float brakeSlot = c.getFloat(QE_CAR_CONTROL_BRAKE);
    // In reverse with brakeReverses the pedals trade places, so the brake pedal drives the car
    // backwards. The gear tested is the one left by the previous call; a direction change made by
    // autoShift below swaps the pedals from the next call on.
    const bool swapped = gearbox.gear == QE_CAR_GEAR_REVERSE && gearbox.brakeReverses != 0;
    powerUnit.throttle = swapped ? brakeSlot : throttleSlot;
    brake = swapped ? throttleSlot : brakeSlot;
    handbrake = c.getByte(QE_CAR_CONTROL_HANDBRAKE) != 0 ? 1 : 0;

    bool allGrounded = true;
    for (const QeCarWheel& w : wheels)
        allGrounded = allGrounded && w.onGround != 0;
    const bool pedalsOff = powerUnit.throttle == 0.0f && brake == 0.0f;
    const bool clutchOut = gearbox.autoClutch == 0 && c.getFloat(QE_CAR_CONTROL_CLUTCH) == 1.0f;
    // The handbrake is reread from its slot on each call, so this hold ends by itself once a pedal
    // is pressed with a gear in and the clutch engaged. In neutral it stays on whatever the pedals
    // do.
    if (speed() < kStandstillSpeed && allGrounded && (pedalsOff || clutchOut || gearbox.gear == QE_CAR_GEAR_NEUTRAL))
        handbrake = 1;

    steer(dt);
    powerUnit.starterEngaged = c.getByte(QE_CAR_CONTROL_STARTER);
    if (gearbox.autoClutch != 0)
        autoClutch(dt);
    // An engine that has dropped below idle is restarted by more than half throttle, without the
    // starter control. The applyHold that follows cancels this on a held car.
    if (powerUnit.speedState < powerUnit.idleSpeed && fuel > 0.0f && powerUnit.throttle > 0.5f)
        powerUnit.starterEngaged = 1;
    applyHold();

    if (gearbox.autoShift != 0) {
        // The driver's shift slots are wiped so that chooseGear sees only what autoShift writes
        // into them.
        c.setByte(QE_CAR_CONTROL_SHIFT_UP, 0);
        c.setByte(QE_CAR_CONTROL_SHIFT_DOWN, 0);
        c.setInt(QE_CAR_CONTROL_SELECT_GEAR, 0);
        autoShift(dt);
    }
    const int32_t next = gearbox.chooseGear(c, damage.gearbox > kSkipGearboxDamage);
    if (next != gearbox.gear)
        changeGear(next);
    applyHold();
}

// At most one of the clash and gear-changed events is queued per change; `pushed` keeps track of
// that.
void QeCar::changeGear(int32_t next)
{
    const int32_t current = gearbox.gear;
    const float carSpeed = speed();
    gearbox.sinceGearChange = 0.0f;
    bool pushed = false;
    if (gearbox.autoClutch == 0 && controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH) == 0.0f &&
        next != QE_CAR_GEAR_NEUTRAL) {
        eventQueue.push(QE_CAR_EVENT_SHIFT_CLASH);
        pushed = true;
    }
    if (isForward(current) && isForward(next) && next > current && next != QE_CAR_GEAR_FIRST) {
        const float wear = damage.gearbox;
        // The chance of a clash rises linearly with wear above 0.5: wear 0.75 gives 0.5, wear 1
        // makes it certain. This path returns early, so neither the upshift entry nor the
        // gear-changed event follows.
        if (wear > kMissedShiftDamage && random.chance((wear - kMissedShiftDamage) * 2.0f)) {
            if (!pushed)
                eventQueue.push(QE_CAR_EVENT_SHIFT_CLASH);
            gearbox.gear = next;
            return;
        }
        // Upshifts above 2 m/s are reported in this list instead of the event queue. It takes four
        // entries; further ones are dropped.
        if (carSpeed > kShiftEventSpeed && powerUnit.shiftEventCount < 4)
            powerUnit.shiftEvents[powerUnit.shiftEventCount++] = kUpshiftEvent;
    }
    const bool downshift = current != QE_CAR_GEAR_REVERSE && next < current;
    if (!pushed && next != QE_CAR_GEAR_NEUTRAL && (carSpeed <= kShiftEventSpeed || downshift))
        eventQueue.push(QE_CAR_EVENT_GEAR_CHANGED);
    gearbox.gear = next;
}

// Works in two parts. The first compares road speed with the shift speeds and only writes requests
// for chooseGear; the second, for brakeReverses boxes, picks first or reverse from the pedals and
// sets the gear directly, bypassing changeGear and its events.
void QeCar::autoShift(float)
{
    QeCarTransmission& t = gearbox;
    QeCarControls& c = controlBlock;
    const int32_t g = t.gear;
    const QeMatrix4& m = bodyState.matrix;
    const float forwardSpeed = qeVec3Dot(bodyState.linearVelocity, m.row[2]);
    if (isForward(g) && t.sinceGearChange > kAutoShiftSettle) {
        float radiusFactor = 1.0f;
        float slipSum = 0.0f;
        uint32_t slipCount = 0;
        float drivenRadius = 0.0f;
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            const QeCarWheel& w = wheels[i];
            if (w.driven == 0)
                continue;
            if (drivenRadius == 0.0f)
                drivenRadius = w.radius;
            const uint8_t bit = uint8_t(1u << i);
            if ((damage.burstTyres & bit) != 0 && (damage.lostWheels & bit) == 0 && descriptionBlock != nullptr) {
                const QeCarWheelGeometry& geometry = descriptionBlock->wheels;
                const float rim = w.front != 0 ? geometry.frontRimRadius : geometry.rearRimRadius;
                // A burst tyre runs on its rim, so the shift speeds shrink in proportion. A 0.2 m
                // rim on a 0.3 m wheel turns a 30 m/s threshold into 20 m/s. The smallest factor
                // among the driven wheels counts.
                radiusFactor = std::fmin(radiusFactor, qeCarDivide(rim, w.radius));
            }
            if (w.onGround != 0) {
                // Slip is relative to road speed: a rim at 12 m/s on a car doing 10 gives 0.2. The
                // floor of 1 m/s keeps the quotient bounded near standstill.
                slipSum += (w.spin * w.radius - forwardSpeed) / std::fmax(std::fabs(forwardSpeed), 1.0f);
                ++slipCount;
            }
        }
        const float slip = slipCount > 0 ? slipSum / float(slipCount) : 0.0f;
        const bool frontTyres = wheels[0].driven == 0;
        const float allowance =
            std::tan(handlingCopy.get(frontTyres ? Item::front_peak_slip : Item::rear_peak_slip));
        // The min and max keep lo below hi when the car rolls backwards: with allowance 0.1, a
        // speed of 20 gives 18 to 22, and -20 gives -22 to -18.
        const float lo = std::fmin((1.0f - allowance) * forwardSpeed, (1.0f + allowance) * forwardSpeed);
        const float hi = std::fmax((1.0f - allowance) * forwardSpeed, (1.0f + allowance) * forwardSpeed);
        // Road speed as the engine sees it, clamped to the band so that wheelspin cannot force an
        // upshift: 26 m/s at the rims counts as 22 when the car does 20 with allowance 0.1.
        const float engineRoadSpeed =
            std::fmin(std::fmax(powerUnit.speedState * t.ratio(g) * drivenRadius, lo), hi);
        const bool skip = damage.gearbox > kSkipGearboxDamage;
        const int32_t downIndex = skip && g == t.topGear && g > 1 ? g - 1 : g;
        bool requested = false;
        if (engineRoadSpeed >= t.downshiftSpeed[downIndex] * radiusFactor) {
            if (engineRoadSpeed > t.upshiftSpeed[g] * radiusFactor) {
                c.setByte(QE_CAR_CONTROL_SHIFT_UP, 1);
                requested = true;
            }
        } else if (slip < 1.0f) {
            if (handlingCopy.flag(QeCarHandlingFlag::SmartDownshift)) {
                float best = 0.0f;
                int32_t chosen = -1;
                // Going down the gears, a lower one must beat the best so far by more than 10
                // percent, so near ties keep the higher gear: after 100, a power of 105 is passed
                // over and 111 is taken.
                for (int32_t k = g - 1; k >= QE_CAR_GEAR_FIRST; --k) {
                    const float engineSpeedThere = qeCarDivide(engineRoadSpeed, t.ratio(k) * drivenRadius);
                    const float power = qeCarPowerAt(handlingCopy, engineSpeedThere);
                    if (power > kSmartDownshiftGain * best) {
                        best = power;
                        chosen = k;
                    }
                }
                const float now = qeCarPowerAt(handlingCopy, powerUnit.speedState);
                // The gain demanded grows as the throttle closes: 1.1 times the present power at
                // full throttle, 2.0 at half, 2.9 with the pedal up. In first gear the loop finds
                // nothing and chosen stays -1.
                if (chosen > 0 && (kSmartDownshiftGain + 1.8f * (1.0f - powerUnit.throttle)) * now < best) {
                    c.setInt(QE_CAR_CONTROL_GEAR_REQUEST, chosen);
                    requested = true;
                }
            } else if (g > QE_CAR_GEAR_FIRST) {
                c.setByte(QE_CAR_CONTROL_SHIFT_DOWN, 1);
                requested = true;
            }
        }
        // Restarts the settle time at the request itself, whether or not chooseGear grants it.
        if (requested)
            t.sinceGearChange = 0.0f;
    }
    if (t.brakeReverses == 0)
        return;
    const float carSpeed = speed();
    if (t.gear == QE_CAR_GEAR_NEUTRAL)
        t.gear = QE_CAR_GEAR_FIRST;
    // The raw slots are compared, not throttle and brake, which driveInputs may have swapped. The
    // margin stops nearly equal pedals from flipping the direction, and the two tests below cannot
    // both pass in one call.
    const float throttleSlot = c.getFloat(QE_CAR_CONTROL_THROTTLE);
    const float brakeSlot = c.getFloat(QE_CAR_CONTROL_BRAKE);
    if (carSpeed < kReverseBelowSpeed && brakeSlot > throttleSlot + kPedalMargin &&
        !handlingCopy.flag(QeCarHandlingFlag::Creep))
        t.gear = QE_CAR_GEAR_REVERSE;
    if (carSpeed < handlingCopy.get(Item::reverse_to_1st_transition_speed) &&
        (t.gear == QE_CAR_GEAR_NEUTRAL || t.gear == QE_CAR_GEAR_REVERSE) && throttleSlot > brakeSlot + kPedalMargin)
        t.gear = QE_CAR_GEAR_FIRST;
}

void QeCar::autoClutch(float dt)
{
    QeCarControls& c = controlBlock;
    const QeCarHandling& h = handlingCopy;
    // A clutch value of 1 is fully disengaged and 0 fully engaged. It falls no faster than
    // clutch_lift_rate per second but can rise at once through the fmax below.
    float clutch = std::fmax(c.getFloat(QE_CAR_CONTROL_CLUTCH) - h.get(Item::clutch_lift_rate) * dt, 0.0f);
    if (handbrake != 0)
        clutch = 1.0f;
    const float idle = powerUnit.idleSpeed;
    float full = 1.25f * idle;
    float zero = 1.05f * idle;
    if (gearbox.gear == QE_CAR_GEAR_FIRST || gearbox.gear == QE_CAR_GEAR_REVERSE) {
        const float d = clamp01((powerUnit.throttle - 0.3f) / 0.7f);
        full = 1.25f * idle + (h.get(Item::auto_clutch_full_point) * idle - 1.25f * idle) * d;
        zero = 1.5f * idle + (h.get(Item::auto_clutch_zero_point) * idle - 1.5f * idle) * d;
    }
    // Engine speed at `full` gives 0 and at `zero` gives 1. In second gear with idle at 100 these
    // are 125 and 105, so a speed of 115 gives 0.5.
    clutch = std::fmax(clutch, clamp01(qeCarDivide(full - powerUnit.speedState, full - zero)));
    if (gearbox.sinceGearChange < h.get(Item::clutch_gear_time))
        clutch = 1.0f;
    // The throttle is cut after an upshift and opened fully after a downshift, whatever the pedal
    // says. If both times are still running, the downshift wins because it is written last.
    if (gearbox.sinceUpshift < h.get(Item::gear_change_throttle_off_time))
        powerUnit.throttle = 0.0f;
    if (gearbox.sinceDownshift < h.get(Item::gear_change_throttle_on_time))
        powerUnit.throttle = 1.0f;
    c.setFloat(QE_CAR_CONTROL_CLUTCH, clutch);
}

void QeCar::boostStep(float dt)
{
    if (!handlingCopy.flag(QeCarHandlingFlag::Boost))
        return;
    // A negative result means there is no event to queue.
    const int32_t event = boostSystem.step(dt, controlBlock.getByte(QE_CAR_CONTROL_BOOST) != 0, gearbox.gear);
    if (event >= 0)
        eventQueue.push(event);
}

// Gives the chassis the engine's change of angular momentum as a spin about the crankshaft's axis:
// the car's forward axis for inline layouts, its sideways axis otherwise. It is an impulse between
// two calls, so no time step enters.
void QeCar::engineReaction(float)
{
    const bool alongForward =
        powerUnit.layout == QE_CAR_ENGINE_INLINE || powerUnit.layout == QE_CAR_ENGINE_REAR_INLINE;
    const uint32_t axis = alongForward ? 2 : 0;
    // The boost fades out linearly by 25 m/s: an item of 0.5 gives 1.5 at rest, 1.25 at 12.5 m/s
    // and 1 from 25 on.
    const float boostAtLowSpeed =
        1.0f + handlingCopy.get(Item::lowspeed_engine_momentum_boost) * (1.0f - clamp01(speed() * 0.04f));
    const float change = qeCarDivide((powerUnit.speed - powerUnit.previousSpeed) * powerUnit.inertia,
                                     bodyState.inertia[axis]) *
                         boostAtLowSpeed;
    const QeVector4& row = bodyState.matrix.row[axis];
    bodyState.angularVelocity.x += row.x * change;
    bodyState.angularVelocity.y += row.y * change;
    bodyState.angularVelocity.z += row.z * change;
    // Each speed change must be applied once only, so the next call starts from here.
    powerUnit.previousSpeed = powerUnit.speed;
}

// Compares the mean rim speeds of driven and undriven wheels to detect engine braking that holds
// the driven ones back. Without the flag, or in neutral or reverse, releaseFactor keeps its
// earlier value.
void QeCar::drivenWheelRelease()
{
    if (!handlingCopy.flag(QeCarHandlingFlag::EngineBrakingRelease) || gearbox.gear == QE_CAR_GEAR_NEUTRAL ||
        gearbox.gear == QE_CAR_GEAR_REVERSE)
        return;
    powerUnit.releaseFactor = 1.0f;
    float driven = 0.0f, free = 0.0f;
    uint32_t drivenCount = 0, freeCount = 0;
    for (const QeCarWheel& w : wheels) {
        const float rim = w.spin * w.radius;
        if (w.driven != 0) {
            driven += rim;
            ++drivenCount;
        } else {
            free += rim;
            ++freeCount;
        }
    }
    // With all or none of the wheels driven there is nothing to compare, and the factor stays 1.
    if (drivenCount == 0 || freeCount == 0)
        return;
    // With undriven rims at 20 m/s and driven ones at 19.5 the factor follows the brake: 0 with
    // the pedal up, 1 at full braking.
    if (free / float(freeCount) > driven / float(drivenCount) + kReleaseRimSpeedMargin)
        powerUnit.releaseFactor = brake;
}

} // namespace qevo
