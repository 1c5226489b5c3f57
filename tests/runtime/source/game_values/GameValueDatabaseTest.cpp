// The store: layers and their order, rereads, misses, malformed files, full layers, the asset
// factory, live edits through the property registry and lookups beside a loading thread.
#include "game_values/GameValueDatabase.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/streams/QeStream.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "base/core/values/QePropertyRegistry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDataAsset.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRecords.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace game;
using gvtest::gvdbFile;

namespace {

// Gives each test a database already initialised over a counting pool, without a property
// registry, and shuts it down when the test ends. gtest builds a new fixture for each test, so no
// layer or handle carries over. The bodies feed it files built in memory through read() and check
// the outcome through number() or db itself.
struct DatabaseFixture : ::testing::Test {
    DatabaseFixture() { EXPECT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK); }
    // Shutdown has to come before the count, because the database holds pool memory until then.
    // Some tests have already shut db down in their body, so a second shutdown must also return
    // QE_OK.
    ~DatabaseFixture() override
    {
        EXPECT_EQ(db.shutdown(), qevo::QE_OK);
        EXPECT_EQ(pool.getLiveCount(), 0) << "shutdown gives back every handle, payload and map";
    }
    qevo::QEerrno read(const std::vector<uint8_t>& file)
    {
        return db.readFile(file.data(), uint32_t(file.size()));
    }
    // A missing name still yields a handle that reads 0, so a 0 from here can mean a miss as well
    // as a stored zero. find() gives null for a miss once the pool refuses memory, so use this
    // helper with a working pool.
    float number(const char* name) { return db.find(name)->asFloat(); }

    // Declared before db so that it is destroyed after it; db keeps working from this pool until
    // shutdown.
    qetest::QeTestPool pool;
    GameValueDatabase db;
};

// Eight lower-case digits with leading zeros, the form property paths use after the group name:
// 0xbadf00d becomes 0badf00d. With the terminator that takes nine of the sixteen bytes.
std::string hex(uint32_t hash)
{
    char text[16];
    snprintf(text, sizeof(text), "%08x", hash);
    return text;
}

} // namespace

// The first argument of gvdbFile is the layer key. Key 1 is read first and lies at the bottom, key
// 2 lies above it, so kart.speed goes 20, then 10 with layer 2 disabled, then 20 again after the
// reread.
TEST_F(DatabaseFixture, LaterLayersWinWhileEnabled)
{
    ASSERT_EQ(read(gvdbFile(1, {{"kart.speed", 1, "10", ""}, {"kart.grip", 1, "0.5", ""}})), qevo::QE_OK);
    ASSERT_EQ(read(gvdbFile(2, {{"kart.speed", 1, "20", ""}})), qevo::QE_OK);
    EXPECT_EQ(number("kart.speed"), 20.0f);
    EXPECT_EQ(number("kart.grip"), 0.5f) << "names a later layer lacks come from below";
    db.disableLayer(2);
    EXPECT_EQ(number("kart.speed"), 10.0f) << "a disabled layer drops out";
    ASSERT_EQ(read(gvdbFile(2, {{"kart.speed", 1, "20", ""}})), qevo::QE_OK);
    EXPECT_EQ(number("kart.speed"), 20.0f) << "reading its asset again enables it";
    EXPECT_EQ(db.getLayerCount(), 2u) << "the same key reuses its layer";
}

// The position of a layer comes from the order of reading, not from its key: key 7 is the first
// file read and lands at index 0.
TEST_F(DatabaseFixture, FirstAssetFillsTheBaseLayer)
{
    ASSERT_EQ(read(gvdbFile(7, {{"a", 0, "1", ""}})), qevo::QE_OK);
    uint32_t key = 0;
    bool enabled = false;
    ASSERT_TRUE(db.getLayer(0, &key, &enabled));
    EXPECT_EQ(key, 7u);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(db.getLayerCount(), 1u);
}

