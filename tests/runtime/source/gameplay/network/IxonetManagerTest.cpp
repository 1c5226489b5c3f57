// The back-end manager: its connection record, repeatable generator and request runs; the race
// session's principal-id request holds the signed-in local humans only, the reply's ids are kept
// only for the request's own entries; pending tasks, their completions, the console commands and
// the news ticker.
#include "gameplay/network/NetworkSystems.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/players/PlayerSystems.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace game;

TEST(IxonetManager, PrincipalRequestHoldsTheSignedInLocalHumans)
{
    // The users are declared before players, which keeps pointers to them, so they outlive it.
    // Each later player fails a different condition: wrong type, no user, or a user who is not
    // signed in.
    const qevo::QeLocalUser userA = {0, true, "Ann"};
    const qevo::QeLocalUser userB = {1, true, "Bob"};
    const qevo::QeLocalUser signedOut = {2, false, ""};
    PlayerSystem players;
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &userA;
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &userB;
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeProfile, nullptr); // nobody on its controller
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &signedOut;

    IxonetManager manager;
    // The count returned is the number of request entries. It is 2 although this manager has no
    // coordinator, so building the request does not depend on being able to send it.
    EXPECT_EQ(manager.startRaceSession(4, &players), 2u);
    const IxonetManager::RaceSession& session = manager.getRaceSession();
    EXPECT_EQ(session.trackNumber, 4);
    // Maps a player slot to its place in the request, with -1 for slots that are not in it. Slot 2
    // is the second human and so gets index 1, not 2; the slots from 6 on have no player.
    const int32_t expect[IxonetManager::kSlots] = {0, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (uint32_t slot = 0; slot < IxonetManager::kSlots; ++slot)
        EXPECT_EQ(session.requestIndexOfSlot[slot], expect[slot]) << "slot " << slot;
    for (int32_t value : session.otherIndices)
        EXPECT_EQ(value, -1);
    EXPECT_EQ(session.values[0], -1);
    EXPECT_EQ(session.values[1], -1);
    const IxonetManager::PrincipalRequest& request = manager.getPrincipalRequest();
    EXPECT_EQ(request.users[0], &userA);
    EXPECT_EQ(request.users[1], &userB);
    EXPECT_STREQ(request.names[1], "Bob");

    // A reply longer than the request keeps only the request's entries.
    const uint64_t reply[5] = {11, 22, 33, 44, 55};
    manager.storePrincipalIds(reply, 5);
    EXPECT_EQ(manager.getPrincipalId(0), 11u);
    EXPECT_EQ(manager.getPrincipalId(1), 22u);
    // An index the request did not hold reads as 0, even though the reply carried 33 at that
    // place. Index 12 reads as 0 as well.
    EXPECT_EQ(manager.getPrincipalId(2), 0u);
    EXPECT_EQ(manager.getPrincipalId(12), 0u);

    // Starting without players gives an empty request and also clears the earlier mapping: slot 0
    // goes from 0 back to -1.
    EXPECT_EQ(manager.startRaceSession(1, nullptr), 0u);
    EXPECT_EQ(manager.getRaceSession().requestIndexOfSlot[0], -1);
}

TEST(IxonetManager, NewsTicker)
{
    struct Case {
        std::vector<NewsItem> items;
        uint32_t size;
        const char* expect;
    };
    // An item is written as header, " : ", body and two spaces, the last one included. An item
    // lacking its header or its body is dropped whole. With size 8 there is room for seven
    // characters and the terminator, which gives "Header ".
    const Case cases[] = {
        {{{"A", "a"}, {"B", "b"}}, 64, "A : a  B : b  "},
        {{{"A", "a"}, {"X", nullptr}, {"B", "b"}}, 64, "A : a  B : b  "},
        {{{nullptr, "x"}}, 64, ""},
        {{}, 64, ""},
        {{{"Header", "body"}}, 8, "Header "}, // cut to the buffer
    };
    for (const Case& c : cases) {
        // The filled buffer shows that an empty list, or one with nothing usable in it, still
        // writes an empty string and does not leave old text behind.
        char out[64] = "unchanged";
        buildNewsTicker(c.items.data(), uint32_t(c.items.size()), out, c.size);
        EXPECT_STREQ(out, c.expect);
    }
}

