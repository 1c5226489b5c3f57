// Primitive geometry kinds: derived values at construction, mass, inertia, smallest extent and
// hull shapes.
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Computes what the dynamics need from each shape: mass, inertia, smallest extent, a small-shape
// flag and coarse hull meshes. The primitive kinds grow their dimensions by the margin for mass,
// inertia and hulls, but judge smallness on the bare dimensions. Capsule, cylinder and cone have
// their axis along local Y, so their inertia differs only between that axis and the two across it.
// The convex kind leaves the calculations to the hull functions and looks after the hull's
// ownership through the core's list. The vertex builders and the index tables depend on each
// other's order.
static const float PI = 3.1415927f;
static const float FOUR_THIRDS_PI = 4.1887903f;

// Starts from identity so that the off-diagonal terms are zero; the moments are about the shape's
// local axes.
static void diagonalInertia(QeMatrix4* out, float x, float y, float z)
{
    qeMatrixIdentity(out);
    out->row[0].x = x;
    out->row[1].y = y;
    out->row[2].z = z;
}

// A seven-sided prism from y = low to y = high around radius r: ring 0 at low, ring 7 at high.
static uint32_t prismVertices(QeVector4* out, float r, float low, float high, float scale)
{
    for (uint32_t i = 0; i < 7; ++i) {
        // 0.142857149 is one seventh, so the corners are about 51.4 degrees apart. They lie on the
        // circle itself, which leaves the middle of each flat side at about 0.90 r.
        float a = 2.0f * PI * float(i) * 0.142857149f;
        float s = std::sin(a) * r, c = std::cos(a) * r;
        out[i] = qeVec4Scale4(QeVector4{s, low, c, 1.0f}, scale);
        out[i + 7] = qeVec4Scale4(QeVector4{s, high, c, 1.0f}, scale);
    }
    return 14;
}

// Five triangles fan out over each ring, then two for each of the seven sides, the last pair
// wrapping from corner 6 back to 0: 5 + 5 + 14 = 24.
static const uint32_t PRISM_TRIANGLES[24 * 3] = {
    0, 1, 2,  0, 2, 3,   0, 3, 4,   0, 4, 5,   0, 5, 6,   7, 8, 9,   7, 9, 10,  7, 10, 11,
    7, 11, 12, 7, 12, 13, 0, 1, 7,  1, 8, 7,   1, 2, 8,   2, 9, 8,   2, 3, 9,   3, 10, 9,
    3, 4, 10, 4, 11, 10, 4, 5, 11,  5, 12, 11, 5, 6, 12,  6, 13, 12, 6, 0, 13,  0, 7, 13,
};

// Five triangles fan over the base ring 0 to 6 and seven join its edges to the apex, vertex 7.
static const uint32_t CONE_TRIANGLES[12 * 3] = {
    0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 1, 7,
    1, 2, 7, 2, 3, 7, 3, 4, 7, 4, 5, 7, 5, 6, 7, 6, 0, 7,
};

// The caller's arrays need room for 14 vertices and 72 indices.
static void prismMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount, uint32_t* triangleCount,
                      float r, float halfHeight, float scale)
{
    *vertexCount = prismVertices(vertices, r, -halfHeight, halfHeight, scale);
    std::memcpy(triangles, PRISM_TRIANGLES, sizeof(PRISM_TRIANGLES));
    *triangleCount = 24;
}

QePhysicsGeomBox::QePhysicsGeomBox(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core,
                                   const QeVector4& extents)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_BOX), halfExtents(extents)
{
    setShape(extents);
}

void QePhysicsGeomBox::setShape(const QeVector4& extents)
{
    halfExtents = extents;
    // Small means thin in at least two directions: half extents (0.05, 0.05, 1) count as small, a
    // plate of (0.05, 1, 1) does not.
    int below = (extents.x < 0.1f) + (extents.y < 0.1f) + (extents.z < 0.1f);
    setFlagA(QE_GEOM_A_SMALL_SHAPE, below >= 2);
}

float QePhysicsGeomBox::getMass(float density) const
{
    // Full edge lengths with the margin on both sides: half extents of 0.5 and a margin of 0.02
    // give 1.04 cubed, about 1.125 times the density.
    return 2.0f * (halfExtents.x + margin) * 2.0f * (halfExtents.y + margin) * 2.0f * (halfExtents.z + margin) *
           density;
}

void QePhysicsGeomBox::getInertia(float mass, QeMatrix4* out) const
{
    float lx = 2.0f * (halfExtents.x + margin), ly = 2.0f * (halfExtents.y + margin),
          lz = 2.0f * (halfExtents.z + margin);
    // Solid box: each moment is mass / 12 times the sum of the squares of the two edges across
    // that axis.
    float k = mass / 12.0f;
    diagonalInertia(out, k * (ly * ly + lz * lz), k * (lx * lx + lz * lz), k * (lx * lx + ly * ly));
}

