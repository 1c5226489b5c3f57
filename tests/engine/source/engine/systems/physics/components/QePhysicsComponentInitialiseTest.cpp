// Initialising the physics components: which property or asset fault gives which code, what the
// builders put into the world, and the trigger zone against the plain static shape.
#include "QePhysicsComponentTestSupport.h"
#include "engine/systems/physics/components/QeAnimatedCollisionComponent.h"
#include "engine/systems/physics/components/QeMoverCollisionComponent.h"
#include "engine/systems/physics/components/QePhysicsModelComponent.h"
#include "engine/systems/physics/components/QeRigidBodyComponent.h"
#include "engine/systems/physics/components/QeSimplePhysicsComponent.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"

#include <cstring>
#include <functional>

using namespace qevo;
using physcomptest::Properties;

namespace {

// One body with two shapes, so the tests that walk the geometries expect a count of 2. The
// placement at y = 2 must show up in the static body's local matrix.
const char kCrate[] = R"(<bodies><set name="s"><body name="crate" position="0 2 0">
  <shape kind="box" halfExtents="0.5 0.5 0.5"/><shape kind="sphere" radius="0.3"/></body></set></bodies>)";
// Used for the static body, which accepts a single body record and answers QE_EINVAL to two.
const char kTwoBodies[] = R"(<bodies><set name="s">
  <body name="a"><shape kind="box" halfExtents="1 1 1"/></body>
  <body name="b"><shape kind="box" halfExtents="1 1 1"/></body></set></bodies>)";
// A set without a body and a document without a set are different faults: the rigid body is tried
// with both, the other components with the second.
const char kEmptySet[] = R"(<bodies><set name="s"/></bodies>)";
const char kNoSet[] = R"(<bodies/>)";

// One body with more shapes than the rigid body's builder takes. Initialising from it must return
// QE_ENOMEM and leave none of the shapes in the world.
std::string elevenShapes()
{
    std::string s = R"(<bodies><set name="s"><body name="many">)";
    for (int i = 0; i < 11; ++i)
        s += R"(<shape kind="sphere" radius="0.1"/>)";
    return s + "</body></set></bodies>";
}

// Asset ids 1 to 5 hold one good body document and four that are faulty for one component or
// another, and id 9 holds an asset of a different type. Each test fills a property list, makes a
// component by its type name and looks at the returned code, the recorded code and what was built.
class InitialiseTest : public physcomptest::ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        bodyAsset(1, kCrate);
        bodyAsset(2, kTwoBodies);
        bodyAsset(3, kEmptySet);
        bodyAsset(4, kNoSet);
        bodyAsset(5, elevenShapes().c_str());
        // An asset of another type under id 9.
        templates = "<TEMPLATES/>";
        // Made through its real factory and put straight into the resolver's table, so a lookup of
        // id 9 succeeds and the component has to notice the wrong type itself. The data block
        // points into the member string, which therefore has to outlive the asset.
        pprp = assets.findFactory(qeFourCC("PPRP"))
                   ->onAssetBufferCreate(QeDataBlock{templates.data(), uint32_t(templates.size())},
                                         QeDataBlock{nullptr, 0}, 9, QeAssetPlacement{0, 1});
        ASSERT_NE(pprp, nullptr);
        resolver.assets[9] = pprp;
    }
    void TearDown() override
    {
        // The asset is ended before its buffer is given back, and both before the base fixture
        // goes down, because the factory is found through the asset system.
        assets.findFactory(qeFourCC("PPRP"))->onAssetDestroy(pprp, 9);
        assets.findFactory(qeFourCC("PPRP"))->onAssetBufferDestroy(pprp, 9);
        ComponentTest::TearDown();
    }
    // Returns the code without checking it, since many of the tests here expect a failure.
    QEerrno initialise(QeGameComponent* component, Properties& props)
    {
        QeGameObjectBuildContext context = props.context();
        return component->initialise(context, resolver);
    }

    std::string templates;
    QeDSTAsset* pprp = nullptr;
};

uint8_t groupOf(QePhysicsGeom* g)
{
    return g->geometry->collisionGroup;
}

