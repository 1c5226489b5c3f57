/*
 * Builds binary packages from value lists, loads them again and compares what comes out with what
 * went in. A list goes through qeBuildValuePackage into an image, qeLoadPackage checks the header
 * and the tables, the store takes over the buckets, and a bucket set is then bound to the root
 * block. Faults in the header or tables are refused on loading, faults in the value sets on
 * binding. The malformed cases each change a word or two of a good image to hit one of these
 * checks. Other tests fill a store and its sets directly, without a package.
 */
#include "base/core/values/QeValuePackage.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackageBuilder.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qevo;
using qetest::valueText;
using qetest::QeTestPool;
using Box = qetest::QeTestBox;

namespace {

// A package image in 16-byte aligned memory.
struct Image {
    // Elements of 8 bytes make the start suitable for 64-bit values, which the loader insists on.
    // Copying an image copies this storage, so a test can damage the copy and keep the original.
    std::vector<uint64_t> storage;
    // Length of the package in bytes; the storage behind it is longer.
    uint32_t size = 0;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    // Reads a word in the machine's own byte order. memcpy avoids an aliased pointer access, and
    // nothing checks the offset, so offset + 4 must stay inside the storage.
    uint32_t word(uint32_t offset) const
    {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const uint8_t*>(storage.data()) + offset, 4);
        return w;
    }
    void put(uint32_t offset, uint32_t value) { memcpy(data() + offset, &value, 4); }
};

// Returns an independent copy of the package, since the scratch pool and the output buffer end
// with this function. The package has to fit into the 64 KiB buffer.
Image build(const QeValueList& list)
{
    QeTestPool scratch;
    std::vector<uint8_t> bytes(1 << 16);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    Image image;
    EXPECT_EQ(qeBuildValuePackage(list, scratch, out, &image.size), QE_OK);
    // Rounds up to whole words and leaves spare room behind the package: for 20 bytes, 35 / 8 + 2
    // = 6 words, or 48 bytes.
    image.storage.resize((image.size + 15) / 8 + 2);
    memcpy(image.data(), bytes.data(), image.size);
    return image;
}

// The sample tree: every fixed type, texts, a repeated name and nested lists.
QeValueList* sampleList(QeIAllocPool& pool)
{
    QeValueList* root = QeValueList::create(pool);
    struct {
        const char* name;
        const char* type;
        const char* text;
    } const values[] = {
        {"count", "int32", "42"},           {"small", "int8", "-5"},
        {"byte", "uint8", "200"},           {"half", "int16", "-300"},
        {"uhalf", "uint16", "60000"},       {"big", "uint32", "16K"},
        {"wide", "int64", "-1234567890123"}, {"uwide", "uint64", "0xFFFFFFFFFFFF"},
        {"flag", "bool", "true"},           {"speed", "float", "12.5"},
        {"precise", "double", "0.125"},     {"colour", "rgba", "10,20,30,40"},
        {"position", "vector3", "1,2,3"},   {"plane", "vector4", "0,1,0,-2"},
        {"frame", "matrix4", "1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1"},
        {"turn", "quat", "0,0,0.5,0.5"},    {"kind", "shortname", "kart"},
        {"asset", "assetguid", "0x1122334455667788"},
        {"owner", "worldobjectid", "00112233445566778899aabbccddeeff"},
        {"title", "dstring", "Tumblewheel Cup"}, {"empty", "dstring", ""},
        {"count", "int32", "43"}, // shadows the first "count"
    };
    // The values are added in table order, so the last row is the newest and the second "count"
    // hides the first.
    for (const auto& v : values)
        EXPECT_EQ(root->setFromText(v.name, qeFindValueTypeByName(v.type), v.text), QE_OK) << v.name;
    QeIValueTree* wheels = nullptr;
    // createChild makes a list without attaching it. It is filled first and then handed over with
    // addChild, after which destroying the root releases it too.
    EXPECT_EQ(root->createChild(0, 0, &wheels), QE_OK);
    wheels->setFromText("radius", qeValueTypeFloat(), "0.3");
    wheels->setFromText("name", qeValueTypeDString(), "front");
    QeIValueTree* tyre = nullptr;
    wheels->createChild(0, 0, &tyre);
    tyre->setFromText("grip", qeValueTypeFloat(), "1.25");
    tyre->setFromText("kind", qeValueTypeShortName(), "soft");
    wheels->addChild("tyre", tyre);
    root->addChild("wheels", wheels);
    // A child without entries, so that a set with a count of zero is built and bound as well.
    QeIValueTree* empty = nullptr;
    root->createChild(0, 0, &empty);
    root->addChild("nothing", empty);
    return root;
}

