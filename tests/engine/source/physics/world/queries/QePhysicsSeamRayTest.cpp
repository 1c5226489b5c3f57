// Rays onto the seams of a flat grid floor, on every ground kind: down a cell border shared by
// two triangles, onto a vertex shared by up to six, along a cell's diagonal, on the tree's split
// lines, and slanting within a seam's vertical plane; and the same rays through the static ground
// grid over a floor cut into tiles, where the middle lines are also tile borders; and rays down
// seams at track coordinates, where a point on a diagonal is only the float nearest the edge. A floor has no gaps, so every ray hits,
// at the fraction where it meets the floor, with the floor's normal.
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMeshes.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The rays in kRays run between y 1.5 and -0.5, so this height is their middle: (1.5 - 0.5) / 2 =
// 0.5. A change here also moves the fraction that the checks expect.
constexpr float kFloorHeight = 0.5f;

// 8 x 8 cells of 1 m from (0, 0), two triangles each, at kFloorHeight.
qetool::GroundSource gridFloor()
{
    // A 9 x 9 grid of vertices needs 81 heights but bounds only 8 x 8 = 64 cells, so the two
    // vectors differ in size.
    qetool::GroundSource s = qetool::heightfieldSource(9, 9, 1.0f, 0.0f, 0.0f, std::vector<float>(81, kFloorHeight),
                                                       std::vector<uint32_t>(64, 0));
    s.materials = {qetest::code("TRAK")};
    return s;
}

// The floor built as one block of a ground kind; `geometry` reads `bytes`.
struct GroundFloor {
    // Declared before `geometry` so that it is destroyed after it. Returning the struct by value
    // is fine too, since a moved vector keeps its heap buffer and the address that `geometry` was
    // given stays good.
    std::vector<uint8_t> bytes;
    std::unique_ptr<QePhysicsGeometry> geometry;
};

// Builds only the first tile that cutGroundTiles returns, so the source has to come as a single
// tile; a tileSize that cuts the floor would leave the rest of it out.
GroundFloor quadTreeFloor(const qetool::GroundSource& source)
{
    GroundFloor f;
    const std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(source);
    std::string error;
    EXPECT_TRUE(qetool::buildQuadTreeBlock(source, tiles[0], &f.bytes, &error)) << error;
    // The block is checked against its size first, because the constructor below gets a bare
    // pointer and no length.
    EXPECT_EQ(qePhysicsCheckQuadTreeData(f.bytes.data(), uint32_t(f.bytes.size())), QE_OK);
    f.geometry = std::make_unique<VCQuadTree>(QePhysicsGeomDesc(), nullptr, f.bytes.data());
    return f;
}

// Takes the same steps as quadTreeFloor, with the same need for a source that makes a single tile.
GroundFloor kdTreeFloor(const qetool::GroundSource& source)
{
    GroundFloor f;
    const std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(source);
    std::string error;
    EXPECT_TRUE(qetool::buildKdTreeBlock(source, tiles[0], &f.bytes, &error)) << error;
    f.geometry = std::make_unique<KdTree>(QePhysicsGeomDesc(), nullptr, f.bytes.data());
    return f;
}

// A segment, not an endless ray: the fraction counts from 0 at `from` to 1 at `to`. `what` names
// the seam in failure messages.
struct Ray {
    const char* what;
    float fromX, fromY, fromZ;
    float toX, toY, toZ;
};

QeVector4 point(float x, float y, float z)
{
    return QeVector4{x, y, z, 1.0f};
}

