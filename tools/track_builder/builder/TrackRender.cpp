// Road, kerb, verge and wall triangles are the ground's own, vertex for vertex; a ground vertex
// shared by two materials is copied once per material, so each copy carries that material's
// texture coordinates. The start line lies on the start frame's road plane, just above it.
#include "TrackRender.h"

#include "TrackDocuments.h"
#include "TrackGround.h"

#include "QeRenderContent.h"
#include "base/core/hashing/QeMd5.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace qevo;

namespace qetool {

namespace {

// Indices run from 0 to 65535, so finish still accepts a part of exactly 65536 vertices and
// rejects one more.
constexpr uint32_t kMaxPartVertices = 65536; // 16-bit indices
// 16 quads need 17 vertices a side, so the plain costs 289 vertices and 512 triangles of the
// terrain part's vertex limit.
constexpr uint32_t kTerrainCells = 16;       // the plain's quads a side
// A ring holds one vertex more than this, 33, because the seam is stored twice with different
// texture coordinates.
constexpr uint32_t kSkySegments = 32;
constexpr uint32_t kSkyRings = 8;
constexpr float kModelDistance = 4000.0f; // the one level's far distance

const char* const kUriPrefix = "iaid://ixo_package/tracks/";

// The name becomes the asset name that materials refer to; the text is handed to buildRenderAssets
// as a "tex" source.
struct TextureSource {
    const char* name;
    const char* text;
};

// Procedural pictures: nothing is read from outside.
const TextureSource kTextures[] = {
    {"asphalt", "format bgra\nmips full\nnoise 64 64 8 7 4c4c52ff 70707aff\n"},
    {"kerb", "format bgra\nmips full\nchecker 8 32 16 d42424ff f2f2f2ff\n"},
    {"grass", "format bgra\nmips full\nnoise 64 64 8 11 3a7030ff 62a048ff\n"},
    {"wall", "format bgra\nmips full\nchecker 32 32 16 f0f0f0ff 2458c8ff\n"},
    {"pad", "format bgra\nmips full\nchecker 32 32 16 ffb400ff ff5a00ff\n"},
    {"chequer", "format bgra\nmips full\nchecker 64 64 16 141414ff f4f4f4ff\n"},
    {"sky", "format bgra\nmips 1\ngradient 4 64 vertical 1e50b4ff a0c8f0ff\n"},
    {"cloud", "format bgra\nmips full\nnoise 32 32 8 3 e4e8eeff ffffffff\n"},
    {"crowd", "format bgra\nmips full\nnoise 64 64 4 5 e02818ff f0d028ff\n"},
    {"water", "format bgra\nmips full\nnoise 64 64 8 9 1e5a8cff 4c96c4ff\n"},
    {"podium", "format bgra\nmips full\nchecker 32 32 16 f4f4f4ff dcdcdcff\n"},
    {"marker", "format bgra\nmips full\nchecker 64 64 16 101010ff ffffffff\n"},
};

// One row becomes one "material" source in writeTrackRender. `type` has to name a row of kTypes
// and `texture` a row of kTextures, since both are turned into URIs by name. The name itself is
// what beginMesh is given, so renaming a row means renaming it there too.
struct MaterialSource {
    const char* name;
    const char* type; // "lit" or "unlit"
    const char* texture;
    const char* tint;
    // Copied as it stands to the end of the material source, so each line in it needs its own
    // newline.
    const char* extra = ""; // further material values the type reads
};

const MaterialSource kMaterials[] = {
    {"road", "lit", "asphalt", "1 1 1 1"},       {"racing_line", "lit", "asphalt", "0.7 0.8 1 1"},
    {"pad", "lit", "pad", "1 1 1 1"},            {"kerb", "lit", "kerb", "1 1 1 1"},
    {"grass", "lit", "grass", "1 1 1 1"},        {"wall", "lit", "wall", "1 1 1 1"},
    {"terrain", "lit", "grass", "0.8 0.85 0.7 1"}, {"start_line", "lit", "chequer", "1 1 1 1"},
    {"sky", "unlit", "sky", "1 1 1 1"},
    {"cloud", "cloud", "cloud", "1 1 1 1", "vector m_wetCloudTint 1 1 1 1\n"},
    {"crowd", "crowd", "crowd", "1 1 1 1", "vector m_textureFrames 0 0 0 0\nvector m_animationDef 0 0 0 0\n"},
    {"stand", "lit", "wall", "0.55 0.55 0.6 1"},
    {"water", "lit", "water", "0.9 0.95 1 1"},
    {"podium", "podium", "podium", "1 1 1 1", "vector g_diffuseColour 1 1 1 1\n"},
    {"finish_marker", "effect_gate", "marker", "1 1 1 1", "vector m_effectAmountGate 1 1 1 1\nvector m_effectColour 1 1 1 1\n"},
};

// The material types and the scene types qe_assetc built them from.
const struct {
    const char* name;
    // Listed as the entry's header path by trackRenderEntries; writeTrackRender emits no file for
    // a type.
    const char* built;
} kTypes[] = {{"lit", "render/env_lit.ty.hdr"},
              {"unlit", "render/scene_unlit.ty.hdr"},
              {"cloud", "render/env_cloud.ty.hdr"},
              {"crowd", "render/env_crowd.ty.hdr"},
              {"podium", "render/env_podium.ty.hdr"},
              {"effect_gate", "render/env_effect_gate.ty.hdr"}};

// The order counts: trackModelSource uses the position as the node number and makes the first name
// the parent of the others. The names must also be part names of buildTrackRenderParts, because
// the mesh group URIs are made from them.
const char* const kTrackNodes[] = {"road", "kerbs", "walls", "terrain", "start_line"};
// buildTrackPropParts fills its builders by position in this list (0 cloud, 1 crowd, 2 podium, 3
// water, 4 finish marker), so a reordering here has to be repeated there.
const char* const kTrackProps[] = {"cloud", "crowd", "podium", "water", "finish_marker"};

// The node a prop's model names its one part: the prop's name, but the finish marker's part is
// the chequered effect the pickup race system looks for.
const char* propNodeName(const std::string& prop)
{
    // The pointer may point into `prop`, so it must not be kept longer than that string lives.
    return prop == "finish_marker" ? "pickup_checkermarker" : prop.c_str();
}

std::string uriOf(const std::string& track, const std::string& asset, const char* kind)
{
    // Track "oval", asset "road" and kind "ib" give the prefix followed by "oval_road.ib". Writers
    // and the entry list both come through here, which keeps their references equal.
    return kUriPrefix + track + "_" + asset + "." + kind;
}

std::string folderOf(const std::string& track)
{
    // Ends in a slash because callers append the asset name directly: "oval" gives
    // "tracks/oval_render/".
    return "tracks/" + track + "_render/";
}

// Collects one part: vertices keyed by (ground vertex, material), normals summed from the faces
// around each copy.
struct PartBuilder {
    TrackRenderPart part;
    // Maps a ground vertex index and surface slot to the index of its copy in part.vertices. Only
    // addGroundMesh uses it; generated shapes add their vertices directly.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> copies;
    // Runs parallel to part.vertices, one sum per vertex at the same index. Vertices therefore
    // have to come in through add, or triangle and finish would read the wrong sum.
    std::vector<QeVector4> normalSums;

