// The resource manager: maps, load heap, creation from assets, release and the pending queue.
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/containers/QeList.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/values/QePropertyRegistry.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/memory/QeGfxSubAllocator.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Used for both the id map and the pending queue. An id is queued at most once, so the queue needs
// no more entries than there are ids.
const uint32_t kIdCapacity = 7800;
const uint32_t kLoadHeapNodes = 1024;
// Serves as the alignment of the load heap's start and as the amount of staging memory left out of
// it.
const uint32_t kLoadHeapAlignment = 0x20000;

// Removal goes by handle, so one callback can be added several times with different user pointers.
struct Listener {
    QeRnResourceListener callback;
    void* user;
    uint32_t handle;
};

// "TXPC": the two characters of the code, then P and C, first byte lowest.
uint32_t fileCode(const char* code)
{
    // For "PV" the bytes 50 56 50 43 give 0x43505650, the value create reads from a header that
    // starts with "PVPC". The casts through uint8_t keep a character above 127 from spreading its
    // sign into the higher bytes.
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t('P') << 16 | uint32_t('C') << 24;
}

uint32_t roundUp16(uint64_t value)
{
    return uint32_t((value + 15u) & ~uint64_t(15));
}

// Unlocks on every way out of a scope, which the functions with several early returns below rely
// on.
class ScopedLock {
public:
    explicit ScopedLock(QeCriticalSection& section) : section(section) { section.lock(); }
    ~ScopedLock() { section.unlock(); }

private:
    QeCriticalSection& section;
};

} // namespace

// The manager's containers in one pool object. The lock covers key lookups and changes of ids,
// names and factories; pending, listeners and consumed are used without it, so calls that touch
// those must not overlap.
struct QeRnResourceFactories::Maps {
    explicit Maps(QeIAllocPool& pool)
        : ids(pool, 2048, kIdCapacity), names(pool, 64), factories(pool, 16), pending(pool), listeners(pool),
          consumed(pool)
    {
    }
    QeCriticalSection lock;
    QeHashMap<uint64_t, QeRnResource*> ids;
    QeHashMap<const char*, QeRnResource*> names; // keys are the resources' own name copies
    QeHashMap<uint32_t, QeRnResourceFactory*> factories;
    QeList<uint64_t> pending;
    QeArray<Listener> listeners;
    QeArray<uintptr_t> consumed; // addresses of blocks creations used, until the asset side frees them
    // Starts at 1 because addListener returns 0 for failure.
    uint32_t nextHandle = 1;
};

QeRnResourceFactory::~QeRnResourceFactory() {}
QeRnResourceLookup::~QeRnResourceLookup() {}

const uint8_t* QeRnCreationContext::data() const
{
    // Gives a factory one way to reach the data, whether it sits in a load block or is read in
    // place. An asset without data gives null.
    return loadBlock != nullptr ? reinterpret_cast<const uint8_t*>(loadBlock->start) : dataAddress;
}

QeRnResourceFactories::QeRnResourceFactories(QeIAllocPool& allocator, QeIAllocPool& secondAllocator,
                                             QeIAllocPool& staging, QeGfxDX11& device, QePropertyRegistry* registry)
    : allocator(&allocator), secondAllocator(&secondAllocator), staging(&staging), device(&device),
      registry(registry), lock(nullptr), maps(nullptr), loadHeap(nullptr), loadHeapBlock(nullptr), slots(),
      slotStarts(), createError(QE_OK)
{
    // A constructor cannot return a code, so a failure is kept in createError, and create then
    // returns it for every asset.
    maps = qeNewFromPool<Maps>(&allocator, allocator);
    if (maps == nullptr || maps->pending.setCapacity(kIdCapacity, kIdCapacity) != QE_OK) {
        createError = QE_ENOMEM;
        return;
    }
    lock = &maps->lock;
    const uint32_t total = staging.getSize();
    if (total <= kLoadHeapAlignment) {
        createError = QE_ENOMEM;
        return;
    }
    // Leaves one whole alignment step spare, so a start rounded up to 0x20000 still fits: staging
    // memory of 0x100000 bytes gives a heap of 0xE0000. The test above keeps the subtraction from
    // reaching zero or wrapping.
    const uint32_t bytes = total - kLoadHeapAlignment;
    loadHeapBlock = staging.allocate(bytes, kLoadHeapAlignment);
    loadHeap = qeNewFromPool<QeGfxSubAllocatorPair>(&allocator);
    if (loadHeapBlock == nullptr || loadHeap == nullptr ||
        loadHeap->initialise(allocator, kLoadHeapNodes, reinterpret_cast<uintptr_t>(loadHeapBlock), bytes) != QE_OK)
        createError = QE_ENOMEM;
}

