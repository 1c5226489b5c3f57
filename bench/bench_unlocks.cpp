// The unlock system's cost. Two measures, side by side:
//   BM_RaceUnlocks/1 and /0  the headless race (one lap of the oval, 12 karts, seed 1, one
//                            worker, pinned to core 0) with its badge rules and with "-unlocks
//                            off"; frame_us is the span's wall time per frame (goal: on within
//                            1.05x of off)
//   BM_UnlockFrame/300       one frame of the unlock system alone with 300 badge rules over
//                            twelve monitor kinds and 12 players: a frame's typical messages
//                            (two position changes, a weapon hit, a kart contact, a lap) and the
//                            update that evaluates a tenth of the rules; /0 the same messages
//                            with no rules loaded
#include <benchmark/benchmark.h>

#include "QeBenchRaceProcess.h"
#include "compiler/TuningSource.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "kart/module/KartMessages.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace game;

namespace {

struct RaceFigures {
    std::string failure;
    double frames = 0, spanMs = 0, unlockMs = 0;
};

void BM_RaceUnlocks(benchmark::State& state)
{
    // Argument lists end with a null pointer; this one adds nothing, so the race runs with its
    // defaults.
    static const char* const withUnlocks[] = {nullptr};
    static const char* const withoutUnlocks[] = {"-unlocks", "off", nullptr};
    RaceFigures run;
    for (auto _ : state) {
        // Cleared for each race, so a run that prints no profile cannot pass with the figures of
        // the one before.
        run = RaceFigures{};
        // Called with the race's output lines and keeps two kinds. sscanf returns how many numbers
        // it converted, so 3 identifies the span line and 1 the UnlockSystem line; other lines
        // change nothing.
        run.failure = benchRunRace(0, state.range(0) != 0 ? withUnlocks : withoutUnlocks, true, [&run](const char* line) {
            double frames = 0, game = 0, wall = 0, ms = 0;
            if (std::sscanf(line, "Frame profile span %lf frames game %lf ms wall %lf ms", &frames, &game, &wall) == 3) {
                run.frames = frames;
                run.spanMs = wall;
            } else if (std::sscanf(line, "Frame profile system UnlockSystem %lf ms", &ms) == 1) {
                run.unlockMs = ms;
            }
        });
        // Requiring a positive frame count also protects the divisions by run.frames below.
        if (!run.failure.empty() || run.frames <= 0) {
            state.SkipWithError(run.failure.empty() ? "no frame profile" : run.failure.c_str());
            return;
        }
        // Reports the span the race measured itself, in seconds, instead of the whole call with
        // its start-up. It needs UseManualTime() at the registration.
        state.SetIterationTime(run.spanMs / 1000.0);
    }
    state.counters["frames"] = run.frames;
    state.counters["frame_us"] = run.spanMs * 1000.0 / run.frames;
    // Stays 0 when the race printed no line for the UnlockSystem.
    state.counters["unlock_update_us"] = run.unlockMs * 1000.0 / run.frames;
}

// ---- The unlock system alone.

constexpr uint32_t kPlayers = 12;

// Answers the unlock system's questions about the race from two parallel arrays: karts[i] is
// driven by drivers[i], and an unknown kart has no driver.
class BenchView final : public UnlockRaceView {
public:
    Player* driverOf(const Kart* kart) const override
    {
        for (uint32_t i = 0; i < kPlayers; ++i)
            if (karts[i] == kart)
                return drivers[i];
        return nullptr;
    }
    int32_t racePosition(const Kart* kart) const override { return int32_t(reinterpret_cast<uintptr_t>(kart) >> 4 & 7); }
    float distanceBetween(const Kart*, const Kart*) const override { return 4.0f; }
    float raceTime() const override { return time; }
    const Kart* karts[kPlayers] = {};
    Player* drivers[kPlayers] = {};
    float time = 1.0f;
};

// Writes the rules as tuning source text: one badge record, then count conditions that all name
// this badge. With count 0 the second collection is empty but still well formed.
std::string benchRules(uint32_t count)
{
    // Each row is a monitor name and its three values; an empty value is left out of the record.
    static const char* const monitors[12][4] = {
        {"Overtake", "1", "3000", "50"},       {"No Hit", "", "", ""},
        {"Kart Position", "<2", "0", ""},      {"Weapon Hit Count", "20", ">2", "1"},
        {"Multihit", "1", ">1", "3000"},       {"Kartcollision", "3", "2000", "0"},
        {"Last Hit", "1", "", ""},             {"Boost", "0", ">1500", ""},
        {"Powerup Use", "20", "", ""},         {"Honk Horn", "", "", ""},
        {"Weapon Hit Opponent", "3", "5000", "1"}, {"Headache", "1", "", ""},
    };
    std::string t = "collection unlocks.unlockables.Badge Badge\n  record b\n  end\nend\n"
                    "collection unlocks.unlock_conditions Condition\n";
    for (uint32_t i = 0; i < count; ++i) {
        // Rules cycle through the twelve rows, so 300 rules use each row 25 times; rule 14 takes
        // row 2, "Kart Position".
        const char* const* m = monitors[i % 12];
        t += "  record c\n    _unlock_badge string b\n    _monitor_1 string \"" + std::string(m[0]) + "\"\n";
        // The index is both the column and the number in the key: "Overtake" writes _value_1_1 as
        // 1, _value_1_2 as 3000 and _value_1_3 as 50, while "No Hit" writes none.
        for (int p = 1; p <= 3; ++p)
            if (m[p][0] != '\0')
                t += "    _value_1_" + std::to_string(p) + " string \"" + m[p] + "\"\n";
        t += "    _timer_1 float 5\n";
        // Gives 100 of 300 rules a second monitor. As 12 is a multiple of 3, these are always rows
        // 0, 3, 6 and 9 of the table.
        if (i % 3 == 0) // every third rule needs a second monitor too
            t += "    _monitor_2 string \"Kart Position\"\n    _value_2_1 string \"<4\"\n    _timer_2 float 5\n";
        t += "  end\n";
    }
    return t + "end\n";
}

void BM_UnlockFrame(benchmark::State& state)
{
    // Static because 64 MiB would not fit on a usual stack. Each call of the benchmark sets up a
    // new heap over the same bytes, so nothing from an earlier call may still be in use.
    static uint8_t arena[64u << 20];
    qevo::QeMemoryHeap heap(arena, sizeof(arena), qevo::QeHeapDesc(qevo::QeAllocDesc("bench"), 32));
    GameValueDatabase db;
    db.initialise(&heap, nullptr);
    qetool::TuningSet set;
    std::string error;
    const std::string text = benchRules(uint32_t(state.range(0)));
    // The rules go from text to a tuning set, to the bytes of a game value file, and from there
    // into the database.
    if (!qetool::readTuningSource("bench", text.data(), text.size(), &set, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
    db.readFile(file.data(), uint32_t(file.size()));
    db.setReady();
    {
        // The inner block ends the lives of the bus, the unlock system and the players before the
        // database shuts down.
        MessageSystem bus;
        bus.initialiseWithPool(heap);
        UnlockSystem unlocks;
        unlocks.initialiseWithPool(heap);
        BenchView view;
        unlocks.setRaceView(&view);
        // Only the addresses matter: they serve as distinct kart identities, and this benchmark
        // never reads a Kart through them.
        static uint8_t kartStandIns[kPlayers][16];
        Player players[kPlayers];
        for (uint32_t i = 0; i < kPlayers; ++i) {
            players[i].slotIndex = i;
            players[i].setLocalIndex(int32_t(i));
            view.karts[i] = reinterpret_cast<const Kart*>(kartStandIns[i]);
            view.drivers[i] = &players[i];
            unlocks.addPlayer(&players[i]);
        }
        unlocks.onGameValuesChanged();
        // Loads one definition per call until none is left; this is finished before the race is
        // activated and stays outside the timed loop.
        while (unlocks.loadNextDefinition()) {
        }
        unlocks.activateForRace();
        unlocks.onRaceStart();
        // The same addresses as in view.karts, without const, so driverOf() finds the player for
        // every kart named in a message.
        Kart* k[kPlayers];
        for (uint32_t i = 0; i < kPlayers; ++i)
            k[i] = reinterpret_cast<Kart*>(kartStandIns[i]);
        uint32_t frame = 0;
        for (auto _ : state) {
            const uint32_t a = frame % kPlayers;
            // An offset of 5 modulo 12 is never 0, so attacker and victim always differ: frame 10
            // gives karts 10 and 3. The lap message's offset of 7 picks a third kart, here 5.
            const uint32_t b = (frame + 5) % kPlayers;
            TrackPositionMessage pos = {{0, 0}, k[a], 0, frame % 12};
            bus.send(&pos.header, "TRACKPOSITIONCHANGED", sizeof(pos));
            TrackPositionMessage pos2 = {{0, 0}, k[b], 0, (frame + 3) % 12};
            bus.send(&pos2.header, "TRACKPOSITIONCHANGED", sizeof(pos2));
            // Zero-initialised, so the fields not set below have a defined value.
            ActualWeaponHitMessage hit{};
            hit.attacker = k[a];
            hit.victim = k[b];
            bus.send(&hit.header, "ACTUALWEAPONHIT", sizeof(hit));
            KartPairMessage contact = {{0, 0}, k[b], k[a]};
            bus.send(&contact.header, "KARTTOKARTCOLLISION", sizeof(contact));
            // The lap value cycles through 2, 3 and 4.
            KartValueMessage lap = {{0, 0}, k[(frame + 7) % kPlayers], 2 + frame % 3};
            bus.send(&lap.header, "RACE_EVENT_LAP_COUNT_CHANGED", sizeof(lap));
            // Moves the view's clock by the same step that update() gets, so raceTime() and the
            // timers advance together.
            view.time += 1.0f / 60.0f;
            unlocks.update(1.0f / 60.0f);
            ++frame;
        }
        // Read before the teardown, while the rules and the log still exist.
        state.counters["rules"] = double(unlocks.getBadgeRuleCount());
        state.counters["badges"] = double(unlocks.getLogSize());
        unlocks.deactivateForRace();
        unlocks.shutdown();
        bus.shutdown();
    }
    db.shutdown();
}

} // namespace

// One iteration is one whole race; the three repetitions are reported one by one and show the
// spread between runs.
BENCHMARK(BM_RaceUnlocks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_UnlockFrame)->Arg(300)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
