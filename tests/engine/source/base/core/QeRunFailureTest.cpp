// The run's failure: the first report is kept whole and calls the hook once; later ones are only
// traced; a reset forgets it.
#include "base/core/QeRunFailure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int s_hookCalls = 0;
void countHook()
{
    ++s_hookCalls;
}

} // namespace

TEST(QeRunFailure, TheFirstFailureIsKeptAndEndsTheRunOnce)
{
    // The failure is kept for the whole process, so one left by earlier code would make the next
    // report a later one.
    qevo::qeResetRunFailure();
    const qevo::QeRunFailureHook previous = qevo::qeSetRunFailureHook(&countHook);
    s_hookCalls = 0;
    const char* line = nullptr;
    EXPECT_FALSE(qevo::qeRunFailed(&line));
    // Without a failure the line is an empty string, not null.
    EXPECT_STREQ(line, "");

    qevo::qeFailRun("the asset group \"%s\" did not load: %s (%d)", "gamevaluedata", "no such file", 2);
    qevo::qeFailRun("the world \"%s\" did not load", "frontend_world");
    ASSERT_TRUE(qevo::qeRunFailed(&line));
    EXPECT_STREQ(line, "the asset group \"gamevaluedata\" did not load: no such file (2)");
    EXPECT_EQ(s_hookCalls, 1) << "only the first failure asks for the end";

    const std::string longName(400, 'a');
    qevo::qeResetRunFailure();
    // The output pointer may be null when only the answer matters.
    EXPECT_FALSE(qevo::qeRunFailed(nullptr));
    qevo::qeFailRun("%s", longName.c_str());
    ASSERT_TRUE(qevo::qeRunFailed(&line));
    EXPECT_EQ(std::string(line), longName.substr(0, 255)) << "cut, still terminated";
    // The reset also rearms the hook, so the first failure after it counts as a second call.
    EXPECT_EQ(s_hookCalls, 2);

    // The hook outlives the test, so the previous one must be put back.
    qevo::qeSetRunFailureHook(previous);
    qevo::qeResetRunFailure();
}
