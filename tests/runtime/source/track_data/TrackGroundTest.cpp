// The project tracks' ground: built from each track by the track builder, cut into quad-tree
// tiles by the ground builder and cast onto through the static ground grid, every surface
// answering with the surface block of its material.
#include "builder/TrackGround.h"

#include "TrackSpaceTestTracks.h"
#include "builder/GroundBuilder.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeTestXmlDocument.h"
#include "track_data/TrackSurfaceProperties.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

using namespace qevo;
using qetool::TrackGroundLayout;

namespace {

// A point `along` (0 its start, 1 its end) main volume i, `across` it (along its right vector)
// and `up` above it.
QeVector4 pointAt(const game::TrackVolume& v, float along, float across, float up)
{
    const QeMatrix4& a = v.getStartTransform();
    const QeMatrix4& b = v.getEndTransform();
    QeVector4 p;
    float* out = &p.x;
    for (int k = 0; k < 3; ++k) {
        auto mix = [&](int row) { return (1.0f - along) * (&a.row[row].x)[k] + along * (&b.row[row].x)[k]; };
        out[k] = mix(3) + mix(0) * across + mix(1) * up;
    }
    p.w = 1.0f;
    return p;
}

QeVector4 pointOn(const game::TrackVolume& v, float across, float up)
{
    return pointAt(v, 0.5f, across, up);
}

} // namespace

