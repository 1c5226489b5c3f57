// Heap contexts from memory maps: pool kinds, nesting, inheritance, overrides, buckets and malformed maps.
#include "base/core/memory/QeMemoryContext.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryBucket.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QeMemoryRedirect.h"
#include "base/core/memory/QeMemorySlot.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using qetest::XmlDoc;

namespace {

// A table with one region whose root is a test heap, so every test sees how much memory the
// top-level pools took and that all of it came back.
struct MapFixture : ::testing::Test {
    MapFixture() : region("region", 4u << 20) {}
    ~MapFixture() override
    {
        // The table is deleted here by hand because its pools hold blocks of the region: they must
        // be given back before the check below and before the region member is destroyed.
        delete table;
        EXPECT_EQ(region.getUsedBytes(), 0u) << "every top-level block went back to the region";
    }
    // Loads one map into the given context slot and returns the loader's error. The first call
    // creates the table; later calls add further contexts to the same one, which is how a test
    // gets several maps side by side. A test that wants a clean table deletes the old one and sets
    // the pointer to null.
    QEerrno load(const std::string& text, uint32_t index = 0, uint32_t workspace = 768)
    {
        if (table == nullptr) {
            table = new QeMemoryContextTable;
            // The order matters: a region must exist before it can be given a root pool, and a
            // load without regions is refused.
            EXPECT_EQ(table->setupRegions(1), QE_OK);
            EXPECT_EQ(table->setRegionRootPool(0, &region), QE_OK);
        }
        // The document ends with this call, so the names that tests read afterwards must not point
        // into it.
        XmlDoc doc(text, workspace);
        return table->loadContext(doc.reader, nullptr, index);
    }
    // Dereferences without a check, so the slot must have been loaded. A load that failed on
    // single pools still leaves a context to look at.
    QeMemoryContext& context(uint32_t index = 0) { return *table->getContext(index); }
    // Finds a pool's record, where findPool gives just the pool. The first match wins and an
    // unknown name gives null. The pointer goes into the context's own array, so it ends with the
    // table.
    const QeMemoryPoolEntry* entry(const char* name)
    {
        for (const QeMemoryPoolEntry& e : context().getPools())
            if (strcmp(e.pool->getName(), name) == 0)
                return &e;
        return nullptr;
    }
    // Names in the order of the pool array, which is document order with a parent before its
    // children. Comparing the whole list shows missing, extra and misplaced pools at once.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const QeMemoryPoolEntry& e : context().getPools())
            out.push_back(e.pool->getName());
        return out;
    }

    qetest::QeTestHeap region;
    QeMemoryContextTable* table = nullptr;
};

} // namespace

TEST_F(MapFixture, KindNamesIgnoreCaseAndBuildTheirPools)
{
    // The spellings mix upper and lower case on purpose; the factories still report their kind in
    // capitals.
    ASSERT_EQ(load("<memorymap name='APPLICATION'>"
                   "<heap name='h1' size='4K'/><Heap name='h2' size='4K'/>"
                   "<ALLOC_ONLY name='ao' size='4K'/><cyclic name='cy' size='4K'/>"
                   "<PHYSICAL name='ph' size='1M'/>"
                   "</memorymap>"),
              QE_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"h1", "h2", "ao", "cy", "ph"}));
    const char* kinds[] = {"HEAP", "HEAP", "ALLOC_ONLY", "CYCLIC", "PHYSICAL"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(context().getPools()[i].factory->getKindName(), kinds[i]);
    EXPECT_EQ(entry("ph")->block, nullptr) << "a physical budget takes no memory";
    // The budget is still recorded although no block backs it: 1M is 1024 * 1024 bytes.
    EXPECT_EQ(context().findPool("ph")->getSize(), 1048576u);
    EXPECT_STREQ(context().getName(), "APPLICATION");
}

