// OSD text buffer.
#include "engine/systems/debug/QeDebugOSDText.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/debug/QeDebugTextScreen.h"

#include <cstdio>

namespace qevo {

QeDebugOSDText& QeDebugOSDText::instance()
{
    static QeDebugOSDText text;
    return text;
}

QeDebugTextScreen* qeDebugOSDTextScreen()
{
    return QeDebugOSDText::instance().getScreen();
}

// A second call returns QE_EALREADY and leaves the running buffer as it is. After a failure or a
// release the screen is null again, so another initialise can start over.
QEerrno QeDebugOSDText::initialise(QeIAllocPool* newPool)
{
    if (screen != nullptr)
        return QE_EALREADY;
    if (newPool == nullptr)
        return qeSetErrno(QE_EINVAL);
    // It only collects text; the core renderer's screen draws it once it is handed over.
    screen = QeDebugTextScreen::create(*newPool, nullptr, kCharacters);
    // Both allocations are made before either is checked, so the one failure branch handles a miss
    // in either and leaves both fields null.
    lineOffsets = static_cast<uint32_t*>(newPool->allocate(kLines * sizeof(uint32_t), alignof(uint32_t)));
    if (screen == nullptr || lineOffsets == nullptr) {
        QeDebugTextScreen::destroy(screen);
        newPool->deallocate(lineOffsets);
        screen = nullptr;
        lineOffsets = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    // Set only once both allocations have succeeded: release takes a non-null pool as the sign
    // that there is something to free.
    pool = newPool;
    lineCount = 0;
    return QE_OK;
}

QEerrno QeDebugOSDText::release()
{
    if (pool != nullptr) {
        QeDebugTextScreen::destroy(screen);
        pool->deallocate(lineOffsets);
    }
    screen = nullptr;
    lineOffsets = nullptr;
    pool = nullptr;
    lineCount = 0;
    return QE_OK;
}

void QeDebugOSDText::newFrame(float realDelta)
{
    lastDelta = realDelta;
    lineCount = 0;
}

void QeDebugOSDText::drawShadowed(const char* text, float x, float y)
{
    const QeDebugTextStyle shadow = {1.0f, 0xFF000000u, 0};
    const QeDebugTextStyle white = {1.0f, 0xFFFFFFFFu, 0};
    // The offset is 1/1024 in x and 1/576 in y. The shadow is recorded first so that the white
    // text lands over it.
    screen->drawText(text, x + 1.0f / 1024.0f, y - 0.0017361111f, &shadow);
    screen->drawText(text, x, y, &white);
}

void QeDebugOSDText::printLineV(const char* format, va_list args)
{
    // The first test makes printing do nothing before initialise and after release; the second
    // keeps the write below inside the kLines entries of lineOffsets.
    if (screen == nullptr || lineCount == kLines)
        return;
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    lineOffsets[lineCount] = screen->getUsed();
    drawShadowed(text, -0.05f, float(lineCount) * 0.025f);
    ++lineCount;
}

void QeDebugOSDText::printLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printLineV(format, args);
    va_end(args);
}

// Text placed this way takes no line number and records no offset, so it neither moves the next
// printLine nor counts towards kLines.
void QeDebugOSDText::printAtV(float x, float y, const char* format, va_list args)
{
    if (screen == nullptr)
        return;
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    drawShadowed(text, x, y);
}

void QeDebugOSDText::printAt(float x, float y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printAtV(x, y, format, args);
    va_end(args);
}

} // namespace qevo
