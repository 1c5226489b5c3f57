/*
 * Checks the camera behaviours that place or alter a view each frame: chase, in-car, tracking and
 * shake, with the link that gives the first three their target. Most tests set fields directly,
 * move a target with place, call update and compare the view. Others read attributes from a
 * template scope, register values with the exposure manager, or let two presence components
 * resolve a link by id. The exposure manager is a single shared instance, so the test that
 * switches it on must also shut it down. Children arrays live on the stack and are detached from
 * their parents before both go away.
 */
#include "engine/systems/camera/QeCameraBehaviours.h"

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/world/links/QeTagTable.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Link names are passed as 16-byte arrays; the characters after the text are zero.
const char kTargetLink[16] = "cameraTarget";

// A target at `position` whose z axis is `zAxis`.
void place(QeWorldObjectComponent& target, QeVector4 position, QeVector4 zAxis = QeVector4{0, 0, 1, 0})
{
    // Writes three floats of the third row and leaves its fourth lane and the first two rows
    // alone. The axes therefore need not form a proper rotation, which matters when a test points
    // the z axis straight up.
    memcpy(&target.worldMatrix[8], &zAxis, sizeof(float) * 3);
    target.worldMatrix[12] = position.x;
    target.worldMatrix[13] = position.y;
    target.worldMatrix[14] = position.z;
}

void expectPosition(const QeCameraView& view, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(view.position.x, x) << what;
    EXPECT_FLOAT_EQ(view.position.y, y) << what;
    EXPECT_FLOAT_EQ(view.position.z, z) << what;
}

// Position at the origin and the orientation of a look along +z.
void expectLookingAlongZFromOrigin(const QeCameraView& view, const char* what)
{
    // The expected orientation comes from the same look-at function with the same direction, so it
    // can be compared byte for byte without a tolerance.
    QeCameraView expected;
    qeCameraLookAt(&expected, QeVector4{0, 0, 1, 0});
    expectPosition(view, 0, 0, 0, what);
    EXPECT_EQ(memcmp(&view.orientation, &expected.orientation, sizeof(QeQuaternion)), 0) << what;
}

} // namespace

TEST(CameraTarget, TheMatrixComesFromTheAttachmentRecordWhileAttached)
{
    QeTestPool pool;
    QeAttachmentSystem system(pool);
    // Both objects use the system and are declared after it, so they are destroyed before it.
    QeWorldObjectComponent parent(&system), target(&system);
    place(parent, QeVector4{10, 0, 0, 0});
    place(target, QeVector4{1, 2, 3, 0});
    QeMatrix4 m;
    qeCameraTargetMatrix(target, &m);
    EXPECT_EQ(m.row[3].x, 1.0f); // not attached: its own matrix
    ASSERT_EQ(system.attach(&parent, &target, nullptr), QE_OK);
    // The attached matrix is read after the system has updated. It combines the two places: 10 + 1
    // = 11 along x and 0 + 3 = 3 along z.
    system.update();
    qeCameraTargetMatrix(target, &m);
    EXPECT_EQ(m.row[3].x, 11.0f);
    EXPECT_EQ(m.row[3].z, 3.0f);
}

