// Geometry handles and fixed objects: creation from the pools, re-shaping, materials, owner
// lists, world matrices, collision sets and groups, and destruction.
#include "physics/world/shapes/QePhysicsGeom.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// Each test gets its own world on a counting pool. When the fixture goes, the world is torn down
// first and the pool must then be empty, so each test that uses it is also a leak test, including
// those that leave their objects to the world.
struct World {
    explicit World(int32_t maxSmallGeoms = 900)
    {
        QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
        desc.maxSmallGeoms = maxSmallGeoms;
        world = std::make_unique<QePhysicsWorld>(desc);
    }
    ~World()
    {
        // Released by hand, because members are destroyed after the destructor's body and the
        // count would otherwise be taken while the world still held its memory.
        world.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QePhysicsWorld* operator->() { return world.get(); }
    QePhysicsGeom* sphere(float radius = 0.5f)
    {
        QePhysicsSphereDesc desc;
        desc.radius = radius;
        return world->createSphere(desc);
    }
    // Declared before the world: members are built in this order and destroyed in reverse, so the
    // pool outlives what was allocated from it.
    QeTestPool pool;
    std::unique_ptr<QePhysicsWorld> world;
};

} // namespace

TEST(QePhysicsGeom, CreateEveryPrimitiveKind)
{
    World w;
    QePhysicsBoxDesc box;
    QePhysicsCapsuleDesc capsule;
    QePhysicsCylinderDesc cylinder;
    QePhysicsConeDesc cone;
    QePhysicsConvexDesc convex;
    // The smallest closed hull: four corners and four faces of three indices each.
    const QeVector4 corners[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const uint32_t triangles[12] = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
    uint32_t hullSize = 0;
    // The hull is memory of the caller, taken from the same pool. The convex geometry points at it
    // without owning it, so it is given back at the end of the test, after the geometry that uses
    // it.
    QePhysicsHull* hull = qePhysicsBuildMeshData(w.pool, corners, 4, triangles, 4, &hullSize);
    ASSERT_NE(hull, nullptr);
    convex.hull = hull;
    int tag = 0;
    box.geom.userData = &tag;
    // A braced list is evaluated from left to right, so the handles are created in the order
    // written, which the serial check below depends on.
    struct Case { QePhysicsGeom* handle; uint32_t kind; };
    const Case cases[] = {
        {w->createBox(box), QE_PHYSICS_BOX},           {w.sphere(), QE_PHYSICS_SPHERE},
        {w->createCapsule(capsule), QE_PHYSICS_CAPSULE}, {w->createCylinder(cylinder), QE_PHYSICS_CYLINDER},
        {w->createCone(cone), QE_PHYSICS_CONE},         {w->createConvexShared(convex), QE_PHYSICS_CONVEX},
    };
    // Serials count up from 0 in a fresh world, so the box has 0 and the convex 5. Creating
    // another geometry before the table would shift them all.
    uint32_t serial = 0;
    for (const Case& c : cases) {
        ASSERT_NE(c.handle, nullptr) << c.kind;
        EXPECT_EQ(c.handle->getKind(), c.kind);
        EXPECT_EQ(c.handle->geometry->kind, c.kind);
        EXPECT_EQ(c.handle->geometry->handle, c.handle);
        EXPECT_EQ(c.handle->object, c.handle->geometry);
        EXPECT_EQ(c.handle->geometry->serial, serial++);
        EXPECT_EQ(c.handle->getBody(), nullptr);
        EXPECT_EQ(c.handle->getFixedObject(), nullptr);
        EXPECT_NE(c.handle->geometry->material, nullptr);
        EXPECT_TRUE(c.handle->isCollisionEnabled());
    }
    // The user data given in the description ends up on the handle, not on the geometry behind it.
    EXPECT_EQ(cases[0].handle->userData, &tag);
    EXPECT_EQ(static_cast<QePhysicsGeomConvex*>(cases[5].handle->geometry)->hull, hull) << "a built hull is shared";
    // All six kinds draw on one pool, so a single count covers them both after creation and after
    // destruction.
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), 6u);
    for (const Case& c : cases)
        w->destroyObject(c.handle);
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), 0u);
    w.pool.deallocate(hull);
}

