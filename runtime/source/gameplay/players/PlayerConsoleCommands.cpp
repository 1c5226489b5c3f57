// The player system's debug console commands: the players' career, event-mode options and
// unlocks. A player index outside 0 to 11, a free slot or a missing argument names no player.
#include "gameplay/players/PlayerSystems.h"

#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValueCollection.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstring>

namespace game {

using qevo::QeConsoleArgList;
using qevo::QeDebugConsole;
using qevo::QEerrno;

namespace {

// Returned together with an error line on the console. The event position and event mode option
// commands instead ignore a bad target silently and return QE_OK.
constexpr QEerrno kCommandFailed = qevo::QE_EDOOFUS;
// Upper bound for the kind argument of the lock and unlock commands, which accept 0 to 6.
constexpr uint32_t kUnlockKinds = 7;
// Room for 32 characters and the terminator that %s needs.
constexpr uint32_t kPresenceNameBytes = 33;

// Argument `i`, or -1 when the line did not give it.
int32_t argumentAt(const QeConsoleArgList& args, uint32_t i)
{
    // With -1 for a missing argument, the handlers' tests for negative indices reject it along
    // with a negative number that was typed in.
    return i < args.count ? args.args[i].i : -1;
}

PlayerSystem& systemOf(void* context)
{
    // The context is the `this` that registerConsoleCommands passes with each handler, so the cast
    // holds only for commands registered there.
    return *static_cast<PlayerSystem*>(context);
}

// The player in the slot the argument names; null for none.
Player* playerAt(PlayerSystem& system, int32_t index)
{
    // The sign is tested before the cast, since -1 would become 4294967295; the upper end is left
    // to isOccupied.
    return index >= 0 && system.isOccupied(uint32_t(index)) ? system.getPlayer(uint32_t(index)) : nullptr;
}

QEerrno failed()
{
    QeDebugConsole::printf("Some error occurred\n");
    return kCommandFailed;
}

uint32_t championshipRecordCount()
{
    const int32_t count = GameValueCollection("career.Championships", "Championship").getCount();
    const uint32_t records = count > 0 ? uint32_t(count) : 0;
    // The count comes from game data, so it is held between 0 and the size of the career's record
    // array. setChampionshipsLocked uses getRecord's result without a null test and relies on this
    // limit.
    return records < CareerProfileComponent::kChampionships ? records : CareerProfileComponent::kChampionships;
}

// Only championships that the game data defines are touched; records past that count keep their
// lock state.
void setChampionshipsLocked(CareerProfileComponent& career, uint8_t locked)
{
    const uint32_t count = championshipRecordCount();
    for (uint32_t i = 0; i < count; ++i)
        career.getRecord(i)->locked = locked;
}

void recheckCareer(PlayerSystem& system, Player& player)
{
    // Call this after the career has changed, since the checks judge what the player holds at that
    // moment. Without an unlock system nothing is rechecked.
    if (UnlockSystem* unlocks = system.getUnlockSystem()) {
        unlocks->checkChampionshipUnlocks(&player);
        unlocks->checkTrioUnlocks(&player);
        unlocks->checkBannerPackUnlocks(&player);
    }
}

QEerrno onEventPosition(const QeConsoleArgList& args, void* context)
{
    const int32_t p = argumentAt(args, 0), c = argumentAt(args, 1), e = argumentAt(args, 2);
    Player* player = playerAt(systemOf(context), p);
    CareerProfileComponent* career = player != nullptr ? player->getCareer() : nullptr;
    if (career == nullptr || c < 0 || c >= int32_t(CareerProfileComponent::kChampionships) || e < 0 ||
        e >= int32_t(ChampionshipRecord::kEvents))
        return qevo::QE_OK;
    // The player's slot is also the column in the event's positions. It needs no range test of its
    // own: a career was found, so `p` is an occupied slot. The position is stored as given.
    career->getRecord(uint32_t(c))->events[e].positions[p] = argumentAt(args, 3);
    // The record holds no championship definition, so it counts no events and no points yet.
    const int32_t points = 0;
    QeDebugConsole::printf("Player[%i].Career.Championship[%i].Current Points = %i", int(p), int(c), int(points));
    return qevo::QE_OK;
}

QEerrno onPresence(const QeConsoleArgList&, void* context)
{
    PlayerSystem& system = systemOf(context);
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        Player* player = playerAt(system, int32_t(slot));
        // Computer drivers and other players without the profile kind are passed over, as are free
        // slots.
        if (player == nullptr || player->getKind() != Player::eTypeProfile)
            continue;
        char name[kPresenceNameBytes];
        // A player for whom no local user name can be had is left out of the list, and the loop
        // goes on with the next slot.
        if (!system.getLocalUserName(*player, name, sizeof(name)))
            continue;
        QeDebugConsole::printf("Player[%i].ExternalIndex[%i].Name = %s", int(slot), int(player->getLocalIndex()), name);
    }
    return qevo::QE_OK;
}

QEerrno onEventModeOptionsGet(const QeConsoleArgList& args, void* context)
{
    const int32_t p = argumentAt(args, 0);
    Player* player = playerAt(systemOf(context), p);
    if (player == nullptr)
        return qevo::QE_OK;
    QeDebugConsole::printf("Player[%i].CustomEventOptions =", int(p));
    for (uint32_t i = 0; i < player->getEventModeCount(); ++i) {
        const EventModeRecord& mode = *player->getEventMode(i);
        // The precision limits the name to its field, so a name that fills the array without a
        // terminator still prints correctly. The space after "true" keeps the columns as wide as
        // with "false".
        QeDebugConsole::printf("  |%i(%i:%i:%s:%.*s)|", int(i), int(mode.special), int(mode.endCondition),
                               mode.powerups != 0 ? "true " : "false", int(sizeof(mode.name)), mode.name);
    }
    return qevo::QE_OK;
}

QEerrno onEventModeOptionsSet(const QeConsoleArgList& args, void* context)
{
    Player* player = playerAt(systemOf(context), argumentAt(args, 0));
    const int32_t m = argumentAt(args, 1);
    // The sign test must come before the cast, as in playerAt. An index that has no mode gives
    // null and is ignored below.
    EventModeRecord* mode = player != nullptr && m >= 0 ? player->getEventMode(uint32_t(m)) : nullptr;
    if (mode == nullptr)
        return qevo::QE_OK;
    mode->special = argumentAt(args, 2);
    mode->endCondition = argumentAt(args, 3);
    // Any value other than 0 is stored as 1, so the record holds a plain on or off.
    mode->powerups = argumentAt(args, 4) != 0 ? 1 : 0;
    return qevo::QE_OK;
}

QEerrno onEventModeSet(const QeConsoleArgList&, void*)
{
    return qevo::QE_OK;
}

QEerrno onAwardBadgeSet(const QeConsoleArgList& args, void* context)
{
    PlayerSystem& system = systemOf(context);
    const int32_t p = argumentAt(args, 0), b = argumentAt(args, 1), n = argumentAt(args, 2);
    Player* player = playerAt(system, p);
    UnlockablesProfileComponent* unlockables = player != nullptr ? player->getUnlockables() : nullptr;
    // The negative tests protect the casts to unsigned; setBadgeCount has the last word on whether
    // the badge exists. On failure nothing is logged as an unlock.
    if (unlockables == nullptr || b < 0 || n < 0 || !unlockables->setBadgeCount(uint32_t(b), uint32_t(n))) {
        QeDebugConsole::printf("Some error occured\n");
        return kCommandFailed;
    }
    // Badges are logged as kind 0 with their count, whereas onUnlock logs its own kind with a
    // count of 0.
    if (UnlockSystem* unlocks = system.getUnlockSystem())
        unlocks->logUnlock(player, 0, b, uint32_t(n));
    QeDebugConsole::printf("Player[%u] award badge %u count = %u", unsigned(p), unsigned(b), unsigned(n));
    return qevo::QE_OK;
}

// The map kind and item of a lock or unlock; false when the player or kind is wrong.
bool unlockTarget(const QeConsoleArgList& args, void* context, Player** player, UnlockablesProfileComponent** store)
{
    *player = playerAt(systemOf(context), argumentAt(args, 0));
    *store = *player != nullptr ? (*player)->getUnlockables() : nullptr;
    // Both out parameters are already written, even when the result is false, so a caller may use
    // them only after true. The kind must be 0 to 6; the item is only checked for being negative,
    // which also catches a missing one.
    const int32_t kind = argumentAt(args, 1);
    return *store != nullptr && kind >= 0 && kind < int32_t(kUnlockKinds) && argumentAt(args, 2) >= 0;
}

QEerrno onLock(const QeConsoleArgList& args, void* context)
{
    Player* player = nullptr;
    UnlockablesProfileComponent* store = nullptr;
    if (!unlockTarget(args, context, &player, &store))
        return failed();
    const int32_t p = argumentAt(args, 0), k = argumentAt(args, 1), i = argumentAt(args, 2);
    // The same line is printed whether or not the player held the item.
    store->erase(uint32_t(k), uint32_t(i));
    QeDebugConsole::printf("Player[%u] locked [%u] %i", unsigned(p), unsigned(k), int(i));
    return qevo::QE_OK;
}

QEerrno onUnlock(const QeConsoleArgList& args, void* context)
{
    Player* player = nullptr;
    UnlockablesProfileComponent* store = nullptr;
    if (!unlockTarget(args, context, &player, &store))
        return failed();
    const int32_t p = argumentAt(args, 0), k = argumentAt(args, 1), i = argumentAt(args, 2);
    // The item is stored before it is logged, and the log is skipped when there is no unlock
    // system; the unlock itself stands either way.
    store->add(uint32_t(k), uint32_t(i));
    if (UnlockSystem* unlocks = systemOf(context).getUnlockSystem())
        unlocks->logUnlock(player, k, i, 0);
    QeDebugConsole::printf("Player[%u] unlocked [%u] %i", unsigned(p), unsigned(k), int(i));
    return qevo::QE_OK;
}

QEerrno onUnlockAllCareer(const QeConsoleArgList& args, void* context)
{
    Player* player = playerAt(systemOf(context), argumentAt(args, 0));
    CareerProfileComponent* career = player != nullptr ? player->getCareer() : nullptr;
    if (career == nullptr)
        return failed();
    // Only the lock marks are cleared. Unlike the reset and trophy commands, this one does not run
    // the unlock checks.
    setChampionshipsLocked(*career, 0);
    return qevo::QE_OK;
}

QEerrno onResetAllCareer(const QeConsoleArgList& args, void* context)
{
    PlayerSystem& system = systemOf(context);
    Player* player = playerAt(system, argumentAt(args, 0));
    if (player == nullptr)
        return failed();
    // Each component is optional, and a missing one is skipped without failing the command. Both
    // resets come before recheckCareer, so the checks start from the locked, emptied career and
    // not from the old progress.
    if (CareerProfileComponent* career = player->getCareer())
        setChampionshipsLocked(*career, 1);
    if (ExperienceProfileComponent* experience = player->getExperience())
        experience->reset();
    recheckCareer(system, *player);
    return qevo::QE_OK;
}

QEerrno onAddTrophy(const QeConsoleArgList& args, void* context)
{
    PlayerSystem& system = systemOf(context);
    Player* player = playerAt(system, argumentAt(args, 0));
    ExperienceProfileComponent* experience = player != nullptr ? player->getExperience() : nullptr;
    if (experience == nullptr)
        return failed();
    // The trophy goes in before recheckCareer, so the unlock checks already count it.
    experience->addTrophy(argumentAt(args, 1), argumentAt(args, 2));
    recheckCareer(system, *player);
    return qevo::QE_OK;
}

} // namespace

