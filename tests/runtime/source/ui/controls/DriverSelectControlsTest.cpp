// The driver-select screen's pieces as players use them: cursors of several players over one
// grid of drivers, the trio toggles stepping round each player's trios, and the horn preview
// that stops the last horn before the next plays.
#include "ui/controls/DriverSelectControls.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "audio/SplitScreenAudioRouter.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"
#include "ui/controls/DriverSelectMarshals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Drivers 0-4 on the grid; the driver record i is "d<i>", its name key "lng_d<i>" with text
// "D<i>", its kart's team modifier "lng_mod_<i>" with text "Mod [button] <i>".
struct DriverGrid : uitest::FrontEndRig {
    struct Drivers final : QeBoundList {
        uint32_t count() const override { return 5; }
        int32_t numberAt(uint32_t index) const override { return int32_t(index); }
    };
    void SetUp() override
    {
        FrontEndRig::SetUp();
        ASSERT_EQ(registry.init(pool), QE_OK);
        ASSERT_EQ(registry.add("driver_entries", &entries, sizeof(entries)), QE_OK);
        binding = registry.getBinding("driver_entries", nullptr);
        ASSERT_NE(binding, nullptr);
        ui::DriverGridServices s;
        s.context = this;
        s.localPlayer = [](void* self, int32_t localIndex, ui::DriverGridPlayer* out) {
            const auto* rig = static_cast<DriverGrid*>(self);
            if (localIndex < 0 || localIndex >= 4 || rig->devices[localIndex] < 0)
                return false;
            out->device = ui::DriverGridPlayer::Device(rig->devices[localIndex]);
            return true;
        };
        s.driverNameKey = [](void*, int32_t driver) -> const char* { return keyOf("lng_d", driver); };
        s.driverRecordName = [](void*, int32_t driver) -> const char* { return keyOf("d", driver); };
        s.teamModifierKey = [](void*, int32_t driver) -> const char* { return keyOf("lng_mod_", driver); };
        s.kartRecordName = [](void*, uint32_t kart) -> const char* { return kart < 2 ? "bolt" : nullptr; };
        s.noPowerups = [](void* self) { return static_cast<DriverGrid*>(self)->noPowerups; };
        // Null stands for a missing text and is given for "lng_d4", which lets a test see the grid
        // fall back to "<lng_d4>". The returned pointer lasts until the next call, as one static
        // string holds each text.
        s.localise = [](void*, const char* key) -> const char* {
            static std::string text;
            if (std::strncmp(key, "lng_d", 5) == 0 && key[5] != '4')
                return (text = "D" + std::string(key + 5)).c_str();
            if (std::strncmp(key, "lng_mod_", 8) == 0)
                return (text = "Mod [button] " + std::string(key + 8)).c_str();
            return nullptr;
        };
        grid.setServices(s);
    }
    void TearDown() override
    {
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    // Four buffers are used in turn, so a key stays intact while three more are made. A driver
    // outside 0 to 4 has no record and gives null.
    static const char* keyOf(const char* prefix, int32_t driver)
    {
        static char key[4][32];
        static int turn = 0;
        if (driver < 0 || driver > 4)
            return nullptr;
        char* out = key[turn++ % 4];
        std::snprintf(out, 32, "%s%d", prefix, int(driver));
        return out;
    }
    // Player k's cursor on `row`.
    void point(uint32_t k, uint32_t row)
    {
        // select() moves the cursor of the current context, so the player has to be chosen first.
        grid.setContext(*binding, k);
        ASSERT_TRUE(grid.select(*binding, row));
    }
    std::string text(uint32_t row, const char* field)
    {
        grid.setIndex(*binding, row);
        QeUIString out;
        grid.getText(out, *binding, qeUIHashName(field));
        return out.c_str();
    }

    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    QeUIDataBinding* binding = nullptr;
    Drivers drivers;
    // Built from drivers, so it has to be declared after it: members are initialised in order of
    // declaration.
    QeSelection entries{drivers};
    ui::UIMarshalDriverSelectGrid grid;
    // Players 1 to 3 have a pad, a keyboard and no device; the -1 makes the fourth player absent.
    int devices[4] = {ui::DriverGridPlayer::kPad, ui::DriverGridPlayer::kKeyboard, ui::DriverGridPlayer::kNoDevice, -1};
    bool noPowerups = false;
};

} // namespace

