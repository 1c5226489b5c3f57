// The rigid-body asset through the module's registered 'PYRB' factory, fed by the body builder:
// the project's car reads back with its templates resolved, every shape kind keeps its data,
// and another version or any malformed buffer gives no asset and leaves no block behind.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"

#include "../QePhysicsModuleTestSupport.h"
#include "QeToolFile.h"
#include "base/core/streams/QeStream.h"
#include "builder/BodyBuilder.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Tests that a parsed body description survives being written to bytes and read back by the
// engine's factory. Each test turns text into a source structure, has the builder write it to a
// byte vector, and passes that vector to create(), which yields an asset or null. The fixture
// first loads a template asset, because template names in the bodies are checked against the
// templates the module holds. Tests that get an asset hand it to destroy() while the byte vector
// is still alive, and the failure tests compare the pool's live block count with one taken
// beforehand.
class RigidBodyAssetTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
        ASSERT_TRUE(qetool::readFile(qetest::sourcePath("data/physics/scenes/templates.xml").c_str(), &templates));
        // Loaded before any body asset is created, so that names such as "car_wheel" and "tyre"
        // have templates to resolve to.
        QeAssetFactory* pprp = assets.findFactory(qeFourCC("PPRP"));
        templatesAsset = pprp->onAssetBufferCreate(QeDataBlock{templates.data(), uint32_t(templates.size())},
                                                   QeDataBlock{nullptr, 0}, 2, QeAssetPlacement{0, 1});
        ASSERT_NE(templatesAsset, nullptr);
    }
    void TearDown() override
    {
        QeAssetFactory* pprp = assets.findFactory(qeFourCC("PPRP"));
        // Released in the same two steps as a body asset, with the 2 it was created with, and
        // before the base class tears down the fixture the factory is looked up through.
        pprp->onAssetDestroy(templatesAsset, 2);
        pprp->onAssetBufferDestroy(templatesAsset, 2);
        PhysicsModuleTest::TearDown();
    }
    QeAssetFactory& factory() { return *assets.findFactory(qeFourCC("PYRB")); }
    // Returns null when the factory refuses the buffer, which several tests expect. The type is
    // checked before the downcast, since static_cast verifies nothing itself.
    const QePhysicsRigidBodyAsset* create(std::vector<uint8_t>& bytes)
    {
        QeDSTAsset* asset = factory().onAssetBufferCreate(QeDataBlock{bytes.data(), uint32_t(bytes.size())},
                                                          QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
        if (asset != nullptr) {
            EXPECT_EQ(asset->getTypeInfo(), &QePhysicsRigidBodyAsset::typeInfo);
        }
        return static_cast<const QePhysicsRigidBodyAsset*>(asset);
    }
    // Takes the const pointer the tests hold and strips the const for the factory, then destroys
    // the asset before its buffer. The 1 matches the one given in create().
    void destroy(const QePhysicsRigidBodyAsset* asset)
    {
        QeDSTAsset* a = const_cast<QePhysicsRigidBodyAsset*>(asset);
        factory().onAssetDestroy(a, 1);
        factory().onAssetBufferDestroy(a, 1);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a parse error
    // is recorded and the test goes on. Paths inside the text, such as physics/hulls/cube.txt, are
    // given relative to the data directory.
    qetool::BodySource source(const std::string& text)
    {
        qetool::BodySource out;
        std::string error;
        EXPECT_TRUE(qetool::parseBodySource(text, qetest::sourcePath("data"), &out, &error)) << error;
        return out;
    }
    const QePhysicsProperty* named(const char* id) { return module.getPropertyTemplates()->findTemplate(id); }

    // A member rather than a local, so the bytes handed to the template factory stay in place
    // until the fixture is gone.
    std::string templates;
    QeDSTAsset* templatesAsset = nullptr;
};

// One body of every shape kind, then a fixed one, and two joints.
const char kEveryKind[] = R"(<bodies><set name="all">
  <body name="b" template="crate" second="bind" value="7" position="1 2 3">
    <shape kind="box" name="box" halfExtents="1 2 3" material="KART" group="5" mass="12" density="true" colour="0x11223344"/>
    <shape kind="sphere" radius="0.5" template="tyre"/>
    <shape kind="capsule" radius="0.25" halfLength="0.75" position="0 1 0"/>
    <shape kind="cylinder" radius="0.3" halfLength="0.2"/>
    <shape kind="cone" radius="0.4" halfLength="0.6"/>
    <shape kind="convex" hull="physics/hulls/cube.txt"/>
    <shape kind="mesh" vertices="0 0 0  1 0 0  0 0 1  1 0 1" triangles="0 1 2  2 1 3"/>
    <shape kind="large" ground="physics/ground/track_piece.txt"/>
  </body>
  <body name="f" fixed="1"><shape kind="box" halfExtents="1 1 1"/></body>
  <joint first="0" second="-1" template="wheel_axle" firstName="j0" position="0 1 0"/>
  <joint first="-1" second="1" firstName="j1"/>
</set></bodies>)";

