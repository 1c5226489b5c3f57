// The save worker's requests: the queue and its completion codes, the notices and their hold,
// what each popup answer leads to, and withdrawals while a save thread runs. A scripted front
// end answers the popups on a thread of its own, as the real one does.
#include "gameplay/players/SaveStorageWorker.h"

#include "SaveRecordBytes.h"
#include "platform/steam/SteamApi.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/InterruptMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// No real waits: the save thread's holds are counted, and it yields instead.
class CountingClock final : public SaveClock {
public:
    // Adds up the time asked for but really waits 200 microseconds, which still lets the other
    // threads run.
    void sleepMilliseconds(uint32_t milliseconds) override
    {
        slept += milliseconds;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Atomic because the save thread adds to it while the test thread reads it.
    std::atomic<uint64_t> slept{0};
};

// The front end's interruption handler: each popup is recorded and, unless it is a notice,
// answered with the next scripted choice (0 first, 1 second, 2 third; -1 leaves it open).
class ScriptedFrontEnd {
public:
    // The queue registers under the name by which the worker looks up the front end's popup queue,
    // so the worker needs no pointer to this class.
    ScriptedFrontEnd(QeIAllocPool* pool) : queue(pool, pool, ui::kInterruptHandlerQueue)
    {
        queue.registerHandler<ui::AddInterruptMessage>(&onAdd, this);
        queue.registerHandler<ui::RemoveInterruptMessage>(&onRemove, this);
    }
    // After the worker's first update has registered its handler: a queue's handlers are set on
    // its owner's thread before it dispatches.
    void start()
    {
        // From here on the handlers below run on this thread, while the test thread goes on
        // calling the worker's update.
        pump = std::thread([this] {
            while (!stop.load()) {
                queue.dispatch();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~ScriptedFrontEnd()
    {
        // The flag must be set before the join or the loop would never end. Joining in the
        // destructor's body keeps the queue and the lists alive until the thread has gone. A front
        // end that was never started has nothing to join.
        stop = true;
        if (pump.joinable())
            pump.join();
    }
    // Replaces answers left over from an earlier case instead of adding to them.
    void script(std::vector<int> choices)
    {
        std::lock_guard<std::mutex> hold(lock);
        answers.assign(choices.begin(), choices.end());
    }
    // Returns a copy made under the lock, as the pump thread may append at any moment.
    std::vector<int32_t> popups() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return shown;
    }
    int removed() const { return removedCount.load(); }

private:
    // Plays the real handler's part in order: record the popup, pick the scripted answer, hand out
    // a handle, then call the chosen answer's callback with the object the message supplied.
    static uint32_t onAdd(void* self, QeMessage* message)
    {
        ScriptedFrontEnd* fe = static_cast<ScriptedFrontEnd*>(self);
        const ui::AddInterruptMessage* add = static_cast<ui::AddInterruptMessage*>(message);
        // Popup ids carry a fixed offset; taking it off gives the kind that the tests compare.
        const int32_t kind = add->popupId - kSavePopupIdOffset;
        int choice = -1;
        {
            // The lock covers just the two lists and is released before the callback, which runs
            // the worker's code and must not do so with the test's lock held.
            std::lock_guard<std::mutex> hold(fe->lock);
            fe->shown.push_back(kind);
            // Notices don't use up an answer. A script of {0, 1} therefore goes to the first two
            // real questions, however many notices come between them.
            if (kind != kInterruptSaving && kind != kInterruptLoading && !fe->answers.empty()) {
                choice = fe->answers.front();
                fe->answers.pop_front();
            }
        }
        ui::InterruptAddedMessage added;
        // Handles count from 1, so 0 is never given out. The counter needs no lock because it is
        // touched only here, on the thread that dispatches.
        added.popupHandle = ++fe->handles;
        // Goes to the front end's own queue, where the worker listens for it, and is posted before
        // the answer is given.
        fe->queue.post(added);
        if (choice >= 0)
            add->choices[choice].answer(add->choices[choice].object);
        return QE_DISPATCH_CONTINUE;
    }
    static uint32_t onRemove(void* self, QeMessage*)
    {
        ++static_cast<ScriptedFrontEnd*>(self)->removedCount;
        return QE_DISPATCH_CONTINUE;
    }

    QeMessageQueue queue;
    mutable std::mutex lock;
    std::deque<int> answers;
    std::vector<int32_t> shown;
    std::atomic<int> removedCount{0};
    uint32_t handles = 0;
    std::atomic<bool> stop{false};
    std::thread pump;
};

// The vector has no lock, so completions have to arrive on the test's own thread: from update, or
// straight from the enqueue, drop and cancel calls.
struct Completions {
    std::vector<uint32_t> codes;
    static void record(void* self, QEerrno code) { static_cast<Completions*>(self)->codes.push_back(uint32_t(code)); }
};

class SaveSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory must exist before the worker or a front end is made, because popup queues
        // are registered and looked up in it.
        QeInterThreadDirectory::initialise(&generic, &storage);
        root = qetest::scratchDir((std::string("save_system_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_INIT_FAIL");
        ASSERT_TRUE(steam::SteamAPI_Init());
        // Files are checked against their owner, so the tests save and load as the platform's
        // current user.
        user.setOwner(steam::SteamUser()->GetSteamID());
        // Marks the first-load notice as already shown, so a load asks nothing beforehand; the
        // test about that notice clears it.
        user.firstLoadNoticeShown = 1;
        profile.addRecord(&record);
        worker = std::make_unique<SaveStorageWorker>(pool, user, steam::SteamRemoteStorage());
        worker->setUp(&clock);
        ASSERT_EQ(worker->registerCollection(&profile), QE_OK);
    }
    void TearDown() override
    {
        // The front end's pump goes first: it calls the worker's handler for popups it shows.
        frontEnd.reset();
        // The worker was built on the platform's storage and finds its popup queue through the
        // directory, so it goes before either is shut down.
        worker.reset();
        steam::SteamAPI_Shutdown();
        QeInterThreadDirectory::shutdown();
    }

    SaveRequest request(bool load, int32_t quadrant = 0, int32_t platform = 0)
    {
        // The cast gives both branches one type and copies just the SaveRequest part of a
        // LoadRequest. Callers still choose the direction themselves with enqueueSave or
        // enqueueLoad.
        SaveRequest r = load ? static_cast<SaveRequest>(LoadRequest()) : SaveRequest();
        r.setCollection("Profile");
        // storageSlot holds the platform user that requests are dropped by; localIndex holds the
        // quadrant that saving is switched on and off for.
        r.storageSlot = platform;
        r.localIndex = quadrant;
        r.complete = &Completions::record;
        r.completeObject = &done;
        return r;
    }
    // Updates until `count` requests have completed (a generous limit, never a fixed wait).
    void runUntilCompleted(size_t count)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The worker makes progress only when update is called, so this loop drives it. A failed
        // assertion after it returns from this helper alone, and the calling test goes on.
        while (done.codes.size() < count && std::chrono::steady_clock::now() < limit) {
            worker->update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_GE(done.codes.size(), count);
    }
    // Updates until the front end has shown `count` popups: a request may complete before the
    // front end's thread has handled its notice.
    void runUntilShown(size_t count)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Keeps calling update while it waits, so a notice the worker has yet to send can still go
        // out.
        while (frontEnd->popups().size() < count && std::chrono::steady_clock::now() < limit) {
            worker->update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_GE(frontEnd->popups().size(), count);
    }
    void saveGood()
    {
        // Waits for one completion more than there are now, so it can be used in the middle of a
        // test.
        worker->enqueueSave(request(false));
        runUntilCompleted(done.codes.size() + 1);
        ASSERT_EQ(done.codes.back(), kSaveCompletionOk);
    }
    void damageStoredFile()
    {
        std::string bytes(64 * 1024, 0);
        const int32_t n = steam::SteamRemoteStorage()->FileRead("gamedata/Profile/Profile", bytes.data(), int32_t(bytes.size()));
        bytes.resize(size_t(n));
        // Offset 40 is byte 8 of the first payload. The length and header stay right, so the CRC
        // check is what finds the damage.
        bytes[40] ^= 1;
        ASSERT_TRUE(steam::SteamRemoteStorage()->FileWrite("gamedata/Profile/Profile", bytes.data(), n));
    }

    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    qetest::QeTestPool pool;
    std::string root;
    SaveUserInfo user;
    CountingClock clock;
    savetest::BytesRecord record{"ProfileComponent", savetest::pattern(300, 1)};
    SaveCollection profile{pool, "Profile", "Profile", "Profile"};
    std::unique_ptr<SaveStorageWorker> worker;
    std::unique_ptr<ScriptedFrontEnd> frontEnd;
    Completions done;

    void startFrontEnd()
    {
        // Call this with no request queued: the update below would otherwise start one before the
        // front end's thread is running.
        frontEnd = std::make_unique<ScriptedFrontEnd>(&pool);
        worker->update(); // idle: only registers its listener
        frontEnd->start();
    }
};

} // namespace

// No front end is started here, so requests must also run to their end when there is nobody to
// show the notices.
TEST_F(SaveSystem, EightRequestsRunInOrderOneAtATimeAndANinthIsAnsweredQueueFull)
{
    for (int i = 0; i < 9; ++i) {
        SaveRequest r = request(false, 0, i);
        worker->enqueueSave(r);
    }
    // No update has run yet, so the refusal came from inside enqueueSave itself, and the eight
    // accepted requests are still waiting.
    ASSERT_EQ(done.codes, std::vector<uint32_t>{kSaveCompletionQueueFull}) << "the ninth, at once";
    EXPECT_EQ(worker->getPendingCount(), 8u);
    runUntilCompleted(9);
    EXPECT_EQ(done.codes, (std::vector<uint32_t>{12, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Eight holds of 3000 ms make 24000. The exact sum also shows that the refused request held no
    // notice.
    EXPECT_EQ(clock.slept.load(), 8u * SaveStorageWorker::kNoticeMilliseconds) << "each save held its notice 3 s";
}

// The front end's queue outlives a worker that has gone: a popup handle it hands out later
// reaches no handler of the freed worker.
TEST_F(SaveSystem, AWorkerThatIsGoneNoLongerHearsThePopupQueue)
{
    // The pump is never started, so the test thread dispatches the queue itself and decides when
    // the message is handled.
    frontEnd = std::make_unique<ScriptedFrontEnd>(&pool);
    worker->update(); // registers the worker's listener
    worker.reset();
    QeRef hold = QeInterThreadDirectory::lookup(ui::kInterruptHandlerQueue);
    QeMessageQueue* queue = hold.getQueue();
    ASSERT_NE(queue, nullptr);
    ui::InterruptAddedMessage added;
    added.popupHandle = 7;
    ASSERT_EQ(queue->post(added), QE_OK);
    queue->dispatch(); // under ASan a handler left behind reads the freed worker here
    EXPECT_EQ(queue->unregisterHandler<ui::InterruptAddedMessage>(&SaveStorageWorker::onInterruptAdded, nullptr),
              QE_ENOENT);
}

// A platform user's requests leave the queue wherever they wait; those behind move up in order.
TEST_F(SaveSystem, CancellingAUsersRequestsKeepsTheOthersInOrder)
{
    // Slots 0 and 1 go and the request in slot 2 moves to the front. No update is called in this
    // test, so none of the requests can have started.
    const int32_t users[] = {2, 2, 1};
    for (int32_t user : users)
        worker->enqueueSave(request(false, 0, user));
    worker->dropRequestsForPlatform(2);
    ASSERT_NE(worker->getQueued(0), nullptr);
    EXPECT_EQ(worker->getQueued(0)->storageSlot, 1);
    for (uint32_t slot = 1; slot < SaveStorageWorker::kQueueSlots; ++slot)
        EXPECT_EQ(worker->getQueued(slot), nullptr) << slot;
    EXPECT_EQ(done.codes, (std::vector<uint32_t>{kSaveCompletionSwitchedOff, kSaveCompletionSwitchedOff}));

    // Joins the request still waiting for user 1, so there are two different users in the queue;
    // -1 then drops the requests of all users.
    worker->enqueueLoad(request(true, 1, 3));
    worker->dropRequestsForPlatform(-1);
    EXPECT_EQ(worker->getPendingCount(), 0u);
    worker->enqueueSave(request(false, 2, 0));
    ASSERT_NE(worker->getQueued(0), nullptr) << "the next request goes to slot 0";
    EXPECT_EQ(worker->getQueued(0)->localIndex, 2);
}

// The requester gets the ok code though nothing was loaded, so that code alone doesn't prove a
// read. The zero sleep shows that no notice was held either.
TEST_F(SaveSystem, WithSavesDisabledARequestCompletesWithoutTouchingStorage)
{
    worker->setSavesEnabled(false);
    worker->enqueueLoad(request(true));
    runUntilCompleted(1);
    EXPECT_EQ(done.codes[0], kSaveCompletionOk);
    EXPECT_EQ(record.reads, 0);
    EXPECT_EQ(clock.slept.load(), 0u);
}

TEST_F(SaveSystem, ALoadOfWhatWasNeverSavedSaysNoDataAfterTheNotice)
{
    startFrontEnd();
    // Undoes the fixture's setting, so this load has to show the first-load notice. That notice
    // waits for an answer, which the script supplies; the loading notice takes none.
    user.firstLoadNoticeShown = 0;
    frontEnd->script({0}); // the first-load notice
    worker->enqueueLoad(request(true));
    runUntilCompleted(1);
    runUntilShown(2);
    EXPECT_EQ(done.codes[0], kSaveCompletionNoData);
    EXPECT_EQ(frontEnd->popups(), (std::vector<int32_t>{kInterruptFirstLoadNotice, kInterruptLoading}));
    EXPECT_GE(clock.slept.load(), SaveStorageWorker::kNoticeMilliseconds);
    // The notice is shown once per run: the second load shows only its loading notice.
    worker->enqueueLoad(request(true));
    runUntilCompleted(2);
    runUntilShown(3);
    EXPECT_EQ(frontEnd->popups(), (std::vector<int32_t>{kInterruptFirstLoadNotice, kInterruptLoading, kInterruptLoading}));
}

// A record acts on what it read on the update thread, before its requester hears the load,
// and only after a load that read the file.
TEST_F(SaveSystem, OnlyALoadThatReadItsFileLetsTheRecordsActOnIt)
{
    struct Heard {
        int32_t platform;
        std::thread::id thread;
        size_t completionsBefore;
    };
    std::vector<Heard> heard;
    // Notes how many completions had arrived at the moment of the call, which is what proves the
    // order of the two.
    record.whenLoaded = [&](int32_t platform) { heard.push_back({platform, std::this_thread::get_id(), done.codes.size()}); };

    worker->enqueueLoad(request(true, 0, 2));
    runUntilCompleted(1);
    EXPECT_EQ(done.codes.back(), kSaveCompletionNoData);
    worker->setSavesEnabled(false);
    worker->enqueueLoad(request(true, 0, 2));
    runUntilCompleted(2);
    // The same code as a real load, yet the record must not be told. Whether onLoaded runs has to
    // depend on a file having been read, not on the completion code.
    EXPECT_EQ(done.codes.back(), kSaveCompletionOk) << "answered without storage";
    worker->setSavesEnabled(true);
    EXPECT_TRUE(heard.empty()) << "nothing was read";

    worker->enqueueSave(request(false, 0, 2));
    runUntilCompleted(3);
    EXPECT_TRUE(heard.empty()) << "a save reads nothing";
    worker->enqueueLoad(request(true, 0, 2));
    runUntilCompleted(4);
    ASSERT_EQ(done.codes.back(), kSaveCompletionOk);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].platform, 2);
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id()) << "the update thread";
    // The load is the fourth request. Three completions at that moment mean its own had not been
    // delivered yet.
    EXPECT_EQ(heard[0].completionsBefore, 3u) << "before the requester hears";
    EXPECT_EQ(record.readBack, record.payload);
}

// The numbers in popups are the kinds left after the id offset is removed. Both cases open with
// kind 3, and its answer decides whether 17 or 18 comes next.
TEST_F(SaveSystem, ADamagedProfilesAnswersDecideItsOutcome)
{
    struct Case {
        const char* what;
        std::vector<int> choices;
        uint32_t completion;
        std::vector<int32_t> popups; // after the loading notice
        bool switchedOff;
    };
    const Case cases[] = {
        {"continue, then start afresh", {0, 0}, kSaveCompletionNoData, {3, 17}, false},
        {"give up, then continue: the player's saving goes off", {1, 0}, kSaveCompletionSwitchedOff, {3, 18}, true},
    };
    startFrontEnd();
    saveGood();
    damageStoredFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case leaves quadrant 1 off. Without this reset, cases added after it would
        // complete without loading anything.
        worker->cancelRequests(-1, true, false); // every quadrant on again
        // Completions and popups pile up over the cases, so each one looks only at what came after
        // these two marks.
        const size_t before = done.codes.size();
        const size_t shownBefore = frontEnd->popups().size();
        frontEnd->script(c.choices);
        worker->enqueueLoad(request(true, 1, 5));
        if (c.switchedOff) {
            // Of these two, the request for platform user 5 shares the failing load's user and is
            // dropped. The one for user 6 survives, but its quadrant is off by then, so it
            // completes with ok and shows no popup.
            worker->enqueueLoad(request(true, 1, 6));
            worker->enqueueLoad(request(true, 1, 5));
        }
        runUntilCompleted(before + (c.switchedOff ? 3 : 1));
        const std::vector<uint32_t> codes(done.codes.begin() + long(before), done.codes.end());
        if (c.switchedOff) {
            // That platform user's other request is dropped (answered first), the request itself
            // ends with its player's saving off, and the quadrant's next request is not carried out.
            EXPECT_EQ(codes, (std::vector<uint32_t>{kSaveCompletionSwitchedOff, c.completion, kSaveCompletionOk}));
        } else {
            EXPECT_EQ(codes, std::vector<uint32_t>{c.completion});
        }
        std::vector<int32_t> shown = frontEnd->popups();
        // The extra 1 skips this load's own loading notice.
        std::vector<int32_t> after(shown.begin() + long(shownBefore) + 1, shown.end());
        EXPECT_EQ(after, c.popups);
        EXPECT_EQ(worker->isQuadrantOn(1), !c.switchedOff);
    }
}

// Calls the two resolve methods directly, with no save thread and no file. The value returned and
// the result left in the worker are separate: damaged data answered {0, 1} returns 4 but keeps
// kSaveBadData, while {0, 0} returns 9 and turns the result into kSaveNoFile.
TEST_F(SaveSystem, EachStorageCodeResolvesAsItsTableSays)
{
    startFrontEnd();
    struct Case {
        bool save;
        uint32_t code;
        std::vector<int> choices;
        uint32_t returned;
        uint32_t result;
        bool dropped;
    };
    // Rows with no choices must resolve without asking anything, since no answer would ever come.
    // A row marked dropped also loses the queued request and its quadrant.
    const Case cases[] = {
        {false, kSaveOk, {}, 0, kSaveOk, false},
        {false, kSaveBadData, {0, 0}, 9, kSaveNoFile, false},
        {false, kSaveBadData, {0, 1}, 4, kSaveBadData, false},
        {false, kSaveBadData, {1, 0}, 1, 1, true},
        {false, kSaveBadData, {1, 1}, 4, 4, false},
        {false, kSaveNoFile, {}, 9, kSaveNoFile, false},
        {false, kSaveOtherOwner, {0}, 9, kSaveNoFile, false},
        {false, kSaveOtherOwner, {1}, 0, kSaveOtherOwner, false},
        {false, kSaveUnsupported, {0}, 11, kSaveUnsupported, false},
        {false, kSaveUnsupported, {1}, 9, kSaveNoFile, false},
        {false, kSaveUnsupported, {2}, 1, kSaveUnsupported, true},
        {false, 1, {}, 1, 1, true},
        {false, 8, {}, 1, 8, true},
        {false, 5, {}, 0, 5, false},
        {true, kSaveWriteFailed, {0}, 4, kSaveWriteFailed, false},
        {true, kSaveWriteFailed, {1}, 0, kSaveWriteFailed, false},
        {true, 8, {}, 1, 8, true},
        {true, kSaveOk, {}, 0, kSaveOk, false},
    };
    // No request is running to fill in the context, so it is set by hand. It must match the
    // quadrant 2 and platform user 3 of the request queued below, or a drop would miss that
    // request.
    profile.context.quadrantIndex = 2;
    profile.context.platformIndex = 3;
    worker->setCollection(&profile);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.save ? " save" : " load") + " choices " + std::to_string(c.choices.size()));
        // Turns the quadrants on again and clears the request a case without a drop left behind.
        // That request is answered too, so the count of completions is taken after this call.
        worker->cancelRequests(-1, true, false);
        worker->setCollection(&profile);
        worker->enqueueLoad(request(true, 2, 3));
        // Has to be in place before the resolve call, which waits on this thread until the front
        // end has answered.
        frontEnd->script(c.choices);
        const size_t answered = done.codes.size();
        const uint32_t returned = c.save ? worker->resolveSaveResult(c.code) : worker->resolveLoadResult(c.code);
        // No update runs in this loop, so the test calls this itself before it looks at the queue
        // and the quadrant.
        worker->applyDrops();
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(worker->getResult(), c.result);
        EXPECT_EQ(worker->getPendingCount(), c.dropped ? 0u : 1u);
        EXPECT_EQ(worker->isQuadrantOn(2), !c.dropped);
        if (c.dropped) {
            ASSERT_EQ(done.codes.size(), answered + 1);
            EXPECT_EQ(done.codes.back(), kSaveCompletionSwitchedOff) << "a dropped request is answered";
        }
    }
}