TEST(QePhysicsGeom, CreateWithAnExistingHandleTakesNothing)
{
    World w;
    QePhysicsBoxDesc desc;
    QePhysicsGeom* box = w->createBox(desc);
    ASSERT_NE(box, nullptr);
    // Passing an existing handle re-shapes in place, so this count has to stay the same.
    uint32_t taken = w->getSmallGeomPool()->getCount();
    // Thin in x and y, so re-shaping has to work out the small-shape flag again from the new
    // extents.
    desc.halfExtents = QeVector4{0.05f, 0.05f, 1, 0};
    desc.geom.margin = 0.3f;
    desc.geom.collisionGroup = 9;
    desc.geom.hasLocalMatrix = 1;
    // The 7 is wrong on purpose. Row 3 holds the translation and its last element must be 1, so
    // the call has to correct it while keeping 1, 2, 3.
    desc.geom.localMatrix.row[3] = QeVector4{1, 2, 3, 7};
    EXPECT_EQ(w->createBox(desc, box), box);
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), taken);
    QePhysicsGeomBox* g = static_cast<QePhysicsGeomBox*>(box->geometry);
    EXPECT_TRUE(g->hasFlagA(QE_GEOM_A_SMALL_SHAPE));
    EXPECT_EQ(g->margin, 0.3f);
    EXPECT_EQ(g->collisionGroup, 9);
    EXPECT_EQ(g->localMatrix.row[3].z, 3.0f);
    EXPECT_EQ(g->localMatrix.row[3].w, 1.0f) << "the fourth column is forced";
    EXPECT_FALSE(g->hasFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX)) << "re-shaping leaves the flag";
    // The parameters of a box are its half extents, so reading them back shows that the new shape
    // replaced the old one.
    QeVector4 params;
    box->getShapeParams(&params);
    EXPECT_EQ(params.x, 0.05f);
    EXPECT_EQ(params.z, 1.0f);
}

TEST(QePhysicsGeom, ConvexWithoutHullIsRefusedQuietly)
{
    World w;
    QePhysicsConvexDesc desc;
    QeErrnoScope scope;
    // An unusual code is set beforehand so that an untouched error code can be told from one that
    // was reset or overwritten.
    qeSetErrno(QE_EPERM);
    EXPECT_EQ(w->createConvexShared(desc), nullptr);
    // Any address that is not null will do here. With a size of 0 the data must be refused without
    // being read.
    desc.hullData = &desc;
    desc.hullDataSize = 0;
    EXPECT_EQ(w->createConvexShared(desc), nullptr);
    EXPECT_EQ(scope.code, QE_EPERM) << "the error code is left as it was";
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), 0u);
}

TEST(QePhysicsGeom, AFullPoolGivesNullAnd12)
{
    World w(2); // paged sizing: one page of three blocks
    EXPECT_NE(w.sphere(), nullptr);
    EXPECT_NE(w.sphere(), nullptr);
    EXPECT_NE(w.sphere(), nullptr);
    // Opened after the three creations that succeed, so the code belongs to the fourth alone.
    QeErrnoScope scope;
    EXPECT_EQ(w.sphere(), nullptr);
    EXPECT_EQ(scope.code, QE_ENOMEM);
}

TEST(QePhysicsGeom, MaterialsByCode)
{
    World w;
    // Entries are numbered in the order of the text: DRT+ is entry 0 and KART entry 1. Entry 0
    // also serves as the fallback in the cases below.
    std::string text = "<MATERIALS><MATERIAL name=\"DRT+\"/><MATERIAL name=\"KART\"/></MATERIALS>";
    QeMemoryReadStream in(text.data(), uint32_t(text.size()));
    QeTestPool docPool;
    QeXmlReader reader(&in, &docPool, 768);
    {
        QeXmlDocument doc(docPool, reader, 4096);
        // The list fills the world's own table. It can therefore go out of scope with the document
        // before the geometries look their materials up.
        QePhysicsMaterialList list(w->getCore()->materials, &w.pool, 10);
        ASSERT_EQ(list.read(doc), QE_OK);
    }
    QePhysicsMaterialTable& table = *w->getCore()->materials;
    struct Case { const char* code; uint32_t entry; QEerrno err; };
    // An unknown code still creates the geometry, with entry 0 and QE_ENOENT as a warning. No code
    // at all gives the same entry without an error, so a caller who needs to tell them apart has
    // to look at the code.
    const Case cases[] = {{"KART", 1, QE_OK}, {"DRT+", 0, QE_OK}, {"SAND", 0, QE_ENOENT}, {nullptr, 0, QE_OK}};
    for (const Case& c : cases) {
        QePhysicsSphereDesc desc;
        desc.geom.materialCode = qePhysicsReadMaterialCode(c.code);
        // A new scope for each case keeps the error of SAND from showing up in the case after it.
        QeErrnoScope scope;
        QePhysicsGeom* g = w->createSphere(desc);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->geometry->material, table.getEntry(c.entry)) << (c.code ? c.code : "none");
        EXPECT_EQ(scope.code, c.err) << (c.code ? c.code : "none");
    }
}

