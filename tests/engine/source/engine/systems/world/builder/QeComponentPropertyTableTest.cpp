/*
 * Stores typed property values in the buckets of a table and looks them up again by id. An id
 * carries the bucket index in its top byte and the position within the bucket below it; addText
 * and addValue give the position or -1, and find turns the whole id back into a value. Buckets are
 * filled either value by value, where equal values share a position, or by loading a packed
 * section. The tests cover the bucket order, the sharing, the growth of the string bucket and
 * sections whose sizes do not add up.
 */
#include "engine/systems/world/builder/QeComponentPropertyTable.h"

#include "base/core/text/QeString.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Appends the word with its lowest byte first: 0x00000102 becomes 02 01 00 00.
void put(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

} // namespace

TEST(ComponentPropertyTable, StandardBucketsComeInThePackageOrder)
{
    QeTestPool pool;
    QeComponentPropertyTable table(pool);
    ASSERT_EQ(table.addStandardBuckets(), QE_OK);
    ASSERT_EQ(table.getBucketCount(), 12u);
    // The order is fixed because the index is part of every id: float is bucket 4, so a float's id
    // starts at 0x04000000.
    const QeValueType* expect[] = {qeValueTypeSString(), qeValueTypeShortName(), qeValueTypeInt32(), qeValueTypeUInt32(),
                                   qeValueTypeFloat(),   qeValueTypeBool(),      qeValueTypeVector3(), qeValueTypeVector4(),
                                   qeValueTypeMatrix4(), qeValueTypeAssetGuid(), qeValueTypeRgba(),  qeValueTypeWorldObjectId()};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(table.getBucket(i)->valueType(), expect[i]) << i;
    EXPECT_EQ(table.addProperty(qeValueTypeDString(), 4), QE_EINVAL);
    table.clear();
    // Checked while the table still lives, so it is clear() and not the destructor that gives the
    // memory back.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(ComponentPropertyTable, EqualValuesAreStoredOnce)
{
    QeTestPool pool;
    QeComponentPropertyTable table(pool);
    ASSERT_EQ(table.addStandardBuckets(), QE_OK);
    struct Case {
        uint32_t bucket;
        const char* first;
        const char* second;
        bool same;
    };
    // The bucket numbers follow the order tested above: 6 is vector3, 4 float, 2 int32, 1 short
    // name and 11 the world object id.
    const Case cases[] = {
        {6, "1,2,3", "1,2,3", true},
        {4, "0", "-0", true}, // float equality
        {2, "5", "6", false},
        {1, "wheel", "wheel", true},
        {11, "00000000000000010000000000000002", "00000000000000010000000000000003", false},
    };
    for (const Case& c : cases) {
        QeValuePoolBase* b = table.getBucket(c.bucket);
        int32_t a = b->addText(c.first);
        int32_t s = b->addText(c.second);
        ASSERT_GE(a, 0) << c.first;
        EXPECT_EQ(a == s, c.same) << c.first << " " << c.second;
    }
    // vector3 values differing only in the unused fourth component are one value.
    float v1[4] = {1, 2, 3, 4}, v2[4] = {1, 2, 3, 9};
    QeValuePoolBase* vectors = table.getBucket(6);
    EXPECT_EQ(vectors->addValue(v1), vectors->addValue(v2));
    float nan = NAN;
    QeValuePoolBase* floats = table.getBucket(4);
    EXPECT_NE(floats->addValue(&nan), floats->addValue(&nan)); // NaN equals nothing

    int32_t pos = table.getBucket(2)->addText("42");
    // Bucket 2 in the top byte gives 0x02000000, and the position fills the low bits.
    QeTypedValue* value = table.find(2u << 24 | uint32_t(pos));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(value->data()), 42);
    // Equal values share one position, so writing through one holder's id would change the value
    // for the others; a stored value gives no mutable pointer.
    EXPECT_EQ(value->mutableData(), nullptr);
    // A position past the bucket's values and a bucket index past the twelve both give null.
    EXPECT_EQ(table.find(2u << 24 | 999), nullptr);
    EXPECT_EQ(table.find(40u << 24), nullptr);
    EXPECT_EQ(table.getBucket(2)->addText("x"), -1);
}