TEST(CameraTarget, LinkAndUnlinkFollowOnlyTheTargetLink)
{
    QeWorldObjectComponent target(nullptr), other(nullptr);
    QeChaseCameraComponent chase;
    // The link calls go through the interface that queryInterface gives, the same way a caller
    // that knows only the component would reach them.
    QeILinkable* linkable = static_cast<QeILinkable*>(chase.queryInterface(&QeILinkable::typeInfo));
    ASSERT_NE(linkable, nullptr);
    EXPECT_EQ(chase.queryInterface(&QeCameraBehaviourComponent::typeInfo), nullptr);
    const char otherLink[16] = "somethingElse";
    // A link under another name is accepted with QE_OK but does not touch the target, so the
    // return value alone does not tell whether a link was taken up.
    EXPECT_EQ(linkable->onLinked(&target, otherLink), QE_OK);
    EXPECT_EQ(chase.targetLink.target, nullptr);
    EXPECT_EQ(linkable->onLinked(&target, kTargetLink), QE_OK);
    EXPECT_EQ(chase.targetLink.target, &target);
    EXPECT_EQ(linkable->onUnlinked(&other, kTargetLink), QE_OK); // not the target: kept
    EXPECT_EQ(chase.targetLink.target, &target);
    // These two calls report the opposite direction, in which this component is the one linked to.
    // They succeed and leave the target alone, even when the name and the object both match.
    EXPECT_EQ(linkable->linkedBy(&other, kTargetLink), QE_OK);
    EXPECT_EQ(linkable->unlinkedBy(&target, kTargetLink), QE_OK);
    EXPECT_EQ(chase.targetLink.target, &target);
    EXPECT_EQ(linkable->onUnlinked(&target, kTargetLink), QE_OK);
    EXPECT_EQ(chase.targetLink.target, nullptr);
}

TEST(CameraBehaviours, WithoutATargetTheyTakeTheirFixedPlaces)
{
    QeCameraView view;
    // A position away from the origin shows that the behaviour replaces what it is handed and does
    // not merely leave it unchanged.
    view.position = QeVector4{5, 5, 5, 0};
    QeChaseCameraComponent chase;
    EXPECT_EQ(chase.update(0.1, &view), QE_OK);
    expectLookingAlongZFromOrigin(view, "chase");
    EXPECT_TRUE(chase.havePrevious);

    view.position = QeVector4{5, 5, 5, 0};
    QeTrackingCameraComponent tracking;
    EXPECT_EQ(tracking.update(0.1, &view), QE_OK);
    expectLookingAlongZFromOrigin(view, "tracking");

    QeInCarCameraComponent inCar;
    EXPECT_EQ(inCar.update(0.1, &view), QE_OK);
    // The in-car camera has its own fixed place and adds its default offset of (0, 1, -1), giving
    // (9.3, 86.3, 8.8).
    expectPosition(view, 9.3f, 85.3f + 1.0f, 9.8f - 1.0f, "in-car");
}

TEST(CameraBehaviours, ChaseFollowsBehindTheTarget)
{
    QeWorldObjectComponent target(nullptr);
    QeChaseCameraComponent chase;
    chase.targetLink.target = &target;
    chase.distance = 5.0f;
    chase.smoothing = 1.0f;
    chase.offset = QeVector4{0, 1, 0, 0};

    // A z axis straight up gives no horizontal direction: the incoming position plus the offset.
    QeCameraView view;
    view.position = QeVector4{2, 0, 0, 0};
    place(target, QeVector4{0, 0, 0, 0}, QeVector4{0, 1, 0, 0});
    chase.update(0.1, &view);
    // With no horizontal direction to stand behind, the incoming (2, 0, 0) plus the offset (0, 1,
    // 0) gives (2, 1, 0).
    expectPosition(view, 2, 1, 0, "straight up");

    // Behind the target along its z axis; then a teleport further than the distance is taken at once.
    QeChaseCameraComponent fresh;
    fresh.targetLink.target = &target;
    fresh.distance = 5.0f;
    fresh.smoothing = 1.0f;
    place(target, QeVector4{0, 0, 0, 0});
    fresh.update(0.1, &view);
    expectPosition(view, 0, 0, -5, "behind");
    // The jump of 100 is more than the distance of 5, so smoothing is skipped and the camera lands
    // at x = 100 in one frame.
    place(target, QeVector4{100, 0, 0, 0});
    fresh.update(0.1, &view);
    expectPosition(view, 100, 0, -5, "teleport");

    // Smoothing x dt above 1 overshoots the desired position.
    fresh.smoothing = 10.0f;
    // A move of 1 stays under the distance of 5, so smoothing applies. The factor is 10 x 0.2 = 2,
    // and 100 + 2 x (101 - 100) = 102, one unit past the desired 101.
    place(target, QeVector4{101, 0, 0, 0});
    fresh.update(0.2, &view);
    EXPECT_FLOAT_EQ(fresh.desiredPosition.x, 101.0f);
    expectPosition(view, 102, 0, -5, "overshoot");
}