float QePhysicsGeomBox::getMinExtent() const
{
    // This is a half extent, without the margin.
    float least = halfExtents.x;
    if (halfExtents.y < least)
        least = halfExtents.y;
    if (halfExtents.z < least)
        least = halfExtents.z;
    return least;
}

QePhysicsGeomSphere::QePhysicsGeomSphere(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_SPHERE), radius(radius)
{
    setFlagA(QE_GEOM_A_SMALL_SHAPE, radius < 0.2f);
}

float QePhysicsGeomSphere::getMass(float density) const
{
    float r = radius + margin;
    return FOUR_THIRDS_PI * r * r * r * density;
}

void QePhysicsGeomSphere::getInertia(float mass, QeMatrix4* out) const
{
    float r = radius + margin;
    // Solid sphere, two fifths of m r squared, about any axis.
    float i = 0.4f * mass * r * r;
    diagonalInertia(out, i, i, i);
}

QePhysicsGeomCapsule::QePhysicsGeomCapsule(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius,
                                           float halfLength)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_CAPSULE), radius(radius), halfLength(halfLength)
{
    // Only the radius grows by the margin: the round caps, being larger, already carry the ends
    // out by the same amount.
    float r = radius + margin;
    float caps = FOUR_THIRDS_PI * r * r * r;
    float tube = 2.0f * halfLength * PI * r * r;
    volume = caps + tube;
    // The shares split the mass between caps and tube and add up to 1, or are both 0 for an empty
    // volume, which avoids dividing by zero. With radius and half length 0.5 and no margin they
    // are 0.4 and 0.6.
    capsShare = volume > 0.0f ? caps / volume : 0.0f;
    cylinderShare = volume > 0.0f ? tube / volume : 0.0f;
    // Both conditions must hold, so a thin but long capsule is not small.
    setFlagA(QE_GEOM_A_SMALL_SHAPE, radius < 0.1f && halfLength < 2.0f);
}

float QePhysicsGeomCapsule::getMass(float density) const
{
    return volume * density;
}

void QePhysicsGeomCapsule::getInertia(float mass, QeMatrix4* out) const
{
    float h = 2.0f * halfLength, r = radius + margin;
    float ms = mass * capsShare, mc = mass * cylinderShare;
    // The caps are two half spheres moved out by h / 2. The 0.375 h r term arises because a half
    // sphere's centre of mass lies 3/8 r from its flat side; the second bracket is a solid
    // cylinder.
    float across = ms * (0.4f * r * r + 0.375f * h * r + 0.25f * h * h) + mc * (h * h / 12.0f + r * r / 4.0f);
    float along = 0.5f * mc * r * r + 0.4f * ms * r * r;
    diagonalInertia(out, across, along, across);
}

uint32_t QePhysicsGeomCapsule::getHullVertices(QeVector4* out, float scale) const
{
    return prismVertices(out, radius + margin, -(halfLength + margin), halfLength + margin, scale);
}

void QePhysicsGeomCapsule::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                       uint32_t* triangleCount, float scale, uint32_t) const
{
    prismMesh(vertices, triangles, vertexCount, triangleCount, radius + margin, halfLength + margin, scale);
}

QePhysicsGeomCylinder::QePhysicsGeomCylinder(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core,
                                             float radius, float halfHeight)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_CYLINDER), radius(radius), halfHeight(halfHeight)
{
    setFlagA(QE_GEOM_A_SMALL_SHAPE, radius < 0.1f);
}

float QePhysicsGeomCylinder::getMass(float density) const
{
    float r = radius + margin;
    return PI * r * r * 2.0f * (halfHeight + margin) * density;
}

void QePhysicsGeomCylinder::getInertia(float mass, QeMatrix4* out) const
{
    float r = radius + margin, l = 2.0f * (halfHeight + margin);
    // Solid cylinder over the full grown length l, about an axis through its centre and across its
    // length.
    float across = mass * (l * l / 12.0f + r * r / 4.0f);
    diagonalInertia(out, across, mass * r * r / 2.0f, across);
}

uint32_t QePhysicsGeomCylinder::getHullVertices(QeVector4* out, float scale) const
{
    return prismVertices(out, radius + margin, -(halfHeight + margin), halfHeight + margin, scale);
}

void QePhysicsGeomCylinder::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                        uint32_t* triangleCount, float scale, uint32_t) const
{
    prismMesh(vertices, triangles, vertexCount, triangleCount, radius + margin, halfHeight + margin, scale);
}

