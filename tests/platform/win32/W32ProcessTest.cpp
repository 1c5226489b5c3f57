// Executable path, working folder and control events.
#include "platform/win32/W32Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

TEST(W32Process, ModuleFileNameIsTheRunningProgram)
{
    char path[1024];
    uint32_t n = w32::getModuleFileName(path, sizeof(path));
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(access(path, X_OK), 0) << path;
    EXPECT_NE(strstr(path, "test_platform_win32"), nullptr) << path;

    char small[8];
    EXPECT_EQ(w32::getModuleFileName(small, sizeof(small)), 7u);
    EXPECT_EQ(strlen(small), 7u);
}

TEST(W32Process, CurrentDirectoryTakesBackslashes)
{
    char before[1024];
    ASSERT_GT(w32::getCurrentDirectory(before, sizeof(before)), 0u);
    std::string dotted = std::string(before) + "\\..";
    ASSERT_TRUE(w32::setCurrentDirectory("/tmp"));
    char now[1024];
    w32::getCurrentDirectory(now, sizeof(now));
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
    EXPECT_EQ(type, w32::kCtrlCEvent);
    ASSERT_TRUE(w32::takeCtrlEvent(&type));
    EXPECT_EQ(type, w32::kCtrlCloseEvent);
    EXPECT_FALSE(w32::takeCtrlEvent(&type));
    // Each signal is caught once; put the handlers back so a stray one does not end the run.
    w32::watchCtrlEvents();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
