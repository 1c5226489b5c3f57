// The definitions loader over "unlocks.*" game values, the ten-slice evaluation, awards and their
// messages, the race flow, the player list and the badge titles.
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include "game_event_structure/ProfileComponents.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/module/KartMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace game;
using namespace unlocktest;

namespace {

// Badge records "b0" .. "b<n-1>" and the three special records.
std::string badgeCollection(uint32_t n)
{
    // The special badges follow the n plain ones and so get the indices n and n + 1. In the
    // achievements the special record comes after a0 to a3, at index 4. Tests rely on this order
    // when they compare indices.
    std::string t = "collection unlocks.unlockables.Badge Badge\n";
    for (uint32_t i = 0; i < n; ++i)
        t += "  record b" + std::to_string(i) + "\n  end\n";
    t += "  record \"Know-how\"\n  end\n  record \"Gift of Giving\"\n  end\nend\n";
    t += "collection unlocks.unlockables.Achievements Achievement\n";
    for (uint32_t i = 0; i < 4; ++i)
        t += "  record a" + std::to_string(i) + "\n  end\n";
    t += "  record \"They see you Rollin\"\n  end\nend\n";
    return t;
}

// A badge rule record: its badge and extra lines (fields of the record).
std::string badgeRule(const std::string& badge, const std::string& extra = "")
{
    // Every rule record has the same name, so the loader has to tell them apart by position.
    return "  record c\n    _unlock_badge string \"" + badge + "\"\n" + extra + "  end\n";
}

std::string honkMonitor()
{
    // The timer is in seconds, so it becomes a window of 5000 ms.
    return "    _monitor_1 string \"Honk Horn\"\n    _timer_1 float 5\n";
}

// 25 badge rules (each on "Honk Horn") and 12 achievement rules.
std::string standardRules()
{
    // Rule i awards badge i, which lets tests read a badge index as a rule index. The twelve
    // achievement rules share four achievements and have no monitors, so they are satisfied as
    // soon as they are evaluated.
    std::string t = badgeCollection(25) + "collection unlocks.unlock_conditions Condition\n";
    for (uint32_t i = 0; i < 25; ++i)
        t += badgeRule("b" + std::to_string(i), honkMonitor());
    t += "end\ncollection unlocks.achievements_conditions Achievement_Condition\n";
    for (uint32_t i = 0; i < 12; ++i)
        t += "  record c\n    _achievement_unlock string a" + std::to_string(i % 4) + "\n  end\n";
    return t + "end\n";
}

// Loads completely during construction. Tests that watch the loading itself start from a plain
// UnlockWorld instead.
struct Loaded : UnlockWorld {
    explicit Loaded(const std::string& tuning) : UnlockWorld(tuning) { load(); }
};

// Sends the horn message for one kart. Every standard badge rule listens for it, so a single call
// gives all 25 of them an entry.
void honk(UnlockWorld& w, uint32_t kart)
{
    game::KartMessage m = {{0, 0}, w.kart(kart)};
    w.send(m, "HONKHORN");
}

} // namespace

// ---- Loader.

TEST(UnlockLoader, BuildsRulesAndSliceSize)
{
    Loaded w(standardRules());
    EXPECT_EQ(w.system.getBadgeRuleCount(), 25u);
    EXPECT_EQ(w.system.getAchievementRuleCount(), 12u);
    // Three rules in each of the ten slices reach all 25 badge rules, while two would reach only
    // 20.
    EXPECT_EQ(w.system.getSliceSize(), 3u);
    // The 25 plain badges take the indices 0 to 24, so the two special ones are 25 and 26.
    EXPECT_EQ(w.system.getKnowHowBadge(), 25);
    EXPECT_EQ(w.system.getGiftOfGivingBadge(), 26);
    EXPECT_EQ(w.system.getBadgeCollectorAchievement(), 4);
    EXPECT_EQ(w.system.getBadgeRule(3)->badge, 3);
    EXPECT_EQ(w.system.getBadgeRule(3)->getMonitor(0)->window, 5000u);
}

TEST(UnlockLoader, LoadsOneRecordPerFrame)
{
    UnlockWorld w(standardRules());
    // This only starts the loading, and the updates carry it on one record at a time. After ten
    // frames 15 badge records and all the achievement records are still to come, so the system is
    // not loaded yet.
    w.system.onGameValuesChanged();
    for (int frame = 0; frame < 10; ++frame)
        w.system.update(1.0f / 60.0f);
    EXPECT_EQ(w.system.getBadgeRuleCount(), 10u);
    EXPECT_FALSE(w.system.isLoaded());
}

