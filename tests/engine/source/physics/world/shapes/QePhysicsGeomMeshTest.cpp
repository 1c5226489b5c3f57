// Triangle meshes: preparation (edge refinement, refusals, limits), the bounding-sphere tree,
// the mesh's segment cast and ray interval, the triangle/triangle segment, bounds, and world
// ray casts that meet a mesh as they meet an equal box.
#include "physics/world/shapes/QePhysicsGeomMesh.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMeshes.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

using namespace qevo;
using qetest::BodyWorld;
using qetest::TestMesh;

namespace {

// The cast is unchecked, so the handle must come from a triangle mesh. The tests use the result to
// reach the prepared arrays and the tree, which the handle itself does not show.
const QePhysicsGeomMesh& meshOf(QePhysicsGeom* handle)
{
    return *static_cast<const QePhysicsGeomMesh*>(handle->geometry);
}

// Copies the index triples out so that one comparison covers the whole list: the order of the
// triangles, their winding and their number.
std::vector<uint32_t> trianglesOf(const QePhysicsGeomMesh& m)
{
    return std::vector<uint32_t>(m.data.triangles, m.data.triangles + 3 * m.data.triangleCount);
}

// Every node's sphere holds the vertices below it, and every triangle sits in exactly one node.
void checkTree(const QePhysicsGeomMesh& m)
{
    // Keyed by the address of a triangle's first index inside the mesh's own array, not by its
    // vertex numbers. Two triangles with the same corners stay distinct, and a triangle kept by
    // two nodes shows up as a count of two.
    std::multiset<const uint32_t*> kept;
    std::vector<const QePhysicsMeshTreeNode*> parents;
    // A function object rather than a lambda, because the walk calls itself for both children. It
    // carries the path from the root, so each triangle is tested against every sphere above it and
    // not just the one of the node that holds it.
    struct Walk {
        const QePhysicsGeomMesh& m;
        std::multiset<const uint32_t*>& kept;
        void operator()(const QePhysicsMeshTreeNode* n, std::vector<const QePhysicsMeshTreeNode*>& up)
        {
            if (n == nullptr)
                return;
            // Pushed before the triangle is looked at, so a node's own sphere is tested too. The
            // matching pop at the end gives the sibling branch the path as it was.
            up.push_back(n);
            if (n->triangle != nullptr) {
                kept.insert(n->triangle);
                for (int k = 0; k < 3; ++k)
                    for (const QePhysicsMeshTreeNode* a : up) {
                        QeVector4 d = qeVec4Subtract(m.data.vertices[n->triangle[k]], a->centre);
                        // The relative part allows for rounding on large spheres and the absolute
                        // part for spheres of almost no radius: a radius of 10 may be passed by
                        // about 0.001.
                        EXPECT_LE(qeVec3Length(d), a->radius * 1.0001f + 1e-6f);
                    }
            }
            (*this)(n->left, up);
            (*this)(n->right, up);
            up.pop_back();
        }
    } walk{m, kept};
    walk(m.root(), parents);
    // The total and the single count per triangle work together: with as many entries as triangles
    // and each triangle present once, no node can hold a foreign pointer or a repeat.
    ASSERT_EQ(kept.size(), m.data.triangleCount);
    for (uint32_t i = 0; i < m.data.triangleCount; ++i)
        EXPECT_EQ(kept.count(&m.data.triangles[3 * i]), 1u) << i;
    // A binary tree with one triangle per leaf needs 2n - 1 nodes, so two triangles give at most
    // three. Fewer is allowed, since an inner node may keep a triangle itself.
    EXPECT_LE(m.data.nodeCount, m.data.triangleCount * 2 - 1);
}

QeMatrix4 at(float x, float y, float z)
{
    return qetest::translation(x, y, z);
}

// A fixed object holding the geometry at the matrix, so it enters the broad phase.
void fix(BodyWorld& w, QePhysicsGeom* g, const QeMatrix4& m)
{
    // The assertion below returns from this helper alone. The calling test carries on after a
    // failure, though the failure is still recorded.
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = g;
    desc.geometryCount = 1;
    desc.worldMatrix = m;
    ASSERT_NE(w->createFixedObject(desc), nullptr);
}

} // namespace

