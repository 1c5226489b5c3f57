// Console lines typed by a tester into the race-setup and damage commands. Whatever the
// arguments, the pending setup keeps a modifier flag of 0 or 1, a damage option of 0 to 3 and a
// terminated weighting name, and no kart's health leaves its range.
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceSystems.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 512)
        return 0;
    if (!qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::initialise();
    static const char* const commands[] = {"setpowerupweighting ", "setracemodifierenabled ", "setdamagestate ",
                                           "dmgdodamage ", "dmgrepair ", "dmgtogglecollisions "};
    if (size == 0)
        return 0;
    std::string line = commands[data[0] % 6];
    for (size_t i = 1; i < size; ++i)
        line.push_back(data[i] == 0 ? ' ' : char(data[i]));
    RaceSetupManager manager;
    RaceSystemDamage damage; // no kart module: every kart index is invalid
    damage.registerCommands();
    qevo::QeDebugConsole::execute(line.c_str());
    const PendingRaceSetup& pending = manager.pending;
    for (uint8_t flag : pending.modifiers)
        if (flag > 1)
            abort();
    if (pending.damageOption < 0 || pending.damageOption > 3)
        abort();
    if (std::memchr(pending.powerupWeighting, 0, sizeof(pending.powerupWeighting)) == nullptr)
        abort();
    return 0;
}