TEST(CameraBehaviours, InCarSitsInTheTargetsFrame)
{
    QeWorldObjectComponent target(nullptr);
    place(target, QeVector4{10, 0, 0, 0});
    QeInCarCameraComponent inCar;
    inCar.targetLink.target = &target;
    inCar.editDirection[0] = 0;
    inCar.editDirection[2] = 2; // normalised when taken over
    QeCameraView view;
    // The update takes over the edited direction and scales it to length 1, so a z of 2 becomes 1.
    // The offset (0, 1, -1) is added to the target's place at x = 10.
    inCar.update(0.1, &view);
    expectPosition(view, 10, 1, -1, "offset in the target's frame");
    EXPECT_FLOAT_EQ(inCar.direction.z, 1.0f);
}

TEST(CameraBehaviours, TrackingZoomsWithTheTargetsDistance)
{
    QeWorldObjectComponent target(nullptr);
    QeTrackingCameraComponent tracking;
    tracking.targetLink.target = &target;

    // Exactly at the minimum distance with zoom 1: the base magnification, 8.
    tracking.zoom = 1.0f;
    place(target, QeVector4{0, 0, 25, 0});
    QeCameraView view;
    // The starting extents are kept because update divides them in place.
    const float width = view.width, height = view.height;
    tracking.update(0.1, &view);
    EXPECT_FLOAT_EQ(view.width, width / 8.0f);
    EXPECT_FLOAT_EQ(view.height, height / 8.0f);
    expectPosition(view, 0, 0, 0, "tracking stays put");

    // Beyond the minimum distance a zoom of 3 becomes 2 and stays there.
    tracking.zoom = 3.0f;
    place(target, QeVector4{0, 0, 100, 0});
    tracking.update(0.1, &view);
    // The first update lowers the zoom from 3 to 2, and the second shows that 2 is a resting value
    // and does not go on falling. The component's own field changes, not just the value used for
    // the frame.
    EXPECT_EQ(tracking.zoom, 2.0f);
    tracking.update(0.1, &view);
    EXPECT_EQ(tracking.zoom, 2.0f);
}

TEST(CameraBehaviours, ShakeWithLimitZeroFlipsItsSpeedEveryFrame)
{
    QeShakeCameraComponent shake;
    shake.speed = 3.0f;
    QeCameraView view;
    view.position = QeVector4{1, 2, 3, 0};
    // With a limit of 0 the offset is held at 0 and each step reverses the speed: 3 becomes -3
    // after frame 0, 3 after frame 1, and so on. The view must not move at all.
    for (int frame = 0; frame < 4; ++frame) {
        shake.update(0.1, &view);
        EXPECT_EQ(shake.shakeOffset, 0.0f) << frame;
        EXPECT_EQ(shake.speed, frame % 2 == 0 ? -3.0f : 3.0f) << frame;
        expectPosition(view, 1, 2, 3, "limit 0");
    }
}

TEST(CameraBehaviours, ShakeMovesAlongTheUpAxisAndDrawsAngleTargetsFromItsSeed)
{
    QeShakeCameraComponent a, b;
    // Both shakes get the same settings and the same steps, so a difference between them could
    // come only from their random draws.
    for (QeShakeCameraComponent* s : {&a, &b}) {
        s->speed = 1.0f;
        s->limit = 10.0f;
    }
    QeCameraView view;
    a.update(0.5, &view);
    // Identity orientation: r is the y axis, so the camera moves up by the offset.
    expectPosition(view, 0, 0.5f, 0, "up");
    QeCameraView other;
    b.update(0.5, &other);
    // With the step already taken this makes 13 steps of 0.5, or 6.5 seconds, enough to pass the
    // five-second mark. Each step gets a fresh view, so offsets do not pile up in the view itself.
    for (int i = 0; i < 12; ++i) {
        QeCameraView va, vb;
        a.update(0.5, &va);
        b.update(0.5, &vb);
    }
    // Past five seconds a target angle was drawn, the same for every shake from its fixed seed.
    EXPECT_NE(a.targetAngle, 0.0f);
    EXPECT_EQ(a.targetAngle, b.targetAngle);
    // The range is half open: -90 can be drawn, 90 cannot.
    EXPECT_GE(a.targetAngle, -90.0f);
    EXPECT_LT(a.targetAngle, 90.0f);
}