TEST(IxonetManager, TheConnectionStartsDisconnectedWithAFixedSeed)
{
    IxonetManager first, second;
    qevo::QeRandom reference;
    reference.seed(0x12345678);
    EXPECT_EQ(first.getConnection().state, 0u);
    // Both managers are compared with the same reference value in each round. If they shared one
    // generator, the second would already be one number ahead.
    for (int i = 0; i < 4; ++i) {
        const uint32_t expect = reference.next();
        EXPECT_EQ(first.getConnection().random.next(), expect);
        EXPECT_EQ(second.getConnection().random.next(), expect);
    }
    // State 3 alone counts as logged in; 1 and 2 are not enough.
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        first.getConnection().state = state;
        EXPECT_EQ(first.isLoggedIn(), state == 3) << state;
    }
    EXPECT_STREQ(IxonetManager::typeInfo.getShortName(), "GameIxonetManag");
    EXPECT_EQ(IxonetManager::typeInfo.getParent(), &GameSubsystem::typeInfo);
}

TEST(IxonetManager, ARequestRunKeepsItsStartTime)
{
    IxonetRequestRun run;
    // A non-zero counter beforehand shows that start clears it. stop drops the running flag but
    // leaves the time, so the run can still be read after it has ended.
    run.counter = 5;
    run.start(12.5f);
    EXPECT_TRUE(run.running);
    EXPECT_EQ(run.counter, 0u);
    run.stop();
    EXPECT_FALSE(run.running);
    EXPECT_EQ(run.getTime(), 12.5f);
}

TEST(IxonetManager, RequestsAreMadeOnlyWhenLoggedIn)
{
    // A request needs three things at once: a coordinator, connection state 3 and a session that
    // is logged in. The test takes them away one at a time.
    qevo::QeIxonetSession session;
    session.setStatus(qevo::QeIxonetSession::eLoggedIn);
    qevo::QeIxonetCoordinator coordinator(&session);
    IxonetManager manager;
    qevo::QeIxonetCoordinator::Task unrelated;
    // The pointer starts out non-null so that a failed createRequest can be seen to write null to
    // it.
    qevo::QeIxonetCoordinator::Task* task = &unrelated;
    manager.getConnection().state = 3;
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task)); // no coordinator yet
    EXPECT_EQ(task, nullptr);

    manager.setCoordinator(&coordinator);
    for (uint32_t state : {0u, 1u, 2u}) {
        manager.getConnection().state = state;
        EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task)) << state;
        EXPECT_EQ(task, nullptr);
    }
    // The refused attempts must not have taken a task from the coordinator's fixed supply.
    EXPECT_EQ(coordinator.getFreeTaskCount(), qevo::QeIxonetCoordinator::TASK_COUNT);

    manager.getConnection().state = 3;
    ASSERT_TRUE(manager.createRequest("Stats.CreateRaceID", &task));
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->function, "Stats.CreateRaceID");
    EXPECT_TRUE(task->requiresLogin);

    // The session must be logged in too; nothing is held on failure.
    session.setStatus(qevo::QeIxonetSession::eConnected);
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task));
    EXPECT_EQ(task, nullptr);
    // One task is missing because the successful request above still holds it; the failed one took
    // none.
    EXPECT_EQ(coordinator.getFreeTaskCount(), qevo::QeIxonetCoordinator::TASK_COUNT - 1);
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", nullptr));
}

