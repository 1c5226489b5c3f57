/*
 * Exercises the bundle loader end to end, from a request through storage reads and section
 * messages to created assets. Tests describe assets as AssetSpec values, bundleFiles lays them out
 * as a folder, writeBundle stores it on the test disc, and pump alternates loader passes with
 * section updates until the request has an answer. The fixture shares one loader, section and
 * asset system within a test, so checks made after a failure also show what that failure left
 * behind. Further tests run the bundle builder tool and feed its output to the same loader, and
 * derived fixtures shrink the section ring or the staging heap.
 */
#include "architecture/low_level/assets/QeBundleLoader.h"

#include "QeAssetTestSupport.h"
#include "QeBundleDisc.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// One record of a table of contents together with the bytes it refers to. The type and section
// strings must have at least four characters, because bundleFiles copies exactly four from each.
struct AssetSpec {
    std::string uri;
    const char* type;
    const char* section;
    std::string data; // permanent data; empty: none
    std::string temp; // staging data; empty: none
    std::vector<std::string> deps;
    uint32_t alignment = 16;
};

// Tables store assets and their dependencies only as this hash of the URI, so both sides must
// spell the URI identically.
uint64_t idOf(const std::string& uri)
{
    return qeMd5Hash64(uri.c_str());
}

// Writes the lowest byte first whatever the host's byte order: 16 becomes the bytes 10 00 00 00.
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint8_t(v >> (8 * i))));
}

// The files of a bundle folder, the way the bundle builder lays them out.
std::map<std::string, std::string> bundleFiles(const std::vector<AssetSpec>& assets)
{
    std::map<std::string, std::string> files;
    std::string toc = "_toc";
    put32(toc, uint32_t(assets.size()));
    std::string temp;
    for (const AssetSpec& a : assets) {
        // Looking the name up creates the section file on first use. References into a std::map
        // stay valid while other entries are added, so this one can be used for the rest of the
        // record.
        std::string& section = files[std::string(a.section) + ".bundle"];
        // Data is packed without padding; the alignment is only recorded. For threeAssets, a gets
        // offset 0 and size 4, b gets offset 4 and size 8, and c, which has no data, gets 0 and 0.
        const uint32_t offset = uint32_t(section.size());
        section += a.data;
        toc.append(a.section, 4);
        const uint64_t id = idOf(a.uri);
        put32(toc, uint32_t(id));
        put32(toc, uint32_t(id >> 32));
        put32(toc, a.alignment);
        put32(toc, a.data.empty() ? 0 : offset);
        put32(toc, uint32_t(a.data.size()));
        toc.append(a.type, 4);
        // The dependency count comes ahead of the ids because records vary in length: 40 bytes
        // plus 8 for each dependency. threeAssets gives 48 + 40 + 48, and with the 8 byte header a
        // table of 144 bytes.
        put32(toc, uint32_t(a.deps.size()));
        for (const std::string& d : a.deps) {
            put32(toc, uint32_t(idOf(d)));
            put32(toc, uint32_t(idOf(d) >> 32));
        }
        put32(toc, uint32_t(a.temp.size()));
        put32(toc, a.temp.empty() ? 0 : uint32_t(temp.size()));
        temp += a.temp;
    }
    // A section whose assets all lack data would leave an empty file, which the loader refuses
    // with QE_EPERM, so such entries are removed. erase returns the next iterator, which keeps the
    // loop valid.
    for (auto it = files.begin(); it != files.end();)
        it = it->second.empty() ? files.erase(it) : std::next(it);
    files["_toc.bundle"] = toc;
    // The loader fails a bundle with assets when temp.bundle is absent, so the file is written
    // even without staging data, with a single zero byte to keep it from being empty.
    if (!assets.empty())
        files["temp.bundle"] = temp.empty() ? std::string(1, '\0') : temp;
    return files;
}

const uint32_t kGvdb = qeFourCC("GVDB");