// Every value of the list, newest of each name, must read the same from the set.
void expectSame(QeValueList& list, QeIValueTree& set, const std::string& path)
{
    // An older value of a repeated name is compared through its name too, so the node holding 42
    // checks that both sides answer 43. Names found solely in the set would go unnoticed.
    for (const QeValueList::ValueNode* v = list.firstValue(); v != nullptr; v = v->next) {
        QeTypedValue* newest = list.getValue(v->name.text());
        EXPECT_EQ(valueText(set.getValue(v->name.text())), valueText(newest)) << path << v->name.text();
    }
    for (const QeValueList::ChildNode* c = list.firstChild(); c != nullptr; c = c->next) {
        QeIValueTree* child = set.getChild(c->name.text());
        // ASSERT leaves just this level of the recursion; the callers go on with their next child.
        ASSERT_NE(child, nullptr) << path << c->name.text();
        expectSame(*c->child, *child, path + c->name.text() + "/");
    }
}

struct Bound {
    // Declared first because the store is constructed with it, and members are destroyed in
    // reverse order, so the pool outlives the store.
    QeTestPool pool;
    QeValuePackage package;
    QeValueBucketStore store{pool};
    QeBoundPackage binding;
    // Stays null when loading or adding the package fails, which the destructor allows for.
    QeValueBucketSet* set = nullptr;
    ~Bound()
    {
        // The set goes first, while the store and the pool it was created with still exist.
        if (set != nullptr)
            set->destroy();
    }
};

// Runs the whole path from image to bound set and stops at the first error, so the returned code
// tells which stage refused the image.
QEerrno bindImage(Image& image, Bound& b)
{
    QEerrno err = qeLoadPackage(image.data(), image.size, &b.package);
    if (err != 0)
        return err;
    EXPECT_EQ(b.store.initAllTypes(0x10000), QE_OK);
    err = b.store.addPackage(b.package, &b.binding);
    if (err != 0)
        return err;
    // Created without room for entries, since bindBlock takes them from the package. Storing the
    // pointer before binding lets the destructor release the set even when binding fails.
    b.set = QeValueBucketSet::create(b.pool, b.store, 0, 0);
    return b.set->bindBlock(b.binding, b.package.rootOffset);
}

} // namespace

TEST(QeValuePackage, BuiltPackageGivesTheListsValues)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image image = build(*list);
    EXPECT_EQ(image.word(0), qeFourCC("!pkg"));
    // The word at offset 4 declares the size of the whole package, which must agree with what the
    // builder reported.
    EXPECT_EQ(image.word(4), image.size);
    Bound b;
    ASSERT_EQ(bindImage(image, b), QE_OK);
    expectSame(*list, *b.set, "/");
    EXPECT_EQ(valueText(b.set->getValue("count")), "43");
    EXPECT_EQ(b.set->getValue("absent"), nullptr);
    EXPECT_EQ(b.set->getChild("absent"), nullptr);
    EXPECT_EQ(valueText(b.set->getChild("wheels")->getChild("tyre")->getValue("kind")), "soft");
    list->destroy();
}

