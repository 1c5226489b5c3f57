// The resource manager and the buffer kinds over the null device: header checks, load blocks
// taken whole or split, registration by id and name, release and the pending queue.
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include "QeRnTestAssets.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/streams/QeStream.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/memory/QeGfxSubAllocator.h"
#include "renderer/scene/resources/QeRendererAssetBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qevo;
using namespace qetest;

namespace {

// Hand-built headers and data go through the life of a renderer asset: a block comes from the load
// heap, the factory for the header's code makes a resource from it, and the resource is found by
// id or name until it is released. A release takes effect at once or waits in the pending queue
// while someone else holds a reference. The count of outstanding blocks is the shared state that
// shows whether memory went back. The last test takes the same path through the asset system's
// buffer factory, where asset and resource lifetimes are tied together.
AssetBytes textureHeader(uint32_t type, uint32_t format, uint32_t w, uint32_t h, uint32_t d, uint32_t mips)
{
    AssetBytes a;
    a.code("TXPC").u32(type).u32(format).u32(w).u32(h).u32(d).u32(mips);
    return a;
}

// Takes four bytes a texel in these tests, so one 4x4 level is 64 bytes.
const uint32_t kBGRA = 0x1001;

} // namespace

TEST_F(RnResourceTest, TextureHeadersAreCheckedBeforeAnythingIsMade)
{
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x7F); // 4x4 BGRA, one mip
    AssetBytes shortHeader = textureHeader(2, kBGRA, 4, 4, 1, 1);
    // The full header is 28 bytes, a four-byte code and six four-byte fields, so this cuts off
    // exactly one byte.
    shortHeader.bytes.resize(27);
    // Each row departs from the good asset (type 2, 4x4, one mip, 64 bytes) in one respect, so a
    // wrong result points at one check. With two mips the 2x2 level needs 16 more bytes, 80 in
    // all. The huge case needs 2^18 * 2^18 * 4 = 2^38 bytes, which is 0 in 32 bits, so a size
    // worked out in 32 bits would look small enough.
    struct Case {
        const char* what;
        AssetBytes header;
        size_t dataBytes;
        QEerrno expected;
    } cases[] = {
        {"27-byte header", shortHeader, texels.size(), QE_EFTYPE},
        {"type 5", textureHeader(5, kBGRA, 4, 4, 1, 1), texels.size(), QE_EFTYPE},
        {"type 0", textureHeader(0, kBGRA, 4, 4, 1, 1), texels.size(), QE_EFTYPE},
        {"unknown format", textureHeader(2, 0x1FFF, 4, 4, 1, 1), texels.size(), QE_EFTYPE},
        {"data one byte short", textureHeader(2, kBGRA, 4, 4, 1, 1), texels.size() - 1, QE_EFTYPE},
        {"two mips but one given", textureHeader(2, kBGRA, 4, 4, 1, 2), texels.size(), QE_EFTYPE},
        {"huge dimensions", textureHeader(2, kBGRA, 0x40000, 0x40000, 1, 1), texels.size(), QE_EFTYPE},
    };
    uint64_t id = 100;
    for (const Case& c : cases) {
        // The source vector has exactly 64 bytes, so dataBytes may be at most that.
        std::vector<uint8_t> data(texels.begin(), texels.begin() + long(c.dataBytes));
        EXPECT_EQ(load(c.header, data, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id), nullptr) << c.what;
    }
    // The fixture's load calls freeLoadBlock after every refusal, whether or not create had
    // already dealt with the block, so the count covers both ways.
    EXPECT_EQ(manager.outstandingBlocks(), 0u) << "refused assets leave no block behind";

    // The id needs more than 32 bits, so cutting it short on the way to the lookup or the tag
    // would show.
    ASSERT_EQ(load(textureHeader(2, kBGRA, 4, 4, 1, 1), texels, 0x1234567890ull), QE_OK);
    QeRnResource* made = manager.findResource(0x1234567890ull);
    ASSERT_NE(made, nullptr);
    // The exact type is settled before the static_cast below relies on it.
    ASSERT_EQ(made->getTypeInfo(), &QeRnTexture2DResource::typeInfo);
    auto* texture = static_cast<QeRnTexture2DResource*>(made);
    EXPECT_EQ(texture->getBinding().kind, 2u);
    EXPECT_EQ(texture->getTexture()->getDesc().tag, 0x1234567890ull) << "tagged with the asset id";
    EXPECT_EQ(manager.outstandingBlocks(), 0u) << "the texels went back to the heap once uploaded";
}