TEST(UnlockLoader, SkipsAndCountsRecords)
{
    std::string t = badgeCollection(2) + "collection unlocks.unlock_conditions Condition\n";
    t += badgeRule("b0", "    _racemode_condition int -1\n"); // creates nothing, not counted
    t += badgeRule("nowhere");                                 // counted, creates nothing
    t += badgeRule("");                                        // counted, creates nothing
    // The first monitor's kind is unknown and there is no second, but the third is still read, so
    // a gap in the numbering does not end the search for monitors.
    t += badgeRule("b1", "    _monitor_1 string \"No Such Kind\"\n    _monitor_3 string \"Honk Horn\"\n");
    t += "end\ncollection unlocks.achievements_conditions Achievement_Condition\n";
    t += "  record c\n    _achievement_unlock string a1\n    _all_counter int 3\n  end\n";
    t += "  record c\n    _achievement_unlock string a1\n    _all_counter int 3\n    _all_mask int 5\n  end\n";
    t += "  record c\n    _achievement_unlock string missing\n  end\n";
    t += "  record c\n    _achievement_unlock string a2\n    _racemode_condition int -1\n  end\n";
    t += "end\ncollection unlocks.badge_titles BadgeTitle\n  record t\n    badge_0 string \"\"\n    badge_1 string b1\n"
         "    significance_1 int 4\n    badge_2 string nope\n  end\nend\n";
    Loaded w(t);
    // Only the record with race mode condition -1 is left out of the count of four. The other
    // three are counted even though just the one for b1 becomes a rule.
    EXPECT_EQ(w.system.getActiveBadgeRuleCount(), 3u);
    ASSERT_EQ(w.system.getBadgeRuleCount(), 1u);
    EXPECT_EQ(w.system.getBadgeRule(0)->monitorCount(), 1u) << "an unknown kind adds no monitor";
    ASSERT_EQ(w.system.getAchievementRuleCount(), 3u) << "a -1 achievement rule is kept, never armed";
    // A counter of 3 becomes a mask of three low bits, (1 << 3) - 1 = 7. Where the record also has
    // a mask of its own, as in the next rule with 5, that mask takes precedence.
    EXPECT_EQ(w.system.getAchievementRule(0)->allMask, 7u);
    EXPECT_EQ(w.system.getAchievementRule(1)->allMask, 5u);
    EXPECT_EQ(w.system.getAchievementRule(2)->raceModeMask, 0u);
    ASSERT_EQ(w.system.getTitleCount(), 1u);
    // Only badge_1 names a known badge. Its pair moves to position 0 together with its
    // significance of 4, so the kept pairs are packed without gaps.
    EXPECT_EQ(w.system.getTitle(0)->pairCount, 1u);
    EXPECT_EQ(w.system.getTitle(0)->badge[0], 1);
    EXPECT_EQ(w.system.getTitle(0)->significance[0], 4);
}

TEST(UnlockLoader, MalformedCountsAndValues)
{
    // Damaged values: counts absent, negative or absurd, fields of the wrong kind.
    struct Case {
        const char* name;
        std::string tuning;
        uint32_t badgeRules;
    };
    // Only the last case has a usable badge, so it still becomes a rule although its counter,
    // timer and monitor have the wrong kinds. The two bare counts have no records behind them and
    // must yield no rules.
    const Case cases[] = {
        {"nothing at all", "", 0},
        {"negative count", badgeCollection(1) + "unlocks.unlock_conditions._Condition_instancecount_ int -5\n", 0},
        {"huge count", badgeCollection(1) + "unlocks.unlock_conditions._Condition_instancecount_ int 2000000000\n", 0},
        {"wrong kinds", badgeCollection(1) + "collection unlocks.unlock_conditions Condition\n  record c\n"
                                             "    _unlock_badge int 3\n    _counter string many\n  end\nend\n", 0},
        {"text counter", badgeCollection(1) + "collection unlocks.unlock_conditions Condition\n  record c\n"
                                              "    _unlock_badge string b0\n    _counter string x\n    _timer_1 string y\n"
                                              "    _monitor_1 int 4\n  end\nend\n", 1},
    };
    for (const Case& c : cases) {
        Loaded w(c.tuning);
        // Loading has to reach its end in every case; a count of two billion must not keep it busy
        // over the following frames.
        EXPECT_TRUE(w.system.isLoaded()) << c.name;
        EXPECT_EQ(w.system.getBadgeRuleCount(), c.badgeRules) << c.name;
    }
}