TEST(QePhysicsMeshRefinement, SplitsLongEdgesAtTheirMidpoints)
{
    // The expected triangles are listed in exact order, so a case also pins which half of a split
    // triangle stays in its slot and which is appended.
    struct Case {
        const char* name;
        TestMesh mesh;
        float maxEdge;
        std::vector<uint32_t> triangles; // after refinement
        uint32_t vertexCount;
    };
    // The edge from 1 to 2 is about 1.4142 long, just over the limit of 1.4. Its midpoint becomes
    // vertex 3: slot 0 turns into 0, 3, 2 and the other half, 0, 1, 3, is appended, both with the
    // old winding.
    TestMesh one;
    one.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    one.triangles = {0, 1, 2};
    // The diagonal from 0 to 2 belongs to both triangles. Five vertices after refinement mean its
    // midpoint was made once and shared; a second copy would give six and leave the halves
    // unconnected along the cut.
    TestMesh square;
    square.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    square.triangles = {0, 1, 2, 0, 2, 3};
    // A unit cube's longest edge in this mesh is a face diagonal of about 1.414, under the limit
    // of 2, so the index list has to come back unchanged.
    TestMesh box = qetest::boxMesh(0.5f, 0.5f, 0.5f);
    const Case cases[] = {
        {"within the limit", box, 2.0f, box.triangles, 8},
        {"one slightly long edge", one, 1.4f, {0, 3, 2, 0, 1, 3}, 4},
        {"a shared long edge", square, 1.2f, {0, 1, 4, 4, 2, 3, 4, 1, 2, 0, 4, 3}, 5},
    };
    for (const Case& c : cases) {
        BodyWorld w;
        QePhysicsGeom* g = c.mesh.make(*w.world, c.maxEdge);
        ASSERT_NE(g, nullptr) << c.name;
        const QePhysicsGeomMesh& m = meshOf(g);
        EXPECT_EQ(m.data.vertexCount, c.vertexCount) << c.name;
        EXPECT_EQ(m.data.triangleCount, c.triangles.size() / 3) << c.name;
        EXPECT_EQ(trianglesOf(m), c.triangles) << c.name;
        // New vertices go after the given ones, so the single midpoint of a split case is the last
        // vertex.
        QeVector4 mid = m.data.vertices[c.vertexCount - 1];
        // Eight vertices mark the box, which is not split and so has no midpoint to look at.
        if (c.vertexCount != 8) {
            EXPECT_FLOAT_EQ(mid.x, 0.5f) << c.name;
            EXPECT_FLOAT_EQ(mid.y, 0.5f) << c.name;
        }
        // A midpoint has to be a point like its two ends, so its w must come out as 1 and not as
        // the sum of theirs.
        for (uint32_t i = 0; i < m.data.vertexCount; ++i)
            EXPECT_EQ(m.data.vertices[i].w, 1.0f);
        // The remainder closes the triangle: for e = 2 the edge runs from the third corner back to
        // the first.
        for (uint32_t i = 0; i < m.data.triangleCount; ++i)
            for (int e = 0; e < 3; ++e) {
                const uint32_t* t = &m.data.triangles[3 * i];
                EXPECT_LE(qeVec3Length(qeVec4Subtract(m.data.vertices[t[e]], m.data.vertices[t[(e + 1) % 3]])),
                          c.maxEdge)
                    << c.name;
            }
        checkTree(m);
    }
}

