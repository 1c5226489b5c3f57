// The scoring modes' shared base.
#include "gameplay/race/RaceModeSystem.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/values/KartValueBinding.h"
#include "osd/HudSystems.h"

namespace game {

// Resolves the race, its clock, its players and the network role for a scoring mode, and passes
// points, cues and messages on to other systems. The race queries start from getRace, which
// prefers an override to the owner's race manager, and without a race they give 0, null or
// offline. Karts are found by scanning the player slots. Points enter through addScore, which
// hands this object to the player's race data as its listener; isNetworkClient, sendScoreToHost
// and addKartScore are the overrides behind that role.
float raceModeFloat(const GameValue* value)
{
    return value != nullptr ? kartValueFloat(value) : 0.0f;
}

int32_t raceModeInt(const GameValue* value)
{
    if (value == nullptr)
        return 0;
    const int32_t asInt = value->asInt();
    // An integer reading of 0 falls through to the float reading, which the cast cuts toward zero:
    // asInt 0 with asFloat 2.7 gives 2.
    return asInt != 0 ? asInt : int32_t(value->asFloat());
}

bool raceModeBool(const GameValue* value)
{
    return value != nullptr && value->asBool();
}

float raceModeListItem(const GameValue* list, int32_t index)
{
    // The sign is tested before the cast below, where -1 would turn into index 4294967295.
    if (list == nullptr || index < 0)
        return 0.0f;
    return kartValueListItem(list, uint32_t(index));
}

RaceModeCueSink::~RaceModeCueSink() = default;

RaceManagerSystem* RaceModeSystem::getRace() const
{
    if (raceOverride != nullptr)
        return raceOverride;
    return owner != nullptr ? owner->getRaceManager() : nullptr;
}

int32_t RaceModeSystem::getNetworkRole() const
{
    // Role 0 is the host, so zero counts as a set override and only a negative value defers to the
    // race.
    if (roleOverride >= 0)
        return roleOverride;
    const RaceManagerSystem* race = getRace();
    return race != nullptr ? race->getNetworkRole() : network::kNetworkRoleOffline;
}

bool RaceModeSystem::isNetworkClient() const
{
    return getNetworkRole() == network::kNetworkRoleClient;
}

float RaceModeSystem::getRaceTime() const
{
    const RaceManagerSystem* race = getRace();
    return race != nullptr ? race->raceTime : 0.0f;
}

uint32_t RaceModeSystem::getPlayerCount() const
{
    const RaceManagerSystem* race = getRace();
    return race != nullptr ? race->getPlayerCount() : 0;
}

Player* RaceModeSystem::getPlayerAt(uint32_t slot) const
{
    const RaceManagerSystem* race = getRace();
    return race != nullptr && slot < getPlayerCount() ? race->getPlayer(slot) : nullptr;
}

Player* RaceModeSystem::getPlayerOfKartIndex(uint32_t kartIndex) const
{
    if (kartIndex >= kKarts)
        return nullptr;
    // Slots and kart indices are separate numberings, so the slots are searched for the assigned
    // index. A player without a kart is skipped, which lets a caller use getKart on a non-null
    // result.
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayerAt(slot);
        if (player != nullptr && player->assignedKartIndex == kartIndex && player->getKart() != nullptr)
            return player;
    }
    return nullptr;
}

Kart* RaceModeSystem::getKartAt(uint32_t kartIndex) const
{
    const Player* player = getPlayerOfKartIndex(kartIndex);
    return player != nullptr ? player->getKart() : nullptr;
}

Player* RaceModeSystem::getPlayerOfKart(const Kart& kart) const
{
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayerAt(slot);
        if (player != nullptr && player->getKart() == &kart)
            return player;
    }
    return nullptr;
}

uint32_t RaceModeSystem::kartIndexOf(const Kart& kart) const
{
    const Player* player = getPlayerOfKart(kart);
    // An assigned index outside the table folds into kNoPlayer, so the result is 0 to 11 for a
    // real kart and 12 otherwise.
    return player != nullptr && player->assignedKartIndex < kKarts ? player->assignedKartIndex : kNoPlayer;
}

bool RaceModeSystem::isLocalHuman(const Player& player)
{
    return player.getKind() == Player::eTypeProfile;
}

bool RaceModeSystem::isHumanPlayer(const Player& player)
{
    return player.getKind() == Player::eTypeProfile || player.getKind() == Player::eTypeRemote;
}

bool RaceModeSystem::isComputerPlayer(const Player& player)
{
    return player.getKind() == Player::eTypeAI || player.getKind() == Player::eTypeRemoteAI;
}

void RaceModeSystem::addScore(Player& player, int32_t points)
{
    if (player.raceData != nullptr)
        player.raceData->addScore(points, getRaceTime(), this);
}

void RaceModeSystem::sendScoreToHost(Player* scorer, int32_t points)
{
    if (scorer == nullptr)
        return;
    network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
    const network::LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
    if (session == nullptr)
        return;
    network::NetAddScoreMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(uint32_t(network::RaceMessage::AddScore)));
    // The scorer travels as a kart index, because a pointer means nothing on another machine; an
    // index out of range is sent as 12.
    message.kartIndex = scorer->assignedKartIndex < kKarts ? scorer->assignedKartIndex : kNoPlayer;
    message.points = points;
    network::NetMessageRecipients host;
    host.mode = 2;
    host.count = 1;
    host.peers[0] = session->getHostPeer();
    network::sendNetworkGameMessage(host, message.header);
}

// The team shares every point its members score.
void RaceModeSystem::addKartScore(Player* scorer, int32_t points)
{
    RaceManagerSystem* race = getRace();
    RaceSystemTeam* teams = race != nullptr ? race->getLinks().team : nullptr;
    // Team credit needs a team system, a non-zero team mode and a scorer with a team. The negative
    // index must be turned away here, before the cast to unsigned below.
    if (scorer == nullptr || scorer->raceData == nullptr || teams == nullptr || teams->teamMode == 0 ||
        scorer->raceData->teamIndex < 0)
        return;
    if (RaceSystemTeam::Team* team = teams->getTeam(uint32_t(scorer->raceData->teamIndex)))
        team->score += points;
}

void RaceModeSystem::showMessage(const Player& player, uint32_t kind, const char* text, uint32_t value)
{
    // Computer and remote players are dropped here, so a mode can report an event for whichever
    // player caused it. The range test keeps the index cast below to 0 to 3.
    if (!isLocalHuman(player) || player.getLocalIndex() < 0 || player.getLocalIndex() > 3)
        return;
    GameMessage shown;
    shown.set(uint32_t(player.getLocalIndex()), kind, true, text, value);
    sendGameMessage(&shown.header, "OSDONSCREENMESSAGE", sizeof(shown));
}

void RaceModeSystem::playCue(const Player& player, uint32_t cue, uint32_t value)
{
    if (!isLocalHuman(player))
        return;
    // A sink replaces the HUD audio system rather than adding to it; the early return keeps a cue
    // from going to both.
    if (cues != nullptr) {
        cues->playCue(player, cue, value);
        return;
    }
    if (HudAudioSystem* hud = owner != nullptr ? owner->findSystem<HudAudioSystem>() : nullptr)
        hud->playPlayerCue(cue, player.getLocalIndex(), value);
}

void RaceModeSystem::sendGameMessage(GameMessageHeader* record, const char* name, uint32_t size)
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(record, name, size);
}

} // namespace game
