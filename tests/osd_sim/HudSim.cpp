// hud_sim: drives the HUD module over a scripted race of one local player and three computer
// drivers and prints the fields its elements publish, every 15th frame of 1/60 s:
//   hud_sim --mode race|elimination|pole_position|total_racing|gates|own_the_corners|time_trial|refuel
// The script: the grid for 30 frames, then 180 frames of racing (the player second, a lap every
// 60 frames; in the score modes points at frames 60, 90 and 150; in Elimination rounds of 1 s,
// the player last of two in the third; in Time Trial a lap at frame 90 with its difference and
// table), then the finish. In Refuel the player's kart draws a power-up (a roulette from frame 40,
// held from 70, used down from 120), two threats come at it (frames 50 to 140), its fuel burns
// down and a refuel at frame 150 fills it, it becomes the king of the screen at frame 100,
// corner banners arrive at frames 60 and 90, a pit stop is requested from frame 160, and the
// other karts are tagged ahead of the camera. In the score modes the scoring widget is printed:
// Total Racing awards the player's points, Gates sends three gates (the third of another colour,
// with a star), Own The Corners a corner from frame 60 to 100 that the player then takes, and
// Pole Position scores by the player's position.
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "gameplay/race/RaceSystemTotalRacing.h"
#include "kart/module/KartMessages.h"
#include "kart/component/KartFuelTank.h"
#include "osd/OsdModule.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsGauges.h"
#include "osd/elements/OsdElementsMarkers.h"
#include "osd/elements/OsdElementsPowerup.h"
#include "osd/elements/OsdElementsScoring.h"
#include "osd/elements/OsdElementsStandings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace game;
using namespace qevo;

// The script counts time in frames of this fixed step rather than by a real clock, so two runs
// with the same mode go through the same sequence.
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kDrivers = 4;
constexpr uint32_t kFrames = 240;
constexpr uint32_t kGridFrames = 30;
// Racing covers frames 30 to 209, which is 180 frames or 3 s. Moving this frame also shifts the
// Elimination script, whose third round ends exactly on frame 209.
constexpr uint32_t kFinishFrame = 210;
constexpr uint32_t kPrintEvery = 15;
// In metres. With the player's 10 m a frame it gives the lap of 60 frames, so a change here alters
// lap numbers and the ghost's distance too.
constexpr float kTrackLength = 600.0f;

struct ModeName {
    const char* name;
    int32_t mode;
};
// These numbers are the raceMode() values that the HUD and printFrame() switch on. The literals in
// ScriptedRace, such as mode == 6 or mode != 5, refer to the same table and must change with it.
constexpr ModeName kModes[] = {{"race", 0},          {"elimination", 1}, {"pole_position", 4},
                               {"total_racing", 6},  {"gates", 5},       {"own_the_corners", 7},
                               {"time_trial", 8},    {"refuel", 2}};
constexpr int32_t kModeRefuel = 2;

// A synchronous message bus that keeps borrowed subscription pointers. A subscriber owns its
// MessageSubscription and must keep it alive until it has unsubscribed.
class Bus final : public GameMessageBus {
public:
    QEerrno subscribe(const char* name, MessageSubscription* s) override
    {
        // The pointer is stored, not the characters, so the name must stay valid for as long as
        // the subscription is listed.
        s->name = name;
        subscriptions.push_back(s);
        return QE_OK;
    }
    void unsubscribe(uint32_t, MessageSubscription* s) override { std::erase(subscriptions, s); }
    void send(GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->size = size;
        // The loop runs over a copy because a handler may subscribe or unsubscribe, which would
        // invalidate iterators into the live list. A subscription added during the call misses
        // this message, while one removed during it is still visited, so its object must last
        // until send() returns.
        for (MessageSubscription* s : std::vector<MessageSubscription*>(subscriptions)) {
            // Names are compared by content, so sender and subscriber may use separate string
            // literals. Handlers finish before send() returns, which is why callers can pass
            // records from their own stack.
            if (std::strcmp(s->name, name) == 0)
                s->handler(s->target, record);
        }
    }
    void post(const char* name)
    {
        // For messages whose name says it all: the receiver gets a bare header and must not read a
        // larger record from it.
        GameMessageHeader header{};
        send(&header, name, sizeof(header));
    }
    std::vector<MessageSubscription*> subscriptions;
};

