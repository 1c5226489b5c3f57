// Contact records: filling one from a routine's pair, clearing one for reuse.
#include "physics/world/collision/QePhysicsContact.h"

#include "physics/world/shapes/QePhysicsGeomTriangle.h"

#include <cfloat>
#include <cmath>

namespace qevo {

// Slope rule for (a, b): a slope-limited geometry against one that provides the limit.
static float slopeCap(const QePhysicsGeometry& a, const QePhysicsGeometry& b, const QeVector4& normal, float cap)
{
    // A factor of FLT_MAX means no limit and has to leave here: with an upright normal the product
    // below would be 0 and cap the impulse at nothing.
    if (!a.hasFlagB(QE_GEOM_B_USE_SLOPE_LIMIT) || (b.flagsC & QE_GEOM_C_PROVIDES_SLOPE_LIMIT) == 0 ||
        b.slopeLimitFactor == FLT_MAX)
        return cap;
    // A factor of 500 and a normal.y of 0.8 give 100, which counts only if the incoming cap is
    // higher. The floor of 0 covers a normal slightly longer than one.
    return qeMinFloat(cap, qeMaxFloat(0.0f, (1.0f - std::fabs(normal.y)) * b.slopeLimitFactor));
}

// At least one of the two geometries needs a body, or bodyA ends null. The island link, island
// indices and row counts are not written here, so a reused record keeps its old ones.
void QePhysicsContact::set(QePhysicsGeometry* first, QePhysicsGeometry* second, const QeVector4& at,
                           const QeVector4& n, float d, uint8_t featureByte, uint8_t hardByte)
{
    flags &= ~QE_PHYSICS_CONTACT_LEFT_OUT;
    float cap = FLT_MAX;
    bool marked = (first->hasFlagA(QE_GEOM_A_LIMIT_MARKED_CONTACTS) && second->hasFlagA(QE_GEOM_A_CONTACT_LIMIT_MARK)) ||
                  (second->hasFlagA(QE_GEOM_A_LIMIT_MARKED_CONTACTS) && first->hasFlagA(QE_GEOM_A_CONTACT_LIMIT_MARK));
    if (first->hasFlagB(QE_GEOM_B_ALWAYS_LIMIT_CONTACTS) || second->hasFlagB(QE_GEOM_B_ALWAYS_LIMIT_CONTACTS) || marked)
        cap = qeMinFloat(first->contactLimit, second->contactLimit);
    // The rule runs both ways because either side may be the limited one; each call can only lower
    // the cap.
    cap = slopeCap(*first, *second, n, cap);
    cap = slopeCap(*second, *first, n, cap);
    impulse = cap;
    warmImpulse = 0.0f;
    warmFriction.setZero();
    frictionRow = -1;
    response.setZero();
    softness = FLT_MAX;
    softFlag = 0;
    otherIsFixed = 0;
    lastOfRun = 0;
    if (first->body != nullptr) {
        bodyA = first->body;
        bodyB = second->body;
        geomA = first, geomB = second;
        normal = n;
        swapped = 0;
    } else {
        bodyA = second->body;
        bodyB = nullptr;
        geomA = second, geomB = first;
        normal = QeVector4{-n.x, -n.y, -n.z, n.w};
        swapped = 1;
    }
    // Read before the triangles are replaced below; afterwards the mesh's or ground's own material
    // would be recorded instead.
    materialA = geomA->material;
    materialB = geomB->material;
    // A scratch triangle lends its material (the triangle's own) but the record names the mesh
    // or ground, which outlives the step.
    if (geomA->kind == QE_PHYSICS_TRIANGLE)
        geomA = static_cast<QePhysicsGeomTriangle*>(geomA)->source;
    if (geomB->kind == QE_PHYSICS_TRIANGLE)
        geomB = static_cast<QePhysicsGeomTriangle*>(geomB)->source;
    point = at;
    feature = featureByte;
    hard = hardByte;
    depth = d;
}

void QePhysicsConstraint::notSolved()
{
    // Before the solve, impulse holds the cap, possibly FLT_MAX, which must not be taken for an
    // applied impulse.
    if (isContact())
        static_cast<QePhysicsContact*>(this)->clearImpulse();
}

void QePhysicsContact::clear(bool withBodies)
{
    // An impulse of 0 before a solve is a cap of nothing, so a cleared record needs set before it
    // can carry any load.
    depth = impulse = warmImpulse = 0.0f;
    frictionRow = -1;
    warmFriction.setZero();
    point.setZero();
    normal.setZero();
    response.setZero();
    softness = FLT_MAX;
    softFlag = 0;
    geomA = geomB = nullptr;
    materialA = materialB = nullptr;
    nextInIsland = nullptr;
    rows = firstPassRows = 0;
    lastOfRun = 0;
    if (withBodies) {
        bodyA = bodyB = nullptr;
        islandIndexA = islandIndexB = -1;
    }
}

} // namespace qevo
