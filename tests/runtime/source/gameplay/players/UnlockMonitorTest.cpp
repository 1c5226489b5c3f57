// The monitor's entry memory (ageing, refresh, any-player entries, replacement when full, the
// deferred clear), its parameter texts, and the rules' satisfaction, counters and arming.
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include <gtest/gtest.h>

using namespace game;
using namespace unlocktest;

namespace {

// The world must stay declared before the monitor: members are built in declaration order, and the
// constructor hands the world's system and pool to the monitor.
struct UnlockMonitorFixture : ::testing::Test {
    UnlockMonitorFixture() : monitor(world.system, world.pool) {}
    UnlockWorld world;
    BareMonitor monitor;
};

} // namespace

TEST_F(UnlockMonitorFixture, EntryMemory)
{
    // A window of 65535 means nothing ages, so a minimum hold is never reached.
    monitor.window = UnlockMonitor::kNeverExpires;
    // Update takes seconds while window, hold, age and remaining time count milliseconds. The ten
    // seconds below would be an age of 10000, far past this hold of 100, yet the age stays 0, so
    // the entry is stored but never counted.
    monitor.minimumHold = 100;
    monitor.mark(0, true, 3);
    monitor.update(10.0f);
    EXPECT_EQ(monitor.countEntries(0), 0u) << "a never-ageing entry never reaches its hold";
    EXPECT_EQ(monitor.entryAt(0)->age, 0u);

    // The same (player, value) refreshes the remaining time and keeps the age.
    BareMonitor held(world.system, world.pool);
    // With a window of 1000 and a hold of 250, the 0.3 s step leaves 700 remaining and an age of
    // 300. The age has passed the hold, so the entry already counts when it is marked again.
    held.window = 1000;
    held.minimumHold = 250;
    held.mark(1, true, 5);
    held.update(0.3f);
    EXPECT_EQ(held.entryAt(0)->remaining, 700u);
    // Only the remaining time goes back to 1000. If the age restarted too, it would be 0, below
    // the hold of 250, and a condition that is reported repeatedly could never be satisfied.
    held.mark(1, true, 5);
    EXPECT_EQ(held.entryCount(), 1u);
    EXPECT_EQ(held.entryAt(0)->remaining, 1000u);
    EXPECT_EQ(held.entryAt(0)->age, 300u) << "a held condition keeps its age and goes on counting";
    EXPECT_EQ(held.countEntries(1), 1u);
    // The 1.5 s step is longer than the 1000 ms left. The entry stops counting at once but still
    // takes up its place in the memory, and the following update drops it even though no time
    // passes in it.
    held.update(1.5f);
    EXPECT_EQ(held.countEntries(1), 0u) << "expired";
    held.update(0.0f);
    EXPECT_EQ(held.entryCount(), 0u) << "dropped at the next ageing";
}

TEST_F(UnlockMonitorFixture, AnyPlayerEntryCountsForAllAndSurvivesClears)
{
    monitor.window = 5000;
    monitor.mark(UnlockMonitor::kAnyPlayer, true, UnlockMonitor::kAnyValue);
    monitor.mark(4, true, 2);
    // The bound is "at least one" because player 4 holds two entries here, its own and the
    // any-player one. The other eleven have just the any-player entry.
    for (uint32_t p = 0; p < 12; ++p)
        EXPECT_GE(monitor.countEntries(p), 1u) << p;
    monitor.clearPlayer(4, true, nullptr, 0);
    monitor.clearPlayer(7, true, nullptr, 0);
    EXPECT_EQ(monitor.countEntries(4), 1u) << "only the player's own entry went";
    // Neither player 9 nor value 6 was ever marked, so the match can come only from the entry
    // stored with both wildcards, which also outlived the two clears.
    EXPECT_TRUE(monitor.hasEntry(9, 6)) << "any value matches";
}

