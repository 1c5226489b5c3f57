// Program entry: starts the platform layer, hands the display settings provider and the
// command line to the engine application, and turns a failed start into a failing exit status.
#include "engine/systems/application/QeApplication2.h"
#include "platform/win32/W32System.h"

#include <cstdio>

namespace {

// The saved display options come with the game's settings; until then the windowed default.
void provideDisplaySettings(void*, uint32_t* width, uint32_t* height, uint8_t* fullscreen)
{
    *width = 1280;
    *height = 720;
    *fullscreen = 0;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t error = w32::layerStart();
    if (error != 0) {
        fprintf(stderr, "platform layer failed to start (error %u)\n", error);
        return 1;
    }
    printf("Tumblewheel 0.1.0 (qevo engine, linux x86-64)\n");
    fflush(stdout);
    qevo::qeSetDisplaySettingsProvider(&provideDisplaySettings, nullptr);
    qevo::QEerrno code = qevo::applicationMain(argc, argv);
    w32::layerStop();
    if (code != qevo::QE_OK) {
        fprintf(stderr, "Tumblewheel could not start (error %d)\n", int(code));
        return 1;
    }
    return 0;
}
