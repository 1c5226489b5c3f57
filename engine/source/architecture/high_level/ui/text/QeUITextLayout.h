// Text layout: a UTF-16 text, a style with an optional override and a box become tokens, style
// runs (the text format in force from each style or colour change on) and lines (positioned rows
// of word runs), with the in-text markup applied, lines broken, squeezed, truncated, aligned and
// justified, or one ticker line scrolled. Products point into the text and stay valid while it
// does; every layout replaces them.
#pragma once
#include "QeUITextStyle.h"
#include "QeUITextTokens.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <vector>

namespace qevo {

class QeUIFont;
class QeUIFontManager;

// An element's own values for style fields: a slot counts only while its bit is set.
struct QeUITextStyleOverride {
    enum Bit : uint32_t {
        textScaleSet = 0x1, caseSet = 0x2, halignSet = 0x4, valignSet = 0x8, wrappingSet = 0x10, heightSet = 0x20,
        depthSet = 0x40, trackingSet = 0x80, leadingSet = 0x100, lineIndentSet = 0x200, fontColourSet = 0x400,
        outerColourSet = 0x800, lowColourSet = 0x1000, highColourSet = 0x2000, dropShadowColourSet = 0x4000,
        dropShadowOffsetSet = 0x8000, boldnessSet = 0x10000, outlineBoldnessSet = 0x20000, softnessSet = 0x40000,
        outlineSoftnessSet = 0x80000, inheritLineHeightSet = 0x100000,
    };
    uint32_t flags = 0;
    int32_t textCase = 0, halign = 0, valign = 0, wrapping = 0;
    float lineIndent = 0;
    uint8_t inheritLineHeight = 0;
    float height = 0, depth = 0, tracking = 0, leading = 0, textScale = 0;
    uint32_t fontColour = 0xFFFFFFFFu, outerColour = 0xFFFFFFFFu, lowColour = 0xFFFFFFFFu, highColour = 0xFFFFFFFFu;
    uint32_t dropShadowColour = 0;
    float dropShadowOffset[4] = {0, 0, 0, 0};
    float boldness = 0, outlineBoldness = 0, softness = 0, outlineSoftness = 0;
};

// The style with the override's set slots in place of its fields (the override may be null).
QeUITextStyle qeUIEffectiveStyle(const QeUITextStyle& style, const QeUITextStyleOverride* override);

// The text format of a stretch of text, gathered once per style or colour change.
struct QeUITextRunFormat {
    float height = 0, depth = 0, glyphOffset = 0; // element units, text scale applied
    uint32_t fontColour = 0, outerColour = 0, lowColour = 0, highColour = 0, dropShadowColour = 0;
    float dropShadowOffset[4] = {0, 0, 0, 0};
    float boldness = 0, outlineBoldness = 0, softness = 0, outlineSoftness = 0;
    char fontName[32] = {};
    const QeUIFont* font = nullptr; // not owned; never null in a layout's style runs
    float tracking = 0;             // fraction of the height after every character
    int32_t textCase = 0;
};
// From an effective style (qeUIEffectiveStyle) and its resolved font.
void qeUIBuildRunFormat(const QeUITextStyle& effective, const QeUIFont* font, QeUITextRunFormat* out);

struct QeUITextRun {
    float x = 0;     // from the line position, before the line's scale
    float width = 0;
    const char16_t* begin = nullptr; // the word's units
    const char16_t* end = nullptr;
    uint16_t styleRun = 0;           // index into the style runs
    bool glued = false;              // the word had a join flag
};

struct QeUITextLine {
    QeVector4 position{0, 0, 0, 0};
    QeVector4 scale{1, 1, 1, 0};     // below 1 where the line was squeezed into the box
    float width = 0;                 // before scaling, without trailing tracking
    uint8_t softBreak = 0;           // ended by word wrapping
    int16_t truncatedRun = -1;       // the run holding the ellipsis
    int16_t fittedCount = -1;        // its units drawn before the ellipsis
    float ellipsisX = 0;             // where the ellipsis starts, from the run's x
    std::vector<QeUITextRun> runs;
};

// The text element's flags the layout reads and writes.
enum QeUITextFlag : uint8_t { QE_UI_TEXT_LAID_OUT = 1, QE_UI_TEXT_DOCUMENT = 2, QE_UI_TEXT_VERBATIM = 4,
                              QE_UI_TEXT_GROW_LINE_HEIGHT = 8, QE_UI_TEXT_SCROLLING = 16 };

struct QeUITextLayoutInput {
    const char16_t* text = nullptr; // NUL-terminated
    const QeUITextStyle* style = nullptr;
    const QeUITextStyleOverride* override = nullptr;
    const QeUIFontManager* fonts = nullptr;
    float boxWidth = 0;  // 0 or less: unbounded, no wrapping or horizontal alignment
    float boxHeight = 0; // 0 or less: no vertical alignment
    float scrollSpeed = 0;
};

class QeUITextLayout {
public:
    static constexpr float kTickerStep = 0.012f;  // ticker movement per layout pass per unit of speed
    static constexpr uint32_t kMaxTickerTokens = 4096; // a ticker line holds at most this many tokens

    // Rebuilds the products. *flags holds the element's QeUITextFlag bits (a style tag that
    // inherits the line height clears growLineHeight for good); *scrollOffset is the ticker's
    // position. False, with nothing changed, when the style's font is not loaded.
    bool layout(const QeUITextLayoutInput& in, uint8_t* flags, float* scrollOffset);
    void clear();

    std::vector<QeUITextToken> tokens;
    std::vector<QeUITextRunFormat> styleRuns;
    std::vector<QeUITextLine> lines;
    QeVector4 extentsMin{0, 0, 0, 0}; // of the last layout: the laid-out text, or the box with `document`
    QeVector4 extentsMax{0, 0, 0, 0};
};

// The font of a style's font name (cut to 31 characters) when its metadata is loaded, else null.
const QeUIFont* qeUIResolveTextFont(const QeUIFontManager& fonts, const char* name);

} // namespace qevo
