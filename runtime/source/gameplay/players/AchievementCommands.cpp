// The achievement system's key table, set-up and console commands.
#include "base/core/QeErrno.h"
#include "databases/AchievementDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "engine/systems/achievements/QeAchievementsModule.h"
#include "engine/systems/achievements/QeAchievementsSteam.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "tasks/console/QeDebugConsole.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace game {

namespace {

// Null while there is no databases system; both callers check for it.
const DatabaseStore* contentStore()
{
    const DatabasesSystem* databases = DatabasesSystem::getInstance();
    return databases != nullptr ? databases->getStore() : nullptr;
}

// A whole decimal number in int32 range, or false.
bool parseIndex(const char* text, int32_t* out)
{
    // Empty text is refused here because strtol would return 0 for it with `end` on the
    // terminator, which the test below would accept as the number 0.
    if (text == nullptr || *text == 0)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    const long value = strtol(text, &end, 10);
    // "12a" fails because `end` stops at the "a". The range test matters where long has 64 bits:
    // 3000000000 parses there without an error but does not fit an int32.
    if (errno != 0 || *end != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = int32_t(value);
    return true;
}

} // namespace

qevo::QEerrno AchievementSystem::initialise()
{
    // Without an owner the targets stay as they are; onAward and onList check for a missing module
    // themselves.
    if (owner != nullptr) {
        moduleTarget.presence = owner->getPresenceModule();
        moduleTarget.achievements = owner->getAchievementsModule();
    }
    commandsRegistered =
        qevo::QeDebugConsole::registerCommand("achieveaward", "Award an achievement to a player",
                                              "%d<player index> %s<achievement id>", &onAward, this) == qevo::QE_OK;
    // The registration stands on the left of the || so that it runs even when an earlier command
    // has already set the flag. The flag ends up true when at least one of the three succeeded,
    // which is what shutdown needs to know.
    commandsRegistered =
        qevo::QeDebugConsole::registerCommand("achievelist", "List achievement keys", "", &onList, this) == qevo::QE_OK ||
        commandsRegistered;
    commandsRegistered = qevo::QeDebugConsole::registerCommand("achievereset", "Reset achievements on Steam", "",
                                                               &onReset, this) == qevo::QE_OK ||
                         commandsRegistered;
    return qevo::QE_OK;
}

qevo::QEerrno AchievementSystem::shutdown()
{
    // The commands were registered with this object as their context, so they have to go before it
    // does, or a later command would call into a dead system.
    if (commandsRegistered)
        qevo::QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    return qevo::QE_OK;
}

void AchievementSystem::onGameValuesChanged()
{
    // Set before the store is looked up, so the system becomes active even when there is no
    // content to read keys from.
    active = 1;
    const DatabaseStore* store = contentStore();
    if (store == nullptr)
        return;
    const uint32_t count = store->count(&AchievementDatabaseEntry::typeInfo);
    // Bounded by the table and by the content. When the content has fewer records, the remaining
    // keys keep their earlier values.
    for (uint32_t i = 0; i < kAchievementCount && i < count; ++i) {
        const auto* entry = static_cast<const AchievementDatabaseEntry*>(store->getAt(&AchievementDatabaseEntry::typeInfo, i));
        if (entry != nullptr)
            keys[i] = entry->platformAchievementId;
    }
}

// Reads the record from the store rather than from `keys`. A missing store, an index past the end
// and a null record all give QE_ENOENT, and *key is then left untouched.
qevo::QEerrno AchievementSystem::getAchievementKey(uint32_t index, int32_t* key) const
{
    const DatabaseStore* store = contentStore();
    const DatabaseEntry* entry =
        store != nullptr && index < store->count(&AchievementDatabaseEntry::typeInfo)
            ? store->getAt(&AchievementDatabaseEntry::typeInfo, index)
            : nullptr;
    if (entry == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOENT);
    *key = static_cast<const AchievementDatabaseEntry*>(entry)->platformAchievementId;
    return qevo::QE_OK;
}

// Always 88, as every console command of the game answers.
qevo::QEerrno AchievementSystem::onAward(const qevo::QeConsoleArgList& args, void* self)
{
    auto* system = static_cast<AchievementSystem*>(self);
    // Either target is enough to go on; with neither the command ends without a message.
    if (system->moduleTarget.achievements == nullptr && system->awardTarget == nullptr)
        return qevo::QE_EDOOFUS;
    if (args.count < 2 || args.args[1].text == nullptr) {
        qevo::QeDebugConsole::printf("Error: Incorrect number of arguments!");
        return qevo::QE_EDOOFUS;
    }
    const char* text = args.args[1].text;
    int32_t index = -1;
    int32_t key = -1;
    // The order matters: the sign is tested before the cast, since -1 would turn into 4294967295.
    // The key itself is not used afterwards; the lookup only proves that the record exists.
    if (!parseIndex(text, &index) || index < 0 || system->getAchievementKey(uint32_t(index), &key) != qevo::QE_OK) {
        qevo::QeDebugConsole::printf("Error: Invalid achievement key %s", text);
        return qevo::QE_EDOOFUS;
    }
    PlayerSystem* players = system->owner != nullptr ? system->owner->findSystem<PlayerSystem>() : nullptr;
    Player* player = players != nullptr ? players->findPlayerByController(args.args[0].i) : nullptr;
    // The record's index, not its key: the key table maps the one to the other.
    system->awardAchievement(player, uint32_t(index));
    return qevo::QE_EDOOFUS;
}

qevo::QEerrno AchievementSystem::onList(const qevo::QeConsoleArgList&, void* self)
{
    auto* system = static_cast<AchievementSystem*>(self);
    auto* module = static_cast<qevo::QeAchievementsModule*>(system->moduleTarget.achievements);
    const qevo::QeAchievementsSteam* backend = module != nullptr ? module->getBackend() : nullptr;
    auto* presence = static_cast<qevo::QePresenceModule*>(system->moduleTarget.presence);
    qevo::QeLocalUsers* users = presence != nullptr ? presence->getLocalUsers() : nullptr;
    qevo::QeDebugConsole::printf("Achievements: ");
    // Without a backend the loop does not run and only the heading is printed.
    for (uint32_t i = 0; backend != nullptr && i < backend->getAchievementCount(); ++i) {
        const qevo::QeAchievement* achievement = backend->getAchievementAt(i);
        // Room for the achievement's name and one further name for each user slot, plus a few
        // bytes for separators.
        char line[qevo::QeAchievement::NAME_BYTES * (1 + qevo::QeAchievement::MAX_USERS) + 8];
        int used = snprintf(line, sizeof(line), "%s: ", achievement->getPlatformName());
        for (uint32_t u = 0; users != nullptr && u < qevo::QeAchievement::MAX_USERS; ++u) {
            const qevo::QeLocalUser* user = users->getUser(u);
            if (user == nullptr || !user->present)
                continue;
            const int32_t slot = achievement->getUserIndex(user);
            // snprintf returns the length it wanted to write, so `used` can pass the end of the
            // buffer when text is cut off. Testing it first keeps the remaining size from wrapping
            // below zero, and a negative result stops further appending.
            if (slot >= 0 && achievement->isUnlocked(uint32_t(slot)) && used >= 0 && size_t(used) < sizeof(line))
                used += snprintf(line + used, sizeof(line) - size_t(used), "%.64s ", user->name);
        }
        qevo::QeDebugConsole::printf("%s", line);
    }
    return qevo::QE_EDOOFUS;
}

qevo::QEerrno AchievementSystem::onReset(const qevo::QeConsoleArgList&, void*)
{
    qevo::QeDebugConsole::printf("TODO: Support resetting achievements on this platform");
    return qevo::QE_EDOOFUS;
}

} // namespace game
