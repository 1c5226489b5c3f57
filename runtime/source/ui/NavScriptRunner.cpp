// Each step starts on the frame the previous one ended, so a script's presses fall on the same
// frames in every run of the same fixed step.
#include "ui/NavScriptRunner.h"

#include <cstdio>

namespace ui {

// Frame times summed in fixed steps land a hair either side of a script's decimal seconds.
static constexpr double kTimeSlack = 1e-4;

static bool reached(double elapsed, float seconds)
{
    return elapsed + kTimeSlack >= double(seconds);
}

NavScriptRunner::NavScriptRunner(const NavStep* steps, uint32_t count, NavHost& host)
    : steps(steps), count(count), host(&host)
{
}

void NavScriptRunner::beginStep()
{
    elapsed = 0.0;
    wallAtStart = host->wallSeconds();
    stepStarted = true;
    const NavStep& step = steps[current];
    if (step.command == NavCommand::waitSignal)
        signalsAtStart = host->signalCount(step.name);
    else if (step.command == NavCommand::press || step.command == NavCommand::hold)
        host->setAction(step.action, step.pad, true);
}

void NavScriptRunner::fail(const NavStep& step, const char* what)
{
    snprintf(message, sizeof message, "ui_nav: line %u: %s '%s' (screen: %s)", step.line, what, step.name,
             host->currentScreen());
    state = NavRunState::failed;
}

bool NavScriptRunner::timedOut(const NavStep& step)
{
    if (!reached(elapsed, step.seconds))
        return false;
    return wallAtStart < 0.0 || host->wallSeconds() - wallAtStart >= double(step.seconds);
}

bool NavScriptRunner::runStep(const NavStep& step)
{
    switch (step.command) {
    case NavCommand::waitScreen:
        if (host->isScreenShown(step.name))
            return true;
        if (timedOut(step))
            fail(step, "timed out waiting for screen");
        return false;
    case NavCommand::waitSignal:
        if (host->signalCount(step.name) != signalsAtStart)
            return true;
        if (timedOut(step))
            fail(step, "timed out waiting for signal");
        return false;
    case NavCommand::press:
    case NavCommand::hold: {
        const float held = step.command == NavCommand::press ? kPressSeconds : step.seconds;
        if (!reached(elapsed, held))
            return false;
        host->setAction(step.action, step.pad, false);
        return true;
    }
    case NavCommand::wait:
        return reached(elapsed, step.seconds);
    case NavCommand::capture:
        host->requestCapture(step.name);
        return true;
    case NavCommand::quit:
        current = count;
        state = NavRunState::finished;
        return false;
    }
    return true;
}

NavRunState NavScriptRunner::update(float frameTime)
{
    // Steps that take no time (captures, waits already met) run on within the same frame.
    while (state == NavRunState::running) {
        if (current >= count) {
            state = NavRunState::finished;
            break;
        }
        if (!stepStarted)
            beginStep();
        if (!runStep(steps[current]))
            break;
        ++current;
        stepStarted = false;
    }
    if (state == NavRunState::running)
        elapsed += frameTime;
    return state;
}

} // namespace ui