    uint32_t add(const float position[3], const float uv[2])
    {
        // The upward normal is a placeholder that finish replaces, except where the summed face
        // normals have no length.
        part.vertices.push_back({{position[0], position[1], position[2]}, {0, 1, 0}, {uv[0], uv[1]}});
        normalSums.push_back({0, 0, 0, 0});
        return uint32_t(part.vertices.size() - 1);
    }
    void beginMesh(const char* material)
    {
        // Records where the mesh starts in the shared index list. Later triangles go to the newest
        // mesh, so a mesh has to be completed before the next one begins, and one must be begun
        // before the first triangle.
        part.meshes.push_back({material, uint32_t(part.indices.size()), 0});
    }
    // A triangle of the current mesh; its face normal joins its corners'.
    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        // These point into the vertex vector, which is fine as long as nothing in this method adds
        // a vertex and makes it reallocate.
        const float* p[3] = {part.vertices[a].position, part.vertices[b].position, part.vertices[c].position};
        const QeVector4 e0 = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2], 0};
        const QeVector4 e1 = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2], 0};
        // Left unnormalised on purpose of weight: the cross product's length is twice the
        // triangle's area, so large faces pull a shared corner's normal more than small ones, and
        // a triangle without area adds nothing.
        const QeVector4 n = qeVec3Cross(e0, e1);
        for (uint32_t v : {a, b, c}) {
            normalSums[v] = qeVec4Add(normalSums[v], n);
            part.indices.push_back(v);
        }
        ++part.meshes.back().triangles;
    }
    void quad(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1)
    {
        // Both triangles keep the same winding. With p0 (0,0,0), p1 (1,0,0), q0 (0,0,1) and q1
        // (1,0,1) both cross products give (0,1,0), so p running along +x and q lying towards +z
        // faces up. Swapping p0 with p1 and q0 with q1 turns the face round.
        triangle(p0, q0, q1);
        triangle(p0, q1, p1);
    }
    bool finish(std::string* error)
    {
        // Checked before any index is narrowed. On this return the normals and the sphere are not
        // yet computed, so the part is not usable.
        if (part.vertices.size() > kMaxPartVertices) {
            *error = "the track's " + part.name + " needs " + std::to_string(part.vertices.size()) +
                     " vertices, more than 16-bit indices reach";
            return false;
        }
        // The limits start inverted so that the first vertex sets both. A part without vertices
        // keeps them, and the centre then comes out as 0 with a radius of 0.01.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint32_t i = 0; i < part.vertices.size(); ++i) {
            TrackRenderVertex& v = part.vertices[i];
            // A zero sum, from a vertex used by no triangle or only by triangles without area,
            // would divide by zero; such a vertex keeps the upward normal from add.
            const float length = qeVec3Length(normalSums[i]);
            if (length > 0.0f)
                for (int k = 0; k < 3; ++k)
                    v.normal[k] = (&normalSums[i].x)[k] / length;
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v.position[k]);
                hi[k] = std::max(hi[k], v.position[k]);
            }
        }
        // The centre is the middle of the bounding box and is known only after the first pass, so
        // the distance to the furthest vertex needs a second one.
        float radius = 0.0f;
        for (int k = 0; k < 3; ++k)
            part.sphere[k] = 0.5f * (lo[k] + hi[k]);
        for (const TrackRenderVertex& v : part.vertices) {
            const float dx = v.position[0] - part.sphere[0], dy = v.position[1] - part.sphere[1], dz = v.position[2] - part.sphere[2];
            radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // The pad outweighs the rounding in meshGroupSource, which prints three decimals: 0.0005
        // on each of the three axes and on the radius takes away less than 0.0015 together.
        part.sphere[3] = radius + 0.01f;
        return true;
    }
};

