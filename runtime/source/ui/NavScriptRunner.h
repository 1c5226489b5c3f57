// Plays a read navigation script one fixed frame at a time against a host that knows the UI:
// which screens are up, which flow signals have fired, the scripted pad and the frame capture.
// A step that waits gives up at its timeout: the run then fails with the line and the screen up.
// Update thread.
#pragma once
#include "ui/NavScript.h"

#include <cstdint>

namespace ui {

class NavHost {
public:
    virtual ~NavHost() = default;
    virtual bool isScreenShown(const char* screen) = 0;
    // How often the flow signal has fired since the run began.
    virtual uint32_t signalCount(const char* signal) = 0;
    // The scripted pad's menu action held or let go.
    virtual void setAction(qevo::QeUIMenuAction action, uint32_t pad, bool down) = 0;
    // The next presented frame is written as `<output>/<name>.png`.
    virtual void requestCapture(const char* name) = 0;
    // For messages: the screen up front ("" for none).
    virtual const char* currentScreen() = 0;
    // Seconds on a wall clock, or a negative value for a host without one. A wait gives up only
    // once its timeout has passed on this clock as well: a game running frames flat out can pass
    // a timeout in game time long before a load that takes real time is done.
    virtual double wallSeconds() { return -1.0; }
};

enum class NavRunState : uint8_t { running, finished, failed };

class NavScriptRunner {
public:
    static constexpr float kPressSeconds = 0.1f; // a press holds its action this long
    static constexpr int kExitFailed = 2;

    // `steps` must outlive the runner.
    NavScriptRunner(const NavStep* steps, uint32_t count, NavHost& host);
    // One frame of `frameTime` seconds; the state after it. Past the last step, or at "quit",
    // the run is finished.
    NavRunState update(float frameTime);
    NavRunState getState() const { return state; }
    int exitCode() const { return state == NavRunState::failed ? kExitFailed : 0; }
    // "ui_nav: line N: ..." once failed; empty otherwise.
    const char* getMessage() const { return message; }
    uint32_t getStepIndex() const { return current; }

private:
    bool runStep(const NavStep& step); // true: the step is done
    void beginStep();
    void fail(const NavStep& step, const char* what);
    bool timedOut(const NavStep& step);

    const NavStep* steps;
    uint32_t count;
    NavHost* host;
    uint32_t current = 0;
    double elapsed = 0.0;       // s in the current step
    double wallAtStart = -1.0;  // the host's wall clock when the step began
    uint32_t signalsAtStart = 0; // wait_signal: the count when the step began
    bool stepStarted = false;
    NavRunState state = NavRunState::running;
    char message[192] = {};
};

} // namespace ui
