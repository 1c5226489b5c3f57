#include "architecture/low_level/assets/QeBundleSection.h"

#include "QeAssetTestSupport.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/assets/QeMessageOutbox.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qevo;

namespace {

const uint32_t kBundle = 0xB0B0;
const uint32_t kType = qeFourCC("GVDB");

class SectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(assets.initialise(256), QE_OK);
        ASSERT_EQ(assets.registerFactory(&factory, kType), QE_OK);
    }

    // A section with the given ring and budget, its replies going to `loader`.
    std::unique_ptr<QeBundleSection> makeSection(uint32_t ringBytes, float budgetMs, qetest::StandInLoader& to)
    {
        std::unique_ptr<QeBundleSection> s(new QeBundleSection(&pool, "syst", "systBundleSectionQueue", &allocator,
                                                               &assets, ringBytes, budgetMs));
        s->setLoaderQueue(QeInterThreadDirectory::lookupIdRef(to.queue().getId()));
        return s;
    }

    QeCreateAssetMessage create(uint64_t assetId, uint32_t type = kType)
    {
        QeCreateAssetMessage m;
        m.bundleId = kBundle;
        m.sectionId = qeFourCCFromText("syst");
        m.typeId = type;
        m.assetId = assetId;
        m.placement = &placement;
        return m;
    }
    QeUnplugAssetMessage unplug(uint64_t assetId)
    {
        QeUnplugAssetMessage m;
        m.bundleId = kBundle;
        m.assetId = assetId;
        return m;
    }

    qetest::DirectoryScope directory;
    qetest::QeTestPool pool;
    QeDSTAssetSystem assets{pool};
    qetest::RecordingFactory factory{&pool};
    QePoolAssetAllocator allocator{&pool, 128};
    QeAssetPlacement placement{0, 1};
};

} // namespace

TEST_F(SectionTest, TakesItsIdFromTheNameAndOpensItsQueue)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    ASSERT_TRUE(section->isValid());
    EXPECT_EQ(section->getId(), qeFourCC("syst"));
    EXPECT_EQ(qeFourCCFromText("snds"), qeFourCC("snds"));
    EXPECT_EQ(qeFourCCFromText("ab"), 0x6261u);
    EXPECT_EQ(QeInterThreadDirectory::lookupName("systBundleSectionQueue"), section->getQueue());
}

TEST_F(SectionTest, AllocatesAndFreesBlocks)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    const int before = pool.getLiveCount();
    QeAllocateBundleMessage m;
    m.bundleId = kBundle;
    m.sectionId = section->getId();
    m.assetId = 5;
    m.size = 100;
    m.alignment = 16;
    ASSERT_EQ(section->getQueue()->post(m), QE_OK);
    m.assetId = 6;
    m.alignment = 3; // not a power of two: refused like a full pool
    ASSERT_EQ(section->getQueue()->post(m), QE_OK);
    section->update();
    loader.queue().dispatch();
    ASSERT_EQ(loader.log.allocated.size(), 2u);
    const QeBundleAllocatedMessage& a = loader.log.allocated[0];
    EXPECT_EQ(a.error, QE_OK);
    EXPECT_EQ(a.alignment, 128u); // the section's minimum
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.block) % 128, 0u);
    EXPECT_EQ(a.sectionId, section->getId());
    EXPECT_EQ(loader.log.allocated[1].error, QE_ENOMEM);
    EXPECT_EQ(loader.log.allocated[1].block, nullptr);
    EXPECT_EQ(pool.getLiveCount(), before + 1);

    QeFreeBundleMessage f;
    f.block = a.block;
    ASSERT_EQ(section->getQueue()->post(f), QE_OK);
    section->update();
    EXPECT_EQ(pool.getLiveCount(), before);
}