TEST_F(DriverGrid, ACellNamesThePlayersPointingAtItLowestFirst)
{
    point(0, 2);
    point(1, 3);
    point(2, 2);
    // The number in brackets counts the players on this cell, not the players themselves. Players
    // 1 and 3 are on row 2, so [0] and [1] name them and [2] is empty.
    EXPECT_EQ(text(2, "player_id[0]"), "lng_player1");
    EXPECT_EQ(text(2, "player_id[1]"), "lng_player3");
    EXPECT_EQ(text(2, "player_id[2]"), "");
    EXPECT_EQ(text(3, "player_id[0]"), "lng_player2");
    EXPECT_EQ(text(0, "player_id[0]"), "") << "player 4 is absent, its cursor at 0 names no one";
    EXPECT_EQ(text(5, "player_id[0]"), "") << "past the drivers";
    EXPECT_EQ(grid.getQuadrant(), 2u) << "reading the cells moves no one's context";
}

TEST_F(DriverGrid, DriversAndTheirModifiersFollowEachPlayersCursor)
{
    point(0, 1);
    point(1, 4);
    point(2, 0);
    // Here the number in brackets is the player, and the cursor decides rather than the row asked
    // for: player 1 stands on row 1, so "driver[0]" gives D1 even for row 0.
    EXPECT_EQ(text(0, "driver[0]"), "D1");
    EXPECT_EQ(text(0, "driver[1]"), "<lng_d4>") << "no text for the key";
    EXPECT_EQ(text(0, "driver[3]"), "") << "no fourth player";
    // "[button]" gives way to the button's markup for the player's device, then the style returns
    // to the modifier's own. The pad gets A, the keyboard a quote mark, and a player without a
    // device loses the token, which leaves two spaces.
    EXPECT_EQ(text(0, "modifier[0]"), "Mod {s:icons_driver_select}A{s:modifier_name_text} 1");
    EXPECT_EQ(text(0, "modifier[1]"), "Mod {s:icons_driver_select}\"{s:modifier_name_text} 4");
    EXPECT_EQ(text(0, "modifier[2]"), "Mod  0") << "a device of no known kind has no markup";
    noPowerups = true;
    for (const char* field : {"modifier[0]", "modifier[1]", "modifier[2]", "modifier[3]"})
        EXPECT_EQ(text(0, field), "") << field;

    uint32_t picture = 0;
    // The portrait belongs to the row set here, not to a cursor: row 3 gives record "d3", whose
    // name follows the prefix before hashing.
    grid.setIndex(*binding, 3);
    grid.getObject(&picture, *binding, qeUIHashName("driver_head"));
    EXPECT_EQ(picture, qeUIHashName("DriverPortraits.d3"));
    grid.getObject(&picture, *binding, qeUIHashName("kart[1]"));
    EXPECT_EQ(picture, qeUIHashName("KartImages.bolt"));
}

namespace {

// Trio ids count the records in this order: 0 is Classic, 1 Bubbles and 2 Sparks.
const std::string kTrios = "collection trios TrioDefinition\n"
                           "  record t0\n    name string Classic\n  end\n"
                           "  record t1\n    name string Bubbles\n  end\n"
                           "  record t2\n    name string Sparks\n  end\nend\n";

struct TrioChoices : uitest::FrontEndRig {
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kTrios});
        ASSERT_EQ(registry.init(pool), QE_OK);
        // The player's order 2, 0, 1 differs from the record order, so a position mistaken for an
        // id shows up: position 0 is Sparks and position 2 is Bubbles.
        data.driverTrioLists[1].ids[0] = 2;
        data.driverTrioLists[1].ids[1] = 0;
        data.driverTrioLists[1].ids[2] = 1;
        data.driverTrioLists[1].count = 3;
        ASSERT_EQ(registry.add("trio_unlocks[1]", &data.trioUnlocks[1], sizeof(ui::TrioChoice)), QE_OK);
        binding = registry.getBinding("trio_unlocks[1]", nullptr);
        ASSERT_NE(binding, nullptr);
        toggles.setData(&data);
    }
    void TearDown() override
    {
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    std::string name()
    {
        QeUIString out;
        toggles.getText(out, *binding, 0);
        return out.c_str();
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    QeUIDataBinding* binding = nullptr;
    ui::ManagerData data;
    ui::UIMarshalDriverSelectToggles toggles;
};

} // namespace