// Splitting the height 3 to 1 puts the origin at the centre of mass of a solid cone, a quarter of
// the height above the base. A height of 1 gives an apex at 0.75 and a base at -0.25.
QePhysicsGeomCone::QePhysicsGeomCone(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, float radius,
                                     float height)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_CONE), radius(radius), apexHeight(0.75f * height),
      baseHeight(-0.25f * height)
{
    float slant = std::sqrt(height * height + radius * radius);
    // The guards keep a cone without size from dividing by zero. Radius 3 and height 4 give a
    // slant of 5, sine 0.6, cosine 0.8 and tangent 0.75; with both zero the cosine is 0 and
    // halfAngle becomes a right angle.
    sinHalfAngle = slant > 0.0f ? radius / slant : 0.0f;
    tanHalfAngle = height != 0.0f ? radius / height : 0.0f;
    cosHalfAngle = slant > 0.0f ? height / slant : 0.0f;
    halfAngle = std::acos(cosHalfAngle);
    setFlagA(QE_GEOM_A_SMALL_SHAPE, radius < 0.2f && height < 0.5f);
}

float QePhysicsGeomCone::getMass(float density) const
{
    float r = radius + margin, h = apexHeight - baseHeight;
    // The margin is added at both apex and base, hence twice in the height.
    return PI * r * r * (h + 2.0f * margin) / 3.0f * density;
}

void QePhysicsGeomCone::getInertia(float mass, QeMatrix4* out) const
{
    float bigH = apexHeight - baseHeight + 2.0f * margin, r = radius + margin;
    // Moments of a solid cone about its centre of mass, 3/80 h squared plus 3/20 r squared across
    // the axis, which match the origin chosen in the constructor.
    float across = mass * (0.0375f * bigH * bigH + 0.15f * r * r);
    diagonalInertia(out, across, 0.3f * mass * r * r, across);
}

uint32_t QePhysicsGeomCone::getHullVertices(QeVector4* out, float scale) const
{
    float r = radius + margin;
    for (uint32_t i = 0; i < 7; ++i) {
        float a = 2.0f * PI * float(i) * 0.142857149f;
        out[i] = qeVec4Scale4(QeVector4{std::sin(a) * r, baseHeight - margin, std::cos(a) * r, 1.0f}, scale);
    }
    // The apex must come last, at index 7, where CONE_TRIANGLES expects it.
    out[7] = qeVec4Scale4(QeVector4{0.0f, apexHeight + margin, 0.0f, 1.0f}, scale);
    return 8;
}

void QePhysicsGeomCone::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                    uint32_t* triangleCount, float scale, uint32_t) const
{
    *vertexCount = getHullVertices(vertices, scale);
    std::memcpy(triangles, CONE_TRIANGLES, sizeof(CONE_TRIANGLES));
    *triangleCount = 12;
}

QePhysicsGeomConvex::QePhysicsGeomConvex(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core,
                                         QePhysicsHull* hull, bool owned, const void* hullData, uint32_t hullDataSize)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_CONVEX), hull(nullptr), ownsHull(false), hullData(nullptr),
      hullDataSize(0)
{
    // The members start out null and not owned, so the first bind finds no old hull to release.
    bindHull(desc, hull, owned, hullData, hullDataSize);
}

QePhysicsGeomConvex::~QePhysicsGeomConvex()
{
    // A shared hull is left alone, since others may still use it.
    if (ownsHull && core != nullptr)
        qePhysicsHullRelease(*core->allocator, &core->ownedHulls, hull);
}

void QePhysicsGeomConvex::bindHull(const QePhysicsGeomDesc& desc, QePhysicsHull* newHull, bool owned,
                                   const void* data, uint32_t size)
{
    margin = desc.margin;
    collisionGroup = desc.collisionGroup;
    setFlagA(QE_GEOM_A_USER_FLAG, desc.userFlag != 0);
    // Binding the hull already held neither releases nor adopts it, so it cannot be freed while in
    // use or entered in the list twice. The old hull must go before the member is overwritten.
    if (ownsHull && hull != newHull && core != nullptr)
        qePhysicsHullRelease(*core->allocator, &core->ownedHulls, hull);
    if (owned && hull != newHull && core != nullptr)
        qePhysicsHullAdopt(&core->ownedHulls, newHull);
    hull = newHull;
    // Ownership needs the core's list and allocator, so without a core the geometry never counts
    // as owner.
    ownsHull = owned && core != nullptr;
    hullData = data;
    // Rounded up to a multiple of 16: 100 becomes 112, 96 stays 96 and 0 stays 0.
    hullDataSize = (size + 15u) & ~15u;
    qePhysicsHullBindNormals(hull);
}

float QePhysicsGeomConvex::getMass(float density) const
{
    return qePhysicsHullVolume(hull) * density;
}

void QePhysicsGeomConvex::getInertia(float mass, QeMatrix4* out) const
{
    QeMatrix4 unit;
    // The hull function gives the inertia for unit mass; inertia grows in proportion to mass, so
    // scaling the rows is enough.
    qePhysicsHullInertia(hull, &unit);
    for (QeVector4& row : unit.row)
        row = qeVec4Scale4(row, mass);
    *out = unit;
}

float QePhysicsGeomConvex::getMinExtent() const
{
    return qePhysicsHullMinExtent(hull);
}

} // namespace qevo
