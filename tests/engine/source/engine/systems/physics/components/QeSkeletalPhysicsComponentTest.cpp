// Animated collision and physics models over a model component's skeleton: which joint each body
// binds to, binding reproduced by a drive step and by a write-back, the drive's velocities, the
// object's moves, and one write-back per step however many bodies moved.
#include "QePhysicsComponentTestSupport.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "engine/systems/world/rendering/QeModelSkeleton.h"
#include "engine/systems/physics/QePhysicsModelInstance.h"
#include "engine/systems/physics/components/QeAnimatedCollisionComponent.h"
#include "engine/systems/physics/components/QePhysicsModelComponent.h"
#include "engine/systems/physics/components/QePhysicsMotion.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cmath>
#include <cstring>

using namespace qevo;
using physcomptest::maxDifference;
using physcomptest::Properties;
using physcomptest::translation;
using physcomptest::turned;

namespace {

// Part indices follow the order of the bodies, so "loose" is part 0 and "pfx_tail" is part 5. The
// names cover the binding cases: no underscore, a prefix before a joint name in another case, a
// "second" name that takes precedence over the first, and a prefix before a name that no joint
// has.
const char kRig[] = R"(<bodies><set name="rig">
  <body name="loose" position="0 0.5 0"><shape kind="box" halfExtents="0.2 0.2 0.2"/></body>
  <body name="pfx_HIPS" position="0 1 0"><shape kind="sphere" radius="0.2"/></body>
  <body name="pfx_arm" position="1 1 0"><shape kind="capsule" radius="0.1" halfLength="0.3"/></body>
  <body name="ignored" second="q_Arm" position="1.5 1 0"><shape kind="sphere" radius="0.1"/></body>
  <body name="nounderscore" position="0 3 0"><shape kind="sphere" radius="0.1"/></body>
  <body name="pfx_tail" position="0 0 -1"><shape kind="sphere" radius="0.1"/></body>
</set></bodies>)";

// A unit quaternion about y holds the sine and cosine of half the angle: yaw(0.3) is (0, sin 0.15,
// 0, cos 0.15).
QeQuaternion yaw(float angle)
{
    return QeQuaternion{0.0f, std::sin(0.5f * angle), 0.0f, std::cos(0.5f * angle)};
}

// The same half-angle form about z.
QeQuaternion roll(float angle)
{
    return QeQuaternion{0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)};
}

// Reads the matrix from the live body behind the part's untyped handle, so it shows what the world
// holds and not what the component computed.
QeMatrix4 bodyMatrix(const QePhysicsModelPart& part)
{
    QeMatrix4 m;
    static_cast<QePhysicsBody*>(part.handle)->getWorldMatrix(&m);
    return m;
}

// Adds a two-joint skeleton, held by a model component that the fixture owns, and the rig asset
// under id 1. rigged() puts a physics component beside that model under one object, which is how
// the component gets at the skeleton.
class SkeletonTest : public physcomptest::ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        bodyAsset(1, kRig);
        // Poses are local to the parent. Joint 1 hangs from joint 0, whose yaw leaves heights
        // alone, so in object space joint 1 sits at height 1.0 + 0.2 = 1.2.
        pose[0] = QeTransform{QeVector4{0.0f, 1.0f, 0.0f, 1.0f}, yaw(0.3f), QeVector4{1.0f, 1.0f, 1.0f, 0.0f}};
        pose[1] = QeTransform{QeVector4{1.0f, 0.2f, 0.0f, 1.0f}, roll(0.2f), QeVector4{1.0f, 1.0f, 1.0f, 0.0f}};
        skeleton.jointCount = 2;
        skeleton.names = names;
        skeleton.parents = parents;
        // The skeleton points at the fixture's own array. A test can move a joint by editing
        // `pose`, and a write-back shows up in the same place.
        skeleton.localPose = pose;
        model.skeleton = &skeleton;
    }
    // A component of `type` beside the model, placed at `at`, initialised and activated.
    template <class T>
    T* rigged(const char* type, const QeMatrix4& at, bool withModel = true)
    {
        Properties props(pool);
        // Names the rig that SetUp() entered in the resolver under id 1.
        props.set("guid", qeValueTypeAssetGuid(), "1");
        T* component = make<T>(type, withModel ? &model : nullptr);
        QeGameObjectBuildContext context = props.context();
        EXPECT_EQ(component->initialise(context, resolver), QE_OK);
        QeWorldObjectComponent& object = objectOf(component);
        // The object is placed before it is activated, so the bodies start from the object's final
        // matrix and not from a default one.
        object.setWorldMatrix(&at.row[0].x, nullptr);
        EXPECT_EQ(object.onActivate(), QE_OK);
        return component;
    }

    // The case differs on purpose from the "HIPS", "arm" and "Arm" used in the rig.
    const char* names[2] = {"Hips", "ARM"};
    int16_t parents[2] = {-1, 0};
    QeTransform pose[2];
    QeModelSkeleton skeleton;
    QeModelComponent model;
};

