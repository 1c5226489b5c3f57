// The car's presentation pose: the visible body leans with the smoothed acceleration, follows
// the suspension more strongly than the physics does, vibrates with speed and is lifted when an
// axle compresses beyond its visual limit; the wheels keep a rotation angle for drawing. Nothing
// here feeds back into the physics.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDivide.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kPhaseRate = 20.0f;
// Half of kAngleWrap, so an angle just past +100 pi lands just above -100 pi. The step is 100
// whole turns, which leaves the drawn wheel unchanged while the float stays small enough to keep
// its precision.
constexpr float kAngleLimit = 314.15927f; // 100 pi
constexpr float kAngleWrap = 628.31854f;  // 200 pi

float clamp(float v, float lo, float hi)
{
    return std::fmin(std::fmax(v, lo), hi);
}

float clamp01(float v)
{
    return clamp(v, 0.0f, 1.0f);
}

float dot4(const QeVector4& a, const QeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Works on x, y and z and clears w. A zero vector comes back as zero, not as NaN.
QeVector4 normalise(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    if (length == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return QeVector4{v.x / length, v.y / length, v.z / length, 0.0f};
}

// Blends linearly between neighbouring entries, the last one running back into the first: phase
// 2.25 gives three quarters of entry 2 and one quarter of entry 3. The phase must not be negative
// because of the unsigned cast.
float tableAt(const float* table, float phase)
{
    const uint32_t lower = uint32_t(phase) % QE_CAR_NOISE_ENTRIES;
    const uint32_t upper = (lower + 1) % QE_CAR_NOISE_ENTRIES;
    const float fraction = phase - std::floor(phase);
    return table[lower] + (table[upper] - table[lower]) * fraction;
}

void advancePhase(float* phase, float amount)
{
    *phase += amount;
    if (*phase > float(QE_CAR_NOISE_ENTRIES))
        *phase -= float(QE_CAR_NOISE_ENTRIES);
}

} // namespace

void QeCar::resetVisualNoise()
{
    vibrationPhase[0] = vibrationPhase[1] = 0.0f;
    // The low eight bits map 0 to -1 and 255 to +1. The tables are filled in turn at each entry,
    // so swapping the loops would change which draws each one receives.
    for (uint32_t i = 0; i < QE_CAR_NOISE_ENTRIES; ++i)
        for (float* table : vibrationNoise)
            table[i] = (float(random.next() & 255u) - 127.5f) / 127.5f;
}

void QeCar::wheelAngles(float dt)
{
    for (QeCarWheel& w : wheels) {
        w.angle += w.spin * dt;
        if (w.angle > kAngleLimit)
            w.angle -= kAngleWrap;
        else if (w.angle < -kAngleLimit)
            w.angle += kAngleWrap;
    }
}

// Needs velocityBeforeStep to hold the velocity from before the physics step that produced
// bodyState. The smoothed acceleration and the two phases carry over between calls; the result
// goes out through setVisualTilt.
void QeCar::visualBodyMotion(float dt)
{
    // Written this way round so that a NaN dt is rejected too; the previous tilt then stays in
    // place.
    if (!(dt > 0.0f))
        return;
    const QeCarHandling& h = handlingCopy;
    const QeMatrix4& m = bodyState.matrix;
    const QeVector4& right = m.row[0];
    const QeVector4& forward = m.row[2];

    // With a rate of 5 and dt 0.02, a tenth of the new acceleration is blended in. The clamp keeps
    // a long step from overshooting it.
    const float alpha = clamp01(h.get(Item::visual_acc_new_rate) * dt);
    const QeVector4 raw = qeVec4Scale(qeVec4Subtract(bodyState.linearVelocity, velocityBeforeStep), 1.0f / dt);
    visualAcceleration = qeVec4Add(qeVec4Scale(visualAcceleration, 1.0f - alpha), qeVec4Scale(raw, alpha));
    const float rollCap = h.get(Item::visual_acc_cap_roll), pitchCap = h.get(Item::visual_acc_cap_pitch);
    const float lateral = clamp(dot4(visualAcceleration, right), -rollCap, rollCap);
    const float longitudinal = clamp(dot4(visualAcceleration, forward), -pitchCap, pitchCap);
    // The capped parts are stored back, so the smoothed value cannot build up beyond the caps and
    // takes no share from the body's up axis.
    visualAcceleration = qeVec4Add(qeVec4Scale(right, lateral), qeVec4Scale(forward, longitudinal));
    const float roll = lateral * h.get(Item::visual_acc_scale_roll);
    const float pitch = longitudinal * h.get(Item::visual_acc_scale_pitch);

    advancePhase(&vibrationPhase[0], h.get(Item::visual_vib_frequency) * std::fabs(dt) * kPhaseRate);
    advancePhase(&vibrationPhase[1], h.get(Item::visual_vib_interval) * std::fabs(dt) * kPhaseRate);
    const float minGate = h.get(Item::visual_vib_min_threshold);
    // The second phase reads the first table as a gate: noise at the minimum threshold stops the
    // shake, and at the maximum lets it through in full.
    const float gate = clamp01(qeCarDivide(tableAt(vibrationNoise[0], vibrationPhase[1]) - minGate,
                                           h.get(Item::visual_vib_max_threshold) - minGate));
    const float bottom = h.get(Item::visual_vib_bottom_speed);
    // With bottom speed 10, top speed 50 and speed 30, s is 0.5, halfway between the two amounts.
    const float s = clamp01(qeCarDivide(speed() - bottom, h.get(Item::visual_vib_top_speed) - bottom));
    const float bottomAmount = h.get(Item::visual_vib_bottom_amount);
    const float k = gate * (bottomAmount + (h.get(Item::visual_vib_top_amount) - bottomAmount) * s);
    const QeVector4 vibration{tableAt(vibrationNoise[0], vibrationPhase[0]) * k, 0.0f,
                              tableAt(vibrationNoise[1], vibrationPhase[0]) * k, 0.0f};

    float d[QE_CAR_WHEELS];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        d[i] = wheels[i].compression;
    const float track = std::fabs(wheels[1].mount.x - wheels[0].mount.x);
    const float wheelbase = std::fabs(wheels[2].mount.z - wheels[0].mount.z);
    // Side-to-side compression difference over the track gives a slope. A difference of 0.06 over
    // 1.5 is 0.04; amplification 1.5 adds 0.02 of lean, and 1 adds none.
    const float rollTerm = qeCarDivide((d[0] + d[2]) / 2.0f - (d[1] + d[3]) / 2.0f, track) *
                           (h.get(Item::visual_amplification_roll) - 1.0f);
    const float pitchTerm = qeCarDivide((d[2] + d[3]) / 2.0f - (d[0] + d[1]) / 2.0f, wheelbase) *
                            (h.get(Item::visual_amplification_pitch) - 1.0f);
    QeVector4 up{0.0f, 1.0f, 0.0f, 0.0f};
    up = qeVec4Add(up, vibration);
    up = qeVec4Add(up, qeVec4Scale(right, rollTerm + roll));
    up = qeVec4Add(up, qeVec4Scale(forward, pitchTerm + pitch));
    up = normalise(up);

    const float rearLimit = h.get(Item::visual_rear_max_height), frontLimit = h.get(Item::visual_front_max_height);
    // The smaller excess of each axle counts, so both its wheels must pass the limit. What the
    // axles share becomes plain lift: front 0.05 and rear 0.02 give lift 0.02, front 0.03 and rear
    // exactly 0.
    float frontExcess = std::fmax(0.0f, std::fmin(d[2] - frontLimit, d[3] - frontLimit));
    float rearExcess = std::fmax(0.0f, std::fmin(d[0] - rearLimit, d[1] - rearLimit));
    float lift = std::fmin(frontExcess, rearExcess);
    frontExcess -= lift;
    rearExcess -= lift;

    const float zFront = wheels[2].mount.z - modelOffset.z;
    const float zRear = wheels[0].mount.z - modelOffset.z;
    const QeVector4 fn = normalise(forward);
    const QeVector4 side{-fn.z, 0.0f, fn.x, 0.0f};
    const QeVector4 worldUp{0.0f, 1.0f, 0.0f, 0.0f};
    if (rearExcess > 0.0f && frontExcess == 0.0f) {
        // Splits the excess between lift and pitch so that the rear rises by all of it and the
        // front stays put. With zFront 1.5, zRear -1.5 and excess 0.06, the lift is 0.03 and the
        // forward lean 0.02 times up.y, worth another 0.03 at the rear. A body already leaning
        // further forward keeps its lean, and the sideways part is preserved.
        const float share = qeCarDivide(zFront * rearExcess, zFront - zRear);
        lift += share;
        const float wanted = (rearExcess - share) * qeCarDivide(-1.0f, zRear) * up.y;
        if (dot4(up, fn) < wanted)
            up = normalise(qeVec4Add(qeVec4Add(qeVec4Scale(fn, wanted), qeVec4Scale(side, dot4(up, side))),
                                     qeVec4Scale(worldUp, up.y)));
    } else if (frontExcess > 0.0f) {
        // Mirror of the rear case: wanted is negative for a backward lean, hence the reversed
        // comparison.
        const float share = qeCarDivide(-zRear * frontExcess, zFront - zRear);
        lift += share;
        const float wanted = (frontExcess - share) * qeCarDivide(-1.0f, zFront) * up.y;
        if (wanted < dot4(up, fn))
            up = normalise(qeVec4Add(qeVec4Add(qeVec4Scale(fn, wanted), qeVec4Scale(side, dot4(up, side))),
                                     qeVec4Scale(worldUp, up.y)));
    }
    setVisualTilt(QeVector4{up.x, up.y, up.z, lift});
}

// Expects a unit up vector in x, y, z and the lift distance in w. Right is taken perpendicular to
// up with no z part, and the cross product completes the axes. The lift runs along the tilted up,
// not the world vertical.
void QeCar::setVisualTilt(const QeVector4& upAndLift)
{
    const QeVector4 up{upAndLift.x, upAndLift.y, upAndLift.z, 0.0f};
    QeVector4 right = normalise(QeVector4{up.y, -up.x, 0.0f, 0.0f});
    if (right.x < 0.0f)
        right = qeVec4Scale(right, -1.0f);
    qeMatrixIdentity(&visualTilt);
    visualTilt.row[0] = right;
    visualTilt.row[1] = up;
    visualTilt.row[2] = qeVec3Cross(right, up);
    visualTilt.row[2].w = 0.0f;
    visualTilt.row[3] = QeVector4{up.x * upAndLift.w, up.y * upAndLift.w, up.z * upAndLift.w, 1.0f};
}

void QeCar::visualMatrix(QeMatrix4* out) const
{
    QeMatrix4 m = bodyState.matrix;
    if (chassisBody != nullptr)
        chassisBody->getWorldMatrix(&m);
    // Multiplies each body axis by the tilt, so the tilt is applied after the physics rotation, in
    // world axes.
    for (int row = 0; row < 3; ++row) {
        const QeVector4 a = m.row[row];
        QeVector4 turned{0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k)
            turned = qeVec4Add(turned, qeVec4Scale(visualTilt.row[k], (&a.x)[k]));
        turned.w = 0.0f;
        out->row[row] = turned;
    }
    const QeVector4& lift = visualTilt.row[3];
    QeVector4 position{m.row[3].x + lift.x, m.row[3].y + lift.y, m.row[3].z + lift.z, 1.0f};
    // The offset follows the already tilted axes, so the model swings about the body origin, which
    // itself moves only by the lift.
    position = qeVec4Add(position, qeVec4Scale(out->row[0], modelOffset.x));
    position = qeVec4Add(position, qeVec4Scale(out->row[1], modelOffset.y));
    position = qeVec4Add(position, qeVec4Scale(out->row[2], modelOffset.z));
    position.w = 1.0f;
    out->row[3] = position;
}

} // namespace qevo