TEST(UnlockLoader, ReloadGivesEachBadgeOnce)
{
    Loaded w(standardRules());
    // Loading replaces the earlier rules. If it added to them there would be 50, and one honk
    // would give each badge twice.
    w.load(); // the game values changed again
    EXPECT_EQ(w.system.getBadgeRuleCount(), 25u);
    w.listPlayers(1);
    w.system.activateForRace();
    w.system.onRaceStart();
    honk(w, 0);
    // Ten updates visit each of the ten slices once. They take 0.1 s together, well inside the 5 s
    // window, so the single honk is still remembered when the last slice is evaluated.
    for (int frame = 0; frame < 10; ++frame)
        w.system.update(0.01f);
    for (uint32_t b = 0; b < 25; ++b)
        EXPECT_EQ(w.system.unlockCount(UnlockLogEntry::eBadge, &w.players[0], int32_t(b)), 1u) << b;
}

// ---- Unlock system.

TEST(UnlockSystemSlices, TenSlicesOfThree)
{
    Loaded w(standardRules());
    w.listPlayers(1);
    w.system.activateForRace();
    w.system.onRaceStart(); // every slice once; the index is back where it was
    ASSERT_EQ(w.system.getSliceIndex(), 0u);
    // Which badges each frame awards, honking before every frame.
    std::vector<std::vector<int32_t>> awarded;
    for (int frame = 0; frame < 10; ++frame) {
        // Honking every time keeps all the rules satisfiable, so which badges appear in a frame
        // depends on the slice alone.
        honk(w, 0);
        // The log grows at its end, so the entries from this size on are the awards of this frame.
        // The achievement rules, which need no event, were already awarded at the race start and
        // do not appear among them.
        const uint32_t before = w.system.getLogSize();
        w.system.update(0.01f);
        awarded.emplace_back();
        for (uint32_t e = before; e < w.system.getLogSize(); ++e)
            awarded.back().push_back(w.system.getLogEntry(e)->index);
    }
    // The first frame moves the index from 0 to 1: slice 1 (rules 3-5) first; slice 0 comes last.
    EXPECT_EQ(awarded[0], (std::vector<int32_t>{3, 4, 5}));
    // Frame f evaluates slice (f + 1) % 10, which begins at rule 3 * slice. Frame 7 is slice 8,
    // starting at rule 24, the last one; slice 9 would start at 27.
    EXPECT_EQ(awarded[7], (std::vector<int32_t>{24})) << "slice 8 holds rule 24 alone";
    EXPECT_TRUE(awarded[8].empty()) << "slice 9 is empty";
    EXPECT_EQ(awarded[9], (std::vector<int32_t>{0, 1, 2})) << "slice 0 in the frame that moves 9 to 0";
}

TEST(UnlockSystemAwards, ComputerDriverInTotalRacingGetsOnlyTheBusMessage)
{
    Loaded w(standardRules());
    MessageRecorder recorder;
    recorder.listen("AWARDBADGE");
    recorder.listen("OSDAWARDBADGE");
    recorder.start();
    // The kind is set before the award because it decides how far the award goes: for the computer
    // driver the message is sent, but neither the log nor the profile changes.
    w.players[0].setKind(Player::eTypeAI);
    w.system.awardBadge(w.players[0], 3, 12, false);
    EXPECT_EQ(recorder.count("AWARDBADGE"), 1u);
    EXPECT_EQ(recorder.count("OSDAWARDBADGE"), 0u);
    EXPECT_EQ(w.system.getLogSize(), 0u);
    EXPECT_EQ(w.system.getProfileStore().badgeCount(w.players[0], 3), 0u);
    // The size is checked first so that the copy below cannot read past the recorded bytes.
    ASSERT_EQ(recorder.seen[0].bytes.size(), sizeof(AwardBadgeMessage));
    AwardBadgeMessage award;
    std::memcpy(&award, recorder.seen[0].bytes.data(), sizeof(award));
    EXPECT_EQ(award.player, &w.players[0]);
    EXPECT_EQ(award.badge, 3);
    EXPECT_EQ(award.target, 12);

    // A local profile: the profile, the log and, while the HUD shows, the on-screen badge.
    w.system.awardBadge(w.players[1], 3, 5, true);
    w.system.awardBadge(w.players[1], 3, 5, true);
    EXPECT_EQ(w.system.getProfileStore().badgeCount(w.players[1], 3), 2u);
    EXPECT_EQ(w.system.unlockCount(UnlockLogEntry::eBadge, &w.players[1], 3), 2u);
    // Both awards reached the screen. The on-screen message is sent after the general award
    // message, which is why the last recorded message can be read as one below.
    ASSERT_EQ(recorder.count("OSDAWARDBADGE"), 2u);
    OsdAwardBadgeMessage osd;
    std::memcpy(&osd, recorder.seen.back().bytes.data(), sizeof(osd));
    EXPECT_EQ(osd.localIndex, 1);
    // The second award reports the profile's new total of 2, so the profile is updated before the
    // message is filled in.
    EXPECT_EQ(osd.count, 2u);
    EXPECT_EQ(osd.once, 1);
    EXPECT_EQ(osd.target, 5);
    // Only the on-screen message depends on the HUD being shown.
    w.view.hud = false;
    w.system.awardBadge(w.players[1], 3, 5, true);
    EXPECT_EQ(recorder.count("OSDAWARDBADGE"), 2u) << "hidden HUD: no on-screen badge";
}

