// A player's unlocked banner and slogan lists: what the unlocked packs list, which entry each
// selection keeps, and the names the selections are published under as the pad changes.
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace game;

namespace {

// Packs by table index, each a list of slogan and picture indices.
struct Packs {
    // Both outer vectors need the same length: rebuild passes the size of this one as the pack
    // count, and read uses the same index in pictures.
    std::vector<std::vector<int32_t>> slogans;
    std::vector<std::vector<int32_t>> pictures;

    // Hands out pointers into the vectors without copying, so the Packs object must stay alive and
    // unchanged while the lists are being rebuilt.
    static bool read(void* context, uint32_t j, BannerPackContent* out)
    {
        const Packs& packs = *static_cast<const Packs*>(context);
        out->slogans = packs.slogans[j].data();
        out->sloganCount = uint32_t(packs.slogans[j].size());
        out->pictures = packs.pictures[j].data();
        out->pictureCount = uint32_t(packs.pictures[j].size());
        return true;
    }
    void rebuild(UnlockablesProfileComponent& unlockables)
    {
        // The object itself travels as the context pointer, which read casts back to Packs.
        unlockables.rebuildBannerSloganLists(uint32_t(slogans.size()), &Packs::read, this);
    }
};

// Keeps the list's own order, so a comparison with the result checks the order of entries as well
// as their presence.
std::vector<int32_t> listed(const ContentIndexList& list)
{
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < list.count(); ++i)
        values.push_back(list.numberAt(i));
    return values;
}

qevo::QeSelection* published(const char* name)
{
    // Gives null when no selection is registered under the name, which the last test relies on.
    return qevo::qeUIBoundDataRegistry().find(name);
}

} // namespace

TEST(BannerSloganLists, WithoutAnUnlockedPackTheListsAreEmptyAndAChoiceIsKept)
{
    UnlockablesProfileComponent unlockables;
    Packs packs{{{3, 1}}, {{0}}};
    packs.rebuild(unlockables);
    EXPECT_EQ(unlockables.getSloganList().count(), 0u);
    EXPECT_EQ(unlockables.getBannerList().count(), 0u);
    // Neither list has entries to check a choice against, so 7 and 5 are stored as they are and
    // must also survive the refresh.
    unlockables.selectSlogan(7);
    unlockables.selectBanner(5);
    unlockables.refreshSelectedFromLists();
    EXPECT_EQ(unlockables.selectedSlogan, 7);
    EXPECT_EQ(unlockables.selectedBanner, 5);
}

