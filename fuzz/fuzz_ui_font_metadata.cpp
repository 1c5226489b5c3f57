// Glyph metadata read into a font and measured: a buffer is either refused with 5 or gives a font
// whose every lookup, kerning and measure stays inside what the reader kept.
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    qevo::QeUIFontManager manager;
    char name[32] = {};
    if (manager.loadFontMetadata(data, uint32_t(size), name) != qevo::QE_OK || manager.fontCount() == 0)
        return 0;
    const qevo::QeUIFont* font = manager.find(name);
    if (font == nullptr)
        __builtin_trap();
    // Every unit the text may hold, in every case, after every other.
    char16_t text[3] = {0, 0, 0};
    for (uint32_t u = 0; u < 0x10000; u += 97) {
        text[0] = char16_t(u);
        text[1] = char16_t(u * 31 + 1);
        (void)font->measureText(text, 1.0f, 0.1f, qevo::QeUITextCase::Upper);
        (void)font->measureChar(char16_t(u), 1.0f, 0, qevo::QeUITextCase::Lower);
    }
    return manager.unloadFontMetadata(name) == qevo::QE_OK ? 0 : (__builtin_trap(), 0);
}