// The two kinds of layer treat a repeated name in opposite ways. In the base layer the new record
// wins, 1 becoming 2; in a layer above it the old record stays, so over.v keeps 1 although the
// second file says 9.
TEST_F(DatabaseFixture, RereadsReplaceInTheBaseAndOnlyAddElsewhere)
{
    ASSERT_EQ(read(gvdbFile(1, {{"base.v", 1, "1", ""}})), qevo::QE_OK);
    // Fetched before the reread on purpose: code that holds a handle must see the new value
    // without looking it up again.
    GameValue* handle = db.find("base.v");
    ASSERT_EQ(read(gvdbFile(1, {{"base.v", 1, "2", ""}})), qevo::QE_OK);
    EXPECT_EQ(db.find("base.v"), handle) << "the handle stays";
    EXPECT_EQ(handle->asFloat(), 2.0f) << "and carries the new payload";

    ASSERT_EQ(read(gvdbFile(5, {{"over.v", 1, "1", ""}})), qevo::QE_OK);
    ASSERT_EQ(read(gvdbFile(5, {{"over.v", 1, "9", ""}, {"over.w", 1, "3", ""}})), qevo::QE_OK);
    EXPECT_EQ(number("over.v"), 1.0f) << "another layer keeps the first record of a name";
    EXPECT_EQ(number("over.w"), 3.0f) << "and adds the new names";
}

// Covers the ways a lookup can come back without usable data: a name no layer has, a record kind
// without a payload, and a reader that asks for another kind than the one stored. In each case the
// caller gets a handle it can read from, with 0 or an empty text as the answer.
TEST_F(DatabaseFixture, MissesAndEntriesWithoutPayload)
{
    // The handles made for misses come from the pool too, so the live count in the fixture's
    // destructor also proves that shutdown returns them.
    GameValue* a = db.find("no.such.value");
    GameValue* b = db.find("no.such.value");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b) << "each miss is a handle of its own";
    EXPECT_EQ(a->nameHash, 0u);
    EXPECT_EQ(a->getPayload(), nullptr);
    EXPECT_EQ(a->asFloat(), 0.0f);
    EXPECT_STREQ(a->asText(), "");
    EXPECT_FALSE(db.contains("no.such.value"));

    ASSERT_EQ(read(gvdbFile(1, {{"odd.kind", 12, "1", ""}, {"a.text", 2, "hello", ""}, {"an.int", 0, "4", ""}})), qevo::QE_OK);
    EXPECT_TRUE(db.contains("odd.kind")) << "a kind above 11 exists without data";
    EXPECT_EQ(db.find("odd.kind")->getPayload(), nullptr);
    EXPECT_EQ(db.find("a.text")->asFloat(), 0.0f) << "a reader of another kind gets 0, never the text's bytes";
    EXPECT_STREQ(db.find("a.text")->asText(), "hello");
    EXPECT_EQ(db.find("an.int")->asInt(), 4);
    EXPECT_EQ(db.find("an.int")->nameHash, gameValueHashName("an.int"));
}

// A malformed file is reported with QE_EIO but not rolled back: records read before the fault
// stay. Each row damages one two-record file at one point and states which of the two names must
// exist afterwards.
TEST_F(DatabaseFixture, MalformedFilesKeepTheRecordsBeforeTheFault)
{
    // With one-character texts this file is 30 bytes: a header of 8, whose count starts at byte 4,
    // and two records of 11. Within a record the text length starts at byte 5, the text at byte 9
    // and its terminator follows the text.
    const std::vector<uint8_t> good = gvdbFile(1, {{"m.first", 0, "1", ""}, {"m.second", 0, "2", ""}});
    const uint32_t firstEnd = 8 + 10 + 1; // header, record of text "1"
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool first, second; // entered
    };
    // Overwrites bytes in a copy and leaves the size alone. There is no bounds check, so the
    // offset plus the number of new bytes must stay within the 30 bytes of the good file.
    auto patched = [&](uint32_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = good;
        for (size_t i = 0; i < with.size(); ++i)
            b[at + i] = with[i];
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // firstEnd is 19, so the second record has its length at 24, its text at 28 and its terminator
    // at 29. A length of 2 therefore moves the expected terminator to byte 30, past the end. The
    // two rows that keep both names fail after the last good record: one promises a third record,
    // the other has a byte left over.
    const Case cases[] = {
        {"empty", {}, false, false},
        {"header cut", cut(7), false, false},
        {"count past the records", patched(4, {3}), true, true},
        {"second record header cut", cut(firstEnd + 5), true, false},
        {"second text past the end", patched(firstEnd + 5, {0xFF, 0xFF, 0xFF, 0xFF}), true, false},
        {"second text one byte longer", patched(firstEnd + 5, {2}), true, false},
        {"second terminator missing", patched(firstEnd + 10, {'x'}), true, false},
        {"first text with a zero inside", patched(8 + 9, {0}), false, false},
        {"bytes after the last record", trailing, true, true},
    };
    // A database of its own for each row, since a name entered by an earlier row would make
    // contains() true for a later one.
    for (const Case& c : cases) {
        GameValueDatabase fresh;
        qetest::QeTestPool freshPool;
        ASSERT_EQ(fresh.initialise(&freshPool, nullptr), qevo::QE_OK);
        // For the empty row data() may be null, so a size of 0 must be refused without touching
        // the pointer.
        EXPECT_EQ(fresh.readFile(c.bytes.data(), uint32_t(c.bytes.size())), qevo::QE_EIO) << c.what;
        EXPECT_EQ(fresh.contains("m.first"), c.first) << c.what;
        EXPECT_EQ(fresh.contains("m.second"), c.second) << c.what << ": nothing after the last good record";
        // Needed before the scope ends: freshPool is declared after fresh and so is destroyed
        // first, and the count below is meaningful once everything has been given back.
        fresh.shutdown();
        EXPECT_EQ(freshPool.getLiveCount(), 0) << c.what;
    }
}

