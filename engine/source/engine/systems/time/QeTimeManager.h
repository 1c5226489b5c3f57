// The engine's frame clock: turns measured wall time into the frame time that every frame
// reads, with smoothing, a fixed step, pause, a multiplier, a cap and an optional end-of-frame
// delay. Owned by the application; ticked once per frame on the main thread.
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

    // Computes the next frame time; may hold the caller back by the frame delay.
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
};

} // namespace qevo
