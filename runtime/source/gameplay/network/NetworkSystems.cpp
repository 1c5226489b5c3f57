// Type records, pools and flags of the online game's systems.
#include "gameplay/network/NetworkSystems.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "architecture/high_level/net_session/QeRichPresence.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "tasks/console/QeDebugConsole.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceKartClass.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"

#include <cstdio>
#include <cstring>

namespace game {

const qevo::QeObjectTypeInfo NetRaceCoordinator::typeInfo("NetRaceCoordinator", "NetRaceCoordinator", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_netRaceCoordinatorPools[] = {{"APPLICATION", "IXO_NETWORK_GAME"}};
// The count must equal the number of rows in the pool table and the length of the class's `taken`
// array, which takePools fills; the same holds for the other pool tables below.
const GameSubsystemPools NetRaceCoordinator::pools = {s_netRaceCoordinatorPools, 1};

const qevo::QeObjectTypeInfo* NetRaceCoordinator::getType() const
{
    return &typeInfo;
}

qevo::QEerrno NetRaceCoordinator::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    // The session state is connected even when a pool is missing; the pool error is still what the
    // caller gets.
    connectSessionState();
    return err;
}

// The session follows the race's kart class and track.
void NetRaceCoordinator::takeRaceEntry()
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    const DatabasesSystem* databases = owner != nullptr ? owner->getDatabases() : nullptr;
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // Without a race or a database the session state keeps the entry it had.
    if (race == nullptr || store == nullptr)
        return;
    // A world name that is not in the track list gives a negative index. It is still passed on,
    // with a null entry, so the session does not keep the previous race's track. The sign is
    // tested before the lookup because the cast would turn -1 into 4294967295.
    const int index = store->indexOf(&TrackDatabaseEntry::typeInfo, race->getWorldName());
    const auto* entry = index >= 0 ? static_cast<const TrackDatabaseEntry*>(store->getAt(&TrackDatabaseEntry::typeInfo, uint32_t(index)))
                                   : nullptr;
    sessionState.takeRaceEntry(raceKartClass(), index, entry);
}

// Each link is overwritten on every call, also with null, so a manager or user list that has gone
// away is not kept from an earlier call.
void NetRaceCoordinator::connectSessionState()
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    sessionState.manager = network != nullptr ? network->getLeaderboardManager() : nullptr;
    qevo::QeModule* presence = owner != nullptr ? owner->getPresenceModule() : nullptr;
    // The cast is unchecked and relies on the owner's presence module being a QePresenceModule.
    sessionState.localUsers = presence != nullptr ? static_cast<qevo::QePresenceModule*>(presence)->getLocalUsers() : nullptr;
    const qevo::QeLocalUser* primary = sessionState.localUsers != nullptr ? sessionState.localUsers->getPrimaryUser() : nullptr;
    qevo::QeOnlineUserId id;
    if (primary != nullptr)
        primary->getUserId(id);
    sessionState.localUserId = id.getValue();
}

// All 12 flags are rewritten, so one set through setPlayerFlag for an earlier race does not carry
// over. With a count of 4, slots 4 to 11 are treated as empty and become 0; players beyond slot 11
// are ignored.
void NetRaceCoordinator::prepareRace(Player* const* slots, uint32_t count)
{
    connectSessionState();
    takeRaceEntry();
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const Player* player = slot < count ? slots[slot] : nullptr;
        drivenHere[slot] = player != nullptr && (player->getKind() == Player::eTypeProfile ||
                                                 player->getKind() == Player::eTypeAI)
                               ? 1
                               : 0;
    }
}

} // namespace game

namespace network {

using game::GameSubsystemPool;

const qevo::QeObjectTypeInfo NetworkSystemModule::typeInfo("NetworkSystemModule", "network::NetworkSystemModule", &game::GameSubsystem::typeInfo);
static const GameSubsystemPool s_networkSystemModulePools[] = {{"APPLICATION", "IXO_NETWORK"}, {"APPLICATION", "IXO_NETWORK_GAME"}};
const GameSubsystemPools NetworkSystemModule::pools = {s_networkSystemModulePools, 2};

NetworkSystemModule* NetworkSystemModule::instance = nullptr;

NetworkSystemModule::NetworkSystemModule()
{
    runWhilePaused = 1;
    // The module constructed last is the one the static accessors find.
    instance = this;
    // Role questions put to the dispatcher are answered by this module, from its lobby session.
    // The dispatcher is a member, so it does not outlive its source.
    dispatcher.setRoleSource(this);
}

// The pointer leads into the module itself and is valid only as long as the module lives, so
// callers fetch it when they need it.
NetMessageDispatcher* NetworkSystemModule::instanceDispatcher()
{
    return instance != nullptr ? &instance->getDispatcher() : nullptr;
}

int32_t NetworkSystemModule::instanceHostPeer()
{
    const LobbySession* session = instance != nullptr ? instance->getLobbySession() : nullptr;
    return session != nullptr ? session->getHostPeer() : -1;
}

NetworkSystemModule::~NetworkSystemModule()
{
    // When a second module has been constructed meanwhile, destroying the first must leave the
    // newer registration alone.
    if (instance == this)
        instance = nullptr;
}

const qevo::QeObjectTypeInfo* NetworkSystemModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno NetworkSystemModule::initialise()
{
    return takePools(pools, taken);
}

// Worked out from the session on every call and stored nowhere, so setting or clearing the lobby
// session changes the role immediately.
int32_t NetworkSystemModule::getNetworkRole() const
{
    if (lobbySession == nullptr)
        return kNetworkRoleOffline;
    return lobbySession->isHost() ? kNetworkRoleHost : kNetworkRoleClient;
}

} // namespace network

