// Camera parameter triggers over real trigger zones: which karts' cameras get the trigger's sets,
// how long they hold them, and what an incomplete template does.
#include "gameplay/cameras/CameraParamTriggerComponent.h"

#include "base/core/values/QeValueType.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"

#include <gtest/gtest.h>

using namespace game;
using namespace camtrigtest;

namespace {

const char* const kParamTexts[] = {"GDVParamsName", "GDVParamsRoot", "GDVParamsTemplate",
                                   "BoostGDVParamsName", "BoostGDVParamsRoot", "BoostGDVParamsTemplate"};

// A tunnel set and a boost set in "camera.trigger" records of type "chaseparams2".
std::string tunnelValues()
{
    return chasetest::collection("camera.trigger", "chaseparams2",
                                 {chasetest::chaseRecord("tunnel", {{"boom_length", "float 3"}}),
                                  chasetest::chaseRecord("tunnel_boost", {{"boom_length", "float 2"}})});
}

// The six texts as a track template gives them; `omit` leaves one out, `emptied` makes one "".
void setParamTexts(ZoneObject& zone, const char* omit = nullptr, const char* emptied = nullptr)
{
    const char* const values[] = {"tunnel", "camera.trigger", "chaseparams2", "tunnel_boost", "camera.trigger",
                                  "chaseparams2"};
    for (uint32_t i = 0; i < 6; ++i) {
        if (omit != nullptr && std::strcmp(omit, kParamTexts[i]) == 0)
            continue;
        const bool empty = emptied != nullptr && std::strcmp(emptied, kParamTexts[i]) == 0;
        zone.set("CamParamTrigger", kParamTexts[i], qevo::qeValueTypeDString(), empty ? "" : values[i]);
    }
}

// One parameter trigger at the origin, two karts and two cameras following them.
struct ParamScene : TriggerScene {
    ParamScene() : zone(pool, factories, 1), kartA(physics, 1), kartB(physics, 2), cameraA(system), cameraB(system)
    {
        setParamTexts(zone);
        trigger.setSystem(&system);
        EXPECT_EQ(zone.build(true, {&trigger}), qevo::QE_OK);
        EXPECT_EQ(system.addParamTrigger(&trigger), qevo::QE_OK);
        EXPECT_EQ(zone.activate(), qevo::QE_OK);
        cameraA.show(0, kartA);
        cameraB.show(1, kartB);
    }
    ~ParamScene() { system.removeParamTrigger(&trigger); }
    // The set the camera's first trigger rig now holds (null: none switched on).
    static const ChaseParams* heldSet(CameraObject& camera)
    {
        CameraLogicChase3& chase = camera.chase.getChaseLogic();
        for (uint32_t pair = 0; pair < CameraLogicChase3::kTriggerPairs; ++pair)
            if (chase.getTriggerRig(pair).isOn())
                return chase.getTriggerRig(pair).getParams();
        return nullptr;
    }

    chasetest::ChaseValues values{tunnelValues()};
    CameraParamTriggerComponent trigger; // outlives the zone, which deactivates it
    ZoneObject zone;
    KartObject kartA, kartB;
    CameraObject cameraA, cameraB;
};

} // namespace

// Absent texts stop the reading with 87, an empty name stops it with 0 (the trigger never acts), a
// template other than "chaseparams2" leaves its set empty, and a complete trigger without a box
// answers 88.
TEST(CameraParamTrigger, InitialiseReadsUpToTheFirstMissingOrEmptyText)
{
    struct Case {
        const char* omit;
        const char* emptied;
        const char* otherTemplate;
        bool withBox;
        qevo::QEerrno expect;
        bool hasVolume;
        bool paramsRead;
        bool boostRead;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, true, qevo::QE_OK, true, true, true},
        {"GDVParamsName", nullptr, nullptr, true, qevo::QE_ENOATTR, false, false, false},
        {"BoostGDVParamsTemplate", nullptr, nullptr, true, qevo::QE_ENOATTR, false, true, false},
        {nullptr, "GDVParamsName", nullptr, true, qevo::QE_OK, false, false, false},
        {nullptr, "BoostGDVParamsName", nullptr, true, qevo::QE_OK, false, true, false},
        {nullptr, nullptr, "GDVParamsTemplate", true, qevo::QE_OK, true, false, true},
        {nullptr, nullptr, nullptr, false, qevo::QE_EDOOFUS, false, true, true},
    };
    for (const Case& c : cases) {
        TriggerScene scene;
        chasetest::ChaseValues values(tunnelValues());
        CameraParamTriggerComponent trigger;
        ZoneObject zone(scene.pool, scene.factories, 1);
        setParamTexts(zone, c.omit, c.emptied);
        if (c.otherTemplate != nullptr)
            zone.set("CamParamTrigger", c.otherTemplate, qevo::qeValueTypeDString(), "deltamovement");
        const std::string label = std::string(c.omit ? c.omit : "") + "/" + (c.emptied ? c.emptied : "") + "/" +
                                  (c.otherTemplate ? c.otherTemplate : "") + (c.withBox ? "" : "/no box");
        EXPECT_EQ(zone.build(c.withBox, {&trigger}), c.expect) << label;
        EXPECT_EQ(trigger.getVolume() != nullptr, c.hasVolume) << label;
        EXPECT_EQ(trigger.getParams().fields[ChaseParams::eBoomLength] != nullptr, c.paramsRead) << label;
        EXPECT_EQ(trigger.getBoostParams().fields[ChaseParams::eBoomLength] != nullptr, c.boostRead) << label;
    }
}