TEST_F(RnResourceTest, LoadBlocksAreTakenWholeOrSplitByTheirRanges)
{
    // One block holding three index-buffer parts of 32 bytes each.
    QeGfxSubAllocatorPair& heap = *manager.getLoadHeap();
    // Measured before the allocation, so the comparison at the end covers the whole round trip of
    // the block.
    const size_t gapBefore = heap.freeBytes();
    uint8_t* block = static_cast<uint8_t*>(manager.allocateLoadBlock(96, 16));
    ASSERT_NE(block, nullptr);
    memset(block, 1, 96);
    AssetBytes ib;
    ib.code("IBPC").u32(0).u32(32).u32(1);
    // The first two parts pass false as the last argument and the third passes true. The parts
    // cover bytes 0 to 31, 32 to 63 and 64 to 95 of the one block, which stays counted until the
    // third is taken.
    EXPECT_EQ(manager.create(block, 32, ib.header(), 1, nullptr, false), QE_OK) << "the first part";
    EXPECT_EQ(manager.outstandingBlocks(), 1u);
    EXPECT_EQ(manager.create(block + 32, 32, ib.header(), 2, nullptr, false), QE_OK) << "a part in the middle";
    EXPECT_EQ(manager.outstandingBlocks(), 1u) << "the slot stays for the later parts";
    EXPECT_EQ(manager.create(block + 64, 32, ib.header(), 3, nullptr, true), QE_OK)
        << "the last part ends at the block's end";
    EXPECT_EQ(manager.outstandingBlocks(), 0u);
    EXPECT_EQ(heap.freeBytes(), gapBefore) << "every part went back";
    for (uint64_t id : {1u, 2u, 3u})
        EXPECT_NE(manager.findResource(id), nullptr) << id;

    // Data outside every recorded block cannot be used.
    uint8_t elsewhere[32] = {};
    EXPECT_EQ(manager.create(elsewhere, 32, ib.header(), 4, nullptr, true), QE_EDOOFUS);

    // A consumed block's address handed out again is not freed by the first owner's late free.
    void* first = manager.allocateLoadBlock(64, 16);
    memset(first, 1, 64);
    AssetBytes whole;
    whole.code("IBPC").u32(0).u32(64).u32(1);
    ASSERT_EQ(manager.create(first, 64, whole.header(), 5, nullptr, true), QE_OK);
    void* second = manager.allocateLoadBlock(64, 16);
    // A fatal check, because the steps below show nothing unless both blocks share one address.
    ASSERT_EQ(second, first) << "the heap reuses the address";
    // Both pointers are equal here, so the address alone cannot tell whose free this is. If the
    // manager took it at face value, the second block would go back to the heap and the create
    // below would have no block to use.
    manager.freeLoadBlock(first); // the first asset is destroyed now
    EXPECT_EQ(manager.outstandingBlocks(), 1u) << "the second owner's block is still there";
    memset(second, 1, 64);
    EXPECT_EQ(manager.create(second, 64, whole.header(), 6, nullptr, true), QE_OK);
}

