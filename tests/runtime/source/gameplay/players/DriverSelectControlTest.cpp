// The driver select's picks as its layout drives them: a player's "advance" takes the driver under
// the grid's cursor, "finished" goes out once every local player has one, "retreat" takes a pick
// back, "force" fills the rest with drivers no human holds, "toggle_avatar" flips the picture.
#include "gameplay/players/DriverSelectControl.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Five grid cells holding drivers 10 to 14; two local players on pads 0 and 1, pad 0 the lead.
struct DriverPicks : uitest::FrontEndRig {
    struct Drivers final : QeBoundList {
        uint32_t count() const override { return 5; }
        int32_t numberAt(uint32_t index) const override { return int32_t(10 + index); }
    };
    void SetUp() override
    {
        FrontEndRig::SetUp();
        for (int32_t pad = 0; pad < 2; ++pad) {
            game::Player* player = players.addPlayer(game::Player::eTypeProfile, &devices[pad]);
            ASSERT_NE(player, nullptr);
            players.setPad(*player, &devices[pad], pad, pad);
        }
        players.setLeadPlayer();
        picks = make<game::DriverSelectControl>();
        ASSERT_NE(picks, nullptr);
        picks->configure(&players, &cursor);
    }
    void TearDown() override
    {
        destroy(picks);
        FrontEndRig::TearDown();
    }
    // `signal` with the pin's "quadrant" attribute (none when negative).
    void sendFor(const char* signal, int32_t quadrant)
    {
        QeUIPin pin;
        pin.set(qeUIHashName(signal), picks->getId());
        uint8_t* block = nullptr;
        if (quadrant >= 0) {
            const uint32_t id = qeUIHashName("quadrant");
            const QeUIAttributeType type = QeUIAttributeType::ui32;
            ASSERT_EQ(qeUIBuildAttributes(module.getAllocator(), &id, &type, 1, &block), QE_OK);
            ASSERT_EQ(qeUISetAttribute(block, id, type, &quadrant), QE_OK);
            pin.attributes = block;
        }
        picks->onLinkEvent(pin, nullptr, picks, 0);
        if (block != nullptr)
            module.getAllocator().deallocate(block);
    }
    int32_t driverOf(int32_t localIndex) { return players.findPlayerByLocalIndex(localIndex)->driverChoice; }

    int devices[2] = {};
    game::PlayerSystem players;
    Drivers drivers;
    QeSelection cursor{drivers};
    game::DriverSelectControl* picks = nullptr;
};

constexpr int32_t kNone = game::Player::kNoDriver;

} // namespace

// Each row: the signals in order (signal, quadrant, the cursor's cell before it), then each local
// player's driver and how many "finished" went out.
TEST_F(DriverPicks, PicksFollowTheirPlayersAndFinishOnceEveryoneHasOne)
{
    struct Step {
        const char* signal;
        int32_t quadrant; // -1: none on the pin, which names the lead
        uint32_t cell;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t first, second;
        long finished;
    };
    const Case cases[] = {
        {"the lead alone has not finished", {{"advance", -1, 2}}, 12, kNone, 0},
        {"both pick: finished", {{"advance", 0, 1}, {"advance", 1, 3}}, 11, 13, 1},
        {"a second pick replaces the first", {{"advance", 1, 0}, {"advance", 1, 4}, {"advance", 0, 2}}, 12, 14, 1},
        {"a pick taken back is needed again",
         {{"advance", 0, 1}, {"retreat", 0, 1}, {"advance", 1, 2}}, kNone, 12, 0},
        {"force fills the rest with a free driver", {{"advance", 0, 0}, {"force", -1, 0}}, 10, 11, 1},
        {"no player on the quadrant changes nothing", {{"advance", 3, 1}}, kNone, kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picks->configure(&players, &cursor);
        for (int32_t local = 0; local < 2; ++local)
            players.findPlayerByLocalIndex(local)->driverChoice = kNone;
        takeFired();
        for (const Step& step : c.steps) {
            cursor.setIndex(step.cell);
            sendFor(step.signal, step.quadrant);
        }
        EXPECT_EQ(driverOf(0), c.first);
        EXPECT_EQ(driverOf(1), c.second);
        EXPECT_EQ(count("finished"), c.finished);
    }
}

// The grid refreshed opens on the lead's driver; "toggle_avatar" flips only its player's picture.
TEST_F(DriverPicks, TheGridOpensOnTheLeadsDriverAndTheAvatarTogglesPerPlayer)
{
    players.findPlayerByLocalIndex(0)->driverChoice = 13;
    cursor.setIndex(0);
    sendFor("refresh_grid", -1);
    EXPECT_EQ(cursor.getIndex(), 3u);
    sendFor("toggle_avatar", 1);
    EXPECT_EQ(players.findPlayerByLocalIndex(0)->gamerPicture, 0);
    EXPECT_EQ(players.findPlayerByLocalIndex(1)->gamerPicture, 1);
    sendFor("toggle_avatar", 1);
    EXPECT_EQ(players.findPlayerByLocalIndex(1)->gamerPicture, 0);
}
