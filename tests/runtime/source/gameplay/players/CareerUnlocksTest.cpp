// The career content rules: trophies, distance and badges unlock championships, race modifiers,
// trios, event modes and banner packs, each once.
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSaveRecord.h"

#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using namespace unlocktest;

namespace {

// Twenty badges with a rule each, so the badge share is counted out of 20.
std::string badgesAndRules()
{
    // The text is nested collections closed by "end". A record's place in its collection is the
    // number the tests use for it, so b0 to b19 are badges 0 to 19.
    std::string t = "collection unlocks.unlockables.Badge Badge\n";
    for (uint32_t i = 0; i < 20; ++i)
        t += "  record b" + std::to_string(i) + "\n  end\n";
    t += "end\ncollection unlocks.unlock_conditions Condition\n";
    // Each badge gets one rule that names it, which makes the active rule count 20. The banner
    // pack test asserts that figure before it relies on shares such as 9 of 20.
    for (uint32_t i = 0; i < 20; ++i)
        t += "  record c\n    _unlock_badge string b" + std::to_string(i) +
             "\n    _monitor_1 string \"Honk Horn\"\n    _timer_1 float 5\n  end\n";
    return t + "end\n";
}

// Record order here is part of the tests: reordering shifts the numbers they check. Modifier
// "eight" is 0 and "nine" is 1, championships run from "first" at 0 to "fourth" at 3, pack "half"
// is 0 and "counted" is 1, slogans s_a, s_b and s_c are 0 to 2, and pictures p_a and p_b are 0 and
// 1.
std::string content()
{
    return badgesAndRules() +
           "collection race_modifiers RaceModifier\n"
           "  record eight\n    UnlockTrophies int 8\n  end\n"
           "  record nine\n    UnlockTrophies int 9\n  end\nend\n"
           "collection career.Championships Championship\n"
           "  record first\n  end\n"
           "  record second\n    UnlockTrophies int 0\n    UnlockTrophyChampionship int 1\n"
           "    UnlockGoldChampionship string fourth\n  end\n"
           "  record third\n    UnlockTrophies int 0\n    UnlockTrophyChampionship int -1\n  end\n"
           "  record fourth\n    UnlockTrophies int 50\n  end\nend\n"
           "collection eventmodes RaceMode\n"
           "  record hundred\n    Name string Hundred\n    UnlockMiles int 100\n  end\nend\n"
           "collection slogans slogan\n  record s_a\n  end\n  record s_b\n  end\n  record s_c\n  end\nend\n"
           "collection banner_pics banner_pic\n  record p_a\n  end\n  record p_b\n  end\nend\n"
           "collection banners BannersPack\n"
           "  record half\n    UnlockBadgesPercentage int 50\n"
           "    collection SloganReference\n      record r0\n        slogan string s_b\n      end\n"
           "      record r1\n        slogan string gone\n      end\n    end\n"
           "    collection BannerPictureReference\n      record r0\n        banner_pic string p_b\n      end\n    end\n"
           "  end\n"
           "  record counted\n    UnlockBadgesPercentage int 0\n    UnlockBadgeCount int 3\n"
           "    UnlockBadge string b2\n"
           "    collection SloganReference\n      record r0\n        slogan string s_c\n      end\n"
           "      record r1\n        slogan string s_a\n      end\n    end\n"
           "    collection BannerPictureReference\n      record r0\n        banner_pic string p_a\n      end\n    end\n"
           "  end\nend\n";
}

struct Career : UnlockWorld {
    // The base takes the content text, but the rules are not usable until load() runs. The player
    // member is already built when this body starts, and it is destroyed before the base that
    // holds the system.
    Career() : UnlockWorld(content())
    {
        load();
        player.slotIndex = 0;
        player.setLocalIndex(0);
    }
    // Reads the system's log, not the player's own store. The tests look at both, because a
    // repeated check could leave the store unchanged and still log the unlock again.
    uint32_t logged(int32_t kind) const { return system.countUnlocks(kind, &player); }
    Player player{Player::eTypeProfile};
};

} // namespace

TEST(CareerUnlocks, TrophyScoreEightUnlocksTheModifierOfEightOnly)
{
    Career w;
    ExperienceProfileComponent& experience = *w.player.getExperience();
    // Two golds and a silver in three different championships score 3 + 3 + 2 = 8, which just
    // meets the rule of 8 and misses the rule of 9 by one.
    experience.addTrophy(0, 3);
    experience.addTrophy(1, 3);
    experience.addTrophy(2, 2);
    ASSERT_EQ(UnlockSystem::trophyScore(w.player), 8u);
    w.system.checkRaceModifierUnlocks(&w.player);
    EXPECT_TRUE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockRaceModifier, 0));
    EXPECT_FALSE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockRaceModifier, 1));
    EXPECT_EQ(w.logged(UnlockSystem::kUnlockRaceModifier), 1u);
    // The full check covers race modifiers too and meets the same score of 8, so the log would
    // reach 2 if an unlock already held were logged again.
    w.system.checkAllContentUnlocks(&w.player);
    EXPECT_EQ(w.logged(UnlockSystem::kUnlockRaceModifier), 1u) << "a second check logs nothing";
}

