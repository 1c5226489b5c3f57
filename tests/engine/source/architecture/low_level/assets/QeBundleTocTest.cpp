/*
 * Checks how bundle metadata is read: the binary table of contents, the normalising of bundle
 * paths into ids, and the XML documents that add or remove dependencies between bundles. Tables
 * are put together byte by byte, so that a single field can be made wrong, and parsed against the
 * sizes of the section files. Dependency texts pass through a memory stream and an XML reader into
 * a store that is queried by the ids of normalised paths, which ties the last two parts together.
 */
#include "architecture/low_level/assets/QeBundleToc.h"

#include "architecture/low_level/assets/QeBundleDependencies.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Table-of-contents bytes, field by field.
struct TocBytes {
    std::vector<uint8_t> bytes;
    // The count is written as given and does not follow the records appended later, so a test can
    // announce more records than it supplies.
    explicit TocBytes(uint32_t n, const char* tag = "_toc")
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(tag[i]));
        u32(n);
    }
    void u32(uint32_t v)
    {
        // Low byte first, whatever the machine's own order: 0x11223344 becomes 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void id(uint64_t v)
    {
        // The low half goes first, which makes the whole 64-bit id low byte first too.
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    // Appends one record of 40 fixed bytes plus 8 for each dependency. The dependencies sit
    // between their count and the two staging fields, so the place of those fields depends on the
    // count, and the staging size comes before its offset.
    void record(const char* section, uint64_t asset, uint32_t alignment, uint32_t offset, uint32_t size,
                const char* type, std::vector<uint64_t> deps, uint32_t tempSize, uint32_t tempOffset)
    {
        // qeFourCC takes an array of five characters, and the cast gives the pointer that type
        // back. The name must therefore be four characters and a terminator.
        u32(qeFourCC(*reinterpret_cast<const char(*)[5]>(section)));
        id(asset);
        u32(alignment);
        u32(offset);
        u32(size);
        u32(qeFourCC(*reinterpret_cast<const char(*)[5]>(type)));
        u32(uint32_t(deps.size()));
        for (uint64_t d : deps)
            id(d);
        u32(tempSize);
        u32(tempOffset);
    }
};

const uint32_t kSyst = qeFourCC("syst");
const uint32_t kTemp = qeFourCC("temp");

} // namespace

TEST(QeBundleToc, ReadsRecordsWithTheirDependenciesAndPlacements)
{
    TocBytes toc(3);
    toc.record("syst", 0x1122334455667788ull, 16, 0, 100, "GVDB", {}, 0, 0);
    toc.record("syst", 2, 128, 100, 28, "KXML", {0x1122334455667788ull, 7}, 10, 5);
    toc.record("vram", 3, 0, 0, 0, "RNTX", {2}, 0, 0); // no data: its section needs no file
    // 8 bytes of tag and count, then 40 for no dependencies, 40 + 2 * 8 = 56 for two and 40 + 8 =
    // 48 for one.
    EXPECT_EQ(toc.bytes.size(), 8u + 40 + 56 + 48);
    // Both files fit exactly: the second record's data ends at 100 + 28 = 128 and its staging data
    // at 5 + 10 = 15. The 99 is a leftover count that parsing must replace.
    QeTocSectionFile sections[] = {{kSyst, 128, 99}, {kTemp, 15, 0}};
    qetest::QeTestPool pool;
    QeBundleToc parsed(pool);
    ASSERT_EQ(parsed.parse(toc.bytes.data(), uint32_t(toc.bytes.size()), sections, 2, kTemp), QE_OK);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(sections[0].assetCount, 2u);
    EXPECT_EQ(parsed[0].assetId, 0x1122334455667788ull);
    EXPECT_EQ(parsed[0].typeId, qeFourCC("GVDB"));
    // Placement counts within a section, not within the table: the two "syst" records are 0 and 1
    // of 2, and the "vram" record does not add to them.
    EXPECT_EQ(parsed[0].placement.index, 0u);
    EXPECT_EQ(parsed[0].placement.count, 2u);
    EXPECT_EQ(parsed[1].placement.index, 1u);
    EXPECT_EQ(parsed[1].offset, 100u);
    EXPECT_EQ(parsed[1].alignment, 128u);
    EXPECT_EQ(parsed[1].tempSize, 10u);
    EXPECT_EQ(parsed[1].tempOffset, 5u);
    ASSERT_EQ(parsed[1].dependencyCount, 2u);
    EXPECT_EQ(parsed.dependenciesOf(parsed[1])[1], 7u);
    EXPECT_EQ(parsed[2].sectionId, qeFourCC("vram"));
    EXPECT_EQ(parsed[2].dependencyCount, 1u);
    // Removing the first dependency moves the 7 into its place. A second removal finds nothing,
    // returns false and leaves the count at 1.
    EXPECT_TRUE(parsed.removeDependency(parsed[1], 0x1122334455667788ull));
    EXPECT_FALSE(parsed.removeDependency(parsed[1], 0x1122334455667788ull));
    EXPECT_EQ(parsed[1].dependencyCount, 1u);
    EXPECT_EQ(parsed.dependenciesOf(parsed[1])[0], 7u);
}

