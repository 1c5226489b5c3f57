// The race-side controls as layouts drive them: the timer's ticks over a countdown, one fire
// per reset, the race state queries and messages, and the begin message sent and heard.
#include "ui/controls/RaceSideControls.h"
#include "ui/controls/SequencerNode.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

using Heard = std::vector<std::string>;

// Every test follows one pattern: make a control through the rig, send it signals by name or run
// its update, then compare what came out with an exact list. The comparisons rely on each read
// taking the signals away, so an unexpected signal shows up in the next check and is not lost.
class RaceSideControls : public uitest::FrontEndRig {
protected:
    // The order of these names does not matter to the result, which follows the order of emission:
    // "sent" stands before "received" here, yet the begin message test expects "received" first.
    std::vector<std::string> heard()
    {
        return FrontEndRig::heard({"tick", "end_tick", "time_out_expired", "fire", "query_inactive", "query_starting",
                                   "query_running", "query_finished", "query_unknown", "finished", "restarted",
                                   "force_pause", "sent", "received"});
    }
    // "reset" carrying a float "duration".
    void resetFor(QeUINodeBase& timer, float seconds)
    {
        const uint32_t ids[] = {qeUIHashName("duration")};
        const QeUIAttributeType types[] = {QeUIAttributeType::fp32};
        uint8_t* attributes = nullptr;
        // A failed ASSERT leaves only this helper, not the calling test, so the timer would then
        // go on without its reset.
        ASSERT_EQ(qeUIBuildAttributes(blocks, ids, types, 1, &attributes), QE_OK);
        ASSERT_EQ(qeUISetAttribute(attributes, ids[0], QeUIAttributeType::fp32, &seconds), QE_OK);
        QeUIPin pin;
        pin.set(qeUIHashName("reset"), timer.getId());
        pin.attributes = attributes;
        // The timer has to read the duration during this call, because the block goes back to the
        // pool right after it.
        timer.onLinkEvent(pin, nullptr, &timer, 0);
        // The pin lets go of the block before it is deallocated, so that it does not end up
        // holding a freed pointer.
        pin.attributes = nullptr;
        blocks.deallocate(attributes);
    }
    qetest::QeTestPool blocks;
    gametest::ImmediateBus bus;
};

} // namespace

// 7.5 s with the cutoff at 5, in half-second frames: crossing 7 lands in second 6, above the
// cutoff ("tick"); each later crossing lands at or below it ("end_tick"); 0 is
// "time_out_expired".
TEST_F(RaceSideControls, TheTimerTicksEachWholeSecondAndEndsAtZero)
{
    auto* timer = make<ui::TimerControl>();
    ASSERT_NE(timer, nullptr);
    resetFor(*timer, 7.5f);
    Heard signals;
    // Fifteen frames of 0.5 s use up the 7.5 s; the limit of 20 ends the loop if the timer never
    // reaches 0. Steps of 0.5 are exact in floating point, so no rounding moves a crossing into a
    // neighbouring frame.
    for (int frame = 0; frame < 20 && timer->getRemaining() > 0.0f; ++frame) {
        timer->update(0.5f);
        for (const std::string& signal : heard())
            signals.push_back(signal);
    }
    EXPECT_EQ(signals, (Heard{"tick", "end_tick", "end_tick", "end_tick", "end_tick", "end_tick", "end_tick",
                              "time_out_expired"}));
    timer->update(0.5f);
    EXPECT_EQ(heard(), Heard{}) << "stopped at 0";

    send(*timer, "reset");
    EXPECT_FLOAT_EQ(timer->getRemaining(), 10.0f) << "no duration: ten seconds";
    send(*timer, "stop");
    timer->update(0.5f);
    EXPECT_EQ(heard(), Heard{}) << "a stop ends silently";

    resetFor(*timer, 7.5f);
    // 7.5 - 3.0 leaves 4.5, which passes 7, 6 and 5 in one step. Second 4 is under the cutoff,
    // hence a lone "end_tick" and no "tick" for the 7.
    timer->update(3.0f);
    EXPECT_EQ(heard(), Heard{"end_tick"}) << "a long frame gives one signal, for the second it lands in";
    destroy(timer);
}

TEST_F(RaceSideControls, TwoTriggersAfterOneResetFireOnce)
{
    auto* single = make<ui::SingleFireControl>();
    ASSERT_NE(single, nullptr);
    send(*single, "trigger");
    EXPECT_EQ(heard(), Heard{}) << "not armed before the first reset";
    send(*single, "reset");
    send(*single, "trigger");
    // The first trigger after the reset uses up the arming, so this one must add nothing.
    send(*single, "trigger");
    EXPECT_EQ(heard(), Heard{"fire"});
    destroy(single);
}