TEST_F(MapFixture, NestedHeapTakesOneAlignedBlockFromItsParent)
{
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='outer' size='256K'>"
                   "<HEAP name='inner' size='64K' align='4096'/></HEAP></memorymap>"),
              QE_OK);
    const QeMemoryPoolEntry* inner = entry("inner");
    ASSERT_NE(inner, nullptr);
    QeIAllocPool* outer = context().findPool("outer");
    EXPECT_EQ(inner->parent, outer);
    // For a nested pool the source of its block is the parent, for a top-level pool it is the
    // region's root, as the last check shows. The block has to go back to that same source.
    EXPECT_EQ(inner->blockSource, outer);
    EXPECT_EQ(inner->blockSize, 65536u);
    // The align attribute applies to the block taken from the parent, not just to what the inner
    // heap hands out later.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inner->block) % 4096, 0u);
    EXPECT_TRUE(outer->owns(inner->block));
    EXPECT_GE(outer->getAllocationSize(inner->block), 65536u);
    EXPECT_EQ(inner->depth, 1u);
    EXPECT_EQ(entry("outer")->blockSource, &region);
}

// A map's heaps keep freed small blocks for the next request of their size: the block freed
// last comes back, not the lowest-addressed fit.
TEST_F(MapFixture, HeapsCacheFreedSmallBlocks)
{
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='h' size='64K'/></memorymap>"), QE_OK);
    QeIAllocPool* heap = context().findPool("h");
    ASSERT_NE(heap, nullptr);
    void* low = heap->allocate(100, 16);
    // This block and the one after high stay allocated. They keep the two freed blocks from
    // merging with each other or with the free space behind them.
    heap->allocate(100, 16);
    void* high = heap->allocate(100, 16);
    heap->allocate(100, 16);
    ASSERT_EQ(heap->deallocate(low), QE_OK);
    ASSERT_EQ(heap->deallocate(high), QE_OK);
    // A plain lowest-address search would return low first.
    EXPECT_EQ(heap->allocate(100, 16), high);
    EXPECT_EQ(heap->allocate(100, 16), low);
}

TEST_F(MapFixture, SlotPoolCountsItsSlots)
{
    ASSERT_EQ(load("<memorymap name='A'><SLOT name='s' size='4096' slotSize='60'/></memorymap>"), QE_OK);
    const QeMemoryPoolEntry* s = entry("s");
    ASSERT_NE(s, nullptr);
    // A slot costs 60 + 4 = 64 bytes and the pool 4 bytes once: (4096 - 4) / 64 gives 63 whole
    // slots, and 63 * 64 + 4 = 4036. The remainder of the requested size is not taken from the
    // region.
    EXPECT_EQ(s->blockSize, 4036u);
    QeIAllocPool* pool = s->pool;
    std::vector<void*> slots;
    for (int i = 0; i < 63; ++i) {
        void* p = pool->allocate(60, 4);
        ASSERT_NE(p, nullptr) << i;
        // The whole slot must lie inside the block, not just its first byte.
        EXPECT_TRUE(p >= s->block && static_cast<uint8_t*>(p) + 60 <= static_cast<uint8_t*>(s->block) + 4036);
        slots.push_back(p);
    }
    EXPECT_EQ(pool->allocate(60, 4), nullptr) << "63 slots, no more";
    for (void* p : slots)
        EXPECT_EQ(pool->deallocate(p), QE_OK);
}

TEST_F(MapFixture, AttributesAreInheritedAndOverrideIsNot)
{
    // Values pass from the map to p and from p to c and d, and an element's own attribute replaces
    // the inherited one. The number 0x4 counts as true for assertOnFail.
    ASSERT_EQ(load("<memorymap name='A' shared='1' trashOnAlloc='true' assertOnFail='0x4' override='1'>"
                   "<HEAP name='p' size='64K' align='256' boundsChecking='true'>"
                   "<HEAP name='c' size='8K' shared='0'/>"
                   "<HEAP name='d' size='8K' trashOnAlloc='false' align='bad'/>"
                   "</HEAP>"
                   "<SLOT name='s' size='1K' slotSize='16' trashOnAlloc='true'/>"
                   "</memorymap>"),
              QE_OK);
    const QeMemoryPoolEntry* p = entry("p");
    const QeMemoryPoolEntry* c = entry("c");
    const QeMemoryPoolEntry* d = entry("d");
    ASSERT_TRUE(p && c && d);
    EXPECT_TRUE(p->pool->isThreadSafe());
    // c turns off the sharing it would have had through p, while d says nothing and keeps it.
    EXPECT_FALSE(c->pool->isThreadSafe());
    EXPECT_TRUE(d->pool->isThreadSafe());
    EXPECT_EQ(p->attributes.hasOverride, 0u) << "override is not inherited";
    const uint32_t heapBits = QeIAllocPool::trashOnAlloc | QeIAllocPool::assertFailure | QeIAllocPool::boundsChecking;
    EXPECT_EQ(p->pool->getFlags() & heapBits, heapBits);
    // trashOnAlloc and assertFailure reach c over two levels, from the map through p;
    // boundsChecking comes from p itself.
    EXPECT_EQ(c->pool->getFlags() & heapBits, heapBits) << "inherited from p";
    EXPECT_EQ(d->pool->getFlags() & QeIAllocPool::trashOnAlloc, 0u);
    // Text that is no number is ignored here and the load succeeds, whereas a number that is no
    // valid alignment, such as 24, makes the element malformed.
    EXPECT_EQ(d->attributes.align, 256u) << "an unparsable value keeps the inherited one";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c->block) % 256, 0u);
    // A slot pool applies assertOnFail and track only.
    EXPECT_EQ(entry("s")->pool->getFlags() & (QeIAllocPool::trashOnAlloc | QeIAllocPool::assertFailure),
              uint32_t(QeIAllocPool::assertFailure));
}

