// The driver-select item line over a small shop: each item's text with its bought mark, and the
// toggle stepping round the items.
#include "ui/controls/DriverSelectMarshals.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "databases/DatabaseStore.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"
#include "ui/CustomisationManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace game;

namespace {

// Positions: 0 kart "racer", 1 kart "tank", 2 headwear "cap".
const std::string kShop = "collection buyable buyable_kart\n"
                          "  record racer\n    cost int 50\n    level int 2\n  end\n"
                          "  record tank\n    cost int 5\n    level int 9\n  end\nend\n"
                          "collection buyable buyable_headwear\n"
                          "  record cap\n    cost int 10\n  end\nend\n";

// Answers false to every lookup and leaves the output untouched, so a control configured from it
// has only its own defaults to go by.
class NoSettings final : public qevo::QeUIPropertySet {
public:
    bool getText(const char*, char*, uint32_t) const override { return false; }
    bool getNumber(const char*, double*) const override { return false; }
};

// SetUp wires the manager to the store and the player, then puts raw pointers to both in services.
// Members are destroyed in reverse order, so the manager goes before the store and both go before
// the pool they were built on.
struct ItemInfo : ::testing::Test {
    void SetUp() override
    {
        values.load({kShop});
        store = std::make_unique<DatabaseStore>(pool, LocalisedTextLookup{nullptr, nullptr});
        shop = std::make_unique<ui::CustomisationManager>(pool, store.get());
        shop->setPlayer(&player);
        services.store = store.get();
        services.customisation = shop.get();
    }
    std::string text(int32_t item)
    {
        // Filled beforehand so that a call which writes nothing can be told from one which writes
        // an empty text.
        char out[256] = "untouched";
        ui::itemInfoText(services, item, out, sizeof(out));
        return out;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    std::unique_ptr<DatabaseStore> store;
    std::unique_ptr<ui::CustomisationManager> shop;
    Player player{Player::eTypeProfile};
    ui::ItemInfoServices services;
};

} // namespace

TEST_F(ItemInfo, EachItemNamesItsCostLevelAndWhetherItIsBought)
{
    // Positions run on across the two collections, so 1 is "tank" and the cap, first in its own
    // collection, is 2.
    player.getLoadout()->setBought(1);
    EXPECT_EQ(text(0), "~item~ racer  ~cost~ 50  ~level~ 2");
    EXPECT_EQ(text(1), "~item~ tank  ~cost~ 5  ~level~ 9 *BOUGHT* ");
    // The cap's record has no level, and the line shows 0 for it.
    EXPECT_EQ(text(2), "~item~ cap  ~cost~ 10  ~level~ 0");
    EXPECT_EQ(text(3), "untouched") << "past the items";
    EXPECT_EQ(text(-1), "untouched");
    // With the player gone the mark goes and so do the spaces round it; the rest of the line is
    // unchanged.
    shop->setPlayer(nullptr);
    EXPECT_EQ(text(1), "~item~ tank  ~cost~ 5  ~level~ 9") << "no player, nothing bought";
}

// The toggle wraps at both ends unless the layout turns wrapping off.
TEST_F(ItemInfo, TheToggleStepsRoundTheItems)
{
    qetest::QeTestPool bindingPool;
    qevo::QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(bindingPool), qevo::QE_OK);
    // Starts on the last of three items, so one increment has to wrap from 2 to 0 and one
    // decrement has to wrap back from 0 to 2.
    int32_t item = 2;
    // The registry works on the address of item, so a step made through the binding shows up
    // directly in the local variable.
    ASSERT_EQ(registry.add("item", &item, sizeof(item)), qevo::QE_OK);
    qevo::QeUIDataBinding& binding = *registry.getBinding("item", nullptr);
    ui::MarshalItemInfo marshal;
    // Configuring before setServices is refused, yet wrapping is already on, and the steps below
    // rely on that default.
    EXPECT_EQ(marshal.configure(NoSettings()), qevo::QE_EINVAL) << "no game module";
    EXPECT_TRUE(marshal.isWrapping());
    marshal.setServices(services);
    EXPECT_EQ(marshal.getItemCount(binding), 3u);
    EXPECT_TRUE(marshal.increment(binding));
    EXPECT_EQ(item, 0);
    EXPECT_TRUE(marshal.decrement(binding));
    EXPECT_EQ(item, 2);
    registry.shutdown();
}