TEST_F(InitialiseTest, AssetComponentsReportTheirAssetFaults)
{
    struct Case {
        const char* type;
        const char* guid; // null: no property
        QEerrno expect;
    };
    // The same document gives different codes by component: without a set, the rigid body returns
    // QE_EINVAL, the static body QE_ENOMEM and the other three QE_EIO. An id that is not there and
    // an asset of the wrong type both give QE_ENOENT.
    const Case cases[] = {
        {"RigidBody", nullptr, QE_ENOATTR},    {"RigidBody", "9", QE_ENOENT},       {"RigidBody", "77", QE_ENOENT},
        {"RigidBody", "5", QE_ENOMEM},         {"RigidBody", "3", QE_EINVAL},       {"RigidBody", "4", QE_EINVAL},
        {"StaticBody", nullptr, QE_ENOATTR},   {"StaticBody", "9", QE_ENOENT},      {"StaticBody", "2", QE_EINVAL},
        {"StaticBody", "4", QE_ENOMEM},        {"MoverCollision", "4", QE_EIO},     {"MoverCollision", "9", QE_ENOENT},
        {"AnimCollision", "4", QE_EIO},        {"PhysicsModel", "4", QE_EIO},       {"PhysicsModel", nullptr, QE_ENOATTR},
        {"AnimCollision", "9", QE_ENOENT},
    };
    // Counted before the first case and compared after the last, so a body or small geometry left
    // behind by any one failure shows up.
    const uint32_t bodies = world().getBodyPool()->getCount(), geoms = world().getSmallGeomPool()->getCount();
    for (const Case& c : cases) {
        Properties props(pool);
        if (c.guid != nullptr)
            props.set("guid", qeValueTypeAssetGuid(), c.guid).set("colGroup", qeValueTypeUInt8(), "3");
        QeGameComponent* component = make<QeGameComponent>(c.type);
        // A new scope for each case, so a code recorded by the previous one cannot satisfy the
        // check. Here the code must be both returned and recorded.
        QeErrnoScope scope;
        EXPECT_EQ(initialise(component, props), c.expect) << c.type << " " << (c.guid ? c.guid : "-");
        EXPECT_EQ(scope.code, c.expect) << c.type;
        // Released within the loop, while the property list still exists, so the counts after the
        // loop cover the failed build and its cleanup.
        releaseNow(component);
    }
    // Nothing built on the way to a failure stays in the world.
    EXPECT_EQ(world().getBodyPool()->getCount(), bodies);
    EXPECT_EQ(world().getSmallGeomPool()->getCount(), geoms);
}

TEST_F(InitialiseTest, RigidBodyHoldsTheFirstRecordsShapesOwnedByTheObject)
{
    Properties props(pool);
    props.set("guid", qeValueTypeAssetGuid(), "1");
    QeRigidBodyComponent* rigid = make<QeRigidBodyComponent>("RigidBody");
    ASSERT_EQ(initialise(rigid, props), QE_OK);
    ASSERT_NE(rigid->getBody(), nullptr);
    int count = 0;
    for (QePhysicsGeom* g = rigid->getBody()->firstGeometry(); g != nullptr; g = g->nextGeometry(), ++count) {
        // Both pointers lead to the game object and not to the component, so a hit on a geometry
        // can be traced to the object it belongs to.
        EXPECT_EQ(g->owner, &objectOf(rigid));
        EXPECT_EQ(g->userData, &objectOf(rigid));
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rigid->queryInterface(&QeINetSynchronisable::typeInfo), rigid->getNetInterface());
    // The cast matters: the listener is a base of the component, and its address may differ from
    // that of the component itself.
    EXPECT_EQ(rigid->queryInterface(&QeITransformListener::typeInfo), static_cast<QeITransformListener*>(rigid));
    // An interface the component does not offer gives null, not an error.
    EXPECT_EQ(rigid->queryInterface(&QeINetPredictable::typeInfo), nullptr);
}

TEST_F(InitialiseTest, StaticBodyPutsEveryGeometryInItsGroup)
{
    struct Case {
        const char* colGroup; // null: missing
        QEerrno expect;
        uint8_t group;
    };
    // A missing group is reported as QE_ENOATTR, yet the body is still built in group 0. The value
    // 200 is not accepted as a group and also ends in 0, but without an error.
    const Case cases[] = {{"5", QE_OK, 5}, {nullptr, QE_ENOATTR, 0}, {"200", QE_OK, 0}};
    for (const Case& c : cases) {
        Properties props(pool);
        props.set("guid", qeValueTypeAssetGuid(), "1");
        if (c.colGroup != nullptr)
            props.set("colGroup", qeValueTypeUInt8(), c.colGroup);
        QeStaticBodyComponent* body = make<QeStaticBodyComponent>("StaticBody");
        QeErrnoScope scope;
        EXPECT_EQ(initialise(body, props), c.expect);
        EXPECT_EQ(scope.code, c.expect);
        // Checked for every case, including the failing one: the returned code alone does not tell
        // whether a fixed object exists.
        ASSERT_NE(body->getFixedObject(), nullptr);
        int count = 0;
        for (QePhysicsGeom* g = body->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry(), ++count) {
            EXPECT_EQ(groupOf(g), c.group);
            EXPECT_EQ(g->owner, &objectOf(body));
        }
        EXPECT_EQ(count, 2);
        // L is the record's placement.
        EXPECT_EQ(body->getLocalMatrix().row[3].y, 2.0f);
        releaseNow(body);
    }
}