TEST_F(MapFixture, OverridesApplyForThisPlatformAndRelease)
{
    // Overrides are tried in document order and the first that matches is used, with platform and
    // config compared without regard to case. The expectations are for platform win and config
    // release.
    ASSERT_EQ(load("<memorymap name='A'>"
                   "<HEAP name='first' size='4K' override='1'>"
                   "<override platform='other' size='8K'/>"
                   "<override platform='WIN' config='Release' size='16K' shared='1'/>"
                   "<override platform='win' size='32K'/>"
                   "</HEAP>"
                   "<HEAP name='debugOnly' size='4K' override='1'><override config='debug' size='8K'/></HEAP>"
                   "<HEAP name='stops' size='4K' override='1'><override size='8K'/><override platform='win' size='12K'/></HEAP>"
                   "<HEAP name='ignored' size='4K'><override platform='win' size='8K'/></HEAP>"
                   "<SLOT name='slots' size='1K' slotSize='12' override='1'><override config='release' slotSize='60'/></SLOT>"
                   "<HEAP name='nested' size='64K' override='1'><override platform='x' size='1K'/>"
                   "<HEAP name='child' size='4K'/></HEAP>"
                   "</memorymap>"),
              QE_OK);
    // The entry for another platform is passed over, the second matches and gives 16K, and the 32K
    // entry behind it is not reached although it would match too.
    EXPECT_EQ(entry("first")->blockSize, 16384u);
    // An override can replace attributes other than the size: sharing comes from the same matching
    // element.
    EXPECT_TRUE(entry("first")->pool->isThreadSafe());
    // The config does not match, so the heap keeps its own 4K.
    EXPECT_EQ(entry("debugOnly")->blockSize, 4096u);
    EXPECT_EQ(entry("stops")->blockSize, 4096u) << "an override with neither platform nor config ends the search";
    EXPECT_EQ(entry("ignored")->blockSize, 4096u) << "overrides count only with the override flag";
    EXPECT_EQ(entry("slots")->blockSize, 64u * 15 + 4) << "slotSize replaced: (1024 - 4) / 64 = 15 slots";
    ASSERT_NE(entry("child"), nullptr) << "the child that ended the search is built as a nested pool";
    EXPECT_EQ(entry("child")->parent, context().findPool("nested"));
}

TEST_F(MapFixture, UnknownElementsAreSkippedWithTheirSubtree)
{
    // The unknown element sits in front of a valid sibling, so the loader has to leave the subtree
    // at the right depth: hidden must not appear, while seen must still become a child of h.
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='h' size='64K'>"
                   "<texture name='t' size='4K'><HEAP name='hidden' size='4K'/></texture>"
                   "<HEAP name='seen' size='4K'/></HEAP>"
                   "<other/><HEAP name='last' size='4K'/></memorymap>"),
              QE_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"h", "seen", "last"}));
}