TEST_F(UnlockMonitorFixture, FullMemoryReplacesTheEntryClosestToExpiry)
{
    monitor.window = 1000;
    monitor.mark(0, true, 0);
    // The first entry is down to 900 ms while those marked below start with the full 1000. Without
    // this step all would tie, and the test could not tell which entry must give way.
    monitor.update(0.1f); // the first entry now has least time left
    // Each n gives a different pair of player and value: n = 1 is (1, 1), n = 12 is (0, 2), n = 13
    // is (1, 2). Values start at 1, so no pair equals the first entry (0, 0), and nothing is
    // refreshed in place of filling a new place.
    for (uint32_t n = 1; n < UnlockMonitor::kCapacity; ++n)
        monitor.mark(n % 12, true, int32_t(n / 12) + 1);
    ASSERT_EQ(monitor.entryCount(), UnlockMonitor::kCapacity);
    monitor.mark(11, true, 30); // the 97th
    EXPECT_EQ(monitor.entryCount(), UnlockMonitor::kCapacity);
    EXPECT_FALSE(monitor.hasEntry(0, 0));
    EXPECT_TRUE(monitor.hasEntry(11, 30));
}

TEST(UnlockMonitorParameters, TextsGiveValueAndDirection)
{
    struct Case {
        const char* text;
        int32_t value;
        int32_t direction;
    };
    // A leading sign sets the direction, and the number may itself be negative, as in "<-3".
    // Reading stops at the first character that is no digit, so "12ab" gives 12. A sign without a
    // number falls back to 0 and 0, and a number too large for 32 bits stops at the largest value.
    const Case cases[] = {
        {">5", 5, 1}, {"<2", 2, -1}, {"3", 3, 0}, {">", 0, 0},   {"", 0, 0},  {"x", 0, 0},
        {"-1", -1, 0}, {"<-3", -3, -1}, {"12ab", 12, 0}, {nullptr, 0, 0}, {"99999999999", 2147483647, 0},
    };
    for (const Case& c : cases) {
        // No case expects 77, so an output that the parser left unwritten would fail the
        // comparison, also for null and unreadable text.
        int32_t value = 77;
        int32_t direction = 77;
        UnlockMonitor::parseParameter(c.text, &value, &direction);
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "(null)");
        EXPECT_EQ(direction, c.direction) << (c.text ? c.text : "(null)");
    }
}

TEST_F(UnlockMonitorFixture, DeferredClearIgnoresThePlayerUntilAWithdrawal)
{
    monitor.setDeferredClear(true);
    monitor.window = 5000;
    monitor.mark(2, true, 1);
    // In deferred mode this clear leaves the player pending, and marks for that player have no
    // effect until the pending state ends.
    monitor.clearPlayer(2, false, nullptr, 0); // a rule consumed player 2's entries
    EXPECT_TRUE(monitor.isClearPending(2));
    monitor.mark(2, true, 3);
    EXPECT_FALSE(monitor.hasEntry(2, 3)) << "new events of a pending player are ignored";
    monitor.mark(5, true, 3);
    EXPECT_TRUE(monitor.hasEntry(5, 3)) << "other players go on";
    // Ten seconds exceed the 5000 ms window, and the empty update after it drops what has expired.
    // Player 2 then has no live entry, yet stays pending, because a withdrawing event is needed to
    // end that state.
    monitor.update(10.0f); // expiry alone does not end the pending state
    monitor.update(0.0f);
    EXPECT_TRUE(monitor.isClearPending(2));
    monitor.mark(2, false, 1); // the withdrawing event: nothing counted is left
    EXPECT_FALSE(monitor.isClearPending(2));
    monitor.mark(2, true, 3);
    EXPECT_TRUE(monitor.hasEntry(2, 3));
}

// ---- Rules.

namespace {

// The rules are declared last and so destroyed first, while the world whose pool and system they
// were given still exists.
struct UnlockRuleFixture : ::testing::Test {
    UnlockRuleFixture()
    {
        world.listPlayers(4);
        world.system.setAchievementSystem(&achievements);
    }
    // Builds a rule with the given number of monitors, each with a 5 s window and no minimum hold,
    // so that a mark counts at once. The rule comes back armed for mode 0. The reference stays
    // valid when further rules are made, because the vector holds pointers and growing it does not
    // move the rules. The check inside is an EXPECT because a fatal assertion needs a function
    // returning void.
    template <class Rule>
    Rule& make(uint32_t monitors)
    {
        Rule* rule = new Rule(world.pool, world.system);
        rules.emplace_back(rule);
        const char* const texts[3] = {"", "", ""};
        for (uint32_t i = 0; i < monitors; ++i)
            EXPECT_EQ(rule->addMonitor(&BareMonitor::create, texts, 5.0f, 0.0f), qevo::QE_OK);
        // The mask has to be set before arming, since arming compares the race mode with it.
        // Condition 0 allows every mode.
        rule->raceModeMask = unlockRaceModeMask(0);
        rule->armForRace(0);
        return *rule;
    }
    UnlockWorld world;
    AchievementSystem achievements;
    std::vector<std::unique_ptr<UnlockRule>> rules;
};

} // namespace

