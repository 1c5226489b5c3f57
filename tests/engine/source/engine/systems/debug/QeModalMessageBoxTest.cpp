// The modal message box: buttons from flags, answers, the wait object.
#include "engine/systems/debug/QeModalMessageBox.h"

#include "base/core/threads/QeEvent.h"
#include "platform/win32/Win32MessageBox.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qevo;

TEST(QeModalMessageBox, AnswersByButton)
{
    struct Case {
        uint32_t flags;
        int answer;
        uint32_t expect;
    };
    static const Case cases[] = {
        {1, win32::IDOK, 0},      {0, win32::IDOK, 0},       {3, win32::IDRETRY, 1}, {3, win32::IDCANCEL, 2},
        {7, win32::IDABORT, 0},   {7, win32::IDRETRY, 1},    {7, win32::IDIGNORE, 2},
        {1, win32::IDRETRY, 0}, // not a button of a one-button box: its first button
    };
    for (const Case& c : cases) {
        win32::setMessageBoxAnswer(c.answer);
        EXPECT_EQ(QeModalMessageBox::instance().show("Qevo runtime error", "text", c.flags), c.expect)
            << c.flags << " " << c.answer;
    }
    win32::setMessageBoxAnswer(0);
    EXPECT_EQ(QeModalMessageBox::instance().tryWait(), QE_ETIMEDOUT); // no box up afterwards
}

TEST(QeModalMessageBox, NullWindowIs88)
{
    EXPECT_EQ(QeModalMessageBox::instance().setWindow(nullptr), QE_EDOOFUS);
    EXPECT_EQ(QeModalMessageBox::instance().getWindow(), nullptr);
}

TEST(QeModalMessageBox, WaitWithOtherEndsWhenTheOtherIsSignalled)
{
    QeEvent other(false, false);
    std::thread t([&] { other.set(); });
    EXPECT_EQ(QeModalMessageBox::instance().waitWithOther(&other, 5000), QE_OK);
    t.join();
    QeEvent never(false, false);
    EXPECT_EQ(QeModalMessageBox::instance().waitWithOther(&never, 10), QE_ETIMEDOUT);
}
