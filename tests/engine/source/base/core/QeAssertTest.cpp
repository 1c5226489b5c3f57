/*
 * Checks the text and outcome of assert reports and the capture of call stacks. A report goes to
 * the trace hook and to stderr, then asks through a message box whose answer the tests fix in
 * advance, and the answer becomes the return value: 0 goes on, 1 aborts, 2 debugs. The hook and
 * the box answer are process-wide, so tests that change them put them back.
 */
#include "base/core/QeAssert.h"

#include "base/core/QeTrace.h"
#include "platform/win32/Win32MessageBox.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

namespace {

// Global because the trace hook is a plain function with no argument for caller data.
std::string g_hookText;

void collect(const char*, const char* message)
{
    // Appends, so a report that reaches the hook in several pieces is still collected whole.
    g_hookText += message;
}

// Runs one report with a fixed box answer; collects the hook text and the stderr text.
int report(bool warning, int answer, std::string* hookText, std::string* stderrText)
{
    g_hookText.clear();
    // The earlier hook is kept and put back below, so later tests do not write into this
    // collector.
    QeTraceHook previous = qeSetTraceHook(collect);
    win32::setMessageBoxAnswer(answer);
    testing::internal::CaptureStderr();
    int result = qeAssertReport("x > 0", "kart.cpp", 42, "steer", warning, "speed %d", 7);
    *stderrText = testing::internal::GetCapturedStderr();
    win32::setMessageBoxAnswer(0);
    qeSetTraceHook(previous);
    *hookText = g_hookText;
    return result;
}

} // namespace

TEST(QeAssertReport, AnswersMapToGoOnAbortOrDebug)
{
    struct Case { bool warning; int answer; int result; };
    // Ignoring lets only a warning go on. For an assert the same answer still gives 1, so it
    // cannot be waved through.
    static const Case cases[] = {
        {true, win32::IDABORT, 1},  {true, win32::IDRETRY, 2},  {true, win32::IDIGNORE, 0},
        {false, win32::IDABORT, 1}, {false, win32::IDRETRY, 2}, {false, win32::IDIGNORE, 1},
    };
    for (const Case& c : cases) {
        std::string hook, err;
        EXPECT_EQ(report(c.warning, c.answer, &hook, &err), c.result) << c.warning << " " << c.answer;
    }
}

TEST(QeAssertReport, TraceAndBoxTexts)
{
    std::string hook, err;
    report(false, win32::IDIGNORE, &hook, &err);
    const std::string body = "kart.cpp(42)\nFunction  : steer()\nCondition : x > 0\nMessage   : speed 7";
    const std::string rule = "\n-------------------------------------------------------------------\n\n";
    // The hook text starts with an escape sequence that differs between asserts and warnings. Only
    // an assert ends with the termination notice, as the warning check below shows.
    EXPECT_EQ(hook, "\x1b\x1e\x1b#\n--- Qevo Assert ---------------------------------------------------\n" + body + rule +
                        "\x1b\x1e\x1b/\n\n------ Application terminated due to assert\n");
    EXPECT_NE(err.find("\n--- Qevo Assert ---"), std::string::npos);
    EXPECT_EQ(err.find('\x1b'), std::string::npos); // escapes never reach the debugger copy
    EXPECT_NE(err.find("Qevo Assertion Failed (Application will be terminated)"), std::string::npos);
    EXPECT_NE(err.find("speed 7\n\nFile: kart.cpp\nLine: 42\nFunc: steer()\nCond: x > 0\n\nPress Retry to debug the application"),
              std::string::npos);

    report(true, win32::IDIGNORE, &hook, &err);
    EXPECT_EQ(hook, "\x1b\x1e\x1b!\n--- Qevo Warning --------------------------------------------------\n" + body + rule);
    // For a warning the box title ends right after "Failed", without the note that the application
    // will be terminated.
    EXPECT_NE(err.find("[MessageBox] Qevo Assertion Failed\n"), std::string::npos);
}

TEST(QeAssertReport, EnvironmentAnswerIgnoreKeepsWarningsGoing)
{
    // The test environment sets QE_MESSAGEBOX_ANSWER=ignore.
    setenv("QE_MESSAGEBOX_ANSWER", "ignore", 1);
    // Captured only to keep the reports out of the test log; the text is thrown away.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qeAssertReport("c", "f", 1, "fn", true, "%s", ""), 0);
    EXPECT_EQ(qeAssertReport("c", "f", 1, "fn", false, "%s", ""), 1);
    testing::internal::GetCapturedStderr();
}

TEST(QeAssertDeathTest, FailedAssertEndsTheProcess)
{
    win32::setMessageBoxAnswer(0);
    // The death test runs the statement in a child process and matches the text against its
    // stderr, so the test program itself survives.
    EXPECT_DEATH({ QE_ASSERT_MSG(1 + 1 == 3, "math is %s", "broken"); }, "math is broken");
    EXPECT_DEATH(qeCrash(), "");
}

TEST(QeAssert, WarningGoesOnWhenIgnored)
{
    win32::setMessageBoxAnswer(win32::IDIGNORE);
    testing::internal::CaptureStderr();
    // Turns true only if control comes back from the warning macro.
    bool reached = false;
    QE_WARNING_MSG(false, "soft %d", 1);
    reached = true;
    testing::internal::GetCapturedStderr();
    win32::setMessageBoxAnswer(0);
    EXPECT_TRUE(reached);
}

namespace {
// Must not be inlined: the test counts on this function having a frame of its own as the innermost
// one.
__attribute__((noinline)) void captureFromHere(uint32_t skip, void** frames, uint32_t maxFrames, uint32_t* count)
{
    qeCaptureStackBackTrace(frames, maxFrames, skip, count);
    asm volatile(""); // keeps the call from being a tail call
}
} // namespace

// Frames come innermost first; skipping one drops exactly the innermost, and the count keeps to
// the room given.
TEST(QeCaptureStackBackTrace, CapturesTheCallersFramesInnermostFirst)
{
    void* frames[2][8] = {};
    uint32_t counts[2] = {};
    for (uint32_t skip = 0; skip < 2; ++skip)
        captureFromHere(skip, frames[skip], 8, &counts[skip]);
    ASSERT_GE(counts[0], 3u);
    // Both captures come from the same call in the loop, so their addresses agree once shifted by
    // one: entry i with skip 1 equals entry i + 1 with skip 0.
    EXPECT_EQ(frames[1][0], frames[0][1]);
    EXPECT_EQ(frames[1][1], frames[0][2]);
    void* one[1] = {};
    // Starts at a value the capture cannot give, so the check proves that the count was written.
    uint32_t count = 99;
    captureFromHere(0, one, 1, &count);
    EXPECT_EQ(count, 1u);
    // The innermost address lies inside captureFromHere, so it matches although this call is made
    // from another place.
    EXPECT_EQ(one[0], frames[0][0]);
    count = 99;
    // A null array counts as no room whatever the stated maximum: the call succeeds and reports
    // zero frames.
    EXPECT_EQ(qeCaptureStackBackTrace(nullptr, 4, 0, &count), QE_OK);
    EXPECT_EQ(count, 0u) << "no room";
}