// Texture coordinates of a ground vertex under a material of the ground.
void groundUv(const TrackGroundVertex& v, uint32_t slot, float uv[2])
{
    // Coordinates come from the vertex's distances across and along the road, not from its world
    // position, so the pattern follows the bends.
    switch (slot) {
    case kTrackSurfaceRumble:
        // One repeat is one stripe width across and two stripe widths along the road.
        uv[0] = v.across / TrackRenderLayout::kKerbStripe;
        uv[1] = v.along / (2.0f * TrackRenderLayout::kKerbStripe);
        return;
    case kTrackSurfaceWall:
        // One repeat is twice as long as the wall is high; upwards the picture runs from 0 at the
        // foot to 1 at kWallHeight.
        uv[0] = v.along / (2.0f * TrackGroundLayout::kWallHeight);
        uv[1] = v.up / TrackGroundLayout::kWallHeight;
        return;
    default:
        uv[0] = v.across / TrackRenderLayout::kRoadTile;
        uv[1] = v.along / TrackRenderLayout::kRoadTile;
        return;
    }
}

// Appends the ground's triangles of `slot` as a mesh of `material`.
void addGroundMesh(PartBuilder& b, const TrackGroundMesh& ground, uint32_t slot, const char* material)
{
    // Begun even if the ground has no triangle of this slot; meshGroupSource leaves empty meshes
    // out.
    b.beginMesh(material);
    for (const TrackGroundTriangle& t : ground.triangles) {
        if (t.slot != slot)
            continue;
        uint32_t corners[3];
        for (int k = 0; k < 3; ++k) {
            // The slot is part of the key because several slots can go into one builder. Ground
            // vertex 7 on the border of road and pad gets two copies, (7, road) and (7, pad), each
            // with its own coordinates and its own normal sum, so shading is not smoothed across
            // the border.
            const auto key = std::make_pair(t.v[k], slot);
            auto found = b.copies.find(key);
            if (found == b.copies.end()) {
                const TrackGroundVertex& v = ground.vertices[t.v[k]];
                float uv[2];
                groundUv(v, slot, uv);
                // add reads three floats from the address of x, so it relies on x, y and z lying
                // next to each other. The returned index is stored so later triangles of the slot
                // share the copy.
                found = b.copies.emplace(key, b.add(&v.position.x, uv)).first;
            }
            corners[k] = found->second;
        }
        // Corners stay in the ground's order, which keeps the ground's facing.
        b.triangle(corners[0], corners[1], corners[2]);
    }
}

// Starts inverted, low above high, so the first vertex included sets both ends.
struct Bounds {
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
};

Bounds groundBounds(const TrackGroundMesh& ground)
{
    Bounds b;
    for (const TrackGroundVertex& v : ground.vertices)
        for (int k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], (&v.position.x)[k]);
            b.hi[k] = std::max(b.hi[k], (&v.position.x)[k]);
        }
    return b;
}

// Below each wall's foot a slope falls outward to the plain (at most kEmbankmentDepth), so a
// raised or banked edge never shows the sky beneath it.
void addEmbankments(PartBuilder& b, const TrackGroundMesh& ground, float plainHeight)
{
    // Adds to the mesh already begun by the caller, as addPlain does; neither begins one of its
    // own.
    for (const TrackGroundTriangle& t : ground.triangles) {
        if (t.slot != kTrackSurfaceWall)
            continue;
        for (int k = 0; k < 3; ++k) {
            const TrackGroundVertex& p = ground.vertices[t.v[k]];
            const TrackGroundVertex& q = ground.vertices[t.v[(k + 1) % 3]];
            // The comparison is exact, so it relies on foot vertices carrying an `up` of exactly
            // 0. Where a wall rectangle is split into two triangles, only one has both foot
            // corners, and the slope is added once.
            if (p.up != 0.0f || q.up != 0.0f)
                continue; // only the foot
            // The wall faces the road: outward is against its normal, kept level.
            const TrackGroundVertex& r = ground.vertices[t.v[(k + 2) % 3]];
            // r is the corner off the foot edge. Taking p, q and r in the triangle's own cyclic
            // order gives the normal of its winding, whichever edge k is the foot.
            const QeVector4 n = qeVec3Cross(qeVec4Subtract(q.position, p.position), qeVec4Subtract(r.position, p.position));
            QeVector4 outward = {-n.x, 0.0f, -n.z, 0.0f};
            const float length = qeVec3Length(outward);
            // A triangle without area, or one whose normal is vertical, has no level direction to
            // slope towards and would divide by zero below.
            if (length <= 0.0f)
                continue;
            outward = qeVec4Scale(outward, 1.0f / length);
            uint32_t top[2], foot[2];
            const TrackGroundVertex* ends[2] = {&p, &q};
            for (int e = 0; e < 2; ++e) {
                const QeVector4& at = ends[e]->position;
                // plainHeight already lies one kTerrainDrop below the lowest ground, and the drop
                // is added again so an uncapped slope ends below the plain instead of just
                // touching it. With a drop of 1, lowest ground at 0 and a foot at 3, the plain is
                // at -1, the depth is 5 and the slope ends at -2, if kEmbankmentDepth allows 5.
                const float depth = std::min(at.y - plainHeight + TrackRenderLayout::kTerrainDrop, TrackRenderLayout::kEmbankmentDepth);
                const float high[3] = {at.x, at.y, at.z};
                // The same depth is used outward and downward, which makes a slope of 45 degrees.
                const float low[3] = {at.x + outward.x * depth, at.y - depth, at.z + outward.z * depth};
                // Measured along the track, so neighbouring slopes continue the texture although
                // they share no vertices.
                const float uvHigh[2] = {ends[e]->along / TrackRenderLayout::kTerrainTile, 0.0f};
                const float uvLow[2] = {uvHigh[0], depth / TrackRenderLayout::kTerrainTile};
                top[e] = b.add(high, uvHigh);
                foot[e] = b.add(low, uvLow);
            }
            b.quad(top[0], top[1], foot[0], foot[1]);
        }
    }
}