TEST_F(SkeletonTest, BodiesBindToTheJointAfterTheirPrefixWhateverTheCase)
{
    QeAnimatedCollisionComponent* anim = rigged<QeAnimatedCollisionComponent>("AnimCollision", turned(0.4f, 2, 0, 1));
    EXPECT_EQ(anim->getSkeleton(), &skeleton);
    const QeArray<QePhysicsModelPart*>& parts = anim->getModel()->getParts();
    ASSERT_EQ(parts.size(), 6u);
    // "loose" and "nounderscore" have no prefix to strip and stay at -1. "pfx_HIPS" gives joint 0
    // and "pfx_arm" joint 1. The fourth body binds by its second name, "q_Arm", also to joint 1.
    // "pfx_tail" has a prefix, but no joint is called "tail".
    const int16_t expect[6] = {-1, 0, 1, 1, -1, -1};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(parts[i]->boundJoint, expect[i]) << i;
    EXPECT_EQ(animModule.animatedCount(), 1u);
    // The component is already active from rigged(); a second activation must not register it
    // twice, or one deactivation would not bring the count back to 0.
    ASSERT_EQ(anim->onActivate(), QE_OK);
    EXPECT_EQ(animModule.animatedCount(), 1u);
    ASSERT_EQ(anim->onDeactivate(), QE_OK);
    EXPECT_EQ(animModule.animatedCount(), 0u);

    // Without a model component every part is unbound and follows the object.
    QeAnimatedCollisionComponent* alone =
        rigged<QeAnimatedCollisionComponent>("AnimCollision", translation(0, 0, 0), false);
    for (QePhysicsModelPart* part : alone->getModel()->getParts())
        EXPECT_EQ(part->boundJoint, -1);
}

TEST_F(SkeletonTest, BindingThenADriveStepGivesEveryBodyBack)
{
    QeAnimatedCollisionComponent* anim = rigged<QeAnimatedCollisionComponent>("AnimCollision", turned(0.4f, 2, 0, 1));
    const QeArray<QePhysicsModelPart*>& parts = anim->getModel()->getParts();
    for (uint32_t i = 0; i < parts.size(); ++i) {
        // The target is built from the present pose and the offset taken at binding. With the pose
        // unchanged, it has to land on the body's own matrix, also for the unbound parts.
        QeMatrix4 target;
        anim->partTarget(i, &target);
        EXPECT_LT(maxDifference(target, bodyMatrix(*parts[i])), 1e-5f) << i;
    }
    const float t = 1.0f / 60.0f;
    anim->driveBodies(t);
    for (uint32_t i = 0; i < parts.size(); ++i) {
        QeVector4 v, w;
        static_cast<QePhysicsBody*>(parts[i]->handle)->getLinearVelocity(&v);
        static_cast<QePhysicsBody*>(parts[i]->handle)->getAngularVelocity(&w);
        // Speed times step is the distance the drive would move the body, so the limit is on the
        // drift per step and not on the speed itself.
        EXPECT_LT(qeVec3Length(v) * t, 1e-5f) << i;
        EXPECT_LT(qeVec3Length(w) * t, 1e-5f) << i;
    }

    // The arm turns: its bodies get the velocities that carry them onto the new pose.
    pose[1].position.y = 0.5f;
    // Joint 1 rises from 0.2 to 0.5 and keeps its rotation, so a body bound to it shifts by the
    // same 0.3 wherever it sits. Its parent and the object turn about y only and leave that height
    // as it is.
    anim->driveBodies(0.5f);
    QeVector4 v;
    static_cast<QePhysicsBody*>(parts[2]->handle)->getLinearVelocity(&v);
    EXPECT_NEAR(qeVec3Length(v), 0.6f, 1e-4f); // 0.3 m up, in any frame, over half a second
    EXPECT_TRUE(static_cast<QePhysicsBody*>(parts[2]->handle)->isActive());

    // No time, no change.
    const QeVector4 before = v;
    anim->driveBodies(0.0f);
    static_cast<QePhysicsBody*>(parts[2]->handle)->getLinearVelocity(&v);
    // A bitwise comparison: with a zero step the velocity must be left untouched, not recomputed
    // to something close.
    EXPECT_EQ(std::memcmp(&v, &before, sizeof(v)), 0);
}

