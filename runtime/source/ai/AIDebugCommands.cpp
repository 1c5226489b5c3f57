// The computer drivers' console commands for testers: drivers on and off, the difficulty data,
// and the debug options. Each prints "Succeeded" and returns 0, or prints "Failed" and returns
// 88 with nothing changed (wrong argument count, an index of 12 or more, an unknown option, a
// value out of range).
#include "ai/AIDriver.h"
#include "ai/AISystems.h"

#include "base/core/QeConfig.h"
#include "game_event_structure/Player.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "gameplay/GameModule.h"

#include <algorithm>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kSlots = AIDifficultyManager::kSlots;
constexpr float kMaxPlayerGlobal = 130.0f;

// The context is the `this` that registerCommands passes with each row, so the cast holds only
// while the commands are registered with an AIManagerSystem pointer.
AIManagerSystem& managerOf(void* context)
{
    return *static_cast<AIManagerSystem*>(context);
}

// Handlers return through here so that the printed word and the return code cannot disagree. A
// handler's own messages come before the call, which prints the closing word.
QEerrno finish(bool ok)
{
    QeDebugConsole::printf(ok ? "Succeeded" : "Failed");
    return ok ? QE_OK : QE_EDOOFUS;
}

// An argument that must be a non-negative index below `limit`.
bool readIndex(const QeConsoleArg& arg, uint32_t limit, uint32_t* out)
{
    // With a limit of 12, 11 passes while 12 and -1 fail. `out` is written only on success, so a
    // caller's variable keeps its initial 0 after a failure.
    if (arg.i < 0 || uint32_t(arg.i) >= limit)
        return false;
    *out = uint32_t(arg.i);
    return true;
}

QEerrno onControl(const QeConsoleArgList& args, void* context)
{
    AIManagerSystem& ai = managerOf(context);
    uint32_t kart = 0;
    // The order of the tests matters: the argument is not read unless exactly one came, and `kart`
    // is in range by the time getDriver is asked. A slot without a driver fails.
    if (args.count != 1 || !readIndex(args.args[0], kSlots, &kart) || ai.getDriver(kart) == nullptr)
        return finish(false);
    const bool on = !ai.isDriverActive(kart);
    QeDebugConsole::printf(on ? "Activating AI control of kart: (%u)" : "Deactivating AI control of kart: (%u)", kart);
    ai.setDriverActive(kart, on);
    return finish(true);
}

QEerrno onStart(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    managerOf(context).startRace();
    QeDebugConsole::printf("Starting Race with AI!");
    return finish(true);
}

QEerrno onStop(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    managerOf(context).stopAllDrivers();
    QeDebugConsole::printf("Stopped Race!");
    return finish(true);
}

QEerrno onDdsFinish(const QeConsoleArgList& args, void* context)
{
    AIManagerSystem& ai = managerOf(context);
    uint32_t player = 0;
    // Position is counted from 1 (0 would read the scoring before its first place), the race
    // mode taken as a difficulty mode is one of the eight a record holds.
    if (args.count != 4 || !readIndex(args.args[0], kSlots, &player) || args.args[1].i < 1 ||
        args.args[1].i > int32_t(kSlots) || args.args[2].i < 0 || args.args[3].i < 0 ||
        args.args[3].i >= int32_t(PlayerDifficultyData::kModes))
        return finish(false);
    AIDifficultyPlayer players[kSlots];
    ai.readDifficultyPlayers(players);
    // Only a profile player with a difficulty record can be assessed. This is settled before the
    // race is forced to end, so a refused player leaves the race running.
    if (players[player].kind != Player::eTypeProfile || players[player].data == nullptr)
        return finish(false);
    // The race ends on every machine first, as a finish with these figures would.
    ai.forceFinishRace();
    // The arguments change order here: the command gives position, hits, mode, while assessPlayer
    // takes place, mode, hits. The place is counted from 0, so "3 1 5 2" assesses player 3 in
    // place 0, mode 2, with 5 hits.
    const bool ok = ai.getDifficulty().assessPlayer(ai.readDifficultyRace(), players, player, args.args[1].i - 1,
                                                    uint32_t(args.args[3].i), uint32_t(args.args[2].i));
    return finish(ok);
}

