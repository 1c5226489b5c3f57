// UI fonts: the glyph metadata ('UIFM') and font database ('UIFD') assets of one font name, and
// the measures text layout takes from them. Both assets are outside input: each is checked whole
// before anything of it is kept, and a font keeps copies, never pointers into an asset's buffer.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/QeErrno.h"

namespace qevo {

struct QeUITextStyle;

enum class QeUITextCase : uint8_t { Keep = 0, Upper = 1, Lower = 2 };
// Maps one unit to upper or lower case (the locale module's substitution list in the game).
using QeUICaseMap = char16_t (*)(char16_t unit, QeUITextCase textCase);
// Simple one-to-one case pairs of Latin-1, Latin Extended-A and Cyrillic.
char16_t qeUISimpleCaseMap(char16_t unit, QeUITextCase textCase);

constexpr uint32_t QE_UI_FONT_NAME_MAX = 31;
constexpr uint32_t QE_UI_FONT_MAX_BATCHES = 10;
constexpr uint32_t QE_UI_FONT_EFFECT_NAME_MAX = 15;
constexpr uint16_t QE_UI_NO_GLYPH = 0xFFFF;

// A glyph record as version 2 lays it out (48 bytes); version-1 records become these with zeros.
struct QeUIGlyphRecord {
    int16_t xOffset, yOffset;       // the picture's top left from the pen, design units, y up
    int16_t advanceBefore, advanceAfter;
    uint8_t render[36];             // texture rectangle and picture size for the render side
    uint16_t page;                  // glyph page: glyphs of different pages draw in different batches
    uint16_t unused;
};
static_assert(sizeof(QeUIGlyphRecord) == 48);

struct QeUIFontEffect {
    char name[QE_UI_FONT_EFFECT_NAME_MAX + 1];
    uint64_t identifier;
};

// The checked glyph metadata of a font: character map, records and kerning, all owned.
struct QeUIGlyphMetadata {
    float unitsPerEm = 1, depth = 0, ascender = 0, descender = 0;
    uint16_t defaultUnit = 0;
    uint32_t sourceVersion = 0;
    char name[QE_UI_FONT_NAME_MAX + 1] = {};
    std::vector<uint16_t> glyphOfUnit;  // 65536 entries, QE_UI_NO_GLYPH when absent
    std::vector<uint16_t> classOfUnit;  // 65536 entries, QE_UI_NO_GLYPH when none
    std::vector<QeUIGlyphRecord> records;
    uint32_t kernClassCount = 0;
    std::vector<int8_t> kernMatrix;     // K x K
};

// 0, or 5 when the buffer is not a well-formed version 1 or 2 glyph metadata block.
QEerrno qeUIReadGlyphMetadata(const uint8_t* data, uint32_t size, QeUIGlyphMetadata* out);

// The effects a font database names; 5 when any offset, node index or child range leaves the
// buffer. A root name longer than 31 characters gives no effects (result 0).
struct QeUIFontDatabase {
    char name[QE_UI_FONT_NAME_MAX + 1] = {};
    std::vector<QeUIFontEffect> effects;
};
QEerrno qeUIReadFontDatabase(const uint8_t* data, uint32_t size, QeUIFontDatabase* out);

class QeUIFont {
public:
    explicit QeUIFont(const char* name, QeUICaseMap caseMap);
    const char* name() const { return m_name; }
    bool hasMetadata() const { return m_metadata != nullptr; }
    bool hasEffects() const { return m_hasEffects; }
    const QeUIGlyphMetadata* metadata() const { return m_metadata.get(); }

    void attachMetadata(std::unique_ptr<QeUIGlyphMetadata> metadata);
    void detachMetadata() { m_metadata.reset(); }
    // Files the database's effects not yet held; "batch_N" with N below 10 becomes batch effect N.
    QEerrno buildFontFromDatabase(const QeUIFontDatabase& database);
    void releaseEffects();

