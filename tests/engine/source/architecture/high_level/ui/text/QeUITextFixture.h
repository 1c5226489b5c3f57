// A monospaced test font for the text suites: "mono", 100 units per em, ascender 80, descender
// -20; every printable ASCII character and U+00A0 advances 50, U+2026 and the ideographs U+4E00-
// U+4E09 and U+3001/U+3002 advance 100. 'Z' sits on glyph page 1, all else on page 0; '#' has a
// glyph but no effect.
#pragma once
#include "QeUIFontBytes.h"
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uifont {

inline MetadataSpec monoSpec()
{
    MetadataSpec s;
    s.name = "mono";
    s.size = 100;
    s.ascender = 80;
    s.descender = -20;
    s.defaultUnit = u'?';
    s.glyphs.clear();
    for (char16_t c = 0x20; c < 0x7F; ++c)
        s.glyphs.push_back({c, 0, 50, uint16_t(c == u'Z' ? 1 : 0)});
    s.glyphs.push_back({0xA0, 0, 50, 0});
    s.glyphs.push_back({0x2026, 0, 100, 0});
    s.glyphs.push_back({0x3001, 0, 100, 0});
    s.glyphs.push_back({0x3002, 0, 100, 0});
    for (char16_t c = 0x4E00; c < 0x4E0A; ++c)
        s.glyphs.push_back({c, 0, 100, 0});
    return s;
}

inline std::string utf8Of(char16_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

inline void loadMono(qevo::QeUIFontManager& fonts)
{
    const MetadataSpec spec = monoSpec();
    std::vector<std::string> effects = {"batch_0", "batch_1"};
    for (const GlyphSpec& g : spec.glyphs) {
        if (g.unit != u' ' && g.unit != 0xA0 && g.unit != u'#')
            effects.push_back(utf8Of(g.unit));
    }
    const std::vector<uint8_t> meta = metadataBytes(spec);
    const std::vector<uint8_t> db = databaseBytes("mono", effects);
    char name[32] = {};
    ASSERT_EQ(qevo::QE_OK, fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), name));
    ASSERT_EQ(qevo::QE_OK, fonts.loadFontEffects(db.data(), uint32_t(db.size()), name));
}

} // namespace uifont
