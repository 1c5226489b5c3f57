// The statistics screen's game values as the flow's screen shows them: each tab's rows, the
// selected row in the second slot with the one before it above, the tab ends refused, and every
// block withdrawn with the object.
#include "ui/StatsBlocks.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_event_structure/StatsTable.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These records set the row counts the tests expect: three badges give tab 2 three rows, one trio
// gives tab 3 one. The second badge, lng_badge_luck, is index 1, the one SetUp counts as 2.
const std::string kContent = "collection unlocks.unlockables.Badge Badge\n"
                             "  record b0\n    name string lng_badge_speed\n    image string speed\n  end\n"
                             "  record b1\n    name string lng_badge_luck\n    image string luck\n  end\n"
                             "  record b2\n    name string lng_badge_grit\n    image string grit\n  end\nend\n"
                             "collection trios TrioDefinition\n"
                             "  record t0\n    name string lng_trio_classic\n  end\nend\n";

// Feeds the blocks from a player and records the fixture owns, then reads the shown texts back
// through the registry. Each test keeps its blocks local, so they go before the player they point
// to.
class StatsBlocksScreen : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kContent});
        services.context = this;
        // With no captures, the lambda reaches the fixture only through the context pointer, so
        // context must be this very object. It lends the fixture's player and lists one trio,
        // index 0.
        services.build = [](void* self, game::StatsListContent* content) {
            auto* rig = static_cast<StatsBlocksScreen*>(self);
            content->player = &rig->player;
            content->trios[0] = 0;
            content->trioCount = 1;
            return true;
        };
        // Localises by dropping the key's first four characters: "lng_badge_speed" becomes
        // "badge_speed". The buffers take turns, so a returned text lasts until the fourth such
        // call after it; a single buffer would let a description overwrite a title still in use.
        services.localise = [](void*, const char* key) -> const char* {
            static char text[4][96];
            static int turn = 0;
            // The count is a pattern: with 2 put in place of "[value]" it ends the title
            // "badge_luck x2".
            if (std::strcmp(key, "lng_count") == 0)
                return "x[value]";
            char* out = text[turn++ % 4];
            std::snprintf(out, 96, "%s", key + 4);
            return out;
        };
        ASSERT_NE(player.getUnlockables(), nullptr);
        player.getUnlockables()->setBadgeCount(1, 2);
        player.getUnlockables()->add(4, 0);
    }
    // Each slot's "title|value", "" for an empty slot, from the published blocks.
    static std::vector<std::string> slots()
    {
        std::vector<std::string> shown;
        for (uint32_t slot = 0; slot < ui::StatsBlocks::kSlots; ++slot) {
            const std::string n = std::to_string(slot);
            const std::string title = uitest::boundText(("stats_title_" + n).c_str());
            const std::string value = uitest::boundText(("stats_value_" + n).c_str());
            shown.push_back(title.empty() && value.empty() ? "" : title + "|" + value);
        }
        return shown;
    }
    dbtest::ContentValues values;
    game::Player player{game::Player::eTypeProfile};
    ui::StatsScreenServices services;
};

using Slots = std::vector<std::string>;

} // namespace

