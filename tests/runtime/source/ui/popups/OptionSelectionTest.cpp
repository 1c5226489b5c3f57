// Option selections: the selection follows the lobby value, and a chosen option becomes the
// lobby's value, written into the lobby blackboard only with a session.
#include "ui/OptionSelection.h"

#include "base/core/containers/QeArray.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetBlackboard.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

namespace {

// The selection hands back the stored pointer itself, so the test below compares addresses and not
// characters.
char offText[] = "lng_lobbyscreen_advgift_off";
char onText[] = "lng_lobbyscreen_advgift_on";

TEST(OptionSelections, TheSelectionIsClampedButTheValueIsKept)
{
    qetest::QeTestPool pool;
    ui::OptionSelection options(pool);
    ASSERT_EQ(options.addOption(offText), qevo::QE_OK);
    ASSERT_EQ(options.addOption(onText), qevo::QE_OK);

    // The two options allow indices 0 and 1. The value 7 comes back from refresh unchanged, while
    // the selection stops at 1.
    options.getValue().set(7, network::kNetworkRoleOffline, nullptr);
    EXPECT_EQ(options.refresh(), 7) << "the cache, unbound";
    EXPECT_EQ(options.getSelection().getIndex(), 1u);

    int32_t published = 0;
    // Once bound, the published number is used ahead of the cached 7.
    options.getValue().bind(&published);
    EXPECT_EQ(options.refresh(), 0);
    EXPECT_EQ(options.getSelection().getIndex(), 0u);
    void* const* item = nullptr;
    ASSERT_TRUE(options.getSelection().currentItem(&item));
    EXPECT_EQ(*item, offText);

    options.getValue().bind(nullptr);
    // Choosing works the other way round from refreshing: 5 is clamped to 1 first, and that index
    // becomes the value.
    options.select(5);
    EXPECT_EQ(options.getSelection().getIndex(), 1u);
    EXPECT_EQ(options.getValue().getCached(), 1) << "the clamped index is stored";
}

TEST(OptionSelections, OnlyASessionWritesTheLobbyBlackboard)
{
    network::NetBlackboards boards;
    network::LobbyStateValue value;
    // This key has exactly 15 characters, the longest that is kept whole.
    value.setKey("adv-gift-enable");
    struct Case {
        int32_t role;
        int32_t set;
        int32_t stored;
        uint32_t changes;
    };
    // The rows run in order on the same value and blackboards, so each change count includes the
    // rows before it.
    const Case cases[] = {
        {network::kNetworkRoleOffline, 1, 0, 0}, // cached only: nothing stored
        {network::kNetworkRoleHost, 1, 1, 1},    // the first set makes the entry
        {network::kNetworkRoleClient, 0, 0, 2},  // later sets update it, one change each
    };
    for (const Case& c : cases) {
        value.set(c.set, c.role, &boards);
        EXPECT_EQ(value.getCached(), c.set);
        // The default of -1 tells a missing entry from a stored 0; the offline row expects it, so
        // its own `stored` is not used.
        EXPECT_EQ(boards.lobby.getInt("adv-gift-enable", -1), c.role == network::kNetworkRoleOffline ? -1 : c.stored);
        EXPECT_EQ(boards.lobby.getChangeCount(), c.changes) << c.role;
    }
    value.set(3, network::kNetworkRoleHost, nullptr);
    EXPECT_EQ(value.getCached(), 3) << "no blackboards: cached only";
    EXPECT_EQ(boards.lobby.getChangeCount(), 2u);
    // Only the first 15 characters are kept, so two long keys that begin alike would become the
    // same key.
    value.setKey("a-key-longer-than-15");
    EXPECT_STREQ(value.getKey(), "a-key-longer-th");
}

TEST(OptionSelections, AnAbsentOrEmptyArrayHasNoItems)
{
    qetest::QeTestPool pool;
    // A selection with no array and one over an empty array both report failure and leave the item
    // pointer null, so a caller has to check the result before using the item.
    ui::ArraySelection none;
    void* const* item = nullptr;
    EXPECT_FALSE(none.currentItem(&item));
    EXPECT_EQ(none.getCurrent(), nullptr);
    qevo::QeArray<void*> empty(pool);
    ui::ArraySelection over(&empty);
    EXPECT_FALSE(over.rowItem(&item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(over.count(), 0u);
}

} // namespace
