// The time-trial results: the medal a lap is under, a new fastest lap only against a best that
// exists, and the stored best as the fastest-lap list shows it.
#include "gameplay/players/TimeTrialResults.h"

#include "game_event_structure/ProfileBlocks.h"

#include <gtest/gtest.h>

using namespace game;

namespace {

// Gold 1:00.000, silver 1:05.000, bronze 1:10.000.
TimeTrialTargets minuteTargets()
{
    TimeTrialTargets targets;
    targets.milliseconds[kMedalGold] = 60000;
    targets.milliseconds[kMedalSilver] = 65000;
    targets.milliseconds[kMedalBronze] = 70000;
    return targets;
}

} // namespace

TEST(TimeTrialResults, ALapHighlightsTheBestMedalItIsUnder)
{
    const TimeTrialTargets targets = minuteTargets();
    struct Case {
        uint64_t lap;
        int32_t medal;
    };
    const Case cases[] = {
        {59999, kMedalGold},   {60000, kMedalSilver}, // equal to the target is not under it
        {64999, kMedalSilver}, {69999, kMedalBronze},
        {70000, kMedalNone},   {kNoLapTime, kMedalNone}, // no lap driven
        {0, kMedalGold},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeTimeTrialLap(c.lap, kNoLapTime, &targets).medal, c.medal) << c.lap;
    }
    EXPECT_STREQ(timeTrialHighlightSignal(kMedalGold), "highlight_gold");
    EXPECT_STREQ(timeTrialHighlightSignal(kMedalBronze), "highlight_bronze");
    EXPECT_EQ(timeTrialHighlightSignal(kMedalNone), nullptr);
    EXPECT_EQ(timeTrialHighlightSignal(kMedalCount), nullptr);
    // A track without targets (0) and a missing track highlight nothing.
    const TimeTrialTargets none;
    EXPECT_EQ(judgeTimeTrialLap(1, kNoLapTime, &none).medal, kMedalNone);
    EXPECT_EQ(judgeTimeTrialLap(1, kNoLapTime, nullptr).medal, kMedalNone);
}

TEST(TimeTrialResults, ANewFastestLapNeedsAStoredBestToBeat)
{
    struct Case {
        uint64_t lap, stored;
        bool newFastest;
    };
    const Case cases[] = {
        {50000, kNoLapTime, false}, // a first time on the track
        {kNoLapTime, kNoLapTime, false},
        {49999, 50000, true},
        {50000, 50000, false},
        {kNoLapTime, 50000, false}, // no lap this run
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeTimeTrialLap(c.lap, c.stored, nullptr).newFastest, c.newFastest) << c.lap << " against " << c.stored;
}

TEST(TimeTrialResults, TheFastestLapListShowsTheStoredBestOrDashes)
{
    TimeTrialProfileBlock records;
    ASSERT_EQ(records.reportTime(2, 19, 83456), qevo::QE_OK);
    ASSERT_EQ(records.reportTime(0, 0, uint64_t(1) << 40), qevo::QE_OK);
    struct Case {
        uint32_t kartClass, track;
        const char* text;
    };
    const Case cases[] = {
        {2, 19, "01:23.45"}, {1, 19, "--:--.--"}, // nothing stored
        {3, 0, "--:--.--"},  {0, 20, "--:--.--"}, // outside the records
        {0, 0, "--:--.--"},                      // longer than a time the display counts in
    };
    for (const Case& c : cases) {
        char text[16] = "x";
        formatStoredBestLap(records, c.kartClass, c.track, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.kartClass << "/" << c.track;
    }
    char cut[4] = "x";
    formatStoredBestLap(records, 3, 0, cut, sizeof(cut));
    EXPECT_STREQ(cut, "--:") << "cut to the buffer, terminated";
}
