// The debug console panel's canvas on the frame's overlay: plain quads through the blitter and
// text through the debug text screen, on a back buffer of a known pixel size. Render task only.
#pragma once
#include <cstdint>

#include "tasks/console/QeDebugConsole.h"

namespace qevo {

class QeBlitter;
class QeDebugTextScreen;

class QeConsolePanelCanvas : public QeConsoleCanvas {
public:
    QeConsolePanelCanvas(QeBlitter& blitter, QeDebugTextScreen& text, uint32_t width, uint32_t height)
        : blitter(blitter), textScreen(text), width(width), height(height)
    {
    }
    void solidQuad(float x, float y, float quadWidth, float quadHeight, uint32_t colour) override;
    void text(int32_t x, int32_t y, const char* line) override;
    float measureText(const char* line) override;

private:
    QeBlitter& blitter;
    QeDebugTextScreen& textScreen;
    uint32_t width, height;
};

} // namespace qevo
