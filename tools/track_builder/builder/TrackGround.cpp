// Ground triangles face up (walls face the road), so one-sided tests see them from the track.
#include "TrackGround.h"

#include "TrackDocuments.h"

#include "base/core/maths/QeVector.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

using namespace qevo;

namespace qetool {

namespace {

const uint32_t kRoad = kTrackSurfaceRoad, kRumble = kTrackSurfaceRumble, kGrass = kTrackSurfaceGrass,
               kWall = kTrackSurfaceWall, kPad = kTrackSurfacePad, kRacingLine = kTrackSurfaceRacingLine;
const char* const kSlotNames = "ROAD RMBL GRAS WALL PADS RLNE";

// Two triangles whose faces turn less than this from each other meet at a smooth edge.
constexpr float kSmoothCosine = 0.94f; // about 20 degrees

struct Triangle {
    uint32_t v[3];
    uint32_t slot;
};

struct Builder {
    std::vector<QeVector4> vertices;
    std::vector<TrackGroundVertex> placed; // beside vertices: where each lies in the track's frame
    std::vector<Triangle> triangles;

    uint32_t add(const QeVector4& v, float along, float across, float up)
    {
        vertices.push_back(v);
        placed.push_back({v, along, across, up});
        return uint32_t(vertices.size() - 1);
    }
    // (b - a) x (c - a), unnormalised.
    QeVector4 cross(uint32_t a, uint32_t b, uint32_t c) const
    {
        return qeVec3Cross(qeVec4Subtract(vertices[b], vertices[a]), qeVec4Subtract(vertices[c], vertices[a]));
    }
    // A triangle wound so that its normal points along `facing`.
    void triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t slot, const QeVector4& facing)
    {
        if (qeVec3Dot(cross(a, b, c), facing) < 0.0f)
            std::swap(b, c);
        triangles.push_back({{a, b, c}, slot});
    }
    QeVector4 normal(const Triangle& t) const
    {
        const QeVector4 n = cross(t.v[0], t.v[1], t.v[2]);
        const float length = qeVec3Length(n);
        return length > 0.0f ? qeVec4Scale(n, 1.0f / length) : n;
    }
    // Whether (x, z) lies inside triangle t seen from above, and the height of its plane there.
    bool heightUnder(const Triangle& t, float x, float z, float* height) const
    {
        const QeVector4& a = vertices[t.v[0]];
        const QeVector4& b = vertices[t.v[1]];
        const QeVector4& c = vertices[t.v[2]];
        const float area = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
        if (std::fabs(area) < 1e-6f)
            return false;
        const float u = ((b.x - x) * (c.z - z) - (b.z - z) * (c.x - x)) / area;
        const float v = ((c.x - x) * (a.z - z) - (c.z - z) * (a.x - x)) / area;
        const float w = 1.0f - u - v;
        if (u < 0.0f || v < 0.0f || w < 0.0f)
            return false;
        *height = u * a.y + v * b.y + w * c.y;
        return true;
    }
    // Whether the ground goes on flat beyond edge i of triangle t, its own edge: just past it,
    // all along it, another triangle that faces the same way carries the surface at its height
    // (where a branch's road lies over the main track's, or the main track's grass runs under a
    // branch where its wall opens).
    bool continuesFlat(uint32_t t, uint32_t i) const
    {
        constexpr float kBeyond = 0.05f; // m past the edge, in the triangle's plane
        constexpr float kHeight = 0.01f; // m between the two surfaces
        const Triangle& own = triangles[t];
        const QeVector4 n = normal(own);
        if (n.y < kSmoothCosine)
            return false;
        const QeVector4& a = vertices[own.v[i]];
        const QeVector4& b = vertices[own.v[(i + 1) % 3]];
        QeVector4 out = qeVec3Cross(qeVec4Subtract(b, a), n);
        const QeVector4& third = vertices[own.v[(i + 2) % 3]];
        if (qeVec3Dot(out, qeVec4Subtract(third, a)) > 0.0f)
            out = qeVec4Scale(out, -1.0f);
        const float length = qeVec3Length(out);
        if (length <= 0.0f)
            return false;
        out = qeVec4Scale(out, kBeyond / length);
        for (const float along : {0.02f, 0.25f, 0.5f, 0.75f, 0.98f}) {
            const QeVector4 p = qeVec4Add(qeVec4Add(a, qeVec4Scale(qeVec4Subtract(b, a), along)), out);
            bool carried = false;
            for (uint32_t u = 0; u < triangles.size() && !carried; ++u) {
                float height = 0.0f;
                carried = u != t && qeVec3Dot(normal(triangles[u]), n) >= kSmoothCosine &&
                          heightUnder(triangles[u], p.x, p.z, &height) && std::fabs(height - p.y) <= kHeight;
            }
            if (!carried)
                return false;
        }
        return true;
    }
    // Edge flags: an edge two triangles share (by position: each volume has its own vertices)
    // whose faces meet nearly flat is flagged smooth, so a kart crossing it (the diagonal of a
    // twisted quad in a banking transition, a strip's border, a volume's end) meets the face and
    // not the edge. So is an edge of one triangle alone where the ground goes on flat beyond it:
    // a kart driving onto a branch's road from the main track's under it met that edge as a step
    // across flat road. Other edges on their own, and the folds between grass and wall, stay real.
    std::vector<uint32_t> edgeFlags() const
    {
        // Positions as written (to 0.1 mm): the two ends of a volume join meet there exactly.
        typedef std::tuple<long, long, long> Point;
        auto point = [this](uint32_t v) {
            return Point(std::lround(vertices[v].x * 1e4f), std::lround(vertices[v].y * 1e4f), std::lround(vertices[v].z * 1e4f));
        };
        std::map<std::pair<Point, Point>, std::vector<std::pair<uint32_t, uint32_t>>> edges;
        for (uint32_t t = 0; t < triangles.size(); ++t)
            for (uint32_t i = 0; i < 3; ++i) {
                Point a = point(triangles[t].v[i]), b = point(triangles[t].v[(i + 1) % 3]);
                if (b < a)
                    std::swap(a, b);
                edges[{a, b}].push_back({t, i});
            }
        std::vector<uint32_t> flags(triangles.size(), 0);
        for (const auto& entry : edges) {
            const auto& sides = entry.second;
            if (sides.size() == 1 && continuesFlat(sides[0].first, sides[0].second))
                flags[sides[0].first] |= 1u << sides[0].second;
            if (sides.size() != 2)
                continue;
            const QeVector4 n0 = normal(triangles[sides[0].first]), n1 = normal(triangles[sides[1].first]);
            if (qeVec3Dot(n0, n1) < kSmoothCosine)
                continue;
            for (const auto& side : sides)
                flags[side.first] |= 1u << side.second;
        }
        return flags;
    }
    void quad(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1, uint32_t slot, const QeVector4& facing)
    {
        triangle(p0, q0, q1, slot, facing);
        triangle(p0, q1, p1, slot, facing);
    }
};

QeVector4 at(const QeMatrix4& frame, float across, float up)
{
    const QeVector4& r = frame.row[0];
    const QeVector4& u = frame.row[1];
    const QeVector4& o = frame.row[3];
    return {o.x + r.x * across + u.x * up, o.y + r.y * across + u.y * up, o.z + r.z * across + u.z * up, 1.0f};
}

// A volume's footprint on the ground plane (x, z), its corners in order round it.
struct Footprint {
    float x[4], z[4];
};

Footprint footprintOf(const game::TrackVolume& v, float margin)
{
    const QeMatrix4& s = v.getStartTransform();
    const QeMatrix4& e = v.getEndTransform();
    const QeVector4 corners[4] = {at(s, v.getWidth(0) - margin, 0.0f), at(s, v.getWidth(1) + margin, 0.0f),
                                  at(e, v.getEndWidth(1) + margin, 0.0f), at(e, v.getEndWidth(0) - margin, 0.0f)};
    Footprint f;
    for (int i = 0; i < 4; ++i) {
        f.x[i] = corners[i].x;
        f.z[i] = corners[i].z;
    }
    return f;
}

float turn(float ax, float az, float bx, float bz, float px, float pz)
{
    return (bx - ax) * (pz - az) - (bz - az) * (px - ax);
}

bool inside(const Footprint& f, float px, float pz)
{
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const float d = turn(f.x[i], f.z[i], f.x[(i + 1) % 4], f.z[(i + 1) % 4], px, pz);
        negative = negative || d < 0.0f;
        positive = positive || d > 0.0f;
    }
    return !(negative && positive);
}

