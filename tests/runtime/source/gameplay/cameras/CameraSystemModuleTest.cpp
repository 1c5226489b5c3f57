// The camera system's books (updated cameras, the viewport table, active cameras), the views it
// hands the viewports, the component factories it registers, and the viewport layout of each
// local player count.
#include "gameplay/cameras/CameraSystemModule.h"

#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/camera/QeICamera.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraLogicStartRace.h"
#include "gameplay/cameras/PlayerCameras.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// A camera whose view says which camera it is (its x position) and counts its updates.
class CountingCamera : public QeICamera {
public:
    explicit CountingCamera(float mark) { view.position.x = mark; }
    QEerrno update(double) override
    {
        ++updates;
        return QE_OK;
    }
    QeCameraView* cameraView() override { return &view; }
    uint32_t* objectId(uint32_t out[4]) override { return out; }
    QeCameraView view;
    int updates = 0;
};

struct ViewportScene {
    ViewportScene()
    {
        modules.modules = {{"Application", &application}, {"RendererModule", &renderer}};
        viewports.setPool(&pool);
        EXPECT_EQ(viewports.resolveDependencies(modules), QE_OK);
        EXPECT_EQ(viewports.initialise(), QE_OK);
    }
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager proxies; // published before the render camera is made
    qetest::QeFakeModuleSystem modules{&pool};
    QeApplicationServices application;
    QeRendererModule renderer;
    QeViewportManagerModule viewports;
};