// Properties are read in a fixed order with length as the last one, so the length field shows how
// far the reading got. Leaving out the radius or the shape stops it earlier and the field stays 0,
// while an unknown shape is noticed only after everything was read.
TEST_F(InitialiseTest, SimpleObjectStopsAtTheFirstMissingProperty)
{
    struct Case {
        const char* leftOut; // property not given
        const char* shape;
        QEerrno expect;
        bool lengthRead;
    };
    // "Box" fails where "box" works, so shape names are compared with regard to case. Its length
    // was read, which sets it apart from the rows with a missing property.
    const Case cases[] = {
        {"radius", "box", QE_EFAULT, false}, {"shape", "box", QE_EFAULT, false}, {"length", "box", QE_EFAULT, false},
        {"", "Box", QE_EFAULT, true},         {"", "cone", QE_EFAULT, true},      {"", "box", QE_OK, true},
        {"", "sphere", QE_OK, true},          {"", "capsule", QE_OK, true},
    };
    for (const Case& c : cases) {
        Properties props(pool);
        const struct {
            const char* name;
            const QeValueType* type;
            const char* text;
        } all[] = {{"shape", qeValueTypeShortName(), c.shape}, {"colour", qeValueTypeRgba(), "0x11223344"},
                   {"has_local_xform", qeValueTypeBool(), "false"},
                   {"local_xform", qeValueTypeMatrix4(), "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"},
                   {"mass", qeValueTypeFloat(), "4"},      {"size", qeValueTypeVector3(), "1,2,3"},
                   {"radius", qeValueTypeFloat(), "0.5"},  {"length", qeValueTypeFloat(), "7"}};
        for (const auto& p : all)
            if (std::strcmp(p.name, c.leftOut) != 0)
                props.set(p.name, p.type, p.text);
        QeSimplePhysicsComponent* simple = make<QeSimplePhysicsComponent>("SimplePhysObj");
        QeErrnoScope scope;
        EXPECT_EQ(initialise(simple, props), c.expect) << c.leftOut << c.shape;
        EXPECT_EQ(scope.code, QE_OK) << "the code is returned, not recorded";
        // The field holds 0 until the property is read, so 7 proves that the last read took place.
        EXPECT_EQ(simple->fields.length, c.lengthRead ? 7.0f : 0.0f) << c.leftOut << c.shape;
        EXPECT_EQ(simple->getBody() != nullptr, c.expect == QE_OK);
        if (c.expect == QE_OK) {
            // A solid shape goes into group 18. The trigger zone test below finds 19 for the other
            // kind.
            EXPECT_EQ(groupOf(simple->getGeometry()), 18u);
            EXPECT_EQ(simple->getGeometry()->owner, &objectOf(simple));
            EXPECT_EQ(simple->getBody()->firstGeometry(), simple->getGeometry());
        }
        releaseNow(simple);
    }
}

// Size and radius are missing, but length and the trigger switch, set after them, still arrive in
// the fields. The simple component stops at the first gap instead. The code is recorded here as
// well as returned, and no fixed object is built.
TEST_F(InitialiseTest, StaticShapeReadsEveryPropertyBeforeGivingUp)
{
    Properties props(pool);
    props.set("shape", qeValueTypeShortName(), "box")
        .set("colour", qeValueTypeRgba(), "0xFF0000FF")
        .set("has_local_xform", qeValueTypeBool(), "false")
        .set("local_xform", qeValueTypeMatrix4(), "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")
        .set("length", qeValueTypeFloat(), "3")
        .set("isTriggerZone", qeValueTypeBool(), "true");
    QeStaticPhysicsComponent* shape = make<QeStaticPhysicsComponent>("StaticPhysics");
    QeErrnoScope scope;
    EXPECT_EQ(initialise(shape, props), QE_ENOATTR);
    EXPECT_EQ(scope.code, QE_ENOATTR);
    EXPECT_EQ(shape->fields.length, 3.0f);
    EXPECT_EQ(shape->fields.isTriggerZone, 1u);
    EXPECT_EQ(shape->getFixedObject(), nullptr);
}

