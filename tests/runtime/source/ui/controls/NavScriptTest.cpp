// The navigation script reader: each command's forms read as written, and a table of bad lines,
// each refused with its line number and reason, the steps before it kept.
#include "ui/NavScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ui::NavCommand;
using ui::NavStep;
using qevo::QeUIMenuAction;

TEST(NavScript, EachCommandReadsAsWritten)
{
    const std::string text = "# boot to a race\n"
                             "wait_screen title 60\n"
                             "\n"
                             "press start\r\n"
                             "  press   down 1\n"
                             "hold select 0.5 3\n"
                             "wait 0\n"
                             "wait_signal skip_fe_finished\n"
                             "capture title-1_a\n"
                             "quit";
    NavStep steps[16];
    uint32_t count = 0;
    ui::NavScriptError error;
    ASSERT_EQ(ui::parseNavScript(text.data(), text.size(), steps, 16, &count, &error), qevo::QE_OK) << error.message;
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(steps[0].command, NavCommand::waitScreen);
    EXPECT_STREQ(steps[0].name, "title");
    EXPECT_EQ(steps[0].seconds, 60.0f);
    EXPECT_EQ(steps[0].line, 2u);
    EXPECT_EQ(steps[1].action, QeUIMenuAction::start);
    EXPECT_EQ(steps[1].pad, 0u);
    EXPECT_EQ(steps[2].action, QeUIMenuAction::down);
    EXPECT_EQ(steps[2].pad, 1u);
    EXPECT_EQ(steps[3].command, NavCommand::hold);
    EXPECT_EQ(steps[3].action, QeUIMenuAction::select);
    EXPECT_EQ(steps[3].seconds, 0.5f);
    EXPECT_EQ(steps[3].pad, 3u);
    EXPECT_EQ(steps[4].command, NavCommand::wait);
    EXPECT_EQ(steps[4].seconds, 0.0f);
    EXPECT_EQ(steps[5].command, NavCommand::waitSignal);
    EXPECT_EQ(steps[5].seconds, ui::NavScriptLimits::kDefaultTimeout);
    EXPECT_STREQ(steps[6].name, "title-1_a");
    EXPECT_EQ(steps[7].command, NavCommand::quit);
    EXPECT_EQ(steps[7].line, 10u);
    for (uint32_t i = 0; i < qevo::QeUIInput::kActionCount; ++i) {
        const std::string line = std::string("press ") + ui::navActionName(QeUIMenuAction(i));
        ASSERT_EQ(ui::parseNavScript(line.data(), line.size(), steps, 1, &count, &error), qevo::QE_OK) << line;
        EXPECT_EQ(steps[0].action, QeUIMenuAction(i)) << line;
    }
    EXPECT_EQ(ui::navActionName(QeUIMenuAction::count), nullptr);
}

TEST(NavScript, BadLinesAreRefusedWithTheirNumberAndReason)
{
    const std::string longLine = "wait_screen " + std::string(300, 'a');
    const std::string longName = "capture " + std::string(64, 'a');
    struct Case {
        std::string text;
        qevo::QEerrno code;
        uint32_t line;
        const char* reason;
    } const cases[] = {
        {"jump up", qevo::QE_EINVAL, 1, "unknown command"},
        {"quit\nWAIT 1", qevo::QE_EINVAL, 2, "unknown command"},
        {"wait_screen", qevo::QE_EINVAL, 1, "missing argument"},
        {"hold select", qevo::QE_EINVAL, 1, "missing argument"},
        {"quit now", qevo::QE_EINVAL, 1, "too many arguments"},
        {"press up 1 2 3 4", qevo::QE_EINVAL, 1, "too many arguments"},
        {"press jump", qevo::QE_EINVAL, 1, "unknown menu action"},
        {"press up 4", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"press up -1", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"press up 01", qevo::QE_EINVAL, 1, "bad pad (0-3)"},
        {"wait -1", qevo::QE_EINVAL, 1, "bad time"},
        {"wait nan", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 1e3", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 1.2.3", qevo::QE_EINVAL, 1, "bad time"},
        {"wait .", qevo::QE_EINVAL, 1, "bad time"},
        {"wait 3601", qevo::QE_EINVAL, 1, "bad time"},
        {"hold up 0 1", qevo::QE_EINVAL, 1, "bad time"},
        {"wait_screen title 0", qevo::QE_EINVAL, 1, "bad timeout"},
        {"wait_signal done inf", qevo::QE_EINVAL, 1, "bad timeout"},
        {"capture ../../etc/x", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {"capture a/b", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {"capture .hidden", qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {longName, qevo::QE_EINVAL, 1, "bad capture name (letters, digits, '_', '-')"},
        {std::string("wait_screen ti\x01le"), qevo::QE_EINVAL, 1, "bad name"},
        {std::string("quit\nwait 1\0x", 12), qevo::QE_EINVAL, 2, "NUL byte in the line"},
        {"quit\n" + longLine, qevo::QE_EINVAL, 2, "line too long"},
        {"quit\nquit\nquit", qevo::QE_ENOSPC, 3, "too many steps"},
    };
    for (const Case& c : cases) {
        NavStep steps[2];
        uint32_t count = 99;
        ui::NavScriptError error;
        EXPECT_EQ(ui::parseNavScript(c.text.data(), c.text.size(), steps, 2, &count, &error), c.code) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_STREQ(error.message, c.reason) << c.text;
        EXPECT_EQ(count, c.line - 1) << "the steps before the bad line are kept: " << c.text;
    }
}

TEST(NavScript, AnEmptyScriptHasNoSteps)
{
    NavStep step;
    uint32_t count = 5;
    ui::NavScriptError error;
    EXPECT_EQ(ui::parseNavScript(nullptr, 0, &step, 1, &count, &error), qevo::QE_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ui::parseNavScript("\n  \n# only a note\n", 18, &step, 1, &count, &error), qevo::QE_OK);
    EXPECT_EQ(count, 0u);
}

} // namespace
