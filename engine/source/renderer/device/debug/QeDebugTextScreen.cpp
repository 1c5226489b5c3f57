// Debug text screen: the font from its embedded image and metrics, layout and measuring.
#include "renderer/device/debug/QeDebugTextScreen.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "renderer/device/blitter/QeBlitShaders.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/blitter/QeTgaTexture.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

namespace {

// Loads a bitmap font from embedded metrics and an embedded image, and turns queued text commands
// into textured quads for a blitter. create allocates the object and calls initialise, which
// checks and unpacks the metrics; render then walks the command buffer, keeps the latest style,
// places each string and passes it to drawOne. measureText and drawOne advance by the same rule,
// so alignment agrees with what is drawn. Positions are fractions of the screen with y upwards,
// and glyph sizes are in pixels until scaled by the target's size.
constexpr uint32_t METRICS_VERSION = 5;
// Seven 16-bit fields are read from a record; its last two bytes are not used.
constexpr uint32_t GLYPH_BYTES = 16;
constexpr uint32_t TABLE_OFFSET = 22; // version, cell height, two unused floats, line height, count

// Builds the value byte by byte, so it works on any alignment and byte order of the machine. The
// metrics are stored high byte first.
uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Copies the bits rather than casting the pointer, which would break the aliasing rules.
float beFloat(const uint8_t* p)
{
    const uint32_t bits = be32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Each corner's colour from a packed colour, red in the lowest byte.
void setQuadColour(QeBlitQuad* quad, uint32_t packed)
{
    for (auto& c : quad->colours)
        for (uint32_t k = 0; k < 4; ++k)
            c[k] = float(packed >> (8 * k) & 0xFF) / 255.0f;
}

// Moves a screen fraction to the centre of the pixel it falls in. On 1000 pixels, 0.1234 is pixel
// 123 and becomes 123.5 / 1000 = 0.1235.
float snapToPixelCentre(float value, float pixels)
{
    return (floorf(value * pixels) + 0.5f) / pixels;
}

} // namespace

// What drawOne needs for a string, set up once per render; size and the quad's colours follow the
// style commands in between.
struct QeDebugTextScreen::Layout {
    QeBlitter* blitter;
    QeBlitQuad quad;
    float size;       // the state's size factor
    float uScale, vScale, uOffset, vOffset;
    float xScale, yScale; // one pixel in normalised screen units
};

// Returns a ready screen or null. Any failure is reported as out of memory, including metrics that
// were refused. A null device is accepted: the metrics load and no font texture is made.
QeDebugTextScreen* QeDebugTextScreen::create(QeIAllocPool& pool, QeGfxDX11* device, uint32_t bufferSize)
{
    void* memory = pool.allocate(sizeof(QeDebugTextScreen), alignof(QeDebugTextScreen));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeDebugTextScreen* screen = new (memory) QeDebugTextScreen(pool, bufferSize);
    if (screen->getCreateError() != QE_OK || screen->initialise(device) != QE_OK) {
        // The constructor has set all the pointers to null, so a screen that is only partly set up
        // can be destroyed in the usual way.
        destroy(screen);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return screen;
}

void QeDebugTextScreen::destroy(QeDebugTextScreen* screen)
{
    if (screen == nullptr)
        return;
    // Taken before the destructor runs, because the field may not be read after it.
    QeIAllocPool* owner = screen->pool;
    screen->~QeDebugTextScreen();
    owner->deallocate(screen);
}

QeDebugTextScreen::QeDebugTextScreen(QeIAllocPool& allocator, uint32_t bufferSize)
    : QeTextCommandBuffer(allocator, bufferSize), pool(&allocator), device(nullptr), fontTexture(nullptr),
      ownsFont(false), titleSafe(true), cellHeight(0.0f), lineHeight(0.0f), characters(nullptr), characterCount(0),
      glyphs(nullptr), glyphCount(0)
{
}

QeDebugTextScreen::~QeDebugTextScreen()
{
    release();
}

// Can be called again, as it releases the earlier font first. A font image that fails to load is
// not an error here; the metrics stay usable for measuring.
QEerrno QeDebugTextScreen::initialise(QeGfxDX11* gfx)
{
    release();
    // The metrics block is built with the engine, but its counts are still checked against its size.
    const uint8_t* m = qeBlitFontMetrics;
    const uint32_t size = sizeof(qeBlitFontMetrics);
    const uint32_t count = be16(m + 20);
    // The table has an entry for codes 0 to count inclusive, hence the + 1. With a count of 255 it
    // takes 512 bytes, so the glyph count is at 22 + 512 = 534 and the records start at 538.
    const uint32_t glyphCountOffset = TABLE_OFFSET + (count + 1) * 2;
    const uint32_t glyphTotal = glyphCountOffset + 4 <= size ? be32(m + glyphCountOffset) : 0;
    // The order matters: the offset is tested before the subtraction, which would wrap if the
    // offset were past the end. Dividing the space left, rather than multiplying glyphTotal, keeps
    // a huge total from overflowing.
    if (be32(m) != METRICS_VERSION || glyphCountOffset + 4 > size || glyphTotal == 0 ||
        glyphTotal > (size - glyphCountOffset - 4) / GLYPH_BYTES) {
        qeTrace("[QeDebugTextScreen] font metrics refused\n");
        return qeSetErrno(QE_EINVAL);
    }
    characters = static_cast<uint16_t*>(pool->allocate((count + 1) * 2, 2));
    glyphs = static_cast<QeTextGlyph*>(pool->allocate(glyphTotal * uint32_t(sizeof(QeTextGlyph)), alignof(QeTextGlyph)));
    if (characters == nullptr || glyphs == nullptr) {
        // Frees whichever of the two allocations succeeded.
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    for (uint32_t c = 0; c <= count; ++c)
        characters[c] = be16(m + TABLE_OFFSET + c * 2);
    for (uint32_t g = 0; g < glyphTotal; ++g) {
        const uint8_t* r = m + glyphCountOffset + 4 + g * GLYPH_BYTES;
        glyphs[g] = {be16(r), be16(r + 2), be16(r + 4), be16(r + 6), int16_t(be16(r + 8)), int16_t(be16(r + 10)),
                     int16_t(be16(r + 12))};
    }
    // Set after both tables are filled, so the counts never describe tables that do not exist.
    characterCount = count;
    glyphCount = glyphTotal;
    cellHeight = beFloat(m + 4);
    lineHeight = beFloat(m + 16);
    titleSafe = true;
    device = gfx;
    if (device != nullptr) {
        QeMemoryReadStream image(qeBlitFontTga, sizeof(qeBlitFontTga));
        fontTexture = qeLoadTgaTexture(*device, image, *pool, false);
        ownsFont = fontTexture != nullptr;
    }
    return QE_OK;
}

void QeDebugTextScreen::release()
{
    // The texture has to go while the device pointer is still held; both are cleared just below.
    if (ownsFont && device != nullptr)
        device->destroy(fontTexture);
    fontTexture = nullptr;
    ownsFont = false;
    device = nullptr;
    pool->deallocate(characters);
    pool->deallocate(glyphs);
    characters = nullptr;
    glyphs = nullptr;
    characterCount = 0;
    glyphCount = 0;
}

// Maps a character code to a glyph index, falling back to glyph 0 for a code past the table or an
// index past the glyphs. Callers must first make sure glyphCount is not zero, since without a font
// there is no glyph 0.
uint32_t QeDebugTextScreen::glyphFor(uint8_t code) const
{
    const uint32_t glyph = code <= characterCount ? characters[code] : 0;
    return glyph < glyphCount ? glyph : 0;
}

// Returns the widest line as a fraction of the screen's width; the height plays no part. On 1000
// pixels at size 2, two glyphs whose offset plus advance are 10 and 12 give 44 / 1000 = 0.044.
// Null text, zero width or no font gives 0.
float QeDebugTextScreen::measureText(const char* text, uint32_t width, uint32_t, float size) const
{
    if (text == nullptr || width == 0 || glyphCount == 0)
        return 0.0f;
    float widest = 0.0f, line = 0.0f;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text);; ++c) {
        // The terminator is handled like a line break, so the last line is compared too.
        if (*c == 0 || *c == '\n') {
            widest = line > widest ? line : widest;
            line = 0.0f;
            if (*c == 0)
                return widest;
            continue;
        }
        const QeTextGlyph& g = glyphs[glyphFor(*c)];
        line += float(g.xOffset + g.advance) * size / float(width);
    }
}

// Draws one string with its first line's cell resting on y. A line break returns to the starting x
// and goes down one line height. The string must not be null and a font must be loaded.
void QeDebugTextScreen::drawOne(Layout& l, const char* text, float x, float y) const
{
    const float sx = l.xScale * l.size, sy = l.yScale * l.size;
    float penX = x, penY = y;
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c != 0; ++c) {
        if (*c == '\n') {
            penX = x;
            penY -= lineHeight * sy;
            continue;
        }
        const QeTextGlyph& g = glyphs[glyphFor(*c)];
        // The offset is signed, so a glyph may start left of the pen. The advance below is added
        // to this shifted edge, as in measureText.
        const float left = penX + float(g.xOffset) * sx;
        const float right = left + float(g.width) * sx;
        const float top = penY + cellHeight * sy;
        l.quad.setRectangle(left, penY, right - left, top - penY);
        const float u0 = float(g.left) * l.uScale + l.uOffset, u1 = float(g.right) * l.uScale + l.uOffset;
        // The image's v runs the other way from the glyph table, so it is flipped. The coordinates
        // are listed bottom left, bottom right, top right, top left.
        const float vBottom = 1.0f - (float(g.bottom) * l.vScale + l.vOffset);
        const float vTop = 1.0f - (float(g.top) * l.vScale + l.vOffset);
        const float uvs[4][2] = {{u0, vBottom}, {u1, vBottom}, {u1, vTop}, {u0, vTop}};
        memcpy(l.quad.uvs, uvs, sizeof(uvs));
        l.blitter->addQuads(&l.quad, 1); // a full blitter refuses; the error is the call's result
        penX = left + float(g.advance) * sx;
    }
}