struct CameraSystemScene {
    CameraSystemScene()
    {
        heaps.setUp({"CAMERA", "CAMERA_RESIDENT", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        CameraSystemModule::EngineServices services;
        services.viewports = &viewportScene.viewports;
        services.factories = &factories;
        system.setEngineServices(services);
        EXPECT_EQ(system.initialise(), QE_OK);
    }
    ~CameraSystemScene() { system.shutdown(); }

    gametest::GameSystemTestHeaps heaps;
    ViewportScene viewportScene;
    QeComponentFactoryList factories;
    CameraSystemModule system;
};

// A player's camera object as the "GameCamera" template builds it: an engine camera and a chase
// camera side by side under one root, the chase camera 6 behind and 2 above the kart it follows.
struct CameraObject {
    explicit CameraObject(CameraSystemScene& scene) : owner(scene)
    {
        children[0] = &camera;
        children[1] = &chase;
        root.children = children;
        root.count = 2;
        camera.parent = &root;
        chase.parent = &root;
        placement.set(ChaseParams::eFov, 60.0f);
        placement.set(ChaseParams::eLookAtOffsetY, 2.0f);
        placement.set(ChaseParams::eBoomLength, 6.0f);
        placement.set(ChaseParams::ePositionDamping, 1.0f);
        placement.set(ChaseParams::eRotationDamping, 1.0f);
        for (ChaseParams& p : chase.getChaseLogic().params)
            placement.bind(&p);
        chase.getChaseLogic().reset();
        EXPECT_EQ(scene.system.addChaseCamera(&chase), QE_OK);
        EXPECT_EQ(scene.system.onCameraComponentActive(interface(), true), QE_OK);
    }
    ~CameraObject()
    {
        owner.system.onCameraComponentActive(interface(), false);
        owner.system.removeChaseCamera(&chase);
        root.children = nullptr;
        root.count = 0;
    }
    QeICamera* interface() { return static_cast<QeICamera*>(camera.queryInterface(&QeICamera::typeInfo)); }
    void follow(QeWorldObjectComponent& kart, uint8_t mark)
    {
        const uint8_t id[16] = {mark};
        chase.setTargetObject(&kart, id);
    }

    CameraSystemScene& owner;
    chasetest::DetachedSet placement;
    QeWorldObjectComponent root{nullptr};
    QeCameraComponent camera;
    CameraChaseComponent chase;
    QeGameComponent* children[2] = {};
};

// A kart driving round a circle of radius 30 about the origin, a quarter turn apart per index.
void placeOnCircle(QeWorldObjectComponent& kart, uint32_t index, float seconds)
{
    const float angle = 0.4f * seconds + 1.5707963f * float(index);
    const float c = std::cos(angle), s = std::sin(angle);
    // Heading along the circle (anticlockwise seen from above): forward = (-s, 0, c) rotated.
    const float m[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 30.0f * c, 0, 30.0f * s, 1};
    std::memcpy(kart.worldMatrix, m, sizeof(m));
}

float gap(const QeVector4& a, const float* kartMatrix)
{
    return std::hypot(a.x - kartMatrix[12], a.z - kartMatrix[14]);
}

} // namespace

// The landed viewport manager in four quarters, four camera objects and four karts on a circle:
// every frame each viewport shows the camera of its own kart (6 behind and 2 above it), and
// getViewportCamera names that camera object. Two views show only the first two.
TEST(CameraSystem, EachViewportFollowsItsOwnKartRoundACircle)
{
    for (uint32_t layout : {3u, 1u}) {
        CameraSystemScene scene;
        scene.viewportScene.viewports.setLayout(layout);
        const uint32_t shown = scene.viewportScene.viewports.viewportCount();
        std::vector<std::unique_ptr<CameraObject>> objects;
        QeWorldObjectComponent karts[4] = {QeWorldObjectComponent(nullptr), QeWorldObjectComponent(nullptr),
                                           QeWorldObjectComponent(nullptr), QeWorldObjectComponent(nullptr)};
        for (uint32_t i = 0; i < 4; ++i) {
            objects.push_back(std::make_unique<CameraObject>(scene));
            placeOnCircle(karts[i], i, 0.0f);
            objects[i]->follow(karts[i], uint8_t(i + 1));
            ASSERT_EQ(scene.system.storeViewportCamera(objects[i]->interface(), i), QE_OK);
            ASSERT_EQ(scene.system.setCameraUpdated(objects[i]->interface(), true), QE_OK);
        }
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(scene.system.getViewportCamera(i), &objects[i]->chase) << i;
        for (int frame = 1; frame <= 240; ++frame) {
            for (uint32_t i = 0; i < 4; ++i)
                placeOnCircle(karts[i], i, float(frame) / 60.0f);
            ASSERT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
            for (uint32_t i = 0; i < shown; ++i) {
                const QeVector4& at = scene.viewportScene.viewports.viewport(i)->view.position;
                EXPECT_NEAR(gap(at, karts[i].worldMatrix), 6.0f, 0.05f) << "viewport " << i << " frame " << frame;
                EXPECT_NEAR(at.y, 2.0f, 0.05f) << "viewport " << i << " frame " << frame;
            }
        }
        EXPECT_EQ(shown, layout == 3u ? 4u : 2u);
        EXPECT_EQ(scene.system.getViewportCamera(4), nullptr) << "the table's length";
    }
}

// The grid orbit pushed on a viewport's camera object is what the viewport shows at once; once
// the orbit ends the view blends back to the chase camera over the blend-out time.
TEST(CameraSystem, TheStartOrbitIsShownThenHandsBackToTheChase)
{
    CameraSystemScene scene;
    CameraObject object(scene);
    QeWorldObjectComponent kart(nullptr);
    placeOnCircle(kart, 0, 0.0f);
    object.follow(kart, 1);
    ASSERT_EQ(scene.system.storeViewportCamera(object.interface(), 0), QE_OK);
    ASSERT_EQ(scene.system.setCameraUpdated(object.interface(), true), QE_OK);
    ASSERT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);

    CameraLogicStartRace orbit;
    orbit.orbit.distance = orbit.orbit.finalDistance = 10.0f;
    orbit.orbit.height = orbit.orbit.finalHeight = 4.0f;
    orbit.orbit.maxTime = 1.0f;
    orbit.orbit.distanceChangeStartTime = 1.0f;
    orbit.slowFov = 50.0f;
    orbit.reset();
    object.chase.addLogic(&orbit, 0.0f, 0.5f);
    const QeViewport* view = scene.viewportScene.viewports.viewport(0);
    for (int frame = 1; frame <= 60; ++frame) {
        ASSERT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
        EXPECT_NEAR(gap(view->view.position, kart.worldMatrix), 10.0f, 1e-3f) << frame;
        EXPECT_NEAR(view->view.position.y, 4.0f, 1e-3f) << frame;
    }
    for (int frame = 0; frame < 40 && object.chase.getLogic(1) != nullptr; ++frame)
        ASSERT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
    EXPECT_EQ(object.chase.getLogic(1), nullptr) << "blended out within half a second";
    EXPECT_EQ(orbit.camera, nullptr);
    ASSERT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
    EXPECT_NEAR(gap(view->view.position, kart.worldMatrix), 6.0f, 1e-3f);
    EXPECT_FLOAT_EQ(object.chase.fov, 60.0f);
}

