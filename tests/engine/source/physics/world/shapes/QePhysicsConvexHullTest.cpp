// Convex hulls: the in-memory builder's adjacency and its refusals, binding (outward normals,
// nothing else changed), stored blocks checked and converted without being written, a table of
// malformed blocks, and the hull builder tool's mass values against the equal box.
#include "physics/world/shapes/QePhysicsConvexHull.h"

#include "engine/source/physics/world/shapes/QePhysicsShapeKinds.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

const QeVector4 TETRA[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
// Mixed winding: the first two face out, the last two face in.
const uint32_t TETRA_TRIANGLES[12] = {0, 2, 1, 0, 1, 3, 0, 2, 3, 1, 2, 3};

// The pool is declared before the world, so it exists when the world is built and outlives it. The
// destructor destroys the world first and then counts live allocations, which makes a leak in a
// test using this struct show up as a failure.
struct World {
    World() { world = std::make_unique<QePhysicsWorld>(qetest::physicsDesc(pool)); }
    ~World()
    {
        world.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QePhysicsWorld* operator->() { return world.get(); }
    QeTestPool pool;
    std::unique_ptr<QePhysicsWorld> world;
};

std::vector<uint8_t> toolBlock(const char* name)
{
    return qetest::toolHullBlock(name);
}

// Copying the bytes avoids an unaligned or wrongly typed read. There is no range check, so the
// caller keeps at + 4 within the block.
uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void setWord(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// Null passes through, so a refused creation reaches the test's own null check. The cast is
// unchecked: g must hold a convex geometry.
QePhysicsGeomConvex* convexOf(QePhysicsGeom* g)
{
    return g != nullptr ? static_cast<QePhysicsGeomConvex*>(g->geometry) : nullptr;
}

} // namespace

TEST(QePhysicsHullBuilder, TetrahedronHasThreeFacesAndNeighboursPerVertexAndOutwardNormals)
{
    World w;
    uint32_t size = 0;
    QePhysicsHull* hull = qePhysicsBuildMeshData(w.pool, TETRA, 4, TETRA_TRIANGLES, 4, &size);
    ASSERT_NE(hull, nullptr);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(hull->levelCount, 1u);
    // The builder stores a volume of 1 and a plain diagonal inertia, not the values of this
    // tetrahedron, whose volume is 1/6.
    EXPECT_EQ(hull->volume, 1.0f);
    EXPECT_EQ(hull->unitInertia.row[1].y, 1.0f);
    EXPECT_EQ(hull->unitInertia.row[0].y, 0.0f);
    // The smallest coordinate is 0 on each axis, so the least of the six magnitudes is 0.
    EXPECT_EQ(hull->innerRadius, 0.0f) << "the smallest of the extremes' magnitudes";
    // A tetrahedron's vertex belongs to three of the four faces and is joined to the three other
    // vertices.
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(hull->vertices[v].faceRefCount, 3u) << v;
        EXPECT_EQ(hull->vertices[v].levels[0].neighbourCount, 3u) << v;
    }
    QePhysicsConvexDesc desc;
    desc.hull = hull;
    QePhysicsGeom* g = w->createConvexShared(desc);
    ASSERT_NE(g, nullptr);
    QeVector4 centroid{0.25f, 0.25f, 0.25f, 1.0f};
    // The normals are read after the geometry is created, since that is what binds the hull.
    // Triangle (0, 2, 3) winds towards +X, into the solid, so its stored normal must come out as
    // -X. A vertex of the face minus the centroid serves as the outward direction.
    for (uint32_t f = 0; f < 4; ++f) {
        const QePhysicsHullFace& face = hull->faces[f];
        QeVector4 out = qeVec4Subtract(hull->vertices[face.index[0]].position, centroid);
        EXPECT_GT(qeVec3Dot(face.normal, out), 0.0f) << f;
        EXPECT_NEAR(qeVec3Length(face.normal), 1.0f, 1e-6f) << f;
    }
    // The geometry shares this hull without owning it. It goes first, while its hull still exists,
    // and the test then frees the hull itself.
    w->destroyObject(g);
    w.pool.deallocate(hull);
}

TEST(QePhysicsHullBuilder, BindingAgainRecomputesNormalsAndChangesNothingElse)
{
    World w;
    uint32_t size = 0;
    QePhysicsHull* hull = qePhysicsBuildMeshData(w.pool, TETRA, 4, TETRA_TRIANGLES, 4, &size);
    ASSERT_NE(hull, nullptr);
    QePhysicsConvexDesc desc;
    desc.hull = hull;
    QePhysicsGeom* g = w->createConvexShared(desc);
    ASSERT_NE(g, nullptr);
    // The copy is taken after the first binding, so it already holds finished normals. One normal
    // is then spoiled and the hull bound again through the same geometry; equal bytes over the
    // whole size show that the normal was restored and no other field moved.
    std::vector<uint8_t> bound(reinterpret_cast<uint8_t*>(hull), reinterpret_cast<uint8_t*>(hull) + size);
    hull->faces[2].normal = QeVector4{9, 9, 9, 0};
    EXPECT_EQ(w->createConvexShared(desc, g), g);
    EXPECT_EQ(std::memcmp(bound.data(), hull, size), 0);
    w->destroyObject(g);
    w.pool.deallocate(hull);
}

TEST(QePhysicsHullBuilder, RefusesBadIndicesAndTooManyEdges)
{
    World w;
    int32_t live = w.pool.getLiveCount();
    uint32_t size = 0;
    const uint32_t outOfRange[3] = {0, 1, 4};
    EXPECT_EQ(qePhysicsBuildMeshData(w.pool, TETRA, 4, outOfRange, 1, &size), nullptr);
    EXPECT_EQ(qePhysicsBuildMeshData(w.pool, TETRA, 0, TETRA_TRIANGLES, 0, &size), nullptr);
    // Twelve vertices, every pair joined: 132 neighbour references, the area holds 120.
    std::vector<QeVector4> points(12);
    for (uint32_t i = 0; i < 12; ++i)
        points[i] = QeVector4{std::cos(float(i)), std::sin(float(i)), float(i) * 0.1f, 1.0f};
    // Vertex 0 with each pair of the other eleven gives 55 triangles. Together they contain all 66
    // edges, and each edge counts once from either end, hence 132.
    std::vector<uint32_t> all;
    for (uint32_t i = 1; i < 12; ++i)
        for (uint32_t j = i + 1; j < 12; ++j)
            all.insert(all.end(), {0, i, j});
    EXPECT_EQ(qePhysicsBuildMeshData(w.pool, points.data(), 12, all.data(), uint32_t(all.size() / 3), &size),
              nullptr);
    EXPECT_EQ(w.pool.getLiveCount(), live) << "a refused build frees what it took";
}

TEST(QePhysicsHullBlock, StoredBlockIsConvertedAndNeverWritten)
{
    World w;
    std::vector<uint8_t> block = toolBlock("cube.txt");
    block.resize(block.size() + 8, 0); // a size that is not a multiple of 16
    std::vector<uint8_t> before = block;
    QePhysicsConvexDesc desc;
    desc.hullData = block.data();
    desc.hullDataSize = uint32_t(block.size());
    QePhysicsGeomConvex* a = convexOf(w->createConvexShared(desc));
    QePhysicsGeomConvex* b = convexOf(w->createConvexShared(desc));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(block, before);
    // The size is rounded up to a multiple of 16: 1000 would become 1008, and a size already a
    // multiple would stay.
    EXPECT_EQ(a->hullDataSize, (uint32_t(block.size()) + 15u) & ~15u);
    EXPECT_NE(a->hull, b->hull) << "each geometry keeps its own native hull";
    ASSERT_EQ(a->hull->vertexCount, 8u);
    ASSERT_EQ(a->hull->faceCount, 12u);
    for (uint32_t f = 0; f < 12; ++f) {
        EXPECT_EQ(std::memcmp(&a->hull->faces[f], &b->hull->faces[f], sizeof(QePhysicsHullFace)), 0);
        const QePhysicsHullFace& face = a->hull->faces[f];
        // The cube is centred on the origin, so a vertex position can stand for the outward
        // direction.
        EXPECT_GT(qeVec3Dot(face.normal, a->hull->vertices[face.index[0]].position), 0.0f);
    }
    for (uint32_t v = 0; v < 8; ++v) {
        const QePhysicsHullVertex& vertex = a->hull->vertices[v];
        EXPECT_NEAR(std::fabs(vertex.position.x), 0.5f, 1e-6f);
        EXPECT_GE(vertex.levels[0].neighbourCount, 3u);
        // In the native hull these references are plain indices, while the stored block holds byte
        // offsets, so a value of 8 or more here would mean a reference was left unconverted.
        for (uint32_t i = 0; i < vertex.levels[0].neighbourCount; ++i)
            EXPECT_LT(vertex.levels[0].neighbours[i], 8u);
        for (uint32_t i = 0; i < vertex.faceRefCount; ++i)
            EXPECT_LT(vertex.faceRefs[i], 12u);
    }
    // No hull is freed here, unlike after the in-memory builder: the converted copies have to go
    // with their geometries, or the pool count at the end of the test is not 0.
    w->destroyObject(a->handle);
    w->destroyObject(b->handle);
}

TEST(QePhysicsHullBlock, ToolCubeHasTheEqualBoxsMassValues)
{
    World w;
    std::vector<uint8_t> block = toolBlock("cube.txt");
    QePhysicsConvexDesc desc;
    desc.hullData = block.data();
    desc.hullDataSize = uint32_t(block.size());
    // Both margins are set to 0 so that the bare unit cube and the bare box are compared.
    desc.geom.margin = 0.0f;
    QePhysicsGeomConvex* hull = convexOf(w->createConvexShared(desc));
    QePhysicsBoxDesc boxDesc;
    boxDesc.halfExtents = QeVector4{0.5f, 0.5f, 0.5f, 0};
    boxDesc.geom.margin = 0.0f;
    QePhysicsGeometry* box = w->createBox(boxDesc)->geometry;
    ASSERT_NE(hull, nullptr);
    EXPECT_NEAR(hull->getMass(1.0f), box->getMass(1.0f), 1e-4f);
    EXPECT_NEAR(hull->getMinExtent(), box->getMinExtent(), 1e-4f);
    QeMatrix4 ih, ib;
    // For a unit cube of mass 1 the diagonal is (1 + 1) / 12, about 0.1667, on each axis.
    hull->getInertia(1.0f, &ih);
    box->getInertia(1.0f, &ib);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((&ih.row[r].x)[c], (&ib.row[r].x)[c], 1e-4f) << r << "," << c;
    w->destroyObject(hull->handle);
    w->destroyObject(box->handle);
}

TEST(QePhysicsHullBlock, ToolBuildsEverySamplePointSet)
{
    struct Case { const char* name; uint32_t vertices; uint32_t faces; };
    // A vertex count of 0 marks a set without fixed counts, which is held to the general rules
    // alone.
    const Case cases[] = {{"cube.txt", 8, 12}, {"icosahedron.txt", 12, 20}, {"cloud64.txt", 0, 0}};
    World w;
    for (const Case& c : cases) {
        std::vector<uint8_t> block = toolBlock(c.name);
        QePhysicsHull* hull = nullptr;
        ASSERT_EQ(qePhysicsHullFromBlock(w.pool, block.data(), uint32_t(block.size()), &hull), QE_OK) << c.name;
        if (c.vertices != 0) {
            EXPECT_EQ(hull->vertexCount, c.vertices) << c.name;
            EXPECT_EQ(hull->faceCount, c.faces) << c.name;
        }
        // With triangles alone 3F = 2E, and V - E + F = 2 then gives F = 2V - 4: 12 for the cube's
        // 8 vertices, 20 for the icosahedron's 12.
        EXPECT_EQ(hull->faceCount, 2 * hull->vertexCount - 4) << c.name << ": a closed triangulated hull";
        EXPECT_GT(hull->volume, 0.0f);
        EXPECT_GT(hull->innerRadius, 0.0f);
        w.pool.deallocate(hull);
    }
}

TEST(QePhysicsHullBlock, MalformedBlocksAreRefused)
{
    const std::vector<uint8_t> good = toolBlock("cube.txt");
    // Offsets are taken from the good block, so the table follows its layout. They count bytes
    // from the start of the block: the header leads to vertices and faces, a vertex to its levels
    // and face references, and a level to its neighbour list.
    const uint32_t vertexAt = word(good, 0x54), faceAt = word(good, 0x58);
    const uint32_t levelAt = word(good, vertexAt + 0x10), refsAt = word(good, vertexAt + 0x18);
    const uint32_t listAt = word(good, levelAt + 4);
    const float nan = std::nanf("");
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    struct Case { const char* what; size_t at; uint32_t value; };
    // Each case spoils one word. Several sit right at a limit: index 8 with eight vertices, or
    // faceAt + 12 * 32, one record past the twelve faces. Others would wrap in 32 bits: 0x10000000
    // vertices of 32 bytes make 0x200000000 bytes, whose low 32 bits are 0, so a size check on a
    // 32-bit product would let them through.
    const Case cases[] = {
        {"vertex count beyond the block", 0x00, 0x10000000u},
        {"no vertices", 0x00, 0},
        {"face count beyond the block", 0x04, 0x01000000u},
        {"level count beyond the block", 0x08, 0x40000000u},
        {"no neighbour levels", 0x08, 0},
        {"already bound", 0x0c, 1},
        {"inertia not finite", 0x14, nanBits},
        {"volume not finite", 0x50, nanBits},
        {"negative volume", 0x50, 0xbf800000u},
        {"vertices missing", 0x54, 0},
        {"vertices misaligned", 0x54, vertexAt + 4},
        {"vertices inside the header", 0x54, 16},
        {"vertices past the end", 0x54, uint32_t(good.size()) - 16},
        {"faces missing with faces counted", 0x58, 0},
        {"faces past the end", 0x58, uint32_t(good.size())},
        {"face vertex index out of range", faceAt + 0x10, 8},
        {"position not finite", vertexAt + 4, nanBits},
        {"levels outside the block", vertexAt + 0x10, 0xFFFFFFF0u},
        {"face references past the end", vertexAt + 0x14, 0x4000000u},
        {"face references missing", vertexAt + 0x18, 0},
        {"face reference between records", refsAt, faceAt + 4},
        {"face reference past the faces", refsAt, faceAt + 12 * 32},
        {"face reference into the vertices", refsAt, vertexAt},
        {"neighbour count past the end", levelAt, 0x4000000u},
        {"neighbour list missing", levelAt + 4, 0},
        {"neighbour reference between records", listAt, vertexAt + 8},
        {"neighbour reference past the vertices", listAt, vertexAt + 8 * 32},
    };
    QeTestPool pool;
    for (const Case& c : cases) {
        // A fresh copy keeps the damage of one case out of the next.
        std::vector<uint8_t> block = good;
        setWord(block, c.at, c.value);
        QePhysicsHull* hull = nullptr;
        EXPECT_EQ(qePhysicsHullFromBlock(pool, block.data(), uint32_t(block.size()), &hull), QE_EINVAL) << c.what;
        EXPECT_EQ(hull, nullptr) << c.what;
    }
    QePhysicsHull* hull = nullptr;
    EXPECT_EQ(qePhysicsHullFromBlock(pool, good.data(), 95, &hull), QE_EINVAL) << "shorter than the header";
    EXPECT_EQ(qePhysicsHullFromBlock(pool, good.data(), uint32_t(good.size()) - 16, &hull), QE_EINVAL)
        << "lists cut off";
    // Every vertex's level naming one shared list: more references than the block has words.
    std::vector<uint8_t> shared = good;
    // Each list fits the block when taken alone, and the words are filled with the valid offset of
    // vertex 0, so checks on single lists and references pass. Face references are emptied to keep
    // them out of it. What remains wrong is the sum over eight vertices, which has to be limited
    // as a whole.
    for (uint32_t v = 0; v < 8; ++v) {
        setWord(shared, vertexAt + 32 * v + 0x14, 0);
        setWord(shared, levelAt + 16 * v, uint32_t(shared.size() - listAt) / 4 - 1);
        setWord(shared, levelAt + 16 * v + 4, listAt);
    }
    for (uint32_t at = listAt; at + 4 <= shared.size(); at += 4)
        setWord(shared, at, vertexAt);
    EXPECT_EQ(qePhysicsHullFromBlock(pool, shared.data(), uint32_t(shared.size()), &hull), QE_EINVAL)
        << "lists that overlap";
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePhysicsHullBlock, AFailedBlockMakesNoGeometryAndCode22)
{
    World w;
    std::vector<uint8_t> block = toolBlock("cube.txt");
    setWord(block, 0x58, 0);
    QePhysicsConvexDesc desc;
    desc.hullData = block.data();
    desc.hullDataSize = uint32_t(block.size());
    // The scope must exist before the call whose error code it reports.
    QeErrnoScope scope;
    EXPECT_EQ(w->createConvexShared(desc), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    // The refusal must also leave no geometry behind in the pool.
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), 0u);
}