// Tag and count alone make 8 bytes. With no records to check, no section files are needed, so a
// null array with a count of 0 is accepted.
TEST(QeBundleToc, AnEmptyTableIsValid)
{
    TocBytes toc(0);
    qetest::QeTestPool pool;
    QeBundleToc parsed(pool);
    EXPECT_EQ(parsed.parse(toc.bytes.data(), 8, nullptr, 0, kTemp), QE_OK);
    EXPECT_EQ(parsed.size(), 0u);
}

TEST(QeBundleToc, MalformedTablesAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    // Starts a table that announces one record and leaves it to the case to append that record,
    // damaged or followed by extra bytes.
    auto one = [](auto edit) {
        TocBytes t(1);
        edit(t);
        return t.bytes;
    };
    // A missing or different tag gives QE_EFTYPE, meaning this is not a table at all. Once the tag
    // matches, a fault in the rest gives QE_EINVAL.
    std::vector<Case> cases = {
        {"upper-case tag", TocBytes(0, "_TOC").bytes, QE_EFTYPE},
        {"no tag", {'_', 't'}, QE_EFTYPE},
        {"tag only", {'_', 't', 'o', 'c'}, QE_EINVAL},
        {"count without records", TocBytes(1).bytes, QE_EINVAL},
        {"huge count", TocBytes(0xFFFFFFFFu).bytes, QE_EINVAL},
        {"truncated record", one([](TocBytes& t) { t.record("syst", 1, 0, 0, 4, "GVDB", {}, 0, 0); t.bytes.pop_back(); }), QE_EINVAL},
        {"dependency count past the end",
         one([](TocBytes& t) {
             t.record("syst", 1, 0, 0, 4, "GVDB", {}, 0, 0);
             // The dependency count lies 28 bytes into the record, behind the 8 bytes of header.
             // Setting its low byte to 255 claims 255 * 8 = 2040 bytes of ids that are not there.
             t.bytes[8 + 28] = 0xFF;
         }),
         QE_EINVAL},
        {"data past its file", one([](TocBytes& t) { t.record("syst", 1, 0, 60, 8, "GVDB", {}, 0, 0); }), QE_EINVAL},
        {"offset wraps", one([](TocBytes& t) { t.record("syst", 1, 0, 0xFFFFFFF0u, 32, "GVDB", {}, 0, 0); }), QE_EINVAL},
        {"section without a file", one([](TocBytes& t) { t.record("snds", 1, 0, 0, 4, "SNDB", {}, 0, 0); }), QE_EINVAL},
        {"data in the temp section", one([](TocBytes& t) { t.record("temp", 1, 0, 0, 4, "GVDB", {}, 0, 0); }), QE_EINVAL},
        {"staging past the temp file", one([](TocBytes& t) { t.record("syst", 1, 0, 0, 4, "GVDB", {}, 8, 4); }), QE_EINVAL},
        {"bad alignment", one([](TocBytes& t) { t.record("syst", 1, 24, 0, 4, "GVDB", {}, 0, 0); }), QE_EINVAL},
        {"bytes after the records", one([](TocBytes& t) { t.record("syst", 1, 0, 0, 4, "GVDB", {}, 0, 0); t.u32(0); }), QE_EINVAL},
    };
    qetest::QeTestPool pool;
    for (const Case& c : cases) {
        // Sizes the range cases exceed: data at 60 + 8 = 68 passes 64, and staging at 4 + 8 = 12
        // passes 8. The wrapping offset matters because 0xFFFFFFF0 + 32 is 0x10 in 32 bits, which
        // would seem to fit.
        QeTocSectionFile sections[] = {{kSyst, 64, 0}, {kTemp, 8, 0}};
        QeBundleToc parsed(pool);
        EXPECT_EQ(parsed.parse(c.bytes.data(), uint32_t(c.bytes.size()), sections, 2, kTemp), c.expect) << c.what;
        // A refused table leaves no records behind, not even those read before the fault.
        EXPECT_EQ(parsed.size(), 0u) << c.what;
    }
}

