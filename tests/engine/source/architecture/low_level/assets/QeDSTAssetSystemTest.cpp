/*
 * Exercises the table that finds assets by 64-bit id, along with the hashing that makes the ids,
 * the registry of factories by type and the optional table of readable names. An id is the start
 * of the MD5 digest of a name or uri, and the same id leads to the asset and to its debug name. A
 * system must be initialised before use; names come later, from an XML document read through a
 * stream, and are accepted once. The fixture gives a test a fresh system over its own pool, while
 * tests that need tight memory, threads or storage build their own.
 */
#include "architecture/low_level/assets/QeDSTAssetSystem.h"

#include "QeAssetTestSupport.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

class AssetSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(system.initialise(64), QE_OK); }

    // Loads a names document from text.
    QEerrno loadNames(const std::string& text)
    {
        // The text may be a temporary that is gone by the time a test asks for a name, so the
        // system has to keep its own copies of the names.
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &pool, 768);
        return system.loadAssetNames(reader);
    }

    // Declared before the system, so that it is destroyed after it and the system can still give
    // memory back.
    qetest::QeTestPool pool;
    QeDSTAssetSystem system{pool};
};

} // namespace

TEST(QeAssetId, IsTheFirstEightDigestBytesBigEndian)
{
    // MD5("vertex_shader") = d518a62c8c7391ec...; MD5("pixel_shader") = c06071f3aaa47b68...
    EXPECT_EQ(qeMd5Hash64("vertex_shader"), 0xd518a62c8c7391ecull);
    EXPECT_EQ(qeMd5Hash64("pixel_shader"), 0xc06071f3aaa47b68ull);
    QeMd5Context context;
    const char* uri = "iaid://ixo_package/particles/default.ppk";
    qeMd5Init(&context);
    qeMd5Update(&context, uri, strlen(uri));
    qeMd5Final(&context);
    // Rebuilds the id by hand. Each step moves the earlier bytes up by eight bits, so the first
    // digest byte ends on top: d5 and then 18 give 0xd518.
    uint64_t expected = 0;
    for (int i = 0; i < 8; ++i)
        expected = expected << 8 | context.digest[i];
    EXPECT_EQ(qeMd5Hash64(uri), expected);
    EXPECT_EQ(qeMd5Hash64(nullptr), 0u);
    // Exactly enough room: "0x", sixteen digits and the terminator. Small ids are padded with
    // zeros to the full width, as 5 shows.
    char text[19];
    qeFormatAssetId(0xd518a62c8c7391ecull, text, sizeof(text));
    EXPECT_STREQ(text, "0xd518a62c8c7391ec");
    qeFormatAssetId(5, text, sizeof(text));
    EXPECT_STREQ(text, "0x0000000000000005");
}

TEST(QeDSTAsset, CountAndStateChangeAtomicallyAndReleaseDestroysNothing)
{
    char bytes[4] = {1, 2, 3, 4};
    QeDSTDataBufferAsset asset(QeDataBlock{bytes, 4});
    EXPECT_EQ(asset.getTypeInfo(), &QeDSTDataBufferAsset::typeInfo);
    EXPECT_TRUE(asset.getTypeInfo()->isA(&QeDSTAsset::typeInfo));
    EXPECT_STREQ(QeDSTAsset::typeInfo.getShortName(), "DSTAsset");
    EXPECT_STREQ(QeDSTDataBufferAsset::typeInfo.getShortName(), "DSTDataBufAsset");
    EXPECT_EQ(asset.getRefCount(), 0u);
    EXPECT_EQ(asset.getState(), uint32_t(QE_ASSET_READY));
    EXPECT_EQ(asset.addRef(), 1u);
    EXPECT_EQ(asset.release(), 0u); // still alive: the factory destroys assets
    // The asset refers to the caller's block and does not copy it, so the block must outlive the
    // asset.
    EXPECT_EQ(asset.getData(), bytes);
    EXPECT_EQ(asset.getSize(), 4u);
    EXPECT_EQ(asset.setState(0x301), 0u); // only the low byte is kept
    EXPECT_EQ(asset.getState(), 1u);
}

