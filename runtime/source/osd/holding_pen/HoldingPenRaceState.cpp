// The holding pen's race state, its peers and the lobby panel's fill.
#include "osd/holding_pen/HoldingPenRaceState.h"

#include "osd/holding_pen/HoldingPenEvents.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

namespace {

// Indexed by team, with ten arrows against six dots. Team 7 therefore has a coloured arrow for a
// player, while a computer driver of that team gets the white dot.
const char* const kArrowTextures[] = {
    "TeamArrow.Pink",   "TeamArrow.Blue",   "TeamArrow.LightBlue",  "TeamArrow.Yellow", "TeamArrow.Purple",
    "TeamArrow.Orange", "TeamArrow.Red",    "TeamArrow.DarkYellow", "TeamArrow.Marine", "TeamArrow.Green",
};
const char* const kDotTextures[] = {
    "AiDot.Pink", "AiDot.Blue", "AiDot.LightBlue", "AiDot.Yellow", "AiDot.Purple", "AiDot.Orange",
};
constexpr uint16_t kComputerIdBit = 0x8000;
// This value also has the computer bit set, so it must be tested before kComputerIdBit, or an
// empty entry would be shown as a computer driver.
constexpr uint16_t kNoPlayer = 0xFFFF;

// The race modes whose racers keep their real progress past the race's laps: they do not finish
// on laps (elimination, refuel, catch the trophy, pole position, gates, time trial).
bool keepsProgressPastLaps(int32_t mode)
{
    switch (mode) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return true;
    default:
        return false;
    }
}

float clampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

const char* holdingPenArrowTexture(int32_t team)
{
    constexpr int32_t n = int32_t(sizeof(kArrowTextures) / sizeof(kArrowTextures[0]));
    return team >= 0 && team < n ? kArrowTextures[team] : "TeamArrow.White";
}

const char* holdingPenDotTexture(int32_t team)
{
    constexpr int32_t n = int32_t(sizeof(kDotTextures) / sizeof(kDotTextures[0]));
    return team >= 0 && team < n ? kDotTextures[team] : "AiDot.White";
}

