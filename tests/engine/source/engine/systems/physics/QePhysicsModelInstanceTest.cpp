// Physics model instances built in the module's world from rigid-body assets the body builder
// wrote: parts and joints by record, the joint descriptions' bodies, the build modes, moving by
// a delta, and destruction giving every block back.
#include "engine/systems/physics/QePhysicsModelInstance.h"

#include "QePhysicsModuleTestSupport.h"
#include "base/core/streams/QeStream.h"
#include "builder/BodyBuilder.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Property templates that the body source refers to by id. "+inf" is read as FLT_MAX and "plane"
// as rotation type 1, which the tests below rely on.
const char kTemplates[] = R"(<TEMPLATES>
  <TEMPLATECONSTRAINTPROPS id="hinge" rotationType="plane" twistType="other" breakLinearImpulse="+inf"
      breakAngularImpulse="200" linearLimitAABBMin="-1 -2 -3" linearSpringK="10 20 30"/>
  <TEMPLATERIGIDBODYPROPS id="heavy" maxAngVelX="5" maxAngVelY="6" maxAngVelZ="7" turnOffTime="2"
      maxLinSpeed="+inf" sphericalmass="3" sphericalradius="0.5" gravityScale="0.5"/>
</TEMPLATES>)";

// Starts the physics module, loads the templates, and lets each test turn body source text into an
// asset. The fixture owns the assets and their data, so the sets handed out stay valid for the
// whole test.
class ModelInstanceTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
        // Kept in a member because the factory is given a pointer into this string; the text thus
        // outlives the asset made from it.
        templates = kTemplates;
        pprp = assets.findFactory(qeFourCC("PPRP"))
                   ->onAssetBufferCreate(QeDataBlock{templates.data(), uint32_t(templates.size())},
                                         QeDataBlock{nullptr, 0}, 2, QeAssetPlacement{0, 1});
        ASSERT_NE(pprp, nullptr);
    }
    void TearDown() override
    {
        // Body assets go before the templates their records name, and both before the base class
        // takes the module down. Destruction is in two steps, the asset and then its buffer, with
        // the same number that was passed at creation: 1 for bodies, 2 for templates.
        for (QeDSTAsset* a : made) {
            assets.findFactory(qeFourCC("PYRB"))->onAssetDestroy(a, 1);
            assets.findFactory(qeFourCC("PYRB"))->onAssetBufferDestroy(a, 1);
        }
        assets.findFactory(qeFourCC("PPRP"))->onAssetDestroy(pprp, 2);
        assets.findFactory(qeFourCC("PPRP"))->onAssetBufferDestroy(pprp, 2);
        PhysicsModuleTest::TearDown();
    }
    // The first body set of an asset written from the body source.
    const QePhysicsBodySet& set(const char* source)
    {
        qetool::BodySource parsed;
        std::string error;
        EXPECT_TRUE(qetool::parseBodySource(source, qetest::sourcePath("data"), &parsed, &error)) << error;
        buffers.push_back(qetool::writeBodyAsset(parsed));
        std::vector<uint8_t>& bytes = buffers.back();
        QeDSTAsset* asset = assets.findFactory(qeFourCC("PYRB"))
                                ->onAssetBufferCreate(QeDataBlock{bytes.data(), uint32_t(bytes.size())},
                                                      QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
        // The fatal ASSERT macros return without a value and cannot be used in a function that
        // returns a reference, so the checks here are EXPECT.
        EXPECT_NE(asset, nullptr);
        made.push_back(asset);
        return *static_cast<QePhysicsRigidBodyAsset*>(asset)->getBodySet(0);
    }
    QePhysicsWorld& world() { return *module.getWorld(); }

    std::string templates;
    QeDSTAsset* pprp = nullptr;
    std::vector<QeDSTAsset*> made;
    std::vector<std::vector<uint8_t>> buffers; // the assets' data; vectors keep their blocks when moved

    // Build mode 1 with no user data, for tests that care about neither.
    QePhysicsModelBuildParams dynamic{1, nullptr, 0};
};