// Spellings of one path have to give one id: letters become lower case, backslashes become
// slashes, and slashes at both ends are dropped however many there are. Null counts as the empty
// path.
TEST(QeBundlePath, NormalisesLikeTheLoader)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"/Tracks/Beach/", "tracks/beach"}, {"//a//", "a"}, {"Data\\Karts", "data/karts"},
                          {"", ""}, {nullptr, ""}};
    for (const Case& c : cases) {
        char out[QE_BUNDLE_PATH_SIZE];
        const uint32_t id = qeNormaliseBundlePath(c.in, out);
        EXPECT_STREQ(out, c.out);
        // The id is the djb2 hash of the normalised text, not of the input.
        EXPECT_EQ(id, qeHashDjb2(c.out, strlen(c.out)));
    }
    std::string longPath(400, 'x');
    char out[QE_BUNDLE_PATH_SIZE];
    qeNormaliseBundlePath(longPath.c_str(), out);
    // A longer path is cut to 259 characters plus the terminator instead of running over the
    // buffer.
    EXPECT_EQ(strlen(out), 259u);
}

namespace {

// Reads one document into the store, adding its pairs or, with add false, removing them. The
// stream reads the caller's text in place, so nothing may keep the reader beyond this call.
QEerrno readDeps(QeBundleDependencies& deps, const std::string& text, bool add, QeIAllocPool& pool)
{
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&stream, &pool, 768);
    return deps.read(reader, add);
}

std::vector<std::string> depsOf(QeBundleDependencies& deps, const char* bundle)
{
    char normal[QE_BUNDLE_PATH_SIZE];
    std::vector<std::string> out;
    // The callback is a plain function with a context pointer, so the lambda captures nothing and
    // the vector travels as the context. Order and duplicates are kept, which the tests rely on.
    deps.forEach(qeNormaliseBundlePath(bundle, normal), [](const char* p, void* c) {
        static_cast<std::vector<std::string>*>(c)->push_back(p);
    }, &out);
    return out;
}

} // namespace

TEST(QeBundleDependencies, AddAndRemoveDocuments)
{
    qetest::QeTestPool pool;
    QeBundleDependencies deps(pool);
    // The mixed-case element names and the note element between two dependencies are there to be
    // tolerated. The document holds three pairs: two for "tracks/beach" and one for "Karts".
    const std::string doc = "<BundleDependencies>\n"
                            "  <bundle name=\"tracks/beach\"><dependency name=\"/Common/\"/><note/>"
                            "<dependency name=\"karts\"/></bundle>\n"
                            "  <bundle name=\"Karts\"><dependency name=\"common\"/></bundle>\n"
                            "</BundleDependencies>";
    ASSERT_EQ(readDeps(deps, doc, true, pool), QE_OK);
    EXPECT_EQ(depsOf(deps, "tracks/beach"), (std::vector<std::string>{"common", "karts"}));
    EXPECT_EQ(depsOf(deps, "/karts/"), (std::vector<std::string>{"common"})); // names match after normalising
    char normal[QE_BUNDLE_PATH_SIZE];
    // The ids are plain numbers, so the text buffer can be reused for the next path.
    const uint32_t karts = qeNormaliseBundlePath("karts", normal);
    const uint32_t beach = qeNormaliseBundlePath("tracks/beach", normal);
    EXPECT_TRUE(deps.dependsOn(beach, karts));
    std::vector<uint32_t> dependants;
    deps.forEachDependant(qeNormaliseBundlePath("common", normal),
                          [](uint32_t id, void* c) { static_cast<std::vector<uint32_t>*>(c)->push_back(id); }, &dependants);
    // Looked up the other way round, "common" is needed by both "tracks/beach" and "karts".
    EXPECT_EQ(dependants.size(), 2u);

    ASSERT_EQ(readDeps(deps, "<bundledependencies><bundle name=\"other\"><dependency name=\"x\"/></bundle></bundledependencies>",
                       false, pool),
              QE_OK); // removing what was never added removes nothing
    EXPECT_EQ(deps.size(), 3u);
    // The same document read for removal takes out exactly the three pairs it added.
    ASSERT_EQ(readDeps(deps, doc, false, pool), QE_OK);
    EXPECT_EQ(deps.size(), 0u);
}