TEST(QePhysicsMeshRefinement, RefusesBadInputWithNullAndTwentyTwo)
{
    TestMesh one;
    one.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    one.triangles = {0, 1, 2};
    // Each case starts from the same good description and spoils one thing, so a refusal can be
    // put down to that change.
    struct Case {
        const char* name;
        void (*change)(QePhysicsTriangleMeshDesc&);
    };
    // These arrays are static because the lambdas below capture nothing and can be plain function
    // pointers; they may name static objects but not locals.
    static const QeVector4 nanVertex[3] = {{0, 0, 0, 1}, {NAN, 0, 0, 1}, {0, 1, 0, 1}};
    // Index 3 is the first one out of range for three vertices, which tests the exact edge of the
    // check.
    static const uint32_t badIndex[3] = {0, 1, 3};
    // Each field of this input is valid alone. The area is 500000 and a triangle with sides of at
    // most 0.5 covers about 0.108, so refinement would need more than four million triangles, and
    // the refusal has to come from the growth.
    static const QeVector4 huge[3] = {{0, 0, 0, 1}, {1000, 0, 0, 1}, {0, 1000, 0, 1}};
    const Case cases[] = {
        {"zero max edge", [](QePhysicsTriangleMeshDesc& d) { d.maxEdgeLength = 0.0f; }},
        {"negative max edge", [](QePhysicsTriangleMeshDesc& d) { d.maxEdgeLength = -1.0f; }},
        {"NaN max edge", [](QePhysicsTriangleMeshDesc& d) { d.maxEdgeLength = NAN; }},
        {"infinite max edge", [](QePhysicsTriangleMeshDesc& d) { d.maxEdgeLength = INFINITY; }},
        {"index beyond the vertices", [](QePhysicsTriangleMeshDesc& d) { d.triangles = badIndex; }},
        {"vertex count below the indices", [](QePhysicsTriangleMeshDesc& d) { d.vertexCount = 2; }},
        {"no vertex array", [](QePhysicsTriangleMeshDesc& d) { d.vertices = nullptr; }},
        {"no triangle array", [](QePhysicsTriangleMeshDesc& d) { d.triangles = nullptr; }},
        {"vertex not finite", [](QePhysicsTriangleMeshDesc& d) { d.vertices = nanVertex; }},
        {"too many triangles",
         [](QePhysicsTriangleMeshDesc& d) { d.triangleCount = QE_PHYSICS_MESH_MOST_TRIANGLES + 1; }},
        {"too many vertices", [](QePhysicsTriangleMeshDesc& d) { d.vertexCount = QE_PHYSICS_MESH_MOST_VERTICES + 1; }},
        {"refinement beyond the limits", [](QePhysicsTriangleMeshDesc& d) {
             d.vertices = huge;
             d.maxEdgeLength = 0.5f;
         }},
    };
    for (const Case& c : cases) {
        BodyWorld w;
        // Taken after the world is built, so its own allocations are part of the baseline.
        // Equality after the refusal means that nothing was left behind, even where refinement had
        // to give up.
        int64_t live = w.pool.getLiveCount();
        QePhysicsTriangleMeshDesc d = one.desc();
        c.change(d);
        QeErrnoScope scope;
        EXPECT_EQ(w->createTriangleMesh(d), nullptr) << c.name;
        EXPECT_EQ(scope.code, QE_EINVAL) << c.name;
        EXPECT_EQ(w.pool.getLiveCount(), live) << c.name;
    }
}

TEST(QePhysicsMeshRefinement, LargeMeshesAreBuiltWithinTheLimits)
{
    BodyWorld w;
    // 32 by 32 squares of two triangles make 2048, and 33 by 33 corners make 1089.
    TestMesh grid = qetest::gridMesh(32); // 2048 triangles, 1089 vertices
    QePhysicsGeom* g = grid.make(*w.world);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(meshOf(g).data.triangleCount, 2048u);
    checkTree(meshOf(g));
    // The same grid refined to half-unit edges: every square's three edges split.
    QePhysicsGeom* fine = grid.make(*w.world, 0.75f);
    ASSERT_NE(fine, nullptr);
    const QePhysicsGeomMesh& m = meshOf(fine);
    // Splitting all three edges of a triangle gives at least four pieces. There can be more,
    // because a cut from the middle of a unit side to the far corner is about 1.12 long and is
    // over the limit itself.
    EXPECT_GT(m.data.triangleCount, 4u * 2048u);
    for (uint32_t i = 0; i < m.data.triangleCount; ++i)
        for (int e = 0; e < 3; ++e) {
            const uint32_t* t = &m.data.triangles[3 * i];
            ASSERT_LE(qeVec3Length(qeVec4Subtract(m.data.vertices[t[e]], m.data.vertices[t[(e + 1) % 3]])), 0.75f);
        }
    checkTree(m);
    // Destroyed last, since the reference m points into the refined mesh.
    w->destroyObject(g);
    w->destroyObject(fine);
}

