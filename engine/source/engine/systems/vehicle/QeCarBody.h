// The chassis state the car model integrates itself: mass, principal inertias, velocities and
// the world matrix (rows right, up, forward, position; a point is a row vector times it).
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

struct QeCarBody {
    float mass;        // kg
    float inverseMass;
    float inertia[3];  // kg m^2 about the body's right, up and forward axes
    QeVector4 linearVelocity;  // m/s, world, w 0
    QeVector4 angularVelocity; // rad/s, world, w 0
    QeMatrix4 matrix;

    // The change of angular velocity I^-1 (offset x impulse), I^-1 = R diag(1/I) R^T.
    QeVector4 angularImpulse(const QeVector4& offset, const QeVector4& impulse) const;
    // Moves the position by v dt and turns the three axis rows about w / |w| by |w| dt.
    void integrate(float dt);
};

// A velocity whose three components are all below 1e-13 in magnitude becomes exactly zero.
void qeCarZeroTinyVelocity(QeVector4* velocity);
// forward := normalise(forward), up := normalise(forward x right), right := normalise(up x forward).
void qeCarOrthonormalise(QeMatrix4* matrix);

} // namespace qevo
