/*
 * Keeps two event tables and swaps them each frame: the device's callback fills one while the
 * console commands read the other. Requested views are stored by event number and target, and they
 * stay in force over later frames. When the callback reaches a stored event number, it queues a
 * quad of that target with the blitter. Console handlers are thin wrappers that take their
 * arguments by position and pass them to the display object given at registration.
 */
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

namespace {

const char* const kOptionNames[4] = {"g_debugOption0", "g_debugOption1", "g_debugOption2", "g_debugOption3"};
// On-screen rectangle {left, bottom, right, top} per view mode.
const float kModeRectangles[3][4] = {{0.5f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

void consoleSink(void*, const char* text)
{
    // The text goes through a %s, so a percent sign in an object's name is not read as a format.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::printf("%s", text);
}

// Fallbacks decide what a bare command does: listrt gets -1 for both bounds and lists everything,
// while viewrt and viewrtmode get -1 and are refused.
int32_t intArg(const QeConsoleArgList& args, uint32_t i, int32_t fallback)
{
    return i < args.count ? args.args[i].i : fallback;
}

QEerrno onViewRt(const QeConsoleArgList& args, void* display)
{
    return static_cast<QeRnDebugDisplay*>(display)->viewRenderTarget(intArg(args, 0, -1), intArg(args, 1, 0));
}
QEerrno onListRt(const QeConsoleArgList& args, void* display)
{
    return static_cast<QeRnDebugDisplay*>(display)->printTargetUsage(intArg(args, 0, -1), intArg(args, 1, -1));
}
QEerrno onViewRtMode(const QeConsoleArgList& args, void* display)
{
    return static_cast<QeRnDebugDisplay*>(display)->setViewMode(intArg(args, 0, -1));
}

} // namespace

QeRnDebugDisplay::QeRnDebugDisplay(QeIAllocPool& from, QeGfxDX11& gfx, QeBlitter* quads)
    : pool(from), device(gfx), blitter(quads), sink(&consoleSink)
{
    // Both tables share one allocation, hence the single deallocate. If it fails, the pointer
    // stays null and nothing is recorded or listed.
    void* memory = pool.allocate(2 * sizeof(Table), alignof(Table));
    if (memory != nullptr) {
        tables = static_cast<Table*>(memory);
        memset(static_cast<void*>(tables), 0, 2 * sizeof(Table));
    }
    QeGfxConstantBlockEntry entries[4];
    for (uint32_t i = 0; i < 4; ++i)
        entries[i] = {kOptionNames[i], 1};
    vertexBlock = device.createVSConstantBlock(entries, 4);
    pixelBlock = device.createPSConstantBlock(entries, 4);
    // Done last, so the first callback finds the tables and blocks in place.
    device.setRenderTargetListener(this);
}

QeRnDebugDisplay::~QeRnDebugDisplay()
{
    // Detached first, so no callback can reach the tables once they are released.
    device.setRenderTargetListener(nullptr);
    // The commands hold this object's address and must not outlive it.
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    device.destroy(vertexBlock);
    device.destroy(pixelBlock);
    if (tables != nullptr)
        pool.deallocate(tables);
}

void QeRnDebugDisplay::setOutput(QeRnTextSink newSink, void* user)
{
    sink = newSink;
    sinkUser = user;
}

void QeRnDebugDisplay::print(const char* format, ...)
{
    if (sink == nullptr)
        return;
    // Longer lines are cut to 255 characters by vsnprintf.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    sink(sinkUser, line);
}

void QeRnDebugDisplay::endFrame()
{
    if (tables == nullptr)
        return;
    // The count is saved before the swap, because the table that becomes the recording one is
    // emptied right after it.
    lastCount = tables[recording].count;
    recording ^= 1u;
    tables[recording].count = 0;
    tables[recording].nameUsed = 0;
}

void QeRnDebugDisplay::onRenderTargetSetupClosed(QeGfxObject* const* colour, QeGfxObject* depth)
{
    // The mark covers a single set-up and is cleared here, so it must be set again before each of
    // the viewer's own.
    if (ownDrawing) {
        ownDrawing = false;
        return;
    }
    if (tables == nullptr)
        return;
    Table& t = tables[recording];
    // Taken before the count goes up, so it is the index this set-up gets in the table and the
    // number listrt prints for it.
    const uint32_t event = t.count;
    if (t.count < kMaxEvents && kNameBytes - t.nameUsed >= kNameReserve) {
        Event& e = t.events[t.count++];
        // Colour targets 0 and 2 with depth give 0x10 + 0x01 + 0x04 = 0x15.
        e.bound = depth != nullptr ? 0x10 : 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (colour != nullptr && colour[i] != nullptr)
                e.bound |= uint8_t(1u << i);
        e.nameOffset = 0xFFFF;
        if (currentName != nullptr) {
            // The reserve keeps at least kNameReserve bytes free, so a cut name always fits.
            const size_t length = strnlen(currentName, kNameReserve - 1);
            e.nameOffset = uint16_t(t.nameUsed);
            memcpy(t.names + t.nameUsed, currentName, length);
            t.names[t.nameUsed + length] = '\0';
            t.nameUsed += uint32_t(length) + 1;
        }
    }
    // Views are matched on every frame, so the same event number may show another object once the
    // scene's drawing order changes.
    for (uint32_t v = 0; v < viewCount; ++v) {
        if (views[v].eventId != event)
            continue;
        QeGfxObject* target = views[v].target < 4 ? (colour != nullptr ? colour[views[v].target] : nullptr) : depth;
        const float* r = kModeRectangles[viewMode];
        // The hidden mode has an empty rectangle and is caught here, as is a target that this
        // set-up does not bind.
        if (target == nullptr || blitter == nullptr || r[2] <= r[0] || r[3] <= r[1])
            continue;
        QeBlitQuad quad;
        quad.reset();
        // The table stores edges, while the quad takes a corner and a size: mode 0 becomes x 0.5,
        // y 0, width 0.5, height 1.
        quad.setRectangle(r[0], r[1], r[2] - r[0], r[3] - r[1]);
        if (blitter->setTexture(target) == QE_OK && blitter->addQuads(&quad, 1) == QE_OK)
            ++drawn;
    }
}

QEerrno QeRnDebugDisplay::viewRenderTarget(int32_t eventId, int32_t targetIndex)
{
    if (targetIndex < 0 || targetIndex > 4 || eventId < 0 || uint32_t(eventId) > lastCount) {
        print("Please input valid parameter range\n");
        return qeSetErrno(QE_EINVAL);
    }
    if (viewCount >= kMaxViews)
        return qeSetErrno(QE_ENOMEM);
    views[viewCount++] = View{uint32_t(eventId), uint32_t(targetIndex)};
    return QE_OK;
}

QEerrno QeRnDebugDisplay::printTargetUsage(int32_t from, int32_t to)
{
    if (sink == nullptr || tables == nullptr)
        return QE_OK;
    const int32_t last = int32_t(lastCount) - 1;
    // One negative bound is enough to select the whole range, even if the other is valid.
    if (from < 0 || to < 0) {
        from = 0;
        to = last;
    }
    if (to < from) {
        print("Invalid range. Lower limit is bigger than upper limit\n");
        return qeSetErrno(QE_EINVAL);
    }
    // Clamped after the order check, so a range wholly past the end prints its heading and no
    // events.
    if (to > last)
        to = last;
    print("*** Render target usage [%i,%i] ***\n", from, to);
    // The table not being recorded holds the last complete frame, which lastCount describes.
    const Table& t = tables[recording ^ 1u];
    static const char* const kMarks[5] = {"c0", "c1", "c2", "c3", "d"};
    for (int32_t i = from; i <= to; ++i) {
        const Event& e = t.events[i];
        const char* marks[5];
        // Absent colours are padded to two characters to keep the columns aligned: 0x15 prints c0,
        // a dash, c2, a dash and d.
        for (uint32_t k = 0; k < 5; ++k)
            marks[k] = (e.bound & (1u << k)) != 0 ? kMarks[k] : (k < 4 ? "- " : "-");
        const char* name = e.nameOffset != 0xFFFF ? t.names + e.nameOffset : "";
        print("    [%s%i] %s %s %s %s %s ; Scene:\"%s\"\n", i < 10 ? "0" : "", i, marks[0], marks[1], marks[2], marks[3],
              marks[4], name);
    }
    return QE_OK;
}

QEerrno QeRnDebugDisplay::setViewMode(int32_t mode)
{
    if (mode < 0 || mode > 2) {
        print("Invalid mode id\n");
        return qeSetErrno(QE_EINVAL);
    }
    viewMode = uint32_t(mode);
    return QE_OK;
}

QEerrno QeRnDebugDisplay::registerCommands()
{
    QEerrno err = QeDebugConsole::registerCommand("viewrt", "View a render target: event id, target 0-3 colour, 4 depth",
                                                  "%devent%dtarget", &onViewRt, this);
    // Each registration runs only if the one before succeeded, and the first error is returned.
    if (err == QE_OK)
        err = QeDebugConsole::registerCommand("listrt", "List render target usage: from, to", "%dfrom%dto",
                                              &onListRt, this);
    if (err == QE_OK)
        err = QeDebugConsole::registerCommand("viewrtmode", "Render target view mode 0-2", "%dmode", &onViewRtMode, this);
    // Set whatever the result, so the destructor also removes commands from a partly failed
    // registration.
    commandsRegistered = true;
    return err;
}

void QeRnDebugDisplay::checkShaders(const QeRnMaterialTypeResource& type)
{
    // Stops at the first pass that qualifies. The flag is not lowered again, so one such material
    // type is enough for the display's lifetime.
    for (uint32_t i = 0; i < type.passCount && !debugShaders; ++i) {
        const QeRnMaterialPass& p = type.passes[i];
        debugShaders = (p.vertexShader != nullptr && p.vertexShader->getConstantRegister("g_debugOption0") >= 0) ||
                       (p.pixelShader != nullptr && p.pixelShader->getConstantRegister("g_debugOption0") >= 0);
    }
}

} // namespace qevo