// Builds the same box twice, with only the trigger property changed, and then compares the two
// geometries part by part.
TEST_F(InitialiseTest, TriggerZoneDiffersFromAPlainShapeInGroupAndTriggerByteOnly)
{
    QePhysicsGeom* built[2] = {};
    for (int trigger = 0; trigger < 2; ++trigger) {
        Properties props(pool);
        props.set("shape", qeValueTypeShortName(), "box")
            .set("colour", qeValueTypeRgba(), "0x10203040")
            .set("has_local_xform", qeValueTypeBool(), "false")
            .set("local_xform", qeValueTypeMatrix4(), "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")
            .set("size", qeValueTypeVector3(), "2,4,6")
            .set("radius", qeValueTypeFloat(), "1")
            .set("length", qeValueTypeFloat(), "1")
            .set("isTriggerZone", qeValueTypeBool(), trigger ? "true" : "false");
        QeStaticPhysicsComponent* shape = make<QeStaticPhysicsComponent>("StaticPhysics");
        ASSERT_EQ(initialise(shape, props), QE_OK);
        ASSERT_NE(shape->getFixedObject(), nullptr);
        EXPECT_EQ(shape->getFixedObject()->firstGeometry(), shape->getGeometry());
        // The component is not released inside the loop, so the first geometry still exists when
        // the second is compared with it.
        built[trigger] = shape->getGeometry();
    }
    EXPECT_EQ(groupOf(built[0]), 18u);
    EXPECT_EQ(groupOf(built[1]), 19u);
    EXPECT_FALSE(built[0]->geometry->hasFlagA(QE_GEOM_A_PHANTOM));
    EXPECT_TRUE(built[1]->geometry->hasFlagA(QE_GEOM_A_PHANTOM));
    QeVector4 a, b;
    built[0]->getShapeParams(&a);
    built[1]->getShapeParams(&b);
    // Compares the bytes of all four floats, so even a rounding difference between the two builds
    // would fail.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(built[0]->geometry->debugColour, built[1]->geometry->debugColour);
    EXPECT_EQ(built[0]->getKind(), built[1]->getKind());
}

} // namespace

namespace {

// Needs no world or module, so it is a plain test without the fixture.
TEST(QePhysicsComponentTypes, ShortNamesAndParents)
{
    struct Case {
        const QeObjectTypeInfo* record;
        const char* shortName;
        const char* className;
        const char* parent;
    };
    const Case cases[] = {
        {&QeRigidBodyComponent::typeInfo, "RigidBody", "QeRigidBodyComponent", "GameComp"},
        {&QeStaticBodyComponent::typeInfo, "StaticBody", "QeStaticBodyComponent", "GameComp"},
        {&QeSimplePhysicsComponent::typeInfo, "SimplePhysObj", "QeSimplePhysicsComponent", "GameComp"},
        {&QeStaticPhysicsComponent::typeInfo, "StaticPhysics", "QeStaticPhysicsComponent", "GameComp"},
        {&QePhysicsModelComponent::typeInfo, "PhysicsModel", "QePhysicsModelComponent", "GameComp"},
        {&QeAnimatedCollisionComponent::typeInfo, "AnimCollision", "QeAnimatedCollisionComponent", "GameComp"},
        {&QeMoverCollisionComponent::typeInfo, "MoverCollision", "QeMoverCollisionComponent", "GameComp"},
        {&QeAnimatedCollisionModule::typeInfo, "AnimCollision", "QeAnimatedCollisionModule", "Module"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getShortName(), c.shortName);
        EXPECT_STREQ(c.record->getClassName(), c.className);
        // The lookup has to return the same record, not an equal one. It goes by class name
        // because the short name "AnimCollision" belongs to both a component and a module.
        EXPECT_EQ(qeFindTypeInfo(c.className), c.record) << c.className << " is listed";
        // The parent is used in the next statement, so a missing one has to end the test here.
        ASSERT_NE(c.record->getParent(), nullptr);
        EXPECT_STREQ(c.record->getParent()->getShortName(), c.parent) << c.className;
    }
}

TEST_F(InitialiseTest, FactoriesAreRegisteredInTheirOrder)
{
    // The list is newest first; other systems' factories may stand between.
    const std::vector<std::string> expect = {"MoverCollision", "AnimCollision", "RigidBody",    "StaticBody",
                                             "PhysicsModel",   "StaticPhysics", "SimplePhysObj"};
    std::vector<std::string> seen;
    for (QeComponentFactory* f = factories().getHead(); f != nullptr; f = f->next)
        for (const std::string& name : expect)
            if (name == f->typeName.text())
                seen.push_back(name);
    EXPECT_EQ(seen, expect);
    // Registering again renews the words and links nothing twice.
    ASSERT_EQ(animModule.initialise(), QE_OK);
    uint32_t count = 0;
    for (QeComponentFactory* f = factories().getHead(); f != nullptr; f = f->next)
        count += std::string(f->typeName.text()) == "MoverCollision" ? 1 : 0;
    EXPECT_EQ(count, 1u);
}

} // namespace