TEST(QePhysicsMeshTree, NodeCounts)
{
    BodyWorld w;
    TestMesh one;
    one.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    one.triangles = {0, 1, 2};
    // With one triangle the root is also the leaf, which is the limit of 2n - 1 met at n = 1.
    EXPECT_EQ(meshOf(one.make(*w.world)).data.nodeCount, 1u);
    EXPECT_NE(meshOf(one.make(*w.world)).root()->triangle, nullptr);
    // Two small triangles far apart: the root keeps neither, each child one.
    TestMesh two;
    // The triangles are 0.1 in size and 10 apart, so the split between them is clear and the tree
    // has the full three nodes.
    two.vertices = {{0, 0, 0, 1}, {0.1f, 0, 0, 1}, {0, 0.1f, 0, 1}, {10, 0, 0, 1}, {10.1f, 0, 0, 1}, {10, 0.1f, 0, 1}};
    two.triangles = {0, 1, 2, 3, 4, 5};
    const QePhysicsGeomMesh& m = meshOf(two.make(*w.world));
    EXPECT_EQ(m.data.nodeCount, 3u);
    EXPECT_EQ(m.root()->triangle, nullptr);
    // Asserted, not just expected, because the lines after it read through both children.
    ASSERT_NE(m.root()->left, nullptr);
    ASSERT_NE(m.root()->right, nullptr);
    EXPECT_NE(m.root()->left->triangle, nullptr);
    EXPECT_NE(m.root()->right->triangle, nullptr);
    checkTree(m);
}