TEST(BannerSloganLists, ASecondPackAppendsItsEntriesAndTheChoiceStaysWhileListed)
{
    UnlockablesProfileComponent unlockables;
    Packs packs{{{3, 1}, {6}, {4}}, {{0}, {9}, {2, 5}}};
    // The third pack is unlocked before the first, so that the later order check can tell table
    // order from the order of unlocking.
    unlockables.add(UnlockablesProfileComponent::kBannerPacks, 2);
    // Written straight to the field, before the lists exist. Slogan 4 belongs to the unlocked
    // pack, so the rebuild has to find it and keep it.
    unlockables.selectedSlogan = 4;
    packs.rebuild(unlockables);
    EXPECT_EQ(listed(unlockables.getSloganList()), (std::vector<int32_t>{4}));
    EXPECT_EQ(unlockables.selectedBanner, 2) << "no choice listed: the first entry";

    unlockables.add(UnlockablesProfileComponent::kBannerPacks, 0);
    packs.rebuild(unlockables);
    EXPECT_EQ(listed(unlockables.getSloganList()), (std::vector<int32_t>{3, 1, 4})) << "in table order, pack 1 locked";
    EXPECT_EQ(listed(unlockables.getBannerList()), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(unlockables.selectedSlogan, 4);
    // The choice is kept by value and its position follows: slogan 4 moves from position 0 to 2 in
    // {3, 1, 4}, and picture 2 from 0 to 1 in {0, 2, 5}.
    EXPECT_EQ(unlockables.getSloganSelection().getIndex(), 2u);
    EXPECT_EQ(unlockables.selectedBanner, 2);
    EXPECT_EQ(unlockables.getBannerSelection().getIndex(), 1u);

    // Slogan 6 exists only in the pack that is still locked, so the choice falls back to slogan 3
    // at position 0.
    unlockables.selectSlogan(6);
    EXPECT_EQ(unlockables.selectedSlogan, 3) << "an index not listed selects the first entry";
    EXPECT_EQ(unlockables.getSloganSelection().getIndex(), 0u);
    // Stepping goes from position 1 to 2 of {0, 2, 5}. The refresh then carries the selection's
    // position over into selectedBanner.
    unlockables.getBannerSelection().next(); // the UI steps to picture 5
    unlockables.refreshSelectedFromLists();
    EXPECT_EQ(unlockables.selectedBanner, 5);
    EXPECT_EQ(unlockables.selectedSlogan, 3);
}

TEST(BannerSloganLists, APadChangeMovesTheListsToTheNewPadsNames)
{
    Player player(Player::eTypeProfile);
    UnlockablesProfileComponent& unlockables = *player.getUnlockables();
    // The addresses are taken once, before any pad is set, because the same two selection objects
    // must appear under each new pad's names.
    qevo::QeSelection* slogans = &unlockables.getSloganSelection();
    qevo::QeSelection* banners = &unlockables.getBannerSelection();
    player.setPad(nullptr, 1, -1);
    EXPECT_EQ(published("unlocked_slogans_1"), slogans);
    EXPECT_EQ(published("unlocked_banners_1"), banners);
    player.setPad(nullptr, 2, 0);
    EXPECT_EQ(published("unlocked_slogans_2"), slogans);
    EXPECT_EQ(published("unlocked_banners_2"), banners);
    // Has to stop the test on null, since the count is read through this pointer below.
    ASSERT_NE(published("unlocked_slogans_1"), nullptr) << "the old names change to show nothing";
    EXPECT_NE(published("unlocked_slogans_1"), slogans);
    EXPECT_EQ(published("unlocked_slogans_1")->count(), 0u);
    EXPECT_NE(published("unlocked_banners_1"), banners);
    EXPECT_EQ(player.getPadSlot(), 2);
    EXPECT_EQ(player.getLocalUserIndex(), 0);

    player.setPad(nullptr, 4, -1);
    EXPECT_EQ(player.getPadSlot(), -1) << "past the four pads: none";
    EXPECT_NE(published("unlocked_slogans_2"), slogans);
}

TEST(BannerSloganLists, AMovedPlayerLeavesTheNextPlayersNamesAloneAndAGoneOneLeavesNone)
{
    auto first = std::make_unique<Player>(Player::eTypeProfile);
    Player second(Player::eTypeProfile);
    first->setPad(nullptr, 3, -1);
    second.setPad(nullptr, 3, -1);
    // The second player has taken over the names of pad 3 by now. When the first one leaves that
    // pad it must not replace them, as they no longer show its own selections.
    first->setPad(nullptr, 0, -1);
    EXPECT_EQ(published("unlocked_slogans_3"), &second.getUnlockables()->getSloganSelection());
    EXPECT_EQ(published("unlocked_banners_3"), &second.getUnlockables()->getBannerSelection());
    // The same slogan selection is now registered under two names, its pad name and the lead name,
    // and destroying the player has to withdraw both.
    EXPECT_EQ(first->publishLeadLists(), qevo::QE_OK);
    EXPECT_EQ(published("lead_player_slogan"), &first->getUnlockables()->getSloganSelection());
    first.reset();
    EXPECT_EQ(published("unlocked_slogans_0"), nullptr) << "a destroyed player's selections are withdrawn";
    EXPECT_EQ(published("lead_player_slogan"), nullptr);
    EXPECT_EQ(published("unlocked_slogans_3"), &second.getUnlockables()->getSloganSelection());
}