TEST_F(DatabaseFixture, AFullLayerDropsTheRestWith28)
{
    std::vector<qetool::TuningValue> values;
    // The bound is inclusive, which makes one value more than a layer holds: v0 to v65535 are
    // 65536 names, and the last one finds no room.
    for (uint32_t i = 0; i <= GameValueDatabase::kMaxEntries; ++i)
        values.push_back({"v" + std::to_string(i), 0, "1", ""});
    const std::vector<uint8_t> file = qetool::writeGameValueFile(3, values);
    EXPECT_EQ(read(file), qevo::QE_ENOSPC);
    EXPECT_TRUE(db.contains("v65534"));
    EXPECT_FALSE(db.contains("v65535")) << "the record past 65535 entries is dropped";
}

// A pool that refuses memory affects each operation differently. A miss has no handle to give and
// returns null, a record in an existing layer is entered without its payload and the read still
// reports QE_OK, and a file that needs a new layer fails as a whole.
TEST_F(DatabaseFixture, ExhaustedPoolGivesNullMissesAndStopsReads)
{
    ASSERT_EQ(read(gvdbFile(1, {{"b.v", 1, "1", ""}})), qevo::QE_OK);
    // From here the pool refuses every request, until failAfter(-1) lifts the limit.
    pool.failAfter(0);
    EXPECT_EQ(db.find("missing"), nullptr);
    EXPECT_EQ(read(gvdbFile(1, {{"b.w", 1, "2", ""}})), qevo::QE_OK) << "an entry whose payload cannot be had";
    EXPECT_TRUE(db.contains("b.w"));
    // Finding an entry that exists works while the pool is refusing, which is why this result can
    // be dereferenced and the miss above cannot.
    EXPECT_EQ(db.find("b.w")->getPayload(), nullptr);
    EXPECT_EQ(read(gvdbFile(9, {{"n.v", 1, "1", ""}})), qevo::QE_ENOMEM) << "no memory for the new layer";
    EXPECT_FALSE(db.contains("n.v"));
    pool.failAfter(-1);
    GameValueDatabase second;
    qetest::QeTestPool failing;
    failing.failAfter(0);
    EXPECT_EQ(second.initialise(&failing, nullptr), qevo::QE_ENOMEM);
    // A missing pool is told apart from an exhausted one: QE_EFAULT here, QE_ENOMEM above. The
    // same object is used for both calls, so a failed initialise must leave it fit for another
    // attempt.
    EXPECT_EQ(second.initialise(nullptr, nullptr), qevo::QE_EFAULT);
}

// The free functions take no database and answer from instance(), which must be the fixture's db
// here.
TEST_F(DatabaseFixture, SingleInstanceAnswersTheFreeLookups)
{
    ASSERT_EQ(read(gvdbFile(1, {{"x.y", 1, "2.5", ""}})), qevo::QE_OK);
    EXPECT_EQ(GameValueDatabase::instance(), &db);
    EXPECT_TRUE(GameValueDatabase::hasValue("x.y"));
    EXPECT_EQ(getGameValue("x.y")->asFloat(), 2.5f);
    // Readiness is a separate mark: neither initialise nor a successful read sets it, so a loader
    // has to call setReady itself.
    EXPECT_FALSE(isGameValueDatabaseReady());
    db.setReady();
    EXPECT_TRUE(isGameValueDatabaseReady());
}

