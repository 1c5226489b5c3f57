// Font assets built in memory for the UI text tests: glyph metadata ('UIFM', version 1 or 2) and
// font databases ('UIFD') from small specifications.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace uifont {

struct GlyphSpec {
    char16_t unit;
    int16_t before, after;
    uint16_t page;
};

// A small font: size 100, glyphs for A V a ? (default) and the blank, A and V kerned by -10.
struct MetadataSpec {
    std::string name = "testfont";
    uint32_t version = 2;
    float size = 100;
    uint16_t defaultUnit = u'?';
    std::vector<GlyphSpec> glyphs = {{u' ', 0, 30, 0}, {u'?', 0, 50, 0}, {u'A', 5, 60, 0}, {u'V', 0, 62, 1}, {u'a', 0, 55, 1}};
    std::map<char16_t, uint16_t> kernClass = {{u'A', 0}, {u'V', 1}};
    std::vector<int8_t> matrix = {0, -10, -4, 0};
    float ascender = 0, descender = 0;
};

// Appends the low byte first, so 0x1234 is stored as 34 12, the same byte order putAt32 uses when
// it overwrites four existing bytes.
inline void put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void putAt32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Writes a two-level lookup keyed by the high byte of the character. Each of the 256 pages gets a
// 16-bit count, followed by 256 values only when some entry falls in that page. For u'A' (0x0041)
// the value sits in page 0 at slot 65. Slots without an entry hold 0xFFFF, and an empty map yields
// just 256 zero counts, 512 bytes.
inline void pageTable(std::vector<uint8_t>& b, const std::map<char16_t, uint16_t>& entries)
{
    for (int page = 0; page < 256; ++page) {
        bool present = false;
        for (const auto& e : entries)
            present = present || (e.first >> 8) == page;
        put16(b, present ? 256 : 0);
        if (!present)
            continue;
        for (int low = 0; low < 256; ++low) {
            auto it = entries.find(char16_t(page << 8 | low));
            put16(b, it != entries.end() ? it->second : 0xFFFF);
        }
    }
}

inline std::vector<uint8_t> metadataBytes(const MetadataSpec& s)
{
    std::vector<uint8_t> b(92, 0);
    float size = s.size;
    uint32_t bits;
    memcpy(&bits, &size, 4);
    putAt32(b, 0, bits);
    b[8] = uint8_t(s.defaultUnit), b[9] = uint8_t(s.defaultUnit >> 8);
    // The name may fill bytes 42 to 75, ending just before the version at 76; at 34 or more
    // characters it is cut there and no zero byte follows it.
    memcpy(&b[42], s.name.data(), std::min<size_t>(s.name.size(), 34));
    putAt32(b, 76, s.version);
    memcpy(&bits, &s.ascender, 4);
    putAt32(b, 84, bits);
    memcpy(&bits, &s.descender, 4);
    putAt32(b, 88, bits);
    put16(b, uint16_t(s.glyphs.size()));
    std::map<char16_t, uint16_t> index;
    // Table values are positions in s.glyphs, so the records below must be written in that same
    // order. If a unit is repeated, the last position wins, though both records are still emitted.
    for (size_t i = 0; i < s.glyphs.size(); ++i)
        index[s.glyphs[i].unit] = uint16_t(i);
    pageTable(b, index);
    for (const GlyphSpec& g : s.glyphs) {
        const size_t at = b.size();
        b.resize(at + (s.version == 2 ? 48 : 8), 0);
        b[at + 4] = uint8_t(g.before), b[at + 5] = uint8_t(uint16_t(g.before) >> 8);
        b[at + 6] = uint8_t(g.after), b[at + 7] = uint8_t(uint16_t(g.after) >> 8);
        if (s.version == 2)
            b[at + 44] = uint8_t(g.page);
    }
    // Finds the smallest k whose square covers the matrix: 4 entries give 2, an empty matrix gives
    // 0.
    uint16_t k = 0;
    while (size_t(k) * k < s.matrix.size())
        ++k;
    put16(b, k);
    pageTable(b, s.kernClass);
    for (int8_t v : s.matrix)
        b.push_back(uint8_t(v));
    return b;
}

// A database: header, root named `name`, one child per effect; with `nested` each effect's name
// sits in the child's own first child.
inline std::vector<uint8_t> databaseBytes(const std::string& name, const std::vector<std::string>& effects, bool nested = false)
{
    const size_t nodes = 1 + effects.size() * (nested ? 2 : 1);
    std::vector<uint8_t> b(8 + 112 * nodes, 0);
    memcpy(b.data(), "UIFD", 4);
    putAt32(b, 4, 4);
    memcpy(&b[8], name.data(), std::min<size_t>(name.size(), 32));
    // The root refers to its children by first node index and count, so they must occupy
    // consecutive nodes starting at 1.
    putAt32(b, 8 + 104, 1);
    putAt32(b, 8 + 108, uint32_t(effects.size()));
    for (size_t i = 0; i < effects.size(); ++i) {
        const size_t child = 1 + i;
        size_t named = child;
        if (nested) {
            // Name nodes come after all the children to keep those consecutive: with two effects,
            // children are nodes 1 and 2, their names nodes 3 and 4.
            named = 1 + effects.size() + i;
            putAt32(b, 8 + child * 112 + 104, uint32_t(named));
            putAt32(b, 8 + child * 112 + 108, 1);
        }
        memcpy(&b[8 + named * 112], effects[i].data(), effects[i].size());
        b[8 + named * 112 + 32] = uint8_t(i + 1);
    }
    return b;
}

} // namespace uifont
