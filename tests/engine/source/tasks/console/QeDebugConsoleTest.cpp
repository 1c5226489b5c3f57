/*
 * Exercises the debug console from registering and running commands to editing, completing and
 * drawing the input line. The console is one shared static object, so the fixture shuts it down
 * and initialises it around each test, and the plain tests that use it do so themselves. Input
 * goes in as characters and key states through tick, or as whole lines through execute; results
 * are read back from the scroll-back, the input line, the completion widget, a recording canvas or
 * a handler's saved arguments. A handler's context pointer also names the commands to take out
 * again, so it doubles as their owner. Signatures are also tested directly, without the console,
 * where parse must come before match.
 */
#include "tasks/console/QeDebugConsole.h"

#include "base/core/QeConfig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/QeTestSupport.h"

using namespace qevo;

namespace {

// Filled by `record` through the context pointer. Its address is also what unregisterCommands
// takes to find the commands that belong to it.
struct Seen {
    int calls = 0;
    QeConsoleArgList args = {}; // its text pointers die with the line: read `texts`
    std::vector<std::string> texts;
    std::string argumentText;
};

// The texts are copied into strings during the call, since the argument list points into memory
// that lasts only as long as the line. The returned code differs from QE_OK so that a test can
// tell a line that reached the handler from one that ended elsewhere.
QEerrno record(const QeConsoleArgList& args, void* context)
{
    Seen* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->args = args;
    seen->argumentText = args.argumentText;
    seen->texts.clear();
    for (uint32_t i = 0; i < args.count; ++i)
        seen->texts.push_back(args.args[i].text);
    return QE_EALREADY; // passed back by execute
}

// Ignores its arguments and context, so a test can register it with any context, including null,
// and check that execute hands back the handler's own code.
QEerrno returnFive(const QeConsoleArgList&, void*)
{
    return QE_EIO;
}

// The scroll-back lines printed by `line`, oldest first.
std::vector<std::string> printedBy(const char* line, QEerrno* result = nullptr)
{
    // Clearing first means that what is read below comes from this one line.
    QeDebugConsole::execute("cls");
    const QEerrno err = QeDebugConsole::execute(line);
    if (result != nullptr)
        *result = err;
    std::vector<std::string> lines;
    char text[1024];
    // Age 0 is the newest line, so reading goes backwards in time and each line is put in front:
    // C, B, A becomes A, B, C. The loop ends at the first empty line, so an empty line in the
    // middle would hide the older ones.
    for (uint32_t age = 0; QeDebugConsole::getScrollBackLine(age, text, sizeof(text)) && text[0] != 0; ++age)
        lines.insert(lines.begin(), text);
    return lines;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shutdown before initialise makes each test start from a fresh console whatever ran
        // before it, as the state is static and outlives a test.
        QeDebugConsole::shutdown();
        ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    }
    void TearDown() override { QeDebugConsole::shutdown(); }
};

// The panel's draw calls, as the blitter and text screen would get them.
class RecordingCanvas : public QeConsoleCanvas {
public:
    struct Text {
        int32_t x, y;
        std::string line;
    };
    // Just the top edge is kept: the tests count the quads and check where they begin.
    void solidQuad(float, float y, float, float, uint32_t) override { quadTops.push_back(y); }
    void text(int32_t x, int32_t y, const char* line) override { texts.push_back({x, y, line}); }
    // A fixed 0.01 per character makes positions predictable: a six-character text is 0.06 wide.
    float measureText(const char* line) override { return 0.01f * float(std::string(line).size()); }
    std::vector<float> quadTops;
    std::vector<Text> texts;
};

// Sends the whole text in a single tick of zero length, so neither the panel's movement nor a
// key's repeat delay advances. Control characters stand for keys: '\r' is Enter, '\b' backspace,
// '\t' Tab and '\x1b' Escape. The cast to uint8_t keeps a character above 127 from becoming a huge
// value by sign extension.
void typeText(const char* text, QeConsoleKeys keys = {})
{
    std::vector<uint32_t> typed;
    for (const char* p = text; *p != 0; ++p)
        typed.push_back(uint8_t(*p));
    bool consumed = false;
    ASSERT_EQ(QeDebugConsole::tick(0.0f, keys, typed.data(), uint32_t(typed.size()), &consumed), QE_OK);
}

// One frame with the given keys held and nothing typed. Called with no keys it is a release, which
// a test needs between two presses of the same key.
void pressKeys(QeConsoleKeys keys, float frameTime = 0.0f)
{
    bool consumed = false;
    ASSERT_EQ(QeDebugConsole::tick(frameTime, keys, nullptr, 0, &consumed), QE_OK);
}

std::string inputLine()
{
    char text[1024];
    QeDebugConsole::getInputLine(text, sizeof(text));
    return text;
}

} // namespace

TEST(QeDebugConsole, RegisteringNeedsAnInitialisedConsole)
{
    Seen seen;
    QeDebugConsole::shutdown();
    // The console is shut down here, so the registration must fail instead of being kept for
    // later.
    EXPECT_EQ(QeDebugConsole::registerCommand("cmd", "help", "", record, &seen, nullptr, nullptr), QE_EDOOFUS);
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    EXPECT_EQ(QeDebugConsole::registerCommand("cmd", "help", "%f<x> %d<n> %s<name>", record, &seen), QE_OK);
    EXPECT_EQ(QeDebugConsole::registerCommand("cmd", "other", "", returnFive, nullptr), QE_EDOOFUS) << "name taken";
    EXPECT_EQ(QeDebugConsole::execute("nothing 1"), QE_ENOENT);
    // Traced against the signature: 2.5 fills %f, 0x10 is read as hexadecimal 16 for %d, ABC
    // becomes abc for %s, and "extra" has no argument left, so it is appended as the fourth value.
    // Hence matched is 3 while given and count are 4.
    EXPECT_EQ(QeDebugConsole::execute("cmd 2.5 0x10 ABC extra"), QE_EALREADY);
    ASSERT_EQ(seen.calls, 1);
    ASSERT_EQ(seen.args.count, 4u) << "the signature's three values, then the extra word";
    EXPECT_EQ(seen.args.matched, 3u);
    EXPECT_EQ(seen.args.given, 4u);
    EXPECT_EQ(seen.args.args[0].type, 'f');
    EXPECT_FLOAT_EQ(seen.args.args[0].f, 2.5f);
    EXPECT_EQ(seen.args.args[1].type, 'd');
    EXPECT_EQ(seen.args.args[1].i, 16);
    EXPECT_EQ(seen.texts[2], "abc") << "strings fold to lower case unless '^'";
    EXPECT_EQ(seen.texts[3], "extra") << "extra words keep their case";
    EXPECT_EQ(seen.argumentText, "2.5 0x10 ABC extra");
    // A short line still reaches the handler, which answers a wrong count itself.
    EXPECT_EQ(QeDebugConsole::execute("cmd 1.5"), QE_EALREADY);
    EXPECT_EQ(seen.calls, 2);
    // Arguments that are missing and have no default are not filled in: the handler sees one value
    // and must check count before reading further.
    EXPECT_EQ(seen.args.count, 1u);
    EXPECT_EQ(QeDebugConsole::execute("cmd 1.5 x"), QE_EINVAL) << "a word that is not an int";
    EXPECT_EQ(seen.calls, 2);
    // No fixture cleans up after this test, so it closes the console itself.
    QeDebugConsole::shutdown();
}

