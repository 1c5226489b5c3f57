// The statistics screen as its layout drives it: the tabs and their ends, a badge's count in its
// title, an accessory pack's description or requirement, and the rows that show a locked pack.
#include "ui/controls/StatsControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;

namespace {

using Heard = std::vector<std::string>;

// Each name is a text key starting with "lng_". The localise stub below drops those four
// characters and adds "!", so record b0 reads back as "badge_speed!" and its description key as
// "badge_speed_desc!".
const std::string kContent = "collection unlocks.unlockables.Badge Badge\n"
                             "  record b0\n    name string lng_badge_speed\n    image string speed\n  end\n"
                             "  record b1\n    name string lng_badge_luck\n    image string luck\n  end\nend\n"
                             "collection trios TrioDefinition\n"
                             "  record t0\n    name string lng_trio_classic\n  end\n"
                             "  record t1\n    name string lng_trio_sparks\n  end\nend\n";

class StatsScreen : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kContent});
        // The callbacks are lambdas without captures, so the fixture reaches build only through
        // this pointer, which build casts back to StatsScreen.
        services.context = this;
        services.build = [](void* self, game::StatsListContent* content) {
            auto* rig = static_cast<StatsScreen*>(self);
            content->player = &rig->player;
            content->trios[0] = 0;
            content->trios[1] = 1;
            content->trioCount = 2;
            return true;
        };
        // Results rotate through four static buffers, so a returned text stays valid until the
        // fourth later lookup overwrites it. "lng_count" yields a template instead, whose [value]
        // the badge title replaces with the count. Other keys must be at least four characters
        // long because of key + 4.
        services.localise = [](void*, const char* key) -> const char* {
            static char text[4][96];
            static int turn = 0;
            if (std::strcmp(key, "lng_count") == 0)
                return "x[value]";
            if (std::strstr(key, "missing") != nullptr)
                return nullptr;
            char* out = text[turn++ % 4];
            std::snprintf(out, 96, "%s!", key + 4);
            return out;
        };
        ASSERT_NE(player.getUnlockables(), nullptr);
    }
    std::string text(const game::StatsListContent& content, uint32_t row, const char* field)
    {
        // The buffer starts with a marker, so a field that is never written can be told from one
        // written as an empty text.
        char out[256] = "untouched";
        ui::statsRowText(services, content, row, qeUIHashName(field), out, sizeof(out));
        return out;
    }
    dbtest::ContentValues values;
    Player player{Player::eTypeProfile};
    ui::StatsScreenServices services;
};

} // namespace

TEST_F(StatsScreen, TheTabsMoveBetweenOneAndThree)
{
    auto* control = make<ui::StatsControl>();
    ASSERT_NE(control, nullptr);
    control->configure(services);
    // Each look returns what was fired since the previous one, so the expectations below list the
    // new signals and not the whole history.
    const auto signals = [this] {
        return heard({"highlight_1", "highlight_2", "highlight_3", "tab_left", "tab_right", "invalid_action"});
    };
    send(*control, "activate");
    EXPECT_EQ(signals(), Heard{"highlight_1"});
    send(*control, "previous");
    EXPECT_EQ(signals(), Heard{"invalid_action"});
    send(*control, "next");
    send(*control, "next");
    // Each step from tab 1 to 3 fires the new tab's highlight first and the direction second.
    EXPECT_EQ(signals(), (Heard{"highlight_2", "tab_right", "highlight_3", "tab_right"}));
    send(*control, "next");
    EXPECT_EQ(signals(), Heard{"invalid_action"}) << "past the last tab";
    EXPECT_EQ(control->getContent().tab, 3u);
    send(*control, "previous");
    // Stepping back lands on tab 2, which confirms that the refused step past the end left the tab
    // at 3.
    EXPECT_EQ(signals(), (Heard{"highlight_2", "tab_left"}));
    destroy(control);
}

TEST_F(StatsScreen, BadgesShowTheirCountAndPacksTheirLock)
{
    game::StatsListContent content;
    services.build(this, &content);
    content.tab = game::kStatsTabBadges;
    // Badge 0 gets a count of 1 and badge 1 keeps 0. The title joins the name and the filled
    // template, so "x[value]" becomes "x1", and a count of zero is still printed as "x0".
    player.getUnlockables()->setBadgeCount(0, 1);
    EXPECT_EQ(text(content, 0, "title"), "badge_speed! x1");
    EXPECT_EQ(text(content, 1, "title"), "badge_luck! x0");
    EXPECT_EQ(text(content, 0, "value"), "badge_speed_desc!");
    // An unknown field name leaves the caller's buffer alone instead of clearing it.
    EXPECT_EQ(text(content, 0, "other"), "untouched");

    content.tab = game::kStatsTabTrios;
    // From here trio 1 counts as unlocked while trio 0 stays locked, which gives one row of either
    // kind.
    player.getUnlockables()->add(4, 1);
    EXPECT_TRUE(ui::statsRowEnabled(content, 1));
    EXPECT_FALSE(ui::statsRowEnabled(content, 0)) << "trio 0 is locked";
    EXPECT_EQ(text(content, 1, "title"), "trio_sparks!");
    EXPECT_EQ(text(content, 1, "value"), "trio_sparks_desc!");
    // A locked row asks for its requirement instead of its description. The result is an empty
    // text and not "untouched", so the buffer is written even when there is nothing to tell.
    EXPECT_EQ(text(content, 0, "value"), "") << "no unlock system to tell the requirement";

    content.player = nullptr;
    EXPECT_EQ(text(content, 1, "title"), "") << "no player owns the front end";
}

TEST_F(StatsScreen, ARowOfALockedPackHighlightsAsDisabled)
{
    game::StatsListContent content;
    services.build(this, &content);
    content.tab = game::kStatsTabTrios;
    player.getUnlockables()->add(4, 1);
    auto* row = make<ui::StatsListRow>();
    ASSERT_NE(row, nullptr);
    // The row reads this object through the pointer at each highlight, so the later change of
    // content.tab takes effect without another setContent. The content has to outlive the row.
    row->setContent(&content);
    const auto signals = [this] {
        return heard({"initialise", "highlight_enabled", "highlight_disabled", "unhighlight_enabled",
                      "unhighlight_disabled"});
    };
    row->rowIndex = 0;
    row->setHighlighted(true);
    EXPECT_EQ(signals(), Heard{"highlight_disabled"});
    // On a highlighted row the reset plays the unhighlight that fits its lock, here the disabled
    // one for trio 0.
    send(*row, "reset_highlight");
    EXPECT_EQ(signals(), Heard{"unhighlight_disabled"});
    row->rowIndex = 1;
    row->setHighlighted(false);
    EXPECT_EQ(signals(), Heard{"unhighlight_enabled"});
    // The row is no longer highlighted, so the same signal now returns it to its initial look
    // instead of playing an unhighlight.
    send(*row, "reset_highlight");
    EXPECT_EQ(signals(), Heard{"initialise"});
    content.tab = game::kStatsTabBadges;
    row->rowIndex = 0;
    row->setHighlighted(true);
    EXPECT_EQ(signals(), Heard{"highlight_enabled"}) << "every row is enabled outside the trio tab";
    destroy(row);
}
