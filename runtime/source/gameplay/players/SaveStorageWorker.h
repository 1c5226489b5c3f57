// The save system's worker. On the update thread it queues requests (eight at most), starts the
// oldest on a save thread of its own when idle and hands the requester its completion code; on
// the save thread it writes or reads the collection's file with a notice up for at least three
// seconds and turns failures into popups whose answers decide what happens next.
//
// Storage: a file holds the collection's records back to back, each a 32-byte header (name,
// CRC-32 of the payload, format version, the owner's two id words, little-endian) and the payload
// in a slot of 4100 bytes per started 4096. Reads check every slot before any record reads, so a
// damaged file changes nothing.
#pragma once
#include "gameplay/players/SaveCollection.h"
#include "gameplay/players/SaveRequest.h"

#include <atomic>
#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeMessage;
class QeThread;
class QeEvent;
} // namespace qevo
namespace steam {
class ISteamRemoteStorage;
}

namespace game {

// The popups the save system raises (popup id = kind + kSavePopupIdOffset).
enum SaveInterruptKind : int32_t {
    kInterruptNone = -1,
    kInterruptSaveFailed = 2,
    kInterruptProfileDamaged = 3,
    kInterruptDataDamaged = 4,
    kInterruptOtherOwner = 6,
    kInterruptUnsupportedVersion = 15,
    kInterruptAfterAccept = 17,  // after a damaged-data popup answered "continue"
    kInterruptGiveUp = 18,       // after it was answered otherwise
    kInterruptFirstLoadNotice = 19,
    kInterruptSaving = 20,       // notices without choices, closed by the worker
    kInterruptLoading = 21,
    kInterruptKinds = 22,
};
constexpr int32_t kSavePopupIdOffset = 21;

// The answers the popups' choices carry.
enum SaveAnswer : int32_t {
    kAnswerNone = -1,
    kAnswerGiveUp = 0,
    kAnswerCancel = 2,
    kAnswerRetry = 3,
    kAnswerContinue = 4,
};

// How long the save thread waits: a clock tests replace.
class SaveClock {
public:
    virtual ~SaveClock() = default;
    virtual void sleepMilliseconds(uint32_t milliseconds);
};

class SaveStorageWorker {
public:
    static constexpr uint32_t kPathBytes = 260; // 259 characters and a terminator
    static constexpr uint32_t kQueueSlots = 8;
    static constexpr uint32_t kQuadrants = 4;
    static constexpr uint32_t kPlayerTextBytes = 64;
    static constexpr uint32_t kNoticeMilliseconds = 3000;
    static constexpr uint32_t kAnswerPollMilliseconds = 50;
    static constexpr uint32_t kThreadStackBytes = 0x10000;

    enum State : uint32_t { kIdle = 0, kStarted = 2, kWorking = 8, kResolving = 16, kDone = 32 };
    enum Busy : uint32_t { kNotBusy = 0, kAutoSaving = 1, kAutoLoading = 2 };
    // The request's outcome beside the storage codes.
    static constexpr uint32_t kResultCancelled = 11;

    // `storage` may be null (no platform): writes give 2, reads 9.
    SaveStorageWorker(qevo::QeIAllocPool& savePool, SaveUserInfo& user, steam::ISteamRemoteStorage* storage);
    ~SaveStorageWorker(); // stops and waits for a running save thread

    // Update thread. The answer table, the player text, no pending popup.
    void setUp(SaveClock* clock = nullptr);
    void setSavesEnabled(bool enabled) { savesEnabled = enabled; }
    qevo::QEerrno registerCollection(SaveCollection* collection);
    void unregisterCollection(SaveCollection* collection); // before its owner destroys it
    SaveCollection* findCollection(const char* name) const;
    void enqueueSave(const SaveRequest& request);
    void enqueueLoad(const SaveRequest& request);
    // Withdraws requests, each answered kSaveCompletionCancelled: every one (quadrant ignored) or
    // one quadrant's; `shutdown` spares an auto-save that is writing.
    void cancelRequests(int32_t quadrant, bool all, bool shutdown);
    // The platform user's queued requests (every one for -1), each answered kSaveCompletionSwitchedOff.
    void dropRequestsForPlatform(int32_t platformIndex);
    // The queued and the running requests of `object` go on without calling it back.
    void forgetCompletions(const void* object);
    void update();
    // What a resolution dropped (that platform user's requests, the quadrant's saving), applied
    // on the update thread, which owns the queue.
    void applyDrops();