// Callers may register texts they build: the console runs and describes the command from its own
// copies, taken from its pool in one block, and a registration the pool cannot copy leaves nothing.
TEST(QeDebugConsole, RegisteredTextsAreTheConsolesOwnCopies)
{
    // Declared before the console starts and still alive when it shuts down, as the console
    // returns its blocks to this pool at the end.
    qetest::QeTestPool pool;
    QeDebugConsole::shutdown();
    ASSERT_EQ(QeDebugConsole::initialise(&pool, nullptr, qeDebugConsoleDefaultDisplay()), QE_OK);
    // The built-in commands take memory too, so later counts are compared with this one and not
    // with 0.
    const int64_t withBuiltins = pool.getLiveCount();
    Seen seen;
    char name[32], help[32], signature[32];
    snprintf(name, sizeof(name), "built%d", 7);
    snprintf(help, sizeof(help), "a built command");
    snprintf(signature, sizeof(signature), "%%d<n>=3");
    ASSERT_EQ(QeDebugConsole::registerCommand(name, help, signature, record, &seen), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), withBuiltins + 1) << "one block for the three copies";
    // The caller's buffers are overwritten after registering. Had the console kept pointers to
    // them, it would no longer find "built7" or its signature.
    memset(name, 'x', sizeof(name) - 1);
    memset(help, 'y', sizeof(help) - 1);
    memset(signature, '%', sizeof(signature) - 1);
    EXPECT_EQ(QeDebugConsole::execute("built7"), QE_EALREADY);
    ASSERT_EQ(seen.calls, 1);
    // The line gave no argument, so the 3 comes from the default in the copied signature.
    EXPECT_EQ(seen.texts.at(0), "3");
    EXPECT_STREQ(QeDebugConsole::commandSignature("built7"), "%d<n>=3");
    const std::vector<std::string> helpLines = printedBy("help built7");
    EXPECT_NE(std::find(helpLines.begin(), helpLines.end(), "a built command"), helpLines.end());

    // The pool is made to refuse the block for the copies. The command must then be absent from
    // both lookup and execution, not half registered.
    pool.failAfter(0);
    EXPECT_EQ(QeDebugConsole::registerCommand("refused", "help", "", record, &seen), QE_ENOMEM);
    pool.failAfter(-1);
    EXPECT_FALSE(QeDebugConsole::hasCommand("refused"));
    EXPECT_EQ(QeDebugConsole::execute("refused"), QE_ENOENT);

    // The answer 1 also shows that the refused registration left no entry behind, since it used
    // the same context.
    EXPECT_EQ(QeDebugConsole::unregisterCommands(&seen), 1u);
    EXPECT_EQ(pool.getLiveCount(), withBuiltins);
    QeDebugConsole::shutdown();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Modifiers between '%' and the letter; '^' and '/' belong to strings only.
TEST_F(Console, ArgumentTypesSkipFormatModifiers)
{
    struct Case {
        const char* format;
        QEerrno registered;  // registration never parses
        QEerrno run;         // "cmd A 2 3"
        const char* types;   // letters of the values
        const char* first;   // first value's text
    };
    // "%^s" keeps the case, so the first value stays "A", while "%/s" and "%*s" fold it to "a".
    // '^' and '/' before d or f are accepted at registration and refused at the run, because a
    // signature is not parsed before then. An empty signature passes the three words on as strings
    // with their case kept.
    static const Case cases[] = {
        {"%^s<property> %s<type> %^s<value>", QE_OK, QE_EALREADY, "sss", "A"},
        {"%/s<file> %d<n> %f<x>", QE_OK, QE_EALREADY, "sdf", "a"},
        {"%*s %u", QE_OK, QE_EALREADY, "sus", "a"},
        {"%^d<id>", QE_OK, QE_EDOOFUS, "", ""},
        {"%/f<id>", QE_OK, QE_EDOOFUS, "", ""},
        {"", QE_OK, QE_EALREADY, "sss", "A"},
    };
    for (const Case& c : cases) {
        Seen seen;
        QeDebugConsole::unregisterCommands(&seen);
        ASSERT_EQ(QeDebugConsole::registerCommand("cmd", "help", c.format, record, &seen), c.registered) << c.format;
        EXPECT_EQ(QeDebugConsole::execute("cmd A 2 3"), c.run) << c.format;
        // A refused line never calls the handler, so the count is still 0 and matches the empty
        // type list. This must be an ASSERT, because the loop below indexes `types` by the count.
        ASSERT_EQ(seen.args.count, std::string(c.types).size()) << c.format;
        for (uint32_t i = 0; i < seen.args.count; ++i)
            EXPECT_EQ(seen.args.args[i].type, c.types[i]) << c.format << " argument " << i;
        if (seen.args.count > 0) {
            EXPECT_EQ(seen.texts[0], c.first) << c.format;
        }
        // The next row registers the same name, which would be refused as taken if this one
        // stayed.
        QeDebugConsole::unregisterCommands(&seen);
    }
}

