// The display settings file on arbitrary bytes: no crash, no hang, and the record always holds
// a usable mode (never a zero size, full-screen sizes only with the flag).
#include "main/DisplaySettings.h"

#include "base/core/streams/QeMemoryStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qevo::QeMemoryReadStream stream(data, uint32_t(size));
    game::DisplaySettings settings;
    if (game::readDisplaySettingsStream(stream, &settings) != qevo::QE_OK)
        __builtin_trap();
    if (settings.windowWidth == 0 || settings.windowHeight == 0)
        __builtin_trap();
    if (settings.fullscreen != (settings.fullscreenWidth != 0) ||
        (settings.fullscreen && (settings.fullscreenWidth != settings.windowWidth ||
                                 settings.fullscreenHeight != settings.windowHeight)))
        __builtin_trap();
    return 0;
}
