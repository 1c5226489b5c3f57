// The render-target viewer: records, per frame, every closed target set-up (which of the four
// colour targets and the depth target are bound, and the name of the object being drawn), lists
// the events of the last complete frame ("listrt") and shows a chosen target of a chosen event
// on screen ("viewrt", placed by "viewrtmode"). It also keeps the four "g_debugOption" values
// the debug-view options pack. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstdint>

namespace qevo {

class QeBlitter;
class QeIAllocPool;
class QeGfxPSConstantBlock;
class QeGfxVSConstantBlock;
class QeRnMaterialTypeResource;

// Where the viewer's console lines go; the default prints on the debug console when it exists.
typedef void (*QeRnTextSink)(void* user, const char* text);

class QeRnDebugDisplay final : public QeGfxRenderTargetListener {
public:
    static constexpr uint32_t kMaxEvents = 200;
    static constexpr uint32_t kNameBytes = 3000;
    static constexpr uint32_t kNameReserve = 400; // an event needs this much free name space
    static constexpr uint32_t kMaxViews = 8;

    // Creates the two "g_debugOption" blocks and listens to the device's set-ups. `blitter`
    // (may be null) draws the viewed targets.
    // The two event tables come from `pool`.
    QeRnDebugDisplay(QeIAllocPool& pool, QeGfxDX11& device, QeBlitter* blitter);
    ~QeRnDebugDisplay() override;
    QeRnDebugDisplay(const QeRnDebugDisplay&) = delete;
    QeRnDebugDisplay& operator=(const QeRnDebugDisplay&) = delete;

    void setOutput(QeRnTextSink sink, void* user);
    // The object whose drawing closes the next set-ups (copied; null: none).
    void setCurrentObjectName(const char* name) { currentName = name; }
    // Ends a frame: its events become the last complete frame's.
    void endFrame();

    void onRenderTargetSetupClosed(QeGfxObject* const* colour, QeGfxObject* depth) override;
    // Marks the next closed set-up as the viewer's own drawing.
    void markOwnDrawing() { ownDrawing = true; }

    // "viewrt": 0; 22 with "Please input valid parameter range" for a target above 4, a negative
    // event or one past the last complete frame's count; 12 when the view list is full.
    QEerrno viewRenderTarget(int32_t eventId, int32_t targetIndex);
    // "listrt": the last complete frame's events in [from, to]; a negative bound is the whole range.
    QEerrno printTargetUsage(int32_t from, int32_t to);
    // "viewrtmode": 0 right half, 1 left half, 2 hidden; 22 with "Invalid mode id" otherwise.
    QEerrno setViewMode(int32_t mode);
    // "clearrts": no target is shown any more.
    void clearViews() { viewCount = 0; }
    uint32_t getViewMode() const { return viewMode; }
    // Registers the three console commands (unregistered at destruction).
    QEerrno registerCommands();

    // Notes whether a pass of the type reads "g_debugOption0".
    void checkShaders(const QeRnMaterialTypeResource& type);
    bool hasDebugShaders() const { return debugShaders; }
    float (*getValues())[4] { return values; }
    QeGfxVSConstantBlock* getVertexBlock() const { return vertexBlock; }
    QeGfxPSConstantBlock* getPixelBlock() const { return pixelBlock; }

    uint32_t getEventCount() const { return lastCount; } // of the last complete frame
    uint32_t getRecordingCount() const { return tables[recording].count; }
    uint32_t getDrawnCount() const { return drawn; }      // targets shown so far

private:
    struct Event {
        uint8_t bound;       // bits 0-3 colour targets, bit 4 depth
        uint16_t nameOffset; // into the table's names; 0xFFFF: none
    };
    struct Table {
        Event events[kMaxEvents];
        char names[kNameBytes];
        uint32_t count;
        uint32_t nameUsed;
    };
    struct View {
        uint32_t eventId;
        uint32_t target;
    };

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    QeIAllocPool& pool;
    QeGfxDX11& device;
    QeBlitter* blitter;
    QeGfxVSConstantBlock* vertexBlock = nullptr;
    QeGfxPSConstantBlock* pixelBlock = nullptr;
    float values[4][4] = {};
    Table* tables = nullptr; // two: recording and the last complete frame
    uint32_t recording = 0;
    uint32_t lastCount = 0;
    View views[kMaxViews] = {};
    uint32_t viewCount = 0;
    uint32_t viewMode = 2;
    uint32_t drawn = 0;
    const char* currentName = nullptr;
    bool ownDrawing = false;
    bool debugShaders = false;
    bool commandsRegistered = false;
    QeRnTextSink sink = nullptr;
    void* sinkUser = nullptr;
};

} // namespace qevo
