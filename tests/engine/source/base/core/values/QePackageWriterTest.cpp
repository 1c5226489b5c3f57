/*
 * Builds package images and reads them back to check the writer. Texts, values and names become
 * 32-bit ids, sets and lists of those ids become block tokens, and finish turns everything
 * reachable through the given root token into one image. Ids and tokens only have meaning for the
 * writer that issued them. The image is copied, put through qeLoadPackage and then read directly
 * or bound through a bucket store.
 */
#include "base/core/values/QePackageWriter.h"

#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// The writer's image copied to 16-aligned memory and checked.
struct Loaded {
    std::vector<uint64_t> storage;
    QeValuePackage package{};
    QEerrno err;
    // The storage has whole 8-byte words with at least nine zero bytes after the image: 20 bytes
    // get four words, or 32 bytes. The load result goes into err because a constructor cannot
    // return it to the test.
    Loaded(const uint8_t* image, uint32_t size) : storage(size / 8 + 2, 0)
    {
        memcpy(storage.data(), image, size);
        err = qeLoadPackage(storage.data(), size, &package);
    }
};

} // namespace

TEST(QePackageWriter, ValuesSetsAndListsReadBackThroughTheChecks)
{
    QeTestPool pool;
    {
        QePackageWriter writer(pool);
        uint32_t kart = 0, again = 0, speed = 0, sameSpeed = 0, name = 0, speedName = 0;
        ASSERT_EQ(writer.addText("kart", &kart), QE_OK);
        ASSERT_EQ(writer.addText("kart", &again), QE_OK);
        EXPECT_EQ(kart, again); // stored once
        ASSERT_EQ(writer.addValue(qeValueTypeFloat(), "12.5", &speed), QE_OK);
        const float raw = 12.5f;
        // The text "12.5" and the raw float have the same bytes once parsed, so both calls give
        // one id. The cast selects the overload that takes raw bytes.
        ASSERT_EQ(writer.addValue(qeValueTypeFloat(), static_cast<const void*>(&raw), &sameSpeed), QE_OK);
        EXPECT_EQ(speed, sameSpeed);
        // An id has its bucket in the top 8 bits and its position within that bucket in the lower
        // 24.
        EXPECT_EQ(speed >> 24, 4u); // the standard order: float is bucket 4
        ASSERT_EQ(writer.addName("name", &name), QE_OK);
        ASSERT_EQ(writer.addName("speed", &speedName), QE_OK);
        // A set takes pairs of name id and value id, so these four words count as two entries.
        const uint32_t entries[] = {name, kart, speedName, speed};
        uint32_t set = 0, list = 0;
        ASSERT_EQ(writer.addSet(entries, 2, &set), QE_OK);
        // A list counts single words and can mix block tokens with value ids.
        const uint32_t words[] = {set, kart};
        ASSERT_EQ(writer.addList(words, 2, &list), QE_OK);
        // The top two bits tell a block token from a value id, which is how both can share one
        // list.
        EXPECT_EQ(set & 0xC0000000u, QePackageWriter::kBlockToken);

        const uint8_t* image = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(writer.finish(list, &image, &size), QE_OK);
        Loaded loaded(image, size);
        ASSERT_EQ(loaded.err, QE_OK);
        EXPECT_EQ(loaded.package.bucketCount, 12u);
        QeValueListBlock root;
        // The list reader takes a reference word, with the top bit set above the offset. The set
        // reader further down takes the offset that qeValuePackageReference gets out of such a
        // word.
        ASSERT_EQ(qeValuePackageList(loaded.package, 0x80000000u | loaded.package.rootOffset, &root), QE_OK);
        ASSERT_EQ(root.count, 2u);
        uint32_t setOffset = 0;
        ASSERT_TRUE(qeValuePackageReference(qeValueListElement(root, 0), &setOffset));
        QeValueSetBlock block;
        ASSERT_EQ(qeValuePackageSet(loaded.package, setOffset, &block), QE_OK);
        uint32_t word = 0;
        ASSERT_EQ(qeValuePackageFind(loaded.package, block, "speed", &word), QE_OK);
        const uint8_t* value = qeValuePackageValue(loaded.package, word, qeValueTypeFloat());
        ASSERT_NE(value, nullptr);
        float read = 0;
        memcpy(&read, value, 4);
        EXPECT_EQ(read, 12.5f);
        EXPECT_EQ(qeValuePackageFind(loaded.package, block, "missing", &word), QE_ENOENT);
        const char* text = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(qeValuePackageText(loaded.package, qeValueListElement(root, 1), &text, &length), QE_OK);
        EXPECT_EQ(std::string(text, length), "kart");

        // The same calls give the same bytes.
        std::vector<uint8_t> first(image, image + size);
        // finish can be called again on the same writer. The first image was copied beforehand, so
        // the comparison does not depend on the old pointer staying valid.
        ASSERT_EQ(writer.finish(list, &image, &size), QE_OK);
        EXPECT_EQ(first, std::vector<uint8_t>(image, image + size));
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePackageWriter, AValueListBecomesNestedSetsABucketSetBinds)
{
    QeTestPool pool;
    QeValueList* list = QeValueList::create(pool);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->setFromText("top", qeValueTypeInt32(), "7"), QE_OK);
    QeIValueTree* child = nullptr;
    ASSERT_EQ(list->createChild(0, 0, &child), QE_OK);
    ASSERT_EQ(child->setFromText("inner", qeValueTypeDString(), "deep"), QE_OK);
    // The child is filled first and then attached by name. From here the parent owns it:
    // destroying the list alone brings the pool back to zero.
    ASSERT_EQ(list->addChild("child", child), QE_OK);
    {
        QePackageWriter writer(pool);
        uint32_t token = 0;
        // The whole tree goes in with one call, and the token that comes back stands for its top
        // level, ready to be the root.
        ASSERT_EQ(writer.addValueList(*list, &token), QE_OK);
        const uint8_t* image = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(writer.finish(token, &image, &size), QE_OK);
        Loaded loaded(image, size);
        ASSERT_EQ(loaded.err, QE_OK);
        QeValueBucketStore store(pool);
        // The store needs its buckets before a package is added, and addPackage fills the bound
        // package that bindBlock needs.
        ASSERT_EQ(store.initAllTypes(1024), QE_OK);
        QeBoundPackage bound;
        ASSERT_EQ(store.addPackage(loaded.package, &bound), QE_OK);
        QeValueBucketSet* set = QeValueBucketSet::create(pool, store, 0, 0);
        // Binding the root block is enough: the nested set is then reached through getChild.
        ASSERT_EQ(set->bindBlock(bound, loaded.package.rootOffset), QE_OK);
        EXPECT_EQ(qetest::valueText(set->getValue("top")), "7");
        ASSERT_NE(set->getChild("child"), nullptr);
        EXPECT_EQ(qetest::valueText(set->getChild("child")->getValue("inner")), "deep");
        // The set was created on the store, so it is destroyed while the store still exists.
        set->destroy();
    }
    list->destroy();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Many values of two buckets whose bytes are equal (int 7 and uint 7), and texts: each is
// stored once and found again with its first id, across the lookup table's growth.
TEST(QePackageWriter, EqualValuesAndTextsAreStoredOnceHoweverManyThereAre)
{
    QeTestPool pool;
    {
        QePackageWriter writer(pool);
        constexpr uint32_t kCount = 5000;
        std::vector<uint32_t> ints(kCount), uints(kCount), texts(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            const int32_t signedValue = int32_t(i);
            ASSERT_EQ(writer.addValue(qeValueTypeInt32(), static_cast<const void*>(&signedValue), &ints[i]), QE_OK);
            // For i = 7 the signed and unsigned values have the same bytes and both get position
            // 7, so only the bucket in the top byte tells their ids apart. A lookup that compared
            // bytes alone would mix them up.
            ASSERT_EQ(writer.addValue(qeValueTypeUInt32(), static_cast<const void*>(&i), &uints[i]), QE_OK);
            ASSERT_EQ(writer.addText(("kart_" + std::to_string(i)).c_str(), &texts[i]), QE_OK);
            EXPECT_EQ(ints[i] & 0xFFFFFFu, i) << "positions count within a bucket";
            EXPECT_EQ(uints[i] & 0xFFFFFFu, i);
            EXPECT_NE(ints[i] >> 24, uints[i] >> 24);
        }
        // The test in the loop header lowers i before the body runs, so the unsigned index goes
        // from 4999 to 0 without wrapping. Each value must give its first id again.
        for (uint32_t i = kCount; i-- > 0;) {
            const int32_t signedValue = int32_t(i);
            uint32_t id = 0;
            ASSERT_EQ(writer.addValue(qeValueTypeInt32(), static_cast<const void*>(&signedValue), &id), QE_OK);
            EXPECT_EQ(id, ints[i]);
            ASSERT_EQ(writer.addValue(qeValueTypeUInt32(), static_cast<const void*>(&i), &id), QE_OK);
            EXPECT_EQ(id, uints[i]);
            ASSERT_EQ(writer.addText(("kart_" + std::to_string(i)).c_str(), &id), QE_OK);
            EXPECT_EQ(id, texts[i]);
        }
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePackageWriter, RefusesWhatAPackageCannotHold)
{
    QeTestPool pool;
    // This writer has a single bucket, for int32, so values of other types and names have nowhere
    // to go.
    const QeValueType* noNames[] = {qeValueTypeInt32()};
    QePackageWriter writer(pool, noNames, 1);
    uint32_t id = 0;
    // 255 characters is the longest text accepted.
    EXPECT_EQ(writer.addText(std::string(256, 'x').c_str(), &id), QE_EOVERFLOW);
    EXPECT_EQ(writer.addText(std::string(255, 'x').c_str(), &id), QE_OK);
    EXPECT_EQ(writer.addValue(qeValueTypeFloat(), "1", &id), QE_EINVAL); // no float bucket
    EXPECT_EQ(writer.addValue(qeValueTypeInt32(), "x", &id), QE_EINVAL);  // the parse's code
    EXPECT_EQ(writer.addName("n", &id), QE_EINVAL);                       // no shortname bucket
    // No block with this number exists. addList takes the word as it is and the error appears only
    // in finish, which checks tokens inside blocks as well as the root token it is given.
    const uint32_t stray[] = {QePackageWriter::kBlockToken | 5};
    uint32_t list = 0;
    ASSERT_EQ(writer.addList(stray, 1, &list), QE_OK);
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(writer.finish(list, &image, &size), QE_EINVAL);
    EXPECT_EQ(writer.finish(QePackageWriter::kBlockToken | 9, &image, &size), QE_EINVAL);

    QePackageWriter big(pool);
    // 2097152 words of four bytes make an 8 MiB list. addList accepts it, and the size is refused
    // only when the image is built.
    std::vector<uint32_t> words(1u << 21, 0);
    ASSERT_EQ(big.addList(words.data(), uint32_t(words.size()), &list), QE_OK);
    EXPECT_EQ(big.finish(list, &image, &size), QE_EFBIG);
}