// What a typed line prints, through the built-in commands and a few of the test's own.
TEST_F(Console, LinesPrintWhatTheyRan)
{
    Seen seen;
    ASSERT_EQ(QeDebugConsole::registerCommand("pair", "", "%s<text> %d<n>", record, &seen), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("five", "", "", returnFive, nullptr), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("pick", "", "%s[nuffink|somfink]", record, &seen), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("pickcase", "", "%^s[nuffink|somfink]", record, &seen), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("range", "", "%d[1:3]", record, &seen), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("num", "", "%d %u %f", record, &seen), QE_OK);
    ASSERT_EQ(QeDebugConsole::registerCommand("late", "", "%d=5 %d", record, &seen), QE_OK);
    // `printed` is the complete output of the line, oldest first; an empty list means that nothing
    // may be printed.
    struct Case {
        const char* line;
        QEerrno result;
        std::vector<std::string> printed;
    };
    const char* testSignature = "Signature: %d[1:5|6|7:9]<number of widgets>=6 %f<meh>[1.0:25.f]=15 %u[1|25]<manky>=25 "
                                "%s[\"nuffink\"|\"somfink\"]<hmm>=somfink";
    // Some rows traced: 10 is refused because it lies in none of 1:5, 6 and 7:9, while 8 lies in
    // 7:9. "SomFink" passes "%s", which folds it before comparing with the picks, but not "%^s",
    // which keeps its case. "late" registers without complaint and fails when run, since its
    // second argument lacks a default after one that has it. " cls" is not found: the leading
    // space is not skipped.
    const Case cases[] = {
        {"testconsole", QE_OK, {"6", "15", "25", "somfink"}},
        {"testconsole 10", QE_EINVAL,
         {"Error: Arguments did not match signature", "param 0: Element not found in pick from list", testSignature,
          "Arguments: 10"}},
        {"testconsole 8 2.5 1 NUFFINK", QE_OK, {"8", "2.5", "1", "nuffink"}},
        {"range 4", QE_EINVAL,
         {"Error: Arguments did not match signature", "param 0: Element does not fit in ranges list",
          "Signature: %d[1:3]", "Arguments: 4"}},
        {"num abc 1 2", QE_EINVAL,
         {"Error: Arguments did not match signature", "param 0: String could not be converted to the desired type",
          "Signature: %d %u %f", "Arguments: abc 1 2"}},
        {"num 1 7Q 2", QE_EINVAL,
         {"Error: Arguments did not match signature", "param 1: String could not be converted to the desired type",
          "Signature: %d %u %f", "Arguments: 1 7Q 2"}},
        {"pick SomFink", QE_EALREADY, {}},
        {"pickcase SomFink", QE_EINVAL,
         {"Error: Arguments did not match signature", "param 0: Element not found in pick from list",
          "Signature: %^s[nuffink|somfink]", "Arguments: SomFink"}},
        {"pair \"a b\" 5", QE_EALREADY, {}},
        {"late 1 2", QE_EINVAL,
         {"Error: Signature failed to parse",
          "Token did not have a default value when a predecessor did at position 7\n", "Signature: %d=5 %d"}},
        {"help cls", QE_OK, {"Original Signature = ", "cls : no extra help available"}},
        {"help nosuch", QE_EINVAL, {"nosuch : command not found"}},
        {" cls", QE_ENOENT, {" "}},
        {"nosuch", QE_ENOENT, {"Command not recognised: nosuch"}},
        {"five", QE_EIO, {}},
    };
    for (const Case& c : cases) {
        QEerrno result = QE_OK;
        EXPECT_EQ(printedBy(c.line, &result), c.printed) << c.line;
        EXPECT_EQ(result, c.result) << c.line;
    }
    // The loop ran other lines after this one, so it is run again to put its values back into
    // `seen`. The quotes group "a b" into one argument and are not part of the text.
    printedBy("pair \"a b\" 5");
    ASSERT_EQ(seen.texts.size(), 2u);
    EXPECT_EQ(seen.texts[0], "a b");
    EXPECT_EQ(seen.args.args[1].i, 5);
    // Three ways of reading numbers: 0x10 is 16, 4K is 4 * 1024 = 4096, and a word given for %f is
    // taken as 0, although the same sort of word is refused for %d.
    printedBy("num 0x10 4K word");
    EXPECT_EQ(seen.args.args[0].i, 16);
    EXPECT_EQ(seen.args.args[1].u, 4096u);
    EXPECT_EQ(seen.args.args[2].f, 0.0f) << "a word reads as 0";
}

TEST_F(Console, HelpListsEveryCommandAndDescribesArguments)
{
    std::vector<std::string> list = printedBy("help");
    // The size is asserted first because fixed positions are read below. Those positions depend on
    // the built-in commands keeping their order.
    ASSERT_GE(list.size(), 9u);
    EXPECT_EQ(list[1], "Console commands");
    EXPECT_EQ(list[3], "  cls : Clear the debug console of text");
    EXPECT_EQ(list[4], "  testconsole : QeDebugConsoleTesting function");
    EXPECT_EQ(list[6], "  help : Display this help info");
    EXPECT_EQ(list.back(), "Use \"help <cmd>\" for argument details");
    std::vector<std::string> details = printedBy("help TestConsole"); // the argument folds to lower case
    ASSERT_EQ(details.size(), 19u);
    EXPECT_EQ(details[3], "testconsole");
    // The signature's "[1:5|6|7:9]<number of widgets>=6" is turned into words: name, type, default
    // and ranges with "->" for ':'. Range limits are shown as they were written, so "25.f" is not
    // reformatted.
    EXPECT_EQ(details[11], " number of widgets (int) dflt=6 range=1->5 6 7->9  ");
    EXPECT_EQ(details[12], " meh (float) dflt=15 range=1.0->25.f  ");
}

// Every malformed signature is refused at execution with its message; the handler never runs.
TEST(QeConsoleSignature, MalformedSignaturesAreRefused)
{
    struct Case {
        const char* signature;
        QEerrno code;
        const char* error;
    };
    // Positions count from 0: in "%d<a><b>" the second '<' is character 5. A bad range is reported
    // where its closing bracket stands, so "%d[3:1]" gives 6. The pick item of 64 characters is
    // too long and fails at 3 + 64 = 67. Too many arguments give QE_ENOMEM, not QE_EINVAL. Some
    // messages end in a newline and others do not, and the comparison is exact.
    static const Case cases[] = {
        {"d", QE_EINVAL, "Found 'd' when expecting '%' at position 0\n"},
        {"%x", QE_EINVAL, "Found 'x' when expecting one of \"dufs\" at position 1\n"},
        {"%", QE_EINVAL, "Found ' ' when expecting one of \"dufs\" at position 1\n"},
        {"%^u", QE_EDOOFUS, "Trying to create a case-sensitive argument that is not a string at position 2\n"},
        {"%/d", QE_EDOOFUS, "Trying to create a file path argument that is not a string at position 2\n"},
        {"%dx", QE_EINVAL, "Found 'x' when expecting one of \"[<=\" at position 2\n"},
        {"%d<a><b>", QE_EINVAL, "Found duplicate Help String at position 5\n"},
        {"%d<abc", QE_EINVAL, "Found end-of-string while expecting a '>' at position 6\n"},
        {"%d=1<x>=2", QE_EINVAL, "Found duplicate Default String at position 7\n"},
        {"%s=\"abc", QE_EINVAL, "Found end-of-string while expecting a \" at position 7\n"},
        {"%d[1", QE_EINVAL, "Found end-of-string while expecting one of \":|]\" at position 4\n"},
        {"%s[\"ab", QE_EINVAL, "Found end-of-string while expecting one of \"\"\" at position 6\n"},
        {"%d[1:2", QE_EINVAL, "Found end-of-string while expecting one of \"|]\" at position 6\n"},
        {"%d[1|", QE_EINVAL, "Found end-of-string while expecting one of \"]\" at position 5\n"},
        {"%d[3:1]", QE_EINVAL, "Failed to add rangepair to token at position 6"},
        {"%s[a:b]", QE_EINVAL, "Failed to add rangepair to token at position 6"},
        {"%s[0123456789012345678901234567890123456789012345678901234567890123]", QE_EINVAL,
         "Failed to add rangeitem to token at position 67"},
        {"%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", QE_ENOMEM,
         "Failed to allocate memory for the Signature Token object"},
        {"%d=5 %d", QE_EINVAL, "Token did not have a default value when a predecessor did at position 7\n"},
    };
    for (const Case& c : cases) {
        QeConsoleSignature signature;
        EXPECT_EQ(signature.parse(c.signature), c.code) << c.signature;
        EXPECT_STREQ(signature.errorText(), c.error) << c.signature;
    }
    QeConsoleSignature fine;
    EXPECT_EQ(fine.parse("%d[1:5|6|7:9]<number of widgets>=6 %f<meh>[1.0:25.f]=15 %u[1|25]<manky>=25 "
                         "%s[\"nuffink\"|\"somfink\"]<hmm>=somfink"),
              QE_OK);
    EXPECT_EQ(fine.argumentCount(), 4u);
    QeConsoleArgList args;
    // A successful parse alone does not permit matching: the caller has to set `valid` itself, as
    // the next test does.
    EXPECT_EQ(fine.match("", &args), QE_EINVAL) << "not marked valid";
    EXPECT_STREQ(fine.errorText(), "signature is not valid");
}