QEerrno onDdsReset(const QeConsoleArgList& args, void* context)
{
    AIManagerSystem& ai = managerOf(context);
    uint32_t player = 0;
    if (args.count != 1 || !readIndex(args.args[0], kSlots, &player))
        return finish(false);
    AIDifficultyPlayer players[kSlots];
    ai.readDifficultyPlayers(players);
    if (players[player].kind != Player::eTypeProfile || players[player].data == nullptr)
        return finish(false);
    // `players` is a local array but `data` is a pointer, so the reset reaches the record behind
    // it, not a copy that ends with this function.
    players[player].data->reset();
    return finish(true);
}

QEerrno onDdsDebug(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    AIDifficultyManager& difficulty = managerOf(context).getDifficulty();
    difficulty.displayDebug = !difficulty.displayDebug;
    return finish(true);
}

QEerrno onDdsSetAbility(const QeConsoleArgList& args, void* context)
{
    AIManagerSystem& ai = managerOf(context);
    // Written as a negated range so that a NaN, for which both comparisons are false, fails along
    // with values outside the range.
    if (args.count != 1 || !(args.args[0].f >= 0.0f && args.args[0].f <= AIDifficultyManager::kFullAbility))
        return finish(false);
    AIDebugOptions& options = ai.getDebugOptions();
    options.overrideDDS = args.args[0].f;
    // The flag, not the value, says that an override is in force, so 0 can be an override too. The
    // loop then writes the same value to both abilities of the drivers that exist now, without
    // waiting for a new allocation.
    options.overrideDDSSet = true;
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (AIDriver* driver = ai.getDriver(i))
            driver->abilities[0] = driver->abilities[1] = options.overrideDDS;
    }
    return finish(true);
}

QEerrno onDdsRestoreAbility(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    AIManagerSystem& ai = managerOf(context);
    // The flag is cleared first so that the allocation on the next line runs with no override in
    // force. The old value stays in overrideDDS.
    ai.getDebugOptions().overrideDDSSet = false;
    ai.allocateAbilities();
    return finish(true);
}

QEerrno onPealDebug(const QeConsoleArgList&, void*)
{
    return finish(false);
}

QEerrno onReset(const QeConsoleArgList& args, void* context)
{
    uint32_t kart = 0;
    if (args.count != 1 || !readIndex(args.args[0], kSlots, &kart))
        return finish(false);
    return finish(managerOf(context).resetDriverToTrack(kart));
}

QEerrno onSetDebugOption(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2)
        return finish(false);
    return finish(managerOf(context).getDebugOptions().setGlobalOption(args.args[0].text, args.args[1].i));
}

QEerrno onSetDriverDebug(const QeConsoleArgList& args, void* context)
{
    uint32_t driver = 0;
    if (args.count != 3 || !readIndex(args.args[0], kSlots, &driver))
        return finish(false);
    // The options object matches the name, and its false for an unknown one becomes "Failed". Only
    // the number 1 turns an option on; 2 or -1 turns it off.
    return finish(managerOf(context).getDebugOptions().setDriverOption(driver, args.args[1].text, args.args[2].i));
}

QEerrno onSetDriversDebug(const QeConsoleArgList& args, void* context)
{
    if (args.count != 2)
        return finish(false);
    return finish(managerOf(context).getDebugOptions().setAllDriversOption(args.args[0].text, args.args[1].i));
}

QEerrno onDebugReset(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    managerOf(context).getDebugOptions().reset();
    return finish(true);
}

QEerrno onDebugReload(const QeConsoleArgList& args, void* context)
{
    if (args.count != 0)
        return finish(false);
    // Options set from the console are lost here, since load starts from the defaults before it
    // reads the configuration.
    managerOf(context).reloadDebugOptions();
    return finish(true);
}

QEerrno onDebugSpeed(const QeConsoleArgList& args, void* context)
{
    // Zero is let through because it cancels the limit; negative numbers and NaN fail.
    if (args.count != 1 || !(args.args[0].f >= 0.0f))
        return finish(false);
    for (AIDebugOptions::Driver& driver : managerOf(context).getDebugOptions().drivers)
        driver.speedLimit = args.args[0].f;
    return finish(true);
}

