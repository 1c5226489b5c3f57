// The visual-scripting nodes' view of the race in the game: the karts of the kart module, the
// race manager's players, lap count and the race flow's state, the network dispatcher's role,
// the object spawners and the weapon system, the player system's local players, the viewport
// layout and the HUD audio's loading music. Update thread only.
#pragma once
#include "gameplay/trackside/VisualScriptRaceView.h"

namespace game {

class GameModule;
class Kart;

class GameVisualScriptRaceView final : public VisualScriptRaceView {
public:
    explicit GameVisualScriptRaceView(GameModule& module) : game(module) {}
    int32_t networkRole() override;
    uint32_t playerCount() override;
    bool findPlayer(uint32_t slot, VisualScriptPlayerView* out) override;
    int32_t findKart(const uint8_t objectId[16], bool* local) override;
    bool kartExists(uint32_t kart) override;
    bool kartHasHat(uint32_t kart) override;
    uint32_t kartRacePosition(uint32_t kart) override;
    int32_t kartPeer(uint32_t kart) override;
    void knockHatOff(uint32_t kart) override;
    int32_t raceState() override;
    uint32_t eventLapCount() override;
    void respawnIdleSpawnPoint(uint32_t kind) override;
    uint32_t killHomingProjectiles(const uint8_t objectId[16]) override;
    int32_t kartIndexOf(const void* kart) override;
    int32_t startType() override;
    int32_t gameMode() override;
    uint32_t localPlayerCount() override;
    uint32_t screenLayout() override;
    bool loadingMusicActive() override;

private:
    Kart* kartAt(uint32_t index);

    GameModule& game;
};

} // namespace game