TEST(QeValuePackage, BindingTwiceGivesTheSameValues)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image image = build(*list);
    // A copy taken before the first load, to be compared after all the loading and binding.
    std::vector<uint8_t> before(image.data(), image.data() + image.size);
    Bound b;
    ASSERT_EQ(bindImage(image, b), QE_OK);
    // the same set again, and a second load of the same block into a second store
    ASSERT_EQ(b.set->bindBlock(b.binding, b.package.rootOffset), QE_OK);
    expectSame(*list, *b.set, "/");
    Bound again;
    ASSERT_EQ(bindImage(image, again), QE_OK);
    expectSame(*list, *again.set, "/");
    EXPECT_EQ(memcmp(before.data(), image.data(), image.size), 0) << "loading never writes to the block";
    list->destroy();
}

TEST(QeValuePackage, StringIdsAddressTheLengthByte)
{
    QeTestPool pool;
    QeValueList* list = QeValueList::create(pool);
    list->setFromText("a", qeValueTypeDString(), "first");
    list->setFromText("b", qeValueTypeDString(), "second");
    Image image = build(*list);
    Bound b;
    ASSERT_EQ(bindImage(image, b), QE_OK);
    // A reference has its top bit set and the offset in the low bits; the mask keeps the offset.
    // The word at 12 leads to the table, and the word at table + 8 leads to the string bucket.
    uint32_t table = image.word(12) & 0x7FFFFF;
    uint32_t strings = image.word(table + 8) & 0x7FFFFF;
    // "b" is newest, so it was stored first, at offset 0
    EXPECT_EQ(image.data()[strings + 8], 6);
    // Seven bytes are compared to include the terminator. With the length byte the entry takes 1 +
    // 6 + 1 = 8 bytes, so "first" starts at offset 8.
    EXPECT_EQ(memcmp(image.data() + strings + 9, "second", 7), 0);
    Box d(qeValueTypeDString(), pool);
    // An id holds the bucket in its top 8 bits and the position in the low 24. For strings the
    // position is a byte offset to the length byte, here bucket 0 and offset 8.
    ASSERT_EQ(b.store.getValue(0 << 24 | 8, *d), QE_OK);
    EXPECT_EQ(valueText(&*d), "first");
    list->destroy();
}

TEST(QeValuePackage, StoreChecksTypesAndPositions)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image image = build(*list);
    Bound b;
    ASSERT_EQ(bindImage(image, b), QE_OK);
    int32_t intBucket = b.store.bucketOf(qeValueTypeInt32());
    // Bucket 0 belongs to the strings, so a number type must get a higher one.
    ASSERT_GT(intBucket, 0);
    Box f(qeValueTypeFloat(), pool);
    QeErrnoScope scope;
    // Position 0 of the int32 bucket exists, but the target is a float, and the store does not
    // convert between types.
    EXPECT_EQ(b.store.getValue(uint32_t(intBucket) << 24, *f), QE_EFAULT);
    Box i(qeValueTypeInt32(), pool);
    EXPECT_EQ(b.store.getValue(uint32_t(intBucket) << 24 | 0xFFFFFF, *i), QE_EFAULT);
    // Bucket 31 lies beyond the buckets this store has.
    EXPECT_EQ(b.store.getValue(31u << 24, *i), QE_EFAULT);
    EXPECT_EQ(b.store.getValue(0, *i), QE_EFAULT); // a number from the string bucket
    EXPECT_EQ(b.store.bucketOf(qeValueTypeDString()), 0);
    EXPECT_EQ(b.store.bucketOf(qeValueTypeSString()), 0);
    list->destroy();
}

