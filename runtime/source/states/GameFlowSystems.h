// What the flow states look up among the game module's systems.
#pragma once
#include "gameplay/GameModule.h"

#include <cstring>

namespace qevo {
class QeConfig;
}

namespace game {

// The system of that class name in the game module's table, or null.
template <class T>
T* findGameSystem(const GameModule* game, const char* className)
{
    if (game == nullptr)
        return nullptr;
    uint32_t count = 0;
    const GameSystemEntry* rows = gameSystemTable(&count);
    for (uint32_t row = 0; row < count; ++row)
        if (strcmp(rows[row].className, className) == 0)
            return static_cast<T*>(game->getSystemByRow(row));
    return nullptr;
}

// The current event's track position in the track list; -1 without an event or track.
int currentEventTrackIndex(const GameModule* game);

// The application's configuration; null without a game or application.
const qevo::QeConfig* gameConfig(const GameModule* game);

// A time trial named on the command line ("-race T -mode 8"): its ghost file name
// ("TRA_%02d_%d.GHO" of the track's place in the track list and the event's kart class) into
// `name`. False for any other run, or when the track is not listed.
bool commandLineTimeTrialGhostFile(const GameModule* game, char* name, uint32_t size);

// A race named on the command line has nothing to fall back to when something it needs does not
// load: prints `line`, sets the exit status 3 and asks the application to end. False, and nothing
// done, for any other run.
bool endCommandLineRace(const GameModule* game, const char* line);

} // namespace game
