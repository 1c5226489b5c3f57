// Holding a body above the ground grid: how far a body placed at a given centre of mass reaches
// below the ground straight under it. Used where one body moves another without a contact with
// the ground under it (sweep corrections, the position pass), so a light body a heavy one lands
// on is not pressed through a ground it never touched.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cfloat>
#include <cmath>

namespace qevo {

struct QePhysicsRigidBody;

// The rise that brings the underside of the body's geometries (support points straight down,
// leaning four ways and into the ground found under them), were its centre of mass at `place`,
// up to the ground under each point, found by casts from height `top` down; 0 when all are on
// or above the ground or no ground is under them. `turn`, when given, turns the body about its
// centre of mass first (a rotation vector, its length the angle). A geometry found deeper than
// `exactFrom` less its margin is measured more closely: each point again along the ground under
// it; `exact`, when given, is set when any was. Once the rise reaches `enough` the measuring
// stops: the answer is then at least `enough` (not more than the full rise), for callers that
// only compare it with that. Reads the process-wide ground grid and writes only the
// geometries' ground-hold flag, which orders the work and changes no result; safe from the
// solve's worker threads, each body on one thread at a time.
float qePhysicsGroundRise(const QePhysicsRigidBody& body, const QeVector4& place, float top,
                          const QeVector4* turn = nullptr, float exactFrom = FLT_MAX, bool* exact = nullptr,
                          float enough = INFINITY);

} // namespace qevo
