// Box and sphere shape routines, and the box's and sphere's own line, hull and mesh operations.
#include "physics/world/shapes/QePhysicsBoxSphere.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsLeastOverlap.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace qevo {

// Answers collision queries for boxes and spheres: the farthest point along a direction,
// projections on a set of axes, the face that meets a direction, ray entry and exit, and the box's
// vertices and triangles. The free functions take a general geometry and downcast it unchecked, so
// a caller must pair each with a geometry of its own kind. World queries for the box turn the
// direction into its frame, pick a corner from the half extents and transform that back; the
// sphere needs only its centre and radius. The support cache is at most passed on, never read.
static const QePhysicsGeomBox& asBox(const QePhysicsGeometry& g)
{
    return static_cast<const QePhysicsGeomBox&>(g);
}

static const QePhysicsGeomSphere& asSphere(const QePhysicsGeometry& g)
{
    return static_cast<const QePhysicsGeomSphere&>(g);
}

// Zero counts as positive, so a direction with a zero component still picks a definite corner.
static float signOf(float v)
{
    return v >= 0.0f ? 1.0f : -1.0f;
}

// The farthest corner depends only on the signs of d, so d needs no unit length. With h = (1, 2,
// 3) and d = (-0.5, 0, 2) the result is (-1, 2, 3).
static QeVector4 boxCorner(const QeVector4& h, const QeVector4& d)
{
    return QeVector4{signOf(d.x) * h.x, signOf(d.y) * h.y, signOf(d.z) * h.z, 1.0f};
}

bool qePhysicsBoxContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                             QePhysicsSupportCache*)
{
    const QeVector4& h = asBox(geometry).halfExtents;
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 l = qePhysicsToLocal(m, d);
    float ax = std::fabs(l.x), ay = std::fabs(l.y), az = std::fabs(l.z);
    // The largest component of the local direction picks the face axis, whatever the half extents;
    // a tie goes to the lower axis, x before y before z.
    int k = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
    // a and b are the two remaining axes in rising order: (1, 2), (0, 2) or (0, 1) for k = 0, 1,
    // 2.
    int a = k == 0 ? 1 : 0;
    int b = k == 2 ? 1 : 2;
    float lk = (&l.x)[k];
    // The sign of the component picks the side. With h = (1, 2, 3) and l = (0.1, -0.9, 0.2), k is
    // 1 and the face lies at y = -2, its first corner at (1, -2, 3).
    float face = lk > 0.0f ? (&h.x)[k] : -(&h.x)[k];
    static const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        QeVector4 local{0.0f, 0.0f, 0.0f, 1.0f};
        (&local.x)[k] = face;
        (&local.x)[a] = corners[i][0] * (&h.x)[a];
        (&local.x)[b] = corners[i][1] * (&h.x)[b];
        out->points[i] = qeMatrixTransformPoint(m, local);
    }
    out->axis = m.row[k];
    // The component is compared as a cosine, which holds only when d is a unit vector.
    out->aligned = std::fabs(lk) > 0.99f ? 1 : 0;
    out->pointCount = 4;
    out->type = polygonFace;
    out->radius = 0.0f;
    out->length = 0.0f;
    // edgeNormals isn't filled here; this flag tells the reader not to use it.
    out->edgeNormalsValid = 0;
    out->direction = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    out->margin = geometry.margin;
    return true;
}

// out is left untouched, so it holds nothing to read after the false.
bool qePhysicsSphereContactFace(const QePhysicsGeometry&, const QeVector4&, QePhysicsContactFace*,
                                QePhysicsSupportCache*)
{
    return false;
}

void qePhysicsBoxSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    *out = boxCorner(asBox(g).halfExtents, d);
}

void qePhysicsBoxSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache*,
                              const QePhysicsGeometry& g)
{
    *out = qeMatrixTransformPoint(m, boxCorner(asBox(g).halfExtents, qePhysicsToLocal(m, d)));
}

// The corner is chosen on the core box first and the margin added afterwards, which rounds the
// grown shape instead of enlarging its half extents.
void qePhysicsBoxSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                               const QeMatrix4& m, QePhysicsSupportCache* cache)
{
    qePhysicsBoxSupportWorld(out, d, m, cache, geometry);
    qePhysicsPushAlong(out, d, geometry.margin);
}

// The least projection belongs to the corner farthest along the opposite direction. The corner's w
// is 1, so a direction's w is added as an offset: for (1, 0, 0, 5) and h.x = 2 the value is -2 + 5
// = 3.
void qePhysicsBoxMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache*,
                                const QePhysicsGeometry& g)
{
    const QeVector4& h = asBox(g).halfExtents;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = qeVec4Dot4(dirs[i], boxCorner(h, qeVec4Scale4(dirs[i], -1.0f)));
}