// Every ray crosses the floor height at fraction 0.5.
const Ray kRays[] = {
    {"down a cell border across X", 3.0f, 1.5f, 2.5f, 3.0f, -0.5f, 2.5f},
    {"down a cell border across Z", 2.5f, 1.5f, 3.0f, 2.5f, -0.5f, 3.0f},
    {"down the middle split line", 4.0f, 1.5f, 1.5f, 4.0f, -0.5f, 1.5f},
    {"down the other middle split line", 6.5f, 1.5f, 4.0f, 6.5f, -0.5f, 4.0f},
    {"down a quarter split line", 2.0f, 1.5f, 5.25f, 2.0f, -0.5f, 5.25f},
    {"onto a vertex", 3.0f, 1.5f, 5.0f, 3.0f, -0.5f, 5.0f},
    {"onto the middle vertex", 4.0f, 1.5f, 4.0f, 4.0f, -0.5f, 4.0f},
    {"onto a quarter vertex", 2.0f, 1.5f, 6.0f, 2.0f, -0.5f, 6.0f},
    {"onto a diagonal rising in X and Z", 2.25f, 1.5f, 2.25f, 2.25f, -0.5f, 2.25f},
    {"onto a diagonal falling in Z", 2.25f, 1.5f, 2.75f, 2.25f, -0.5f, 2.75f},
    {"onto a diagonal on a split line's side", 3.5f, 1.5f, 4.5f, 3.5f, -0.5f, 4.5f},
    {"slanting within a border's plane", 3.0f, 1.5f, 1.5f, 3.0f, -0.5f, 3.5f},
    {"slanting within the middle split's plane", 0.5f, 1.5f, 4.0f, 2.5f, -0.5f, 4.0f},
    {"slanting along a diagonal", 1.25f, 1.5f, 1.25f, 3.25f, -0.5f, 3.25f},
    {"slanting onto a vertex", 1.0f, 1.5f, 2.0f, 3.0f, -0.5f, 4.0f},
    {"up a cell border from below", 5.0f, -0.5f, 6.5f, 5.0f, 1.5f, 6.5f},
    {"up onto a vertex from below", 6.0f, -0.5f, 2.0f, 6.0f, 1.5f, 2.0f},
};

// Cuts and registers the floor as tiles, then casts through the registry instead of at one
// geometry. A failed ASSERT leaves only this helper, so the caller still goes on to its next kind.
// The registry is declared last and is therefore destroyed before the terrain, pool and world.
void expectEveryRayHitsTheTiles(const qetool::GroundSource& tiled, bool kd, const char* kind)
{
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    qetest::TestTerrain terrain;
    std::string error;
    ASSERT_TRUE(terrain.build(*w.world, tiled, kd, 0.0f, &error)) << kind << ": " << error;
    // An 8 m floor in 4 m tiles gives 2 x 2. Any other count would mean that the borders are not
    // on the middle lines, and the rays there would test no tile seam.
    ASSERT_EQ(terrain.grounds.size(), 4u) << kind;
    QeGroundRegistry registry;
    ASSERT_EQ(terrain.registerIn(registry, pool, 0), QE_OK) << kind;
    for (const Ray& r : kRays) {
        QeVector4 normal = {};
        // Starts outside 0 to 1, so a hit that leaves the fraction unwritten fails the check
        // below.
        float fraction = -1.0f;
        QePhysicsMaterial* material = nullptr;
        const QePhysicsGeom* hit = registry.rayCast(point(r.fromX, r.fromY, r.fromZ), point(r.toX, r.toY, r.toZ),
                                                    &normal, &fraction, &material);
        EXPECT_NE(hit, nullptr) << kind << ": " << r.what;
        // A miss is recorded and the loop moves on, so one bad seam does not hide the results of
        // the others.
        if (hit == nullptr)
            continue;
        EXPECT_NEAR(fraction, 0.5f, 1e-4f) << kind << ": " << r.what;
        // The sign is left open because the table also holds rays from below. For a unit normal, a
        // y of 1 in size leaves nothing for x and z.
        EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-5f) << kind << ": " << r.what;
    }
}

void expectEveryRayHits(const QePhysicsGeometry& geometry, const char* kind)
{
    for (const Ray& r : kRays) {
        QeVector4 normal = {};
        float fraction = -1.0f, depth = -1.0f;
        QePhysicsMaterial* material = nullptr;
        // The cast is picked from a table by the geometry's own kind, which lets one loop serve
        // the quad tree, the kd-tree and the mesh.
        const bool hit = qePhysicsKindRayCast[geometry.kind](geometry, point(r.fromX, r.fromY, r.fromZ),
                                                                  point(r.toX, r.toY, r.toZ), &normal, &fraction,
                                                                  &depth, &material);
        EXPECT_TRUE(hit) << kind << ": " << r.what;
        if (!hit)
            continue;
        EXPECT_NEAR(fraction, 0.5f, 1e-4f) << kind << ": " << r.what;
        EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-5f) << kind << ": " << r.what;
    }
}

} // namespace

TEST(QePhysicsSeamRay, EveryRayOntoAFlatFloorHitsWhateverSeamItMeets)
{
    GroundFloor quad = quadTreeFloor(gridFloor());
    ASSERT_NE(quad.geometry, nullptr);
    expectEveryRayHits(*quad.geometry, "quad tree");

    GroundFloor kd = kdTreeFloor(gridFloor());
    ASSERT_NE(kd.geometry, nullptr);
    expectEveryRayHits(*kd.geometry, "kd-tree");

    qetest::BodyWorld w;
    qetest::TestMesh grid = qetest::gridMesh(8);
    // The heights are set before make is called, so the mesh is built level with the other two
    // floors.
    for (QeVector4& v : grid.vertices)
        v.y = kFloorHeight;
    QePhysicsGeom* mesh = grid.make(*w.world);
    ASSERT_NE(mesh, nullptr);
    expectEveryRayHits(*mesh->geometry, "mesh");
    w->destroyObject(mesh);
}