QEerrno onSetPlayerAbility(const QeConsoleArgList& args, void* context)
{
    AIManagerSystem& ai = managerOf(context);
    uint32_t player = 0;
    // The help text's ranges hold: global 0-130, mode 0-20.
    if (args.count != 3 || !readIndex(args.args[0], kSlots, &player))
        return finish(false);
    const float global = args.args[1].f, mode = args.args[2].f;
    if (!(global >= 0.0f && global <= kMaxPlayerGlobal) || !(mode >= 0.0f && mode <= AIDifficultyManager::kModeLimit))
        return finish(false);
    AIDifficultyPlayer players[kSlots];
    ai.readDifficultyPlayers(players);
    if (!AIDifficultyManager::setPlayerAbility(players[player], global, mode))
        return finish(false);
    ai.allocateAbilities();
    return finish(true);
}

// The row holds format before help, while registerCommand takes help before format. Both are plain
// strings, so the compiler would not notice a mix-up.
struct CommandRow {
    const char* name;
    const char* format;
    const char* help;
    QeConsoleCommandHandler handler;
};

// A row's format has to match what its handler reads, in order and type: %d goes with `.i`, %f
// with `.f` and %^s with `.text`. The handler's count test must follow too: "aisetplayerability"
// has three fields and asks for a count of 3.
const CommandRow kCommands[] = {
    {"aicontrol", "%d<kartIndex>", "Toggle AI control for karts", &onControl},
    {"aistart", "", "Start all AI for a single player race", &onStart},
    {"aistop", "", "Stops all active AI karts", &onStop},
    {"aiddsfinish", "%d<playerid> %d<position> %d<hits> %d<racemode>", "Finish race with DDS data", &onDdsFinish},
    {"aiddsreset", "%d<playerid>", "Reset Player Difficulty Data", &onDdsReset},
    {"aiddsdebug", "", "Toggle DDS debug render on/off", &onDdsDebug},
    {"aiddssetability", "%f<ability>", "Set DDS ability (0-100) ", &onDdsSetAbility},
    {"aiddsrestoreability", "", "Restore DDS ability", &onDdsRestoreAbility},
    {"aipealdebug", "", "Toggle PEAL debug render on/off", &onPealDebug},
    {"aireset", "%d<kartIndex>", "Reset AI to track", &onReset},
    {"aisetdebugoption", "%^s<option> %d<enable>", "set global AI debug option on/off", &onSetDebugOption},
    {"aisetdriverdebug", "%d<idx> %^s<option> %d<enable>", "set individual driver AI debug option on/off",
     &onSetDriverDebug},
    {"aisetdriversdebug", "%^s<option> %d<enable>", "set individual driver AI debug option for all drivers on/off",
     &onSetDriversDebug},
    {"aidebugreset", "", "Reset all debug options to default", &onDebugReset},
    {"aidebugreload", "", "Reload all debug options from config xml", &onDebugReload},
    {"aidebugspeed", "%f<speed>", "Apply speed limit to all AI drivers (0 to cancel) ", &onDebugSpeed},
    {"aisetplayerability", "%d<playerid> %f<global> %f<mode>", "Set Player Ability - Global:0-130 Mode:0-20  ",
     &onSetPlayerAbility},
};

} // namespace

void AIManagerSystem::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // Dropping this manager's commands first lets the function be called again without adding the
    // rows a second time.
    QeDebugConsole::unregisterCommands(this);
    for (const CommandRow& row : kCommands)
        QeDebugConsole::registerCommand(row.name, row.help, row.format, row.handler, this);
}

// Call this before the manager is destroyed: the registered rows carry its address and the
// handlers use it unchecked.
void AIManagerSystem::unregisterCommands()
{
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

void AIManagerSystem::reloadDebugOptions()
{
    // Without an owner or an application the configuration is null, and load then leaves the
    // defaults instead of keeping the present options.
    qevo::QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    debugOptions.load(application != nullptr ? application->getConfig() : nullptr);
}

bool AIManagerSystem::resetDriverToTrack(uint32_t kartIndex)
{
    AIDriver* driver = getDriver(kartIndex);
    // The slot's kart is looked up only for an existing, active driver; otherwise it stays null
    // and the result is false. A driver with no world is refused as well, before resetToTrack is
    // called.
    Kart* kart = driver != nullptr && driver->active ? slotAt(kartIndex).kart : nullptr;
    return kart != nullptr && driver->world != nullptr && driver->resetToTrack(*kart);
}

} // namespace game