// Holds a complete loader setup with no thread of its own for the loader or the section: neither
// advances unless a test calls pump, settle or runPass. That makes states between two passes
// observable.
class LoaderTest : public ::testing::Test {
protected:
    // SetUp calls this rather than the constructor, so an override in a derived fixture takes
    // effect.
    virtual uint32_t ringBytes() const { return 131072; }
    void SetUp() override
    {
        section.reset(new QeBundleSection(&pool, "syst", "systBundleSectionQueue", &allocator, &assets, ringBytes(), qetest::kAmpleBudgetMs));
        qetest::BundleDiscDesc desc(&pool, &disc);
        QeStorageMount* mount = nullptr;
        // The mount comes first because writeFile goes through it, and the dependency document
        // must be on the disc before loader.initialise reads it. Factories for both asset types
        // are registered before a test can request a load.
        ASSERT_EQ(storage.mount("/", desc, true, false, &mount), QE_OK);
        ASSERT_EQ(assets.initialise(256), QE_OK);
        ASSERT_EQ(assets.registerFactory(&factory, kGvdb), QE_OK);
        ASSERT_EQ(assets.registerFactory(&factory, qeFourCC("KXML")), QE_OK);
        // "Tracks/Cliff/" and "/ROCKS" are spelled with capitals and stray slashes on purpose: a
        // later test loads them as "tracks/cliff" and "rocks". No test writes a bundle called
        // "missing".
        writeFile("system/bundle_dependencies.xml",
                  "<bundledependencies>"
                  "<bundle name=\"tracks/beach\"><dependency name=\"common\"/></bundle>"
                  "<bundle name=\"broken_user\"><dependency name=\"missing\"/></bundle>"
                  "<bundle name=\"Tracks/Cliff/\"><dependency name=\"/ROCKS\"/></bundle>"
                  "</bundledependencies>");
        ASSERT_EQ(loader.initialise("system/bundle_dependencies.xml"), QE_OK);
        ASSERT_EQ(loader.addSection(section.get()), QE_OK);
    }
    // Loaded bundles are unloaded, so their assets and blocks go back before the section does.
    void TearDown() override
    {
        // Dependants are listed ahead of what they need, as with "tracks/beach" and "common". The
        // inner loop repeats because one unload drops just one load reference. A test that loads a
        // path outside this list has to unload it itself.
        for (const char* path : {"tracks/beach", "common", "again", "core", "empty", "broken_user", "tracks/cliff"}) {
            while (loader.isLoaded(path))
                pump(loader.requestUnload(path));
        }
        // The loader was given a raw pointer, so it has to let go of the section before the
        // section is destroyed.
        loader.removeSection(section.get());
        section.reset();
    }

    void writeFile(const std::string& path, const std::string& content)
    {
        // The request points straight into content, which must stay alive until the wait returns.
        QeStorageRequestRef w = storage.requestWrite(("/" + path).c_str(), {const_cast<char*>(content.data()), uint32_t(content.size())},
                                                     uint32_t(content.size()), 2, true);
        ASSERT_EQ(w->wait(QE_WAIT_INFINITE), QE_OK) << path;
    }
    void writeBundle(const std::string& path, const std::map<std::string, std::string>& files)
    {
        for (const auto& f : files)
            writeFile("bundles/" + path + "/" + f.first, f.second);
    }
    // Runs the loader and the section until the request completes (bounded, not timed).
    QEerrno pump(const QeBundleRequestRef& request)
    {
        // Each round lets the loader advance and then lets the section handle what it was sent. A
        // request that never finishes is returned as QE_EINPROGRESS after 2000 rounds, which fails
        // the caller's check instead of hanging the run.
        for (int i = 0; i < 2000 && request->status() == QE_EINPROGRESS; ++i) {
            loader.runPass(nullptr, 0);
            section->update();
        }
        return request->status();
    }
    // Runs a fixed 20 rounds for work that no request reports on, such as giving back objects
    // after a load has already failed.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            loader.runPass(nullptr, 0);
            section->update();
        }
    }
    // Normalises the path first, so "/Core/" and "core" lead to the same id.
    static uint32_t bundleId(const char* path)
    {
        char normal[QE_BUNDLE_PATH_SIZE];
        return qeNormaliseBundlePath(path, normal);
    }
    size_t readsOf(const std::string& part)
    {
        size_t n = 0;
        for (const std::string& r : disc.reads)
            n += r.find(part) != std::string::npos;
        return n;
    }

    // Members are destroyed in reverse order. The loader goes first and the pool, heap and storage
    // it points to go later, so keep the loader below them.
    qetest::DirectoryScope directory;
    qetest::QeTestPool pool;
    // Static because stagingHeap is built with the fixture object, before SetUp runs; a derived
    // suite has to change the size before that.
    static uint32_t stagingBytes;
    qetest::QeTestHeap stagingHeap{"IXO_DST_ASSET_TEMP_BUNDLE", stagingBytes};
    qetest::BundleDiscFiles disc;
    QeStorageManager storage{&pool, false};
    QeDSTAssetSystem assets{pool};
    qetest::RecordingFactory factory{&pool};
    QePoolAssetAllocator allocator{&pool, 128};
    std::unique_ptr<QeBundleSection> section;
    QeBundleLoader loader{"bundleLoader", &stagingHeap, &pool, &pool, &storage, true, "bundles/"};
};

uint32_t LoaderTest::stagingBytes = 8u << 20;

