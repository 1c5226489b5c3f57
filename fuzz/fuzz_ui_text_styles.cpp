// Text-style documents read into a font manager: any bytes are refused or give styles, and
// resolving any of their names afterwards finds a style.
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qevo::QeUIFontManager manager;
    for (int32_t language : {0, 7})
        (void)qevo::qeUIReadTextStyleDocument(data, uint32_t(size), manager, language);
    if (qevo::qeUIResolveTextStyle(manager, "default") == nullptr || qevo::qeUIResolveTextStyle(manager, "x") == nullptr)
        __builtin_trap();
    return 0;
}
