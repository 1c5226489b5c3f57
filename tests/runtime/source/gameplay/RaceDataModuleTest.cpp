// The race-data debug module: its pool, its console commands and the view it chooses.
#include "gameplay/RaceDataModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/DebugText.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "runtime/source/UpdateHeapContext.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace game;

TEST(RaceDataModule, CommandsChangeTheSettingsAndTheProgressViewWins)
{
    EXPECT_STREQ(RaceDataModule::typeInfo.getShortName(), "RaceDataModule");
    {
        // A module is active from construction, and a failed initialise for want of the RACE_DATA
        // pool is reported by its result.
        RaceDataModule missing;
        EXPECT_EQ(missing.active, 1);
        EXPECT_EQ(missing.initialise(), qevo::QE_EFAULT);
    }
    // Declared before the module, so the pool outlives the module that uses it.
    qetest::UpdateHeapContext heap("<HEAP name=\"RACE_DATA\" size=\"64K\"/>");

    RaceDataModule module;
    module.setMemoryContexts(&heap.table);
    ASSERT_EQ(module.initialise(), qevo::QE_OK);
    EXPECT_EQ(module.pool, heap.pool("RACE_DATA"));
    EXPECT_EQ(module.showResults, 1);
    // Receives the player the chosen view is about, for the views that have one.
    int32_t player = 0;
    EXPECT_EQ(module.chosenView(&player), RaceDataView::None);

    struct Case {
        const char* line;
        qevo::QEerrno result;
        int32_t volume;
    };
    // The rows run in order on one module, so each expected volume includes what earlier rows
    // left. A wrong number of arguments is an error; a player out of range, such as 12 or -1,
    // returns QE_OK but changes nothing, which is why the last row still has 3.
    const Case cases[] = {
        {"dbvolumetextenable 3 4", qevo::QE_EDOOFUS, -1}, {"dbvolumetextenable", qevo::QE_EDOOFUS, -1},
        {"dbvolumetextenable 12", qevo::QE_OK, -1},       {"dbvolumetextenable -1", qevo::QE_OK, -1},
        {"dbvolumetextenable 3", qevo::QE_OK, 3},         {"dbvolumetextenable 12", qevo::QE_OK, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), c.result) << c.line;
        EXPECT_EQ(module.volumeTextPlayer, c.volume) << c.line;
    }
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Volume);
    EXPECT_EQ(player, 3);
    // The views have separate settings: switching progress on leaves the volume player at 3, so
    // the volume view comes back once progress is off.
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbprogresstextenable"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Progress) << "progress wins over the volume view";
    EXPECT_EQ(module.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbprogresstextdisable"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Volume);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbwidthstextenable"), qevo::QE_OK);
    // The volume player is still set here, so widths also come before the volume view.
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Widths);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbwidthstextdisable"), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbvolumetextdisable"), qevo::QE_OK);
    // Player 11 is accepted while 12 was refused above, so 11 is the highest number. Widths and
    // volume had to be switched off first for this view to be chosen.
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbrenderingtextenable 11"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Rendering);
    EXPECT_EQ(player, 11);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbrenderingtextdisable"), qevo::QE_OK);
    EXPECT_EQ(module.renderingTextPlayer, -1);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbtoggleraceresults"), qevo::QE_OK);
    EXPECT_EQ(module.showResults, 0);
    EXPECT_EQ(module.shutdown(), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbtoggleraceresults"), qevo::QE_OK) << "registered until the module goes";
    EXPECT_EQ(module.showResults, 1);
}

namespace {

// One call of the debug text sink, kept so that positions and colours can be checked after the
// update.
struct DrawnLine {
    std::string text;
    float x, y;
    uint32_t colour;
};

// The context is the vector given to setDebugTextSink. The text is copied into a string, so the
// line does not depend on the caller's buffer after the call.
void collectLine(const char* text, float x, float y, uint32_t colour, void* context)
{
    static_cast<std::vector<DrawnLine>*>(context)->push_back({text, x, y, colour});
}

} // namespace

// The module is never initialised here: drawing needs only its sources and the view settings,
// which the test writes directly instead of through the console.
TEST(RaceDataModule, TablesDrawHeadersRowsAndTheVolumeText)
{
    std::vector<DrawnLine> lines;
    setDebugTextSink(&collectLine, &lines);
    PlayerSystem players;
    RaceDataModule module;
    module.setSources({&players, nullptr, 0});

    module.showProgress = 1;
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    ASSERT_EQ(lines.size(), 11u) << "no players: the headers only";
    EXPECT_EQ(lines[0].text, "Name");
    EXPECT_EQ(lines[10].text, "RacingLine");
    for (const DrawnLine& line : lines) {
        EXPECT_FLOAT_EQ(line.y, 0.9f);
        EXPECT_EQ(line.colour, kRaceDataHeader);
    }
    module.showProgress = 0;
    module.showWidths = 1;
    // The sink appends, so the lines of the previous update have to be dropped before counting
    // again.
    lines.clear();
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[8].text, "dwr");

    // Slot 3 of four, with a kart that stands in no volume.
    for (int i = 0; i < 4; ++i)
        players.addPlayer(i == 3 ? Player::eTypeAI : Player::eTypeProfile, nullptr);
    Kart kart;
    // Only slot 3 gets a kart. The three players without one add no row, which is why a single row
    // is expected below.
    players.getPlayer(3)->setKart(&kart);
    lines.clear();
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    ASSERT_EQ(lines.size(), 9u + 7u) << "one row: name, current, two valid, three placeholders";
    // Indices 0 to 8 are the headers, 9 is the name and 10 the current volume, shown as a dash
    // because the kart stands in none.
    EXPECT_EQ(lines[10].text, "-");
    EXPECT_EQ(lines.back().colour, kRaceDataPlaceholder);
    EXPECT_FLOAT_EQ(lines[9].y, 0.82f);

    module.showWidths = 0;
    module.showProgress = 1;
    lines.clear();
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    // Looked up by its text, so the test does not depend on how many cells come before it in the
    // row.
    const auto type = std::find_if(lines.begin(), lines.end(), [](const DrawnLine& l) { return l.text == "eTypeAI"; });
    ASSERT_NE(type, lines.end());
    EXPECT_FLOAT_EQ(type->x, 0.2f);

    module.showProgress = 0;
    // The view is chosen but has no kart to describe, so not even the name is drawn.
    module.volumeTextPlayer = 2; // a player without a kart
    lines.clear();
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    EXPECT_TRUE(lines.empty());
    module.volumeTextPlayer = 3;
    // No clear is needed before this update, as the previous one drew nothing.
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].x, 0.9f);
    EXPECT_EQ(lines[1].text, "Volume -");
    EXPECT_FLOAT_EQ(lines[1].y, 0.86f);

    // The volume player is reset so that the rendering view is the only one asked for.
    module.volumeTextPlayer = -1;
    module.renderingTextPlayer = 3;
    lines.clear();
    ASSERT_EQ(module.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(lines.size(), 1u) << "no third volume: the name only";
    // The sink is global and its context points at a vector local to this test, so it has to be
    // removed before the vector goes.
    setDebugTextSink(nullptr, nullptr);
}
