// Tool-link start codes, the memory tracker's registration and the console's link.
#include "engine/systems/debug/dnet/DnetCore.h"

#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(DnetCore, StartCodes)
{
    struct Case {
        const char* address;
        uint32_t port;
        QEerrno expect;
    };
    // The one well-formed pair gets as far as QE_EIO, still without a started link. The others are
    // refused as arguments: a host name, too few or too many parts, 256 above the byte limit of
    // 255, a null address, and port 70000 above 65535.
    static const Case cases[] = {
        {"127.0.0.1", 7770, QE_EIO},    {"localhost", 7770, QE_EINVAL}, {"1.2.3", 7770, QE_EINVAL},
        {"1.2.3.256", 7770, QE_EINVAL}, {"1.2.3.4.5", 7770, QE_EINVAL}, {nullptr, 7770, QE_EINVAL},
        {"10.0.0.1", 70000, QE_EINVAL},
    };
    for (const Case& c : cases) {
        DnetCore link(nullptr, 20, 65536, 16384, 16384);
        EXPECT_EQ(link.start(c.address, c.port), c.expect) << (c.address ? c.address : "null");
        EXPECT_FALSE(link.isStarted());
    }
}

TEST(MemAllocTracker, LivesAsTheProcessWideTracker)
{
    EXPECT_EQ(qeGetMemAllocTracker(), nullptr);
    {
        // The constructor publishes the tracker and the destructor withdraws it, so the inner
        // block sets how long the global pointer is valid.
        MemAllocTracker tracker;
        EXPECT_EQ(qeGetMemAllocTracker(), &tracker);
        tracker.setStackDepth(4);
        tracker.setStallOnOverrun(false);
        tracker.insertMarker("marker:application:begin");
        EXPECT_EQ(tracker.getMarkerCount(), 1u);
        EXPECT_EQ(tracker.getStackDepth(), 4u);
        EXPECT_FALSE(tracker.getStallOnOverrun());
    }
    EXPECT_EQ(qeGetMemAllocTracker(), nullptr);
}

TEST(QeDebugConsole, ToolLinkAttachAndDetach)
{
    DnetCore link(nullptr, 20, 65536, 16384, 16384);
    EXPECT_EQ(QeDebugConsole::setToolLink(&link), QE_OK);
    EXPECT_EQ(QeDebugConsole::getToolLink(), &link);
    // The console hands back the very pointer it was given, so a local link must be detached
    // before it goes out of scope.
    EXPECT_EQ(QeDebugConsole::setToolLink(nullptr), QE_OK);
    EXPECT_EQ(QeDebugConsole::getToolLink(), nullptr);
}
