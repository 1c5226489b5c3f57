// The loader thread's own state and the records it keeps per bundle: shared by the loader's
// source files only (QeBundleLoader.cpp: interface and loop; QeBundleLoad.cpp: the load path;
// QeBundleUnload.cpp: unplugging). Nothing here is touched by another thread.
#pragma once
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleMessages.h"
#include "architecture/low_level/assets/QeBundleToc.h"
#include "architecture/low_level/assets/QeMessageOutbox.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/containers/QeList.h"
#include "base/core/values/QeValueType.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cstring>

namespace qevo {

namespace bundle {

inline constexpr uint32_t kTempId = qeFourCC("temp");
inline constexpr uint32_t kTocId = qeFourCC("_toc");
inline constexpr uint32_t kRetryMs = 2; // wake-up while an outbox holds messages
inline constexpr QEerrno kQueued = QE_EAGAIN; // the load waits in the pending list

// Any thread to loader.
struct LoadBundleMessage : QeMessage {
    const char* getTypeName() const override { return "loadBundle"; }
    uint32_t bundleId = 0;
    char path[QE_BUNDLE_PATH_SIZE] = {};
    QeBundleRequestRef request;
};

struct UnloadBundleMessage : QeMessage {
    const char* getTypeName() const override { return "unloadBundle"; }
    uint32_t bundleId = 0;
    QeBundleRequestRef request; // null for the loader's own releases of dependencies
};

enum SectionStateValue : uint32_t {
    SECTION_TO_READ = 0,
    SECTION_MEMORY_READY = 1,
    SECTION_ALLOC_FAILED = 2,
    SECTION_READING = 3,
    SECTION_DONE = 4,
    SECTION_READ_FAILED = 5,
    SECTION_READ_CANCELLED = 6,
};

enum BundleStateValue : uint32_t {
    BUNDLE_LISTED = 0,
    BUNDLE_READING = 1,
    BUNDLE_CREATING = 2,
    BUNDLE_LOADED = 3,
    BUNDLE_UNPLUGGING = 4,
};

enum RecordStateValue : uint32_t {
    RECORD_REQUESTED = 1,
    RECORD_ALLOCATED = 2,
    RECORD_CREATED = 4,
    RECORD_DESTROYING = 5, // "unplugAsset" sent; in the destroying map
};

enum EntryStateValue : uint8_t {
    ENTRY_PENDING = 0,
    ENTRY_CREATING = 1, // createAsset posted
    ENTRY_DONE = 2,     // created by this bundle
    ENTRY_SHARED = 3,   // created by another bundle; this one holds a reference
    ENTRY_RELEASED = 4, // unplugging: its record reference is given back, others still hold it
};

struct SectionState {
    uint32_t id;
    uint32_t state;
    void* memory;       // staging block (toc, temp, or a section read whole) or an asset's block
    uint32_t fileSize;  // low 32 bits of the file's size
    uint32_t pageSize;  // transfer alignment at listing time
    uint32_t assetCount;
    bool intoStaging;   // read whole into the staging block
};

// References: one per table-of-contents entry that lists the asset (its creator's and each
// sharing bundle's), and one per created asset that depends on it.
struct AssetRecord {
    uint32_t state;
    uint32_t sectionId;
    uint32_t references;
    uint32_t ownerBundle;
    uint64_t* dependencies; // copy of the entry's list, from the general pool; released when destroyed
    uint32_t dependencyCount;
};

// An unload handle waiting for its bundle, and for the unloads of the dependencies that its
// unload released (its children).
struct UnloadEntry {
    QeBundleRequestRef handle;
    QeBundleRequestRef parent; // null for a top-level unload
    uint32_t bundleId;
    uint32_t openChildren;
    bool unloaded; // the bundle itself is gone; waits for its children
};

struct Bundle {
    explicit Bundle(QeIAllocPool& pool)
        : sections(pool), toc(pool), entryStates(pool), entryIndex(pool), dependants(pool, 64, 0xFFFF, 4.0f, true),
          ready(pool), heldDependencies(pool)
    {
    }
    uint32_t id = 0;
    uint32_t state = BUNDLE_LISTED;
    char path[QE_BUNDLE_PATH_SIZE] = {};
    char folder[QE_STORAGE_PATH_SIZE] = {};
    QeArray<SectionState> sections;
    void* staging = nullptr;
    uint32_t stagingSize = 0;
    uint32_t allocationsRequested = 0;
    uint32_t allocationsDone = 0;
    uint32_t destructionsInFlight = 0;
    uint32_t creationsInFlight = 0;
    uint32_t pendingEntries = 0;
    QeBundleToc toc;
    QeArray<uint8_t> entryStates;                // EntryStateValue per entry
    QeHashMap<uint64_t, uint32_t> entryIndex;    // asset id -> entry
    QeHashMap<uint64_t, uint32_t> dependants;    // asset id -> entries that wait for it (repeats)
    QeArray<uint32_t> ready;                     // entries with no dependency left, not yet posted
    bool readyBuilt = false;                     // ready is kept up to date from then on
    QeArray<uint32_t> heldDependencies;          // bundles this one holds a load reference on
    uint32_t loadReferences = 1;
    bool unloadRequested = false;
    bool readsStarted = false;
    QEerrno creationError = QE_OK; // a failed creation: no more are started
};

struct WaitEntry {
    uint32_t bundleId;
    uint32_t sectionId;
    QeStorageRequestRef request;
};

struct PendingPath {
    char text[QE_BUNDLE_PATH_SIZE];
};

struct DeferredStaging {
    uint32_t bundleId;
    uint32_t sectionId;
    uint32_t size;
};

struct SectionLink {
    uint32_t id;
    char name[8];
    QeRef queue;
    QeMessageOutbox* outbox; // from the general pool
};

struct SectionName {
    uint32_t id;
    char name[8];
};

} // namespace bundle

using namespace bundle;

struct QeBundleLoaderState {
    QeBundleLoaderState(QeBundleLoader& owner, QeIAllocPool* stagingPool, QeIAllocPool* generalPool,
                        QeStorageManager* storageManager, bool dependencyLoading)
        : loader(owner), staging(stagingPool), general(generalPool), storage(storageManager),
          loadDependencies(dependencyLoading), queue(nullptr), sections(*generalPool), sectionNames(*generalPool),
          bundles(*generalPool), records(*generalPool, 64), destroying(*generalPool, 64), waitList(*generalPool), failedReads(*generalPool), dependencies(*generalPool),
          pendingLoads(*generalPool), loadRequests(*generalPool), unloadRequests(*generalPool),
          deferredStaging(*generalPool)
    {
    }

