// The slipstream test, its warm-up and cool-down and its announcements.
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using game::RaceSystemSlipstream;
using game::SlipstreamingMessage;
using Sample = RaceSystemSlipstream::Sample;

// frames() steps by this unless told otherwise. 0.1 has no exact float value, so sums drift a
// little, and the tests check one frame short of a limit and then one frame past it, never on the
// limit itself.
constexpr float kFrame = 0.1f;

RaceSystemSlipstream::Values testValues()
{
    RaceSystemSlipstream::Values v;
    // This time counts only once onRaceStart() has run, so a rig that skips that call gets its
    // masks in the very first frame.
    v.initialDisabledTime = 2.0f;
    v.zoneRadius = 10.0f;
    v.zoneAngle = 60.0f;
    v.minimumVelocity = 5.0f;
    // With the leader at z = 0 facing +z the apex lies at z = -1, behind a follower at z = 0,
    // which is why side by side gives no slipstream.
    v.coneOriginOffset = -1.0f;
    v.warmUpTime = 0.5f;
    v.coolDownTime = 1.0f;
    return v;
}

// Slot 0 leads, slot 1 follows; both face +z unless a case turns one.
struct SlipstreamRig {
    racetest::RaceTestBus bus;
    game::Kart leader, follower;
    RaceSystemSlipstream system;
    // Tests fill slots 0 and 1 only; the rest go to updateSamples() as Sample's own construction
    // leaves them.
    Sample samples[RaceSystemSlipstream::kKarts];

    explicit SlipstreamRig(const RaceSystemSlipstream::Values& values = testValues())
    {
        bus.listen("SLIPSTREAMING");
        system.setValues(values);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and
        // can't be used in a constructor.
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        // Five units ahead at speed 20 is inside the radius of 10 and above the minimum velocity
        // of 5, so an unchanged rig slipstreams from frame 1.
        place(0, &leader, {0.0f, 0.0f, 5.0f, 1.0f}, 20.0f);
        place(1, &follower, {0.0f, 0.0f, 0.0f, 1.0f}, 20.0f);
    }
    // Sets the forward vector back to +z each time, so a case that turns a kart must write
    // samples[slot].forward after this call.
    void place(uint32_t slot, game::Kart* kart, qevo::QeVector4 position, float speed)
    {
        samples[slot].kart = kart;
        samples[slot].position = position;
        samples[slot].forward = {0.0f, 0.0f, 1.0f, 0.0f};
        samples[slot].speed = speed;
    }
    // The same samples go in on each step, so the karts keep their places and only the timers
    // advance.
    void frames(uint32_t count, float dt = kFrame)
    {
        for (uint32_t i = 0; i < count; ++i)
            system.updateSamples(samples, dt);
    }
    // Needs at least one heard message, since size() - 1 wraps on an empty list. The payload type
    // fits because this rig listens to one message name only.
    SlipstreamingMessage last() const { return bus.payloadAt<SlipstreamingMessage>(bus.heard.size() - 1); }
};

