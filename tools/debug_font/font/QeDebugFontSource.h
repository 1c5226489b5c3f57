// The debug font's source: one printable character a line, its decimal code, then seven rows of
// five pixels ('#' lit, '.' clear), top row first; '#' starts a comment line. Glyphs are kept as
// 7 x 5 bit rows so each font form (the debug-draw glyph map, the blitter's font) places them
// itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t QE_DEBUG_FONT_ROWS = 7;
constexpr uint32_t QE_DEBUG_FONT_COLUMNS = 5;

struct QeDebugFontGlyphs {
    bool present[128];
    uint8_t rows[128][QE_DEBUG_FONT_ROWS]; // bit 4 is the leftmost pixel
};

// Parses the source text; false with a message (naming the line) in `error` when a line is not a
// code in 32-126 followed by seven rows of five '.' or '#', or a code repeats.
bool qeDebugFontParse(const char* text, size_t size, QeDebugFontGlyphs* out, char* error, size_t errorSize);

// The 256 x 256 8-bit glyph map: character c in the 16 x 16 cell at column c mod 16, row c div 16,
// top row first; lit pixels 255, the glyph's top-left pixel at (1, 4) inside its cell.
void qeDebugFontGlyphMap(const QeDebugFontGlyphs& glyphs, uint8_t out[256 * 256]);

// The blitter's font: a 128 x 128 32-bit TGA (18-byte header, top row first, white texels whose
// alpha is the glyph) of 8 x 16 cells, glyph g in column g mod 16, row g div 16; and the metrics
// block, big-endian: version 5, cell height 16, two zero floats, line height 16, 127 characters
// with 128 table entries, 97 glyph records. Glyph 0 is a hollow box for codes without a glyph,
// glyphs 1-95 are codes 32-126 and glyph 96 (a full cell) is code 127.
constexpr uint32_t QE_BLIT_FONT_TGA_BYTES = 18 + 128 * 128 * 4;
constexpr uint32_t QE_BLIT_FONT_METRICS_BYTES = 1834;
void qeDebugFontBlitFont(const QeDebugFontGlyphs& glyphs, std::vector<uint8_t>* tga, std::vector<uint8_t>* metrics);
