/*
 * Checks a camera behaviour that overwrites a view with its own position, rotation, field of view
 * and clip planes, and a component that links a camera to an event component. The tests build
 * small component trees by hand: Siblings fills a parent's children array, initialise runs the
 * build step, and the component then looks among its siblings for what it needs. The factory tests
 * go through registration, lookup by name, creation and destruction, and end by checking that the
 * pool holds nothing.
 */
#include "engine/systems/camera/QeAnimatedCameraComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/camera/QeCameraEventComponent.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

using namespace qevo;
using namespace qetest;

namespace {

// A parent holding the given components; the children array is the test's and is let go at the end.
struct Siblings {
    QeGameComponentHierarchy& parent;
    // Room for four children. The constructor does not check the list's length, so a longer list
    // would write past the end.
    QeGameComponent* children[4] = {};
    Siblings(QeGameComponentHierarchy& p, std::initializer_list<QeGameComponent*> list) : parent(p)
    {
        uint32_t n = 0;
        for (QeGameComponent* c : list) {
            children[n++] = c;
            c->parent = &parent;
        }
        parent.children = children;
        parent.count = n;
    }
    // Detaches the array before the parent is destroyed. This needs the Siblings to be declared
    // after its parent, since locals are destroyed in reverse order.
    ~Siblings()
    {
        parent.children = nullptr;
        parent.count = 0;
    }
};

// Runs the build step with an empty context and a resolver over null, enough for components whose
// result here depends on their siblings alone.
QEerrno initialise(QeGameComponent& component)
{
    QeGameObjectBuildContext context;
    QeGameObjectAssetResolver resolver(nullptr);
    return component.initialise(context, resolver);
}

} // namespace

TEST(AnimatedCamera, InitialiseCopiesTheCamerasOutputViewAndNeedsACamera)
{
    QeAnimatedCameraComponent alone;
    {
        QeGameComponentHierarchy parent;
        Siblings s(parent, {&alone});
        // Captures the error code raised inside this block, so the test can check the raised code
        // as well as the returned one.
        QeErrnoScope errors;
        EXPECT_EQ(initialise(alone), QE_EDOOFUS);
        EXPECT_EQ(errors.code, QE_EDOOFUS);
        EXPECT_EQ(alone.onActivate(), QE_EDOOFUS);
    }

    QeCameraComponent camera;
    QeAnimatedCameraComponent animated;
    QeGameComponentHierarchy parent;
    Siblings s(parent, {&camera});
    // 90 degrees gives a width of 2 tan(45°) = 2 at distance 1, which comes back below as 2
    // atan(1), or pi / 2 radians.
    camera.setFieldOfView(90.0f);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    camera.onTransformChanged(m);
    // The output view is what gets copied, and it takes up the new matrix and field of view in
    // update, so this must come before the animated camera is initialised.
    ASSERT_EQ(camera.update(0.0), QE_OK);
    // The animated camera joins by hand in the second slot, after the camera's update, so it plays
    // no part in the view it is about to copy.
    s.children[1] = &animated;
    animated.parent = &parent;
    parent.count = 2;
    ASSERT_EQ(initialise(animated), QE_OK);
    const QeCameraView& out = camera.getOutputView();
    EXPECT_EQ(animated.position.x, 4.0f);
    EXPECT_EQ(animated.position.z, 6.0f);
    EXPECT_EQ(animated.rotation.w, out.orientation.w);
    EXPECT_NEAR(animated.fieldOfView, 3.14159265f / 2.0f, 1e-5f); // 2 atan(width / 2 / (a - b)), radians
    EXPECT_EQ(animated.nearClip, out.nearClip);
    EXPECT_EQ(animated.farClip, out.farClip);
    // Activation copies again.
    animated.position = QeVector4{0, 0, 0, 0};
    EXPECT_EQ(animated.onActivate(), QE_OK);
    EXPECT_EQ(animated.position.y, 5.0f);
}

