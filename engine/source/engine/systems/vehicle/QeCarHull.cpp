// The polyhedron of a plane set. The arithmetic is in double so that corners found from
// different plane triples agree far inside the duplicate distance.
#include "engine/systems/vehicle/QeCarHull.h"

#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHullMaths.h"

#include <algorithm>
#include <cmath>

namespace qevo {

namespace {

using namespace carhull;

constexpr double kDegenerateTriangle = 1e-12; // squared cross length of three points in a line
constexpr double kOnFace = 1e-4;              // m: a corner this near a plane lies on its face

// The point where three planes meet; false when their normals are too near a common plane.
bool meet(const QeCarPlane& a, const QeCarPlane& b, const QeCarPlane& c, Vec* out)
{
    const Vec na = normalOf(a), nb = normalOf(b), nc = normalOf(c);
    const Vec bc = cross(nb, nc);
    const double det = dot(na, bc);
    if (std::fabs(det) < QE_CAR_HULL_PARALLEL)
        return false;
    const Vec sum = bc * -double(a.distance) + cross(nc, na) * -double(b.distance) + cross(na, nb) * -double(c.distance);
    *out = sum * (1.0 / det);
    return true;
}

bool outside(const QeCarPlane& plane, const Vec& p)
{
    return dot(normalOf(plane), p) + plane.distance > QE_CAR_HULL_DUPLICATE_DISTANCE;
}

bool insideAll(const QeCarPlane* planes, uint32_t count, const Vec& p, uint32_t* lastOutside)
{
    if (outside(planes[*lastOutside], p))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (outside(planes[i], p)) {
            *lastOutside = i;
            return false;
        }
    return true;
}

// The corners on plane `plane`, ordered by their angle about its normal around their centre.
void buildFace(const QeCarPlane& plane, uint16_t planeIndex, QeCarHullCell& cell)
{
    const Vec n = normalOf(plane);
    uint16_t corners[QE_CAR_HULL_MAX_VERTICES];
    uint32_t count = 0;
    Vec centre{0.0, 0.0, 0.0};
    for (uint32_t v = 0; v < cell.vertexCount; ++v) {
        const Vec p = toVec(cell.vertices[v]);
        if (std::fabs(dot(n, p) + plane.distance) <= kOnFace) {
            corners[count++] = uint16_t(v);
            centre = centre + p;
        }
    }
    if (count < 3 || cell.faceVertexCount + count > QE_CAR_HULL_MAX_FACE_VERTICES)
        return;
    centre = centre * (1.0 / count);
    // u and v span the plane with u x v = n, so increasing angle runs counter-clockwise outside.
    const Vec helper = std::fabs(n.x) < 0.9 ? Vec{1.0, 0.0, 0.0} : Vec{0.0, 1.0, 0.0};
    Vec u = cross(helper, n);
    u = u * (1.0 / std::sqrt(dot(u, u)));
    const Vec w = cross(n, u);
    double angles[QE_CAR_HULL_MAX_VERTICES];
    for (uint32_t i = 0; i < count; ++i) {
        const Vec d = toVec(cell.vertices[corners[i]]) - centre;
        angles[corners[i]] = std::atan2(dot(d, w), dot(d, u));
    }
    std::sort(corners, corners + count, [&](uint16_t a, uint16_t b) { return angles[a] < angles[b]; });
    QeCarHullFace& face = cell.faces[cell.faceCount++];
    face.plane = planeIndex;
    face.first = uint16_t(cell.faceVertexCount);
    face.count = uint16_t(count);
    for (uint32_t i = 0; i < count; ++i)
        cell.faceVertices[cell.faceVertexCount++] = corners[i];
}

// Whether the corners span a solid: the largest tetrahedron on the first corner has volume.
bool spansSolid(const QeCarHullCell& cell)
{
    const Vec a = toVec(cell.vertices[0]);
    Vec b = a;
    for (uint32_t v = 1; v < cell.vertexCount; ++v) {
        const Vec p = toVec(cell.vertices[v]);
        if (dot(p - a, p - a) > dot(b - a, b - a))
            b = p;
    }
    Vec area{0.0, 0.0, 0.0};
    for (uint32_t v = 1; v < cell.vertexCount; ++v) {
        const Vec c = cross(b - a, toVec(cell.vertices[v]) - a);
        if (dot(c, c) > dot(area, area))
            area = c;
    }
    double volume = 0.0;
    for (uint32_t v = 1; v < cell.vertexCount; ++v)
        volume = std::fmax(volume, std::fabs(dot(area, toVec(cell.vertices[v]) - a)));
    return volume > kDegenerateTriangle;
}

} // namespace

QEerrno qeCarHullFromPlanes(const QeCarPlane* planes, uint32_t count, QeCarHullCell* out)
{
    out->vertexCount = out->faceCount = out->faceVertexCount = 0;
    if (planes == nullptr || count > QE_CAR_HULL_MAX_PLANES)
        return qeSetErrno(QE_EINVAL);
    const double duplicateSquared = double(QE_CAR_HULL_DUPLICATE_DISTANCE) * QE_CAR_HULL_DUPLICATE_DISTANCE;
    uint32_t lastOutside = 0; // as for the points: the plane that last refused a corner goes first
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            for (uint32_t k = j + 1; k < count; ++k) {
                Vec p;
                if (!meet(planes[i], planes[j], planes[k], &p) || !insideAll(planes, count, p, &lastOutside))
                    continue;
                bool known = false;
                for (uint32_t v = 0; v < out->vertexCount && !known; ++v) {
                    const Vec d = toVec(out->vertices[v]) - p;
                    known = dot(d, d) <= duplicateSquared;
                }
                if (known)
                    continue;
                if (out->vertexCount == QE_CAR_HULL_MAX_VERTICES) {
                    out->vertexCount = 0;
                    return qeSetErrno(QE_ENOMEM);
                }
                out->vertices[out->vertexCount++] = QeVector4{float(p.x), float(p.y), float(p.z), 1.0f};
            }
    if (out->vertexCount < 4 || !spansSolid(*out)) {
        out->vertexCount = 0;
        return qeSetErrno(QE_EINVAL);
    }
    for (uint32_t i = 0; i < count; ++i)
        buildFace(planes[i], uint16_t(i), *out);
    return QE_OK;
}

} // namespace qevo
