// Collision filtering: the group matrix and the broad-phase pair test, one table of cases.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsObject.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qevo;

namespace {

QePhysicsRigidBody bodyOne, bodyTwo;

// One geometry's half of a case. A null body stands for a geometry that is not on a body.
struct Side {
    uint8_t group;
    uint64_t bits;
    uint64_t exclude;
    QePhysicsRigidBody* body;
};

} // namespace

TEST(QePhysicsCollisionFilter, PairTest)
{
    struct Case {
        const char* what;
        std::function<void(QePhysicsCollisionWorld&)> setUp;
        Side a, b;
        bool pair;
    };
    const auto none = [](QePhysicsCollisionWorld&) {};
    const auto apart37 = [](QePhysicsCollisionWorld& c) { c.setGroupPair(3, 7, false); };
    // The mask sets bits 0 to 31 of row 2 and clears 32 to 63. Only that row changes, so rows 2
    // and 32 disagree about each other, which the last cases use.
    const auto mask2 = [](QePhysicsCollisionWorld& c) { c.setGroupMask(2, 0xffffffffu); };
    const auto shut = [](QePhysicsCollisionWorld& c) {
        c.setGroupPair(0, 1, false);
    };
    // Shared bits can open a closed group pair: 0x100 and 0x300 have 0x100 in common. An exclusion
    // removes bits from that route: 0x4 still matches when 0x20 is excluded, but not when 0x24 is.
    // An exclusion on one side leaves the group route open through the other side; exclusions on
    // both close it. Group 32 against an excluding group 2 fails although row 32 holds 2, because
    // only row 2 is left to ask.
    const Case cases[] = {
        {"defaults pair", none, {0, 0, 0, &bodyOne}, {0, 0, 0, &bodyTwo}, true},
        {"a body and a free geometry", none, {0, 0, 0, &bodyOne}, {0, 0, 0, nullptr}, true},
        {"one body never", none, {0, 0, 0, &bodyOne}, {0, 0, 0, &bodyOne}, false},
        {"no bodies never", none, {0, 0, 0, nullptr}, {0, 0, 0, nullptr}, false},
        {"3 and 7 kept apart", apart37, {3, 0, 0, &bodyOne}, {7, 0, 0, &bodyTwo}, false},
        {"3 and 7 apart, reversed", apart37, {7, 0, 0, &bodyOne}, {3, 0, 0, &bodyTwo}, false},
        {"3 and 7 apart, shared bits", apart37, {3, 0x100, 0, &bodyOne}, {7, 0x300, 0, &bodyTwo}, true},
        {"3 and 8 still meet", apart37, {3, 0, 0, &bodyOne}, {8, 0, 0, &bodyTwo}, true},
        {"excluded bit 5: through the other side", none, {0, 0, 0x20, &bodyOne}, {0, 0, 0, &bodyTwo}, true},
        {"excluded bit 5, other side shut", shut, {0, 0, 0x20, &bodyOne}, {1, 0, 0, &bodyTwo}, false},
        {"excluded bit 5, shut, shared bits", shut, {0, 0x4, 0x20, &bodyOne}, {1, 0x4, 0, &bodyTwo}, true},
        {"excluded bit 5, shut, bits but excluded", shut, {0, 0x24, 0x24, &bodyOne}, {1, 0x4, 0, &bodyTwo}, false},
        {"both excluded, groups open", none, {0, 0, 0x20, &bodyOne}, {0, 0, 0x20, &bodyTwo}, false},
        {"mask 2: meets 31", mask2, {2, 0, 0, &bodyOne}, {31, 0, 0, &bodyTwo}, true},
        {"mask 2: 32 not through row 2", mask2, {32, 0, 0, &bodyOne}, {2, 0, 0x1, &bodyTwo}, false},
        {"mask 2: row 32 still holds 2", mask2, {2, 0, 0, &bodyOne}, {32, 0, 0, &bodyTwo}, true},
    };
    for (const Case& c : cases) {
        // A new pool and world for each case keep one case's matrix edits from reaching the next.
        qetest::QeTestPool pool;
        QePhysicsCollisionWorld collision(QePhysicsCollisionDesc(), nullptr, &pool);
        c.setUp(collision);
        QePhysicsGeomDesc da, db;
        da.collisionGroup = c.a.group;
        da.collisionBits = c.a.bits;
        da.collisionExclude = c.a.exclude;
        db.collisionGroup = c.b.group;
        db.collisionBits = c.b.bits;
        db.collisionExclude = c.b.exclude;
        QePhysicsGeomSphere a(da, nullptr, 1.0f), b(db, nullptr, 1.0f);
        a.body = c.a.body;
        b.body = c.b.body;
        EXPECT_EQ(collision.pairAllowed(a, b), c.pair) << c.what;
        // The verdict must not depend on which geometry comes first, even where the matrix rows
        // differ.
        EXPECT_EQ(collision.pairAllowed(b, a), c.pair) << c.what << " (swapped)";
        a.body = b.body = nullptr; // stand-in bodies: the teardown would detach from them
    }
}

TEST(QePhysicsCollisionFilter, GroupMatrix)
{
    qetest::QeTestPool pool;
    QePhysicsCollisionWorld collision(QePhysicsCollisionDesc(), nullptr, &pool);
    EXPECT_TRUE(collision.testGroupPair(0, 63));
    // setGroupPair writes both directions, so closing (3, 7) also closes (7, 3), and the reversed
    // call below opens both again. The group's pairing with itself is left alone.
    collision.setGroupPair(3, 7, false);
    EXPECT_FALSE(collision.testGroupPair(3, 7));
    EXPECT_FALSE(collision.testGroupPair(7, 3));
    EXPECT_TRUE(collision.testGroupPair(3, 3));
    collision.setGroupPair(7, 3, true);
    EXPECT_TRUE(collision.testGroupPair(3, 7));
    // Unlike setGroupPair, this replaces a single row, so (2, 32) closes while (32, 2) stays open.
    collision.setGroupMask(2, 0xffffffffu);
    EXPECT_TRUE(collision.testGroupPair(2, 31));
    EXPECT_FALSE(collision.testGroupPair(2, 32));
    EXPECT_TRUE(collision.testGroupPair(32, 2)) << "the other rows are not touched";
}

TEST(QePhysicsCollisionFilter, GeometriesOfTwoFixedObjectsNeverPair)
{
    qetest::QeTestPool pool;
    QePhysicsCollisionWorld collision(QePhysicsCollisionDesc(), nullptr, &pool);
    QePhysicsGeomDesc desc;
    // With every bit set on both sides the bits do match, so a refusal can only come from the
    // missing bodies.
    desc.collisionBits = ~uint64_t(0);
    QePhysicsGeomSphere a(desc, nullptr, 1.0f), b(desc, nullptr, 1.0f);
    QePhysicsFixedRecord one{}, two{};
    a.fixedObject = &one;
    b.fixedObject = &two;
    EXPECT_FALSE(collision.pairAllowed(a, b));
    // The exclusion test alone does not refuse two fixed objects; pairAllowed does. It does report
    // a pair once both geometries sit on the same body, as set up next.
    EXPECT_FALSE(qePhysicsPairExcluded(a, b));
    a.body = b.body = &bodyOne;
    EXPECT_TRUE(qePhysicsPairExcluded(a, b));
    a.fixedObject = b.fixedObject = nullptr; // the teardown looks for them in these lists
    a.body = b.body = nullptr;
}
