// The command-line store: texts and pointer array in 2048 bytes of its own.
#include "engine/systems/application/QeCommandLine.h"

#include "engine/systems/application/QeTaskInitParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

// An empty store gives a count of zero and null for index 0. An empty text still counts as an
// argument, so null marks the end of the arguments and an empty string does not.
TEST(QeCommandLine, StoresCopiesInOrder)
{
    QeCommandLine line;
    EXPECT_EQ(line.getArgumentCount(), 0u);
    EXPECT_EQ(line.getArgument(0), nullptr);
    std::string first = "/opt/tw/tumblewheel";
    const char* texts[] = {first.c_str(), "-window", ""};
    ASSERT_EQ(line.setArguments(3, texts), QE_OK);
    first[0] = 'X'; // the store holds its own copy
    ASSERT_EQ(line.getArgumentCount(), 3u);
    EXPECT_STREQ(line.getArgument(0), "/opt/tw/tumblewheel");
    EXPECT_STREQ(line.getArgument(1), "-window");
    EXPECT_STREQ(line.getArgument(2), "");
    EXPECT_EQ(line.getArgument(3), nullptr); // index equal to the count
}

TEST(QeCommandLine, GrowsPastSixteenArguments)
{
    QeCommandLine line;
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i)
        words.push_back("arg" + std::to_string(i));
    // The pointers are taken in a second loop, once words has stopped growing. A push_back that
    // reallocates the vector moves the short strings, and earlier c_str() pointers would dangle.
    std::vector<const char*> texts;
    for (const std::string& w : words)
        texts.push_back(w.c_str());
    ASSERT_EQ(line.setArguments(uint32_t(texts.size()), texts.data()), QE_OK);
    ASSERT_EQ(line.getArgumentCount(), 40u);
    EXPECT_STREQ(line.getArgument(39), "arg39");
    EXPECT_STREQ(line.getArgument(16), "arg16");
}

TEST(QeCommandLine, KeepsWhatFitsBeforeTheFirstThatDoesNot)
{
    struct Case {
        std::vector<uint32_t> lengths;
        QEerrno expect;
        uint32_t kept;
    };
    // In the second case 1000 + 700 letters fit, but 500 more make 2200, past 2048, so two stay.
    // The text of 10 after it is dropped too, short as it is.
    const Case cases[] = {
        {{100, 100, 100}, QE_OK, 3},
        {{1000, 700, 500, 10}, QE_ENOMEM, 2}, // the pointer array shares the 2048 bytes
        {{3000}, QE_ENOMEM, 0},
        {{1900, 200}, QE_ENOMEM, 1},
    };
    for (const Case& c : cases) {
        QeCommandLine line;
        std::vector<std::string> words;
        // Each text repeats its own letter, 'a' for the first and 'b' for the second, so texts
        // that overlap or come back in the wrong order fail the comparison.
        for (uint32_t n : c.lengths)
            words.push_back(std::string(n, 'a' + char(words.size())));
        std::vector<const char*> texts;
        for (const std::string& w : words)
            texts.push_back(w.c_str());
        EXPECT_EQ(line.setArguments(uint32_t(texts.size()), texts.data()), c.expect);
        // This has to stop the test on a wrong count: getArgument gives null past the end, and a
        // std::string must not be built from null.
        ASSERT_EQ(line.getArgumentCount(), c.kept);
        for (uint32_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(std::string(line.getArgument(i)), words[i]);
    }
}

TEST(QeCommandLine, ClearReleasesEveryTextAndStaysUsable)
{
    QeCommandLine line;
    // Two texts of 1500 letters come to 3000 bytes, so the second setArguments could not hold its
    // copy beside the first.
    std::string big(1500, 'x');
    const char* texts[] = {big.c_str()};
    ASSERT_EQ(line.setArguments(1, texts), QE_OK);
    line.clear();
    EXPECT_EQ(line.getArgumentCount(), 0u);
    EXPECT_EQ(line.getArgument(0), nullptr);
    ASSERT_EQ(line.setArguments(1, texts), QE_OK); // the storage came back
    EXPECT_EQ(std::string(line.getArgument(0)), big);
}

TEST(QeTaskTiming, AdvanceKeepsPreviousFlagAndTotals)
{
    // The running step of 0.5 adds to both clocks and the paused step of 0.25 to real time alone,
    // which gives 0.5 and 0.75. These values are exact in binary, so EXPECT_EQ works on them.
    QeTaskTiming t;
    t.clear();
    t.advance(false, 0.5);
    t.advance(true, 0.25);
    QeFrameTiming f = t.toFrameTiming();
    EXPECT_TRUE(f.paused);
    EXPECT_FALSE(f.wasPaused);
    EXPECT_EQ(f.gameDelta, 0.0);
    EXPECT_EQ(f.realDelta, 0.25);
    EXPECT_EQ(f.gameTime, 0.5);
    EXPECT_EQ(f.realTime, 0.75);
    t.advance(true, 0.25);
    EXPECT_TRUE(t.toFrameTiming().wasPaused);
}