// Typed words the arguments refuse, and the ones they take.
TEST(QeConsoleSignature, MatchesOrRefusesTypedWords)
{
    struct Case {
        const char* signature;
        const char* text;
        QEerrno code;
        const char* error; // "" when accepted
        bool strictEnd = false;
    };
    // These strings must stay alive as long as the table below, which holds only pointers to their
    // characters.
    const std::string longNumber(200, '7'), longText(300, 'a');
    // The same text "3   " is refused for "%d %s" with strictEnd and accepted without it. A
    // default is checked like a typed value, so 9 fails [1:5]. Range ends are included: 5.5 fits
    // 2.5:5.5. 4294967295 is the largest 32-bit unsigned value, which a signed comparison would
    // turn into -1. 200 digits are too long for a number, while a string of 300 letters is fine.
    const Case cases[] = {
        {"%d", "", QE_EINVAL, "param 0: End of argument string found with no default values", true},
        {"%d %s", "3   ", QE_EINVAL, "param 1: End of argument string found with no default values", true},
        {"%d %s", "3   ", QE_OK, ""},
        {"%d", "-", QE_EINVAL, "param 0: String could not be converted to the desired type"},
        {"%u", "-3", QE_OK, ""},
        {"%u", "3X", QE_EINVAL, "param 0: String could not be converted to the desired type"},
        {"%d", longNumber.c_str(), QE_EINVAL, "param 0: String too long for temporary value"},
        {"%d[1:5]=9", "", QE_EINVAL, "param 0: Element does not fit in ranges list"},
        {"%u[1|25]", "24", QE_EINVAL, "param 0: Element not found in pick from list"},
        {"%f[2.5:5.5]", "5.5", QE_OK, ""},
        {"%d[-5:-1]", "-3", QE_OK, ""},
        {"%u[1:4294967295]", "4294967295", QE_OK, ""},
        {"%s", "\"unclosed words", QE_OK, ""},
        {"%s %s", "\"\" x", QE_OK, ""},
        {"%s", longText.c_str(), QE_OK, ""},
    };
    for (const Case& c : cases) {
        QeConsoleSignature signature;
        ASSERT_EQ(signature.parse(c.signature), QE_OK) << c.signature;
        // parse leaves this flag to its caller, and match refuses the signature while it is unset.
        signature.valid = true;
        signature.strictEnd = c.strictEnd;
        QeConsoleArgList args;
        const QEerrno err = signature.match(c.text, &args);
        EXPECT_EQ(err == QE_OK ? QE_OK : err, c.code) << c.signature << " / " << c.text;
        if (err != QE_OK) {
            EXPECT_STREQ(signature.errorText(), c.error) << c.signature << " / " << c.text;
        } else {
            EXPECT_LE(args.matched, signature.argumentCount());
        }
    }
}

TEST_F(Console, TheBackQuoteTogglesThePanelAndNeverReachesTheLine)
{
    EXPECT_FALSE(QeDebugConsole::isOpen());
    typeText("ab");
    EXPECT_EQ(inputLine(), "") << "closed: the characters are not the console's";
    typeText("`");
    EXPECT_TRUE(QeDebugConsole::isOpen());
    typeText("ab");
    // The back quote takes effect in the middle of the tick: the panel closes and the 'c' after it
    // is dropped, while the line keeps "ab" for the next opening.
    typeText("`c");
    EXPECT_FALSE(QeDebugConsole::isOpen());
    EXPECT_EQ(inputLine(), "ab");
    typeText("`");
    // Three backspaces for two characters: the third meets an empty line.
    typeText("\b\b\bx");
    EXPECT_EQ(inputLine(), "x") << "backspace on an empty line does nothing";
    QeConsoleKeys ctrl = {};
    ctrl.ctrl = true;
    // Ctrl applies to the whole tick, yet only the space is taken as a command; the 'y' is typed
    // as usual.
    typeText(" y", ctrl);
    EXPECT_EQ(inputLine(), "xy") << "Ctrl with space shows completions instead of typing";
}

// A line run as typed or sent by a tool opens the panel, or closes it after a '!'; code that
// runs a line leaves the panel alone.
TEST_F(Console, TypedAndToolLinesOpenOrCloseThePanel)
{
    EXPECT_EQ(QeDebugConsole::executeLine("help cls"), QE_OK);
    EXPECT_TRUE(QeDebugConsole::isOpen());
    EXPECT_EQ(QeDebugConsole::executeLine("!cls"), QE_OK);
    EXPECT_FALSE(QeDebugConsole::isOpen());
    // The panel was closed just above, so an execute that opened it would show here.
    EXPECT_EQ(QeDebugConsole::execute("help cls"), QE_OK);
    EXPECT_FALSE(QeDebugConsole::isOpen());
    EXPECT_EQ(QeDebugConsole::execute("!cls"), QE_OK) << "the '!' is dropped";
}

