/*
 * Exercises the trace functions by capturing stderr and recording what the hook receives from the
 * same call. The fixture empties the shared call list and installs the recording hook before each
 * test, then puts the earlier hook back. The two outputs differ on purpose: stderr gets the text
 * without its escape pairs and, for channel calls, with a bracketed prefix, while the hook gets
 * the channel and the unstripped message separately. The last test sends a log through the same
 * path.
 */
#include "base/core/QeTrace.h"

#include "base/core/QeLog.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

struct HookCall {
    std::string channel;
    std::string message;
};

// Guards g_calls while the hook records, as several threads may trace at once. The tests read the
// list without it, once the tracing threads have been joined.
std::mutex g_callsLock;
std::vector<HookCall> g_calls;

void recordHook(const char* channel, const char* message)
{
    std::lock_guard<std::mutex> lock(g_callsLock);
    g_calls.push_back({channel, message});
}

// Installs the recording hook for one test and restores the previous one after it.
class QeTraceTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        previous = qeSetTraceHook(recordHook);
    }
    void TearDown() override { qeSetTraceHook(previous); }
    QeTraceHook previous = nullptr;
};

} // namespace

TEST_F(QeTraceTest, EscapesStrippedForDebuggerKeptForHook)
{
    struct Case { std::string text; std::string debugger; };
    // The literals are split because a hex escape takes in every hex digit that follows: "\x1e"
    // joined to "abc" would be read as one oversized character.
    const Case cases[] = {
        {"\x1b\x1e" "abc", "abc"},
        {"a\x1b" "1b\x1b" "2c", "abc"},
        {"tail\x1b", "tail"},      // a lone ESC at the end ends the copy
        {"\x1b\x1b" "x", "x"},     // the byte after ESC is skipped whatever it is
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        testing::internal::CaptureStderr();
        qeTrace("%s", c.text.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debugger);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].channel, "TRACE");
        EXPECT_EQ(g_calls[0].message, c.text);
    }
}

TEST_F(QeTraceTest, MessagesAreCutAt1023Characters)
{
    std::string longText(2000, 'x');
    // A repeating alphabet instead of a single letter, so text that is shifted or cut from the
    // wrong end fails the comparison, not only text of the wrong length.
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char('a' + i % 26);
    testing::internal::CaptureStderr();
    qeTrace("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), longText.substr(0, 1023));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, longText.substr(0, 1023));

    g_calls.clear();
    testing::internal::CaptureStderr();
    qeTraceChannel("Net", "%s", longText.c_str());
    // The channel line is cut at message + 128 bytes, then its copy at 1023 characters.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ("[Net] " + longText).substr(0, 1023));
    ASSERT_EQ(g_calls.size(), 1u);
    // The prefix does not count against the hook's message: it keeps 1023 characters of the text,
    // while on stderr the 6 characters of "[Net] " leave room for 1017.
    EXPECT_EQ(g_calls[0].message, longText.substr(0, 1023));
}

TEST_F(QeTraceTest, ChannelLineAndHookArguments)
{
    testing::internal::CaptureStderr();
    qeTraceChannel("Net", "%s", "up");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Net] up");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].channel, "Net");
    EXPECT_EQ(g_calls[0].message, "up");

    g_calls.clear();
    std::string channel(200, 'c');
    testing::internal::CaptureStderr();
    qeTraceChannel(channel.c_str(), "\x1b!%d", 42);
    // A long channel name: the line is cut at len("42" with escape) + 128 - 1 characters.
    std::string line = ("[" + channel + "] \x1b!42").substr(0, 4 + 128 - 1);
    std::string plain;
    // The 131 characters end inside the channel name: the bracket and 130 of its 200 letters. No
    // escape remains to strip on stderr, yet the hook still gets the whole message.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            ++i;
            continue;
        }
        plain += line[i];
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), plain);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].message, "\x1b!42");
}

TEST_F(QeTraceTest, HookExchangeAndNoHook)
{
    // Setting a hook returns the one it replaces: first the hook from SetUp, later the null stored
    // here.
    EXPECT_EQ(qeSetTraceHook(nullptr), recordHook);
    testing::internal::CaptureStderr();
    qeTrace("only %s", "debugger");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "only debugger");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(qeSetTraceHook(recordHook), nullptr);
}

TEST_F(QeTraceTest, ManyThreadsTraceAtOnce)
{
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                qeTraceChannel("T", "%d:%d\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_calls.size(), 800u);
    // Lines of different threads may come in any order, so this looks for one whole line anywhere.
    // Finding it unbroken shows that no other thread wrote into the middle of it.
    EXPECT_NE(out.find("[T] 3:199\n"), std::string::npos);
}

TEST_F(QeTraceTest, LogWritesThroughTheTrace)
{
    QeLog log;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(log.open("net"));
    EXPECT_TRUE(log.print("Sock", "value %s", "100%d"));
    // The text is not used as a format: no argument is passed for %d, and it is expected back
    // literally.
    EXPECT_TRUE(log.write("raw %d text"));
    EXPECT_TRUE(log.close());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TRACE] Log net Started\n[Sock] value 100%draw %d text[TRACE] Log Closed\n");
    // Opening and closing take two calls each, the text and then its newline; print and write take
    // one each.
    ASSERT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(g_calls[0].channel, "TRACE");
    EXPECT_EQ(g_calls[0].message, "Log net Started");
    EXPECT_EQ(g_calls[1].message, "\n");
    EXPECT_EQ(g_calls[2].channel, "Sock");
    EXPECT_EQ(g_calls[2].message, "value 100%d"); // the argument's percent sign stays literal
    EXPECT_EQ(g_calls[3].message, "raw %d text");
    EXPECT_EQ(g_calls[4].message, "Log Closed");
}