TEST(ComponentPropertyTable, TheStringBucketGrowsBy16384AndKeepsIds)
{
    QeTestPool pool;
    QeComponentPropertyTable table(pool);
    ASSERT_EQ(table.addStrings(0x8000), QE_OK);
    QeValuePoolBase* strings = table.getBucket(0);
    std::vector<int32_t> ids;
    std::vector<std::string> texts;
    // The string bucket counts bytes. A record is a length byte, the characters and a zero, so
    // these take at most 105 bytes; the loop ends with fewer than 130 bytes free and without
    // having grown the buffer.
    for (int i = 0; strings->count() + 130 <= 0x8000; ++i) {
        texts.push_back(std::string(100, char('a' + i % 26)) + std::to_string(i));
        ids.push_back(strings->addText(texts.back().c_str()));
        ASSERT_GE(ids.back(), 0);
    }
    EXPECT_EQ(strings->addText(texts[3].c_str()), ids[3]); // found, not added
    // Reset so that only the growth is measured. The three texts below need 123 bytes each, 369
    // together, which cannot fit the rest.
    pool.largestRequest = 0;
    for (int i = 0; i < 3; ++i) {
        texts.push_back(std::string(120, 'z') + std::to_string(i));
        ids.push_back(strings->addText(texts.back().c_str()));
    }
    // 32768 + 16384 = 49152: the bucket grows by one fixed amount and does not double.
    EXPECT_EQ(pool.largestRequest, 0x8000u + 0x4000u);
    // Ids are positions and not addresses, so those given out before the growth must still find
    // their texts.
    for (size_t i = 0; i < ids.size(); ++i) {
        QeTypedValue* v = table.find(uint32_t(ids[i]));
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(static_cast<const QeStringBase*>(v->data())->c_str(), texts[i].c_str());
    }
    // 127 characters are the longest text a record takes.
    EXPECT_EQ(strings->addText(std::string(127, 'q').c_str()) >= 0, true);
    EXPECT_EQ(strings->addText(std::string(128, 'q').c_str()), -1);
    // String positions start at 1, which leaves id 0 free to mean no string.
    EXPECT_EQ(table.find(0), nullptr);
}

TEST(ComponentPropertyTable, LoadedSectionsAreCheckedAgainstTheirSize)
{
    QeTestPool pool;
    QeComponentPropertyTable table(pool);
    ASSERT_EQ(table.addStandardBuckets(), QE_OK);

    std::vector<uint8_t> ints;
    // A value section has four header words, the third being the count, and then the values: here
    // two, 7 and 9. Position 1 is therefore the second value, 9.
    put(ints, 0); put(ints, 0); put(ints, 2); put(ints, 0); put(ints, 7); put(ints, 9);
    QeValuePoolBase* b = table.getBucket(2);
    ASSERT_EQ(b->load(ints.data(), uint32_t(ints.size())), QE_OK);
    EXPECT_EQ(b->count(), 2u);
    EXPECT_EQ(*static_cast<const int32_t*>(table.find(2u << 24 | 1)->data()), 9);

    std::vector<uint8_t> strings;
    // A string section has two header words, the second being the byte size: 5 for the length
    // byte, "abc" and the zero.
    put(strings, 0); put(strings, 5);
    for (uint8_t c : {uint8_t(3), uint8_t('a'), uint8_t('b'), uint8_t('c'), uint8_t(0)})
        strings.push_back(c);
    ASSERT_EQ(table.getBucket(0)->load(strings.data(), uint32_t(strings.size())), QE_OK);
    EXPECT_STREQ(static_cast<const QeStringBase*>(table.find(1)->data())->c_str(), "abc");

    struct Case {
        const char* what;
        uint32_t bucket;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tooMany;
    // Three int32 values need 12 bytes, and only 4 follow the header.
    put(tooMany, 0); put(tooMany, 0); put(tooMany, 3); put(tooMany, 0); put(tooMany, 7);
    std::vector<uint8_t> hugeCount;
    // Bucket 8 holds matrices of 64 bytes: 0x40000000 * 64 is 2 to the power 36, which is 0 in 32
    // bits, so a size check done in 32 bits would let this count through.
    put(hugeCount, 0); put(hugeCount, 0); put(hugeCount, 0x40000000); put(hugeCount, 0);
    std::vector<uint8_t> longStrings;
    put(longStrings, 0); put(longStrings, 100); put(longStrings, 0);
    const Case cases[] = {
        {"short header", 2, {1, 2, 3}},
        {"more values than bytes", 2, tooMany},
        {"count overflows", 8, hugeCount},
        {"string bytes past the end", 0, longStrings},
        {"string header", 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        QeErrnoScope scope;
        EXPECT_EQ(table.getBucket(c.bucket)->load(c.bytes.data(), uint32_t(c.bytes.size())), QE_EFAULT) << c.what;
        EXPECT_EQ(scope.code, QE_EFAULT) << c.what;
    }
    // The loaded values stayed.
    EXPECT_EQ(table.getBucket(2)->count(), 2u);

    // A loaded string record whose length byte runs past the buffer is not handed out.
    std::vector<uint8_t> broken;
    put(broken, 0); put(broken, 3);
    for (uint8_t c : {uint8_t(40), uint8_t('a'), uint8_t(0)})
        broken.push_back(c);
    // Loading checks the section's size and not the records in it, so the record with length 40
    // and two bytes behind it is refused only when it is looked up.
    ASSERT_EQ(table.getBucket(0)->load(broken.data(), uint32_t(broken.size())), QE_OK);
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_EQ(table.getBucket(0)->visit(1, [](const void*, uint32_t, void*) {}, nullptr), QE_ENOENT);
    // Adding a text of that announced length appends a record instead of comparing past the buffer.
    const std::string forty(40, 'a');
    const int32_t id = table.getBucket(0)->addText(forty.c_str());
    // The three loaded bytes hold positions 1 to 3, so the new record starts at 4.
    EXPECT_EQ(id, 4);
    EXPECT_STREQ(static_cast<const QeStringBase*>(table.find(uint32_t(id))->data())->c_str(), forty.c_str());
}
