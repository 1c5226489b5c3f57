// Reading a font's assets is all-or-nothing: the readers fill a fresh record and only a complete,
// checked one reaches a font, so a malformed asset leaves the font as it was.
#include "QeUIFont.h"

#include "QeUITextStyle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qevo {
namespace {

// Byte layout of the glyph metadata block: a fixed header of this size, the character table, the
// glyph records, a 16-bit kerning class count, the class table and the kerning matrix, back to
// back. The offsets below are read without further checks once the buffer is known to hold the
// header.
constexpr uint32_t HEADER_BYTES = 94;
constexpr uint32_t OFFSET_DEFAULT = 8, OFFSET_NAME = 42, OFFSET_VERSION = 76, OFFSET_ASCENDER = 84,
                   OFFSET_DESCENDER = 88, OFFSET_GLYPH_COUNT = 92;
constexpr uint16_t PAGE_PRESENT = 256;
// A version 1 record is just the first 8 bytes of a version 2 one, the two offsets and two
// advances, so both sizes can be copied onto the start of a QeUIGlyphRecord.
constexpr uint32_t RECORD_BYTES_V1 = 8, RECORD_BYTES_V2 = 48;
constexpr uint32_t UNIT_COUNT = 65536;
// Nodes are equal-sized and address each other by index: the name fills bytes 0 to 31, an 8-byte
// value follows at 32, and the children are a run given by first index and count.
constexpr uint32_t DATABASE_NODE_BYTES = 112, NODE_VALUE = 32, NODE_FIRST_CHILD = 104, NODE_CHILD_COUNT = 108;
constexpr char16_t ICON_SEVEN = u'7', ICON_QUOTE = u'"';

// Assets are little-endian and fields may sit at odd offsets, so values are put together byte by
// byte instead of through a cast pointer.
uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float readFloat(const uint8_t* p)
{
    const uint32_t v = read32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Reads a 256-page table at *at into `out` (one entry per unit); every present entry must be
// below `limit`. False when the table leaves the buffer or an entry is out of range.
bool readPageTable(const uint8_t* data, uint32_t size, uint32_t* at, uint32_t limit, std::vector<uint16_t>* out)
{
    // Units on absent pages keep this marker, so the result has an entry for each 16-bit unit and
    // later lookups need no bounds check.
    out->assign(UNIT_COUNT, QE_UI_NO_GLYPH);
    for (uint32_t page = 0; page < 256; ++page) {
        // *at must not exceed size on entry. It then moves only over bytes already checked, so
        // this unsigned subtraction cannot wrap.
        if (size - *at < 2)
            return false;
        const uint16_t marker = read16(data + *at);
        *at += 2;
        // An absent page costs only its 2-byte marker; a present one is followed by 256 entries of
        // 2 bytes. Entry 0x10 of page 4 belongs to unit 0x410.
        if (marker != PAGE_PRESENT)
            continue;
        if (size - *at < 512)
            return false;
        for (uint32_t low = 0; low < 256; ++low) {
            const uint16_t entry = read16(data + *at + low * 2);
            // The no-glyph marker is let through although it exceeds the limit. Any other entry is
            // later used as an index unchecked, so it has to be refused here.
            if (entry != QE_UI_NO_GLYPH && entry >= limit)
                return false;
            (*out)[page << 8 | low] = entry;
        }
        *at += 512;
    }
    return true;
}

// A name field of `field` bytes holding a NUL-terminated text of at most `max` characters.
bool readName(const uint8_t* p, uint32_t field, uint32_t max, char* out)
{
    const void* end = memchr(p, 0, field);
    const uint32_t length = end != nullptr ? uint32_t(static_cast<const uint8_t*>(end) - p) : field;
    // With no terminator the length equals the whole field, so a 32-byte field filled to the end
    // fails a limit of 31. `out` needs room for max + 1 characters.
    if (length > max)
        return false;
    memcpy(out, p, length);
    out[length] = 0;
    return true;
}

// Widens the space after one unit's glyph. The change is made in the record, so other units mapped
// to the same glyph widen too; a unit without a glyph is ignored.
void addToAdvance(QeUIGlyphMetadata& m, char16_t unit, int grow)
{
    const uint16_t g = m.glyphOfUnit[unit];
    if (g != QE_UI_NO_GLYPH)
        m.records[g].advanceAfter = int16_t(m.records[g].advanceAfter + grow);
}

} // namespace

char16_t qeUISimpleCaseMap(char16_t u, QeUITextCase textCase)
{
    if (textCase == QeUITextCase::Keep)
        return u;
    const bool up = textCase == QeUITextCase::Upper;
    if (up) {
        // These blocks keep their two cases 0x20 apart. 0xF7 is the division sign and has no upper
        // case; 0xDF and 0xFF lie outside the range and come back unchanged.
        if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x430 && u <= 0x44F))
            return char16_t(u - 0x20);
        if (u >= 0x450 && u <= 0x45F)
            return char16_t(u - 0x50);
        // Here the pairs are neighbours, but which parity is lower case changes: even from 0x139
        // to 0x148 and from 0x179, odd elsewhere. So 0x101 gives 0x100 and 0x13A gives 0x139. The
        // units excluded by value have no partner next to them.
        if (u >= 0x100 && u <= 0x17F && u != 0x131 && u != 0x138 && u != 0x149 && u != 0x17F &&
            ((u >= 0x139 && u <= 0x148) || u >= 0x179 ? (u & 1) == 0 : (u & 1) == 1))
            return char16_t(u - 1);
        return u;
    }
    if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) || (u >= 0x410 && u <= 0x42F))
        return char16_t(u + 0x20);
    if (u >= 0x400 && u <= 0x40F)
        return char16_t(u + 0x50);
    if (u >= 0x100 && u <= 0x17F && u != 0x130 && u != 0x138 && u != 0x149 &&
        ((u >= 0x139 && u <= 0x148) || u >= 0x179 ? (u & 1) == 1 : (u & 1) == 0) && u != 0x17F)
        return char16_t(u + 1);
    return u;
}