namespace {

// Template defaults with one component scope "b" holding the given float properties.
struct BehaviourScope {
    QeValueList* list;
    QeGameObjectTemplate tpl{};
    QeGameObjectBuildContext context;
    // Values are given as text and parsed as floats, so the test data takes the form "1.5" and not
    // a number.
    BehaviourScope(QeIAllocPool& pool, std::vector<std::pair<const char*, const char*>> floats)
        : list(QeValueList::create(pool))
    {
        QeIValueTree* child = nullptr;
        EXPECT_EQ(list->createChild(0, 0, &child), QE_OK);
        EXPECT_EQ(list->addChild("b", child), QE_OK);
        for (auto& p : floats)
            EXPECT_EQ(child->setFromText(p.first, qeValueTypeFloat(), p.second), QE_OK);
        // The template and the context only point to the list and the template, so the scope must
        // outlive each initialise call that uses it.
        tpl.defaults = list;
        context.objectTemplate = &tpl;
    }
    ~BehaviourScope() { list->destroy(); }
    QEerrno initialise(QeGameComponent& component)
    {
        // The component's name selects the child scope. Without "b" the attributes would not be
        // found.
        component.name.set("b");
        QeGameObjectAssetResolver resolver(nullptr);
        return component.initialise(context, resolver);
    }
};

} // namespace

TEST(CameraBehaviours, InitialiseReadsTheAttributesAndNeedsThePresenceComponent)
{
    QeTestPool pool;
    // Shake: every attribute there gives 0; one missing gives 87 and leaves its field.
    {
        BehaviourScope scope(pool, {{"angle", "1.5"}, {"speed", "2"}, {"limit", "0.25"}});
        QeShakeCameraComponent shake;
        EXPECT_EQ(scope.initialise(shake), QE_OK);
        EXPECT_EQ(shake.angle, 1.5f);
        EXPECT_EQ(shake.speed, 2.0f);
        EXPECT_EQ(shake.limit, 0.25f);
    }
    {
        BehaviourScope scope(pool, {{"speed", "2"}});
        QeShakeCameraComponent shake;
        QeErrnoScope errors;
        EXPECT_EQ(scope.initialise(shake), QE_ENOATTR);
        EXPECT_EQ(errors.code, QE_ENOATTR);
        // A missing attribute does not stop the reading: speed is taken although angle and limit
        // are absent, and the error is reported all the same.
        EXPECT_EQ(shake.speed, 2.0f);
        EXPECT_EQ(shake.limit, 0.0f);
    }
    // Chase without a presence component: 2 from initialise, onActivate and onDeactivate.
    {
        BehaviourScope scope(pool, {{"distance", "6"}, {"smoothing", "3"}});
        QeChaseCameraComponent chase;
        // Target and offset are missing here too, but the absent presence component decides the
        // code. The distance has been read nonetheless.
        EXPECT_EQ(scope.initialise(chase), QE_ENOENT);
        EXPECT_EQ(chase.distance, 6.0f);
        EXPECT_EQ(chase.onActivate(), QE_ENOENT);
        EXPECT_EQ(chase.onDeactivate(), QE_ENOENT);
    }
    // Tracking beside a presence component: the missing target and offset make 87; the slope
    // follows the minimum distance.
    {
        BehaviourScope scope(pool, {{"zoom", "1"}, {"minimumDistance", "56"}});
        QeEventLinkTable links(pool);
        QeTagTable tags(pool);
        QeExistComponent exist(links, tags, pool);
        QeTrackingCameraComponent tracking;
        QeGameComponentHierarchy parent;
        QeGameComponent* children[2] = {&exist, &tracking};
        parent.children = children;
        parent.count = 2;
        exist.parent = &parent;
        tracking.parent = &parent;
        // With the presence component beside it, the remaining failure is the missing attributes.
        // The existence pointer and the slope are set even though the call reports an error.
        EXPECT_EQ(scope.initialise(tracking), QE_ENOATTR);
        EXPECT_EQ(tracking.minimumDistance, 56.0f);
        EXPECT_FLOAT_EQ(tracking.slope, 32.0f / 200.0f);
        EXPECT_EQ(tracking.existence, &exist);
        parent.children = nullptr;
        parent.count = 0;
    }
}

