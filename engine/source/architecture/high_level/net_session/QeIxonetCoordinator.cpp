/*
 * Runs a fixed pool of call tasks through their states: createRequest takes one from the front of
 * the free list, submitTask queues it, and cancelTask and releaseTask only mark it. The marks take
 * effect in update, which first lets followSession turn a lost session into cancels, then counts
 * down time-outs, completes cancelled tasks and recycles those given back. The free list and the
 * handedOut flags must agree: submit, cancel and release all check the flag, which keeps a task
 * from being listed twice.
 */
#include "architecture/high_level/net_session/QeIxonetCoordinator.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeIxonetRpcHandle::typeInfo("IxonetRpcHandle", "QeIxonetRpcHandle", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeIxonetCoordinator::Task::typeInfo("IxonetTask", "QeIxonetCoordinator::Task", &QeIxonetRpcHandle::typeInfo);

QEerrno QeIxonetRpcHandle::setFunction(const char* name)
{
    if (state != eIdle)
        return QE_EALREADY;
    if (name == nullptr)
        return QE_EINVAL;
    const size_t length = strlen(name);
    // The longest name that fits has 63 characters, since the terminator takes the 64th byte.
    if (length >= FUNCTION_BYTES)
        return QE_EINVAL;
    memcpy(function, name, length + 1);
    // A time-out set earlier is lost here, so setTimeout belongs after createRequest.
    timeout = 60.0;
    return QE_OK;
}

void QeIxonetRpcHandle::reset()
{
    function[0] = '\0';
    clearResult();
    state = eIdle;
    timeout = 60.0;
}

void QeIxonetCoordinator::Task::reset()
{
    channel = 0;
    releaseRequested = false;
    requiresLogin = false;
    QeIxonetRpcHandle::reset();
}

QeIxonetCoordinator::QeIxonetCoordinator(QeIxonetSession* session_, uint32_t channelCount_)
    : session(session_), channelCount(channelCount_)
{
    for (Task& task : tasks)
        freeTasks[freeCount++] = &task;
}

bool QeIxonetCoordinator::isAuthenticated() const
{
    return session != nullptr && session->getStatus() == QeIxonetSession::eLoggedIn;
}

bool QeIxonetCoordinator::owns(const Task* task) const
{
    // Compares addresses only, so callers can test a foreign pointer before reading through it.
    for (const Task& candidate : tasks)
        if (&candidate == task)
            return true;
    return false;
}

QEerrno QeIxonetCoordinator::createRequest(Task** outTask, const char* function, bool requiresLogin)
{
    if (outTask == nullptr || function == nullptr)
        return QE_EINVAL;
    if (requiresLogin && !isAuthenticated()) {
        if (session == nullptr || session->getStatus() == QeIxonetSession::eDisconnected)
            return QE_EAUTH;
        return NEEDS_LOGIN;
    }
    if (freeCount == 0)
        return QE_EBUSY;
    Task* task = freeTasks[0];
    // The task is named before it leaves the free list, so a rejected name costs no slot.
    const QEerrno err = task->setFunction(function);
    if (err != QE_OK)
        return err;
    task->requiresLogin = requiresLogin;
    task->handedOut = true;
    --freeCount;
    // Closes the gap at the front: with 16 free, freeCount drops to 15 and the other 15 pointers
    // move down one.
    memmove(freeTasks, freeTasks + 1, freeCount * sizeof(freeTasks[0]));
    *outTask = task;
    return QE_OK;
}

QEerrno QeIxonetCoordinator::submitTask(Task* task, uint32_t channel)
{
    if (channel >= channelCount || task == nullptr || !owns(task) || !task->handedOut
        || task->state != Task::eIdle)
        return QE_EINVAL;
    task->channel = channel;
    task->state = Task::eQueued;
    return QE_OK;
}

QEerrno QeIxonetCoordinator::cancelTask(Task* task)
{
    // A free task has no call to cancel, and a cancelled one could not be handed out again.
    if (task == nullptr || !owns(task) || !task->handedOut)
        return QE_EINVAL;
    switch (task->state) {
    case Task::eIdle:
    case Task::eQueued:
        // Cancelling an idle task also ends its use: update completes it, and submitTask takes
        // only idle ones.
        task->state = Task::eCancelling;
        return QE_OK;
    case Task::eSending:
        task->state = Task::eCancelling;
        return QE_EINPROGRESS;
    case Task::eComplete:
        return QE_EALREADY;
    default:
        return QE_EINVAL;
    }
}

QEerrno QeIxonetCoordinator::releaseTask(Task* task)
{
    // A task still in the free list would be appended to it a second time when recycled.
    if (task == nullptr || !owns(task) || !task->handedOut || task->releaseRequested)
        return QE_EINVAL;
    // This does not cancel the call: a queued task given back holds its slot until it finishes.
    task->releaseRequested = true;
    return QE_OK;
}

void QeIxonetCoordinator::followSession()
{
    const uint32_t status = session != nullptr ? session->getStatus() : uint32_t(QeIxonetSession::eDisconnected);
    if (status == connectionState)
        return;
    // Moving between connected and logged in, either way, cancels nothing.
    if (status == QeIxonetSession::eConnected || status == QeIxonetSession::eLoggedIn) {
        connectionState = status;
        return;
    }
    // Lost: every call in flight ends cancelled.
    for (Task& task : tasks)
        if (task.state == Task::eQueued || task.state == Task::eSending)
            task.state = Task::eCancelling;
    connectionState = status == QeIxonetSession::eConnecting ? 0 : 3;
}

void QeIxonetCoordinator::update(double dt)
{
    // Comes before the loop so that calls cancelled by a lost session complete in this same
    // update.
    followSession();
    for (Task& task : tasks) {
        if (task.state == Task::eQueued || task.state == Task::eSending) {
            // A 15 s call stepped by 0.5 s is cancelled on the 30th update after queuing; time
            // spent idle is not counted.
            task.timeout -= dt;
            if (task.timeout <= 0.0)
                task.state = Task::eCancelling;
        }
        if (task.state == Task::eCancelling) {
            // No transfer is ever under way yet, so a cancel ends at once.
            task.status = QE_ECANCELED;
            task.state = Task::eComplete;
        }
        // A task given back before it was ever submitted would otherwise never return.
        const bool finished = task.state == Task::eComplete || task.state == Task::eIdle;
        if (finished && task.handedOut && task.releaseRequested) {
            task.reset();
            task.handedOut = false;
            // Appended at the end, so the slot just recycled is the last to be reused.
            freeTasks[freeCount++] = &task;
        }
    }
}

} // namespace qevo