TEST(CareerUnlocks, AChampionshipNeedsTheNamedChampionshipsLevel)
{
    Career w;
    CareerProfileComponent& career = *w.player.getCareer();
    // Championship 1 names "fourth", which is number 3, as the place where a trophy must be won.
    // Its own trophy score requirement is 0, so only that named trophy holds it back.
    w.system.checkChampionshipUnlocks(&w.player);
    EXPECT_TRUE(career.getRecord(1)->locked) << "no trophy in championship 3 yet";
    EXPECT_FALSE(career.getRecord(2)->locked) << "no championship named: the score alone";
    w.player.getExperience()->addTrophy(3, 1);
    w.system.checkChampionshipUnlocks(&w.player);
    EXPECT_TRUE(career.getRecord(1)->locked) << "bronze is below silver";
    // The second trophy goes to the same championship and raises its level from 1 to 2, which
    // satisfies the rule. Championship 3 itself asks for a score of 50, so it stays locked.
    w.player.getExperience()->addTrophy(3, 2);
    w.system.checkChampionshipUnlocks(&w.player);
    EXPECT_FALSE(career.getRecord(1)->locked);
    EXPECT_TRUE(career.getRecord(3)->locked);
    int32_t trophies = 0, level = 0, named = 0;
    // The fields are given only while the championship is still locked. The call for number 3
    // succeeds with its 50 trophies, and the one for number 1, unlocked just above, returns false.
    EXPECT_TRUE(w.system.getChampionshipUnlockFields(&w.player, 3, &trophies, &level, &named));
    EXPECT_EQ(trophies, 50);
    EXPECT_FALSE(w.system.getChampionshipUnlockFields(&w.player, 1, &trophies, &level, &named)) << "already unlocked";
}

TEST(CareerUnlocks, AHundredMilesIsCareerPlusRaceDistance)
{
    Career w;
    StatsTable& career = *w.player.getStats()->getTable(kStatsCareerPersonal);
    // A hundred miles is 160934.4 metres. The stored 160000 plus a race distance of 934.0 falls
    // 0.4 short, and 934.4 reaches it. Floats of this size are 1/64 apart, so the 0.4 is not lost
    // in rounding.
    career.setCell(kStatsRowDistance, 0, 160000.0f);
    w.system.checkEventModeUnlocks(&w.player, 934.0f);
    EXPECT_FALSE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockEventMode, 0));
    w.system.checkEventModeUnlocks(&w.player, 934.4f);
    EXPECT_TRUE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockEventMode, 0));
}

TEST(CareerUnlocks, BannerPacksByBadgeShareAndCount)
{
    Career w;
    ASSERT_EQ(w.system.getActiveBadgeRuleCount(), 20u);
    UnlockablesProfileComponent& store = *w.player.getUnlockables();
    // Badges 0 to 8 are held once each: 9 of 20 is 45 percent, below the 50 that pack 0 asks for.
    // Badge 2 is among them, so pack 1 is refused for the count of 1 against 3, not for a missing
    // badge.
    for (uint32_t badge = 0; badge < 9; ++badge)
        store.setBadgeCount(badge, 1);
    w.system.checkBannerPackUnlocks(&w.player);
    EXPECT_FALSE(store.contains(UnlockSystem::kUnlockBannerPack, 0)) << "9 of 20";
    EXPECT_FALSE(store.contains(UnlockSystem::kUnlockBannerPack, 1)) << "badge b2 held once of three";
    // A tenth badge brings the share to exactly 50 percent, so the limit itself is enough. Badge 2
    // raised to 3 meets pack 1, whose own percentage is 0.
    store.setBadgeCount(9, 1);
    store.setBadgeCount(2, 3);
    w.system.checkBannerPackUnlocks(&w.player);
    EXPECT_TRUE(store.contains(UnlockSystem::kUnlockBannerPack, 0)) << "10 of 20";
    EXPECT_TRUE(store.contains(UnlockSystem::kUnlockBannerPack, 1));
}

// Copies the list in its own order, so a comparison checks the sequence of entries as well as
// which ones are present.
static std::vector<int32_t> listed(const ContentIndexList& list)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < list.count(); ++i)
        values.push_back(list.numberAt(i));
    return values;
}

