/*
 * Checks a string table that is loaded from a byte stream and finds texts by hashing their keys
 * into buckets. TableImage builds a well-formed table, a test may spoil or cut it, and loadBytes
 * passes the result to the table. TestHeap gives each table its own small pool, whose count of
 * live blocks shows whether a failed load gave its memory back. The two ways to load differ on
 * failure: load keeps the table that was there, reload leaves it empty.
 */
#include "architecture/low_level/locale/QeStringTable.h"

#include "LngTestImage.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using qetest::TableImage;

namespace {

struct TestHeap {
    explicit TestHeap(uint32_t bytes = 1 << 16)
        : buffer(bytes + 16), heap(buffer.data(), bytes, QeHeapDesc(QeAllocDesc("string table test"), 32))
    {
    }
    uint32_t live()
    {
        QeAllocPoolStats s;
        heap.getStats(&s);
        return s.liveCount;
    }
    // Must stay declared before heap: members are built in this order and destroyed in reverse, so
    // the heap has its memory for its whole life.
    std::vector<uint8_t> buffer;
    QeMemoryHeap heap;
};

// Includes an empty text, which must come back as "" and not as null, and a key with bytes above
// 0x7F, which is found only if the image and the lookup hash such bytes alike.
const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"lng_metres", "m"},           {"lng_kilometres", "km"}, {"lng_hud_pos1", "1st"},
    {"lng_empty", ""},             {"lng_accented", "\xC3\xA9t\xC3\xA9"}, {"\xE9t\xE9", "signed bytes"},
    {"lng_points", "points"},
};

QEerrno loadBytes(QeStringTable& table, const std::vector<uint8_t>& bytes)
{
    // The stream lives only for this call and callers often pass temporary bytes, so later lookups
    // work only if the table keeps its own copy.
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    return table.load(stream);
}

} // namespace

TEST(QeStringTable, HashOfSignedBytes)
{
    // The hash starts at the second argument and, for each byte, multiplies by the third and adds
    // the byte. "ab" from 0 with 0x10000 gives 97, then 97 * 0x10000 + 98.
    EXPECT_EQ(qeStringTableHash("", 5381, 33), 5381u);
    EXPECT_EQ(qeStringTableHash("a", 5381, 33), 5381u * 33 + 97);
    EXPECT_EQ(qeStringTableHash("\xE9", 7, 31), 7u * 31 - 23); // 0xE9 counts as -23
    EXPECT_EQ(qeStringTableHash("ab", 0, 0x10000), 98u + 0x10000u * 97);
}

TEST(QeStringTable, FindsEveryKey)
{
    // One bucket forces all seven keys to share it, so the keys themselves must be compared; 64
    // buckets leave at least 57 empty.
    for (uint32_t buckets : {1u, 2u, 3u, 7u, 64u}) {
        TestHeap heap;
        QeStringTable table(heap.heap);
        ASSERT_EQ(loadBytes(table, TableImage::of(kPairs, buckets).bytes()), QE_OK) << buckets;
        EXPECT_EQ(table.entryCount(), kPairs.size());
        for (const auto& p : kPairs) {
            const char* text = table.lookup(p.first.c_str());
            ASSERT_NE(text, nullptr) << p.first;
            EXPECT_EQ(std::string(text), p.second);
        }
        EXPECT_EQ(table.lookup("lng_absent"), nullptr);
        EXPECT_EQ(table.lookup(nullptr), nullptr);
        EXPECT_EQ(table.lookup(""), nullptr);
    }
}

TEST(QeStringTable, KeyInTheWrongBucketIsNotFound)
{
    TestHeap heap;
    TableImage image = TableImage::of({{"alpha", "A"}}, 2);
    // Move the one entry to the other bucket: the key is still in the blob, but not where its
    // hash points.
    std::swap(image.bucketWords[0], image.bucketWords[2]);
    // A bucket is two words, start and count, so both are swapped to keep the table well formed;
    // the load must still succeed.
    std::swap(image.bucketWords[1], image.bucketWords[3]);
    QeStringTable table(heap.heap);
    ASSERT_EQ(loadBytes(table, image.bytes()), QE_OK);
    EXPECT_EQ(table.lookup("alpha"), nullptr);
}