namespace {

using CoordinatorTask = qevo::QeIxonetCoordinator::Task;

// What the transport does at the end of a call.
void endCall(CoordinatorTask* task, int32_t status, int32_t result = 0)
{
    // In a helper this assertion ends the helper alone, and the calling test goes on.
    ASSERT_NE(task, nullptr);
    task->state = CoordinatorTask::eComplete;
    // The two values fail independently: status tells whether the call was exchanged, result is
    // what the back end answered. QE_OK with result 5 is a call that went through and was answered
    // with an error.
    task->status = status;
    task->result = result;
}

// A manager with its command part started, connected and logged in.
struct Backend : ::testing::Test {
    void SetUp() override
    {
        // The command part comes first, then connect, which provides the session and coordinator.
        // Login is then set by hand in two places, the session and the connection record, because
        // createRequest checks both.
        ASSERT_EQ(manager.startCommands(&network, &networkGame), qevo::QE_OK);
        manager.connect();
        ASSERT_NE(manager.getCoordinator(), nullptr);
        manager.getSession()->setStatus(qevo::QeIxonetSession::eLoggedIn);
        manager.getConnection().state = 3;
        manager.attach(&news, &ui);
    }
    void TearDown() override { manager.shutdown(); }
    static void onDone(IxonetCompletion&, void* object) { ++*static_cast<int*>(object); }
    // Number of coordinator tasks currently held by requests, used to detect one that was not
    // handed back.
    uint32_t taken() const { return qevo::QeIxonetCoordinator::TASK_COUNT - manager.getCoordinator()->getFreeTaskCount(); }

    // The pools are declared before the manager and so outlive it. TearDown shuts the manager down
    // while news and ui, which it was attached to, still exist.
    qetest::QeTestPool network, networkGame;
    IxonetManager manager;
    NewsSystem news;
    ui::Manager ui;
};

} // namespace

TEST(IxonetManager, SubmitNeedsTheListAndATask)
{
    IxonetManager manager;
    qetest::QeTestPool pool;
    EXPECT_FALSE(manager.submitTask(1, &manager.getSettingsTask(), 0, 0, 0)); // no list yet
    // Both pools are required, and a failed start leaves the manager able to start properly
    // afterwards. One pool may serve for both.
    EXPECT_EQ(manager.startCommands(nullptr, &pool), qevo::QE_EFAULT);
    EXPECT_EQ(manager.startCommands(&pool, nullptr), qevo::QE_EFAULT);
    ASSERT_EQ(manager.startCommands(&pool, &pool), qevo::QE_OK);
    EXPECT_FALSE(manager.submitTask(1, nullptr, 0, 0, 0));
    // Not logged in: no request is made and nothing is pending.
    EXPECT_FALSE(manager.requestSettings());
    // The settings request failed before submission, so unlike a task refused by the coordinator
    // it leaves no entry in the pending list.
    EXPECT_EQ(manager.getPendingCount(), 0u);
    manager.shutdown();
}

TEST_F(Backend, SubmittedTasksStayPendingOnceEvenWhenRefused)
{
    IxonetTask& settings = manager.getSettingsTask();
    EXPECT_TRUE(manager.requestSettings());
    EXPECT_EQ(settings.state, uint32_t(IxonetTask::eSubmitted));
    ASSERT_NE(settings.request, nullptr);
    EXPECT_EQ(settings.request->state, uint32_t(CoordinatorTask::eQueued));
    ASSERT_EQ(manager.getPendingCount(), 1u);
    EXPECT_EQ(manager.getPending(0)->task, &settings);

    // Queued already: refused, still one entry, with the newest values.
    EXPECT_FALSE(manager.submitTask(5, &settings, 6, 7, 8));
    EXPECT_EQ(settings.lastError, qevo::QE_EINVAL);
    EXPECT_EQ(manager.getPendingCount(), 1u);
    // The values of the refused call replace those of the first one in the same entry, so a later
    // resubmit uses 5, 6, 7 and 8.
    EXPECT_EQ(manager.getPending(0)->value, 5u);
    EXPECT_EQ(manager.getPending(0)->c, 8u);

    // Refused by the coordinator: the task is kept as submitted.
    IxonetTask& newsTask = manager.getNewsTask();
    ASSERT_TRUE(manager.createRequest(newsTask));
    // The request is made but cancelled before it is submitted, so the coordinator refuses it
    // while the manager still lists the task as pending.
    manager.getCoordinator()->cancelTask(newsTask.request);
    EXPECT_FALSE(manager.submitTask(2, &newsTask, 3, 0, 0));
    EXPECT_EQ(newsTask.state, uint32_t(IxonetTask::eSubmitted));
    EXPECT_EQ(manager.getPendingCount(), 2u);

    // Shutdown cancels and hands back every pending task.
    EXPECT_EQ(taken(), 2u);
    // Both tasks, the cancelled one included, still hold a coordinator task. They have to be given
    // back before the coordinator goes, or their request pointers would be left pointing into it.
    manager.shutdownRequests();
    EXPECT_EQ(settings.request, nullptr);
    EXPECT_EQ(newsTask.request, nullptr);
    EXPECT_EQ(manager.getPendingCount(), 0u);
    EXPECT_EQ(manager.getCoordinator(), nullptr);
    EXPECT_FALSE(manager.requestSettings());
}

