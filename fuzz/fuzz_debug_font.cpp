// The debug font's source reader over arbitrary text: refused or parsed, never read past the end.
#include "QeDebugFontSource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QeDebugFontGlyphs glyphs;
    static uint8_t map[256 * 256];
    char error[128];
    if (qeDebugFontParse(reinterpret_cast<const char*>(data), size, &glyphs, error, sizeof(error)))
        qeDebugFontGlyphMap(glyphs, map);
    return 0;
}