// Puts the commands on the console with this system as both their owner and their context. It does
// nothing before the console is initialised, so call it after that. The system must unregister
// before it goes, because the handlers use the pointer.
void PlayerSystem::registerConsoleCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // Drops what this system registered earlier, so a second call does not add the same commands
    // twice.
    QeDebugConsole::unregisterCommands(this);
    struct Command {
        const char* name;
        const char* help;
        const char* arguments;
        qevo::QeConsoleCommandHandler handler;
    };
    // The handlers read arguments by position, so the order in each argument text must match the
    // indices its handler passes to argumentAt.
    static const Command commands[] = {
        {"playerseventposition", "Set players career-championship-event race-position",
         "%d<player index> %d<championship> %d<event> %d<race position>", &onEventPosition},
        {"playerspresence", "Get the players presence details", "", &onPresence},
        {"playerseventmodeoptionsget", "Get the players event mode options", "%d<player index>", &onEventModeOptionsGet},
        {"playerseventmodeoptionsset", "Set the players event mode options",
         "%d<player index> %d<event mode> %d<special option> %d<end value> %d<powerups enabled>", &onEventModeOptionsSet},
        {"playerseventmodeset", "Set the current event mode", "%d<event mode>", &onEventModeSet},
        {"playersawardbadgeset", "Set an award badge count on a player", "%d<player index> %d<award badge id> %d<count>",
         &onAwardBadgeSet},
        {"playerslock", "Lock an item on a player", "%d<player index> %d<unlockable type> %d<unlockable id>", &onLock},
        {"playersunlock", "Unlock an item on a player", "%d<player index> %d<unlockable type> %d<unlockable id>", &onUnlock},
        {"playersunlockallcareer", "Unlock all career championship on a player", "%d<player index>", &onUnlockAllCareer},
        {"playersresetallcareer", "Reset all career championship datas", "%d<player index>", &onResetAllCareer},
        {"playersaddtrophy", "Emulate a trophy for a championship", "%d<player index> %d<championship index> %d<trophy type>",
         &onAddTrophy},
    };
    // A command that cannot be registered is traced and the rest are still tried.
    for (const Command& command : commands)
        if (QeDebugConsole::registerCommand(command.name, command.help, command.arguments, command.handler, this) != qevo::QE_OK)
            qevo::qeTraceChannel("GAME", "PlayerSystem: command %s not registered\n", command.name);
    // Set even when some registrations failed, so that those which succeeded are taken off again
    // later.
    commandsRegistered = true;
}

void PlayerSystem::unregisterConsoleCommands()
{
    // The console may already be shut down when the system ends, so it is asked again here. The
    // flag is cleared in either case, which makes a second call harmless.
    if (commandsRegistered && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
}

} // namespace game