// The plain beneath the track: a grid, so fog and light vary across it.
void addPlain(PartBuilder& b, const Bounds& bounds, float height)
{
    const float x0 = bounds.lo[0] - TrackRenderLayout::kTerrainMargin, x1 = bounds.hi[0] + TrackRenderLayout::kTerrainMargin;
    const float z0 = bounds.lo[2] - TrackRenderLayout::kTerrainMargin, z1 = bounds.hi[2] + TrackRenderLayout::kTerrainMargin;
    // The builder already holds the verges and embankments, so the grid's indices have to start
    // after them.
    const uint32_t first = uint32_t(b.part.vertices.size());
    for (uint32_t j = 0; j <= kTerrainCells; ++j)
        for (uint32_t i = 0; i <= kTerrainCells; ++i) {
            const float p[3] = {x0 + (x1 - x0) * float(i) / kTerrainCells, height, z0 + (z1 - z0) * float(j) / kTerrainCells};
            // Taken from world x and z, so the tile keeps its size however far the plain
            // stretches.
            const float uv[2] = {p[0] / TrackRenderLayout::kTerrainTile, p[2] / TrackRenderLayout::kTerrainTile};
            b.add(p, uv);
        }
    for (uint32_t j = 0; j < kTerrainCells; ++j)
        for (uint32_t i = 0; i < kTerrainCells; ++i) {
            // Rows are 17 vertices long. For j = 2 and i = 3 the corners are first + 37, 38, 54
            // and 55.
            const uint32_t a = first + j * (kTerrainCells + 1) + i;
            b.quad(a, a + 1, a + kTerrainCells + 1, a + kTerrainCells + 2);
        }
}

// The chequered band across the road at the start frame of the main track's first volume.
bool addStartLine(PartBuilder& b, const game::TrackSpace& space)
{
    // A missing or empty main track is refused before anything is added to the builder.
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0)
        return false;
    const game::TrackVolume* first = main->getVolume(0);
    const QeMatrix4& frame = first->getStartTransform();
    // The width is the difference of two signed side positions: -6 and 6 give a full width of 12
    // and a half of 6.
    const float half = 0.5f * (first->getWidth(1) - first->getWidth(0));
    const float halfLength = 0.5f * TrackRenderLayout::kStartLineLength;
    uint32_t corner[2][2];
    for (int a = 0; a < 2; ++a)
        for (int s = 0; s < 2; ++s) {
            const float across = s == 0 ? -half : half, along = a == 0 ? -halfLength : halfLength;
            float p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = (&frame.row[3].x)[k] + (&frame.row[0].x)[k] * across + (&frame.row[2].x)[k] * along +
                       (&frame.row[1].x)[k] * TrackRenderLayout::kStartLineLift;
            // Square cells of half the line's length: four to a texture's width.
            const float cell = halfLength;
            const float uv[2] = {(across + half) / (4.0f * cell), (along + halfLength) / (4.0f * cell)};
            corner[a][s] = b.add(p, uv);
        }
    b.beginMesh("start_line");
    b.quad(corner[0][0], corner[0][1], corner[1][0], corner[1][1]);
    return true;
}

// A dome around the local origin, seen from inside: rings from the top down to the horizon.
void addSkyDome(PartBuilder& b, float radius)
{
    const double pi = 3.14159265358979323846;
    b.beginMesh("sky");
    // Both loops include their last value. The vertices at i = 0 and i = kSkySegments share a
    // place but carry u = 0 and u = 1; sharing one vertex would squeeze the whole picture
    // backwards into the last column.
    for (uint32_t j = 0; j <= kSkyRings; ++j)
        for (uint32_t i = 0; i <= kSkySegments; ++i) {
            // phi goes from 0 at the top to a quarter turn at the horizon, so the lowest ring lies
            // at local height 0. The whole first ring falls on the top point, and one triangle of
            // each quad there has no area.
            const double phi = pi / 2 * j / kSkyRings, theta = 2 * pi * i / kSkySegments;
            const float p[3] = {float(radius * std::sin(phi) * std::cos(theta)), float(radius * std::cos(phi)),
                                float(radius * std::sin(phi) * std::sin(theta))};
            const float uv[2] = {float(i) / kSkySegments, float(j) / kSkyRings};
            b.add(p, uv);
        }
    for (uint32_t j = 0; j < kSkyRings; ++j)
        for (uint32_t i = 0; i < kSkySegments; ++i) {
            // No offset is added, unlike in addPlain and addEllipsoid, so the dome has to be the
            // first shape in its builder.
            const uint32_t a = j * (kSkySegments + 1) + i;
            b.quad(a, a + 1, a + kSkySegments + 1, a + kSkySegments + 2);
        }
}

