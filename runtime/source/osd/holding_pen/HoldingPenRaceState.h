// The holding pen's race state: on the session host it gathers every kart's lap, progress and
// place and sends them to each waiting peer as that peer's send rate allows; on a waiting machine
// each received copy replaces it. Its display fills the lobby's race panel. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/network/NetRateLimit.h"
#include "osd/holding_pen/HoldingPenRecords.h"

#include <cstdint>

namespace qevo {
struct QeConsoleArgList;
}

namespace game {

class HoldingPenRaceState {
public:
    static constexpr uint32_t kMaxPeers = HoldingPenRaceRecord::kKarts;

    // Registers "hprs_debug_render".
    explicit HoldingPenRaceState(HoldingPenGame& game);
    ~HoldingPenRaceState();
    HoldingPenRaceState(const HoldingPenRaceState&) = delete;
    HoldingPenRaceState& operator=(const HoldingPenRaceState&) = delete;

    // The host's frame: gather, refresh the peers, send to each peer whose handle is due.
    void update();
    void gather();
    // Keeps the handle of every peer still waiting, gives a new peer an urgent one and lets the
    // handles of peers gone leave.
    void refreshPeers();
    // The five totals 0 and every entry cleared.
    void clear() { record.clear(); }
    // A received race state (message 101) replaces ours.
    void apply(const HoldingPenRaceRecord& received) { record = received; }

    const HoldingPenRaceRecord& getRecord() const { return record; }
    uint32_t getPeerCount() const;
    network::NetRateLimitHandle* getPeerHandle(int32_t peer);

    uint8_t debugRender = 0;

private:
    static qevo::QEerrno onDebugRenderCommand(const qevo::QeConsoleArgList& args, void* self);
    // A waiting peer keeps its place, and so its handle, while it waits; -1 a free place.
    struct Peer {
        int32_t id = -1;
        network::NetRateLimitHandle handle;
    };
    HoldingPenGame& game;
    HoldingPenRaceRecord record;
    Peer peers[kMaxPeers];
};

// One row of the lobby's race panel.
struct HoldingPenDisplayEntry {
    enum Kind : int32_t { kHidden = -1, kPlayer = 1, kComputer = 2 };
    static constexpr uint32_t kTextBytes = 64;
    uint8_t visible = 0;
    int32_t kind = kHidden;
    float progress = 0.0f;
    const char* arrowTexture = nullptr; // players
    const char* dotTexture = nullptr;   // computer drivers
    char driverText[kTextBytes] = {};
};

class HoldingPenRaceStateDisplay {
public:
    static constexpr uint32_t kEntries = 13; // the last is never shown

    explicit HoldingPenRaceStateDisplay(HoldingPenGame& world) : game(world) {}
    // Every entry hidden.
    void reset();
    // The panel's rows from the race state; all hidden while the owner has not enabled it.
    void fill(const HoldingPenRaceRecord& record);

    uint32_t enable = 0; // set by the panel's owner
    const HoldingPenDisplayEntry& getEntry(uint32_t index) const { return entries[index]; }

private:
    HoldingPenGame& game;
    HoldingPenDisplayEntry entries[kEntries];
};

// The arrow of a player's team and the dot of a computer driver's (white without a team).
const char* holdingPenArrowTexture(int32_t team);
const char* holdingPenDotTexture(int32_t team);

} // namespace game
