// The clips the build made from data/animation/start_gantry.kfa, loaded through the bundle loader
// with the animation module's factories, then played: at every key time of the source each of
// the five channel kinds gives that key's value.
#include "engine/systems/animation/QeAnimModule.h"

#include "QeKeyframeTestFixture.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/QeFileStream.h"
#include "architecture/low_level/storage/QeFileSystemWin32.h"
#include "architecture/low_level/storage/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/QeStorageManager.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/messaging/QeInterThreadDirectory.h"
#include "engine/systems/animation/QeAnimAssets.h"
#include "engine/systems/animation/QeAnimClock.h"
#include "engine/systems/animation/QeAnimPlayer.h"
#include "engine/systems/animation/QeKeyframeBinding.h"
#include "engine/systems/animation/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/QeKeyframeEventTrackSet.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace qevo;

namespace {

const float kAmpleBudgetMs = 60000.0f; // one section update handles everything posted

// The inter-thread directory the loader and section meet through, for one test.
struct Directory {
    // The heaps are members, so they are built before this body runs and outlive the shutdown in
    // the destructor.
    Directory() { QeInterThreadDirectory::initialise(&generic, &storage); }
    ~Directory() { QeInterThreadDirectory::shutdown(); }
    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
};

// The id is a 64-bit hash of the asset's full path, extension included, so the name given must
// match the built one exactly.
uint64_t gantryId(const char* asset)
{
    return qeMd5Hash64((std::string("iaid://ixo_package/animation/start_gantry/") + asset).c_str());
}

// Runs the section on the test's thread until the request settles. The round limit makes a request
// that never finishes fail the caller's status check instead of hanging the test, and the yield
// gives other threads a turn.
template <class Request>
void pump(QeBundleSection& section, Request& request)
{
    for (int i = 0; i < 200000 && request->status() == QE_EINPROGRESS; ++i) {
        section.update();
        std::this_thread::yield();
    }
}

// Evaluates a clip's row 0 through a player whose clock stands at a chosen time.
struct Sampler {
    // The order counts: the clip is bound against the slots made from it, and their number sizes
    // the output. The player then keeps pointers to the clip and to this object's own members, so
    // a Sampler must stay in place and the clip must outlive it.
    explicit Sampler(QeIAllocPool& pool, const QeKeyframeChannelSet& clip) : player(pool)
    {
        EXPECT_GE(qeFillNameTable(targets, 0, clip), 0);
        EXPECT_EQ(bindings.bind(clip, targets), QE_OK);
        EXPECT_EQ(output.init(targets.slotCount(0)), QE_OK);
        float lo, hi;
        clip.getTimeRange(&lo, &hi);
        clock.length = clock.duration = hi - lo;
        clock.start = lo;
        player.clock = &clock;
        player.channelSet = &clip;
        player.bindings = &bindings;
        player.output = &output;
    }
    // The four floats of the slot (name, kind) at animation time t.
    const float* at(float t, const char* name, uint32_t kind)
    {
        // The clock counts from the clip's start, so for a clip starting at 3 the time 5 is set as
        // 2. The step of zero then evaluates without moving on.
        clock.setTime(t - clock.start);
        player.step(0.0f);
        int32_t slot = targets.findSlot(0, name, kind);
        EXPECT_GE(slot, 0) << name;
        if (slot < 0)
            return nullptr;
        EXPECT_EQ(output.weights[slot], 1.0f) << name;
        // Each slot has four floats, so slot 3 begins at float 12. The pointer leads into the
        // output block, which the next call evaluates into again, so read the values before
        // calling again.
        return output.values + 4 * slot;
    }
    QeKeyframeTargetList targets;
    QeKeyframeBindingSet bindings;
    QeKeyframeOutputBlock output;
    QeAnimClock clock;
    // Declared last so that it is destroyed first, before the objects it points to.
    QeAnimPlayer player;
};

} // namespace

class QeAnimClipBundle : public KeyframeTest {};

