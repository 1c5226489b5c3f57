// Convex hulls for the hull builder. The hull grows one point at a time: the faces the point
// sees are removed and the horizon is closed with new faces to the point, so every face keeps
// its outward winding.
#include "builder/HullBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace qetool {

namespace {

// Turns a text list of points into a binary convex hull block in three steps: parseHullPoints
// reads coordinates, buildConvexHull makes a HullMesh from them, and writeHullBlock serialises
// that mesh. The geometry runs in doubles, and values are narrowed to float only as they are
// stored. Faces refer to points by index, and their winding gives the outward side, on which the
// visibility test, the volume sums and the written normals depend. The mesh is centred on its
// centre of mass before the inertia is computed.
struct V3 {
    double x, y, z;
};

V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(V3 a) { return std::sqrt(dot(a, a)); }

// The corners index the point list handed to makeFace and run counter-clockwise seen from outside.
// A point p is in front of the face when n . p - d is positive.
struct Face {
    uint32_t v[3];
    V3 n;    // unit outward normal
    double d; // plane offset: n . p = d on the face
};

// The normal is the cross product of two edges, so swapping two corners flips it. A face without
// area keeps a zero normal and a zero offset, so no point ever counts as in front of it.
Face makeFace(const std::vector<V3>& p, uint32_t a, uint32_t b, uint32_t c)
{
    Face f{{a, b, c}, cross(sub(p[b], p[a]), sub(p[c], p[a])), 0.0};
    double l = length(f.n);
    if (l > 0.0)
        f.n = {f.n.x / l, f.n.y / l, f.n.z / l};
    f.d = dot(f.n, p[a]);
    return f;
}

// Stores little-endian whatever the host's byte order. The buffer is not grown, so at + 3 must
// already lie inside it.
void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

void putF32(std::vector<uint8_t>& out, size_t at, double v)
{
    float f = float(v);
    uint32_t bits;
    // memcpy takes the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &f, sizeof(bits));
    putU32(out, at, bits);
}

} // namespace

// Reads one point a line, with '#' starting a comment. The output is cleared first, and after a
// failure it still holds the points read before the bad line.
bool parseHullPoints(const std::string& text, std::vector<double>* points, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    points->clear();
    while (std::getline(lines, line)) {
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        double x, y, z;
        std::string rest;
        if (!(fields >> x)) {
            // No number at the start is fine for a blank or comment-only line, which is skipped;
            // any other text is an error.
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                *error = "line " + std::to_string(number) + ": expected x y z";
                return false;
            }
            continue;
        }
        // Reading into rest must fail: a fourth field on the line makes it an error.
        if (!(fields >> y >> z) || (fields >> rest) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            *error = "line " + std::to_string(number) + ": expected x y z";
            return false;
        }
        if (!(std::fabs(x) <= HULL_MAX_COORDINATE && std::fabs(y) <= HULL_MAX_COORDINATE &&
              std::fabs(z) <= HULL_MAX_COORDINATE)) {
            *error = "line " + std::to_string(number) + ": coordinates must lie within " +
                     std::to_string(int(HULL_MAX_COORDINATE)) + " of the origin";
            return false;
        }
        // Tested before the insert, so exactly HULL_MAX_POINTS points are accepted and the next
        // one is refused.
        if (points->size() / 3 == HULL_MAX_POINTS) {
            *error = "line " + std::to_string(number) + ": more than " + std::to_string(HULL_MAX_POINTS) + " points";
            return false;
        }
        points->insert(points->end(), {x, y, z});
    }
    return true;
}