TEST_F(StatsBlocksScreen, EachTabShowsItsRowsAroundTheSelection)
{
    {
        ui::StatsBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        ASSERT_TRUE(blocks.open(services));
        EXPECT_EQ(blocks.getTab(), 1u);
        EXPECT_EQ(blocks.getRowCount(), 0u) << "the player has no statistics tables here";
        EXPECT_EQ(slots(), Slots(7, ""));
        EXPECT_FALSE(blocks.moveTab(false)) << "no tab before the first";
        EXPECT_EQ(blocks.getTab(), 1u);

        ASSERT_TRUE(blocks.moveTab(true));
        EXPECT_EQ(blocks.getTab(), 2u);
        ASSERT_EQ(blocks.getRowCount(), 3u);
        // Row 0 is selected and sits in the second slot, so the first slot has no row to show. The
        // outer parentheses keep the macro from splitting the list at its commas.
        EXPECT_EQ(slots(), (Slots{"", "badge_speed x0|badge_speed_desc", "badge_luck x2|badge_luck_desc",
                                  "badge_grit x0|badge_grit_desc", "", "", ""}));
        qevo::QeSelection* list = qevo::qeUIBoundDataRegistry().find("stats_rows");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3u);
        list->next();
        // The registry's selection has moved from row 0 to row 1; slot n now shows row n +
        // selected - 1, so slot 0 takes row 0 and slot 3 would need row 3, past the end.
        blocks.refresh();
        EXPECT_EQ(slots(), (Slots{"badge_speed x0|badge_speed_desc", "badge_luck x2|badge_luck_desc",
                                  "badge_grit x0|badge_grit_desc", "", "", "", ""}))
            << "the selected row stays in the second slot";

        ASSERT_TRUE(blocks.moveTab(true));
        EXPECT_EQ(blocks.getTab(), 3u);
        EXPECT_EQ(blocks.getSelected(), 0u) << "a new tab starts on its first row";
        EXPECT_EQ(slots(), (Slots{"", "trio_classic|trio_classic_desc", "", "", "", "", ""}));
        EXPECT_FALSE(blocks.moveTab(true)) << "no tab after the last";
        EXPECT_EQ(blocks.getTab(), 3u);
    }
    EXPECT_EQ(uitest::boundText("stats_title_1"), "<none>") << "withdrawn with the object";
    EXPECT_EQ(qevo::qeUIBoundDataRegistry().find("stats_rows"), nullptr);
}

TEST_F(StatsBlocksScreen, WithoutTheServicesTheListIsEmpty)
{
    ui::StatsBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    // Opening without services fails but leaves the tabs working. The row count comes from the
    // loaded records, while the texts need the player that the build call supplies, hence three
    // rows and seven empty slots.
    EXPECT_FALSE(blocks.open(ui::StatsScreenServices()));
    EXPECT_EQ(blocks.getTab(), 1u);
    ASSERT_TRUE(blocks.moveTab(true));
    EXPECT_EQ(blocks.getRowCount(), 3u) << "the badge records are there";
    EXPECT_EQ(slots(), Slots(7, "")) << "no player owns the front end: no texts";
}

// Every title, shown row and column of the tables the screen lists (the global one online, the
// career's personal, track, team and power-up tables) has its English text.
TEST(StatsScreenTexts, EveryListedTableTextHasItsEnglish)
{
    const std::string english = qetest::readFile(qetest::sourcePath("data/localisation/language_eng.txt"));
    // The newline and "=" demand a whole key at the start of a line, so "lng_count" is not
    // satisfied by "lng_count_x=". A key on the file's first line would not be found.
    auto has = [&](const char* key) { return english.find("\n" + std::string(key) + "=") != std::string::npos; };
    for (const uint32_t kind : {game::kStatsGlobal, game::kStatsCareerPersonal, game::kStatsTracks, game::kStatsTeams,
                                game::kStatsCareerPowerups}) {
        const game::StatsTableDefinition* table = game::statsDefinitionOf(kind);
        ASSERT_NE(table, nullptr) << kind;
        EXPECT_TRUE(has(table->title)) << table->title;
        for (uint32_t row = 0; row < table->rows; ++row) {
            // A row whose column mask is zero shows no column, so its name needs no text.
            if (table->rowDefinitions[row].columnMask != 0) {
                EXPECT_TRUE(has(table->rowDefinitions[row].name)) << table->rowDefinitions[row].name;
            }
        }
        // The null test comes first because a table may have no column definitions to read names
        // from.
        for (uint32_t column = 0; table->columnDefinitions != nullptr && column < table->columns; ++column)
            EXPECT_TRUE(has(table->columnDefinitions[column].name)) << table->columnDefinitions[column].name;
    }
    EXPECT_TRUE(has("lng_count"));
}