TEST(QePhysicsMeshCast, SegmentCastTreatsTheMeshAsASolid)
{
    BodyWorld w;
    QePhysicsGeom* g = qetest::boxMesh(1, 1, 1).make(*w.world);
    // The geometry has no owner here, so the test places it by hand. The half extents of 1 then
    // span x from 9 to 11.
    g->geometry->placeAt(at(10, 0, 0));
    // From x = 5 to 15 the face at 9 is met at 4/10, and the depth is the distance to it, 4. From
    // inside at 9.25 the face behind is 0.25 away and the one ahead 1.75, so the nearer one gives
    // depth and normal while the fraction is 0. At 10.5 the face ahead wins with 0.5.
    struct Case {
        const char* name;
        QeVector4 from, to;
        bool hit;
        float fraction, depth;
        QeVector4 normal;
    };
    // Off the faces' diagonals: a line through a shared edge crosses both of its triangles.
    const Case cases[] = {
        {"from outside through", {5, 0.3f, -0.1f, 1}, {15, 0.3f, -0.1f, 1}, true, 0.4f, 4.0f, {-1, 0, 0, 0}},
        {"from outside, short", {5, 0.3f, -0.1f, 1}, {8, 0.3f, -0.1f, 1}, false, 0, 0, {}},
        {"from inside, face behind nearer", {9.25f, 0.3f, -0.1f, 1}, {20, 0.3f, -0.1f, 1}, true, 0.0f, 0.25f,
         {-1, 0, 0, 0}},
        {"from inside, face ahead nearer", {10.5f, 0.3f, -0.1f, 1}, {20, 0.3f, -0.1f, 1}, true, 0.0f, 0.5f,
         {1, 0, 0, 0}},
        {"crossings only behind", {12, 0.3f, -0.1f, 1}, {20, 0.3f, -0.1f, 1}, false, 0, 0, {}},
        {"zero length", {5, 0.3f, -0.1f, 1}, {5, 0.3f, -0.1f, 1}, false, 0, 0, {}},
        {"downwards onto the top", {10.2f, 5, 0.3f, 1}, {10.2f, -5, 0.3f, 1}, true, 0.4f, 4.0f, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        QeVector4 n = {};
        // Values that no hit gives, so an output left unwritten fails the comparisons.
        float f = -1, depth = -1;
        QePhysicsMaterial* material = nullptr;
        bool hit = qePhysicsKindRayCast[QE_PHYSICS_MESH](*g->geometry, c.from, c.to, &n, &f, &depth, &material);
        EXPECT_EQ(hit, c.hit) << c.name;
        // Checked before the misses are skipped: the cast reports the material whether or not it
        // hits.
        EXPECT_EQ(material, g->geometry->material) << c.name;
        // A disagreement is already reported above. Normal, fraction and depth are compared where
        // both sides say hit.
        if (!hit || !c.hit)
            continue;
        EXPECT_NEAR(f, c.fraction, 1e-5f) << c.name;
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.name;
        EXPECT_NEAR(n.x, c.normal.x, 1e-5f) << c.name;
        EXPECT_NEAR(n.y, c.normal.y, 1e-5f) << c.name;
        EXPECT_NEAR(n.z, c.normal.z, 1e-5f) << c.name;
    }
}

TEST(QePhysicsMeshCast, RayIntervalAndBounds)
{
    BodyWorld w;
    QePhysicsGeom* g = qetest::boxMesh(1, 2, 3).make(*w.world);
    float t[4];
    // The ray runs from x = 5 towards -X and crosses the faces at x = 1 and x = -1, hence
    // distances 4 and 6, nearer first.
    uint32_t n = g->geometry->intersectRay(QeVector4{5, 0.5f, 0.25f, 1}, QeVector4{-1, 0, 0, 0}, t, 4);
    ASSERT_EQ(n, 2u);
    EXPECT_NEAR(t[0], 4.0f, 1e-5f);
    EXPECT_NEAR(t[1], 6.0f, 1e-5f);
    // With room for one value the call returns 1 although the line crosses twice: the count is
    // what was written, not what was found.
    EXPECT_EQ(g->geometry->intersectRay(QeVector4{5, 0.5f, 0.25f, 1}, QeVector4{-1, 0, 0, 0}, t, 1), 1u);
    QePhysicsBounds b;
    QeMatrix4 m = at(1, 1, 1);
    // The matrix is passed in, so the geometry need not be placed first. The half extents 1, 2, 3
    // moved by 1 give a lowest x of 0 and a highest z of 4; the exact comparison leaves no room
    // for an added margin.
    qePhysicsKindBounds[QE_PHYSICS_MESH](*g->geometry, &m, &b);
    EXPECT_EQ(b.min.x, 0.0f);
    EXPECT_EQ(b.max.z, 4.0f);
    // A mesh with no triangles is accepted, unlike one that claims triangles but has no arrays.
    // Its bounds come back inverted, with min above max, so code that merges or tests bounds must
    // expect that.
    TestMesh empty;
    QePhysicsGeom* none = empty.make(*w.world);
    ASSERT_NE(none, nullptr);
    qePhysicsKindBounds[QE_PHYSICS_MESH](*none->geometry, &m, &b);
    EXPECT_GT(b.min.x, b.max.x);
    // Starts at a wrong value so that a call which forgets to write the count is noticed.
    uint32_t count = 99;
    EXPECT_EQ(none->geometry->getVertices(&count), meshOf(none).data.vertices);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(g->geometry->getVertices(&count), meshOf(g).data.vertices);
    EXPECT_EQ(count, 8u);
}

TEST(QePhysicsMeshCast, WorldRayCastsMeetAMeshAsAnEqualBox)
{
    BodyWorld w;
    QePhysicsGeom* mesh = qetest::boxMesh(1, 1, 1).make(*w.world);
    QePhysicsBoxDesc boxDesc;
    boxDesc.halfExtents = QeVector4{1, 1, 1, 0};
    // A description starts with a margin of 0.02. It is zeroed here so that the box has the same
    // surface as the mesh.
    boxDesc.geom.margin = 0.0f;
    QePhysicsGeom* box = w->createBox(boxDesc);
    fix(w, mesh, at(0, 0, 0));
    fix(w, box, at(10, 0, 0));
    const QeVector4 dirs[] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0.3f, -1, 0.2f, 0}, {1, 0.2f, -0.7f, 0}};
    for (const QeVector4& d : dirs) {
        QePhysicsRayHit toMesh = {}, toBox = {};
        // Each ray starts four steps of d before the point (0.1, 0.2, -0.1) and ends four beyond
        // it, so it passes through the shape. For d = (-1, 0, 0) it runs from x = 4.1 to -3.9 and
        // meets the face at 1 after 3.1/8 = 0.3875. The second ray is the same one moved by 10 to
        // the box.
        QeVector4 s0 = {0.1f - 4 * d.x, 0.2f - 4 * d.y, -0.1f - 4 * d.z, 1};
        QeVector4 s1 = {s0.x + 10, s0.y, s0.z, 1};
        QeVector4 e0 = {s0.x + 8 * d.x, s0.y + 8 * d.y, s0.z + 8 * d.z, 1};
        QeVector4 e1 = {e0.x + 10, e0.y, e0.z, 1};
        ASSERT_TRUE(w->rayCastDynamic(s0, e0, &toMesh, 0));
        ASSERT_TRUE(w->rayCastDynamic(s1, e1, &toBox, 0));
        // Equal fractions would prove little if both rays had met the same shape, so each must
        // name its own.
        EXPECT_EQ(toMesh.geometry, mesh);
        EXPECT_EQ(toBox.geometry, box);
        EXPECT_NEAR(toMesh.fraction, toBox.fraction, 1e-5f);
        EXPECT_NEAR(toMesh.normal.x, toBox.normal.x, 1e-5f);
        EXPECT_NEAR(toMesh.normal.y, toBox.normal.y, 1e-5f);
        EXPECT_NEAR(toMesh.normal.z, toBox.normal.z, 1e-5f);
    }
}

