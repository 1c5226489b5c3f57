// What the application hands to each task's initialise, and the timing record a task keeps
// between the frame loop's hand-over and its tick.
#pragma once
#include "tasks/modules/QeFrameTiming.h"

namespace qevo {

class QeCommandLine;
class QeConfig;
class QeModuleSystem;
class QeModuleSchedule;
class QeWindow;

struct QeTaskInitParams {
    QeCommandLine* commandLine;
    QeConfig* config;             // the "Application" module's store; may be null
    QeModuleSystem* moduleSystem;
    QeModuleSchedule* schedule;   // the schedule the task runs; may be null
    QeWindow* window;             // the render task's; null for the update task
};

// A task's timing: the frame loop advances it once per frame, the task reads it in its tick.
struct QeTaskTiming {
    bool previousPaused;
    bool currentPaused;
    double gameDelta; // s; 0 while paused
    double realDelta; // s
    double gameTime;  // s
    double realTime;  // s

    void clear()
    {
        previousPaused = currentPaused = false;
        gameDelta = realDelta = gameTime = realTime = 0.0;
    }
    // One frame of `delta` seconds with the paused flag `paused`.
    void advance(bool paused, double delta)
    {
        previousPaused = currentPaused;
        currentPaused = paused;
        gameDelta = paused ? 0.0 : delta;
        realDelta = delta;
        gameTime += gameDelta;
        realTime += delta;
    }
    QeFrameTiming toFrameTiming() const
    {
        QeFrameTiming t;
        t.paused = currentPaused;
        t.wasPaused = previousPaused;
        t.gameDelta = gameDelta;
        t.realDelta = realDelta;
        t.gameTime = gameTime;
        t.realTime = realTime;
        return t;
    }
};

} // namespace qevo