// The links run c to a to b, so the only valid creation order is b, a, c, which differs from the
// order in the table. c has staging data but no permanent data.
std::vector<AssetSpec> threeAssets()
{
    return {
        {"iaid://ixo_package/a.bin", "GVDB", "syst", "AAAA", "ta", {"iaid://ixo_package/b.bin"}},
        {"iaid://ixo_package/b.bin", "GVDB", "syst", "BBBBBBBB", "", {}},
        {"iaid://ixo_package/c.bin", "KXML", "syst", "", "tc", {"iaid://ixo_package/a.bin"}},
    };
}

} // namespace

TEST_F(LoaderTest, LoadsABundleAndCreatesItsAssetsInDependencyOrder)
{
    writeBundle("core", bundleFiles(threeAssets()));
    writeFile("bundles/core/readme.txt", ""); // not a section file: ignored, even when empty
    // The request uses another spelling than the folder on purpose; every later check uses "core".
    QeBundleRequestRef r = loader.requestLoad("/Core/");
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_TRUE(loader.isLoaded("core"));
    EXPECT_EQ(loader.getBundleState(bundleId("core")), 3);
    const std::vector<uint64_t> order = {idOf("iaid://ixo_package/b.bin"), idOf("iaid://ixo_package/a.bin"),
                                         idOf("iaid://ixo_package/c.bin")};
    EXPECT_EQ(factory.created, order);
    auto* a = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(idOf("iaid://ixo_package/a.bin")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(a->getData()), a->getSize()), "AAAA");
    auto* b = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(idOf("iaid://ixo_package/b.bin")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(b->getData()), b->getSize()), "BBBBBBBB");
    // Only assets with data count towards placement, so c is left out and the count is 2 although
    // the bundle holds three assets.
    EXPECT_EQ(factory.placements[0].index, 1u); // b is the second asset with data in "syst"
    EXPECT_EQ(factory.placements[0].count, 2u);
    auto* c = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(idOf("iaid://ixo_package/c.bin")));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getData(), nullptr);

    // A request for a loaded bundle completes at once and adds a load reference.
    QeBundleRequestRef again = loader.requestLoad("core");
    // A single pass without a section update is enough, since nothing has to be read or created.
    loader.runPass(nullptr, 0);
    EXPECT_EQ(again->status(), QE_OK);
    EXPECT_EQ(again->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_EQ(loader.getLoadReferences(bundleId("core")), 2u);

    // Two unloads: the first only drops a reference, the second unplugs every asset.
    QeBundleRequestRef u1 = loader.requestUnload("core");
    ASSERT_EQ(pump(u1), QE_OK);
    EXPECT_TRUE(loader.isLoaded("core"));
    QeBundleRequestRef u2 = loader.requestUnload("core");
    ASSERT_EQ(pump(u2), QE_OK);
    EXPECT_EQ(u2->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_FALSE(loader.isLoaded("core"));
    EXPECT_EQ(assets.getAssetCount(), 0u);
    EXPECT_EQ(factory.destroyed.size(), 3u);
    // With no references left, a further unload is answered with an error and its own outcome.
    QeBundleRequestRef u3 = loader.requestUnload("core");
    ASSERT_EQ(pump(u3), QE_ENOENT);
    EXPECT_EQ(u3->getOutcome(), uint32_t(QE_BUNDLE_UNLOAD_NOT_LOADED));
}

TEST_F(LoaderTest, TwoRequestsForANewBundleHoldTwoReferences)
{
    writeBundle("core", bundleFiles(threeAssets()));
    // Both requests are queued before the first pass, so the second one meets a bundle that is not
    // loaded yet. It must still count as its own reference, which takes its own unload to release.
    QeBundleRequestRef first = loader.requestLoad("core");
    QeBundleRequestRef second = loader.requestLoad("core");
    ASSERT_EQ(pump(first), QE_OK);
    ASSERT_EQ(pump(second), QE_OK);
    EXPECT_EQ(loader.getLoadReferences(bundleId("core")), 2u);
}

TEST_F(LoaderTest, AnEmptyTableLoadsAfterReadingOnlyItself)
{
    writeBundle("empty", bundleFiles({}));
    QeBundleRequestRef r = loader.requestLoad("empty");
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    // Comparing the whole list shows both that the table was read once and that nothing else was
    // touched.
    EXPECT_EQ(disc.reads, std::vector<std::string>{"bundles/empty/_toc.bundle"});
}

TEST_F(LoaderTest, ABundleOfSharedAssetsReadsNoSectionFile)
{
    writeBundle("core", bundleFiles(threeAssets()));
    ASSERT_EQ(pump(loader.requestLoad("core")), QE_OK);
    auto shared = threeAssets();
    // Removing c leaves a and b, which "core" has already created, so the second table names
    // nothing new.
    shared.erase(shared.begin() + 2);
    writeBundle("again", bundleFiles(shared));
    // Clears the reads made for "core", so the comparison below sees only those for "again".
    disc.reads.clear();
    QeBundleRequestRef r = loader.requestLoad("again");
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_EQ(disc.reads, std::vector<std::string>{"bundles/again/_toc.bundle"});
    EXPECT_EQ(factory.created.size(), 3u); // nothing created twice
    // Unloading the first bundle keeps the shared assets for the second.
    ASSERT_EQ(pump(loader.requestUnload("core")), QE_OK);
    EXPECT_NE(assets.findAsset(idOf("iaid://ixo_package/a.bin")), nullptr);
    EXPECT_EQ(assets.findAsset(idOf("iaid://ixo_package/c.bin")), nullptr);
}

TEST_F(LoaderTest, BadBundlesFailWithTheirErrors)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        QEerrno expect;
    };
    // Both helpers take the map by value, so each case edits its own copy and good stays intact
    // for the load at the end.
    auto with = [](std::map<std::string, std::string> files, const std::string& name, const std::string& content) {
        files[name] = content;
        return files;
    };
    auto without = [](std::map<std::string, std::string> files, const std::string& name) {
        files.erase(name);
        return files;
    };
    const auto good = bundleFiles(threeAssets());
    // Only the case of the tag changes; the rest of the table stays valid, so the failure can come
    // from nothing but the tag.
    std::string upperTag = good.at("_toc.bundle");
    upperTag.replace(0, 4, "_TOC");
    // The table places its asset in "snds", while the fixture adds only a "syst" section to the
    // loader.
    std::string unregistered = bundleFiles({{"iaid://x", "SNDB", "snds", "S", "", {}}}).at("_toc.bundle");
    // The cases break different stages: the folder's file names and sizes, the table, the section
    // lookup, the staging file, the dependencies between assets and finally creation. In "cycle",
    // p needs q and q needs p, so neither can be created first.
    const std::vector<Case> cases = {
        {"short_name", with(good, "abc.bundle", "x"), QE_EINVAL},
        {"empty_section", with(good, "vram.bundle", ""), QE_EPERM},
        {"no_toc", without(good, "_toc.bundle"), QE_EIO},
        {"wrong_tag", with(good, "_toc.bundle", upperTag), QE_EFTYPE},
        {"unregistered_section", with(with(good, "_toc.bundle", unregistered), "snds.bundle", "S"), QE_EPERM},
        {"no_temp", without(bundleFiles({{"iaid://nt", "GVDB", "syst", "N", "", {}}}), "temp.bundle"), QE_EIO},
        {"missing_dependency",
         bundleFiles({{"iaid://d", "GVDB", "syst", "D", "", {"iaid://nowhere"}}}), QE_ENOENT},
        {"cycle",
         bundleFiles({{"iaid://p", "GVDB", "syst", "P", "", {"iaid://q"}}, {"iaid://q", "GVDB", "syst", "Q", "", {"iaid://p"}}}),
         QE_EDEADLK},
        {"no_factory", bundleFiles({{"iaid://n", "NONE", "syst", "N", "", {}}}), QE_EFAULT},
    };
    // One loader serves all cases in turn, so anything a failed bundle left behind could disturb
    // the next one.
    for (const Case& c : cases) {
        writeBundle(c.name, c.files);
        QeBundleRequestRef r = loader.requestLoad(c.name);
        EXPECT_EQ(pump(r), c.expect) << c.name;
        EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED)) << c.name;
        EXPECT_EQ(loader.getBundleState(bundleId(c.name)), -1) << c.name;
        EXPECT_FALSE(loader.isLoaded(c.name)) << c.name;
    }
    EXPECT_EQ(assets.getAssetCount(), 0u);
    // The asset count must be zero straight away, but the factory's objects are checked only after
    // more rounds have let them be released.
    settle();
    EXPECT_TRUE(factory.live.empty());
    // The loader still works afterwards.
    writeBundle("core", good);
    EXPECT_EQ(pump(loader.requestLoad("core")), QE_OK);
}