// Both local players' karts in the zone: each camera holds the trigger's set; a kart outside, a
// finished player's kart and a kart no camera follows change nothing.
TEST(CameraParamTrigger, EachFollowedKartInsideGetsTheSetOnItsOwnCamera)
{
    struct Case {
        const char* name;
        bool aInside, bInside, bFinished, bFollowed;
        bool aHolds, bHolds;
    };
    const Case cases[] = {
        {"both inside", true, true, false, true, true, true},
        {"only A inside", true, false, false, true, true, false},
        {"B finished", true, true, true, true, true, false},
        {"B followed by no camera", false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        ParamScene s;
        if (!c.bFollowed)
            s.cameraB.chase.setTargetObject(nullptr, nullptr);
        s.kartB.raceData.finished = c.bFinished ? 1 : 0;
        if (c.aInside)
            s.kartA.moveTo(2.0f, 0.0f, 1.0f);
        if (c.bInside)
            s.kartB.moveTo(-3.0f, 0.0f, -2.0f);
        s.step(2);
        EXPECT_EQ(ParamScene::heldSet(s.cameraA) == &s.trigger.getParams(), c.aHolds) << c.name;
        EXPECT_EQ(ParamScene::heldSet(s.cameraB) == &s.trigger.getParams(), c.bHolds) << c.name;
    }
}

// While the kart stays inside, the set stays on its rig without starting again (its weight only
// rises); once the kart has left, the rig stays for the 1/30 s hold (two frames) and is switched
// off on the frame after.
TEST(CameraParamTrigger, HeldWhileInsideAndReleasedOneThirtiethAfterLeaving)
{
    ParamScene s;
    s.kartA.moveTo(0.0f, 0.0f, 0.0f);
    s.step();
    ASSERT_EQ(ParamScene::heldSet(s.cameraA), &s.trigger.getParams());
    BlendedChaseRig* rig = nullptr;
    for (uint32_t pair = 0; pair < CameraLogicChase3::kTriggerPairs; ++pair)
        if (s.cameraA.chase.getChaseLogic().getTriggerRig(pair).isOn())
            rig = &s.cameraA.chase.getChaseLogic().getTriggerRig(pair);
    ASSERT_NE(rig, nullptr);
    float weight = rig->weight();
    for (int frame = 0; frame < 120; ++frame) {
        s.step();
        ASSERT_TRUE(rig->isOn()) << frame;
        EXPECT_GE(rig->weight(), weight) << "no re-blend at frame " << frame;
        weight = rig->weight();
    }
    EXPECT_GT(weight, 0.0f);
    s.kartA.moveAway();
    s.step(2);
    EXPECT_TRUE(rig->isOn()) << "still within the hold";
    s.step();
    EXPECT_FALSE(rig->isOn()) << "the hold has run out: blending back";
}

// A disabled trigger and a trigger whose name is empty do nothing to a kart inside.
TEST(CameraParamTrigger, DisabledOrNamelessTriggersChangeNoCamera)
{
    for (bool nameless : {false, true}) {
        TriggerScene scene;
        chasetest::ChaseValues values(tunnelValues());
        CameraParamTriggerComponent trigger;
        ZoneObject zone(scene.pool, scene.factories, 1);
        setParamTexts(zone, nullptr, nameless ? "BoostGDVParamsName" : nullptr);
        trigger.setSystem(&scene.system);
        EXPECT_EQ(zone.build(true, {&trigger}), qevo::QE_OK);
        EXPECT_EQ(scene.system.addParamTrigger(&trigger), qevo::QE_OK);
        EXPECT_EQ(zone.activate(), qevo::QE_OK);
        if (!nameless) {
            EXPECT_EQ(trigger.onDeactivate(), qevo::QE_OK);
        }
        KartObject kart(scene.physics, 1);
        CameraObject camera(scene.system);
        camera.show(0, kart);
        kart.moveTo(0.0f, 0.0f, 0.0f);
        scene.step(3);
        EXPECT_EQ(camera.chase.getChaseLogic().getHoldTime(), 0.0f) << (nameless ? "nameless" : "disabled");
        scene.system.removeParamTrigger(&trigger);
    }
}

// The chase logic keeps the trigger's sets after the kart has left; releasing the trigger (the
// track goes, the cameras stay) takes them off every camera, which goes on with its own sets.
TEST(CameraParamTrigger, ReleaseTakesTheSetsOffEveryCamera)
{
    ParamScene s;
    s.kartA.moveTo(0.0f, 0.0f, 0.0f);
    s.kartB.moveTo(1.0f, 0.0f, 0.0f);
    s.step(3);
    s.kartA.moveAway();
    s.kartB.moveAway();
    s.step(10);
    const auto lends = [&s](CameraObject& camera) {
        CameraLogicChase3& chase = camera.chase.getChaseLogic();
        bool lent = false;
        for (uint32_t pair = 0; pair < CameraLogicChase3::kTriggerPairs; ++pair)
            lent = lent || chase.getTriggerRig(pair).getParams() == &s.trigger.getParams() ||
                   chase.getTriggerBoostRig(pair).getParams() == &s.trigger.getBoostParams();
        return lent;
    };
    ASSERT_TRUE(lends(s.cameraA)) << "kept after leaving";
    ASSERT_TRUE(lends(s.cameraB));
    s.system.removeParamTrigger(&s.trigger);
    s.trigger.onDeactivate();
    s.trigger.release(s.factories); // no factory frees it; the sets are taken back all the same
    EXPECT_FALSE(lends(s.cameraA));
    EXPECT_FALSE(lends(s.cameraB));
    s.step(5);
    EXPECT_EQ(ParamScene::heldSet(s.cameraA), nullptr);
}
