// The player's display settings file "hardwareconfig" in the platform's user-data folder: a
// text XML document whose "config" elements carry "width", "height" (sizes: decimal, 0x hex,
// K/M/G suffixes) and "fullscreen" ("true" in any case, or "1"); a later element wins.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeStream;
}

namespace game {

struct DisplaySettings {
    uint32_t windowWidth = 1280;  // pixels
    uint32_t windowHeight = 720;  // pixels
    uint32_t fullscreenWidth = 0; // 0 when not full screen
    uint32_t fullscreenHeight = 0;
    bool fullscreen = false;
};

// Fills `out` from the signed-in user's file, or with the defaults when there is no platform
// user, no user-data folder, no file or no readable document. Attributes missing from the file,
// and a width or height of 0 or past 16384, keep their defaults; a malformed document keeps what was read
// before the fault (traced). Returns the file's close result, or 0 when the defaults were used.
qevo::QEerrno readDisplaySettings(DisplaySettings* out);
// The same over an open stream; `out` starts from the defaults.
qevo::QEerrno readDisplaySettingsStream(qevo::QeStream& stream, DisplaySettings* out);

// The display-mode query the engine asks before it opens the window: the full-screen size and
// true when full screen is set, else the window size and false. `data` is unused.
void queryDisplayMode(void* data, uint32_t* width, uint32_t* height, uint8_t* fullscreen);

} // namespace game