TEST_F(RnResourceTest, ReferencedResourcesWaitForTheirHolders)
{
    AssetBytes ib;
    ib.code("IBPC").u32(0).u32(16).u32(1);
    const std::vector<uint8_t> indices(16, 2);
    ASSERT_EQ(load(ib, indices, 10), QE_OK);
    ASSERT_EQ(load(ib, indices, 11), QE_OK);
    QeRnResource* held = manager.findResource(10);
    // This reference comes on top of the manager's own and is what keeps 10 in the queue below.
    held->addRef();
    std::vector<uint64_t> told;
    // The lambda captures nothing, so it can be passed as a plain function pointer. The vector
    // reaches it through the user argument.
    const uint32_t handle = manager.addListener(
        [](void* user, const QeRnPendingRelease* entries, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                static_cast<std::vector<uint64_t>*>(user)->push_back(entries[i].assetId);
        },
        &told);

    EXPECT_EQ(manager.releaseByAssetId(10), QE_OK);
    EXPECT_EQ(manager.releaseByAssetId(11), QE_OK);
    EXPECT_EQ(manager.findResource(11), nullptr) << "nobody held it";
    EXPECT_EQ(manager.findResource(10), held) << "queued while held";
    EXPECT_TRUE(manager.hasPendingReleases());
    // A pass over the queue while the outside reference exists leaves the resource findable and
    // tells the listener about it.
    manager.processPendingReleases();
    EXPECT_EQ(manager.findResource(10), held);
    held->release();
    manager.processPendingReleases();
    EXPECT_EQ(manager.findResource(10), nullptr);
    EXPECT_FALSE(manager.hasPendingReleases());
    // Although 10 was released first, 11 is told first, so queueing 10 tells nobody. Its two
    // entries come later, with the two passes over the queue.
    EXPECT_EQ(told, (std::vector<uint64_t>{11, 10, 10})) << "told of the unheld one as it went, of the held one each frame it waited";
    EXPECT_EQ(manager.releaseByAssetId(10), QE_EINVAL) << "unknown now";
    // The listener writes into a local vector, and the fixture's destructor calls releaseAll after
    // that vector is gone, so it has to be removed here.
    manager.removeListener(handle);
}

namespace {

// A kind whose resource holds another resource until it is released itself.
class HolderResource final : public QeRnResource {
public:
    // A null resource is accepted and means that nothing is held, as for the first link of the
    // chain in the test below.
    HolderResource(QeIAllocPool* pool, QeRnResource* held) : QeRnResource(pool), held(held)
    {
        if (held != nullptr)
            held->addRef();
    }
    // Gives back the reference taken in the constructor. Clearing the pointer makes a second call
    // harmless, since the reference must be dropped once and no more.
    void releaseGpuObjects(QeGfxDX11&) override
    {
        if (held != nullptr)
            held->release();
        held = nullptr;
    }
    QeRnResource* held;
};

// The header is a four-byte code followed by the eight-byte id of the resource to hold. That id is
// looked up at creation, so the held asset must be loaded before its holder; an id that is not
// found gives a holder of nothing.
class HolderFactory final : public QeRnResourceFactory {
public:
    explicit HolderFactory(QeIAllocPool& pool) : pool(&pool) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        uint64_t heldId = 0;
        // Copied with memcpy because offset 4 need not be aligned for a 64-bit read.
        memcpy(&heldId, context.header.address + 4, 8);
        void* block = pool->allocate(sizeof(HolderResource), 8);
        auto* r = new (block) HolderResource(pool, context.manager->findResource(heldId));
        // Putting the resource under its asset id is the factory's part of the work; later lookups
        // by id depend on it.
        context.manager->registerResource(context.assetId(), r);
        return r;
    }
    uint32_t getDataAlignment() const override { return 4; }
    // Matches the first two letters of the four-letter header code, so "HDPC" headers come to this
    // factory.
    const char* getTypeCode() const override { return "HD"; }
    QeIAllocPool* pool;
};

} // namespace

