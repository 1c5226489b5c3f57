// The debug OSD module ("DebugOSDModule"): measures frame times over a ring of the last 64
// frames and prints frame rate, spike, draw statistics and the version on the OSD text buffer
// every update; "debugosd" on the console toggles the printing. Measuring goes on while hidden.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdarg>
#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeCoreRendererModule;
class QeGfxDX11;
class QeIAllocPool;
struct QeConsoleArgList;

// Process-wide draw-call and triangle counts of the frames seen since the last clear.
struct QeDebugDrawStatistics {
    uint32_t lastDrawCalls, mostDrawCalls, frameCount, totalDrawCalls;
    uint32_t lastTriangles, mostTriangles, totalTriangles;
    float averageDrawCalls, averageTriangles;

    void update(uint32_t drawCalls, uint32_t triangles);
    void clear();
};
QeDebugDrawStatistics& qeDebugDrawStatistics();

class QeDebugOSDModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "DebugOSDModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static const uint32_t kRingSize = 64;
    static const uint64_t kSpikeHoldSeconds = 5;

    QeDebugOSDModule(); // reads the counter frequency; visible
    ~QeDebugOSDModule() override;

    void setPool(QeIAllocPool* newPool) { pool = newPool; } // ("APPLICATION", "IXO_DEBUG_OSD")
    // "DebugOSD.visible" from the configuration, applied by initialise.
    void setVisibleSetting(bool visible) { visibleSetting = visible; }

    // Finds "Application" (22 when missing) and "CoreRenderer" (kept when it exists).
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    QEerrno initialise() override; // 14 without a pool, 12 when the text buffer cannot be made
    QEerrno onContextEntered() override; // the first measured frame starts here
    QEerrno update(const QeFrameTiming& timing) override;
    QEerrno shutdown() override;

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void printAt(float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void setVisible(bool visible); // also says so on the console
    bool isVisible() const { return visible; }

    float getAverageFrameTime() const { return averageMs; } // ms
    float getFrameRate() const { return frameRate; }        // Hz
    float getSpike() const { return spikeMs; }              // ms
    uint32_t getFrameCount() const { return count; }

    static QEerrno onToggle(const QeConsoleArgList& args, void* context);

private:
    static constexpr float kStageLineX = -0.05f;
    static constexpr float kStageLineStep = 0.025f;

    void measureFrame();
    QeGfxDX11* frameDevice() const; // the window's device, null without one
    // Counts the device's frame into the draw statistics, prints their line, resets the frame.
    void printDrawStatistics(QeGfxDX11& device);
    void printStageTimes(QeGfxDX11& device); // one line per renderer stage

    QeApplicationServices* application = nullptr;
    QeCoreRendererModule* coreRenderer = nullptr; // draws the OSD's screen; none: the screen is emptied each frame
    QeIAllocPool* pool = nullptr;
    float frameTimes[kRingSize]; // s
    float sum = 0.0f;
    uint32_t count = 0;
    uint32_t ringIndex = 0;
    float averageMs = 0.0f;
    float frameRate = 0.0f;
    float frequency;
    uint64_t lastCounter = 0;
    float spikeMs = 0.0f;
    uint64_t spikeTime = 0;
    bool visible = true;
    bool visibleSetting = true;
    bool textReady = false;
};

} // namespace qevo