TEST_F(LoaderTest, AFailedSectionReadFailsTheBundleWith5)
{
    writeBundle("core", bundleFiles(threeAssets()));
    // This matches "bundles/core/syst.bundle" but neither the table nor the staging file, so the
    // load gets as far as its section data before it fails.
    disc.failReadsOf = "core/syst";
    QeBundleRequestRef r = loader.requestLoad("core");
    EXPECT_EQ(pump(r), QE_EIO);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    settle();
    EXPECT_TRUE(factory.live.empty());
}

TEST_F(LoaderTest, ATooLongPathFailsWith2AndThreadError63)
{
    const std::string path(259, 'p');
    QeBundleRequestRef r = loader.requestLoad(path.c_str());
    // The scope is in place before the passes run, because the finer reason goes to the thread's
    // error code while the request itself only reports QE_ENOENT.
    QeErrnoScope scope;
    EXPECT_EQ(pump(r), QE_ENOENT);
    EXPECT_EQ(scope.code, QE_ENAMETOOLONG);
    // The path is rejected before any file is read.
    EXPECT_TRUE(disc.reads.empty());
}

TEST_F(LoaderTest, ABundleWaitsForItsDependencyAndSharesItsFailure)
{
    writeBundle("common", bundleFiles({{"iaid://common/base", "GVDB", "syst", "base", "", {}}}));
    // The asset depends on one that lives in another bundle. It resolves only because the
    // dependency document makes the loader bring in "common" first; a dependency found nowhere
    // fails with QE_ENOENT.
    writeBundle("tracks/beach", bundleFiles({{"iaid://beach", "GVDB", "syst", "sand", "", {"iaid://common/base"}}}));
    QeBundleRequestRef r = loader.requestLoad("tracks/beach");
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_TRUE(loader.isLoaded("common"));
    EXPECT_EQ(factory.created, (std::vector<uint64_t>{idOf("iaid://common/base"), idOf("iaid://beach")}));

    // A dependency that cannot load fails its dependants with the same error.
    writeBundle("broken_user", bundleFiles({{"iaid://user", "GVDB", "syst", "u", "", {}}}));
    // broken_user is valid in itself. Its load fails because the document ties it to "missing",
    // which has no folder, and the pending count shows that the waiting entry was removed too.
    QeBundleRequestRef broken = loader.requestLoad("broken_user");
    EXPECT_EQ(pump(broken), QE_ENOENT);
    EXPECT_EQ(broken->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    EXPECT_EQ(loader.getPendingLoadCount(), 0u);
}

// The dependency opens, then fails on its table of contents: the waiting dependant gets its error.
TEST_F(LoaderTest, ALaterFailureOfADependencyCompletesTheDependant)
{
    auto rocks = bundleFiles({{"iaid://rock", "GVDB", "syst", "r", "", {}}});
    // The folder and its file names are in order, so "rocks" gets past opening and fails later
    // than "missing" does in the test above.
    rocks["_toc.bundle"].replace(0, 4, "_TOC");
    writeBundle("rocks", rocks);
    writeBundle("tracks/cliff", bundleFiles({{"iaid://cliff", "GVDB", "syst", "c", "", {"iaid://rock"}}}));
    QeBundleRequestRef r = loader.requestLoad("tracks/cliff");
    EXPECT_EQ(pump(r), QE_EFTYPE);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    EXPECT_EQ(loader.getPendingLoadCount(), 0u);
    EXPECT_EQ(loader.getBundleState(bundleId("tracks/cliff")), -1);
}

// Two requests for a bundle while another load is in flight both wait; the first pending entry
// opens it and the second adds a load reference.
TEST_F(LoaderTest, TwoWaitingRequestsHoldTwoReferences)
{
    writeBundle("core", bundleFiles(threeAssets()));
    writeBundle("empty", bundleFiles({}));
    QeBundleRequestRef core = loader.requestLoad("core");
    QeBundleRequestRef first = loader.requestLoad("empty");
    QeBundleRequestRef second = loader.requestLoad("empty");
    // One pass opens "core" and leaves both requests for "empty" waiting, hence a count of 2
    // before pumping goes on.
    loader.runPass(nullptr, 0);
    EXPECT_EQ(loader.getPendingLoadCount(), 2u);
    ASSERT_EQ(pump(core), QE_OK);
    ASSERT_EQ(pump(first), QE_OK);
    ASSERT_EQ(pump(second), QE_OK);
    EXPECT_EQ(loader.getLoadReferences(bundleId("empty")), 2u);
}

TEST_F(LoaderTest, ALoadWaitingBehindAnotherFailsWhenItCannotOpen)
{
    writeBundle("core", bundleFiles(threeAssets()));
    QeBundleRequestRef first = loader.requestLoad("core");
    QeBundleRequestRef second = loader.requestLoad("nowhere"); // waits behind "core", then fails to open
    // Pumping the first request to success shows that the bad one behind it does not disturb the
    // load in progress.
    ASSERT_EQ(pump(first), QE_OK);
    EXPECT_EQ(pump(second), QE_ENOENT);
    EXPECT_EQ(second->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
}

// The first asset's data is QE_BUNDLE_STAGING_MAX bytes long and "tail" adds four more, so the
// file is over the limit by the smallest of margins.
TEST_F(LoaderTest, ASectionLargerThanTheStagingBlockIsRefused)
{
    // Two assets in one section file read whole: the file passes the staging block's 4718592 bytes.
    writeBundle("big", bundleFiles({{"iaid://big1", "GVDB", "syst", std::string(QE_BUNDLE_STAGING_MAX, 'x'), "", {}},
                                    {"iaid://big2", "GVDB", "syst", "tail", "", {}}}));
    QeBundleRequestRef r = loader.requestLoad("big");
    EXPECT_EQ(pump(r), QE_EIO);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    settle();
    EXPECT_TRUE(factory.live.empty());
    EXPECT_EQ(assets.getAssetCount(), 0u);
}

// A section ring far smaller than the bundle's messages: the loader's outbox feeds it as it drains.
class SmallRingLoaderTest : public LoaderTest {
protected:
    uint32_t ringBytes() const override { return 1024; }
};

namespace {

// The trace hook receives only a channel and a text, with no context pointer, so the count has to
// live outside the counter object.
std::atomic<int> g_poolReports{0};

// Reports on other channels are ignored, so ordinary trace output cannot upset the count.
void countPoolReports(const char* channel, const char*)
{
    if (strcmp(channel, "MEMORY") == 0)
        ++g_poolReports;
}

// Counts the pool failure reports made while it lives.
struct PoolReportCounter {
    // Installing the hook returns the previous one, which the destructor puts back even when an
    // assertion leaves the test early.
    PoolReportCounter() : old(qeSetTraceHook(countPoolReports)) { g_poolReports = 0; }
    ~PoolReportCounter() { qeSetTraceHook(old); }
    QeTraceHook old;
};

} // namespace

// The full ring is flow control: the load makes no pool failure report.
TEST_F(SmallRingLoaderTest, ABundleOfMoreAssetsThanTheRingHoldsLoads)
{
    PoolReportCounter reports;
    std::vector<AssetSpec> many;
    // 150 assets in a ring of 1024 bytes leave fewer than 7 bytes each, so their messages have to
    // go through in portions.
    for (int i = 0; i < 150; ++i) {
        char uri[32], data[8];
        snprintf(uri, sizeof(uri), "iaid://many/%d", i);
        snprintf(data, sizeof(data), "d%d", i);
        many.push_back({uri, "GVDB", "syst", data, "", {}});
    }
    writeBundle("core", bundleFiles(many));
    QeBundleRequestRef r = loader.requestLoad("core");
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_EQ(assets.getAssetCount(), 150u);
    auto* last = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(idOf("iaid://many/149")));
    ASSERT_NE(last, nullptr);
    // The last asset also checks the offsets. Data before it takes 10 * 2 + 90 * 3 + 49 * 4 = 486
    // bytes, so "d149" is read correctly only from offset 486.
    EXPECT_EQ(std::string(static_cast<char*>(last->getData()), last->getSize()), "d149");
    EXPECT_EQ(g_poolReports.load(), 0);
}

namespace {

// The files of a bundle folder on disc, by file name.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = qetest::readFile(entry.path().string());
    return files;
}

const std::string kTool = qetest::binaryDir() + "/tools/bundle_builder";

} // namespace