TEST_F(RnResourceTest, ReleasesThatFreeOthersCompleteInOneCall)
{
    HolderFactory holders(pool);
    ASSERT_EQ(manager.registerFactory(&holders), QE_OK);
    EXPECT_EQ(manager.registerFactory(&holders), QE_EINVAL) << "one factory a code";
    // 1 <- 2 <- 3 <- 4: each holds the one before; 4 is held from outside.
    ASSERT_EQ(load(AssetBytes().code("DYPC"), {}, 1), QE_EFTYPE) << "the placeholder is not a buffer kind";
    AssetBytes base;
    // Eight zero bytes name id 0, under which this test loads nothing, so resource 1 holds
    // nothing.
    base.code("HDPC").pad(8);
    ASSERT_EQ(load(base, {}, 1), QE_OK);
    // Ascending order matters, because each create looks up the id just below: 3 finds 2, which
    // must exist by then.
    for (uint64_t id = 2; id <= 4; ++id) {
        AssetBytes h;
        h.code("HDPC");
        h.bytes.resize(12);
        const uint64_t before = id - 1;
        memcpy(h.bytes.data() + 4, &before, 8);
        ASSERT_EQ(load(h, {}, id), QE_OK);
    }
    QeRnResource* top = manager.findResource(4);
    top->addRef();
    // Releases are asked for from 1 to 4, but the references can be undone only from 4 down to 1.
    for (uint64_t id = 1; id <= 4; ++id)
        EXPECT_EQ(manager.releaseByAssetId(id), QE_OK);
    manager.processPendingReleases();
    for (uint64_t id = 1; id <= 4; ++id)
        EXPECT_NE(manager.findResource(id), nullptr) << "all wait on the outside holder";
    top->release();
    // Letting go of 4 frees 3, which frees 2, which frees 1. With the entries queued from 1 to 4,
    // a single walk from front to back would reach 1, 2 and 3 while they were still held, so one
    // call has to keep going until nothing more can be freed.
    manager.processPendingReleases();
    for (uint64_t id = 1; id <= 4; ++id)
        EXPECT_EQ(manager.findResource(id), nullptr) << id << " goes in the same call";
    EXPECT_EQ(manager.unregisterFactory(&holders), QE_OK);
    EXPECT_EQ(manager.unregisterFactory(&holders), QE_ENOENT);
}

TEST_F(RnResourceTest, NamesAndListsOfFactories)
{
    // The manager takes over this resource and later releases it, so it lives in pool memory. The
    // other one is refused both times and can stay on the stack.
    auto* a = new (pool.allocate(sizeof(QeRnDummyResource), 8)) QeRnDummyResource(&pool);
    QeRnDummyResource b(&pool);
    EXPECT_EQ(manager.registerName(1, a, "pass"), QE_OK);
    EXPECT_EQ(manager.findSharedResource("pass"), a);
    EXPECT_EQ(manager.registerName(2, &b, "pass"), QE_EINVAL) << "the name is taken";
    EXPECT_EQ(manager.registerName(1, &b, "other"), QE_EINVAL) << "the id is taken";
    // A refused registration leaves no half behind: neither the free id 2 nor the free name
    // "other" has been entered.
    EXPECT_EQ(manager.findResource(2), nullptr);
    EXPECT_EQ(manager.findSharedResource("other"), nullptr);
    EXPECT_EQ(manager.findSharedResource(""), nullptr);
    EXPECT_EQ(manager.releaseByAssetId(1), QE_OK);
    EXPECT_EQ(manager.findSharedResource("pass"), nullptr) << "the name goes with the resource";

    QeRnResourceFactory* list[6];
    uint32_t count = 0;
    // Room for five of six is refused, yet the count still comes back as 6, so a caller can size
    // its list and ask again.
    EXPECT_EQ(manager.listTypes(list, 5, &count), QE_EOVERFLOW);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(manager.listTypes(list, 6, &count), QE_OK);
    std::vector<std::string> codes;
    for (uint32_t i = 0; i < count; ++i) {
        codes.push_back(list[i]->getTypeCode());
        EXPECT_EQ(list[i]->getDataAlignment(), codes.back() == "TX" ? 4096u : 4u) << codes.back();
        // By this condition SI and SV need no load block, while SH, IB, VB and TX do.
        EXPECT_EQ(list[i]->needsLoadBlock(), codes.back()[0] != 'S' || codes.back() == "SH") << codes.back();
    }
    // Sorted first, so the test does not depend on the order in which factories are listed.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"IB", "SH", "SI", "SV", "TX", "VB"}));
}

