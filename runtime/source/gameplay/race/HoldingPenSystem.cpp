// The holding-pen system: its objects, the game they read, and the network group they use.
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/HoldingPenNetMessages.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "osd/holding_pen/HoldingPenEvents.h"
#include "osd/holding_pen/HoldingPenRaceState.h"

#include <cstdio>
#include <cstring>

namespace game {

namespace {

// One bound serves the player slots, the race entries, the lobby slots and the peer list in this
// file, so an index that passes one loop's limit fits the others.
constexpr uint32_t kKarts = HoldingPenRaceRecord::kKarts;
// Tested only when no name is found for a player: 0x8003 then reads as "AI" and 0x0003 as
// "Player".
constexpr uint16_t kComputerIdBit = 0x8000;

network::NetworkSystemModule* networkSystem()
{
    return network::NetworkSystemModule::getInstance();
}

// Null both without a network module and without a session, so one test by the caller covers the
// two cases.
const network::LobbySession* lobby()
{
    const network::NetworkSystemModule* network = networkSystem();
    return network != nullptr ? network->getLobbySession() : nullptr;
}

// A value that is missing or has no payload reads as 0, so a threshold is overwritten on each
// change and never keeps an older number.
float gameValueOrZero(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr && value->getPayload() != nullptr ? value->asFloat() : 0.0f;
}

// The holding pen over the game module's systems.
class GameHoldingPenView final : public HoldingPenGame {
public:
    // Only stores the reference: the owner creates this view inside its own constructor, when the
    // system is not yet fully built and must not be called.
    explicit GameHoldingPenView(HoldingPenSystem& owner) : system(owner) {}

