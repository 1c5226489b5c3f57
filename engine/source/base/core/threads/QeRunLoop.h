// Base of the engine's worker loops: initialise, then step until stopped, then shutdown.
// Usually run as a QeThread's function; stop() may be called from any thread.
#pragma once
#include "base/core/threads/QeEvent.h"

namespace qevo {

class QeThread;

class QeRunLoop {
public:
    QeRunLoop();
    virtual ~QeRunLoop();
    virtual bool initialise() = 0; // true on success
    virtual void step() = 0;
    virtual void shutdown() = 0;   // runs even when initialise failed: copes with a partial start
    virtual void onStarted();
    virtual void onStopped();

    // Sets the running flag; false when initialise failed (shutdown and onStopped still run).
    bool run();
    bool isRunning() const;
    void stop(); // the loop ends after the step in progress

    // Hands the loop to `thread` (QeThread::run of the run-loop entry); true.
    static bool startOnThread(QeRunLoop* loop, QeThread* thread);

private:
    bool running; // written by stop() from any thread, read between steps
};

// A run loop that announces its start and its stop with two manual-reset events.
class QeSignalledRunLoop : public QeRunLoop {
public:
    QeSignalledRunLoop();
    ~QeSignalledRunLoop() override;
    void onStarted() override; // sets `started`
    void onStopped() override; // sets `stopped`

    QeEvent started;
    QeEvent stopped;
};

} // namespace qevo
