// The back-end coordinator's task pool: login checks, the free list, submit and cancel by state,
// time-outs, a lost connection, and recycling only of tasks given back once.
#include "architecture/high_level/net_session/QeIxonetCoordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using Task = QeIxonetCoordinator::Task;

// A fresh coordinator per case starts with all tasks free, so the count shows whether a request
// took one. Without a session or with a disconnected one the caller gets QE_EAUTH; connecting or
// connected but not logged in gives NEEDS_LOGIN. A request that needs no login succeeds even with
// no session.
TEST(QeIxonetCoordinator, LoginIsCheckedBeforeTheFreeList)
{
    struct Case {
        bool hasSession;
        uint32_t status;
        bool requiresLogin;
        QEerrno expect;
    };
    const Case cases[] = {
        {false, 0, true, QE_EAUTH},
        {true, QeIxonetSession::eDisconnected, true, QE_EAUTH},
        {true, QeIxonetSession::eConnecting, true, QeIxonetCoordinator::NEEDS_LOGIN},
        {true, QeIxonetSession::eConnected, true, QeIxonetCoordinator::NEEDS_LOGIN},
        {true, QeIxonetSession::eLoggedIn, true, QE_OK},
        {false, 0, false, QE_OK},
        {true, QeIxonetSession::eDisconnected, false, QE_OK},
    };
    for (const Case& c : cases) {
        QeIxonetSession session;
        session.setStatus(c.status);
        QeIxonetCoordinator coordinator(c.hasSession ? &session : nullptr);
        Task* task = nullptr;
        EXPECT_EQ(coordinator.createRequest(&task, "Stats.CreateRaceID", c.requiresLogin), c.expect)
            << c.hasSession << " " << c.status << " " << c.requiresLogin;
        EXPECT_EQ(coordinator.getFreeTaskCount(), QeIxonetCoordinator::TASK_COUNT - (c.expect == QE_OK ? 1 : 0));
        if (c.expect == QE_OK) {
            EXPECT_STREQ(task->function, "Stats.CreateRaceID");
            EXPECT_EQ(task->requiresLogin, c.requiresLogin);
            EXPECT_EQ(task->state, Task::eIdle);
        }
    }
}

TEST(QeIxonetCoordinator, BadArgumentsAreRefused)
{
    QeIxonetCoordinator coordinator;
    Task* task = nullptr;
    EXPECT_EQ(coordinator.createRequest(nullptr, "A.B", false), QE_EINVAL);
    EXPECT_EQ(coordinator.createRequest(&task, nullptr, false), QE_EINVAL);
    // The name alone fills FUNCTION_BYTES, leaving no room for a terminator.
    const std::string tooLong(QeIxonetRpcHandle::FUNCTION_BYTES, 'x');
    EXPECT_EQ(coordinator.createRequest(&task, tooLong.c_str(), false), QE_EINVAL);
    EXPECT_EQ(coordinator.getFreeTaskCount(), QeIxonetCoordinator::TASK_COUNT);
    // This task lies outside the coordinator's pool, so each call must refuse it, whatever its
    // state.
    Task foreign;
    EXPECT_EQ(coordinator.submitTask(&foreign, 0), QE_EINVAL);
    EXPECT_EQ(coordinator.releaseTask(&foreign), QE_EINVAL);
    EXPECT_EQ(coordinator.cancelTask(&foreign), QE_EINVAL);
    EXPECT_EQ(coordinator.submitTask(nullptr, 0), QE_EINVAL);
    EXPECT_EQ(coordinator.releaseTask(nullptr), QE_EINVAL);
}

// Giving a task back and freeing it are two steps: releaseTask accepts it, and a later update puts
// it in the free list. Until that update the pool stays full and a second release is refused.
TEST(QeIxonetCoordinator, ATaskComesBackOnlyAfterTheUpdateThatFindsItComplete)
{
    QeIxonetCoordinator coordinator;
    std::vector<Task*> out;
    for (uint32_t i = 0; i < QeIxonetCoordinator::TASK_COUNT; ++i) {
        Task* task = nullptr;
        ASSERT_EQ(coordinator.createRequest(&task, "Stats.AddRaceResults", false), QE_OK);
        out.push_back(task);
    }
    Task* extra = nullptr;
    EXPECT_EQ(coordinator.createRequest(&extra, "Stats.AddRaceResults", false), QE_EBUSY);

    out[3]->state = Task::eComplete; // as the transport leaves a finished call
    EXPECT_EQ(coordinator.releaseTask(out[3]), QE_OK);
    EXPECT_EQ(coordinator.releaseTask(out[3]), QE_EINVAL); // given back twice
    EXPECT_EQ(coordinator.createRequest(&extra, "Stats.AddRaceResults", false), QE_EBUSY);
    coordinator.update(0.016);
    EXPECT_EQ(coordinator.getFreeTaskCount(), 1u);
    // Once the task is recycled the old pointer is stale, and both calls refuse it.
    EXPECT_EQ(coordinator.releaseTask(out[3]), QE_EINVAL); // back in the free list
    EXPECT_EQ(coordinator.cancelTask(out[3]), QE_EINVAL);
    ASSERT_EQ(coordinator.createRequest(&extra, "GlobalSettings.GetSettings", false), QE_OK);
    // Only one task was free, so the same memory is handed out again with its name and status set
    // anew; a pointer kept from before would now act on another caller's request.
    EXPECT_EQ(extra, out[3]);
    EXPECT_STREQ(extra->function, "GlobalSettings.GetSettings");
    EXPECT_EQ(extra->status, QE_EDOOFUS);
}

