// Text styles: named text formats held by the font manager, read from 'UITS' text-style documents
// or taken from the three built-in styles. Resolving a name never fails: unknown names fall back
// to the document's "default", else the built-in "testdefault".
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeUIFontManager;

enum QeUITextAlign : int32_t { QE_UI_ALIGN_LEFT = 0, QE_UI_ALIGN_CENTRE = 1, QE_UI_ALIGN_RIGHT = 2, QE_UI_ALIGN_FULL = 3,
                               QE_UI_ALIGN_TOP = 4, QE_UI_ALIGN_BOTTOM = 5 };
enum QeUITextWrapping : int32_t { QE_UI_WRAP_NONE = 0, QE_UI_WRAP_CLAMP_WIDTH = 1, QE_UI_WRAP_CLAMP_UNIFORM = 2,
                                  QE_UI_WRAP_WORDWRAP = 3, QE_UI_WRAP_TRUNCATE = 4 };

// Languages whose text needs fonts of their own (the locale module's language index).
enum QeUIFontLanguage : int32_t { QE_UI_LANGUAGE_JAPANESE = 6, QE_UI_LANGUAGE_RUSSIAN = 7, QE_UI_LANGUAGE_POLISH = 8 };

// Colours are 32-bit with red in the lowest byte (R, G, B, A in memory).
struct QeUITextStyle {
    char name[32] = "default";
    char fontName[32] = "avant_garde_2d";
    int32_t fontType = 1; // 0 texture, 1 mesh
    int32_t textCase = 0; // 0 mixed, 1 upper, 2 lower
    int32_t halign = QE_UI_ALIGN_LEFT;
    int32_t valign = QE_UI_ALIGN_TOP;
    float glyphVOffset = 0;
    int32_t wrapping = QE_UI_WRAP_WORDWRAP;
    float lineIndent = 0;
    uint8_t inheritLineHeight = 0;
    float tracking = 0, leading = 0;
    float height = 0.3f, depth = 0.3f, textScale = 1.0f;
    uint32_t fontColour = 0xFFFFFFFFu, outerColour = 0xFFFFFFFFu, lowColour = 0xFFFFFFFFu, highColour = 0xFFFFFFFFu;
    uint32_t dropShadowColour = 0;
    float dropShadowOffset[4] = {0, 0, 0, 0};
    float boldness = 0, outlineBoldness = 0, softness = 0, outlineSoftness = 0;
    uint8_t osdDistort = 0;
};

// The font a style's font becomes for a language: Japanese takes "Japanese_std_2d" for all but
// "icons"; Russian and Polish "Russian_2d" / "Polish_2d" for all but "icons" and "grobold_osd_2d".
const char* qeUILanguageFont(const char* font, int32_t language);

// Applies one document parameter (key, value) to the style; unknown keys and unknown enumeration
// texts change nothing. Drop-shadow x and y are collected into *shadowX / *shadowY.
void qeUIApplyTextStyleParam(QeUITextStyle& style, const char* key, const char* value, int32_t language, float* shadowX,
                             float* shadowY);

// Reads a 'UITS' document (root "children": {"name", "params": [{"name", "value"}]}) into the
// manager's styles: 0 when the whole tree was read, 1 when a node is missing or malformed (styles
// read before it stay), 5 when the bytes are no document.
QEerrno qeUIReadTextStyleDocument(const void* data, uint32_t size, QeUIFontManager& manager, int32_t language);

// The three built-in styles ("testdefault", "style2", "style3"), written back to their values.
void qeUIResetBuiltInTextStyles();
const QeUITextStyle* qeUIBuiltInTextStyle(uint32_t index); // null past the last

// The manager's style, else a built-in one, else "default" from a document, else "testdefault".
const QeUITextStyle* qeUIResolveTextStyle(const QeUIFontManager& manager, const char* name);

} // namespace qevo