bool segmentsCross(float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz)
{
    const float d1 = turn(ax, az, bx, bz, cx, cz), d2 = turn(ax, az, bx, bz, dx, dz);
    const float d3 = turn(cx, cz, dx, dz, ax, az), d4 = turn(cx, cz, dx, dz, bx, bz);
    return ((d1 < 0.0f) != (d2 < 0.0f)) && ((d3 < 0.0f) != (d4 < 0.0f));
}

// Whether the wall foot from a to b enters any of the footprints.
bool wallMeets(const QeVector4& a, const QeVector4& b, const std::vector<Footprint>& footprints)
{
    for (const Footprint& f : footprints) {
        if (inside(f, a.x, a.z) || inside(f, b.x, b.z))
            return true;
        for (int i = 0; i < 4; ++i)
            if (segmentsCross(a.x, a.z, b.x, b.z, f.x[i], f.z[i], f.x[(i + 1) % 4], f.z[(i + 1) % 4]))
                return true;
    }
    return false;
}

// The road of every branch (pit lanes and shortcuts) on the ground plane.
std::vector<Footprint> branchRoads(const game::TrackSpace& space)
{
    std::vector<Footprint> roads;
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        if (list->kind == game::kTrackMain)
            continue;
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i)
            roads.push_back(footprintOf(*list->getVolume(i), 0.0f));
    }
    return roads;
}

