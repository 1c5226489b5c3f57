// The suspension force law of one wheel: anti-roll against the axle's mean compression, a
// two-zone damper for bump and rebound, and a spring preloaded by its rest offset so that the
// car's static weight holds every wheel at its rest position. Compressions are metres above the
// rest position (negative below it); the force is newtons pushing hub and chassis apart.
#pragma once

namespace qevo {

struct QeCarSuspensionSetup {
    float strength;       // N/m
    float restOffset;     // m: -(the wheel's static load) / strength
    float bumpDamping;    // N s/m below the zone division
    float fastBump;       // N s/m above it
    float slowRebound;    // N s/m below the zone division
    float fastRebound;    // N s/m above it
    float zoneDivision;   // m/s
    float antiRoll;       // N/m against the axle's mean compression
};

// The force's three parts, N.
struct QeCarSuspensionForces {
    float antiRoll;
    float damper;
    float spring;
    float total() const { return antiRoll + damper + spring; }
};

// loadScale is the tyre-load scale (1 at rest; lowered by slow hull contacts).
QeCarSuspensionForces qeCarSuspensionForces(const QeCarSuspensionSetup& setup, float compression, float compressionSpeed,
                                            float axleMeanCompression, float loadScale);
float qeCarSuspensionForce(const QeCarSuspensionSetup& setup, float compression, float compressionSpeed,
                           float axleMeanCompression, float loadScale);

// The rest offset of a wheel: it carries half of its axle's share of the weight, the share set by
// the other axle's distance from the centre of mass (m, along the car).
float qeCarRestOffset(float mass, float strength, float ownAxleDistance, float otherAxleDistance);

} // namespace qevo