// Two packages add dependencies to one bundle; taking one package's document away leaves the
// other package's entries, whatever their order.
TEST(QeBundleDependencies, RemovingADocumentTakesItsOwnEntries)
{
    qetest::QeTestPool pool;
    QeBundleDependencies deps(pool);
    const std::string base = "<bundledependencies><bundle name=\"track\"><dependency name=\"common\"/>"
                             "</bundle></bundledependencies>";
    const std::string extra = "<bundledependencies><bundle name=\"track\"><dependency name=\"extra\"/>"
                              "<dependency name=\"common\"/></bundle></bundledependencies>";
    ASSERT_EQ(readDeps(deps, base, true, pool), QE_OK);
    ASSERT_EQ(readDeps(deps, extra, true, pool), QE_OK);
    // "common" is listed twice because equal pairs from two documents are not merged. That is what
    // lets one document go without taking the other's pair.
    EXPECT_EQ(depsOf(deps, "track"), (std::vector<std::string>{"common", "extra", "common"}));
    ASSERT_EQ(readDeps(deps, "<bundledependencies><bundle name=\"track\"><dependency name=\"extra\"/>"
                             "</bundle></bundledependencies>",
                       false, pool),
              QE_OK);
    // Taking out the middle entry keeps the order of the others.
    EXPECT_EQ(depsOf(deps, "track"), (std::vector<std::string>{"common", "common"}));
    ASSERT_EQ(readDeps(deps, "<bundledependencies><bundle name=\"track\"><dependency name=\"missing\"/>"
                             "</bundle></bundledependencies>",
                       false, pool),
              QE_OK); // a pair that is not there removes nothing
    EXPECT_EQ(deps.size(), 2u);
    // One "common" in the document removes one of the two entries, not both.
    ASSERT_EQ(readDeps(deps, base, false, pool), QE_OK);
    EXPECT_EQ(depsOf(deps, "track"), (std::vector<std::string>{"common"}));
}

TEST(QeBundleDependencies, MalformedDocuments)
{
    struct Case {
        const char* doc;
        QEerrno expect;
        uint32_t entries; // kept
    };
    // Pairs are stored while the document is read, so those before an error stay. With the
    // unexpected group element, the pair of "a" and "b" is already in and the result is an error
    // with 1 entry; a missing name fails before its pair is stored.
    const Case cases[] = {
        {"", QE_OK, 0}, // nothing readable: no change
        {"<bundledependencies/>", QE_OK, 0},
        {"<dependencies><bundle name=\"a\"/></dependencies>", QE_EILSEQ, 0},
        {"<bundledependencies><bundle name=\"a\"><dependency name=\"b\"/></bundle><group/></bundledependencies>",
         QE_EILSEQ, 1},
        {"<bundledependencies><bundle><dependency name=\"b\"/></bundle></bundledependencies>", QE_EILSEQ, 0},
        {"<bundledependencies><bundle name=\"a\"><dependency/></bundle></bundledependencies>", QE_EILSEQ, 0},
        {"<bundledependencies><bundle name=\"a\"><dependency name=\"b\"/></bundle>", QE_EILSEQ, 1},
    };
    for (const Case& c : cases) {
        // A new store for each document, so that the expected number of entries starts from zero.
        qetest::QeTestPool pool;
        QeBundleDependencies deps(pool);
        EXPECT_EQ(readDeps(deps, c.doc, true, pool), c.expect) << c.doc;
        EXPECT_EQ(deps.size(), c.entries) << c.doc;
    }
}