TEST_F(Console, ArrowUpStepsThroughTheHistoryOncePerPress)
{
    Seen seen;
    // The default lets the command run with or without a word, and the two typed lines below
    // become the history.
    ASSERT_EQ(QeDebugConsole::registerCommand("cmd", "", "%s=x", record, &seen), QE_OK);
    typeText("`");
    typeText("cmd one\r");
    typeText("cmd two\r");
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.texts[0], "two");
    QeConsoleKeys down = {};
    down.arrowDown = true;
    pressKeys(down);
    EXPECT_EQ(inputLine(), "") << "Arrow Down while not browsing does nothing";
    // An empty frame lets the key go. Steps are taken when a key goes down, so without it the next
    // press would look like a held key.
    pressKeys({});
    QeConsoleKeys up = {};
    up.arrowUp = true;
    // The three frames last no time at all, so the repeat delay cannot run out and only the first
    // press counts.
    pressKeys(up);
    pressKeys(up);
    pressKeys(up);
    EXPECT_EQ(inputLine(), "cmd two") << "held for three frames: one step";
    pressKeys({});
    pressKeys(up);
    EXPECT_EQ(inputLine(), "cmd one");
    pressKeys({});
    pressKeys(up);
    EXPECT_EQ(inputLine(), "cmd one") << "no older entry";
    pressKeys({});
    pressKeys(down);
    EXPECT_EQ(inputLine(), "cmd two");
    pressKeys({});
    pressKeys(down);
    EXPECT_EQ(inputLine(), "cmd two") << "the newest entry stays";
}

TEST_F(Console, EnterWaitsWhileAMemberCommandIsPending)
{
    // Static because the lambda has to convert to a plain function pointer and so cannot capture a
    // local variable.
    static uint32_t ticket = 0;
    ASSERT_EQ(QeDebugConsole::registerCommand(
                  "slow", "", "", [](const QeConsoleArgList&, void*) -> QEerrno {
                      // beginAsync marks the command as unfinished. The QE_OK returned next means
                      // that it started, not that it is done.
                      ticket = QeDebugConsole::beginAsync();
                      return QE_OK;
                  },
                  nullptr),
              QE_OK);
    typeText("`");
    typeText("slow\r");
    ASSERT_TRUE(QeDebugConsole::isCommandPending());
    const uint32_t first = ticket;
    typeText("cls\r");
    EXPECT_EQ(inputLine(), "cls") << "Enter is ignored and the line stays";
    // A ticket that is not the current one is refused and changes nothing, so a late answer to an
    // earlier command cannot release the console.
    EXPECT_EQ(QeDebugConsole::completeCommand(first - 1, QE_OK), QE_EPERM) << "an older ticket";
    EXPECT_EQ(QeDebugConsole::completeCommand(first, QE_OK), QE_OK);
    // The kept line needs its own Enter after completion; the one pressed while waiting is not
    // stored.
    typeText("\r");
    EXPECT_EQ(inputLine(), "");
}

// A command object whose work ends later: it keeps the ticket it is called with.
class DeferredWork {
public:
    // The command id and the console together form the ticket, kept as a member so that the test
    // can complete it after the call has returned. Reading args[0] relies on the signature's
    // default, which supplies a value when none is typed.
    QEerrno start(const QeConsoleArgList& args, int32_t commandId, QeDebugConsole& console)
    {
        ++calls;
        count = args.args[0].i;
        ticket = QeConsoleCommandTicket{commandId, &console};
        return refuse;
    }
    int calls = 0;
    int32_t count = 0;
    QEerrno refuse = QE_OK;
    QeConsoleCommandTicket ticket;
};

TEST_F(Console, AMemberCommandKeepsTheConsoleBusyUntilItsTicketCompletes)
{
    DeferredWork work;
    // The template wraps the member function in a plain callback. `&work` is the object it is
    // called on and also the context under which the command is unregistered, so the object must
    // outlive the registration.
    ASSERT_EQ(QeDebugConsole::registerMemberCommand("deferred", "", "%d<count>=3",
                                                    &qeConsoleMemberCall<DeferredWork, &DeferredWork::start>, &work),
              QE_OK);
    EXPECT_EQ(QeDebugConsole::registerMemberCommand("deferred", "", "", &qeConsoleMemberCall<DeferredWork, &DeferredWork::start>,
                                                    &work),
              QE_EDOOFUS)
        << "the name is taken";
    typeText("`");
    typeText("deferred 7\r");
    ASSERT_EQ(work.calls, 1);
    EXPECT_EQ(work.count, 7);
    EXPECT_EQ(work.ticket.console, &QeDebugConsole::instance()) << "the one console";
    EXPECT_TRUE(QeDebugConsole::isCommandPending());
    typeText("cls\r");
    EXPECT_EQ(inputLine(), "cls") << "Enter waits while the member command is busy";

    const QeConsoleCommandTicket unset;
    const QeConsoleCommandTicket older{work.ticket.commandId - 1, work.ticket.console};
    EXPECT_EQ(QeConsoleCommandTicket(unset).complete(), QE_EPERM);
    EXPECT_EQ(QeConsoleCommandTicket(older).complete(), QE_EPERM);
    EXPECT_TRUE(QeDebugConsole::isCommandPending()) << "only its own id ends it";
    // Two codes are involved: QE_EIO is how the work ended and is kept for getLastCompletion,
    // while the returned QE_OK says that the ticket was accepted.
    EXPECT_EQ(work.ticket.complete(QE_EIO), QE_OK);
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_EIO);
    EXPECT_EQ(work.ticket.complete(), QE_EPERM) << "completed once";
    // "cls" was still on the line, and this Enter runs it.
    typeText("\r");
    EXPECT_EQ(inputLine(), "");

    // A handler that refuses has started nothing: the console must not wait on it.
    work.refuse = QE_EBUSY;
    EXPECT_EQ(QeDebugConsole::execute("deferred"), QE_EBUSY);
    EXPECT_EQ(work.count, 3) << "the default";
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    // The refused call also stored a ticket, but no command is pending under it, so it completes
    // nothing.
    EXPECT_EQ(work.ticket.complete(), QE_EPERM);

    EXPECT_EQ(QeDebugConsole::unregisterCommands(&work), 1u) << "the object is its context";
    EXPECT_FALSE(QeDebugConsole::hasCommand("deferred"));
}

// At 720 px the default panel shows 21 scroll-back lines in its 251 rows and the prompt on row 432.
TEST_F(Console, TheOpenPanelLaysOutItsLinesAndPrompt)
{
    // Forty lines are more than the panel can show, so the count of 21 below comes from the panel
    // and not from the text.
    for (int i = 0; i < 40; ++i)
        QeDebugConsole::printf("line %d", i);
    RecordingCanvas closed;
    pressKeys({}, 1.0f);
    ASSERT_EQ(QeDebugConsole::draw(1280, 720, closed), QE_OK);
    EXPECT_TRUE(closed.texts.empty()) << "closed: nothing drawn";
    typeText("`");
    typeText("ab");
    // A full second finishes the opening movement. typeText passes no time, so without this frame
    // the panel would be drawn before it has opened.
    pressKeys({}, 1.0f);
    EXPECT_FLOAT_EQ(QeDebugConsole::getOpenFraction(), 1.0f);
    RecordingCanvas canvas;
    ASSERT_EQ(QeDebugConsole::draw(1280, 720, canvas), QE_OK);
    ASSERT_EQ(canvas.quadTops.size(), 2u);
    EXPECT_FLOAT_EQ(canvas.quadTops[0], 0.6f);
    std::vector<RecordingCanvas::Text> lines;
    for (const RecordingCanvas::Text& t : canvas.texts)
        if (t.line.rfind("line ", 0) == 0)
            lines.push_back(t);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0].line, "line 39");
    // The newest line has the smallest y of the printed lines: 720 - 251 = 469. Older ones follow
    // 12 px apart, so the last starts at 469 + 240 = 709.
    EXPECT_EQ(lines[0].y, 720 - 251);
    EXPECT_EQ(lines[0].x, 38);
    EXPECT_EQ(lines[20].y, 720 - 251 + 20 * 12);
    bool prompt = false, typed = false;
    for (const RecordingCanvas::Text& t : canvas.texts) {
        // The prompt and the typed text share row 432, which is 0.6 * 720, the top of the panel.
        prompt |= t.line == ">" && t.y == 432;
        typed |= t.line == "ab" && t.y == 432 && t.x == 38 + 12;
    }
    EXPECT_TRUE(prompt);
    EXPECT_TRUE(typed);
}

