/*
 * Tests the length-value reader and writer by passing one small record through both. The two
 * helpers issue the same sequence of calls, since the data is checked against what the caller
 * expects at that point. One returns the encoded bytes and the other stops at the first error and
 * returns its code. The tests then alter or cut valid bytes and check both that code and that no
 * pool memory stays allocated.
 */
#include "base/core/streams/QeLengthValueStream.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

QeValueName nameOf(const char* text)
{
    QeValueName n;
    n.set(text);
    return n;
}

// Writes the record: check word, name tag, blob, float value, second check word.
std::vector<uint8_t> writeRecord(uint32_t check, const char* name, const char* blobText, float value)
{
    std::vector<uint8_t> bytes(256);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter w;
    w.setStream(&out);
    // Null text becomes a blob with no data and length 0; strlen must not be called on it.
    QeLengthValueBlob blob = {const_cast<char*>(blobText), blobText != nullptr ? uint32_t(strlen(blobText)) : 0u};
    // The complement differs from the first word in every bit, so mixing up the two check words
    // cannot go unnoticed.
    uint32_t second = ~check;
    QeValuePointer v(qeValueTypeFloat(), static_cast<void*>(&value));
    EXPECT_EQ(w.checkedWord(&check), QE_OK);
    EXPECT_EQ(w.nameTag(nameOf(name)), QE_OK);
    EXPECT_EQ(w.blob(nullptr, &blob), QE_OK);
    EXPECT_EQ(w.typedValue(v), QE_OK);
    EXPECT_EQ(w.checkedWord2(&second), QE_OK);
    // Trims the 256-byte scratch buffer to what was written, so that tests can cut the record
    // relative to its real end.
    bytes.resize(out.tell());
    return bytes;
}

QEerrno readRecord(const std::vector<uint8_t>& bytes, uint32_t check, const char* name, QeTestPool& pool,
                   std::string* blobText, float* value)
{
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader r;
    r.setStream(&in);
    QeLengthValueBlob blob;
    uint32_t second = ~check;
    QeValuePointer v(qeValueTypeFloat(), static_cast<void*>(value));
    // The word passed in is the expected value, and a stored word that differs gives an error.
    QEerrno err = r.checkedWord(&check);
    if (err == QE_OK)
        err = r.nameTag(nameOf(name));
    if (err == QE_OK)
        err = r.blob(&pool, &blob);
    if (err == QE_OK) {
        blobText->assign(static_cast<const char*>(blob.data), blob.length);
        // The blob's memory comes from the pool and belongs to the caller after a successful read.
        // Returning it before the next step means a later failure cannot leak it.
        pool.deallocate(blob.data);
        err = r.typedValue(v);
    }
    if (err == QE_OK)
        err = r.checkedWord2(&second);
    return err;
}

} // namespace

TEST(QeLengthValueStream, RoundTrip)
{
    QeTestPool pool;
    std::vector<uint8_t> bytes = writeRecord(0xC0FFEE, "kart", "saved state", 2.5f);
    // First check word, name tag, blob length, the 11 characters, the float and the second check
    // word: 31 bytes, without padding.
    EXPECT_EQ(bytes.size(), 4u + 4u + 4u + 11u + 4u + 4u);
    std::string text;
    float value = 0;
    EXPECT_EQ(readRecord(bytes, 0xC0FFEE, "kart", pool, &text, &value), QE_OK);
    EXPECT_EQ(text, "saved state");
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeLengthValueStream, EmptyBlobHasNoData)
{
    QeTestPool pool;
    std::vector<uint8_t> bytes = writeRecord(1, "a", nullptr, 0.0f);
    // Starts nonempty, so the check below shows that the empty blob really was assigned.
    std::string text = "x";
    float value = 1;
    EXPECT_EQ(readRecord(bytes, 1, "a", pool, &text, &value), QE_OK);
    EXPECT_EQ(text, "");
}

TEST(QeLengthValueStream, MalformedRecordsAreRejected)
{
    // With "abc" the record has 23 bytes: check word at 0, name tag at 4, blob length at 8,
    // characters at 12, float at 15 and second check word at 19. The edits and cuts below rely on
    // these offsets.
    const std::vector<uint8_t> good = writeRecord(7, "kart", "abc", 1.0f);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t check;
        const char* name;
        QEerrno expect;
    };
    std::vector<uint8_t> hugeBlob = good;
    // Sets the little-endian blob length to 0x7FFFFFFF.
    hugeBlob[8] = 0xFF, hugeBlob[9] = 0xFF, hugeBlob[10] = 0xFF, hugeBlob[11] = 0x7F;
    std::vector<uint8_t> longBlob = good;
    longBlob[8] = 40; // more than the record holds
    // The expected code depends on where the data ends: 13 bytes leave one blob character and give
    // QE_EOVERFLOW, while 17 bytes leave half the float and give QE_EIO.
    const Case cases[] = {
        {"wrong check word", good, 8, "kart", QE_EIO},
        {"wrong name tag", good, 7, "karts", QE_EIO},
        {"empty input", {}, 7, "kart", QE_EIO},
        {"cut in the check word", std::vector<uint8_t>(good.begin(), good.begin() + 3), 7, "kart", QE_EIO},
        {"cut in the blob", std::vector<uint8_t>(good.begin(), good.begin() + 13), 7, "kart", QE_EOVERFLOW},
        {"blob longer than the data", longBlob, 7, "kart", QE_EOVERFLOW},
        {"blob larger than the pool gives", hugeBlob, 7, "kart", QE_ENOMEM},
        {"cut in the value", std::vector<uint8_t>(good.begin(), good.begin() + 17), 7, "kart", QE_EIO},
        {"missing second check word", std::vector<uint8_t>(good.begin(), good.end() - 4), 7, "kart", QE_EIO},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        pool.failAfter(0); // only the huge blob reaches the pool with a sane stream; nothing else allocates
        if (strcmp(c.what, "blob larger than the pool gives") != 0)
            pool.failAfter(-1);
        std::string text;
        float value = 0;
        EXPECT_EQ(readRecord(c.bytes, c.check, c.name, pool, &text, &value), c.expect) << c.what;
        // The helper frees the blob only after a successful read, so in the short blob cases the
        // reader must give back its own allocation.
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what;
    }
}

TEST(QeLengthValueStream, NoStreamIsAnError)
{
    QeLengthValueReader r;
    uint32_t word = 0;
    EXPECT_EQ(r.checkedWord(&word), QE_EINVAL);
    QeLengthValueWriter w;
    EXPECT_EQ(w.checkedWord(&word), QE_EINVAL);
    // Unlike the check word calls, this one succeeds without a stream.
    EXPECT_EQ(r.reserved0(), QE_OK);
    EXPECT_EQ(r.getStream(), nullptr);
}
