// The time-trial list's best laps: each class's best of the selected track, no time, and the
// classes and tracks outside the records.
#include "ui/controls/TimeTrialMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "gameplay/players/PlayerSystems.h"

#include <gtest/gtest.h>

#include <string>

using game::Player;
using qevo::qeUIHashName;

namespace {

std::string lap(const ui::TimeTrialListServices& services, const char* field, int32_t track)
{
    char out[64] = "untouched";
    ui::fastestLapText(services, qeUIHashName(field), track, out, sizeof(out));
    return out;
}

} // namespace

TEST(TimeTrialFastestLaps, EachClassShowsItsBestOnTheTrack)
{
    game::PlayerSystem players;
    ui::TimeTrialListServices services;
    EXPECT_EQ(lap(services, "50cc", 0), "[Internal error - No player System]");
    services.players = &players;
    EXPECT_EQ(lap(services, "50cc", 0), "[Internal error - No Player]");
    Player* player = players.addPlayer(Player::eTypeProfile, nullptr);
    ASSERT_NE(player, nullptr);
    player->setLocalIndex(0);
    ASSERT_NE(player->getTimeTrial(), nullptr);
    ASSERT_EQ(player->getTimeTrial()->reportTime(1, 4, 83456), qevo::QE_OK);
    ASSERT_EQ(player->getTimeTrial()->reportTime(2, 19, 59999), qevo::QE_OK);

    struct Case {
        const char* field;
        int32_t track;
        const char* text;
    };
    const Case cases[] = {
        {"100cc", 4, "01:23.45"}, {"150cc", 19, "00:59.99"}, {"50cc", 4, "--:--.--"},
        {"150cc", 20, "--:--.--"}, {"100cc", -1, "--:--.--"}, {"unknown", 4, "--:--.--"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lap(services, c.field, c.track), c.text) << c.field << " " << c.track;
}