TEST_F(SectionTest, CreatesAssetsAndReportsThem)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    QeAssetPlacement second{1, 2};
    QeCreateAssetMessage m = create(42);
    m.placement = &second;
    ASSERT_EQ(section->getQueue()->post(m), QE_OK);
    ASSERT_EQ(section->getQueue()->post(create(43, qeFourCC("NONE"))), QE_OK); // no factory
    factory.fail = false;
    section->update();
    loader.queue().dispatch();
    ASSERT_EQ(loader.log.created.size(), 2u);
    EXPECT_EQ(loader.log.created[0].error, QE_OK);
    EXPECT_EQ(loader.log.created[0].typeId, kType);
    EXPECT_EQ(loader.log.created[0].asset, assets.findAsset(42));
    EXPECT_EQ(factory.placements[0].index, 1u);
    EXPECT_EQ(factory.placements[0].count, 2u);
    EXPECT_EQ(loader.log.created[1].error, QE_EFAULT);
    EXPECT_EQ(loader.log.created[1].typeId, 0u);
    EXPECT_EQ(loader.log.created[1].asset, nullptr);
    EXPECT_FALSE(assets.hasAsset(43));

    // A factory that fails is reported the same way.
    factory.fail = true;
    ASSERT_EQ(section->getQueue()->post(create(44)), QE_OK);
    section->update();
    loader.queue().dispatch();
    ASSERT_EQ(loader.log.created.size(), 3u);
    EXPECT_EQ(loader.log.created[2].error, QE_EFAULT);
}

TEST_F(SectionTest, AnAssetStillBeingPreparedIsReportedOnlyWhenReady)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    factory.startPreparing = true;
    ASSERT_EQ(section->getQueue()->post(create(42)), QE_OK);
    for (int frame = 0; frame < 3; ++frame) {
        section->update();
        loader.queue().dispatch();
        EXPECT_TRUE(loader.log.created.empty());
        EXPECT_FALSE(assets.hasAsset(42));
        EXPECT_EQ(section->getPendingCreations(), 1u);
    }
    factory.live[0]->setState(QE_ASSET_READY); // e.g. from the render thread
    section->update();
    loader.queue().dispatch();
    ASSERT_EQ(loader.log.created.size(), 1u);
    EXPECT_EQ(loader.log.created[0].error, QE_OK);
    EXPECT_TRUE(assets.hasAsset(42));
    EXPECT_EQ(section->getPendingCreations(), 0u);
}

// An id that cannot enter the table would be reported created yet never be found or destroyed.
TEST_F(SectionTest, AnAssetRefusedByTheTableIsDestroyedAndReportedFailed)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    QeDSTDataBufferAsset other(QeDataBlock{nullptr, 0});
    ASSERT_EQ(assets.addAsset(42, kType, &other, nullptr), QE_OK);
    ASSERT_EQ(section->getQueue()->post(create(42)), QE_OK);
    section->update();
    loader.queue().dispatch();
    ASSERT_EQ(loader.log.created.size(), 1u);
    EXPECT_EQ(loader.log.created[0].error, QE_EFAULT);
    EXPECT_EQ(factory.destroyed, std::vector<uint64_t>{42});
    EXPECT_TRUE(factory.live.empty());
    EXPECT_EQ(assets.findAsset(42), &other);
}