// The bundle builder orders records by dependency; the loader creates the assets in that order.
TEST_F(LoaderTest, ABundleBuiltByTheToolLoadsInDependencyOrder)
{
    const std::string dir = qetest::scratchDir("bundle_builder");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the tool starts.
    std::ofstream(dir + "/wheel.bin") << "round";
    std::ofstream(dir + "/kart.bin") << "fast";
    std::ofstream(dir + "/kart.tmp") << "setup";
    // The kart is listed first although it needs both other assets, and paint needs the wheel.
    // Wheel, paint, kart is therefore the only valid order, which allows an exact text comparison.
    std::ofstream(dir + "/kart.xml")
        << "<bundle name=\"Karts/Standard\">\n"
           "  <asset name=\"iaid://ixo_package/karts/standard.kart\" type=\"GVDB\" section=\"syst\" data=\"kart.bin\""
           " temp=\"kart.tmp\">\n"
           "    <dependency name=\"iaid://ixo_package/karts/wheel.bin\"/>\n"
           "    <dependency name=\"iaid://ixo_package/karts/paint.xml\"/>\n"
           "  </asset>\n"
           "  <asset name=\"iaid://ixo_package/karts/paint.xml\" type=\"KXML\" section=\"syst\">\n"
           "    <dependency name=\"iaid://ixo_package/karts/wheel.bin\"/>\n"
           "  </asset>\n"
           "  <asset name=\"iaid://ixo_package/karts/wheel.bin\" type=\"GVDB\" section=\"syst\" data=\"wheel.bin\""
           " alignment=\"64\"/>\n"
           "</bundle>\n";
    std::string order;
    ASSERT_EQ(qetest::runCommand(kTool + " --order " + dir + "/kart.xml " + dir + " " + dir + "/bundles", &order), 0);
    EXPECT_EQ(order, "iaid://ixo_package/karts/wheel.bin\n"
                     "iaid://ixo_package/karts/paint.xml\n"
                     "iaid://ixo_package/karts/standard.kart\n");
    // The source names the bundle "Karts/Standard", while the tool's output folder is in lower
    // case.
    writeBundle("karts/standard", folderFiles(dir + "/bundles/karts/standard"));
    QeBundleRequestRef r = loader.requestLoad("karts/standard");
    ASSERT_EQ(pump(r), QE_OK);
    std::string created;
    // The factory records only ids, and a hash cannot be turned back into a name, so each id is
    // compared with the hashes of the three known names.
    for (uint64_t id : factory.created) {
        for (const char* name : {"iaid://ixo_package/karts/wheel.bin", "iaid://ixo_package/karts/paint.xml",
                                 "iaid://ixo_package/karts/standard.kart"})
            if (idOf(name) == id)
                created += std::string(name) + "\n";
    }
    printf("creation order:\n%s", created.c_str());
    EXPECT_EQ(created, order);
    auto* kart = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(idOf("iaid://ixo_package/karts/standard.kart")));
    ASSERT_NE(kart, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(kart->getData()), kart->getSize()), "fast");
    // TearDown does not list this path, so the test unloads the bundle itself.
    pump(loader.requestUnload("karts/standard"));
}