// A branch's ground: per volume a rumble strip on each edge and road between, and a wall on each
// edge except where it would stand on the main track's ground (the branch leaves and rejoins
// through the gap the main track's wall leaves for it).
void addBranchGround(Builder& b, const game::TrackVolumeList& list, const std::vector<Footprint>& mainGround)
{
    for (uint32_t i = 0; i < list.getVolumeCount(); ++i) {
        const game::TrackVolume* v = list.getVolume(i);
        const QeMatrix4* frames[2] = {&v->getStartTransform(), &v->getEndTransform()};
        const float half[2] = {0.5f * (v->getWidth(1) - v->getWidth(0)), 0.5f * (v->getEndWidth(1) - v->getEndWidth(0))};
        const float along[2] = {v->startDistance, v->startDistance + v->length};
        const float stations[] = {-1.0f, -TrackGroundLayout::kRumbleStart, TrackGroundLayout::kRumbleStart, 1.0f};
        const uint32_t strips[] = {kRumble, kRoad, kRumble};
        uint32_t row[2][4];
        for (int end = 0; end < 2; ++end)
            for (int s = 0; s < 4; ++s)
                row[end][s] = b.add(at(*frames[end], stations[s] * half[end], 0.0f), along[end], stations[s] * half[end], 0.0f);
        const QeVector4 up = frames[0]->row[1];
        for (int s = 0; s < 3; ++s)
            b.quad(row[0][s], row[0][s + 1], row[1][s], row[1][s + 1], strips[s], up);
        const QeVector4 right = frames[0]->row[0];
        for (int wall = 0; wall < 2; ++wall) {
            const float sign = wall == 0 ? -1.0f : 1.0f;
            const uint32_t base0 = row[0][wall == 0 ? 0 : 3], base1 = row[1][wall == 0 ? 0 : 3];
            if (wallMeets(b.vertices[base0], b.vertices[base1], mainGround))
                continue;
            const uint32_t top0 = b.add(at(*frames[0], sign * half[0], TrackGroundLayout::kWallHeight), along[0],
                                        sign * half[0], TrackGroundLayout::kWallHeight);
            const uint32_t top1 = b.add(at(*frames[1], sign * half[1], TrackGroundLayout::kWallHeight), along[1],
                                        sign * half[1], TrackGroundLayout::kWallHeight);
            const QeVector4 inward = {-sign * right.x, -sign * right.y, -sign * right.z, 0.0f};
            b.quad(base0, top0, base1, top1, kWall, inward);
        }
    }
}

} // namespace

bool trackGroundHasPad(uint32_t volume)
{
    return volume % TrackGroundLayout::kPatchPeriod == 12;
}

bool trackGroundHasRacingLine(uint32_t volume)
{
    const uint32_t k = volume % TrackGroundLayout::kPatchPeriod;
    return k == 5 || k == 6;
}

