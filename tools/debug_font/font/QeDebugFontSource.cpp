// Debug font source reader and the glyph map it builds.
#include "QeDebugFontSource.h"

#include <cstdio>
#include <cstring>

namespace {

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
    memset(out, 0, sizeof(*out));
    size_t at = 0;
    uint32_t line = 0;
    while (at < size) {
        ++line;
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        size_t p = at;
        const size_t next = end + 1;
        while (p < end && isBlank(text[p]))
            ++p;
        if (p == end || text[p] == '#') {
            at = next;
            continue;
        }
        uint32_t code = 0;
        uint32_t digits = 0;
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
                bits = uint8_t(bits << 1 | (text[p] == '#' ? 1 : 0));
            }
            out->rows[code][r] = bits;
        }
        while (p < end && isBlank(text[p]))
            ++p;
        if (p != end)
            return fail(error, errorSize, line, "text after the seventh row");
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
        const uint32_t left = (code % 16) * 16 + 1;
        const uint32_t top = (code / 16) * 16 + 4;
        for (uint32_t r = 0; r < QE_DEBUG_FONT_ROWS; ++r)
            for (uint32_t c = 0; c < QE_DEBUG_FONT_COLUMNS; ++c)
                if ((glyphs.rows[code][r] >> (QE_DEBUG_FONT_COLUMNS - 1 - c)) & 1)
                    out[(top + r) * 256 + left + c] = 255;
    }
}