// Draws the queued commands and empties the queue, returning the error collected on the way. The
// lock is held from reading the length to the rewind, so text added by another thread under it
// cannot be lost between the two.
QEerrno QeDebugTextScreen::render(QeBlitter& blitter)
{
    QeErrnoScope scope;
    lock.lock();
    const uint32_t used = stream.tell();
    QeGfxBackBuffer* target = device != nullptr ? device->getBackBuffer() : nullptr;
    if (used != 0 && target != nullptr && glyphCount != 0 && target->getWidth() != 0 && target->getHeight() != 0) {
        stream.writeByte(QE_TEXT_END); // the buffer always keeps this byte free
        blitter.setTexture(fontTexture);
        const float width = float(target->getWidth()), height = float(target->getHeight());
        Layout l;
        l.blitter = &blitter;
        const float texW = fontTexture != nullptr ? float(fontTexture->getDesc().width) : 1.0f;
        const float texH = fontTexture != nullptr ? float(fontTexture->getDesc().height) : 1.0f;
        l.uScale = 1.0f / texW;
        l.vScale = 1.0f / texH;
        // Half a texel with the half-pixel snap below puts each texel's centre on a pixel centre.
        l.uOffset = fontTexture != nullptr ? 0.5f / texW : 0.0f;
        l.vOffset = fontTexture != nullptr ? 0.5f / texH : 0.0f;
        l.xScale = 1.0f / width;
        l.yScale = 1.0f / height;
        l.quad.reset();
        // Each call starts from scale 1, white and alignment 0; a style set in one frame does not
        // reach the next.
        QeDebugTextStyle state = {1.0f, 0xFFFFFFFFu, 0};
        QeTextCommand command;
        // The limit is used + 1 so that the end code just written is within it.
        for (uint32_t at = 0; qeReadTextCommand(getData(), used + 1, &at, &command) && command.code != QE_TEXT_END;) {
            l.size = state.scale;
            if (command.code == QE_TEXT_STATE) {
                state = command.state;
                setQuadColour(&l.quad, state.colour);
            } else if (command.code == QE_TEXT_PIXELS) {
                // Pixel commands address the centre of their pixel directly, and neither alignment
                // nor the title-safe area applies to them.
                drawOne(l, command.text, (float(command.pixelX) + 0.5f) / width, (float(command.pixelY) + 0.5f) / height);
            } else {
                float x = command.x, y = command.y;
                // Alignment 1 treats x as the right edge, and 2 centres the text and ignores x.
                // For a measured width of 0.2, x = 0.9 becomes 0.7 in the first case and 0.4 in
                // the second. The widest line decides, and the other lines start at the same left
                // edge.
                if (state.alignment == 1)
                    x -= measureText(command.text, target->getWidth(), target->getHeight(), state.scale);
                else if (state.alignment == 2)
                    x = (1.0f - measureText(command.text, target->getWidth(), target->getHeight(), state.scale)) / 2.0f;
                if (command.code == QE_TEXT_TITLE_SAFE && titleSafe) {
                    // The area is 85% of the screen, centred; the first line hangs below y.
                    x = x * 0.85f + 0.075f;
                    y = y * 0.85f + 0.075f - lineHeight * l.yScale * state.scale;
                }
                drawOne(l, command.text, snapToPixelCentre(x, width), snapToPixelCentre(y, height));
            }
        }
    }
    // Runs even when nothing could be drawn, so text queued without a target is dropped instead of
    // piling up.
    rewind();
    lock.unlock();
    return scope.code;
}

} // namespace qevo