// The console's lock: printing threads and a thread that registers and runs commands.
TEST_F(Console, PrintingFromFourThreadsWhileAFifthRegistersAndRuns)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> printers;
    for (int t = 0; t < 4; ++t)
        printers.emplace_back([&stop, t] {
            for (int i = 0; i < 300 && !stop.load(); ++i)
                QeDebugConsole::printf("thread %d line %d\nsecond part", t, i);
        });
    static const char* names[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
    int owner = 0;
    for (int round = 0; round < 50; ++round) {
        for (const char* name : names)
            EXPECT_EQ(QeDebugConsole::registerCommand(name, "", "%d=1", returnFive, &owner), QE_OK);
        EXPECT_EQ(QeDebugConsole::execute("a3 7"), QE_EIO);
        EXPECT_EQ(QeDebugConsole::execute("testconsole"), QE_OK);
        // Each round has to free all eight names, or the registrations of the next round would be
        // refused as taken.
        EXPECT_EQ(QeDebugConsole::unregisterCommands(&owner), 8u);
    }
    // Lets the printers leave early if they are still at work, so the joins do not wait for all
    // 300 prints.
    stop = true;
    for (std::thread& t : printers)
        t.join();
    char text[1024];
    EXPECT_TRUE(QeDebugConsole::getScrollBackLine(0, text, sizeof(text)));
}

namespace {

QeConsoleKeys withShift()
{
    QeConsoleKeys keys = {};
    keys.shift = true;
    return keys;
}

// Reads the widget's present list in its shown order. The added '!' lets one string comparison
// check both the text and whether the line can be selected.
std::vector<std::string> candidates()
{
    std::vector<std::string> texts;
    const QeConsoleCandidateList& list = QeDebugConsole::getCompletionWidget().getCandidates();
    for (uint32_t i = 0; i < list.count; ++i)
        texts.push_back(std::string(list.entries[i].selectable ? "" : "!") + list.entries[i].text);
    return texts;
}

} // namespace

TEST_F(Console, TabStepsThroughTheCommandsAndWrapsToTheTypedText)
{
    typeText("`");
    // The matches are offered in alphabetical order. The typed text counts as one more position
    // after the last match, which is why two names need three Tabs to come round.
    typeText("te\t");
    EXPECT_EQ(inputLine(), "testautocomplete");
    typeText("\t");
    EXPECT_EQ(inputLine(), "testconsole");
    typeText("\t");
    EXPECT_EQ(inputLine(), "te") << "past the last: the typed text again";
    typeText("\t", withShift());
    EXPECT_EQ(inputLine(), "testconsole") << "Shift+Tab steps back";
    typeText("\x1b");
    EXPECT_EQ(inputLine(), "te") << "Escape hides and restores";
    // The two backspaces remove "te". With a single match there is nothing to step through, so Tab
    // completes it at once.
    typeText("\b\bcl\t");
    EXPECT_EQ(inputLine(), "cls ") << "the only command: completed with a space";
}

TEST_F(Console, ArgumentsOfferTheirPicksAndRanges)
{
    Seen seen;
    // The first range holds 100001 values, too many to list one by one; the second holds four.
    ASSERT_EQ(QeDebugConsole::registerCommand("wide", "", "%d[0:100000] %d[-2:1]", record, &seen), QE_OK);
    struct Case {
        const char* line;
        std::vector<std::string> offered; // '!' marks a line that cannot be selected
    };
    // The mixed ranges 1:5, 6 and 7:9 are spread out into nine values, while a float range or a
    // very long one appears as a single line that cannot be selected. Values are sorted as text,
    // so "-1" comes before "-2". After "x", which is past what is wanted, nothing is offered.
    const Case cases[] = {
        {"testconsole ", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"testconsole 6 ", {"!1.000000 - 25.000000"}},
        {"testconsole 6 2 ", {"1", "25"}},
        {"testconsole 6 2 1 ", {"nuffink", "somfink"}},
        {"testconsole 6 2 1 x ", {}},
        {"wide ", {"!0 - 100000"}},
        {"wide 5 ", {"-1", "-2", "0", "1"}},
        {"testautocomplete ", {"!" + std::string(QE_COMPLETION_NO_STORAGE)}},
        {"testautocomplete a 1 1 3 5 ", {"argumentNumber5", "a", "testa", "7"}},
        {"help te", {"testautocomplete", "testconsole"}},
        {"nosuch ", {}},
    };
    typeText("`");
    for (const Case& c : cases) {
        typeText(c.line);
        typeText("\t");
        EXPECT_EQ(candidates(), c.offered) << c.line;
        // Escape restores the typed text before it is cleared, and the space with its backspace
        // then makes the widget look at the line anew. Without this, candidates of one row could
        // stay for the next.
        typeText("\x1b");
        QeDebugConsole::clearInputLine();
        typeText(" \b"); // a fresh line for the widget
    }
    typeText("testconsole 6 2 1 s\t");
    EXPECT_EQ(inputLine(), "testconsole 6 2 1 somfink ");
    // "somfink " is eight characters, so eight backspaces bring the line back to the empty fourth
    // argument. Tab selects "nuffink", the first pick, and Enter adds the space.
    typeText("\b\b\b\b\b\b\b\b\t\r");
    EXPECT_EQ(inputLine(), "testconsole 6 2 1 nuffink ") << "Enter takes the selection and does not run the line";
}

