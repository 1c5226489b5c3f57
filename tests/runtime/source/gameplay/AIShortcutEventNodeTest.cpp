// The AI shortcut node in a real event graph: its "In" announces the shortcut and time, and the AI
// manager opens (or closes) that shortcut of the AI world for that long; a node whose graph lacks
// a pin sends nothing; on the generated track whose shortcut needs opening, the drivers take it
// only while the track's graph holds it open.
#include "ai/AIDecisions.h"
#include "ai/AIHints.h"
#include "ai/AIShortcutEventNode.h"
#include "ai/AISplineSet.h"
#include "ai/AISystems.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeMemorySystem.h"
#include "builder/TrackDocuments.h"
#include "builder/TrackSource.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "QeEventGraphSource.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/TestMessageBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace game;

namespace {

using ShortcutBus = gametest::ImmediateBus;

// One shortcut node fed by graph output 0, "Timer" at data offset 0 and "ShortcutID" at 16
// (either left out on request); the AI manager and world listening on the bus.
struct ShortcutNodeRig {
    // Byte offsets into the instance's data block, whose 32 bytes hold both four-byte values.
    // fire() writes to the same offsets that the pins are bound to here, so the two uses must stay
    // in step.
    static constexpr int32_t kTimerAt = 0;
    static constexpr int32_t kShortcutAt = 16;

