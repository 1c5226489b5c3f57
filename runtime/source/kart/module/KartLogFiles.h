// Where the kart module's two CSV logs go: the hit log "phitlog" and the power-up use log
// "pusetlog" are written only when the game values "kart_global.debug.hitLog" and
// "kart_global.debug.powerupLog" ask for them, and then under the per-user data folder
// ($XDG_DATA_HOME/tumblewheel/, else ~/.local/share/tumblewheel/), never in the working folder.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

// "<data folder>/<name>.csv". 2 when neither XDG_DATA_HOME nor HOME is an absolute path, 63
// when the path does not fit; `out` is then "".
qevo::QEerrno kartLogPath(const char* name, char* out, uint32_t size);

struct KartLogFiles {
    static constexpr uint32_t kPathBytes = 256;

    // Reads the two settings; a log that is asked for gets its path, one that is not an empty one.
    void refresh();

    char hitLogPath[kPathBytes] = {};
    char powerupLogPath[kPathBytes] = {};
};

} // namespace game