// Both the scripted world and the view the HUD reads it through. step() changes the state once a
// frame and the overrides only report it, so the HUD sees one consistent frame as long as step()
// runs before the module's update.
class ScriptedRace final : public OsdRaceView {
public:
    explicit ScriptedRace(int32_t raceMode) : mode(raceMode)
    {
        for (uint32_t d = 0; d < kDrivers; ++d) {
            drivers.push_back(std::make_unique<Player>(d == 0 ? Player::eTypeProfile : Player::eTypeAI));
            drivers.back()->slotIndex = d;
            // Each Player points into this object's own raceData array, so the race must stay at
            // one address for as long as its players are in use.
            drivers.back()->raceData = &raceData[d];
        }
        drivers[0]->setLocalIndex(0);
        // The address of kartToken serves as a unique non-null kart identity. Messages about the
        // player carry this same pointer, so code that compares karts recognises them as the
        // player's; dereferencing it would read an int as a Kart.
        drivers[0]->setKart(reinterpret_cast<Kart*>(&kartToken)); // compared, never followed
        drivers[0]->assignedKartIndex = 0;
    }
    int32_t raceFlowState() const override { return flow; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? drivers[0].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    // Step 3 holds for the whole grid phase and 6 for everything after it; the lights do not
    // advance one by one.
    int32_t startLightStep() const override { return flow == 1 ? 3 : 6; }
    bool isSafetyCarOut() const override { return false; }
    // Converts seconds to whole milliseconds and cuts off the fraction: 0.5 s gives 500.
    uint32_t currentLapMs(int32_t) const override { return uint32_t(lapClock * 1000.0f); }
    int32_t currentLap(int32_t) const override { return raceData[0].lap; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t q) const override { return q == 0 ? raceData[0].racePosition : -1; }
    bool parTimesMs(uint32_t out[3]) const override
    {
        // The scripted lap of 1000 ms beats the first two par times, 1300 and 1100, but not the
        // third, 900.
        const uint32_t par[3] = {1300, 1100, 900};
        std::copy(par, par + 3, out);
        return true;
    }
    uint32_t timeTrialLeaderboard(OsdLeaderboardEntry* out, uint32_t capacity) const override
    {
        // Sorted from fastest to slowest. The scripted lap of 1000 ms falls between the first
        // entry, 950, and the second, 1050.
        const OsdLeaderboardEntry board[] = {{"Ace", 950, false}, {"Blue", 1050, false}, {"Cog", 1250, false}};
        // Copies no more than the caller has room for and returns the number written, so a
        // capacity of 2 yields the two fastest entries.
        const uint32_t count = std::min(capacity, 3u);
        std::copy(board, board + count, out);
        return count;
    }
    Player* participant(uint32_t slot) const override { return slot < kDrivers ? drivers[slot].get() : nullptr; }
    int32_t scoreLimit() const override { return 10; }
    float trackLength() const override { return kTrackLength; }
    float raceTime() const override { return clock; }
    float eliminationCountdown() const override { return countdown; }
    int32_t kartsRemaining() const override { return remaining; }
    float eliminationInterval() const override { return 1.0f; }
    // Derived from the countdown: zero or more means a round is running, and the starting value of
    // -1 gives state 0.
    int32_t eliminationState() const override { return countdown >= 0.0f ? 3 : 0; }
    int32_t eliminatedCount() const override { return int32_t(kDrivers) - remaining; }
    float lastEliminationTime() const override { return roundStart; }
    // Reports a chain in every mode. Before the first gate the end is 0, a time already reached,
    // so the chain counts as run out without a separate flag.
    bool gateChain(const Player&, float* end, float* length) const override
    {
        *end = chainEnd;
        *length = 2.0f;
        return true;
    }
    // The distance is written in every mode, but the result is true only in Time Trial, so callers
    // must test it before using the value.
    bool ghostDistance(float* out) const override
    {
        *out = ghost;
        return mode == 8;
    }
    bool kartState(const Player& player, OsdKartState* out) const override
    {
        // Only the local player has a kart state; for the computer drivers the call returns false
        // and leaves the output untouched.
        if (&player != drivers[0].get())
            return false;
        *out = kart;
        return true;
    }
    // Id 5 has to be in this set because kartEvents() puts that power-up in the player's hands.
    bool powerupEnabled(uint32_t id) const override { return id == 1 || id == 5 || id == 12; }
    bool isKingOfScreen(const Player& player) const override { return &player == king; }
    int32_t kingOfScreenLevel() const override { return 3; }
    // Corner 1, the id used by cornerEvents(), is the only one that exists. Name and owner are
    // filled for every id, so the return value decides whether they count.
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        *name = "corner_one";
        *owner = nullptr;
        return id == 1;
    }
    // The camera rides 10 m behind the player looking along -z; each kart stands its distance
    // ahead of the track's start along -z, a metre to the side per slot.
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q != 0)
            return false;
        *out = OsdViewData{};
        out->camera[3][2] = -(raceData[0].raceDistance - 10.0f);
        out->fovY = 1.2f;
        return true;
    }
    bool kartTransform(const Player& player, OsdTransform* out) const override
    {
        *out = OsdTransform{};
        // Slots 0 to 3 stand at x = -1.5, -0.5, 0.5 and 1.5, which keeps karts at the same
        // distance from covering each other.
        out->m[3][0] = float(player.slotIndex) - 1.5f;
        out->m[3][2] = -raceData[player.slotIndex].raceDistance;
        return true;
    }

    // One frame of the script.
    void step(uint32_t frame, Bus& bus)
    {
        // 1 is the grid, 2 the race and 3 the finish. The phase is set before RACE_FLOW_START goes
        // out, so a handler that asks for it already gets 2.
        flow = frame < kGridFrames ? 1 : frame < kFinishFrame ? 2 : 3;
        if (frame == kGridFrames)
            bus.post("RACE_FLOW_START");
        // Outside the race nothing below runs: clocks, distances and kart state stay frozen, so
        // the frames after the finish show the values of frame 209.
        if (flow != 2)
            return;
        clock += kStep;
        lapClock += kStep;
        // Driver 1 gains 0.5 m a frame on the player, about 90 m by the end. Drivers 2 and 3 lose
        // 1 and 2 m a frame, so the camera 10 m behind the player leaves them behind after about
        // 10 and 5 frames.
        static const float speeds[kDrivers] = {10.0f, 10.5f, 9.0f, 8.0f}; // laps of 60 frames at 10 m/frame
        for (uint32_t d = 0; d < kDrivers; ++d) {
            PlayerRaceData& data = raceData[d];
            covered[d] += speeds[d] * 60.0f * kStep;
            // Laps count from 1: 599 m is still lap 1 and 600 m begins lap 2. The lap clock
            // restarts only when the player's number changes.
            const int32_t lap = int32_t(covered[d] / kTrackLength) + 1;
            if (d == 0 && lap != data.lap)
                lapClock = 0.0f;
            data.lap = lap;
            // As the game counts it: the lap counter's track lengths and the distance into the lap.
            data.raceDistance = covered[d] + kTrackLength;
        }
        // Positions by distance.
        for (uint32_t d = 0; d < kDrivers; ++d) {
            int32_t ahead = 0;
            for (uint32_t o = 0; o < kDrivers; ++o)
                ahead += raceData[o].raceDistance > raceData[d].raceDistance ? 1 : 0;
            if (d == 0 && ahead != raceData[0].racePosition) {
                TrackPositionMessage moved{{0, 0}, drivers[0]->getKart(), uint32_t(raceData[0].racePosition), uint32_t(ahead)};
                // The message has already captured the old position, so the new one can be stored
                // before sending; a handler that reads the race data then agrees with the message.
                // The drivers after the player still hold last frame's positions at this point.
                raceData[0].racePosition = ahead;
                bus.send(&moved.header, "TRACKPOSITIONCHANGED", sizeof(moved));
            }
            raceData[d].racePosition = ahead;
        }
        // The ghost runs 2% further than the player, wrapped to one lap: 500 m driven puts it at
        // 510, and 600 m puts it at 12.
        ghost = std::fmod(covered[0] * 1.02f, kTrackLength); // the ghost's own lap
        // Events come last so that their messages and the values they copy, such as the player's
        // position and the clock, belong to the current frame.
        scoreEvents(frame, bus);
        eliminationEvents(frame, bus);
        timeTrialEvents(frame, bus);
        kartEvents(frame, bus);
    }

    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[kDrivers];
    float covered[kDrivers] = {}; // m each driver has driven since the start

