// The pack manager: the race and gap orderings, a driver far ahead of its player held back by
// another computer driver's attack (never the leader's), a driver far behind pushed to attack the
// kart ahead or boost, and the protections of humans (hit limit, last quarter) and of computer
// drivers (a declined attack).
#include "ai/AIPackManager.h"
#include "ai/AIPowerupUsage.h"
#include "ai/AIValues.h"
#include "gameplay/powerups/PowerupType.h"
#include "runtime/source/gameplay/AIProjectTuning.h"

#include <gtest/gtest.h>

using namespace game;

namespace {

constexpr float kPackTrackLength = 1000.0f; // the main spline; a race of 3 laps
constexpr uint32_t kPackLaps = 3;
constexpr int32_t kPackNoEntry = -2;

// Slot 0 a local player, every other slot an active computer driver; distances given per slot.
struct PackRig : aitest::ProjectAITuning {
    PackRig()
    {
        values.load();
        pack.setValues(&values);
        pack.seedRandom(1);
        pack.setTrackLength(kPackTrackLength);
        pack.reset(kPackLaps, false);
        for (uint32_t i = 0; i < AIPackManager::kKarts; ++i)
            in[i] = AIPackKartInput{0.0f, false, false, i != 0, -1, i == 0, 0, 0.0f};
    }
    void place(uint32_t kart, float distance, int32_t focus = -1)
    {
        in[kart].raceDistance = distance;
        in[kart].focusPlayer = focus;
    }
    void give(uint32_t kart, uint32_t kind) { usage.onPowerupReceived(kart, kind); }
    void frame(double dt = 1.0 / 60.0)
    {
        pack.updateHitWindow(dt);
        pack.update(in, usage, dt);
        pack.applyBanding(in, usage);
    }
    // The named target of the kart's entry; kPackNoEntry without one, -1 when not forced.
    int32_t forcedTarget(uint32_t kart) const
    {
        const AIPowerupUsage::Entry* entry = usage.find(kart);
        if (entry == nullptr)
            return kPackNoEntry;
        return entry->level >= entry->threshold ? entry->target : int32_t(-1);
    }
    bool forced(uint32_t kart) const
    {
        const AIPowerupUsage::Entry* entry = usage.find(kart);
        return entry != nullptr && entry->level >= entry->threshold;
    }

    AIPackManagerValues values;
    AIPackManager pack;
    AIPowerupUsage usage; // no tuning: starting level 0, threshold 50
    AIPackKartInput in[AIPackManager::kKarts];
};

} // namespace

TEST(AIPackManager, TheOrderingsPutTheLeaderAndTheLargestGapFirstAndTiesTheLargerIndex)
{
    PackRig p;
    const float distances[12] = {1000, 1010, 990, 1010, 500, 0, 0, 1200, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 12; ++i)
        p.place(i, distances[i], i == 0 ? -1 : 0);
    p.frame();
    const uint32_t race[12] = {7, 3, 1, 0, 2, 4, 11, 10, 9, 8, 6, 5};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(p.pack.raceOrderAt(i), race[i]) << i;
        EXPECT_EQ(p.pack.positionOf(race[i]), i);
    }
    // Gaps: 11, 10, 9, 8, 6, 5 at 1000; 4 at 500; 7 at -200; 1 and 3 at -10; 2 at 10; 0 none.
    const uint32_t gap[12] = {11, 10, 9, 8, 6, 5, 4, 7, 3, 2, 1, 0};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(p.pack.gapOrderAt(i), gap[i]) << i;
    EXPECT_FLOAT_EQ(p.pack.stateOf(7).focusGap, -200.0f);
    EXPECT_FLOAT_EQ(p.pack.stateOf(7).focusDistance, 1000.0f);
    EXPECT_FLOAT_EQ(p.pack.stateOf(0).focusGap, 0.0f) << "the player itself has no focus";

    const struct {
        float distance;
        float progress;
    } progress[] = {{0.0f, 0.0f}, {1000.0f, 0.0f}, {2500.0f, 0.5f}, {4000.0f, 1.0f}, {9000.0f, 1.0f}};
    for (const auto& c : progress)
        EXPECT_FLOAT_EQ(p.pack.raceProgressOfDistance(c.distance), c.progress) << c.distance;
}