TEST_F(UnlockRuleFixture, CounterAwardsOnTheThirdSatisfactionAndRestarts)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(1);
    rule.requiredCount = 3;
    // The second round shows that the count really starts again from 0: it needs three more
    // satisfactions, not one.
    for (int round = 0; round < 2; ++round) {
        for (int n = 1; n <= 3; ++n) {
            rule.getMonitor(0)->mark(1, true, 31);
            EXPECT_EQ(rule.evaluate(1), n == 3 ? UnlockRule::eEarned : UnlockRule::eNotEarned) << round << " " << n;
            // Evaluating again without a new mark must not raise the counter, or a single event
            // would be counted in every evaluation while its entry lives.
            EXPECT_EQ(rule.evaluate(1), UnlockRule::eNotEarned) << "the entry was consumed";
        }
        rule.setPlayerState(1, false, false, true, nullptr, 0); // what the system does after the award
        EXPECT_EQ(rule.counter[1], 0u);
    }
}

TEST_F(UnlockRuleFixture, OnceBadgesAwardOncePerRace)
{
    for (bool once : {true, false}) {
        // Each pass makes its own rule, so the spent state of the once rule cannot leak into the
        // repeatable one.
        BadgeUnlockRule& rule = make<BadgeUnlockRule>(1);
        rule.once = once;
        rule.getMonitor(0)->mark(0, true, 31);
        ASSERT_EQ(rule.evaluate(0), UnlockRule::eEarned);
        rule.setPlayerState(0, false, false, true, nullptr, 0);
        // The condition is met again after the award, so the result below depends only on whether
        // the rule was armed again: the once rule refuses, the other awards a second time.
        rule.getMonitor(0)->mark(0, true, 31);
        EXPECT_EQ(rule.evaluate(0), once ? UnlockRule::eNotEarned : UnlockRule::eEarned) << once;
        rule.armForRace(0); // the next race arms it again
        rule.getMonitor(0)->mark(0, true, 31);
        EXPECT_EQ(rule.evaluate(0), UnlockRule::eEarned) << once;
    }
}

TEST_F(UnlockRuleFixture, SharingKeepsTheCommonValueAsTarget)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(2);
    rule.sharing = true;
    rule.notify = true;
    // Monitor 0 now holds 4 and 7, monitor 1 holds 9. Both have an entry for the player, which
    // would satisfy a rule without sharing, but no value occurs in both. Adding 7 to monitor 1
    // makes 7 the common value and the target.
    rule.getMonitor(0)->mark(2, true, 4);
    rule.getMonitor(0)->mark(2, true, 7);
    rule.getMonitor(1)->mark(2, true, 9);
    EXPECT_EQ(rule.evaluate(2), UnlockRule::eNotEarned) << "nothing in common";
    rule.getMonitor(1)->mark(2, true, 7);
    EXPECT_EQ(rule.evaluate(2), UnlockRule::eEarned);
    EXPECT_EQ(rule.target, 7);
    EXPECT_TRUE(rule.getMonitor(0)->hasEntry(2, 4)) << "only the shared value was consumed";
    EXPECT_FALSE(rule.getMonitor(0)->hasEntry(2, 7));
}

TEST_F(UnlockRuleFixture, NotifyWithoutSharingTakesTheLastOpponent)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(2);
    rule.notify = true;
    rule.getMonitor(0)->mark(3, true, 5);
    rule.getMonitor(1)->mark(3, true, 3); // the player's own id is not a target
    // This is the latest mark, yet 31 does not become the target. Of the values 5, 3 and 31, only
    // 5 is taken as an opponent.
    rule.getMonitor(1)->mark(3, true, 31);
    EXPECT_EQ(rule.evaluate(3), UnlockRule::eEarned);
    EXPECT_EQ(rule.target, 5);
}