TEST(TrackGround, RaysOnTheOvalFindEachSurface)
{
    auto track = buildDataTrack("oval.xml");
    uint32_t triangles = 0;
    const std::string text = qetool::writeTrackGround(track->space, &triangles);
    ASSERT_FALSE(text.empty());
    const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
    EXPECT_EQ(triangles, main->getVolumeCount() * 18u)
        << "per volume two grass, two rumble and two road quads, the middle band and two walls";

    qetool::GroundSource source;
    std::string error;
    ASSERT_TRUE(qetool::parseGroundSource(text, &source, &error)) << error;

    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    QePhysicsMaterialList materials(w->getCore()->materials, &pool, 4);
    ASSERT_TRUE(game::registerTrackSurfaceData(&materials, nullptr, 0));
    qetest::QeTestXmlDocument doc(qetest::readFile(qetest::sourceDir() + "/data/physics/materials.xml"));
    ASSERT_EQ(materials.read(doc.document), QE_OK);

    qetest::TestTerrain terrain;
    ASSERT_TRUE(terrain.build(*w.world, source, false, 0.0f, &error)) << error;
    ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 4), QE_OK);

    enum Surface { Road, Rumble, Grass, Wall, Pad, RacingLine };
    struct Case {
        uint32_t volume;
        float across; // of the half width; beyond 1 the grass, at 2 a cast sideways onto the wall
        Surface expect;
    };
    const Case cases[] = {
        {1, 0.0f, Road},  {1, -0.5f, Road},  {40, 0.5f, Road},     {1, 0.9f, Rumble},       {70, -0.9f, Rumble},
        {1, 1.3f, Grass}, {60, -1.3f, Grass}, {1, 2.0f, Wall},     {30, -2.0f, Wall},       {12, 0.0f, Pad},
        {37, 0.1f, Pad},  {5, 0.0f, RacingLine}, {31, -0.1f, RacingLine}, {12, 0.5f, Road},
    };
    const char* const codes[] = {"ROAD", "RMBL", "GRAS", "WALL", "PADS", "RLNE"};
    for (const Case& c : cases) {
        const game::TrackVolume& v = *main->getVolume(c.volume);
        const float half = 0.5f * (v.getWidth(1) - v.getWidth(0));
        QeVector4 from, to;
        if (c.expect == Wall) {
            const float sign = c.across < 0.0f ? -1.0f : 1.0f;
            from = pointOn(v, sign * (half + 0.5f * TrackGroundLayout::kGrassWidth), 1.0f);
            to = pointOn(v, sign * (half + 2.0f * TrackGroundLayout::kGrassWidth), 1.0f);
        } else {
            const float across = c.across > 1.0f || c.across < -1.0f
                                     ? (c.across > 0 ? 1.0f : -1.0f) * (half + 0.5f * TrackGroundLayout::kGrassWidth)
                                     : c.across * half;
            from = pointOn(v, across, 3.0f);
            to = pointOn(v, across, -3.0f);
        }
        QePhysicsRayHit hit;
        const std::string label = std::string(codes[c.expect]) + " at volume " + std::to_string(c.volume);
        ASSERT_TRUE(QePhysicsWorld::rayCastStatic(from, to, &hit)) << label;
        const game::TrackSurfaceProperties* surface = game::componentDataOf(hit.material);
        ASSERT_NE(surface, nullptr) << label;
        EXPECT_EQ(surface->name, int32_t(qePhysicsReadMaterialCode(codes[c.expect]))) << label;
        EXPECT_EQ(surface->driveable, c.expect != Wall) << label;
        EXPECT_EQ(surface->roughGround, c.expect == Grass) << label;
        EXPECT_EQ(surface->speedPad, c.expect == Pad) << label;
        EXPECT_EQ(surface->racingLine, c.expect == RacingLine) << label;
    }
    // No hole anywhere on the road: a road triangle that crosses a tile's border is found from
    // the tile on either side (a kart fell into every such gap and stopped dead).
    uint32_t holes = 0;
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const game::TrackVolume& v = *main->getVolume(i);
        const float half = 0.5f * (v.getWidth(1) - v.getWidth(0));
        // Every quarter metre from the volume's start, so casts also run exactly down the edges
        // two volumes' triangles share, where one of the two must answer.
        for (float along = 0.0f; along < 1.0f; along += 0.25f / v.length)
            for (float across : {-0.95f, -0.5f, 0.0f, 0.5f, 0.95f}) {
                QePhysicsRayHit hit;
                if (!QePhysicsWorld::rayCastStatic(pointAt(v, along, across * half, 3.0f),
                                                   pointAt(v, along, across * half, -3.0f), &hit) &&
                    ++holes <= 5)
                    ADD_FAILURE() << "no ground at volume " << i << ", " << along << " along, " << across << " across";
            }
    }
    EXPECT_EQ(holes, 0u);
    // Nor along the tiles' borders, where the ground is cut between two tiles: a cast on a
    // border, or a hair beside it, finds the ground wherever casts half a metre to either side do.
    float extent[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t i = 0; i < source.vertices.size(); i += 3) {
        extent[0] = std::min(extent[0], source.vertices[i]);
        extent[1] = std::min(extent[1], source.vertices[i + 2]);
        extent[2] = std::max(extent[2], source.vertices[i]);
        extent[3] = std::max(extent[3], source.vertices[i + 2]);
    }
    auto groundAt = [](float x, float z) {
        QePhysicsRayHit hit;
        return QePhysicsWorld::rayCastStatic(QeVector4{x, 5.0f, z, 1.0f}, QeVector4{x, -5.0f, z, 1.0f}, &hit);
    };
    uint32_t borderHoles = 0, borderCasts = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const float lo = extent[axis], hi = extent[axis + 2];
        for (float border = lo + source.tileSize; border < hi; border += source.tileSize)
            for (float other = extent[1 - axis]; other < extent[3 - axis]; other += 0.25f)
                for (float offset : {0.0f, 1e-5f, -1e-5f, 3e-5f, -3e-5f}) {
                    auto at = [&](float along) {
                        return axis == 0 ? groundAt(along, other) : groundAt(other, along);
                    };
                    if (!at(border - 0.5f) || !at(border + 0.5f))
                        continue;
                    ++borderCasts;
                    if (!at(border + offset) && ++borderHoles <= 5)
                        ADD_FAILURE() << "no ground on the border at " << border + offset << " (axis " << axis
                                      << "), " << other;
                }
    }
    EXPECT_GT(borderCasts, 1000u);
    EXPECT_EQ(borderHoles, 0u);
    QeGroundRegistry::instance().clear();
    game::unregisterTrackSurfaceData();
}