namespace {

// Lists a real folder tree as the storage manager would ("/" is the tree's root), and answers
// only on the poll after the one that found the listing started, as a slow device does.
class TreeLister : public QeConsoleDirectoryLister {
public:
    explicit TreeLister(std::string rootFolder) : root(std::move(rootFolder)) {}
    // The pattern must hold a '/' and end in '*'. For "/only/n*" the last slash is at 5, so the
    // folder is the root plus "/only/", and the name start is 8 - 5 - 2 = 1 character long: "n". A
    // second request during a listing is refused.
    bool begin(const char* pattern) override
    {
        if (pending)
            return false;
        ++begun;
        const std::string text = pattern;
        const size_t slash = text.rfind('/');
        const std::string folderPath = root + text.substr(0, slash + 1);
        const std::string start = text.substr(slash + 1, text.size() - slash - 2); // without the "*"
        folders.clear();
        files.clear();
        // With the error code a folder that does not exist gives an empty listing instead of an
        // exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folderPath, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(start, 0) == 0)
                (entry.is_directory() ? folders : files).push_back(name);
        }
        // directory_iterator promises no order, and the tests compare whole lists.
        std::sort(folders.begin(), folders.end());
        std::sort(files.begin(), files.end());
        pending = true;
        polls = 0;
        return true;
    }
    State poll() override
    {
        if (!pending)
            return State::Failed;
        // The first poll after begin makes this 1 and answers Pending, the second makes it 2 and
        // answers Done. A test therefore needs two more frames to see the names.
        if (++polls < 2)
            return State::Pending;
        pending = false;
        return State::Done;
    }
    uint32_t folderCount() const override { return uint32_t(folders.size()); }
    // The pointer stays valid until the next begin clears the lists.
    const char* folder(uint32_t index) const override { return folders[index].c_str(); }
    uint32_t fileCount() const override { return uint32_t(files.size()); }
    const char* file(uint32_t index) const override { return files[index].c_str(); }

    std::string root;
    std::vector<std::string> folders, files;
    bool pending = false;
    int polls = 0;
    int begun = 0;
};

} // namespace

TEST_F(Console, FilePathArgumentsCompleteFromTheListedFoldersWithoutWaitingForThem)
{
    const std::string root = qetest::scratchDir("console_file_paths");
    for (const char* file : {"alpha/one.txt", "alpha/two.txt", "beta.txt", "only/note.txt", "only/inner/deep.txt"})
        qetest::writeFile(root + "/" + file, std::string("x"));
    TreeLister lister(root);
    // The console keeps this pointer to a local object, so it is set back to null at the end of
    // the test.
    QeDebugConsole::setDirectoryLister(&lister);
    typeText("`");
    typeText("testautocomplete \t");
    EXPECT_EQ(candidates(), std::vector<std::string>{"!..."}) << "the frame goes on while the folder is listed";
    EXPECT_EQ(inputLine(), "testautocomplete ");
    // Two frames for the lister's two polls. The names and the selection by the earlier Tab arrive
    // with the second.
    pressKeys({});
    pressKeys({});
    EXPECT_EQ(candidates(), (std::vector<std::string>{"/alpha", "/only", "/beta.txt"})) << "folders, then files";
    EXPECT_EQ(inputLine(), "testautocomplete /alpha") << "the waiting Tab selects the first";
    typeText("\x1b");
    QeDebugConsole::clearInputLine();
    typeText(" \b");

    // The only folder that matches completes with "/" and no space, and shows what it holds.
    typeText("testautocomplete on\t");
    // Finding "/only/" and then listing what it holds takes several frames. The limit of 8 keeps a
    // listing that never ends from hanging the test.
    for (int frame = 0; frame < 8 && QeDebugConsole::getCompletionWidget().isListing(); ++frame)
        pressKeys({});
    EXPECT_EQ(inputLine(), "testautocomplete /only/");
    EXPECT_EQ(candidates(), (std::vector<std::string>{"/only/inner", "/only/note.txt"}));
    EXPECT_TRUE(QeDebugConsole::getCompletionWidget().isShown());

    // Typing narrows the listed names; a typed "/" lists the folder it closes.
    typeText("n");
    EXPECT_EQ(candidates(), (std::vector<std::string>{"/only/note.txt"}));
    typeText("\b");
    // The three listings are the one for the first Tab, the one for "on" and the one for "/only/".
    // Typing 'n' and deleting it again worked on names already held.
    EXPECT_EQ(lister.begun, 3) << "a deletion back to a \"/\" lists nothing";
    typeText("inner/");
    EXPECT_EQ(candidates(), std::vector<std::string>{"!..."});
    pressKeys({});
    pressKeys({});
    EXPECT_EQ(candidates(), std::vector<std::string>{"/only/inner/deep.txt"});
    EXPECT_EQ(lister.begun, 4);

    // A command completed by Tab, then Tab again: its path argument's names.
    typeText("\x1b");
    QeDebugConsole::clearInputLine();
    typeText(" \b");
    typeText("testa\t");
    EXPECT_EQ(inputLine(), "testautocomplete ");
    typeText("\t");
    for (int frame = 0; frame < 8 && QeDebugConsole::getCompletionWidget().isListing(); ++frame)
        pressKeys({});
    EXPECT_EQ(inputLine(), "testautocomplete /alpha");
    // The lister is destroyed when this function returns, before the fixture shuts the console
    // down, so the console must let go of it here.
    QeDebugConsole::setDirectoryLister(nullptr);
}

// A list longer than its window: the selection's row stays at the window's edge while the
// window scrolls, pages move by the window less one, and a held key repeats after its delays.
TEST_F(Console, TheShownListScrollsPagesAndRepeatsAHeldKey)
{
    Seen seen;
    // 10 to 21 gives twelve values, more than the five rows of the window, so that scrolling and
    // paging are needed.
    ASSERT_EQ(QeDebugConsole::registerCommand("many", "", "%d[10:21]<count of things> %s<name>", record, &seen), QE_OK);
    typeText("`");
    typeText("many \t");
    const QeConsoleCompletion& widget = QeDebugConsole::getCompletionWidget();
    ASSERT_EQ(widget.getCandidates().count, 12u);
    QeConsoleKeys up = {}, pageUp = {}, pageDown = {}, down = {};
    up.arrowUp = true;
    pageUp.pageUp = true;
    pageDown.pageDown = true;
    down.arrowDown = true;
    struct Step {
        QeConsoleKeys keys;
        int32_t selected, row;
        const char* line;
    };
    // Trace with a window of 5: the step to 5 keeps row 4 because the window moves instead. A page
    // is 4, so 5 becomes 9, and 13 is cut to the last index, 11. The window then covers 7 to 11,
    // so a page down lands on 7 at its other edge, row 0. One more down scrolls to 6, and up again
    // moves the selection within the window to row 1.
    const Step steps[] = {
        {{}, 0, 0, "many 10"},       {up, 1, 1, "many 11"},       {up, 2, 2, "many 12"},
        {up, 3, 3, "many 13"},       {up, 4, 4, "many 14"},       {up, 5, 4, "many 15"},
        {pageUp, 9, 4, "many 19"},   {pageUp, 11, 4, "many 21"},  {pageUp, 11, 4, "many 21"},
        {pageDown, 7, 0, "many 17"}, {down, 6, 0, "many 16"},     {up, 7, 1, "many 17"},
    };
    for (const Step& step : steps) {
        pressKeys(step.keys);
        pressKeys({}); // let go: the next press acts at once
        EXPECT_EQ(widget.getSelected(), step.selected) << step.line;
        EXPECT_EQ(widget.getSelectedRow(), step.row) << step.line;
        EXPECT_EQ(inputLine(), step.line);
    }
    // Held: once at the press, again after 0.35 s, then every 0.03 s.
    const float frames[] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.02f, 0.02f};
    // The first value belongs to the press itself, which is checked before the loop. Held time is
    // then 0.1, 0.2, 0.3 and 0.4 s, and the last passes 0.35, giving 9. At 0.42 s nothing happens
    // and at 0.44 s it becomes 10: the 0.03 s count from the frame of the last step, and the time
    // by which 0.35 was passed is not carried over.
    const int32_t expected[] = {8, 8, 8, 8, 9, 9, 10};
    pressKeys(up, 0.1f);
    EXPECT_EQ(widget.getSelected(), 8);
    for (size_t i = 1; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        pressKeys(up, frames[i]);
        EXPECT_EQ(widget.getSelected(), expected[i]) << "frame " << i;
    }
}