TEST(QeValuePackage, StoreWithoutABucketRejectsThePackage)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image image = build(*list);
    QeValuePackage package;
    ASSERT_EQ(qeLoadPackage(image.data(), image.size, &package), QE_OK);
    QeValueBucketStore store(pool);
    // Lacks most of the types in the sample. The string bucket is there without being listed, at
    // index 0.
    const QeValueType* types[] = {qeValueTypeInt32(), qeValueTypeShortName()};
    ASSERT_EQ(store.init(types, 2, 1000), QE_OK);
    QeBoundPackage binding;
    EXPECT_EQ(store.addPackage(package, &binding), QE_EFAULT);
    // The package has to be checked against the buckets before anything is added, otherwise a
    // refused package would leave some of its values behind.
    EXPECT_EQ(store.getBucket(0)->getCount(), 0u) << "store unchanged";
    EXPECT_EQ(store.getBucket(1)->getCount(), 0u);
    list->destroy();
}

TEST(QeValuePackage, BucketSetAddsValuesToTheStore)
{
    QeTestPool pool;
    QeValueBucketStore store(pool);
    ASSERT_EQ(store.initAllTypes(64), QE_OK);
    // Room for three values and one child; both limits are reached below.
    QeValueBucketSet* set = QeValueBucketSet::create(pool, store, 3, 1);
    Box v(qeValueTypeInt32(), pool);
    v->fromText("9");
    EXPECT_EQ(set->addValue("nine", *v), QE_OK);
    EXPECT_EQ(set->addValue("again", *v), QE_OK);
    int32_t bucket = store.bucketOf(qeValueTypeInt32());
    EXPECT_EQ(store.getBucket(uint32_t(bucket))->getCount() > 0, true);
    // The same 9 was added under two names. Both entries share one stored value but still take two
    // of the three places.
    EXPECT_EQ(set->getValueId(0), set->getValueId(1)) << "4-byte values are kept once";
    EXPECT_EQ(set->setFromText("title", qeValueTypeDString(), "hello"), QE_OK);
    EXPECT_EQ(set->setFromText("more", qeValueTypeInt32(), "1"), QE_ENOMEM); // pairs full
    EXPECT_EQ(valueText(set->getValue("title")), "hello");
    EXPECT_EQ(valueText(set->getValue("nine")), "9");
    QeIValueTree* child = nullptr;
    ASSERT_EQ(set->createChild(1, 0, &child), QE_OK);
    // 300 does not fit into an int8. The failed value does not spoil the child, which is attached
    // next.
    EXPECT_EQ(child->setFromText("x", qeValueTypeInt8(), "300"), QE_EOVERFLOW);
    EXPECT_EQ(set->addChild("child", child), QE_OK);
    QeIValueTree* extra = nullptr;
    // Creating a child does not take up the single place; attaching it does. The refused child is
    // destroyed by addChild, so the test must not touch it again.
    ASSERT_EQ(set->createChild(1, 0, &extra), QE_OK);
    EXPECT_EQ(set->addChild("extra", extra), QE_ENOMEM); // destroyed by the set
    EXPECT_EQ(set->getChild("child"), child);
    set->destroy();

    QeValueBucketStore noNames(pool);
    // Names are kept in the short name bucket, so a store without one cannot intern any.
    const QeValueType* types[] = {qeValueTypeInt32()};
    ASSERT_EQ(noNames.init(types, 1, 16), QE_OK);
    uint32_t id = 0;
    EXPECT_EQ(noNames.internName("x", &id), QE_ENOENT);
}

TEST(QeValuePackage, BucketMaximum)
{
    QeTestPool pool;
    QeValueBucketStore store(pool);
    const QeValueType* types[] = {qeValueTypeDouble(), qeValueTypeShortName()};
    ASSERT_EQ(store.init(types, 2, 3), QE_OK);
    // The listed types follow the string bucket, so the first of them has index 1.
    QeValueBucket* doubles = store.getBucket(1);
    for (int i = 0; i < 3; ++i) {
        Box d(qeValueTypeDouble(), pool);
        d->fromText(std::to_string(i).c_str());
        // addValue returns the position of the value, counted from 0, or -1 when it is refused.
        EXPECT_EQ(doubles->addValue(*d), i);
    }
    // The three places are taken by 0, 1 and 2, so a fourth distinct value is turned away.
    EXPECT_EQ(doubles->addText("7"), -1);
    EXPECT_EQ(doubles->addText("not a number but parses"), -1);
    Box i(qeValueTypeInt32(), pool);
    EXPECT_EQ(doubles->addValue(*i), -1); // wrong type
    // The length is stored in one byte, which ends at 255, so 256 characters cannot be
    // represented.
    EXPECT_EQ(store.getBucket(0)->addText(std::string(256, 'x').c_str()), -1); // too long a string
}