HoldingPenRaceState::HoldingPenRaceState(HoldingPenGame& world) : game(world)
{
    if (qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::registerCommand("hprs_debug_render",
                                              "Enable/disable debug rendering for Holding Pen Race State system",
                                              "%s[enable|disable|1|0]", &HoldingPenRaceState::onDebugRenderCommand, this);
}

HoldingPenRaceState::~HoldingPenRaceState()
{
    if (qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::unregisterCommands(this);
}

qevo::QEerrno HoldingPenRaceState::onDebugRenderCommand(const qevo::QeConsoleArgList& args, void* self)
{
    return holdingPenDebugSwitch(args, &static_cast<HoldingPenRaceState*>(self)->debugRender, "Race State");
}

// The id test keeps a request for -1 from matching a free place. The handle belongs to the place,
// so a kept pointer may later serve another peer.
network::NetRateLimitHandle* HoldingPenRaceState::getPeerHandle(int32_t peer)
{
    for (Peer& p : peers)
        if (p.id >= 0 && p.id == peer)
            return &p.handle;
    return nullptr;
}

uint32_t HoldingPenRaceState::getPeerCount() const
{
    uint32_t n = 0;
    for (const Peer& p : peers)
        n += p.id >= 0 ? 1u : 0u;
    return n;
}

// Rebuilds the whole record, so a kart that has left falls back to an empty entry. When the race
// cannot be gathered, it returns before clearing and the last record stays, which update() still
// sends.
void HoldingPenRaceState::gather()
{
    if (!game.canGatherRace())
        return;
    record.clear();
    record.raceLaps = game.raceLaps();
    record.scoreLimit = game.scoreLimit();
    const float length = game.trackLength();
    for (uint32_t i = 0; i < HoldingPenRaceRecord::kKarts; ++i) {
        HoldingPenKartSummary kart;
        if (!game.kartSummary(i, &kart))
            continue;
        HoldingPenRaceEntry& entry = record.entries[i];
        if (kart.hasPlayer) {
            entry.playerId = kart.playerId;
            if (kart.score > record.maxScore)
                record.maxScore = kart.score;
        }
        if (kart.hasProgress) {
            entry.lap = kart.lap;
            // The length test avoids a division by zero. On a 2000 m spline, a distance of 500
            // gives 0.25 and one of 2500 is held at 1.
            entry.progress = length > 0.0f ? clampUnit(kart.distance / length) : 0.0f;
            entry.position = kart.position;
            if (kart.lap >= 0 && kart.lap > record.maxLap)
                record.maxLap = kart.lap;
        }
        // Counted for any kart present, even one without a player or progress record.
        if (kart.finished)
            ++record.finishedCount;
    }
}

// Places are freed before new peers are seated, so newcomers can take the places of those who left
// in the same call. As there are as many places as the waiting list can hold, each new peer finds
// one.
void HoldingPenRaceState::refreshPeers()
{
    int32_t waiting[kMaxPeers];
    const uint32_t n = game.waitingPeers(waiting);
    const auto isWaiting = [&](int32_t id) {
        for (uint32_t w = 0; w < n && w < kMaxPeers; ++w)
            if (waiting[w] == id)
                return true;
        return false;
    };
    for (Peer& p : peers)
        if (p.id >= 0 && !isWaiting(p.id)) {
            p.handle.deactivate();
            p.id = -1;
        }
    for (uint32_t w = 0; w < n && w < kMaxPeers; ++w) {
        // A negative id would look like a free place. A peer that already has a handle is skipped,
        // which keeps its send timing.
        if (waiting[w] < 0 || getPeerHandle(waiting[w]) != nullptr)
            continue;
        for (Peer& p : peers)
            if (p.id < 0) {
                p.id = waiting[w];
                p.handle.setNormal();
                p.handle.activate();
                p.handle.setUrgent(); // a new peer hears the race at once
                break;
            }
    }
}

void HoldingPenRaceState::update()
{
    // On other machines the record is the copy received through apply(), and gathering here would
    // overwrite it.
    if (!game.isSessionHost())
        return;
    gather();
    refreshPeers();
    for (Peer& p : peers) {
        if (p.id < 0 || !p.handle.isDue())
            continue;
        game.sendRaceState(p.id, record);
        // Takes a new peer's handle off urgent once it has had its first record.
        p.handle.setNormal();
    }
}

void HoldingPenRaceStateDisplay::reset()
{
    for (HoldingPenDisplayEntry& e : entries)
        e = HoldingPenDisplayEntry();
}

void HoldingPenRaceStateDisplay::fill(const HoldingPenRaceRecord& record)
{
    // Comes before the enable test, so a panel switched off loses its old rows. It also covers the
    // thirteenth entry, which the loop below does not reach.
    reset();
    if (enable == 0)
        return;
    const int32_t mode = game.currentMode();
    for (uint32_t i = 0; i < HoldingPenRaceRecord::kKarts; ++i) {
        const HoldingPenRaceEntry& from = record.entries[i];
        HoldingPenDisplayEntry& to = entries[i];
        if (from.playerId == kNoPlayer)
            continue;
        to.visible = 1;
        int32_t team = -1;
        // Without a team, -1 is passed on and the texture functions answer with the white one.
        const bool hasTeam = game.teamOfPlayer(from.playerId, &team);
        if ((from.playerId & kComputerIdBit) != 0) {
            to.kind = HoldingPenDisplayEntry::kComputer;
            to.dotTexture = holdingPenDotTexture(hasTeam ? team : -1);
        } else {
            to.kind = HoldingPenDisplayEntry::kPlayer;
            game.driverText(from.playerId, to.driverText, sizeof(to.driverText));
            to.arrowTexture = holdingPenArrowTexture(hasTeam ? team : -1);
        }
        // Laps count from 1 here, so a racer still on lap 0 shows an empty bar whatever its
        // distance.
        to.progress = from.lap < 1 ? 0.0f : clampUnit(from.progress);
        // With 3 race laps, a racer on lap 4 shows a full bar instead of starting again near 0. In
        // mode 5 the same racer keeps its real progress.
        if (!keepsProgressPastLaps(mode) && from.lap > record.raceLaps)
            to.progress = 1.0f; // the racer has finished
    }
}

} // namespace game