private:
    void scoreEvents(uint32_t frame, Bus& bus)
    {
        // Lets through only the score modes; race, Elimination, Refuel and Time Trial return here.
        // Gate and corner events are called from this method, so they depend on this range as
        // well.
        if (mode < 3 || mode > 7)
            return;
        const struct {
            uint32_t frame, driver;
            int32_t points;
        } events[] = {{60, 1, 3}, {90, 0, 4}, {150, 2, 5}, {150, 0, 2}};
        for (const auto& e : events) {
            if (e.frame != frame)
                continue;
            const int32_t before = raceData[e.driver].getScore();
            // The call takes the new total, not the gain, hence the sum with the old score. From a
            // score of 0 the player goes to 4 at frame 90 and 6 at frame 150.
            raceData[e.driver].applyReceivedScores(before + e.points, nullptr, 0);
            if (e.driver == 0 && mode == 6) {
                TotalRacingPointsMessage points{};
                points.player = drivers[0].get();
                points.racePosition = raceData[0].racePosition;
                points.points = e.points;
                bus.send(&points.header, "OSDTOTALRACINGPOINTS", sizeof(points));
            }
        }
        gateEvents(frame, bus);
        cornerEvents(frame, bus);
    }
    void gateEvents(uint32_t frame, Bus& bus)
    {
        const struct {
            uint32_t frame, colour;
            uint8_t star;
        } gates[] = {{60, 0, 0}, {90, 0, 0}, {150, 1, 1}};
        for (const auto& g : gates) {
            if (mode != 5 || g.frame != frame)
                continue;
            GateCollisionMessage gate{};
            gate.kart = drivers[0]->getKart();
            gate.gate = g.colour;
            // Points follow from the frame number: the gates at frames 60, 90 and 150 carry 6, 9
            // and 15 base points and 11, 14 and 20 in total.
            gate.basePoints = int32_t(frame) / 10;
            gate.totalPoints = int32_t(frame) / 10 + 5;
            gate.star = g.star;
            // Set before sending, so a handler that calls gateChain() gets the extended end. The
            // gates are 0.5 s and 1 s apart, less than the 2 s length, so the chain does not run
            // out between them.
            chainEnd = clock + 2.0f;
            bus.send(&gate.header, "GATECOLLISION", sizeof(gate));
        }
    }
    void cornerEvents(uint32_t frame, Bus& bus)
    {
        if (mode != 7)
            return;
        if (frame == 60) {
            cornerTiming = RaceSystemOwnTheCorners::KartTiming{1, 1, 1, 0.0f, 0.0f, 0, -1.0f};
            KartEnterTimedSectionMessage entered{};
            entered.kart = drivers[0]->getKart();
            // The message carries a pointer, so the timing is a member rather than a local: a
            // receiver that keeps the pointer can follow the corner time as it grows in later
            // frames.
            entered.timing = &cornerTiming;
            bus.send(&entered.header, "KARTENTERTIMEDSECTION", sizeof(entered));
        }
        // Runs before the exit below clears inCorner, so the time sent with the exit includes the
        // step of frame 100.
        if (cornerTiming.inCorner != 0)
            cornerTiming.cornerTime += kStep;
        if (frame == 100) {
            cornerTiming.inCorner = 0;
            cornerTiming.positionBonus = -0.25f;
            KartExitTimedSectionMessage exited{};
            exited.kart = drivers[0]->getKart();
            exited.timing = &cornerTiming;
            exited.racePosition = raceData[0].racePosition;
            bus.send(&exited.header, "KARTEXITTIMEDSECTION", sizeof(exited));
            CornerOwnerChangedMessage owner{};
            owner.corner = 1;
            // 12 lies outside the slots 0 to 3, so participant() returns null for it. The new
            // owner, 0, is the player's slot.
            owner.previousOwner = 12;
            owner.newOwner = 0;
            bus.send(&owner.header, "CORNEROWNERCHANGED", sizeof(owner));
        }
    }
    // Rounds of 1 s: the last kart goes out at the end of each, until one is left.
    void eliminationEvents(uint32_t frame, Bus& bus)
    {
        if (mode != 1)
            return;
        if (remaining <= 1) {
            countdown = -1.0f;
            return;
        }
        // The subtraction cannot wrap because step() returns before the race starts. Frame 30
        // gives 0 and a full second on the countdown; frame 89 gives 59 and about 0.017 s.
        const uint32_t inRound = (frame - kGridFrames) % 60u;
        countdown = 1.0f - float(inRound) * kStep;
        if (inRound == 59) {
            --remaining;
            roundStart = clock;
            KartEliminatedMessage out{};
            // After the decrement the count equals the zero-based position of the kart going out:
            // with four karts left the last one is at position 3. The three rounds send 3, 2 and
            // 1, at frames 89, 149 and 209.
            out.racePosition = uint32_t(remaining);
            bus.send(&out.header, "KARTELIMINATED", sizeof(out));
        }
    }
    void kartEvents(uint32_t frame, Bus& bus)
    {
        if (mode != kModeRefuel)
            return;
        kart.powerupState = frame < 40 ? 0 : frame < 70 ? 1 : 2;
        kart.heldId = 5;
        kart.heldCount = frame < 120 ? 3 : frame < 150 ? 2 : 1;
        kart.threatCount = frame >= 50 && frame < 140 ? 2 : 0;
        // The entries are written every frame, but threatCount decides whether they count. While
        // it is 2, the last value of the first threat falls from 0.8 at frame 50 to 0.355 at frame
        // 139; the second threat stays put.
        kart.threats[0] = OsdThreat{1, 11, 0.25f, 0.0f, 0.8f - 0.005f * float(frame - 50)};
        kart.threats[1] = OsdThreat{16, 12, -0.5f, 0.0f, 0.9f};
        // The tank reaches 0 at frame 140 and the clamp holds it there until the refuel. It is
        // full again before FUELCHANGE is sent, so state and message agree.
        kart.fuel = frame < 150 ? std::max(0.0f, 1.0f - float(frame - kGridFrames) / 110.0f) : 1.0f;
        if (frame == 150) {
            FuelChangeMessage refuel{{0, 0}, drivers[0]->getKart(), 0.0f, 1};
            bus.send(&refuel.header, "FUELCHANGE", sizeof(refuel));
        }
        king = frame >= 100 ? drivers[0].get() : nullptr;
        if (frame == 60 || frame == 90) {
            RacingLineMessage line{{0, 0}, 0, frame == 60 ? kRacingLine100m : kRacingLineCorner, 1, frame == 60 ? 4 : 1};
            bus.send(&line.header, "OSDRACINGLINEMESSAGE", sizeof(line));
        }
        kart.pitStatus = frame >= 160 ? 1 : 0;
        // The pit point moves along 40 m ahead of the player, thus 50 m from the camera, and so
        // stays between the near and far depth limits that main() sets.
        kart.pitPoint[3][2] = -(raceData[0].raceDistance + 40.0f);
    }
    void timeTrialEvents(uint32_t frame, Bus& bus)
    {
        if (mode != 8 || frame != 90)
            return;
        TimeTrialLapMessage lap{};
        lap.slot = 0;
        lap.lapTimeMs = 1000;
        bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
        TimeTrialDifferenceMessage difference{};
        // This message works in seconds, unlike the lap message above, which uses milliseconds:
        // 1.0 here and 1000 there are the same lap.
        difference.quadrant = 0;
        difference.difference = -0.25f;
        difference.lapTime = 1.0f;
        difference.newBest = 1;
        bus.send(&difference.header, "OSDTIMETRIALDIFFERENCE", sizeof(difference));
        bus.post("OSDTIMETRIALTABLE");
    }

    int32_t mode;
    int32_t flow = 1;
    float clock = 0.0f;
    float lapClock = 0.0f;
    float countdown = -1.0f;
    int32_t remaining = 4;
    float roundStart = 0.0f;
    float chainEnd = 0.0f;
    RaceSystemOwnTheCorners::KartTiming cornerTiming{};
    float ghost = 0.0f;
    OsdKartState kart;
    const Player* king = nullptr;
    int kartToken = 0;
};

