/*
 * Checks conversions between numbers and text: integers written in a chosen base, texts read as
 * 32-bit, 64-bit and floating values, and the parsers for booleans and sizes. The tests are mostly
 * tables of cases, and the outputs start from a marker value so that a written zero can be told
 * from an untouched output. Where failures may also be recorded, each case opens its own
 * QeErrnoScope, which keeps one row's code out of the next.
 */
#include "base/core/text/QeNumberText.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeIntToString, BasesSignsAndLimits)
{
    struct Case { int64_t value; uint32_t size; int base; int result; const char* expect; };
    // The size includes the terminator: 12345 needs 6, and with 5 the result is -1 and an empty
    // text. Base 35 is accepted, with 34 as the digit \"y\", while 1 and 36 are refused. INT64_MIN
    // has a magnitude of 2^63, which int64_t cannot hold, so plain negation would overflow; in
    // base 2 it takes a sign, 64 digits and the terminator, 66 characters.
    static const Case cases[] = {
        {-255, 16, 16, 0, "-ff"},
        {255, 16, 2, 0, "11111111"},
        {0, 16, 10, 0, "0"},
        {-255, 16, 36, -1, ""},
        {-255, 16, 1, -1, ""},
        {35, 16, 35, 0, "10"},
        {34, 16, 35, 0, "y"},
        {12345, 6, 10, 0, "12345"},
        {12345, 5, 10, -1, ""},
        {-1234, 5, 10, -1, ""},
        {INT64_MIN, 32, 10, 0, "-9223372036854775808"},
        {INT64_MIN, 80, 2, 0, "-1000000000000000000000000000000000000000000000000000000000000000"},
        {INT32_MIN, 16, 16, 0, "-80000000"},
    };
    for (const Case& c : cases) {
        char buf[80];
        // Old content in the buffer proves that a failed conversion stores an empty text.
        strcpy(buf, "junk");
        EXPECT_EQ(qeIntToString(c.value, buf, c.size, c.base), c.result) << c.value << " base " << c.base;
        EXPECT_STREQ(buf, c.expect);
    }
    char untouched[2] = {'#', 0};
    // Size 0 has no room even for a terminator, so nothing may be written.
    EXPECT_EQ(qeIntToString(5, untouched, 0, 10), -1);
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(qeIntToString(5, nullptr, 8, 10), -1);
}

