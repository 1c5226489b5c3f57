// Frame time: pace, measure, smooth or replace, scale, cap, then hold the frame back by the
// delay without counting the delay into the next measurement.
#include "tasks/time/QeTimeManager.h"

#include <new>

#include "base/core/QeAssert.h"
#include "base/core/text/QeStringUtil.h"
#include "tasks/console/QeDebugConsole.h"

namespace qevo {

// Turns clock readings into one frame time per tick. A tick first waits out the pacing period,
// then picks a time by mode, caps it, stores it and restarts the clock. The stored value is also
// the history that smoothing blends from, and the pacing slip carries over to the next tick. The
// setters only change what later ticks read.
QeTimeManager::QeTimeManager(uint32_t initialMode, QeTimeSource* injected)
    : mode(initialMode), multiplier(1.0), capValue(0.5), fixedStep(1.0 / 60.0), frameTime(0.0),
      smoothing(0.1), multiplierEnabled(false), capEnabled(false), clock(injected), ownClock(nullptr),
      firstSmoothedFrame(true), frameDelay(0.0), pacePeriod(0.0), paceSlip(0.0)
{
    if (clock == nullptr) {
        ownClock = qeCreateRealTimeSource(ownClockStorage, sizeof(ownClockStorage));
        QE_ASSERT(ownClock != nullptr);
        clock = ownClock;
    }
    // The first tick measures from here, not from when an injected clock was created.
    clock->restart();
}

QeTimeManager::~QeTimeManager()
{
    // Only the destructor runs, because the clock lives in a member array; an injected clock is
    // left to its owner.
    if (ownClock != nullptr)
        ownClock->~QeTimeSource();
}

void QeTimeManager::setMode(uint32_t newMode)
{
    // Entering smoothed mode takes the first measurement whole, so a frame time left by another
    // mode is not blended in. Setting the mode again while smoothed keeps the running average.
    if (newMode == MODE_SMOOTHED && mode != MODE_SMOOTHED)
        firstSmoothedFrame = true;
    mode = newMode;
}

void QeTimeManager::setMode(const char* name)
{
    static const struct { const char* name; uint32_t mode; } names[] = {
        {"paused", MODE_PAUSED}, {"realtime", MODE_REALTIME},
        {"realtime_smoothed", MODE_SMOOTHED}, {"fixed", MODE_FIXED},
    };
    uint32_t chosen = MODE_SMOOTHED;
    for (const auto& n : names) {
        if (name != nullptr && qeStringCompare(name, n.name) == 0) {
            chosen = n.mode;
            break;
        }
    }
    setMode(chosen);
}

void QeTimeManager::setMultiplier(double value)
{
    // Turning it off leaves the stored multiplier as it was, so the getter still returns the
    // earlier value.
    if (value != 1.0) {
        multiplier = value;
        multiplierEnabled = true;
    } else {
        multiplierEnabled = false;
    }
}

void QeTimeSource::sleepSeconds(double seconds)
{
    // Adding a half rounds to nearest: 0.0167 s gives 17 ms, and anything under 0.5 ms gives 0.
    if (seconds > 0.0)
        sleepMs(static_cast<uint32_t>(seconds * 1000.0 + 0.5));
}

void QeTimeManager::setPacingRate(double framesPerSecond)
{
    pacePeriod = framesPerSecond > 0.0 ? 1.0 / framesPerSecond : 0.0;
    // Slip measured against the old period must not shorten the first frame at the new rate.
    paceSlip = 0.0;
}

double QeTimeManager::getPacingWait(double elapsed) const
{
    const double wait = pacePeriod - paceSlip - elapsed;
    return pacePeriod > 0.0 && wait > 0.0 ? wait : 0.0;
}

void QeTimeManager::tick()
{
    if (pacePeriod > 0.0) {
        // The next frame makes up what this one overslept or overran, so the rate holds on
        // average; a stall longer than a period is not made up, so no burst of frames follows.
        const double target = pacePeriod - paceSlip;
        const double wait = getPacingWait(clock->elapsedSeconds());
        if (wait > 0.0)
            clock->sleepSeconds(wait);
        // With a 20 ms period and 3 ms of slip the target is 17 ms; a frame at 10 ms sleeps 7 ms,
        // and waking at 18 ms leaves 1 ms of slip for the next.
        const double slip = clock->elapsedSeconds() - target;
        paceSlip = slip < 0.0 ? 0.0 : (slip > pacePeriod ? pacePeriod : slip);
    }
    const double m = multiplierEnabled ? multiplier : 1.0;
    double t;
    switch (mode) {
    case MODE_REALTIME:
        t = clock->elapsedSeconds() * m;
        break;
    case MODE_SMOOTHED:
        if (firstSmoothedFrame) {
            t = clock->elapsedSeconds() * m;
            firstSmoothedFrame = false;
        } else {
            // Moves by the smoothing weight towards the new measurement: from 0.016 with 0.026
            // measured, weight 0.1 gives 0.017.
            t = frameTime + (clock->elapsedSeconds() * m - frameTime) * smoothing;
        }
        break;
    case MODE_FIXED:
        t = fixedStep * m;
        break;
    // Paused mode lands here, as does any unknown mode value.
    default:
        t = 0.0;
        break;
    }
    // Capping before the store keeps a long stall out of the smoothing history too.
    if (capEnabled && t > capValue)
        t = capValue;
    frameTime = t;
    clock->restart();
    // The delay is counted from the restart above in 10 ms sleeps, so 0.025 s takes about three of
    // them.
    while (frameDelay > clock->elapsedSeconds())
        clock->sleepMs(10);
    // The delay is not part of the next frame's measurement.
    clock->restart();
}

static QEerrno timeMultCommand(const QeConsoleArgList& args, void* context)
{
    // Any other argument count changes nothing and still returns OK.
    if (args.count == 1)
        static_cast<QeTimeManager*>(context)->setMultiplier(args.args[0].f);
    return QE_OK;
}

static QEerrno frameDelayCommand(const QeConsoleArgList& args, void* context)
{
    if (args.count == 1)
        static_cast<QeTimeManager*>(context)->setFrameDelay(args.args[0].f);
    return QE_OK;
}

void QeTimeManager::registerConsoleCommands()
{
    // The manager is passed as the context that both handlers cast back.
    QeDebugConsole::registerCommand("timemult", "Multiply the frame time by a value: ", "%f<multiplier>",
                                    timeMultCommand, this, nullptr, nullptr);
    QeDebugConsole::registerCommand(
        "timeframedelay",
        "delay the end of a frame by a specific amount (without affecting calculated framerate): ",
        "%f<number of seconds>", frameDelayCommand, this, nullptr, nullptr);
}

} // namespace qevo
