// Pool factories of the memory-map documents. Every value comes from outside the program, so
// sizes are checked before any arithmetic, alignments must be powers of two and bucket bin
// counts are bounded; a malformed element builds no pool.
#include "base/core/memory/QeMemoryPoolFactory.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QeMemoryBucket.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QeMemoryCyclic.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QeMemoryPhysicalAlloc.h"
#include "base/core/memory/QeMemoryRedirect.h"
#include "base/core/memory/QeMemorySlot.h"

#include <new>
#include <utility>

namespace qevo {

namespace {

// Checked before createBucket multiplies the bin count by the bin size, so that 32-bit product
// stays small.
const uint32_t kMaxBins = 256;

// The attributes of the current element, the first of a repeated name kept. Texts belong to
// the reader and stay valid while the element is entered.
struct AttributeSet {
    // Reading stops once 32 distinct names are held; attributes after that are not seen.
    static const uint32_t kMax = 32;
    const char* names[kMax];
    const char* values[kMax];
    uint32_t count = 0;

    void read(QeIXmlReader& reader)
    {
        count = 0;
        if (reader.firstAttribute() != QE_OK)
            return;
        QeTextValueReader pair;
        while (count < kMax && reader.nextAttribute(&pair) == QE_OK) {
            // get searches only the entries below count, which are already filled, so it doubles
            // as the duplicate test: with align="16" align="32" the second is dropped and 16
            // stands.
            if (pair.name == nullptr || get(pair.name) != nullptr)
                continue;
            names[count] = pair.name;
            // A missing value is stored as an empty text, so a null from get always means that the
            // attribute is absent.
            values[count] = pair.value != nullptr ? pair.value : "";
            ++count;
        }
    }
    const char* get(const char* name) const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (qeStringCompare(names[i], name) == 0)
                return values[i];
        return nullptr;
    }
};

// Value kinds of the memory-map documents. Each leaves *out alone when the text does not parse.
// Sizes are read in 64 bits, so "-1" or "5G" are refused instead of wrapping to another size.
bool readSize(const char* text, uint32_t* out)
{
    if (text == nullptr)
        return false;
    uint64_t value = 0;
    if (qeParseSize64(text, &value) != QE_OK || value > 0xFFFFFFFFu) {
        qeTraceChannel("ENGINE", "QeMemoryContext: \"%s\" is not a size below 4G; not used\n", text);
        return false;
    }
    *out = uint32_t(value);
    return true;
}

bool readInteger(const char* text, uint32_t* out)
{
    if (text == nullptr)
        return false;
    uint32_t value = 0;
    if (QeTextValueReader(nullptr, text).readUInt(&value) != QE_OK)
        return false;
    *out = value;
    return true;
}

// Any non-zero number becomes 1, so "2" sets the flag just as "1" does. An absent or unparsable
// text keeps the inherited flag.
void readFlag(const char* text, uint32_t* out)
{
    uint32_t value = 0;
    if (readInteger(text, &value))
        *out = value != 0 ? 1 : 0;
}

void readBoolean(const char* text, uint8_t* out)
{
    bool value = false;
    if (text != nullptr && QeTextValueReader(nullptr, text).readBool(&value) == QE_OK)
        *out = value ? 1 : 0;
}

// Layers one element's attributes over what the record already holds. A field changes only when
// its attribute is present and parses, so an override alters just what it names.
void applyCommon(const AttributeSet& set, QePoolAttributes* a)
{
    readSize(set.get("align"), &a->align);
    readFlag(set.get("virtual"), &a->isVirtual);
    readFlag(set.get("shared"), &a->shared);
    readFlag(set.get("track"), &a->track);
    readFlag(set.get("assertOnFail"), &a->assertOnFail);
    readFlag(set.get("override"), &a->hasOverride);
    readSize(set.get("pagesize"), &a->pagesize);
    readBoolean(set.get("trashOnAlloc"), &a->trashOnAlloc);
    readBoolean(set.get("trashOnFree"), &a->trashOnFree);
    readBoolean(set.get("boundsChecking"), &a->boundsChecking);
}

// The size attributes of every kind; each kind reads those it has.
struct SizeAttributes {
    uint32_t size = 0;
    uint32_t slotSize = 0;
    uint32_t binCount = 0;
    char defaultPool[32] = {};
    bool hasSize = false;
    bool hasSlotSize = false;
    bool hasBinCount = false;
    bool hasDefault = false;