TEST_F(Backend, ResubmitOnlyWhileLoggedInWithTheStoredValues)
{
    IxonetTask& settings = manager.getSettingsTask();
    ASSERT_TRUE(manager.requestSettings());
    // The return value is false, yet 4 and 9 are stored with the task; these are the values that
    // resubmit has to bring back below.
    ASSERT_EQ(manager.submitTask(4, &settings, 9, 0, 0), false); // queued already; values stored
    endCall(settings.request, qevo::QE_OK);
    // Polling finds the completed request, marks the task finished and returns the request to the
    // coordinator, so the resubmit below has to obtain a new one.
    manager.pollTasks();
    EXPECT_EQ(settings.state, uint32_t(IxonetTask::eFinished));
    EXPECT_EQ(settings.request, nullptr); // handed back
    manager.getConnection().state = 2;
    EXPECT_FALSE(settings.resubmit());
    manager.getConnection().state = 3;
    // After the refusal in state 2 the task can still be submitted again, and the list holds one
    // entry for it with the stored 4 and 9.
    EXPECT_TRUE(settings.resubmit());
    EXPECT_EQ(settings.state, uint32_t(IxonetTask::eSubmitted));
    EXPECT_EQ(manager.getPendingCount(), 1u);
    EXPECT_EQ(manager.getPending(0)->value, 4u);
    EXPECT_EQ(manager.getPending(0)->a, 9u);
}

TEST_F(Backend, ReconnectingDropsTheOldCoordinatorsTasks)
{
    EXPECT_TRUE(manager.requestSettings());
    // State 0 makes connect replace the coordinator. The settings task was still queued in the old
    // one, so its request pointer has to be cleared or it would dangle.
    manager.getConnection().state = 0;
    manager.connect();
    EXPECT_EQ(manager.getSettingsTask().request, nullptr);
    EXPECT_EQ(taken(), 0u);
    // Connected: no new coordinator.
    qevo::QeIxonetCoordinator* current = manager.getCoordinator();
    // With state 3 connect keeps what it has; pending requests would otherwise be lost by
    // connecting twice.
    manager.getConnection().state = 3;
    manager.connect();
    EXPECT_EQ(manager.getCoordinator(), current);
}