// Fills a local record front to back and moves it to `out` only after the last check, so a failure
// at any point leaves `out` untouched.
QEerrno qeUIReadGlyphMetadata(const uint8_t* data, uint32_t size, QeUIGlyphMetadata* out)
{
    if (data == nullptr || size < HEADER_BYTES)
        return QE_EIO;
    QeUIGlyphMetadata m;
    m.unitsPerEm = readFloat(data);
    m.depth = readFloat(data + 4);
    m.defaultUnit = read16(data + OFFSET_DEFAULT);
    m.sourceVersion = read32(data + OFFSET_VERSION);
    m.ascender = readFloat(data + OFFSET_ASCENDER);
    m.descender = readFloat(data + OFFSET_DESCENDER);
    // unitsPerEm divides every width measured later, so zero, negative, infinite and NaN values
    // are refused here.
    if (!std::isfinite(m.unitsPerEm) || m.unitsPerEm <= 0 || !std::isfinite(m.ascender) || !std::isfinite(m.descender))
        return QE_EIO;
    if (m.sourceVersion != 1 && m.sourceVersion != 2)
        return QE_EIO;
    // The name is cut to 31 characters; an empty one names no font.
    const void* nameEnd = memchr(data + OFFSET_NAME, 0, QE_UI_FONT_NAME_MAX);
    const size_t nameLength = nameEnd != nullptr ? size_t(static_cast<const uint8_t*>(nameEnd) - (data + OFFSET_NAME)) : QE_UI_FONT_NAME_MAX;
    memcpy(m.name, data + OFFSET_NAME, nameLength);
    m.name[nameLength] = 0;
    if (nameLength == 0)
        return QE_EIO;
    const uint32_t glyphCount = read16(data + OFFSET_GLYPH_COUNT);
    uint32_t at = HEADER_BYTES;
    // Passing glyphCount as the limit guarantees that each mapped unit indexes an existing record.
    if (!readPageTable(data, size, &at, glyphCount, &m.glyphOfUnit))
        return QE_EIO;
    const uint32_t recordBytes = m.sourceVersion == 2 ? RECORD_BYTES_V2 : RECORD_BYTES_V1;
    // The extra 2 bytes are the kerning class count, read straight after the records without a
    // check of its own.
    if (uint64_t(size - at) < uint64_t(glyphCount) * recordBytes + 2)
        return QE_EIO;
    m.records.assign(glyphCount, QeUIGlyphRecord{});
    for (uint32_t i = 0; i < glyphCount; ++i)
        memcpy(&m.records[i], data + at + i * recordBytes, recordBytes); // version 1: the rest stays 0
    at += glyphCount * recordBytes;
    m.kernClassCount = read16(data + at);
    at += 2;
    if (!readPageTable(data, size, &at, m.kernClassCount, &m.classOfUnit))
        return QE_EIO;
    // One signed byte for each ordered pair of classes. With no classes the matrix is empty, and
    // the class table passes only if no unit has a class.
    const uint64_t matrixBytes = uint64_t(m.kernClassCount) * m.kernClassCount;
    if (size - at < matrixBytes)
        return QE_EIO;
    m.kernMatrix.assign(reinterpret_cast<const int8_t*>(data + at), reinterpret_cast<const int8_t*>(data + at + matrixBytes));
    // QeUIFont::record() falls back to the default unit and indexes the records with the result,
    // so without this check a missing character would read far outside them. It also refuses a
    // block with no glyphs.
    if (m.glyphOfUnit[m.defaultUnit] == QE_UI_NO_GLYPH)
        return QE_EIO; // every missing character draws as the default one
    // The icon font's two wide icons; only version 2 carries them.
    if (m.sourceVersion == 2 && strcmp(m.name, "icons") == 0) {
        addToAdvance(m, ICON_SEVEN, 32);
        addToAdvance(m, ICON_QUOTE, 16);
    }
    *out = std::move(m);
    return QE_OK;
}

