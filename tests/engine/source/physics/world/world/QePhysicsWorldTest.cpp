// The physics world: description defaults, pools, its own fixed object, running out of memory
// at construction, and tear-down.
#include "physics/world/world/QePhysicsWorld.h"

#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

using qetest::physicsDesc;

// The inner block ends the world's life before the live count is read, so the last check covers
// tear-down as well as set-up.
TEST(QePhysicsWorld, DefaultsAloneBuildAWorld)
{
    QeTestPool pool;
    {
        QePhysicsWorld world(physicsDesc(pool));
        ASSERT_EQ(world.getStatus(), QE_OK);
        EXPECT_EQ(world.getFixedObjectPool()->getCapacity(), 1000u);
        EXPECT_EQ(world.getBodyPool()->getCapacity(), 1000u);
        EXPECT_EQ(world.getLargeGeomPool()->getCapacity(), 100u);
        EXPECT_EQ(world.getSmallGeomPool()->getPageCount(), 1u);
        EXPECT_EQ(world.getSmallGeomPool()->getBlocksPerPage(), 901u); // 900 asked, paged sizing adds one
        EXPECT_EQ(world.getJointPool()->getCapacity(), 1000u);
        EXPECT_EQ(world.maxStepRate, 60.0f);
        EXPECT_EQ(world.minStepRate, 30.0f);
        EXPECT_EQ(world.maxSubSteps, 1);
        QeVector4 g{};
        world.getGravity(&g);
        EXPECT_EQ(g.y, -9.81f);
        EXPECT_EQ(g.w, 0.0f);
        ASSERT_NE(world.getWorldFixedObject(), nullptr);
        // Nothing has been created by the test yet, so the one used slot is the world's own fixed
        // object. The pool's count and the core's count must agree on it.
        EXPECT_EQ(world.getFixedObjectPool()->getCount(), 1u);
        EXPECT_EQ(world.getCore()->fixedObjects.count, 1u);
        EXPECT_EQ(world.getCore()->getPhase(), QE_PHYSICS_IDLE);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePhysicsWorld, FixedObjectsComeFromThePoolAndGoBack)
{
    QeTestPool pool;
    QePhysicsWorldDesc desc = physicsDesc(pool);
    desc.maxFixedObjects = 3; // the world's own, then two
    {
        QePhysicsWorld world(desc);
        QePhysicsFixedObjectDesc fixedDesc;
        int tag = 0;
        fixedDesc.userData = &tag;
        QePhysicsFixedObject* a = world.createFixedObject(fixedDesc);
        QePhysicsFixedObject* b = world.createFixedObject(fixedDesc);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->userData, &tag);
        EXPECT_EQ(a->owner, nullptr);
        {
            QeErrnoScope scope;
            // The pool holds three: the world's own object, a and b fill it. The fourth request
            // gets null, and the scope around it picks up QE_ENOMEM.
            EXPECT_EQ(world.createFixedObject(fixedDesc), nullptr);
            EXPECT_EQ(scope.code, QE_ENOMEM);
        }
        world.destroyObject(a);
        // Destroying a takes the count from 3 to 2, leaving the world's own object and b. The slot
        // must be given up in the pool and the entry in the core together.
        EXPECT_EQ(world.getFixedObjectPool()->getCount(), 2u);
        EXPECT_EQ(world.getCore()->fixedObjects.count, 2u);
        // The world destroys b through its handle.
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePhysicsWorld, FixedObjectDescription)
{
    QeTestPool pool;
    QePhysicsWorld world(physicsDesc(pool));
    QePhysicsFixedObjectDesc desc;
    for (QePhysicsGeom* slot : desc.geometries)
        EXPECT_EQ(slot, nullptr);
    // The translation sits in row 3. The matrix stays filled in for both objects below, so only
    // the useWorldMatrix flag decides whether it counts.
    desc.worldMatrix.row[3] = QeVector4{1, 2, 3, 1};

    desc.useWorldMatrix = 0;
    QePhysicsFixedObject* noFrame = world.createFixedObject(desc);
    ASSERT_NE(noFrame, nullptr);
    QeMatrix4 m;
    noFrame->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].x, 0.0f) << "an object without a frame keeps the identity";

    desc.useWorldMatrix = 1;
    QePhysicsFixedObject* framed = world.createFixedObject(desc);
    ASSERT_NE(framed, nullptr);
    framed->getWorldMatrix(&m);
    EXPECT_EQ(m.row[3].z, 3.0f);

    // Taken after two successful creations, so a refused one that still used up a slot would show
    // as a difference.
    uint32_t before = world.getFixedObjectPool()->getCount();
    desc.geometryCount = 33;
    QeErrnoScope scope;
    EXPECT_EQ(world.createFixedObject(desc), nullptr);
    // Refusing 33 geometries leaves the error code at QE_OK, unlike a full pool, which sets
    // QE_ENOMEM. A caller therefore has to test the returned pointer and can't rely on the code.
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_EQ(world.getFixedObjectPool()->getCount(), before);
}