TEST(QePhysicsSeamRay, EveryRayThroughTheGroundGridHitsOnTileBordersToo)
{
    qetool::GroundSource tiled = gridFloor();
    // Puts the tile borders at x = 4 and z = 4, so the ray onto the middle vertex lands where four
    // tiles meet.
    tiled.tileSize = 4.0f;
    expectEveryRayHitsTheTiles(tiled, false, "quad-tree tiles");
    expectEveryRayHitsTheTiles(tiled, true, "kd-tree tiles");
}


// Points on a 12 x 12 floor of 2.5366 m cells from (-150.3, -101.7): down cell borders and both
// diagonals at pseudo-random places, 2000 of each, from a fixed seed.
TEST(QePhysicsSeamRay, RaysDownSeamsAtTrackCoordinatesAllHit)
{
    const float cell = 2.5366f, x0 = -150.3f, z0 = -101.7f;
    const uint32_t n = 13;
    qetool::GroundSource source = qetool::heightfieldSource(n, n, cell, x0, z0, std::vector<float>(n * n, 0.0f),
                                                            std::vector<uint32_t>((n - 1) * (n - 1), 0));
    source.materials = {qetest::code("TRAK")};
    qetest::BodyWorld w;
    // gridMesh counts cells while heightfieldSource counts vertices, hence n - 1 here.
    qetest::TestMesh grid = qetest::gridMesh(n - 1);
    for (QeVector4& v : grid.vertices) {
        // The same formula places the ray points below, so both go through the same float
        // rounding.
        v.x = x0 + cell * v.x;
        v.z = z0 + cell * v.z;
    }
    QePhysicsGeom* mesh = grid.make(*w.world);
    ASSERT_NE(mesh, nullptr);
    GroundFloor quad = quadTreeFloor(source), kd = kdTreeFloor(source);
    const struct {
        const char* kind;
        const QePhysicsGeometry* geometry;
    } grounds[] = {{"quad tree", quad.geometry.get()}, {"kd-tree", kd.geometry.get()}, {"mesh", mesh->geometry}};
    enum Seam { AcrossX, AcrossZ, Rising, Falling, SeamCount };
    const char* const seamNames[SeamCount] = {"border across X", "border across Z", "rising diagonal", "falling diagonal"};
    for (const auto& ground : grounds) {
        // The seed restarts for each ground, so all three get the same points and their misses can
        // be compared.
        uint32_t seed = 12345, misses[SeamCount] = {};
        auto next = [&seed]() {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every platform.
            seed = seed * 1664525u + 1013904223u;
            // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1.
            // Converting all 32 bits could round up to 1.
            return float(seed >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 2000 * SeamCount; ++i) {
            const Seam seam = Seam(i % SeamCount);
            // With n = 13 the cell index runs from 1 to 10, which keeps the points off the outer
            // ring of cells.
            const float cx = float(1 + int(next() * float(n - 3))), cz = float(1 + int(next() * float(n - 3)));
            const float t = next();
            const float gx = seam == AcrossX ? cx : cx + t;
            // With cx = 3, cz = 5 and t = 0.25, the rising diagonal gives (3.25, 5.25) and the
            // falling one (3.25, 5.75). A border seam keeps one coordinate whole and lets t slide
            // the other.
            const float gz = seam == AcrossZ ? cz : seam == Falling ? cz + 1.0f - t : cz + t;
            const float px = x0 + cell * gx, pz = z0 + cell * gz;
            QeVector4 normal;
            float fraction = -1.0f, depth = 0.0f;
            QePhysicsMaterial* material = nullptr;
            // Only hit or miss counts here; the normal, fraction and depth are not read.
            if (!qePhysicsKindRayCast[ground.geometry->kind](*ground.geometry, point(px, 1.0f, pz), point(px, -1.0f, pz),
                                                             &normal, &fraction, &depth, &material))
                ++misses[seam];
        }
        // Misses are summed per seam, so a failure gives one line with a count rather than one for
        // each ray.
        for (int seam = 0; seam < SeamCount; ++seam)
            EXPECT_EQ(misses[seam], 0u) << ground.kind << ": " << seamNames[seam];
    }
    w->destroyObject(mesh);
}
