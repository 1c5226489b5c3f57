#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

struct Seen {
    int calls = 0;
    QeConsoleArgList args = {};
    std::string firstText;
};

QEerrno record(const QeConsoleArgList& args, void* context)
{
    Seen* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->args = args;
    seen->firstText = args.count > 0 ? args.args[0].text : "";
    return QE_EALREADY; // passed back by execute
}

} // namespace

TEST(QeDebugConsole, RegisteringNeedsAnInitialisedConsole)
{
    Seen seen;
    QeDebugConsole::shutdown();
    EXPECT_EQ(QeDebugConsole::registerCommand("cmd", "help", "", record, &seen, nullptr, nullptr), QE_EDOOFUS);
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    EXPECT_EQ(QeDebugConsole::registerCommand("cmd", "help", "%f<x>%d<n>%s<name>", record, &seen), QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("nothing 1"), QE_ENOENT);
    EXPECT_EQ(QeDebugConsole::execute("cmd 2.5 0x10 abc extra"), QE_EALREADY);
    ASSERT_EQ(seen.calls, 1);
    ASSERT_EQ(seen.args.count, 4u);
    EXPECT_EQ(seen.args.args[0].type, 'f');
    EXPECT_FLOAT_EQ(seen.args.args[0].f, 2.5f);
    EXPECT_EQ(seen.args.args[1].type, 'd');
    EXPECT_EQ(seen.args.args[1].i, 16);
    EXPECT_EQ(seen.args.args[2].type, 's');
    EXPECT_EQ(seen.args.args[3].type, 's');
    EXPECT_EQ(seen.firstText, "2.5");
    EXPECT_EQ(QeDebugConsole::execute("cmd"), QE_EALREADY);
    EXPECT_EQ(seen.args.count, 0u);
    QeDebugConsole::shutdown();
}

// Modifiers between '%' and the letter ("%^s", "%/s") do not change the argument's type.
TEST(QeDebugConsole, ArgumentTypesSkipFormatModifiers)
{
    struct Case {
        const char* format;
        const char* types; // expected letter per argument of "cmd a b c"
    };
    static const Case cases[] = {
        {"%^s<property> %s<type> %^s<value>", "sss"},
        {"%/s<file> %d<n> %f<x>", "sdf"},
        {"%^d<id>", "dss"},
        {"", "sss"},
    };
    for (const Case& c : cases) {
        Seen seen;
        ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        ASSERT_EQ(QeDebugConsole::registerCommand("cmd", "help", c.format, record, &seen), QE_OK);
        EXPECT_EQ(QeDebugConsole::execute("cmd a b c"), QE_EALREADY);
        ASSERT_EQ(seen.args.count, 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(seen.args.args[i].type, c.types[i]) << c.format << " argument " << i;
        QeDebugConsole::shutdown();
    }
}
