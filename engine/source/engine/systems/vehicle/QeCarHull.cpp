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
constexpr double kLineKnown = 1e-6;           // squared sine of the angle two planes' line needs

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

// The line where planes a and b meet, clipped by every other plane (each admitting the corner
// tolerance and a margin beyond it). When nothing is left of it, no third plane meets the two in
// a corner. Otherwise a third plane can only meet them in a corner at an end of what is left:
// a corner inside every plane lies on the line within the margin, so where the corner's plane
// crosses the line is no further in than its own tolerance reaches.
class PlaneLine {
public:
    PlaneLine(const QeCarPlane* planes, uint32_t count, double margin)
        : m_planes(planes), m_count(count), m_allowed(double(QE_CAR_HULL_DUPLICATE_DISTANCE) + margin)
    {
    }

    // False when the line is left with nothing; near-parallel planes a and b are never passed
    // over, their line not being known well enough.
    bool clip(uint32_t a, uint32_t b)
    {
        const Vec na = normalOf(m_planes[a]), nb = normalOf(m_planes[b]);
        m_a = a;
        m_b = b;
        m_u = cross(na, nb);
        const double uu = dot(m_u, m_u);
        m_known = uu >= kLineKnown;
        if (!m_known)
            return true;
        m_p0 = (cross(nb, m_u) * -double(m_planes[a].distance) + cross(m_u, na) * -double(m_planes[b].distance)) *
               (1.0 / uu);
        m_lo = -HUGE_VAL;
        m_hi = HUGE_VAL;
        // The two planes that last left a line with nothing are tried first.
        for (uint32_t c = 0; c < 2; ++c)
            if (m_cut[c] != a && m_cut[c] != b && m_cut[c] < m_count && closes(m_cut[c]))
                return false;
        for (uint32_t f = 0; f < m_count; ++f)
            if (f != a && f != b && closes(f)) {
                m_cut[0] = m_loPlane;
                m_cut[1] = m_hiPlane;
                return false;
            }
        return true;
    }

    // After a clip that left something: whether plane k may meet the line in a corner.
    bool mayHoldCorner(uint32_t k) const
    {
        if (!m_known || std::fabs(m_along[k]) < kLineKnown)
            return true;
        const double reach = 2.0 * m_allowed / std::fabs(m_along[k]);
        return m_along[k] > 0.0 ? m_bound[k] - m_hi <= reach : m_lo - m_bound[k] <= reach;
    }

private:
    bool closes(uint32_t f)
    {
        const Vec n = normalOf(m_planes[f]);
        const double along = dot(n, m_u), at = dot(n, m_p0) + m_planes[f].distance;
        m_along[f] = along;
        if (std::fabs(along) < kLineKnown)
            return at > m_allowed;
        const double bound = (m_allowed - at) / along;
        m_bound[f] = bound;
        if (along > 0.0 && bound < m_hi) {
            m_hi = bound;
            m_hiPlane = f;
        } else if (along < 0.0 && bound > m_lo) {
            m_lo = bound;
            m_loPlane = f;
        }
        return m_lo > m_hi;
    }

    const QeCarPlane* m_planes;
    uint32_t m_count;
    double m_allowed;
    uint32_t m_a = 0, m_b = 0;
    bool m_known = false;
    Vec m_u{0.0, 0.0, 0.0}, m_p0{0.0, 0.0, 0.0};
    double m_lo = 0.0, m_hi = 0.0;
    uint32_t m_loPlane = 0, m_hiPlane = 0;
    uint32_t m_cut[2] = {0, 0};
    double m_along[QE_CAR_HULL_MAX_PLANES];
    double m_bound[QE_CAR_HULL_MAX_PLANES];
};

} // namespace

QEerrno qeCarHullFromPlanes(const QeCarPlane* planes, uint32_t count, QeCarHullCell* out)
{
    out->vertexCount = out->faceCount = out->faceVertexCount = 0;
    if (planes == nullptr || count > QE_CAR_HULL_MAX_PLANES)
        return qeSetErrno(QE_EINVAL);
    const double duplicateSquared = double(QE_CAR_HULL_DUPLICATE_DISTANCE) * QE_CAR_HULL_DUPLICATE_DISTANCE;
    uint32_t lastOutside = 0; // as for the points: the plane that last refused a corner goes first
    // Lines and planes passed over hold no corner the plain search over every triple would find,
    // with room to spare for a corner's rounding (far below the margin for planes up to
    // hundreds of metres out).
    double farthest = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        farthest = std::fmax(farthest, std::fabs(double(planes[i].distance)));
    PlaneLine line(planes, count, 1e-6 * (1.0 + farthest));
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j + 1 < count; ++j) {
            if (!line.clip(i, j))
                continue;
            for (uint32_t k = j + 1; k < count; ++k) {
                Vec p;
                if (!line.mayHoldCorner(k) || !meet(planes[i], planes[j], planes[k], &p) ||
                    !insideAll(planes, count, p, &lastOutside))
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