TEST(QeStringToNumber, ThirtyTwoBitLibrarySemantics)
{
    struct Case { const char* text; int base; int32_t asLong; uint32_t asULong; int consumed; };
    // Results saturate at 32 bits whatever the width of the platform's long. An unsigned read
    // negates a magnitude that fits, so -2147483649 becomes 2^32 - 2147483649 = 2147483647, but
    // one that does not fit gives the maximum, sign or not. The consumed count includes leading
    // blanks, and is 0 when no digit follows the sign.
    static const Case cases[] = {
        {"42", 10, 42, 42u, 2},
        {"  -42xyz", 10, -42, 0xFFFFFFD6u, 5},
        {"0x1F", 0, 31, 31u, 4},
        {"017", 0, 15, 15u, 3},
        {"ff", 16, 255, 255u, 2},
        {"2147483648", 10, INT32_MAX, 2147483648u, 10},
        {"-2147483649", 10, INT32_MIN, 2147483647u, 11},
        {"4294967296", 10, INT32_MAX, 0xFFFFFFFFu, 10},
        {"-4294967296", 10, INT32_MIN, 0xFFFFFFFFu, 11},
        {"99999999999999999999999", 10, INT32_MAX, 0xFFFFFFFFu, 23},
        {"+7", 10, 7, 7u, 2},
        {"- 7", 10, 0, 0u, 0},
        {"--7", 10, 0, 0u, 0},
        {"abc", 10, 0, 0u, 0},
        {"", 10, 0, 0u, 0},
    };
    for (const Case& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(qeStringToLong(c.text, &end, c.base), c.asLong) << c.text;
        EXPECT_EQ(qeStringToULong(c.text, &end, c.base), c.asULong) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(qeStringToInt64("-9223372036854775808", nullptr, 10), INT64_MIN);
    EXPECT_EQ(qeStringToUInt64("0xFFFFFFFFFFFFFFFF", nullptr, 0), UINT64_MAX);
    EXPECT_EQ(qeStringToLong(nullptr, nullptr, 10), 0);
    EXPECT_FLOAT_EQ(qeStringToFloat("1.5e2"), 150.0f);
    EXPECT_DOUBLE_EQ(qeStringToDouble("-0.125"), -0.125);
    EXPECT_EQ(qeStringToDouble("nope"), 0.0);
    EXPECT_EQ(qeStringToDouble(nullptr), 0.0);
}

TEST(QeParseBool, AcceptsFourTextsAndRecordsSomeFailures)
{
    struct Case { const char* text; QEerrno result; bool recorded; bool startOut; bool out; };
    // The start value is the opposite of the expected output wherever a write is expected. Texts
    // with a wrong tail after '0' or '1' leave the output alone; the other invalid texts set it to
    // false.
    static const Case cases[] = {
        {"0", QE_OK, false, true, false},
        {"1", QE_OK, false, false, true},
        {"true", QE_OK, false, false, true},
        {"false", QE_OK, false, true, false},
        {"1x", QE_EINVAL, false, true, true},   // starts with '1': out unchanged, not recorded
        {"0x", QE_EINVAL, false, true, true},
        {"tru", QE_EINVAL, true, true, false},  // starts with 't': recorded, out false
        {"fals", QE_EINVAL, true, true, false},
        {"TRUE", QE_EINVAL, false, true, false},
        {"yes", QE_EINVAL, false, true, false},
        {"", QE_EINVAL, false, true, false},
    };
    for (const Case& c : cases) {
        QeErrnoScope scope;
        bool out = c.startOut;
        EXPECT_EQ(qeParseBool(c.text, &out), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(scope.code, c.recorded ? c.result : QE_OK) << c.text;
    }
    QeErrnoScope scope;
    bool out = true;
    // A null text has its own code, distinct from the one for unreadable text, and is recorded.
    EXPECT_EQ(qeParseBool(nullptr, &out), QE_EPERM);
    EXPECT_EQ(scope.code, QE_EPERM);
}

TEST(QeParseSize, NumbersHexOctalAndSuffixes)
{
    struct Case { const char* text; QEerrno result; uint32_t out; };
    // A suffix multiplies by a power of 1024 and the product is rounded, so 1.5K is 1536. 4G is
    // exactly 2^32, whose low 32 bits are zero, and it still reports success; qeParseSize64 keeps
    // the full value.
    static const Case cases[] = {
        {"0", QE_OK, 0},
        {"7", QE_OK, 7},
        {"4096", QE_OK, 4096},
        {"0x8000", QE_OK, 0x8000},
        {"0X10", QE_OK, 16},
        {"010", QE_OK, 8},              // leading 0: octal
        {"0x10K", QE_OK, 16},           // hexadecimal: trailing characters ignored
        {"512K", QE_OK, 512 * 1024},
        {"1.5K", QE_OK, 1536},
        {"1.5M", QE_OK, 1572864},
        {"2G", QE_OK, 0x80000000u},
        {"4G", QE_OK, 0},               // only the low 32 bits are kept
        {"0.0004K", QE_OK, 0},          // rounded: 0.4096 + 0.5
        {"0.0005K", QE_OK, 1},
        {"1e30G", QE_OK, 0xFFFFFFFFu},  // saturates instead of overflowing
        {"99999999999", QE_OK, 0xFFFFFFFFu},
        {"", QE_EINVAL, 0},
        {"x", QE_EINVAL, 0},
        {"abc9", QE_EINVAL, 0},
    };
    for (const Case& c : cases) {
        QeErrnoScope scope;
        // The marker separates two kinds of failure: QE_EINVAL rows set the output to 0, while the
        // suffix failures below leave 12345 in place.
        uint32_t out = 12345;
        EXPECT_EQ(qeParseSize(c.text, &out), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(scope.code, c.result) << c.text;
    }
    // Suffixes must be upper case. \"abc\" has neither a number nor a known suffix, and the suffix
    // code is the one reported.
    static const char* const badSuffixes[] = {"12k", "12b", "1.5T", "abc"};
    for (const char* text : badSuffixes) {
        QeErrnoScope scope;
        uint32_t out = 12345;
        EXPECT_EQ(qeParseSize(text, &out), QE_ENOATTR) << text;
        EXPECT_EQ(out, 12345u) << text;
        EXPECT_EQ(scope.code, QE_ENOATTR);
    }
}

// The 64-bit size reader: the whole text must read, and nothing wraps.
TEST(QeNumberText, ParseSize64ReadsWholeTextsWithoutWrapping)
{
    struct Case {
        const char* text;
        QEerrno result;
        uint64_t out;
    };
    // 17179869184G is 2^34 * 2^30 = 2^64, one past the largest value, so it is a range error
    // instead of a wrapped zero. A fraction needs a suffix, \"09\" fails because 9 is no octal
    // digit, and hexadecimal takes no suffix here, unlike in qeParseSize. All failures leave the
    // output at 7.
    const Case cases[] = {
        {"0", QE_OK, 0},
        {"4096", QE_OK, 4096},
        {"0x8000", QE_OK, 0x8000},
        {"010", QE_OK, 8},
        {"512K", QE_OK, 512 * 1024},
        {"1.5M", QE_OK, 1572864},
        {"4G", QE_OK, 4ull << 30},
        {"5G", QE_OK, 5ull << 30},
        {"0.0005K", QE_OK, 1},
        {"18446744073709551615", QE_OK, UINT64_MAX},
        {"18446744073709551616", QE_ERANGE, 7},
        {"17179869184G", QE_ERANGE, 7},
        {"-1", QE_ERANGE, 7},
        {"", QE_EINVAL, 7},
        {"x", QE_EINVAL, 7},
        {"12abc", QE_ENOATTR, 7},
        {"12 K", QE_EINVAL, 7},
        {"0x10K", QE_EINVAL, 7},
        {"1.5", QE_EINVAL, 7},
        {"09", QE_EINVAL, 7},
        {"4Kb", QE_EINVAL, 7},
    };
    for (const Case& c : cases) {
        uint64_t out = 7;
        EXPECT_EQ(qeParseSize64(c.text, &out), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}