TEST(QeStringTable, MalformedTablesAreRejected)
{
    struct Case {
        const char* name;
        // Changes the image before it is turned into bytes.
        void (*spoil)(TableImage&);
        // Sizes written in place of the true ones, or kAsIs to keep the true one. They let a
        // header claim more than the file holds.
        uint32_t entryCount, keySize, textSize;
    };
    const uint32_t kAsIs = 0xFFFFFFFF;
    // Several cases sit right on a limit: a key offset equal to the blob's size is the first one
    // outside it, and one bucket gets a single entry too many.
    static const Case cases[] = {
        {"first tag", [](TableImage& t) { t.tags[0] = "LNGX"; }, kAsIs, kAsIs, kAsIs},
        {"second tag not HSHS", [](TableImage& t) { t.tags[1] = "HSHX"; }, kAsIs, kAsIs, kAsIs},
        {"bucket tag", [](TableImage& t) { t.tags[2] = "hsht"; }, kAsIs, kAsIs, kAsIs},
        {"entry tag", [](TableImage& t) { t.tags[3] = "SIDB"; }, kAsIs, kAsIs, kAsIs},
        {"key tag", [](TableImage& t) { t.tags[4] = "SIDA"; }, kAsIs, kAsIs, kAsIs},
        {"text tag", [](TableImage& t) { t.tags[5] = "LNGT"; }, kAsIs, kAsIs, kAsIs},
        {"bucket count 0", [](TableImage& t) { t.buckets = 0; t.bucketWords.clear(); }, kAsIs, kAsIs, kAsIs},
        {"bucket count beyond the file", [](TableImage& t) { t.buckets = 0x10000000; }, kAsIs, kAsIs, kAsIs},
        {"bucket count larger than its pairs", [](TableImage& t) { t.buckets = 4; }, kAsIs, kAsIs, kAsIs},
        {"bucket past the entries", [](TableImage& t) { t.bucketWords[5] += 1; }, kAsIs, kAsIs, kAsIs},
        {"bucket start past the entries", [](TableImage& t) { t.bucketWords[4] = 0xFFFFFFFF; }, kAsIs, kAsIs, kAsIs},
        {"entry count beyond the file", [](TableImage&) {}, 0x20000000, kAsIs, kAsIs},
        {"key offset outside the blob", [](TableImage& t) { t.entryWords[0] = uint32_t(t.keys.size()); }, kAsIs, kAsIs, kAsIs},
        {"text offset outside the blob", [](TableImage& t) { t.entryWords[3] = 0x7FFFFFFF; }, kAsIs, kAsIs, kAsIs},
        {"key blob not terminated", [](TableImage& t) { t.keys.back() = 'x'; }, kAsIs, kAsIs, kAsIs},
        {"text blob not terminated", [](TableImage& t) { t.texts += "tail"; }, kAsIs, kAsIs, kAsIs},
        {"key blob size beyond the file", [](TableImage&) {}, kAsIs, 0x7FFFFFFF, kAsIs},
        {"text blob size beyond the file", [](TableImage&) {}, kAsIs, kAsIs, 0xFFFFFFF0},
        {"empty key blob with entries", [](TableImage& t) { t.keys.clear(); }, kAsIs, kAsIs, kAsIs},
    };
    for (const Case& c : cases) {
        TestHeap heap;
        QeStringTable table(heap.heap);
        // A good table goes in first, so that each rejected load also has something it must leave
        // untouched.
        ASSERT_EQ(loadBytes(table, TableImage::of(kPairs).bytes()), QE_OK);
        const uint32_t liveBefore = heap.live();
        TableImage image = TableImage::of(kPairs);
        c.spoil(image);
        EXPECT_EQ(loadBytes(table, image.bytes(c.entryCount, c.keySize, c.textSize)), QE_EFTYPE) << c.name;
        EXPECT_EQ(heap.live(), liveBefore) << c.name << ": the rejected table left blocks behind";
        ASSERT_NE(table.lookup("lng_metres"), nullptr) << c.name << ": the loaded table must stay";
    }
}

TEST(QeStringTable, EveryTruncationIsRejected)
{
    const std::vector<uint8_t> full = TableImage::of(kPairs).bytes();
    // Runs from the empty file to one byte short of the whole, so the cut falls inside every part
    // of the table once.
    for (size_t n = 0; n < full.size(); ++n) {
        TestHeap heap;
        QeStringTable table(heap.heap);
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        EXPECT_EQ(loadBytes(table, cut), QE_EFTYPE) << n << " bytes";
        EXPECT_FALSE(table.isLoaded());
        EXPECT_EQ(heap.live(), 0u) << n << " bytes";
    }
}

TEST(QeStringTable, ReloadFailureEmptiesTheTable)
{
    TestHeap heap;
    QeStringTable table(heap.heap);
    ASSERT_EQ(loadBytes(table, TableImage::of(kPairs).bytes()), QE_OK);
    TableImage bad = TableImage::of(kPairs);
    // Spoils the second tag, so the reload fails on its content.
    bad.tags[1] = "XXXX";
    const std::vector<uint8_t> bytes = bad.bytes();
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(table.reload(stream), QE_EFTYPE);
    EXPECT_FALSE(table.isLoaded());
    EXPECT_EQ(table.lookup("lng_metres"), nullptr);
    // Zero shows that the blocks of the old table were released too, not just those of the failed
    // one.
    EXPECT_EQ(heap.live(), 0u);

    const std::vector<uint8_t> good = TableImage::of({{"k", "v"}}).bytes();
    QeMemoryReadStream again(good.data(), uint32_t(good.size()));
    // A table emptied by a failed reload must still be usable.
    ASSERT_EQ(table.reload(again), QE_OK);
    EXPECT_STREQ(table.lookup("k"), "v");
    table.clear();
    EXPECT_EQ(heap.live(), 0u);
}

TEST(QeStringTable, PoolRefusalGives12)
{
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({"key_" + std::to_string(i), std::string(40, 'x')});
    const std::vector<uint8_t> bytes = TableImage::of(many, 50).bytes();
    // The texts alone need 200 * 40 = 8000 bytes, which cannot fit in 2048.
    TestHeap small(2048);
    QeStringTable table(small.heap);
    EXPECT_EQ(loadBytes(table, bytes), QE_ENOMEM);
    // Blocks granted before the refusal must have been given back.
    EXPECT_EQ(small.live(), 0u);
}
