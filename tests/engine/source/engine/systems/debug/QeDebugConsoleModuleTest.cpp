/*
 * Checks that the console module brings the process-wide console up with its display defaults and
 * down again, and that its memsnap command puts a labelled marker in the memory tracker. The last
 * test covers the debug-draw module's set-up and the line and point lists. Both modules refuse to
 * initialise until they have a pool. The console is shared by the whole process, so a test that
 * sets it up also has to shut it down.
 */
#include "engine/systems/debug/QeDebugConsoleModule.h"

#include "engine/systems/debug/QeDebugDrawModule.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

TEST(QeDebugConsoleModule, SetsTheConsoleUpAndDown)
{
    QeDebugConsoleModule module;
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "DebugConsole");
    EXPECT_EQ(module.initialise(), QE_EFAULT) << "no pool";
    qetest::QeTestPool pool;
    module.setPool(&pool);
    // Clears anything an earlier test left in the shared console, so the set-up checked below is
    // the module's own.
    QeDebugConsole::shutdown();
    ASSERT_EQ(module.initialise(), QE_OK);
    EXPECT_TRUE(QeDebugConsole::isInitialised());
    EXPECT_EQ(QeDebugConsole::getPool(), &pool);
    const QeDebugConsoleDisplay& d = QeDebugConsole::getDisplay();
    EXPECT_FLOAT_EQ(d.panelHeight, 0.4f);
    EXPECT_EQ(d.scrollBackSize, 1024u);
    EXPECT_EQ(d.backgroundColour, 0x20FF0000u);
    EXPECT_EQ(d.lineHeight, 12u);
    EXPECT_EQ(d.toggleCharacter, 96u);
    EXPECT_FLOAT_EQ(d.caretHalfPeriod, 0.5f);
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_FALSE(QeDebugConsole::isInitialised());
}

TEST(QeDebugConsoleModule, MemSnapLabels)
{
    qetest::QeTestPool pool;
    QeDebugConsoleModule module;
    module.setPool(&pool);
    ASSERT_EQ(module.initialise(), QE_OK);
    MemAllocTracker tracker;
    const std::string longName(100, 'n');
    struct Case {
        std::string line;
        std::string label;
    };
    // The label is cut to 63 characters after the prefix, so the 100-character name gives 5 + 63 =
    // 68 in all. A missing name is no error: the marker is made with the bare prefix.
    const Case cases[] = {
        {"memsnap lap1", "snap:lap1"},
        {"memsnap " + longName, "snap:" + longName.substr(0, 63)},
        {"memsnap", "snap:"},
    };
    // Counts from the present total, so only the one marker added by each command matters.
    uint32_t markers = tracker.getMarkerCount();
    for (const Case& c : cases) {
        EXPECT_EQ(QeDebugConsole::execute(c.line.c_str()), QE_OK) << c.line;
        EXPECT_EQ(module.getLastLabel(), c.label);
        EXPECT_EQ(tracker.getMarkerCount(), ++markers);
    }
    module.shutdown();
}

TEST(QeDebugDrawModule, TypeRecordsAndLineLists)
{
    QeDebugDrawModule module;
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "DebugDraw");
    EXPECT_STREQ(QeDebugViewStreamingModule::typeInfo.getShortName(), "DebugViewStream");
    EXPECT_EQ(module.initialise(), QE_EFAULT);
    qetest::QeTestPool pool;
    module.setPool(&pool);
    EXPECT_EQ(module.initialise(), QE_OK);

    QeVector4 points[4] = {};
    // Capacity counts points, not lines, and a line takes two. The first brings the count to 2;
    // the second would need 4 of 3 and is dropped whole instead of leaving half a line.
    QeDebugLineList lines = {points, 3, 0};
    lines.addLine(QeVector4{1, 2, 3, 1}, QeVector4{4, 5, 6, 1});
    EXPECT_EQ(lines.count, 2u);
    lines.addLine(QeVector4{7, 7, 7, 1}, QeVector4{8, 8, 8, 1});
    EXPECT_EQ(lines.count, 2u) << "capacity 3 and count 2 takes no other line";
    QeDebugPointList list = {points, 2};
    // Only x, y and z are moved: x goes from 1 to 2 and z from 6 to 7. The w that was passed in as
    // 1 ends at 0, not at 1 + 9 = 10.
    list.translate(QeVector4{1, 1, 1, 9});
    EXPECT_EQ(points[0].x, 2.0f);
    EXPECT_EQ(points[1].z, 7.0f);
    EXPECT_EQ(points[1].w, 0.0f);
    qeDebugDrawBeginFrame(); // no context on this thread: nothing to do
    qeDebugDrawRenderFrame();
}
