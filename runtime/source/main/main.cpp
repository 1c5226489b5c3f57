// Program entry: the game's platform hooks exist from static initialisation on, so the engine
// can ask for the edition and language at any time of the run.
#include "main/GameEntry.h"
#include "main/GamePlatformServices.h"

static game::GamePlatformServices s_platformServices;

int main(int argc, char** argv)
{
    return game::gameMain(argc, argv);
}
