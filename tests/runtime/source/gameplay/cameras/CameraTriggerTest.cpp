// Camera triggers over a real trigger zone, with a graph on the zone's object that receives
// "CameraFinished": when a kart's camera is cut to the trigger's camera, when it ends (by
// "Duration", by leaving an "exit zone" trigger), what "ActivateCamera" does, and release while
// a camera still shows the trigger's logic.
#include "gameplay/cameras/CameraTriggerComponent.h"

#include "base/core/values/QeValueType.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "gameplay/cameras/CameraLogicBase.h"
#include "gameplay/cameras/CameraTriggerLogics.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"

#include <gtest/gtest.h>

using namespace game;
using namespace camtrigtest;

namespace {

constexpr uint8_t kZoneMark = 7;
constexpr int32_t kCameraIdAt = 0;
constexpr int32_t kPlayerIndexAt = 4;

// The zone's graph: its world-object node hands "CameraFinished" to a probe; the node declares
// "CameraID" and "PlayerIndex".
struct ZoneGraph {
    ZoneGraph(qetest::QeTestPool& pool, const std::array<uint8_t, 16>& zoneId) : harness(pool), nodes(pool)
    {
        EXPECT_EQ(qevo::qeRegisterEngineEventNodes(harness.registry, pool, &nodes, nullptr, nullptr), qevo::QE_OK);
        qetest::GraphPlan plan;
        plan.inputCount = 1;
        plan.dataSize = 16;
        qetest::NodePlan node;
        node.outputs = {{"CameraFinished", plan.output({0})}};
        node.data = {{"CameraID", kCameraIdAt}, {"PlayerIndex", kPlayerIndexAt}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(zoneId)}};
        plan.factories.push_back(qetest::FactoryPlan{"WorldObjectNode", {node}});
        plan.factories.push_back(qetest::FactoryPlan{"Probe", {qetest::probe("P", plan, {{"CameraFinished", 0}})}});
        image = qetest::buildGraph(plan);
        asset = harness.create(image);
        EXPECT_NE(asset, nullptr);
        instance = asset != nullptr ? qetest::Harness::instanceOf(asset) : nullptr;
        qetest::probeLog().clear();
    }
    ~ZoneGraph()
    {
        if (asset != nullptr)
            harness.destroy(asset);
    }
    int32_t data(int32_t offset) const { return qevo::qeEventDataInt(instance->getData() + offset); }
    void setData(int32_t offset, int32_t value) { std::memcpy(instance->getData() + offset, &value, sizeof(value)); }
    // "CameraFinished" reports since the last call, each with the "CameraID" it carried.
    std::vector<int32_t> finished()
    {
        std::vector<int32_t> out(qetest::probeLog().size(), data(kCameraIdAt));
        qetest::probeLog().clear();
        return out;
    }

    qetest::Harness harness;
    qevo::QeWorldObjectNodeRegistry nodes;
    qetest::GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
};

// A camera trigger at the origin with a fixed camera 20 up and 30 along x, two karts and their
// cameras in viewports 0 and 1.
struct TriggerCameraScene : TriggerScene {
    explicit TriggerCameraScene(const char* exitCondition, float duration = 0.5f)
        : graph(pool, ZoneObject::idOf(kZoneMark)), events(pool, &graph.nodes), zone(pool, factories, kZoneMark),
          kartA(physics, 1), kartB(physics, 2), cameraA(system), cameraB(system)
    {
        const std::pair<const char*, const char*> bools[] = {
            {"RelativePos", "false"}, {"FixedTarget", "false"}, {"RelativeTarget", "false"}, {"PhysicsTest", "false"}};
        for (const auto& b : bools)
            zone.set("CameraTrigger", b.first, qevo::qeValueTypeBool(), b.second);
        zone.set("CameraTrigger", "CameraPosition", qevo::qeValueTypeVector4(), "30,20,0,0");
        zone.set("CameraTrigger", "LookAtPosition", qevo::qeValueTypeVector4(), "0,0,0,0");
        zone.set("CameraTrigger", "FOV", qevo::qeValueTypeFloat(), "40");
        zone.set("CameraTrigger", "Duration", qevo::qeValueTypeFloat(), std::to_string(duration));
        zone.set("CameraTrigger", "BlendTime", qevo::qeValueTypeFloat(), "0.25");
        zone.set("CameraTrigger", "MaximumDistance", qevo::qeValueTypeFloat(), "500");
        zone.set("CameraTrigger", "ExitCondition", qevo::qeValueTypeShortName(), exitCondition);
        trigger.setSystem(&system);
        EXPECT_EQ(zone.build(true, {&events, &trigger}), qevo::QE_OK);
        EXPECT_EQ(system.addTrigger(&trigger), qevo::QE_OK);
        EXPECT_EQ(zone.activate(), qevo::QE_OK);
        cameraA.show(0, kartA);
        cameraB.show(1, kartB);
    }
    ~TriggerCameraScene()
    {
        system.removeTrigger(&trigger);
        events.release(factories); // leaves the node registry; no factory frees it
    }
    // Steps until the camera shows no overlay any more, at most `limit` frames.
    bool stepUntilDropped(CameraObject& camera, uint32_t limit)
    {
        for (uint32_t i = 0; i < limit; ++i) {
            step();
            if (camera.overlays().empty())
                return true;
        }
        return false;
    }