TEST(QeIxonetCoordinator, ATaskGivenBackUnsubmittedIsRecycled)
{
    QeIxonetCoordinator coordinator;
    Task* task = nullptr;
    ASSERT_EQ(coordinator.createRequest(&task, "A.B", false), QE_OK);
    ASSERT_EQ(coordinator.releaseTask(task), QE_OK);
    // No time needs to pass: an update of 0 seconds is enough to recycle.
    coordinator.update(0.0);
    EXPECT_EQ(coordinator.getFreeTaskCount(), QeIxonetCoordinator::TASK_COUNT);
}

TEST(QeIxonetCoordinator, SubmitAndCancelByState)
{
    // Two channels make 0 and 1 valid, so 2 is the first refused; the refusal leaves the task idle
    // and still submittable.
    QeIxonetCoordinator coordinator(nullptr, 2);
    Task* task = nullptr;
    ASSERT_EQ(coordinator.createRequest(&task, "A.B", false), QE_OK);
    EXPECT_EQ(coordinator.submitTask(task, 2), QE_EINVAL);
    EXPECT_EQ(task->state, Task::eIdle);
    EXPECT_EQ(coordinator.submitTask(task, 1), QE_OK);
    EXPECT_EQ(task->state, Task::eQueued);
    EXPECT_EQ(task->channel, 1u);
    EXPECT_EQ(coordinator.submitTask(task, 1), QE_EINVAL);

    struct Case {
        uint32_t state;
        QEerrno expect;
        uint32_t after;
    };
    const Case cases[] = {
        {Task::eIdle, QE_OK, Task::eCancelling},
        {Task::eQueued, QE_OK, Task::eCancelling},
        {Task::eSending, QE_EINPROGRESS, Task::eCancelling},
        {Task::eComplete, QE_EALREADY, Task::eComplete},
        {Task::eCancelling, QE_EINVAL, Task::eCancelling},
    };
    // One task serves all cases, its state forced each time. A call being sent is also moved to
    // eCancelling, but returns QE_EINPROGRESS; a complete one keeps its state.
    for (const Case& c : cases) {
        task->state = c.state;
        EXPECT_EQ(coordinator.cancelTask(task), c.expect) << c.state;
        EXPECT_EQ(task->state, c.after) << c.state;
    }
    // The last case leaves the task in eCancelling, which the next update turns into complete with
    // QE_ECANCELED.
    coordinator.update(0.0);
    EXPECT_EQ(task->state, Task::eComplete);
    EXPECT_EQ(task->status, QE_ECANCELED);
}

TEST(QeIxonetCoordinator, TimeOutsAndALostConnectionCancelCallsInFlight)
{
    QeIxonetSession session;
    session.setStatus(QeIxonetSession::eLoggedIn);
    QeIxonetCoordinator coordinator(&session);
    // An update comes before each check of the connection state: 2 while logged in, 3 once the
    // session is lost.
    coordinator.update(0.0);
    EXPECT_EQ(coordinator.getConnectionState(), 2u);
    EXPECT_TRUE(coordinator.isAuthenticated());

    Task* timed = nullptr;
    Task* waiting = nullptr;
    Task* idle = nullptr;
    ASSERT_EQ(coordinator.createRequest(&timed, "A.B", true), QE_OK);
    ASSERT_EQ(coordinator.createRequest(&waiting, "A.C", true), QE_OK);
    ASSERT_EQ(coordinator.createRequest(&idle, "A.D", true), QE_OK);
    timed->setTimeout(15);
    ASSERT_EQ(coordinator.submitTask(timed, 0), QE_OK);
    ASSERT_EQ(coordinator.submitTask(waiting, 0), QE_OK);
    // 14.5 s is short of the 15 s limit and the next 0.5 s reaches it exactly; both are exact in
    // binary, so the comparison does not hang on rounding.
    coordinator.update(14.5);
    EXPECT_EQ(timed->state, Task::eQueued);
    coordinator.update(0.5);
    EXPECT_EQ(timed->state, Task::eComplete);
    EXPECT_EQ(timed->status, QE_ECANCELED);
    EXPECT_EQ(waiting->state, Task::eQueued);

    // Losing the connection ends queued calls, while a task not yet submitted stays idle and with
    // its owner.
    session.disconnect();
    coordinator.update(0.0);
    EXPECT_EQ(coordinator.getConnectionState(), 3u);
    EXPECT_EQ(waiting->state, Task::eComplete);
    EXPECT_EQ(waiting->status, QE_ECANCELED);
    EXPECT_EQ(idle->state, Task::eIdle);
    Task* another = nullptr;
    EXPECT_EQ(coordinator.createRequest(&another, "A.E", true), QE_EAUTH);
}

TEST(QeIxonetCoordinator, TaskTypeRecords)
{
    Task task;
    EXPECT_TRUE(task.getTypeInfo()->isA(&QeIxonetRpcHandle::typeInfo));
    EXPECT_TRUE(task.getTypeInfo()->isA(&Task::typeInfo));
    task.state = Task::eQueued;
    // A queued task refuses a new function name, so the call cannot change after it was submitted.
    EXPECT_EQ(task.setFunction("A.B"), QE_EALREADY);
}
