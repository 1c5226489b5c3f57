// The post-race unlock stamps: what is stamped for whom, the pace, the page turns and what a
// slot of the page shown holds.
#include "gameplay/players/unlocks/UnlockStamps.h"

#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using namespace unlocktest;

namespace {

// Ten championships "lng_champ_0" to "lng_champ_9" and a banner pack.
std::string titles()
{
    // Record i has the title "lng_champ_i", so a logged championship index can be compared
    // directly with the title its stamp shows.
    std::string t = "collection championships ChampionshipTemplate\n";
    for (int i = 0; i < 10; ++i)
        t += "  record c" + std::to_string(i) + "\n    Name string lng_champ_" + std::to_string(i) + "\n  end\n";
    return t + "end\ncollection banners BannersPack\n"
               "  record pack\n    UnlockStampTitle string lng_banners_pack\n  end\nend\n";
}

// The local player pointers refer to players inside this object's own world, so a copy would still
// point into the original.
struct Stamping {
    explicit Stamping(const std::string& tuning = titles()) : world(tuning)
    {
        local[0] = &world.players[0];
        local[1] = &world.players[1];
    }
    // Static because the stamps take a plain function with a separate context pointer. Passing
    // this as the context brings each signal back to the right object.
    static void record(void* self, const char* signal) { static_cast<Stamping*>(self)->signals.push_back(signal); }
    // Updates until done (a bound on the steps, never a wait), one interval a step.
    void runToTheEnd(bool realEvent = true)
    {
        // Activation comes first, and the first update then collects the stamps. One second a step
        // is enough for one stamp per player.
        stamps.activate();
        for (int step = 0; step < 200 && stamps.getState() != UnlockStamps::kDone; ++step)
            stamps.update(1.0f, world.system, local, realEvent, &record, this);
    }
    UnlockWorld world;
    UnlockStamps stamps;
    const Player* local[UnlockStamps::kLocalPlayers] = {};
    std::vector<std::string> signals;
};

} // namespace

TEST(UnlockStamps, TenStampsTurnThePageAtTheNinthAndItsSlotsShowNineAndTen)
{
    Stamping s;
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_EQ(s.world.system.logUnlock(&s.world.players[0], UnlockLogEntry::eChampionship, i, 1), qevo::QE_OK);
    ASSERT_EQ(s.world.system.logUnlock(&s.world.players[0], UnlockLogEntry::eBadge, 3, 1), qevo::QE_OK) << "not stamped";
    s.stamps.activate();
    s.stamps.update(0.0f, s.world.system, s.local, true, &Stamping::record, &s); // collects
    EXPECT_EQ(s.stamps.countOf(0), 10u);
    EXPECT_EQ(s.stamps.countOf(1), 1u) << "the second player's \"nothing\" stamp";
    // Nine steps give the first player eight stamps, a page clear and the ninth stamp, which is
    // ten signals. The second player's single stamp makes eleven, the minimum checked below.
    for (int step = 0; step < 9; ++step)
        s.stamps.update(1.0f, s.world.system, s.local, true, &Stamping::record, &s);
    const std::vector<std::string> upToNine(s.signals.begin(), s.signals.end());
    ASSERT_GE(upToNine.size(), 11u);
    // Signal names count players and slots from 1, whereas entryAtSlot counts both from 0. Both
    // players are stamped in the same step, the first player first.
    EXPECT_EQ(upToNine[0], "show_unlock_1_1");
    EXPECT_EQ(upToNine[1], "show_unlock_2_1");
    EXPECT_EQ(upToNine[upToNine.size() - 2], "hide_player_1") << "the ninth stamp clears the page";
    EXPECT_EQ(upToNine.back(), "show_unlock_1_1");

    int32_t entry = 0;
    // A page holds eight stamps, so slot 0 of the second page is stamp 8 + 0. The entry returned
    // is a position in the unlock log, which equals the championship index here because the
    // championships were logged first and in order.
    ASSERT_TRUE(s.stamps.entryAtSlot(0, 0, &entry));
    EXPECT_EQ(entry, 8) << "page 2's first slot is the ninth stamp";
    EXPECT_STREQ(UnlockStamps::titleOf(s.world.system, entry), "lng_champ_8");
    EXPECT_STREQ(UnlockStamps::badgeOf(s.world.system, entry), "UnlockBadge.championship");
    s.stamps.update(1.0f, s.world.system, s.local, true, &Stamping::record, &s);
    ASSERT_TRUE(s.stamps.entryAtSlot(0, 1, &entry));
    EXPECT_EQ(entry, 9);
    EXPECT_STREQ(UnlockStamps::titleOf(s.world.system, entry), "lng_champ_9");
    EXPECT_FALSE(s.stamps.entryAtSlot(0, 2, &entry)) << "past the tenth";
    ASSERT_TRUE(s.stamps.entryAtSlot(1, 0, &entry)) << "a player with one stamp stays on its first page";
    EXPECT_EQ(entry, UnlockStamps::kNothingUnlocked);
    EXPECT_STREQ(UnlockStamps::titleOf(s.world.system, entry), "lng_unlocks_none");
    EXPECT_STREQ(UnlockStamps::badgeOf(s.world.system, entry), "UnlockBadge.no_unlocks");

    // The tenth stamp was the last, so a further interval passes before the end is signalled.
    s.stamps.update(1.0f, s.world.system, s.local, true, &Stamping::record, &s);
    EXPECT_EQ(s.signals.back(), "finished");
    EXPECT_EQ(s.stamps.getState(), uint32_t(UnlockStamps::kDone));
}

