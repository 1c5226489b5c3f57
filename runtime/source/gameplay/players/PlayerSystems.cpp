// Type records, pools and flags of the player, profile, statistics and unlock systems.
#include "gameplay/players/PlayerSystems.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabasesSystem.h"
#include "engine/systems/achievements/QeAchievementsModule.h"
#include "engine/systems/achievements/QeAchievementsSteam.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/InterruptListener.h"
#include "gameplay/players/ProfileSaveRecord.h"
#include "gameplay/players/SaveSystemModule.h"

#include <new>

namespace game {

const qevo::QeObjectTypeInfo PlayerSystem::typeInfo("PlayerSystem", "PlayerSystem", &GameSubsystem::typeInfo);
// initialise takes this pool into taken[0], which feeds the save collection and the custom
// championships. The count in the next line must match the number of entries here.
static const GameSubsystemPool s_playerSystemPools[] = {{"UPDATE", "PLAYERS"}};
const GameSubsystemPools PlayerSystem::pools = {s_playerSystemPools, 1};

// Slots get their index at once, so even a player that addPlayer has not yet renewed knows its
// place.
PlayerSystem::PlayerSystem()
{
    runWhilePaused = 1;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        players[slot].slotIndex = slot;
}

const qevo::QeObjectTypeInfo* PlayerSystem::getType() const
{
    return &typeInfo;
}

PlayerSystem::~PlayerSystem()
{
    // The listener keeps a reference to this system, so it must hear that its holder is going
    // away.
    if (interruptListener != nullptr)
        interruptListener->holderGone(this);
    unregisterConsoleCommands();
    destroyCustomChampionships();
    // After shutdown both pointers are null and deleting them does nothing, so the destructor
    // works with or without a shutdown before it.
    delete profileCollection;
    delete profileRecord;
}

// Builds a championship for each slot whose player has data for one and skips those already built,
// so it can be called again. It needs taken[0], so the pools must be taken first. If memory runs
// out, the slot stays null and the next call tries again.
void PlayerSystem::makeCustomChampionships()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (customChampionships[slot] == nullptr && players[slot].getCustomChampionship() != nullptr)
            customChampionships[slot] =
                new (std::nothrow) CustomChampionship(*taken[0], players[slot].getCustomChampionship());
}

void PlayerSystem::destroyCustomChampionships()
{
    for (CustomChampionship*& championship : customChampionships) {
        // The current championship points into this array without owning it, so it is cleared
        // before the object goes.
        if (currentChampionship == championship)
            currentChampionship = nullptr;
        delete championship;
        championship = nullptr;
    }
}

namespace {

// The platform's name of a local user someone plays as; null for the others.
const char* presentUserName(void* presence, int32_t localUser)
{
    qevo::QeLocalUsers* users = static_cast<qevo::QePresenceModule*>(presence)->getLocalUsers();
    // The index is checked for being negative before the conversion to unsigned, which would turn
    // -1 into a huge index.
    const qevo::QeLocalUser* user = users != nullptr && localUser >= 0 ? users->getUser(uint32_t(localUser)) : nullptr;
    // A user who is absent or has an empty name gives null, which makes getFallbackName go on to
    // its other names.
    return user != nullptr && user->present && user->name[0] != '\0' ? user->name : nullptr;
}

} // namespace

// Takes the pools, builds the profile saving and switches the updates on. An existing collection
// means the system is already set up, so a second call returns early instead of leaking the first
// collection and record.
qevo::QEerrno PlayerSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK || profileCollection != nullptr)
        return err;
    profileRecord = new ProfileSaveRecord(this);
    profileCollection = new SaveCollection(*taken[0], "Profile", "Profile", "Profile");
    profileCollection->setTitle("lng_gametitle");
    // The record joins the collection before the collection is registered, so the save system is
    // handed a complete one.
    profileCollection->addRecord(profileRecord);
    makeCustomChampionships();
    if (owner != nullptr && owner->getSaveSystemModule() != nullptr)
        static_cast<SaveSystemModule*>(owner->getSaveSystemModule())->registerCollection(profileCollection);
    registerConsoleCommands();
    // The local players' names are their platform users' (tests give their own first).
    if (localUserNames == nullptr && owner != nullptr && owner->getPresenceModule() != nullptr)
        setLocalUserNames(&presentUserName, owner->getPresenceModule());
    // Updated from here on: its update completes the sign-ins the front end asks for.
    active = 1;
    return qevo::QE_OK;
}