QEerrno qeUIReadFontDatabase(const uint8_t* data, uint32_t size, QeUIFontDatabase* out)
{
    if (data == nullptr || size < 8)
        return QE_EIO;
    // The stored offset counts from byte 4, where it is itself kept. With 12 stored and 1000 bytes
    // in all, the root is at 16 and 984 / 112 leaves 8 whole nodes. The sum is 64-bit so that a
    // huge offset cannot wrap to a small one.
    const uint64_t root = 4 + uint64_t(read32(data + 4));
    if (root > size || (size - root) < DATABASE_NODE_BYTES)
        return QE_EIO;
    const uint64_t nodeCount = (size - root) / DATABASE_NODE_BYTES;
    auto node = [&](uint64_t i) { return data + root + i * DATABASE_NODE_BYTES; };
    QeUIFontDatabase db;
    if (!readName(node(0), 32, QE_UI_FONT_NAME_MAX, db.name)) {
        *out = QeUIFontDatabase{};
        return QE_OK; // a name too long for a font contributes nothing
    }
    const uint64_t first = read32(node(0) + NODE_FIRST_CHILD), count = read32(node(0) + NODE_CHILD_COUNT);
    // Comparing count with what remains after first avoids adding the two before they are known to
    // be in range. A root without children is valid whatever its first index says.
    if (count != 0 && (first >= nodeCount || count > nodeCount - first))
        return QE_EIO;
    for (uint64_t c = first; c < first + count; ++c) {
        uint64_t nameNode = c;
        // A child that has children of its own is a wrapper: the effect's name and value come from
        // its first child. Only that one level is followed.
        if (read32(node(c) + NODE_CHILD_COUNT) != 0) {
            nameNode = read32(node(c) + NODE_FIRST_CHILD);
            if (nameNode >= nodeCount)
                return QE_EIO;
        }
        QeUIFontEffect effect{};
        const uint8_t* p = node(nameNode);
        const void* end = memchr(p, 0, QE_UI_FONT_EFFECT_NAME_MAX);
        // The effect starts zeroed and at most 15 characters are copied, so a longer name is cut
        // and still ends in a NUL.
        memcpy(effect.name, p, end != nullptr ? size_t(static_cast<const uint8_t*>(end) - p) : QE_UI_FONT_EFFECT_NAME_MAX);
        uint64_t id = 0;
        // Goes from the highest byte down, because the value is stored little-endian.
        for (int i = 7; i >= 0; --i)
            id = id << 8 | p[NODE_VALUE + i];
        effect.identifier = id;
        db.effects.push_back(effect);
    }
    *out = std::move(db);
    return QE_OK;
}