TEST_F(LoaderTest, TheToolRefusesBrokenSources)
{
    const std::string dir = qetest::scratchDir("bundle_builder_bad");
    std::ofstream(dir + "/names.xml") << "<assetnames><asset guid=\"0x1\" name=\"iaid://listed\"/></assetnames>";
    struct Case {
        const char* source;
        const char* options;
    };
    // In order: a dependency cycle, a name absent from the names file, a type of three letters,
    // the section name "temp" that staging data uses, a data file that does not exist, an
    // alignment of 24, which is not a power of two, and a wrong root element.
    const Case cases[] = {
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://q\"/></asset>"
         "<asset name=\"iaid://q\" type=\"GVDB\" section=\"syst\"><dependency name=\"iaid://p\"/></asset></bundle>", ""},
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"/></bundle>", "--names names.xml"},
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVD\" section=\"syst\"/></bundle>", ""},
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"temp\"/></bundle>", ""},
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\" data=\"missing.bin\"/></bundle>", ""},
        {"<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\" alignment=\"24\"/></bundle>", ""},
        {"<bundles/>", ""},
    };
    for (const Case& c : cases) {
        // Opening the stream truncates the file, so each case replaces the source of the one
        // before.
        std::ofstream(dir + "/source.xml") << c.source;
        std::string out;
        // The text in the table serves only as a flag: when it is not empty, it is replaced by the
        // option with the full path.
        std::string options = c.options;
        if (!options.empty())
            options = "--names " + dir + "/names.xml";
        EXPECT_EQ(qetest::runCommand(kTool + " " + options + " " + dir + "/source.xml " + dir + " " + dir + "/out 2>/dev/null", &out), 1)
            << c.source;
    }
}