TEST(QePhysicsGeom, FixedObjectsListAndPlaceTheirGeometries)
{
    World w;
    QePhysicsGeom* a = w.sphere();
    QePhysicsGeom* b = w.sphere();
    QePhysicsBoxDesc local;
    local.geom.hasLocalMatrix = 1;
    local.geom.localMatrix.row[3] = QeVector4{0, 1, 0, 1};
    QePhysicsGeom* c = w->createBox(local);

    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = a;
    desc.geometries[1] = b;
    desc.geometryCount = 2;
    desc.worldMatrix.row[3] = QeVector4{5, 0, 0, 1};
    QePhysicsFixedObject* fixed = w->createFixedObject(desc);
    ASSERT_NE(fixed, nullptr);
    // Attaching puts a geometry at the head of the list, so walking it gives the reverse of the
    // order in the description.
    EXPECT_EQ(fixed->firstGeometry(), b) << "attached A, B: walked B, A";
    EXPECT_EQ(b->nextGeometry(), a);
    EXPECT_EQ(a->nextGeometry(), nullptr);
    EXPECT_EQ(a->getFixedObject(), fixed);
    QeMatrix4 m;
    a->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].x, 5.0f);

    // Attached after creation, it goes to the head as well: the list is now C, B, A. Its local
    // offset of 1 in y is added to the object's 5 in x.
    fixed->attachGeometry(c);
    EXPECT_EQ(fixed->firstGeometry(), c);
    c->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].x, 5.0f);
    EXPECT_EQ(m.row[3].y, 1.0f) << "local times the object's frame";

    QeMatrix4 moved;
    qeMatrixIdentity(&moved);
    moved.row[3] = QeVector4{0, 0, 8, 1};
    // The geometries are not placed again one by one, yet the new frame shows through them: z
    // becomes 8 and the old x of 5 is gone.
    fixed->setWorldMatrix(moved);
    a->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].z, 8.0f);
    EXPECT_EQ(m.row[3].x, 0.0f);

    // B is in the middle of C, B, A, so its removal has to join C to A rather than just move the
    // head.
    w->destroyObject(b);
    EXPECT_EQ(fixed->firstGeometry(), c);
    EXPECT_EQ(c->nextGeometry(), a);
    // Counted after B has gone, so the two blocks returned below are those of C and A. Their
    // handles must not be used once the object is destroyed.
    uint32_t before = w->getSmallGeomPool()->getCount();
    w->destroyObject(fixed);
    EXPECT_EQ(w->getSmallGeomPool()->getCount(), before - 2) << "its geometries went with it";
}

TEST(QePhysicsGeom, AFixedObjectWithoutFrameLeavesItsGeometriesAtTheIdentity)
{
    World w;
    QePhysicsGeom* a = w.sphere();
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = a;
    desc.geometryCount = 1;
    // The matrix below is filled in but switched off. The geometry then has no frame to refer to
    // and reports the identity, not 5, 6, 7.
    desc.useWorldMatrix = 0;
    desc.worldMatrix.row[3] = QeVector4{5, 6, 7, 1};
    QePhysicsFixedObject* fixed = w->createFixedObject(desc);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(a->geometry->worldMatrixRef, nullptr);
    QeMatrix4 m;
    a->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].x, 0.0f);
    EXPECT_EQ(m.row[0].x, 1.0f);
    EXPECT_EQ(m.row[3].w, 1.0f);
}

TEST(QePhysicsGeom, FixedObjectGeometryLimits)
{
    World w;
    QePhysicsFixedObjectDesc desc;
    // One more than the 32 that are accepted. The refusal is silent: null, no error code, and no
    // block taken from the pool.
    desc.geometryCount = 33;
    uint32_t before = w->getFixedObjectPool()->getCount();
    QeErrnoScope scope;
    EXPECT_EQ(w->createFixedObject(desc), nullptr);
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_EQ(w->getFixedObjectPool()->getCount(), before);
    desc.geometryCount = 32; // all slots null: an empty object
    QePhysicsFixedObject* empty = w->createFixedObject(desc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->firstGeometry(), nullptr);
}