QeUIFont::QeUIFont(const char* name, QeUICaseMap caseMap) : m_caseMap(caseMap)
{
    const size_t length = strnlen(name, QE_UI_FONT_NAME_MAX);
    memcpy(m_name, name, length);
    m_name[length] = 0;
}

void QeUIFont::attachMetadata(std::unique_ptr<QeUIGlyphMetadata> metadata) { m_metadata = std::move(metadata); }

// Adds to the effects already held. The first effect of a name wins, also within one database,
// since findEffect sees those just added. The batch table is rebuilt from nothing each time
// because its entries point into m_effects, which may have moved.
QEerrno QeUIFont::buildFontFromDatabase(const QeUIFontDatabase& database)
{
    m_effects.reserve(m_effects.size() + database.effects.size());
    for (const QeUIFontEffect& e : database.effects)
        if (findEffect(e.name) == nullptr)
            m_effects.push_back(e);
    // Batch pointers are taken once the effect list no longer moves.
    m_batchCount = 0;
    std::fill(std::begin(m_batch), std::end(m_batch), nullptr);
    for (const QeUIFontEffect& e : m_effects) {
        // Requires a digit after the prefix, since strtoul would also take spaces or a sign.
        if (strncmp(e.name, "batch_", 6) != 0 || e.name[6] < '0' || e.name[6] > '9')
            continue;
        const unsigned long n = strtoul(e.name + 6, nullptr, 10);
        // "batch_3" fills slot 3, and a later "batch_03" leaves it alone. "batch_12" gets no slot
        // but can still be found by name.
        if (n < QE_UI_FONT_MAX_BATCHES && m_batch[n] == nullptr) {
            m_batch[n] = &e;
            ++m_batchCount;
        }
    }
    m_hasEffects = true;
    return QE_OK;
}

void QeUIFont::releaseEffects()
{
    m_effects.clear();
    // The slots point into the list just cleared and must go with it.
    std::fill(std::begin(m_batch), std::end(m_batch), nullptr);
    m_batchCount = 0;
    m_hasEffects = false;
}

const QeUIFontEffect* QeUIFont::findEffect(const char* name) const
{
    // Only the first 15 characters count, matching the cut made when effects are read, so a longer
    // name finds its shortened entry.
    for (const QeUIFontEffect& e : m_effects)
        if (strncmp(e.name, name, QE_UI_FONT_EFFECT_NAME_MAX) == 0)
            return &e;
    return nullptr;
}

char16_t QeUIFont::glyphFor(char16_t unit) const
{
    if (m_metadata == nullptr)
        return unit;
    return m_metadata->glyphOfUnit[unit] != QE_UI_NO_GLYPH ? unit : char16_t(m_metadata->defaultUnit);
}

const QeUIGlyphRecord* QeUIFont::record(char16_t unit) const
{
    if (m_metadata == nullptr)
        return nullptr;
    // Always a valid index while metadata is attached: glyphFor gives a unit that has a glyph. The
    // pointer lasts until the metadata is detached or the font removed.
    return &m_metadata->records[m_metadata->glyphOfUnit[glyphFor(unit)]];
}