TEST_F(SaveSystem, AFailedSaveAnsweredRetryWritesAgainUnderANewNotice)
{
    startFrontEnd();
    // Stays set for the whole test, so the retry fails as well and the question comes up a second
    // time.
    record.failWrite = true;
    frontEnd->script({0, 1}); // retry, then give up
    worker->enqueueSave(request(false));
    runUntilCompleted(1);
    EXPECT_EQ(done.codes[0], kSaveCompletionFailed);
    // Kind 20 is the saving notice, which takes no answer, and 2 is the question. The two scripted
    // answers go to the two 2s: the first leads to another write under a new notice, the second
    // ends the request.
    EXPECT_EQ(frontEnd->popups(), (std::vector<int32_t>{20, 2, 20, 2}));
    EXPECT_EQ(clock.slept.load() >= 2u * SaveStorageWorker::kNoticeMilliseconds, true);
}

TEST_F(SaveSystem, AResetDuringAPromptWithdrawsItAndTheRequestFails)
{
    startFrontEnd();
    saveGood();
    damageStoredFile();
    // An empty script leaves the question open, so the save thread is still waiting when the reset
    // comes.
    frontEnd->script({}); // nobody answers
    worker->enqueueLoad(request(true));
    // This one is still queued when the reset comes, so the test covers a waiting request as well
    // as the one being resolved.
    worker->enqueueLoad(request(true, 3));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The load gets as far as its question only while update keeps being called, and the damaged
    // file must have been read before the reset means anything.
    while (worker->getPendingKind() != kInterruptProfileDamaged && std::chrono::steady_clock::now() < limit) {
        worker->update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(worker->getPendingKind(), kInterruptProfileDamaged);
    worker->cancelRequests(-1, true, false);
    EXPECT_EQ(worker->getPendingCount(), 0u);
    // Entry 0 is the good save. Entry 1 is the queued load, answered inside cancelRequests; the
    // load that was under way needs further updates and comes third.
    ASSERT_EQ(done.codes.size(), 2u);
    EXPECT_EQ(done.codes[1], kSaveCompletionCancelled) << "a withdrawn request is answered";
    runUntilCompleted(3);
    EXPECT_EQ(done.codes[2], kSaveCompletionFailed) << "the aborted resolution's 7 stands over the cancel";
    // Resetting must not count as a player giving up: saving stays on in all four quadrants.
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(worker->isQuadrantOn(q));
    // The withdrawal reaches the front end on its own thread: waited for, not assumed.
    const auto removedBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frontEnd->removed() < 1 && std::chrono::steady_clock::now() < removedBy)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_GE(frontEnd->removed(), 1) << "the popup was withdrawn";
}

