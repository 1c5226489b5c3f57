// The kart logs' paths.
#include "kart/module/KartLogFiles.h"

#include "game_values/GameValueDatabase.h"
#include "kart/values/KartValueBinding.h"

#include <cstdio>
#include <cstdlib>

namespace game {

// Builds the CSV path of each kart log from the environment and keeps it only while the matching
// game value asks for that log. refresh calls choose once per log, and choose calls kartLogPath.
// An empty path results both when a log is not asked for and when no path can be built.
qevo::QEerrno kartLogPath(const char* name, char* out, uint32_t size)
{
    if (size == 0)
        return qevo::QE_ENAMETOOLONG;
    out[0] = '\0';
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    int written;
    if (xdg != nullptr && xdg[0] == '/')
        written = std::snprintf(out, size, "%s/tumblewheel/%s.csv", xdg, name);
    else if (home != nullptr && home[0] == '/')
        written = std::snprintf(out, size, "%s/.local/share/tumblewheel/%s.csv", home, name);
    else
        return qevo::QE_ENOENT;
    // snprintf returns the length it needed without the terminator, so with 256 bytes a result of
    // 255 fits and 256 is already cut.
    if (written < 0 || static_cast<uint32_t>(written) >= size) {
        out[0] = '\0';
        return qevo::QE_ENAMETOOLONG;
    }
    return qevo::QE_OK;
}

static void choose(const char* setting, const char* name, char* path)
{
    GameValueDatabase* database = GameValueDatabase::instance();
    const bool asked = database != nullptr && kartValueFlag(database->find(setting));
    if (!asked || kartLogPath(name, path, KartLogFiles::kPathBytes) != qevo::QE_OK)
        path[0] = '\0';
}

void KartLogFiles::refresh()
{
    choose("kart_global.debug.hitLog", "phitlog", hitLogPath);
    choose("kart_global.debug.powerupLog", "pusetlog", powerupLogPath);
}

} // namespace game