TEST_F(SectionTest, UnplugDestroysOnceUnreferenced)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, qetest::kAmpleBudgetMs, loader);
    uint32_t alignment = 0;
    void* block = allocator.allocate(64, 16, &alignment);
    QeCreateAssetMessage m = create(42);
    m.data = block;
    m.dataSize = 64;
    ASSERT_EQ(section->getQueue()->post(m), QE_OK);
    section->update();
    QeDSTAsset* asset = assets.findAsset(42);
    ASSERT_NE(asset, nullptr);
    asset->addRef(); // someone keeps it past the frame

    ASSERT_EQ(section->getQueue()->post(unplug(42)), QE_OK);
    ASSERT_EQ(section->getQueue()->post(unplug(99)), QE_OK); // never loaded: answered at once
    section->update();
    loader.queue().dispatch();
    EXPECT_FALSE(assets.hasAsset(42));
    EXPECT_EQ(factory.unplugged, std::vector<uint64_t>{42});
    EXPECT_EQ(loader.log.destroyed, std::vector<uint64_t>{99});
    const int blocks = pool.getLiveCount();
    for (int frame = 0; frame < 3; ++frame) { // polled every frame, kept while referenced
        section->update();
        loader.queue().dispatch();
        EXPECT_EQ(section->getPendingDestructions(), 1u);
        EXPECT_TRUE(factory.destroyed.empty());
    }
    asset->release();
    section->update();
    loader.queue().dispatch();
    EXPECT_EQ(factory.destroyed, std::vector<uint64_t>{42});
    EXPECT_EQ(loader.log.destroyed, (std::vector<uint64_t>{99, 42}));
    EXPECT_EQ(pool.getLiveCount(), blocks - 2); // the asset object and its data block
}

// With no budget left after each message, one message is handled per frame, in posting order.
TEST_F(SectionTest, WorkOverTheBudgetContinuesNextFrameInOrder)
{
    qetest::StandInLoader loader("bundleLoader", 4096);
    auto section = makeSection(131072, 0.0f, loader);
    for (uint64_t id = 1; id <= 4; ++id)
        ASSERT_EQ(section->getQueue()->post(create(id)), QE_OK);
    for (size_t frame = 1; frame <= 4; ++frame) {
        section->update();
        loader.queue().dispatch();
        ASSERT_EQ(loader.log.created.size(), frame);
        EXPECT_EQ(loader.log.created.back().assetId, frame);
    }
    section->update();
    loader.queue().dispatch();
    EXPECT_EQ(loader.log.created.size(), 4u);
}

// More assets than the section's ring holds, and replies that overflow the loader's ring: the
// loader's outbox and the section's own reply outbox deliver everything, once and in order.
TEST_F(SectionTest, ABurstLargerThanTheRingsStillCompletes)
{
    qetest::StandInLoader loader("bundleLoader", 1024);
    auto section = makeSection(1024, qetest::kAmpleBudgetMs, loader);
    QeMessageOutbox toSection(pool);
    const uint64_t count = 200;
    uint64_t refused = 0;
    for (uint64_t id = 1; id <= count; ++id) {
        ASSERT_EQ(toSection.post(section->getQueue(), create(id)), QE_OK);
    }
    refused = toSection.size();
    EXPECT_GT(refused, 0u); // the ring did fill
    int frames = 0;
    uint32_t mostWaitingReplies = 0;
    while (loader.log.created.size() < count && frames < 1000) {
        toSection.flush(section->getQueue());
        section->update();
        mostWaitingReplies = std::max(mostWaitingReplies, section->getWaitingReplies());
        if (frames % 3 == 2) // a loader slower than the section
            loader.queue().dispatch();
        ++frames;
    }
    EXPECT_GT(mostWaitingReplies, 0u); // the loader's ring did fill
    ASSERT_EQ(loader.log.created.size(), count);
    for (uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(loader.log.created[i].assetId, i + 1);
        EXPECT_EQ(loader.log.created[i].error, QE_OK);
    }
    EXPECT_TRUE(toSection.isEmpty());
    EXPECT_EQ(section->getWaitingReplies(), 0u);
    EXPECT_EQ(assets.getAssetCount(), count);
}

TEST_F(SectionTest, AnOutboxRefusesAClosedQueue)
{
    QeMessageOutbox box(pool);
    EXPECT_EQ(box.post<QeFreeBundleMessage>(nullptr, QeFreeBundleMessage()), QE_EDOOFUS);
    EXPECT_EQ(box.flush(nullptr), QE_EDOOFUS);
    EXPECT_TRUE(box.isEmpty());
}

