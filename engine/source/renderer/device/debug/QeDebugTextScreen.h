// Debug text screen: a text command buffer that, once a frame on the render task, lays its texts
// out with the embedded bitmap font and hands the blitter one textured quad per character, then
// starts empty again. Prints come from any thread (the buffer's lock); measureText reads only the
// font tables, which do not change after initialise.
#pragma once
#include "renderer/device/debug/QeTextCommandBuffer.h"

#include <cstdint>

namespace qevo {

class QeBlitter;
class QeGfxDX11;
class QeGfxTexture2D;
class QeIAllocPool;

// A glyph of the font: its texel rectangle (top-down) and pixel metrics.
struct QeTextGlyph {
    uint16_t left, top, right, bottom;
    int16_t xOffset, width, advance;
};

class QeDebugTextScreen : public QeTextCommandBuffer {
public:
    // A screen in `pool` with a command buffer of `bufferSize` bytes, initialised; null (12
    // recorded) when the pool refuses the screen or its buffer. Without a device it only collects
    // text (to hand to a screen that draws) and has no font texture.
    static QeDebugTextScreen* create(QeIAllocPool& pool, QeGfxDX11* device, uint32_t bufferSize);
    static void destroy(QeDebugTextScreen* screen);

    QeDebugTextScreen(QeIAllocPool& allocator, uint32_t bufferSize);
    ~QeDebugTextScreen() override;

    // Reads the font's metrics block and, with a device, loads its texture (format 0x1001); the
    // title-safe area on. 12 when the tables cannot be allocated; without a texture the glyphs
    // draw untextured.
    QEerrno initialise(QeGfxDX11* device);
    void release(); // the font texture and tables; the screen then draws nothing

    // Width of the text's widest line in normalised screen units at `size` on a back buffer of
    // the given pixel size (lines split at line feeds).
    float measureText(const char* text, uint32_t backBufferWidth, uint32_t backBufferHeight, float size) const;

    // Turns this frame's commands into quads on `blitter` and empties the buffer. Render task
    // only. Returns the code last recorded during the call (12 when the blitter was full).
    QEerrno render(QeBlitter& blitter);

    void setTitleSafe(bool on) { titleSafe = on; }
    const QeGfxTexture2D* getFontTexture() const { return fontTexture; }
    float getCellHeight() const { return cellHeight; }
    float getLineHeight() const { return lineHeight; }
    uint32_t getGlyphCount() const { return glyphCount; }

private:
    struct Layout;
    uint32_t glyphFor(uint8_t code) const;
    void drawOne(Layout& layout, const char* text, float x, float y) const;

    QeIAllocPool* pool;
    QeGfxDX11* device;            // not owned; null: nothing is drawn
    QeGfxTexture2D* fontTexture;  // null: untextured glyphs
    bool ownsFont;
    bool titleSafe;
    float cellHeight, lineHeight; // pixels
    uint16_t* characters;         // characterCount + 1 entries: code -> glyph
    uint32_t characterCount;
    QeTextGlyph* glyphs;
    uint32_t glyphCount;
};

} // namespace qevo