QeRnResourceFactories::~QeRnResourceFactories()
{
    // Resources go first, since releasing them needs the maps, the lock and the device. The load
    // heap is dropped before the staging block it manages, and the maps go last because the lock
    // lives inside them.
    if (maps != nullptr)
        releaseAll();
    if (loadHeap != nullptr) {
        loadHeap->reset();
        qeDeleteFromPool(allocator, loadHeap);
    }
    if (loadHeapBlock != nullptr)
        staging->deallocate(loadHeapBlock);
    qeDeleteFromPool(allocator, maps);
}

QeRnResource* QeRnResourceFactories::findSharedResource(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    ScopedLock guard(*lock);
    QeRnResource** found = maps->names.findValue(name);
    // The count is not raised: a caller that keeps the resource must call addRef itself.
    return found != nullptr ? *found : nullptr;
}

QeRnResource* QeRnResourceFactories::findResource(uint64_t assetId)
{
    ScopedLock guard(*lock);
    QeRnResource** found = maps->ids.findValue(assetId);
    return found != nullptr ? *found : nullptr;
}

QEerrno QeRnResourceFactories::registerName(uint64_t assetId, QeRnResource* resource, const char* name)
{
    if (resource == nullptr || name == nullptr)
        return qeSetErrno(QE_EINVAL);
    ScopedLock guard(*lock);
    // Both keys are tested before anything is allocated, so a duplicate name or id leaves nothing
    // to undo.
    if (maps->names.contains(name) || maps->ids.contains(assetId))
        return qeSetErrno(QE_EINVAL);
    const size_t length = strlen(name);
    char* copy = static_cast<char*>(allocator->allocate(uint32_t(length + 1), 1));
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(copy, name, length + 1);
    // The resource goes into both maps or neither: when the name cannot be inserted, the id is
    // taken out again and the copy freed.
    QEerrno err = maps->ids.insert(assetId, resource);
    if (err == QE_OK) {
        err = maps->names.insert(copy, resource);
        if (err != QE_OK)
            maps->ids.remove(assetId);
    }
    if (err != QE_OK) {
        allocator->deallocate(copy);
        return qeSetErrno(err);
    }
    // Set only once both inserts have succeeded. The name map's key is this same memory, so the
    // copy must live until releaseOne has removed the entry.
    resource->name = copy;
    return QE_OK;
}