TEST_F(RigidBodyAssetTest, TheCarReadsBackWithItsTemplates)
{
    std::string text;
    ASSERT_TRUE(qetool::readFile(qetest::sourcePath("data/physics/scenes/car.xml").c_str(), &text));
    std::vector<uint8_t> bytes = qetool::writeBodyAsset(source(text));
    const QePhysicsRigidBodyAsset* asset = create(bytes);
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(asset->getBodySetCount(), 1u);
    const QePhysicsBodySet& car = *asset->getBodySet(0);
    EXPECT_TRUE(car.name.equals("car"));
    ASSERT_EQ(car.bodyCount, 5u);
    // The order matters: body 0 is the chassis and bodies 1 to 4 are the wheels, which the
    // template check and the joint indices below rely on.
    const char* names[] = {"chassis", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};
    for (uint32_t i = 0; i < 5; ++i) {
        const QePhysicsBodyRecord& body = car.bodies[i];
        EXPECT_TRUE(body.name.equals(names[i])) << i;
        EXPECT_EQ(body.fixedFlag, 0u);
        EXPECT_EQ(body.hasMatrix, 1u);
        // Compares pointers, not contents: the record must refer to the very template object the
        // module returns for that name.
        EXPECT_EQ(static_cast<const QePhysicsProperty*>(body.bodyTemplate), named(i == 0 ? "car_chassis" : "car_wheel"));
    }
    EXPECT_TRUE(car.bodies[0].secondName.equals("body"));
    EXPECT_FLOAT_EQ(car.bodies[0].matrix.row[3].y, 0.8f);
    ASSERT_EQ(car.bodies[0].shapeCount, 2u);
    EXPECT_EQ(car.bodies[0].shapes[0]->kind, uint32_t(QE_SHAPE_BOX));
    EXPECT_FLOAT_EQ(car.bodies[0].shapes[0]->dims[2], 2.1f);
    EXPECT_EQ(car.bodies[0].shapes[0]->collisionGroup, 2u);
    EXPECT_EQ(car.bodies[0].shapes[0]->materialCode, qeFourCC("KART"));
    EXPECT_FLOAT_EQ(car.bodies[0].shapes[1]->localMatrix.row[3].y, 0.5f);
    const QePhysicsShapeRecord& tyre = *car.bodies[1].shapes[0];
    EXPECT_EQ(tyre.kind, uint32_t(QE_SHAPE_CYLINDER));
    // For a cylinder dims[0] is the radius and dims[1] the half length.
    EXPECT_FLOAT_EQ(tyre.dims[0], 0.35f);
    EXPECT_FLOAT_EQ(tyre.dims[1], 0.12f);
    EXPECT_EQ(tyre.hasLocalMatrix, 1u);
    EXPECT_EQ(static_cast<const QePhysicsProperty*>(tyre.shapeTemplate), named("tyre"));
    ASSERT_EQ(car.jointCount, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const QePhysicsJointRecord& joint = car.joints[i];
        // Joint i ties wheel body i + 1 to the chassis, so joint 0 joins wheel_fl (body 1) to body
        // 0.
        EXPECT_EQ(joint.firstBody, int32_t(i + 1));
        EXPECT_EQ(joint.secondBody, 0);
        EXPECT_TRUE(joint.secondName.equals("chassis"));
        EXPECT_EQ(static_cast<const QePhysicsProperty*>(joint.constraintTemplate), named("wheel_axle"));
        // Wheels alternate left and right, so even joints sit at x = -0.85 and odd ones at 0.85.
        EXPECT_FLOAT_EQ(joint.frame.row[3].x, i % 2 == 0 ? -0.85f : 0.85f);
    }
    destroy(asset);
}

