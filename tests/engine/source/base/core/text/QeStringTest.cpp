/*
 * Checks two kinds of string: one keeps its text in a fixed array, the other takes storage from a
 * heap and resizes it to follow the text. Capacity counts the terminator in both, so a capacity of
 * 4 holds three characters. A fixed string cuts what does not fit, while appending to a heap
 * string cuts only when the heap cannot serve the growth. Heap strings go back to their heap for
 * later growth and release, so each test declares the heap first and it is destroyed last.
 */
#include "base/core/text/QeString.h"

#include "base/core/memory/QeMemoryHeap.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// A heap of `bytes` (default 1 << 16) for one test.
struct TestHeap : qetest::QeTestHeap {
    // The default is ample for the ordinary tests; those that need a failed allocation pass 256.
    explicit TestHeap(uint32_t bytes = 1 << 16) : qetest::QeTestHeap("string test", bytes) {}
};

} // namespace

TEST(QeFixedString, CutsLongTextsWith84)
{
    struct Case {
        const char* text;
        QEerrno expect;
        const char* kept;
    };
    // 31 characters and the terminator fill the 32 bytes exactly; one character more is cut and
    // reported. A null text counts as empty, not as an error.
    const Case cases[] = {
        {"short", QE_OK, "short"},
        {nullptr, QE_OK, ""},
        {"0123456789012345678901234567890", QE_OK, "0123456789012345678901234567890"},
        {"01234567890123456789012345678901", QE_EOVERFLOW, "0123456789012345678901234567890"},
        {"0123456789012345678901234567890123456789", QE_EOVERFLOW, "0123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        QeFixedString32 s;
        EXPECT_EQ(s.init(c.text), c.expect) << (c.text ? c.text : "null");
        EXPECT_STREQ(s.c_str(), c.kept);
        EXPECT_EQ(s.getCapacity(), 32u);
    }
    QeFixedString<8> small("abcdefghij");
    EXPECT_STREQ(small.c_str(), "abcdefg");
    QeFixedString<8> copy(small);
    small.init("x");
    EXPECT_STREQ(copy.c_str(), "abcdefg"); // the copy has its own storage
    EXPECT_EQ(copy.getBuffer() + 0, copy.c_str());
    QeFixedString<4> tiny;
    // Copying between capacities follows the same rule: seven characters into four bytes keeps
    // three.
    EXPECT_EQ(tiny.fromString(copy), QE_EOVERFLOW);
    EXPECT_STREQ(tiny.c_str(), "abc");
}

TEST(QeString, StorageFollowsTheText)
{
    TestHeap pool;
    QeString s(pool);
    EXPECT_EQ(s.getCapacity(), 1u);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(pool.liveCount(), 0u); // an empty text allocates nothing

    EXPECT_EQ(s.assign("abc"), QE_OK);
    EXPECT_EQ(s.getCapacity(), 4u);
    EXPECT_STREQ(s.c_str(), "abc");
    // Kept to compare addresses: assigning an empty text must reuse this block.
    const char* block = s.c_str();
    EXPECT_EQ(s.assign(""), QE_OK); // shrunk in place, not freed
    EXPECT_EQ(s.getCapacity(), 1u);
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(pool.liveCount(), 1u);

    EXPECT_EQ(s.assign("hello world"), QE_OK);
    // A reservation may also shrink. Three bytes hold two characters and the terminator, so
    // \"hello world\" is cut to \"he\".
    EXPECT_EQ(s.reserve(3), QE_OK);
    EXPECT_STREQ(s.c_str(), "he");
    EXPECT_EQ(s.reserve(0), QE_OK); // back to the inline empty text
    EXPECT_EQ(s.getCapacity(), 1u);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(pool.liveCount(), 0u);

    // An explicit capacity limits the text from the start: 6 leaves five characters. A copy takes
    // over that capacity but gets its own storage.
    QeString bounded(pool, 6, "truncated");
    EXPECT_EQ(bounded.getCapacity(), 6u);
    EXPECT_STREQ(bounded.c_str(), "trunc");
    QeString copy(bounded);
    EXPECT_EQ(copy.getCapacity(), 6u);
    EXPECT_STREQ(copy.c_str(), "trunc");
    EXPECT_NE(copy.c_str(), bounded.c_str());
    QeString moved(static_cast<QeString&&>(copy));
    EXPECT_STREQ(moved.c_str(), "trunc");
    EXPECT_STREQ(copy.c_str(), "");
    // The source lies inside the destination's own block, so assign() must not free or overwrite
    // it before the characters have been moved.
    moved.assign(moved.c_str() + 2); // a tail of its own text
    EXPECT_STREQ(moved.c_str(), "unc");
}

TEST(QeString, FailedReservationKeepsWhatWasThere)
{
    TestHeap pool(256);
    QeString s(pool, "abc");
    QeErrnoScope scope;
    EXPECT_EQ(s.reserve(1000), QE_ENOMEM);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.getCapacity(), 4u);
    // A constructor returns no code, so a failed allocation shows only as an empty text with
    // capacity 1.
    QeString big(pool, std::string(500, 'x').c_str());
    EXPECT_STREQ(big.c_str(), "");
    EXPECT_EQ(big.getCapacity(), 1u);
}

