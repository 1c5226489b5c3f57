// A bundle section: the thread-and-memory unit in which assets are created. Its owner (a module)
// calls update once per frame on its own thread; the loader talks to it only through its message
// queue, whose messages live in a fixed ring. Message work stops for the frame once the time
// budget is spent; polling the pending lists is not budgeted.
//
// Flow control: replies to the loader go through an outbox. A reply the loader's queue cannot
// take waits there and is posted again at the start of the next update, and while replies wait
// the section reads no new messages, so a full queue in either direction delays a bundle but
// never loses one of its messages.
#pragma once
#include "architecture/low_level/assets/QeMessageOutbox.h"
#include "architecture/low_level/assets/QeMessageRing.h"
#include "base/core/QeStopwatch.h"
#include "base/core/containers/QeList.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/text/QeString.h"
#include "tasks/messaging/QeNamedObject.h"

#include <cstdint>

namespace qevo {

class QeDSTAsset;
class QeDSTAssetSystem;
class QeIAssetAllocator;
class QeMessage;
class QeMessageQueue;

// The four characters of a name as a 32-bit value, first character in the lowest byte; a
// shorter name is padded with zero bytes.
uint32_t qeFourCCFromText(const char* text);

// The queue's handler map with its four records; 1024 bytes, as its nodes hold 64-bit pointers.
static constexpr uint32_t QE_SECTION_HANDLER_HEAP_BYTES = 1024;

class QeBundleSection {
public:
    // pool: the owner's pool for the ring, handler heap and pending lists; it must outlive the
    // section. The inter-thread directory must be initialised (the queue registers its name).
    QeBundleSection(QeIAllocPool* pool, const char* name, const char* queueName, QeIAssetAllocator* allocator,
                    QeDSTAssetSystem* assets, uint32_t ringBytes, float budgetMs);
    // Clears both pending lists and closes the queue; the owner removes the section from the
    // loader first.
    ~QeBundleSection();
    QeBundleSection(const QeBundleSection&) = delete;
    QeBundleSection& operator=(const QeBundleSection&) = delete;

    bool isValid() const; // false when the ring, heap or queue could not be made

    // One frame; owning thread only.
    void update();

    // The loader's queue, where replies go (the loader sets it when it registers the section).
    void setLoaderQueue(const QeRef& queue) { loaderQueue = queue; }
    QeMessageQueue* getQueue() const { return queue; }
    uint32_t getId() const { return sectionId; }
    const char* getName() const { return name.c_str(); }
    float getBudgetMs() const { return budgetMs; }
    uint32_t getPendingCreations() const { return pendingCreation.size(); }
    uint32_t getPendingDestructions() const { return pendingDestruction.size(); }
    uint32_t getWaitingReplies() const { return replies.size(); }

private:
    struct Pending {
        uint32_t bundleId;
        uint64_t assetId;
        uint32_t typeId;
        QeDSTAsset* asset; // null for a failed creation whose report waits
        void* data;
        bool done;         // the work is done; only the report is owed
    };

    static uint32_t onAllocateBundle(void* self, QeMessage* message);
    static uint32_t onCreateAsset(void* self, QeMessage* message);
    static uint32_t onUnplugAsset(void* self, QeMessage* message);
    static uint32_t onFreeBundle(void* self, QeMessage* message);
    uint32_t budgetResult() const;
    QEerrno settleReply(QEerrno postResult, const char* what, uint64_t assetId); // 88 (no loader) -> 0, traced
    QEerrno reportCreated(const Pending& entry);
    QEerrno reportDestroyed(const Pending& entry);
    bool enterTable(Pending& entry);
    void pollDestructions();
    void pollCreations();

    QeIAllocPool* pool;
    QeFixedString<32> name;
    uint32_t sectionId;
    void* ringBlock;            // from pool
    QeMessageRing ring;         // "DST_MSG_QUEUE": the queue's messages; full is flow control
    void* heapBlock;            // from pool
    QeMemoryHeap handlerHeap;   // "DST_MSG_HANDLER_MAP": the queue's handler map
    QeMessageQueue* queue;      // from pool; null when the pools could not be made
    QeList<Pending> pendingCreation;
    QeList<Pending> pendingDestruction;
    QeMessageOutbox replies;    // to loaderQueue
    QeIAssetAllocator* allocator;
    QeDSTAssetSystem* assets;   // factory registry and asset table
    QeRef loaderQueue;
    float budgetMs;
    QeStopwatch stopwatch;
};

} // namespace qevo
