// The OSD text buffer (process-wide, created empty on first use): lines of debug text printed
// each frame onto a debug text screen, each drawn twice, black shadow then white text.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdarg>
#include <cstdint>

namespace qevo {

class QeDebugTextScreen;
class QeIAllocPool;

class QeDebugOSDText {
public:
    static const uint32_t kCharacters = 8192;
    static const uint32_t kLines = 40;

    static QeDebugOSDText& instance();

    // The screen and the line array; 12 when either cannot be had, 37 when already done.
    QEerrno initialise(QeIAllocPool* pool);
    QEerrno release(); // frees screen and lines; 0
    void newFrame(float realDelta); // the line count goes back to 0; the screen empties when handed over

    // Line n at (-0.05, n * 0.025); at most kLines a frame, the rest are dropped.
    void printLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void printLineV(const char* format, va_list args);
    void printAt(float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void printAtV(float x, float y, const char* format, va_list args);

    QeDebugTextScreen* getScreen() const { return screen; }
    uint32_t getLineCount() const { return lineCount; }

private:
    QeDebugOSDText() = default;
    void drawShadowed(const char* text, float x, float y);

    QeIAllocPool* pool = nullptr;
    QeDebugTextScreen* screen = nullptr;
    uint32_t* lineOffsets = nullptr; // kLines entries: where each line's commands start in the screen
    uint32_t lineCount = 0;
    float lastDelta = 0.0f;
};

// The OSD text buffer's screen: null until the OSD module has initialised the buffer.
QeDebugTextScreen* qeDebugOSDTextScreen();

} // namespace qevo