TEST(CameraSystem, MarksCamerasUpdatedOnceAndReportsRepeats)
{
    CameraSystemScene scene;
    CountingCamera a(1.0f), b(2.0f);
    struct Step {
        QeICamera* camera;
        bool on;
        QEerrno expect;
        uint32_t countAfter;
    };
    const Step steps[] = {
        {&a, true, QE_OK, 1}, {&a, true, QE_EPERM, 1}, {&b, true, QE_OK, 2},
        {&a, false, QE_OK, 1}, {&a, false, QE_EPERM, 1}, {&b, false, QE_OK, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(scene.system.setCameraUpdated(s.camera, s.on), s.expect);
        EXPECT_EQ(scene.system.getUpdatedCount(), s.countAfter);
    }
}

// Two viewports (the "splith" layout) and a table of four: only viewports 0 and 1 receive views;
// a null entry leaves its viewport's view as it was; every updated camera is updated once.
TEST(CameraSystem, CopiesViewsIntoTheLayoutsViewportsOnly)
{
    CameraSystemScene scene;
    scene.viewportScene.viewports.setLayout(1);
    CountingCamera cameras[4] = {CountingCamera(10.0f), CountingCamera(11.0f), CountingCamera(12.0f), CountingCamera(13.0f)};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(scene.system.storeViewportCamera(&cameras[i], i), QE_OK);
        ASSERT_EQ(scene.system.setCameraUpdated(&cameras[i], true), QE_OK);
    }
    ASSERT_EQ(scene.system.storeViewportCamera(nullptr, 1), QE_OK);
    scene.viewportScene.viewports.viewport(1)->view.position.x = 99.0f;
    EXPECT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
    EXPECT_EQ(scene.viewportScene.viewports.viewport(0)->view.position.x, 10.0f);
    EXPECT_EQ(scene.viewportScene.viewports.viewport(1)->view.position.x, 99.0f) << "a null entry copies nothing";
    for (const CountingCamera& c : cameras)
        EXPECT_EQ(c.updates, 1);
    EXPECT_EQ(scene.system.getViewportCamera(0), nullptr) << "no chase camera beside that camera";
    EXPECT_EQ(scene.system.getViewportCamera(4), nullptr);
}

// Deactivation clears the camera from the viewport table (its length kept) and both lists.
TEST(CameraSystem, ADeactivatedCameraLeavesEveryList)
{
    CameraSystemScene scene;
    CountingCamera a(1.0f), b(2.0f);
    ASSERT_EQ(scene.system.onCameraComponentActive(&a, true), QE_OK);
    ASSERT_EQ(scene.system.onCameraComponentActive(&b, true), QE_OK);
    ASSERT_EQ(scene.system.storeViewportCamera(&a, 2), QE_OK);
    ASSERT_EQ(scene.system.setCameraUpdated(&a, true), QE_OK);
    EXPECT_EQ(scene.system.getViewportTableSize(), 3u);
    EXPECT_EQ(scene.system.onCameraComponentActive(&a, false), QE_OK);
    EXPECT_EQ(scene.system.getViewportTableSize(), 3u);
    EXPECT_EQ(scene.system.getUpdatedCount(), 0u);
    EXPECT_EQ(scene.system.getActiveCount(), 1u);
    EXPECT_EQ(scene.system.removeCamera(&a), QE_ENOENT) << "not active any more";
    EXPECT_EQ(scene.system.removeCamera(nullptr), QE_EFAULT);
}

