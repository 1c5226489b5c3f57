// The nemesis marks between human players: counted hits, revenge, one balloon use, teams, a
// lone human, lapping and a late overtake.
#include "gameplay/pickups/NemesisSystem.h"

#include "game_event_structure/PlayerRaceData.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

namespace {

using namespace game;
using traptest::TestKart;

constexpr uint32_t kRicochet = 0;
constexpr uint32_t kBalloon = 11;
constexpr uint32_t kKers = 5;

struct NemesisRig {
    NemesisRig()
    {
        nemesis.powerupLimit = 3;
        nemesis.finishLineDistance = 100.0f;
        nemesis.addPlayer(a.player);
        nemesis.addPlayer(b.player);
    }
    void hit(TestKart& from, TestKart& to, uint32_t kind = kRicochet, float awardTime = -1.0f)
    {
        nemesis.onWeaponHit(kind, &from.kart, &to.kart, awardTime < 0.0f ? ++clock : awardTime);
    }
    TestKart a{0, Player::eTypeProfile};
    TestKart b{1, Player::eTypeProfile};
    NemesisSystem nemesis;
    float clock = 0.0f;
};

TEST(Nemesis, TheThirdCountedHitMarksTheAttackerAndAHitBackClearsIt)
{
    NemesisRig r;
    EXPECT_TRUE(r.nemesis.isEnabled());
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    r.hit(r.a, r.b, kKers); // Kers does not count
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    r.hit(r.a, r.b);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_TRUE(r.nemesis.wasSeen(r.b.player, r.a.player));
    // Revenge: b hits a back; b's mark on a goes, and a's count toward b starts again.
    r.hit(r.b, r.a);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    EXPECT_EQ(r.nemesis.findEntry(r.b.player, r.a.player, false)->hits, 0u);
    EXPECT_EQ(r.nemesis.triggersSent, 2u);
}

TEST(Nemesis, AHitBackBeforeTheLimitResetsTheCount)
{
    NemesisRig r;
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    r.hit(r.b, r.a);
    r.hit(r.a, r.b);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
    r.hit(r.a, r.b);
    r.hit(r.a, r.b);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

TEST(Nemesis, OneBalloonUseCountsOnce)
{
    NemesisRig r;
    for (int i = 0; i < 5; ++i)
        r.hit(r.a, r.b, kBalloon, 7.0f);
    EXPECT_EQ(r.nemesis.findEntry(r.b.player, r.a.player, false)->hits, 1u);
    r.hit(r.a, r.b, kBalloon, 9.0f);
    r.hit(r.a, r.b, kBalloon, 11.0f);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

TEST(Nemesis, TeamMatesAndALoneHumanNeverMark)
{
    NemesisRig r;
    r.a.raceData.teamIndex = r.b.raceData.teamIndex = 1;
    for (int i = 0; i < 4; ++i)
        r.hit(r.a, r.b);
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));

    NemesisSystem lone;
    lone.powerupLimit = 1;
    TestKart human{0, Player::eTypeProfile};
    TestKart computer{1, Player::eTypeAI};
    lone.addPlayer(human.player);
    lone.addPlayer(computer.player); // not tracked
    EXPECT_FALSE(lone.isEnabled());
    lone.onWeaponHit(kRicochet, &computer.kart, &human.kart, 1.0f);
    lone.onOpponentLapped(computer.kart, human.kart);
    EXPECT_EQ(lone.triggersSent, 0u);
    EXPECT_FALSE(lone.isNemesis(human.player, computer.player));
}

TEST(Nemesis, LappingOrALateOvertakeMarksTheOtherDriver)
{
    NemesisRig r;
    r.nemesis.onOpponentLapped(r.a.kart, r.b.kart);
    EXPECT_TRUE(r.nemesis.isNemesis(r.b.player, r.a.player));

    NemesisRig s;
    struct Row {
        float distance;
        bool marks;
    };
    // Three laps of 1000 m: the overtake must come beyond 4 x 1000 - 100.
    const Row rows[] = {{3800.0f, false}, {3950.0f, true}};
    for (const Row& row : rows) {
        NemesisRig t;
        t.b.kart.trackProgress.lapCount = 3;
        t.a.kart.trackProgress.lapCount = 3;
        t.a.kart.trackProgress.totalDistance = row.distance;
        t.nemesis.onOvertake(t.a.kart, t.b.kart, 1000.0f, 3);
        EXPECT_EQ(t.nemesis.isNemesis(t.b.player, t.a.player), row.marks) << row.distance;
    }
}

TEST(Nemesis, ALeavingPlayerIsForgotten)
{
    NemesisRig r;
    r.nemesis.onOpponentLapped(r.a.kart, r.b.kart);
    r.nemesis.removePlayer(r.a.player);
    EXPECT_FALSE(r.nemesis.isEnabled());
    EXPECT_FALSE(r.nemesis.isNemesis(r.b.player, r.a.player));
}

} // namespace