// Sequence 1 plays nothing: "finished" goes out at the first update after "activate", once;
// "continue" polls again and the sequence that is over ends at the next update.
TEST_F(RaceSideControls, TheSequencerFinishesSequenceOneAtItsFirstUpdate)
{
    auto* sequencer = make<ui::SequencerNode>();
    ASSERT_NE(sequencer, nullptr);
    sequencer->configure(ui::SequencerNodeServices());
    // Counts what was emitted since the last read, which is why the same check gives 1 after the
    // finishing update and 0 after the next.
    const auto finished = [this] { return count("finished"); };
    sequencer->update(0.016f);
    EXPECT_EQ(finished(), 0) << "nothing before activate";
    sequencer->setSequence(1);
    send(*sequencer, "activate");
    EXPECT_TRUE(sequencer->isPlaying());
    EXPECT_EQ(finished(), 0);
    sequencer->update(0.016f);
    EXPECT_EQ(finished(), 1);
    EXPECT_FALSE(sequencer->isPlaying());
    sequencer->update(0.016f);
    EXPECT_EQ(finished(), 0) << "once";
    send(*sequencer, "continue");
    sequencer->update(0.016f);
    EXPECT_EQ(finished(), 1);
    destroy(sequencer);
}

// "start" and "stop" switch the backdrop; without a game module nothing is reached.
TEST_F(RaceSideControls, TheBlurFollowsStartAndStop)
{
    auto* blur = make<ui::Blur>();
    ASSERT_NE(blur, nullptr);
    // Sent before any switch is set: the control has to get through it without one, and it leaves
    // no entry in the record below.
    send(*blur, "start");
    // The lambda captures nothing, so it can reach the record only through static storage; the
    // clear keeps a repeated run of the test from seeing old entries.
    static std::vector<bool> switched;
    switched.clear();
    blur->setSwitch([](bool on) { switched.push_back(on); });
    for (const char* signal : {"start", "stop", "reset", "stop"})
        send(*blur, signal);
    // Four signals give three entries: "reset" does not touch the backdrop.
    EXPECT_EQ(switched, (std::vector<bool>{true, false, false}));
    destroy(blur);
}

TEST_F(RaceSideControls, RacingReportsTheRaceAndFinishesEveryFrameOnceItHasFinished)
{
    auto* racing = make<ui::Racing>();
    ASSERT_NE(racing, nullptr);
    int32_t state = 0;
    ui::RacingServices services;
    // The callback reads the test's variable through the context pointer, so changing state takes
    // effect at the next query or update without another configure.
    services.raceState = [](void* context) { return *static_cast<int32_t*>(context); };
    services.raceStateContext = &state;
    racing->configure(services);
    // Indexed by the race state: 0 is inactive, 3 is finished, and 4 stands for a value outside
    // the known ones.
    const char* answers[] = {"query_inactive", "query_starting", "query_running", "query_finished", "query_unknown"};
    for (int32_t value = 0; value < 5; ++value) {
        state = value;
        send(*racing, "query");
        EXPECT_EQ(heard(), Heard{answers[value]}) << value;
    }
    state = 2;
    racing->update(0.016f);
    EXPECT_EQ(heard(), Heard{});
    state = 3;
    racing->update(0.016f);
    // The second update checks that "finished" repeats each frame and is not sent just on the
    // change from 2 to 3.
    racing->update(0.016f);
    EXPECT_EQ(heard(), (Heard{"finished", "finished"}));
    bus.post("RACE_FLOW_RESTART");
    bus.post("RACE_FORCE_PAUSE");
    EXPECT_EQ(heard(), (Heard{"restarted", "force_pause"}));
    // Disabling has to silence both paths, the polling in update and the bus messages; the state
    // is still 3, so an enabled control would report here.
    racing->setEnabled(false);
    racing->update(0.016f);
    bus.post("RACE_FLOW_RESTART");
    EXPECT_EQ(heard(), Heard{}) << "a disabled control reports nothing";
    destroy(racing);
    // A handler left on the bus would be called on a destroyed control.
    EXPECT_EQ(bus.countOf("RACE_FLOW_RESTART"), 0u);
}

TEST_F(RaceSideControls, TheBeginMessageIsSentAndHeard)
{
    auto* flow = make<ui::RaceFlowMessageControl>();
    ASSERT_NE(flow, nullptr);
    flow->setMessages("begin_race", "begin_race");
    send(*flow, "listen");
    send(*flow, "send");
    // "received" comes first because the bus delivers during the post, and the control emits
    // "sent" after that.
    EXPECT_EQ(heard(), (Heard{"received", "sent"}));
    send(*flow, "unlisten");
    flow->setMessages("", "");
    send(*flow, "send");
    EXPECT_EQ(heard(), Heard{"sent"}) << "sent is emitted even when nothing goes";
    // The count covers the whole test, so it is still the post of the first "send"; the second put
    // nothing on the bus.
    EXPECT_EQ(bus.sent, 1u);
    destroy(flow);
}