int32_t qePhysicsBoxLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                 const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g)
{
    // The lambda gives the box's farthest reach along d in world space; the shared routine does
    // the rest with values and least.
    return qePhysicsLeastOverlap(values, dirs, count, least, [&](const QeVector4& d) {
        QeVector4 support;
        qePhysicsBoxSupportWorld(&support, d, m, cache, g);
        return qeVec4Dot4(d, support);
    });
}

void qePhysicsSphereSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*,
                                 const QePhysicsGeometry& g)
{
    *out = qeVec4Scale(qePhysicsNormalise(d), asSphere(g).radius).toPoint();
}

void qePhysicsSphereSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache*,
                                 const QePhysicsGeometry& g)
{
    *out = qeVec4AddPoint(m.row[3], qeVec4Scale(qePhysicsNormalise(d), asSphere(g).radius));
}

void qePhysicsSphereSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                  const QeMatrix4& m, QePhysicsSupportCache*)
{
    *out = m.row[3].toPoint();
    // One push covers radius and margin together, starting from the centre.
    qePhysicsPushAlong(out, d, asSphere(geometry).radius + geometry.margin);
}

// The sphere is centred on its own origin, so its lowest point lies one radius back along
// whichever unit direction is given.
void qePhysicsSphereMinProjections(float* values, const QeVector4*, uint32_t count, QePhysicsSupportCache*,
                                   const QePhysicsGeometry& g)
{
    for (uint32_t i = 0; i < count; ++i)
        values[i] = -asSphere(g).radius;
}

int32_t qePhysicsSphereLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                    const QeMatrix4& m, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    // Radius and centre are the same for every direction, so they are fetched once, outside the
    // lambda. Adding r unscaled assumes unit directions.
    float r = asSphere(g).radius;
    QeVector4 centre = m.row[3].toPoint();
    return qePhysicsLeastOverlap(values, dirs, count, least,
                                 [&](const QeVector4& d) { return r + qeVec4Dot4(d, centre); });
}

// Clips the line o + t d against the three pairs of box planes, all in the box's own frame and
// without the margin. out receives the entry and exit t, which aren't limited to 0..1: the entry
// is negative when o lies inside and d isn't zero.
uint32_t QePhysicsGeomBox::intersectRay(const QeVector4& o, const QeVector4& d, float* out, uint32_t) const
{
    float tmin = -FLT_MAX, tmax = FLT_MAX;
    for (int k = 0; k < 3; ++k) {
        float ok = (&o.x)[k], dk = (&d.x)[k], hk = (&halfExtents.x)[k];
        // A zero component would divide by zero below. Such a line never crosses this pair of
        // planes, so it either misses or leaves the bounds as they are; lying exactly in a plane
        // counts as inside.
        if (dk == 0.0f) {
            if (ok > hk || ok < -hk)
                return 0; // parallel and outside this slab
            continue;
        }
        // t1 is where the line meets the positive plane and t2 the negative one; the sign of dk
        // tells which is the exit. With ok = -3, dk = 2, hk = 1, t1 = 2 and t2 = 1, so the line is
        // inside from 1 to 2.
        float t1 = (hk - ok) / dk, t2 = (-hk - ok) / dk;
        tmax = qeMinFloat(tmax, dk > 0.0f ? t1 : t2);
        tmin = qeMaxFloat(tmin, dk > 0.0f ? t2 : t1);
    }
    // Touching an edge (tmax equal to tmin) is a hit; the negated test also turns a NaN bound into
    // a miss.
    if (!(tmax >= tmin))
        return 0;
    out[0] = tmin;
    out[1] = tmax;
    return 2;
}

uint32_t QePhysicsGeomSphere::intersectRay(const QeVector4& o, const QeVector4& d, float* out, uint32_t) const
{
    QeVector4 centre{0.0f, 0.0f, 0.0f, 1.0f};
    return qePhysicsSegmentSphere(o, d, centre, radius, &out[0], &out[1], false) ? 2 : 0;
}

