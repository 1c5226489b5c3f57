#include "base/core/hashing/QeHash.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qevo;

// Reference values computed independently (Python: a byte-wise lookup3 hashlittle checked
// against Bob Jenkins' published driver values, zlib.crc32, and a djb2 over signed bytes).

TEST(QeHashDjb2, SignedBytesKnownAnswers)
{
    struct Case { const char* bytes; size_t count; uint32_t expect; };
    static const Case cases[] = {
        {"", 0, 5381u},
        {"ab", 2, 5863208u},
        {"\xFF", 1, 177572u}, // 5381 * 33 - 1
        {"Update Task", 11, 0xCCCE9D5Bu},
        {"caf\xC3\xA9", 5, 0x0F35547Bu},
        {"ab\0cd", 2, 5863208u}, // exactly count bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeHashDjb2(c.bytes, c.count), c.expect) << c.bytes;
    EXPECT_EQ(QeNameHash("ab").value, 5863208u);
    EXPECT_EQ(QeNameHash("").value, 5381u);
    EXPECT_EQ(QeNameHash(nullptr).value, 5381u);
    EXPECT_EQ(QeNameHash("caf\xC3\xA9"), QeNameHash("caf\xC3\xA9"));
    EXPECT_NE(QeNameHash("a"), QeNameHash("b"));
}

TEST(QeHashWords, Lookup3KnownAnswers)
{
    EXPECT_EQ(qeHashWords(nullptr, 0), 0xDEADBEEFu);
    struct Case { std::vector<uint32_t> words; uint32_t expect; };
    const Case cases[] = {
        {{1}, 0x72A82A9Bu},
        {{1, 2}, 0x8B4C7979u},
        {{1, 2, 3}, 0xA46158F5u},
        {{1, 2, 3, 4}, 0x66491246u},
        {{0xDEADBEEFu, 0x12345678u, 0, 0xFFFFFFFFu, 7, 8, 9}, 0x2148E43Eu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeHashWords(c.words.data(), uint32_t(c.words.size())), c.expect) << c.words.size();
    alignas(16) uint8_t key[17] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(hashWords4(key + 1), 0x66491246u); // unaligned key
}

TEST(QeCrc32, KnownAnswersAndUpdate)
{
    EXPECT_EQ(qeCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(qeCrc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    EXPECT_EQ(qeCrc32("", 0), 0u);
    // Every split point and every length around the eight-byte step agree with the whole.
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    for (size_t len = 0; len <= data.size(); ++len) {
        uint32_t whole = qeCrc32(data.data(), len);
        uint32_t bytewise = 0;
        for (size_t i = 0; i < len; ++i)
            bytewise = qeCrc32Update(bytewise, &data[i], 1);
        ASSERT_EQ(bytewise, whole) << len;
        ASSERT_EQ(qeCrc32Update(qeCrc32(data.data(), len / 3), data.data() + len / 3, len - len / 3), whole);
    }
    EXPECT_EQ(qeCrc32Update(0, "123456789", 9), 0xCBF43926u);
}