TEST(UnlockSystemAwards, BadgeCollectorAchievementFromTheThresholdOn)
{
    Loaded w(standardRules());
    // Counts the requests to the platform and accepts each one, so the test can tell repeated
    // requests from repeated unlocks.
    struct Recording final : AchievementAwardTarget {
        qevo::QEerrno award(const Player&, int32_t) override
        {
            ++calls;
            return qevo::QE_OK;
        }
        int calls = 0;
    } target;
    AchievementSystem achievements;
    achievements.setAwardTarget(&target);
    w.system.setAchievementSystem(&achievements);
    const int32_t collector = w.system.getBadgeCollectorAchievement();
    // Starts two below the threshold of 3141, at 3139. The four awards bring the progress to 3140,
    // 3141, 3142 and 3143, so the first stays below and the other three reach it or pass it.
    w.system.getProfileStore().setAchievementProgress(w.players[0], collector, UnlockSystem::kBadgeCollectorCount - 2);
    for (int i = 0; i < 4; ++i)
        w.system.awardBadge(w.players[0], 0, 12, false);
    EXPECT_EQ(target.calls, 3) << "badges 3141, 3142 and 3143 each ask the platform";
    // The platform was asked three times, but the log holds the achievement once: asking again
    // must not record another unlock.
    EXPECT_EQ(w.system.unlockCount(UnlockLogEntry::eAchievement, &w.players[0], collector), 1u);
    EXPECT_TRUE(w.players[0].hasUnlockable(UnlockLogEntry::eAchievement, collector));
}

TEST(UnlockSystemAwards, TheCollectorsProgressTakesThePlatformsAwardsByRecordIndex)
{
    Loaded w(standardRules());
    // The platform has awarded the keys 119 and 121: records 19 and 21 in this key table.
    struct Awarded final : AchievementAwardTarget {
        qevo::QEerrno award(const Player&, int32_t) override { return qevo::QE_OK; }
        bool isAwarded(const Player&, int32_t key) const override { return key == 119 || key == 121; }
    } target;
    AchievementSystem achievements;
    // Record i gets the key 100 + i. Keys and record indices differ on purpose, so using one in
    // place of the other would give a different progress.
    for (uint32_t index = 0; index < 40; ++index)
        achievements.setAchievementId(index, int32_t(100 + index));
    achievements.setAwardTarget(&target);
    w.system.setAchievementSystem(&achievements);
    const int32_t collector = int32_t(AchievementsProfileComponent::kCollectorAchievement);
    UnlockProfileStore& profiles = w.system.getProfileStore();
    // Refreshing an achievement other than the collector must leave the collector's progress at 0,
    // although the platform already reports two awards.
    w.system.refreshDerivedProgress(w.players[0], collector - 1);
    EXPECT_EQ(profiles.achievementProgress(w.players[0], collector), 0u) << "only the collector is derived";
    w.system.refreshDerivedProgress(w.players[0], collector);
    // The progress is a set of bits, one for each awarded record, and not a count: two awards give
    // 256 + 1 = 257. The bit positions are not the record indices 19 and 21.
    EXPECT_EQ(profiles.achievementProgress(w.players[0], collector), (1u << 8) | (1u << 0));
}