TrackGroundMesh buildTrackGroundMesh(const game::TrackSpace& space)
{
    TrackGroundMesh mesh;
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0)
        return mesh;
    Builder b;
    const std::vector<Footprint> branches = branchRoads(space);
    std::vector<Footprint> mainGround;
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const game::TrackVolume* v = main->getVolume(i);
        const QeMatrix4* frames[2] = {&v->getStartTransform(), &v->getEndTransform()};
        float half[2] = {0.5f * (v->getWidth(1) - v->getWidth(0)), 0.5f * (v->getEndWidth(1) - v->getEndWidth(0))};
        const float along[2] = {v->startDistance, v->startDistance + v->length};
        // Stations across the section, left to right, and the strip each pair bounds. Every
        // volume has the same stations, with or without a middle band, so neighbouring volumes
        // meet vertex to vertex (a vertex of one in the middle of the other's edge would leave a
        // real edge across the road).
        const float middle = TrackGroundLayout::kPatchHalf;
        const float stations[] = {-1.0f, -TrackGroundLayout::kRumbleStart, -middle, middle, TrackGroundLayout::kRumbleStart, 1.0f};
        const uint32_t middleSlot = trackGroundHasPad(i) ? kPad : trackGroundHasRacingLine(i) ? kRacingLine : kRoad;
        const uint32_t strips[] = {kRumble, kRoad, middleSlot, kRoad, kRumble};
        uint32_t row[2][8];
        for (int end = 0; end < 2; ++end) {
            const float h = half[end];
            const float outer = h + TrackGroundLayout::kGrassWidth;
            row[end][0] = b.add(at(*frames[end], -outer, 0.0f), along[end], -outer, 0.0f);
            for (int s = 0; s < 6; ++s)
                row[end][1 + s] = b.add(at(*frames[end], stations[s] * h, 0.0f), along[end], stations[s] * h, 0.0f);
            row[end][7] = b.add(at(*frames[end], outer, 0.0f), along[end], outer, 0.0f);
        }
        const QeVector4 up = frames[0]->row[1];
        b.quad(row[0][0], row[0][1], row[1][0], row[1][1], kGrass, up);
        for (int s = 0; s < 5; ++s) {
            b.quad(row[0][1 + s], row[0][2 + s], row[1][1 + s], row[1][2 + s], strips[s], up);
        }
        b.quad(row[0][6], row[0][7], row[1][6], row[1][7], kGrass, up);
        // Walls stand on the grass's outer edges and face the road, leaving a gap where a branch
        // leaves or rejoins.
        mainGround.push_back(footprintOf(*v, TrackGroundLayout::kGrassWidth));
        const QeVector4 right = frames[0]->row[0];
        for (int side = 0; side < 2; ++side) {
            const float sign = side == 0 ? -1.0f : 1.0f;
            const uint32_t base0 = side == 0 ? row[0][0] : row[0][7];
            const uint32_t base1 = side == 0 ? row[1][0] : row[1][7];
            if (!branches.empty() && wallMeets(b.vertices[base0], b.vertices[base1], branches))
                continue;
            const float outer0 = sign * (half[0] + TrackGroundLayout::kGrassWidth);
            const float outer1 = sign * (half[1] + TrackGroundLayout::kGrassWidth);
            const uint32_t top0 = b.add(at(*frames[0], outer0, TrackGroundLayout::kWallHeight), along[0], outer0,
                                        TrackGroundLayout::kWallHeight);
            const uint32_t top1 = b.add(at(*frames[1], outer1, TrackGroundLayout::kWallHeight), along[1], outer1,
                                        TrackGroundLayout::kWallHeight);
            const QeVector4 inward = {-sign * right.x, -sign * right.y, -sign * right.z, 0.0f};
            b.quad(base0, top0, base1, top1, kWall, inward);
        }
    }
    for (uint32_t l = 0; l < space.getListCount(); ++l)
        if (space.getList(l)->kind != game::kTrackMain)
            addBranchGround(b, *space.getList(l), mainGround);
    const std::vector<uint32_t> flags = b.edgeFlags();
    mesh.vertices = b.placed;
    mesh.triangles.reserve(b.triangles.size());
    for (uint32_t t = 0; t < b.triangles.size(); ++t) {
        const Triangle& g = b.triangles[t];
        mesh.triangles.push_back({{g.v[0], g.v[1], g.v[2]}, g.slot, flags[t]});
    }
    return mesh;
}

std::string writeTrackGround(const game::TrackSpace& space, uint32_t* triangles)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    const TrackGroundMesh mesh = buildTrackGroundMesh(space);
    if (main == nullptr || mesh.triangles.empty())
        return std::string();
    std::string out;
    appendFormat(&out, "# The ground of %s_0, written by track_builder.\nmaterials %s\ntile %.1f\n", main->getKindName(),
                 kSlotNames, double(TrackGroundLayout::kTileSize));
    for (const TrackGroundVertex& v : mesh.vertices)
        appendFormat(&out, "vertex %.4f %.4f %.4f\n", double(v.position.x), double(v.position.y), double(v.position.z));
    for (const TrackGroundTriangle& g : mesh.triangles)
        appendFormat(&out, "triangle %u %u %u %u %u\n", g.v[0], g.v[1], g.v[2], g.slot, g.edges);
    if (triangles != nullptr)
        *triangles = uint32_t(mesh.triangles.size());
    return out;
}

} // namespace qetool