TEST(UnlockStamps, TheKindsStampedAndTheNothingStampOfARealEvent)
{
    Stamping s;
    // The banner pack is stamped and the race modifier is not, so the second player has one stamp,
    // and the first gets the "nothing" stamp of a real event. That makes one signal for each, with
    // no second slot.
    ASSERT_EQ(s.world.system.logUnlock(&s.world.players[1], UnlockLogEntry::eBannerPack, 0, 1), qevo::QE_OK);
    ASSERT_EQ(s.world.system.logUnlock(&s.world.players[1], UnlockLogEntry::eRaceModifier, 0, 1), qevo::QE_OK);
    ASSERT_EQ(s.world.system.logUnlock(&s.world.players[5], UnlockLogEntry::eChampionship, 0, 1), qevo::QE_OK)
        << "local index 5: no stamp";
    s.runToTheEnd();
    EXPECT_EQ(s.signals, (std::vector<std::string>{"show_unlock_1_1", "show_unlock_2_1", "finished"}));
    int32_t entry = 0;
    ASSERT_TRUE(s.stamps.entryAtSlot(1, 0, &entry));
    EXPECT_STREQ(UnlockStamps::titleOf(s.world.system, entry), "lng_banners_pack");
    EXPECT_STREQ(UnlockStamps::badgeOf(s.world.system, entry), "UnlockBadge.banner_pack");

    // Outside a real event a player without unlocks gets no stamp.
    Stamping none;
    none.runToTheEnd(false);
    EXPECT_EQ(none.signals, std::vector<std::string>{"finished"});
    EXPECT_EQ(none.stamps.countOf(0), 0u);
}

TEST(UnlockStamps, ThePaceAndTheScreensSignals)
{
    Stamping s;
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(s.world.system.logUnlock(&s.world.players[0], UnlockLogEntry::eChampionship, i, 1), qevo::QE_OK);
    // An empty local place must be tolerated and gives no stamps. It also keeps the signal counts
    // below to the first player alone; a second player would add a "nothing" stamp.
    s.local[1] = nullptr;
    EXPECT_FALSE(s.stamps.proceed()) << "before stamping the screen moves on";
    s.stamps.stampingTime = 1.0f;
    s.stamps.rapidStampTime = 0.25f;
    s.stamps.activate();
    s.stamps.update(0.0f, s.world.system, s.local, true, &Stamping::record, &s);
    // Two halves make exactly the interval of 1.0, since these values have no rounding in binary.
    // The stamp falls due when the time reaches the interval, not only beyond it.
    s.stamps.update(0.5f, s.world.system, s.local, true, &Stamping::record, &s);
    EXPECT_TRUE(s.signals.empty()) << "half the interval";
    s.stamps.update(0.5f, s.world.system, s.local, true, &Stamping::record, &s);
    EXPECT_EQ(s.signals.size(), 1u);
    // During stamping the call is taken up by the stamps and switches them to the rapid pace, so
    // the 0.25 s step below suffices where 1 s was needed before.
    EXPECT_TRUE(s.stamps.proceed());
    s.stamps.update(0.25f, s.world.system, s.local, true, &Stamping::record, &s);
    EXPECT_EQ(s.signals.size(), 2u) << "the rest at the rapid pace";
    s.stamps.activate();
    EXPECT_EQ(s.stamps.getState(), uint32_t(UnlockStamps::kStamping)) << "activation waits for the end";
    s.stamps.stop();
    // Five seconds would be ample for the third stamp, so an unchanged count shows that stopping
    // ended the sequence.
    s.stamps.update(5.0f, s.world.system, s.local, true, &Stamping::record, &s);
    EXPECT_EQ(s.signals.size(), 2u) << "stopped";
}