TEST_F(Backend, CompletionsRunTheRecordThenFinish)
{
    int calls = 0;
    // The record belongs to the caller and the task just points to it. onDone adds one to the int
    // passed as object, which lets the test count the calls.
    IxonetCompletion record;
    record.callback = &Backend::onDone;
    record.object = &calls;
    IxonetTask& settings = manager.getSettingsTask();
    settings.completion = &record;
    settings.timer = 3.0f;
    ASSERT_TRUE(manager.requestSettings());
    // The request is still queued, so this update must not run the completion.
    manager.update(0.0f);
    EXPECT_EQ(calls, 0); // still queued
    endCall(settings.request, qevo::QE_OK);
    manager.update(0.0f);
    EXPECT_EQ(record.finished, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(settings.state, uint32_t(IxonetTask::eFinished));
    // Finishing puts the timer back to -1 from the 3 set above.
    EXPECT_EQ(settings.timer, -1.0f);
    // A finished task has left the pending work, so another update must not run its completion a
    // second time.
    manager.update(0.0f);
    EXPECT_EQ(calls, 1); // once
}

TEST_F(Backend, RaceSessionQueuesTheRaceIdUnlessModeOne)
{
    // Nothing here hands this module to the manager, yet setMode further down changes what
    // startRaceSession submits. It has to stay alive for the whole test.
    network::NetworkSystemModule networkSystem;
    const qevo::QeLocalUser user = {0, true, "Ann"};
    PlayerSystem players;
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &user;
    players.addPlayer(Player::eTypeAI, nullptr);
    EXPECT_EQ(manager.startRaceSession(3, &players), 1u);
    EXPECT_EQ(manager.getRaceIdTask().state, uint32_t(IxonetTask::eSubmitted));
    EXPECT_EQ(manager.getPrincipalTask().state, uint32_t(IxonetTask::eSubmitted));

    // The principal-id reply is stored by its data completion.
    manager.principalReply[0] = 99;
    manager.principalReplyCount = 1;
    endCall(manager.getPrincipalTask().request, qevo::QE_OK);
    manager.pollTasks();
    EXPECT_EQ(manager.getPrincipalId(0), 99u);

    // A second manager is needed because the race id task of the first is already submitted, and
    // the check for an idle one would mean nothing there.
    IxonetManager other;
    qetest::QeTestPool pool;
    ASSERT_EQ(other.startCommands(&pool, &pool), qevo::QE_OK);
    other.connect();
    other.getSession()->setStatus(qevo::QeIxonetSession::eLoggedIn);
    other.getConnection().state = 3;
    // Mode 1 holds back the race id task alone; the principal request is still submitted and the
    // count is still 1.
    networkSystem.setMode(1);
    EXPECT_EQ(other.startRaceSession(3, &players), 1u);
    EXPECT_EQ(other.getRaceIdTask().state, uint32_t(IxonetTask::eIdle));
    EXPECT_EQ(other.getPrincipalTask().state, uint32_t(IxonetTask::eSubmitted));
    // pool is declared after other and is destroyed before it, so the manager has to let go of the
    // pool here.
    other.shutdown();
}

TEST_F(Backend, NewsFeedCompletionsFeedTheTicker)
{
    // A fixed clock makes the outcome depend on the third argument alone. At time 1000, items
    // valid until 1001 and 2000 stay, while 999 has passed.
    news.setClock([]() -> int64_t { return 1000; });
    news.receive("A", "a", 2000);
    news.receive("X", nullptr, 2000); // no body: left out
    news.receive("Old", "gone", 999);  // passed
    news.receive("None", "zero", 0);   // no validity
    news.receive("B", "b", 1001);
    ASSERT_TRUE(manager.requestNews());
    endCall(manager.getNewsTask().request, qevo::QE_OK);
    manager.pollTasks();
    EXPECT_STREQ(ui.getNewsTicker(), "A : a  B : b  ");
    // A, X and B are the three still valid. X counts here although it has no body; it is left out
    // later, when the ticker text is built.
    EXPECT_EQ(news.getOrderedCount(), 3u);

    // An exchanged call the back end answered with an error leaves the ticker alone.
    news.receive("C", "c", 5000);
    ASSERT_TRUE(manager.getNewsTask().resubmit());
    // The call succeeds but its result is 5, so C is neither ordered nor shown. It stays as the
    // one received item, which also shows that the earlier five were taken out by the first
    // completion.
    endCall(manager.getNewsTask().request, qevo::QE_OK, 5);
    manager.pollTasks();
    EXPECT_STREQ(ui.getNewsTicker(), "A : a  B : b  ");
    EXPECT_EQ(news.getReceivedCount(), 1u);

    // A failed call drops what the news system holds.
    ASSERT_TRUE(manager.getNewsTask().resubmit());
    // Here the call itself fails. Both the waiting C and the items already ordered are dropped,
    // and the task still ends as finished, so it can be submitted again.
    endCall(manager.getNewsTask().request, qevo::QE_ECANCELED);
    manager.pollTasks();
    EXPECT_EQ(news.getReceivedCount(), 0u);
    EXPECT_EQ(news.getOrderedCount(), 0u);
    EXPECT_EQ(manager.getNewsTask().state, uint32_t(IxonetTask::eFinished));
}

TEST(IxonetManager, NewsItemsAreBounded)
{
    NewsSystem news;
    news.setClock([]() -> int64_t { return 1; });
    // Both strings are longer than an item can hold, so every stored item is cut to its full
    // length. This gives the longest ticker possible.
    const std::string header(300, 'h');
    const std::string body(900, 'b');
    for (uint32_t i = 0; i < NewsSystem::kMaxItems; ++i)
        EXPECT_TRUE(news.receive(header.c_str(), body.c_str(), 10));
    // A full list refuses the new item and does not push out an older one.
    EXPECT_FALSE(news.receive("late", "item", 10));
    news.orderItems(news.now());
    ASSERT_EQ(news.getOrderedCount(), NewsSystem::kMaxItems);
    EXPECT_EQ(strlen(news.getOrdered(0).header), NewsSystem::kHeaderChars);
    EXPECT_EQ(strlen(news.getOrdered(0).body), NewsSystem::kBodyChars);

    // The UI manager's ticker holds all sixteen at their longest.
    NewsItem items[NewsSystem::kMaxItems];
    for (uint32_t i = 0; i < NewsSystem::kMaxItems; ++i)
        items[i] = news.getOrdered(i);
    std::vector<char> text(ui::Manager::kNewsTickerBytes);
    buildNewsTicker(items, NewsSystem::kMaxItems, text.data(), uint32_t(text.size()));
    ui::Manager manager;
    manager.setNewsTicker(text.data());
    // Each item adds its header, its body and five characters of separators, " : " and two spaces.
    // The full list fills the ticker up to its terminator, so its size is tied to the item limits.
    EXPECT_EQ(strlen(manager.getNewsTicker()), ui::Manager::kNewsTickerBytes - 1);
}

TEST(IxonetManager, ConsoleCommands)
{
    // Another user may already have the console up, so this test shuts it down at the end just
    // when it started it itself.
    const bool ownConsole = !qevo::QeDebugConsole::isInitialised();
    if (ownConsole) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    qetest::QeTestPool pool;
    IxonetManager manager;
    ASSERT_EQ(manager.startCommands(&pool, &pool), qevo::QE_OK);
    // Without a coordinator the commands that need one do nothing.
    EXPECT_EQ(qevo::QeDebugConsole::execute("ixonetdisconnect"), qevo::QE_OK);
    // The answer QE_OK says that the command was found and ran, not that a request was made.
    EXPECT_EQ(qevo::QeDebugConsole::execute("getsettings"), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("ixonetconnect"), qevo::QE_OK);
    ASSERT_NE(manager.getSession(), nullptr);
    manager.getSession()->setStatus(qevo::QeIxonetSession::eLoggedIn);
    EXPECT_EQ(qevo::QeDebugConsole::execute("ixonetdisconnect"), qevo::QE_OK);
    // Disconnecting changes the session's status but keeps the session, so the test can log it in
    // again below.
    EXPECT_EQ(manager.getSession()->getStatus(), uint32_t(qevo::QeIxonetSession::eDisconnected));
    EXPECT_FALSE(manager.isDisabled());
    EXPECT_EQ(qevo::QeDebugConsole::execute("ixonetdisabletoggle"), qevo::QE_OK);
    EXPECT_TRUE(manager.isDisabled());
    manager.getSession()->setStatus(qevo::QeIxonetSession::eLoggedIn);
    manager.getConnection().state = 3;
    EXPECT_EQ(qevo::QeDebugConsole::execute("getsettings"), qevo::QE_OK);
    EXPECT_EQ(manager.getSettingsTask().state, uint32_t(IxonetTask::eSubmitted));
    manager.shutdown();
    // Shutdown removes the commands from the console, which then answers as for an unknown name. A
    // command left behind would call into a manager that is gone.
    EXPECT_EQ(qevo::QeDebugConsole::execute("getsettings"), qevo::QE_ENOENT);
    if (ownConsole)
        qevo::QeDebugConsole::shutdown();
}

TEST(IxonetManager, ThePendingListIsBounded)
{
    qetest::QeTestPool pool;
    IxonetManager manager;
    ASSERT_EQ(manager.startCommands(&pool, &pool), qevo::QE_OK);
    std::vector<std::unique_ptr<IxonetTask>> tasks;
    // The <= makes one task more than the list can hold. Holding them through unique_ptr keeps
    // their addresses fixed while the vector grows, as the manager stores plain pointers.
    for (uint32_t i = 0; i <= IxonetManager::kPendingMax; ++i)
        tasks.push_back(std::make_unique<IxonetTask>(manager, "Stats.CreateRaceID"));
    // Without a coordinator every submission is refused but kept, up to the bound.
    for (uint32_t i = 0; i < IxonetManager::kPendingMax; ++i)
        EXPECT_FALSE(manager.submitTask(i, tasks[i].get(), 0, 0, 0));
    EXPECT_EQ(manager.getPendingCount(), IxonetManager::kPendingMax);
    EXPECT_FALSE(manager.submitTask(0, tasks.back().get(), 0, 0, 0));
    EXPECT_EQ(manager.getPendingCount(), IxonetManager::kPendingMax);
    // A full list leaves the extra task untouched in its idle state, which sets it apart from a
    // task that was refused by the coordinator but kept.
    EXPECT_EQ(tasks.back()->state, uint32_t(IxonetTask::eIdle)) << "not taken";
    // The result is false for lack of a coordinator. The task already has an entry, so a full list
    // is no obstacle and the count stays the same.
    EXPECT_FALSE(manager.submitTask(1, tasks[0].get(), 0, 0, 0)) << "a pending task is still accepted";
    EXPECT_EQ(manager.getPendingCount(), IxonetManager::kPendingMax);
    // The tasks are declared after the manager and are destroyed first, so the pending list has to
    // be emptied before that.
    manager.shutdown();
}

TEST_F(Backend, RaceResultsGoToThePlayersSlotsInMilliseconds)
{
    PlayerSystem players;
    Player* slots[3] = {};
    PlayerRaceData data[3];
    // Seconds, chosen to be exact in binary: 61.5 * 1000 = 61500 and 60.25 * 1000 = 60250 without
    // rounding.
    const float times[3] = {61.5f, 60.25f, 0.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        slots[i] = players.addPlayer(i == 1 ? Player::eTypeAI : Player::eTypeProfile, nullptr);
        ASSERT_NE(slots[i], nullptr);
        data[i].setTimeValue(times[i]);
        slots[i]->raceData = &data[i];
    }
    // Finishing order: slot 1, slot 0; slot 2 has no result.
    const Player* results[2] = {slots[1], slots[0]};
    // The rank is the place in this array plus one, stored under the player's slot: slot 1 comes
    // first and gets 1, slot 0 gets 2. Slot 2 is not listed and keeps 0. AI players are recorded
    // like humans.
    manager.recordRaceResults(results, 2);
    const IxonetManager::RaceResults& record = manager.getRaceResults();
    EXPECT_EQ(record.rank[0], 2);
    EXPECT_EQ(record.rank[1], 1);
    EXPECT_EQ(record.rank[2], 0);
    EXPECT_EQ(record.timeMs[0], 61500);
    EXPECT_EQ(record.timeMs[1], 60250);
    EXPECT_TRUE(manager.uploadRaceResults());
    EXPECT_STREQ(manager.getRaceResultsTask().request->function, "Stats.AddRaceResults");
    // data is destroyed before players, so the pointers to it are cleared while both still exist.
    for (Player* player : slots)
        player->raceData = nullptr;
}
