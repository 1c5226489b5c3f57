// The visual-scripting nodes' view of the race, from the game's systems.
#include "gameplay/GameVisualScriptRaceView.h"

#include "audio/AudioAssetGroupManager.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "osd/HudSystems.h"

#include <cstring>

namespace game {

namespace {

// Driven on this machine: a local person or a local computer driver.
bool drivenHere(const Kart& kart)
{
    // A kart without a player counts as driven here, because only the two remote kinds are ruled
    // out.
    const Player* player = kart.getPlayer();
    return player == nullptr || (player->getKind() != Player::eTypeRemote && player->getKind() != Player::eTypeRemoteAI);
}

} // namespace

// The kart queries below go through this lookup. It gives null when there is no kart module, so
// each caller tests the result before using it.
Kart* GameVisualScriptRaceView::kartAt(uint32_t index)
{
    KartModule* karts = game.findSystem<KartModule>();
    return karts != nullptr ? karts->getKart(index) : nullptr;
}

int32_t GameVisualScriptRaceView::networkRole()
{
    network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
    // Without a network module the machine counts as offline.
    return module != nullptr ? module->getDispatcher().getRole() : network::kNetworkRoleOffline;
}

uint32_t GameVisualScriptRaceView::playerCount()
{
    const RaceManagerSystem* race = game.findSystem<RaceManagerSystem>();
    return race != nullptr ? race->getPlayerCount() : 0;
}

// Fills the view for one race slot. On false nothing has been written to out. A player who has no
// kart still gives true, with position, lap and distance 0 and kart -1.
bool GameVisualScriptRaceView::findPlayer(uint32_t slot, VisualScriptPlayerView* out)
{
    const RaceManagerSystem* race = game.findSystem<RaceManagerSystem>();
    const Player* player = race != nullptr ? race->getPlayer(slot) : nullptr;
    if (player == nullptr)
        return false;
    out->kind = player->getKind();
    const Kart* kart = player->getKart();
    out->racePosition = kart != nullptr ? kart->positionTracker.position : 0;
    out->currentLap = kart != nullptr ? kart->trackProgress.lapCount : 0;
    out->localIndex = player->getLocalIndex();
    out->kart = -1;
    KartModule* karts = game.findSystem<KartModule>();
    // 12 stands for "no kart" here: a missing module or kart yields 12, fails the range test below
    // and leaves out->kart at -1, while index 11 would be stored as 11.
    const uint32_t index = karts != nullptr && kart != nullptr ? karts->indexOfKart(kart) : 12;
    if (index < 12)
        out->kart = int32_t(index);
    // Lets the caller tell a real lap or position of 0 from the zeros written for a missing kart.
    out->hasProgress = kart != nullptr;
    out->finished = kart != nullptr && kart->trackProgress.finished != 0;
    out->raceDistance = kart != nullptr ? kart->positionTracker.raceDistance : 0.0f;
    return true;
}

// Searches the karts for a 16-byte world-object id and returns the index, or -1. The local flag is
// written only on a match, so the caller must not read it after -1.
int32_t GameVisualScriptRaceView::findKart(const uint8_t objectId[16], bool* local)
{
    // The race manager's player count bounds the kart indices, so a kart at or beyond that index
    // is not looked at.
    const uint32_t players = playerCount();
    for (uint32_t i = 0; i < players; ++i) {
        const Kart* kart = kartAt(i);
        // The first empty index ends the search, whereas a kart that merely lacks a world object
        // or an id is passed over.
        if (kart == nullptr)
            break;
        if (kart->worldObject != nullptr && kart->worldObject->objectId != nullptr &&
            std::memcmp(kart->worldObject->objectId, objectId, 16) == 0) {
            *local = drivenHere(*kart);
            return int32_t(i);
        }
    }
    return -1;
}

bool GameVisualScriptRaceView::kartExists(uint32_t kart)
{
    return kartAt(kart) != nullptr;
}

bool GameVisualScriptRaceView::kartHasHat(uint32_t kart)
{
    const Kart* k = kartAt(kart);
    return k != nullptr && k->carriedHat.carrying != 0;
}

uint32_t GameVisualScriptRaceView::kartRacePosition(uint32_t kart)
{
    const Kart* k = kartAt(kart);
    return k != nullptr ? k->positionTracker.position : 0;
}

// Keeps two kinds of absence apart: -2 when there is no kart at that index, -1 when the kart has
// no player.
int32_t GameVisualScriptRaceView::kartPeer(uint32_t kart)
{
    const Kart* k = kartAt(kart);
    if (k == nullptr)
        return -2;
    return k->getPlayer() != nullptr ? k->getPlayer()->peer : -1;
}

void GameVisualScriptRaceView::knockHatOff(uint32_t kart)
{
    Kart* k = kartAt(kart);
    // The carrying mark and the hat pointer are tested separately. kartHasHat looks at the mark
    // alone, so it can answer true where this call has no hat to release.
    if (k != nullptr && k->carriedHat.carrying != 0 && k->carriedHat.hat != nullptr)
        k->carriedHat.hat->releaseFromKart();
}

int32_t GameVisualScriptRaceView::raceState()
{
    const RaceFlowSystem* flow = game.findSystem<RaceFlowSystem>();
    // A missing flow system reads the same as state 0.
    return flow != nullptr ? int32_t(flow->getState()) : 0;
}

uint32_t GameVisualScriptRaceView::eventLapCount()
{
    const RaceManagerSystem* race = game.findSystem<RaceManagerSystem>();
    // The count is signed, so zero and below become 0 before the cast; -1 would otherwise turn
    // into 4294967295 laps.
    return race != nullptr && race->lapCount > 0 ? uint32_t(race->lapCount) : 0;
}

void GameVisualScriptRaceView::respawnIdleSpawnPoint(uint32_t kind)
{
    if (SpawnerSystem* spawners = game.findSystem<SpawnerSystem>())
        spawners->spawnAtRandomPlaceable(kind);
}

uint32_t GameVisualScriptRaceView::killHomingProjectiles(const uint8_t objectId[16])
{
    RaceSystemWeapons* weapons = game.findSystem<RaceSystemWeapons>();
    // The id names the launcher, not the projectile, and the result is passed on from the weapon
    // system.
    return weapons != nullptr ? weapons->killWeaponsOfLauncher(kWeaponHomingProjectile, objectId) : 0;
}

// The pointer has to be a Kart: the cast from void checks nothing.
int32_t GameVisualScriptRaceView::kartIndexOf(const void* kart)
{
    KartModule* karts = game.findSystem<KartModule>();
    const uint32_t index = karts != nullptr ? karts->indexOfKart(static_cast<const Kart*>(kart)) : 12;
    // The same limit as in findPlayer: 0 to 11 are indices, and 12 or more becomes -1.
    return index < 12 ? int32_t(index) : -1;
}

} // namespace game