// A names document cut short refuses the build even when the assets it names come before the break.
TEST_F(LoaderTest, TheToolRefusesABrokenNamesDocument)
{
    const std::string dir = qetest::scratchDir("bundle_builder_bad_names");
    char guid[32];
    // The names file must carry the id that belongs to the name, so it is computed here and
    // printed in hexadecimal.
    snprintf(guid, sizeof(guid), "0x%" PRIx64, idOf("iaid://p"));
    const std::string listed = std::string("<asset guid=\"") + guid + "\" name=\"iaid://p\"/>";
    std::ofstream(dir + "/source.xml") << "<bundle name=\"b\"><asset name=\"iaid://p\" type=\"GVDB\" section=\"syst\"/></bundle>";
    struct Case {
        const char* tail; // after the listed asset
        int status;
    };
    // The first case is the control: with a proper end the same listing is accepted, so the other
    // two fail because of their endings and not because of the asset.
    const Case cases[] = {{"</assetnames>", 0}, {"<asset guid=", 1}, {"</wrong>", 1}};
    for (const Case& c : cases) {
        std::ofstream(dir + "/names.xml") << "<assetnames>" << listed << c.tail;
        std::string out;
        EXPECT_EQ(qetest::runCommand(kTool + " --names " + dir + "/names.xml " + dir + "/source.xml " + dir + " " + dir +
                                         "/out 2>/dev/null",
                                     &out),
                  c.status)
            << c.tail;
    }
}