// Karts cross the ground's inner edges without meeting them: every edge two triangles share
// where the faces meet nearly flat is flagged smooth, and neighbouring volumes meet vertex to
// vertex (a vertex in the middle of another triangle's edge leaves that edge a real one: the
// karts' chassis caught on it where a volume with a middle band met one without). The folds
// between grass and wall stay real edges.
TEST(TrackGround, InnerEdgesAreSmoothAndMeetVertexToVertex)
{
    for (const char* name : {"oval.xml", "figure8.xml"}) {
        auto track = buildDataTrack(name);
        qetool::GroundSource source;
        std::string error;
        ASSERT_TRUE(qetool::parseGroundSource(qetool::writeTrackGround(track->space), &source, &error)) << error;
        auto vertex = [&source](uint32_t v) {
            return QeVector4{source.vertices[3 * v], source.vertices[3 * v + 1], source.vertices[3 * v + 2], 0.0f};
        };
        auto same = [](const QeVector4& a, const QeVector4& b) {
            return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
        };
        uint32_t smooth = 0, real = 0, tJunctions = 0;
        for (uint32_t t = 0; t < source.triangles.size(); ++t) {
            const qetool::GroundTriangle& g = source.triangles[t];
            for (uint32_t i = 0; i < 3; ++i) {
                const QeVector4 a = vertex(g.v[i]), b = vertex(g.v[(i + 1) % 3]);
                bool shared = false, otherWall = false;
                for (uint32_t u = 0; u < source.triangles.size() && !shared; ++u) {
                    if (u == t)
                        continue;
                    const qetool::GroundTriangle& h = source.triangles[u];
                    for (uint32_t j = 0; j < 3 && !shared; ++j)
                        shared = same(vertex(h.v[j]), b) && same(vertex(h.v[(j + 1) % 3]), a);
                    otherWall = shared && h.material == 3;
                }
                const bool wall = g.material == 3;
                const bool flagged = ((g.edgeFlags >> i) & 1u) != 0;
                // A fold into a wall is never smooth; a flat shared edge always is.
                if (flagged)
                    ++smooth;
                else
                    ++real;
                EXPECT_FALSE(flagged && !shared) << name << ": an unshared edge of triangle " << t << " is flagged";
                if (shared) {
                    EXPECT_EQ(flagged, wall == otherWall) << name << ": edge " << i << " of triangle " << t;
                }
            }
            // No vertex of the ground in the middle of this triangle's edges.
            for (uint32_t i = 0; i < 3; ++i) {
                const QeVector4 a = vertex(g.v[i]), b = vertex(g.v[(i + 1) % 3]);
                const QeVector4 d = qeVec4Subtract(b, a);
                const float length2 = qeVec3Dot(d, d);
                for (uint32_t v = 0; v < source.vertices.size() / 3 && length2 > 0.0f; ++v) {
                    const QeVector4 p = vertex(v);
                    const float s = qeVec3Dot(qeVec4Subtract(p, a), d) / length2;
                    if (s <= 1e-3f || s >= 1.0f - 1e-3f)
                        continue;
                    const QeVector4 off = qeVec4Subtract(p, qeVec4Add(a, qeVec4Scale(d, s)));
                    if (qeVec3Dot(off, off) < 1e-6f)
                        ++tJunctions;
                }
            }
        }
        EXPECT_GT(smooth, 0u) << name;
        EXPECT_GT(real, 0u) << name;
        EXPECT_EQ(tJunctions, 0u) << name;
    }
}

TEST(TrackGround, EveryProjectTrackHasOne)
{
    for (const char* name : {"oval.xml", "figure8.xml"}) {
        auto track = buildDataTrack(name);
        uint32_t triangles = 0;
        const std::string text = qetool::writeTrackGround(track->space, &triangles);
        qetool::GroundSource source;
        std::string error;
        ASSERT_TRUE(qetool::parseGroundSource(text, &source, &error)) << name << ": " << error;
        EXPECT_EQ(source.triangles.size(), triangles) << name;
        EXPECT_EQ(source.materials.size(), 6u) << name;
        for (const qetool::GroundTile& tile : qetool::cutGroundTiles(source)) {
            std::vector<uint8_t> block;
            EXPECT_TRUE(qetool::buildQuadTreeBlock(source, tile, &block, &error)) << name << ": " << error;
        }
    }
    game::TrackSpace empty(qeGetSystemPool(), 0);
    EXPECT_EQ(qetool::writeTrackGround(empty), "");
}

