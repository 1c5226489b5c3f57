// Ground data blocks: the checks before binding (a table of malformed blocks of both kinds),
// grounds made by the world from good and bad data, slot materials, regions, and the ground
// builder's round trip from source to block and back.
#include "physics/world/ground/QePhysicsGroundData.h"

#include "QePhysicsTestGround.h"
#include "base/core/QeErrno.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace qevo;
using qetest::KdBlock;
using qetest::QuadBlock;

namespace {

// Four leaves under the root, one triangle each, two materials.
QuadBlock goodQuad()
{
    QuadBlock q;
    q.materials = {qetest::code("RMBL"), qetest::code("TRAK")};
    q.addVertex(0.5f, 0.2f, 0.5f);
    q.addVertex(1.5f, 0.2f, 0.5f);
    q.addVertex(0.5f, 0.2f, 1.5f);
    q.addVertex(3.5f, 0.8f, 3.5f);
    // Second and third count from first, so the second triangle uses vertices 1, 1 + 1 = 2 and 1 +
    // 2 = 3. That is why the case that sets its third to 3 is out of range: 1 + 3 = 4, and there
    // are only vertices 0 to 3.
    q.triangles = {{0, 1, 2, 0, 0}, {1, 1, 2, 1, 0}};
    // A node without the high bit names the first of four consecutive children, so the root's
    // 0x0001 means nodes 1 to 4. With 0x8000 set a node is a leaf and the low bits say where its
    // list starts; 0xFFFF is a leaf with no list.
    q.nodes = {0x0001, 0, 0, 0, 0};
    // Node 1 lists triangle 1 alone and node 3 lists both triangles, so one triangle may appear in
    // several leaves.
    q.nodes[1] = q.addList({1});
    q.nodes[2] = 0xFFFF;
    q.nodes[3] = q.addList({0, 1});
    q.nodes[4] = 0xFFFF;
    return q;
}

// Root split on X at 1 into two leaves; two triangles.
KdBlock goodKd()
{
    KdBlock k;
    k.vertices = {0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 0, 2};
    // Four words per triangle, the first three being plain vertex indices, not offsets from the
    // first as in the quad tree. Word 5 is therefore the second vertex of triangle 1.
    k.triangles = {0, 1, 2, 0, 1, 3, 2, 0};
    // An inner node gives its axis, split and first child, and the second child follows the first.
    // A leaf gives its first entry in the leaf array and a count: node 1 takes entries 0 and 1
    // (triangles 0 and 1), node 2 takes entry 2 (triangle 1 again).
    k.nodes = {{false, 0, 1.0f, 1, 0}, {true, 0, 0, 0, 2}, {true, 0, 0, 2, 1}};
    k.leaf = {0, 1, 1};
    k.values = {qetest::code("RMBL"), qetest::code("TRAK")};
    return k;
}

// Where goodKd's root keeps its child offset: header, 4 vertices, 2 triangles, then +24.
const size_t goodKdRootOffsetWord = 32 + 16 * 4 + 16 * 2 + 24;

// goodKd's triangles under a chain of `levels` inner nodes: level L's inner node is node
// (L == 0 ? 0 : 2 L - 1) and its children are nodes 2 L + 1 and 2 L + 2.
KdBlock kdChain(uint32_t levels)
{
    KdBlock k = goodKd();
    // Each level adds two nodes to the root, and every node starts as a leaf over entry 0, so only
    // the inner ones need writing. With 2 levels there are 5 nodes: node 0 has children 1 and 2,
    // node 1 has children 3 and 4.
    k.nodes.assign(2 * levels + 1, {true, 0, 0, 0, 1});
    // Level 0 is picked out because 2 * level - 1 would wrap around in unsigned arithmetic.
    for (uint32_t level = 0; level < levels; ++level)
        k.nodes[level == 0 ? 0 : 2 * level - 1] = {false, 0, 1.0f, 2 * level + 1, 0};
    return k;
}

struct QuadCase {
    const char* name;
    std::function<void(QuadBlock&)> change;
    std::function<void(std::vector<uint8_t>&)> patch; // applied to the bytes
};

} // namespace