TEST_F(TrioChoices, TheToggleStepsRoundThePlayersTrios)
{
    EXPECT_EQ(toggles.getItemCount(*binding), 3u);
    EXPECT_EQ(name(), "Sparks");
    ASSERT_TRUE(toggles.decrement(*binding));
    EXPECT_EQ(data.trioUnlocks[1].position, 2u) << "back from the first is the last";
    EXPECT_EQ(name(), "Bubbles");
    ASSERT_TRUE(toggles.increment(*binding));
    EXPECT_EQ(data.trioUnlocks[1].position, 0u) << "on from the last is the first";
    // A position beyond the count gives an empty name instead of reading past the three ids.
    data.trioUnlocks[1].position = 7;
    EXPECT_EQ(name(), "") << "past the list";
    // The quadrant in the choice decides which list is used, not the name of the binding. This
    // fixture fills only list 1, so list 2 has no items and the step fails.
    data.trioUnlocks[1].quadrant = 2;
    EXPECT_EQ(toggles.getItemCount(*binding), 0u) << "an empty list";
    EXPECT_FALSE(toggles.increment(*binding));
}

namespace {

struct HornPreview : uitest::FrontEndRig {
    void SetUp() override
    {
        FrontEndRig::SetUp();
        toggle = make<ui::DriverSelectTrioToggle>();
        ASSERT_NE(toggle, nullptr);
        // Horn names use the trio id plus one, in two digits: ids 0, 4 and 6 become horn_01,
        // horn_05 and horn_07.
        data.driverTrioLists[0].ids[0] = 0;
        data.driverTrioLists[0].ids[1] = 4;
        data.driverTrioLists[0].ids[2] = 6;
        data.driverTrioLists[0].count = 3;
        toggle->setData(&data);
        ui::HornSounds sounds;
        sounds.context = this;
        // Each event counts as present except the one named by missing, compared by hash, so a
        // test takes out one sound by changing a string.
        sounds.exists = [](void* self, uint32_t id) {
            const auto* rig = static_cast<HornPreview*>(self);
            return id != qeSoundEventNameHash(rig->missing.c_str());
        };
        sounds.play = [](void* self, uint32_t id) { static_cast<HornPreview*>(self)->played.push_back(id); };
        toggle->setHornSounds(sounds);
    }
    void TearDown() override
    {
        // The toggle has to go back while the rig that made it is still up.
        destroy(toggle);
        FrontEndRig::TearDown();
    }
    std::vector<uint32_t> choose(uint32_t position)
    {
        played.clear();
        toggle->previewHorn(ui::TrioChoice{0, position});
        return played;
    }
    static uint32_t event(const char* name) { return qeSoundEventNameHash(name); }

    ui::DriverSelectTrioToggle* toggle = nullptr;
    ui::ManagerData data;
    std::string missing = "none";
    std::vector<uint32_t> played;
};

} // namespace

TEST_F(HornPreview, TheLastHornStopsBeforeTheNextPlays)
{
    const uint32_t route = game::SplitScreenAudioRouter::familyEventId(game::SplitScreenAudioRouter::kDriverSelect, 0);
    // The last horn starts at 0, so horn 01 is stopped although nothing has played. Then trio 4
    // plays, followed by its routing event.
    EXPECT_EQ(choose(1), (std::vector<uint32_t>{event("stop_horn_01"), event("play_horn_05"), route}));
    EXPECT_EQ(toggle->getLastHorn(), 4);
    EXPECT_EQ(choose(1), (std::vector<uint32_t>{event("play_horn_05"), route})) << "the same trio stops nothing";
    // Position 2 is trio 6, so horn 05 has to stop first. With its stop event gone the preview
    // ends there, and the last horn stays 4.
    missing = "stop_horn_05";
    EXPECT_EQ(choose(2), std::vector<uint32_t>{}) << "without a stop for the last horn nothing plays";
    EXPECT_EQ(toggle->getLastHorn(), 4);
    // Now the stop goes out but the next horn has no play event, so neither it nor the route is
    // posted.
    missing = "play_horn_07";
    EXPECT_EQ(choose(2), std::vector<uint32_t>{event("stop_horn_05")});
    EXPECT_EQ(toggle->getLastHorn(), 4) << "no horn played";
    EXPECT_EQ(choose(3), std::vector<uint32_t>{}) << "past the list";
}