// Follows assets through the factory: creating one reads its file into a layer, releasing it turns
// that layer off, and creating it again turns the same layer back on. Without a worker set the
// read is finished when onAssetBufferCreate returns, so the state is checked at once.
TEST_F(DatabaseFixture, TheFactoryReadsAndReleasesLayers)
{
    qetest::QeTestPool assetPool;
    qevo::QeDSTAssetSystem assets(assetPool);
    ASSERT_EQ(assets.initialise(16), qevo::QE_OK);
    ASSERT_EQ(db.registerAssetType(&assets, nullptr), qevo::QE_OK);
    qevo::QeAssetFactory* factory = assets.findFactory(kGameValueAssetType);
    ASSERT_NE(factory, nullptr);
    // Written out as a number so that a changed constant fails here; files and registrations
    // depend on the type staying the same.
    EXPECT_EQ(kGameValueAssetType, 1111774791u);

    std::vector<uint8_t> base = gvdbFile(1, {{"f.v", 1, "1", ""}});
    std::vector<uint8_t> over = gvdbFile(2, {{"f.v", 1, "2", ""}});
    const qevo::QeAssetPlacement none = {0, 0};
    qevo::QeDSTAsset* a = factory->onAssetBufferCreate({base.data(), uint32_t(base.size())}, {nullptr, 0}, 1, none);
    qevo::QeDSTAsset* b = factory->onAssetBufferCreate({over.data(), uint32_t(over.size())}, {nullptr, 0}, 2, none);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getState(), uint32_t(qevo::QE_ASSET_READY));
    EXPECT_TRUE(a->getTypeInfo()->isA(&GameValueDataAsset::typeInfo));
    EXPECT_EQ(static_cast<GameValueDataAsset*>(b)->getRecordsRead(), 1u);
    EXPECT_EQ(number("f.v"), 2.0f);
    // Release takes two calls in this order, onAssetDestroy and then onAssetBufferDestroy. b is
    // not used again until the next create assigns it.
    factory->onAssetDestroy(b, 2);
    factory->onAssetBufferDestroy(b, 2);
    EXPECT_EQ(number("f.v"), 1.0f) << "a released asset's layer drops out";
    b = factory->onAssetBufferCreate({over.data(), uint32_t(over.size())}, {nullptr, 0}, 2, none);
    EXPECT_EQ(number("f.v"), 2.0f) << "and comes back with the same values";
    EXPECT_EQ(db.getLayerCount(), 2u) << "without a second layer entry";

    // Three bytes are fewer than the header of 8, so the asset has no layer key, and its release
    // must not switch off a layer it never filled.
    std::vector<uint8_t> broken = {1, 2, 3};
    qevo::QeDSTAsset* c = factory->onAssetBufferCreate({broken.data(), 3}, {nullptr, 0}, 3, none);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getState(), uint32_t(qevo::QE_ASSET_READY)) << "a bad file still finishes";
    EXPECT_EQ(static_cast<GameValueDataAsset*>(c)->getReadError(), qevo::QE_EIO);
    factory->onAssetDestroy(c, 3);
    EXPECT_EQ(number("f.v"), 2.0f) << "releasing a file without a header touches no layer";
    for (qevo::QeDSTAsset* asset : {a, b, c})
        factory->onAssetBufferDestroy(asset, 0);
    // Done in the body because assets is a local and is gone before the fixture's destructor runs,
    // while shutdown still has to unregister the factory from it.
    EXPECT_EQ(db.shutdown(), qevo::QE_OK);
    EXPECT_EQ(assets.findFactory(kGameValueAssetType), nullptr) << "shutdown unregisters the factory";
}

