// Style documents are read parameter by parameter through one key table; the language font
// substitution happens here, at reading, so a later language change leaves read styles alone.
#include "QeUITextStyle.h"

#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qevo {
namespace {

// Turns style documents into styles created by the font manager, and answers name lookups from
// those styles or from three built-in ones. The reader walks the document tree and passes each key
// and value as text to the parameter function, which parses it and writes one field. Drop-shadow
// offsets take a detour through two locals of the reader, which are stored once a style's
// parameters are done. The built-in styles share one static array that is filled on the first
// request, so their pointers stay valid while a reset rewrites the contents in place.
struct NamedCode {
    const char* name;
    int32_t code;
};
constexpr NamedCode CASES[] = {{"upper", 1}, {"lower", 2}, {"mixed", 0}};
constexpr NamedCode FONT_TYPES[] = {{"texture", 0}, {"mesh", 1}};
constexpr NamedCode ALIGNS[] = {{"left", QE_UI_ALIGN_LEFT},  {"right", QE_UI_ALIGN_RIGHT}, {"centre", QE_UI_ALIGN_CENTRE},
                                {"full", QE_UI_ALIGN_FULL},  {"top", QE_UI_ALIGN_TOP},     {"bottom", QE_UI_ALIGN_BOTTOM}};
constexpr NamedCode WRAPPINGS[] = {{"clampwidth", QE_UI_WRAP_CLAMP_WIDTH}, {"clampuniform", QE_UI_WRAP_CLAMP_UNIFORM},
                                   {"wordwrap", QE_UI_WRAP_WORDWRAP},      {"truncate", QE_UI_WRAP_TRUNCATE},
                                   {"none", QE_UI_WRAP_NONE}};

template <size_t N>
void setCode(int32_t* field, const char* value, const NamedCode (&codes)[N])
{
    // The comparison ignores case, so "Centre" in ALIGNS stores 1. Without a match the field keeps
    // its earlier value, which may be its default.
    for (const NamedCode& c : codes)
        if (strcasecmp(value, c.name) == 0) {
            *field = c.code;
            return;
        }
}

// Documents write colours 0xRRGGBBAA; styles hold red in the lowest byte.
uint32_t colourOf(const char* value)
{
    // Base 0 accepts "0x" hexadecimal as well as decimal, and text without a number gives 0. The
    // shifts then reverse the four bytes: 0x11223344 becomes 0x44332211, with red 0x11 lowest and
    // alpha 0x44 highest.
    const uint32_t v = uint32_t(strtoul(value, nullptr, 0));
    return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

void copyName(char (&out)[32], const char* text)
{
    // Stopping at 31 leaves room for the terminator, so a longer name is cut and the output is
    // always terminated.
    const size_t length = strnlen(text, 31);
    memcpy(out, text, length);
    out[length] = 0;
}

QeUITextStyle g_builtIn[3];

} // namespace

const char* qeUILanguageFont(const char* font, int32_t language)
{
    const bool icons = strcmp(font, "icons") == 0, osd = strcmp(font, "grobold_osd_2d") == 0;
    switch (language) {
    case QE_UI_LANGUAGE_JAPANESE: return icons ? font : "Japanese_std_2d";
    case QE_UI_LANGUAGE_RUSSIAN: return icons || osd ? font : "Russian_2d";
    case QE_UI_LANGUAGE_POLISH: return icons || osd ? font : "Polish_2d";
    default: return font;
    }
}

void qeUIApplyTextStyleParam(QeUITextStyle& s, const char* key, const char* value, int32_t language, float* shadowX,
                             float* shadowY)
{
    struct FloatKey {
        const char* key;
        float* field;
    };
    // The table holds addresses of fields in this particular style, so it is built anew on each
    // call and cannot be static.
    const FloatKey floats[] = {{"textscale", &s.textScale}, {"height", &s.height},     {"depth", &s.depth},
                               {"tracking", &s.tracking},   {"leading", &s.leading},   {"line_indent", &s.lineIndent}};
    for (const FloatKey& f : floats)
        if (strcasecmp(key, f.key) == 0) {
            *f.field = strtof(value, nullptr);
            return;
        }
    if (strcasecmp(key, "inheritlh") == 0) {
        s.inheritLineHeight = strtoul(value, nullptr, 0) != 0;
    } else if (strcasecmp(key, "glyphvoffset") == 0) {
        s.glyphVOffset = strtof(value, nullptr);
    } else if (strcmp(key, "font") == 0) {
        // The name is cut before the substitution compares it. qeUILanguageFont returns either its
        // argument or a literal, so the result may point into this local and has to be copied
        // before the block ends. With Russian, "avant_garde_2d" is stored as "Russian_2d", while
        // "icons" stays.
        char font[32];
        copyName(font, value);
        copyName(s.fontName, qeUILanguageFont(font, language));
    } else if (strcasecmp(key, "fontcolour") == 0) {
        s.fontColour = colourOf(value);
    } else if (strcasecmp(key, "fontOuterColour") == 0) {
        s.outerColour = colourOf(value);
    } else if (strcmp(key, "textcase") == 0) {
        setCode(&s.textCase, value, CASES);
    } else if (strcmp(key, "fontType") == 0) {
        setCode(&s.fontType, value, FONT_TYPES);
    } else if (strcmp(key, "halign") == 0) {
        setCode(&s.halign, value, ALIGNS);
    } else if (strcmp(key, "valign") == 0) {
        setCode(&s.valign, value, ALIGNS);
    } else if (strcmp(key, "wrapping") == 0) {
        setCode(&s.wrapping, value, WRAPPINGS);
    } else if (strcasecmp(key, "lowFontcolour") == 0) {
        s.lowColour = colourOf(value);
    } else if (strcasecmp(key, "highFontcolour") == 0) {
        s.highColour = colourOf(value);
    } else if (strcasecmp(key, "dropShadowcolour") == 0) {
        s.dropShadowColour = colourOf(value);
    } else if (strcasecmp(key, "boldness") == 0) {
        s.boldness = strtof(value, nullptr);
    } else if (strcasecmp(key, "outlineBoldness") == 0) {
        s.outlineBoldness = strtof(value, nullptr);
    } else if (strcasecmp(key, "softness") == 0) {
        s.softness = strtof(value, nullptr);
    } else if (strcasecmp(key, "outlineSoftness") == 0) {
        s.outlineSoftness = strtof(value, nullptr);
    } else if (strcasecmp(key, "dropShadowX") == 0) {
        *shadowX = strtof(value, nullptr);
    } else if (strcasecmp(key, "dropShadowY") == 0) {
        *shadowY = strtof(value, nullptr);
    } else if (strcasecmp(key, "osddistort") == 0) {
        s.osdDistort = strtoul(value, nullptr, 0) != 0;
    }
}

QEerrno qeUIReadTextStyleDocument(const void* data, uint32_t size, QeUIFontManager& manager, int32_t language)
{
    constexpr QEerrno MALFORMED = QEerrno(1);
    QeValuePackage package;
    QeUIDocDict root;
    if (qeUIOpenDocument(data, size, &package) != QE_OK || qeUIRootDict(package, &root) != QE_OK)
        return QE_EIO;
    uint32_t word = 0;
    QeUIDocList children;
    if (qeUIDictFind(root, "children", &word) != QE_OK || qeUIBindList(package, word, &children) != QE_OK)
        return MALFORMED;
    for (uint32_t c = 0; c < children.size(); ++c) {
        QeUIDocDict child;
        QeUIDocList params;
        char name[32];
        // The name and the parameter list are both checked before the style is created, so a child
        // lacking either one creates nothing.
        if (qeUIBindDict(package, children.item(c), &child) != QE_OK || qeUIDictCopyText(child, "name", name, 32) != QE_OK ||
            qeUIDictFind(child, "params", &word) != QE_OK || qeUIBindList(package, word, &params) != QE_OK)
            return MALFORMED;
        QeUITextStyle* style = manager.createStyle(name);
        if (style == nullptr)
            return QE_ENOMEM;
        // Declared inside the loop so that one style's shadow offset cannot carry over into the
        // next.
        float shadowX = 0, shadowY = 0;
        for (uint32_t p = 0; p < params.size(); ++p) {
            QeUIDocDict param;
            char key[32], value[64];
            // A bad parameter ends the whole read. The style created above keeps the values
            // applied so far, but its shadow offset has not been written yet.
            if (qeUIBindDict(package, params.item(p), &param) != QE_OK || qeUIDictCopyText(param, "name", key, 32) != QE_OK ||
                qeUIDictCopyText(param, "value", value, 64) != QE_OK)
                return MALFORMED;
            qeUIApplyTextStyleParam(*style, key, value, language, &shadowX, &shadowY);
        }
        // Written after the loop, so x and y may come in any order and a missing one counts as 0.
        style->dropShadowOffset[0] = shadowX, style->dropShadowOffset[1] = shadowY;
        style->dropShadowOffset[2] = style->dropShadowOffset[3] = 0;
    }
    return QE_OK;
}

void qeUIResetBuiltInTextStyles()
{
    struct Row {
        const char* name;
        const char* font;
        int32_t halign, valign, wrapping, textCase;
        float depth;
    };
    // The numbers are QeUITextAlign, QeUITextWrapping and text case codes. The first row reads
    // left, top, truncate, mixed case; the last reads full, top, word wrap, upper case.
    static const Row rows[3] = {{"testdefault", "Groboldov_3d", 0, 4, 4, 0, 0.15f},
                                {"style2", "grobold_osd_2d", 3, 4, 3, 0, 0.1f},
                                {"style3", "Groboldov_3d", 3, 4, 3, 1, 0.05f}};
    for (int i = 0; i < 3; ++i) {
        QeUITextStyle& s = g_builtIn[i];
        // Fields without a column in the table go back to their member defaults here, which also
        // undoes earlier changes to them.
        s = QeUITextStyle{};
        copyName(s.name, rows[i].name);
        copyName(s.fontName, rows[i].font);
        s.halign = rows[i].halign, s.valign = rows[i].valign, s.wrapping = rows[i].wrapping, s.textCase = rows[i].textCase;
        s.lineIndent = 0, s.tracking = 0, s.leading = 0, s.height = 0.3f, s.depth = rows[i].depth, s.textScale = 1.0f;
    }
}

const QeUITextStyle* qeUIBuiltInTextStyle(uint32_t index)
{
    // An unfilled entry still has the member default name "default", so a first letter other than
    // 't' of "testdefault" means the array has not been filled. Renaming the first row must keep
    // this test true.
    if (g_builtIn[0].name[0] != 't')
        qeUIResetBuiltInTextStyles();
    return index < 3 ? &g_builtIn[index] : nullptr;
}

const QeUITextStyle* qeUIResolveTextStyle(const QeUIFontManager& manager, const char* name)
{
    // Stored names hold at most 31 characters, so a longer request is cut the same way before the
    // exact comparison.
    char cut[32];
    copyName(cut, name);
    if (const QeUITextStyle* s = manager.findStyle(cut))
        return s;
    // The loop ends at index 3, where qeUIBuiltInTextStyle returns null.
    for (uint32_t i = 0; const QeUITextStyle* s = qeUIBuiltInTextStyle(i); ++i)
        if (strcmp(s->name, cut) == 0)
            return s;
    if (const QeUITextStyle* s = manager.findStyle("default"))
        return s;
    // Index 0 is in range, so callers get a style for any name.
    return qeUIBuiltInTextStyle(0);
}

} // namespace qevo
