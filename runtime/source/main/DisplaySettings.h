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

// The document `writeDisplayConfig` stores: the declaration and one "config" element with
// "width", "height" and "fullscreen" (1 or 0) as decimal numbers. 0 and the byte count in
// `*size`, or 84 when `capacity` is too small.
qevo::QEerrno formatDisplayConfig(uint32_t width, uint32_t height, uint32_t fullscreen, char* out, uint32_t capacity,
                                  uint32_t* size);
// Stores the display mode the player applied in the user's "hardwareconfig", read at the next
// start. Written whole to a temporary file beside it and renamed over it, so a failed write
// (no platform user or folder, a folder that cannot be written, a full disk) leaves the old file
// as it was; each failure is traced. Returns 0 or the failure's code.
qevo::QEerrno writeDisplayConfig(uint32_t width, uint32_t height, uint32_t fullscreen);

// The display-mode query the engine asks before it opens the window: the full-screen size and
// true when full screen is set, else the window size and false. `data` is unused.
void queryDisplayMode(void* data, uint32_t* width, uint32_t* height, uint8_t* fullscreen);

} // namespace game
