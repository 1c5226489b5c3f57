// What the visual-scripting nodes read of the race and ask of it: karts by index (0 to 11) and
// by world-object id, the players' slots, the race state and lap count, the machine's network
// role, and the few things a node makes happen (a hat knocked off, a pickup respawned, homing
// projectiles killed). The game supplies its own; tests supply theirs. Update thread only.
#pragma once
#include <cstdint>

namespace game {

// One race player as the nodes see it.
struct VisualScriptPlayerView {
    int32_t kind = -1;         // Player::Kind; 0 a local profile player
    uint32_t racePosition = 0; // 0 the leader
    uint32_t currentLap = 0;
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
};

} // namespace game