// The list is B, A and the stray is in neither place. Removal has to search the list to its end
// and stop, without cutting a neighbour loose.
TEST(QePhysicsGeom, DestroyingAGeometryMissingFromItsListLeavesTheList)
{
    World w;
    QePhysicsGeom* a = w.sphere();
    QePhysicsGeom* b = w.sphere();
    QePhysicsGeom* stray = w.sphere();
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = a;
    desc.geometries[1] = b;
    desc.geometryCount = 2;
    QePhysicsFixedObject* fixed = w->createFixedObject(desc);
    stray->geometry->fixedObject = fixed->record(); // claims an owner whose list does not hold it
    w->destroyObject(stray);
    EXPECT_EQ(fixed->firstGeometry(), b);
    EXPECT_EQ(b->nextGeometry(), a);
    EXPECT_EQ(a->nextGeometry(), nullptr);
}

TEST(QePhysicsGeom, CollisionSetsAndFlags)
{
    World w;
    QePhysicsSphereDesc desc;
    // The same pattern, 3, in the lower and the upper 32 bits, so that a mix-up of the two halves
    // shows in the result.
    desc.geom.collisionBits = 0x0000000300000003ull;
    desc.geom.collisionExclude = 0x10;
    QePhysicsGeom* g = w->createSphere(desc);
    // The mask starts as the complement of the excluded bits.
    EXPECT_EQ(g->geometry->collisionMask, ~uint64_t(0x10));
    // The first argument clears bits in the lower half, taking 3 to 2 there, and the same bit
    // leaves the mask. The upper half of both stays as it was.
    g->clearCollisionBits(1, 0);
    EXPECT_EQ(g->geometry->collisionBits, 0x0000000300000002ull);
    EXPECT_EQ(g->geometry->collisionMask & 1, 0u);
    EXPECT_EQ(g->geometry->collisionMask >> 32, 0xffffffffu);
    // The second argument acts on the upper half, taking its 3 to 1.
    g->clearCollisionBits(0, 2);
    EXPECT_EQ(g->geometry->collisionBits, 0x0000000100000002ull);
    g->setCollisionEnabled(false);
    EXPECT_FALSE(g->isCollisionEnabled());
    g->setNoSweep(true);
    EXPECT_TRUE(g->geometry->hasFlagB(QE_GEOM_B_NO_SWEEP));
    const QePhysicsCollisionWorld& collision = *w->getCore()->collision;
    // Taken just before the change, so the comparison counts the calls of this one step. A new
    // group costs two and the same group none.
    uint32_t calls = collision.getBroadPhaseCalls();
    g->setCollisionGroup(12);
    EXPECT_EQ(g->geometry->collisionGroup, 12);
    EXPECT_EQ(collision.getBroadPhaseCalls(), calls + 2) << "left and entered again";
    g->setCollisionGroup(12);
    EXPECT_EQ(collision.getBroadPhaseCalls(), calls + 2) << "the same group does not touch the broad phase";
}

TEST(QePhysicsGeom, DescriptionDefaults)
{
    QePhysicsGeomDesc d;
    EXPECT_EQ(d.massOrDensity, 1.0f);
    EXPECT_EQ(d.massIsDensity, 1);
    EXPECT_EQ(d.margin, 0.02f);
    EXPECT_EQ(d.contactLimit, FLT_MAX);
    EXPECT_EQ(d.userFlag, 1);
    EXPECT_EQ(d.collisionEnabled, 1);
    EXPECT_EQ(d.debugColour, 0xffc4c4c4u);
    World w;
    // The first checks read the bare description. From here on they follow the defaults into the
    // flags of a geometry created from it.
    QePhysicsGeom* g = w->createSphere(QePhysicsSphereDesc());
    const QePhysicsGeometry& geometry = *g->geometry;
    EXPECT_TRUE(geometry.hasFlagB(QE_GEOM_B_MASS_IS_DENSITY));
    EXPECT_TRUE(geometry.hasFlagB(QE_GEOM_B_ALWAYS_LIMIT_CONTACTS));
    EXPECT_TRUE(geometry.hasFlagA(QE_GEOM_A_USER_FLAG));
    EXPECT_FALSE(geometry.hasFlagB(QE_GEOM_B_HAS_LOCAL_MATRIX));
    // A geometry without an owner has no place in the broad phase, and -1 says so.
    EXPECT_EQ(geometry.broadPhaseIndex, -1);
    // Nothing is excluded by default, so every bit of the mask is set.
    EXPECT_EQ(geometry.collisionMask, ~uint64_t(0));
}