TEST_F(UnlockRuleFixture, AllCounterBuildsOverSeveralRaces)
{
    AchievementUnlockRule& rule = make<AchievementUnlockRule>(1);
    rule.achievement = 2;
    rule.allMask = 7; // `_all_counter` 3
    // Each value marked is a bit number, gathered in the profile across races: 4 after the first
    // race, 5 after the second, still 5 when bit 2 repeats, and 7 after the fourth. Only then does
    // the progress equal the mask and the rule award.
    const int32_t bits[] = {2, 0, 2, 1};
    for (uint32_t race = 0; race < 4; ++race) {
        rule.armForRace(0);
        rule.getMonitor(0)->mark(0, true, bits[race]);
        EXPECT_EQ(rule.evaluate(0), race == 3 ? UnlockRule::eEarned : UnlockRule::eNotEarned) << race;
        // Without this, the mark of one race could still be live in the next and be counted there
        // again.
        rule.clearAllEntries();
    }
    EXPECT_EQ(world.system.getProfileStore().achievementProgress(world.players[0], 2), 7u);
}

TEST(UnlockRaceModeMask, ConditionsArmTheirModes)
{
    struct Case {
        int32_t condition;
        uint32_t mask;
    };
    // Bit n of the mask stands for race mode n. Condition 1 covers modes 0 to 7 (255), condition 2
    // only mode 8 (256), and the others one mode each, not in numerical order: condition 3 is mode
    // 1, condition 7 is mode 0. Condition -1 allows none, while 0 and the unlisted 11 allow all.
    const Case cases[] = {{1, 255u}, {2, 256u}, {3, 2u}, {4, 4u}, {5, 64u}, {6, 128u}, {7, 1u},
                          {8, 32u},  {9, 8u},   {10, 16u}, {-1, 0u}, {0, 0xFFFFFFFFu}, {11, 0xFFFFFFFFu}};
    for (const Case& c : cases)
        EXPECT_EQ(unlockRaceModeMask(c.condition), c.mask) << c.condition;
}

TEST_F(UnlockRuleFixture, RaceModeDecidesArming)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(1);
    struct Case {
        int32_t condition;
        int32_t mode;
        bool armed;
    };
    const Case cases[] = {{2, 8, true}, {2, 0, false}, {0, 3, true}, {0, 8, true}, {-1, 0, false}, {-1, 8, false}};
    // The same rule is armed repeatedly, so arming for an excluded mode must also clear the armed
    // state left by the case before.
    for (const Case& c : cases) {
        rule.raceModeMask = unlockRaceModeMask(c.condition);
        rule.armForRace(c.mode);
        EXPECT_EQ(rule.isArmed(0), c.armed) << c.condition << " in mode " << c.mode;
    }
}

TEST_F(UnlockRuleFixture, RuleWithoutMonitorsIsSatisfiedAtOnce)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(0);
    EXPECT_EQ(rule.evaluate(0), UnlockRule::eEarned);
}

TEST_F(UnlockRuleFixture, LongTimersAreClampedToTheEntryFields)
{
    BadgeUnlockRule& rule = make<BadgeUnlockRule>(0);
    const char* const texts[3] = {"", "", ""};
    // The times are given in seconds and kept as milliseconds: 70 s and 66 s would be 70000 and
    // 66000, so both stop at 65535. As a window that is also the never-ageing value, which a
    // negative time, as in the next monitor, gives directly.
    ASSERT_EQ(rule.addMonitor(&BareMonitor::create, texts, 70.0f, 66.0f), qevo::QE_OK);
    ASSERT_EQ(rule.addMonitor(&BareMonitor::create, texts, -1.0f, 0.25f), qevo::QE_OK);
    EXPECT_EQ(rule.getMonitor(0)->window, 65535u);
    EXPECT_EQ(rule.getMonitor(0)->minimumHold, 65535u);
    EXPECT_EQ(rule.getMonitor(1)->window, UnlockMonitor::kNeverExpires);
    EXPECT_EQ(rule.getMonitor(1)->minimumHold, 250u);
}