TEST(QePhysicsGroundData, GoodBlocksPass)
{
    std::vector<uint8_t> quad = goodQuad().bytes(), kd = goodKd().bytes();
    EXPECT_EQ(qePhysicsCheckQuadTreeData(quad.data(), uint32_t(quad.size())), QE_OK);
    EXPECT_EQ(qePhysicsCheckKdTreeData(kd.data(), uint32_t(kd.size())), QE_OK);
    QuadBlock empty; // no vertices, no triangles, no tree
    std::vector<uint8_t> bare = empty.bytes();
    EXPECT_EQ(qePhysicsCheckQuadTreeData(bare.data(), uint32_t(bare.size())), QE_OK);
}

TEST(QePhysicsGroundData, MalformedQuadTreeBlocksAreRefused)
{
    // Each case fills both steps, with a do-nothing function where one isn't wanted, because
    // calling an empty std::function throws.
    auto none = [](QuadBlock&) {};
    auto keep = [](std::vector<uint8_t>&) {};
    // Changes to the QuadBlock cover damage its fields can express; patches cover sizes, counts
    // and offsets in the finished bytes, such as the vertex count at byte 32 and the vertex offset
    // at byte 40. Two cases concern the shape of the tree: with shared children, nodes 1 and 2
    // both name the group at 5, and with the loop, node 1 names the group at 0, which contains the
    // root. A walk down that loop would never reach a leaf.
    const QuadCase cases[] = {
        {"shorter than the header", none, [](std::vector<uint8_t>& b) { b.resize(40); }},
        {"nine materials", [](QuadBlock& q) { q.materials.assign(9, qetest::code("RMBL")); }, keep},
        {"material codes past the end", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 36, 8); b.resize(64); }},
        {"extent not finite", [](QuadBlock& q) { q.hi[0] = NAN; }, keep},
        {"maximum below minimum", [](QuadBlock& q) { q.hi[2] = -1; }, keep},
        {"vertex offset past the end", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 40, uint32_t(b.size())); }},
        {"vertex offset inside the header", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 40, 20); }},
        {"vertices past the end", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 32, 5000); }},
        {"triangles past the end", [](QuadBlock& q) { q.triangleCountOverride = 900; }, keep},
        {"triangle vertex out of range", [](QuadBlock& q) { q.triangles[1].third = 3; }, keep},
        {"first vertex out of range", [](QuadBlock& q) { q.triangles[0].first = 4; q.triangles[0].second = 0; q.triangles[0].third = 0; }, keep},
        {"child group past the nodes", [](QuadBlock& q) { q.nodes[0] = 0x0002; }, keep},
        {"leaf list past the stream", [](QuadBlock& q) { q.nodes[1] = 0x8000 | 400; }, keep},
        {"leaf without a stream", [](QuadBlock& q) { q.stream.clear(); q.nodes[1] = 0x8000; q.nodes[3] = 0xFFFF; }, keep},
        {"list without an end", [](QuadBlock& q) { q.stream.pop_back(); }, keep},
        {"list index out of range", [](QuadBlock& q) { q.stream = {0, 1, 0, 1, 255}; q.nodes[1] = q.nodes[3] = 0x8000; }, keep},
        {"list escape out of range", [](QuadBlock& q) { q.stream = {0, 0, 254, 0, 255}; q.nodes[1] = q.nodes[3] = 0x8000; }, keep},
        {"children shared", [](QuadBlock& q) { q.nodes = {0x0001, 0x0005, 0x0005, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; }, keep},
        {"children loop back", [](QuadBlock& q) { q.nodes = {0x0001, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF}; }, keep},
        {"deeper than the walks allow", [](QuadBlock& q) {
             // A chain in which the first node of each group is the next inner node: node 0 names
             // group 1, node 1 names group 5, node 5 names group 9. The loop includes
             // QE_QUAD_TREE_MAX_DEPTH itself, which makes one inner level more than is allowed.
             q.nodes.assign(1 + 4 * (QE_QUAD_TREE_MAX_DEPTH + 1), 0xFFFF);
             for (uint32_t level = 0; level <= QE_QUAD_TREE_MAX_DEPTH; ++level)
                 q.nodes[level == 0 ? 0 : 1 + 4 * (level - 1)] = uint16_t(1 + 4 * level);
         }, keep},
    };
    for (const QuadCase& c : cases) {
        // Every case starts from a new good block, so a refusal comes from that case's damage and
        // not from an earlier one.
        QuadBlock q = goodQuad();
        c.change(q);
        // The order matters: change works on the fields before they are laid out, patch on the
        // bytes afterwards. The size passed to the check is read after the patch, so a shortened
        // block is also announced as shorter.
        std::vector<uint8_t> b = q.bytes();
        c.patch(b);
        EXPECT_EQ(qePhysicsCheckQuadTreeData(b.data(), uint32_t(b.size())), QE_EINVAL) << c.name;
    }
    EXPECT_EQ(qePhysicsCheckQuadTreeData(nullptr, 100), QE_EINVAL);

    // The deepest tree the walks take passes.
    QuadBlock deep = goodQuad();
    // The same chain with exactly QE_QUAD_TREE_MAX_DEPTH inner levels. Together with the refused
    // case above it pins the limit from both sides, so a change to the depth check by one in
    // either direction shows up here.
    deep.nodes.assign(1 + 4 * QE_QUAD_TREE_MAX_DEPTH, 0xFFFF);
    for (uint32_t level = 0; level < QE_QUAD_TREE_MAX_DEPTH; ++level)
        deep.nodes[level == 0 ? 0 : 1 + 4 * (level - 1)] = uint16_t(1 + 4 * level);
    std::vector<uint8_t> b = deep.bytes();
    EXPECT_EQ(qePhysicsCheckQuadTreeData(b.data(), uint32_t(b.size())), QE_OK);
}