TEST_F(SkeletonTest, ObjectMovesCarryEveryPartAndABrokenMatrixIsSkipped)
{
    const QeMatrix4 first = turned(0.4f, 2, 0, 1);
    QeAnimatedCollisionComponent* anim = rigged<QeAnimatedCollisionComponent>("AnimCollision", first);
    // Part 0 is bound to no joint, so the object's matrix alone moves it.
    QePhysicsModelPart& loose = *anim->getModel()->getParts()[0];
    const QeMatrix4 before = bodyMatrix(loose);
    const QeMatrix4 second = turned(-1.0f, 0, 3, 0);
    objectOf(anim).setWorldMatrix(&second.row[0].x, nullptr);
    QeMatrix4 inverse, expect;
    ASSERT_TRUE(qeMatrixInverse(&inverse, first));
    // With row vectors, the product reads from left to right: the inverse of the old object matrix
    // takes the body into object space, and the new matrix takes it out again.
    qeMatrixMultiply(&expect, before, inverse);
    qeMatrixMultiply(&expect, expect, second);
    EXPECT_LT(maxDifference(bodyMatrix(loose), expect), 1e-5f);

    QeMatrix4 flat = second;
    // A zero row makes the matrix singular. Moving to it needs only the inverse of `second`, but
    // moving away from it would need an inverse that does not exist.
    flat.row[1] = QeVector4{0, 0, 0, 0};
    objectOf(anim).setWorldMatrix(&flat.row[0].x, nullptr); // the move from `second` is fine
    objectOf(anim).setWorldMatrix(&second.row[0].x, nullptr); // the move from `flat` is skipped
    for (QePhysicsModelPart* part : anim->getModel()->getParts())
        EXPECT_TRUE(qePhysicsMatrixIsFinite(bodyMatrix(*part)));
    // Skipping the parts does not skip the object: the component still takes over the new matrix
    // exactly, so the next move starts from a matrix that can be inverted.
    EXPECT_EQ(maxDifference(anim->getObjectMatrix(), second), 0.0f);
}

