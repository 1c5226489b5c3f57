// The front end's local players: the lead's sign-in through the tracker on the device that pressed,
// the joins and leaves of the other devices, the lead's confirm and back-out, the quadrants'
// texts and pictures, and the joined players handed back before the event makes its own while
// the lead's player stays.
#include "ui/PlayerJoin.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/UIManager.h"
#include "ui/controls/MenuDevices.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

using ui::MenuPress;
using ui::PlayerJoin;

// Four places: pads 0 to 2 and the keyboard in place 3; `absent` places have no device.
class JoinDevices final : public ui::MenuDevices {
public:
    static constexpr uint32_t kCount = 4;
    uint32_t count() const override { return kCount; }
    const void* device(uint32_t index) const override { return index < kCount && !absent[index] ? &ids[index] : nullptr; }
    int32_t controllerIndex(uint32_t index) const override { return int32_t(index); }
    int32_t userIndex(uint32_t) const override { return 0; }
    const char* kindName(uint32_t index) const override { return index == 3 ? "keyboard" : "xinput_pad"; }
    bool pressed(uint32_t index, MenuPress action) const override
    {
        return index < kCount && (presses[index] & (1u << uint32_t(action))) != 0;
    }
    void press(uint32_t index, MenuPress action) { presses[index] |= 1u << uint32_t(action); }
    void release() { std::fill(std::begin(presses), std::end(presses), 0u); }
    const void* id(uint32_t index) const { return &ids[index]; }
    bool absent[kCount] = {};

private:
    char ids[kCount] = {};
    uint32_t presses[kCount] = {};
};

class PlayerJoinTest : public ::testing::Test {
protected:
    // One game frame with `place` pressing `action` (none for -1): the player system completes
    // an asked sign-in, then the screen reads the presses.
    PlayerJoin::JoinPress frame(int32_t place = -1, MenuPress action = MenuPress::select)
    {
        players.update(0.0f);
        devices.release();
        if (place >= 0)
            devices.press(uint32_t(place), action);
        const PlayerJoin::JoinPress press = join.readJoinPresses(players, &devices, false, false);
        join.refresh(players, &devices);
        return press;
    }
    void signInLead(int32_t place)
    {
        join.askLeadSignIn(players, &devices, place);
        EXPECT_FALSE(join.completeLeadSignIn(players, &manager)) << "the tracker completes it in the next update";
        players.update(0.0f);
        ASSERT_TRUE(join.completeLeadSignIn(players, &manager));
    }

    game::PlayerSystem players;
    ui::Manager manager;
    JoinDevices devices;
    PlayerJoin join;
};

TEST_F(PlayerJoinTest, TheLeadSignsInThroughTheTrackerOnThePressingDevice)
{
    devices.absent[0] = true;
    EXPECT_EQ(PlayerJoin::pressingPlace(devices), 1) << "no press: the first place with a device";
    devices.press(2, MenuPress::start);
    EXPECT_EQ(PlayerJoin::pressingPlace(devices), 2);
    signInLead(2);
    game::Player* lead = players.getLeadPlayer();
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead, players.getPlayer(0));
    EXPECT_EQ(lead->inputDevice, devices.id(2));
    EXPECT_EQ(manager.getExclusivePlayer(), lead);
    EXPECT_EQ(players.getRequestTracker().getEntry(0)->state, game::ProfileSlots::kLeadProfile);
    // Asked once: a second ask on another device changes nothing.
    join.askLeadSignIn(players, &devices, 1);
    players.update(0.0f);
    EXPECT_EQ(players.getRequestTracker().getEntry(0)->user, devices.id(2));
    EXPECT_EQ(players.getNumPlayers(), 1u);
}

