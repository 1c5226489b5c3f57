// The race-data debug module: its pool, its console commands and the view it chooses.
#include "gameplay/RaceDataModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "engine/systems/console/QeDebugConsole.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

TEST(RaceDataModule, CommandsChangeTheSettingsAndTheProgressViewWins)
{
    EXPECT_STREQ(RaceDataModule::typeInfo.getShortName(), "RaceDataModule");
    {
        RaceDataModule missing;
        EXPECT_EQ(missing.active, 1);
        EXPECT_EQ(missing.initialise(), qevo::QE_EFAULT);
    }
    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
    ASSERT_EQ(table.setupRegions(1), qevo::QE_OK);
    ASSERT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
    qetest::XmlDoc map("<memorymap name=\"UPDATE\" shared=\"1\"><HEAP name=\"RACE_DATA\" size=\"64K\"/></memorymap>");
    ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);

    RaceDataModule module;
    module.setMemoryContexts(&table);
    ASSERT_EQ(module.initialise(), qevo::QE_OK);
    EXPECT_EQ(module.pool, table.getPool("UPDATE", "RACE_DATA"));
    EXPECT_EQ(module.showResults, 1);
    int32_t player = 0;
    EXPECT_EQ(module.chosenView(&player), RaceDataView::None);

    struct Case {
        const char* line;
        qevo::QEerrno result;
        int32_t volume;
    };
    const Case cases[] = {
        {"dbvolumetextenable 3 4", qevo::QE_EDOOFUS, -1}, {"dbvolumetextenable", qevo::QE_EDOOFUS, -1},
        {"dbvolumetextenable 12", qevo::QE_OK, -1},       {"dbvolumetextenable -1", qevo::QE_OK, -1},
        {"dbvolumetextenable 3", qevo::QE_OK, 3},         {"dbvolumetextenable 12", qevo::QE_OK, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), c.result) << c.line;
        EXPECT_EQ(module.volumePlayer, c.volume) << c.line;
    }
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Volume);
    EXPECT_EQ(player, 3);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbprogresstextenable"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Progress) << "progress wins over the volume view";
    EXPECT_EQ(module.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbprogresstextdisable"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Volume);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbwidthstextenable"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Widths);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbwidthstextdisable"), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbvolumetextdisable"), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbrenderingtextenable 11"), qevo::QE_OK);
    EXPECT_EQ(module.chosenView(&player), RaceDataView::Rendering);
    EXPECT_EQ(player, 11);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbrenderingtextdisable"), qevo::QE_OK);
    EXPECT_EQ(module.renderingPlayer, -1);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbtoggleraceresults"), qevo::QE_OK);
    EXPECT_EQ(module.showResults, 0);
    EXPECT_EQ(module.shutdown(), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("dbtoggleraceresults"), qevo::QE_OK) << "registered until the module goes";
    EXPECT_EQ(module.showResults, 1);
}
