// The shop: a kind's items with their positions among all buyables and their marks, buying
// within the balance, equipping and unequipping, and the equipped items' texts.
#include "ui/CustomisationManager.h"

#include "databases/DatabaseStore.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace game;

namespace {

// Positions (the store loads the kinds in its own order): 0 kart "racer", 1 kart "tank",
// 2 headwear "cap", 3 headwear "crown", 4 horn.
const std::string kShop = "collection buyable buyable_kart\n"
                          "  record racer\n    cost int 50\n    level int 2\n    description string Quick\n  end\n"
                          "  record tank\n    cost int 5\n    level int 9\n  end\nend\n"
                          "collection buyable buyable_headwear\n"
                          "  record cap\n    cost int 10\n  end\n"
                          "  record crown\n    cost int 500\n    level int 1\n  end\nend\n";

// The tests change the player's balance and loadout directly, and the shop works on that same
// player through its pointer. The values, pool and store are declared before the shop, so they
// outlive it.
struct Shop : ::testing::Test {
    void SetUp() override
    {
        // The horn's name is 300 characters long to overrun an item's text, and it is built here
        // because a literal of that length would be unreadable.
        values.load({kShop + "collection buyable buyable_horn\n  record " + std::string(300, 'h') + "\n  end\nend\n"});
        store = std::make_unique<DatabaseStore>(pool, LocalisedTextLookup{nullptr, nullptr});
        shop = std::make_unique<ui::CustomisationManager>(pool, store.get());
        shop->setPlayer(&player);
    }
    // Picks a kind, rebuilds its list and selects the first item whose text starts with `name`.
    // The text goes on with cost, level and marks, so only the start can be compared, and no name
    // in a kind may begin another. FAIL leaves this helper but not the test that called it.
    void choose(uint32_t kind, const char* name)
    {
        shop->getKindSelection().setIndex(kind);
        shop->buildItems(true);
        for (uint32_t i = 0; i < shop->getItemCount(); ++i)
            if (std::string(shop->getItemText(i)).rfind(name, 0) == 0)
                return shop->getItemSelection().setIndex(i);
        FAIL() << name;
    }
    int32_t equipped(uint32_t kind) const
    {
        // Starts at -2, so a slot that was never written is not mistaken for -1, which means
        // nothing is equipped.
        int32_t item = -2;
        player.getLoadout()->getSlot(kind, &item);
        return item;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    std::unique_ptr<DatabaseStore> store;
    std::unique_ptr<ui::CustomisationManager> shop;
    Player player{Player::eTypeProfile};
};

} // namespace

TEST_F(Shop, AKindListsItsItemsByTheirPositionAmongAllBuyables)
{
    // Bought items are recorded by position among all buyables: 3 is the crown, although it is
    // only the second item of its kind.
    player.getLoadout()->setBought(3);
    shop->getKindSelection().setIndex(1);
    shop->buildItems(true);
    ASSERT_EQ(shop->getItemCount(), 2u);
    // The two karts take positions 0 and 1, so headwear starts at 2.
    EXPECT_EQ(shop->getItemIndex(0), 2);
    EXPECT_EQ(shop->getItemIndex(1), 3);
    // The text is name, cost and level, then a mark if there is one. The cap's record gives no
    // level, which reads as 0.
    EXPECT_STREQ(shop->getItemText(0), "cap 10 0 ");
    EXPECT_STREQ(shop->getItemText(1), "crown 500 1  *BOUGHT* ");
    // Building with false marks the cap, which is not bought, as unlocked; the build with true
    // left it bare.
    shop->buildItems(false);
    EXPECT_STREQ(shop->getItemText(0), "cap 10 0  *UNLOCKED* ");

    shop->setPlayer(nullptr);
    shop->buildItems(true);
    EXPECT_STREQ(shop->getItemText(1), "crown 500 1 ") << "nothing is marked without a player";
    shop->getKindSelection().setIndex(3);
    shop->buildItems(true);
    ASSERT_EQ(shop->getItemCount(), 1u);
    // The name alone fills the text, so the cost, the level and any mark are lost.
    EXPECT_EQ(strlen(shop->getItemText(0)), 255u) << "a 300-character name is cut";
    EXPECT_STREQ(ui::CustomisationManager::kindName(4), "HUD Backdrop");
    // The kinds are a fixed set: seven are offered although the content here has items for only
    // three.
    EXPECT_EQ(shop->getKindSelection().count(), 7u);
}

TEST_F(Shop, BuyingTakesTheCostWhenLevelAndCostAreWithinTheBalance)
{
    player.shopBalance = 40;
    choose(0, "racer"); // cost 50 over the balance
    shop->buyOrEquip();
    EXPECT_EQ(player.shopBalance, 40u);
    EXPECT_EQ(equipped(0), -1);
    EXPECT_STREQ(shop->getLoadoutText(0), "default") << "the texts are refreshed all the same";
    player.shopBalance = 8;
    choose(0, "tank"); // cost 5 within 8, level 9 not
    shop->buyOrEquip();
    EXPECT_EQ(equipped(0), -1);
    // Nothing is chosen again, so the tank is still selected. Cost 5 and level 9 are each compared
    // with the balance of 40, but only the cost is taken, leaving 35. The purchase also equips the
    // item, by its position 1.
    player.shopBalance = 40;
    shop->buyOrEquip();
    EXPECT_EQ(player.shopBalance, 35u);
    EXPECT_EQ(equipped(0), 1);
    EXPECT_STREQ(shop->getLoadoutText(0), "tank  ");
    EXPECT_STREQ(shop->getLoadoutText(1), "default");
    EXPECT_NE(std::string(shop->getItemText(shop->getItemSelection().getIndex())).find("*BOUGHT*"), std::string::npos)
        << "the list is rebuilt with the new mark";

    player.shopBalance = 8;
    choose(1, "cap"); // cost 10 over 8
    shop->buyOrEquip();
    EXPECT_EQ(equipped(1), -1);
    // The crown costs 500 of 600 and its level of 1 is no obstacle, so 100 remains.
    player.shopBalance = 600;
    choose(1, "crown");
    shop->buyOrEquip();
    EXPECT_EQ(player.shopBalance, 100u);
    EXPECT_EQ(equipped(1), 3);
}

TEST_F(Shop, ABoughtItemEquipsAndUnequipsWithoutPaying)
{
    // The balance stays 0 throughout, so neither item could be bought in this test; equipping
    // works only because both are marked as bought.
    player.getLoadout()->setBought(2);
    player.getLoadout()->setBought(3);
    choose(1, "cap");
    shop->buyOrEquip();
    EXPECT_EQ(equipped(1), 2);
    choose(1, "crown");
    shop->buyOrEquip();
    EXPECT_EQ(equipped(1), 3) << "equipping another item of the kind replaces it";
    // The crown is still selected and already equipped, so the same call now takes it off.
    shop->buyOrEquip();
    EXPECT_EQ(equipped(1), -1);
    EXPECT_STREQ(shop->getLoadoutText(1), "default");
    EXPECT_EQ(player.shopBalance, 0u);

    // No player: nothing is bought and the texts keep what they showed.
    choose(1, "cap");
    shop->buyOrEquip();
    // The cap is both selected and equipped at this point. If the next call still reached the
    // player it would unequip the cap, so finding position 2 in the slot afterwards shows that it
    // did nothing.
    shop->setPlayer(nullptr);
    shop->buyOrEquip();
    shop->updateLoadoutTexts();
    EXPECT_STREQ(shop->getLoadoutText(1), "cap  ");
    EXPECT_EQ(equipped(1), 2);
}
