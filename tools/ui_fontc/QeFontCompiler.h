// The UI fonts' content compiler: glyph pages of signed distance fields, the glyph metadata
// ('UIFM') and the font database ('UIFD') made from a TrueType face through FreeType or from the
// vector shapes of an icon source. Every output is a pure function of its inputs, so a rebuild
// gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

constexpr float FONT_UNITS_PER_EM = 512.0f; // design units of the metadata: kerning fits a signed byte
constexpr int FONT_PAGE_SIDE = 512;         // glyph page texels a side
constexpr int FONT_EM_TEXELS = 40;          // texels of one em on a page
constexpr int FONT_SPREAD_TEXELS = 4;       // distance the field covers either side of an edge
constexpr int FONT_MAX_PAGES = 10;          // a font addresses at most ten "batch_" effects
constexpr uint32_t FONT_RECORD_BYTES = 48;

// One glyph as the compiler lays it out; metrics in design units, the picture in page texels.
struct FontGlyph {
    uint16_t unit = 0;
    int16_t xOffset = 0, yOffset = 0; // the picture's top left from the pen, y up
    int16_t advance = 0;
    uint16_t page = 0;
    int pageX = 0, pageY = 0, width = 0, height = 0; // 0 x 0: nothing to draw
    std::vector<uint8_t> field;                      // width x height distances, 128 on the edge
};

struct CompiledFont {
    std::string name;
    float ascender = 0, descender = 0;
    uint16_t defaultUnit = '?';
    std::vector<FontGlyph> glyphs; // by unit, ascending
    std::vector<uint16_t> kernClass; // per glyph, 0xFFFF none
    uint32_t kernClassCount = 0;
    std::vector<int8_t> kernMatrix; // K x K
    std::vector<std::vector<uint8_t>> pages; // FONT_PAGE_SIDE^2 fields each
};

// The characters the project's text uses: Latin-1, Latin Extended-A, Cyrillic and punctuation.
std::vector<uint16_t> fontCharacterSet();

// False with *error set when the face cannot be read.
bool compileTrueTypeFont(const std::string& name, const std::string& ttfPath, CompiledFont* out, std::string* error);
// The icon source: <icons name ascender descender default><glyph code advance><polygon points/>
// <circle cx cy r/></glyph></icons>, design units of FONT_UNITS_PER_EM, y up from the baseline.
bool compileIconFont(const std::string& xmlText, CompiledFont* out, std::string* error);

std::vector<uint8_t> writeFontMetadata(const CompiledFont& font);
std::vector<uint8_t> writeFontDatabase(const CompiledFont& font);
std::vector<uint8_t> writeGlyphPageTga(const std::vector<uint8_t>& page);

// FreeType's advance and kerning of a pair in the metadata's design units (rounded), for --dump.
bool trueTypePairMetrics(const std::string& ttfPath, uint16_t a, uint16_t b, int* advanceA, int* advanceB,
                         int* kerning, std::string* error);

} // namespace qetool
