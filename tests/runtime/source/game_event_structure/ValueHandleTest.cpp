// Reading a text through a value handle: only a valid handle reads, the string grows to the
// value, and a string that cannot grow is left as it was and the read answers false.
#include "game_event_structure/ValueHandle.h"

#include "base/core/text/QeString.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using game::TextValue;
using game::ValueHandle;

TEST(ValueHandle, OnlyAHandleWithValueAndOwnerReadsItsText)
{
    qetest::QeTestPool pool;
    const TextValue name = {"Rosa Kartwright", 16};
    const int owner = 0;
    qevo::QeString out(pool, "before");
    EXPECT_FALSE(ValueHandle().getText(out));
    EXPECT_FALSE(ValueHandle(&name, nullptr).getText(out));
    EXPECT_FALSE(ValueHandle(nullptr, &owner).getText(out));
    EXPECT_STREQ(out.c_str(), "before");

    ASSERT_TRUE(ValueHandle(&name, &owner).getText(out));
    EXPECT_STREQ(out.c_str(), "Rosa Kartwright") << "grown from 7 bytes to the value's 16";
    const TextValue empty = {"", 1};
    ASSERT_TRUE(ValueHandle(&empty, &owner).getText(out));
    EXPECT_STREQ(out.c_str(), "");
}

TEST(ValueHandle, AStringThatCannotGrowIsLeftAsItWasAndTheReadFails)
{
    qetest::QeTestPool pool;
    qevo::QeString out(pool, "short");
    pool.failAfter(0);
    const TextValue name = {"a name longer than short", 25};
    const int owner = 0;
    EXPECT_FALSE(ValueHandle(&name, &owner).getText(out));
    EXPECT_STREQ(out.c_str(), "short");
    pool.failAfter(-1);
}