QEerrno QeRnResourceFactories::registerResource(uint64_t assetId, QeRnResource* resource)
{
    ScopedLock guard(*lock);
    QEerrno err = maps->ids.insert(assetId, resource);
    // An id already in use is reported as an invalid argument, the same code registerName gives
    // for it.
    if (err == QE_EEXIST)
        err = QE_EINVAL;
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

QEerrno QeRnResourceFactories::registerFactory(QeRnResourceFactory* factory)
{
    if (factory == nullptr)
        return qeSetErrno(QE_EINVAL);
    ScopedLock guard(*lock);
    QEerrno err = maps->factories.insert(fileCode(factory->getTypeCode()), factory);
    if (err == QE_EEXIST)
        err = QE_EINVAL;
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

QEerrno QeRnResourceFactories::unregisterFactory(QeRnResourceFactory* factory)
{
    if (factory == nullptr)
        return qeSetErrno(QE_ENOENT);
    ScopedLock guard(*lock);
    // The entry is found by type code alone; the pointer stored under it is not compared with the
    // argument.
    return maps->factories.remove(fileCode(factory->getTypeCode())) == QE_OK ? QE_OK : qeSetErrno(QE_ENOENT);
}

uint32_t QeRnResourceFactories::addListener(QeRnResourceListener callback, void* user)
{
    if (callback == nullptr)
        return 0;
    // A handle is used up even when the list cannot grow, so numbers may have gaps.
    const uint32_t handle = maps->nextHandle++;
    return maps->listeners.pushBack(Listener{callback, user, handle}) == QE_OK ? handle : 0;
}

void QeRnResourceFactories::removeListener(uint32_t handle)
{
    for (uint32_t i = 0; i < maps->listeners.size(); ++i) {
        if (maps->listeners[i].handle == handle) {
            maps->listeners.eraseAt(i);
            return;
        }
    }
}

void* QeRnResourceFactories::allocateLoadBlock(uint32_t size, uint32_t alignment)
{
    if (loadHeap == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Size and alignment are both raised to at least 16: a request for 5 bytes aligned to 4
    // becomes 16 aligned to 16.
    QeGfxSubAllocation* block = loadHeap->allocate(size < 16 ? 16 : size, alignment < 16 ? 16 : alignment, 0);
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    block->setAlignment(16);
    for (uint32_t slot = 0; slot < QE_RN_LOAD_SLOTS; ++slot) {
        if (slots[slot] == nullptr) {
            slots[slot] = block;
            // The address as handed out is kept beside the block, and freeLoadBlock matches
            // against this copy.
            slotStarts[slot] = block->start;
            return reinterpret_cast<void*>(block->start);
        }
    }
    qeTrace("QeRnResourceFactories: no free load-block slot; the block at 0x%" PRIxPTR " cannot be used\n",
            block->start);
    return reinterpret_cast<void*>(block->start);
}

void QeRnResourceFactories::emptySlot(uint32_t slot, bool consumed)
{
    // The address must be recorded before the slot is cleared. The record lets the asset side's
    // later freeLoadBlock for it end without touching the heap.
    if (consumed && maps->consumed.pushBack(slotStarts[slot]) != QE_OK)
        qeTrace("QeRnResourceFactories: no room to remember a consumed load block\n");
    slots[slot] = nullptr;
    slotStarts[slot] = 0;
}

void QeRnResourceFactories::freeLoadBlock(void* address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (at == 0)
        return;
    // A consumed block's address may have been handed out again since: the consumed record
    // answers first, so the newer owner's block is not freed.
    for (uint32_t i = 0; i < maps->consumed.size(); ++i) {
        if (maps->consumed[i] == at) {
            // The last entry fills the gap, as order does not matter: removing A from {A, B, C}
            // leaves {C, B}. Only one entry goes per call, so an address consumed twice absorbs
            // two frees.
            maps->consumed[i] = maps->consumed[maps->consumed.size() - 1];
            maps->consumed.resize(maps->consumed.size() - 1);
            return;
        }
    }
    for (uint32_t slot = 0; slot < QE_RN_LOAD_SLOTS; ++slot) {
        // An address that matches no slot is ignored.
        if (slots[slot] != nullptr && slotStarts[slot] == at) {
            loadHeap->free(slots[slot]);
            emptySlot(slot, false);
            return;
        }
    }
}

uint32_t QeRnResourceFactories::outstandingBlocks() const
{
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < QE_RN_LOAD_SLOTS; ++slot)
        n += slots[slot] != nullptr ? 1u : 0u;
    return n;
}

// The part of an outstanding block that holds [start, start + size): taken whole, split off
// the block's end, or split out of its middle (the slot kept for the asset's later parts).
bool QeRnResourceFactories::takeLoadBlock(const uint8_t* start, uint32_t size, uint32_t alignment,
                                          QeGfxSubAllocation** out, int32_t* keptSlot)
{
    const uintptr_t rangeStart = reinterpret_cast<uintptr_t>(start);
    const uint64_t rangeEnd = roundUp16(uint64_t(rangeStart) + size);
    for (uint32_t slot = 0; slot < QE_RN_LOAD_SLOTS; ++slot) {
        QeGfxSubAllocation* block = slots[slot];
        if (block == nullptr || block->start > rangeStart || roundUp16(uint64_t(block->start) + block->size) < rangeEnd)
            continue;
        // Ends are compared after rounding to 16, so unpadded sizes still match. In a block at
        // 0x1000 of 0x300 bytes, a part at 0x1200 of 0xF8 bytes ends at 0x12F8, rounded to 0x1300,
        // the block's end. A part at 0x1100 of 0x100 bytes ends at 0x1200 and is a middle part.
        const bool endsMatch = roundUp16(uint64_t(block->start) + block->size) == rangeEnd;
        if (endsMatch && block->start == rangeStart) {
            *out = block;
            emptySlot(slot, true);
            return true;
        }
        QeGfxSubAllocation* part = nullptr;
        if (loadHeap->split(block, rangeStart - block->start, size, alignment < 16 ? 16 : 16, &part) != QE_OK)
            return false;
        *out = part;
        if (endsMatch)
            emptySlot(slot, true);
        else
            *keptSlot = int32_t(slot);
        return true;
    }
    return false;
}

QEerrno QeRnResourceFactories::create(const void* data, uint32_t size, const QeRnHeader& header, uint64_t assetId,
                                      QeRnAssetLink* link, bool lastPart)
{
    if (createError != QE_OK)
        return qeSetErrno(createError);
    if (header.address == nullptr || header.size < 4)
        return qeSetErrno(QE_EFTYPE);
    uint32_t code = 0;
    // Copied because the header's address need not be aligned for a 32-bit read.
    memcpy(&code, header.address, 4);
    QeRnResourceFactory* factory = nullptr;
    {
        // The lock is held for the lookup only, so the factory runs outside it and can call the
        // registration functions, which lock for themselves.
        ScopedLock guard(*lock);
        QeRnResourceFactory** found = maps->factories.findValue(code);
        factory = found != nullptr ? *found : nullptr;
    }
    if (factory == nullptr)
        return qeSetErrno(QE_EFTYPE);

    QeRnCreationContext context = {};
    context.manager = this;
    context.device = device;
    context.allocator = allocator;
    context.secondAllocator = secondAllocator;
    context.dataSize = size;
    context.header = header;
    // Id 0x1122334455667788 is passed on as low 0x55667788 and high 0x11223344.
    context.assetIdLow = uint32_t(assetId);
    context.assetIdHigh = uint32_t(assetId >> 32);
    int32_t keptSlot = -1;
    // Only factories that ask for a load block take ownership of the data's memory. The others get
    // the plain address, and the caller's block stays in its slot.
    if (factory->needsLoadBlock() && size != 0) {
        if (!takeLoadBlock(static_cast<const uint8_t*>(data), size, factory->getDataAlignment(), &context.loadBlock,
                           &keptSlot))
            return qeSetErrno(QE_EDOOFUS);
    } else if (size != 0) {
        context.dataAddress = static_cast<const uint8_t*>(data);
    }

    QeRnResource* resource = nullptr;
    QEerrno factoryError = QE_OK;
    {
        QeErrnoScope scope;
        resource = factory->create(context);
        // Copied out because the scope object ends with this block, while the code is needed after
        // the load block has been freed.
        factoryError = scope.code;
    }
    // The device has its copy now: the data's memory goes back to the heap.
    if (context.loadBlock != nullptr)
        loadHeap->free(context.loadBlock);
    // Tested after the block is freed, so a failed creation returns its data memory too. A factory
    // that fails without setting a code is reported as QE_EDOOFUS.
    if (resource == nullptr)
        return qeSetErrno(factoryError != QE_OK ? factoryError : QE_EDOOFUS);
    // The resource takes the link only on success; after any error return no resource holds it.
    resource->assetLink = link;
    // A block split in its middle stays in its slot for the asset's later parts; the last part
    // frees what remains and records the address as consumed.
    if (keptSlot >= 0 && lastPart) {
        loadHeap->free(slots[keptSlot]);
        emptySlot(uint32_t(keptSlot), true);
    }
    return QE_OK;
}

void QeRnResourceFactories::releaseOne(uint64_t assetId, QeRnResource* resource)
{
    // Properties are grouped under the id in fixed-width hex: id 0x1F gives "0x000000000000001f".
    // That is 18 characters and a terminator, which fits the 24 bytes. The group goes before the
    // resource is freed.
    if (registry != nullptr) {
        char group[24];
        snprintf(group, sizeof(group), "0x%016" PRIx64, assetId);
        registry->unregisterGroup(group);
    }
    // Must come before the destructor: a shader resource finds its sampler states through a table
    // its destructor frees.
    resource->releaseGpuObjects(*device);
    {
        ScopedLock guard(*lock);
        if (resource->name != nullptr) {
            // The map entry goes before the memory, because its key points into that memory.
            maps->names.remove(resource->name);
            allocator->deallocate(resource->name);
            resource->name = nullptr;
        }
        maps->ids.remove(assetId);
    }
    // Read before the destructor runs, since the pool pointer is a member of the object being
    // destroyed.
    QeIAllocPool* pool = resource->pool;
    resource->~QeRnResource();
    pool->deallocate(resource);
}

QEerrno QeRnResourceFactories::releaseByAssetId(uint64_t assetId)
{
    QeRnResource* resource = findResource(assetId);
    if (resource == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (resource->refCount != 0) {
        // A resource still held is only queued, and an id already in the queue counts as success,
        // so repeated calls add one entry. processPendingReleases frees it once its count reaches
        // zero.
        for (auto* n = maps->pending.first(); n != maps->pending.end(); n = maps->pending.next(n))
            if (n->value == assetId)
                return QE_OK;
        QEerrno err = maps->pending.pushBack(assetId);
        return err == QE_OK ? QE_OK : qeSetErrno(err);
    }
    // Listeners hear of an unheld resource too, so nothing they keep of it outlives it.
    const QeRnPendingRelease entry = {assetId, resource};
    tellListeners(&entry, 1);
    releaseOne(assetId, resource);
    return QE_OK;
}

void QeRnResourceFactories::tellListeners(const QeRnPendingRelease* entries, uint32_t count)
{
    // The array is walked by index while callbacks run, so a callback must not add or remove
    // listeners.
    for (uint32_t i = 0; i < maps->listeners.size(); ++i)
        maps->listeners[i].callback(maps->listeners[i].user, entries, count);
}

void QeRnResourceFactories::processPendingReleases()
{
    if (maps->pending.size() == 0)
        return;
    if (maps->listeners.size() != 0) {
        QeArray<QeRnPendingRelease> entries(*allocator);
        if (entries.setCapacity(maps->pending.size(), QE_NO_MAXIMUM) == QE_OK) {
            // Listeners hear of every queued id before any count is tested, so a listener that
            // drops its hold here lets the resource go in this same call. Without memory for the
            // entries, nobody is told this time.
            for (auto* n = maps->pending.first(); n != maps->pending.end(); n = maps->pending.next(n))
                entries.pushBack(QeRnPendingRelease{n->value, findResource(n->value)});
            tellListeners(entries.begin(), entries.size());
        }
    }
    // Passes repeat until one frees nothing, because freeing a holder can bring an earlier entry
    // to zero. With A queued before B, and B holding A until its destructor, the first pass skips
    // A and frees B, the second frees A, and the third ends the loop.
    for (bool released = true; released;) {
        released = false;
        for (auto* n = maps->pending.first(); n != maps->pending.end();) {
            QeRnResource* resource = findResource(n->value);
            if (resource == nullptr || resource->refCount != 0) {
                n = maps->pending.next(n);
                continue;
            }
            releaseOne(n->value, resource);
            // The node is erased only after the release, which reads its id; erase gives the next
            // node to go on from.
            n = maps->pending.erase(n);
            released = true;
        }
    }
}

void QeRnResourceFactories::releaseAll()
{
    // Holders go before what they hold (a material before its type and textures), so no release
    // touches a resource already freed; whatever is still held after that goes in map order.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto* n = maps->ids.first(); n != maps->ids.end(); n = maps->ids.next(n))
            if (n->value.value->refCount == 0) {
                releaseOne(n->value.key, n->value.value);
                progress = true;
                // The release removed the current node from the map, so the walk cannot go on from
                // it and starts again at the first entry.
                break;
            }
    }
    // Reached with entries only when each has a count above zero, for example two resources that
    // hold each other. The counts are ignored here.
    while (maps->ids.size() != 0) {
        auto* n = maps->ids.first();
        releaseOne(n->value.key, n->value.value);
    }
    // The ids still queued name resources that have just been freed.
    maps->pending.clear();
}

bool QeRnResourceFactories::hasPendingReleases() const
{
    // The maps may be null after a failed construction, and then nothing is pending.
    return maps != nullptr && maps->pending.size() != 0;
}

uint32_t QeRnResourceFactories::getCount() const
{
    ScopedLock guard(*lock);
    // Counts registered factories, not loaded resources.
    return maps->factories.size();
}

QEerrno QeRnResourceFactories::listTypes(QeRnResourceFactory** array, uint32_t capacity, uint32_t* count) const
{
    ScopedLock guard(*lock);
    const uint32_t n = maps->factories.size();
    // Written before the capacity test, so a caller can pass capacity 0, read the count despite
    // the error, and call again with a large enough array. With no factories, a null array is
    // accepted.
    if (count != nullptr)
        *count = n;
    if (capacity < n || (n != 0 && array == nullptr))
        return qeSetErrno(QE_EOVERFLOW);
    uint32_t i = 0;
    for (auto* node = maps->factories.first(); node != maps->factories.end(); node = maps->factories.next(node))
        array[i++] = node->value.value;
    return QE_OK;
}

} // namespace qevo
