// The web back-end's call coordinator, its task pool and task states: a caller takes a
// free task for a function ("Service.Function"), submits it on a channel, polls its state, and
// releases it; a released task returns to the free list only at the next update that finds it
// finished, so a caller never sees a task it gave back handed out again within one frame.
// There is no login session, channel or transport behind it: a queued task waits for its
// time-out or a cancel. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstdint>

namespace qevo {

// The login session as the coordinator reads it.
class QeIxonetSession {
public:
    enum Status : uint32_t { eConnecting = 0, eConnected = 1, eLoggedIn = 2, eDisconnected = 3 };
    uint32_t getStatus() const { return status; }
    void setStatus(uint32_t value) { status = value; }
    // Resets the back-end connection; it must log in again.
    void disconnect() { status = eDisconnected; }

private:
    uint32_t status = eDisconnected;
};

// Base of the back-end call handles.
class QeIxonetRpcHandle {
public:
    static const QeObjectTypeInfo typeInfo; // "IxonetRpcHandle"
    static constexpr uint32_t FUNCTION_BYTES = 64;
    virtual ~QeIxonetRpcHandle() {}
    virtual const QeObjectTypeInfo* getTypeInfo() const { return &typeInfo; }
    // 37 while the call is not idle; 22 for a missing name or one of 64 bytes or more.
    // Sets the time-out back to 60 s.
    virtual QEerrno setFunction(const char* name);
    void clearResult() { result = status = QE_EDOOFUS; }
    virtual void reset();

    enum State : uint32_t { eIdle = 0, eQueued = 1, eSending = 2, eCancelling = 3, eComplete = 4 };
    char function[FUNCTION_BYTES] = {};
    double timeout = 60.0;         // s left before the call is cancelled
    int32_t result = QE_EDOOFUS;   // the back end's result code; meaningful when status is 0
    int32_t status = QE_EDOOFUS;   // 0 exchanged, 85 cancelled or timed out, 88 nothing sent
    uint32_t state = eIdle;
};

class QeIxonetCoordinator {
public:
    // Login required but the session is still connecting (80 is used when it is missing or
    // disconnected).
    static constexpr QEerrno NEEDS_LOGIN = QEerrno(81);
    static constexpr uint32_t TASK_COUNT = 16;

    class Task : public QeIxonetRpcHandle {
    public:
        static const QeObjectTypeInfo typeInfo; // "IxonetTask", parent IxonetRpcHandle
        const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
        void reset() override;
        // Whole seconds; the game's calls use 15.
        void setTimeout(uint16_t seconds) { timeout = seconds; }

        uint32_t channel = 0;
        bool releaseRequested = false;
        bool requiresLogin = false;
        bool handedOut = false; // taken by createRequest and not yet recycled
    };

    // `session` is not owned and may be null (every call that needs login then gives 80).
    explicit QeIxonetCoordinator(QeIxonetSession* session = nullptr, uint32_t channelCount = 2);
    QeIxonetCoordinator(const QeIxonetCoordinator&) = delete;
    QeIxonetCoordinator& operator=(const QeIxonetCoordinator&) = delete;

    QeIxonetSession* getSession() const { return session; }
    void setSession(QeIxonetSession* value) { session = value; }
    // The session exists and is logged in.
    bool isAuthenticated() const;

    // Hands out a free task for `function`: 22 for a missing out pointer or name, 80 or 81
    // when login is required and the session is not logged in, 16 when every task is out.
    // Nothing is taken on failure.
    QEerrno createRequest(Task** outTask, const char* function, bool requiresLogin);
    // Queues an idle task on a channel: 22 for a missing task, a channel out of range or a task
    // that is not idle.
    QEerrno submitTask(Task* task, uint32_t channel);
    // Idle or queued: cancelling, 0; sending: cancelling, 36; complete: 37; cancelling, missing
    // or not handed out: 22.
    QEerrno cancelTask(Task* task);
    // Gives a handed-out task back; the caller must not touch it afterwards. 22 for a missing
    // task, one of another coordinator or one that is not out (given back twice).
    QEerrno releaseTask(Task* task);

    // One step (seconds): follows the session, runs time-outs, finishes cancelled calls and
    // recycles finished tasks that were given back.
    void update(double dt);

    uint32_t getFreeTaskCount() const { return freeCount; }
    uint32_t getConnectionState() const { return connectionState; }

private:
    bool owns(const Task* task) const;
    void followSession();

    QeIxonetSession* session;
    uint32_t channelCount;
    Task tasks[TASK_COUNT];
    Task* freeTasks[TASK_COUNT]; // taken from the front, given back at the end
    uint32_t freeCount = 0;
    uint32_t connectionState = 0; // the session status last acted upon
};

} // namespace qevo