TEST(AnimatedCamera, UpdateReplacesTheViewAndKeepsItsAspect)
{
    // The field of view has two readings: exactly 90 is taken as degrees and other values as
    // radians. For 2 atan(0.5) the half-angle tangent is 0.5, so the width becomes 0.5.
    struct Case {
        float fieldOfView;
        float expectedWidth; // view 2 x 1 at distance 1: width = 2 tan(atan(t / 2))
    };
    const Case cases[] = {
        {90.0f, 1.0f},                              // exactly 90: a half-angle tangent of 1
        {2.0f * std::atan(0.5f), 0.5f},             // radians otherwise
        {0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        QeAnimatedCameraComponent animated;
        animated.position = QeVector4{1, 2, 3, 0};
        animated.rotation = QeQuaternion{0, 1, 0, 0};
        animated.fieldOfView = c.fieldOfView;
        animated.nearClip = 0.5f;
        animated.farClip = 300.0f;
        QeCameraView view;
        // The incoming height is half the width. That ratio has to survive the update, which is
        // why each expected height is half the expected width.
        view.width = 2.0f;
        view.height = 1.0f;
        ASSERT_EQ(animated.update(0.1, &view), QE_OK);
        EXPECT_EQ(view.position.y, 2.0f) << c.fieldOfView;
        EXPECT_EQ(view.orientation.y, 1.0f) << c.fieldOfView;
        EXPECT_NEAR(view.width, c.expectedWidth, 1e-6f) << c.fieldOfView;
        EXPECT_NEAR(view.height, c.expectedWidth * 0.5f, 1e-6f) << c.fieldOfView;
        EXPECT_EQ(view.nearClip, 0.5f);
        EXPECT_EQ(view.farClip, 300.0f);
    }
}

TEST(AnimatedCamera, UnderAWorldObjectTheValuesAreTakenIntoItsFrame)
{
    QeWorldObjectComponent object(nullptr);
    // Turned half a turn about y, placed at (10, 0, 0).
    const float m[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 10, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        object.worldMatrix[i] = m[i];
    QeAnimatedCameraComponent animated;
    Siblings s(object, {&animated});
    animated.position = QeVector4{1, 2, 3, 0};
    animated.fieldOfView = 90.0f;
    QeCameraView view;
    ASSERT_EQ(animated.update(0.0, &view), QE_OK);
    // The half turn negates x and z, then the translation is added: (1, 2, 3) becomes (-1 + 10, 2,
    // -3).
    EXPECT_FLOAT_EQ(view.position.x, 9.0f);
    EXPECT_FLOAT_EQ(view.position.y, 2.0f);
    EXPECT_FLOAT_EQ(view.position.z, -3.0f);
    EXPECT_EQ(view.position.w, 0.0f);
    // The absolute value is needed because a quaternion and its negation stand for the same
    // rotation, so either sign of y is right.
    EXPECT_NEAR(std::fabs(view.orientation.y), 1.0f, 1e-6f); // the object's turn times identity
}

TEST(AnimatedCamera, TheFactoryIsRegisteredUnderItsShortName)
{
    QeTestPool pool;
    QeComponentFactoryList factories;
    ASSERT_EQ(qeRegisterAnimatedCameraComponentFactory(factories, pool), QE_OK);
    QeComponentFactory* factory = factories.find("AnimCamera");
    ASSERT_EQ(factory, &g_animatedCameraFactory);
    QeGameComponent* c = factory->create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getTypeInfo(), &QeAnimatedCameraComponent::typeInfo);
    EXPECT_TRUE(c->getTypeInfo()->isA(&QeCameraBehaviourComponent::typeInfo));
    EXPECT_EQ(factory->destroy(c), QE_OK);
    // Nothing is left live although the factory is still registered, so registering holds no pool
    // memory and destroy returned the component's.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

namespace {

QEerrno noteCameraEvent(void*, QeCameraEventComponent*) { return QE_OK; }

} // namespace

TEST(CameraEvent, InitialiseFindsTheEventComponentAndTheCamera)
{
    QeTestPool pool;
    QeComponentFactoryList factories;
    int context = 0;
    // The callback and its context are handed over once, at registration, and the factory puts
    // them into the component it creates.
    ASSERT_EQ(qeRegisterCameraEventComponentFactory(factories, pool, noteCameraEvent, &context), QE_OK);
    auto* component = static_cast<QeCameraEventComponent*>(factories.find("CameraEvent")->create());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->callback, &noteCameraEvent);
    EXPECT_EQ(component->callbackContext, &context);

    // Without an event component: 87, then 2 from activation either way.
    {
        QeGameComponentHierarchy parent;
        Siblings s(parent, {component});
        QeErrnoScope errors;
        EXPECT_EQ(initialise(*component), QE_ENOATTR);
        EXPECT_EQ(component->onActivate(), QE_ENOENT);
        EXPECT_EQ(component->onDeactivate(), QE_ENOENT);
        // The failed initialise leaves the camera pointer null.
        EXPECT_EQ(component->camera, nullptr);
    }
    // With both siblings.
    {
        QeEventComponent events(pool, nullptr);
        QeCameraComponent camera;
        QeGameComponentHierarchy parent;
        Siblings s(parent, {&camera, &events, component});
        EXPECT_EQ(initialise(*component), QE_OK);
        EXPECT_EQ(component->events, &events);
        // The pointer held is the one the camera answers for QeICamera, so the comparison goes
        // through queryInterface and not through the component's own address.
        EXPECT_EQ(component->camera, camera.queryInterface(&QeICamera::typeInfo));
        EXPECT_EQ(component->onActivate(), QE_OK);
        EXPECT_EQ(component->onDeactivate(), QE_OK);
    }
    EXPECT_EQ(g_cameraEventFactory.destroy(component), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
}
