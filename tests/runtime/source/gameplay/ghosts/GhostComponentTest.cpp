// The ghost kart's component: its factory and owner, and what initialise reads from the kart
// object (its rig, the driver parts, the ghost material).
#include "gameplay/ghosts/GhostComponent.h"

#include "animation/AnimPoseOps.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/race/RaceSystems.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

const char kBodyId[] = "11111111111111111111111111111111";
const char kHelmetId[] = "22222222222222222222222222222222";

// A kart object as the "SpawnableGhost" template builds it: a world object holding a model, the
// rig (unless left out) and the ghost component.
struct GhostObject {
    explicit GhostObject(bool withRig) : morpheme(objects, nullptr)
    {
        EXPECT_EQ(root.allocateChildren(objects, 3), QE_OK);
        QeGameComponent* children[] = {&model, withRig ? &morpheme : nullptr, &ghost};
        for (uint32_t i = 0; i < 3; ++i) {
            root.children[i] = children[i];
            if (children[i] != nullptr)
                children[i]->parent = &root;
        }
        ghost.name.set("GhostComponent");
    }
    ~GhostObject() { root.freeChildren(objects); }

    // The ghost's initialise with the template defaults holding the given attributes (null: absent).
    QEerrno initialise(const char* body, const char* helmet)
    {
        QeValueList* scopes = QeValueList::create(values);
        QeIValueTree* scope = nullptr;
        EXPECT_EQ(scopes->createChild(0, 0, &scope), QE_OK);
        EXPECT_EQ(scopes->addChild("GhostComponent", scope), QE_OK);
        if (body != nullptr) {
            EXPECT_EQ(scope->setFromText("DriverBody", qeValueTypeWorldObjectId(), body), QE_OK);
        }
        if (helmet != nullptr) {
            EXPECT_EQ(scope->setFromText("DriverHelmet", qeValueTypeWorldObjectId(), helmet), QE_OK);
        }
        QeGameObjectTemplate tpl{};
        std::strncpy(tpl.name, "SpawnableGhost", sizeof(tpl.name) - 1);
        tpl.defaults = scopes;
        QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        QeGameObjectAssetResolver resolver(nullptr);
        const QEerrno err = ghost.initialise(context, resolver);
        scopes->destroy();
        return err;
    }

    qetest::QeTestPool objects;
    qetest::QeTestPool values;
    QeWorldObjectComponent root{nullptr};
    QeModelComponent model;
    QeMorphemeComponent morpheme;
    GhostComponent ghost;
};

bool allBytes(const uint8_t* id, uint8_t value)
{
    for (uint32_t i = 0; i < GhostComponent::kAssetIdBytes; ++i)
        if (id[i] != value)
            return false;
    return true;
}

} // namespace

TEST(GhostComponent, TheFactoryMakesGhostsOfItsSystemOncePerList)
{
    qetest::QeTestPool pool;
    QeComponentFactoryList list;
    RaceSystemGhost ghosts;
    ASSERT_EQ(registerGhostComponent(list, pool, &ghosts), QE_OK);
    ASSERT_EQ(registerGhostComponent(list, pool, &ghosts), QE_OK); // linking twice would loop the list
    QeComponentFactory* factory = list.find("GhostComponent");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->next, nullptr);
    EXPECT_EQ(list.findByType(&GhostComponent::typeInfo), factory);
    QeGameComponent* component = factory->create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getTypeInfo(), &GhostComponent::typeInfo);
    EXPECT_TRUE(component->getTypeInfo()->isA(&QeGameComponent::typeInfo));
    EXPECT_EQ(static_cast<GhostComponent*>(component)->system, &ghosts);
    EXPECT_EQ(factory->destroy(component), QE_OK);
}

