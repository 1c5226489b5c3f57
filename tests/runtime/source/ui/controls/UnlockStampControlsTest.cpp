// The unlock screen as its layout drives it: the stamps of two local players at the control's
// pace, "proceed" hurrying them and then moving on, a client waiting for its host, and a page
// slot's title and badge as the marshal gives them.
#include "ui/controls/UnlockStampControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "gameplay/base/NetworkRole.h"
#include "runtime/source/gameplay/players/UnlockTestWorld.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;

namespace {

using Heard = std::vector<std::string>;

// Ten records are enough to run past a page of eight stamps, so the first player needs a second
// page.
std::string championships()
{
    std::string t = "collection championships ChampionshipTemplate\n";
    for (int i = 0; i < 10; ++i)
        t += "  record c" + std::to_string(i) + "\n    Name string lng_champ_" + std::to_string(i) + "\n  end\n";
    return t + "end\n";
}

// Two local profiles; the first unlocked championships 0-9, the second nothing.
class UnlockScreen : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // The signals count players from 1: local player 0 is heard as "show_unlock_1_x" and local
        // player 1 as "show_unlock_2_x", where x is the slot on the page.
        for (int32_t i = 0; i < 2; ++i) {
            Player* player = players.addPlayer(Player::eTypeProfile, nullptr);
            ASSERT_NE(player, nullptr);
            player->setLocalIndex(i);
            player->localOrder = i;
        }
        for (int32_t i = 0; i < 10; ++i)
            ASSERT_EQ(world.system.logUnlock(players.getPlayer(0), game::UnlockLogEntry::eChampionship, i, 1), QE_OK);
        control = make<ui::UnlockStampControl>();
        ASSERT_NE(control, nullptr);
        services.unlocks = &world.system;
        services.players = &players;
        services.context = this;
        services.realEvent = [](void*) { return true; };
        // Reads `role` from the fixture at each call, so a test can turn the same control from
        // offline to client to host without configuring it again.
        services.networkRole = [](void* self) { return static_cast<UnlockScreen*>(self)->role; };
        services.hasManager = [](void*) { return true; };
        control->configure(services);
    }
    void TearDown() override
    {
        // The control was made by the rig, so it has to go before the rig is torn down.
        destroy(control);
        FrontEndRig::TearDown();
    }
    // Takes what has fired since the last call and gives back the listed names in firing order.
    // Signals carry hashes, so each name is hashed to compare. A signal not on the list is
    // dropped, for example "show_unlock_1_3", so an empty result means only that none of these
    // names fired.
    Heard signals()
    {
        Heard out;
        for (const Fired& f : takeFired())
            for (const char* name : {"hide_player_1", "hide_player_2", "show_unlock_1_1", "show_unlock_1_2",
                                     "show_unlock_1_8", "show_unlock_2_1", "finished", "postrace_finish"})
                if (qeUIHashName(name) == f.signal)
                    out.push_back(name);
        return out;
    }
    unlocktest::UnlockWorld world{championships()};
    game::PlayerSystem players;
    ui::UnlockStampControl* control = nullptr;
    ui::UnlockStampServices services;
    int32_t role = network::kNetworkRoleOffline;
};

} // namespace

TEST_F(UnlockScreen, StampsComeAtThePaceAndProceedHurriesThenMovesOn)
{
    send(*control, "activate");
    control->update(0.0f); // collects
    control->update(1.0f);
    EXPECT_EQ(signals(), (Heard{"show_unlock_1_1", "show_unlock_2_1"})) << "the second player's nothing stamp";
    control->update(0.5f);
    EXPECT_EQ(signals(), Heard{}) << "half the interval";
    // While stamps are still to come, "proceed" changes the pace and does not leave the screen.
    // Only 0.75 seconds have passed since the last stamp after the next update, less than the
    // normal interval of 1, so the stamp that appears proves the faster pace.
    send(*control, "proceed");
    control->update(0.25f);
    EXPECT_EQ(signals(), Heard{"show_unlock_1_2"}) << "the rapid pace";
    // The step limit makes a sequence that never finishes fail at the "finished" check instead of
    // looping for ever.
    for (int step = 0; step < 20 && control->getStamps().getState() != game::UnlockStamps::kDone; ++step)
        control->update(0.25f);
    const Heard rest = signals();
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "finished");
    EXPECT_NE(std::find(rest.begin(), rest.end(), "hide_player_1"), rest.end()) << "the ninth stamp turns the page";

    role = network::kNetworkRoleClient;
    // All stamps are shown now, so the same signal asks to move on, and the network role decides
    // whether that is allowed.
    send(*control, "proceed");
    EXPECT_EQ(signals(), Heard{}) << "a client waits for its host";
    role = network::kNetworkRoleHost;
    send(*control, "proceed");
    EXPECT_EQ(signals(), Heard{"postrace_finish"});
}

TEST_F(UnlockScreen, ThePagesSlotsShowTheirStamps)
{
    send(*control, "activate");
    // The first step only collects; the nine that follow place one stamp each for the first
    // player. Eight fill page 1 and the ninth, championship 8, opens page 2.
    for (int step = 0; step < 10; ++step)
        control->update(step == 0 ? 0.0f : 1.0f);
    qetest::QeTestPool pool; // outlives the registry
    QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(pool), QE_OK);
    // The bound number picks whose stamps are read, so changing this variable is enough to turn
    // the marshal to the second player.
    int32_t controller = 0;
    ASSERT_EQ(registry.add("stamps", &controller, sizeof(controller)), QE_OK);
    QeUIDataBinding* binding = registry.getBinding("stamps", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::UIMarshallUnlockStamp marshal;
    // The marshal reads the control's own stamps, so its slots follow the page the control has
    // reached.
    marshal.setSources(&players, &world.system, &control->getStamps());
    QeUIString text;
    marshal.getText(text, *binding, qeUIHashName("index[0]"));
    EXPECT_STREQ(text.c_str(), "lng_champ_8") << "page 2 starts at the ninth stamp";
    uint32_t badge = 0;
    marshal.getObject(&badge, *binding, qeUIHashName("index[0]"));
    EXPECT_EQ(badge, qeUIHashName("UnlockBadge.championship"));
    controller = 1;
    marshal.getText(text, *binding, qeUIHashName("index[0]"));
    EXPECT_STREQ(text.c_str(), "lng_unlocks_none");
    // `badge` still holds the championship hash from above, so this also shows that a slot without
    // a stamp overwrites the output.
    marshal.getObject(&badge, *binding, qeUIHashName("index[1]"));
    EXPECT_EQ(badge, qeUIHashName("")) << "one stamp only";
    registry.shutdown();
}