TEST_F(RnResourceTest, TheAssetKeepsItsBufferUntilTheResourceLetsGo)
{
    QeRendererAssetBufferFactory factory(pool, manager, nullptr);
    QeDSTAssetSystem assets(pool);
    ASSERT_EQ(assets.initialise(16), QE_OK);
    ASSERT_EQ(factory.registerAssetTypes(assets), QE_OK);
    EXPECT_EQ(assets.findFactory(QeRendererAssetBufferFactory::assetType("TX")), &factory);
    EXPECT_EQ(assets.findFactory(QeRendererAssetBufferFactory::assetType("SH")), &factory);

    AssetBytes ib;
    ib.code("IBPC").u32(0).u32(16).u32(1);
    uint32_t alignment = 0;
    void* data = factory.allocate(16, 4, &alignment);
    ASSERT_NE(data, nullptr);
    // The call asks for an alignment of 4 and is told 16, so the reported value is the one to go
    // by.
    EXPECT_EQ(alignment, 16u);
    memset(data, 0, 16);
    // The data block must come from factory.allocate, since creation takes only memory lying in a
    // recorded load block. Sixteen header bytes are the code and three fields.
    QeDSTAsset* asset = factory.onAssetBufferCreate(QeDataBlock{data, 16}, QeDataBlock{ib.bytes.data(), 16}, 9,
                                                    QeAssetPlacement{0, 1});
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->getTypeInfo()->isA(&QeRendererAssetBuffer::typeInfo));
    EXPECT_EQ(asset->getRefCount(), 1u) << "the resource holds it";
    QeRnResource* resource = manager.findResource(9);
    ASSERT_NE(resource, nullptr);

    // An outside reference forces the destroy below into the pending queue, which makes the tie
    // between resource and asset visible.
    resource->addRef();
    // Destroying the asset starts the release of resource 9. The asset's own count drops to 0 only
    // when the resource really goes, in processPendingReleases.
    factory.onAssetDestroy(asset, 9);
    EXPECT_EQ(asset->getRefCount(), 1u) << "queued: the resource still holds its asset";
    resource->release();
    manager.processPendingReleases();
    EXPECT_EQ(asset->getRefCount(), 0u);
    // Comes after the count has reached 0, when no resource uses the asset any more.
    factory.onAssetBufferDestroy(asset, 9);
    factory.free(data); // the section's free of a block the creation consumed is forgotten
    EXPECT_EQ(manager.outstandingBlocks(), 0u);

    // A refused asset is no asset; its block went back to the heap with the attempt, and the
    // section's later free of it is forgotten.
    void* other = factory.allocate(16, 16, &alignment);
    AssetBytes bad;
    // Eight bytes, where the index buffer header above has sixteen, so the attempt is refused for
    // its header.
    bad.code("IBPC").u32(0);
    EXPECT_EQ(factory.onAssetBufferCreate(QeDataBlock{other, 16}, QeDataBlock{bad.bytes.data(), 8}, 10,
                                          QeAssetPlacement{0, 1}),
              nullptr);
    EXPECT_EQ(manager.outstandingBlocks(), 0u);
    void* reused = factory.allocate(16, 16, &alignment);
    // The heap may have handed the same address out again, in which case this pointer also names
    // the newer block. The count must stay at 1 either way.
    factory.free(other);
    EXPECT_EQ(manager.outstandingBlocks(), 1u) << "a block handed out since is left alone";
    factory.free(reused);
    EXPECT_EQ(manager.outstandingBlocks(), 0u);
    factory.unregisterAssetTypes(assets);
    EXPECT_EQ(assets.findFactory(QeRendererAssetBufferFactory::assetType("TX")), nullptr);
}