TEST_F(MapFixture, GetPoolByContextAndName)
{
    // Three maps go into slots 0 to 2 of one table. Two of them declare IXO_PROPERTIES, so a
    // lookup that ignored the context would return the same pool for both.
    ASSERT_EQ(load("<memorymap name='APPLICATION'><HEAP name='IXO_APPLICATION' size='4K'/></memorymap>", 0), QE_OK);
    ASSERT_EQ(load("<memorymap name='UPDATE'><HEAP name='KARTS' size='4K'/><HEAP name='IXO_PROPERTIES' size='4K'/>"
                   "</memorymap>",
                   1),
              QE_OK);
    ASSERT_EQ(load("<memorymap name='RENDER'><HEAP name='IXO_PROPERTIES' size='4K'/></memorymap>", 2), QE_OK);
    EXPECT_EQ(table->getPool("UPDATE", "KARTS"), table->getContext(1)->findPool("KARTS"));
    EXPECT_NE(table->getPool("UPDATE", "KARTS"), nullptr);
    EXPECT_EQ(table->getPool("APPLICATION", "IXO_APPLICATION"), table->getContext(0)->findPool("IXO_APPLICATION"));
    EXPECT_NE(table->getPool("UPDATE", "IXO_PROPERTIES"), table->getPool("RENDER", "IXO_PROPERTIES"));
    EXPECT_EQ(table->getPool("UPDATE", "NOT_DECLARED"), nullptr);
    EXPECT_EQ(table->getPool("update", "KARTS"), nullptr) << "context names compare exactly";
    // The pool exists in UPDATE, but a lookup stays within the named context.
    EXPECT_EQ(table->getPool("APPLICATION", "KARTS"), nullptr);
    EXPECT_EQ(table->getPool("NOWHERE", "KARTS"), nullptr);
    // Slot 1 already holds UPDATE, and a second load is refused instead of replacing it.
    EXPECT_EQ(load("<memorymap name='X'/>", 1), QE_EALREADY) << "a context slot is loaded once";
}