TEST(QePhysicsMeshTree, TriangleTriangleSegment)
{
    // In the first case the planes meet along the z axis. The first triangle covers z from -1 to
    // 0.8182 there and the second from -0.5 to 1.1667, so the shared part is 1.3182 long. A single
    // shared point has no length and counts as not found, as do triangles in one plane.
    struct Case {
        const char* name;
        QeVector4 p[3], q[3];
        bool found;
        float length;
    };
    const Case cases[] = {
        {"crossing in an X", {{-1, 0, -1, 1}, {1, 0, -1, 1}, {0.1f, 0, 1, 1}}, {{0, -1, -0.5f, 1}, {0, 1, -0.5f, 1},
         {0, 0.5f, 2, 1}}, true, 1.3181818f},
        {"coplanar neighbours", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}}, {{1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}},
         false, 0},
        {"touching at a vertex", {{-1, 0, -1, 1}, {1, 0, -1, 1}, {0, 0, 1, 1}}, {{0, 0, 0, 1}, {0, 1, 0, 1},
         {1, 1, 0, 1}}, false, 0},
        {"apart", {{-1, 0, -1, 1}, {1, 0, -1, 1}, {0, 0, 1, 1}}, {{5, -1, 0, 1}, {5, 1, 0, 1}, {6, 0, 0, 1}},
         false, 0},
    };
    for (const Case& c : cases) {
        QePhysicsMeshSegment s = {};
        EXPECT_EQ(qePhysicsTriangleTriangleSegment(c.p, c.q, &s), c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(s.length, c.length, 1e-5f) << c.name;
            // The stored length has to agree with the two end points, not just with the expected
            // number.
            EXPECT_NEAR(qeVec3Length(qeVec4Subtract(s.b, s.a)), s.length, 1e-5f) << c.name;
        }
    }
}