TEST_F(QeAnimClipBundle, BuiltClipsLoadAndPlayTheirKeys)
{
    // Comes first so that it is the last local to be torn down, after the loader and section that
    // meet through it.
    Directory directory;
    qetest::QeTestBuffer buffer(32u << 20);
    QeLockedPool<QeMemoryHeap> pool(buffer.aligned(), 32u << 20, QeHeapDesc(QeAllocDesc("IXO_DST_ASSET_SYSTEM"), 32));
    qetest::QeTestHeap staging("IXO_DST_ASSET_TEMP_BUNDLE", 4u << 20);
    const std::string dataFolder = std::string(QE_BINARY_DIR) + "/data";

    QeFileSystemWin32 files(dataFolder.c_str(), 0x20000, 8, &pool, nullptr);
    // The storage parts, the section and the loader are held by pointer so that the end of the
    // test can destroy them in a chosen order rather than in reverse order of declaration.
    auto stream = std::make_unique<QeFileStream>(&files, &pool, 0, 1);
    ASSERT_TRUE(stream->isValid());
    auto storage = std::make_unique<QeStorageManager>(&pool, false);
    auto deviceThread = std::make_unique<QeThread>("Storage Device Common Thread", 0);
    QeFileStreamMountDesc desc(&pool, storage.get(), stream.get(), "", deviceThread.get(), "");
    QeStorageMount* mount = nullptr;
    ASSERT_EQ(storage->mount("/", desc, false, false, &mount), QE_OK);

    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(64), QE_OK);
    QeAnimModule module;
    module.setPool(&heap);
    module.setAssetSystem(&assets);
    ASSERT_EQ(module.initialise(), QE_OK);

    QePoolAssetAllocator allocator(&pool, 128);
    auto section = std::make_unique<QeBundleSection>(&pool, "anim", "animBundleSectionQueue", &allocator, &assets,
                                                     131072, kAmpleBudgetMs);
    auto loader = std::make_unique<QeBundleLoader>("bundleLoader", &staging, &pool, &pool, storage.get(), true, "bundles/");
    ASSERT_EQ(loader->addSection(section.get()), QE_OK);
    ASSERT_EQ(loader->start(), QE_OK);
    QeBundleRequestRef load = loader->requestLoad("anim_clips");
    pump(*section, load);
    ASSERT_EQ(load->status(), QE_OK);

    auto* start = static_cast<QeAnimClipAsset*>(assets.findAsset(gantryId("start.ancl")));
    ASSERT_NE(start, nullptr);
    // The cast above is unchecked, so the type is confirmed here before the clip's fields are
    // read.
    ASSERT_TRUE(start->getTypeInfo()->isA(&QeAnimClipAsset::typeInfo));
    EXPECT_STREQ(start->channels.name.name(), "start");
    ASSERT_EQ(start->channels.groupCount(), 5u);
    // Two holders are expected for the lights packet and the event data, one for each other part.
    // The names are compared through std::string because == on two char pointers would compare
    // addresses.
    for (const char* part : {"lights.anpa", "lift.anpa", "swing.anpa", "glow.anpa", "colour.anpa", "calls.anst"})
        EXPECT_EQ(assets.findAsset(gantryId(part))->getRefCount(), part == std::string("lights.anpa") ||
                                                                           part == std::string("calls.anst")
                                                                       ? 2u
                                                                       : 1u)
            << part;
    auto* grid = static_cast<QeAnimSetAsset*>(assets.findAsset(gantryId("grid.aset")));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rows.size(), 2u);
    // The set's row must be the very channel set inside the loaded clip, not a copy.
    EXPECT_EQ(grid->rows[0], &start->channels);

    const QeKeyframeEventTrack* calls = start->channels.eventTrackSet(0)->track(0);
    ASSERT_EQ(calls->keyCount, 4u);
    EXPECT_EQ(calls->times[3], 4.0f);
    EXPECT_STREQ(calls->texts[3], "go");
    {
        // The inner scope ends the sampler, with its pointers into the clip, before the clip is
        // unloaded below.
        Sampler s(heap, start->channels);
        // Linear scalar: lamp[x] has keys 0 @ 0, 1 @ 1 and 0 @ 4 (component 0 of "lamp").
        const float lampKeys[3][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {4.0f, 0.0f}};
        for (const auto& k : lampKeys)
            EXPECT_FLOAT_EQ(s.at(k[0], "lamp", 4)[0], k[1]) << k[0];
        EXPECT_FLOAT_EQ(s.at(3.0f, "lamp", 4)[2], 1.0f); // lamp[z] at its key 1 @ 3
        // Linear vector: the gantry at 6, 6 and 12 high.
        const float liftKeys[3][2] = {{0.0f, 6.0f}, {4.0f, 6.0f}, {6.0f, 12.0f}};
        for (const auto& k : liftKeys)
            EXPECT_FLOAT_EQ(s.at(k[0], "gantry", 3)[1], k[1]) << k[0];
        // Spherical: the board turned a quarter about x at 6.
        const float* q = s.at(6.0f, "board", 1);
        // A quarter turn about x is the quaternion (sin 45°, 0, 0, cos 45°), so the first and last
        // components are both 0.7071068; unturned, the last is 1.
        EXPECT_NEAR(q[0], 0.7071068f, 1e-4f);
        EXPECT_NEAR(q[3], 0.7071068f, 1e-4f);
        EXPECT_NEAR(s.at(4.0f, "board", 1)[3], 1.0f, 1e-5f);
        // Bezier scalar: the glow's keys 0 @ 3, 1 @ 4, 0 @ 5.
        const float glowKeys[3][2] = {{3.0f, 0.0f}, {4.0f, 1.0f}, {5.0f, 0.0f}};
        for (const auto& k : glowKeys)
            EXPECT_NEAR(s.at(k[0], "go_glow", 4)[0], k[1], 1e-5f) << k[0];
        // Bezier vector: red at 0, green at 4 and 6, alpha 1 throughout.
        const float colourKeys[3][5] = {{0.0f, 1, 0, 0, 1}, {4.0f, 0, 1, 0, 1}, {6.0f, 0, 1, 0, 1}};
        for (const auto& k : colourKeys) {
            // Each row is a time followed by four components, hence the 1 + i below: the row for
            // time 4 expects 0, 1, 0, 1.
            const float* c = s.at(k[0], "board_colour", 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(c[i], k[1 + i], 1e-5f) << k[0] << " component " << i;
        }
    }

    QeBundleRequestRef unload = loader->requestUnload("anim_clips");
    pump(*section, unload);
    EXPECT_EQ(unload->status(), QE_OK);
    EXPECT_EQ(assets.findAsset(gantryId("start.ancl")), nullptr);
    // Teardown runs from the users to what they use: the loader stops and lets go of the section
    // before either is destroyed.
    loader->stop();
    loader->removeSection(section.get());
    loader.reset();
    section.reset();
    EXPECT_EQ(module.shutdown(), QE_OK);
    // The mount is undone while the storage manager that made it exists; the manager then goes
    // before the device thread and stream its mount was given.
    EXPECT_EQ(storage->unmount(mount), QE_OK);
    storage.reset();
    deviceThread.reset();
    stream.reset();
    qeKeyframeSemanticRelease(qeKeyframeSemanticAcquire("last")); // the last name frees the table
}
