// The game-side half of the HUD: one element per feature and local player computes each frame
// what its feature shows into a record of its own, and publishes that record in the UI's bound-
// data registry under "%s[%u]" (its name and local player) from enter to exit, where the HUD
// controls of that player's scene read it in place. Records are plain structs shared with the
// controls (their size is sizeof, never a word count). Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class Player;
class PlayerRaceData;

// Formats the bound name: "%s[%u]" with the quadrant, the plain name for quadrant -1; cut to
// `capacity` - 1 characters.
void osdFormatBoundName(char* out, uint32_t capacity, const char* name, int32_t quadrant);
// Publishes `size` bytes at `data` under the bound name; 22 (recorded) for null data, 88 while the
// UI's registry is not up, else the registry's answer.
qevo::QEerrno osdBindElement(const char* name, void* data, uint32_t size, int32_t quadrant);
// Withdraws the block of the bound name; 22 when none is published.
qevo::QEerrno osdUnbindElement(const char* name, int32_t quadrant);

// The phase of a per-player HUD part, 0 off, 1 starting, 2 running, 3 stopping: 0 goes to 1 when
// `run` holds, 1 to 2, 2 to 3 when it stops holding, 3 to 0.
void osdStepPhase(uint32_t& phase, bool run);

// What an element copies from the race on enter.
struct OsdRaceSetup {
    int32_t raceMode = 0; // 0 Race ... 8 Time Trial
    uint8_t mirrored = 0;
    uint8_t hudSuppressed = 0;
};

class OsdElement {
public:
    // `name` null: an element that publishes nothing; `record` is what it publishes (not owned,
    // usually a member of the subclass).
    OsdElement(const char* name, void* record, uint32_t recordSize);
    virtual ~OsdElement();
    OsdElement(const OsdElement&) = delete;
    OsdElement& operator=(const OsdElement&) = delete;

    // Stores the local player, the player (null allowed) and its race data, then resetState.
    virtual void attach(int32_t localPlayer, Player* player);
    virtual void detach(); // local player -1, player cleared
    // Caches the set-up and publishes the record (named elements only).
    virtual void enter(const OsdRaceSetup& setup);
    // Withdraws the record first, then clears the cached set-up.
    virtual void exit();
    virtual void onPause() {}
    virtual void onResume() {}
    virtual void resetState() {}
    // Seconds; skipped by the module while detached.
    virtual void update(float) {}

    int32_t getLocalPlayer() const { return localPlayer; }
    Player* getPlayer() const { return player; }
    PlayerRaceData* getRaceData() const { return raceData; }
    int32_t getRaceMode() const { return setup.raceMode; }
    bool isMirrored() const { return setup.mirrored != 0; }
    bool isHudSuppressed() const { return setup.hudSuppressed != 0; }
    const char* getName() const { return name; }
    bool isPublished() const { return published; }
    bool isActive() const { return localPlayer >= 0 && !isHudSuppressed(); }

protected:
    const char* name;
    void* record;
    uint32_t recordSize;
    int32_t localPlayer = -1;
    Player* player = nullptr;
    PlayerRaceData* raceData = nullptr;
    OsdRaceSetup setup;
    bool published = false;
};

} // namespace game