TEST_F(AssetSystemTest, FindReturnsTheEnteredAssetAndMissingIdsFailWith2)
{
    QeDSTDataBufferAsset asset(QeDataBlock{nullptr, 0});
    const uint64_t id = qeMd5Hash64("iaid://ixo_package/values/kart_defaults.gvdb");
    // The asset lives on the test's stack and the table only points to it, so it must stay alive
    // while it is entered.
    ASSERT_EQ(system.addAsset(id, qeFourCC("GVDB"), &asset, nullptr), QE_OK);
    EXPECT_EQ(system.findAsset(id), &asset);
    EXPECT_TRUE(system.hasAsset(id));

    // Opened right before the look-up that fails, so the code it holds comes from that call.
    QeErrnoScope scope;
    EXPECT_EQ(system.findAsset(id + 1), nullptr);
    EXPECT_EQ(scope.code, QE_ENOENT);
    EXPECT_FALSE(system.hasAsset(id + 1));
    EXPECT_STREQ(system.assetName(id + 1), "unknown");

    EXPECT_EQ(system.addAsset(id, qeFourCC("GVDB"), &asset, nullptr), QE_EFAULT); // duplicate
    QeAssetEntry entry{};
    // Taking removes the entry and hands its contents to the caller. That is why a second take and
    // a later find both come back empty.
    ASSERT_TRUE(system.takeAsset(id, &entry));
    EXPECT_EQ(entry.asset, &asset);
    EXPECT_EQ(entry.typeId, qeFourCC("GVDB"));
    EXPECT_FALSE(system.takeAsset(id, &entry));
    EXPECT_EQ(system.findAsset(id), nullptr);
}

// The entry is accepted, but taking it answers false. A false from takeAsset can therefore mean an
// absent id or an entry without an asset.
TEST_F(AssetSystemTest, NullAssetEntriesCannotBeTaken)
{
    ASSERT_EQ(system.addAsset(7, 1, nullptr, nullptr), QE_OK);
    QeAssetEntry entry{};
    EXPECT_FALSE(system.takeAsset(7, &entry));
}

TEST_F(AssetSystemTest, FactoryRegistry)
{
    qetest::RecordingFactory first(&pool), second(&pool);
    const uint32_t gvdb = qeFourCC("GVDB");
    EXPECT_EQ(system.registerFactory(nullptr, gvdb), QE_EINVAL);
    ASSERT_EQ(system.registerFactory(&first, gvdb), QE_OK);
    EXPECT_EQ(system.registerFactory(&second, gvdb), QE_EALREADY);
    EXPECT_EQ(system.findFactory(gvdb), &first); // the first stays
    EXPECT_EQ(system.findFactory(qeFourCC("KXML")), nullptr);

    // The failure codes differ by cause: a null factory gives QE_EFAULT here but QE_EINVAL when
    // registering, and a factory that has no entry gives QE_ESRCH.
    EXPECT_EQ(system.unregisterFactory(nullptr), QE_EFAULT);
    EXPECT_EQ(system.unregisterFactory(&second), QE_ESRCH);
    {
        QeErrnoScope scope;
        // The returned code and the recorded one differ on purpose in this check: the call returns
        // QE_ENOENT while the scope sees QE_ESRCH.
        EXPECT_EQ(system.unregisterFactoryType(qeFourCC("KXML")), QE_ENOENT);
        EXPECT_EQ(scope.code, QE_ESRCH);
    }
    // One factory may serve several types; unregistering it removes one entry at a time.
    ASSERT_EQ(system.registerFactory(&first, qeFourCC("KXML")), QE_OK);
    // "first" now serves GVDB and KXML, so two calls succeed and the third finds no entry left.
    EXPECT_EQ(system.unregisterFactory(&first), QE_OK);
    EXPECT_EQ(system.unregisterFactory(&first), QE_OK);
    EXPECT_EQ(system.unregisterFactory(&first), QE_ESRCH);
    // With the earlier entry removed the type is free again, so the factory refused above is now
    // accepted.
    ASSERT_EQ(system.registerFactory(&second, gvdb), QE_OK);
    EXPECT_EQ(system.unregisterFactoryType(gvdb), QE_OK);
    EXPECT_EQ(system.findFactory(gvdb), nullptr);
}

// Even the built-in names are not available until a names document has been loaded.
TEST_F(AssetSystemTest, NamesAreUnknownWithoutTheNamesTable)
{
    EXPECT_FALSE(system.hasAssetNames());
    EXPECT_STREQ(system.assetName(qeMd5Hash64("vertex_shader")), "unknown");
}