// The game's camera types and the engine's, every one over the camera pool; the "CameraUI"
// factory makes nothing.
TEST(CameraSystem, RegistersTheCameraComponentFactories)
{
    CameraSystemScene scene;
    ASSERT_EQ(scene.system.registerComponentTypes(), QE_OK);
    const char* const types[] = {"CameraChase",   "CameraUI",    "CamParamTrigger", "Camera",
                                 "CameraEvent",   "CameraTrigger", "ChaseCamera",   "InCarCamera",
                                 "TrackingCamera", "ShakeCamera", "AnimCamera"};
    for (const char* type : types) {
        QeComponentFactory* factory = scene.factories.find(type);
        ASSERT_NE(factory, nullptr) << type;
        EXPECT_NE(factory->pool, nullptr) << type;
    }
    EXPECT_EQ(scene.factories.find("CameraUI")->create(), nullptr);
    QeGameComponent* chase = scene.factories.find("CameraChase")->create();
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(scene.system.getChaseCameraCount(), 1u);
    EXPECT_EQ(scene.factories.find("CameraChase")->destroy(chase), QE_OK);
    EXPECT_EQ(scene.system.getChaseCameraCount(), 0u);
    // Triggers join their lists while they live and are updated with the cameras.
    QeGameComponent* trigger = scene.factories.find("CameraTrigger")->create();
    QeGameComponent* param = scene.factories.find("CamParamTrigger")->create();
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(scene.system.getTriggerCount(), 1u);
    EXPECT_EQ(scene.system.getParamTriggerCount(), 1u);
    EXPECT_EQ(scene.system.update(1.0f / 60.0f), QE_OK);
    EXPECT_EQ(scene.factories.find("CameraTrigger")->destroy(trigger), QE_OK);
    EXPECT_EQ(scene.factories.find("CamParamTrigger")->destroy(param), QE_OK);
    EXPECT_EQ(scene.system.getTriggerCount(), 0u);
    EXPECT_EQ(scene.system.getParamTriggerCount(), 0u);
}

// One view for one player, one above the other for two, four quarters for three and four; each
// viewport shows local player i's camera, named "camera<i>".
TEST(CameraSystem, ViewportLayoutFollowsTheLocalPlayerCount)
{
    struct Case {
        uint32_t players;
        uint32_t layout;
        std::vector<std::string> names;
        QeViewportRect first;
    };
    const Case cases[] = {
        {0, 0, {"camera0"}, {0, 0, 1, 1}},
        {1, 0, {"camera0"}, {0, 0, 1, 1}},
        {2, 1, {"camera0", "camera1"}, {0, 0.5f, 1, 0.5f}},
        {3, 3, {"camera0", "camera1", "camera2", "camera3"}, {0, 0.5f, 0.5f, 0.5f}},
        {4, 3, {"camera0", "camera1", "camera2", "camera3"}, {0, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerCameras::layoutForPlayers(c.players), c.layout) << c.players;
        ViewportScene scene;
        scene.viewports.setLayout(PlayerCameras::layoutForPlayers(c.players));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < scene.viewports.viewportCount(); ++i)
            names.push_back(scene.viewports.viewport(i)->name);
        EXPECT_EQ(names, c.names) << c.players;
        const QeViewportRect& r = scene.viewports.viewport(0)->rectangle;
        EXPECT_EQ(r.x, c.first.x);
        EXPECT_EQ(r.y, c.first.y);
        EXPECT_EQ(r.width, c.first.width);
        EXPECT_EQ(r.height, c.first.height);
    }
    char name[32];
    PlayerCameras::cameraName(0, name);
    EXPECT_STREQ(name, "MainLayer_GameCamera");
    PlayerCameras::cameraName(3, name);
    EXPECT_STREQ(name, "MainLayer_GameCamera_3");
}

TEST(CameraSystem, ACamerasSoundListenerLearnsItsPlayerFromItsListenerId)
{
    // In turn on one component: a known id sets the number, an unknown one keeps it.
    const struct {
        uint32_t listenerId;
        uint32_t number;
    } cases[] = {{0x588A1AD8u, 2}, {0x12345678u, 2}, {0x24C21B60u, 1}, {0x588A1ADAu, 4}, {0u, 4}, {0x588A1AD9u, 3}};
    QeSoundListenerComponent listener;
    for (const auto& c : cases) {
        listener.listenerId = c.listenerId;
        PlayerCameras::numberSoundListener(listener);
        EXPECT_EQ(listener.playerNumber, c.number) << std::hex << c.listenerId;
    }
}
