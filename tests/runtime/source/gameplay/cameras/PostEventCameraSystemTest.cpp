// The post-event cameras: a finished player's view looks behind first, then cuts to the trigger
// camera its kart's track volume names, is handed back to the chase camera (facing the other way)
// when that camera ends, and cuts again while the kart stays in the volume; the spare fourth view
// follows the lead local player from the start; the race flow's messages reset or finish.
#include "gameplay/cameras/PostEventCameraSystem.h"

#include "base/core/memory/QePoolNew.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "support/QeFakeModuleSystem.h"
#include "tasks/modules/QeApplicationServices.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/cameras/CameraTriggerComponent.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"

#include <gtest/gtest.h>

using namespace game;
using namespace camtrigtest;

namespace {

// Nothing is looked up by name: the property holds its object already.
class NoFinder final : public TrackWorldObjectFinder {
public:
    qevo::QeWorldObjectRecord* findObject(const char*) override { return nullptr; }
};

// The landed viewport manager, whose layout gives the number of views.
struct Viewports {
    Viewports()
    {
        modules.modules = {{"Application", &application}, {"RendererModule", &renderer}};
        manager.setPool(&pool);
        EXPECT_EQ(manager.resolveDependencies(modules), qevo::QE_OK);
        EXPECT_EQ(manager.initialise(), qevo::QE_OK);
    }
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager proxies; // published before the render camera is made
    qetest::QeFakeModuleSystem modules{&pool};
    qevo::QeApplicationServices application;
    qevo::QeRendererModule renderer;
    qevo::QeViewportManagerModule manager;
};

// The player system's slots as a race sets them: `locals` local profiles (slot i, controller i)
// and computer players after them.
struct Players {
    explicit Players(uint32_t locals)
    {
        heaps.setUp({"PLAYERS"});
        system.setMemoryContexts(&heaps.table);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        for (uint32_t i = 0; i < 4; ++i) {
            Player* player = system.addPlayer(i < locals ? Player::eTypeProfile : Player::eTypeAI, nullptr);
            EXPECT_NE(player, nullptr);
            if (i < locals) {
                player->setLocalIndex(int32_t(i));
                player->localOrder = int32_t(i);
            }
        }
        system.bindRaceData();
        system.mainLocalPlayer = system.getPlayer(0);
    }
    gametest::GameSystemTestHeaps heaps;
    PlayerSystem system;
};

// One finished local player (slot 0, viewport 0) whose kart is in a track volume naming a camera
// trigger object with a 0.25 s camera; "post_event_camera.initial_look_behind_duration" 0.1 s.
struct PostEventScene : TriggerScene {
    PostEventScene()
        : players(1), zone(pool, factories, 3), kart(physics, 1), camera(system), volume(pool, nullptr),
          record(zone.id.data(), nullptr, &zone.root)
    {
        const std::pair<const char*, const char*> bools[] = {
            {"RelativePos", "false"}, {"FixedTarget", "false"}, {"RelativeTarget", "false"}, {"PhysicsTest", "false"}};
        for (const auto& b : bools)
            zone.set("CameraTrigger", b.first, qevo::qeValueTypeBool(), b.second);
        zone.set("CameraTrigger", "CameraPosition", qevo::qeValueTypeVector4(), "0,30,0,0");
        zone.set("CameraTrigger", "LookAtPosition", qevo::qeValueTypeVector4(), "0,0,0,0");
        zone.set("CameraTrigger", "FOV", qevo::qeValueTypeFloat(), "40");
        zone.set("CameraTrigger", "Duration", qevo::qeValueTypeFloat(), "0.25");
        zone.set("CameraTrigger", "BlendTime", qevo::qeValueTypeFloat(), "0.25");
        zone.set("CameraTrigger", "MaximumDistance", qevo::qeValueTypeFloat(), "500");
        zone.set("CameraTrigger", "ExitCondition", qevo::qeValueTypeShortName(), "time");
        trigger.setSystem(&system);
        EXPECT_EQ(zone.build(false, {&trigger}, 500.0f), qevo::QE_OK);
        EXPECT_EQ(zone.activate(), qevo::QE_OK);

        PostEventCameraProperty* property = qevo::qeNewFromPool<PostEventCameraProperty>(&pool, pool, nullptr);
        property->nameIndex = 0;
        property->object = &record;
        EXPECT_EQ(volume.addProperty(property), qevo::QE_OK);

        Player& player = *players.system.getPlayer(0);
        player.setKart(&kart.kart);
        kart.kart.setPlayer(&player);
        camera.show(0, kart);
        kart.kart.trackProgress.volumeA[0] = &volume;

        PostEventCameraSystem::Services services;
        services.cameras = &system;
        services.viewports = &viewports.manager;
        services.players = &players.system;
        services.objects = &finder;
        postEvent.setServices(services);
        EXPECT_EQ(postEvent.initialise(), qevo::QE_OK);
        postEvent.onGameValuesChanged();
        postEvent.activate();
    }
    ~PostEventScene()
    {
        postEvent.deactivate();
        postEvent.shutdown();
        kart.kart.setPlayer(nullptr);
    }
    // One frame as the game runs it: the post-event cameras before the camera system.
    void frame(uint32_t count = 1)
    {
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(postEvent.update(kFrame), qevo::QE_OK);
            step();
        }
    }
    const CameraLogicBase* overlay() const { return camera.chase.getLogic(1); }