TEST(GhostComponent, InitialiseNeedsTheRigAndBothDriverParts)
{
    struct Case {
        const char* what;
        bool withRig;
        const char* body;
        const char* helmet;
        QEerrno expect;
        uint8_t bodyByte, helmetByte; // what the ids hold afterwards
    };
    const Case cases[] = {
        {"a complete ghost", true, kBodyId, kHelmetId, QE_OK, 0x11, 0x22},
        {"no rig: nothing is read", false, kBodyId, kHelmetId, QE_ENOATTR, 0, 0},
        {"no driver body: the helmet is still read", true, nullptr, kHelmetId, QE_ENOATTR, 0, 0x22},
        {"no helmet: the body is still read", true, kBodyId, nullptr, QE_ENOATTR, 0x11, 0},
        {"neither part", true, nullptr, nullptr, QE_ENOATTR, 0, 0},
    };
    for (const Case& c : cases) {
        GhostObject object(c.withRig);
        EXPECT_EQ(object.initialise(c.body, c.helmet), c.expect) << c.what;
        EXPECT_TRUE(allBytes(object.ghost.driverBody, c.bodyByte)) << c.what;
        EXPECT_TRUE(allBytes(object.ghost.driverHelmet, c.helmetByte)) << c.what;
        EXPECT_EQ(object.ghost.getModel(), &object.model) << c.what;
        const QeValueName* material = object.model.getMaterialSwitch("ghost");
        if (c.expect == QE_OK) {
            ASSERT_NE(material, nullptr) << c.what;
            EXPECT_STREQ(material->text(), "ghost") << c.what;
            EXPECT_EQ(object.ghost.getMorpheme(), &object.morpheme) << c.what;
        } else {
            EXPECT_EQ(material, nullptr) << "a failed ghost keeps its kart's material: " << c.what;
        }
    }
}

namespace {

// A rig of root bones, each bound at its own place, unturned.
struct TestRig {
    TestRig(qetest::QeTestPool& pool, const std::vector<std::pair<const char*, QeVector4>>& bones)
        : skeleton(pool), pose(pool)
    {
        EXPECT_EQ(skeleton.setBoneCount(uint32_t(bones.size())), QE_OK);
        for (uint32_t i = 0; i < bones.size(); ++i) {
            skeleton.names[i] = bones[i].first;
            skeleton.bindTransforms[i] = QeTransform::fromPositionRotation(bones[i].second, {0, 0, 0, 1});
        }
        EXPECT_EQ(pose.setSkeleton(&skeleton), QE_OK);
        pose.resetToBindPose();
    }
    QeRnSkeleton skeleton;
    QeRnSkeletonPose pose;
};

QeVector4 turned(const QeTransform& t, QeVector4 v)
{
    return qeQuaternionRotate(t.rotation, v);
}

void expectNear(const QeVector4& a, const QeVector4& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

QeMatrix4 poseAt(float x, float z, float heading)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[0] = {std::cos(heading), 0, -std::sin(heading), 0};
    m.row[2] = {std::sin(heading), 0, std::cos(heading), 0};
    m.row[3] = {x, 0, z, 1};
    return m;
}

} // namespace