TEST(QeValuePackage, ValueSetFindsNamesIgnoringCase)
{
    QeTestPool pool;
    QeValueBucketStore store(pool);
    ASSERT_EQ(store.initAllTypes(64), QE_OK);
    uint32_t nameA, nameB;
    ASSERT_EQ(store.internName("Speed", &nameA), QE_OK);
    ASSERT_EQ(store.internName("grip", &nameB), QE_OK);
    int32_t f = store.getBucket(uint32_t(store.bucketOf(qeValueTypeFloat())))->addText("2.5");
    int32_t g = store.getBucket(uint32_t(store.bucketOf(qeValueTypeFloat())))->addText("0.75");
    uint32_t floatBucket = uint32_t(store.bucketOf(qeValueTypeFloat()));
    // Pairs a name id with a value id, made from the bucket in the top 8 bits and the position
    // below. The set refers to this array, so the array must live as long as the set.
    const QeValueSet::Pair pairs[] = {{nameA, floatBucket << 24 | uint32_t(f)}, {nameB, floatBucket << 24 | uint32_t(g)}};
    QeValueSet set{&store, 2, pairs};
    uint32_t id = 0;
    // The name was interned as "Speed"; finding it as "SPEED" has to give the id from the first
    // pair.
    EXPECT_EQ(set.findId("SPEED", &id), QE_OK);
    EXPECT_EQ(id, pairs[0].valueId);
    EXPECT_EQ(set.findId("brake", &id), QE_ESRCH);
    Box out(qeValueTypeFloat(), pool);
    EXPECT_EQ(set.getByName("Grip", *out), QE_OK);
    EXPECT_EQ(valueText(&*out), "0.75");
    EXPECT_EQ(set.getAt(0, *out), QE_OK);
    EXPECT_EQ(valueText(&*out), "2.5");
    // The set has two pairs, so 1 is the last valid index. An index out of range gives QE_ENOENT,
    // while an unknown name gives QE_ESRCH.
    EXPECT_EQ(set.getAt(2, *out), QE_ENOENT);
    QeValueRef ref{pairs[1].valueId};
    EXPECT_EQ(ref.get(store, *out), QE_OK);
    EXPECT_EQ(valueText(&*out), "0.75");
}

// ---- malformed packages -------------------------------------------------------------------

namespace {

struct Offsets {
    uint32_t table, strings, firstBucket, root;
};

// Follows the references of an undamaged image. The table holds its tag, the bucket count, the
// string bucket reference and then the value bucket references, which puts the first value bucket
// at table + 12.
Offsets offsetsOf(const Image& image)
{
    Offsets o;
    o.table = image.word(12) & 0x7FFFFF;
    o.strings = image.word(o.table + 8) & 0x7FFFFF;
    o.firstBucket = image.word(o.table + 12) & 0x7FFFFF;
    o.root = image.word(8) & 0x7FFFFF;
    return o;
}

// One way to damage an image and the code expected for it. The second table of cases uses the same
// type for the result of the whole binding path.
struct Malformed {
    const char* what;
    std::function<void(Image&, const Offsets&)> damage;
    QEerrno load; // result of qeLoadPackage
};

} // namespace

