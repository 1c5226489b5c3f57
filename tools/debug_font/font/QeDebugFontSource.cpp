// Debug font source reader and the glyph map it builds.
#include "QeDebugFontSource.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads a text font into seven 5-bit rows per character, then draws those rows in two layouts.
// qeDebugFontParse checks the source line by line and stops at the first error; the two drawing
// functions take the filled glyph set and skip characters not marked present. One produces a plain
// byte map, the other a TGA image with a matching metrics block.
bool fail(char* error, size_t errorSize, uint32_t line, const char* what)
{
    snprintf(error, errorSize, "line %u: %s", line, what);
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

bool qeDebugFontParse(const char* text, size_t size, QeDebugFontGlyphs* out, char* error, size_t errorSize)
{
    // Clears the present flags that the duplicate check relies on. After a failure, the glyphs
    // from the lines before the bad one remain set.
    memset(out, 0, sizeof(*out));
    size_t at = 0;
    uint32_t line = 0;
    while (at < size) {
        ++line;
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        size_t p = at;
        // On a last line without '\n' this lies one past size, which still ends the loop.
        const size_t next = end + 1;
        while (p < end && isBlank(text[p]))
            ++p;
        // '#' means a comment just as the first non-blank character; further along the line it is
        // a lit pixel.
        if (p == end || text[p] == '#') {
            at = next;
            continue;
        }
        uint32_t code = 0;
        uint32_t digits = 0;
        // Stopping at four digits keeps the code from overflowing, and a fourth digit is then an
        // error: "065" is 65, "0065" is refused.
        while (p < end && text[p] >= '0' && text[p] <= '9' && digits < 4) {
            code = code * 10 + uint32_t(text[p] - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits == 4 || code < 32 || code > 126)
            return fail(error, errorSize, line, "expected a character code 32-126");
        if (out->present[code])
            return fail(error, errorSize, line, "character given twice");
        for (uint32_t r = 0; r < QE_DEBUG_FONT_ROWS; ++r) {
            if (p == end || !isBlank(text[p]))
                return fail(error, errorSize, line, "expected seven rows after the code");
            while (p < end && isBlank(text[p]))
                ++p;
            uint8_t bits = 0;
            for (uint32_t c = 0; c < QE_DEBUG_FONT_COLUMNS; ++c, ++p) {
                if (p == end || (text[p] != '#' && text[p] != '.'))
                    return fail(error, errorSize, line, "a row is five '.' or '#'");
                // The first pixel read ends up in bit 4: "#...#" becomes 10001, or 17.
                bits = uint8_t(bits << 1 | (text[p] == '#' ? 1 : 0));
            }
            out->rows[code][r] = bits;
        }
        while (p < end && isBlank(text[p]))
            ++p;
        if (p != end)
            return fail(error, errorSize, line, "text after the seventh row");
        // Set last, so a line that fails midway never marks its character present.
        out->present[code] = true;
        at = next;
    }
    return true;
}

void qeDebugFontGlyphMap(const QeDebugFontGlyphs& glyphs, uint8_t out[256 * 256])
{
    memset(out, 0, 256 * 256);
    for (uint32_t code = 0; code < 128; ++code) {
        if (!glyphs.present[code])
            continue;
        // Code 65 sits in column 1, row 4, so its first pixel is at x 17, y 68.
        const uint32_t left = (code % 16) * 16 + 1;
        const uint32_t top = (code / 16) * 16 + 4;
        for (uint32_t r = 0; r < QE_DEBUG_FONT_ROWS; ++r)
            for (uint32_t c = 0; c < QE_DEBUG_FONT_COLUMNS; ++c)
                if ((glyphs.rows[code][r] >> (QE_DEBUG_FONT_COLUMNS - 1 - c)) & 1)
                    out[(top + r) * 256 + left + c] = 255;
    }
}

namespace {

// High byte first, unlike the TGA header's fields: 127 becomes 00 7F.
void putU16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

void putU32(std::vector<uint8_t>* out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

void putFloat(std::vector<uint8_t>* out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    putU32(out, bits);
}

} // namespace

void qeDebugFontBlitFont(const QeDebugFontGlyphs& glyphs, std::vector<uint8_t>* tga, std::vector<uint8_t>* metrics)
{
    constexpr uint32_t SIDE = 128, CELL_W = 8, CELL_H = 16, GLYPHS = 97;
    tga->assign(QE_BLIT_FONT_TGA_BYTES, 0);
    // Type 2 is uncompressed true colour. Width and height are low byte first, and 0x28 declares 8
    // alpha bits and a top-left origin.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, SIDE, 0, SIDE, 0, 32, 0x28};
    memcpy(tga->data(), header, sizeof(header));
    uint8_t* pixels = tga->data() + sizeof(header);
    auto light = [pixels](uint32_t x, uint32_t y) {
        uint8_t* p = pixels + (y * SIDE + x) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    for (uint32_t g = 0; g < GLYPHS; ++g) {
        const uint32_t left = (g % 16) * CELL_W, top = (g / 16) * CELL_H;
        if (g == 0 || g == 96) {
            // The box spans x 1-6 and y 4-12 of its cell, one pixel beyond the glyph area above,
            // below and to the right.
            for (uint32_t y = 4; y < 13; ++y)
                for (uint32_t x = 1; x < 7; ++x)
                    if (g == 96 || y == 4 || y == 12 || x == 1 || x == 6)
                        light(left + x, top + y);
            continue;
        }
        // Glyph 34 is code 65: its cell starts at (16, 32) and its first pixel is at (17, 37).
        const uint32_t code = g + 31;
        // The cell stays transparent, yet the code still maps to it below, so a missing character
        // shows as a blank and not as the box.
        if (!glyphs.present[code])
            continue;
        for (uint32_t r = 0; r < QE_DEBUG_FONT_ROWS; ++r)
            for (uint32_t c = 0; c < QE_DEBUG_FONT_COLUMNS; ++c)
                if ((glyphs.rows[code][r] >> (QE_DEBUG_FONT_COLUMNS - 1 - c)) & 1)
                    light(left + 1 + c, top + 5 + r);
    }
    metrics->clear();
    putU32(metrics, 5);
    putFloat(metrics, 16.0f);
    putFloat(metrics, 0.0f);
    putFloat(metrics, 0.0f);
    putFloat(metrics, 16.0f);
    putU16(metrics, 127);
    // Code 65 maps to glyph 34; codes below 32 map to glyph 0.
    for (uint32_t c = 0; c <= 127; ++c)
        putU16(metrics, c >= 32 && c <= 126 ? c - 31 : c == 127 ? 96 : 0);
    putU32(metrics, GLYPHS);
    // Each record is eight 16-bit values, 16 bytes. With 282 bytes before them, the 97 records
    // bring the block to 1834 bytes.
    for (uint32_t g = 0; g < GLYPHS; ++g) {
        const uint32_t left = (g % 16) * CELL_W, top = (g / 16) * CELL_H;
        putU16(metrics, left);
        putU16(metrics, top);
        putU16(metrics, left + CELL_W);
        putU16(metrics, top + CELL_H);
        putU16(metrics, 0);      // x offset
        putU16(metrics, CELL_W); // width
        putU16(metrics, CELL_W); // advance
        putU16(metrics, 0);      // read, never used
    }
}