    const QeUIFontEffect* findEffect(const char* name) const;
    const QeUIFontEffect* batchEffect(uint32_t n) const { return n < QE_UI_FONT_MAX_BATCHES ? m_batch[n] : nullptr; }
    uint32_t batchEffectCount() const { return m_batchCount; }

    // The unit's own glyph unit when it has one, else the default character.
    char16_t glyphFor(char16_t unit) const;
    // glyphFor(unit) in the case asked for: the unit a glyph is drawn for.
    char16_t displayUnit(char16_t unit, QeUITextCase textCase) const { return m_caseMap(glyphFor(unit), textCase); }
    const QeUIGlyphRecord* record(char16_t unit) const; // of glyphFor(unit); null without metadata
    int kerning(char16_t a, char16_t b) const;           // design units
    float measureChar(char16_t unit, float height, float tracking, QeUITextCase textCase) const;
    float measureText(const char16_t* text, float height, float tracking, QeUITextCase textCase) const;
    // Width of the widest line of [begin, end) in element units; the unit at `end` (when `end`
    // is not `limit`) kerns with the last one.
    float measureRange(const char16_t* begin, const char16_t* end, const char16_t* limit, float height, float tracking,
                       QeUITextCase textCase) const;

private:
    char m_name[QE_UI_FONT_NAME_MAX + 1];
    QeUICaseMap m_caseMap;
    std::unique_ptr<QeUIGlyphMetadata> m_metadata;
    std::vector<QeUIFontEffect> m_effects;
    const QeUIFontEffect* m_batch[QE_UI_FONT_MAX_BATCHES] = {};
    uint32_t m_batchCount = 0;
    bool m_hasEffects = false;
};

// One font per name, made by the first of its two assets and gone with the last.
class QeUIFontManager {
public:
    explicit QeUIFontManager(QeUICaseMap caseMap = qeUISimpleCaseMap) : m_caseMap(caseMap) {}
    ~QeUIFontManager();
    QeUIFontManager(const QeUIFontManager&) = delete;
    QeUIFontManager& operator=(const QeUIFontManager&) = delete;

    // 0 done, 1 the font already had effects, 5 a malformed database, 12 no memory. outName
    // (32 bytes) receives the font's name.
    QEerrno loadFontEffects(const uint8_t* data, uint32_t size, char* outName);
    // 0 done, 1 the font already had metadata, 5 malformed metadata (no font is made). outName is
    // written whenever the metadata is attached.
    QEerrno loadFontMetadata(const uint8_t* data, uint32_t size, char* outName);
    QEerrno unloadFontEffects(const char* name);  // 0, or 2 when no font has the name
    QEerrno unloadFontMetadata(const char* name); // 0, or 2

    QeUIFont* find(const char* name) const;
    // The named font when both parts are loaded, else the default font when it is, else null.
    QeUIFont* fontOrDefault(const char* name) const;
    uint32_t fontCount() const { return uint32_t(m_fonts.size()); }
    // Moves on whenever a font's glyphs or effects come or go: a text laid out under another
    // generation may hold glyphs of a font that has gone and is laid out again.
    uint32_t generation() const { return m_generation; }

    // A new style with the defaults under `name` (cut to 31 characters); when the name is taken
    // the earlier style stays the one found, and the new record is still returned to be filled.
    // Null when out of memory.
    QeUITextStyle* createStyle(const char* name);
    const QeUITextStyle* findStyle(const char* name) const;

    static constexpr const char* DEFAULT_FONT = "grobold_osd_2d";

private:
    QeUIFont* findOrCreate(const char* name, bool* created);
    void remove(QeUIFont* font);

    QeUICaseMap m_caseMap;
    std::vector<QeUIFont*> m_fonts;
    std::vector<QeUITextStyle*> m_styles; // the first of each name is the one found
    uint32_t m_generation = 0;
};

} // namespace qevo