TEST(CameraBehaviours, ChaseAndInCarExposeTheirValuesWhileExposureIsOn)
{
    QeTestPool pool;
    BehaviourScope scope(pool, {{"distance", "6"}, {"smoothing", "3"}});
    scope.context.instanceName = "camera1";
    QeEventLinkTable links(pool);
    QeTagTable tags(pool);
    QeExistComponent exist(links, tags, pool);
    QeChaseCameraComponent chase;
    QeInCarCameraComponent inCar;
    QeGameComponentHierarchy parent;
    QeGameComponent* children[3] = {&exist, &chase, &inCar};
    parent.children = children;
    parent.count = 3;
    for (QeGameComponent* c : children)
        c->parent = &parent;
    // This instance is shared by the whole process, so what is registered here would outlast the
    // test's local components and pool if it were not removed below.
    QeExposureManager& exposure = QeExposureManager::instance();

    // Off: nothing is registered.
    EXPECT_EQ(scope.initialise(chase), QE_ENOATTR); // no "target", no "offset"
    EXPECT_EQ(exposure.findInstanceOf(&chase), nullptr);

    // Counted just before the manager is started with this pool, so the check after shutdown
    // covers what the manager and its registrations took.
    const int liveBefore = pool.getLiveCount();
    ASSERT_EQ(exposure.initialise(&pool, nullptr, 0, 0, 0), QE_OK);
    EXPECT_EQ(scope.initialise(chase), QE_ENOATTR);
    const QeExposedInstance* c = exposure.findInstanceOf(&chase);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getClassName(), "QeCarPhysicsComponent");
    EXPECT_STREQ(c->getInstanceName(), "camera1");
    ASSERT_EQ(c->getItemCount(), 1u);
    EXPECT_STREQ(c->getItem(0)->getName(), "Distance");
    EXPECT_STREQ(c->getItem(0)->getDescription(), "Camera distance");
    EXPECT_STREQ(c->getItem(0)->getParamString(), "MIN=1.000000f,MAX=50.000000f,STEP=0.500000f");
    // The cast relies on the item having been registered as a float. Setting it writes straight
    // into the component's distance, with no further call needed.
    static_cast<QeExposedItem<float>*>(c->getItem(0))->setValue(7.5f); // the item stands over the field
    EXPECT_EQ(chase.distance, 7.5f);

    EXPECT_EQ(scope.initialise(inCar), QE_ENOATTR);
    const QeExposedInstance* i = exposure.findInstanceOf(&inCar);
    ASSERT_NE(i, nullptr);
    // Six items are registered; the first and the last are checked, which also fixes their order.
    ASSERT_EQ(i->getItemCount(), 6u);
    EXPECT_STREQ(i->getItem(0)->getName(), "X Direction");
    EXPECT_STREQ(i->getItem(0)->getParamString(), "MIN=-1.000000f,MAX=1.000000f,STEP=0.100000f");
    EXPECT_STREQ(i->getItem(5)->getName(), "Z Offset");
    EXPECT_STREQ(i->getItem(5)->getDescription(), "Camera Z offset");
    EXPECT_STREQ(i->getItem(5)->getParamString(), "MIN=-5.000000f,MAX=5.000000f,STEP=0.050000f");

    // Release drops the registration (the factory list has no record: 3, the component stays).
    QeComponentFactoryList factories;
    EXPECT_EQ(chase.release(factories), QE_ESRCH);
    EXPECT_EQ(exposure.findInstanceOf(&chase), nullptr);
    // The in-car camera is not released in this test, so its registration is removed by hand
    // before the manager shuts down.
    exposure.unregisterInstance(&inCar);
    EXPECT_EQ(exposure.shutdown(), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), liveBefore);
    parent.children = nullptr;
    parent.count = 0;
}

