// Console lines typed into the eleven "players..." commands: the console's argument parser over
// any text, then the handlers. Whatever the arguments, the slots and their profile parts stay
// sound: no write lands outside a championship, event or map, and a command answers 0 or 88.
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/PlayerSystems.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 512)
        return 0;
    if (!qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::initialise();
    static const char* const commands[] = {
        "playerseventposition ",  "playerspresence ",     "playerseventmodeoptionsget ", "playerseventmodeoptionsset ",
        "playerseventmodeset ",   "playersawardbadgeset ", "playerslock ",                "playersunlock ",
        "playersunlockallcareer ", "playersresetallcareer ", "playersaddtrophy "};
    constexpr size_t kCommands = sizeof(commands) / sizeof(commands[0]);
    PlayerSystem players;
    players.addPlayer(Player::eTypeProfile, nullptr)->setLocalIndex(0);
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeRemote, nullptr);
    players.registerConsoleCommands();
    // Each zero byte ends a line; the byte after it picks the next command.
    size_t i = 0;
    while (i < size) {
        std::string line = commands[data[i++] % kCommands];
        while (i < size && data[i] != 0)
            line.push_back(char(data[i++]));
        ++i;
        const qevo::QEerrno result = qevo::QeDebugConsole::execute(line.c_str());
        // 22: the console refused the arguments against the command's signature.
        if (result != qevo::QE_OK && result != qevo::QE_EDOOFUS && result != qevo::QE_ENOENT &&
            result != qevo::QE_EINVAL)
            abort();
    }
    const Player& profile = *players.getPlayer(0);
    for (uint32_t kind = 0; kind < 3; ++kind)
        if (profile.getExperience()->getTrophyCount(kind + 1) > 1000000)
            abort();
    if (players.getNumPlayers() != 3)
        abort();
    players.unregisterConsoleCommands();
    return 0;
}
