// The suspension force law and the rest offsets.
#include "engine/systems/vehicle/QeCarSuspension.h"

#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>

namespace qevo {

namespace {

constexpr float kGravity = 9.81f;

float twoZone(float speed, float slowRate, float fastRate, float division)
{
    // The two straight lines meet at the division, so the force does not jump there: with rates
    // 3000 and 1000 and a division of 0.1, a speed of 0.3 gives 300 + 200 = 500 N.
    return speed <= division ? slowRate * speed : slowRate * division + fastRate * (speed - division);
}

} // namespace

QeCarSuspensionForces qeCarSuspensionForces(const QeCarSuspensionSetup& s, float d, float v, float axleMean,
                                            float loadScale)
{
    QeCarSuspensionForces f;
    f.antiRoll = (d - axleMean) * s.antiRoll;
    f.damper = v > 0.0f ? twoZone(v, s.bumpDamping, s.fastBump, s.zoneDivision) * loadScale
                        : -twoZone(-v, s.slowRebound, s.fastRebound, s.zoneDivision) * loadScale;
    // Dividing the rest offset by loadScale cancels the scale at d = 0, so the static load is
    // still carried there. The clamp keeps the spring from pulling.
    f.spring = std::fmax(0.0f, s.strength * loadScale * (d - qeCarDivide(s.restOffset, loadScale)));
    return f;
}

float qeCarSuspensionForce(const QeCarSuspensionSetup& s, float d, float v, float axleMean, float loadScale)
{
    return qeCarSuspensionForces(s, d, v, axleMean, loadScale).total();
}

float qeCarRestOffset(float mass, float strength, float ownAxleDistance, float otherAxleDistance)
{
    // Lever rule: with 1.2 m to its own axle and 1.8 m to the other, the share is 0.6.
    const float share = qeCarDivide(std::fabs(otherAxleDistance), std::fabs(ownAxleDistance) + std::fabs(otherAxleDistance));
    return -qeCarDivide(0.5f * mass * kGravity * share, strength);
}

} // namespace qevo