void PlayerSystem::fillDriverSelectGrid()
{
    const DatabasesSystem* databases = owner != nullptr ? owner->getDatabases() : nullptr;
    // Without databases the grid is filled from a null store, so the call is made either way.
    driverGrid.fill(databases != nullptr ? databases->getStore() : nullptr);
}

// Undoes initialise. The collection is unregistered before it is deleted, or the save system would
// keep a dangling pointer.
qevo::QEerrno PlayerSystem::shutdown()
{
    unregisterConsoleCommands();
    if (profileCollection != nullptr && owner != nullptr && owner->getSaveSystemModule() != nullptr)
        static_cast<SaveSystemModule*>(owner->getSaveSystemModule())->unregisterCollection(profileCollection);
    destroyCustomChampionships();
    // The collection goes before the record it was given, so it never holds a deleted one. The
    // pointers are then cleared, which lets initialise build both again.
    delete profileCollection;
    delete profileRecord;
    profileCollection = nullptr;
    profileRecord = nullptr;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo AchievementSystem::typeInfo("AchievementSystem", "AchievementSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools AchievementSystem::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* AchievementSystem::getType() const
{
    return &typeInfo;
}

AchievementAwardTarget::~AchievementAwardTarget() = default;

// Awards through the platform's achievements module. A missing module, user list or user gives
// QE_EINVAL; otherwise the result is the module's own.
qevo::QEerrno ModuleAwardTarget::award(const Player& player, int32_t key)
{
    if (presence == nullptr || achievements == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    qevo::QeLocalUsers* users = static_cast<qevo::QePresenceModule*>(presence)->getLocalUsers();
    if (users == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const qevo::QeLocalUser* user = player.localUser;
    // Only the first local player may stand in for the primary platform user. A player with local
    // index 1 and no user of its own gets an error rather than awarding someone else.
    if (user == nullptr && player.getLocalIndex() == 0)
        user = users->getPrimaryUser();
    if (user == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    return static_cast<qevo::QeAchievementsModule*>(achievements)->awardAchievement(user, static_cast<uint32_t>(key));
}

bool ModuleAwardTarget::isAwarded(const Player& player, int32_t key) const
{
    // Keys start at -1, so an achievement whose key was never set answers false here instead of
    // being looked up.
    if (presence == nullptr || achievements == nullptr || key < 0)
        return false;
    const qevo::QeAchievementsSteam* backend = static_cast<qevo::QeAchievementsModule*>(achievements)->getBackend();
    qevo::QeLocalUsers* users = static_cast<qevo::QePresenceModule*>(presence)->getLocalUsers();
    if (backend == nullptr || users == nullptr)
        return false;
    const qevo::QeLocalUser* user = player.localUser;
    if (user == nullptr && player.getLocalIndex() == 0)
        user = users->getPrimaryUser();
    const qevo::QeAchievement* achievement = backend->findAchievement(uint32_t(key));
    const int32_t userIndex = achievement != nullptr ? achievement->getUserIndex(user) : -1;
    // An unknown achievement leaves the index at -1, so the first test also keeps the null
    // achievement from being read.
    return userIndex >= 0 && achievement->isUnlocked(uint32_t(userIndex));
}

AchievementSystem::AchievementSystem()
{
    for (int32_t& key : keys)
        key = -1;
}

qevo::QEerrno AchievementSystem::awardAchievement(const Player* player, uint32_t index)
{
    // A non-zero awardBlock on the player refuses every award, and the index is checked before it
    // reaches the key table.
    if (player == nullptr || player->awardBlock != 0 || index >= kAchievementCount)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // A target set from outside replaces the platform one, and isAchievementAwarded makes the same
    // choice, so awards and queries go to the same place.
    AchievementAwardTarget* target = awardTarget != nullptr ? awardTarget : &moduleTarget;
    return target->award(*player, keys[index]);
}

bool AchievementSystem::isAchievementAwarded(const Player& player, uint32_t index) const
{
    if (index >= kAchievementCount)
        return false;
    const AchievementAwardTarget* target = awardTarget != nullptr ? awardTarget : &moduleTarget;
    return target->isAwarded(player, keys[index]);
}

} // namespace game
