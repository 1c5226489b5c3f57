// The memory tracker's registration and the console's link to the tool link.
#include "engine/systems/debug/dnet/DnetCore.h"

#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qevo;

TEST(MemAllocTracker, LivesAsTheProcessWideTracker)
{
    EXPECT_EQ(qeGetMemAllocTracker(), nullptr);
    {
        // The constructor registers the tracker and the destructor takes it off again, so the
        // inner scope has to end before the last check. The first check needs earlier tests in the
        // process to have left no tracker behind.
        auto tracker = std::make_unique<MemAllocTracker>(); // 2 MB: its own heap is inside it
        EXPECT_EQ(qeGetMemAllocTracker(), tracker.get());
        tracker->setStackDepth(4);
        tracker->setStallOnOverrun(false);
        tracker->insertMarker("marker:application:begin");
        EXPECT_EQ(tracker->getMarkerCount(), 1u);
        EXPECT_EQ(tracker->getStackDepth(), 4u);
        EXPECT_FALSE(tracker->getStallOnOverrun());
    }
    EXPECT_EQ(qeGetMemAllocTracker(), nullptr);
}

TEST(QeDebugConsole, ToolLinkAttachAndDetach)
{
    DnetCore link(nullptr, 20, 65536, 16384, 16384);
    EXPECT_EQ(QeDebugConsole::setToolLink(&link), QE_OK);
    EXPECT_EQ(QeDebugConsole::getToolLink(), &link);
    // The console keeps the link's address in process-wide state, so it is detached before the
    // local link is destroyed at the end of the test.
    EXPECT_EQ(QeDebugConsole::setToolLink(nullptr), QE_OK);
    EXPECT_EQ(QeDebugConsole::getToolLink(), nullptr);
}
