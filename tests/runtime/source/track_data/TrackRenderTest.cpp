// The project tracks' render content: the road, kerbs and walls are the ground's own triangles
// (every drawn vertex lies on a ground vertex of the same surface, and every driveable triangle is
// drawn), the start line lies across the road at lap distance 0, the plain lies under the whole
// ground, every asset the bundle lists is written, and every asset name is listed.
#include "builder/TrackRender.h"

#include "TrackSpaceTestTracks.h"
#include "builder/TrackGround.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

using namespace qevo;

namespace {

// A tuple of integers has an exact order, so positions can be kept in a set and looked up, which
// raw floats that differ in the last bits would not allow.
typedef std::tuple<long, long, long> Point; // millimetres

// Rounds to the nearest whole millimetre: 1.2344 m and 1.23441 m both become 1234 and count as the
// same point.
Point pointOf(const float p[3])
{
    return Point(std::lround(p[0] * 1e3f), std::lround(p[1] * 1e3f), std::lround(p[2] * 1e3f));
}

// The result points into the given vector, so it holds only while that vector lives and is not
// resized. An unknown name gives null, which callers assert on before use.
const qetool::TrackRenderPart* findPart(const std::vector<qetool::TrackRenderPart>& parts, const char* name)
{
    for (const qetool::TrackRenderPart& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// A part may be split into several meshes, so its triangle count is the sum over them.
uint32_t trianglesOf(const qetool::TrackRenderPart& part)
{
    uint32_t n = 0;
    for (const qetool::TrackRenderMesh& m : part.meshes)
        n += m.triangles;
    return n;
}

} // namespace

TEST(TrackRender, DrawnSurfacesAreTheDrivenGround)
{
    // Which ground surfaces each drawn part stands for. Speed pads and the racing line are drawn
    // as part of the road, so their triangles count towards it; grass belongs to no case here.
    struct Case {
        const char* part;
        std::set<uint32_t> slots;
    } cases[] = {
        {"road", {qetool::kTrackSurfaceRoad, qetool::kTrackSurfacePad, qetool::kTrackSurfaceRacingLine}},
        {"kerbs", {qetool::kTrackSurfaceRumble}},
        {"walls", {qetool::kTrackSurfaceWall}},
    };
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(file);
        auto track = buildDataTrack(file);
        const qetool::TrackGroundMesh ground = qetool::buildTrackGroundMesh(track->space);
        std::vector<qetool::TrackRenderPart> parts;
        std::string error;
        ASSERT_TRUE(qetool::buildTrackRenderParts(track->space, &parts, &error)) << error;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.part);
            const qetool::TrackRenderPart* part = findPart(parts, c.part);
            ASSERT_NE(part, nullptr);
            // Collects the corners of the ground triangles in this part's slots; corners shared by
            // neighbouring triangles collapse into one entry, while the triangles themselves are
            // counted one by one.
            std::set<Point> surface;
            uint32_t groundTriangles = 0;
            for (const qetool::TrackGroundTriangle& t : ground.triangles) {
                if (c.slots.count(t.slot) == 0)
                    continue;
                ++groundTriangles;
                for (uint32_t v : t.v)
                    surface.insert(pointOf(&ground.vertices[v].position.x));
            }
            // The count alone would accept triangles drawn in the wrong place and the vertex check
            // alone would accept missing ones, so both are needed.
            EXPECT_EQ(trianglesOf(*part), groundTriangles) << "every triangle of the surface is drawn, once";
            uint32_t off = 0;
            for (const qetool::TrackRenderVertex& v : part->vertices)
                off += surface.count(pointOf(v.position)) == 0 ? 1u : 0u;
            EXPECT_EQ(off, 0u) << "drawn vertices off the driven surface";
            // For a unit normal, 0.9 allows a tilt of about 25 degrees from straight up. Walls
            // stand upright and are left out.
            for (const qetool::TrackRenderVertex& v : part->vertices)
                if (std::string(c.part) != "walls") {
                    ASSERT_GT(v.normal[1], 0.9f) << "road and kerbs face up";
                }
        }
    }
}

