// Records of race events whose senders (the race modes, the nemesis and slipstream systems, the
// hat shortcuts, the time trial) fill them field by field: header first, fields in order. They
// hold live pointers, valid only while the message is delivered, so they are never stored or
// sent over the network. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;
class Player;

// "AWARDBADGE": a badge awarded to `player` (any kind) by the unlock system; Total Racing scores it.
struct AwardBadgeMessage {
    GameMessageHeader header;
    Player* player;
    int32_t target; // 0-11 the player id the badge names, 12 none
    int32_t badge;  // record index in "unlocks.unlockables.Badge"
};

// "TRIGGERNEMESIS". Set: `first` gets `second` as its nemesis. Cleared: `first` was the nemesis
// and `second` is rid of it; `revenge` when `second` beat `first` back.
struct NemesisMessage {
    GameMessageHeader header;
    const Player* first;
    const Player* second;
    uint8_t revenge;
    uint8_t set;
};

// "SLIPSTREAMING": the karts ahead of `kart` (a bit per kart index) within range and those it
// slipstreams actively (both at or above the minimum speed).
struct SlipstreamingMessage {
    GameMessageHeader header;
    uint32_t inRange;
    uint32_t active;
    uint8_t timerRanOut; // the kart's slipstream timer has run out
    uint8_t kartState;   // the slipstream state byte of the kart
    Kart* kart;
};

// "CORNEROWNERCHANGED": kart indices (12 none) and how long the previous owner held the corner.
struct CornerOwnerChangedMessage {
    GameMessageHeader header;
    uint32_t corner;
    uint32_t previousOwner;
    uint32_t newOwner;
    float secondsHeld; // by the previous owner
};

// "KARTELIMINATED": the kart and its elimination number (1 the first out).
struct KartEliminatedMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t racePosition; // the place the kart is eliminated in
};

// "HATSHORTCUT": a kart took a hat shortcut; the hat's owner kart, null for none.
struct HatShortcutMessage {
    GameMessageHeader header;
    Kart* kart;
    Kart* hatOwner;
};

// "TIMETRIALLAP": a time-trial lap of the player in `slot` (24 bytes, as its listeners read it).
struct TimeTrialLapMessage {
    GameMessageHeader header;
    int32_t slot;       // the player system's slot, 0-11
    uint32_t lapTimeMs;
    uint8_t beatsGhost; // the lap became the stored best lap (and its ghost)
    uint8_t lapRecord;  // the lap beat the track's lap record
    uint8_t pad[2];
    int32_t medal;      // the target time reached: 0-2 against the track's three, -1 none
};
static_assert(sizeof(TimeTrialLapMessage) == 24, "the listeners read 24-byte records");

// "OSDTIMETRIALDIFFERENCE": a completed time-trial lap against the ghost it raced, for the HUD
// of local player `quadrant`: the lap time minus the ghost's (s), the lap time (s), and whether
// the lap became the new ghost.
struct TimeTrialDifferenceMessage {
    GameMessageHeader header;
    int32_t quadrant;
    float difference;
    float lapTime;
    uint32_t newBest;
    void set(int32_t player, float lapDifference, float lap, bool best)
    {
        header = GameMessageHeader{};
        quadrant = player;
        difference = lapDifference;
        lapTime = lap;
        newBest = best ? 1u : 0u;
    }
};
static_assert(sizeof(TimeTrialDifferenceMessage) == 24, "the HUD reads 24-byte records");

// "GATECOLLISION": a kart went through a points gate: the gate's colour index, the level the
// pass reached, whether it continued a chain, the chain's seconds left, the base and total points
// and whether the gate carried a star.
struct GateCollisionMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t gate;  // colour index
    uint32_t value; // level
    uint8_t flag;   // continued a chain
    float seconds;  // chain time left
    int32_t basePoints;
    int32_t totalPoints;
    uint8_t star;
};

// "GATEMULTIPLIERLOST": a kart's chain ended at `level`.
struct GateMultiplierLostMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t level;
};

// "KARTDROPPEDTROPHIES": `kart` dropped trophies worth `value` points.
struct KartDroppedTrophiesMessage {
    GameMessageHeader header;
    const Kart* kart;
    int32_t value;
};

// "SCOREINCREASE": `player` scored `points`, from `other` when one is named.
struct ScoreIncreaseMessage {
    GameMessageHeader header;
    const Player* player;
    int32_t points;
    const Player* other;
};

} // namespace game