TEST_F(Console, TheListBoxDrawsAboveThePanelWithItsHelpLine)
{
    Seen seen;
    ASSERT_EQ(QeDebugConsole::registerCommand("many", "", "%d[10:21]<count of things> %s<name>", record, &seen), QE_OK);
    typeText("`");
    typeText("many \t");
    pressKeys({}, 1.0f);
    // The asterisks mark the argument being typed; the others are shown in angle brackets.
    EXPECT_STREQ(QeDebugConsole::getCompletionWidget().getHelpLine(), "*count of things* <name>");
    RecordingCanvas canvas;
    ASSERT_EQ(QeDebugConsole::draw(1280, 720, canvas), QE_OK);
    std::vector<RecordingCanvas::Text> entries;
    bool help = false;
    for (const RecordingCanvas::Text& t : canvas.texts) {
        // Picks out the list's rows by their form, as each value from 10 to 14 is two characters
        // starting with '1'. The typed "many " and the help line do not fit it.
        if (t.line.size() == 2 && t.line[0] == '1')
            entries.push_back(t);
        help |= t.line == "*count of things* <name>";
    }
    EXPECT_TRUE(help);
    ASSERT_EQ(entries.size(), 5u) << "the window's five rows";
    EXPECT_EQ(entries[0].line, "10");
    EXPECT_EQ(entries[4].line, "14");
    // The first row sits on the list's bottom edge above the panel (0.6 - 0.01 - 0.002 - 0.002).
    EXPECT_EQ(entries[0].y, int32_t(720.0f * (0.6f - 0.01f - 0.002f - 0.002f)) - 12);
    EXPECT_EQ(entries[1].y, entries[0].y - 12) << "rows go up from the panel";
    // Six characters of 0.01 each are the prompt and the five of "many ". 1280 * 0.09 is 115.2,
    // cut to 115.
    EXPECT_EQ(entries[0].x, int32_t(1280.0f * (0.03f + 0.01f * 6))) << "under the text after the prompt";
    // Panel (2), help box (2), list border, background, selection, scroll track and thumb.
    EXPECT_EQ(canvas.quadTops.size(), 9u);
    // The first four quads belong to the panel and the help box, so the list's own five start at
    // index 4.
    for (size_t i = 4; i < canvas.quadTops.size(); ++i)
        EXPECT_LT(canvas.quadTops[i], 0.6f) << "the list lies above the panel: quad " << i;
}

TEST(QeCompletionParameters, TheConfigurationTunesTheWidgetAndRefusedValuesKeepTheDefaults)
{
    qetest::QeTestPool pool;
    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    const char* const settings[][2] = {
        {"CompletionParameters.Display.maxEntriesDisplayed", "8"},
        {"CompletionParameters.Display.lineHeight", "0"}, // refused: rows need a height
        {"CompletionParameters.Display.borderSize", "0.004"},
        {"CompletionParameters.Behaviour.textOnlyMode", "true"},
        {"CompletionParameters.Colours.widgetSelection.r", "255"},
        {"CompletionParameters.Colours.widgetSelection.a", "384"}, // only the low byte counts
        {"CompletionParameters.Delays.initialDelay", "0.5"},
        {"CompletionParameters.Strings.noMatchesFound", "nothing"},
    };
    for (const auto& setting : settings)
        ASSERT_EQ(config.set(setting[0], setting[1]), QE_OK) << setting[0];
    QeCompletionParameters parameters;
    qeReadCompletionParameters(config, &parameters);
    EXPECT_EQ(parameters.maxEntriesDisplayed, 8u);
    // The 0 from the configuration was refused, so the default row height stands.
    EXPECT_EQ(parameters.lineHeight, 12u);
    EXPECT_FLOAT_EQ(parameters.borderSize, 0.004f);
    EXPECT_TRUE(parameters.textOnlyMode);
    // Alpha is the top byte and red the lowest. 384 is 0x180, whose low byte is 0x80, and 255
    // gives 0xFF; green and blue were not set and keep their defaults.
    EXPECT_EQ(parameters.widgetSelection, 0x8023BDFFu);
    // No setting named this colour, so reading the configuration must leave its default as it is.
    EXPECT_EQ(parameters.widgetBorder, 0xFF1EA300u);
    EXPECT_FLOAT_EQ(parameters.initialDelay, 0.5f);
    EXPECT_STREQ(parameters.noMatchesFound, "nothing");
    EXPECT_STREQ(parameters.consolePrompt, ">");
}

TEST_F(Console, CtrlSpaceInTextOnlyModePrintsTheCandidates)
{
    QeCompletionParameters parameters;
    parameters.textOnlyMode = true;
    QeDebugConsole::setCompletionParameters(parameters);
    QeConsoleKeys ctrl = {};
    ctrl.ctrl = true;
    typeText("`");
    typeText("zz");
    // Empties the scroll-back without touching the typed "zz", so the line read below is the
    // answer to Ctrl with space.
    QeDebugConsole::execute("cls");
    typeText(" ", ctrl);
    char line[256];
    ASSERT_TRUE(QeDebugConsole::getScrollBackLine(0, line, sizeof(line)));
    EXPECT_STREQ(line, "No completions found.");
    EXPECT_FALSE(QeDebugConsole::getCompletionWidget().isShown()) << "text only: no list";
    QeDebugConsole::clearInputLine();
    typeText("\bcl");
    typeText(" ", ctrl);
    ASSERT_TRUE(QeDebugConsole::getScrollBackLine(0, line, sizeof(line)));
    EXPECT_STREQ(line, "cls");
    // Puts the default parameters back, as the other tests use the same console and expect the
    // list to be shown.
    QeDebugConsole::setCompletionParameters(QeCompletionParameters());
}