TEST_F(RigidBodyAssetTest, EveryShapeKindKeepsItsData)
{
    std::vector<uint8_t> bytes = qetool::writeBodyAsset(source(kEveryKind));
    const QePhysicsRigidBodyAsset* asset = create(bytes);
    ASSERT_NE(asset, nullptr);
    const QePhysicsBodySet& set = *asset->getBodySet(0);
    ASSERT_EQ(set.bodyCount, 2u);
    const QePhysicsBodyRecord& body = set.bodies[0];
    EXPECT_EQ(body.secondValue, 7u);
    EXPECT_TRUE(body.secondName.equals("bind"));
    ASSERT_EQ(body.shapeCount, 8u);
    // Stored kind codes in the order the shapes appear in the text, written as numbers so that
    // renumbering the enum would fail here. They are not contiguous: 8 is skipped between convex
    // (7) and mesh (9).
    const uint32_t kinds[] = {0, 3, 4, 5, 6, 7, 9, 12};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(body.shapes[i]->kind, kinds[i]) << i;
    const QePhysicsShapeRecord& box = *body.shapes[0];
    EXPECT_TRUE(box.name.equals("box"));
    EXPECT_EQ(box.collisionGroup, 5u);
    EXPECT_EQ(box.params[QE_SHAPE_PARAM_FLAGS], 1u);
    EXPECT_EQ(box.params[QE_SHAPE_PARAM_COLOUR], 0x11223344u);
    float mass = 0;
    // The parameter slot holds the float's bits, so they are copied rather than converted: 12.0f
    // is stored as 0x41400000, which as an integer would read 1094713344.
    std::memcpy(&mass, &box.params[QE_SHAPE_PARAM_MASS], 4);
    EXPECT_FLOAT_EQ(mass, 12.0f);
    EXPECT_FLOAT_EQ(box.dims[1], 2.0f);
    EXPECT_EQ(static_cast<const QePhysicsProperty*>(body.shapes[1]->shapeTemplate), named("tyre"));
    EXPECT_FLOAT_EQ(body.shapes[2]->dims[1], 0.75f);
    EXPECT_FLOAT_EQ(body.shapes[4]->dims[0], 0.4f);
    const QePhysicsShapeRecord& convex = *body.shapes[5];
    ASSERT_NE(convex.data, nullptr);
    EXPECT_EQ(convex.dataSize % 4, 0u);
    const QePhysicsShapeRecord& mesh = *body.shapes[6];
    ASSERT_EQ(mesh.vertexCount, 4u);
    // Indices are counted singly, not per triangle: two triangles give 6, and indices[5] is the
    // last corner of "2 1 3".
    ASSERT_EQ(mesh.indexCount, 6u);
    EXPECT_FLOAT_EQ(mesh.vertices[3].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[3].z, 1.0f);
    EXPECT_EQ(mesh.indices[5], 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh.vertices) % 16, 0u);
    EXPECT_GT(body.shapes[7]->dataSize, 0u);
    EXPECT_EQ(set.bodies[1].fixedFlag, 1u);
    ASSERT_EQ(set.jointCount, 2u);
    // -1 is a valid body index meaning no body of the set, and either side of a joint may carry
    // it.
    EXPECT_EQ(set.joints[0].secondBody, -1);
    EXPECT_EQ(set.joints[1].firstBody, -1);
    EXPECT_EQ(set.joints[1].constraintTemplate, nullptr);
    destroy(asset);
}

TEST_F(RigidBodyAssetTest, AnotherVersionIsRefused)
{
    const qetool::BodySource all = source(kEveryKind);
    for (uint32_t version : {0x00010001u, 0x00000000u, 0x00020000u}) {
        std::vector<uint8_t> bytes = qetool::writeBodyAsset(all, version);
        // Declared before create() so it is in place when the refusal reports its error, and
        // renewed for each version.
        QeErrnoScope scope;
        EXPECT_EQ(create(bytes), nullptr) << std::hex << version;
        EXPECT_EQ(scope.code, QE_EIO);
    }
}