// The left unit picks the row and the right one the column: with 3 classes, class 2 before class 1
// reads entry 7. There is no fallback to the default unit here, so callers resolve missing
// characters first.
int QeUIFont::kerning(char16_t a, char16_t b) const
{
    if (m_metadata == nullptr)
        return 0;
    const uint16_t ca = m_metadata->classOfUnit[a], cb = m_metadata->classOfUnit[b];
    if (ca == QE_UI_NO_GLYPH || cb == QE_UI_NO_GLYPH)
        return 0;
    return m_metadata->kernMatrix[size_t(ca) * m_metadata->kernClassCount + cb];
}

float QeUIFont::measureChar(char16_t unit, float height, float tracking, QeUITextCase textCase) const
{
    const QeUIGlyphRecord* r = record(glyphFor(m_caseMap(unit, textCase)));
    if (r == nullptr)
        return 0;
    // Advances become ems, tracking is already in ems, and height scales the sum: advances 100 and
    // 500 at 1000 units per em with tracking 0.1 and height 20 give 14. Kerning is not included.
    return ((float(r->advanceBefore) + float(r->advanceAfter)) / m_metadata->unitsPerEm + tracking) * height;
}

float QeUIFont::measureText(const char16_t* text, float height, float tracking, QeUITextCase textCase) const
{
    const char16_t* end = text;
    while (*end != 0)
        ++end;
    // Passing the end as the limit too means nothing past the text is looked at for kerning.
    return measureRange(text, end, end, height, tracking, textCase);
}