TEST(AIPackManager, ADriverFarAheadOfItsPlayerIsAttackedButNeverAtTheLeadersAsking)
{
    // Player 0 at 1000; driver 5 at 1200, 200 m ahead of it (forward band 150). The leader 7 and
    // kart 3 just behind it carry no focus, so nothing bands them.
    struct Case {
        const char* name;
        uint32_t leaderKind, thirdKind, behindKind;
        int32_t leader, third, behind; // the forced target of 7, 3 and 9
    } cases[] = {
        {"the leader's trap is never used", kPowerupBalloon, kPowerupKers, kPowerupRicochetProjectile, -1, -1, 5},
        {"a trap ahead of it goes first", kPowerupBalloon, kPowerupBalloon, kPowerupRicochetProjectile, -1, 5, -1},
        {"a projectile ahead of it is not aimed back", kPowerupRicochetProjectile, kPowerupRicochetProjectile,
         kPowerupKers, -1, -1, -1},
    };
    for (const Case& c : cases) {
        PackRig p;
        p.place(0, 1000.0f);
        p.place(5, 1200.0f, 0);
        p.place(7, 1400.0f);
        p.place(3, 1300.0f);
        p.place(9, 900.0f);
        p.give(7, c.leaderKind);
        p.give(3, c.thirdKind);
        p.give(9, c.behindKind);
        p.frame();
        EXPECT_EQ(p.forcedTarget(7), c.leader) << c.name;
        EXPECT_EQ(p.forcedTarget(3), c.third) << c.name;
        EXPECT_EQ(p.forcedTarget(9), c.behind) << c.name;
    }
}

TEST(AIPackManager, ADriverFarBehindAttacksTheKartAheadOrBoostsUnlessThatKartIsProtected)
{
    // Driver 4 behind player 0, by more than the rear band (100), directly behind the kart ahead.
    enum Ahead { kHuman, kComputer };
    struct Case {
        const char* name;
        uint32_t kind;
        Ahead ahead;
        uint32_t hits;        // on the human ahead
        float playerDistance; // 1000 + progress × 3000
        float lobt;           // the computer ahead declines at this chance
        int32_t target;       // forced target of 4; -1 a boost, -3 not forced
    } cases[] = {
        {"the human ahead", kPowerupRicochetProjectile, kHuman, 0, 1500.0f, 0.0f, 0},
        {"a human hit up to the limit", kPowerupRicochetProjectile, kHuman, 3, 1500.0f, 0.0f, -3},
        {"a human hit below the limit", kPowerupRicochetProjectile, kHuman, 2, 1500.0f, 0.0f, 0},
        {"a human in the last quarter", kPowerupRicochetProjectile, kHuman, 0, 3250.0f, 0.0f, -3},
        {"a human just before it", kPowerupRicochetProjectile, kHuman, 0, 3249.0f, 0.0f, 0},
        {"the computer ahead", kPowerupRicochetProjectile, kComputer, 0, 1500.0f, 0.0f, 6},
        {"the computer ahead declines", kPowerupRicochetProjectile, kComputer, 0, 1500.0f, 1.0f, -3},
        {"a boost", kPowerupKers, kHuman, 0, 3900.0f, 0.0f, -1},
        {"a trap is not used to push", kPowerupBalloon, kHuman, 0, 1500.0f, 0.0f, -3},
    };
    for (const Case& c : cases) {
        PackRig p;
        p.place(0, c.playerDistance);
        p.place(4, c.playerDistance - 150.0f, 0);
        if (c.ahead == kComputer)
            p.place(6, c.playerDistance - 50.0f);
        p.in[6].lobtChance = c.lobt;
        p.frame(); // the hit window starts
        for (uint32_t h = 0; h < c.hits; ++h)
            p.pack.onKartHit(0);
        p.give(4, c.kind);
        p.frame();
        if (c.target == -3) {
            EXPECT_FALSE(p.forced(4)) << c.name;
        } else {
            EXPECT_EQ(p.forcedTarget(4), c.target) << c.name;
            EXPECT_DOUBLE_EQ(p.pack.stateOf(4).useCooldown, AIPackManager::kUseCooldown) << c.name;
        }
        if (c.lobt > 0.0f) {
            EXPECT_DOUBLE_EQ(p.pack.stateOf(6).targetCooldown, AIPackManager::kTargetCooldown) << c.name;
        }
    }
}