TEST_F(RigidBodyAssetTest, MalformedBuffersGiveNoAssetAndFreeWhatWasRead)
{
    const qetool::BodySource all = source(kEveryKind);
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*spoil)(qetool::BodySource& s);
    };
    // Most values sit just past a limit: the mesh has vertices 0 to 3, so index 4 is the first bad
    // one; the set has bodies 0 and 1, so 2 is; and -2 is one below the permitted -1.
    const Case cases[] = {
        {"unknown shape kind", [](qetool::BodySource& s) { s.sets[0].bodies[0].shapes[3].kind = 8; }},
        {"collision group 64", [](qetool::BodySource& s) { s.sets[0].bodies[0].shapes[0].group = 64; }},
        {"mesh index past its vertices", [](qetool::BodySource& s) { s.sets[0].bodies[0].shapes[6].indices[4] = 4; }},
        {"joint first body past the set", [](qetool::BodySource& s) { s.sets[0].joints[0].firstBody = 2; }},
        {"joint second body below -1", [](qetool::BodySource& s) { s.sets[0].joints[1].secondBody = -2; }},
    };
    // Taken after SetUp, so the blocks held by the templates are already in the figure.
    const int before = pool.getLiveCount();
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's damage out of the next.
        qetool::BodySource spoilt = all;
        c.spoil(spoilt);
        std::vector<uint8_t> bytes = qetool::writeBodyAsset(spoilt);
        QeErrnoScope scope;
        EXPECT_EQ(create(bytes), nullptr) << c.what;
        EXPECT_EQ(scope.code, QE_EIO) << c.what;
        EXPECT_EQ(pool.getLiveCount(), before) << c.what;
    }
    // A convex block whose stated size is one word more or less than its counts give.
    const std::vector<uint8_t>& hull = all.sets[0].bodies[0].shapes[5].block;
    // Steps of 4 keep the stated size a multiple of four, so the mismatch with the counts is what
    // gets tested, not a ragged size.
    for (int32_t change : {4, -4}) {
        std::vector<uint8_t> bytes = qetool::writeBodyAsset(all);
        const auto block = std::search(bytes.begin(), bytes.end(), hull.begin(), hull.end());
        ASSERT_NE(block, bytes.end());
        // The size word starts 8 bytes before the block's first byte; the 4 bytes in between are
        // left untouched.
        const size_t sizeAt = size_t(block - bytes.begin()) - 8; // size, then an empty pad
        // The cast of -4 wraps to 0xFFFFFFFC, and the unsigned sum wraps back, so a size of 100
        // becomes 96.
        const uint32_t size = uint32_t(hull.size()) + uint32_t(change);
        // Written lowest byte first: 0x0104 becomes 04 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[sizeAt + i] = uint8_t(size >> (8 * i));
        QeErrnoScope scope;
        EXPECT_EQ(create(bytes), nullptr) << change;
        EXPECT_EQ(scope.code, QE_EIO) << change;
        EXPECT_EQ(pool.getLiveCount(), before) << change;
    }
    // Counts and lengths larger than what is left: the set count, the first set's name length,
    // and every cut of the whole asset.
    const std::vector<uint8_t> whole = qetool::writeBodyAsset(all);
    for (size_t at : {size_t(4), size_t(8)}) {
        std::vector<uint8_t> bytes = whole;
        // Overwrites the top byte of a little-endian word, so the set count of 1 becomes
        // 0x7F000001, huge yet still positive if read as signed.
        bytes[at + 3] = 0x7F;
        EXPECT_EQ(create(bytes), nullptr) << at;
        EXPECT_EQ(pool.getLiveCount(), before) << at;
    }
    // Runs from an empty buffer to one missing its last byte. ASSERT inside stops at the first bad
    // cut instead of reporting each one after it.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
        ASSERT_EQ(create(bytes), nullptr) << cut;
        ASSERT_EQ(pool.getLiveCount(), before) << cut;
    }
}

TEST_F(RigidBodyAssetTest, MaterialsOfOtherThanFourCharactersAreNone)
{
    qetool::BodySource all = source(kEveryKind);
    // Changed after parsing, so the short code reaches the writer directly. The asset must still
    // load, with a material code of 0 in place of "KART".
    all.sets[0].bodies[0].shapes[0].material = "AB";
    std::vector<uint8_t> bytes = qetool::writeBodyAsset(all);
    const QePhysicsRigidBodyAsset* asset = create(bytes);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->getBodySet(0)->bodies[0].shapes[0]->materialCode, 0u);
    destroy(asset);
}

} // namespace