// The scoring widget: visible bytes, presence state, anchor, orbit angle and text, gate colour
// and lit markers, ramp, and each flying text with a clip (clip, text, style, opacity).
void printWidget(const OsdModule& module)
{
    // The cast is unchecked, here and in printFrame(), so each element id must be paired with the
    // class the module creates for it.
    const auto* element = static_cast<const OsdElementScoringWidget*>(module.getElement(OsdModule::kScoringWidget, 0));
    const ScoringWidgetData& w = element->record;
    const ScoringWidgetMode* mode = element->getMode();
    // A 9 after the s means that no widget mode is active, as opposed to a presence state read
    // from one.
    std::printf(" | widget k%d %u%u s%u %.3f,%.3f o%.1f '%s' g%d m", int(w.kind), unsigned(w.raceStateVisible),
                unsigned(w.widgetVisible), mode != nullptr ? mode->presence.state : 9u, double(w.position[0]),
                double(w.position[1]), double(w.orbitAngle), w.orbitText, int(w.gateColour));
    // Marker indices are printed as one run of digits with negative ones shown as 0, so the column
    // keeps its width while no clip is set.
    for (const OsdClipRequest& marker : w.gateMarkers)
        std::printf("%d", int(marker.index < 0 ? 0 : marker.index));
    std::printf(" r%.2f", double(w.rampFraction));
    for (const FlyingTextInstanceData& text : w.flyingTexts) {
        if (text.clip.index > 0)
            std::printf(" [%d %s %d %.2f]", int(text.clip.index), text.text, int(text.style), double(text.opacity));
    }
}