// The eight corners of the box of half extents h, index ix + 2 iy + 4 iz (1: the positive side),
// every lane times scale.
static void boxCorners(QeVector4* out, const QeVector4& h, float scale)
{
    for (uint32_t i = 0; i < 8; ++i) {
        QeVector4 corner{(i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z, 1.0f};
        // w is scaled along with the rest, so it equals scale and not 1.
        out[i] = qeVec4Scale4(corner, scale);
    }
}

// Gives the core corners without the margin, unlike getHullMesh. out needs room for eight.
uint32_t QePhysicsGeomBox::getHullVertices(QeVector4* out, float scale) const
{
    boxCorners(out, halfExtents, scale);
    return 8;
}

// Indices follow boxCorners' numbering, two triangles to a face in the order -z, +x, +z, -x, +y,
// -y. The winding makes (b - a) x (c - a) point outward, so reordering either table breaks the
// other.
static const uint32_t BOX_TRIANGLES[12 * 3] = {
    0, 2, 3, 0, 3, 1, 1, 3, 7, 1, 7, 5, 5, 7, 6, 5, 6, 4, 4, 6, 2, 4, 2, 0, 2, 6, 7, 2, 7, 3, 1, 5, 4, 1, 4, 0,
};

// The chamfered box: each face pushed out by the margin, joined by bevel strips. Entries are
// signs of (hx, hy, hz) and which axis, if any, carries the margin.
static const int8_t CHAMFER_VERTICES[24][4] = {
    {-1, 1, -1, 1}, {1, 1, -1, 1},   {1, 1, 1, 1},    {-1, 1, 1, 1},   {-1, 1, -1, 2},  {1, 1, -1, 2},
    {1, 1, -1, 0},  {1, 1, 1, 0},    {1, 1, 1, 2},    {-1, 1, 1, 2},   {-1, 1, 1, 0},   {-1, 1, -1, 0},
    {-1, -1, -1, 2}, {1, -1, -1, 2}, {1, -1, -1, 0},  {1, -1, 1, 0},   {1, -1, 1, 2},   {-1, -1, 1, 2},
    {-1, -1, 1, 0}, {-1, -1, -1, 0}, {-1, -1, -1, 1}, {1, -1, -1, 1},  {1, -1, 1, 1},   {-1, -1, 1, 1},
};

// Two triangles for each of 6 faces and 12 edge strips and one for each of 8 corners: 12 + 24 + 8
// = 44.
static const uint32_t CHAMFER_TRIANGLES[44 * 3] = {
    0,  1,  3,  1,  2,  3,  11, 0,  10, 10, 0,  3,  11, 4,  0,  0,  4,  5,  0,  5,  1,  1,  5,  6,  2,  1,  6,
    2,  6,  7,  2,  7,  8,  2,  8,  9,  2,  9,  3,  3,  9,  10, 19, 11, 10, 19, 10, 18, 18, 10, 9,  18, 9,  17,
    17, 9,  8,  17, 8,  16, 16, 8,  7,  16, 7,  15, 15, 7,  6,  15, 6,  14, 14, 6,  5,  14, 5,  13, 13, 5,  4,
    13, 4,  12, 12, 4,  11, 12, 11, 19, 23, 18, 17, 23, 17, 16, 23, 16, 22, 22, 16, 15, 22, 15, 14, 22, 14, 21,
    21, 14, 13, 21, 13, 12, 21, 12, 20, 20, 12, 19, 20, 19, 18, 20, 18, 23, 23, 22, 21, 23, 21, 20,
};

// Variant 0 gives the plain box grown by the margin, any other value the chamfered one. The
// caller's arrays must hold 8 vertices and 36 indices, or 24 and 132.
void QePhysicsGeomBox::getHullMesh(QeVector4* vertices, uint32_t* triangles, uint32_t* vertexCount,
                                   uint32_t* triangleCount, float scale, uint32_t variant) const
{
    if (variant == 0) {
        boxCorners(vertices, QeVector4{halfExtents.x + margin, halfExtents.y + margin, halfExtents.z + margin, 0.0f},
                   scale);
        std::memcpy(triangles, BOX_TRIANGLES, sizeof(BOX_TRIANGLES));
        *vertexCount = 8;
        *triangleCount = 12;
        return;
    }
    for (uint32_t i = 0; i < 24; ++i) {
        const int8_t* v = CHAMFER_VERTICES[i];
        QeVector4 p{0.0f, 0.0f, 0.0f, 1.0f};
        // Only the axis named by v[3] gets the margin. With half extents (1, 2, 3) and margin 0.1,
        // the entry {-1, 1, -1, 1} becomes (-1, 2.1, -3).
        for (int k = 0; k < 3; ++k)
            (&p.x)[k] = float(v[k]) * ((&halfExtents.x)[k] + (v[3] == k ? margin : 0.0f));
        vertices[i] = qeVec4Scale4(p, scale);
    }
    std::memcpy(triangles, CHAMFER_TRIANGLES, sizeof(CHAMFER_TRIANGLES));
    *vertexCount = 24;
    *triangleCount = 44;
}

} // namespace qevo
