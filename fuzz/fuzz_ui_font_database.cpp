// Font databases read into a font's effects: every offset, node index and child range is checked,
// so a buffer either gives effects named inside it or is refused with 5.
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    qevo::QeUIFontManager manager;
    char name[32] = {};
    const qevo::QEerrno err = manager.loadFontEffects(data, uint32_t(size), name);
    if (err != qevo::QE_OK || manager.fontCount() == 0)
        return 0;
    const qevo::QeUIFont* font = manager.find(name);
    if (font == nullptr || strlen(font->name()) > qevo::QE_UI_FONT_NAME_MAX)
        __builtin_trap();
    for (uint32_t n = 0; n < qevo::QE_UI_FONT_MAX_BATCHES; ++n)
        if (const qevo::QeUIFontEffect* e = font->batchEffect(n))
            if (strncmp(e->name, "batch_", 6) != 0 || font->findEffect(e->name) == nullptr)
                __builtin_trap();
    // A second load of the same effects is refused and changes nothing.
    if (manager.loadFontEffects(data, uint32_t(size), name) != qevo::QE_EPERM)
        __builtin_trap();
    return 0;
}