// A blob of a cloud: an ellipsoid around `centre`, its outside drawn.
void addEllipsoid(PartBuilder& b, const float centre[3], const float radii[3])
{
    const double pi = 3.14159265358979323846;
    constexpr uint32_t kSegments = 16, kRings = 8;
    // Several blobs go into one builder, so the indices start after the vertices already there.
    const uint32_t first = uint32_t(b.part.vertices.size());
    for (uint32_t j = 0; j <= kRings; ++j)
        for (uint32_t i = 0; i <= kSegments; ++i) {
            // phi covers a half turn here, from the top pole to the bottom one, where the dome
            // stops at a quarter.
            const double phi = pi * j / kRings, theta = 2 * pi * i / kSegments;
            const float p[3] = {centre[0] + float(radii[0] * std::sin(phi) * std::cos(theta)),
                                centre[1] + float(radii[1] * std::cos(phi)),
                                centre[2] + float(radii[2] * std::sin(phi) * std::sin(theta))};
            // The texture goes round the blob twice and once from pole to pole.
            const float uv[2] = {2.0f * float(i) / kSegments, float(j) / kRings};
            b.add(p, uv);
        }
    for (uint32_t j = 0; j < kRings; ++j)
        for (uint32_t i = 0; i < kSegments; ++i) {
            const uint32_t a = first + j * (kSegments + 1) + i;
            // Left and right are swapped against addSkyDome's quad, which turns the faces outward.
            b.quad(a + 1, a, a + kSegments + 2, a + kSegments + 1);
        }
}

// A flat four-cornered face: p0 p1 along one edge, q0 q1 along the opposite one.
void addFace(PartBuilder& b, const float p0[3], const float p1[3], const float q0[3], const float q1[3], float uScale,
             float vScale)
{
    const float uv[4][2] = {{0, 0}, {uScale, 0}, {0, vScale}, {uScale, vScale}};
    // Four new vertices per face, none shared with a neighbour, so edges between faces stay sharp
    // in the shading.
    const uint32_t a = b.add(p0, uv[0]), c = b.add(p1, uv[1]), d = b.add(q0, uv[2]), e = b.add(q1, uv[3]);
    b.quad(a, c, d, e);
}

// An upright box standing on its local origin: five faces (no floor).
void addBox(PartBuilder& b, float halfX, float height, float halfZ)
{
    const float x0 = -halfX, x1 = halfX, z0 = -halfZ, z1 = halfZ;
    const float top[4][3] = {{x0, height, z0}, {x1, height, z0}, {x0, height, z1}, {x1, height, z1}};
    const float low[4][3] = {{x0, 0, z0}, {x1, 0, z0}, {x0, 0, z1}, {x1, 0, z1}};
    addFace(b, top[0], top[1], top[2], top[3], 1, 1);
    // The sides pass their lower edge as p and their upper edge as q, each edge running in the
    // direction that makes the face point outward. Here p runs along +x and q lies above it, which
    // faces -z.
    addFace(b, low[0], low[1], top[0], top[1], 1, 0.25f);
    addFace(b, low[3], low[2], top[3], top[2], 1, 0.25f);
    addFace(b, low[2], low[0], top[2], top[0], 1, 0.25f);
    addFace(b, low[1], low[3], top[1], top[3], 1, 0.25f);
}

std::string meshSource(const TrackRenderPart& part)
{
    // Writes the normals as they stand, so the part must have gone through finish. Triangles refer
    // to vertices by their position in this list.
    std::string text = "# The track's " + part.name + ", written by track_builder.\n";
    for (const TrackRenderVertex& v : part.vertices)
        appendFormat(&text, "vertex %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", double(v.position[0]),
                        double(v.position[1]), double(v.position[2]), double(v.normal[0]), double(v.normal[1]),
                        double(v.normal[2]), double(v.uv[0]), double(v.uv[1]));
    for (size_t i = 0; i + 2 < part.indices.size(); i += 3)
        appendFormat(&text, "triangle %u %u %u\n", part.indices[i], part.indices[i + 1], part.indices[i + 2]);
    return text;
}

std::string meshGroupSource(const std::string& track, const TrackRenderPart& part)
{
    std::string text;
    appendFormat(&text, "indices %s\nvertices %s\nsphere %.3f %.3f %.3f %.3f\n", uriOf(track, part.name, "ib").c_str(),
                    uriOf(track, part.name, "vb").c_str(), double(part.sphere[0]), double(part.sphere[1]),
                    double(part.sphere[2]), double(part.sphere[3]));
    // Slots the ground does not use, such as pads on a track without any, leave a mesh with no
    // triangles, and no line is written for it. The start is counted in indices and the length in
    // triangles: a mesh after one of 10 triangles starts at 30.
    for (const TrackRenderMesh& m : part.meshes)
        if (m.triangles > 0)
            appendFormat(&text, "mesh %s %u %u 0\n", uriOf(track, m.material, "mt").c_str(), m.firstIndex, m.triangles);
    return text;
}

