// The race report's lap times of one kart, frame by frame: laps close when the counter moves on,
// the finishing lap once at its finish time.
#include "states/RaceReportLaps.h"

#include <gtest/gtest.h>

#include <vector>

using game::RaceReportLaps;

namespace {

struct Frame {
    int32_t lap;
    bool finishKnown;
    float finishTime, now;
};

std::vector<float> lapsOf(const std::vector<Frame>& frames, uint32_t raceLaps)
{
    RaceReportLaps kart;
    for (const Frame& f : frames)
        kart.observe(f.lap, f.finishKnown, f.finishTime, f.now, raceLaps);
    return std::vector<float>(kart.times, kart.times + kart.count);
}

} // namespace

TEST(RaceReportLaps, EachLapClosesOnceAndNoneEndsBeforeItBegan)
{
    const struct {
        const char* what;
        std::vector<Frame> frames;
        uint32_t raceLaps;
        std::vector<float> laps;
    } cases[] = {
        {"two laps at the line", {{1, false, 0, 0}, {2, false, 0, 40}, {3, true, 81, 81}}, 2, {40, 41}},
        // The finish is known a frame after the counter moved; the counter then moves again.
        {"the counter moves on after the finishing lap", {{1, false, 0, 0}, {2, false, 0, 40}, {3, false, 0, 81}, {4, true, 80.9f, 81.1f}}, 2, {40, 41}},
        {"a score reached mid-lap", {{1, false, 0, 0}, {2, false, 0, 40}, {2, true, 60, 60}, {2, true, 60, 61}}, 3, {40, 20}},
        {"out before the lap began", {{1, false, 0, 0}, {2, false, 0, 40}, {2, true, 30, 41}}, 3, {40}},
        {"no lap count closes no lap mid-way", {{1, false, 0, 0}, {2, false, 0, 40}, {2, true, 60, 60}}, 0, {40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lapsOf(c.frames, c.raceLaps), c.laps) << c.what;
}
