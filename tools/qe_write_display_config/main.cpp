// qe_write_display_config WIDTH HEIGHT FULLSCREEN: stores a display mode in the signed-in user's
// "hardwareconfig" as the front end does when the player applies one, then reads it back with
// the game's own reader and prints what the next start would use.
#include "main/DisplaySettings.h"
#include "platform/steam/SteamApi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool parseNumber(const char* text, uint32_t limit, uint32_t* out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 10);
    if (errno != 0 || *end != 0 || value > limit)
        return false;
    *out = uint32_t(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t width = 0, height = 0, fullscreen = 0;
    if (argc != 4 || !parseNumber(argv[1], 16384, &width) || !parseNumber(argv[2], 16384, &height) ||
        !parseNumber(argv[3], 1, &fullscreen) || width == 0 || height == 0) {
        fprintf(stderr, "usage: qe_write_display_config WIDTH HEIGHT FULLSCREEN\n"
                        "  WIDTH, HEIGHT: 1 to 16384 pixels; FULLSCREEN: 1 or 0\n");
        return 2;
    }
    if (!steam::SteamAPI_Init()) {
        fprintf(stderr, "qe_write_display_config: no platform user\n");
        return 1;
    }
    const qevo::QEerrno err = game::writeDisplayConfig(width, height, fullscreen);
    game::DisplaySettings settings;
    game::readDisplaySettings(&settings);
    steam::SteamAPI_Shutdown();
    if (err != qevo::QE_OK) {
        fprintf(stderr, "qe_write_display_config: the display mode was not stored (error %d)\n", int(err));
        return 1;
    }
    printf("width %u height %u fullscreen %d\n", settings.fullscreen ? settings.fullscreenWidth : settings.windowWidth,
           settings.fullscreen ? settings.fullscreenHeight : settings.windowHeight, settings.fullscreen ? 1 : 0);
    return 0;
}