    QeBundleLoader& loader;
    QeIAllocPool* staging;
    QeIAllocPool* general;
    QeStorageManager* storage;
    bool loadDependencies;
    bool closing = false; // the loader is being destroyed: requests are answered 85
    QeMessageQueue* queue;
    QeArray<SectionLink*> sections;
    QeArray<SectionName> sectionNames;
    QeHashMap<uint32_t, Bundle*> bundles;
    QeHashMap<uint64_t, AssetRecord> records;
    QeHashMap<uint64_t, AssetRecord> destroying; // records whose "assetDestroyed" is awaited
    QeArray<WaitEntry> waitList;
    QeArray<WaitEntry> failedReads; // reads that could not be started, reported on the next pass
    QeBundleDependencies dependencies;
    QeList<PendingPath> pendingLoads;
    QeArray<QeBundleRequestRef> loadRequests;
    QeArray<UnloadEntry> unloadRequests;
    QeArray<DeferredStaging> deferredStaging;

    // Handlers.
    static uint32_t onLoadBundle(void* self, QeMessage* message);
    static uint32_t onBundleAllocated(void* self, QeMessage* message);
    static uint32_t onUnloadBundle(void* self, QeMessage* message);
    static uint32_t onAssetCreated(void* self, QeMessage* message);
    static uint32_t onAssetDestroyed(void* self, QeMessage* message);

    Bundle* findBundle(uint32_t id)
    {
        Bundle* const* b = bundles.findValue(id);
        return b != nullptr ? *b : nullptr;
    }
    SectionLink* findSection(uint32_t id)
    {
        for (uint32_t i = 0; i < sections.size(); ++i)
            if (sections[i]->id == id)
                return sections[i];
        return nullptr;
    }
    const char* sectionName(uint32_t id)
    {
        for (uint32_t i = 0; i < sectionNames.size(); ++i)
            if (sectionNames[i].id == id)
                return sectionNames[i].name;
        return nullptr;
    }
    static SectionState* findState(Bundle& b, uint32_t id)
    {
        for (uint32_t i = 0; i < b.sections.size(); ++i)
            if (b.sections[i].id == id)
                return &b.sections[i];
        return nullptr;
    }
    bool pendingContains(const char* path)
    {
        for (auto* n = pendingLoads.first(); n != pendingLoads.end(); n = pendingLoads.next(n))
            if (strcmp(n->value.text, path) == 0)
                return true;
        return false;
    }