// Writes one line per call. The pills come first, then the fields of the current mode, then the
// scoring widget and the progress bar.
void printFrame(uint32_t frame, const ScriptedRace& race, const OsdModule& module)
{
    const auto& left = static_cast<const OsdElementLeftPill*>(module.getElement(OsdModule::kLeftPill, 0))->record;
    const auto& right = static_cast<const OsdElementRightPill*>(module.getElement(OsdModule::kRightPill, 0))->record;
    const auto& live = static_cast<const OsdElementLivePosition*>(module.getElement(OsdModule::kLivePosition, 0))->record;
    const auto& table = static_cast<const OsdElementTimeTrial*>(module.getElement(OsdModule::kTimeTrialBar, 0))->record;
    const ProgressBarRecord& bar = module.getProgressBar()->record;
    std::printf("%3u flow %d | left %u %s%s | right %u", frame, race.raceFlowState(), left.motion.phase, left.positionText,
                left.suffixText, right.motion.phase);
    // Pole Position (4) and Own The Corners (7) have no case of their own: they print the lap
    // fields of the default and add their scoring through printWidget().
    switch (race.raceMode()) {
    case 1:
        std::printf(" %s %s", right.eliminationCount, right.eliminationCountdown);
        std::printf(" pulse %u %.2f", unsigned(left.motion.pulse.inDanger), double(left.motion.pulse.value));
        break;
    case 5:
    case 6:
        std::printf(" %s%s | live %u", right.scoreCount, right.scoreLimit, live.phase);
        for (const LivePositionRow& row : live.rows) {
            if (row.active != 0)
                std::printf(" %u:%u:%d", unsigned(row.slot), unsigned(row.position), int(row.score));
        }
        break;
    case kModeRefuel: {
        const auto& powerup = static_cast<const OsdElementPowerup*>(module.getElement(OsdModule::kPowerupIndicator, 0))->record;
        const auto& warning = static_cast<const OsdElementPowerupWarning*>(module.getElement(OsdModule::kPowerupWarning, 0))->record;
        const auto& fuel = static_cast<const OsdElementFuel*>(module.getElement(OsdModule::kFuelPump, 0))->record;
        const auto& king = static_cast<const OsdElementKingOfScreen*>(module.getElement(OsdModule::kKingOfScreen, 0))->record;
        const auto& line = static_cast<const OsdElementRacingLine*>(module.getElement(OsdModule::kRacingLineMessage, 0))->record;
        const auto& tags = static_cast<const OsdElementIngameId*>(module.getElement(OsdModule::kIngameId, 0))->record;
        const auto& pit = static_cast<const OsdElementPitWarning*>(module.getElement(OsdModule::kPitWarning, 0))->record;
        std::printf(" | powerup %u %u x%u ch%u", powerup.phase, powerup.shownId, powerup.count, unsigned(powerup.changed));
        std::printf(" | warn %u", warning.phase);
        for (const PowerupWarning& w : warning.warnings) {
            if (w.fade > 0.0f)
                std::printf(" %u:%s/%s:%.2f", w.threatId, w.iconName, w.ringName, double(w.opacity));
        }
        std::printf(" | fuel %u %.3f b%.2f f%.2f | kos %u %d | line %u %s %s", fuel.phase, double(fuel.level),
                    double(fuel.blink), double(fuel.flashLeft), king.phase, int(king.level), line.mainState,
                    line.message != nullptr && line.message->key != nullptr ? line.message->key : "-",
                    line.text[0] != '\0' ? line.text : "-");
        std::printf(" | tags %d", int(tags.showState));
        // Starts at 1 because slot 0 is the local player; only the other karts are tagged.
        for (uint32_t k = 1; k < kDrivers; ++k) {
            const IngameIdTarget& tag = tags.targets[k];
            if (tag.visible != 0)
                std::printf(" %u:%.2f,%.2f:%.2f", k, double(tag.x), double(tag.y), double(tag.labelScale));
        }
        std::printf(" | pit %.2f", double(pit.opacity));
        std::printf("\n");
        // Refuel ends its own line and returns, so neither the scoring widget nor the progress bar
        // is printed for it.
        return;
    }
    case 8:
        std::printf(" %s %s %u | table %u", right.currentTime, right.bestTime, right.timeTrialState, table.phase);
        for (const TimeTrialRow& row : table.rows) {
            if (row.active != 0)
                std::printf(" %s=%s", row.tag, row.timeText);
        }
        break;
    default:
        std::printf(" %s%s %s", right.lapCount, right.lapLimit, right.raceTime);
        break;
    }
    if (scoringWidgetKindOf(race.raceMode()) != kScoringNone)
        printWidget(module);
    std::printf(" | bar");
    for (uint32_t r = 0; r < ProgressBarRecord::kRows; ++r) {
        const ProgressBarRow& row = bar.rows[r];
        if (row.active != 0)
            std::printf(" %u:%d:%.2f", r, int(row.kind), double(row.progress));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int32_t mode = -1;
    // Arguments are read in pairs. A later valid --mode replaces an earlier one, other options are
    // skipped with their value, and an unknown mode name changes nothing, so on its own it leads
    // to the usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mode") != 0)
            continue;
        for (const ModeName& m : kModes) {
            if (std::strcmp(argv[i + 1], m.name) == 0)
                mode = m.mode;
        }
    }
    if (mode < 0) {
        std::fprintf(stderr, "usage: hud_sim --mode race|elimination|pole_position|total_racing|gates|own_the_corners|"
                             "time_trial|refuel\n");
        return 2;
    }
    // The vectors provide the memory the heaps manage, so each is declared before its heap and is
    // destroyed after it.
    std::vector<uint8_t> range(16u << 20);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("hud_sim"), 32));
    std::vector<uint8_t> configRange(1u << 20);
    QeMemoryHeap configHeap(configRange.data(), uint32_t(configRange.size()), QeHeapDesc(QeAllocDesc("hud_sim_config"), 16));
    int status = 0;
    {
        // The inner block ends the lives of the bus, race, config and UI system while both heaps
        // still exist. The module holds pointers to the config and the race, so they are created
        // first and outlive it.
        Bus bus;
        ScriptedRace race(mode);
        QeConfig config;
        config.init(configHeap);
        config.set("Hud.visible", "true");
        QeUISystem system(heap);
        if (system.initialise(heap, 0, nullptr) != QE_OK) {
            std::fprintf(stderr, "hud_sim: the UI system did not start\n");
            return 1;
        }
        auto module = std::make_unique<OsdModule>();
        OsdModule::Links links;
        links.config = &config;
        links.pool = &heap;
        module->setLinks(links);
        module->setRaceView(&race);
        module->initialise();
        // The module hands out its tuning as const. The values are written through the cast before
        // activate() and before the first update, so the run has them from its first frame.
        OsdTuning& tuning = const_cast<OsdTuning&>(module->getTuning());
        tuning.timeTrialShowParTimes = 1;
        tuning.timeTrialDelayTime = 0.5f;
        // 0.25 s is 15 frames, the same as the gap between two printed lines.
        tuning.liveTransitionTime = 0.25f;
        tuning.liveAlphaTransitionTime = 0.5f;
        tuning.eliminationPulseMin = 1.0f;
        tuning.eliminationPulseMax = 3.0f;
        tuning.powerupPulse = 0.1f;
        tuning.warningTargetCount = 2;
        tuning.warningFadeTime = 0.25f;
        tuning.warningDisplayBounds = 0.8f;
        tuning.warningPositionY = -0.7f;
        tuning.warningMinFlash = 0.1f;
        tuning.warningMaxFlash = 0.4f;
        tuning.fuelBlend = 6.0f;
        // The script's fuel first drops below this at frame 113, where 1 - 83/110 is about 0.245.
        tuning.fuelCritical = 0.25f;
        tuning.fuelSpeedMin = 2.0f;
        tuning.fuelSpeedMax = 6.0f;
        tuning.fuelWhiteFlash = 0.3f;
        tuning.idFarDepthMax = 200.0f;
        tuning.idFarDepthMin = 150.0f;
        tuning.idNearDepthMax = 1.0f;
        tuning.idNearDepthMin = 3.0f;
        tuning.idConeRadiusMax = 1.0f;
        tuning.idConeRadiusMin = 0.8f;
        tuning.idScaleNear = 1.0f;
        tuning.idScaleFar = 0.5f;
        tuning.idHeightAboveKart = 1.0f;
        tuning.confettiFadeSpeed = 1.0f;
        tuning.pitLimitNearDepthMin = 1.0f;
        tuning.pitLimitNearDepthMax = 10.0f;
        tuning.pitLimitFarDepth = 100.0f;
        tuning.pitScaleNear = 1.0f;
        tuning.pitScaleFar = 0.5f;
        tuning.pitFovMin = 30.0f;
        tuning.pitFovMax = 60.0f;
        tuning.pitLockHorizontal = 0.8f;
        tuning.pitLimitTop = 0.8f;
        tuning.pitLimitBottom = -0.8f;
        tuning.scoringAttach[0][1] = tuning.scoringAttach[1][1] = 1.0f;
        tuning.scoringAttach[1][0] = 1.0f;
        // Two points are in use, but only x[1] and y[0] are written; x[0] and y[1] keep the
        // defaults of the tuning.
        tuning.orbitCurve.count = 2;
        tuning.orbitCurve.x[1] = 1.0f;
        tuning.orbitCurve.y[0] = 1.0f;
        tuning.orbitMaxSpeed = 2.0f;
        tuning.flyingSpeedFast = 3.0f;
        tuning.flyingSpeedMed = 2.0f;
        tuning.flyingSpeedSlow = 1.5f;
        tuning.flyingFadeOutMin = 0.5f;
        tuning.flyingFadeOutMax = 1.0f;
        const float poleMultipliers[kDrivers] = {1.0f, 0.5f, 0.0f, 0.0f};
        std::copy(poleMultipliers, poleMultipliers + kDrivers, tuning.poleMultiplier);
        // Each array has its own count that must match the entries filled in: four multipliers,
        // two rates and four intervals.
        tuning.poleMultiplierCount = kDrivers;
        tuning.poleRate[0] = 10.0f;
        tuning.poleRate[1] = 20.0f;
        tuning.poleRateCount = 2;
        std::fill(tuning.poleInterval, tuning.poleInterval + kDrivers, 0.5f);
        tuning.poleIntervalCount = kDrivers;
        module->activate();
        auto* live = static_cast<OsdElementLivePosition*>(module->getElement(OsdModule::kLivePosition, 0));
        bus.post("RACE_FLOW_BEGIN");
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            // As the layout's slot nodes place them each frame: slot s at (0, -s, 0).
            for (uint32_t slot = 0; slot < LivePositionRecord::kSlots; ++slot) {
                // Written before the module's update, so that the rows have known slot positions
                // from frame 0 on.
                live->record.slots[slot].m[3][1] = -float(slot);
                live->record.slotKnown[slot] = 1;
            }
            // The script moves first and the module updates after it, so events and state of a
            // frame show up in that same frame's printed line.
            race.step(frame, bus);
            if (frame == kFinishFrame) {
                // By now step() has set the flow to 3. The flag is set before the message goes
                // out, so a handler that checks the player's race data finds it finished.
                race.raceData[0].finished = 1;
                bus.post("RACE_FLOW_FINISHED");
            }
            module->update(kStep);
            // Prints frames 0, 15 and so on up to 225, and the last frame, 239, which is not a
            // multiple of 15: 17 lines in all.
            if (frame % kPrintEvery == 0 || frame + 1 == kFrames)
                printFrame(frame, race, *module);
        }
        // Teardown reverses the setup: the module goes while the bus, race, config and UI system
        // still exist, then the UI system shuts down, and the config is released before its heap
        // is destroyed.
        module->deactivate();
        module->shutdown();
        module.reset();
        system.shutdown();
        config.release();
    }
    return status;
}
