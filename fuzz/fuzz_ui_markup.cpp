// Texts with markup tokenised and laid out in a small font: the first four bytes choose the box,
// wrapping, alignment and flags, the rest is UTF-16 text. Every run must point into the text and
// the layout must end (tickers included).
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "architecture/high_level/ui/text/QeUITextTokens.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Appends v low byte first whatever the host's byte order, so 0x2026 goes in as 0x26, 0x20.
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Overwrites four bytes in host byte order and never grows the buffer, so b must already reach at
// + 4.
void put32(std::vector<uint8_t>& b, size_t at, const void* v)
{
    memcpy(&b[at], v, 4);
}

// "f": glyphs for the printable ASCII characters and U+2026, on two pages, 'A' and 'V' kerned.
std::vector<uint8_t> fontMetadata()
{
    std::vector<uint8_t> b(92, 0);
    const float size = 100, ascender = 80, descender = -20;
    const uint32_t version = 2;
    put32(b, 0, &size);
    b[8] = '?';
    b[42] = 'f';
    put32(b, 76, &version);
    put32(b, 84, &ascender);
    put32(b, 88, &descender);
    std::vector<char16_t> units;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        units.push_back(c);
    units.push_back(0x2026);
    put16(b, uint16_t(units.size()));
    // Each high byte writes a count of 256 or 0, and index entries follow only a count of 256.
    // 0xFFFF marks a unit without a glyph; U+2026 sits at entry 0x26 of page 0x20 with index 95,
    // after the 95 ASCII units.
    for (int page = 0; page < 256; ++page) {
        const bool present = page == 0 || page == 0x20;
        put16(b, present ? 256 : 0);
        for (int low = 0; present && low < 256; ++low) {
            const char16_t c = char16_t(page << 8 | low);
            uint16_t index = 0xFFFF;
            for (size_t i = 0; i < units.size(); ++i)
                index = units[i] == c ? uint16_t(i) : index;
            put16(b, index);
        }
    }
    for (char16_t c : units) {
        const size_t at = b.size();
        b.resize(at + 48, 0);
        b[at + 6] = uint8_t(40 + c % 30);
        b[at + 44] = uint8_t(c % 2);
    }
    // Two kerning classes, a page table of the same shape as above, then 2 * 2 signed values.
    // Changing the class count means changing the number of values with it.
    put16(b, 2);
    for (int page = 0; page < 256; ++page) {
        put16(b, page == 0 ? 256 : 0);
        for (int low = 0; page == 0 && low < 256; ++low)
            put16(b, low == 'A' ? 0 : low == 'V' ? 1 : 0xFFFF);
    }
    for (int8_t v : {0, -10, -4, 0})
        b.push_back(uint8_t(v));
    return b;
}

struct Rig {
    Rig()
    {
        const std::vector<uint8_t> meta = fontMetadata();
        char name[32] = {};
        if (fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), name) != qevo::QE_OK)
            __builtin_trap();
        style = fonts.createStyle("s");
        strcpy(style->fontName, "f");
        style->height = 1;
        qevo::QeUITextStyle* big = fonts.createStyle("big");
        *big = *style;
        // The struct copy replaced the name too, so it has to be written again after it.
        strcpy(big->name, "big");
        big->height = 2;
        big->inheritLineHeight = 1;
    }
    qevo::QeUIFontManager fonts;
    qevo::QeUITextStyle* style = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    // Built on the first input and kept; the four style fields set below are overwritten for each
    // input, so none of them carries over.
    static Rig rig;
    // One unit more than is copied, so a terminating zero remains; an odd last byte is dropped. A
    // size of 9 gives two text units and the zero.
    std::vector<char16_t> text((size - 4) / 2 + 1, 0);
    memcpy(text.data(), data + 4, (size - 4) / 2 * 2);
    // One byte picks three settings: 100 gives wrapping 0, halign 20 % 6 = 2 and valign 3. Values
    // 0 to 179 cover each combination once.
    rig.style->wrapping = data[1] % 5;
    rig.style->halign = (data[1] / 5) % 6;
    rig.style->valign = (data[1] / 30) % 6;
    rig.style->tracking = float(data[3] % 4) * 0.1f;
    uint8_t flags = uint8_t(data[2] & (qevo::QE_UI_TEXT_DOCUMENT | qevo::QE_UI_TEXT_VERBATIM |
                                       qevo::QE_UI_TEXT_GROW_LINE_HEIGHT | qevo::QE_UI_TEXT_SCROLLING));
    qevo::QeUITextLayoutInput in;
    in.text = text.data();
    in.style = rig.style;
    in.fonts = &rig.fonts;
    // Ranges from -8 to 119.5, so negative and zero widths are laid out as well.
    in.boxWidth = float(int(data[0]) - 16) * 0.5f;
    in.boxHeight = float(data[3] >> 4);
    in.scrollSpeed = 25;
    float scroll = -float(data[3] & 0xF);
    qevo::QeUITextLayout layout;
    // The second pass reuses the layout object and takes flags and scroll as the first pass left
    // them.
    for (int pass = 0; pass < 2; ++pass) {
        if (!layout.layout(in, &flags, &scroll))
            __builtin_trap();
    }
    const char16_t* end = text.data() + text.size();
    for (const qevo::QeUITextLine& line : layout.lines) {
        for (const qevo::QeUITextRun& run : line.runs) {
            if (run.begin < text.data() || run.end > end || run.begin > run.end || run.styleRun >= layout.styleRuns.size())
                __builtin_trap();
        }
        // The cast keeps the comparison signed, so a negative truncatedRun passes instead of
        // turning into a huge unsigned number.
        if (line.truncatedRun >= int32_t(line.runs.size()))
            __builtin_trap();
    }
    for (const qevo::QeUITextToken& token : layout.tokens) {
        char argument[qevo::QE_UI_MARKUP_ARGUMENT_MAX + 1];
        qevo::qeUIMarkupArgument(token, argument);
        if (strlen(argument) > qevo::QE_UI_MARKUP_ARGUMENT_MAX)
            __builtin_trap();
    }
    return 0;
}