std::string trackModelSource(const std::string& track)
{
    std::string text;
    // The first node has parent -1, and the others hang below node 0.
    for (size_t i = 0; i < std::size(kTrackNodes); ++i)
        appendFormat(&text, "node %s %d 0 0 0\n", kTrackNodes[i], i == 0 ? -1 : 0);
    appendFormat(&text, "lod %.0f\n", double(kModelDistance));
    // The group's number is the node's position in the loop above, so both loops must walk the
    // same list.
    for (size_t i = 0; i < std::size(kTrackNodes); ++i)
        appendFormat(&text, "group %zu 0 %s\n", i, uriOf(track, kTrackNodes[i], "mh").c_str());
    return text;
}

std::string propModelSource(const std::string& track, const std::string& prop)
{
    std::string text;
    // The node name and the mesh group's name can differ: the finish marker's node is renamed,
    // while its URI still uses the prop's own name.
    appendFormat(&text, "node %s -1 0 0 0\nlod %.0f\ngroup 0 0 %s\n", propNodeName(prop), double(kModelDistance),
                 uriOf(track, prop, "mh").c_str());
    return text;
}

std::string skyModelSource(const std::string& track)
{
    std::string text;
    appendFormat(&text, "node sky -1 0 0 0\nlod %.0f\ngroup 0 0 %s\n", double(kModelDistance),
                    uriOf(track, "sky", "mh").c_str());
    return text;
}

// Builds one source into its assets and files; the asset's files are <folder><asset>.<kind>.
bool emit(const std::string& folder, const std::string& asset, const char* kind, const std::string& text,
          std::vector<TrackRenderFile>* out, std::string* error)
{
    std::vector<RenderAsset> built;
    std::string why;
    // Ids are derived from the name alone, so assets built by separate calls agree on the id of a
    // name they refer to.
    const RenderAssetIds ids = [](const std::string& name) { return qeMd5Hash64(name.c_str()); };
    // The file reader is left empty, so a source has to be complete in its text. The error gains
    // the asset and source kind in front, to tell which of the many sources failed.
    if (!buildRenderAssets(kind, text, RenderFileReader(), &built, &why, ids)) {
        *error = asset + "." + kind + ": " + why;
        return false;
    }
    for (const RenderAsset& a : built) {
        // The file name takes the built asset's kind, not the source's, and one source may yield
        // several assets. Names may repeat between textures, materials and meshes because the kind
        // keeps their files apart.
        out->push_back({folder + asset + "." + a.kind + ".hdr", a.header});
        // An asset that is a header alone gets no .dat file; the entry list gives such assets an
        // empty data path.
        if (!a.data.empty())
            out->push_back({folder + asset + "." + a.kind + ".dat", a.data});
    }
    return true;
}

} // namespace

bool buildTrackRenderParts(const game::TrackSpace& space, std::vector<TrackRenderPart>* out, std::string* error)
{
    // The checks up to the start line come before `out` is cleared, so those failures leave the
    // caller's list alone. A failure in finish can leave it with the parts completed so far.
    const TrackGroundMesh ground = buildTrackGroundMesh(space);
    if (ground.triangles.empty()) {
        *error = "the track has no main track";
        return false;
    }
    const Bounds bounds = groundBounds(ground);
    // trackSkyTransform repeats this height, which puts the dome's lowest ring level with the
    // plain.
    const float plainHeight = bounds.lo[1] - TrackRenderLayout::kTerrainDrop;
    std::vector<PartBuilder> parts(6);
    // The order matches the builder numbers used below, and the names must agree with kTrackNodes
    // and with the list in trackRenderEntries.
    const char* const names[] = {"road", "kerbs", "walls", "terrain", "start_line", "sky"};
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].part.name = names[i];
    // Road, pads and racing line are three meshes of one part: they share its buffers and sphere
    // but have a material each.
    addGroundMesh(parts[0], ground, kTrackSurfaceRoad, "road");
    addGroundMesh(parts[0], ground, kTrackSurfacePad, "pad");
    addGroundMesh(parts[0], ground, kTrackSurfaceRacingLine, "racing_line");
    addGroundMesh(parts[1], ground, kTrackSurfaceRumble, "kerb");
    addGroundMesh(parts[2], ground, kTrackSurfaceWall, "wall");
    addGroundMesh(parts[3], ground, kTrackSurfaceGrass, "grass");
    // One mesh holds both the embankments and the plain, apart from the grass verges in the same
    // part.
    parts[3].beginMesh("terrain");
    addEmbankments(parts[3], ground, plainHeight);
    addPlain(parts[3], bounds, plainHeight);
    if (!addStartLine(parts[4], space)) {
        *error = "the track has no start line";
        return false;
    }
    const float dx = bounds.hi[0] - bounds.lo[0], dz = bounds.hi[2] - bounds.lo[2];
    // Half the diagonal of the ground's box reaches its corners from the centre: for 300 by 400
    // that is 250, plus the margin. This holds only with the dome placed at the box's centre, as
    // trackSkyTransform does.
    addSkyDome(parts[5], 0.5f * std::sqrt(dx * dx + dz * dz) + TrackRenderLayout::kSkyMargin);
    out->clear();
    for (PartBuilder& b : parts) {
        if (!b.finish(error))
            return false;
        out->push_back(std::move(b.part));
    }
    return true;
}