    float gameTime() const override
    {
        const GameModule* game = GameModule::getInstance();
        return game != nullptr ? game->getGameTime() : 0.0f;
    }
    bool isSessionHost() const override
    {
        const network::NetworkSystemModule* network = networkSystem();
        return network != nullptr && network->getLobbySession() != nullptr &&
               network->getNetworkRole() == network::kNetworkRoleHost;
    }
    // Without a kart module the answer is kKarts, one past the last valid index, so it can't be
    // mistaken for a real kart.
    uint32_t kartIndexOf(const Kart& kart) const override
    {
        const KartModule* karts = kartModule();
        return karts != nullptr ? karts->indexOfKart(&kart) : kKarts;
    }
    uint32_t raceSlotOf(const Player& player) const override
    {
        const RaceManagerSystem* race = raceManager();
        if (race == nullptr)
            return HoldingPenEvent::kNoSlot;
        // Entries are matched by address, not by player id, and the search stops at kKarts even if
        // the race reports more players.
        for (uint32_t i = 0; i < race->getPlayerCount() && i < kKarts; ++i)
            if (race->getPlayer(i) == &player)
                return i;
        return HoldingPenEvent::kNoSlot;
    }
    const Player* firstEntryPlayer() const override
    {
        const RaceManagerSystem* race = raceManager();
        return race != nullptr && race->getPlayerCount() > 0 ? race->getPlayer(0) : nullptr;
    }
    // The sign is tested before the cast: -1 means no player, and as an unsigned index it would
    // become 4294967295.
    const Player* playerAt(int32_t index) const override
    {
        PlayerSystem* players = playerSystem();
        return players != nullptr && index >= 0 && players->isOccupied(uint32_t(index))
                   ? players->getPlayer(uint32_t(index))
                   : nullptr;
    }
    const Kart* kartAt(uint32_t index) const override
    {
        const KartModule* karts = kartModule();
        return karts != nullptr ? karts->getKart(index) : nullptr;
    }
    // `out` is written only on success, cut to `bytes` and terminated; on false it keeps what it
    // held.
    bool cornerName(uint32_t corner, char* out, uint32_t bytes) const override
    {
        const GameModule* game = GameModule::getInstance();
        const RaceSystemOwnTheCorners* corners = game != nullptr ? game->findSystem<RaceSystemOwnTheCorners>() : nullptr;
        const RaceSystemOwnTheCorners::Corner* found = corners != nullptr ? corners->findCorner(corner) : nullptr;
        if (found == nullptr || bytes == 0)
            return false;
        std::snprintf(out, bytes, "%s", found->name);
        return true;
    }
    // The peers are gathered afresh for each event, so it goes to those waiting at this moment.
    // Only the first `n` entries of the array are filled.
    void sendEvent(const HoldingPenEvent& event) override
    {
        int32_t peers[kKarts];
        const uint32_t n = waitingPeers(peers);
        system.getNetMessages().sendEvent(event, peers, n);
    }
    // The gate for the three getters that follow: they use the race manager without a null test,
    // so they may be called only after this has returned true.
    bool canGatherRace() const override { return kartModule() != nullptr && raceManager() != nullptr; }
    int32_t raceLaps() const override { return raceManager()->getActiveSettings().laps; }
    int32_t scoreLimit() const override { return raceManager()->getActiveSettings().scoreLimit; }
    float trackLength() const override { return raceManager()->getTrackLength(); }
    bool kartSummary(uint32_t index, HoldingPenKartSummary* out) const override
    {
        const Kart* kart = kartAt(index);
        if (kart == nullptr)
            return false;
        // The player fields are written only when the kart has a player, and hasPlayer is never
        // set back to false here, so the caller must pass a fresh summary.
        if (const Player* player = kart->getPlayer()) {
            out->hasPlayer = true;
            out->playerId = player->playerId;
            out->score = player->raceData != nullptr ? player->raceData->getScore() : 0;
        }
        out->hasProgress = true;
        out->lap = int32_t(kart->positionTracker.lap);
        out->distance = kart->positionTracker.raceDistance;
        // The tracker's position is moved up by one for the summary: a stored 0 becomes 1.
        out->position = int32_t(kart->positionTracker.position) + 1;
        out->finished = kart->trackProgress.finished != 0;
        return true;
    }
    uint32_t waitingPeers(int32_t out[kKarts]) const override { return network::holdingPenWaitingPeers(lobby(), out); }
    void sendRaceState(int32_t peer, const HoldingPenRaceRecord& record) override
    {
        system.getNetMessages().sendRaceState(peer, record);
    }
    int32_t currentMode() const override
    {
        const RaceManagerSystem* race = raceManager();
        return race != nullptr ? race->getActiveSettings().mode : 0;
    }
    bool teamOfPlayer(uint16_t playerId, int32_t* team) const override { return system.getTeamOfPlayer(playerId, team); }
    bool driverText(uint16_t playerId, char* out, uint32_t bytes) const override
    {
        // An empty display name counts as no name, which lets getPlayerName go on to its generic
        // text instead of showing a blank.
        const Player* player = playerWithId(playerId);
        if (player == nullptr || player->getDisplayName()[0] == '\0' || bytes == 0)
            return false;
        std::snprintf(out, bytes, "%s", player->getDisplayName());
        return true;
    }

    // Searches by id because a player's id is not its slot number. The null test sits in the loop
    // condition, so without a player system the body never runs and the result is null.
    const Player* playerWithId(uint16_t playerId) const
    {
        PlayerSystem* players = playerSystem();
        for (uint32_t i = 0; players != nullptr && i < kKarts; ++i)
            if (players->isOccupied(i) && players->getPlayer(i)->playerId == playerId)
                return players->getPlayer(i);
        return nullptr;
    }
    PlayerSystem* playerSystem() const
    {
        const GameModule* game = GameModule::getInstance();
        return game != nullptr ? game->getPlayerSystem() : nullptr;
    }

private:
    // Looked up on each call and not stored, so the view holds no pointer that could outlive the
    // game module.
    const RaceManagerSystem* raceManager() const
    {
        const GameModule* game = GameModule::getInstance();
        return game != nullptr ? game->getRaceManager() : nullptr;
    }
    // The karts are reached through the race manager's links, so without a race manager there are
    // no karts either.
    const KartModule* kartModule() const
    {
        const RaceManagerSystem* race = raceManager();
        return race != nullptr ? race->getLinks().karts : nullptr;
    }

