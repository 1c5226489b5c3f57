// The resource manager: factories filed by four-character code, resources by asset id and by
// name, the load heap asset data is read into, and the queue of released assets whose resources
// are still referenced. Creation, release and the pending queue belong to the render thread;
// look-ups and registration may come from any thread and take the manager's lock.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeCriticalSection;
class QeGfxDX11;
class QeGfxSubAllocation;
class QeGfxSubAllocatorPair;
class QeIAllocPool;
class QePropertyRegistry;
class QeRnAssetLink;
class QeRnResource;
class QeFixedBlockPool;
class QeRnResourceFactories;

// Where a renderer asset's header lies (the asset's first bytes start with its four-character code).
struct QeRnHeader {
    const uint8_t* address;
    uint32_t size;
};

// What a factory gets for one creation.
struct QeRnCreationContext {
    QeRnResourceFactories* manager;
    QeGfxDX11* device;
    QeIAllocPool* allocator;
    QeIAllocPool* secondAllocator;
    QeGfxSubAllocation* loadBlock; // the data when the kind needs a load block, else null
    const uint8_t* dataAddress;    // the data when it does not, else null
    uint32_t dataSize;             // bytes of the data range
    QeRnHeader header;
    uint32_t unused;
    uint32_t assetIdLow, assetIdHigh;
    uint64_t assetId() const { return (uint64_t(assetIdHigh) << 32) | assetIdLow; }
    const uint8_t* data() const; // the load block's bytes or dataAddress
};

class QeRnResourceFactory {
public:
    virtual ~QeRnResourceFactory();
    // The new resource, registered, or null with the thread's error set.
    virtual QeRnResource* create(const QeRnCreationContext& context) = 0;
    virtual uint32_t getDataAlignment() const = 0; // 4096 for textures, else 4
    virtual const char* getTypeCode() const = 0;   // two characters
    virtual bool needsLoadBlock() const { return true; }
    // The fixed-block pools its objects come from, at most `room` into `out`; the number written.
    virtual uint32_t getObjectPools(const QeFixedBlockPool** out, uint32_t room) const
    {
        (void)out;
        (void)room;
        return 0;
    }
};

// Look-ups and registration, as render interfaces and plugins see the manager.
class QeRnResourceLookup {
public:
    virtual ~QeRnResourceLookup();
    virtual QeRnResource* findSharedResource(const char* name) = 0;
    virtual QeRnResource* findResource(uint64_t assetId) = 0;
    virtual QEerrno registerName(uint64_t assetId, QeRnResource* resource, const char* name) = 0;
    virtual QEerrno registerResource(uint64_t assetId, QeRnResource* resource) = 0;
};

// {asset id, resource (null when unknown)} of every pending release, told to listeners first.
struct QeRnPendingRelease {
    uint64_t assetId;
    QeRnResource* resource;
};
typedef void (*QeRnResourceListener)(void* user, const QeRnPendingRelease* entries, uint32_t count);

constexpr uint32_t QE_RN_LOAD_SLOTS = 512;

class QeRnResourceFactories final : public QeRnResourceLookup {
public:
    // allocator: names, copies and tables; staging: the load heap's block (its total size less
    // 128 KiB, aligned to 128 KiB); registry may be null.
    QeRnResourceFactories(QeIAllocPool& allocator, QeIAllocPool& secondAllocator, QeIAllocPool& staging,
                          QeGfxDX11& device, QePropertyRegistry* registry);
    ~QeRnResourceFactories() override; // releases every resource, returns the load heap's block
    QeRnResourceFactories(const QeRnResourceFactories&) = delete;
    QeRnResourceFactories& operator=(const QeRnResourceFactories&) = delete;
    // 12 when the maps or the load heap cannot be had; the manager is then unusable.
    QEerrno getCreateError() const { return createError; }

    QeRnResource* findSharedResource(const char* name) override;
    QeRnResource* findResource(uint64_t assetId) override;
    // 22 when the name or the id is registered already.
    QEerrno registerName(uint64_t assetId, QeRnResource* resource, const char* name) override;
    QEerrno registerResource(uint64_t assetId, QeRnResource* resource) override; // 28 when full

    QEerrno registerFactory(QeRnResourceFactory* factory);   // 22 null or a code in use, 12
    QEerrno unregisterFactory(QeRnResourceFactory* factory); // 2 when absent
    uint32_t addListener(QeRnResourceListener callback, void* user); // a handle, 0 when refused
    void removeListener(uint32_t handle);

    // A block of the load heap for asset data, recorded until a creation consumes it. Null with
    // 12 recorded when the heap has no room. With all slots taken the block is returned but not
    // recorded, so no resource can be made from it.
    void* allocateLoadBlock(uint32_t size, uint32_t alignment);
    // The asset side gives back a block it allocated: an outstanding one is freed; one a creation
    // consumed already is forgotten (its memory went back to the heap then).
    void freeLoadBlock(void* address);

    // Makes the resource of an asset: data range [data, data + size), the header, the asset's id
    // and link, and whether this is the last part of the asset's load block. 0; 79 no factory or
    // a malformed header; 88 no load block covers the data, or the factory made nothing; or the
    // factory's error. On failure nothing stays registered and the link is not kept.
    QEerrno create(const void* data, uint32_t size, const QeRnHeader& header, uint64_t assetId, QeRnAssetLink* link,
                   bool lastPart);
    // Releases the resource now (the listeners told first), or queues it while it is
    // referenced; 22 for an unknown id.
    QEerrno releaseByAssetId(uint64_t assetId);
    // Once a frame: tells the listeners, then releases every queued resource nobody holds, in
    // passes until a pass releases nothing.
    void processPendingReleases();
    bool hasPendingReleases() const;
    // Releases every registered resource, held or not, and empties the queue: the first step of
    // shutting the renderer down, before the factories whose pools hold the objects go.
    void releaseAll();

    uint32_t getCount() const;
    // The factories in map order; 84 when the array is too small (*count still the number).
    QEerrno listTypes(QeRnResourceFactory** array, uint32_t capacity, uint32_t* count) const;

    QeGfxDX11& getDevice() const { return *device; }
    QeIAllocPool& getAllocator() const { return *allocator; }
    QeGfxSubAllocatorPair* getLoadHeap() const { return loadHeap; }
    uint32_t outstandingBlocks() const; // recorded load blocks not consumed yet

    struct Maps; // the maps and lists, kept out of this header

private:
    bool takeLoadBlock(const uint8_t* start, uint32_t size, uint32_t alignment, QeGfxSubAllocation** out,
                       int32_t* keptSlot);
    void releaseOne(uint64_t assetId, QeRnResource* resource);
    void tellListeners(const QeRnPendingRelease* entries, uint32_t count);
    void emptySlot(uint32_t slot, bool consumed);

    QeIAllocPool* allocator;
    QeIAllocPool* secondAllocator;
    QeIAllocPool* staging;
    QeGfxDX11* device;
    QePropertyRegistry* registry;
    QeCriticalSection* lock;
    Maps* maps;
    QeGfxSubAllocatorPair* loadHeap;
    void* loadHeapBlock;
    QeGfxSubAllocation* slots[QE_RN_LOAD_SLOTS];
    uintptr_t slotStarts[QE_RN_LOAD_SLOTS]; // each slot's address as handed out
    QEerrno createError;
};

} // namespace qevo