TEST(QeValuePackage, MalformedPackagesAreRejected)
{
    // References are valid with the top bit set and an offset inside the package. The string size
    // 0xFFFFFFF0 is chosen to wrap: added to the bucket's own offset in 32 bits it gives a small
    // number that would seem to fit.
    const Malformed cases[] = {
        {"wrong tag", [](Image& m, const Offsets&) { m.put(0, qeFourCC("!pkX")); }, QE_EIO},
        {"declared size beyond the block", [](Image& m, const Offsets&) { m.put(4, m.size + 1); }, QE_EIO},
        {"declared size too small", [](Image& m, const Offsets&) { m.put(4, 8); }, QE_EIO},
        {"table word without the reference bit", [](Image& m, const Offsets& o) { m.put(12, o.table); }, QE_EIO},
        {"table beyond the package", [](Image& m, const Offsets&) { m.put(12, 0x80000000u | 0x7FFFF0u); }, QE_EIO},
        {"table tag", [](Image& m, const Offsets& o) { m.put(o.table, qeFourCC("!vcb")); }, QE_EIO},
        {"no buckets", [](Image& m, const Offsets& o) { m.put(o.table + 4, 0); }, QE_EIO},
        {"too many buckets", [](Image& m, const Offsets& o) { m.put(o.table + 4, 65); }, QE_EIO},
        {"bucket count past the package", [](Image& m, const Offsets& o) { m.put(o.table + 4, 60); }, QE_EIO},
        {"string bucket tag", [](Image& m, const Offsets& o) { m.put(o.strings, qeFourCC("!vbi")); }, QE_EIO},
        {"string data past the package", [](Image& m, const Offsets& o) { m.put(o.strings + 4, 0xFFFFFFF0u); }, QE_EIO},
        {"value bucket reference", [](Image& m, const Offsets& o) { m.put(o.table + 12, 0); }, QE_EIO},
        {"value bucket tag", [](Image& m, const Offsets& o) { m.put(o.firstBucket, qeFourCC("!idi")); }, QE_EIO},
        {"unknown type code", [](Image& m, const Offsets& o) { m.put(o.firstBucket + 4, qeFourCC("zzzz")); }, QE_EIO},
        {"text type in a value bucket", [](Image& m, const Offsets& o) { m.put(o.firstBucket + 4, qeFourCC("dstr")); }, QE_EIO},
        {"value count past the package", [](Image& m, const Offsets& o) { m.put(o.firstBucket + 8, 0x00FFFFFFu); }, QE_EIO},
        {"root beyond the package", [](Image& m, const Offsets&) { m.put(8, 0x80000000u | (m.size - 4)); }, QE_EIO},
        {"root without the reference bit", [](Image& m, const Offsets& o) { m.put(8, o.root); }, QE_EIO},
    };
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    const Image good = build(*list);
    for (const Malformed& c : cases) {
        Image image = good;
        // The offsets come from the good image, because the damage may hit the very words they are
        // read from.
        c.damage(image, offsetsOf(good));
        QeValuePackage package;
        QeErrnoScope scope;
        EXPECT_EQ(qeLoadPackage(image.data(), image.size, &package), c.load) << c.what;
        // Once the tag is right, two codes are involved: the caller gets QE_EIO, while the scope
        // records QE_EFAULT. The case with the wrong tag is left out of this check.
        if (c.load == QE_EIO && image.word(0) == qeFourCC("!pkg")) {
            EXPECT_EQ(scope.code, QE_EFAULT) << c.what;
        }
    }
    QeValuePackage package;
    EXPECT_EQ(qeLoadPackage(nullptr, 100, &package), QE_EFAULT);
    Image image = good;
    // The header has four words, so 12 bytes end before the table reference.
    EXPECT_EQ(qeLoadPackage(image.data(), 12, &package), QE_EIO);
    // Starting four bytes in, the loader finds the size where the tag belongs.
    EXPECT_EQ(qeLoadPackage(image.data() + 4, image.size - 4, &package), QE_EIO);
    list->destroy();
}

