// The renderer module's statistics overlays: the heap map, the SCB panel, the particle panel and
// markers, the PVS cells, the pool tables and the VRAM overlay with its budgets and report. Made
// at the module's initialise; each frame, before the renderer draws, the debug view options
// decide which to draw and the "VRAM Debugger" input actions page the VRAM overlay. Everything
// runs on the render thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBlitter;
class QeConfig;
class QeDSTAssetSystem;
class QeDebugTextScreen;
class QeGfxDX11;
class QeIAllocPool;
class QeInputSystem;
class QeRenderer;
class QeRnDebugParameters;
class QeRnHeapMapOverlay;
class QeRnParticleStatsOverlay;
class QeRnPvsInfoOverlay;
class QeRnResourceFactories;
class QeRnScbMemoryOverlay;
class QeRnVramOverlay;
class QeStorageManager;

struct QeRendererStatisticsOverlaysDesc {
    QeIAllocPool* pool = nullptr;         // the overlays and their lists
    QeIAllocPool* scbPool = nullptr;      // the scene-command-buffer memory the SCB panel shows
    QeGfxDX11* device = nullptr;
    QeRenderer* renderer = nullptr;
    QeRnResourceFactories* resources = nullptr; // may be null
    QeDSTAssetSystem* assets = nullptr;         // asset names; null: "unknown"
    QeStorageManager* storage = nullptr;        // reads "vram_budgets.xml"; null: no budgets
    const QeConfig* config = nullptr;           // the report's folder
    QeBlitter* blitter = nullptr;               // the pool tables' panels; null: none
    QeDebugTextScreen* textScreen = nullptr;    // the pool tables' texts; null: none
    const char* reportName = "";                // the report's middle name field
    bool writeReport = false;                   // "Debug.dumpMemoryCSV"
};

class QeRendererStatisticsOverlays {
public:
    static constexpr uint32_t kVramMegabytes = 256;
    static constexpr uint32_t kResourceStatisticsRoom = 1024; // entries a kind
    static const char kBudgetsPath[];                          // "vram_budgets.xml"

    QeRendererStatisticsOverlays() = default;
    ~QeRendererStatisticsOverlays() { release(); }
    QeRendererStatisticsOverlays(const QeRendererStatisticsOverlays&) = delete;
    QeRendererStatisticsOverlays& operator=(const QeRendererStatisticsOverlays&) = delete;

    // 12 when an overlay cannot be made; a missing budgets document is only traced.
    QEerrno initialise(const QeRendererStatisticsOverlaysDesc& desc);
    void release();

    // Reads the VRAM actions of player 0 from `input` (null: none), then draws the overlays the
    // options ask for (debugInfo: "Renderer.PFX.debugInfo"). Recorded only while debug drawing
    // records on this thread.
    void drawFrame(QeRnDebugParameters* options, QeInputSystem* input, bool debugInfo);

    // Writes the VRAM report the first time it is called when "Debug.dumpMemoryCSV" asked for
    // it (the module calls it once the pipeline's content has loaded).
    void writeReportOnce();

    // The "VRAM Debugger" actions of player 0 on `vram`: "R1" released turns to the next page,
    // "L1" released to the one before, "R3" released while "Select" is down shows or hides it.
    static void applyVramActions(QeInputSystem& input, QeRnVramOverlay& vram);

    QeRnVramOverlay* getVramOverlay() const { return vram; }
    QeRnHeapMapOverlay* getHeapMap() const { return heapMap; }
    QeRnParticleStatsOverlay* getParticleOverlay() const { return particles; }
    bool hasWrittenReport() const { return reportWritten; }

private:
    class AssetNames;
    void readVramActions(QeInputSystem& input);
    void drawHeapMap();
    void drawScbPanel();
    void drawPvsCells();
    void drawPoolTables();
    void layoutHeapMap(uint32_t width, uint32_t height);

    QeRendererStatisticsOverlaysDesc desc;
    AssetNames* names = nullptr;
    QeRnHeapMapOverlay* heapMap = nullptr;
    QeRnScbMemoryOverlay* scb = nullptr;
    QeRnParticleStatsOverlay* particles = nullptr;
    QeRnPvsInfoOverlay* pvs = nullptr;
    QeRnVramOverlay* vram = nullptr;
    char* poolTexts = nullptr; // three texts of 8192 characters
    uint32_t laidOutWidth = 0, laidOutHeight = 0;
    bool reportWritten = false;
};

} // namespace qevo