TEST(CameraTarget, ALiveEventLinkThroughThePresenceComponentSetsTheTarget)
{
    QeTestPool pool;
    BehaviourScope scope(pool, {});
    QeEventLinkTable links(pool);
    QeTagTable tags(pool);
    // The camera object: presence and chase; the target object: presence only.
    QeWorldObjectComponent cameraObject(nullptr), targetObject(nullptr);
    // Both presence components share the link table and the tag table, and through these the
    // activation of one can reach a link held by the other.
    QeExistComponent cameraExist(links, tags, pool), targetExist(links, tags, pool);
    QeChaseCameraComponent chase;
    QeGameComponent* cameraChildren[2] = {&cameraExist, &chase};
    QeGameComponent* targetChildren[1] = {&targetExist};
    cameraObject.children = cameraChildren;
    cameraObject.count = 2;
    targetObject.children = targetChildren;
    targetObject.count = 1;
    cameraExist.parent = chase.parent = &cameraObject;
    targetExist.parent = &targetObject;

    const uint8_t cameraId[16] = {1};
    const uint8_t targetId[16] = {2};
    // One context serves both objects. The id has to be switched between the two calls, or both
    // would be present under the same id.
    scope.context.objectId = cameraId;
    ASSERT_EQ(scope.initialise(cameraExist), QE_OK);
    scope.context.objectId = targetId;
    ASSERT_EQ(scope.initialise(targetExist), QE_OK);
    // The chase camera is not initialised here, so the two things activation needs, the presence
    // component and the target's id, are set by hand.
    chase.existence = &cameraExist;
    memcpy(chase.targetId, targetId, sizeof(targetId));

    // The link is requested before either object is present, which tests that it waits and does
    // not fail.
    ASSERT_EQ(chase.onActivate(), QE_OK);
    ASSERT_EQ(cameraExist.onActivate(), QE_OK);
    EXPECT_EQ(chase.targetLink.target, nullptr); // pending until the target is present
    ASSERT_EQ(targetExist.onActivate(), QE_OK);
    // The target is the world object that owns the presence component, found through the parent
    // pointer, and not the component that carries the id.
    EXPECT_EQ(chase.targetLink.target, &targetObject);

    // The view now follows the target.
    place(targetObject, QeVector4{0, 0, 20, 0});
    chase.distance = 5.0f;
    QeCameraView view;
    EXPECT_EQ(chase.update(0.1, &view), QE_OK);
    // The target is at z = 20 looking along +z, so 5 behind it is z = 15, reached at once on the
    // first frame.
    expectPosition(view, 0, 0, 15, "linked");

    // The target leaving takes the link back to pending, and the target with it.
    ASSERT_EQ(targetExist.onDeactivate(), QE_OK);
    EXPECT_EQ(chase.targetLink.target, nullptr);
    // The chase camera is deactivated while its own presence component is still active, since it
    // goes through that component to drop the link.
    ASSERT_EQ(chase.onDeactivate(), QE_OK);
    ASSERT_EQ(cameraExist.onDeactivate(), QE_OK);

    cameraObject.children = nullptr;
    cameraObject.count = 0;
    targetObject.children = nullptr;
    targetObject.count = 0;
}
