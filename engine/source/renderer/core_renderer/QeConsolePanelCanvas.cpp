// The console panel drawn with the blitter and the debug text screen.
#include "renderer/core_renderer/QeConsolePanelCanvas.h"

#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/debug/QeDebugTextScreen.h"

namespace qevo {

void QeConsolePanelCanvas::solidQuad(float x, float y, float quadWidth, float quadHeight, uint32_t colour)
{
    QeBlitQuad quad;
    quad.reset();
    // The console lays out from the top; the blitter's origin is the bottom left.
    quad.setRectangle(x, 1.0f - y - quadHeight, quadWidth, quadHeight);
    const float channels[4] = {float(colour & 0xFFu) / 255.0f, float((colour >> 8) & 0xFFu) / 255.0f,
                               float((colour >> 16) & 0xFFu) / 255.0f, float(colour >> 24) / 255.0f};
    for (float* corner : quad.colours)
        for (int c = 0; c < 4; ++c)
            corner[c] = channels[c];
    blitter.setTexture(nullptr);
    blitter.addQuads(&quad, 1);
}

void QeConsolePanelCanvas::text(int32_t x, int32_t y, const char* line)
{
    // `y` is the line's top row counted from the top; the text screen's pixels count from the
    // bottom to the line's lower edge, as the blitter's do.
    const int32_t fromBottom = int32_t(height) - y - int32_t(textScreen.getCellHeight() + 0.5f);
    if (x >= 0 && y >= 0 && fromBottom >= 0)
        textScreen.printAtPixels(line, uint32_t(x), uint32_t(fromBottom));
}

float QeConsolePanelCanvas::measureText(const char* line)
{
    return textScreen.measureText(line, width, height, 1.0f);
}

} // namespace qevo