    HoldingPenSystem& system;
};

} // namespace

const qevo::QeObjectTypeInfo HoldingPenSystem::typeInfo("HoldingPenSystem", "HoldingPenSystem", &GameSubsystem::typeInfo);
// One pool is asked for. The count in `pools` must match this table, and the pool arrives as
// taken[0], which the rest of the system uses by that index.
static const GameSubsystemPool s_holdingPenSystemPools[] = {{"UPDATE", "HOLDING_PEN"}};
const GameSubsystemPools HoldingPenSystem::pools = {s_holdingPenSystemPools, 1};

const qevo::QeObjectTypeInfo* HoldingPenSystem::getType() const
{
    return &typeInfo;
}

// The message handler and the game view come from the plain heap, not the pool, as they exist
// before initialise takes the pool and stay through shutdown. The session listener is only bound
// here; initialise subscribes it.
HoldingPenSystem::HoldingPenSystem()
    : netMessages(new network::HoldingPenNetMessages()), ownGame(new GameHoldingPenView(*this))
{
    sessionDestroyed.name = "MULTIPLAYERSESSIONDESTROYED";
    sessionDestroyed.bind<HoldingPenSystem, &HoldingPenSystem::onSessionDestroyed>(this);
}

// shutdown must come first: it still uses netMessages, and the objects it deletes were built with
// a reference to the game view.
HoldingPenSystem::~HoldingPenSystem()
{
    shutdown();
    delete netMessages;
    delete ownGame;
}

// initialise passes this result to the objects it creates, so an override has to be set before
// initialise to reach them.
HoldingPenGame& HoldingPenSystem::game() const
{
    return gameOverride != nullptr ? *gameOverride : *ownGame;
}

qevo::QEerrno HoldingPenSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    raceState = qevo::qeNewFromPool<HoldingPenRaceState>(taken[0], game());
    eventLog = qevo::qeNewFromPool<HoldingPenEventLog>(taken[0], game());
    display = qevo::qeNewFromPool<HoldingPenRaceStateDisplay>(taken[0], game());
    // One failed allocation undoes everything: shutdown releases whichever objects were made, and
    // the system stays uninitialised.
    if (raceState == nullptr || eventLog == nullptr || display == nullptr) {
        shutdown();
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    // The message handler gets its targets only once all three objects exist, and shutdown takes
    // them away again before the objects are deleted.
    netMessages->raceState = raceState;
    netMessages->eventLog = eventLog;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(sessionDestroyed.name, &sessionDestroyed);
    initialised = 1;
    return qevo::QE_OK;
}

// Before initialise there is no log to tune, and the change is dropped rather than remembered.
void HoldingPenSystem::onGameValuesChanged()
{
    if (eventLog == nullptr)
        return;
    eventLog->tuning.trophyDropThreshold = gameValueOrZero("catch_the_trophy.holding_pen_drop_threshold");
    eventLog->tuning.lostMultiplierThreshold = gameValueOrZero("gates.holding_pen_lost_multiplier_threshold");
    eventLog->tuning.minTimeDisplayed = gameValueOrZero("network.holding_pen.min_time_message_displayed");
}

// Compares the current dispatcher with the one the messages are registered on, so an unchanged
// network costs one comparison a frame. A new dispatcher is registered with after the old is
// forgotten; when the network system has gone, the old one is only forgotten.
void HoldingPenSystem::followDispatcher()
{
    network::NetworkSystemModule* network = networkSystem();
    network::NetMessageDispatcher* dispatcher = network != nullptr ? &network->getDispatcher() : nullptr;
    if (dispatcher == netMessages->getDispatcher())
        return;
    netMessages->forgetDispatcher(); // the old one went with its network system
    if (dispatcher != nullptr && netMessages->registerMessages(*dispatcher) != qevo::QE_OK)
        qevo::qeTrace("holding pen messages not registered\n");
}

qevo::QEerrno HoldingPenSystem::update(float timeStep)
{
    const qevo::QEerrno err = GameSubsystem::update(timeStep);
    if (err != qevo::QE_OK || initialised == 0)
        return err;
    // With an override the game is not the real one, so the messages are not tied to the live
    // network either.
    if (gameOverride == nullptr)
        followDispatcher();
    // The display is filled from the record this call has just refreshed; in the other order it
    // would show the previous frame.
    raceState->update();
    display->fill(raceState->getRecord());
    return qevo::QE_OK;
}

// Listener and messages are detached before the objects they lead to are deleted, so no late
// message reaches freed memory. It also runs after a failed initialise and from the destructor, so
// it must cope with objects never made. The base class's error is returned only after the whole
// cleanup.
qevo::QEerrno HoldingPenSystem::shutdown()
{
    const qevo::QEerrno err = GameSubsystem::shutdown();
    sessionDestroyed.cancel();
    netMessages->unregisterMessages();
    netMessages->raceState = nullptr;
    netMessages->eventLog = nullptr;
    qevo::qeDeleteFromPoolAndNull(taken[0], display);
    qevo::qeDeleteFromPoolAndNull(taken[0], raceState);
    qevo::qeDeleteFromPoolAndNull(taken[0], eventLog);
    initialised = 0;
    return err;
}

// The objects are emptied but kept, ready for the next session. The null tests cover a call while
// the system is not initialised.
void HoldingPenSystem::onSessionDestroyed(const GameMessageHeader*)
{
    if (raceState != nullptr)
        raceState->clear();
    if (eventLog != nullptr)
        eventLog->clear();
    if (display != nullptr)
        display->reset();
}

// `team` is written only when the result is true; each failure leaves the caller's value alone.
bool HoldingPenSystem::getTeamOfPlayer(uint16_t playerId, int32_t* team) const
{
    network::NetworkSystemModule* network = networkSystem();
    if (network == nullptr)
        return false;
    // Only modes 1 to 4 have teams here: 0 or 5 answers false without looking for the player.
    const int32_t teamMode = network->getBlackboards().lobby.getInt("team-mode");
    if (teamMode < 1 || teamMode > 4)
        return false;
    // The cast holds because the constructor only ever puts a GameHoldingPenView in ownGame. An
    // override is not consulted for this lookup.
    const GameHoldingPenView& view = *static_cast<const GameHoldingPenView*>(ownGame);
    const PlayerSystem* players = view.playerSystem();
    const Player* player = view.playerWithId(playerId);
    if (players == nullptr || player == nullptr)
        return false;
    const int32_t found = players->findTeamOfSlot(player->slotIndex);
    if (found < 0)
        return false;
    *team = found;
    return true;
}

// Tries three sources in order: the lobby slot's name, the display name of the player in the game,
// then a generic word. The first that yields text wins.
void HoldingPenSystem::getPlayerName(uint16_t playerId, char* out, uint32_t bytes) const
{
    if (bytes == 0)
        return;
    // Terminated before the first early return, so the caller gets a valid empty string for
    // kNoPlayer.
    out[0] = '\0';
    if (playerId == HoldingPenEvent::kNoPlayer)
        return;
    if (const network::LobbySession* session = lobby()) {
        for (uint32_t i = 0; i < kKarts; ++i) {
            const network::LobbyPlayerSlot* slot = session->getSlot(i);
            if (slot == nullptr || !slot->isComplete() || slot->playerId != playerId || taken[0] == nullptr)
                continue;
            // The temporary string takes its memory from the system's pool, hence the test of
            // taken[0] above. If the slot's text can't be read, the loop goes on and the later
            // sources still get their turn.
            qevo::QeString name(*taken[0]);
            if (slot->name.getText(name)) {
                std::snprintf(out, bytes, "%s", name.c_str());
                return;
            }
        }
    }
    if (ownGame->driverText(playerId, out, bytes))
        return;
    std::snprintf(out, bytes, "%s", (playerId & kComputerIdBit) != 0 ? "AI" : "Player");
}

} // namespace game