// The driver sits on the kart's body bone turned by the attach offset; a driver rig that has only
// the older "driver_attach_bone" sits turned a quarter about the vertical instead, and a rig with
// neither bone is left as it is.
TEST(GhostComponent, TheDriverSitsOnTheKartsBodyBoneTurnedByItsRigsAttachOffset)
{
    const QeVector4 seat{0.1f, 0.6f, -0.2f, 0.0f};
    struct Case {
        const char* what;
        const char* attachName;
        QeVector4 sideways; // where the driver's x axis points afterwards
        bool attached;
    };
    // (pi, 0, pi/2) turns x first to y, then y to -y under the half turn about x: x ends on -y.
    const Case cases[] = {
        {"the attach bone", "bone_driver_attach_bone", {0, -1, 0, 0}, true},
        {"only the older attach bone: a quarter about the vertical", "driver_attach_bone", {0, 0, -1, 0}, true},
        {"no attach bone", "bone_pelvis", {1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        GhostObject object(true);
        ASSERT_EQ(object.initialise(kBodyId, kHelmetId), QE_OK) << c.what;
        qetest::QeTestPool rigs;
        TestRig kart(rigs, {{"bone_root", {0, 0, 0, 0}}, {"bone_body_01", seat}});
        ASSERT_EQ(object.morpheme.getPose()->setSkeleton(&kart.skeleton), QE_OK);
        object.morpheme.getPose()->resetToBindPose();
        TestRig driver(rigs, {{"bone_driver_root", {0, 0, 0, 0}}, {c.attachName, {0, 0.3f, 0, 0}}});
        object.ghost.attachDriver(driver.pose);
        const QeTransform& attach = animBoneTransform(driver.pose, 1);
        expectNear(attach.position, c.attached ? seat : QeVector4{0, 0.3f, 0, 0}, c.what);
        expectNear(turned(attach, {1, 0, 0, 0}), c.sideways, c.what);
        EXPECT_EQ(object.ghost.getAttachBone() >= 0, c.attached) << c.what;
    }
}

// The wheels roll by the distance the replay moved (one turn per 3.1177 m; the right-hand wheels
// the other way about their axle), the front hubs turn by the shown steering angle, the rear hubs
// never; a jump of the replay rolls nothing.
TEST(GhostComponent, TheWheelsRollWithTheReplayAndTheFrontHubsSteer)
{
    GhostObject object(true);
    ASSERT_EQ(object.initialise(kBodyId, kHelmetId), QE_OK);
    qetest::QeTestPool rigs;
    const char* const names[] = {"bone_wheel_fl", "bone_wheel_fr", "bone_wheel_br", "bone_wheel_bl",
                                 "bone_hub_fl",   "bone_hub_fr",   "bone_hub_br",   "bone_hub_bl"};
    std::vector<std::pair<const char*, QeVector4>> bones;
    for (uint32_t i = 0; i < 8; ++i)
        bones.push_back({names[i], {i % 2 == 0 ? -0.6f : 0.6f, 0.3f, i % 4 < 2 ? 0.8f : -0.8f, 0.0f}});
    TestRig kart(rigs, bones);
    ASSERT_EQ(object.morpheme.getPose()->setSkeleton(&kart.skeleton), QE_OK);
    ASSERT_EQ(object.ghost.onActivate(), QE_OK);

    // A quarter turn of the wheels forward while the heading swings left.
    const float quarter = GhostComponent::kWheelCircumference / 4.0f;
    object.ghost.applyPose(poseAt(0, 0, 0));
    object.ghost.applyPose(poseAt(0, quarter, 0.05f));
    object.ghost.animate(1.0f / 30.0f);
    EXPECT_NEAR(object.ghost.getWheelDistance(), quarter, 1e-4f);
    const float steer = object.ghost.getSteerAngle();
    EXPECT_GT(steer, 0.0f);

    qetest::QeTestPool poses;
    QeRnSkeletonPose pose(poses);
    ASSERT_EQ(pose.setSkeleton(&kart.skeleton), QE_OK);
    pose.resetToBindPose();
    object.ghost.turnWheels(pose);
    struct Expect {
        uint32_t bone;
        QeVector4 up; // where the bone's up axis points afterwards
    };
    const Expect rolled[] = {{0, {0, 0, 1, 0}}, {1, {0, 0, -1, 0}}, {2, {0, 0, -1, 0}}, {3, {0, 0, 1, 0}}};
    for (const Expect& e : rolled) {
        expectNear(turned(animBoneTransform(pose, e.bone), {0, 1, 0, 0}), e.up, names[e.bone]);
        expectNear(animBoneTransform(pose, e.bone).position, bones[e.bone].second, "a wheel turns where it stands");
    }
    for (uint32_t hub = 4; hub < 8; ++hub) {
        const QeVector4 ahead = hub < 6 ? QeVector4{std::sin(steer), 0, std::cos(steer), 0} : QeVector4{0, 0, 1, 0};
        expectNear(turned(animBoneTransform(pose, hub), {0, 0, 1, 0}), ahead, names[hub]);
    }

    // The replay jumps (a new lap starts at its first sample): the wheels do not spin with it.
    object.ghost.applyPose(poseAt(200.0f, 0, 0));
    object.ghost.animate(1.0f / 30.0f);
    EXPECT_NEAR(object.ghost.getWheelDistance(), quarter, 1e-4f);
    EXPECT_EQ(object.ghost.getParameter(GhostComponent::eSpeed), 0.0f);
}

// The networks' speed is the replay's speed x 0.02 within [0, 2], the acceleration the same value,
// negative when the ghost moves against its heading.
TEST(GhostComponent, SpeedAndAccelerationComeFromTheReplayedMotion)
{
    struct Case {
        const char* what;
        float along; // m moved along the heading in 1/30 s
        float speed, acceleration;
    };
    const Case cases[] = {
        {"15 m/s forward", 0.5f, 0.3f, 0.3f},
        {"15 m/s backward", -0.5f, 0.3f, -0.3f},
        {"150 m/s: the parameter stops at 2", 5.0f, 2.0f, 2.0f},
        {"standing", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        GhostObject object(true);
        ASSERT_EQ(object.initialise(kBodyId, kHelmetId), QE_OK);
        object.ghost.applyPose(poseAt(3, 4, 0));
        object.ghost.applyPose(poseAt(3, 4 + c.along, 0));
        object.ghost.animate(1.0f / 30.0f);
        EXPECT_NEAR(object.ghost.getParameter(GhostComponent::eSpeed), c.speed, 1e-4f) << c.what;
        EXPECT_NEAR(object.ghost.getParameter(GhostComponent::eAcceleration), c.acceleration, 1e-4f) << c.what;
        EXPECT_EQ(object.ghost.getParameter(GhostComponent::eSteeringWheel), 0.0f) << c.what;
    }
}

// The linked driver body and helmet take the ghost material, stand where the replay puts the
// kart and hide and show with it; unlinked, they are forgotten.
TEST(GhostComponent, TheLinkedDriverAndHelmetFollowTheGhostAndItsVisibility)
{
    GhostObject object(true);
    ASSERT_EQ(object.initialise(kBodyId, kHelmetId), QE_OK);
    qetest::QeTestPool parts;
    QeWorldObjectComponent bodyRoot{nullptr}, helmetRoot{nullptr};
    QeModelComponent bodyModel, helmetModel;
    for (auto [root, model] : {std::pair{&bodyRoot, &bodyModel}, std::pair{&helmetRoot, &helmetModel}}) {
        ASSERT_EQ(root->allocateChildren(parts, 1), QE_OK);
        root->children[0] = model;
        model->parent = root;
    }
    uint8_t bodyWatch[16] = {}, helmetWatch[16] = {};
    std::memcpy(bodyWatch, "DriverBody", 10);
    std::memcpy(helmetWatch, "DriverHelmet", 12);
    ASSERT_EQ(object.ghost.onPartLinked(&bodyRoot, bodyWatch), QE_OK);
    ASSERT_EQ(object.ghost.onPartLinked(&helmetRoot, helmetWatch), QE_OK);
    EXPECT_EQ(object.ghost.getDriverBody(), &bodyRoot);
    EXPECT_EQ(object.ghost.getHelmet(), &helmetRoot);
    for (QeModelComponent* model : {&bodyModel, &helmetModel}) {
        ASSERT_NE(model->getMaterialSwitch("ghost"), nullptr);
        EXPECT_STREQ(model->getMaterialSwitch("ghost")->text(), "ghost");
    }
    object.ghost.applyPose(poseAt(12, -7, 0.3f));
    const float* placed[] = {object.ghost.getKartObjectMatrix(), bodyRoot.worldMatrix, helmetRoot.worldMatrix};
    for (const float* matrix : placed) {
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix[12], 12.0f);
        EXPECT_EQ(matrix[14], -7.0f);
    }
    EXPECT_EQ(object.ghost.getDriverObjectMatrix(), bodyRoot.worldMatrix);
    object.ghost.setModelsVisible(false);
    for (const QeModelComponent* model : {&object.model, &bodyModel, &helmetModel})
        EXPECT_EQ(model->getRenderMask(), uint32_t(QE_RN_HIDDEN_MASK));
    object.ghost.setModelsVisible(true);
    for (const QeModelComponent* model : {&object.model, &bodyModel, &helmetModel})
        EXPECT_NE(model->getRenderMask(), uint32_t(QE_RN_HIDDEN_MASK));

    ASSERT_EQ(object.ghost.onPartUnlinked(&bodyRoot, bodyWatch), QE_OK);
    ASSERT_EQ(object.ghost.onPartUnlinked(&helmetRoot, helmetWatch), QE_OK);
    EXPECT_EQ(object.ghost.getDriverBody(), nullptr);
    EXPECT_EQ(object.ghost.getHelmet(), nullptr);
    object.ghost.applyPose(poseAt(1, 1, 0));
    EXPECT_EQ(bodyRoot.worldMatrix[12], 12.0f) << "an unlinked driver is left where it stood";
    bodyRoot.freeChildren(parts);
    helmetRoot.freeChildren(parts);
}
