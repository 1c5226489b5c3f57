// Broad phase: pair records against a brute-force overlap test under random moves, inserts,
// removes and group changes; touching faces, fixed objects, parked geometries, an exhausted
// record pool and insertion into an empty world.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/maths/QeRandom.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

using namespace qevo;
using qetest::BodyWorld;

namespace {

// Checks the collision world's pair records against an independent answer. The random test drives
// a seeded scene through moves, removals, inserts and group changes, then compares the recorded
// serial pairs with a sort-and-sweep over freshly computed bounds. The other tests use small
// worlds with known results for single rules and for the cell numbering. Both sides of the
// comparison are sets of serial pairs with the smaller first, so the order of records does not
// matter.
typedef std::set<std::pair<uint32_t, uint32_t>> PairSet; // serials, smaller first

PairSet recordedPairs(const QePhysicsCollisionWorld& collision)
{
    PairSet pairs;
    // The serials go in as the record holds them, without sorting, so a record with A and B the
    // wrong way round shows up as a mismatch.
    for (const QePhysicsPair* p = collision.firstActivePair(); p != nullptr; p = p->next)
        pairs.insert({p->geomA->serial, p->geomB->serial});
    return pairs;
}

// Every two geometries the filter lets pair, with a body on at least one side and touching
// or overlapping bounds; candidates come from a plain sort on the lower X bound.
PairSet bruteForcePairs(const QePhysicsCollisionWorld& collision, const std::vector<QePhysicsGeometry*>& geoms)
{
    std::vector<std::pair<QePhysicsBounds, const QePhysicsGeometry*>> boxes(geoms.size());
    for (size_t i = 0; i < geoms.size(); ++i) {
        // Bounds are computed from the current world matrix and not taken from the broad phase, so
        // a stale end point there cannot also spoil the expected result.
        geoms[i]->handle->getBoundsForMatrix(&geoms[i]->worldMatrixRead(), &boxes[i].first);
        boxes[i].second = geoms[i];
    }
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first.min.x < b.first.min.x; });
    PairSet pairs;
    // The boxes are sorted by lower X, so the inner loop can stop at the first box that starts
    // beyond this one's upper X; later ones start no earlier. For a box ending at x = 2, one
    // starting at 2 is still tested and one starting at 2.1 ends the loop.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size() && boxes[j].first.min.x <= boxes[i].first.max.x; ++j) {
            const QePhysicsBounds &a = boxes[i].first, &b = boxes[j].first;
            // The comparisons include equality, so boxes that only share a face count as
            // overlapping.
            bool overlap = a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z && b.min.z <= a.max.z;
            const QePhysicsGeometry &ga = *boxes[i].second, &gb = *boxes[j].second;
            if (overlap && (ga.body != nullptr || gb.body != nullptr) && collision.pairAllowed(ga, gb))
                pairs.insert({std::min(ga.serial, gb.serial), std::max(ga.serial, gb.serial)});
        }
    return pairs;
}

// One box, on a body of its own or on a fixed object of its own.
struct Item {
    QePhysicsBody* body = nullptr;
    QePhysicsFixedObject* fixed = nullptr;
    QePhysicsGeom* geom = nullptr;
};

// Holds the live objects and draws every random choice from one generator with a fixed seed, so a
// failing round can be repeated. Adding or dropping a draw anywhere shifts all the choices after
// it.
struct RandomScene {
    explicit RandomScene(BodyWorld& w) : w(w) { random.seed(20261214); }