    uint32_t getPendingCount() const;
    // The request waiting in queue slot `slot` (0 is taken next); null for an empty slot.
    const SaveRequest* getQueued(uint32_t slot) const
    {
        return slot < kQueueSlots && slots[slot].pending != 0 ? &slots[slot].request : nullptr;
    }
    uint32_t getState() const { return state.load(); }
    uint32_t getResult() const { return result.load(); }
    uint32_t getBusy() const { return busy.load(); }
    bool isQuadrantOn(int32_t quadrant) const;
    int32_t getPendingKind() const { return pendingKind.load(); }
    // The completion code the held request would get now.
    uint32_t completionCode() const;

    // Save thread.
    uint32_t resolveLoadResult(uint32_t code);
    uint32_t resolveSaveResult(uint32_t code);
    // False when the thread was asked to stop before an answer came.
    bool promptAndWait(int32_t kind);
    void raiseInterruption(int32_t kind);
    void endInterruption();
    void cancelInterruption(int32_t kind);
    // The front end's side: the three answers of the pending popup.
    static void answerFirst(void* worker);
    static void answerSecond(void* worker);
    static void answerThird(void* worker);
    static uint32_t onInterruptAdded(void* worker, qevo::QeMessage* message);

    void setCollection(SaveCollection* collection) { current = collection; }
    SaveCollection* getCollection() const { return current; }

    uint32_t writeCollection();
    uint32_t readCollection();
    // `slot` holds the record's stored size.
    uint32_t writeRecord(SaveRecord* record, uint8_t* slot);
    // Checks the slot (`available` bytes from it to the file's end) without reading it; the
    // record is the one the slot's name found (null when none).
    uint32_t checkRecord(const SaveRecord* record, const uint8_t* slot, uint32_t available) const;
    // Lets the record read the payload of a slot checkRecord has passed.
    uint32_t readRecord(SaveRecord* record, const uint8_t* slot);
    uint32_t checkOwner(const uint8_t* header) const;

    // The current collection's records from a whole file's bytes: every slot checked first, then
    // read. Bytes past the collection's size are ignored; fewer give 3.
    uint32_t readFile(const uint8_t* file, uint32_t size);
    // "root/folder/file name", cut to 259 characters.
    void formPath(char (&path)[kPathBytes]) const;

private:
    struct Slot {
        SaveRequest request;
        uint8_t pending = 0;
        uint8_t isSave = 0;
    };

    void enqueue(const SaveRequest& request, bool save);
    void removeSlot(uint32_t index);
    // Removes the matching pending requests, answering each with `code`.
    void withdraw(bool (*matches)(const Slot& slot, int32_t value), int32_t value, uint32_t code);
    void reapThread();
    void startRequest(const Slot& slot);
    // A finished load that read its file lets each record act on what it read.
    void announceLoad(uint32_t code);
    bool startThread(bool save);
    void answer(uint32_t choice);
    void dropCurrent(); // drops its platform's requests and switches its quadrant off
    bool stopAsked();
    void tellPlayer();
    static uint32_t autoSaveThreadMain(qevo::QeEvent* stop, void* worker);
    static uint32_t autoLoadThreadMain(qevo::QeEvent* stop, void* worker);
    uint32_t runThread(qevo::QeEvent* stop, bool save);
    uint32_t serveRequest(bool save); // the save thread's body: 0, or 88 when the last code failed

    qevo::QeIAllocPool& pool;
    SaveUserInfo& user; // its first-load notice flag is the save thread's
    steam::ISteamRemoteStorage* storage;
    SaveCollection* current = nullptr;
    SaveClock* clock = nullptr;

    int32_t answers[kInterruptKinds][3];
    char playerText[kPlayerTextBytes] = {};
    std::atomic<int32_t> pendingKind{kInterruptNone};
    std::atomic<int32_t> lastAnswer{kAnswerNone};
    std::atomic<uint32_t> popupHandle{0};
    // The popup id raised through the front end's queue and not yet answered or taken down.
    static constexpr int32_t kNotRaised = -1;
    std::atomic<int32_t> raisedId{kNotRaised};
    bool listenerRegistered = false;
    std::atomic<uint32_t> busy{kNotBusy};
    std::atomic<uint32_t> state{kIdle};
    std::atomic<uint32_t> result{0};
    uint8_t quadrantOn[kQuadrants] = {1, 1, 1, 1};
    bool savesEnabled = true;
    Slot slots[kQueueSlots];
    qevo::QeThread* thread = nullptr;
    qevo::QeEvent* stopEvent = nullptr; // the running thread's, seen by the thread only
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> dropPending{false};
    int32_t dropPlatform = -1; // written before dropPending is set, read after it is taken
    int32_t dropQuadrant = -1;
    qevo::QeArray<SaveCollection*> collections;
    SaveRequest::Completion completion = nullptr;
    void* completionObject = nullptr;
    SaveCollection* loadingCollection = nullptr; // the running load's, until it is announced
    std::atomic<bool> loadRead{false};           // set by the save thread once its file read whole
};

} // namespace game