// Every allocation of construction refused in turn: the world reports 12, stays quiet, and
// gives back whatever it had.
TEST(QePhysicsWorld, ConstructionWithoutMemoryReports12)
{
    QeTestPool counting;
    int allocations = 0;
    {
        QePhysicsWorld world(physicsDesc(counting));
        ASSERT_EQ(world.getStatus(), QE_OK);
        // Read while the world is alive, so it counts the blocks the finished world holds. That
        // number sets how many failure points the loop below tries.
        allocations = counting.getLiveCount();
    }
    // Keeps the loop from passing without having tested anything, should the count come out near
    // zero.
    ASSERT_GT(allocations, 5);
    for (int n = 0; n < allocations; ++n) {
        QeTestPool pool;
        // Lets n allocations through and refuses after that: n = 0 fails the very first one, and n
        // = allocations - 1 fails with all but one block handed out.
        pool.failAfter(n);
        {
            QePhysicsWorld world(physicsDesc(pool));
            EXPECT_EQ(world.getStatus(), QE_ENOMEM) << n;
            // The core is null here, so stepping has to return without touching it. The same goes
            // for creating an object below.
            world.stepFrame(1.0f / 60.0f);
            QePhysicsFixedObjectDesc desc;
            EXPECT_EQ(world.getCore(), nullptr) << n;
            EXPECT_EQ(world.createFixedObject(desc), nullptr) << n;
        }
        // The world has been destroyed by now, so a block left over from a half-finished
        // construction would be counted, with n telling which step leaked it.
        EXPECT_EQ(pool.getLiveCount(), 0) << n;
    }
}

TEST(QePhysicsWorld, ReservedSlots)
{
    struct Case { int32_t slots; int32_t stored; };
    // A negative count is stored as 0 and isn't an error: -4 gives status QE_OK and 0 slots, while
    // 8 is kept as it is.
    const Case cases[] = {{-4, 0}, {0, 0}, {8, 8}};
    for (const Case& c : cases) {
        QeTestPool pool;
        QePhysicsWorldDesc desc = physicsDesc(pool);
        desc.reservedSlotCount = c.slots;
        QePhysicsWorld world(desc);
        EXPECT_EQ(world.getStatus(), QE_OK) << c.slots;
        EXPECT_EQ(world.reservedSlotCount, c.stored) << c.slots;
    }
}

TEST(QePhysicsWorld, WithoutAllocatorsTheWorldIsUnusable)
{
    // Built directly and not through physicsDesc, so neither allocator is set. The world reports
    // this with the same code as running out of memory.
    QePhysicsWorldDesc desc;
    QePhysicsWorld world(desc);
    EXPECT_EQ(world.getStatus(), QE_ENOMEM);
    EXPECT_EQ(world.getCore(), nullptr);
}