    QeMatrix4 randomPlace()
    {
        return qetest::translation(random.rangeFloat(-300, 300), random.rangeFloat(-20, 20),
                                   random.rangeFloat(-300, 300));
    }
    QePhysicsGeom* box()
    {
        QePhysicsBoxDesc box;
        box.halfExtents = QeVector4{random.rangeFloat(0.5f, 8), random.rangeFloat(0.5f, 8), random.rangeFloat(0.5f, 8), 0};
        box.geom.collisionGroup = uint8_t(random.rangeInt(0, 4));
        // Some geometries widen or narrow their groups on their own side.
        if (random.rangeInt(0, 5) == 0)
            box.geom.collisionBits = uint64_t(1) << random.rangeInt(0, 4);
        if (random.rangeInt(0, 5) == 0)
            box.geom.collisionExclude = uint64_t(1) << random.rangeInt(0, 4);
        return w->createBox(box);
    }
    // The assertions leave only this function when creation fails. The item is stored last, so the
    // list holds no item whose object was not made.
    void add()
    {
        Item item;
        item.geom = box();
        ASSERT_NE(item.geom, nullptr);
        if (random.rangeInt(0, 10) == 0) {
            QePhysicsFixedObjectDesc desc;
            desc.worldMatrix = randomPlace();
            desc.geometries[0] = item.geom;
            desc.geometryCount = 1;
            item.fixed = w->createFixedObject(desc);
            ASSERT_NE(item.fixed, nullptr);
        } else {
            QePhysicsBodyDesc desc;
            desc.worldMatrix = randomPlace();
            desc.geometries[0] = item.geom;
            desc.geometryCount = 1;
            if (random.rangeInt(0, 8) == 0) {
                // A second box at an offset: the two never pair, yet each pairs with others.
                QePhysicsBoxDesc second;
                second.geom.hasLocalMatrix = 1;
                second.geom.localMatrix = qetest::translation(random.rangeFloat(-4, 4), 0, random.rangeFloat(-4, 4));
                second.halfExtents = QeVector4{3, 3, 3, 0};
                desc.geometries[1] = w->createBox(second);
                desc.geometryCount = 2;
            }
            desc.startActive = 0;
            item.body = w->createRigidBody(desc);
            ASSERT_NE(item.body, nullptr);
        }
        items.push_back(item);
    }
    void move(Item& item)
    {
        QeMatrix4 m;
        if (random.rangeInt(0, 4) == 0) {
            m = randomPlace();
        } else {
            // A small step starts from the first box's world matrix. box() gives that box no local
            // matrix, so its matrix can serve as the object's own; with an offset, each move would
            // add the offset again.
            item.geom->getWorldMatrix(&m);
            for (float* lane : {&m.row[3].x, &m.row[3].y, &m.row[3].z})
                *lane += random.rangeFloat(-6, 6);
        }
        if (item.body != nullptr) {
            // Setting the matrix is followed at once by the broad-phase update, since the records
            // are compared at the end of the round without a world step.
            item.body->setWorldMatrix(m, false);
            item.body->updateBroadPhase();
        } else {
            item.fixed->setWorldMatrix(m);
            item.fixed->updateBroadPhase();
        }
    }
    void remove(size_t index)
    {
        // The item is copied first because its slot is then overwritten by the last one. Removal
        // changes the order of the list, so an index picked earlier may name another item
        // afterwards.
        Item item = items[index];
        items[index] = items.back();
        items.pop_back();
        // The cast gives both branches of the conditional the common base pointer type.
        w->destroyObject(item.body != nullptr ? static_cast<QePhysicsObject*>(item.body) : item.fixed);
    }
    std::vector<QePhysicsGeometry*> geometries() const
    {
        std::vector<QePhysicsGeometry*> out;
        for (const Item& item : items) {
            // Walking the whole geometry chain brings in the second boxes, which Item does not
            // record.
            QePhysicsGeom* g = item.body != nullptr ? item.body->firstGeometry() : item.fixed->firstGeometry();
            for (; g != nullptr; g = g->nextGeometry())
                out.push_back(g->geometry);
        }
        return out;
    }
    // Needs a non-empty list, and relies on the upper bound of rangeInt being exclusive, as the
    // result is used as an index.
    size_t pick() { return size_t(random.rangeInt(0, int32_t(items.size()))); }

    BodyWorld& w;
    QeRandom random;
    std::vector<Item> items;
};

QePhysicsWorldDesc broadPhaseDesc(qetest::QeTestPool& pool, int32_t pairs)
{
    QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
    desc.maxRigidBodies = 4000;
    desc.maxFixedObjects = 4000;
    // The random scene holds at most 2000 items with one or two boxes each, so it cannot need more
    // than 4000 geometries.
    desc.maxSmallGeoms = 4000;
    desc.collision.maxBroadPhaseCollisions = pairs;
    return desc;
}

} // namespace

