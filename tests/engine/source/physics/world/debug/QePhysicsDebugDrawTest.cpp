// The world's debug drawing, read back from this thread's debug-draw context: a golden log of a
// scene with every geometry kind, joints, contacts and two islands, and the cases around it
// (colours, distances, view-sphere rebuilds, outlines, the quad-tree edges, the view objects).
#include "physics/world/debug/QePhysicsDebugDraw.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMeshes.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/debug/QePhysicsDebugBatch.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "support/QeDebugDrawRecords.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

using namespace qevo;
using qetest::translation;

namespace {

// A corner tetrahedron: three faces lie in the coordinate planes and 1, 2, 3 is the slanted one.
// The indices are a flat list of three per face, which is why the mesh builder is told 4 triangles
// and not 12.
const QeVector4 TETRA[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
const uint32_t TETRA_TRIANGLES[12] = {0, 2, 1, 0, 1, 3, 0, 2, 3, 1, 2, 3};

// Hands out whatever its matrix holds at the time, so a test moves the view by assigning the
// matrix between frames.
struct FixedCamera : QePhysicsDebugCamera {
    QeMatrix4 matrix = translation(0, 0, 0);
    void getWorldMatrix(QeMatrix4* out) const override { *out = matrix; }
};

// Two triangles under one leaf; the second has every edge flag set.
qetest::QuadBlock quadGround()
{
    qetest::QuadBlock q;
    q.addVertex(0.5f, 0.2f, 0.5f);
    q.addVertex(1.5f, 0.2f, 0.5f);
    q.addVertex(0.5f, 0.2f, 1.5f);
    q.addVertex(1.5f, 0.2f, 1.5f);
    // The trailing 7 sets all three edge bits of the second triangle, so drawing the pair gives
    // three edge lines, not six.
    q.triangles = {{0, 2, 1, 0, 0}, {1, 1, 2, 0, 7}};
    q.nodes = {q.addList({0, 1})};
    return q;
}

// Root split on X at 1 into two leaves; two triangles.
qetest::KdBlock kdGround()
{
    qetest::KdBlock k;
    k.vertices = {0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 0, 2};
    k.triangles = {0, 2, 1, 0, 1, 2, 3, 0};
    k.nodes = {{false, 0, 1.0f, 1, 0}, {true, 0, 0, 0, 2}, {true, 0, 0, 2, 1}};
    // The first leaf takes entries 0 and 1 of this list and the second takes entry 2, so triangle
    // 1, which crosses the split at x = 1, is listed under both.
    k.leaf = {0, 1, 1};
    return k;
}

// Holds one world, its debug drawing and this thread's draw context, all on one counted pool. A
// test builds a scene with the helpers, sets options, then calls frame() and compares the records
// as text.
struct DebugDrawScene : testing::Test {
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
    std::unique_ptr<QePhysicsWorld> world;
    QePhysicsDebugDraw drawing;
    FixedCamera camera;
    QePhysicsHull* hull = nullptr;
    std::vector<uint8_t> quadData, kdData;
    qetest::TestMesh mesh = qetest::boxMesh(0.5f, 0.5f, 0.5f);

    void SetUp() override
    {
        ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
        context = dd.createThreadContext(1u << 20, QeFixedString32("update_task"));
        ASSERT_NE(context, nullptr);
        dd.setEnabled(true);
        QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
        // Without gravity the bodies stay where a test puts them, so the drawn positions do not
        // depend on falling.
        desc.gravity = QeVector4{0, 0, 0, 0};
        world = std::make_unique<QePhysicsWorld>(desc);
        ASSERT_EQ(world->getStatus(), QE_OK);
        drawing.attach(world.get());
        drawing.setCamera(&camera);
    }
    // Takes things down in the reverse order of their use. The drawing lets go of the world first,
    // since its view objects live there, then the world goes, then the hull its convex shape
    // shares, and last the draw context and the system. The live count at the end catches a block
    // that one of these kept.
    void TearDown() override
    {
        drawing.attach(nullptr);
        world.reset();
        // The hull was allocated from the pool by the test and the world does not free it, so it
        // is returned here, once no geometry can refer to it.
        if (hull != nullptr)
            pool.deallocate(hull);
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }

    QePhysicsBody* body(QePhysicsGeom* g, float x, float y, float z)
    {
        QePhysicsBodyDesc desc;
        desc.geometries[0] = g;
        desc.geometryCount = 1;
        desc.worldMatrix = translation(x, y, z);
        desc.gravityFactor = 0.0f;
        QePhysicsBody* b = world->createRigidBody(desc);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // only recorded here and the caller still receives the null pointer.
        EXPECT_NE(b, nullptr);
        return b;
    }
    QePhysicsGeom* box(float half, bool phantom = false)
    {
        QePhysicsBoxDesc desc;
        desc.halfExtents = QeVector4{half, half, half, 0};
        desc.geom.phantom = phantom ? 1 : 0;
        return world->createBox(desc);
    }
    QePhysicsGeom* sphere(float radius, bool phantom = false)
    {
        QePhysicsSphereDesc desc;
        desc.radius = radius;
        desc.geom.phantom = phantom ? 1 : 0;
        return world->createSphere(desc);
    }
    void fix(QePhysicsGeom* g, float x, float y, float z)
    {
        QePhysicsFixedObjectDesc desc;
        desc.geometries[0] = g;
        desc.geometryCount = 1;
        desc.worldMatrix = translation(x, y, z);
        desc.useWorldMatrix = 1;
        // A fatal assertion leaves only this helper, not the test that called it, so the test goes
        // on without the object.
        ASSERT_NE(world->createFixedObject(desc), nullptr);
    }
    QePhysicsGeom* quadTree()
    {
        // The bytes are kept in the fixture because the descriptor carries a bare pointer to them.
        // A second call in the same test would replace the buffer the first ground was given, so
        // call it once per test.
        quadData = quadGround().bytes();
        QePhysicsQuadTreeDesc desc;
        desc.groundData = quadData.data();
        desc.groundDataSize = uint32_t(quadData.size());
        return world->createQuadTree(desc);
    }
    QePhysicsGeom* kdTree()
    {
        kdData = kdGround().bytes();
        QePhysicsKdTreeDesc desc;
        desc.groundData = kdData.data();
        desc.groundDataSize = uint32_t(kdData.size());
        return world->createKdTree(desc);
    }
    // Builds a joint from A to B, or to the world when B is null, anchored at a point given in
    // world space. Rotation type 2 also turns on the twist limit, and the linear limits leave 0.1
    // of travel each way along X and none along Y or Z.
    QePhysicsJoint* joint(QePhysicsBody* a, QePhysicsBody* b, int32_t rotationType, const QeVector4& at)
    {
        QePhysicsJointDesc desc;
        desc.bodyA = a;
        desc.other = b;
        desc.rotationType = rotationType;
        desc.rotationLimitAngle = 0.5f;
        desc.rotationSpringAngle = 0.25f;
        desc.twistType = rotationType == 2 ? 1 : 0;
        desc.twistLimitAngle = 0.3f;
        desc.linearFrame = translation(at.x, at.y, at.z);
        desc.angularFrameA = desc.linearFrame;
        desc.angularFrameB = desc.linearFrame;
        desc.linearLimitAABBMin = QeVector4{-0.1f, 0, 0, 1};
        desc.linearLimitAABBMax = QeVector4{0.1f, 0, 0, 1};
        QePhysicsJoint* j = world->createJoint(desc);
        EXPECT_NE(j, nullptr);
        return j;
    }
    void step()
    {
        world->stepFrame(1.0f / 60.0f);
    }
    // One drawn frame, read back.
    std::vector<qetest::DebugDrawRecord> frame()
    {
        // The marks must surround the drawing, because the reader returns the records of a closed
        // frame. The drawing writes to the context of the calling thread, so this has to run on
        // the thread that ran SetUp.
        context->markFrameStart();
        drawing.draw();
        context->endFrame();
        return qetest::readDebugDrawFrame(*context);
    }
    static std::vector<std::string> log(const std::vector<qetest::DebugDrawRecord>& records)
    {
        std::vector<std::string> out;
        // The frame's own start record is dropped, so an empty result means that nothing was
        // drawn.
        for (const qetest::DebugDrawRecord& r : records)
            if (r.code != QE_DEBUG_DRAW_FRAME_START)
                out.push_back(qetest::describe(r));
        return out;
    }
    static size_t countOf(const std::vector<std::string>& lines, const std::string& line)
    {
        size_t n = 0;
        // Whole lines are compared, so a line with an extra word such as an outline mark is not
        // counted.
        for (const std::string& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    // Shapes need no switch here because they are on by default; tests that want them gone set
    // drawShapes to 0.
    QePhysicsDebugDrawOptions everything() const
    {
        QePhysicsDebugDrawOptions o;
        o.groupMask = 1;
        o.drawAabbs = o.drawViewAabb = o.drawViewSphere = o.drawContacts = o.drawIslands = 1;
        return o;
    }
};

TEST(QePhysicsDebugColours, PackAndShade)
{
    // The bytes run alpha, blue, green, red from the top, so opaque red reads ff0000ff in the logs
    // below. Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 7f. Shading scales the three
    // colours and leaves alpha: ff, 80, 40 at one half become 7f, 40, 20 under an unchanged 80.
    EXPECT_EQ(qePackColourRGBA(0.2f, 0.2f, 0.2f, 0.5f), 0x7f333333u);
    EXPECT_EQ(qePackColourRGBA(0.5f, 0.5f, 0.0f, 1.0f), 0xff007f7fu);
    EXPECT_EQ(qePackColourRGBA(1, 0, 0, 1), 0xff0000ffu);
    EXPECT_EQ(qePhysicsShadeColour(0x80ff8040u, 0.5f), 0x807f4020u);
    EXPECT_EQ(qePhysicsShadeColour(0x80ff8040u, 1.0f), 0x80ff8040u);
}

TEST_F(DebugDrawScene, SceneMatchesTheGoldenLog)
{
    // Island one: two touching boxes held to the world by a hinge, a cone and a plain joint;
    // island two: a lone sphere. Every other kind is fixed around them.
    QePhysicsBody* a = body(box(0.5f), 0, 0, 0);
    // The centres are 0.9 apart and the half sizes add up to 1.0, so the boxes overlap by 0.1 and
    // the step produces a contact to draw.
    QePhysicsBody* b = body(box(0.5f), 0, 0.9f, 0);
    body(sphere(0.5f), 5, 0, 0);
    joint(a, nullptr, 1, QeVector4{0, -0.5f, 0, 1});
    // The anchor is the top face of the upper box, 0.9 + 0.5, as -0.5 is the bottom face of the
    // lower one.
    joint(b, nullptr, 2, QeVector4{0, 1.4f, 0, 1});
    joint(a, nullptr, 0, QeVector4{0.5f, 0, 0, 1});
    QePhysicsCapsuleDesc capsule;
    fix(world->createCapsule(capsule), -3, 0, 0);
    QePhysicsCylinderDesc cylinder;
    fix(world->createCylinder(cylinder), -3, 0, 3);
    QePhysicsConeDesc cone;
    fix(world->createCone(cone), 3, 0, 3);
    uint32_t size = 0;
    hull = qePhysicsBuildMeshData(pool, TETRA, 4, TETRA_TRIANGLES, 4, &size);
    ASSERT_NE(hull, nullptr);
    QePhysicsConvexDesc convex;
    convex.hull = hull;
    fix(world->createConvexShared(convex), 0, 0, -3);
    fix(mesh.make(*world), 3, 0, -3);
    fix(quadTree(), -6, -1, -2);
    fix(kdTree(), -6, -1, 4);
    fix(box(0.5f, true), 0, 3, 3);
    // Contacts and islands come out of a step, so it has to run before the frame. The two checks
    // after it make sure the scene really has them, as otherwise a golden file could be written
    // without those parts.
    step();
    ASSERT_GT(world->getCore()->islandCount, 1u);
    ASSERT_GT(world->getCore()->collision->getContactPairCount(), 0u);

    drawing.setOptions(everything());
    drawing.setEnabled(true);
    ASSERT_TRUE(drawing.isEnabled());
    const std::vector<std::string> lines = log(frame());
    std::ostringstream text;
    for (const std::string& l : lines)
        text << l << "\n";

    const std::string path = qetest::sourceDir() + "/tests/engine/source/physics/world/debug/"
                                                          "data/debug_draw_scene.log";
    // Setting the variable rewrites the golden file from this run, and the comparison then passes
    // against itself, so look over the changed file before keeping it. The stream is a temporary
    // and closes at the end of the statement, before the file is opened for reading.
    if (getenv("QE_WRITE_GOLDEN") != nullptr)
        std::ofstream(path) << text.str();
    std::ifstream golden(path);
    ASSERT_TRUE(golden.good()) << path;
    std::stringstream expected;
    expected << golden.rdbuf();
    // Text and order must both match, so a change in what is drawn, how it is described or in
    // which sequence shows up here.
    EXPECT_EQ(text.str(), expected.str());
}

TEST_F(DebugDrawScene, ZeroDistanceDrawsNoContact)
{
    body(box(0.5f), 0, 0, 0);
    body(box(0.5f), 0, 0.9f, 0);
    step();
    QePhysicsDebugDrawOptions o;
    o.groupMask = 1;
    o.drawShapes = 0;
    o.drawContacts = 1;
    drawing.setOptions(o);
    drawing.setEnabled(true);
    // Shows first that this contact line appears at the default distance; otherwise a count of
    // zero below would mean nothing. No step runs between the two frames, so the distance is the
    // only difference.
    EXPECT_GT(countOf(log(frame()), "lines ffffffff 2"), 0u);
    o.drawDistance = 0.0f;
    drawing.setOptions(o);
    EXPECT_EQ(countOf(log(frame()), "lines ffffffff 2"), 0u);
}

TEST_F(DebugDrawScene, QuadViewBoxFollowsTheSmallerDistance)
{
    // The ground spans X/Z 0..4 in one leaf: the leaf is drawn (two red normals) when the view
    // box reaches it.
    QePhysicsGeom* ground = quadTree();
    fix(ground, 0, 0, 0);
    struct Case {
        float x, distance, terrain;
        size_t normals;
    };
    // The smaller of the two distances sets the view box around the camera. From -1 a distance of
    // 0 leaves a point outside the ground, 30 reaches it, and a terrain distance of 0 cancels that
    // reach. From 1 the point itself is inside the leaf. From -9 a distance of 5 gets only to -4,
    // short of the ground's edge at 0.
    const Case cases[] = {{-1, 0, 30, 0}, {-1, 30, 30, 2}, {-1, 30, 0, 0}, {1, 0, 30, 2}, {-9, 5, 30, 0}};
    QePhysicsDebugDrawOptions o;
    o.drawShapes = 0;
    drawing.setEnabled(true);
    for (const Case& c : cases) {
        o.drawDistance = c.distance;
        o.terrainDrawDistance = c.terrain;
        // Shapes are off for the draw that moves the view body and on again for the single
        // geometry, so the normals counted come from that one call. The option has to be reset on
        // every pass because the previous one left it on.
        o.drawShapes = 0;
        drawing.setOptions(o);
        camera.matrix = translation(c.x, 0, c.x);
        context->markFrameStart();
        drawing.draw(); // moves the view body to the camera
        o.drawShapes = 1;
        drawing.setOptions(o);
        drawing.drawGeometry(*ground->geometry, QePhysicsDebugDraw::GEOMETRY_COLOUR);
        context->endFrame();
        EXPECT_EQ(countOf(log(qetest::readDebugDrawFrame(*context)), "lines ff0000ff 2"), c.normals)
            << c.x << " " << c.distance << " " << c.terrain;
    }
}

TEST_F(DebugDrawScene, GeometryWithoutColourIsRed)
{
    QePhysicsGeom* g = box(0.5f);
    body(g, 0, 0, 0);
    QePhysicsMaterial blank;
    blank.setDefaults();
    blank.colour = 0;
    // The material is a local, so the pointer is set back to null further down, before the fixture
    // takes the world apart.
    g->geometry->material = &blank;
    QePhysicsDebugDrawOptions o;
    o.groupMask = 1;
    drawing.setOptions(o);
    drawing.setEnabled(true);
    // A material whose colour is 0 falls back to opaque red. The geometry's own debug colour
    // overrides that once its flag is set, and with neither a material nor the flag the colour is
    // a half transparent white.
    EXPECT_EQ(log(frame()), (std::vector<std::string>{"box ff0000ff 0"}));
    g->geometry->setFlagA(QE_GEOM_A_USE_DEBUG_COLOUR, true);
    g->geometry->debugColour = 0xff123456u;
    EXPECT_EQ(log(frame()), (std::vector<std::string>{"box ff123456 0"}));
    g->geometry->material = nullptr;
    g->geometry->setFlagA(QE_GEOM_A_USE_DEBUG_COLOUR, false);
    EXPECT_EQ(log(frame()), (std::vector<std::string>{"box 80ffffff 0"}));
}

TEST_F(DebugDrawScene, OnlyDistanceAndMaskRebuildTheViewSphere)
{
    QePhysicsDebugDrawOptions o;
    o.groupMask = 1;
    drawing.setOptions(o);
    drawing.setEnabled(true);
    ASSERT_NE(drawing.getViewSphere(), nullptr);
    struct Case {
        const char* change;
        void (*apply)(QePhysicsDebugDrawOptions&);
        bool rebuilt;
    };
    // The cases add up: each changes one field of the same options and keeps the earlier changes.
    // Only a new distance or mask may replace the sphere, since these two end up in its radius and
    // collision bits.
    const Case cases[] = {
        {"terrain distance", [](QePhysicsDebugDrawOptions& x) { x.terrainDrawDistance = 7.0f; }, false},
        {"islands", [](QePhysicsDebugDrawOptions& x) { x.drawIslands = 1; }, false},
        {"draw distance", [](QePhysicsDebugDrawOptions& x) { x.drawDistance = 33.0f; }, true},
        {"group mask", [](QePhysicsDebugDrawOptions& x) { x.groupMask = 5; }, true},
    };
    for (const Case& c : cases) {
        // The serial is read before the options are applied, because a rebuild replaces the
        // geometry. A changed serial is how the test tells a new sphere from the old one.
        const uint32_t serial = drawing.getViewSphere()->geometry->serial;
        c.apply(o);
        drawing.setOptions(o);
        ASSERT_NE(drawing.getViewSphere(), nullptr) << c.change;
        EXPECT_EQ(drawing.getViewSphere()->geometry->serial != serial, c.rebuilt) << c.change;
        EXPECT_EQ(drawing.getViewSphere()->getBody(), drawing.getViewBody()) << c.change;
        EXPECT_EQ(static_cast<QePhysicsGeomSphere*>(drawing.getViewSphere()->geometry)->radius, o.drawDistance);
        EXPECT_EQ(drawing.getViewSphere()->geometry->collisionBits, uint64_t(o.groupMask)) << c.change;
    }
}

TEST_F(DebugDrawScene, PhantomsAreOutlined)
{
    body(box(0.5f, true), 0, 0, 0);
    body(sphere(0.5f, true), 2, 0, 0);
    QePhysicsDebugDrawOptions o;
    o.groupMask = 1;
    drawing.setOptions(o);
    drawing.setEnabled(true);
    const std::vector<std::string> lines = log(frame());
    size_t outlineEdges = 0, spheres = 0;
    for (const std::string& l : lines) {
        // Finding the word at position 0 makes this a prefix test. The box is drawn as separate
        // two-point lines, one for each of its twelve edges, while the sphere is a single record.
        outlineEdges += l.rfind("lines ", 0) == 0 && l.find(" 2 outline") != std::string::npos ? 1 : 0;
        spheres += l.rfind("sphere ", 0) == 0 && l.find(" outline") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(outlineEdges, 12u);
    EXPECT_EQ(spheres, 1u);
    // Twelve edges and one sphere account for the whole log, so no filled shape was drawn next to
    // the outlines.
    EXPECT_EQ(lines.size(), 13u);
}

TEST_F(DebugDrawScene, QuadTriangleWithEveryEdgeFlagHasOnlyItsNormal)
{
    QePhysicsGeom* ground = quadTree();
    fix(ground, 0, 0, 0);
    drawing.setOptions(everything());
    context->markFrameStart();
    // The geometry is drawn directly, without the drawing being enabled, so there is no view body
    // to follow.
    drawing.drawGeometry(*ground->geometry, QePhysicsDebugDraw::GEOMETRY_COLOUR);
    context->endFrame();
    // Triangle 0: three black edges, its red normal; triangle 1: its red normal only. Without
    // a view the box is at the origin, and the one leaf covers both.
    const std::vector<std::string> lines = log(qetest::readDebugDrawFrame(*context));
    EXPECT_EQ(countOf(lines, "lines ff000000 2"), 3u);
    EXPECT_EQ(countOf(lines, "lines ff0000ff 2"), 2u);
}

TEST_F(DebugDrawScene, ViewObjectsExistOnlyWhileOnAndGiveTheirBlocksBack)
{
    // The counts are taken before enabling, so the checks measure just what the drawing adds: one
    // body and one sphere from the small geometry pool.
    const uint32_t bodies = world->getBodyPool()->getCount();
    const uint32_t small = world->getSmallGeomPool()->getCount();
    drawing.setEnabled(true);
    EXPECT_EQ(world->getBodyPool()->getCount(), bodies + 1);
    EXPECT_EQ(world->getSmallGeomPool()->getCount(), small + 1);
    // The sphere is a phantom with collision switched off, so the view does not push the bodies it
    // passes over.
    EXPECT_TRUE(drawing.getViewSphere()->geometry->hasFlagA(QE_GEOM_A_PHANTOM));
    EXPECT_FALSE(drawing.getViewSphere()->isCollisionEnabled());
    drawing.setEnabled(false);
    EXPECT_EQ(drawing.getViewBody(), nullptr);
    EXPECT_EQ(drawing.getViewSphere(), nullptr);
    EXPECT_EQ(world->getBodyPool()->getCount(), bodies);
    EXPECT_EQ(world->getSmallGeomPool()->getCount(), small);
    // Disabling something already off must succeed and change nothing.
    EXPECT_EQ(drawing.disable(), QE_OK);
}

TEST_F(DebugDrawScene, DrawingStaysOffWhenTheViewBodyCannotBeMade)
{
    std::vector<QePhysicsBody*> bodies;
    // Bodies are made until the pool runs dry, so the drawing finds no room for its view body. The
    // loop ends only because the pool has a fixed capacity.
    for (;;) {
        QePhysicsBodyDesc desc;
        QePhysicsBody* b = world->createRigidBody(desc);
        if (b == nullptr)
            break;
        bodies.push_back(b);
    }
    const uint32_t small = world->getSmallGeomPool()->getCount();
    drawing.setEnabled(true);
    EXPECT_FALSE(drawing.isEnabled());
    EXPECT_EQ(drawing.getViewSphere(), nullptr);
    // A failed enable must not hold on to a sphere either: the pool count is the same as before.
    EXPECT_EQ(world->getSmallGeomPool()->getCount(), small);
    context->markFrameStart();
    drawing.draw();
    context->endFrame();
    // At most the frame's start record may be present, since draw() does nothing while the drawing
    // is off.
    EXPECT_TRUE(qetest::readDebugDrawFrame(*context).size() <= 1u);
}

TEST_F(DebugDrawScene, ThreadWithoutContextDrawsNothing)
{
    body(box(0.5f), 0, 0, 0);
    drawing.setOptions(everything());
    drawing.setEnabled(true);
    // The context belongs to the thread that created it, so this one has none. The call has to
    // return without harm and leave the drawing enabled.
    std::thread other([&] { drawing.draw(); });
    other.join();
    EXPECT_TRUE(drawing.isEnabled());
}

TEST_F(DebugDrawScene, WithoutCameraNothingIsDrawnAndTheBodyIsParked)
{
    body(box(0.5f), 0, 0, 0);
    camera.matrix = translation(1, 2, 3);
    drawing.setOptions(everything());
    drawing.setEnabled(true);
    drawing.setCamera(nullptr);
    QeMatrix4 m;
    drawing.getViewBody()->getWorldMatrix(&m);
    // The camera stood at x = 1, so a zero here shows that taking it away moves the view body back
    // by itself, before the next frame is drawn.
    EXPECT_EQ(m.row[3].x, 0.0f);
    EXPECT_TRUE(log(frame()).empty());
}

// The frame as the module runs it: the step's seven stages with three physics workers, then
// the drawing, which moves its view body and queries between steps. Run under ThreadSanitizer.
TEST(QePhysicsDebugDrawThreads, DrawingBetweenStepsWithThreeWorkers)
{
    qetest::QeTestPool drawPool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&drawPool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = dd.createThreadContext(1u << 20, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    dd.setEnabled(true);
    {
        // The inner scope ends the scene and the drawing before the draw context and system are
        // shut down below.
        qetest::StepScene scene(3);
        for (int i = 0; i < 4; ++i) {
            scene.box(0.0f, 0.5f + 0.95f * float(i), 0.0f);
            scene.box(3.0f, 0.5f + 0.95f * float(i), 0.0f);
        }
        QePhysicsDebugDraw drawing;
        FixedCamera camera;
        camera.matrix = translation(1, 2, -5);
        drawing.attach(scene.world.get());
        drawing.setCamera(&camera);
        QePhysicsDebugDrawOptions o;
        o.groupMask = 1;
        o.drawAabbs = o.drawContacts = o.drawIslands = o.drawViewSphere = 1;
        drawing.setOptions(o);
        drawing.setEnabled(true);
        ASSERT_TRUE(drawing.isEnabled());
        size_t recorded = 0;
        for (int frame = 0; frame < 30; ++frame) {
            // The step must have returned before the drawing starts, since the drawing moves its
            // own body and reads the world while the workers are idle.
            scene.step();
            context->markFrameStart();
            drawing.draw();
            context->endFrame();
            recorded += qetest::readDebugDrawFrame(*context).size();
        }
        // Eight boxes over thirty frames: more than 240 records means more than one per box and
        // frame on average, so the run was not drawing empty frames.
        EXPECT_GT(recorded, 30u * 8u);
        // Detached while the world still exists, because the view body and sphere have to be given
        // back to it.
        drawing.attach(nullptr);
    }
    dd.destroyThreadContext(context);
    dd.shutdown();
    EXPECT_EQ(drawPool.getLiveCount(), 0);
}

} // namespace
