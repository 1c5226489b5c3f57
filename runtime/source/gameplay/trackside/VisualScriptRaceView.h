// What the visual-scripting nodes read of the race and ask of it: karts by index (0 to 11) and
// by world-object id, the players' slots, the race state and lap count, the machine's network
// role, the race settings the audio nodes read, and the few things a node makes happen (a hat
// knocked off, a pickup respawned, homing projectiles killed). The game supplies its own; tests supply theirs. Update thread only.
#pragma once
#include <cstdint>

namespace game {

// One race player as the nodes see it.
struct VisualScriptPlayerView {
    int32_t kind = -1;         // Player::Kind; 0 a local profile player
    uint32_t racePosition = 0; // 0 the leader
    uint32_t currentLap = 0;
    int32_t kart = -1;         // the index of its kart; -1 none
    int32_t localIndex = -1;   // 0-3 for a player of this machine's screens
    bool hasProgress = false;  // its kart keeps a race-progress record
    bool finished = false;     // its kart has crossed the finish
    float raceDistance = 0.0f; // m along the race
};

class VisualScriptRaceView {
public:
    virtual ~VisualScriptRaceView() = default;

    // 0 host, 1 client, 2 no session (NetworkRole).
    virtual int32_t networkRole() = 0;
    virtual uint32_t playerCount() = 0;
    // The player of slot `slot`; false when the slot is empty.
    virtual bool findPlayer(uint32_t slot, VisualScriptPlayerView* out) = 0;
    // The index of the kart whose world object has `objectId` (among the race's players' karts),
    // and whether this machine drives it; -1 when none.
    virtual int32_t findKart(const uint8_t objectId[16], bool* local) = 0;
    virtual bool kartExists(uint32_t kart) = 0;
    virtual bool kartHasHat(uint32_t kart) = 0;
    virtual uint32_t kartRacePosition(uint32_t kart) = 0;
    // The machine (peer) that drives the kart; -1 this one, -2 no such kart.
    virtual int32_t kartPeer(uint32_t kart) = 0;
    virtual void knockHatOff(uint32_t kart) = 0;
    // 1 before the start, 2 racing, 3 finished.
    virtual int32_t raceState() = 0;
    virtual uint32_t eventLapCount() = 0;
    // One randomly chosen idle spawn point of `kind` spawns its object again.
    virtual void respawnIdleSpawnPoint(uint32_t kind) = 0;
    // Kills the live homing projectiles launched from the object; how many.
    virtual uint32_t killHomingProjectiles(const uint8_t objectId[16]) = 0;
    // Which kart a "HATRECEIVED" record's kart pointer is; -1 none.
    virtual int32_t kartIndexOf(const void* kart) = 0;

    // What the audio nodes read of the race's settings: the start type (0 standing, 1 rolling),
    // the race mode (1-8, the music theme), the lap that is the final one, how many players of
    // this machine take part, the split-screen layout (0 a single screen) and whether the HUD
    // audio's loading music runs.
    virtual int32_t startType() { return 0; }
    virtual int32_t gameMode() { return 0; }
    virtual uint32_t finalLap() { return eventLapCount(); }
    virtual uint32_t localPlayerCount() { return 1; }
    virtual uint32_t screenLayout() { return 0; }
    virtual bool loadingMusicActive() { return false; }
};

} // namespace game