namespace {

std::vector<std::string>* tracedLines = nullptr;

void keepTrace(const char*, const char* message)
{
    if (tracedLines != nullptr)
        tracedLines->push_back(message);
}

// A loader queue that can be closed while the section still holds it, as while the loader is
// being destroyed. It has no handlers: what reaches it is dropped.
class ClosableQueue : public QeMessageQueue {
public:
    using QeMessageQueue::QeMessageQueue;
    void close() { drain(); }
};

} // namespace

// With the loader queue gone (the section removed from the loader, or the loader closing) no
// reply can ever be delivered: it is dropped with a trace line, and the section goes on with
// the messages behind it instead of reading the same request again every frame.
TEST_F(SectionTest, RepliesWithNoLoaderQueueAreDroppedAndTheWorkGoesOn)
{
    struct Case {
        const char* what;
        bool closed;         // the queue closes; otherwise the section is removed from the loader
        bool repliesWaiting; // the loader's memory was full, so replies wait in the outbox
    };
    const Case cases[] = {
        {"removed", false, false},
        {"closed", true, false},
        {"removed with replies waiting", false, true},
        {"closed with replies waiting", true, true},
    };
    std::vector<std::string> traced;
    tracedLines = &traced;
    const QeTraceHook previous = qeSetTraceHook(&keepTrace);
    uint64_t firstId = 0; // assets of every case stay in the table: each case has ids of its own
    for (const Case& c : cases) {
        firstId += 1000;
        qetest::QeTestHeap loaderMessages("TEST_LOADER_MESSAGES", 1024);
        qetest::QeTestHeap loaderHandlers("TEST_LOADER_HANDLERS", 1u << 16);
        ClosableQueue loader(&loaderMessages, &loaderHandlers, "bundleLoader");
        std::unique_ptr<QeBundleSection> section(new QeBundleSection(
            &pool, "syst", "systBundleSectionQueue", &allocator, &assets, 131072, qetest::kAmpleBudgetMs));
        section->setLoaderQueue(QeInterThreadDirectory::lookupIdRef(loader.getId()));
        if (c.repliesWaiting) {
            for (uint64_t id = firstId + 1; id <= firstId + 40; ++id)
                ASSERT_EQ(section->getQueue()->post(create(id)), QE_OK);
            section->update();
            ASSERT_GT(section->getWaitingReplies(), 0u) << c.what;
        }
        if (c.closed)
            loader.close();
        else
            section->setLoaderQueue(QeRef());
        traced.clear();

        // The block allocated for a request whose answer cannot be sent goes back at once.
        const int blocks = pool.getLiveCount();
        QeAllocateBundleMessage request;
        request.bundleId = kBundle;
        request.sectionId = section->getId();
        request.assetId = 5;
        request.size = 100;
        request.alignment = 16;
        ASSERT_EQ(section->getQueue()->post(request), QE_OK);
        section->update();
        EXPECT_EQ(section->getQueue()->tryWait(), QE_ETIMEDOUT) << c.what; // the request was consumed
        EXPECT_EQ(pool.getLiveCount(), blocks) << c.what;
        EXPECT_EQ(section->getWaitingReplies(), 0u) << c.what;
        EXPECT_FALSE(traced.empty()) << c.what;

        // Messages behind it are handled, and their reports do not linger either.
        ASSERT_EQ(section->getQueue()->post(create(firstId)), QE_OK);
        ASSERT_EQ(section->getQueue()->post(unplug(99)), QE_OK);
        section->update();
        EXPECT_EQ(section->getQueue()->tryWait(), QE_ETIMEDOUT) << c.what;
        EXPECT_TRUE(assets.hasAsset(firstId)) << c.what;
        EXPECT_EQ(section->getPendingCreations(), 0u) << c.what;
        EXPECT_EQ(section->getPendingDestructions(), 0u) << c.what;
        EXPECT_EQ(section->getWaitingReplies(), 0u) << c.what;
    }
    qeSetTraceHook(previous);
    tracedLines = nullptr;
}
