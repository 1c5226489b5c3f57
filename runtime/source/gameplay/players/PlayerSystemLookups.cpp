// The player system's look-ups, counts, phases and profile-request helpers. Every walk goes
// over the twelve slots in slot order and skips free slots, so a stale player in a free slot
// never answers.
#include "gameplay/players/PlayerSystems.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "ui/UIManager.h"

#include <new>

namespace game {

// A slot's player made anew: nothing of the slot's last player, unlocks included, carries over.
static void renewSlot(Player& player, Player::Kind kind, uint32_t slot)
{
    player.~Player();
    new (&player) Player(kind);
    player.slotIndex = slot;
}

// "PLAYERADDED" or "PLAYERREMOVED" for one slot's player.
static void sendPlayerListMessage(const char* name, Player& player)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    PlayerListMessage message{};
    message.player = &player;
    bus->send(&message.header, name, sizeof(message));
}

Player* PlayerSystem::addPlayer(Player::Kind kind, const void* inputDevice)
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (isOccupied(slot))
            continue;
        Player& player = players[slot];
        renewSlot(player, kind, slot);
        player.inputDevice = inputDevice;
        player.phase = phase;
        occupied |= 1u << slot;
        ++numPlayers;
        sendPlayerListMessage("PLAYERADDED", player);
        return &player;
    }
    return nullptr;
}

void PlayerSystem::resetPlayers()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot))
            sendPlayerListMessage("PLAYERREMOVED", players[slot]);
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        renewSlot(players[slot], Player::eTypeProfile, slot);
    occupied = 0;
    numPlayers = 0;
    mainLocalPlayer = nullptr;
}

void PlayerSystem::bindRaceData()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        raceData[slot] = PlayerRaceData(&players[slot]);
        raceData[slot].resetRace();
        players[slot].raceData = isOccupied(slot) ? &raceData[slot] : nullptr;
    }
}

void PlayerSystem::clearRaceLists()
{
    for (Player& player : players)
        player.raceData = nullptr;
}

// The first occupied slot whose player passes `match`.
template <class Match>
static Player* findOccupied(Player* players, uint32_t occupied, Match match)
{
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if ((occupied >> slot & 1u) != 0 && match(players[slot]))
            return &players[slot];
    return nullptr;
}

Player* PlayerSystem::findPlayerByLocalIndex(int32_t index)
{
    return findOccupied(players, occupied, [index](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.getLocalIndex() == index;
    });
}

Player* PlayerSystem::findPlayerByController(int32_t order)
{
    return findOccupied(players, occupied, [order](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.localOrder == order;
    });
}

Player* PlayerSystem::findPlayerByInputDevice(const void* device)
{
    return findOccupied(players, occupied, [device](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.inputDevice == device;
    });
}

Player* PlayerSystem::findPlayerByInputController(int32_t controller)
{
    return findOccupied(players, occupied, [controller](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.inputController == controller;
    });
}

Player* PlayerSystem::findPlayerBySlotKey(int32_t key)
{
    return findOccupied(players, occupied, [key](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.slotKey == key;
    });
}

Player* PlayerSystem::findPlayerById(uint32_t id)
{
    const uint16_t low = static_cast<uint16_t>(id & 0xFFFFu);
    return findOccupied(players, occupied, [low](const Player& p) { return p.playerId == low; });
}

uint32_t PlayerSystem::countPlayersOfKind(Player::Kind kind) const
{
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].getKind() == kind)
            ++n;
    return n;
}

bool PlayerSystem::isDriverTaken(int32_t driverChoice) const
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        const Player& p = players[slot];
        const bool human = p.getKind() == Player::eTypeProfile || p.getKind() == Player::eTypeRemote;
        if (isOccupied(slot) && human && p.driverChoice == driverChoice)
            return true;
    }
    return false;
}

bool PlayerSystem::hasSpecialDriver(const Player& player)
{
    if (player.overrideData != nullptr && player.overrideIndex != 0xFFFF)
        return false;
    return player.driverChoice >= 24 && player.driverChoice <= 26;
}

void PlayerSystem::assignTeamSlots()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!isOccupied(slot))
            continue;
        Player& p = players[slot];
        if (p.getKind() != Player::eTypeProfile) {
            p.localOrder = -1;
            continue;
        }
        int32_t rank = 0;
        for (uint32_t other = 0; other < kSlotCount; ++other) {
            const Player& o = players[other];
            if (isOccupied(other) && o.getKind() == Player::eTypeProfile && o.getLocalIndex() >= 0 &&
                o.getLocalIndex() < p.getLocalIndex())
                ++rank;
        }
        p.localOrder = rank > 3 ? -1 : rank;
    }
}

void PlayerSystem::copyPhase()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot))
            players[slot].phase = phase;
}

void PlayerSystem::enterFrontEndPhase()
{
    phase = 0;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].state == 0)
            players[slot].state = 1;
    copyPhase();
}

void PlayerSystem::enterRacePhase()
{
    phase = 1;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].followsRacePhase && players[slot].state == 0)
            players[slot].state = 1;
    copyPhase();
}

void PlayerSystem::enterTimeTrialPhase()
{
    phase = 2;
    copyPhase();
}

void PlayerSystem::leavePhase()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot))
            players[slot].leavePhase();
    phase = 4;
    copyPhase();
}

void PlayerSystem::requestProfile(int32_t kind, int32_t value)
{
    profiles.startRequest(invitedInputPlayer, kind, value);
    invitedInputPlayer = nullptr;
}

void PlayerSystem::releaseOtherLocalUsers()
{
    Player* other = findOccupied(players, occupied, [this](const Player& p) { return &p != mainLocalPlayer; });
    if (other != nullptr)
        profiles.releaseUser(other->localUser);
    flags[0] = 0;
}

void PlayerSystem::clearOverrides()
{
    for (Player& player : players)
        player.overrideData = nullptr;
}

void PlayerSystem::onEnterMainMenu()
{
    flags[0] = flags[1] = flags[2] = 0;
    qevo::qeTrace("PlayerSystem::onEnterMainMenu, clearGameEventMode\n");
    if (owner != nullptr && owner->getEventStructure() != nullptr)
        owner->getEventStructure()->clearCurrentMode();
    if (network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance())
        network->getSessionManager().reset();
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(owner))
        manager->quitRequested = false;
}

void PlayerSystem::onFlowReady()
{
    if (mainLocalPlayer != nullptr && flags[1] == 0 && flags[2] == 0)
        stateWord = 3;
}

void PlayerSystem::onPlayerPhaseChanged(Player& player, int32_t newPhase, int32_t raceFlowPhase)
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    const bool client = network != nullptr && network->getNetworkRole() == network::kNetworkRoleClient;
    if (newPhase == 17 && client && raceFlowPhase >= 1 && raceFlowPhase <= 3)
        if (ui::Manager* manager = GameEventStructureFacade::findUIManager(owner))
            manager->quitRequested = true;
    player.phase = newPhase;
}

void PlayerSystem::setOverrideName(const char* name)
{
    qevo::qeStringCopy(overrideName, name, sizeof(overrideName));
}

} // namespace game