    void read(const AttributeSet& set)
    {
        // The read stands left of ||, so it runs even when an earlier element already gave a size.
        // With size="1024" on the element and size="2048" on its override the result is 2048; an
        // override without a size keeps 1024 and hasSize stays true.
        hasSize = readSize(set.get("size"), &size) || hasSize;
        hasSlotSize = readSize(set.get("slotSize"), &slotSize) || hasSlotSize;
        hasBinCount = readInteger(set.get("binCount"), &binCount) || hasBinCount;
        if (const char* text = set.get("default")) {
            qeStringCopy(defaultPool, text, sizeof(defaultPool));
            hasDefault = true;
        }
    }
};

// Pools are aligned to at most a 64 KiB page: a larger alignment is a mistyped map.
const uint32_t kMaxAlign = 65536;

// Clearing the lowest set bit leaves 0 for a power of two: 16 & 15 is 0, while 24 & 23 is 16. Zero
// is refused separately because it would pass the bit test.
bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Reads the element's own attributes and consults its override children. The search ends at the
// first applicable override, at an override naming neither platform nor config, or at the first
// child that is not an override, which stays entered for the caller.
void readElement(QePoolBuild& b, SizeAttributes* sizes, bool overridesAllowed)
{
    QeIXmlReader& reader = *b.reader;
    AttributeSet set;
    set.read(reader);
    // The order matters: the parent's record is copied, its override flag is dropped so that a
    // child must ask for overrides itself, and only then do the element's own attributes go on
    // top.
    b.attributes = *b.parentAttributes;
    b.attributes.hasOverride = 0;
    applyCommon(set, &b.attributes);
    qeStringCopy(b.name, set.get("name"), sizeof(b.name));
    const bool named = set.get("name") != nullptr;
    sizes->read(set);
    if (!named)
        b.name[0] = '\0';
    if (b.attributes.hasOverride == 0 || !overridesAllowed)
        return;
    QeXmlToken token;
    while (reader.nextToken(&token) == QE_OK) {
        if (token.type != QE_XML_ELEMENT_START || qeStringCompareNoCase(token.text, "override") != 0) {
            // The token is already consumed, so it is handed on in pending. This function never
            // lowers pendingChild, so the flag must be false when create is called.
            b.pendingChild = true;
            b.pending = token;
            return;
        }
        AttributeSet o;
        o.read(reader);
        const char* platform = o.get("platform");
        const char* config = o.get("config");
        const bool applies = (platform == nullptr || qeStringCompareNoCase(platform, "win") == 0) &&
                             (config == nullptr || qeStringCompareNoCase(config, "release") == 0);
        // applies is also true for such an override, so this test has to come first. The search
        // ends and none of its attributes are used.
        if (platform == nullptr && config == nullptr) {
            reader.leaveElement();
            return;
        }
        if (applies) {
            applyCommon(o, &b.attributes);
            sizes->read(o);
            reader.leaveElement();
            return;
        }
        // Leaving the override lets the next nextToken reach its sibling. For example,
        // platform="win" config="debug" is passed over and a following config="release" is
        // applied.
        reader.leaveElement();
    }
}

// "track" travels in the mask of flags a kind applies as a pseudo-flag of its own.
const uint32_t kApplyTrack = 0x80000000u;

// An attribute adds its flag to the default ones only if the kind's mask has it too.
// boundsChecking on a PHYSICAL element is therefore dropped, since kPhysicalFlags lacks it, and a
// REDIRECT gets no tracker from here.
QeAllocDesc makeDesc(const QePoolBuild& b, uint32_t appliedFlags)
{
    uint32_t flags = QE_ALLOC_DEFAULT_FLAGS;
    const QePoolAttributes& a = b.attributes;
    if ((appliedFlags & QeIAllocPool::assertFailure) && a.assertOnFail)
        flags |= QeIAllocPool::assertFailure;
    if ((appliedFlags & QeIAllocPool::trashOnAlloc) && a.trashOnAlloc)
        flags |= QeIAllocPool::trashOnAlloc;
    if ((appliedFlags & QeIAllocPool::trashOnFree) && a.trashOnFree)
        flags |= QeIAllocPool::trashOnFree;
    if ((appliedFlags & QeIAllocPool::boundsChecking) && a.boundsChecking)
        flags |= QeIAllocPool::boundsChecking;
    QeIAllocTracker* tracker = (appliedFlags & kApplyTrack) && a.track ? b.tracker : nullptr;
    return QeAllocDesc(flags, b.name, tracker);
}

const uint32_t kHeapFlags = QeIAllocPool::assertFailure | QeIAllocPool::trashOnAlloc | QeIAllocPool::trashOnFree |
                            QeIAllocPool::boundsChecking | kApplyTrack;
const uint32_t kPhysicalFlags =
    QeIAllocPool::assertFailure | QeIAllocPool::trashOnAlloc | QeIAllocPool::trashOnFree | kApplyTrack;
const uint32_t kSlotFlags = QeIAllocPool::assertFailure | kApplyTrack;
const uint32_t kRedirectFlags = QeIAllocPool::assertFailure;

// Pool objects live in the object pool, apart from the memory they manage. The alignment is at
// least 16 even for types that need less. A failed allocation returns null and runs no
// constructor.
template <class T, class... Args>
QeIAllocPool* construct(QeIAllocPool& objectPool, Args&&... args)
{
    void* p = objectPool.allocate(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    return p != nullptr ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

// Takes `bytes` for the pool from its parent, or from the region at the top level.
QEerrno takeMemory(QePoolBuild& b, uint32_t bytes)
{
    QeIAllocPool* source = b.parent != nullptr ? b.parent : b.regionRoot;
    if (source == nullptr)
        return QE_EINVAL;
    void* block = source->allocate(bytes, b.attributes.align);
    if (block == nullptr)
        return QE_ENOMEM;
    // Block, size and source are recorded together because the block has to go back to the very
    // pool it came from. When the allocation fails, none of the three is written.
    b.block = block;
    b.blockSize = bytes;
    b.blockSource = source;
    return QE_OK;
}

enum Kind { kHeap, kAllocOnly, kCyclic, kPhysical, kSlot, kBucket, kRedirect };

class KindFactory : public QeMemoryPoolFactory {
public:
    KindFactory(Kind k, const char* n) : kind(k), kindName(n) {}
    const char* getKindName() const override { return kindName; }
    // *outPool is cleared first, so it stays null on every failing path. BUCKET has its own path
    // because it needs a bin count instead of a size and takes no block.
    QEerrno create(QePoolBuild& b, QeIAllocPool** outPool) const override
    {
        *outPool = nullptr;
        return kind == kBucket ? createBucket(b, outPool) : createSized(b, outPool);
    }
    Kind kind;

private:
    QEerrno createSized(QePoolBuild& b, QeIAllocPool** outPool) const;
    QEerrno createBucket(QePoolBuild& b, QeIAllocPool** outPool) const;
    QEerrno readBins(QePoolBuild& b, QeMemoryBucket& bucket, uint32_t binCount) const;

    const char* kindName;
};

QEerrno KindFactory::createSized(QePoolBuild& b, QeIAllocPool** outPool) const
{
    SizeAttributes sizes;
    readElement(b, &sizes, kind != kRedirect);
    // Nothing has been allocated yet, so a malformed element can simply return. The alignment
    // tested is the final one, after inheritance and overrides, and it is tested even for kinds
    // that take no block.
    if (b.name[0] == '\0' || !sizes.hasSize || !isPowerOfTwo(b.attributes.align) || b.attributes.align > kMaxAlign)
        return QE_EINVAL;
    if (kind == kRedirect && b.parent == nullptr)
        return QE_EINVAL;
    b.poolSize = sizes.size;

    uint32_t slotCount = 0;
    uint32_t bytes = sizes.size;
    if (kind == kSlot) {
        // Each slot costs its own bytes plus a 4-byte table entry. The sum is 64-bit because a
        // slotSize of 0xFFFFFFFF would wrap to a stride of 3 in 32 bits.
        const uint64_t stride = uint64_t(sizes.slotSize) + 4;
        if (!sizes.hasSlotSize || sizes.slotSize == 0 || sizes.size < stride + 4)
            return QE_EINVAL;
        // Four bytes are set aside once for aligning the table. size 1024 with slotSize 60 gives a
        // stride of 64, 1020 / 64 = 15 slots and 15 * 64 + 4 = 964 bytes to take, while poolSize
        // stays 1024. The result never exceeds size, so it fits 32 bits.
        slotCount = uint32_t((sizes.size - 4) / stride);
        bytes = uint32_t(stride * slotCount + 4);
    }
    if (kind == kHeap || kind == kAllocOnly || kind == kCyclic || kind == kSlot) {
        QEerrno err = takeMemory(b, bytes);
        if (err != QE_OK)
            return err;
    }

    QeIAllocPool& objects = *b.objectPool;
    const bool shared = b.attributes.shared != 0;
    QeIAllocPool* pool = nullptr;
    switch (kind) {
    case kHeap: {
        // The memory maps' heaps serve the game's many small blocks: they cache them by size.
        QeHeapDesc desc(makeDesc(b, kHeapFlags), 32, true);
        pool = shared ? construct<QeLockedPool<QeMemoryHeap>>(objects, b.block, bytes, desc)
                      : construct<QeMemoryHeap>(objects, b.block, bytes, desc);
        break;
    }
    case kAllocOnly: {
        QeAllocDesc desc = makeDesc(b, kHeapFlags);
        pool = shared ? construct<QeLockedPool<QeMemoryAllocOnly>>(objects, b.block, bytes, desc)
                      : construct<QeMemoryAllocOnly>(objects, b.block, bytes, desc);
        break;
    }
    case kCyclic: {
        QeAllocDesc desc = makeDesc(b, kHeapFlags);
        pool = shared ? construct<QeLockedPool<QeMemoryCyclic>>(objects, b.block, bytes, desc)
                      : construct<QeMemoryCyclic>(objects, b.block, bytes, desc);
        break;
    }
    case kPhysical:
        pool = construct<QeMemoryPhysicalAlloc>(objects, QeBudgetDesc(makeDesc(b, kPhysicalFlags), sizes.size));
        break;
    case kSlot: {
        // The index table follows the slots, at the next 4-byte boundary inside the block.
        uint8_t* base = static_cast<uint8_t*>(b.block);
        // Rounding up costs at most 3 bytes, which the 4 set aside cover. Three slots of 5 bytes
        // end at 15, the table starts at 16 and ends at 28, within the 31 bytes taken.
        const uint64_t slotBytes = uint64_t(sizes.slotSize) * slotCount;
        uint32_t* table = reinterpret_cast<uint32_t*>(base + ((slotBytes + 3) & ~uint64_t(3)));
        QeSlotDesc desc(makeDesc(b, kSlotFlags), slotCount, sizes.slotSize, table);
        pool = shared ? construct<QeLockedPool<QeMemorySlot>>(objects, b.block, uint32_t(slotBytes), desc)
                      : construct<QeMemorySlot>(objects, b.block, uint32_t(slotBytes), desc);
        break;
    }
    case kRedirect:
        pool = construct<QeMemoryRedirect>(objects, *b.parent, sizes.size, makeDesc(b, kRedirectFlags));
        break;
    case kBucket:
        break;
    }
    if (pool == nullptr)
        return QE_ENOMEM;
    *outPool = pool;
    return QE_OK;
}

QEerrno KindFactory::createBucket(QePoolBuild& b, QeIAllocPool** outPool) const
{
    SizeAttributes sizes;
    readElement(b, &sizes, true);
    if (b.name[0] == '\0' || !sizes.hasBinCount || sizes.binCount > kMaxBins)
        return QE_EINVAL;
    // The bins sit behind the bucket object in one allocation, so the object's size is rounded up
    // to their alignment: 100 bytes with an alignment of 8 would give (100 + 7) / 8 * 8 = 104.
    // Freeing the object frees the bins with it.
    const uint32_t head = uint32_t((sizeof(QeMemoryBucket) + alignof(QeBucketBin) - 1) / alignof(QeBucketBin) *
                                   alignof(QeBucketBin));
    const uint32_t bytes = head + sizes.binCount * uint32_t(sizeof(QeBucketBin));
    void* p = b.objectPool->allocate(bytes, alignof(QeMemoryBucket) < 16 ? 16 : alignof(QeMemoryBucket));
    if (p == nullptr)
        return QE_ENOMEM;
    QeBucketBin* bins = reinterpret_cast<QeBucketBin*>(static_cast<uint8_t*>(p) + head);
    QeMemoryBucket* bucket = new (p) QeMemoryBucket(sizes.binCount, bins, b.name);
    if (sizes.hasDefault)
        bucket->setDefaultPool(b.context->findPool(sizes.defaultPool));
    QEerrno err = readBins(b, *bucket, sizes.binCount);
    if (err != QE_OK) {
        // The bucket is already constructed here, so it must be destroyed before returning;
        // *outPool is still null and the caller never sees it.
        destroyPool(bucket, *b.objectPool);
        return err;
    }
    *outPool = bucket;
    return QE_OK;
}

// Bins in document order, at most binCount of them; other children are passed over.
QEerrno KindFactory::readBins(QePoolBuild& b, QeMemoryBucket& bucket, uint32_t binCount) const
{
    QeIXmlReader& reader = *b.reader;
    uint32_t index = 0;
    QeXmlToken token;
    bool havePending = b.pendingChild;
    b.pendingChild = false;
    for (;;) {
        // The child that ended the override search comes first. Its element is still entered, so
        // it takes the same path as a fresh token, including the leaveElement below; without this
        // the first bin after the overrides would be lost.
        if (havePending) {
            token = b.pending;
            havePending = false;
        } else if (reader.nextToken(&token) != QE_OK) {
            return QE_OK;
        }
        if (token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, "bin") == 0) {
            if (index >= binCount)
                return QE_EINVAL; // the caller leaves the entered bin
            AttributeSet set;
            set.read(reader);
            uint32_t minSize = 0;
            uint32_t maxSize = 0;
            readInteger(set.get("min"), &minSize);
            readInteger(set.get("max"), &maxSize);
            const char* poolName = set.get("pool");
            // A bin without min or max gets 0 for it. index moves only for bins, so other children
            // use up no place.
            bucket.setBin(index++, poolName != nullptr ? b.context->findPool(poolName) : nullptr, minSize, maxSize);
        }
        if (reader.leaveElement() != QE_OK)
            return QE_EINVAL;
    }
}

// The table order is relied on: qeIsBucketFactory takes entry 5 as BUCKET, and the lookups count
// to 7. index is not checked here, so callers must bound it.
KindFactory& factoryAt(uint32_t index)
{
    static KindFactory factories[] = {
        {kHeap, "HEAP"},   {kAllocOnly, "ALLOC_ONLY"}, {kCyclic, "CYCLIC"},    {kPhysical, "PHYSICAL"},
        {kSlot, "SLOT"},   {kBucket, "BUCKET"},        {kRedirect, "REDIRECT"},
    };
    return factories[index];
}

} // namespace

QeMemoryPoolFactory::~QeMemoryPoolFactory() {}

// The destructor must run before the object's memory is returned. Only the object goes back here;
// a block recorded in QePoolBuild is not released by this call.
void QeMemoryPoolFactory::destroyPool(QeIAllocPool* pool, QeIAllocPool& objectPool) const
{
    if (pool == nullptr)
        return;
    pool->~QeIAllocPool();
    objectPool.deallocate(pool);
}

void qeReadPoolFlags(QeIXmlReader& reader, QePoolAttributes* attributes)
{
    AttributeSet set;
    set.read(reader);
    applyCommon(set, attributes);
}

uint32_t qeGetMemoryPoolFactoryCount()
{
    return 7;
}

const QeMemoryPoolFactory* qeGetMemoryPoolFactory(uint32_t index)
{
    return index < 7 ? &factoryAt(index) : nullptr;
}

const QeMemoryPoolFactory* qeFindMemoryPoolFactory(const char* name)
{
    for (uint32_t i = 0; i < 7; ++i)
        if (qeStringCompareNoCase(factoryAt(i).getKindName(), name) == 0)
            return &factoryAt(i);
    return nullptr;
}

// Comparing addresses is enough because the factories are static and each kind exists once.
bool qeIsBucketFactory(const QeMemoryPoolFactory* factory)
{
    return factory != nullptr && factory == &factoryAt(5);
}

} // namespace qevo