// Body 0 is the fixed post and body 1 the moving door; joints name them by index, with -1 for no
// body. The five joints cover moving to fixed, moving to the world, fixed to moving, neither side
// given, and a record without a template.
const char kHinged[] = R"(<bodies><set name="gate">
  <body name="post" fixed="1" position="0 0 0"><shape kind="box" halfExtents="0.1 1 0.1"/></body>
  <body name="door" template="heavy" position="1 0 0"><shape kind="box" halfExtents="0.9 1 0.05"/></body>
  <joint first="1" second="0" template="hinge" firstName="hinge" position="0.1 0 0"/>
  <joint first="1" second="-1" template="hinge" firstName="to_world" position="1.9 0 0"/>
  <joint first="0" second="1" template="hinge" firstName="fixed_first"/>
  <joint first="-1" second="-1" template="hinge" firstName="neither"/>
  <joint first="1" second="0" firstName="untemplated"/>
</set></bodies>)";

TEST_F(ModelInstanceTest, PartsAndJointsFollowTheirRecords)
{
    const QePhysicsBodySet& gate = set(kHinged);
    // Counts are compared with these starting values instead of fixed numbers, so objects already
    // in the world do not matter.
    const uint32_t bodies = world().getBodyPool()->getCount(), fixedObjects = world().getFixedObjectPool()->getCount();
    // Just the address matters: it must turn up as user data on the body and on its geometry.
    int marker = 0;
    QePhysicsModelInstance instance(pool);
    // Catches the error code recorded while the joints are made, which the build's return value
    // does not show.
    QeErrnoScope scope;
    // Joints the world refuses do not fail the build: it returns success and carries on with fewer
    // joints than records.
    ASSERT_EQ(instance.build(gate, world(), QePhysicsModelBuildParams{1, &marker, 0}), QE_OK);
    EXPECT_EQ(instance.getWorld(), &world());
    ASSERT_EQ(instance.getParts().size(), 2u);
    const QePhysicsModelPart& post = *instance.getParts()[0];
    const QePhysicsModelPart& door = *instance.getParts()[1];
    EXPECT_EQ(post.fixed, 1u);
    EXPECT_EQ(door.fixed, 0u);
    EXPECT_EQ(post.record, &gate.bodies[0]);
    EXPECT_EQ(post.boundJoint, -1);
    EXPECT_EQ(world().getBodyPool()->getCount(), bodies + 1);             // the fixed record made no body
    EXPECT_EQ(world().getFixedObjectPool()->getCount(), fixedObjects + 1);
    QePhysicsBody* doorBody = static_cast<QePhysicsBody*>(door.handle);
    EXPECT_EQ(doorBody->userData, &marker);
    EXPECT_EQ(doorBody->firstGeometry()->userData, &marker);
    EXPECT_FLOAT_EQ(doorBody->record()->gravityFactor, 0.5f); // the body template applies

    // The hinge and the joint to the world are made; a first index naming the fixed post gives no
    // first body and both -1 neither, so the world refuses those two (left out, 12 recorded);
    // the record without a template asks for none.
    ASSERT_EQ(instance.getJoints().size(), 2u);
    EXPECT_EQ(instance.getJoints()[0]->record, &gate.joints[0]);
    EXPECT_EQ(instance.getJoints()[1]->record, &gate.joints[1]);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    instance.destroyObjects();
}