TEST(QePhysicsGroundData, MalformedKdTreeBlocksAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(KdBlock&)> change;
        std::function<void(std::vector<uint8_t>&)> patch;
    };
    auto none = [](KdBlock&) {};
    auto keep = [](std::vector<uint8_t>&) {};
    // Offsets in a kd node count in bytes from that node, and a node takes 48 bytes. From node 1
    // the leaf array is thus 48 * 2 = 96 bytes away, past nodes 1 and 2; 8 lands inside the nodes
    // and 96 + 2 falls between entries. A child offset of 50 is no multiple of 48. First child 2
    // puts the second at 3, past the last node, and entry 2 with count 3 would run to 5 in an
    // array of 3. A count of 0xFFFFFFFF would wrap if multiplied by an element size in 32 bits.
    const Case cases[] = {
        {"shorter than the header", none, [](std::vector<uint8_t>& b) { b.resize(31); }},
        {"no root", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 0, 0); }},
        {"arrays past the end", none, [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"huge counts", none, [](std::vector<uint8_t>& b) { qetest::put32(b, 12, 0xFFFFFFFFu); }},
        {"values of version 7 missing", none, [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
        {"vertex not finite", [](KdBlock& k) { k.vertices[4] = INFINITY; }, keep},
        {"triangle vertex out of range", [](KdBlock& k) { k.triangles[5] = 4; }, keep},
        {"negative triangle vertex", [](KdBlock& k) { k.triangles[0] = uint32_t(-1); }, keep},
        {"leaf triangle out of range", [](KdBlock& k) { k.leaf[2] = 2; }, keep},
        {"child offset zero", none, [](std::vector<uint8_t>& b) { qetest::put32(b, goodKdRootOffsetWord, 0); }},
        {"child offset backwards", [](KdBlock& k) { k.nodes[0].offsetOverride = -96; }, keep},
        {"child offset not whole nodes", [](KdBlock& k) { k.nodes[0].offsetOverride = 50; }, keep},
        {"second child past the nodes", [](KdBlock& k) { k.nodes[0].first = 2; }, keep},
        {"split axis 3", [](KdBlock& k) { k.nodes[0].axis = 3; }, keep},
        {"split not finite", [](KdBlock& k) { k.nodes[0].split = NAN; }, keep},
        {"leaf entries before the array", [](KdBlock& k) { k.nodes[1].offsetOverride = 8; }, keep},
        {"leaf entries past the array", [](KdBlock& k) { k.nodes[2].count = 3; }, keep},
        {"leaf entries misaligned", [](KdBlock& k) { k.nodes[1].offsetOverride = 48 * 2 + 2; }, keep},
        {"deeper than the walks allow", [](KdBlock& k) { k = kdChain(QE_KD_TREE_MAX_DEPTH + 1); }, keep},
    };
    for (const Case& c : cases) {
        KdBlock k = goodKd();
        c.change(k);
        std::vector<uint8_t> b = k.bytes();
        c.patch(b);
        EXPECT_EQ(qePhysicsCheckKdTreeData(b.data(), uint32_t(b.size())), QE_EINVAL) << c.name;
    }
    // The longest chain that passes; one level more is the last refused case above.
    KdBlock chain = kdChain(QE_KD_TREE_MAX_DEPTH);
    std::vector<uint8_t> deepest = chain.bytes();
    EXPECT_EQ(qePhysicsCheckKdTreeData(deepest.data(), uint32_t(deepest.size())), QE_OK);
    // The counterpart of the case that cuts the two 4-byte values off a version 7 block: version 6
    // is accepted without them.
    KdBlock old = goodKd();
    old.version = 6; // no values
    std::vector<uint8_t> b = old.bytes();
    EXPECT_EQ(qePhysicsCheckKdTreeData(b.data(), uint32_t(b.size())), QE_OK);
}

namespace {

struct World {
    World()
    {
        world = std::make_unique<QePhysicsWorld>(qetest::physicsDesc(pool));
    }
    ~World()
    {
        // The world has to go before the count is read, as it still holds memory from the pool
        // until then. Each test that uses this fixture thereby also checks that everything was
        // given back.
        world.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    void readMaterials(const std::string& text)
    {
        QeMemoryReadStream in(text.data(), uint32_t(text.size()));
        // The document gets a pool of its own, apart from the one whose live count the destructor
        // checks.
        qetest::QeTestPool docPool;
        QeXmlReader reader(&in, &docPool, 768);
        QeXmlDocument doc(docPool, reader, 4096);
        QePhysicsMaterialList list(world->getCore()->materials, &pool, 10);
        // A failed ASSERT returns from this helper only; the calling test carries on with whatever
        // was read.
        ASSERT_EQ(list.read(doc), QE_OK);
    }
    // Lets a test write w->createQuadTree(...) for the world, while w.readMaterials(...) still
    // reaches the fixture.
    QePhysicsWorld* operator->() { return world.get(); }
    // Declared before the world so that it is destroyed after it.
    qetest::QeTestPool pool;
    std::unique_ptr<QePhysicsWorld> world;
};

} // namespace

TEST(QePhysicsGroundData, TheWorldMakesGroundsOnlyFromSoundData)
{
    World w;
    std::vector<uint8_t> quad = goodQuad().bytes(), kd = goodKd().bytes();
    QePhysicsQuadTreeDesc qd;
    qd.groundData = quad.data();
    qd.groundDataSize = uint32_t(quad.size());
    QePhysicsKdTreeDesc kdd;
    kdd.groundData = kd.data();
    kdd.groundDataSize = uint32_t(kd.size());
    // One block serves two grounds: binding leaves it as it was.
    std::vector<uint8_t> before = quad;
    QePhysicsGeom* a = w->createQuadTree(qd);
    QePhysicsGeom* b = w->createQuadTree(qd);
    QePhysicsGeom* k = w->createKdTree(kdd);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(quad, before);
    EXPECT_EQ(a->getKind(), uint32_t(QE_PHYSICS_QUAD_TREE));
    EXPECT_EQ(k->getKind(), uint32_t(QE_PHYSICS_KD_TREE));
    // Quad trees and kd trees are counted in the same pool: two of one and one of the other.
    EXPECT_EQ(w->getLargeGeomPool()->getCount(), 3u);

    qd.groundDataSize -= 1; // the last leaf list loses its end mark
    // One byte short of the 32-byte header.
    kdd.groundDataSize = 31;
    // Errors reported while the scope is alive end up in its code. It is set back to QE_OK between
    // the two calls, or the second check would pass on the first call's error.
    QeErrnoScope scope;
    EXPECT_EQ(w->createQuadTree(qd), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    scope.code = QE_OK;
    EXPECT_EQ(w->createKdTree(kdd), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    // A refused ground leaves no geom behind in the pool.
    EXPECT_EQ(w->getLargeGeomPool()->getCount(), 3u);
    // The blocks are locals declared after w and so are gone before the world is; the grounds over
    // them are destroyed first.
    w->destroyObject(a);
    w->destroyObject(b);
    w->destroyObject(k);
    EXPECT_EQ(w->getLargeGeomPool()->getCount(), 0u);
}

TEST(QePhysicsGroundData, SlotMaterialsByCode)
{
    World w;
    // The order in the text fixes the entries: TRAK is entry 0 and RMBL entry 1, the reverse of
    // the order in goodQuad, so a slot number mistaken for an entry number would show.
    w.readMaterials("<MATERIALS><MATERIAL name=\"TRAK\"/><MATERIAL name=\"RMBL\"/></MATERIALS>");
    QePhysicsMaterialTable& table = *w->getCore()->materials;
    struct Case {
        const char* code; // null: code 0
        uint32_t entry;
        QEerrno err;
    };
    // An unknown code such as SAND does not stop the ground from being made: the slot falls back
    // to entry 0 and QE_ENOENT is reported. Code 0 gives the same entry but counts as no error.
    const Case cases[] = {{"RMBL", 1, QE_OK}, {"TRAK", 0, QE_OK}, {"SAND", 0, QE_ENOENT}, {nullptr, 0, QE_OK}};
    for (const Case& c : cases) {
        QuadBlock q = goodQuad();
        q.materials = {c.code != nullptr ? qetest::code(c.code) : 0u};
        // Only slot 0 is left once the list is cut to one code, and this triangle named slot 1.
        q.triangles[1].slot = 0;
        std::vector<uint8_t> bytes = q.bytes();
        QePhysicsQuadTreeDesc desc;
        desc.groundData = bytes.data();
        desc.groundDataSize = uint32_t(bytes.size());
        QeErrnoScope scope;
        QePhysicsGeom* g = w->createQuadTree(desc);
        ASSERT_NE(g, nullptr);
        const VCQuadTree* ground = static_cast<const VCQuadTree*>(g->geometry);
        // The message replaces a null code with "0", since a null char pointer must not be
        // streamed.
        EXPECT_EQ(ground->slotMaterials[0], table.getEntry(c.entry)) << (c.code ? c.code : "0");
        EXPECT_EQ(ground->slotMaterials[1], nullptr) << "slots past the count have none";
        EXPECT_EQ(scope.code, c.err) << (c.code ? c.code : "0");
        w->destroyObject(g);
    }
    // The kd tree takes the first entry (no entry has code 0).
    std::vector<uint8_t> kd = goodKd().bytes();
    QePhysicsKdTreeDesc kdd;
    kdd.groundData = kd.data();
    kdd.groundDataSize = uint32_t(kd.size());
    QePhysicsGeom* k = w->createKdTree(kdd);
    ASSERT_NE(k, nullptr);
    // Entry 0 is TRAK, although the first value in the block is RMBL, so the material does not
    // follow the block's values.
    EXPECT_EQ(k->geometry->material, table.getEntry(0));
    w->destroyObject(k);
}

TEST(QePhysicsGroundData, RegionAndEmptyBounds)
{
    World w;
    QuadBlock empty;
    empty.lo[0] = -8;
    empty.hi[0] = 8;
    empty.lo[2] = 0;
    empty.hi[2] = 16;
    std::vector<uint8_t> bytes = empty.bytes();
    QePhysicsQuadTreeDesc desc;
    desc.groundData = bytes.data();
    desc.groundDataSize = uint32_t(bytes.size());
    QePhysicsGeom* g = w->createQuadTree(desc);
    ASSERT_NE(g, nullptr);
    const VCQuadTree* ground = static_cast<const VCQuadTree*>(g->geometry);
    const QeVector4 origin = {0, 0, 0, 1};
    // Compared byte by byte, so w must be exactly 1 and a negative zero would fail. The bounds
    // stay at the origin although the block's extent is 16 m wide, because there are no vertices.
    EXPECT_EQ(std::memcmp(&ground->localBounds.min, &origin, sizeof(origin)), 0);
    EXPECT_EQ(std::memcmp(&ground->localBounds.max, &origin, sizeof(origin)), 0);
    const QeVector4 points[] = {{0, 0, 4, 1}, {-8, 0, 0, 1}, {FLT_MAX, 0, FLT_MAX, 1}};
    for (const QeVector4& p : points)
        EXPECT_FALSE(ground->containsXZ(p)) << "no region yet";
    // The region is given in cells of 4 m counted from the low corner of the extent: x runs from
    // -8 + 1 * 4 = -4 to -8 + 2 * 4 = 0, z from 0 + 0 * 4 = 0 to 0 + 1 * 4 = 4.
    g->setQuadTreeRegion(1, 0, 2, 1, 4.0f); // x -4..0, z 0..4
    // This point and the next are opposite corners of the region, so its edges belong to it. The
    // height of 99 plays no part.
    EXPECT_TRUE(ground->containsXZ({-4, 99, 0, 0}));
    EXPECT_TRUE(ground->containsXZ({0, 0, 4, 1}));
    EXPECT_FALSE(ground->containsXZ({0.01f, 0, 2, 1}));
    EXPECT_FALSE(ground->findLeaf(0, 0)) << "no tree";
}

// Source vertices of a tile triangle, rotated the way the quad-tree encoder rotates them.
static qetool::GroundTriangle rotated(const qetool::GroundTriangle& t)
{
    int k = 0;
    // Finds the corner with the smallest index, the earliest on a tie. With it in front the other
    // two offsets from the first vertex cannot be negative.
    for (int i = 1; i < 3; ++i)
        if (t.v[i] < t.v[k])
            k = i;
    qetool::GroundTriangle r = t;
    r.edgeFlags = 0;
    // Turning the corners in a circle keeps the winding, and each edge flag moves with its corner.
    // For vertices 4 3 1 with flags 6 (binary 110), k is 2: the result is 1 4 3 with flags 5
    // (binary 101).
    for (int i = 0; i < 3; ++i) {
        r.v[i] = t.v[(i + k) % 3];
        r.edgeFlags |= ((t.edgeFlags >> ((i + k) % 3)) & 1u) << i;
    }
    return r;
}

TEST(QePhysicsGroundData, BuilderRoundTrip)
{
    // A heightfield and a triangle list with every edge-flag pattern and rotation.
    qetool::GroundSource field = qetest::sineField(21, 1.5f, -10, 5, 12.0f);
    std::string error;
    qetool::GroundSource list;
    // A triangle line holds three vertices, a material index and the edge flags. The smallest
    // vertex stands first, second or third in different lines, so the rotation is tried with k at
    // 0, 1 and 2.
    ASSERT_TRUE(qetool::parseGroundSource("materials TRAK RMBL SAFE\n"
                                          "vertex 0 0 0\nvertex 4 1 0\nvertex 0 2 4\nvertex 4 3 4\nvertex 9 -1 9\n"
                                          "triangle 2 0 1 0 1\ntriangle 1 3 2 1 2\ntriangle 4 3 1 2 6\n"
                                          "triangle 3 4 2 1 5\ntriangle 0 1 4 0 7\n",
                                          &list, &error))
        << error;
    for (const qetool::GroundSource* source : {&field, &list}) {
        std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(*source);
        ASSERT_FALSE(tiles.empty());
        size_t total = 0;
        for (const qetool::GroundTile& tile : tiles) {
            total += tile.triangles.size();
            for (bool kd : {false, true}) {
                std::vector<uint8_t> block;
                ASSERT_TRUE(kd ? qetool::buildKdTreeBlock(*source, tile, &block, &error)
                               : qetool::buildQuadTreeBlock(*source, tile, &block, &error))
                    << error;
                ASSERT_EQ(kd ? qePhysicsCheckKdTreeData(block.data(), uint32_t(block.size()))
                             : qePhysicsCheckQuadTreeData(block.data(), uint32_t(block.size())),
                          QE_OK);
                qetool::DecodedGround decoded;
                ASSERT_TRUE(qetool::decodeGroundBlock(block.data(), block.size(), &decoded, &error)) << error;
                ASSERT_EQ(decoded.kd, kd);
                // The builders keep the tile's triangle order, which lets index i below name the
                // same triangle in the tile, the decoded block and the engine's tree.
                ASSERT_EQ(decoded.triangles.size(), tile.triangles.size());
                QePhysicsGeomDesc desc;
                // Bound straight to the block, without a world. For a kd tree it gets no data and
                // is never asked for vertices.
                VCQuadTree quad(desc, nullptr, kd ? nullptr : block.data());
                for (size_t i = 0; i < tile.triangles.size(); ++i) {
                    const qetool::GroundTriangle& src = source->triangles[tile.triangles[i]];
                    // The kd tree stores the corners as the source gives them; only the quad tree
                    // rotates them.
                    qetool::GroundTriangle want = kd ? src : rotated(src);
                    const qetool::GroundTriangle& got = decoded.triangles[i];
                    EXPECT_EQ(got.material, want.material);
                    EXPECT_EQ(got.edgeFlags, want.edgeFlags);
                    if (kd) {
                        EXPECT_EQ(decoded.materials[got.material], source->materials[want.material]);
                    }
                    QeVector4 engine[3];
                    if (!kd)
                        quad.triangleVertices(uint32_t(i), engine);
                    for (int v = 0; v < 3; ++v)
                        for (int axis = 0; axis < 3; ++axis) {
                            float s = source->vertices[3 * want.v[v] + axis];
                            float d = decoded.vertices[3 * got.v[v] + axis];
                            // Stored coordinates are rounded, so each axis may be off by one step
                            // of its own. The factor and the 1e-6 allow for float rounding in the
                            // comparison itself.
                            EXPECT_LE(std::fabs(d - s), decoded.step[axis] * 1.0001f + 1e-6f) << i << " " << v;
                            if (!kd) {
                                // Exact equality is meant here: both sides decode the same stored
                                // numbers, so any difference is a difference in the decoding. The
                                // index steps from x to y and z.
                                EXPECT_EQ((&engine[v].x)[axis], d) << "engine and tool decode alike";
                            }
                        }
                }
            }
        }
        EXPECT_EQ(total, source->triangles.size()) << "every triangle lands in one tile";
    }
}

TEST(QePhysicsGroundData, EveryTileCarriesTheTerrainExtent)
{
    qetool::GroundSource field = qetest::sineField(25, 1.0f, 100, -50, 8.0f);
    std::string error;
    std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(field);
    // 25 samples at 1 m make 24 cells a side, and tiles of 8 m cut that into 3 by 3.
    EXPECT_EQ(tiles.size(), 9u);
    for (const qetool::GroundTile& tile : tiles) {
        std::vector<uint8_t> block;
        ASSERT_TRUE(qetool::buildQuadTreeBlock(field, tile, &block, &error)) << error;
        qetool::DecodedGround d;
        ASSERT_TRUE(qetool::decodeGroundBlock(block.data(), block.size(), &d, &error));
        // The extent holds the three minimums, then the three maximums. Each tile must report the
        // whole field, 100 to 100 + 24 = 124 in x and -50 to -50 + 24 = -26 in z, not its own 8 m.
        EXPECT_EQ(d.extent[0], 100.0f);
        EXPECT_EQ(d.extent[2], -50.0f);
        EXPECT_EQ(d.extent[3], 124.0f);
        EXPECT_EQ(d.extent[5], -26.0f);
    }
}

TEST(QePhysicsGroundData, BuilderRefusesSourcesAndTilesThatDoNotFit)
{
    // Among the refusals: no triangles at all, a material name of five letters, vertex 2 where
    // there are only 0 and 1, material 1 where there is only 0, edge flags of 8 where three bits
    // end at 7, three heights for a 2 by 2 field, a height that is no number, a spacing of 0, a
    // negative tile size and an unknown keyword.
    const char* const sources[] = {
        "",
        "materials TRAK\n",
        "materials TRACK\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\ntriangle 0 1 2 0 0\n",
        "materials TRAK\nvertex 0 0 0\nvertex 1 0 0\ntriangle 0 1 2 0 0\n",
        "materials TRAK\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\ntriangle 0 1 2 1 0\n",
        "materials TRAK\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\ntriangle 0 1 2 0 8\n",
        "materials TRAK\nheightfield 2 2 1 0 0\n0 0 0\n",
        "materials TRAK\nheightfield 2 2 1 0 0\n0 0 x 0\n",
        "materials TRAK\nheightfield 2 2 0 0 0\n0 0 0 0\n",
        "materials TRAK\nheightfield 2 2 1 0 0\n0 0 0 0\ncellmaterials\n0 1\n",
        "materials TRAK\ntile -3\nvertex 0 0 0\n",
        "materials TRAK\nbogus 1\n",
    };
    for (const char* text : sources) {
        qetool::GroundSource s;
        std::string error;
        EXPECT_FALSE(qetool::parseGroundSource(text, &s, &error)) << text;
        // A refusal must also say why, so an empty message fails the test.
        EXPECT_FALSE(error.empty()) << text;
    }
    // One tile of 40 x 40 cells has vertices past the 1024 + 255 window.
    qetool::GroundSource big = qetest::sineField(41, 1.0f, 0, 0, 0.0f);
    std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(big);
    // Tile size 0 leaves the field uncut, so the single tile has 41 * 41 = 1681 vertices.
    ASSERT_EQ(tiles.size(), 1u);
    std::vector<uint8_t> block;
    std::string error;
    EXPECT_FALSE(qetool::buildQuadTreeBlock(big, tiles[0], &block, &error));
    // The text is checked as well, so that a refusal for some other reason does not pass for this
    // one.
    EXPECT_NE(error.find("window"), std::string::npos) << error;
    EXPECT_TRUE(qetool::buildKdTreeBlock(big, tiles[0], &block, &error)) << "kd trees have no window";
}
