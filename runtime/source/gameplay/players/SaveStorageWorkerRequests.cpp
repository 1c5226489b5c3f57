// The save worker's requests: the queue, the save threads, the popups and what their answers
// decide. State, busy, result, the pending popup and its answer cross threads as atomic words;
// the queue and the completions stay on the update thread.
#include "gameplay/players/SaveStorageWorker.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeThread.h"
#include "platform/win32/W32Clock.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/InterruptMessages.h"

#include <cstdio>
#include <cstring>

using namespace qevo;

namespace game {

namespace {

// What each popup's three choices answer.
struct AnswerRow {
    // Doubles as the index into `answers`, so it must stay below kInterruptKinds.
    int32_t kind;
    int32_t first, second, third;
};
// Columns follow the order of the popup's choices. For an unsupported version the first cancels,
// the second continues and the third gives up. A kind without a row keeps kAnswerNone for all
// three.
constexpr AnswerRow kAnswerTable[] = {
    {kInterruptSaveFailed, kAnswerRetry, kAnswerGiveUp, kAnswerNone},
    {kInterruptProfileDamaged, kAnswerContinue, kAnswerGiveUp, kAnswerNone},
    {kInterruptDataDamaged, kAnswerContinue, kAnswerGiveUp, kAnswerNone},
    {kInterruptOtherOwner, kAnswerContinue, kAnswerGiveUp, kAnswerNone},
    {kInterruptUnsupportedVersion, kAnswerCancel, kAnswerContinue, kAnswerGiveUp},
    {kInterruptAfterAccept, kAnswerContinue, kAnswerRetry, kAnswerNone},
    {kInterruptGiveUp, kAnswerContinue, kAnswerRetry, kAnswerNone},
    {kInterruptFirstLoadNotice, kAnswerContinue, kAnswerNone, kAnswerNone},
};

// What the resolutions return besides a retry.
enum Resolution : uint32_t {
    // serveRequest looks only for kResolvedRetry, which sends it back to the file; any other value
    // ends the request.
    kResolvedDone = 0,
    kResolvedDropped = 1,
    kResolvedRetry = 4,
    kResolvedAborted = 7,
    kResolvedNoData = 9,
    kResolvedRefused = 11,
};

constexpr uint32_t kStorageAccessDenied = 1; // platform codes that drop the player's requests
constexpr uint32_t kStorageNotSignedIn = 8;

// The caller owns `hold`, so the reference lives as long as the raw pointer it gets back. The
// queue may be absent, and callers test for null.
QeMessageQueue* interruptQueue(QeRef& hold)
{
    hold = QeInterThreadDirectory::lookup(ui::kInterruptHandlerQueue);
    return hold.getQueue();
}

bool isNotice(int32_t kind)
{
    return kind == kInterruptSaving || kind == kInterruptLoading;
}

} // namespace

void SaveClock::sleepMilliseconds(uint32_t milliseconds)
{
    w32::sleep(milliseconds);
}

void SaveStorageWorker::setUp(SaveClock* waits)
{
    // Stateless, so all workers can share it.
    static SaveClock realClock;
    clock = waits != nullptr ? waits : &realClock;
    // Clears the whole table before the known rows go in, so setUp can be called again, for
    // instance to swap the clock.
    for (auto& row : answers)
        row[0] = row[1] = row[2] = kAnswerNone;
    for (const AnswerRow& row : kAnswerTable) {
        answers[row.kind][0] = row.first;
        answers[row.kind][1] = row.second;
        answers[row.kind][2] = row.third;
    }
    memset(playerText, 0, sizeof(playerText));
    pendingKind = kInterruptNone;
    lastAnswer = kAnswerNone;
}

SaveStorageWorker::~SaveStorageWorker()
{
    // The popup queue may outlive the worker: its handler must not call into freed memory.
    if (listenerRegistered) {
        QeRef hold;
        if (QeMessageQueue* queue = interruptQueue(hold))
            queue->unregisterHandler<ui::InterruptAddedMessage>(&onInterruptAdded, this);
    }
    if (thread != nullptr) {
        // The signal is noticed at a popup poll or after the notice's sleep, so the wait can last
        // the rest of the three seconds or of a file operation. The thread uses this object until
        // it ends, hence no time limit.
        thread->signal();
        thread->wait(0xFFFFFFFFu);
        qeDeleteFromPool(&pool, thread);
    }
}

QEerrno SaveStorageWorker::registerCollection(SaveCollection* collection)
{
    return collection != nullptr ? collections.pushBack(collection) : qeSetErrno(QE_EINVAL);
}

void SaveStorageWorker::unregisterCollection(SaveCollection* collection)
{
    collections.removeValue(collection);
}

SaveCollection* SaveStorageWorker::findCollection(const char* name) const
{
    // Compares at most the name field's length. Of two collections registered under one name, the
    // first is found.
    for (uint32_t i = 0; i < collections.size(); ++i)
        if (strncmp(collections[i]->getName(), name, kSaveNameBytes) == 0)
            return collections[i];
    return nullptr;
}

void SaveStorageWorker::enqueueSave(const SaveRequest& request)
{
    enqueue(request, true);
}

void SaveStorageWorker::enqueueLoad(const SaveRequest& request)
{
    enqueue(request, false);
}

void SaveStorageWorker::enqueue(const SaveRequest& request, bool save)
{
    if (request.localIndex < 0 || request.localIndex >= int32_t(kQuadrants)) {
        // The quadrant switches exist for 0 to 3 only.
        qeTraceChannel("GAME", "SaveSystem: \"%s\" refused: quadrant %d is not 0 to 3\n", request.collection,
                       request.localIndex);
        if (request.complete != nullptr)
            request.complete(request.completeObject, QEerrno(kSaveCompletionFailed));
        return;
    }
    // Pending slots always lie together from slot 0, because removeSlot closes every gap. The
    // first free slot is therefore the tail, and requests keep their order of arrival.
    for (Slot& slot : slots) {
        if (slot.pending != 0)
            continue;
        slot.request = request;
        // Goes through setCollection again, so the queued name is padded and cut even if the
        // requester filled the array by hand.
        slot.request.setCollection(request.collection);
        slot.pending = 1;
        slot.isSave = save ? 1 : 0;
        return;
    }
    // A dropped request is answered, or its requester would wait for ever.
    qeTraceChannel("GAME", "SaveSystem: the queue is full; \"%s\" of player %d dropped\n", request.collection,
                   request.localIndex);
    if (request.complete != nullptr)
        request.complete(request.completeObject, QEerrno(kSaveCompletionQueueFull));
}

uint32_t SaveStorageWorker::getPendingCount() const
{
    uint32_t count = 0;
    // `pending` is 0 or 1, so the sum is the count.
    for (const Slot& slot : slots)
        count += slot.pending;
    return count;
}

bool SaveStorageWorker::isQuadrantOn(int32_t quadrant) const
{
    return quadrant >= 0 && quadrant < int32_t(kQuadrants) && quadrantOn[quadrant] != 0;
}

void SaveStorageWorker::removeSlot(uint32_t index)
{
    // Removing slot 2 moves slots 3 to 7 down to 2 to 6 and empties slot 7.
    for (uint32_t i = index; i + 1 < kQueueSlots; ++i)
        slots[i] = slots[i + 1];
    slots[kQueueSlots - 1] = Slot();
}

void SaveStorageWorker::dropRequestsForPlatform(int32_t platformIndex)
{
    withdraw([](const Slot& slot, int32_t platform) { return platform == -1 || slot.request.storageSlot == platform; },
             platformIndex, kSaveCompletionSwitchedOff);
}

void SaveStorageWorker::forgetCompletions(const void* object)
{
    for (Slot& slot : slots) {
        if (slot.pending != 0 && slot.request.completeObject == object) {
            slot.request.complete = nullptr;
            slot.request.completeObject = nullptr;
        }
    }
    // The running request has left the queue already; its callback is held here.
    if (completionObject == object) {
        completion = nullptr;
        completionObject = nullptr;
    }
}

void SaveStorageWorker::cancelRequests(int32_t quadrant, bool all, bool shutdown)
{
    if (all) {
        // Also clears the last answer, so a thread waiting in promptAndWait does not go on with
        // one; it leaves at its next poll, once it sees the stop signal.
        endInterruption();
        result = kResultCancelled;
        // Only an auto-save still in its writing state is spared. One that waits for an answer to
        // its failure popup is in kResolving and is stopped. A spared save later sets its own
        // outcome over the cancelled one, so its requester hears how the write ended.
        const bool sparedWrite = shutdown && busy.load() == kAutoSaving && state.load() == kWorking;
        if (thread != nullptr && thread->getState() == QE_THREAD_RUNNING && !sparedWrite)
            thread->signal();
        withdraw([](const Slot&, int32_t) { return true; }, -1, kSaveCompletionCancelled);
        for (uint8_t& on : quadrantOn)
            on = 1;
        return;
    }
    if (quadrant < 0 || quadrant >= int32_t(kQuadrants))
        return;
    // Touches the thread only if the request being served belongs to this quadrant; another
    // player's save goes on.
    if (current != nullptr && current->context.quadrantIndex == quadrant && busy.load() != kNotBusy) {
        endInterruption();
        result = kResultCancelled;
        if (thread != nullptr)
            thread->signal();
    }
    withdraw([](const Slot& slot, int32_t q) { return slot.request.localIndex == q; }, quadrant, kSaveCompletionCancelled);
    // Undoes a switch-off made by applyDrops, so later requests of this quadrant are served again.
    quadrantOn[quadrant] = 1;
}

void SaveStorageWorker::withdraw(bool (*matches)(const Slot& slot, int32_t value), int32_t value, uint32_t code)
{
    uint32_t i = 0;
    while (i < kQueueSlots) {
        // The index moves on only past a slot that stays, since a removal brings the next request
        // down into the same place.
        if (slots[i].pending == 0 || !matches(slots[i], value)) {
            ++i;
            continue;
        }
        // A withdrawn request is answered, so its requester does not wait for ever.
        const SaveRequest request = slots[i].request;
        // The request is copied and its slot removed before the callback runs, so a callback that
        // queues something finds the queue in order. If that new request matches too, it lands at
        // or behind `i` and this loop withdraws it as well.
        removeSlot(i);
        if (request.complete != nullptr)
            request.complete(request.completeObject, QEerrno(code));
    }
}

// The tests run in order of precedence. Success wins over everything, then a switched-off quadrant
// hides the actual error, then 9 becomes no data and 11 cancelled. Any other code, such as 3 for
// damaged data, is a plain failure.
uint32_t SaveStorageWorker::completionCode() const
{
    const uint32_t outcome = result.load();
    if (outcome == kSaveOk)
        return kSaveCompletionOk;
    if (current != nullptr && !isQuadrantOn(current->context.quadrantIndex))
        return kSaveCompletionSwitchedOff;
    if (outcome == kSaveNoFile)
        return kSaveCompletionNoData;
    if (outcome == kResultCancelled)
        return kSaveCompletionCancelled;
    return kSaveCompletionFailed;
}

// Takes two updates. The first that finds the thread idle deletes it and leaves; the next finds no
// thread and frees the worker for new work. kDone alone is not enough, because the thread sets it
// while still running its own code.
void SaveStorageWorker::reapThread()
{
    if (state.load() != kDone)
        return;
    if (thread != nullptr) {
        if (thread->getState() == QE_THREAD_IDLE)
            qeDeleteFromPoolAndNull(&pool, thread);
        return;
    }
    state = kIdle;
    busy = kNotBusy;
}

void SaveStorageWorker::update()
{
    // Tried at each update until it succeeds, since the popup queue may be registered later than
    // the worker.
    if (!listenerRegistered) {
        QeRef hold;
        if (QeMessageQueue* queue = interruptQueue(hold))
            listenerRegistered = queue->registerHandler<ui::InterruptAddedMessage>(&onInterruptAdded, this) == QE_OK;
    }
    // Comes before the completion and the next start, so a quadrant that a resolution dropped is
    // already off when the code is worked out and when slot 0 is looked at.
    applyDrops();
    reapThread();
    if (busy.load() != kNotBusy)
        return;
    const uint32_t code = completionCode();
    // Records act on their loaded data before the requester hears of the load.
    announceLoad(code);
    if (completion != nullptr) {
        SaveRequest::Completion call = completion;
        // Cleared before the call, so the callback runs once even if it enters the worker again.
        completion = nullptr;
        call(completionObject, QEerrno(code));
    }
    if (slots[0].pending == 0)
        return;
    // A copy, because removeSlot overwrites slot 0 with the request behind it. At most one request
    // starts per update.
    const Slot slot = slots[0];
    removeSlot(0);
    startRequest(slot);
}

void SaveStorageWorker::announceLoad(uint32_t code)
{
    SaveCollection* loaded = loadingCollection;
    loadingCollection = nullptr;
    // The code alone does not prove a read: a load for platform index -1 ends with kSaveOk without
    // opening a file. `loadRead` tells the two apart.
    if (loaded == nullptr || !loadRead.load() || code != kSaveCompletionOk)
        return;
    for (uint32_t i = 0; i < loaded->getRecordCount(); ++i)
        loaded->getRecord(i)->onLoaded(loaded->context.platformIndex, loaded->context.playerContext);
}

void SaveStorageWorker::startRequest(const Slot& slot)
{
    const SaveRequest& request = slot.request;
    // Held before anything can fail, so every path below is answered by a following update.
    completion = request.complete;
    completionObject = request.completeObject;
    const bool knownQuadrant = request.localIndex >= 0 && request.localIndex < int32_t(kQuadrants);
    // Must precede the isQuadrantOn test, or a request that switches saving on would be turned
    // away itself.
    if (request.mode == SaveRequest::kModeSwitchOn && knownQuadrant)
        quadrantOn[request.localIndex] = 1;
    SaveCollection* collection = findCollection(request.collection);
    if (!isQuadrantOn(request.localIndex) || !savesEnabled || collection == nullptr) {
        if (collection == nullptr && isQuadrantOn(request.localIndex) && savesEnabled)
            qeTraceChannel("GAME", "SaveSystem: no collection \"%s\"\n", request.collection);
        // No thread starts here and `busy` stays clear, so the next update answers. With saving
        // off the request counts as done and its requester hears kSaveCompletionOk; an unknown
        // collection gives kSaveCompletionFailed.
        result = collection == nullptr && savesEnabled && isQuadrantOn(request.localIndex) ? kSaveBadData : kSaveOk;
        return;
    }
    // The save thread reads `current` and its context without a lock. They are changed only here,
    // where no thread runs, and before the new one starts.
    current = collection;
    current->context.platformIndex = request.storageSlot;
    current->context.quadrantIndex = request.localIndex;
    current->context.playerContext = const_cast<void*>(request.data);
    current->context.flag = request.flag;
    current->context.mode = request.mode;
    result = kSaveOk; // each request's own outcome
    loadRead = false;
    // Both words above are reset before the start, since the thread writes them too. A thread that
    // cannot be made or run gives kSaveWriteFailed, for loads as well.
    if (!startThread(slot.isSave != 0))
        result = kSaveWriteFailed;
    else if (slot.isSave == 0)
        loadingCollection = collection;
}

bool SaveStorageWorker::startThread(bool save)
{
    thread = qeNewFromPool<QeThread>(&pool, save ? "AutoSaveThread" : "AutoLoadThread", kThreadStackBytes);
    if (thread == nullptr)
        return false;
    if (save)
        thread->setPriority(6); // best effort: a save in progress should finish quickly
    // All three are set before run(), because the new thread may get going at once. Set
    // afterwards, they could overwrite its kDone, and the worker would stay busy for good.
    stopSeen = false;
    busy = save ? kAutoSaving : kAutoLoading;
    state = kStarted;
    if (thread->run(save ? &autoSaveThreadMain : &autoLoadThreadMain, this) != QE_OK) {
        qeDeleteFromPoolAndNull(&pool, thread);
        // Back to idle, so the next update can answer the request instead of waiting for a thread
        // that never ran.
        busy = kNotBusy;
        state = kIdle;
        return false;
    }
    return true;
}

uint32_t SaveStorageWorker::autoSaveThreadMain(QeEvent* stop, void* self)
{
    return static_cast<SaveStorageWorker*>(self)->runThread(stop, true);
}

uint32_t SaveStorageWorker::autoLoadThreadMain(QeEvent* stop, void* self)
{
    return static_cast<SaveStorageWorker*>(self)->runThread(stop, false);
}

bool SaveStorageWorker::stopAsked()
{
    // The first stop seen is latched, so later calls answer true without asking the event again.
    if (!stopSeen.load() && stopEvent != nullptr && stopEvent->tryWait() == QE_OK)
        stopSeen = true;
    return stopSeen.load();
}

uint32_t SaveStorageWorker::runThread(QeEvent* stop, bool save)
{
    stopEvent = stop;
    const uint32_t code = serveRequest(save);
    stopEvent = nullptr;
    return code;
}

// Moves from kStarted to kWorking to kResolving, then back to kWorking for a retry or on to kDone.
// Setting kDone is what lets reapThread collect the thread, so every way out has to set it.
uint32_t SaveStorageWorker::serveRequest(bool save)
{
    state = kStarted;
    if (!save && user.firstLoadNoticeShown == 0) {
        // Set before the popup goes up, so the notice is not raised again even if this wait is
        // stopped.
        user.firstLoadNoticeShown = 1;
        if (!promptAndWait(kInterruptFirstLoadNotice)) {
            state = kDone;
            return 0;
        }
    }
    // Without a platform user no file is touched, and the result stays the kSaveOk that
    // startRequest set.
    if (current->context.platformIndex == -1) {
        state = kDone;
        return 0;
    }
    uint32_t code = kSaveOk;
    while (state.load() != kDone) {
        switch (state.load()) {
        case kStarted:
            state = kWorking;
            break;
        case kWorking:
            raiseInterruption(save ? kInterruptSaving : kInterruptLoading);
            code = save ? writeCollection() : readCollection();
            if (!save && code == kSaveOk)
                loadRead = true;
            // The wait starts after the file operation, so the notice stays for three seconds plus
            // the time that took, on each retry too.
            clock->sleepMilliseconds(kNoticeMilliseconds);
            state = kResolving;
            endInterruption();
            break;
        case kResolving: {
            const uint32_t next = save ? resolveSaveResult(code) : resolveLoadResult(code);
            // A stop wins over a retry; otherwise a shutdown could go round the file again.
            state = !stopAsked() && next == kResolvedRetry ? kWorking : kDone;
            break;
        }
        default:
            state = kDone;
            break;
        }
    }
    // This is only the thread's exit value; the requester's code is derived from `result`.
    return code == kSaveOk ? 0 : 88;
}

void SaveStorageWorker::dropCurrent()
{
    // The queue belongs to the update thread: the drop waits there for its next update.
    dropPlatform = current->context.platformIndex;
    dropQuadrant = current->context.quadrantIndex;
    // Set last: the atomic store publishes the two plain fields above to the update thread.
    dropPending = true;
}

void SaveStorageWorker::applyDrops()
{
    // The exchange takes the flag, so each drop is applied once.
    if (!dropPending.exchange(false))
        return;
    dropRequestsForPlatform(dropPlatform);
    if (dropQuadrant >= 0 && dropQuadrant < int32_t(kQuadrants))
        quadrantOn[dropQuadrant] = 0;
}

// Turns a storage code into `result`, which the requester's code is made from, and a Resolution,
// which decides whether to try again. Each popup's answer is read from `lastAnswer`; a stopped
// prompt leaves it at kAnswerNone, so it matches none of the choices.
uint32_t SaveStorageWorker::resolveLoadResult(uint32_t code)
{
    switch (code) {
    case kSaveOk:
        result = kSaveOk;
        return kResolvedDone;
    // Two popups in a row. Continue twice gives kSaveNoFile, so the requester hears that there is
    // no data. Anything but continue at the first leads to the give-up popup, where continue drops
    // the player's requests and retry reads the file again.
    case kSaveBadData: {
        const bool firstAnswered = promptAndWait(kInterruptProfileDamaged);
        if (lastAnswer.load() == kAnswerContinue) {
            const bool secondAnswered = promptAndWait(kInterruptAfterAccept);
            const int32_t second = lastAnswer.load();
            if (second == kAnswerContinue) {
                result = kSaveNoFile; // start afresh
                return kResolvedNoData;
            }
            result = kSaveBadData;
            if (second == kAnswerRetry)
                return kResolvedRetry;
            return firstAnswered && secondAnswered ? kResolvedDone : kResolvedAborted;
        }
        // Also reached when the first prompt was stopped. The stop is latched, so this one is
        // normally taken down at its first poll and the load ends as aborted.
        const bool giveUpAnswered = promptAndWait(kInterruptGiveUp);
        const int32_t giveUp = lastAnswer.load();
        if (giveUp == kAnswerContinue) {
            // The requester hears kSaveCompletionSwitchedOff, because applyDrops turns the
            // quadrant off before update works out the code.
            result = kStorageAccessDenied;
            dropCurrent();
            return kResolvedDropped;
        }
        if (giveUp == kAnswerRetry) {
            // Lasts only until the next pass sets its own result.
            result = kResolvedRetry;
            return kResolvedRetry;
        }
        if (!giveUpAnswered) {
            result = kResolvedAborted;
            return kResolvedAborted;
        }
        result = kSaveBadData;
        return kSaveBadData;
    }
    case kSaveNoFile:
        result = kSaveNoFile;
        return kResolvedNoData;
    case kSaveOtherOwner: {
        const bool answered = promptAndWait(kInterruptOtherOwner);
        const int32_t choice = lastAnswer.load();
        if (choice == kAnswerContinue) {
            // Another owner's file is treated as if nothing were stored; none of its records has
            // been read.
            result = kSaveNoFile;
            return kResolvedNoData;
        }
        result = kSaveOtherOwner;
        if (choice == kAnswerCancel)
            return kResolvedRefused;
        return answered ? kResolvedDone : kResolvedAborted;
    }
    // Cancel refuses this load alone and continue counts as no data. Any other outcome also drops
    // the player's requests and switches the quadrant off.
    case kSaveUnsupported: {
        promptAndWait(kInterruptUnsupportedVersion);
        const int32_t choice = lastAnswer.load();
        if (choice == kAnswerCancel) {
            result = kSaveUnsupported;
            return kResolvedRefused;
        }
        if (choice == kAnswerContinue) {
            result = kSaveNoFile;
            return kResolvedNoData;
        }
        result = kSaveUnsupported;
        dropCurrent();
        return kResolvedDropped;
    }
    case kStorageAccessDenied:
    case kStorageNotSignedIn:
        result = code;
        dropCurrent();
        return kResolvedDropped;
    default:
        result = code;
        return kResolvedDone;
    }
}

uint32_t SaveStorageWorker::resolveSaveResult(uint32_t code)
{
    switch (code) {
    // The only code for which a save asks the player. A retry returns to kWorking, where the
    // records are serialised afresh rather than the old bytes sent again.
    case kSaveWriteFailed: {
        const bool answered = promptAndWait(kInterruptSaveFailed);
        const int32_t choice = lastAnswer.load();
        result = kSaveWriteFailed;
        if (choice == kAnswerRetry)
            return kResolvedRetry;
        if (choice == kAnswerCancel) {
            dropCurrent();
            return kResolvedDropped;
        }
        return answered ? kResolvedDone : kResolvedAborted;
    }
    case kStorageAccessDenied:
    case kStorageNotSignedIn:
        result = code;
        dropCurrent();
        return kResolvedDropped;
    default:
        result = code;
        return kResolvedDone;
    }
}

void SaveStorageWorker::tellPlayer()
{
    snprintf(playerText, sizeof(playerText), "%u", current != nullptr ? current->context.displayNumber : 0u);
}

bool SaveStorageWorker::promptAndWait(int32_t kind)
{
    tellPlayer();
    // Only the "Profile" collection gets the profile popup. Both kinds carry the same answers, so
    // the caller need not know which was shown.
    if (kind == kInterruptProfileDamaged && (current == nullptr || strcmp(current->getName(), "Profile") != 0))
        kind = kInterruptDataDamaged;
    raiseInterruption(kind);
    // The answer is set by another thread and noticed within about 50 milliseconds. It stays in
    // `lastAnswer` for the caller until the next popup is raised.
    while (lastAnswer.load() == kAnswerNone) {
        if (stopAsked()) {
            cancelInterruption(kind);
            return false;
        }
        clock->sleepMilliseconds(kAnswerPollMilliseconds);
    }
    memset(playerText, 0, sizeof(playerText));
    return true;
}

void SaveStorageWorker::raiseInterruption(int32_t kind)
{
    // Cleared first, or the answer to the previous popup would end the next wait at once.
    lastAnswer = kAnswerNone;
    pendingKind = kind;
    QeRef hold;
    QeMessageQueue* queue = interruptQueue(hold);
    ui::AddInterruptMessage add;
    // A saving notice, kind 20, becomes popup 41.
    add.popupId = kind + kSavePopupIdOffset;
    const ui::InterruptAnswer choices[] = {&answerFirst, &answerSecond, &answerThird};
    for (uint32_t i = 0; i < ui::AddInterruptMessage::kChoices; ++i)
        add.choices[i] = ui::InterruptChoice{choices[i], this};
    // What the worker takes when nobody can be asked: the choice that goes on without retrying.
    const int32_t goOn = kind == kInterruptSaveFailed ? 1 : 0;
    // When nobody can be asked, a failed save takes its second choice, give up, and other prompts
    // their first. A damaged load then continues twice and ends as no data. Notices take no
    // answer.
    add.unshownChoice = isNotice(kind) ? ui::AddInterruptMessage::kNoChoice : goOn;
    if (current != nullptr) {
        add.promptOwner = current->context.playerContext;
        snprintf(add.promptSize, sizeof(add.promptSize), "%u", current->getStoredSize());
    }
    snprintf(add.promptPlayer, sizeof(add.promptPlayer), "%s", playerText);
    // Set before the post: the answer may come before the post returns.
    raisedId = add.popupId;
    if (queue == nullptr || queue->post(add) != QE_OK) {
        // Nothing was posted, so endInterruption must not ask for a removal, and a prompt answers
        // itself here to keep its waiter from hanging.
        raisedId = kNotRaised;
        if (!isNotice(kind))
            answer(uint32_t(goOn));
    }
}

void SaveStorageWorker::endInterruption()
{
    // Both threads may come here, the save thread after its work and the update thread on a
    // cancel. The exchanges let only one of them see the raised id and post the removal.
    const uint32_t handle = popupHandle.exchange(0);
    const int32_t raised = raisedId.exchange(kNotRaised);
    if (raised != kNotRaised) {
        QeRef hold;
        if (QeMessageQueue* queue = interruptQueue(hold)) {
            ui::RemoveInterruptMessage remove;
            // May still be 0 if the popup's added message has not arrived, so the raiser and the
            // popup id are sent along with it.
            remove.popupHandle = handle;
            remove.raiser = this;
            remove.popupId = raised;
            queue->post(remove);
        }
    }
    pendingKind = kInterruptNone;
    lastAnswer = kAnswerNone;
}

void SaveStorageWorker::cancelInterruption(int32_t)
{
    endInterruption();
}

void SaveStorageWorker::answer(uint32_t choice)
{
    const int32_t kind = pendingKind.load();
    // With no popup pending the kind is -1, so a second or late answer is ignored.
    if (kind < 0 || kind >= kInterruptKinds)
        return;
    pendingKind = kInterruptNone;
    raisedId = kNotRaised; // the front end took the answered popup down
    // Stored last, because it releases the save thread, which may raise its next popup at once.
    // Clearing the two words above after that could wipe out the new popup's values.
    lastAnswer = answers[kind][choice];
}

void SaveStorageWorker::answerFirst(void* worker)
{
    static_cast<SaveStorageWorker*>(worker)->answer(0);
}

void SaveStorageWorker::answerSecond(void* worker)
{
    static_cast<SaveStorageWorker*>(worker)->answer(1);
}

void SaveStorageWorker::answerThird(void* worker)
{
    static_cast<SaveStorageWorker*>(worker)->answer(2);
}

uint32_t SaveStorageWorker::onInterruptAdded(void* worker, QeMessage* message)
{
    static_cast<SaveStorageWorker*>(worker)->popupHandle = static_cast<ui::InterruptAddedMessage*>(message)->popupHandle;
    // Lets the message go on to other handlers.
    return QE_DISPATCH_CONTINUE;
}

} // namespace game