// The project's own first bundle, as the build made it, and its names file.
TEST_F(LoaderTest, TheProjectCoreBundleLoads)
{
    writeBundle("core", folderFiles(qetest::binaryDir() + "/data/bundles/core"));
    const std::string names = qetest::readFile(qetest::sourcePath("data/system/asset_names.xml"));
    // The names have to be on the disc before setUp, which is given the same storage.
    writeFile("system/asset_names.xml", names);
    // This second asset system only translates ids into names. The bundle is loaded into the
    // fixture's own system, so the two are checked separately.
    QeDSTAssetSystem named(pool);
    QeAssetSystemDesc desc = qeAssetSystemDescDefaults();
    desc.useDebugAssetNames = true;
    ASSERT_EQ(named.setUp(desc, &storage), QE_OK);
    QeBundleRequestRef r = loader.requestLoad("core");
    ASSERT_EQ(pump(r), QE_OK);
    const uint64_t id = idOf("iaid://ixo_package/values/kart_defaults.xml");
    auto* values = static_cast<QeDSTDataBufferAsset*>(assets.findAsset(id));
    ASSERT_NE(values, nullptr);
    // The loaded data must equal the source file byte for byte.
    EXPECT_EQ(std::string(static_cast<char*>(values->getData()), values->getSize()),
              qetest::readFile(qetest::sourcePath("data/values/kart_defaults.xml")));
    EXPECT_STREQ(named.assetName(id), "iaid://ixo_package/values/kart_defaults.xml");
    pump(loader.requestUnload("core"));
}

// The project's dependency document is the one the loader reads at start-up.
TEST(QeBundleDependenciesFile, TheProjectDocumentReads)
{
    // The text is read from the source tree, so an error made while editing that document shows up
    // here without a loader.
    const std::string text = qetest::readFile(qetest::sourcePath("data/system/bundle_dependencies.xml"));
    qetest::QeTestPool pool;
    QeBundleDependencies deps(pool);
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&stream, &pool, 768);
    EXPECT_EQ(deps.read(reader, true), QE_OK);
}

// Staging memory the pool cannot supply at all fails the bundle with 12.
class SmallStagingLoaderTest : public LoaderTest {
protected:
    // Runs before the suite's first fixture is built, so its heap gets 64 << 10 = 65536 bytes. The
    // value is shared with LoaderTest and must be set back afterwards, or later suites would run
    // with the small heap.
    static void SetUpTestSuite() { stagingBytes = 64u << 10; }
    static void TearDownTestSuite() { stagingBytes = 8u << 20; }
};

TEST_F(SmallStagingLoaderTest, StagingThePoolCannotSupplyFailsWith12)
{
    // The section file holds 100001 bytes, more than the whole heap of 65536, so waiting for other
    // blocks to be freed could not help.
    writeBundle("core", bundleFiles({{"iaid://wide1", "GVDB", "syst", std::string(100000, 'w'), "", {}},
                                     {"iaid://wide2", "GVDB", "syst", "w", "", {}}}));
    QeBundleRequestRef r = loader.requestLoad("core");
    EXPECT_EQ(pump(r), QE_ENOMEM);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    settle();
    EXPECT_EQ(assets.getAssetCount(), 0u);
    EXPECT_TRUE(factory.live.empty());
    // A bundle that fits still loads.
    writeBundle("empty", bundleFiles({}));
    EXPECT_EQ(pump(loader.requestLoad("empty")), QE_OK);
}

// A loader destroyed with requests still queued answers them cancelled instead of leaving them pending.
TEST_F(LoaderTest, DestroyingTheLoaderCancelsItsQueuedRequests)
{
    // Declared outside the inner scope so that the handles outlive the loader and their final
    // status can be read.
    QeBundleRequestRef load, unload;
    {
        // This loader is never initialised or run, so both requests are certain to be still in its
        // queue when it is destroyed.
        QeBundleLoader other("otherLoader", &stagingHeap, &pool, &pool, &storage, true, "bundles/");
        load = other.requestLoad("core");
        unload = other.requestUnload("core");
        EXPECT_EQ(load->status(), QE_EINPROGRESS);
    }
    EXPECT_EQ(load->status(), QE_ECANCELED);
    EXPECT_EQ(load->getOutcome(), uint32_t(QE_BUNDLE_LOAD_CANCELLED));
    EXPECT_EQ(unload->status(), QE_ECANCELED);
}