    // Starts the manager, connects it to the world, then builds and loads the one-node graph.
    // Fatal gtest assertions cannot be used in a constructor, so a failed load leaves instance
    // null and a test has to check it before calling fire().
    explicit ShortcutNodeRig(bool withTimer = true, bool withShortcut = true)
    {
        heaps.setUp({"AI_SYSTEM"});
        manager.setMemoryContexts(&heaps.table);
        EXPECT_EQ(manager.initialise(), qevo::QE_OK);
        manager.setWorldSystem(&world);
        qetest::GraphPlan plan;
        plan.inputCount = 1;
        plan.dataSize = 32;
        qetest::NodePlan node;
        node.inputs.push_back({"In", 0});
        // The output is linked to input event 0, the number given to "In" above, so posting this
        // signal is what triggers the node.
        trigger = plan.output({0});
        if (withTimer)
            node.data.push_back({"Timer", kTimerAt});
        if (withShortcut)
            node.data.push_back({"ShortcutID", kShortcutAt});
        plan.factories.push_back(qetest::FactoryPlan{"AIShortcutEventNode", {node}});
        harness = std::make_unique<qetest::Harness>(pool);
        EXPECT_EQ(registerAIShortcutEventNode(harness->registry, pool), qevo::QE_OK);
        image = qetest::buildGraph(plan);
        asset = harness->create(image);
        EXPECT_NE(asset, nullptr);
        instance = asset != nullptr ? qetest::Harness::instanceOf(asset) : nullptr;
    }
    // The order matters: the asset is destroyed through the harness that created it, and the
    // harness goes before the count, since it works on the same pool. Waiting for the members' own
    // destructors would be too late for the check that the pool has nothing left.
    ~ShortcutNodeRig()
    {
        if (asset != nullptr)
            harness->destroy(asset);
        harness.reset();
        manager.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // Puts both values into the graph's data, then posts the trigger and processes it at once, so
    // the result can be checked as soon as this returns. Both values are written even when a pin
    // was left out; the instance must not be null.
    void fire(float timer, int32_t shortcut)
    {
        std::memcpy(instance->getData() + kTimerAt, &timer, sizeof(timer));
        std::memcpy(instance->getData() + kShortcutAt, &shortcut, sizeof(shortcut));
        instance->postSignal(trigger);
        instance->processSignals();
    }
    void run(float seconds)
    {
        // Half a frame is added before truncating, so that a product just under a whole number
        // does not lose a frame: 9.9 s gives 594 frames and 0.2 s gives 12.
        for (int frame = 0; frame < int(seconds * 60.0f + 0.5f); ++frame)
            world.update(1.0f / 60.0f);
    }

    // Members are destroyed in reverse order, so the bus and the heaps, declared first, outlast
    // the world and the manager, and the pool outlasts the harness built on it.
    ShortcutBus bus;
    gametest::GameSystemTestHeaps heaps;
    AIWorldSystem world; // its timers only
    AIManagerSystem manager;
    qetest::QeTestPool pool;
    std::unique_ptr<qetest::Harness> harness;
    qetest::GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
    int32_t trigger = 0;
};

} // namespace

TEST(AIShortcutEventNode, TheNodeOpensAShortcutForItsTimeAndAgainRestartsIt)
{
    ShortcutNodeRig rig;
    ASSERT_NE(rig.instance, nullptr);
    // A negative timer means closed; an open shortcut holds the seconds it has left.
    EXPECT_LT(rig.world.getShortcutTimer(3), 0.0f) << "closed before";
    rig.fire(10.0f, 3);
    EXPECT_EQ(rig.bus.sent, 1u);
    EXPECT_EQ(rig.world.getShortcutTimer(3), 10.0f);
    EXPECT_LT(rig.world.getShortcutTimer(2), 0.0f) << "only its own shortcut";
    // After 6 s the timer has about 4 s left. The second firing must bring it to 10, not 14, so a
    // firing replaces the remaining time instead of adding to it. 9.9 s later about 0.1 s is left,
    // and 0.2 s more takes it below zero.
    rig.run(6.0f);
    rig.fire(10.0f, 3);
    EXPECT_EQ(rig.world.getShortcutTimer(3), 10.0f) << "fired again: from 10 again";
    rig.run(9.9f);
    EXPECT_GT(rig.world.getShortcutTimer(3), 0.0f) << "still open";
    rig.run(0.2f);
    EXPECT_LT(rig.world.getShortcutTimer(3), 0.0f) << "closed ten seconds after the last firing";
    // 14 is the last valid id. It is opened first so that the negative time has something to
    // close.
    rig.fire(10.0f, 14);
    rig.fire(-1.0f, 14);
    EXPECT_LT(rig.world.getShortcutTimer(14), 0.0f) << "a negative time closes it at once";
    // One id past each end of the range. Shortcuts 3 and 14 are closed again by now, so the loop
    // can expect a negative value in every timer and would also catch an id that landed on another
    // shortcut's timer.
    rig.fire(10.0f, 15);
    rig.fire(10.0f, -1);
    for (uint32_t id = 0; id < AIWorldSystem::kShortcutTimers; ++id)
        EXPECT_LT(rig.world.getShortcutTimer(id), 0.0f) << "ids outside 0-14 open nothing; " << id;
}

TEST(AIShortcutEventNode, ANodeWithoutEitherPinSendsNothing)
{
    // Timer pin, then shortcut pin: each row leaves out one of them. fire() still writes valid
    // values at both offsets, so the missing pin is the one thing that can hold the message back.
    const bool pins[2][2] = {{false, true}, {true, false}};
    for (const auto& p : pins) {
        ShortcutNodeRig rig(p[0], p[1]);
        ASSERT_NE(rig.instance, nullptr);
        rig.fire(10.0f, 3);
        // Counting messages on the bus shows that none was sent; the timer alone could not tell
        // that from a message that was sent and then ignored.
        EXPECT_EQ(rig.bus.sent, 0u) << "timer pin " << p[0] << ", shortcut pin " << p[1];
        EXPECT_LT(rig.world.getShortcutTimer(3), 0.0f);
    }
}

// The generated track's shortcut 0 needs opening; its graph opens it for 10 s when the world
// starts. A driver at the fork with the full shortcuts ability takes every open shortcut, so the
// route it picks tells whether the shortcut was open.
TEST(AIShortcutEventNode, OnTheGeneratedShortcutTrackDriversTakeTheShortcutOnlyWhileItIsOpen)
{
    // The builder and the game each have their own constant for this hint. If they drifted apart,
    // the builder would mark the fork with a number the game reads differently, and the rest of
    // the test would mean nothing.
    ASSERT_EQ(qetool::kAiHintShortcutNeedActivation, int32_t(AIHintSet::kShortcutNeedActivation));
    qetool::TestTrackOptions options;
    options.startShortcut = options.shortcutNeedsActivation = true;
    TrackSpace space(qevo::qeGetSystemPool(), 0);
    TrackSplineSet trackSplines(qevo::qeGetSystemPool());
    ASSERT_EQ(qetool::buildTrackSpace(qetool::makeTestTrack(options), space, trackSplines), qevo::QE_OK);
    AISplineSet splines(qevo::qeGetSystemPool());
    splines.buildRoutes(&space);
    ASSERT_EQ(splines.getShortcuts().size(), 1u);
    const TrackVolume* fork = nullptr;
    // The fork is found by its shape: a main-track volume whose first outgoing branch leads into a
    // shortcut. The track has one shortcut, as checked above, so it does not matter that the loop
    // runs on after a match.
    for (const TrackVolume* v : space.findSpline(kTrackMain, 0)->volumes) {
        if (!v->outgoingBranches.isEmpty() && v->outgoingBranches[0]->list->kind == kTrackShortcut)
            fork = v;
    }
    ASSERT_NE(fork, nullptr);
    AIHintSet hints;
    hints.gather(fork);
    ASSERT_TRUE(hints.isOn(AIHintSet::kShortcutNeedActivation)) << "the builder marks the fork";
    const std::string design = qetool::writeTrackDocuments(space, trackSplines).design;
    const char* const mark = "template_name=\"shortcutNeedActivation\"";
    ASSERT_NE(design.find(mark), std::string::npos) << "and writes the mark into the design document";
    // The first and the last occurrence are at the same place, so the mark is there exactly once.
    EXPECT_EQ(design.find(mark), design.rfind(mark)) << "on the fork only";

    ShortcutBus bus;
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    AIWorldSystem world;
    AIManagerSystem manager;
    manager.setMemoryContexts(&heaps.table);
    ASSERT_EQ(manager.initialise(), qevo::QE_OK);
    manager.setWorldSystem(&world);

    qevo::QeRandom random;
    // Asks a new driver for its route at the fork. The decisions object is made afresh on each
    // call, so no earlier choice carries over; speeds, hints and ability stay the same, and the
    // shortcut timers are read from the world at that moment. A changed answer therefore follows
    // from the timers.
    auto routeAtTheFork = [&]() {
        AIDecisions decisions;
        decisions.reset(0.0f);
        AIDecisions::Inputs in = {};
        in.volume = fork;
        in.splines = &splines;
        in.baseSpeed = 30.0f;
        in.routeSpeed = 24.0f;
        in.pitValue = 2;
        in.random = &random;
        in.shortcutAbility = 1.0f;
        in.hints = &hints;
        in.shortcutTimers = world.getShortcutTimers();
        in.shortcutTimerCount = AIWorldSystem::kShortcutTimers;
        decisions.update(in, 1.0f / 60.0f);
        return decisions.mode;
    };
    EXPECT_EQ(routeAtTheFork(), kRouteRacingLine) << "closed before the graph runs";

    qetest::QeTestPool pool;
    {
        qetest::Harness harness(pool);
        ASSERT_EQ(qevo::qeRegisterEngineEventNodes(harness.registry, pool, nullptr, nullptr, nullptr), qevo::QE_OK);
        ASSERT_EQ(registerAIShortcutEventNode(harness.registry, pool), qevo::QE_OK);
        const std::string text = qetool::shortcutOpeningGraph(0, 10.0f);
        std::vector<uint8_t> data, temp;
        std::string error;
        ASSERT_TRUE(qetool::compileEventGraph(std::vector<uint8_t>(text.begin(), text.end()), &data, &temp, &error))
            << error;
        // Checked before the copy, which reads four bytes from temp. The value has to go into the
        // image together with the compiled data.
        ASSERT_EQ(temp.size(), 4u);
        uint32_t table = 0;
        std::memcpy(&table, temp.data(), sizeof(table));
        qetest::GraphImage image;
        image.assign(data, table);
        qevo::QeDSTAsset* asset = harness.create(image);
        ASSERT_NE(asset, nullptr);
        // No signal is posted here, unlike in the rig's fire(): processing alone is enough,
        // because this graph begins by itself at the world's start.
        qetest::Harness::instanceOf(asset)->processSignals();
        EXPECT_EQ(bus.sent, 1u) << "the world's start fires the node";
        EXPECT_EQ(world.getShortcutTimer(0), 10.0f);
        // Nine seconds leave about one of the ten, so the shortcut is still open with a margin.
        // The two seconds after the next check bring the total to 11, well past the end.
        for (int frame = 0; frame < 9 * 60; ++frame)
            world.update(1.0f / 60.0f);
        EXPECT_EQ(routeAtTheFork(), kRouteShortcut) << "open: taken";
        for (int frame = 0; frame < 2 * 60; ++frame)
            world.update(1.0f / 60.0f);
        EXPECT_EQ(routeAtTheFork(), kRouteRacingLine) << "closed again after its 10 s";
        // Done inside the block, while the harness still exists; the harness itself goes at the
        // closing brace, so the pool count at the end covers both.
        harness.destroy(asset);
    }
    manager.shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
