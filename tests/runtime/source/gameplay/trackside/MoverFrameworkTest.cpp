// Movers on race time: the advance over timed and free segments with the outputs it fires, the
// loop behaviours, the signals' 0.2 s start delay, the hold for the race start and node
// resolution that waits for a missing node without holding the other movers.
#include "gameplay/MessageSystem.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"

namespace {

using movertest::hashOf;
using movertest::MoverRig;
using movertest::MoverUnderTest;
using movertest::Output;

// Hashes of the output names, compared with the id of a recorded output. In the expected lists the
// third value is the path index of the node, or -1 for an output that belongs to no node.
const uint32_t kAtNode = hashOf("MoverAtNode");
const uint32_t kAtStart = hashOf("MoverAtStart");
const uint32_t kOnStop = hashOf("OnStop");
const uint32_t kOnPause = hashOf("OnPause");

TEST(MoverMove, FreeSegmentsAreCrossedAtNoCostAndAStopMoverRestsAtTheEndUntilContinued)
{
    MoverRig rig;
    rig.addNodes({"n0", "n1", "n2"});
    MoverUnderTest m(rig.manager, rig.pool, "arm", {1.0f, 0.0f, 1.0f}, "stop");
    m.follow({"n0", "n1", "n2"});
    m.settings.running = true;
    const uint32_t arm = hashOf("arm");

    rig.at(1.0f); // the first move only takes the time
    EXPECT_EQ(m.mover.segmentCount, 3.0f);
    EXPECT_TRUE(rig.take().empty());
    // One second fills segment 0 exactly, so only node 0 is reported. The free node 1 right behind
    // it is crossed by the next move, not by this one.
    rig.at(2.0f);
    EXPECT_EQ(rig.take(), (std::vector<Output>{{arm, kAtNode, 0}}));
    rig.at(2.5f); // node 1 costs nothing: half a second reaches the middle of segment 2
    EXPECT_EQ(rig.take(), (std::vector<Output>{{arm, kAtNode, 1}}));
    EXPECT_FLOAT_EQ(m.mover.progress, 2.5f);
    rig.at(3.0f);
    // The end of the path reports the last node, then the start, then the stop, in that order.
    // MoverAtStart fires even though a "stop" mover stays at progress 3 and does not wrap yet.
    EXPECT_EQ(rig.take(), (std::vector<Output>{{arm, kAtNode, 2}, {arm, kAtStart, -1}, {arm, kOnStop, -1}}));
    EXPECT_EQ(m.mover.progress, 3.0f);
    EXPECT_FALSE(m.settings.running);
    rig.at(4.0f);
    EXPECT_TRUE(rig.take().empty()) << "OnStop once";

    m.mover.handleSignal(hashOf("Continue"), nullptr); // at 4.0: runs from 4.2
    rig.at(4.1f);
    // The mover still rests at the end because 4.1 lies before the delayed start at 4.2. At 4.7 it
    // has run 0.5 s of the 1 s segment 0, hence 0.5.
    EXPECT_EQ(m.mover.progress, 3.0f);
    rig.at(4.7f);
    EXPECT_FLOAT_EQ(m.mover.progress, 0.5f) << "wrapped to the start, then 0.5 s";
}

TEST(MoverMove, SeveralNodesInOneFrameFireInPathOrderThenTheStart)
{
    MoverRig rig;
    // The nodes are registered in another order than the path lists them, so the indices reported
    // below can only come from the path.
    rig.addNodes({"c", "a", "b"});
    MoverUnderTest m(rig.manager, rig.pool, "spinner", {0.1f, 0.1f, 0.1f}, "loop");
    m.follow({"a", "b", "c"});
    m.settings.running = true;
    const uint32_t spinner = hashOf("spinner");
    rig.at(1.0f);
    // 0.35 s have passed and the three segments use 0.3 s of them. The remaining 0.05 s is half of
    // the 0.1 s segment 0, which gives progress 0.5 in the next pass.
    rig.at(1.35f);
    EXPECT_EQ(rig.take(), (std::vector<Output>{{spinner, kAtNode, 0}, {spinner, kAtNode, 1}, {spinner, kAtNode, 2},
                                               {spinner, kAtStart, -1}}));
    EXPECT_NEAR(m.mover.progress, 0.5f, 1e-4f) << "a looping mover goes on into its next pass";
    EXPECT_TRUE(m.settings.running);
    // The arrival is stamped with the time of the frame, 1.35, not with the moment 1.3 at which
    // the path ended between two frames.
    EXPECT_NEAR(m.mover.arrivalTime, 1.35f, 1e-6f);
}

// With nothing but free segments no move ever uses up its time, so the advance has to end at the
// path's end by itself. That a looping mover reports exactly one start shows it makes one pass in
// the frame and does not go round again.
TEST(MoverMove, APathOfFreeSegmentsEndsAtItsEndWithinTheFrame)
{
    struct Case {
        const char* loop;
        float progress;
        bool running;
        uint32_t stops;
    };
    // Only "stop" sends OnStop, and only "loop" keeps running. "ping pong" rests at the end like
    // "stop" but silently, while "reset" and "bounce" are back at 0.
    const Case cases[] = {{"reset", 0.0f, false, 0}, {"stop", 3.0f, false, 1}, {"loop", 0.0f, true, 0},
                          {"ping pong", 3.0f, false, 0}, {"bounce", 0.0f, false, 0}};
    for (const Case& c : cases) {
        MoverRig rig;
        MoverUnderTest m(rig.manager, rig.pool, "free", {0.0f, 0.0f, 0.0f}, c.loop);
        m.segments(3);
        m.settings.running = true;
        rig.at(1.0f);
        rig.at(2.0f);
        EXPECT_EQ(m.mover.progress, c.progress) << c.loop;
        EXPECT_EQ(m.settings.running, c.running) << c.loop;
        uint32_t starts = 0, stops = 0;
        for (const Output& o : rig.take()) {
            starts += o.id == kAtStart ? 1 : 0;
            stops += o.id == kOnStop ? 1 : 0;
        }
        EXPECT_EQ(starts, 1u) << c.loop;
        EXPECT_EQ(stops, c.stops) << c.loop;
    }
}

TEST(MoverSignals, PauseThenContinueResumesAfterTheDelayWhereItStood)
{
    MoverRig rig;
    MoverUnderTest m(rig.manager, rig.pool, "platform", {2.0f, 2.0f}, "loop");
    m.segments(2);
    m.settings.running = true;
    rig.at(1.0f);
    rig.at(2.0f);
    // One second of a 2 s segment is half of it.
    ASSERT_FLOAT_EQ(m.mover.progress, 0.5f);
    rig.take();

    m.mover.handleSignal(hashOf("Pause"), nullptr);
    EXPECT_EQ(rig.take(), (std::vector<Output>{{hashOf("platform"), kOnPause, -1}}));
    rig.at(3.0f);
    EXPECT_FLOAT_EQ(m.mover.progress, 0.5f);
    m.mover.handleSignal(hashOf("Continue"), nullptr); // at 3.0
    rig.at(3.1f);
    EXPECT_FLOAT_EQ(m.mover.progress, 0.5f);
    // Continue sets the start to 3.0 plus the 0.2 s delay. The frame at 3.1 comes too early to
    // move anything, and the time spent paused is not made up later.
    EXPECT_FLOAT_EQ(m.mover.startTime, 3.2f);
    rig.at(3.6f); // 0.4 s from 3.2 over a 2 s segment
    EXPECT_FLOAT_EQ(m.mover.progress, 0.7f);

    const float faster = 2.0f;
    m.mover.handleSignal(hashOf("ChangeSpeed"), &faster);
    // 0.2 s at double speed count as 0.4 s, a fifth of the 2 s segment, so progress goes from 0.7
    // to 0.9.
    rig.at(3.8f);
    EXPECT_FLOAT_EQ(m.mover.progress, 0.9f);
    m.mover.handleSignal(hashOf("ChangeSpeed"), nullptr); // no "NewSpeed": kept
    EXPECT_EQ(m.settings.speed, 2.0f);
}

TEST(MoverManager, MoversWaitForTheRaceStartWhileTheirNodesAreResolved)
{
    MoverRig rig;
    // The first argument turns on the hold for the race start. While the phase is 0 the nodes are
    // still looked up, but progress stays at 0.
    rig.manager.setTuning(true, 0.0f, 0.0f);
    rig.manager.racePhaseOverride = 0;
    rig.addNodes({"gate_node"});
    MoverUnderTest m(rig.manager, rig.pool, "gate", {1.0f}, "loop");
    m.follow({"gate_node"});
    m.settings.running = true;
    rig.at(1.0f);
    rig.at(2.0f);
    EXPECT_TRUE(m.mover.nodesResolved);
    EXPECT_EQ(m.mover.segmentCount, 1.0f);
    EXPECT_EQ(m.mover.progress, 0.0f);
    rig.manager.racePhaseOverride = 1;
    // The first frame after the hold only takes the time, so the wait since 1.0 is not counted:
    // progress at 3.0 is 0.5, not more.
    rig.at(2.5f);
    rig.at(3.0f);
    EXPECT_FLOAT_EQ(m.mover.progress, 0.5f);
}

TEST(MoverManager, ANodeNoObjectHasHoldsOnlyItsOwnMoverUntilItAppears)
{
    MoverRig rig;
    rig.addNodes({"a1", "b1"});
    MoverUnderTest a(rig.manager, rig.pool, "a", {1.0f, 1.0f}, "loop");
    MoverUnderTest b(rig.manager, rig.pool, "b", {1.0f}, "loop");
    a.follow({"a1", "a2"});
    b.follow({"b1"});
    a.settings.running = true;
    b.settings.running = true;
    rig.at(1.0f);
    rig.at(1.5f);
    EXPECT_FALSE(rig.manager.allResolved());
    EXPECT_FALSE(a.mover.nodesResolved);
    // The node that was found is kept while a2 is missing, and the mover stands still until the
    // path is complete.
    EXPECT_EQ(a.mover.nodes.size(), 1u);
    EXPECT_EQ(a.mover.progress, 0.0f);
    EXPECT_FLOAT_EQ(b.mover.progress, 0.5f) << "the other mover goes on";

    rig.addNodes({"a2"});
    // This frame resolves a2 and takes the time as the mover's first move. The frame at 2.5 then
    // covers half of the 1 s segment.
    rig.at(2.0f);
    EXPECT_TRUE(rig.manager.allResolved());
    EXPECT_EQ(a.mover.segmentCount, 2.0f);
    rig.at(2.5f);
    EXPECT_FLOAT_EQ(a.mover.progress, 0.5f);

    // A node leaving shortens the path it was on; the mover waits for it again.
    rig.manager.removeNode(rig.nodes[2].get());
    // nodes[2] is a2, added after a1 and b1, so a is left with a1 alone.
    EXPECT_FALSE(a.mover.nodesResolved);
    EXPECT_EQ(a.mover.nodes.size(), 1u);
}

TEST(MoverManager, FindsMoversByTheHashOfTheirName)
{
    MoverRig rig;
    MoverUnderTest a(rig.manager, rig.pool, "windmill_01", {1.0f});
    MoverUnderTest unnamed(rig.manager, rig.pool, "", {1.0f});
    a.segments(1);
    unnamed.segments(1);
    EXPECT_EQ(rig.manager.findMoverByNameHash(hashOf("windmill_01")), &a.mover);
    EXPECT_EQ(rig.manager.findMoverByNameHash(5381), nullptr) << "a mover without a name is never found";
    EXPECT_EQ(rig.manager.findMoverByNameHash(hashOf("windmill_02")), nullptr);
}

TEST(MoverManager, ARaceRestartPutsEveryMoverBackAtItsStartAndTheRaceListensOnce)
{
    qetest::QeTestPool busPool;
    game::MessageSystem bus;
    ASSERT_EQ(bus.initialiseWithPool(busPool), qevo::QE_OK);
    {
        // The rig lives in an inner block so that it is destroyed while the bus is still up. The
        // counts after the block then show what its shutdown released.
        MoverRig rig;
        MoverUnderTest plain(rig.manager, rig.pool, "plain", {1.0f, 1.0f}, "loop");
        MoverUnderTest triggered(rig.manager, rig.pool, "triggered", {1.0f, 1.0f}, "loop");
        plain.segments(2);
        triggered.segments(2);
        plain.settings.running = true;
        triggered.settings.running = true;
        triggered.settings.animTrigger = true;
        rig.at(1.0f);
        rig.at(2.5f);
        ASSERT_FLOAT_EQ(plain.mover.progress, 1.5f);

        // The restarted race's clock is back at 0 when the movers hear of it.
        rig.manager.raceTimeOverride = 0.0f;
        game::GameMessageHeader restart{};
        bus.send(&restart, "RACE_FLOW_RESTART", sizeof(restart));
        EXPECT_EQ(plain.mover.progress, 0.0f);
        EXPECT_FALSE(plain.settings.running);
        EXPECT_TRUE(triggered.settings.running) << "AnimTrigger starts again by itself";
        // The restart left the movers without a last time, so this frame only takes it. The half
        // second up to 1.0 gives progress 0.5; the old race's 2.5 plays no part.
        rig.at(0.5f);
        rig.at(1.0f);
        EXPECT_EQ(plain.mover.progress, 0.0f);
        EXPECT_FLOAT_EQ(triggered.mover.progress, 0.5f) << "from the restart's time, not the old race's";

        const uint32_t enter = game::MessageSystem::hashName("RACE_FLOW_ENTER");
        rig.manager.activateForRace();
        // A second activation must not subscribe again, or one message would be handled twice.
        rig.manager.activateForRace();
        EXPECT_EQ(bus.countSubscriptions(enter), 1u);
        rig.manager.deactivateForRace();
        EXPECT_EQ(bus.countSubscriptions(enter), 0u);
        // Subscribes once more so that the rig's end has something to release.
        rig.manager.activateForRace();
    }
    EXPECT_EQ(bus.countSubscriptions(game::MessageSystem::hashName("RACE_FLOW_ENTER")), 0u) << "shutdown lets go";
    EXPECT_EQ(bus.countSubscriptions(game::MessageSystem::hashName("RACE_FLOW_RESTART")), 0u);
    bus.shutdown();
}

} // namespace