TEST(QeString, AppendGrowsTheStorageAndCutsOnlyWhenThePoolFails)
{
    TestHeap pool(256);
    QeString s(pool);
    EXPECT_TRUE(s.append("abc"));
    // Null and empty texts add nothing and count as success.
    EXPECT_TRUE(s.append(nullptr));
    EXPECT_TRUE(s.append(""));
    s += "def";
    s += "g";
    EXPECT_STREQ(s.c_str(), "abcdefg");
    EXPECT_EQ(s.getCapacity(), 8u);
    QeErrnoScope scope;
    EXPECT_FALSE(s.append(std::string(500, 'x').c_str())) << "the pool holds 256 bytes";
    // Holds for whatever capacity the failed growth leaves: 7 letters plus capacity - 8 fillers is
    // capacity - 1 characters. With the capacity still at 8 that means no filler at all.
    EXPECT_EQ(std::string(s.c_str()), "abcdefg" + std::string(s.getCapacity() - 8, 'x'));
    QeString empty(pool);
    EXPECT_FALSE(empty.append(std::string(500, 'y').c_str()));
    EXPECT_STREQ(empty.c_str(), "") << "no storage: nothing fits";
}

TEST(QeStringBase, ReplaceAll)
{
    struct Case {
        const char* text;
        uint32_t capacity;
        const char* search;
        const char* replacement;
        QEerrno expect;
        const char* result;
    };
    const Case cases[] = {
        {"a/b/c", 32, "/", "\\", QE_OK, "a\\b\\c"},
        {"abab", 32, "ab", "", QE_OK, ""},
        {"aaa", 32, "aa", "b", QE_OK, "ba"}, // matches do not overlap
        {"x[count]y", 32, "[count]", "12", QE_OK, "x12y"},
        {"ab", 32, "b", "bb", QE_OK, "abb"}, // the replacement is never searched
        {"abc", 8, "b", "bbbbb", QE_OK, "abbbbbc"},  // 7 characters: capacity - 1 fits
        {"abc", 8, "b", "bbbbbb", QE_ERANGE, "abc"}, // 8 characters do not
        {"none", 8, "x", "yyyyyyyyyyyy", QE_OK, "none"},
    };
    TestHeap pool;
    for (const Case& c : cases) {
        // The capacity is given explicitly because replaceAll() stays within it: the QE_ERANGE row
        // fails although the heap has plenty of room. The text survives that failure, so the final
        // length must be known before anything is changed.
        QeString s(pool, c.capacity, c.text);
        EXPECT_EQ(s.replaceAll(c.search, c.replacement), c.expect) << c.text;
        EXPECT_STREQ(s.c_str(), c.result) << c.text;
    }
}

// The text is far larger than any stack: the replacement works in place.
TEST(QeStringBase, ReplaceAllOnAHugeText)
{
    const uint32_t capacity = 16u << 20;
    // The extra 4096 bytes leave room for the heap's own bookkeeping beside the 16 MiB block.
    std::vector<uint8_t> buffer(capacity + 4096);
    QeMemoryHeap heap(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("big"), 32));
    std::string text(capacity / 4, 'a');
    QeString s(heap, capacity, text.c_str());
    // Stops here if the block was not obtained, since the string would then be empty with capacity
    // 1.
    ASSERT_EQ(s.getCapacity(), capacity);
    // The refusal must leave all 4 Mi letters in place, because the next call counts on finding 2
    // Mi pairs.
    EXPECT_EQ(s.replaceAll("a", "bbbbb"), QE_ERANGE); // 5 x 4 MiB would not fit in 16 MiB
    EXPECT_EQ(s.replaceAll("aa", "bcdbcdb"), QE_OK); // 7 x 2 Mi = 14 MiB
    EXPECT_EQ(s.length(), capacity / 8 * 7);
    EXPECT_EQ(memcmp(s.c_str(), "bcdbcdbbcdbcdb", 14), 0);
    EXPECT_EQ(s.replaceAll("bcdbcdb", "a"), QE_OK); // and shrinking back
    EXPECT_EQ(s.length(), capacity / 8);
}

TEST(QeStringBase, Truncate)
{
    struct Case {
        uint32_t n;
        QEerrno expect;
        const char* result;
    };
    // The argument is the number of characters removed from the end, not the length to keep: 2
    // turns \"abc\" into \"a\". Removing more than there are is refused and changes nothing.
    const Case cases[] = {{2, QE_OK, "a"}, {3, QE_OK, ""}, {4, QE_ERANGE, "abc"}, {0, QE_OK, "abc"}};
    for (const Case& c : cases) {
        QeFixedString32 s("abc");
        QeErrnoScope scope;
        EXPECT_EQ(s.truncate(c.n), c.expect);
        EXPECT_EQ(scope.code, c.expect);
        EXPECT_STREQ(s.c_str(), c.result);
    }
}

TEST(QeStringBase, FormatToBuffer)
{
    QeFixedString<8> s;
    // \"42-\" takes three of the seven usable characters, so four letters of the argument remain.
    qeFormatToBuffer(s, "%d-%s", 42, "abcdefgh");
    EXPECT_STREQ(s.c_str(), "42-abcd");
}