TEST(QePhysicsBroadPhase, RandomRoundsMatchABruteForceOverlapTest)
{
    BodyWorld w;
    // The new world is built before the assignment destroys the default one, so for a moment both
    // live on the same pool.
    w.world = std::make_unique<QePhysicsWorld>(broadPhaseDesc(w.pool, 100000));
    ASSERT_EQ(w->getStatus(), QE_OK);
    // Closing one pair of different groups and one group against itself makes the filter refuse
    // some overlaps, so the comparison covers filtering as well as bounds.
    w->setGroupPair(1, 2, false);
    w->setGroupPair(3, 3, false);
    QePhysicsCollisionWorld& collision = *w->getCore()->collision;
    RandomScene scene(w);
    for (int i = 0; i < 2000; ++i)
        scene.add();
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 100; ++i)
            scene.move(scene.items[scene.pick()]);
        // Ten removals come before ten inserts, so the scene returns to 2000 items each round and
        // freed places can be used again.
        for (int i = 0; i < 10; ++i)
            scene.remove(scene.pick());
        for (int i = 0; i < 10; ++i)
            scene.add();
        for (int i = 0; i < 10; ++i)
            scene.items[scene.pick()].geom->setCollisionGroup(uint8_t(scene.random.rangeInt(0, 4)));
        // The internal check comes first, so a broken structure is reported as such and not as a
        // difference between pair sets.
        ASSERT_TRUE(collision.checkBroadPhase()) << "round " << round;
        PairSet expected = bruteForcePairs(collision, scene.geometries());
        ASSERT_EQ(recordedPairs(collision), expected) << "round " << round;
        if (round == 0) {
            EXPECT_GT(expected.size(), 50u) << "the scene is dense enough to mean something";
        }
    }
    // A lost pair would be absent from the records, so this confirms that the pool of 100000 was
    // large enough for the comparison to be fair.
    EXPECT_EQ(collision.getPairsLost(), 0u);
}