TEST_F(AssetSystemTest, BuiltInNamesAndDocumentNames)
{
    // The entries cover the accepted forms: hexadecimal and decimal guids, attributes in either
    // order, a tag in capitals and a comment between entries. 0x10 is 16, so "listed twice"
    // repeats the id of "hex".
    ASSERT_EQ(loadNames("<assetnames>\n"
                        "  <asset guid=\"0x0000000000000010\" name=\"hex\"/>\n"
                        "  <!-- a comment -->\n"
                        "  <asset guid=\"17\" name=\"decimal\"/>\n"
                        "  <ASSET name=\"named first\" guid=\"18\"/>\n"
                        "  <asset guid=\"16\" name=\"listed twice\"/>\n"
                        "  <asset guid=\"0xd518a62c8c7391ec\" name=\"not a shader\"/>\n"
                        "  <asset guid=\"19\" name=\"\"/>\n"
                        "</assetnames>\n"),
              QE_OK);
    EXPECT_STREQ(system.assetName(16), "hex"); // the first listing wins
    EXPECT_STREQ(system.assetName(17), "decimal");
    EXPECT_STREQ(system.assetName(18), "named first");
    EXPECT_STREQ(system.assetName(19), "unknown"); // an empty name
    // The document lists this id as "not a shader", but the built-in name takes precedence.
    EXPECT_STREQ(system.assetName(qeMd5Hash64("vertex_shader")), "vertex_shader");
    EXPECT_STREQ(system.assetName(qeMd5Hash64("pixel_shader")), "pixel_shader");
    for (const char* builtIn : {"vfx_vb0", "vfx_ib0", "vfx_vb4", "vfx_ib4"})
        EXPECT_STREQ(system.assetName(qeMd5Hash64(builtIn)), builtIn);
    // Checks the upper end of the built-in range: vfx_vb4 is known, vfx_vb5 is not.
    EXPECT_STREQ(system.assetName(qeMd5Hash64("vfx_vb5")), "unknown");

    EXPECT_EQ(loadNames("<assetnames/>"), QE_EALREADY);
    EXPECT_STREQ(system.assetName(17), "decimal"); // the first table stays
}

TEST_F(AssetSystemTest, MalformedNamesDocumentsFailAndKeepWhatWasRead)
{
    struct Case {
        const char* doc;
        QEerrno expect;
        // The id whose name must still be "a" after the load, even when a later part of the
        // document made it fail.
        uint64_t keptId; // 0: none to check
    };
    // A wrong root, a foreign element, an unreadable guid or broken XML gives QE_EILSEQ, and an
    // absent attribute gives QE_ENOMSG. Root names match in either case. In the row with <group/>,
    // id 1 was read before the failure and keeps its name.
    const Case cases[] = {
        {"<names><asset guid=\"1\" name=\"a\"/></names>", QE_EILSEQ, 0},
        {"<AssetNames><asset guid=\"1\" name=\"a\"/></AssetNames>", QE_OK, 1},
        {"<assetnames><asset guid=\"1\" name=\"a\"/><group/><asset guid=\"2\" name=\"b\"/></assetnames>", QE_EILSEQ, 1},
        {"<assetnames><asset guid=\"1\" name=\"a\"/><asset guid=\"x1\" name=\"b\"/></assetnames>", QE_EILSEQ, 1},
        {"<assetnames><asset guid=\"\" name=\"b\"/></assetnames>", QE_EILSEQ, 0},
        {"<assetnames><asset guid=\"0x\" name=\"b\"/></assetnames>", QE_EILSEQ, 0},
        {"<assetnames><asset guid=\"1\" name=\"a\"/><asset name=\"b\"/></assetnames>", QE_ENOMSG, 1},
        {"<assetnames><asset guid=\"1\"/></assetnames>", QE_ENOMSG, 0},
        {"<assetnames><asset guid=\"1\" name=\"a\"></assetnames>", QE_EILSEQ, 0},
        {"<assetnames><asset guid=\"1\" name=\"a\"/>", QE_EILSEQ, 0},
        {"", QE_EILSEQ, 0},
        {"not xml at all", QE_EILSEQ, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a system of its own, since one that already has its names answers
        // QE_EALREADY to another document.
        qetest::QeTestPool casePool;
        QeDSTAssetSystem names(casePool);
        ASSERT_EQ(names.initialise(8), QE_OK);
        std::string text = c.doc;
        QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        QeXmlReader reader(&stream, &casePool, 768);
        EXPECT_EQ(names.loadAssetNames(reader), c.expect) << c.doc;
        if (c.keptId != 0) {
            EXPECT_STREQ(names.assetName(c.keptId), "a") << c.doc;
        }
        // The built-in names do not depend on the document: they are there even after an empty
        // text.
        EXPECT_STREQ(names.assetName(qeMd5Hash64("vertex_shader")), "vertex_shader") << c.doc;
    }
}

TEST_F(AssetSystemTest, OutOfMemoryIsReported)
{
    qetest::QeTestPool tight;
    QeDSTAssetSystem small(tight);
    tight.failAfter(1);
    EXPECT_EQ(small.initialise(64), QE_ENOMEM);
    tight.failAfter(-1);
    // The same object is initialised again after the failure, so a failed initialise must leave it
    // fit for another try.
    EXPECT_EQ(small.initialise(64), QE_OK);
    tight.failAfter(0);
    std::string text = "<assetnames/>";
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&stream, &tight, 768);
    EXPECT_EQ(small.loadAssetNames(reader), QE_ENOMEM);
    // Unlike a malformed document, running out of memory leaves no names at all, not even the
    // built-in ones.
    EXPECT_STREQ(small.assetName(qeMd5Hash64("vertex_shader")), "unknown");
}

