/*
 * Draws graphics memory use against a fixed VRAM budget as coloured bars and text lines. draw
 * takes the device's statistics and the overlay's debug context to drawInto, which stores the
 * aspect, draws the header and then the body of the current page. The header and the budget page
 * fill the same quad list in turn, so each empties it before adding its own bars. Budget figures
 * come from a table that readBudgets fills and account charges, and the accounted flag tells the
 * budget page whether the present table has been through that.
 */
#include "renderer/scene/overlays/QeRnVramOverlay.h"

#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"

#include <cstring>

namespace qevo {

namespace {
// kLeft also serves as the bottom edge of the background square: -0.9 plus 1.8 ends at 0.9 in both
// directions. Horizontal values are kept unscaled and multiplied by the aspect only where they are
// drawn.
constexpr float kLeft = -0.9f;
constexpr float kFullWidth = 1.8f;
constexpr float kBarY = 0.6f;
constexpr float kBarHeight = 0.1f;
constexpr float kPageTop = 0.9f;
constexpr float kPageTitleDrop = 0.6f;
constexpr float kLineStep = 0.06f;
constexpr float kBudgetBarWidth = 0.5f;
// Colours are packed with alpha in the top byte, then blue, green and red downwards, so 0xff0000ff
// is opaque red and 0xffff0000 opaque blue.
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kBlue = 0xffff0000u;    // the VRAM bar and budget bar backgrounds
constexpr uint32_t kYellow = 0xff00ffffu;  // vertex buffers
constexpr uint32_t kRed = 0xff0000ffu;     // index buffers
constexpr uint32_t kGreen = 0xff00ff00u;   // textures
constexpr uint32_t kMagenta = 0xffff00ffu; // render targets
constexpr uint64_t kMegabyte = 1048576;
const char kUnknown[] = "unknown";

// The dimensions a texture entry's description holds.
struct TextureShape {
    uint32_t width, height, depth, mipCount, format;
};

// The entry's kind decides which description type desc is cast to, so the two must agree.
// Dimensions a kind lacks stay 0, a cube's edge length goes into width, and an unlisted kind gives
// all zeros.
TextureShape shapeOf(const QeGfxResourceEntry& entry)
{
    TextureShape shape = {};
    switch (entry.kind) {
    case QE_GFX_RESOURCE_1D: {
        const QeGfxTexture1DDesc* d = static_cast<const QeGfxTexture1DDesc*>(entry.desc);
        shape = {d->width, 0, 0, d->mipCount, d->format};
        break;
    }
    case QE_GFX_RESOURCE_2D: {
        const QeGfxTexture2DDesc* d = static_cast<const QeGfxTexture2DDesc*>(entry.desc);
        shape = {d->width, d->height, 0, d->mipCount, d->format};
        break;
    }
    case QE_GFX_RESOURCE_3D: {
        const QeGfxTexture3DDesc* d = static_cast<const QeGfxTexture3DDesc*>(entry.desc);
        shape = {d->width, d->height, d->depth, d->mipCount, d->format};
        break;
    }
    case QE_GFX_RESOURCE_CUBE: {
        const QeGfxTextureCubeDesc* d = static_cast<const QeGfxTextureCubeDesc*>(entry.desc);
        shape = {d->size, 0, 0, d->mipCount, d->format};
        break;
    }
    default:
        break;
    }
    return shape;
}

// Scales a bar segment: 64 MB of 256 MB at width 1.8 gives 0.45. A zero whole gives 0 instead of a
// division by zero. The result is not clamped, so a part larger than the whole gives more than the
// full width.
float share(float width, uint64_t part, uint64_t whole)
{
    return whole != 0 ? width * float(double(part) / double(whole)) : 0.0f;
}
} // namespace

namespace {
struct FormatName {
    uint32_t code;
    const char* name;
};
const FormatName kFormatNames[] = {
    {0x1000, "R8"},         {0x1001, "R8G8B8A8"},           {0x1003, "R5G5B5A1"},           {0x1004, "R5G6B5"},
    {0x1005, "R16G16_INT"}, {0x1006, "R16G16B16A16_FLOAT"}, {0x1007, "R32G32B32A32_FLOAT"}, {0x1008, "R32_FLOAT"},
    {0x1009, "DXT1"},       {0x100A, "DXT3"},               {0x100B, "DXT5"},               {0x100C, "R8G8B8A8_SRGB"},
    {0x100D, "DXT1_SRGB"},  {0x100E, "DXT3_SRGB"},          {0x100F, "DXT5_SRGB"}};

} // namespace

// Searches the table row by row, so rows may stand in any order. A code without a row, such as
// 0x1002, gives an empty string and not null, because callers pass the result straight to %s.
const char* qeRnTextureFormatName(uint32_t code)
{
    for (const FormatName& row : kFormatNames) {
        if (row.code == code)
            return row.name;
    }
    return "";
}


// The pool is kept by reference and also serves the budget table and file reads, so it must
// outlive the overlay. A constructor cannot return the quad list's error, hence createError.
QeRnVramOverlay::QeRnVramOverlay(QeIAllocPool& pool) : allocator(pool), budgets(pool)
{
    createError = quads.initialise(pool, kQuadVertices);
}

void QeRnVramOverlay::setVramBudget(QeGfxDX11*, uint32_t megabytes)
{
    budgetMegabytes = megabytes;
}

void QeRnVramOverlay::setReportFolder(const char* folder)
{
    // The text is copied into the member array, so the caller's string need not stay alive. Null
    // counts as the empty folder.
    qeStringFormat(reportFolder, sizeof(reportFolder), "%s", folder != nullptr ? folder : "");
}

void QeRnVramOverlay::setProgramName(const char* name)
{
    qeStringFormat(programName, sizeof(programName), "%s", name != nullptr ? name : "");
}

QEerrno QeRnVramOverlay::readBudgets(QeStorageManager& storage, const char* path)
{
    budgets.clear();
    // Figures charged to the old table mean nothing for the new one; resetting the flag makes the
    // next budget page charge again, even when the read below fails.
    accounted = false;
    void* data = nullptr;
    uint32_t size = 0;
    const QEerrno err = qeStorageReadWhole(storage, path, &allocator, &data, &size);
    if (err != QE_OK)
        return err;
    const QEerrno parsed = budgets.parse(data, size);
    // The file's bytes are needed only while parsing, and are given back whether or not parsing
    // succeeded.
    allocator.deallocate(data);
    return parsed;
}

uint32_t QeRnVramOverlay::nextPage()
{
    page = page + 1 < kPageCount ? page + 1 : 0;
    return page;
}

uint32_t QeRnVramOverlay::previousPage()
{
    // The test comes before the subtraction because page is unsigned: 0 - 1 would wrap to a huge
    // number instead of reaching page 4.
    page = page > 0 ? page - 1 : kPageCount - 1;
    return page;
}

// For a budget of 1000, totals up to 920 are white, 921 to 1000 yellow, and 1001 upwards red. The
// red test must come first, since an exceeded budget passes the yellow test too. With a budget of
// 0, a total of 0 is white and anything more is red.
uint32_t QeRnVramOverlay::budgetColour(uint64_t total, uint64_t budget)
{
    if (total > budget)
        return kRed;
    if (total > uint64_t(double(budget) * 0.92))
        return kYellow;
    return kWhite;
}

// Never returns null, whether the name source is unset or has no answer, so callers can format the
// result with %s unchecked.
const char* QeRnVramOverlay::nameOf(uint64_t assetId) const
{
    const char* name = assetNames != nullptr ? assetNames->assetName(assetId) : nullptr;
    return name != nullptr ? name : kUnknown;
}

// Scales x by the aspect that drawInto stored, as the quads are scaled, so text and bars keep the
// same left edge. y is passed through as it is.
void QeRnVramOverlay::text(QeDebugDrawContext& context, float x, float y, uint32_t colour, const char* line) const
{
    qeRnOverlayText(context, 2, x * aspect, y, colour, line);
}

QEerrno QeRnVramOverlay::account(const QeGfxResourceStatistics& statistics)
{
    // Set before the outcome is known, so an accounting that fails is not tried again on every
    // frame by the budget page.
    accounted = true;
    return budgets.account(statistics, assetNames);
}

void QeRnVramOverlay::drawHeader(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics)
{
    const uint64_t vram = uint64_t(budgetMegabytes) * kMegabyte;
    quads.clear();
    quads.add(kLeft * aspect, kLeft, kFullWidth * aspect, kFullWidth, qePackColourRGBA(0.3f, 0.3f, 0.3f, 1.0f));
    quads.add(kLeft * aspect, kBarY, kFullWidth * aspect, kBarHeight, kBlue);
    const uint64_t kinds[4] = {statistics.vertexBufferBytes, statistics.indexBufferBytes, statistics.textureBytes,
                               statistics.renderTargetBytes};
    const uint32_t colours[4] = {kYellow, kRed, kGreen, kMagenta};
    // Segments are laid end to end, each starting where the last one stopped. With 64 MB of vertex
    // buffers and 32 MB of index buffers in 256 MB, the widths are 0.45 and 0.225, so the index
    // segment starts at -0.45 and the texture segment at -0.225.
    float x = kLeft;
    for (uint32_t k = 0; k < 4; ++k) {
        const float width = share(kFullWidth, kinds[k], vram);
        quads.add(x * aspect, kBarY, width * aspect, kBarHeight, colours[k]);
        x += width;
    }
    quads.draw(context, 2);

    static const char* const kLines[4] = {"Vertex Buffer Memory: %d bytes - %dMB - %dKB, %d VBs",
                                          "Index Buffer Memory: %d bytes - %dMB - %dKB, %d IBs",
                                          "Texture Memory: %d bytes - %dMB - %dKB, %d Textures",
                                          "Render Target Memory: %d bytes - %dMB - %dKB, %d Surfaces"};
    // kinds, colours, kLines and kLists are read with the same index, so a change of order in one
    // has to be made in all four.
    static const QeGfxResourceList kLists[4] = {QE_GFX_RESOURCES_VERTEX_BUFFERS, QE_GFX_RESOURCES_INDEX_BUFFERS,
                                                QE_GFX_RESOURCES_TEXTURES, QE_GFX_RESOURCES_RENDER_TARGETS};
    char line[512];
    for (uint32_t k = 0; k < 4; ++k) {
        qeStringFormat(line, sizeof(line), kLines[k], int(kinds[k]), int(kinds[k] / kMegabyte), int(kinds[k] / 1024),
                       int(statistics.count(kLists[k])));
        // The four lines sit at 0.54, 0.48, 0.42 and 0.36, which leaves 0.3 for the first line of
        // the page below.
        text(context, kLeft, 0.54f - 0.06f * float(k), colours[k], line);
    }
    const uint64_t used = kinds[0] + kinds[1] + kinds[2] + kinds[3];
    // Signed, because use can exceed the budget: 300 MB used of 256 MB shows as -44MB. The
    // megabyte divisor is cast for the same reason; an unsigned one would turn the negative
    // dividend into a huge positive number.
    const int64_t freeBytes = int64_t(vram) - int64_t(used);
    qeStringFormat(line, sizeof(line),
                   "Total Memory: %d bytes - %dMB - %dKB\nTotal Used: %d bytes - %dMB - %dKB\nTotal Free: %d bytes - %dMB - %dKB ",
                   int(vram), int(vram / kMegabyte), int(vram / 1024), int(used), int(used / kMegabyte), int(used / 1024),
                   int(freeBytes), int(freeBytes / int64_t(kMegabyte)), int(freeBytes / 1024));
    text(context, 0.0f, 0.54f, kWhite, line);
}

// Requires page to be 0, 1 or 2, since it indexes the three tables directly; drawInto checks that
// before calling.
void QeRnVramOverlay::drawListPage(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics)
{
    static const char* const kTitles[3] = {"Biggest Vertex Buffers", "Biggest Index Buffers", "Biggest Textures"};
    static const uint32_t kColours[3] = {kYellow, kRed, kRed};
    static const QeGfxResourceList kLists[3] = {QE_GFX_RESOURCES_VERTEX_BUFFERS, QE_GFX_RESOURCES_INDEX_BUFFERS,
                                                QE_GFX_RESOURCES_TEXTURES};
    const uint32_t colour = kColours[page];
    const float titleY = kPageTop - kPageTitleDrop;
    text(context, kLeft, titleY, colour, kTitles[page]);
    const QeGfxResourceList list = kLists[page];
    // Takes the leading entries in the order the statistics hold them, at most eight. Nothing is
    // sorted here, so the titles rely on that order.
    const uint32_t shown = statistics.count(list) < kListedEntries ? statistics.count(list) : kListedEntries;
    char line[512];
    for (uint32_t k = 1; k <= shown; ++k) {
        const QeGfxResourceEntry& entry = statistics.entry(list, k - 1);
        const char* name = nameOf(qeGfxResourceAssetId(entry));
        // Each entry has two lines of text and so moves down by two steps: with the title at 0.3,
        // entry 1 is at 0.24, entry 2 at 0.12 and entry 8 at -0.6.
        const float y = titleY - kLineStep * float(2 * k - 1);
        if (list != QE_GFX_RESOURCES_TEXTURES) {
            qeStringFormat(line, sizeof(line), "%d - Name: %s \n    Size: %d \n", int(k), name, int(entry.bytes));
        } else {
            const TextureShape s = shapeOf(entry);
            switch (entry.kind) {
            case QE_GFX_RESOURCE_2D:
                qeStringFormat(line, sizeof(line),
                               "%d - Name: %s \n    Width: %d, Height: %d, Size :%d bytes, Mipcount:%d, Format:%s", int(k),
                               name, int(s.width), int(s.height), int(entry.bytes), int(s.mipCount), qeRnTextureFormatName(s.format));
                break;
            case QE_GFX_RESOURCE_3D:
                qeStringFormat(line, sizeof(line),
                               "%d - Name: %s \n    Width: %d, Height: %d, Depth:%d, Size :%d bytes, Mipcount:%d, Format:%s",
                               int(k), name, int(s.width), int(s.height), int(s.depth), int(entry.bytes), int(s.mipCount),
                               qeRnTextureFormatName(s.format));
                break;
            case QE_GFX_RESOURCE_1D:
            case QE_GFX_RESOURCE_CUBE:
                qeStringFormat(line, sizeof(line), "%d - Name: %s \n    Width: %d, Size :%d bytes, Mipcount:%d, Format:%s",
                               int(k), name, int(s.width), int(entry.bytes), int(s.mipCount), qeRnTextureFormatName(s.format));
                break;
            default:
                continue; // keeps its number, draws nothing
            }
        }
        text(context, kLeft, y, colour, line);
    }
}

void QeRnVramOverlay::drawBudgetPage(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics)
{
    // Charging goes through every listed resource, so it is done once and the figures are reused
    // on later frames. They change when readBudgets resets the flag or when account is called from
    // elsewhere, as the report does.
    if (!accounted)
        account(statistics);
    // The list still holds the header's bars, which have been drawn already; without this they
    // would go into the second draw as well.
    quads.clear();
    float y = kPageTop - kPageTitleDrop;
    char line[256];
    for (uint32_t b = 0; b < budgets.count(); ++b) {
        const QeRnVramBudget& budget = budgets.at(b);
        qeStringFormat(line, sizeof(line), "Name:%s Budget:%d, Total:%d, VB:%d, IB:%d, Textures:%d", budget.name,
                       int(budget.budget), int(budget.totals.total), int(budget.totals.vertexBuffers),
                       int(budget.totals.indexBuffers), int(budget.totals.textures));
        text(context, kLeft, y, budgetColour(budget.totals.total, budget.budget), line);
        // A budget takes two steps, one for its text and one for its bar: the first has text at
        // 0.3 and its bar at 0.24, and the second's text follows at 0.18.
        y -= kLineStep;
        quads.add(kLeft * aspect, y, kBudgetBarWidth * aspect, kLineStep, kBlue);
        float x = kLeft;
        const uint64_t parts[3] = {budget.totals.vertexBuffers, budget.totals.indexBuffers, budget.totals.textures};
        const uint32_t colours[3] = {kYellow, kRed, kGreen};
        for (uint32_t k = 0; k < 3; ++k) {
            // Measured against this budget and not the whole VRAM: a quarter of the budget spent
            // on textures gives a green segment of 0.125.
            const float width = share(kBudgetBarWidth, parts[k], budget.budget);
            quads.add(x * aspect, y, width * aspect, kLineStep, colours[k]);
            x += width;
        }
        y -= kLineStep;
    }
    quads.draw(context, 2);
}

void QeRnVramOverlay::drawInto(QeDebugDrawContext& context, const QeGfxResourceStatistics& statistics, float backAspect)
{
    // Must be stored before anything is drawn, because the header, the pages and text all read the
    // member.
    aspect = backAspect;
    // The context is shared with other debug drawing, so its state is put back at the end,
    // whatever the calls in between do to it.
    const QeDebugDrawState saved = context.state;
    drawHeader(context, statistics);
    // Pages 0 to 2 are the resource lists. The empty page matches neither test and shows the
    // header alone.
    if (page <= PAGE_TEXTURES)
        drawListPage(context, statistics);
    else if (page == PAGE_BUDGETS)
        drawBudgetPage(context, statistics);
    context.state = saved;
}

void QeRnVramOverlay::draw(QeGfxDX11& device)
{
    const QeGfxResourceStatistics* statistics = device.getResourceStatistics();
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (!shown || statistics == nullptr || context == nullptr)
        return;
    const QeGfxBackBuffer* back = device.getBackBuffer();
    const uint32_t width = back != nullptr ? back->getWidth() : 0;
    const uint32_t height = back != nullptr ? back->getHeight() : 0;
    // Without a back buffer, or with one of height 0, a 16:9 aspect stands in and the division by
    // zero is avoided.
    drawInto(*context, *statistics, height != 0 ? float(width) / float(height) : 1.7777778f);
}

} // namespace qevo