TEST(AIPackManager, TheHitLimitAndTheDeclineHoldUntilTheirWindowsEnd)
{
    PackRig p;
    p.place(0, 1500.0f);
    p.place(4, 1400.0f, 0);
    p.frame(1.0); // the first frame starts the hit window (20 s)
    for (int h = 0; h < 3; ++h)
        p.pack.onKartHit(0);
    p.give(4, kPowerupRicochetProjectile);
    p.frame(1.0);
    EXPECT_FALSE(p.forced(4)) << "hit three times in this window";
    for (int s = 0; s < 18; ++s)
        p.frame(1.0);
    EXPECT_FALSE(p.forced(4)) << "19 s into the window";
    p.frame(1.0);
    EXPECT_EQ(p.forcedTarget(4), 0) << "the window restarted: the hits are forgotten";

    // A declined attack protects the computer driver for 5 s, whatever the later draws.
    PackRig q;
    q.place(0, 1500.0f);
    q.place(4, 1400.0f, 0);
    q.place(6, 1450.0f);
    q.in[6].lobtChance = 1.0f;
    q.give(4, kPowerupRicochetProjectile);
    q.frame(1.0);
    EXPECT_FALSE(q.forced(4));
    q.in[6].lobtChance = 0.0f;
    for (int s = 0; s < 4; ++s) {
        q.frame(1.0);
        EXPECT_FALSE(q.forced(4)) << s;
    }
    q.frame(1.0);
    EXPECT_EQ(q.forcedTarget(4), 6);
}

TEST(AIPackManager, AFinishedDriverUsesItsBoostAtOnceAndAForcedUseWaitsTwentySeconds)
{
    PackRig p;
    p.place(0, 1000.0f);
    p.place(8, 1000.0f, 0); // level with its player
    p.in[8].finished = true;
    p.give(8, kPowerupKers);
    p.frame();
    EXPECT_EQ(p.forcedTarget(8), -1);
    EXPECT_TRUE(p.forced(8));

    p.usage.find(8)->level = 0.0f;
    p.frame(10.0);
    EXPECT_FALSE(p.forced(8)) << "10 s after the first push";
    p.frame(10.0);
    EXPECT_TRUE(p.forced(8)) << "20 s after it";
}

// The per-player pass: a driver's factor from its distance against its player's, the player
// 200 m behind the point it is measured from; easing off far ahead, catching up behind.
TEST(AIPackManager, ThePerPlayerBandFactorEasesOffFarAheadAndCatchesUpBehind)
{
    struct Case {
        float gap; // driver's distance - player's
        float factor;
    } const cases[] = {
        {200.0f, 0.0f},                    // at the measuring point
        {230.0f, 0.0f},                    // within the dead zone
        {170.0f, 0.0f},
        {260.0f, 0.1f},                    // a little ahead: -0.08 becomes a nudge on
        {400.0f, 0.0f},                    // a middle lead: -0.46 leaves the speed alone
        {600.0f, -1.0f},                   // the reach
        {5000.0f, -1.0f},                  // clamped to the reach
        {100.0f, 70.0f / 370.0f},          // behind: the share itself
        {0.0f, 1.0f},                      // 0.46 behind becomes full catch-up
        {-200.0f, 1.0f},                   // far behind: full catch-up
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AIPackManager::bandFactorOf(1000.0f + c.gap, 1000.0f), c.factor, 1e-5f) << c.gap;
}

TEST(AIPackManager, ThePerPlayerPassBandsOnlyAPlayerThatTwoDriversFocus)
{
    PackRig rig;
    EXPECT_FALSE(rig.pack.perPlayerBanding) << "off at the race start";
    rig.pack.perPlayerBanding = true;
    rig.pack.reset(kPackLaps, false);
    EXPECT_FALSE(rig.pack.perPlayerBanding) << "a reset turns it off";
    rig.place(0, 1000.0f);
    rig.in[5].localProfile = true; // a second local player, its driver inactive
    rig.in[5].driverActive = false;
    rig.place(5, 1000.0f);
    rig.place(1, 800.0f, 0);  // far behind player 0
    rig.place(2, 2000.0f, 0); // far ahead of it
    rig.place(3, 800.0f, 5);  // the only driver on player 5
    rig.place(4, 800.0f);     // no focus
    rig.in[6].driverActive = false;
    rig.place(6, 800.0f, 0); // focused but not driven
    float factors[AIPackManager::kKarts];
    for (float& f : factors)
        f = 9.0f;
    rig.pack.applyPerPlayerBanding(rig.in, factors);
    const float expected[AIPackManager::kKarts] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < AIPackManager::kKarts; ++i)
        EXPECT_EQ(factors[i], expected[i]) << "slot " << i;
}