TEST(QeValuePackage, MisalignedValuesAreRejected)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image good = build(*list);
    std::vector<uint64_t> shifted(good.storage.size() + 2);
    // The bytes are those of a good package, but moved 4 bytes off the 8-byte boundary, so the
    // alignment alone makes the load fail.
    uint8_t* at = reinterpret_cast<uint8_t*>(shifted.data()) + 4;
    memcpy(at, good.data(), good.size);
    QeValuePackage package;
    EXPECT_EQ(qeLoadPackage(at, good.size, &package), QE_EIO);
    list->destroy();
}

TEST(QeValuePackage, MalformedValueSetsAreRejected)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    const Image good = build(*list);
    // The lambdas capture the root offset by value and ignore their second parameter.
    const uint32_t root = offsetsOf(good).root;
    // The root set's first entry is the newest value ("count"); its last entries are the children.
    const Malformed cases[] = {
        {"set tag", [root](Image& m, const Offsets&) { m.put(root, qeFourCC("!idj")); }, QE_EFAULT},
        {"entry count past the package", [root](Image& m, const Offsets&) { m.put(root + 4, 0x10000000u); }, QE_EFAULT},
        {"name id beyond the names", [root](Image& m, const Offsets&) { m.put(root + 8, 5000); }, QE_EFAULT},
        {"bucket beyond the table", [root](Image& m, const Offsets&) { m.put(root + 12, 60u << 24); }, QE_EFAULT},
        {"position beyond the bucket", [root](Image& m, const Offsets&) { m.put(root + 12, (m.word(root + 12) & 0xFF000000u) | 0xFFFFFF); }, QE_EFAULT},
        {"string position beyond the data", [root](Image& m, const Offsets&) { m.put(root + 12, 0x00FFFFFFu); }, QE_EFAULT},
        {"child refers to its own set", [root](Image& m, const Offsets&) {
             // Entries start 8 bytes into the set and take 8 bytes each, with the name id before
             // the value id. With a count of 3 the last value id is at root + 8 + 16 + 4 = root +
             // 28. A set that names itself as its child would otherwise be followed without end.
             uint32_t count = m.word(root + 4);
             m.put(root + 8 + 8 * (count - 1) + 4, QE_VALUE_ID_CHILD | root);
         }, QE_EFAULT},
        {"child beyond the package", [root](Image& m, const Offsets&) {
             // The offset is almost 8 MiB, far past an image that was built in a 64 KiB buffer.
             uint32_t count = m.word(root + 4);
             m.put(root + 8 + 8 * (count - 1) + 4, QE_VALUE_ID_CHILD | 0x7FFFF8u);
         }, QE_EFAULT},
    };
    for (const Malformed& c : cases) {
        Image image = good;
        c.damage(image, offsetsOf(good));
        // Created anew for each case; its destructor also releases a set that was bound in part.
        Bound b;
        QeErrnoScope scope;
        EXPECT_EQ(bindImage(image, b), c.load) << c.what;
    }
    list->destroy();
}

TEST(QeValuePackage, UnterminatedStringIsRejected)
{
    QeTestPool pool;
    QeValueList* list = QeValueList::create(pool);
    list->setFromText("a", qeValueTypeDString(), "abc");
    Image image = build(*list);
    uint32_t strings = offsetsOf(image).strings;
    // The string data starts 8 bytes into the bucket with the length byte 3, then "abc" at 9 to
    // 11, which puts the terminator at 12. The length alone is not enough to accept the string.
    image.data()[strings + 8 + 4] = 'x'; // the terminator
    Bound b;
    EXPECT_EQ(bindImage(image, b), QE_EFAULT);
    list->destroy();
}