// Each block builds its own world, so no objects, records or loss counts carry over from one case
// to the next.
TEST(QePhysicsBroadPhase, Cases)
{
    auto body = [](BodyWorld& w, float x, float y, float z, uint8_t group = 0) {
        QePhysicsBoxDesc box;
        box.geom.margin = 0.0f;
        box.geom.collisionGroup = group;
        QePhysicsBodyDesc desc;
        desc.geometries[0] = w->createBox(box);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(x, y, z);
        return w->createRigidBody(desc);
    };
    auto fixed = [](BodyWorld& w, float x, float y, float z, QeVector4 half = {0.5f, 0.5f, 0.5f, 0}) {
        QePhysicsBoxDesc box;
        box.halfExtents = half;
        box.geom.margin = 0.0f;
        QePhysicsFixedObjectDesc desc;
        desc.geometries[0] = w->createBox(box);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(x, y, z);
        return w->createFixedObject(desc);
    };
    auto pairs = [](BodyWorld& w) { return recordedPairs(*w->getCore()->collision); };
    // A generic lambda, so it serves bodies and fixed objects alike; it reads the first geometry
    // only.
    auto serial = [](auto* object) { return object->firstGeometry()->geometry->serial; };

    {
        SCOPED_TRACE("boxes touching on a face pair, found warm (same cell and filter) or cold");
        for (uint8_t group : {0, 1}) {
            BodyWorld w;
            QePhysicsBody* a = body(w, 0, 0, 0);
            QePhysicsBody* b = body(w, 1, 0, 0, group);
            EXPECT_EQ(pairs(w), (PairSet{{serial(a), serial(b)}})) << int(group);
            EXPECT_TRUE(w->getCore()->collision->checkBroadPhase());
        }
    }
    {
        SCOPED_TRACE("a body and a fixed object: one record, A the smaller serial");
        BodyWorld w;
        QePhysicsFixedObject* s = fixed(w, 0, 0, 0);
        QePhysicsBody* b = body(w, 0.5f, 0, 0);
        QePhysicsBody* c = body(w, 3, 0, 0);
        QePhysicsFixedObject* t = fixed(w, 3.5f, 0, 0);
        // Creation order is s, b, c, t, so the fixed object has the smaller serial in the first
        // pair and the body has it in the second. Both orders of making the two kinds are covered.
        PairSet expect{{serial(s), serial(b)}, {serial(c), serial(t)}};
        EXPECT_EQ(pairs(w), expect);
        for (const QePhysicsPair* p = w->getCore()->collision->firstActivePair(); p != nullptr; p = p->next)
            EXPECT_LT(p->geomA->serial, p->geomB->serial);
        EXPECT_EQ(w->getCore()->collision->getActivePairCount(), 2u);
    }
    {
        SCOPED_TRACE("two fixed objects overlapping: no record");
        BodyWorld w;
        fixed(w, 0, 0, 0);
        fixed(w, 0.2f, 0, 0);
        EXPECT_TRUE(pairs(w).empty());
    }
    {
        SCOPED_TRACE("moved up to y = 9900: pairs kept until they separate, none gained");
        BodyWorld w;
        // The pole spans y from -1000 to 11000 and so overlaps the body both at 0 and at 9900. The
        // second object starts at y 9900.3, close above the body's new centre, but is expected to
        // gain no record.
        QePhysicsFixedObject* pole = fixed(w, 0, 5000, 0, QeVector4{1, 6000, 1, 0});
        QePhysicsFixedObject* high = fixed(w, 0, 9900.8f, 0, QeVector4{5, 0.5f, 5, 0});
        QePhysicsBody* b = body(w, 0, 0, 0);
        EXPECT_EQ(pairs(w), (PairSet{{serial(pole), serial(b)}}));
        b->setWorldMatrix(qetest::translation(0, 9900, 0), false);
        b->updateBroadPhase();
        EXPECT_EQ(pairs(w), (PairSet{{serial(pole), serial(b)}})) << "the box at y 9901 is not paired";
        (void)high;
        // The pole covers x from -1 to 1, so moving the body to x = 3 at the same height separates
        // the two and must drop the kept pair.
        b->setWorldMatrix(qetest::translation(3, 9900, 0), false);
        b->updateBroadPhase();
        EXPECT_TRUE(pairs(w).empty()) << "separated from the pole";
    }
    {
        SCOPED_TRACE("an exhausted record pool makes no record and counts the loss");
        BodyWorld w;
        w.world = std::make_unique<QePhysicsWorld>(broadPhaseDesc(w.pool, 1));
        body(w, 0, 0, 0);
        body(w, 0.3f, 0, 0);
        EXPECT_EQ(w->getCore()->collision->getPairsLost(), 0u);
        // The first two boxes hold the only record. The third overlaps both and finds none free,
        // which gives two losses; the check allows more, so it does not fix how often one pair may
        // be counted.
        body(w, 0.6f, 0, 0);
        EXPECT_EQ(pairs(w).size(), 1u);
        EXPECT_GE(w->getCore()->collision->getPairsLost(), 2u) << "both pairs of the third box";
    }
    {
        SCOPED_TRACE("inserting into an empty world ends the ring search and inserts cold");
        BodyWorld w;
        QePhysicsBody* a = body(w, 4000, 0, -4000); // a corner cell: the rings clamp on two sides first
        ASSERT_NE(a, nullptr);
        const QePhysicsCollisionWorld& collision = *w->getCore()->collision;
        EXPECT_TRUE(collision.checkBroadPhase());
        // With a single geometry, each axis list must hold exactly two end points: its minimum,
        // then its maximum, then the end.
        for (int axis = 0; axis < 3; ++axis) {
            const QePhysicsEndPoint* e = collision.axisList(axis);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->owner, a->firstGeometry()->geometry);
            EXPECT_TRUE(e->isMin);
            ASSERT_NE(e->next, nullptr);
            EXPECT_EQ(e->next->next, nullptr);
        }
    }
}

TEST(QePhysicsBroadPhase, CellsAndParkedGeometries)
{
    BodyWorld w;
    const QePhysicsCollisionWorld& collision = *w->getCore()->collision;
    struct Case {
        QeVector4 position;
        bool large, ground;
        int32_t cell;
    };
    // Ordinary cells are numbered 1 + column + row * 101, with the column from x and the row from
    // z. The origin is column 50, row 50, giving 5101. Positions beyond the edge clamp: (-9000,
    // 9000) becomes column 0, row 100, giving 10101. A large geometry gets cell 0 and one that is
    // also ground gets -1, whatever the position.
    const Case cases[] = {
        {{0, 0, 0, 1}, false, false, 1 + 50 + 50 * 101},
        {{-5000, 0, -5000, 1}, false, false, 1},
        {{-9000, 0, 9000, 1}, false, false, 1 + 100 * 101},
        {{5000, 0, 5000, 1}, false, false, 1 + 100 + 100 * 101},
        {{0, 0, 0, 1}, true, false, 0},
        {{0, 0, 0, 1}, true, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collision.cellOf(c.position, c.large, c.ground), c.cell);
}