    // The trigger and the event component outlive the zone, which deactivates them.
    CameraTriggerComponent trigger;
    ZoneGraph graph;
    qevo::QeEventComponent events;
    ZoneObject zone;
    KartObject kartA, kartB;
    CameraObject cameraA, cameraB;
};

typedef std::vector<const CameraLogicBase*> Overlays;
typedef std::vector<int32_t> Reports;

} // namespace

// The trigger builds one fixed camera per viewport with its properties, or a missing property
// makes the result 87 while the rest are still read.
TEST(CameraTrigger, BuildsAFixedCameraPerViewportFromItsProperties)
{
    TriggerCameraScene s("time");
    EXPECT_EQ(s.trigger.getExitCondition(), CameraTriggerComponent::eExitTime);
    for (uint32_t i = 0; i < CameraTriggerComponent::kViewports; ++i) {
        const CameraLogicBase* logic = s.trigger.getLogic(i);
        ASSERT_NE(logic, nullptr) << i;
        ASSERT_EQ(logic->getType(), &CameraLogicStatic::typeInfo) << i;
        const CameraLogicStatic& fixed = *static_cast<const CameraLogicStatic*>(logic);
        EXPECT_EQ(fixed.fov, 40.0f);
        EXPECT_EQ(fixed.position.x, 30.0f);
        EXPECT_EQ(fixed.duration, 0.5f);
        EXPECT_EQ(fixed.maximumDistance, 500.0f);
        EXPECT_EQ(fixed.placement.relativeTarget, 1) << "a look-at point that follows the kart";
    }

    TriggerScene scene;
    CameraTriggerComponent partial;
    ZoneObject zone(scene.pool, scene.factories, 1);
    zone.set("CameraTrigger", "Duration", qevo::qeValueTypeFloat(), "4");
    zone.set("CameraTrigger", "ExitCondition", qevo::qeValueTypeShortName(), "exit zone");
    partial.setSystem(&scene.system);
    EXPECT_EQ(zone.build(true, {&partial}), qevo::QE_ENOATTR);
    EXPECT_EQ(partial.getExitCondition(), CameraTriggerComponent::eExitZone);
    EXPECT_EQ(partial.getBlendTime(), 1.0f) << "the value before reading";
    ASSERT_NE(partial.getLogic(3), nullptr);
    EXPECT_EQ(static_cast<const CameraLogicStatic*>(partial.getLogic(3))->duration, 4.0f);
    EXPECT_EQ(partial.getLogic(3)->fov, 30.0f);
}

// A kart entering the zone cuts its own viewport to the trigger's camera; with "time" it runs
// its whole Duration even after the kart has left, with "exit zone" leaving ends it at once. Each
// shown camera reports "CameraFinished" once with its viewport.
TEST(CameraTrigger, EndsByDurationOrOnLeavingAndReportsOnce)
{
    struct Case {
        const char* exitCondition;
        uint32_t framesInside; // then the kart leaves
        uint32_t expectReportFrame; // frames after entering until the report
    };
    // Duration 0.5 s: the logic ends on its 30th update.
    const Case cases[] = {{"time", 5, 30}, {"enter 2nd zone", 5, 30}, {"exit zone", 5, 5}};
    for (const Case& c : cases) {
        TriggerCameraScene s(c.exitCondition);
        s.kartB.moveTo(2.0f, 0.0f, 0.0f);
        s.step();
        EXPECT_EQ(s.cameraB.overlays(), Overlays{s.trigger.getLogic(1)}) << c.exitCondition;
        EXPECT_TRUE(s.cameraA.overlays().empty()) << "viewport 0 follows a kart outside";
        uint32_t reportedAt = 0;
        Reports reports;
        for (uint32_t frame = 1; frame <= 60; ++frame) {
            if (frame == c.framesInside)
                s.kartB.moveAway();
            s.step();
            const Reports now = s.graph.finished();
            if (!now.empty() && reportedAt == 0)
                reportedAt = frame;
            reports.insert(reports.end(), now.begin(), now.end());
        }
        EXPECT_EQ(reports, Reports{1}) << c.exitCondition;
        EXPECT_NEAR(double(reportedAt), double(c.expectReportFrame), 1.0) << c.exitCondition;
        EXPECT_TRUE(s.cameraB.overlays().empty()) << c.exitCondition << ": blended out and dropped";
    }
}