TEST_F(SaveSystem, APlatformShutdownLetsAWriteInProgressFinish)
{
    // The clock's first hold is the writing notice's: the shutdown comes while the thread works.
    struct ShutdownClock final : public SaveClock {
        void sleepMilliseconds(uint32_t) override
        {
            // The exchange lets the first hold alone raise reached. Until the worker pointer is
            // set, holds pass straight through.
            if (worker != nullptr && !sent.exchange(true))
                reached = true;
            // Keeps the save thread here until the test lets go. Later holds return at once,
            // because released stays true.
            while (reached && !released.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        SaveStorageWorker* worker = nullptr;
        std::atomic<bool> sent{false}, reached{false}, released{false};
    } holding;
    // Replaces the fixture's clock before anything is queued, so the save's first hold is already
    // this one.
    worker->setUp(&holding);
    holding.worker = worker.get();
    worker->enqueueSave(request(false));
    // One update is enough to start the save. The loop below calls no more, so nothing but the
    // save thread moves while the test waits.
    worker->update();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holding.reached.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(holding.reached.load());
    // Sent while the thread is known to be held, and released only afterwards, so the shutdown
    // always falls within the save and never after it.
    worker->cancelRequests(-1, true, true);
    holding.released = true;
    runUntilCompleted(1);
    EXPECT_EQ(done.codes[0], kSaveCompletionOk) << "the save completed";
    // The completion code alone could be wrong, so the file itself is looked for too.
    EXPECT_TRUE(steam::SteamRemoteStorage()->FileExists("gamedata/profile/profile"));
}