// Writes to loaded values through the property registry and reads them back through the database.
// Each value with a payload is published as "gvdb." plus the hash of its name in hex, and a write
// must have exactly the size fixed for its kind: 4 bytes for a number or colour, 1 for a bool,
// kEditTextBytes for a text or list.
TEST_F(DatabaseFixture, PropertiesEditValuesInPlace)
{
    // Declared before the database that publishes into it, so it outlives that database. It draws
    // on the fixture's pool and is destroyed with the body, ahead of the destructor's live count.
    qevo::QePropertyRegistry registry(pool);
    // A second database, because the fixture's own was initialised without a registry and
    // publishes nothing.
    GameValueDatabase published;
    qetest::QeTestPool publishedPool;
    ASSERT_EQ(published.initialise(&publishedPool, &registry), qevo::QE_OK);
    EXPECT_TRUE(registry.hasGroup("gvdb"));
    const std::vector<uint8_t> file = gvdbFile(1, {{"p.speed", 1, "1.5", ""},
                                                   {"p.list", 8, "1,2", ""},
                                                   {"p.name", 2, "old", ""},
                                                   {"p.on", 5, "false", ""},
                                                   {"p.tint", 11, "-16777216", ""},
                                                   {"p.none", 12, "", ""}});
    ASSERT_EQ(published.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    auto path = [](const char* name) { return "gvdb." + hex(gameValueHashName(name)); };

    qevo::QePropertyHandle h;
    registry.acquireByName(&h, path("p.speed").c_str(), qevo::QE_PROPERTY_WRITER);
    ASSERT_TRUE(h.isValid());
    const float speed = 4.0f;
    ASSERT_EQ(registry.setRaw(h, &speed, 4), qevo::QE_OK);
    EXPECT_EQ(published.find("p.speed")->asFloat(), 4.0f) << "a number reads at once";
    float back = 0;
    EXPECT_EQ(registry.getRaw(h, &back, 4), qevo::QE_OK);
    EXPECT_EQ(back, 4.0f);
    registry.release(&h);

    registry.acquireByName(&h, path("p.list").c_str(), qevo::QE_PROPERTY_WRITER);
    ASSERT_TRUE(h.isValid());
    std::vector<char> text(GameValueDatabase::kEditTextBytes, 'x'); // no terminator: the write is cut
    // Six bytes, so the terminator of the literal is copied as well and the x characters after it
    // are not part of the text.
    memcpy(text.data(), "3,4,5", 6);
    ASSERT_EQ(registry.setRaw(h, text.data(), uint32_t(text.size())), qevo::QE_OK);
    const auto& values = static_cast<GameValueFloatList*>(published.find("p.list")->getPayload())->getValues();
    ASSERT_EQ(values.size(), 3u) << "the next getValues parses the new text";
    EXPECT_EQ(values[2], 5.0f);
    // Now no byte in the buffer ends the text, so the bound has to: one byte is kept back for the
    // terminator, which leaves kEditTextBytes - 1 characters.
    std::fill(text.begin(), text.end(), '7');
    ASSERT_EQ(registry.setRaw(h, text.data(), uint32_t(text.size())), qevo::QE_OK);
    EXPECT_EQ(static_cast<GameValueFloatList*>(published.find("p.list")->getPayload())->editText.length(),
              GameValueDatabase::kEditTextBytes - 1) << "a text without a terminator is cut to the bound";
    registry.release(&h);

    registry.acquireByName(&h, path("p.name").c_str(), qevo::QE_PROPERTY_WRITER);
    ASSERT_TRUE(h.isValid());
    std::vector<char> name(GameValueDatabase::kEditTextBytes, 0);
    // Three bytes are enough here, as the buffer was filled with zeros.
    memcpy(name.data(), "new", 3);
    ASSERT_EQ(registry.setRaw(h, name.data(), uint32_t(name.size())), qevo::QE_OK);
    EXPECT_STREQ(published.find("p.name")->asText(), "new");
    EXPECT_EQ(registry.setRaw(h, name.data(), 4), qevo::QE_EINVAL) << "the size is fixed";
    registry.release(&h);

    registry.acquireByName(&h, path("p.on").c_str(), qevo::QE_PROPERTY_WRITER);
    const uint8_t on = 1;
    ASSERT_EQ(registry.setRaw(h, &on, 1), qevo::QE_OK);
    EXPECT_TRUE(published.find("p.on")->asBool());
    registry.release(&h);

    registry.acquireByName(&h, path("p.tint").c_str(), qevo::QE_PROPERTY_WRITER);
    // All bits set. The loaded -16777216 has a red of 0, so 255 shows that the write arrived.
    const int32_t white = -1;
    ASSERT_EQ(registry.setRaw(h, &white, 4), qevo::QE_OK);
    EXPECT_EQ(static_cast<GameValueColour*>(published.find("p.tint")->getPayload())->getPacked().r, 255);
    registry.release(&h);

    registry.acquireByName(&h, path("p.none").c_str(), qevo::QE_PROPERTY_READER);
    EXPECT_FALSE(h.isValid()) << "a value without data is not published";
    registry.acquireByName(&h, "gvdb.0badf00d", qevo::QE_PROPERTY_READER);
    EXPECT_FALSE(h.isValid());

    EXPECT_EQ(published.shutdown(), qevo::QE_OK);
    EXPECT_FALSE(registry.hasGroup("gvdb"));
    EXPECT_EQ(publishedPool.getLiveCount(), 0);
}

// One thread rereads and disables layers while this one looks values up. The base layer is reread
// with the same text, so whichever payload a lookup meets, t.base must exist and read 1.
TEST_F(DatabaseFixture, LookupsRunBesideALoadingThread)
{
    ASSERT_EQ(read(gvdbFile(1, {{"t.base", 1, "1", ""}})), qevo::QE_OK);
    std::vector<qetool::TuningValue> values;
    for (int i = 0; i < 2000; ++i)
        values.push_back({"t.v" + std::to_string(i), 1, std::to_string(i), ""});
    const std::vector<uint8_t> layer2 = qetool::writeGameValueFile(2, values);
    const std::vector<uint8_t> base = gvdbFile(1, {{"t.base", 1, "1", ""}});
    std::atomic<bool> stop{false};
    // Each round reads layer 2, which enables it again, replaces the base value and then disables
    // layer 2. As the disable comes last, t.v0 must be gone once the thread is joined.
    std::thread loader([&] {
        for (int round = 0; round < 5; ++round) {
            db.readFile(layer2.data(), uint32_t(layer2.size()));
            db.readFile(base.data(), uint32_t(base.size()));
            db.disableLayer(2);
        }
        stop = true;
    });
    GameValue* handle = db.find("t.base");
    uint32_t reads = 0;
    // Runs on after the loader has finished until 100 reads are done, so a fast loader cannot
    // leave the loop empty.
    while (!stop || reads < 100) {
        EXPECT_TRUE(db.contains("t.base"));
        EXPECT_EQ(handle->asFloat(), 1.0f);
        // The answer is ignored, because it depends on where the loader is; the call is made for
        // the lookup itself.
        db.contains("t.v1999");
        ++reads;
    }
    loader.join();
    EXPECT_EQ(db.find("t.base"), handle);
    EXPECT_FALSE(db.contains("t.v0")) << "the loop ends with layer 2 off";
}

// With a worker set registered, the file is read by a job, so the asset may not be ready when the
// create call returns and has to be polled.
TEST_F(DatabaseFixture, AssetsAreReadOnAWorkerThread)
{
    qetest::QeTestPool jobPool;
    qevo::QeWorkerSet workers(&jobPool, 4096);
    qevo::QeWorkerThread worker(&jobPool, 3, 0);
    qevo::QeThread thread("generic_workers", 0);
    ASSERT_TRUE(worker.attach(&workers));
    workers.addWorker(&worker);
    qevo::QeRunLoop::startOnThread(&worker, &thread);
    // Waits until the worker runs before any asset is handed out, so the time limit below covers
    // the read and not the thread's start.
    worker.started.wait(qevo::QE_WAIT_INFINITE);

    qetest::QeTestPool assetPool;
    qevo::QeDSTAssetSystem assets(assetPool);
    ASSERT_EQ(assets.initialise(16), qevo::QE_OK);
    ASSERT_EQ(db.registerAssetType(&assets, &workers), qevo::QE_OK);
    std::vector<qetool::TuningValue> values;
    for (int i = 0; i < 500; ++i)
        values.push_back({"w.v" + std::to_string(i), 0, std::to_string(i), ""});
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, values);
    qevo::QeAssetFactory* factory = assets.findFactory(kGameValueAssetType);
    qevo::QeDSTAsset* asset = factory->onAssetBufferCreate({const_cast<uint8_t*>(file.data()), uint32_t(file.size())},
                                                           {nullptr, 0}, 1, qevo::QeAssetPlacement{0, 0});
    ASSERT_NE(asset, nullptr);
    // The section polls the state the same way; a generous limit, never a fixed sleep.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (asset->getState() != qevo::QE_ASSET_READY && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    // Also ends the test if the limit ran out, before the lookup relies on values that have not
    // arrived.
    ASSERT_EQ(asset->getState(), uint32_t(qevo::QE_ASSET_READY));
    EXPECT_EQ(db.find("w.v499")->asInt(), 499);
    factory->onAssetBufferDestroy(asset, 1);
    // The order matters: ask the worker to stop, wait until it has, and only then detach it from
    // the set. The database is shut down last, while assets still exists for the factory to be
    // unregistered.
    worker.requestStop();
    worker.stopped.wait(qevo::QE_WAIT_INFINITE);
    workers.detachAll(); // before the worker object goes
    EXPECT_EQ(db.shutdown(), qevo::QE_OK);
}