TEST_F(SkeletonTest, BindingThenAWriteBackKeepsTheObjectAndThePose)
{
    const QeMatrix4 at = turned(0.4f, 2, 0, 1);
    QePhysicsModelComponent* physicsModel = rigged<QePhysicsModelComponent>("PhysicsModel", at);
    const QeArray<QePhysicsModelPart*>& parts = physicsModel->getModel()->getParts();
    ASSERT_EQ(physicsModel->getRootBody(), parts[0]->handle);
    // Part 1 is bound to a joint, so the component listens for its body's moves.
    EXPECT_EQ(static_cast<QePhysicsBody*>(parts[1]->handle)->listener, physicsModel);
    EXPECT_EQ(static_cast<QePhysicsBody*>(parts[4]->handle)->listener, nullptr); // unbound, not the root
    // Copied first, because the write-back stores its result in `pose`.
    const QeTransform saved[2] = {pose[0], pose[1]};
    // Called directly, without a world step, so the bodies stand exactly where binding put them
    // and the result should be the starting pose.
    physicsModel->physicsUpdate(1.0f / 60.0f);
    QeMatrix4 object;
    std::memcpy(&object, objectOf(physicsModel).worldMatrix, sizeof(object));
    EXPECT_LT(maxDifference(object, at), 1e-5f);
    for (int j = 0; j < 2; ++j) {
        QeMatrix4 a, b;
        // Compared as matrices, since a quaternion and its negation are the same rotation and may
        // both come back.
        pose[j].toMatrix(&a);
        saved[j].toMatrix(&b);
        EXPECT_LT(maxDifference(a, b), 1e-5f) << j;
    }
    // Two joints were written, but the pose counts as changed once.
    EXPECT_EQ(skeleton.poseChanges, 1u);
    EXPECT_FALSE(skeleton.isPoseLocked());

    ASSERT_EQ(physicsModel->onDeactivate(), QE_OK);
    // After deactivation no body may still point at the component, which could be released before
    // the bodies next move.
    for (QePhysicsModelPart* part : parts)
        EXPECT_EQ(static_cast<QePhysicsBody*>(part->handle)->listener, nullptr);
}

TEST_F(SkeletonTest, BodiesMovingInOneStepGiveOneWriteBack)
{
    QePhysicsModelComponent* physicsModel = rigged<QePhysicsModelComponent>("PhysicsModel", translation(0, 5, 0));
    // Ten world steps with no scheduler run between them, so nothing drains the queue and a
    // repeated request would show as a count above 1.
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_EQ(module.queuedUpdateCount(), 1u);
    EXPECT_TRUE(physicsModel->isWriteBackQueued());
    // Runs the queued update, which writes the pose once and clears the component's queued mark,
    // so that a later move can queue it again.
    ASSERT_EQ(module.schedulerEntry(physmodtest::frameOf(1.0 / 60.0)), QE_OK);
    EXPECT_EQ(skeleton.poseChanges, 1u);
    EXPECT_FALSE(physicsModel->isWriteBackQueued());
    EXPECT_EQ(module.queuedUpdateCount(), 0u);
    // The object follows its falling root body.
    EXPECT_LT(objectOf(physicsModel).worldMatrix[13], 5.0f);
}

TEST(QePhysicsMotion, VelocitiesTowardATarget)
{
    const QeMatrix4 from = turned(0.2f, 1, 2, 3);
    const QeMatrix4 to = turned(0.7f, 2, 2, 1);
    QeVector4 v, w;
    ASSERT_TRUE(qePhysicsVelocitiesToward(from, to, 0.5f, &v, &w));
    // The distance over the time: x goes from 1 to 2 in half a second, giving 2, and z from 3 to
    // 1, giving -4.
    EXPECT_FLOAT_EQ(v.x, 2.0f);
    EXPECT_FLOAT_EQ(v.z, -4.0f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_NEAR(std::fabs(w.y), 1.0f, 1e-4f); // 0.5 rad about y in half a second
    EXPECT_NEAR(w.x, 0.0f, 1e-5f);
    // No velocity exists for a zero step; the call returns false and clears both outputs, so the
    // values from the call above do not remain.
    EXPECT_FALSE(qePhysicsVelocitiesToward(from, to, 0.0f, &v, &w));
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(w.y, 0.0f);
    // The quaternion turns back into the matrix's rotation.
    for (float angle : {0.0f, 1.0f, 2.5f, -3.0f}) {
        // The trace of these rotations is 1 + 2 cos(angle): 3 at angle 0, about 2.08 at 1, -0.6 at
        // 2.5 and -0.98 at -3. Both signs are covered, including turns where the quaternion's w is
        // close to zero. Going back to a matrix makes the quaternion's sign irrelevant.
        QeTransform t{QeVector4{0, 0, 0, 1}, QeQuaternion{}, QeVector4{1, 1, 1, 0}};
        qePhysicsQuaternionFromMatrix(turned(angle, 0, 0, 0), &t.rotation);
        QeMatrix4 back;
        t.toMatrix(&back);
        EXPECT_LT(maxDifference(back, turned(angle, 0, 0, 0)), 1e-5f) << angle;
    }
}

} // namespace