TEST_F(ModelInstanceTest, JointDescriptionsNameTheirBodies)
{
    const QePhysicsBodySet& gate = set(kHinged);
    QePhysicsModelInstance instance(pool);
    ASSERT_EQ(instance.build(gate, world(), dynamic), QE_OK);
    QePhysicsObject* post = instance.getParts()[0]->handle;
    QePhysicsObject* door = instance.getParts()[1]->handle;
    struct Case {
        uint32_t record;
        QePhysicsObject* bodyA;
        QePhysicsObject* other; // null: the world's anchor
        int32_t otherIsFixed;
    };
    // Record 2 shows the sides are not swapped: its first index names the fixed post, so bodyA is
    // null while the moving door stays on the other side with otherIsFixed 0. Record 3 names
    // nobody and gets the world's fixed object.
    const Case cases[] = {{0, door, post, 1}, {1, door, nullptr, 1}, {2, nullptr, door, 0}, {3, nullptr, nullptr, 1}};
    for (const Case& c : cases) {
        QePhysicsJointDesc desc;
        // Filling a description needs just the record, the parts and the world, so records 2 and 3
        // can be examined although no joint exists for them.
        QePhysicsModelInstance::makeJointDesc(gate.joints[c.record], instance.getParts(), world(), &desc);
        EXPECT_EQ(static_cast<QePhysicsObject*>(desc.bodyA), c.bodyA) << c.record;
        // A null in the table stands for the world's own fixed object; the description itself
        // never has a null other side in these cases.
        EXPECT_EQ(desc.other, c.other != nullptr ? c.other : world().getWorldFixedObject()) << c.record;
        EXPECT_EQ(desc.otherIsFixed, c.otherIsFixed) << c.record;
    }
    // Frames take the record's frame; the template's values come at scale 1.
    QePhysicsJointDesc desc;
    QePhysicsModelInstance::makeJointDesc(gate.joints[1], instance.getParts(), world(), &desc);
    // All three frames carry the record's position, 1.9 along x, with the first axis left
    // unrotated.
    for (const QeMatrix4* frame : {&desc.linearFrame, &desc.angularFrameA, &desc.angularFrameB}) {
        EXPECT_FLOAT_EQ(frame->row[3].x, 1.9f);
        EXPECT_FLOAT_EQ(frame->row[0].x, 1.0f);
    }
    EXPECT_EQ(desc.rotationType, 1);
    EXPECT_EQ(desc.breakLinearImpulse, FLT_MAX);
    EXPECT_FLOAT_EQ(desc.breakAngularImpulse, 200.0f);
    EXPECT_FLOAT_EQ(desc.linearLimitAABBMin.y, -2.0f);
    instance.destroyObjects();
}

TEST_F(ModelInstanceTest, TemplatesScaleAllButUnlimitedImpulses)
{
    const QeConstraintPropTemplate* hinge =
        static_cast<const QeConstraintPropTemplate*>(module.getPropertyTemplates()->findTemplate("hinge"));
    ASSERT_NE(hinge, nullptr);
    for (float scale : {0.5f, 1.0f, 3.0f}) {
        QePhysicsJointDesc desc;
        hinge->fillJointDesc(desc, scale);
        // FLT_MAX means no limit and has to survive scaling: halving it would turn it into a real
        // limit, and tripling it would overflow to infinity.
        EXPECT_EQ(desc.breakLinearImpulse, FLT_MAX) << scale;
        // At scale 0.5 the break impulse of 200 becomes 100 and at 3 it becomes 600; the limit box
        // and the spring constants follow the same factor, while the rotation type is a choice and
        // stays 1.
        EXPECT_FLOAT_EQ(desc.breakAngularImpulse, 200.0f * scale) << scale;
        EXPECT_FLOAT_EQ(desc.linearLimitAABBMin.z, -3.0f * scale) << scale;
        EXPECT_FLOAT_EQ(desc.linearSpringK[1], 20.0f * scale) << scale;
        EXPECT_EQ(desc.rotationType, 1) << scale;
    }
    const QeRigidBodyPropTemplate* heavy =
        static_cast<const QeRigidBodyPropTemplate*>(module.getPropertyTemplates()->findTemplate("heavy"));
    ASSERT_NE(heavy, nullptr);
    QePhysicsBodyDesc body;
    // For a body at scale 2 the mass goes from 3 to 6 and the radius from 0.5 to 1, but angular
    // speed and sleep time keep the template's 7 and 2.
    heavy->fillBodyDesc(body, 2.0f);
    EXPECT_FLOAT_EQ(body.sphereMass, 6.0f);
    EXPECT_FLOAT_EQ(body.sphereRadius, 1.0f);
    EXPECT_FLOAT_EQ(body.maxAngularSpeed[2], 7.0f);
    EXPECT_FLOAT_EQ(body.sleepTime, 2.0f);
    EXPECT_EQ(body.maxLinearSpeed, FLT_MAX);
    // The template text gives no activity radius, so this is the value a body gets without one.
    EXPECT_FLOAT_EQ(body.activityRadius, 50.0f);
}