// Grows the hull from a first tetrahedron, then derives volume, centre of mass, inertia and inner
// radius from the finished faces. The mesh is written only after the checks pass, so a refusal
// leaves it unchanged.
bool buildConvexHull(const std::vector<double>& coords, HullMesh* out, std::string* error)
{
    std::vector<V3> p;
    for (size_t i = 0; i + 2 < coords.size(); i += 3)
        p.push_back({coords[i], coords[i + 1], coords[i + 2]});
    if (p.size() < 4) {
        *error = "a hull needs four points";
        return false;
    }
    if (p.size() > HULL_MAX_POINTS) {
        *error = "more than " + std::to_string(HULL_MAX_POINTS) + " points";
        return false;
    }
    double extent = 0.0;
    for (const V3& q : p)
        extent = std::max({extent, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
    // The tolerance grows with the coordinates, as rounding errors do: 5e-7 for an extent of 500,
    // and never below 1e-9.
    const double eps = 1e-9 * std::max(extent, 1.0);
    // Start: two far points, the point farthest from their line, the one farthest from that plane.
    uint32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    // The point of least x is an extreme of the set, which makes it a sound first corner.
    for (uint32_t i = 1; i < p.size(); ++i)
        if (p[i].x < p[i0].x)
            i0 = i;
    double best = -1.0;
    for (uint32_t i = 0; i < p.size(); ++i)
        if (double d = length(sub(p[i], p[i0])); d > best)
            best = d, i1 = i;
    best = -1.0;
    // The cross product's length is the distance from the line times the fixed length of i0-i1, so
    // the largest one marks the farthest point.
    for (uint32_t i = 0; i < p.size(); ++i)
        if (double d = length(cross(sub(p[i1], p[i0]), sub(p[i], p[i0]))); d > best)
            best = d, i2 = i;
    Face base = makeFace(p, i0, i1, i2);
    best = -1.0;
    for (uint32_t i = 0; i < p.size(); ++i)
        if (double d = std::fabs(dot(base.n, p[i]) - base.d); d > best)
            best = d, i3 = i;
    // A base without area has a zero normal, which leaves best at 0, so points on one line are
    // refused here as well.
    if (best <= eps || length(sub(p[i1], p[i0])) <= eps) {
        *error = "the points lie in one plane";
        return false;
    }
    // Each face of the first tetrahedron turned to face away from its centre.
    V3 inside{(p[i0].x + p[i1].x + p[i2].x + p[i3].x) / 4.0, (p[i0].y + p[i1].y + p[i2].y + p[i3].y) / 4.0,
              (p[i0].z + p[i1].z + p[i2].z + p[i3].z) / 4.0};
    std::vector<Face> faces;
    for (std::array<uint32_t, 3> t : {std::array<uint32_t, 3>{i0, i1, i2}, {i0, i1, i3}, {i1, i2, i3}, {i2, i0, i3}}) {
        Face f = makeFace(p, t[0], t[1], t[2]);
        // The average of the four corners lies inside the tetrahedron, so a positive value means
        // the normal points inward; swapping two corners turns the face round.
        if (dot(f.n, inside) - f.d > 0.0)
            f = makeFace(p, t[0], t[2], t[1]);
        faces.push_back(f);
    }
    for (uint32_t i = 0; i < p.size(); ++i) {
        if (i == i0 || i == i1 || i == i2 || i == i3)
            continue;
        // Edges are stored with their direction, since the horizon search below relies on it.
        std::set<std::pair<uint32_t, uint32_t>> visibleEdges;
        std::vector<Face> kept;
        for (const Face& f : faces) {
            // A point within eps of a face's plane does not see that face, so duplicates and
            // points lying on the surface add nothing.
            if (dot(f.n, p[i]) - f.d > eps) {
                for (int k = 0; k < 3; ++k)
                    visibleEdges.insert({f.v[k], f.v[(k + 1) % 3]});
            } else {
                kept.push_back(f);
            }
        }
        if (visibleEdges.empty())
            continue; // inside
        // Neighbouring faces run along their shared edge in opposite directions, so an edge whose
        // reverse is absent borders a kept face. Seen faces (0, 1, 2) and (0, 2, 3) cancel 2-0
        // against 0-2 and leave 0-1, 1-2, 2-3 and 3-0. Keeping the edge's direction gives the new
        // face its outward winding.
        for (const auto& e : visibleEdges)
            if (visibleEdges.count({e.second, e.first}) == 0)
                kept.push_back(makeFace(p, e.first, e.second, i));
        faces.swap(kept);
        // A closed triangulated hull of V vertices has 2V - 4 faces.
        if (faces.size() > 2 * size_t(HULL_MAX_VERTICES) - 4) {
            *error = "the hull has more than " + std::to_string(HULL_MAX_VERTICES) + " vertices";
            return false;
        }
    }
    // Volume and centre of mass from tetrahedra to the origin.
    double volume = 0.0;
    V3 centre{0, 0, 0};
    for (const Face& f : faces) {
        V3 a = p[f.v[0]], b = p[f.v[1]], c = p[f.v[2]];
        // The volume is signed: faces turned towards the origin count negative, so the sum holds
        // even when the origin is outside the hull. Each tetrahedron's centroid is (a + b + c) /
        // 4, its fourth corner being the origin.
        double v = dot(a, cross(b, c)) / 6.0;
        volume += v;
        centre = {centre.x + v * (a.x + b.x + c.x) / 4.0, centre.y + v * (a.y + b.y + c.y) / 4.0,
                  centre.z + v * (a.z + b.z + c.z) / 4.0};
    }
    // Written as a negated comparison so that a NaN volume is refused too.
    if (!(volume > eps * eps * eps)) {
        *error = "the hull has no volume";
        return false;
    }
    centre = {centre.x / volume, centre.y / volume, centre.z / volume};
    // Keep only the vertices the faces use, centred.
    std::map<uint32_t, uint32_t> index;
    out->vertices.clear();
    out->triangles.clear();
    for (const Face& f : faces)
        for (uint32_t v : f.v)
            if (index.emplace(v, uint32_t(index.size())).second) {
                V3 q = sub(p[v], centre);
                out->vertices.insert(out->vertices.end(), {q.x, q.y, q.z});
            }
    std::vector<V3> centred;
    for (size_t k = 0; k < out->vertices.size(); k += 3)
        centred.push_back({out->vertices[k], out->vertices[k + 1], out->vertices[k + 2]});
    // Integrals of coordinate products over the hull, taken about the centre of mass and summed
    // over signed tetrahedra in the same way as the volume.
    double second[3][3] = {};
    double inner = -1.0;
    for (const Face& f : faces) {
        uint32_t t[3] = {index[f.v[0]], index[f.v[1]], index[f.v[2]]};
        out->triangles.insert(out->triangles.end(), {t[0], t[1], t[2]});
        V3 a = centred[t[0]], b = centred[t[1]], c = centred[t[2]];
        double v = dot(a, cross(b, c)) / 6.0;
        double s[3] = {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
        double av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z}, cv[3] = {c.x, c.y, c.z};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                second[r][k] += v / 20.0 * (av[r] * av[k] + bv[r] * bv[k] + cv[r] * cv[k] + s[r] * s[k]);
        // With a unit outward normal, n . a is the distance from the centre of mass to the face's
        // plane. The smallest is the radius of the largest sphere about that centre that stays
        // inside the hull.
        double distance = dot(makeFace(centred, t[0], t[1], t[2]).n, a);
        if (inner < 0.0 || distance < inner)
            inner = distance;
    }
    double trace = second[0][0] + second[1][1] + second[2][2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out->unitInertia[r][k] = ((r == k ? trace : 0.0) - second[r][k]) / volume;
    out->volume = volume;
    out->innerRadius = inner;
    // The centre stays in source coordinates; adding it to a mesh vertex gives back the input
    // point, up to rounding.
    out->centre[0] = centre.x, out->centre[1] = centre.y, out->centre[2] = centre.z;
    return true;
}

// Lays out a header, vertex records, one 16-byte record per vertex, face records and then the
// lists, linked by byte offsets from the block's start. Triangle indices must be below the vertex
// count.
std::vector<uint8_t> writeHullBlock(const HullMesh& mesh)
{
    const uint32_t vertexCount = uint32_t(mesh.vertices.size() / 3);
    const uint32_t faceCount = uint32_t(mesh.triangles.size() / 3);
    std::vector<std::vector<uint32_t>> neighbours(vertexCount), faceRefs(vertexCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            uint32_t v = mesh.triangles[3 * f + k];
            faceRefs[v].push_back(f);
            // The face's other two corners are this vertex's neighbours. Two faces share each
            // edge, so the search keeps a neighbour from being listed twice.
            for (int j = 1; j < 3; ++j) {
                uint32_t w = mesh.triangles[3 * f + (k + j) % 3];
                if (std::find(neighbours[v].begin(), neighbours[v].end(), w) == neighbours[v].end())
                    neighbours[v].push_back(w);
            }
        }
    // For a tetrahedron these are 96, 224 and 288, the lists start at 416, and the block ends at
    // 512.
    const uint32_t vertexAt = 96, levelAt = vertexAt + 32 * vertexCount, faceAt = levelAt + 16 * vertexCount;
    uint32_t listAt = faceAt + 32 * faceCount;
    uint32_t size = listAt;
    // This must count exactly the entries written below, since putU32 does not extend the buffer.
    for (uint32_t v = 0; v < vertexCount; ++v)
        size += 4 * uint32_t(neighbours[v].size() + faceRefs[v].size());
    size = (size + 15u) & ~15u;
    std::vector<uint8_t> out(size, 0);
    putU32(out, 0x00, vertexCount);
    putU32(out, 0x04, faceCount);
    putU32(out, 0x08, 1);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            putF32(out, 0x10 + 16 * r + 4 * k, r < 3 && k < 3 ? mesh.unitInertia[r][k] : (r == k ? 1.0 : 0.0));
    putF32(out, 0x50, mesh.volume);
    putU32(out, 0x54, vertexAt);
    putU32(out, 0x58, faceAt);
    putF32(out, 0x5c, mesh.innerRadius);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        size_t at = vertexAt + 32 * v;
        for (int k = 0; k < 3; ++k)
            putF32(out, at + 4 * k, mesh.vertices[3 * v + k]);
        putF32(out, at + 12, 1.0);
        putU32(out, at + 0x10, levelAt + 16 * v);
        putU32(out, at + 0x14, uint32_t(faceRefs[v].size()));
        // The offset is stored before the loop moves listAt on. Each vertex's face list is
        // followed directly by its neighbour list, whose start is stored the same way.
        putU32(out, at + 0x18, listAt);
        for (uint32_t f : faceRefs[v])
            putU32(out, listAt, faceAt + 32 * f), listAt += 4;
        putU32(out, levelAt + 16 * v, uint32_t(neighbours[v].size()));
        putU32(out, levelAt + 16 * v + 4, listAt);
        for (uint32_t w : neighbours[v])
            putU32(out, listAt, vertexAt + 32 * w), listAt += 4;
    }
    for (uint32_t f = 0; f < faceCount; ++f) {
        size_t at = faceAt + 32 * f;
        const double* a = &mesh.vertices[3 * mesh.triangles[3 * f]];
        const double* b = &mesh.vertices[3 * mesh.triangles[3 * f + 1]];
        const double* c = &mesh.vertices[3 * mesh.triangles[3 * f + 2]];
        double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The mesh carries no normals, so they are computed again from the winding; moving the
        // vertices to the centre does not change them. A face without area gets a zero normal.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) {
            putF32(out, at + 4 * k, l > 0.0 ? n[k] / l : 0.0);
            // Corners are stored as plain vertex indices here, while the per-vertex lists hold
            // byte offsets.
            putU32(out, at + 0x10 + 4 * k, mesh.triangles[3 * f + k]);
        }
    }
    return out;
}

} // namespace qetool