void buildTrackPropParts(std::vector<TrackRenderPart>* out)
{
    // Props are built around their own origins and need no track, so the same shapes serve any
    // track and an object's matrix places them.
    std::vector<PartBuilder> parts(std::size(kTrackProps));
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].part.name = kTrackProps[i];
    // The cloud: three blobs, the middle one the largest.
    parts[0].beginMesh("cloud");
    // Three centre coordinates, then three radii. The blobs reach from -39 to 40 along x, and the
    // outer two overlap the middle one, which spans -26 to 26.
    const float blobs[3][6] = {{0, 0, 0, 26, 13, 18}, {-22, -3, 4, 17, 9, 13}, {21, -2, -3, 19, 10, 14}};
    for (const auto& blob : blobs)
        addEllipsoid(parts[0], blob, blob + 3);
    // The grandstand: rows of the crowd rising away from the track (local -z faces the road), a
    // back wall behind them.
    const float half = TrackPropLayout::kStandLength / 2, rise = TrackPropLayout::kStandHeight;
    const float depth = TrackPropLayout::kStandDepth;
    parts[1].beginMesh("crowd");
    {
        // The rows are one sloping face from 0.6 above the ground at the front to full height at
        // the back. The texture repeats once per 3 units of length.
        const float p0[3] = {-half, 0.6f, 0}, p1[3] = {half, 0.6f, 0}, q0[3] = {-half, rise, depth}, q1[3] = {half, rise, depth};
        addFace(parts[1], p0, p1, q0, q1, TrackPropLayout::kStandLength / 3.0f, 3.0f);
    }
    parts[1].beginMesh("stand");
    {
        // The edge runs from +half to -half so the wall faces +z, away from the road, and it rises
        // 2 above the last row.
        const float p0[3] = {half, 0, depth}, p1[3] = {-half, 0, depth}, q0[3] = {half, rise + 2, depth},
                    q1[3] = {-half, rise + 2, depth};
        addFace(parts[1], p0, p1, q0, q1, 4, 1);
        // Closes the 0.6 gap under the first row, facing the road.
        const float f0[3] = {-half, 0, 0}, f1[3] = {half, 0, 0}, g0[3] = {-half, 0.6f, 0}, g1[3] = {half, 0.6f, 0};
        addFace(parts[1], f0, f1, g0, g1, 4, 0.1f);
    }
    // A podium platform of unit height; its object's matrix gives its place's height.
    parts[2].beginMesh("podium");
    // The height has to stay 1 for the object's matrix to scale it to the wanted height directly.
    addBox(parts[2], TrackPropLayout::kPodiumHalfWidth, 1.0f, TrackPropLayout::kPodiumHalfWidth);
    // The shallow water's surface, just below its object's origin (the top of its body), so the
    // wakes laid on the body's top are drawn over it.
    parts[3].beginMesh("water");
    {
        const float hx = TrackPropLayout::kWaterWidth / 2, hz = TrackPropLayout::kWaterLength / 2;
        const float y = -TrackPropLayout::kWakeLift;
        const float p0[3] = {-hx, y, -hz}, p1[3] = {hx, y, -hz}, q0[3] = {-hx, y, hz}, q1[3] = {hx, y, hz};
        // The face is 2 hx by 2 hz, so these counts make one repeat 8 units in both directions.
        addFace(parts[3], p0, p1, q0, q1, hx / 4, hz / 4);
    }
    // The finish marker: a chequered banner across the road over the finish line, one unit either
    // side of its origin (its object's matrix stretches it to the road's width), a face towards
    // each way of travel.
    parts[4].beginMesh("finish_marker");
    {
        const float y0 = TrackPropLayout::kMarkerLow, y1 = TrackPropLayout::kMarkerLow + TrackPropLayout::kMarkerHeight;
        const float z = 0.5f * TrackPropLayout::kMarkerThickness;
        // With 16 cells across, the texture repeats 4 times.
        const float cells = TrackPropLayout::kMarkerCellsAcross / 4.0f; // four cells to a texture's width
        const float rows = TrackPropLayout::kMarkerCellsHigh / 4.0f;
        const float f0[3] = {-1, y0, -z}, f1[3] = {1, y0, -z}, g0[3] = {-1, y1, -z}, g1[3] = {1, y1, -z};
        addFace(parts[4], f0, f1, g0, g1, cells, rows);
        // Starts at x = 1 and runs to -1, the reverse of the front face, so this one faces +z.
        const float b0[3] = {1, y0, z}, b1[3] = {-1, y0, z}, c0[3] = {1, y1, z}, c1[3] = {-1, y1, z};
        addFace(parts[4], b0, b1, c0, c1, cells, rows);
    }
    out->clear();
    std::string unused;
    for (PartBuilder& b : parts) {
        // Needed for the normals and the sphere. The result can be dropped: the largest prop is
        // the cloud, whose three blobs have 153 vertices each, 459 together, far below the limit.
        b.finish(&unused);
        out->push_back(std::move(b.part));
    }
}

std::string trackPropModelUri(const std::string& name, const char* prop)
{
    return uriOf(name, prop, "md");
}

