/*
 * Checks how hex text becomes an AES key: which lengths and digits are accepted, what stays in the
 * key after a refusal, and that encryption and decryption undo each other. setHexKey stores the
 * text and builds both schedules from it, and isSet tells whether they can be used.
 */
#include "architecture/low_level/storage/crypto/QeAesKey.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace qevo;

static const char k_key256[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(QeAesKey, UpperCaseDigitsSetTheSameKey)
{
    QeAesKey lower, upper;
    std::string text = k_key256;
    for (char& c : text)
        c = char(toupper(c));
    ASSERT_EQ(lower.setHexKey(256, k_key256), QE_OK);
    ASSERT_EQ(upper.setHexKey(256, text.c_str()), QE_OK);
    // The schedules are compared, not the stored text, because only they decide what the key does.
    EXPECT_EQ(0, memcmp(lower.encSchedule, upper.encSchedule, sizeof(lower.encSchedule)));
    EXPECT_EQ(0, memcmp(lower.decSchedule, upper.decSchedule, sizeof(lower.decSchedule)));
    EXPECT_EQ(lower.rounds, 14u);
}

struct KeyCase {
    uint32_t bits;
    std::string text;
    QEerrno expect;
};

TEST(QeAesKey, LengthAndDigitRules)
{
    // A key takes one digit per 4 bits: 32, 48 or 64. Sizes of 100 and 0 are refused even though
    // the text itself is good.
    const KeyCase cases[] = {
        {128, std::string(k_key256, 32), QE_OK},
        {192, std::string(k_key256, 48), QE_OK},
        {256, k_key256, QE_OK},
        {256, std::string(k_key256, 63) + "g", QE_EFTYPE}, // 63 digits and a bad 64th
        {256, std::string(k_key256, 32), QE_EFTYPE},       // too short: meets the terminator
        {256, std::string(" ") + std::string(k_key256, 63), QE_EFTYPE},
        {100, k_key256, QE_EFTYPE},
        {0, k_key256, QE_EFTYPE},
    };
    for (const KeyCase& c : cases) {
        QeAesKey key;
        EXPECT_EQ(key.setHexKey(c.bits, c.text.c_str()), c.expect) << c.bits << " " << c.text;
        // A refused text must leave the key unset, so that the blocks are not processed with a
        // half-built schedule.
        EXPECT_EQ(key.isSet(), c.expect == QE_OK) << c.text;
    }
}

TEST(QeAesKey, RejectedTextStaysStoredAndLeavesNoUsableSchedule)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, k_key256), QE_OK);
    std::string bad = std::string(k_key256, 63) + "x";
    // The key was usable before this call. The bad text replaces the stored one, and the earlier
    // schedule must not stay in use with it.
    EXPECT_EQ(key.setHexKey(256, bad.c_str()), QE_EFTYPE);
    EXPECT_STREQ(key.keyText, bad.c_str());
    EXPECT_EQ(key.keyBits, 256u);
    EXPECT_FALSE(key.isSet());
}

TEST(QeAesKey, NullTextReusesTheStoredText)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, k_key256), QE_OK);
    EXPECT_EQ(key.setHexKey(128, nullptr), QE_OK); // the first 32 characters of the stored text
    EXPECT_EQ(key.rounds, 10u);
}

TEST(QeAesKey, EncryptThenDecryptRestoresBlocks)
{
    QeAesKey key;
    ASSERT_EQ(key.setHexKey(256, k_key256), QE_OK);
    uint8_t data[256], copy[256];
    for (int i = 0; i < 256; ++i)
        data[i] = uint8_t(i);
    key.encryptBlocks(data, copy, 256);
    EXPECT_NE(0, memcmp(data, copy, 256));
    // Decrypts in place. The size here counts bytes, 256 for 16 blocks.
    key.decryptBlocks(copy, copy, 256);
    EXPECT_EQ(0, memcmp(data, copy, 256));
}