    chasetest::ChaseValues values{"post_event_camera.initial_look_behind_duration float 0.1\n"};
    Viewports viewports;
    Players players;
    CameraTriggerComponent trigger; // outlives the zone, which deactivates it
    ZoneObject zone;
    KartObject kart;
    CameraObject camera;
    TrackVolume volume;
    qevo::QeWorldObjectRecord record;
    NoFinder finder;
    PostEventCameraSystem postEvent;
};

} // namespace

// Before the finish nothing changes; after it the view looks behind for 0.1 s, then cuts hard to
// the trigger camera of the volume the kart is in; when that camera has ended and left, the
// chase camera is back looking ahead, and the next frame cuts to the trigger camera again since
// the kart is still in the volume.
TEST(PostEventCamera, LooksBehindThenCutsToTheVolumesTriggerCameraAgainAndAgain)
{
    PostEventScene s;
    s.frame(10);
    EXPECT_EQ(s.overlay(), nullptr) << "racing: no post-event camera";
    EXPECT_FALSE(s.camera.chase.isLookingBehind());

    s.players.system.getPlayer(0)->raceData->finished = 1;
    s.frame();
    EXPECT_TRUE(s.camera.chase.isLookingBehind()) << "the first look behind";
    EXPECT_EQ(s.overlay(), nullptr);
    uint32_t frames = 1;
    while (s.overlay() == nullptr && frames < 30) {
        s.frame();
        ++frames;
    }
    ASSERT_EQ(s.overlay(), s.trigger.getLogic(0)) << "cut to the trigger camera";
    EXPECT_NEAR(double(frames) / 60.0, 0.1, 2.5 / 60.0) << "after the initial look behind";
    EXPECT_TRUE(s.postEvent.isTriggerShown(0));
    EXPECT_EQ(s.postEvent.getFollowedKart(0), &s.kart.kart);

    // The 0.25 s camera ends and, cut in, leaves at once; the chase camera takes over.
    uint32_t shownFor = 0;
    while (s.overlay() != nullptr && shownFor < 60) {
        s.frame();
        ++shownFor;
    }
    ASSERT_EQ(s.overlay(), nullptr);
    EXPECT_NEAR(double(shownFor), 15.0, 2.0);
    s.frame();
    EXPECT_FALSE(s.camera.chase.isLookingBehind()) << "handed back looking ahead";
    EXPECT_FALSE(s.postEvent.isTriggerShown(0));
    s.frame();
    EXPECT_EQ(s.overlay(), s.trigger.getLogic(0)) << "still in the volume: cut again";
}

// "RACE_FLOW_FINISHED" puts every viewport into post-event mode; a restart clears it again;
// deactivation lets the player cameras take the views back.
TEST(PostEventCamera, TheRaceFinishAndRestartSwitchPostEventModeForEveryView)
{
    PostEventScene s;
    s.postEvent.onRaceFinished(nullptr);
    EXPECT_TRUE(s.postEvent.isRaceFinished());
    s.frame(20);
    EXPECT_EQ(s.overlay(), s.trigger.getLogic(0)) << "not finished itself, shown all the same";
    s.postEvent.onRaceReset(nullptr);
    EXPECT_FALSE(s.postEvent.isRaceFinished());
    EXPECT_FALSE(s.postEvent.isTriggerShown(0));

    // Leaving the race: the views follow nothing, and the player cameras will point them at the
    // next race's karts even when those are the same karts.
    s.system.getPlayerCameras().follow(s.system, nullptr, std::array<Kart*, 1>{&s.kart.kart}.data(), 1);
    ASSERT_EQ(s.system.getPlayerCameras().getFollowedCount(), 1u);
    s.postEvent.deactivate();
    EXPECT_EQ(s.camera.chase.getTargetObject(), nullptr);
    EXPECT_EQ(s.system.getPlayerCameras().getFollowedCount(), 0u);
}

// With three local players in four views, the fourth view follows the lead player's kart from the
// start and is in post-event mode from the first frame (no look behind).
TEST(PostEventCamera, TheSpareFourthViewFollowsTheLeadPlayerFromTheStart)
{
    PostEventScene s;
    Players three(3);
    KartObject spareKart(s.physics, 9);
    CameraObject spare(s.system);
    spare.show(3, spareKart);
    spare.chase.setTargetObject(nullptr, nullptr);
    three.system.getPlayer(0)->setKart(&s.kart.kart);
    s.viewports.manager.setLayout(qevo::QeViewportManagerModule::kLayoutSplit4);
    ASSERT_EQ(s.viewports.manager.viewportCount(), 4u);
    s.postEvent.deactivate();
    PostEventCameraSystem::Services services;
    services.cameras = &s.system;
    services.viewports = &s.viewports.manager;
    services.players = &three.system;
    services.objects = &s.finder;
    s.postEvent.setServices(services);
    s.postEvent.activate();
    EXPECT_TRUE(s.postEvent.isFollowingSpareKart());
    EXPECT_EQ(spare.chase.getTargetObject(), &s.kart.root) << "the lead player's kart";
    s.frame();
    EXPECT_EQ(s.postEvent.getFollowedKart(3), &s.kart.kart);
    EXPECT_FALSE(spare.chase.isLookingBehind());
    EXPECT_EQ(s.postEvent.getFollowedKart(0), nullptr) << "viewport 0's player races on";
    three.system.getPlayer(0)->setKart(nullptr);
}