TEST_F(ModelInstanceTest, ModeThreeGivesTheMotionTypeAndModeOneKeepsDynamic)
{
    const QePhysicsBodySet& gate = set(kHinged);
    struct Case {
        uint32_t mode;
        bool dynamic;
    };
    // Both builds pass 1 as the last parameter; mode 1 ignores it and the door stays dynamic,
    // while mode 3 applies it and the dynamic flag is gone.
    for (const Case& c : {Case{1, true}, Case{3, false}}) {
        QePhysicsModelInstance instance(pool);
        ASSERT_EQ(instance.build(gate, world(), QePhysicsModelBuildParams{c.mode, nullptr, 1}), QE_OK);
        // The door is used because the post is a fixed object and has no rigid body record to
        // read.
        const QePhysicsRigidBody* door = static_cast<QePhysicsBody*>(instance.getParts()[1]->handle)->record();
        EXPECT_EQ((door->motionFlags & QE_BODY_DYNAMIC) != 0, c.dynamic) << c.mode;
        // Removes this round's objects before the next mode builds the same set in the same world.
        instance.destroyObjects();
    }
}

TEST_F(ModelInstanceTest, ADeltaMovesEveryPartAndJoint)
{
    const QePhysicsBodySet& gate = set(kHinged);
    QePhysicsModelInstance instance(pool);
    ASSERT_EQ(instance.build(gate, world(), dynamic), QE_OK);
    QePhysicsFixedObject* post = static_cast<QePhysicsFixedObject*>(instance.getParts()[0]->handle);
    QePhysicsBody* door = static_cast<QePhysicsBody*>(instance.getParts()[1]->handle);
    // The record pointer is held across the move, so the later checks read the joint's updated
    // values; the anchor below is copied first to keep the old ones.
    const QePhysicsJointConstraint* hinge = instance.getJoints()[0]->joint->record();
    const QeVector4 anchorBefore = hinge->otherWorldAnchor;
    QeMatrix4 delta;
    qeMatrixIdentity(&delta);
    // Row 3 holds the translation, so this is a pure shift by (3, 4, -5).
    delta.row[3] = QeVector4{3.0f, 4.0f, -5.0f, 1.0f};
    instance.applyDelta(delta);
    QeMatrix4 m;
    post->getWorldMatrix(&m);
    EXPECT_FLOAT_EQ(m.row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(m.row[3].z, -5.0f);
    door->getWorldMatrix(&m);
    // The delta is added to where the part stands: the door began at x = 1 and ends at 1 + 3 = 4,
    // whereas the post began at the origin and ends on the shift itself.
    EXPECT_FLOAT_EQ(m.row[3].x, 4.0f);
    EXPECT_FLOAT_EQ(m.row[3].y, 4.0f);
    // The hinge's anchor on the fixed post moves with it.
    EXPECT_FLOAT_EQ(hinge->otherWorldAnchor.x, anchorBefore.x + 3.0f);
    EXPECT_FLOAT_EQ(hinge->otherWorldAnchor.y, anchorBefore.y + 4.0f);
    EXPECT_FLOAT_EQ(hinge->otherWorldAnchor.z, anchorBefore.z - 5.0f);
    instance.destroyObjects();
}

TEST_F(ModelInstanceTest, DestroyingGivesEveryBlockBack)
{
    const QePhysicsBodySet& gate = set(kHinged);
    // Taken before the build, so the last checks can demand the same counts again.
    const uint32_t bodies = world().getBodyPool()->getCount(), fixedObjects = world().getFixedObjectPool()->getCount(),
                   joints = world().getJointPool()->getCount();
    qetest::QeTestPool instancePool; // the world takes pages from the module's pool as it goes
    QePhysicsModelInstance instance(instancePool);
    ASSERT_EQ(instance.build(gate, world(), dynamic), QE_OK);
    EXPECT_GT(instancePool.getLiveCount(), 0);
    // Two joints from the five records, as the others are refused or skipped.
    EXPECT_EQ(world().getJointPool()->getCount(), joints + 2);
    instance.destroyObjects();
    EXPECT_EQ(instance.getWorld(), nullptr);
    EXPECT_TRUE(instance.getParts().isEmpty());
    EXPECT_TRUE(instance.getJoints().isEmpty());
    // The instance is still alive here, so destroyObjects has to release the part and joint
    // records and the storage of both lists itself, without waiting for the destructor.
    EXPECT_EQ(instancePool.getLiveCount(), 0);
    EXPECT_EQ(world().getBodyPool()->getCount(), bodies);
    EXPECT_EQ(world().getFixedObjectPool()->getCount(), fixedObjects);
    EXPECT_EQ(world().getJointPool()->getCount(), joints);
}

TEST_F(ModelInstanceTest, ABodyOfElevenShapesStopsTheBuildWith12)
{
    // The first body is an ordinary sphere, so something has already been built when the second
    // one stops the build.
    std::string source = "<bodies><set><body name=\"one\" position=\"0 5 0\"><shape kind=\"sphere\" radius=\"1\"/></body>"
                         "<body name=\"many\">";
    // Eleven shapes pass through the asset writer and the factory without complaint; the limit is
    // met when the body is built.
    for (int i = 0; i < 11; ++i)
        source += "<shape kind=\"sphere\" radius=\"0.1\"/>";
    source += "</body></set></bodies>";
    const QePhysicsBodySet& s = set(source.c_str());
    // Read after the asset is loaded but before the build, so it counts geometries from before
    // this instance.
    const uint32_t geometries = world().getSmallGeomPool()->getCount();
    QePhysicsModelInstance instance(pool);
    EXPECT_EQ(instance.build(s, world(), dynamic), QE_ENOMEM);
    EXPECT_EQ(instance.getParts().size(), 1u); // the part built before stays
    // A failed build does not undo itself, so the caller has to call destroyObjects after an error
    // too. The count below shows that neither the finished sphere nor the refused body leaves a
    // geometry behind.
    instance.destroyObjects();
    EXPECT_EQ(world().getSmallGeomPool()->getCount(), geometries);
}

TEST_F(ModelInstanceTest, MeshShapesBecomeMeshGeometries)
{
    // A square floor of 10 by 10 made of two triangles that share the edge between vertices 1 and
    // 2; both are wound so that their normals point up along y.
    const QePhysicsBodySet& s = set("<bodies><set><body name=\"floor\" fixed=\"1\">"
                                    "<shape kind=\"mesh\" vertices=\"-5 0 -5  5 0 -5  -5 0 5  5 0 5\" triangles=\"0 2 1  1 2 3\"/>"
                                    "</body></set></bodies>");
    QePhysicsModelInstance instance(pool);
    ASSERT_EQ(instance.build(s, world(), dynamic), QE_OK);
    ASSERT_EQ(instance.getParts().size(), 1u);
    const QePhysicsFixedObject* floor = static_cast<QePhysicsFixedObject*>(instance.getParts()[0]->handle);
    // Fatal on null, because the next line reads the geometry's kind.
    ASSERT_NE(floor->firstGeometry(), nullptr);
    EXPECT_EQ(floor->firstGeometry()->getKind(), uint32_t(QE_SHAPE_MESH));
    instance.destroyObjects();
}

} // namespace