TEST(RaceSlipstream, TheConeDistanceAndSpeedDecideTheMasks)
{
    struct Case {
        const char* what;
        qevo::QeVector4 leaderAt;
        qevo::QeVector4 leaderForward;
        float leaderSpeed;
        // Expected masks in the follower's record, one bit per kart ahead: the leader in slot 0
        // shows up as 1u.
        uint32_t zone, slip;
    };
    // The radius is inclusive and runs from kart to kart: 10.0 counts, but 10.5 does not, although
    // the apex is then only 9.5 away. A leader at speed 1 keeps the zone bit and loses the
    // slipstream bit.
    const Case cases[] = {
        {"close behind", {0.0f, 0.0f, 5.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 20.0f, 1u, 1u},
        {"exactly on the zone radius", {0.0f, 0.0f, 10.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 20.0f, 1u, 1u},
        {"past the zone radius", {0.0f, 0.0f, 10.5f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 20.0f, 0u, 0u},
        {"side by side, the apex behind the follower", {2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 20.0f, 0u, 0u},
        {"the leader faces the other way", {0.0f, 0.0f, 5.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, 20.0f, 0u, 0u},
        {"a slow leader: zone only", {0.0f, 0.0f, 5.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f, 1u, 0u},
        {"on the same spot", {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 20.0f, 0u, 0u},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, because the masks, state and timer of a record carry over
        // between frames.
        SlipstreamRig rig;
        rig.place(0, &rig.leader, c.leaderAt, c.leaderSpeed);
        rig.samples[0].forward = c.leaderForward;
        rig.frames(1);
        const RaceSystemSlipstream::KartRecord& r = rig.system.getRecord(1);
        EXPECT_EQ(r.zoneMask, c.zone) << c.what;
        EXPECT_EQ(r.slipstreamMask, c.slip) << c.what;
        // The record's state follows the mask in the same frame; the kart's own inSlipstream waits
        // for the warm-up.
        EXPECT_EQ(r.state, c.slip) << c.what;
        EXPECT_EQ(rig.system.getRecord(0).zoneMask, 0u) << c.what << ": the leader has nobody ahead";
    }
}

TEST(RaceSlipstream, NothingIsTestedDuringTheDisabledTime)
{
    SlipstreamRig rig;
    rig.system.onRaceStart();
    rig.frames(19); // 1.9 s of the 2 s
    EXPECT_EQ(rig.system.getRecord(1).zoneMask, 0u);
    EXPECT_EQ(rig.system.getAnnouncementCount(), 0u);
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 0u);
    // 21 frames make 2.1 s, which clears the 2 s limit even with rounding, and the mask's first
    // change sends one message.
    rig.frames(2);
    EXPECT_EQ(rig.system.getRecord(1).slipstreamMask, 1u);
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 1u);
    // The frame that sets the state already counts towards the warm-up, so at least six frames,
    // 0.6 s, have run against the 0.5 s.
    rig.frames(5);
    ASSERT_EQ(rig.follower.inSlipstream, 1);
    // A restart clears the records, switches the kart off and disables the test again.
    rig.system.onRaceRestart();
    EXPECT_EQ(rig.system.getRecord(1).state, 0u);
    EXPECT_EQ(rig.follower.inSlipstream, 0);
    // 0.5 s into a new 2 s disabled time: the karts still stand in slipstream range, yet the state
    // stays 0.
    rig.frames(5);
    EXPECT_EQ(rig.system.getRecord(1).state, 0u);
}

TEST(RaceSlipstream, WarmUpSwitchesOnAndCoolDownSwitchesOff)
{
    SlipstreamRig rig;
    rig.frames(1);
    ASSERT_EQ(rig.bus.count("SLIPSTREAMING"), 1u);
    EXPECT_EQ(rig.last().timerRanOut, 0) << "the warm-up counts";
    EXPECT_EQ(rig.last().active, 1u);
    EXPECT_EQ(rig.last().kart, &rig.follower);
    rig.frames(3);
    EXPECT_EQ(rig.follower.inSlipstream, 0) << "0.4 s of the 0.5 s warm-up";
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 1u) << "nothing changed, nothing sent";
    // Six frames in all, 0.6 s. The end of the warm-up sends the second message, this time with
    // timerRanOut set.
    rig.frames(2);
    EXPECT_EQ(rig.follower.inSlipstream, 1);
    EXPECT_EQ(rig.system.getSwitchOnCount(1), 1u);
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 2u);
    EXPECT_EQ(rig.last().timerRanOut, 1);
    EXPECT_EQ(rig.last().kartState, 1);

    rig.place(0, &rig.leader, {0.0f, 0.0f, 30.0f, 1.0f}, 20.0f); // out of the zone
    rig.frames(9);
    EXPECT_EQ(rig.follower.inSlipstream, 1) << "0.9 s of the 1 s cool-down";
    rig.frames(2);
    EXPECT_EQ(rig.follower.inSlipstream, 0);
    EXPECT_EQ(rig.last().timerRanOut, 1);
    EXPECT_EQ(rig.last().kartState, 0);
}

TEST(RaceSlipstream, AStateLostWithinTheWarmUpNeverSwitchesOn)
{
    SlipstreamRig rig;
    rig.frames(2);
    rig.place(0, &rig.leader, {0.0f, 0.0f, 30.0f, 1.0f}, 20.0f);
    rig.frames(1);
    // The loss reloads the timer with the full cool-down instead of using up the 0.3 s of warm-up
    // left, and the frame of the loss is already taken off: 1.0 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(rig.system.getRecord(1).timer, 1.0f - kFrame) << "the cool-down runs from the loss";
    rig.frames(20);
    EXPECT_EQ(rig.system.getSwitchOnCount(1), 0u);
    EXPECT_EQ(rig.follower.inSlipstream, 0);
    EXPECT_EQ(rig.last().timerRanOut, 1) << "the cool-down's end is announced";
}

TEST(RaceSlipstream, BehindASlowLeaderTheKartNeverSwitches)
{
    SlipstreamRig rig;
    rig.place(0, &rig.leader, {0.0f, 0.0f, 5.0f, 1.0f}, 1.0f);
    // 3 s is longer than warm-up and cool-down together, so a switch that was merely delayed would
    // show.
    rig.frames(30);
    EXPECT_EQ(rig.system.getRecord(1).zoneMask, 1u);
    EXPECT_EQ(rig.system.getRecord(1).state, 0u);
    EXPECT_EQ(rig.system.getSwitchOnCount(1), 0u);
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 1u) << "only the zone bit's arrival";
    // The state did not change, so no timer was started and the message reports it as run out.
    EXPECT_EQ(rig.last().timerRanOut, 1);
}

TEST(RaceSlipstream, WithoutAWarmUpAChangedStateSwitchesAtOnce)
{
    RaceSystemSlipstream::Values values = testValues();
    values.warmUpTime = 0.0f;
    values.coolDownTime = 0.0f;
    SlipstreamRig rig(values);
    rig.frames(1);
    EXPECT_EQ(rig.follower.inSlipstream, 1);
    EXPECT_EQ(rig.system.getSwitchOnCount(1), 1u);
    EXPECT_EQ(rig.last().timerRanOut, 1);
    EXPECT_EQ(rig.last().kartState, 1);
    rig.place(0, &rig.leader, {0.0f, 0.0f, 30.0f, 1.0f}, 20.0f);
    rig.frames(1);
    EXPECT_EQ(rig.follower.inSlipstream, 0);
    // One message for each change: with zero times the change and the end of its timer share a
    // message, where a real warm-up needs two.
    EXPECT_EQ(rig.bus.count("SLIPSTREAMING"), 2u);
}

} // namespace