// A kart that stays inside after its camera ended does not get it again; leaving and entering
// again does. A finished player's kart starts nothing.
TEST(CameraTrigger, OncePerEntryAndNeverForAFinishedPlayer)
{
    TriggerCameraScene s("time", 0.25f);
    s.kartA.moveTo(0.0f, 0.0f, 3.0f);
    s.step();
    ASSERT_EQ(s.cameraA.overlays().size(), 1u);
    ASSERT_TRUE(s.stepUntilDropped(s.cameraA, 120));
    EXPECT_EQ(s.graph.finished(), Reports{0});
    s.step(60);
    EXPECT_TRUE(s.cameraA.overlays().empty()) << "still inside: not shown again";
    s.kartA.moveAway();
    s.step();
    s.kartA.moveTo(1.0f, 0.0f, 0.0f);
    s.step();
    EXPECT_EQ(s.cameraA.overlays(), Overlays{s.trigger.getLogic(0)}) << "entered again";

    s.kartB.raceData.finished = 1;
    s.kartB.moveTo(-1.0f, 0.0f, 0.0f);
    s.step(3);
    EXPECT_TRUE(s.cameraB.overlays().empty()) << "finished";
}

// "ActivateCamera" shows the camera of the viewport its "PlayerIndex" names, for a kart outside
// the zone too; sent again while that camera shows, it changes nothing; an index outside 0-3 or
// a viewport without a camera does nothing.
TEST(CameraTrigger, ActivateCameraShowsTheNamedViewportOnce)
{
    TriggerCameraScene s("time", 2.0f);
    qevo::QeObjectEventHandler* handler = s.events.findEventHandler(qevo::qeEventNameId("ActivateCamera"));
    ASSERT_NE(handler, nullptr);
    ASSERT_GT(s.events.nodes.size(), 0u);
    qevo::QeWorldObjectNode& node = *s.events.nodes[0];
    const auto send = [&](int32_t index) {
        s.graph.setData(kPlayerIndexAt, index);
        handler->callback(handler->context, qevo::qeEventNameId("ActivateCamera"), node);
    };
    for (int32_t index : {-1, 4, 3})
        send(index);
    s.step();
    EXPECT_TRUE(s.cameraA.overlays().empty());
    EXPECT_TRUE(s.cameraB.overlays().empty());
    send(1);
    s.step(10);
    const CameraLogicBase* shown = s.trigger.getLogic(1);
    ASSERT_EQ(s.cameraB.overlays(), Overlays{shown});
    const float shownFor = shown->time;
    send(1);
    s.step();
    EXPECT_EQ(s.cameraB.overlays(), Overlays{shown}) << "not pushed twice";
    EXPECT_GT(shown->time, shownFor) << "not restarted";
}

// Releasing the trigger while a camera shows its logic takes the logic off that camera: the
// camera goes on with its chase logic alone, and nothing reads the freed logics (the address
// sanitizer would stop the test).
TEST(CameraTrigger, ReleaseWhileShownHandsTheCameraBackToTheChase)
{
    TriggerCameraScene s("time", 5.0f);
    s.kartA.moveTo(0.0f, 0.0f, 0.0f);
    s.step(3);
    ASSERT_EQ(s.cameraA.overlays().size(), 1u);
    s.system.removeTrigger(&s.trigger);
    s.trigger.onDeactivate();
    s.trigger.release(s.factories); // no factory frees it; the logics go all the same
    EXPECT_TRUE(s.cameraA.overlays().empty());
    EXPECT_EQ(s.trigger.getLogic(0), nullptr);
    EXPECT_EQ(s.events.findEventHandler(qevo::qeEventNameId("ActivateCamera")), nullptr);
    s.step(5);
    EXPECT_EQ(s.cameraA.chase.getLogic(0), &s.cameraA.chase.getChaseLogic());
}
