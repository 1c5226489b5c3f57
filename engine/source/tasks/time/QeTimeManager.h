// The engine's frame clock: turns measured wall time into the frame time that every frame
// reads, with smoothing, a fixed step, pause, a multiplier, a cap and an optional end-of-frame
// delay. With pacing on it also holds a frame that ran short until one period has gone by, as
// a present with vsync would; that wait is part of the frame and of its measurement. Owned by
// the application; ticked once per frame on the main thread.
#pragma once
#include <cstdint>

namespace qevo {

// The clock the time manager measures with. The default wraps a stopwatch and the real
// sleep; tests and replays inject their own (fixed, repeatable time).
class QeTimeSource {
public:
    virtual ~QeTimeSource() {}
    virtual double elapsedSeconds() = 0; // seconds since creation or the last restart
    virtual void restart() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Sleeps about `seconds`; the default rounds to whole milliseconds.
    virtual void sleepSeconds(double seconds);
};

// Builds the real clock (a stopwatch and the system sleep) in `storage`; destroyed through
// its virtual destructor without freeing.
QeTimeSource* qeCreateRealTimeSource(void* storage, uint32_t size);

class QeTimeManager {
public:
    enum Mode : uint32_t { MODE_PAUSED = 0, MODE_REALTIME = 1, MODE_SMOOTHED = 2, MODE_FIXED = 3 };

    // `clock` is not owned and must outlive the manager; null measures with the real clock.
    explicit QeTimeManager(uint32_t mode, QeTimeSource* clock = nullptr);
    virtual ~QeTimeManager();
    QeTimeManager(const QeTimeManager&) = delete;
    QeTimeManager& operator=(const QeTimeManager&) = delete;

    // Computes the next frame time; may hold the caller back for pacing and by the frame delay.
    void tick();
    double getFrameTime() const { return frameTime; } // seconds

    void setMode(uint32_t newMode);
    // "paused", "realtime", "realtime_smoothed", "fixed" (exact case); anything else: smoothed.
    void setMode(const char* name);
    uint32_t getMode() const { return mode; }
    void setSmoothing(double weight) { smoothing = weight; }
    void setCapEnabled(bool enabled) { capEnabled = enabled; }
    void setCapValue(double seconds) { capValue = seconds; }
    void setFixedStep(double seconds) { fixedStep = seconds; }
    // The "timemult" rule: 1 turns the multiplier off, any other value sets and enables it.
    void setMultiplier(double value);
    bool isMultiplierEnabled() const { return multiplierEnabled; }
    double getMultiplier() const { return multiplier; }
    void setFrameDelay(double seconds) { frameDelay = seconds; } // least length of a tick
    double getFrameDelay() const { return frameDelay; }
    double getCapValue() const { return capValue; }
    bool isCapEnabled() const { return capEnabled; }
    double getSmoothing() const { return smoothing; }
    // Frames per second the tick paces to; 0 (the default) turns pacing off.
    void setPacingRate(double framesPerSecond);
    double getPacingRate() const { return pacePeriod > 0.0 ? 1.0 / pacePeriod : 0.0; }
    // Seconds the tick would wait when `elapsed` seconds have gone by since the last tick:
    // one period less what the previous paced frame ran over it, less `elapsed`; 0 when late.
    double getPacingWait(double elapsed) const;

    // Registers "timemult" and "timeframedelay" with the debug console; codes not returned.
    void registerConsoleCommands();

private:
    uint32_t mode;
    double multiplier;
    double capValue;
    double fixedStep;
    double frameTime;
    double smoothing;
    bool multiplierEnabled;
    bool capEnabled;
    QeTimeSource* clock;      // the injected clock or ownClock
    QeTimeSource* ownClock;   // the real clock when none was injected; lives in ownClockStorage
    alignas(16) unsigned char ownClockStorage[64];
    bool firstSmoothedFrame;
    double frameDelay;
    double pacePeriod; // seconds; 0: pacing off
    double paceSlip;   // seconds the last paced frame ran past its target, at most one period
};

} // namespace qevo