TEST(TrackRender, StartLineSitsOnTheRoadAtTheStart)
{
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(file);
        auto track = buildDataTrack(file);
        std::vector<qetool::TrackRenderPart> parts;
        std::string error;
        ASSERT_TRUE(qetool::buildTrackRenderParts(track->space, &parts, &error)) << error;
        const qetool::TrackRenderPart* line = findPart(parts, "start_line");
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->vertices.size(), 4u);
        // The mean of the four corners; the weight of 0.25 relies on the vertex count asserted
        // above.
        QeVector4 centre = {0, 0, 0, 1};
        for (const qetool::TrackRenderVertex& v : line->vertices) {
            centre.x += 0.25f * v.position[0];
            centre.y += 0.25f * v.position[1];
            centre.z += 0.25f * v.position[2];
        }
        const QeMatrix4 at = transformAt(centre);
        const float distance = track->space.getTrackDistanceAt(at, nullptr);
        const float length = track->space.getMainLength();
        // Lap distance wraps at the line, so a centre a hair behind it reads as almost a full lap.
        // On a 500 m lap a distance of 499.98 gives min(499.98, 0.02) = 0.02 and passes.
        EXPECT_LT(std::fmin(distance, length - distance), 0.05f) << "at lap distance 0";
        QeMatrix4 start;
        ASSERT_TRUE(track->space.getTransformAtDistance(&start, 0.0f, nullptr));
        // Height is measured along the road's own up vector, row 1 of the start transform, and not
        // along world y, so a sloping or banked start does not distort it.
        const float lift = (centre.x - start.row[3].x) * start.row[1].x + (centre.y - start.row[3].y) * start.row[1].y +
                           (centre.z - start.row[3].z) * start.row[1].z;
        EXPECT_NEAR(lift, qetool::TrackRenderLayout::kStartLineLift, 0.01f) << "just above the road";
        // The sum of the x and z differences between the first two vertices, which must therefore
        // be the ends of one long side. It equals the distance when the line runs along an axis
        // and is larger on a diagonal: 16 m at 45 degrees gives about 22.6.
        const float spread = std::fabs(line->vertices[1].position[0] - line->vertices[0].position[0]) +
                             std::fabs(line->vertices[1].position[2] - line->vertices[0].position[2]);
        EXPECT_GT(spread, 15.0f) << "across the whole road";
    }
}

TEST(TrackRender, ThePlainLiesUnderTheWholeGround)
{
    auto track = buildDataTrack("oval.xml");
    const qetool::TrackGroundMesh ground = qetool::buildTrackGroundMesh(track->space);
    std::vector<qetool::TrackRenderPart> parts;
    std::string error;
    ASSERT_TRUE(qetool::buildTrackRenderParts(track->space, &parts, &error)) << error;
    const qetool::TrackRenderPart* terrain = findPart(parts, "terrain");
    ASSERT_NE(terrain, nullptr);
    // The limits start far outside the track so that the first vertex replaces them. Index 0 of
    // plainLo and plainHi holds x, index 1 holds z.
    float lowestGround = 1e9f, plain = 1e9f, plainLo[2] = {1e9f, 1e9f}, plainHi[2] = {-1e9f, -1e9f};
    for (const qetool::TrackGroundVertex& v : ground.vertices)
        lowestGround = std::fmin(lowestGround, v.position.y);
    for (const qetool::TrackRenderVertex& v : terrain->vertices) {
        plain = std::fmin(plain, v.position[1]);
        plainLo[0] = std::fmin(plainLo[0], v.position[0]);
        plainLo[1] = std::fmin(plainLo[1], v.position[2]);
        plainHi[0] = std::fmax(plainHi[0], v.position[0]);
        plainHi[1] = std::fmax(plainHi[1], v.position[2]);
    }
    EXPECT_LT(plain, lowestGround);
    // The comparisons are strict, so the plain's bounds must reach past the outermost ground
    // vertices on all four sides.
    for (const qetool::TrackGroundVertex& v : ground.vertices) {
        ASSERT_GT(v.position.x, plainLo[0]);
        ASSERT_LT(v.position.x, plainHi[0]);
        ASSERT_GT(v.position.z, plainLo[1]);
        ASSERT_LT(v.position.z, plainHi[1]);
    }
}

TEST(TrackRender, EveryListedAssetIsWrittenAndNamed)
{
    const std::string names = qetest::readFile(qetest::sourceDir() + "/data/system/asset_names.xml");
    for (const char* track : {"oval", "figure8"}) {
        SCOPED_TRACE(track);
        auto built = buildDataTrack((std::string(track) + ".xml").c_str());
        std::vector<qetool::TrackRenderFile> files;
        std::string error;
        ASSERT_TRUE(qetool::writeTrackRender(built->space, track, &files, &error)) << error;
        // Paths are gathered first because the entries refer to files by path, in no assumed
        // order.
        std::set<std::string> written;
        for (const qetool::TrackRenderFile& f : files) {
            EXPECT_FALSE(f.bytes.empty()) << f.path;
            written.insert(f.path);
        }
        // Entries whose temp path starts with render/ (rfind at position 0 tests the prefix) or
        // whose type is RNTY are not expected among the written files, but their names are still
        // checked below.
        for (const qetool::TrackRenderEntry& e : qetool::trackRenderEntries(track)) {
            // The material types and the environment's materials are qe_assetc's.
            if (std::string(e.type) != "RNTY" && e.temp.rfind("render/", 0) != 0) {
                EXPECT_EQ(written.count(e.temp), 1u) << e.temp;
                // An entry with an empty data path has no second file to look for.
                if (!e.data.empty()) {
                    EXPECT_EQ(written.count(e.data), 1u) << e.data;
                }
            }
            char row[256];
            // The closing quote is part of the search, so a longer name that merely begins with
            // this uri does not count as a match.
            snprintf(row, sizeof(row), "name=\"%s\"", e.uri.c_str());
            EXPECT_NE(names.find(row), std::string::npos) << e.uri;
        }
    }
    // A space without volumes has nothing to draw, so writing must fail and give a reason.
    game::TrackSpace empty(qeGetSystemPool(), 0);
    std::vector<qetool::TrackRenderFile> files;
    std::string error;
    EXPECT_FALSE(qetool::writeTrackRender(empty, "none", &files, &error));
    EXPECT_FALSE(error.empty());
}