bool trackSkyTransform(const game::TrackSpace& space, QeMatrix4* out)
{
    // Builds the ground again to get the same box as buildTrackRenderParts. On a track without
    // ground the matrix is left untouched.
    const TrackGroundMesh ground = buildTrackGroundMesh(space);
    if (ground.triangles.empty())
        return false;
    const Bounds bounds = groundBounds(ground);
    qeMatrixIdentity(out);
    out->row[3] = QeVector4{0.5f * (bounds.lo[0] + bounds.hi[0]), bounds.lo[1] - TrackRenderLayout::kTerrainDrop,
                            0.5f * (bounds.lo[2] + bounds.hi[2]), 1.0f};
    return true;
}

std::vector<TrackRenderEntry> trackRenderEntries(const std::string& name)
{
    std::vector<TrackRenderEntry> entries;
    const std::string folder = folderOf(name);
    // The paths here are put together separately from emit, so a changed asset name, folder or
    // kind has to be changed in both places.
    for (const TextureSource& t : kTextures)
        entries.push_back({uriOf(name, t.name, "tx"), "RNTX", folder + t.name + ".tx.dat", folder + t.name + ".tx.hdr"});
    // Has to hold the part names of buildTrackRenderParts; the props follow from their shared
    // list.
    std::vector<const char*> parts = {"road", "kerbs", "walls", "terrain", "start_line", "sky"};
    parts.insert(parts.end(), std::begin(kTrackProps), std::end(kTrackProps));
    for (const char* part : parts) {
        entries.push_back({uriOf(name, part, "ib"), "RNIB", folder + part + ".ib.dat", folder + part + ".ib.hdr"});
        entries.push_back({uriOf(name, part, "vb"), "RNVB", folder + part + ".vb.dat", folder + part + ".vb.hdr"});
    }
    // The URI is the track's own, but the header is a prebuilt one outside the track's folder.
    for (const auto& t : kTypes)
        entries.push_back({uriOf(name, t.name, "ty"), "RNTY", "", t.built});
    for (const MaterialSource& m : kMaterials)
        entries.push_back({uriOf(name, m.name, "mt"), "RNMT", "", folder + m.name + ".mt.hdr"});
    for (const char* part : parts)
        entries.push_back({uriOf(name, part, "mh"), "RNMH", "", folder + part + ".mh.hdr"});
    entries.push_back({trackModelUri(name), "RNMD", "", folder + "track.md.hdr"});
    entries.push_back({trackSkyUri(name), "RNMD", "", folder + "sky.md.hdr"});
    for (const char* prop : kTrackProps)
        entries.push_back({trackPropModelUri(name, prop), "RNMD", "", folder + prop + ".md.hdr"});
    // The environment's sky, sun and rain materials, which it finds by these names.
    for (const char* drawn : {"env_sky", "env_sun", "env_rain"}) {
        // These URIs carry no track name and do not go through uriOf; the material's ends in
        // ".material" although its header file is an .mt one.
        const std::string uri = std::string("iaid://ixo_package/materials/") + drawn;
        entries.push_back({uri + ".ty", "RNTY", "", std::string("render/") + drawn + ".ty.hdr"});
        entries.push_back({uri + ".material", "RNMT", "", std::string("render/") + drawn + ".mt.hdr"});
    }
    return entries;
}

std::string trackModelUri(const std::string& name)
{
    return uriOf(name, "track", "md");
}

std::string trackSkyUri(const std::string& name)
{
    return uriOf(name, "sky", "md");
}

bool writeTrackRender(const game::TrackSpace& space, const std::string& name, std::vector<TrackRenderFile>* out,
                      std::string* error)
{
    std::vector<TrackRenderPart> parts;
    // Runs before `out` is cleared, so a track that cannot be built leaves the caller's list as it
    // was. A source that fails later leaves the files emitted before it.
    if (!buildTrackRenderParts(space, &parts, error))
        return false;
    const std::string folder = folderOf(name);
    out->clear();
    for (const TextureSource& t : kTextures)
        if (!emit(folder, t.name, "tex", t.text, out, error))
            return false;
    for (const MaterialSource& m : kMaterials) {
        std::string text;
        appendFormat(&text, "type %s\nvector g_tint %s\ntexture s_diffuse %s\n%s", uriOf(name, m.type, "ty").c_str(), m.tint,
                        uriOf(name, m.texture, "tx").c_str(), m.extra);
        if (!emit(folder, m.name, "material", text, out, error))
            return false;
    }
    std::vector<TrackRenderPart> props;
    buildTrackPropParts(&props);
    // Track parts and props take the same path from here: one mesh source and one mesh group each.
    parts.insert(parts.end(), props.begin(), props.end());
    for (const TrackRenderPart& part : parts)
        if (!emit(folder, part.name, "mesh", meshSource(part), out, error) ||
            !emit(folder, part.name, "meshgroup", meshGroupSource(name, part), out, error))
            return false;
    // Each prop gets a model of its own, as its objects are placed separately; the track's fixed
    // parts share the single "track" model.
    for (const char* prop : kTrackProps)
        if (!emit(folder, prop, "model", propModelSource(name, prop), out, error))
            return false;
    // The sky is kept out of the track model because it has a transform of its own.
    return emit(folder, "track", "model", trackModelSource(name), out, error) &&
           emit(folder, "sky", "model", skyModelSource(name), out, error);
}

} // namespace qetool
