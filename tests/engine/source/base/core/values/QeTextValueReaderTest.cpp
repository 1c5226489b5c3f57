/*
 * Checks how text becomes integers, booleans, floating-point numbers and sizes, with a new reader
 * for each text and one read call on it. The integer tables pair a text with the expected code and
 * the value the target must hold afterwards. Their targets start from a marker value, so the rows
 * with an error code also prove that a failed read leaves the target alone.
 */
#include "base/core/values/QeTextValueReader.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeTextValueReader, UnsignedIntegers)
{
    struct Case {
        const char* text;
        QEerrno err;
        uint32_t value;
    };
    // Out-of-range numbers are clamped, not refused: "-5" reads as 0 and "9999999999" as
    // 0xFFFFFFFF. A text without digits, such as "" or "0x", gives QE_ENOATTR, while a foreign
    // character gives QE_EILSEQ.
    const Case cases[] = {
        {"0", QE_OK, 0},           {"42", QE_OK, 42},         {"0x1F", QE_OK, 0x1F},     {"0xabCD", QE_OK, 0xABCD},
        {"-5", QE_OK, 0},          {"", QE_ENOATTR, 7},       {"0x", QE_ENOATTR, 7},     {"12a", QE_EILSEQ, 7},
        {" 1", QE_EILSEQ, 7},      {"4294967295", QE_OK, 0xFFFFFFFFu},
        {"9999999999", QE_OK, 0xFFFFFFFFu}, {"0xFFFFFFFF", QE_OK, 0xFFFFFFFFu},
        {"123456789012", QE_OK, 2345678901u}, // only 11 characters count, the 11th weighs 0
        {"000000000001x", QE_OK, 0},          // the 12th character is not looked at
    };
    for (const Case& c : cases) {
        uint32_t v = 7;
        EXPECT_EQ(QeTextValueReader("n", c.text).readUInt(&v), c.err) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // A null text is reported as QE_EILSEQ, unlike the empty text, which gives QE_ENOATTR.
    uint32_t v = 3;
    EXPECT_EQ(QeTextValueReader("n", nullptr).readUInt(&v), QE_EILSEQ);
}

TEST(QeTextValueReader, SignedAnd64BitIntegers)
{
    struct Case {
        const char* text;
        QEerrno err;
        int32_t value;
    };
    // Clamping is symmetric, so "-3000000000" becomes -0x7FFFFFFF and not the lowest int32_t. Hex
    // is not read as a bit pattern: "0xFFFFFFFF" clamps to the maximum and does not become -1. A
    // sign in front of "0x" is refused.
    const Case cases[] = {
        {"-5", QE_OK, -5}, {"12a", QE_EILSEQ, 1}, {"0x7fffffff", QE_OK, 0x7FFFFFFF}, {"3000000000", QE_OK, 0x7FFFFFFF},
        {"-3000000000", QE_OK, -0x7FFFFFFF}, {"-", QE_ENOATTR, 1}, {"-0x5", QE_EILSEQ, 1}, {"0xFFFFFFFF", QE_OK, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        int32_t v = 1;
        EXPECT_EQ(QeTextValueReader("n", c.text).readInt(&v), c.err) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint64_t big = 0;
    EXPECT_EQ(QeTextValueReader("n", "18446744073709551615").readUInt64(&big), QE_OK);
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_EQ(QeTextValueReader("n", "99999999999999999999").readUInt64(&big), QE_OK);
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_EQ(QeTextValueReader("n", "0x123456789abcdef0").readUInt64(&big), QE_OK);
    EXPECT_EQ(big, 0x123456789ABCDEF0ull);
    // The target still holds the hex value here, so reading 0 proves that the clamped result was
    // stored.
    EXPECT_EQ(QeTextValueReader("n", "-1").readUInt64(&big), QE_OK);
    EXPECT_EQ(big, 0u);
}

TEST(QeTextValueReader, BoolsFloatsAndSizes)
{
    bool b = false;
    EXPECT_EQ(QeTextValueReader("n", "true").readBool(&b), QE_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(QeTextValueReader("n", "false").readBool(&b), QE_OK);
    EXPECT_FALSE(b);
    // The match is exact in case, and digits are no booleans here, unlike in the attribute
    // bindings.
    EXPECT_EQ(QeTextValueReader("n", "True").readBool(&b), QE_EILSEQ);
    EXPECT_EQ(QeTextValueReader("n", "1").readBool(&b), QE_EILSEQ);
    float f = 0;
    EXPECT_EQ(QeTextValueReader("n", "1.5").readFloat(&f), QE_OK);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(QeTextValueReader("n", nullptr).readFloat(&f), QE_EILSEQ);
    double d = 0;
    EXPECT_EQ(QeTextValueReader("n", "-2.25e3").readDouble(&d), QE_OK);
    EXPECT_EQ(d, -2250.0);
    uint32_t size = 0;
    // The K suffix scales by 1024 and may follow a fraction: 1.5 * 1024 = 1536.
    EXPECT_EQ(QeTextValueReader("n", "1.5K").readSize(&size), QE_OK);
    EXPECT_EQ(size, 1536u);
    EXPECT_EQ(QeTextValueReader("n", nullptr).readSize(&size), QE_EILSEQ);
}