namespace game {

int32_t GameVisualScriptRaceView::startType()
{
    const RaceManagerSystem* race = game.findSystem<RaceManagerSystem>();
    return race != nullptr ? race->startKind : 0;
}

int32_t GameVisualScriptRaceView::gameMode()
{
    const RaceManagerSystem* race = game.findSystem<RaceManagerSystem>();
    return race != nullptr ? race->raceMode : 0;
}

uint32_t GameVisualScriptRaceView::localPlayerCount()
{
    PlayerSystem* players = game.getPlayerSystem();
    // Counts profile players alone, so local computer drivers are left out, unlike in drivenHere.
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

uint32_t GameVisualScriptRaceView::screenLayout()
{
    // The cast is unchecked and relies on the game's viewport manager being a
    // QeViewportManagerModule.
    const auto* viewports = static_cast<const qevo::QeViewportManagerModule*>(game.getViewportManager());
    const uint32_t shown = viewports != nullptr ? viewports->getLayout() : 0;
    // A layout outside the known range is reported as 0, so the caller never sees a value at or
    // above kLayoutCount other than 0.
    return shown < qevo::QeViewportManagerModule::kLayoutCount ? shown : 0;
}

bool GameVisualScriptRaceView::loadingMusicActive()
{
    const HudAudioSystem* audio = game.findSystem<HudAudioSystem>();
    const AudioMusicState* music = audio != nullptr ? audio->getMusic() : nullptr;
    // Without the audio system or its music state the answer is false.
    return music != nullptr && music->loadingMusicActive;
}

} // namespace game