// Each press of a table row, in order, with what it did and the quadrants after it.
TEST_F(PlayerJoinTest, DevicesJoinTheNextQuadrantAndLeaveWithBackWhileTheLeadConfirms)
{
    using Press = PlayerJoin::JoinPress;
    signInLead(0);
    struct Step {
        int32_t place;
        MenuPress action;
        Press expected;
        uint32_t joined;
        const char* why;
    };
    const Step steps[] = {
        {1, MenuPress::select, Press::none, 1, "pad 1 asks"},
        {-1, MenuPress::select, Press::joined, 2, "the ask completed: pad 1 in quadrant 2"},
        {1, MenuPress::select, Press::none, 2, "pad 1 again: joined already"},
        {3, MenuPress::select, Press::none, 2, "the keyboard asks"},
        {-1, MenuPress::select, Press::joined, 3, "the keyboard in quadrant 3"},
        {1, MenuPress::back, Press::left, 2, "pad 1 leaves"},
        {2, MenuPress::back, Press::none, 2, "Back from a device that never joined"},
        {0, MenuPress::back, Press::backedOut, 2, "the lead backs out"},
        {0, MenuPress::select, Press::confirmed, 2, "the lead confirms"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(frame(step.place, step.action), step.expected) << step.why;
        EXPECT_EQ(join.joinedCount(players), step.joined) << step.why;
    }
    // The keyboard's player moved up to the second quadrant when pad 1 left.
    EXPECT_STREQ(join.getLed(0), "PlayerLed.1");
    EXPECT_STREQ(join.getDevicePicture(0), "Controler.Pad");
    EXPECT_STREQ(join.getLed(1), "PlayerLed.2");
    EXPECT_STREQ(join.getDevicePicture(1), "Controler.Key");
    EXPECT_STREQ(join.getLed(2), "PlayerLed.Off");
    EXPECT_STREQ(join.getName(2), "Press Select to join");
    EXPECT_STREQ(join.getDevicePicture(3), "Controler.None");
    EXPECT_STRNE(join.getName(0), "");
    EXPECT_STREQ(join.getProfileStatus(), "Signed in");
}

TEST_F(PlayerJoinTest, TheFourQuadrantsTakeNoFifthPlayer)
{
    signInLead(0);
    for (int32_t place = 1; place < 4; ++place) {
        frame(place);
        EXPECT_EQ(frame(), PlayerJoin::JoinPress::joined) << place;
    }
    EXPECT_EQ(join.joinedCount(players), 4u);
    // A fifth device would have nowhere to go: no ask is made.
    EXPECT_EQ(frame(1, MenuPress::select), PlayerJoin::JoinPress::none);
    EXPECT_FALSE(players.isSignInBusy());
}

// The lead's player and its profile parts come back from the event: a career trophy won before
// the release is still the lead's after it.
TEST_F(PlayerJoinTest, TheJoinedGoBackForTheEventWhileTheLeadsEntryAndPlayerStay)
{
    signInLead(0);
    game::Player* lead = players.getLeadPlayer();
    ASSERT_NE(lead, nullptr);
    ASSERT_NE(lead->getExperience(), nullptr);
    lead->getExperience()->addTrophy(0, 3);
    const game::CareerProfileComponent* career = lead->getCareer();
    frame(1);
    frame();
    ASSERT_EQ(join.joinedCount(players), 2u);
    EXPECT_EQ(players.getNumPlayers(), 1u) << "a joined device holds an entry, not a player";
    EXPECT_EQ(players.getRequestTracker().getEntry(1)->state, game::ProfileSlots::kSignedIn);
    // A player the last event made for a second local player goes back with the joined.
    game::Player* second = players.addPlayer(game::Player::eTypeProfile, devices.id(1));
    ASSERT_NE(second, nullptr);
    join.releaseJoined(players);
    EXPECT_EQ(players.getNumPlayers(), 1u);
    EXPECT_FALSE(players.isOccupied(second->slotIndex));
    EXPECT_EQ(players.getLeadPlayer(), lead);
    EXPECT_TRUE(players.isOccupied(lead->slotIndex));
    EXPECT_EQ(lead->getKind(), game::Player::eTypeProfile);
    EXPECT_EQ(lead->getCareer(), career) << "the same profile parts";
    EXPECT_EQ(lead->getExperience()->getBestTrophy(0), 3u);
    EXPECT_EQ(join.joinedCount(players), 1u) << "the lead's quadrant";
    EXPECT_EQ(players.getRequestTracker().getEntry(0)->state, game::ProfileSlots::kLeadProfile);
    EXPECT_EQ(players.getRequestTracker().getEntry(1)->state, game::ProfileSlots::kFree);
}

TEST_F(PlayerJoinTest, WithoutALeadDeviceTheDefaultPressesStandForTheLeads)
{
    signInLead(-1);
    EXPECT_EQ(players.getLeadPlayer()->inputDevice, nullptr);
    EXPECT_EQ(join.readJoinPresses(players, &devices, true, false), PlayerJoin::JoinPress::confirmed);
    EXPECT_EQ(join.readJoinPresses(players, &devices, false, true), PlayerJoin::JoinPress::backedOut);
    EXPECT_EQ(join.readJoinPresses(players, nullptr, false, false), PlayerJoin::JoinPress::none);
}

TEST(PlayerJoin, TheBlocksShowTheQuadrantsUnderTheScreensNamesAndGoWithTheirOwner)
{
    qetest::QeTestPool pool;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    const bool ownInit = !registry.isInitialised();
    if (ownInit) {
        ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    }
    {
        game::PlayerSystem players;
        PlayerJoin join;
        ASSERT_EQ(join.publish(), qevo::QE_OK);
        join.refresh(players, nullptr);
        EXPECT_EQ(uitest::boundText("profile_status"), "Signing in...");
        EXPECT_EQ(uitest::boundText("profile_name"), "");
        EXPECT_EQ(uitest::boundText("join_name_3"), "Press Select to join");
        EXPECT_EQ(uitest::boundText("join_led_0"), "PlayerLed.Off");
        EXPECT_EQ(uitest::boundText("join_device_2"), "Controler.None");
    }
    EXPECT_EQ(uitest::boundText("join_led_0"), "<none>") << "withdrawn with the object";
    registry.collectUnused();
    if (ownInit)
        registry.shutdown();
    EXPECT_STREQ(ui::devicePictureOfKind("xinput_wheel"), "Controler.Wheel");
    EXPECT_STREQ(ui::devicePictureOfKind("mouse"), "Controler.None");
    EXPECT_STREQ(ui::devicePictureOfKind(nullptr), "Controler.None");
}

} // namespace