float QeUIFont::measureRange(const char16_t* begin, const char16_t* end, const char16_t* limit, float height, float tracking,
                             QeUITextCase textCase) const
{
    if (m_metadata == nullptr)
        return 0;
    // Widths are summed in ems and scaled once at the end. An empty range measures 0, and starting
    // widest at 0 keeps negative tracking or kerning from giving a negative width.
    float widest = 0, line = 0;
    for (const char16_t* p = begin; p < end; ++p) {
        // A newline closes the line and adds no width or tracking itself.
        if (*p == u'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        const char16_t c = m_caseMap(glyphFor(*p), textCase);
        const QeUIGlyphRecord* r = record(c);
        // The unit after the range still kerns with its last one; the end of the text does not.
        const int kern = p + 1 < limit && p[1] != 0 ? kerning(c, glyphFor(p[1])) : 0;
        line += (float(r->advanceBefore) + float(r->advanceAfter)) / m_metadata->unitsPerEm +
                float(kern) / m_metadata->unitsPerEm + tracking;
    }
    // The last line has no newline to close it, so it is compared here. Lines of 1.5 and 2.25 em
    // at height 20 give 45.
    return std::max(widest, line) * height;
}

// The manager owns its fonts and styles, so pointers handed out by the find and create methods end
// with it.
QeUIFontManager::~QeUIFontManager()
{
    for (QeUIFont* f : m_fonts)
        delete f;
    for (QeUITextStyle* s : m_styles)
        delete s;
}

QeUITextStyle* QeUIFontManager::createStyle(const char* name)
{
    QeUITextStyle* style = new (std::nothrow) QeUITextStyle;
    if (style == nullptr)
        return nullptr;
    const size_t length = strnlen(name, QE_UI_FONT_NAME_MAX);
    memcpy(style->name, name, length);
    style->name[length] = 0;
    m_styles.push_back(style);
    return style;
}

const QeUITextStyle* QeUIFontManager::findStyle(const char* name) const
{
    for (const QeUITextStyle* s : m_styles)
        if (strncmp(s->name, name, QE_UI_FONT_NAME_MAX + 1) == 0)
            return s;
    return nullptr;
}

QeUIFont* QeUIFontManager::find(const char* name) const
{
    // The comparison covers the terminator of a full 31-character name, so a longer name does not
    // match its shortened form.
    for (QeUIFont* f : m_fonts)
        if (strncmp(f->name(), name, QE_UI_FONT_NAME_MAX + 1) == 0)
            return f;
    return nullptr;
}

QeUIFont* QeUIFontManager::fontOrDefault(const char* name) const
{
    QeUIFont* f = find(name);
    // Only glyph metadata is tested: a font that so far has just its effects cannot be measured,
    // so the default font takes its place.
    if (f != nullptr && f->hasMetadata())
        return f;
    f = find(DEFAULT_FONT);
    return f != nullptr && f->hasMetadata() ? f : nullptr;
}

QeUIFont* QeUIFontManager::findOrCreate(const char* name, bool* created)
{
    *created = false;
    if (QeUIFont* f = find(name))
        return f;
    QeUIFont* f = new (std::nothrow) QeUIFont(name, m_caseMap);
    if (f == nullptr)
        return nullptr;
    m_fonts.push_back(f);
    *created = true;
    return f;
}

void QeUIFontManager::remove(QeUIFont* font)
{
    // The font must be in the list, as erasing the end iterator is undefined. Pointers to it held
    // elsewhere dangle afterwards.
    m_fonts.erase(std::find(m_fonts.begin(), m_fonts.end(), font));
    delete font;
}

QEerrno QeUIFontManager::loadFontEffects(const uint8_t* data, uint32_t size, char* outName)
{
    QeUIFontDatabase db;
    const QEerrno err = qeUIReadFontDatabase(data, size, &db);
    if (err != QE_OK)
        return err;
    if (db.name[0] == 0)
        return QE_OK; // nothing to file under an unusable name
    bool created = false;
    QeUIFont* font = findOrCreate(db.name, &created);
    if (font == nullptr)
        return QE_ENOMEM;
    // A second database for the same name is refused before anything changes: the font, outName
    // and the generation stay as they were. A font just created has no effects, so none is left
    // behind empty.
    if (font->hasEffects())
        return QE_EPERM;
    memcpy(outName, font->name(), QE_UI_FONT_NAME_MAX + 1);
    ++m_generation;
    return font->buildFontFromDatabase(db);
}

QEerrno QeUIFontManager::loadFontMetadata(const uint8_t* data, uint32_t size, char* outName)
{
    auto metadata = std::unique_ptr<QeUIGlyphMetadata>(new (std::nothrow) QeUIGlyphMetadata);
    if (metadata == nullptr)
        return QE_OK;
    // Read before any font is looked up, because the font's name comes out of the asset and a
    // malformed one must not create a font.
    const QEerrno err = qeUIReadGlyphMetadata(data, size, metadata.get());
    if (err != QE_OK)
        return err;
    bool created = false;
    QeUIFont* font = findOrCreate(metadata->name, &created);
    if (font == nullptr)
        return QE_OK;
    // The font keeps its first metadata, and the block just read is freed on return.
    if (font->hasMetadata())
        return QE_EPERM;
    font->attachMetadata(std::move(metadata));
    ++m_generation;
    // Also when the database came first: the name is how the metadata's owner unloads it.
    memcpy(outName, font->name(), QE_UI_FONT_NAME_MAX + 1);
    return QE_OK;
}

QEerrno QeUIFontManager::unloadFontEffects(const char* name)
{
    QeUIFont* font = find(name);
    if (font == nullptr)
        return QE_ENOENT;
    ++m_generation;
    // The font lives on while its other asset is loaded, keeping its address; otherwise it is
    // deleted. The generation moves in both cases, so layouts that used it are redone.
    if (font->hasMetadata())
        font->releaseEffects();
    else
        remove(font);
    return QE_OK;
}

QEerrno QeUIFontManager::unloadFontMetadata(const char* name)
{
    QeUIFont* font = find(name);
    if (font == nullptr)
        return QE_ENOENT;
    ++m_generation;
    // Records obtained from this font die with the metadata, even when the font itself stays for
    // its effects.
    if (font->hasEffects())
        font->detachMetadata();
    else
        remove(font);
    return QE_OK;
}

} // namespace qevo
