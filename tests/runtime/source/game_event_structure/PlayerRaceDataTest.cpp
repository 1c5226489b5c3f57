// The score record of a player's race data: awards kept in time order, at most eight, the
// network client's hand-off and the scores message.
#include "game_event_structure/PlayerRaceData.h"

#include "game_event_structure/Player.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

namespace {

// Adds scores to a player's race data, directly, as received pairs or through a scores message,
// and checks the totals and the stored award times. The listener here stands between the data and
// the race: its client flag decides whether points are only sent to the host or are counted
// locally and reported for the kart. It records both kinds of call so that tests can see which
// path was taken.
struct RecordingListener final : RaceScoreListener {
    bool isNetworkClient() const override { return client; }
    void sendScoreToHost(Player*, int32_t points) override { sent.push_back(points); }
    void addKartScore(Player*, int32_t points) override { kart.push_back(points); }
    bool client = false;
    std::vector<int32_t> sent, kart;
};

// Lists the awards in stored order, so comparisons check sorting and dropping together.
std::vector<float> awardTimes(const PlayerRaceData& data)
{
    std::vector<float> times;
    for (uint32_t i = 0; i < data.getAwardCount(); ++i)
        times.push_back(data.getAward(i).time);
    return times;
}

} // namespace

TEST(PlayerRaceData, ANinthAwardDropsTheFirst)
{
    Player player;
    PlayerRaceData data(&player);
    RecordingListener listener;
    for (int i = 1; i <= 9; ++i)
        data.addScore(i, float(i) - 1.0f, &listener); // awards at game time + 1: 1 .. 9
    EXPECT_EQ(awardTimes(data), (std::vector<float>{2, 3, 4, 5, 6, 7, 8, 9}));
    // Dropping the oldest award does not take its points away: 1 + 2 + ... + 9 = 45, though only
    // eight awards remain.
    EXPECT_EQ(data.getScore(), 45);
    EXPECT_EQ(data.getScoreCopy(), 45);
    EXPECT_TRUE(data.hasFirstScore());
    // This is the game time passed in, 0, and not the award's own time, which is one later. As 0
    // is also the value before any score, hasFirstScore is what tells the two apart.
    EXPECT_EQ(data.getFirstScoreTime(), 0.0f);
    EXPECT_EQ(listener.kart.size(), 9u);
    EXPECT_TRUE(listener.sent.empty());
}

TEST(PlayerRaceData, ZeroPointsChangeNothing)
{
    PlayerRaceData data;
    RecordingListener listener;
    data.addScore(0, 5.0f, &listener);
    EXPECT_FALSE(data.hasFirstScore());
    EXPECT_EQ(data.getFirstScoreTime(), 0.0f);
    EXPECT_EQ(data.getAwardCount(), 0u);
    EXPECT_TRUE(listener.kart.empty());
    // The listener may be null; the points are then counted locally.
    data.addScore(3, 7.0f, nullptr);
    data.addScore(0, 9.0f, nullptr);
    EXPECT_EQ(data.getFirstScoreTime(), 7.0f) << "a later 0 leaves the first score's time";
    EXPECT_EQ(data.getAwardCount(), 1u);
}

TEST(PlayerRaceData, ANetworkClientOnlySendsToTheHost)
{
    PlayerRaceData data;
    RecordingListener listener;
    // As a client the data must stay untouched, because the points go to the host instead.
    listener.client = true;
    data.addScore(4, 1.0f, &listener);
    EXPECT_EQ(listener.sent, std::vector<int32_t>{4});
    EXPECT_EQ(data.getScore(), 0);
    EXPECT_EQ(data.getAwardCount(), 0u);
    EXPECT_FALSE(data.hasFirstScore());
}

TEST(PlayerRaceData, ReceivedPairsGoInTimeOrder)
{
    PlayerRaceData data;
    // Each pair is points, then time; the times are out of order on purpose.
    const RaceScoreAward pairs[] = {{1, 5.0f}, {2, 3.0f}, {3, 4.0f}};
    data.applyReceivedScores(6, pairs, 3);
    EXPECT_EQ(data.getScore(), 6);
    EXPECT_EQ(awardTimes(data), (std::vector<float>{3, 4, 5}));
    // A full list drops its oldest before the insert.
    RaceScoreAward more[6];
    for (int i = 0; i < 6; ++i)
        more[i] = RaceScoreAward{1, 10.0f + float(i)};
    data.applyReceivedScores(12, more, 6);
    // Three held and six new awards make nine, one over the limit, so time 3 is dropped.
    EXPECT_EQ(awardTimes(data), (std::vector<float>{4, 5, 10, 11, 12, 13, 14, 15}));
}

TEST(PlayerRaceData, ResetClearsTheRecord)
{
    PlayerRaceData data;
    data.addScore(2, 1.0f, nullptr);
    data.reset();
    EXPECT_EQ(data.getScore(), 0);
    EXPECT_EQ(data.getScoreCopy(), 0);
    EXPECT_FALSE(data.hasFirstScore());
    EXPECT_EQ(data.getAwardCount(), 0u);
    // The cleared time value is negative, not 0.
    EXPECT_LT(data.getTimeValue(), 0.0f);
}

TEST(PlayerRaceData, TheScoresMessageGivesEachPlayerItsAwards)
{
    PlayerRaceData a, c;
    // Zeroing leaves the other player pointers null and gives the unused awards no points, so both
    // are skipped.
    RaceScoresMessage message = {};
    message.players[0] = &a;
    message.players[2] = &c;
    message.scores[0] = 7;
    message.scores[2] = 3;
    // An award holds points, player index and a time offset, which is added to the base time given
    // below.
    message.awards[0] = {5, 0, 0.5f};
    message.awards[1] = {3, 2, 0.25f};
    message.awards[2] = {0, 0, 0.1f}; // no points: skipped
    message.awards[3] = {2, 0, 0.0f};
    message.awards[4] = {9, 1, 0.0f}; // player 1 has no race data
    applyRaceScoresMessage(message, 10.0f);
    EXPECT_EQ(a.getScore(), 7);
    // Player 0 gets 10 + 0.5 and 10 + 0, sorted by time although the later one came first in the
    // message.
    EXPECT_EQ(awardTimes(a), (std::vector<float>{10.0f, 10.5f}));
    EXPECT_EQ(c.getScore(), 3);
    EXPECT_EQ(awardTimes(c), (std::vector<float>{10.25f}));
}