    template <class T>
    QEerrno postToSection(uint32_t sectionId, const T& message)
    {
        SectionLink* link = findSection(sectionId);
        if (link == nullptr)
            return qeSetErrno(QE_EDOOFUS);
        return link->outbox->post(link->queue.getQueue(), message);
    }
    void postFree(uint32_t sectionId, void* block)
    {
        QeFreeBundleMessage m;
        m.block = block;
        postToSection(sectionId, m);
    }
    bool flushOutboxes()
    {
        bool empty = true;
        for (uint32_t i = 0; i < sections.size(); ++i) {
            SectionLink* link = sections[i];
            if (!link->outbox->isEmpty() && link->outbox->flush(link->queue.getQueue()) == QE_ENOMEM)
                empty = false;
        }
        return empty;
    }

    void readDone(const WaitEntry& entry, QEerrno status)
    {
        if (entry.sectionId == kTocId)
            tocStep(entry.bundleId, status);
        else
            sectionStep(entry.bundleId, entry.sectionId, status);
    }
    void endPass()
    {
        flushOutboxes();
        // Handles that only this list still holds: their callers have gone.
        for (uint32_t i = 0; i < loadRequests.size();) {
            if (loadRequests[i]->getRefCount() == 1)
                loadRequests.eraseAt(i);
            else
                ++i;
        }
    }
    void handleLoad(uint32_t id, const char* path, const QeBundleRequestRef& request);
    // Starts the bundle's dependencies, then the bundle: 0 opened, kQueued left in the pending
    // list, or the error that failed it.
    QEerrno startStep(uint32_t id, const char* path);
    QEerrno openStep(uint32_t id, const char* path);
    void* allocateStaging(uint32_t bundleId, uint32_t size, uint32_t sectionId);
    void freeStaging(void* block);
    void startRead(Bundle& b, SectionState& s, void* buffer, uint32_t size);
    void tocStep(uint32_t bundleId, QEerrno status);
    void sectionStep(uint32_t bundleId, uint32_t sectionId, QEerrno status);
    void bundleAllocated(uint32_t bundleId, uint32_t sectionId, uint64_t assetId, void* block, QEerrno error);
    enum ReadResult { READ_STARTED, READ_NONE, READ_FAILED };
    ReadResult readSections(Bundle& b);
    void createAssets(Bundle& b);
    void entryDone(Bundle& b, uint32_t index, uint64_t assetId, EntryStateValue state);
    void finish(Bundle& b);
    void fail(Bundle& b, QEerrno error, uint32_t outcome);
    void destroyRecord(Bundle* b);
    void completeLoads(uint32_t bundleId, QEerrno result, uint32_t outcome, uint32_t depth);
    // Unloading and shared asset records (QeBundleUnload.cpp).
    ~QeBundleLoaderState(); // frees the records' dependency lists
    QEerrno createRecord(const Bundle& b, const QeTocEntry& e); // one reference, a copy of the dependencies
    void recordCreated(uint64_t assetId);  // state 4; one reference on each dependency's record
    void dropRecord(uint64_t assetId);     // a record whose asset was never created
    bool releaseRecord(uint64_t assetId, uint32_t bundleId); // true when it reached 0 and is being destroyed
    void recordDestroyed(uint32_t bundleId, uint64_t assetId);
    QEerrno release(uint32_t bundleId);    // 2 no record, 35 still referenced, 0 unloading
    void unplug(Bundle& b);                // releases the done entries, then settles
    void unplugEntries(Bundle& b);
    // Destroys the record once it is unplugging with nothing in flight, completes its unload and
    // starts the loads requested meanwhile.
    void settle(Bundle* b) { settleAt(b, 0); }
    void settleAt(Bundle* b, uint32_t depth);
    void reload(uint32_t id, const char* path, uint32_t references);
    bool unloadStillWanted(Bundle& b); // false: a later load keeps the bundle (unload handles complete)
    void completeUnload(uint32_t bundleId, const QeArray<uint32_t>& dependencyIds, uint32_t depth);
    void completeEntry(uint32_t index);
    void runPendingLoads();
    void setLoaded(uint32_t id, bool isLoaded);
};

} // namespace qevo