// The project's own names file: every guid is the id of its name.
TEST(QeAssetNamesFile, EveryGuidIsTheIdOfItsName)
{
    const std::string text = qetest::readFile(qetest::sourcePath("data/system/asset_names.xml"));
    ASSERT_FALSE(text.empty());
    qetest::QeTestPool pool;
    QeDSTAssetSystem system(pool);
    ASSERT_EQ(system.initialise(8), QE_OK);
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&stream, &pool, 768);
    ASSERT_EQ(system.loadAssetNames(reader), QE_OK);
    // Matches only guids of sixteen lowercase hexadecimal digits followed by a name that is not
    // empty. Entries written in another form are passed over by this check.
    std::regex entry("<asset guid=\"0x([0-9a-f]{16})\" name=\"([^\"]+)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        const uint64_t guid = std::stoull((*it)[1].str(), nullptr, 16);
        const std::string name = (*it)[2].str();
        EXPECT_EQ(guid, qeMd5Hash64(name.c_str())) << name;
        // Also catches an id listed under two names: the table keeps the first, so the second
        // would not match.
        EXPECT_EQ(system.assetName(guid), name);
        ++count;
    }
    // Without this the test would pass if the pattern matched nothing, because the loop would
    // never run.
    EXPECT_GT(count, 0);
}

// Readers on several threads while a writer enters and takes assets: every lookup sees either
// nothing or the right asset, never a torn entry.
TEST(QeDSTAssetSystemThreads, LookupsRunBesideWrites)
{
    qetest::QeTestPool pool;
    QeDSTAssetSystem system(pool);
    ASSERT_EQ(system.initialise(512), QE_OK);
    std::vector<std::unique_ptr<QeDSTDataBufferAsset>> assets;
    // The size doubles as a label: the asset under id 1000 + i has size i, so a reader that asks
    // for 1007 must get an asset of size 7. The data pointer is null and is not read.
    for (uint32_t i = 0; i < 256; ++i)
        assets.emplace_back(new QeDSTDataBufferAsset(QeDataBlock{nullptr, i}));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (uint32_t i = 0; i < 256; ++i) {
                    // The writer may take the entry right after this look-up. The pointer can
                    // still be read, because taking does not destroy the asset and the vector owns
                    // it through all rounds.
                    QeDSTAsset* a = system.findAsset(1000 + i);
                    if (a != nullptr && static_cast<QeDSTDataBufferAsset*>(a)->getSize() != i)
                        ++wrong;
                }
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(system.addAsset(1000 + i, 1, assets[i].get(), nullptr), QE_OK);
        QeAssetEntry entry;
        // Empties the table before the next round, which enters the same ids again and would
        // otherwise be refused as duplicates.
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_TRUE(system.takeAsset(1000 + i, &entry));
    }
    // Must come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(system.getAssetCount(), 0u);
}

// The storage set-up reads the names file through the storage manager only when names are used;
// a missing file leaves them off without failing.
TEST(QeDSTAssetSystemSetUp, ReadsTheNamesFileThroughStorage)
{
    qetest::QeTestPool pool;
    QeStorageManager storage(&pool, false);
    QeRamDiscMountDesc ramDisc(&pool);
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(storage.mount("/", ramDisc, true, false, &mount), QE_OK);
    std::string text = "<assetnames><asset guid=\"5\" name=\"five\"/></assetnames>";
    QeStorageRequestRef write =
        storage.requestWrite("/system/asset_names.xml", {text.data(), uint32_t(text.size())}, uint32_t(text.size()), 2, true);
    // The file has to be complete before a system reads it, and the text must stay alive until the
    // write has finished.
    ASSERT_EQ(write->wait(QE_WAIT_INFINITE), QE_OK);

    struct Case {
        bool useNames;
        const char* path;
        const char* nameOf5;
    };
    // The first case has a readable file but names switched off, and the last asks for names from
    // a file that does not exist. Both leave id 5 unknown, and set-up succeeds in all three.
    const Case cases[] = {{false, "/system/asset_names.xml", "unknown"},
                          {true, "/system/asset_names.xml", "five"},
                          {true, "/system/missing.xml", "unknown"}};
    for (const Case& c : cases) {
        QeDSTAssetSystem system(pool);
        QeAssetSystemDesc desc = qeAssetSystemDescDefaults();
        // The defaults are checked before the test puts its own values over them.
        EXPECT_EQ(desc.initialAssetMapCapacity, 10240u);
        EXPECT_FALSE(desc.useDebugAssetNames);
        desc.initialAssetMapCapacity = 16;
        desc.useDebugAssetNames = c.useNames;
        desc.assetNamesPath = c.path;
        EXPECT_EQ(system.setUp(desc, &storage), QE_OK) << c.path;
        EXPECT_STREQ(system.assetName(5), c.nameOf5) << c.path;
    }
}