TEST(UnlockSystemFlow, RestartDisarmsExceptInTimeTrial)
{
    for (bool timeTrial : {false, true}) {
        Loaded w(standardRules());
        w.view.timeTrialEvent = timeTrial;
        w.listPlayers(1);
        w.system.activateForRace();
        w.system.onRaceStart();
        // Logged by hand so that the restart has a badge to remove, or to keep in a time trial.
        w.system.logUnlock(&w.players[0], UnlockLogEntry::eBadge, 1, 1);
        w.sendEmpty("RACE_FLOW_RESTART");
        EXPECT_EQ(w.system.getBadgeRule(0)->isArmed(0), timeTrial) << timeTrial;
        EXPECT_EQ(w.system.countUnlocks(UnlockLogEntry::eBadge, &w.players[0]), timeTrial ? 1u : 0u) << timeTrial;
        // The twelve achievement rules have no monitors and are satisfied at the race start. They
        // share four achievements, each logged once, and the restart leaves them in both kinds of
        // event.
        EXPECT_EQ(w.system.countUnlocks(UnlockLogEntry::eAchievement, &w.players[0]), 4u) << "achievements stay";
        // Badges are switched off by the restart even in a time trial, where the rules stay armed.
        EXPECT_FALSE(w.system.badgesEnabled);
    }
}

TEST(UnlockSystemFlow, FinishDisarmsUnlessAllowedAfterFinish)
{
    std::string t = badgeCollection(2) + "collection unlocks.unlock_conditions Condition\n";
    t += badgeRule("b0", honkMonitor());
    t += badgeRule("b1", honkMonitor() + "    _allowed_ooe bool true\n");
    t += "end\n";
    Loaded w(t);
    w.listPlayers(2);
    w.system.activateForRace();
    w.system.onRaceStart();
    PlayerFinishedMessage finished = {};
    // Only this player has finished, so the rule for b0 is disarmed for index 1 and stays armed
    // for index 0.
    finished.playerIndex = 1;
    w.send(finished, "RACE_EVENT_PLAYER_FINISHED");
    EXPECT_TRUE(w.system.getBadgeRule(0)->isArmed(0));
    EXPECT_FALSE(w.system.getBadgeRule(0)->isArmed(1));
    EXPECT_TRUE(w.system.getBadgeRule(1)->isArmed(1));
    // The end of the whole race disarms the remaining players too, but still spares the rule that
    // is allowed after the finish.
    w.sendEmpty("RACE_FLOW_FINISHED");
    EXPECT_FALSE(w.system.getBadgeRule(0)->isArmed(0));
    EXPECT_TRUE(w.system.getBadgeRule(1)->isArmed(0));
    // Leaving the race disarms everything, including the rule that both finish messages spared.
    w.system.deactivateForRace();
    EXPECT_FALSE(w.system.getBadgeRule(1)->isArmed(0));
}

TEST(UnlockSystemPlayers, RemovingAPlayerShiftsTitlesAndDropsItsLog)
{
    std::string t = badgeCollection(3) + "collection unlocks.badge_titles BadgeTitle\n";
    t += "  record t0\n    badge_0 string b0\n    significance_0 int 20\n  end\n";
    t += "  record t1\n    badge_0 string b1\n    significance_0 int 20\n  end\nend\n";
    t += "unlocks.parameters.badgetitle_minimumtitlepoints int 10\n";
    t += "unlocks.parameters.badgetitle_minimumdifferencepoints int 5\n";
    Loaded w(t);
    w.listPlayers(3);
    // Players 0 and 1 win b0 and so score 20 for title 0, and player 2 wins b1 for title 1. Each
    // score is above the minimum of 10 and leads the other title's 0 by more than 5, so every
    // player has a title before the removal.
    w.system.logUnlock(&w.players[0], UnlockLogEntry::eBadge, 0, 1);
    w.system.logUnlock(&w.players[1], UnlockLogEntry::eBadge, 0, 1);
    w.system.logUnlock(&w.players[2], UnlockLogEntry::eBadge, 1, 1);
    for (uint32_t i = 0; i < 3; ++i)
        w.system.computeBadgeTitle(i);
    EXPECT_EQ(w.system.getTitleResultAt(2)->title, 1);
    PlayerListMessage removed = {};
    removed.player = &w.players[1];
    w.send(removed, "PLAYERREMOVED");
    EXPECT_EQ(w.system.getPlayerCount(), 2u);
    // The players behind the removed one move down a place. Their title results have to move
    // along, or player 2 would now show the title of the player who left.
    EXPECT_EQ(w.system.getPlayer(1), &w.players[2]);
    EXPECT_EQ(w.system.getTitleResult(&w.players[2])->title, 1) << "the result moved with its player";
    EXPECT_EQ(w.system.getTitleResultAt(0)->title, 0);
    EXPECT_EQ(w.system.countUnlocks(UnlockLogEntry::eBadge, &w.players[1]), 0u);
    // One of the three log entries belonged to the removed player.
    EXPECT_EQ(w.system.getLogSize(), 2u);
    PlayerListMessage added = {};
    added.player = &w.players[5];
    w.send(added, "PLAYERADDED");
    // A player who joins is appended, here at index 2 behind the two who are left.
    EXPECT_EQ(w.system.findPlayer(&w.players[5]), 2u);
}