namespace {

// Whether (x, z) lies inside triangle t of the mesh seen from above.
bool underTriangle(const qetool::TrackGroundMesh& mesh, const qetool::TrackGroundTriangle& t, float x, float z)
{
    const QeVector4& a = mesh.vertices[t.v[0]].position;
    const QeVector4& b = mesh.vertices[t.v[1]].position;
    const QeVector4& c = mesh.vertices[t.v[2]].position;
    auto turn = [x, z](const QeVector4& p, const QeVector4& q) { return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x); };
    const float d0 = turn(a, b), d1 = turn(b, c), d2 = turn(c, a);
    return (d0 >= 0.0f && d1 >= 0.0f && d2 >= 0.0f) || (d0 <= 0.0f && d1 <= 0.0f && d2 <= 0.0f);
}

// Whether the segment p-q crosses the foot (the edge at road height) of any wall triangle.
bool crossesWall(const qetool::TrackGroundMesh& mesh, const QeVector4& p, const QeVector4& q)
{
    auto turn = [](const QeVector4& a, const QeVector4& b, const QeVector4& c) {
        return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    };
    for (const qetool::TrackGroundTriangle& t : mesh.triangles) {
        if (t.slot != qetool::kTrackSurfaceWall)
            continue;
        for (int k = 0; k < 3; ++k) {
            const qetool::TrackGroundVertex& a = mesh.vertices[t.v[k]];
            const qetool::TrackGroundVertex& b = mesh.vertices[t.v[(k + 1) % 3]];
            if (a.up != 0.0f || b.up != 0.0f)
                continue;
            const bool apart = (turn(p, q, a.position) < 0.0f) != (turn(p, q, b.position) < 0.0f) &&
                               (turn(a.position, b.position, p) < 0.0f) != (turn(a.position, b.position, q) < 0.0f);
            if (apart)
                return true;
        }
    }
    return false;
}

} // namespace

// A branch is driveable: road under every step of its centre line, no wall across it (the main
// track's wall opens where the branch leaves and rejoins), and walls along its own sides.
TEST(TrackGround, BranchesHaveRoadAndLeaveTheMainTrackThroughItsWall)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    options.startShortcut = true;
    auto track = buildTestTrack(options);
    const qetool::TrackGroundMesh mesh = qetool::buildTrackGroundMesh(track->space);
    uint32_t branches = 0;
    for (uint32_t l = 0; l < track->space.getListCount(); ++l) {
        const game::TrackVolumeList* list = track->space.getList(l);
        if (list->kind == game::kTrackMain)
            continue;
        ++branches;
        SCOPED_TRACE(list->getKindName());
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i) {
            const game::TrackVolume& v = *list->getVolume(i);
            for (float along : {0.25f, 0.5f, 0.75f}) {
                const QeVector4 p = pointAt(v, along, 0.0f, 0.0f);
                bool road = false;
                for (const qetool::TrackGroundTriangle& t : mesh.triangles)
                    road = road || ((t.slot == qetool::kTrackSurfaceRoad || t.slot == qetool::kTrackSurfacePad ||
                                     t.slot == qetool::kTrackSurfaceRacingLine) &&
                                    underTriangle(mesh, t, p.x, p.z));
                EXPECT_TRUE(road) << "volume " << i << " at " << along;
            }
            EXPECT_FALSE(crossesWall(mesh, pointAt(v, 0.0f, 0.0f, 0.0f), pointAt(v, 1.0f, 0.0f, 0.0f)))
                << "a wall across volume " << i;
        }
        // At its apex the branch has a wall of its own on the side away from the main track (the
        // side facing it may stand on the main track's grass, which has no wall there).
        const game::TrackVolume& apex = *list->getVolume(list->getVolumeCount() / 2);
        const float reach = apex.getWidth(1) - apex.getWidth(0);
        const QeVector4 middle = pointAt(apex, 0.5f, 0.0f, 0.0f);
        EXPECT_TRUE(crossesWall(mesh, middle, pointAt(apex, 0.5f, -reach, 0.0f)) ||
                    crossesWall(mesh, middle, pointAt(apex, 0.5f, reach, 0.0f)));
    }
    EXPECT_EQ(branches, 2u);
}
