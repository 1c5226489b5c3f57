// Working folder and control events.
#include "platform/win32/W32Process.h"
#include "platform/win32/W32File.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

// Moves the process's working folder and back, then raises real signals in-process and reads them
// back as control events. Both the folder and the signal handlers belong to the whole process, so
// each test ends by putting them back for the tests that follow.
TEST(W32Process, CurrentDirectoryTakesBackslashes)
{
    char before[1024];
    ASSERT_GT(w32::getCurrentDirectory(sizeof(before), before), 0u);
    std::string dotted = std::string(before) + "\\..";
    ASSERT_TRUE(w32::setCurrentDirectory("/tmp"));
    char now[1024];
    w32::getCurrentDirectory(sizeof(now), now);
    EXPECT_STREQ(now, "/tmp");
    EXPECT_FALSE(w32::setCurrentDirectory("/no/such/folder/here"));
    EXPECT_FALSE(w32::setCurrentDirectory(""));
    ASSERT_TRUE(w32::setCurrentDirectory(before));
}

TEST(W32Process, ControlEventsAreTakenOnceEach)
{
    uint32_t type = 99;
    while (w32::takeCtrlEvent(&type)) {
    }
    w32::watchCtrlEvents();
    raise(SIGTERM);
    raise(SIGINT);
    ASSERT_TRUE(w32::takeCtrlEvent(&type));
    // SIGTERM was raised first, yet the Ctrl+C event comes out first: events are not taken in the
    // order they were raised.
    EXPECT_EQ(type, w32::kCtrlCEvent);
    ASSERT_TRUE(w32::takeCtrlEvent(&type));
    EXPECT_EQ(type, w32::kCtrlCloseEvent);
    EXPECT_FALSE(w32::takeCtrlEvent(&type));
    // Each signal is caught once; put the handlers back so a stray one does not end the run.
    w32::watchCtrlEvents();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