namespace game {

const qevo::QeObjectTypeInfo IxonetManager::typeInfo("GameIxonetManager", "IxonetManager", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_ixonetManagerPools[] = {{"APPLICATION", "IXO_NETWORK"}, {"APPLICATION", "IXO_NETWORK_GAME"}};
const GameSubsystemPools IxonetManager::pools = {s_ixonetManagerPools, 2};

const qevo::QeObjectTypeInfo* IxonetManager::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo NetRateLimitManager::typeInfo("NetRateLimitManager", "NetRateLimitManager", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_netRateLimitManagerPools[] = {{"APPLICATION", "IXO_NETWORK_GAME"}};
const GameSubsystemPools NetRateLimitManager::pools = {s_netRateLimitManagerPools, 1};

const qevo::QeObjectTypeInfo* NetRateLimitManager::getType() const
{
    return &typeInfo;
}

qevo::QEerrno NetRateLimitManager::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo GameLoadOutBlackboard::typeInfo("GameLoadOutBlackboard", "GameLoadOutBlackboard", &GameSubsystem::typeInfo);
// With no pools to take, the class also has no initialise of its own.
const GameSubsystemPools GameLoadOutBlackboard::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* GameLoadOutBlackboard::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo RichPresenceManager::typeInfo("RichPresence", "game::RichPresenceManager", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_richPresenceManagerPools[] = {{"APPLICATION", "IXO_NETWORK_GAME"}};
const GameSubsystemPools RichPresenceManager::pools = {s_richPresenceManagerPools, 1};

const qevo::QeObjectTypeInfo* RichPresenceManager::getType() const
{
    return &typeInfo;
}

// Covers an object destroyed without a shutdown. After an earlier shutdown the presence pointer is
// null and this second call does nothing.
RichPresenceManager::~RichPresenceManager()
{
    shutdown();
}

// Each failure returns before the console command is registered, so an object without a presence
// state has no command pointing at it.
qevo::QEerrno RichPresenceManager::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    presence = qevo::qeNewFromPool<qevo::QeRichPresence>(taken[0]);
    if (presence == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    presence->popState();
    presence->pushState(0);
    // `this` is both what onSetCommand receives and the key shutdown unregisters by.
    qevo::QeDebugConsole::registerCommand("rpset", "sets rich presence", "%d<Rich presence enum member>", &onSetCommand,
                                          this);
    return qevo::QE_OK;
}

// The command exists only together with the presence state, so one test covers both.
qevo::QEerrno RichPresenceManager::shutdown()
{
    if (presence != nullptr) {
        // The command goes first, so that it cannot be run on an object whose presence state is
        // being deleted. The deletion must name taken[0], the pool initialise allocated from.
        qevo::QeDebugConsole::unregisterCommands(this);
        qevo::qeDeleteFromPoolAndNull(taken[0], presence);
    }
    return qevo::QE_OK;
}

// Popping before pushing swaps the top state, so repeated calls do not make the stack grow. State
// 11 is accepted and 12 is ignored.
void RichPresenceManager::setState(int32_t state)
{
    if (presence == nullptr || state < 0 || state >= kStates)
        return;
    presence->popState();
    presence->pushState(state);
}

// A missing argument is an error, but a number outside the range is not: "rpset 12" returns QE_OK
// and leaves the state as it was, because setState drops it silently.
qevo::QEerrno RichPresenceManager::onSetCommand(const qevo::QeConsoleArgList& args, void* self)
{
    if (args.count < 1)
        return qevo::qeSetErrno(qevo::QE_EDOOFUS);
    static_cast<RichPresenceManager*>(self)->setState(args.args[0].i);
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo NewsSystem::typeInfo("NewsSystem", "NewsSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_newsSystemPools[] = {{"APPLICATION", "IXO_NETWORK_GAME"}};
const GameSubsystemPools NewsSystem::pools = {s_newsSystemPools, 1};

const qevo::QeObjectTypeInfo* NewsSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno NewsSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game

namespace network {

// A dispatcher that is passed in decides alone, even when the network system would give another
// role. The network system is asked only when the group has none.
int32_t netGroupRole(const NetMessageDispatcher* dispatcher)
{
    if (dispatcher != nullptr)
        return dispatcher->getRole();
    NetworkSystemModule* module = NetworkSystemModule::getInstance();
    return module != nullptr ? module->getDispatcher().getRole() : kNetworkRoleOffline;
}

// Gives the same answer as NetworkSystemModule::instanceHostPeer, so a change to one belongs in
// the other too.
int32_t netSessionHostPeer()
{
    NetworkSystemModule* module = NetworkSystemModule::getInstance();
    const LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
    return session != nullptr ? session->getHostPeer() : -1;
}

} // namespace network