TEST(CareerUnlocks, TheUnlockedPacksListTheirSlogansAndPicturesInTableOrder)
{
    Career w;
    UnlockablesProfileComponent& store = *w.player.getUnlockables();
    // Three of badge 2 open pack 1 alone, since one badge held out of 20 is only 5 percent for
    // pack 0.
    store.setBadgeCount(2, 3);
    w.system.checkBannerPackUnlocks(&w.player);
    ASSERT_FALSE(store.contains(UnlockSystem::kUnlockBannerPack, 0));
    // Within a pack the order is that of its references, not of the slogan table: "counted" refers
    // to s_c first and s_a second, hence 2 before 0.
    EXPECT_EQ(listed(store.getSloganList()), (std::vector<int32_t>{2, 0})) << "s_c, s_a";
    EXPECT_EQ(listed(store.getBannerList()), (std::vector<int32_t>{0}));
    EXPECT_EQ(store.selectedSlogan, 2) << "no stored choice: the first listed";
    // Picks the slogan that is not first in the list, so that the later check can tell a kept
    // choice from a fall back to the first entry.
    store.selectSlogan(0);
    // Ten more badges, 3 to 12, make 11 of 20 with badge 2, or 55 percent, and open pack 0 after
    // pack 1.
    for (uint32_t badge = 3; badge < 13; ++badge)
        store.setBadgeCount(badge, 1);
    w.system.checkBannerPackUnlocks(&w.player);
    ASSERT_TRUE(store.contains(UnlockSystem::kUnlockBannerPack, 0));
    EXPECT_EQ(listed(store.getSloganList()), (std::vector<int32_t>{1, 2, 0}))
        << "the first pack's slogans lead; a reference no slogan has is left out";
    EXPECT_EQ(listed(store.getBannerList()), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(store.selectedSlogan, 0) << "a choice still listed stays";
    // The selection's index is a position in the list, while selectedSlogan is the slogan's
    // number. Slogan 0 now stands last in {1, 2, 0}, so its index is 2; picture 0 has likewise
    // moved to index 1 in {1, 0}.
    EXPECT_EQ(store.getSloganSelection().getIndex(), 2u);
    EXPECT_EQ(store.selectedBanner, 0);
    EXPECT_EQ(store.getBannerSelection().getIndex(), 1u);
}

TEST(CareerUnlocks, APlayerAddedWhileTheRulesLoadUnlocksNoPack)
{
    UnlockWorld w(content());
    // Starting the load and taking a single step leaves the rules partly read, which the assertion
    // confirms before the player joins.
    w.system.onGameValuesChanged();
    w.system.loadNextDefinition();
    ASSERT_FALSE(w.system.isLoaded());
    Player player(Player::eTypeProfile);
    player.slotIndex = 0;
    w.system.addPlayer(&player);
    EXPECT_EQ(player.getUnlockables()->countOf(UnlockSystem::kUnlockBannerPack), 0u);
    EXPECT_EQ(w.system.countUnlocks(UnlockSystem::kUnlockBannerPack, &player), 0u);
    // The player is declared after the world and so is destroyed first; it is taken out of the
    // system while it still exists.
    w.system.removePlayer(&player);
}

TEST(CareerUnlocks, AChampionshipResultCountsItsTrophy)
{
    Career w;
    // The result call takes only a grade, so the championship it counts for has to be set
    // beforehand.
    w.player.getCareer()->setCurrentChampionship(3);
    w.system.onChampionshipResult(&w.player, 2);
    EXPECT_EQ(w.player.getExperience()->getBestTrophy(3), 2u);
    // No check is called here: the result itself leads to one. Grade 2 in championship 3 is the
    // silver that championship 1 waits for.
    EXPECT_FALSE(w.player.getCareer()->getRecord(1)->locked);
    w.system.onChampionshipResult(&w.player, 0);
    EXPECT_EQ(w.player.getExperience()->getTrophyCount(2), 1u) << "no trophy for grade 0";
}

// A profile read back is held against the rules once its load completes: its trophies may meet
// rules the fresh profile of the joining player did not.
TEST(CareerUnlocks, ALoadedProfileIsCheckedOnceItsLoadCompletes)
{
    Career w;
    Player saved(Player::eTypeProfile);
    saved.getExperience()->addTrophy(0, 3);
    saved.getExperience()->addTrophy(1, 3);
    saved.getExperience()->addTrophy(2, 2);
    // The buffer is sized before the stream is made, because the stream works on this memory and
    // is given its length once.
    std::vector<uint8_t> bytes(ProfileSaveRecord::payloadSizeOf(saved));
    qevo::QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    ProfileSaveRecord record(nullptr);
    ASSERT_EQ(record.write(0, out, &saved), 0u);

    PlayerSystem players;
    // The record used for reading gets a player system that knows the unlock system, which is how
    // onLoaded can reach the rules. The record used for writing was made with a null one.
    players.setUnlockSystem(&w.system);
    ProfileSaveRecord profile(&players);
    qevo::QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(profile.read(0, in, &w.player, 1), 0u);
    EXPECT_FALSE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockRaceModifier, 0)) << "the read alone unlocks nothing";
    profile.onLoaded(0, &w.player);
    EXPECT_TRUE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockRaceModifier, 0));
    EXPECT_FALSE(w.player.getUnlockables()->contains(UnlockSystem::kUnlockRaceModifier, 1));
    EXPECT_EQ(w.logged(UnlockSystem::kUnlockRaceModifier), 1u);
}