TEST_F(MapFixture, LongNamesAreCutTo31Characters)
{
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' size='4K'/></memorymap>"),
              QE_OK);
    // The name has 26 letters and 10 digits; 26 + 5 = 31 characters are kept.
    EXPECT_NE(context().findPool("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"), nullptr);
    // The full name finds the pool too, because the lookup treats its argument as cut in the same
    // way. Two names that agree in their first 31 characters therefore mean the same pool.
    EXPECT_NE(context().findPool("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), nullptr);
}

TEST_F(MapFixture, BucketRoutesToItsBinsAndDefault)
{
    // The note element between the bins is skipped without using up a bin number, so the second
    // bin element is bin 1.
    ASSERT_EQ(load("<memorymap name='A'>"
                   "<HEAP name='general' size='64K'><SLOT name='small' size='2K' slotSize='32'/></HEAP>"
                   "<BUCKET name='b' default='general' binCount='2'>"
                   "<bin pool='small' min='1' max='32'/><note/><bin pool='missing' min='33' max='64'/></BUCKET>"
                   "</memorymap>"),
              QE_OK);
    QeIAllocPool* b = context().findPool("b");
    ASSERT_NE(b, nullptr);
    // The cast below is unchecked, so the type record is tested first.
    ASSERT_TRUE(b->getTypeInfo()->isA(&QeMemoryBucket::typeInfo));
    const QeMemoryBucket& bucket = static_cast<const QeMemoryBucket&>(*b);
    EXPECT_EQ(bucket.getBin(0).pool, context().findPool("small"));
    // A bin whose pool does not exist keeps its size range but has no pool, and the load still
    // succeeds.
    EXPECT_EQ(bucket.getBin(1).pool, nullptr);
    EXPECT_EQ(bucket.getBin(1).minSize, 33u);
    // 20 bytes fall into the bin for 1 to 32. 1000 bytes lie above both bins and go to the default
    // pool.
    void* small = b->allocate(20, 16);
    void* large = b->allocate(1000, 16);
    EXPECT_TRUE(context().findPool("small")->owns(small));
    EXPECT_TRUE(context().findPool("general")->owns(large));
    // This check tells the two pools apart. The slot pool's block lies inside general, so general
    // owning an address does not rule out small.
    EXPECT_FALSE(context().findPool("small")->owns(large));
    // Both frees go through the bucket with nothing but the address; the caller does not name the
    // pool that served it.
    EXPECT_EQ(b->deallocate(small), QE_OK);
    EXPECT_EQ(b->deallocate(large), QE_OK);
}

// Malformed pool elements build nothing; the rest of the document is still built and the
// failure is reported.
TEST_F(MapFixture, MalformedPoolElements)
{
    struct Case {
        const char* element;
    };
    // Each row spoils one thing: a name or size that is missing, empty or unreadable, an alignment
    // that is not a power of two, a redirect outside a heap, a slot size that is missing, zero or
    // too large for the pool, or a bin count that is missing, excessive or smaller than the number
    // of bins.
    const Case cases[] = {
        {"<HEAP size='4K'/>"},
        {"<HEAP name='' size='4K'/>"},
        {"<HEAP name='bad'/>"},
        {"<HEAP name='bad' size='lots'/>"},
        {"<HEAP name='bad' size='4K' align='24'/>"},
        {"<HEAP name='bad' size='4K' align='0'/>"},
        {"<REDIRECT name='bad' size='4K'/>"},
        {"<SLOT name='bad' size='4K'/>"},
        {"<SLOT name='bad' size='4K' slotSize='0'/>"},
        {"<SLOT name='bad' size='8' slotSize='16'/>"},
        {"<SLOT name='bad' size='64' slotSize='4G'/>"},
        {"<BUCKET name='bad'/>"},
        {"<BUCKET name='bad' binCount='100000'/>"},
        {"<BUCKET name='bad' binCount='1'><bin pool='x'/><bin pool='y'/></BUCKET>"},
        // Sizes past 32 bits or negative are refused, not wrapped; alignments stay within a page.
        {"<HEAP name='bad' size='-1'/>"},
        {"<HEAP name='bad' size='99999999999'/>"},
        {"<HEAP name='bad' size='4G'/>"},
        {"<HEAP name='bad' size='4K' align='2G'/>"},
        {"<HEAP name='bad' size='4K' align='131072'/>"},
    };
    for (const Case& c : cases) {
        // A slot loads once, so each row needs a new table. The region stays the same, so a block
        // lost in one row would still be counted when the fixture ends.
        delete table;
        table = nullptr;
        const std::string doc = std::string("<memorymap name='A'><HEAP name='before' size='4K'/>") + c.element +
                                "<HEAP name='after' size='4K'/></memorymap>";
        EXPECT_EQ(load(doc), QE_EINVAL) << c.element;
        // The neighbours prove that the loader found its way back to the next element after
        // refusing this one.
        EXPECT_EQ(names(), (std::vector<std::string>{"before", "after"})) << c.element;
    }
}

TEST_F(MapFixture, MalformedDocuments)
{
    // Here the document itself is at fault: a wrong root element, a root without a name, elements
    // left open, no text, or text that is not XML. Just the error is checked, not which pools were
    // built before it.
    const char* cases[] = {
        "<other name='A'><HEAP name='h' size='4K'/></other>",
        "<memorymap><HEAP name='h' size='4K'/></memorymap>",
        "<memorymap name='A'><HEAP name='h' size='4K'/>",
        "<memorymap name='A'><HEAP name='h' size='4K'></memorymap>",
        "",
        "junk",
    };
    for (const char* c : cases) {
        delete table;
        table = nullptr;
        EXPECT_EQ(load(c), QE_EINVAL) << c;
    }
}

// Mended: a pool whose memory cannot be had is traced and reported, and the pools after it are
// still built instead of being dropped silently while the load reports success.
TEST_F(MapFixture, PoolsThatDoNotFitAreReportedAndTheRestIsBuilt)
{
    // The region holds 4 MiB, so 64M cannot be had. In top2, n1 takes 16K of the 64K, which leaves
    // too little for the 60K of n2 but enough for n3.
    EXPECT_EQ(load("<memorymap name='A'>"
                   "<HEAP name='top1' size='64K'/>"
                   "<HEAP name='huge' size='64M'><HEAP name='child' size='4K'/></HEAP>"
                   "<HEAP name='top2' size='64K'>"
                   "<HEAP name='n1' size='16K'/><HEAP name='n2' size='60K'/><HEAP name='n3' size='16K'/>"
                   "</HEAP>"
                   "<HEAP name='top3' size='64K'/>"
                   "</memorymap>"),
              QE_ENOMEM);
    EXPECT_EQ(names(), (std::vector<std::string>{"top1", "top2", "n1", "n3", "top3"}));
    EXPECT_EQ(table->getPool("A", "huge"), nullptr);
    // The child goes with its parent: it is not moved up to the region, where its 4K would have
    // fitted.
    EXPECT_EQ(table->getPool("A", "child"), nullptr);
}

TEST_F(MapFixture, SecondPoolOfTheSameNameIsNotFoundByName)
{
    // The second pool is still built and listed, but a lookup stops at the first match.
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='same' size='4K'/><HEAP name='same' size='8K'/></memorymap>"), QE_OK);
    EXPECT_EQ(context().getPools().size(), 2u);
    EXPECT_EQ(context().findPool("same"), context().getPools()[0].pool);
}

TEST_F(MapFixture, RedirectForwardsToItsParentWithinItsLimit)
{
    ASSERT_EQ(load("<memorymap name='A'><HEAP name='h' size='64K'><REDIRECT name='r' size='1K'/></HEAP></memorymap>"),
              QE_OK);
    QeIAllocPool* r = context().findPool("r");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->getTypeInfo()->isA(&QeMemoryRedirect::typeInfo));
    // 512 bytes are within the redirect's 1K. The memory comes from h, and the free goes back
    // through r.
    void* p = r->allocate(512, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(context().findPool("h")->owns(p));
    EXPECT_EQ(r->deallocate(p), QE_OK);
}

TEST(QeMemoryContextTable, RegionsAndSlots)
{
    QeMemoryContextTable table;
    XmlDoc doc("<memorymap name='A'/>");
    // Without regions there is nothing to take blocks from, so the load is refused before any pool
    // is built.
    EXPECT_EQ(table.loadContext(doc.reader, nullptr, 0), QE_EINVAL) << "no regions yet";
    EXPECT_EQ(table.setupRegions(1), QE_OK);
    EXPECT_EQ(table.setupRegions(1), QE_EALREADY);
    EXPECT_EQ(table.getRegionCount(), 1u);
    // With one region the valid index is 0.
    EXPECT_EQ(table.setRegionRootPool(1, nullptr), QE_EDOM);
    // A second document is used so that the refusal below comes from the slot number and not from
    // a reader that an earlier call has already used.
    XmlDoc bad("<memorymap name='A'/>");
    EXPECT_EQ(table.loadContext(bad.reader, nullptr, 3), QE_EDOM);
    // With no context loaded, a lookup gives null instead of failing.
    EXPECT_EQ(table.getPool("A", "x"), nullptr);
}

// The project's own maps declare every pool any part of the engine or the game looks up by name.
TEST(QeMemoryContextTable, ProjectMapsDeclareEveryNamedPool)
{
    static const char* const application[] = {
        "IXO_APPLICATION", "IXO_APPLICATION_MESSAGE_HANDLERMAP", "IXO_APPLICATION_MESSAGE_QUEUE",
        "IXO_BROADCASTER_MESSAGES", "IXO_BROADCASTER_QUEUE", "IXO_DEBUG_CONSOLE", "VIR_EDODU_DERA", "IXO_DEBUG_OSD",
        "IXO_DST_ASSET_SYSTEM", "IXO_DST_ASSET_SYSTEM_BUNDLE", "IXO_DST_ASSET_TEMP_BUNDLE", "IXO_EXPOSURE",
        "IXO_FILESTREAM_SCRATCH", "IXO_FILE_CACHE", "IXO_INTERTHREAD_DIRECTORY_GENERIC",
        "IXO_INTERTHREAD_DIRECTORY_STORAGE", "IXO_MEMORY_METRICS", "IXO_NETWORK", "IXO_NETWORK_APPLICATION",
        "IXO_NETWORK_GAME", "IXO_STORAGE",
    };
    static const char* const update[] = {
        "ACHIEVEMENTS", "AI", "AI_SYSTEM", "AUDIO_GAME", "AUDIO_RACE", "BOOST", "CAMERA", "CAMERA_RESIDENT", "DAMAGE",
        "DATABASES", "DATAHELPER", "DLC", "IXO_ANIMATION", "IXO_EVENTS", "IXO_EVENTS_DEBUGGER", "IXO_FLOW",
        "IXO_GAME_OBJECT_DEFS", "IXO_INPUT_SYSTEM", "IXO_MORPHEME", "IXO_MORPHEME_BUCKET", "IXO_NETWORK_MISC",
        "IXO_PHYSICS", "IXO_PROPERTIES", "IXO_SCRIPTING", "IXO_SOUND_GENERAL", "IXO_SOUND_META_DATA",
        "IXO_SOUND_SAMPLE_DATA_HEAP", "IXO_STREAMING", "IXO_TRIGGERS", "IXO_UI", "IXO_UI_DEBUG", "IXO_UI_RENDERLIST",
        "IXO_UI_STRING", "IXO_UPDATE_MESSAGE_HANDLERMAP", "IXO_UPDATE_MESSAGE_QUEUE", "IXO_UPDATE_TASK",
        "IXO_WORLD_CONTROL", "IXO_WORLD_MESSAGES", "IXO_WORLD_OBJECTS", "IXO_WORLD_OBJECT_CONTROL", "FORCE_FEEDBACK",
        "GAME_VALUE_DB", "GHOST", "HOLDING_PEN", "KARTS", "KICKUP", "MODE_SPECIFIC", "PICKUPS", "PLAYERS",
        "PLAY_MODIFIER_SYSTEM", "POWERUP", "RACE_DATA", "RACE_OBJECTS", "SAVE", "SEQUENCER", "SPAWNERS",
        "STATS_MANAGER", "SYSTEM_MODULES", "TRACK_SPACE", "UI", "UNLOCK_SYSTEM", "UPDATE_TASK", "VISUALSCRIPTING",
        // Beyond the list of the memory maps: the localisation pool (setting "Localisation.pool")
        // and the system-events pool of the online layer.
        "IXO_LOCALISATION", "IXO_SYSTEM_EVENTS",
    };
    static const char* const render[] = {
        "RUV_UZIVORE", "IXO_PROPERTIES", "REZ_ADA_REVUVI_VUVIZ", "ROR_ERIRERAR", "IXO_RENDER_MESSAGE_HANDLERMAP",
        "IXO_RENDER_MESSAGE_QUEUE", "IXO_RENDER_TASK", "ZIR_AVEDUROZ_ERUVUZA", "ZOD_ARE", "RENDER_SAVE",
    };
    struct Map {
        const char* file;
        const char* context;
        const char* const* names;
        size_t count;
    };
    // The position in this table is also the context slot the map is loaded into.
    const Map maps[] = {
        {"data/system/memory_map_application.xml", "APPLICATION", application, std::size(application)},
        {"data/system/memory_map_update.xml", "UPDATE", update, std::size(update)},
        {"data/system/memory_map_render.xml", "RENDER", render, std::size(render)},
    };
    // The total pins the three lists: a name added or dropped by accident changes it.
    EXPECT_EQ(std::size(application) + std::size(update) + std::size(render), 96u);
    QeMemoryContextTable table;
    // No root pool is set here, unlike in the fixture, so the maps must load with the region as
    // setupRegions leaves it.
    ASSERT_EQ(table.setupRegions(1), QE_OK);
    for (uint32_t i = 0; i < 3; ++i) {
        XmlDoc doc(qetest::readFile(qetest::sourcePath(maps[i].file)), 768); // the application reads them with 768 bytes
        ASSERT_EQ(table.loadContext(doc.reader, nullptr, i), QE_OK) << maps[i].file;
    }
    for (const Map& m : maps) {
        // Names are compared within one map. The same name in two maps, such as IXO_PROPERTIES, is
        // allowed and gives two pools.
        for (size_t i = 0; i < m.count; ++i) {
            EXPECT_NE(table.getPool(m.context, m.names[i]), nullptr) << m.context << " " << m.names[i];
            // Names are cut to 31 characters: no two looked-up names may meet in one pool.
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(table.getPool(m.context, m.names[i]), table.getPool(m.context, m.names[j]))
                    << m.names[i] << " " << m.names[j];
        }
    }
    // The sound module needs more than 600K of meta data.
    EXPECT_GE(table.getPool("UPDATE", "IXO_SOUND_META_DATA")->getSize(), 614400u);
    // Every pool of the maps hands out memory.
    for (uint32_t i = 0; i < 3; ++i) {
        for (const QeMemoryPoolEntry& e : table.getContext(i)->getPools()) {
            void* p = e.pool->allocate(16, 16);
            EXPECT_NE(p, nullptr) << e.pool->getName();
            EXPECT_EQ(e.pool->deallocate(p), QE_OK) << e.pool->getName();
        }
    }
}

// The maps may ship in the binary document form: the same pools come out of both forms.
TEST(QeMemoryContextTable, BinaryFormBuildsTheSamePools)
{
    const std::string text = qetest::readFile(qetest::sourcePath("data/system/memory_map_update.xml"));
    // Both values of the converter's order argument must lead to the same pools.
    for (uint8_t order : {uint8_t(0), uint8_t(1)}) {
        const std::string binary = qetest::xmlToBinary(text, order, 768);
        ASSERT_FALSE(binary.empty());
        // Two separate tables are needed, because both forms are loaded into slot 1 and a slot
        // accepts one load.
        QeMemoryContextTable fromText;
        QeMemoryContextTable fromBinary;
        ASSERT_EQ(fromText.setupRegions(1), QE_OK);
        ASSERT_EQ(fromBinary.setupRegions(1), QE_OK);
        XmlDoc a(text, 768);
        XmlDoc b(binary, 768);
        ASSERT_EQ(fromText.loadContext(a.reader, nullptr, 1), QE_OK);
        ASSERT_EQ(fromBinary.loadContext(b.reader, nullptr, 1), QE_OK);
        const QeArray<QeMemoryPoolEntry>& x = fromText.getContext(1)->getPools();
        const QeArray<QeMemoryPoolEntry>& y = fromBinary.getContext(1)->getPools();
        // The sizes must agree before the loop, since it indexes both arrays with the same number.
        ASSERT_EQ(x.size(), y.size());
        for (uint32_t i = 0; i < x.size(); ++i) {
            EXPECT_STREQ(x[i].pool->getName(), y[i].pool->getName());
            EXPECT_EQ(x[i].blockSize, y[i].blockSize);
            // Factories are compared by address, so both tables must use the same factory object
            // for a kind.
            EXPECT_EQ(x[i].factory, y[i].factory);
            EXPECT_EQ(x[i].depth, y[i].depth);
        }
    }
}

// Every pool-object allocation in turn refused: the map gives 12 or builds every pool, and the
// context gives back every object and every block.
TEST(QeMemoryContext, RefusedObjectMemoryAtAnyStepGives12)
{
    const std::string text = "<memorymap name='A'>"
                             "<HEAP name='general' size='64K'><SLOT name='small' size='2K' slotSize='32'/>"
                             "<CYCLIC name='cy' size='4K'/><REDIRECT name='r' size='1K'/></HEAP>"
                             "<ALLOC_ONLY name='ao' size='4K'/>"
                             "<BUCKET name='b' default='general' binCount='1'><bin pool='small' min='1' max='32'/></BUCKET>"
                             "</memorymap>";
    bool complete = false;
    // The number passed to failAfter grows by one per round until a load succeeds, so the refusal
    // moves through the load step by step.
    for (int n = 0; !complete; ++n) {
        // An upper bound, so that a load that never succeeds ends the test instead of looping for
        // ever.
        ASSERT_LT(n, 2000);
        qetest::QeTestPool objects;
        // 1 MiB is ample for this map, so an error can come from the object pool alone.
        qetest::QeTestHeap region("region", 1u << 20);
        objects.failAfter(n);
        {
            // The inner block ends the context's life before the counters are read. The object
            // pool and the region are declared outside it because the context gives memory back to
            // both when it is destroyed.
            QeIAllocPool* roots[] = {&region};
            QeMemoryContext context(objects, roots, 1, nullptr);
            XmlDoc doc(text);
            const QEerrno err = context.readMemoryMap(doc.reader);
            complete = err == QE_OK;
            // The six are general, small, cy, r, ao and b.
            if (complete)
                EXPECT_EQ(context.getPools().size(), 6u) << n;
            else
                EXPECT_EQ(err, QE_ENOMEM) << n;
        }
        EXPECT_EQ(objects.getLiveCount(), 0) << n;
        EXPECT_EQ(region.getUsedBytes(), 0u) << n;
    }
}