// ---- Badge titles.

TEST(BadgeTitles, ScoresLeadsAndTies)
{
    struct Case {
        const char* name;
        std::vector<int32_t> significances; // one title per entry, each over badge b<i> won once
        int32_t title;
    };
    // A title needs more than 10 points and a lead of at least 5. With 30 against 27 the lead is
    // 3, so nobody gets a title; with 30, 20 and 26 the third title comes within 4 and cancels the
    // first. A score of exactly 10 is not enough.
    const Case cases[] = {
        {"30 against 27: too close", {30, 27}, -1},
        {"30 against 20: the first", {30, 20}, 0},
        {"a later title within the lead cancels", {30, 20, 26}, -1},
        {"a later, clearly better title wins", {20, 30}, 1},
        {"at the minimum never wins", {10}, -1},
        {"no badge won: nothing", {0, 0}, -1},
    };
    for (const Case& c : cases) {
        std::string t = badgeCollection(4) + "collection unlocks.badge_titles BadgeTitle\n";
        // Title i depends on badge i alone, and each badge is won once, so every title scores
        // exactly its significance.
        for (size_t i = 0; i < c.significances.size(); ++i)
            t += "  record t\n    badge_0 string b" + std::to_string(i) + "\n    significance_0 int " +
                 std::to_string(c.significances[i]) + "\n  end\n";
        t += "end\nunlocks.parameters.badgetitle_minimumtitlepoints int 10\n"
             "unlocks.parameters.badgetitle_minimumdifferencepoints int 5\n";
        Loaded w(t);
        w.listPlayers(1);
        for (size_t i = 0; i < c.significances.size(); ++i)
            w.system.logUnlock(&w.players[0], UnlockLogEntry::eBadge, int32_t(i), 1);
        w.system.computeBadgeTitle(0);
        EXPECT_EQ(w.system.getTitleResultAt(0)->title, c.title) << c.name;
    }
}

TEST(BadgeTitles, TopListKeepsTheEarlierOfEqualContributions)
{
    std::string t = badgeCollection(4) + "collection unlocks.badge_titles BadgeTitle\n  record t\n";
    // Each badge is logged with a count of 2, so the contributions are 6, 12, 12 and 18, which add
    // up to the score of 48. The list shows badge 3 first with 18, then badges 1 and 2 with 12
    // each. Badge 0 adds its 6 to the score but does not make the first three places.
    const int32_t significance[4] = {3, 6, 6, 9};
    for (int i = 0; i < 4; ++i)
        t += "    badge_" + std::to_string(i) + " string b" + std::to_string(i) + "\n    significance_" + std::to_string(i) +
             " int " + std::to_string(significance[i]) + "\n";
    t += "  end\nend\nunlocks.parameters.badgetitle_minimumtitlepoints int 1\n";
    Loaded w(t);
    w.listPlayers(5);
    for (int i = 0; i < 4; ++i)
        w.system.logUnlock(&w.players[0], UnlockLogEntry::eBadge, i, 2);
    w.system.computeBadgeTitle(0);
    const BadgeTitleResult& r = *w.system.getTitleResultAt(0);
    EXPECT_EQ(r.title, 0);
    EXPECT_EQ(r.score, 48);
    EXPECT_EQ(r.badge[0], 3);
    EXPECT_EQ(r.badge[1], 1) << "equal contributions keep the earlier badge first";
    EXPECT_EQ(r.badge[2], 2);
    EXPECT_EQ(r.contribution[0], 18);
    EXPECT_EQ(r.count[0], 2);
    // A local player listed past the fourth place has no result.
    w.system.computeBadgeTitle(4);
    // The lookup gives null for index 4, so callers have to check the result before reading it
    // when more than four players are listed.
    EXPECT_EQ(w.system.getTitleResultAt(4), nullptr);
}
