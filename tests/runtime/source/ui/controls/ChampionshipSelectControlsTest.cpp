// The championship select screen as a player uses it: a track accepted as a custom event with
// the default rules, a preset championship accepted for every career or refused while locked,
// and the custom/preset toggle's answers.
#include "ui/controls/ChampionshipSelectControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using game::Player;

namespace {

using Heard = std::vector<std::string>;

// Two local profiles; the lead's own championship; tracks "oval" (5 laps) and "figure8".
class ChampionshipGrid : public uitest::FrontEndRig {
protected:
    // The list supplies nothing but the number of tracks for the selection; names and laps come
    // from trackAt below. The two have to agree on two tracks.
    struct Tracks final : QeBoundList {
        uint32_t count() const override { return 2; }
    };
    void SetUp() override
    {
        FrontEndRig::SetUp();
        grid = make<ui::CustomChampionshipGrid>();
        ASSERT_NE(grid, nullptr);
        lead = players.addPlayer(Player::eTypeProfile, nullptr);
        second = players.addPlayer(Player::eTypeProfile, nullptr);
        ASSERT_NE(lead, nullptr);
        ASSERT_NE(second, nullptr);
        players.mainLocalPlayer = lead;
        ASSERT_NE(lead->getCareer(), nullptr);
        services.data = &data;
        services.players = &players;
        services.trackSelection = &trackSelection;
        services.kartClass = &kartClass;
        services.context = this;
        // Index 0 is "oval" with 5 laps and index 1 "figure8" with 2. Beyond that the callback
        // returns false and leaves name and laps as they were.
        services.trackAt = [](void*, uint32_t index, const char** name, int32_t* laps) {
            if (index > 1)
                return false;
            *name = index == 0 ? "oval" : "figure8";
            *laps = index == 0 ? 5 : 2;
            return true;
        };
        // The context is the fixture itself. hasOwnChampionship is read on every call, so a test
        // can take the championship away without configuring the grid again.
        services.leadChampionship = [](void* self) -> game::CustomChampionship* {
            auto* rig = static_cast<ChampionshipGrid*>(self);
            return rig->hasOwnChampionship ? &rig->own : nullptr;
        };
        grid->configure(services);
    }
    void TearDown() override
    {
        // The grid was made by the rig and points at this fixture's members, so it goes before the
        // base class is torn down.
        destroy(grid);
        FrontEndRig::TearDown();
    }
    Heard signals() { return heard({"accept", "invalid_move", "pressed"}); }

    ui::CustomChampionshipGrid* grid = nullptr;
    game::PlayerSystem players;
    Player* lead = nullptr;
    Player* second = nullptr;
    ui::ManagerData data;
    Tracks tracks;
    QeSelection trackSelection{tracks};
    int32_t kartClass = 2;
    // The pool is declared before the championship built on it, so it is destroyed after it. The
    // same holds for tracks and trackSelection above.
    qetest::QeTestPool pool;
    game::CustomChampionship own{pool};
    bool hasOwnChampionship = true;
    ui::ChampionshipGridServices services;
};

} // namespace

TEST_F(ChampionshipGrid, AnAcceptedTrackIsTheOneEventWithTheDefaultRules)
{
    grid->setCustom(true);
    // The old event uses the other track, so an event left over could not pass for the new one.
    ASSERT_EQ(own.addEvent("figure8", 3, 0, 1, "None", nullptr, 0, 9, 100), QE_OK);
    // The type starts at 1 so that the 0 checked at the end is a change made by the press.
    data.customChampionshipType = 1;
    EXPECT_TRUE(grid->onItemPressed());
    // A custom track sends "pressed" alone; the preset in the next test sends "accept" as well.
    EXPECT_EQ(signals(), Heard{"pressed"});
    ASSERT_EQ(own.getEventCount(), 1u) << "the old events are cleared";
    const game::RaceEventSettings* event = own.getEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "oval");
    EXPECT_EQ(event->getRaceMode(), 0);
    EXPECT_EQ(event->getGridOrder(), 3);
    EXPECT_EQ(event->getLapCount(), 5) << "the track's laps";
    EXPECT_EQ(event->getPointsToWin(), 50000) << "the event's default target";
    EXPECT_EQ(event->getKartClass(), 2);
    EXPECT_EQ(data.customChampionshipType, 0);

    hasOwnChampionship = false;
    // The selection moves off the first track so that "reset" has something to put back.
    trackSelection.setIndex(1);
    EXPECT_TRUE(grid->onItemPressed());
    EXPECT_EQ(signals(), Heard{"pressed"}) << "no championship of its own: only the press";
    send(*grid, "reset");
    EXPECT_EQ(trackSelection.getIndex(), 0u);
}

TEST_F(ChampionshipGrid, ALockedPresetIsRefusedAndAnOpenOneGoesToEveryCareer)
{
    // setCustom is not called here, so the grid takes the press as a preset and looks up
    // championship 4.
    data.championshipLookup = 4;
    lead->getCareer()->getRecord(4)->locked = 1;
    EXPECT_FALSE(grid->onItemPressed());
    EXPECT_EQ(signals(), Heard{"invalid_move"});
    EXPECT_EQ(lead->getCareer()->getCurrentChampionship(), 0u) << "no career changed";

    // Only the lead's record was locked and is now opened; the second player's is not touched by
    // the test, yet that career receives the championship too.
    lead->getCareer()->getRecord(4)->locked = 0;
    // A value other than 0 shows that accepting a preset starts again from the first event.
    data.eventLookup = 3;
    EXPECT_TRUE(grid->onItemPressed());
    EXPECT_EQ(signals(), (Heard{"accept", "pressed"}));
    EXPECT_EQ(lead->getCareer()->getCurrentChampionship(), 4u);
    EXPECT_EQ(second->getCareer()->getCurrentChampionship(), 4u);
    EXPECT_EQ(data.eventLookup, 0);
    EXPECT_EQ(data.customChampionshipType, 1);
}