TEST(QeValuePackage, DeepNestingIsRejected)
{
    QeTestPool pool;
    QeValueList* root = QeValueList::create(pool);
    QeValueList* at = root;
    for (int i = 0; i < 40; ++i) {
        QeIValueTree* child = nullptr;
        at->createChild(0, 0, &child);
        at->addChild("n", child);
        // A child made by a QeValueList is itself one, which the cast relies on. It is already
        // attached, so the root releases the whole chain.
        at = static_cast<QeValueList*>(child);
    }
    std::vector<uint8_t> bytes(1 << 16);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    uint32_t size = 0;
    // The depth limit is applied when building, so no such package is produced. The builder is
    // called directly because the build helper expects success.
    EXPECT_EQ(qeBuildValuePackage(*root, pool, out, &size), QE_EINVAL);
    root->destroy();
}

TEST(QeValuePackage, ListBlocksAreCheckedAgainstThePackage)
{
    QeTestPool pool;
    QeValueList* list = sampleList(pool);
    Image good = build(*list);
    // A list of three words appended at the end of the package.
    const uint32_t at = (good.size + 7) & ~7u;
    good.storage.resize((at + 20) / 8 + 2);
    good.put(at, qeFourCC("!ili"));
    good.put(at + 4, 3);
    good.put(at + 8, 7);
    // The middle element is a reference, marked by its top bit, between two plain numbers.
    good.put(at + 12, 0x80000000u | offsetsOf(good).root);
    good.put(at + 16, 9);
    good.size = at + 20;
    // The header must declare the new size too, so that the appended block counts as part of the
    // package.
    good.put(4, good.size);

    QeValuePackage package;
    ASSERT_EQ(qeLoadPackage(good.data(), good.size, &package), QE_OK);
    QeValueListBlock block;
    ASSERT_EQ(qeValuePackageList(package, 0x80000000u | at, &block), QE_OK);
    ASSERT_EQ(block.count, 3u);
    EXPECT_EQ(qeValueListElement(block, 0), 7u);
    EXPECT_EQ(qeValueListElement(block, 2), 9u);
    uint32_t offset = 0;
    ASSERT_TRUE(qeValuePackageReference(qeValueListElement(block, 1), &offset));
    EXPECT_EQ(offset, offsetsOf(good).root);
    // 7 has no top bit and is therefore a plain number, not an offset.
    EXPECT_FALSE(qeValuePackageReference(qeValueListElement(block, 0), &offset));

    struct Case {
        const char* what;
        uint32_t reference;
        std::function<void(Image&)> damage;
    };
    // The block has 20 bytes: 8 of header and 12 of elements. A count of 4 needs 24, and a header
    // at at + 16 has just 4 bytes left. The count 0x40000002 times 4 wraps to 8 in 32 bits, which
    // would appear to fit, so the check must not multiply that way.
    const Case cases[] = {
        {"word without the reference bit", at, [](Image&) {}},
        {"reference to offset 0", 0x80000000u, [](Image&) {}},
        {"header past the package", 0x80000000u | (at + 16), [](Image&) {}},
        {"reference far past the package", 0x807FFFF8u, [](Image&) {}},
        {"another tag", 0x80000000u | offsetsOf(good).root, [](Image&) {}},
        {"count past the package", 0x80000000u | at, [at](Image& m) { m.put(at + 4, 4); }},
        {"count that overflows", 0x80000000u | at, [at](Image& m) { m.put(at + 4, 0x40000002u); }},
    };
    for (const Case& c : cases) {
        Image image = good;
        c.damage(image);
        QeValuePackage loaded;
        // Loading has to succeed even with a damaged list, since list blocks are checked when they
        // are asked for.
        ASSERT_EQ(qeLoadPackage(image.data(), image.size, &loaded), QE_OK) << c.what;
        QeErrnoScope scope;
        EXPECT_EQ(qeValuePackageList(loaded, c.reference, &block), QE_EFAULT) << c.what;
        EXPECT_EQ(scope.code, QE_EFAULT) << c.what;
    }
    list->destroy();
}
