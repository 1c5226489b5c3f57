// Small geometric helpers game code of every subsystem shares. All work on four-float vectors
// and ignore w unless they say otherwise; matrices are row-vector transforms (rows 0-2 the axes,
// row 3 the translation).
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

// Normalises the three axis rows (a zero row stays zero, an infinite one becomes NaN), rebuilds
// y and z from cross products so the axes are perpendicular, normalises again and sets the
// translation's w to 1.
void orthonormaliseTransform(qevo::QeMatrix4* m);

// The plane through a, b and c: the unit normal of (b - a) x (c - a) in x, y, z and its dot
// product with a in w. Collinear points give a zero normal.
qevo::QeVector4 planeFromPoints(const qevo::QeVector4& a, const qevo::QeVector4& b, const qevo::QeVector4& c);

// Moves p onto the line from a through p, at twice q's projection onto it: p = a + 2 ((q - a) . u) u
// with u the unit vector from a towards p. A p within 0.0001 of a has no direction and stays.
void reprojectPoint(qevo::QeVector4* p, const qevo::QeVector4& q, const qevo::QeVector4& a);

// (1 - t) a + t b in x, y and z; w is 0.
qevo::QeVector4 lerpVector(const qevo::QeVector4& a, const qevo::QeVector4& b, float t);

// The keyframe cubic lane by lane (qeKeyframeCubic); w is 0.
qevo::QeVector4 keyframeCubic(const qevo::QeVector4& p0, const qevo::QeVector4& p1, const qevo::QeVector4& p2,
                              const qevo::QeVector4& p3, float tensionA, float tensionB, float t);

// Combines speed or grip factors: every factor of 1 or more multiplies in, but of the factors
// below 1 only the smallest counts, so two slowing effects do not stack.
struct FactorCombiner {
    float combined = 1.0f;
    float smallest = 1.0f; // the smallest factor below 1 taken so far; 1 while none
    qevo::QeVector4 vector = {};

    void apply(float factor);
    const qevo::QeVector4& getVector() const { return vector; }
};

} // namespace game
