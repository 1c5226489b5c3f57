// The VRAM overlay: the graphics memory the live vertex buffers, index buffers, textures and
// render targets take against a fixed budget, on five pages (the biggest vertex buffers, index
// buffers and textures, an empty page, and the subsystems' budgets), drawn in screen space
// (camera index 2) while shown; and the same accounting as a CSV report. The figures come from
// the device's resource statistics: without them nothing is drawn or written. Render thread.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/overlays/QeRnOverlayQuads.h"
#include "renderer/scene/overlays/QeRnVramBudgets.h"

#include <cstdint>
#include <cstdio>

namespace qevo {

class QeDebugDrawContext;
class QeGfxDX11;
class QeGfxResourceStatistics;
class QeIAllocPool;
class QeStorageManager;

// The overlay's name of a texture format code; "" for a code it does not name.
const char* qeRnTextureFormatName(uint32_t code);

class QeRnVramOverlay {
public:
    static constexpr uint32_t kPageCount = 5;
    enum Page : uint32_t { PAGE_VERTEX_BUFFERS, PAGE_INDEX_BUFFERS, PAGE_TEXTURES, PAGE_EMPTY, PAGE_BUDGETS };
    static constexpr uint32_t kQuadVertices = 300;
    static constexpr uint32_t kListedEntries = 8;

    // The quad list from `allocator`; getCreateError has 12 when it refused.
    explicit QeRnVramOverlay(QeIAllocPool& allocator);
    QEerrno getCreateError() const { return createError; }

    void setVramBudget(QeGfxDX11* device, uint32_t megabytes);
    uint32_t getVramBudget() const { return budgetMegabytes; }
    void setAssetNames(QeRnAssetNames* names) { assetNames = names; }
    // Where the report goes (a folder, "" the working folder) and its first name field.
    void setReportFolder(const char* folder);
    void setProgramName(const char* name);

    // Reads the whole file through the storage manager and parses it (QeRnVramBudgets::parse);
    // a failed read leaves the table empty and gives the read's code.
    QEerrno readBudgets(QeStorageManager& storage, const char* path);
    QeRnVramBudgets& getBudgets() { return budgets; }

    void setShown(bool on) { shown = on; }
    void toggleShown() { shown = !shown; }
    bool isShown() const { return shown; }
    uint32_t getPage() const { return page; }
    uint32_t nextPage();     // page + 1, 0 after 4
    uint32_t previousPage(); // page - 1, 4 before 0

    // Draws the overlay when shown (and the device keeps statistics).
    void draw(QeGfxDX11& device);
    // Records the shown page of `statistics` into `context` at the given back-buffer aspect.
    void drawInto(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics, float aspect);
    // Accounting on the budgets (made again at every call).
    QEerrno account(const QeGfxResourceStatistics& statistics);

    // Writes "<program>_<name>_<date and time>.csv" into the report folder; nothing without
    // statistics or when the file cannot be opened (2 then, or 5 when writing fails).
    QEerrno writeReport(QeGfxDX11& device, const char* name);
    // The report of `statistics` into `file` (what writeReport writes).
    QEerrno writeReportTo(FILE* file, const QeGfxResourceStatistics& statistics, const char* name);

    const QeRnOverlayQuads& getQuads() const { return quads; }
    // The colour of a budget's line: white, yellow above 92 % of the budget, red above it.
    static uint32_t budgetColour(uint64_t total, uint64_t budget);
    // "%d,%03d..." grouping of kilobytes (bytes / 1024, truncated; negative kept).
    static void formatKilobytes(char* text, uint32_t size, int64_t bytes);

private:
    void drawHeader(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics);
    void drawListPage(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics);
    void drawBudgetPage(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics);
    void text(QeDebugDrawContext& context, float x, float y, uint32_t colour, const char* line) const;
    const char* nameOf(uint64_t assetId) const;

    QeIAllocPool& allocator;
    QeRnOverlayQuads quads;
    QeRnVramBudgets budgets;
    QeRnAssetNames* assetNames = nullptr;
    uint32_t budgetMegabytes = 256;
    uint32_t page = 0;
    float aspect = 1.7777778f;
    bool shown = false;
    bool accounted = false;
    QEerrno createError = QE_OK;
    char reportFolder[256] = {};
    char programName[64] = "tumblewheel";
};

} // namespace qevo
