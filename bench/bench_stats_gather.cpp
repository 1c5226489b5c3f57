// The race's end for twelve local-player gathers (three managers of four local players): the
// result figures added, the race tables folded into the career tables by each row's
// accumulation; against a plain loop adding the same float cells (personal column and both
// power-up columns) of twelve table pairs. Goal: at most 3x the plain loop.
#include "game_event_structure/Player.h"
#include "gameplay/players/StatsManagerModule.h"
#include "tests/support/QeTestPool.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace game;

namespace {

constexpr uint32_t kManagers = 3;
constexpr uint32_t kPersonalRows = kStatsPersonalRows;
constexpr uint32_t kPowerupRows = 16;

struct Gathering {
    Gathering()
    {
        for (uint32_t m = 0; m < kManagers; ++m) {
            managers.push_back(std::make_unique<StatsManagerModule>());
            managers.back()->initialiseWithPool(pool);
            for (uint32_t i = 0; i < StatsManagerModule::kLocalPlayers; ++i) {
                players.push_back(std::make_unique<Player>(Player::eTypeProfile));
                players.back()->setLocalIndex(int32_t(i));
                players.back()->slotIndex = i;
                managers.back()->onPlayerAdded(players.back().get());
                facts.locals[i].present = true;
                facts.locals[i].finishingPosition = int32_t(i);
                facts.locals[i].timeValue = 40.0f + float(i);
                facts.locals[i].teamRow = i + 1;
            }
        }
        facts.haveEvent = true;
        facts.trackRow = 1;
        facts.raceClock = 95.5f;
    }
    // What a race records: a value in every personal row and power-up cell.
    void record()
    {
        for (auto& manager : managers) {
            manager->onRaceStart();
            for (uint32_t i = 0; i < StatsManagerModule::kLocalPlayers; ++i) {
                for (uint32_t row = 1; row < 16; ++row)
                    manager->addToCell(kStatsRacePersonal, row, 0, float(row) * 1.5f, i, false);
                for (uint32_t row = 1; row < kPowerupRows; ++row) {
                    manager->addToCell(kStatsRacePowerups, row, 0, 1.0f, i, false);
                    manager->addToCell(kStatsRacePowerups, row, 1, 2.0f, i, false);
                }
            }
        }
    }
    qetest::QeTestPool pool;
    std::vector<std::unique_ptr<StatsManagerModule>> managers;
    std::vector<std::unique_ptr<Player>> players;
    StatsRaceFacts facts;
};

void BM_GatherAndFold12(benchmark::State& state)
{
    Gathering g;
    g.record(); // the fold only adds: the same race tables fold again each round
    for (auto _ : state) {
        for (auto& manager : g.managers)
            manager->gatherRaceStatisticsFrom(g.facts, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GatherAndFold12);

// The fold alone, for where the time goes.
void BM_FoldOnly12(benchmark::State& state)
{
    Gathering g;
    g.record();
    for (auto _ : state) {
        for (auto& manager : g.managers)
            manager->foldRaceIntoCareer();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FoldOnly12);

void BM_PlainFloatAdds12(benchmark::State& state)
{
    struct Tables {
        float racePersonal[kPersonalRows] = {}, careerPersonal[kPersonalRows] = {};
        float racePowerups[kPowerupRows * 2] = {}, careerPowerups[kPowerupRows * 2] = {};
    };
    std::vector<Tables> tables(kManagers * StatsManagerModule::kLocalPlayers);
    for (Tables& t : tables) {
        for (uint32_t row = 1; row < 16; ++row)
            t.racePersonal[row] = float(row) * 1.5f;
        for (uint32_t cell = 2; cell < kPowerupRows * 2; ++cell)
            t.racePowerups[cell] = 1.0f + float(cell & 1);
    }
    for (auto _ : state) {
        for (Tables& t : tables) {
            for (uint32_t row = 0; row < kPersonalRows; ++row)
                t.careerPersonal[row] += t.racePersonal[row];
            for (uint32_t cell = 0; cell < kPowerupRows * 2; ++cell)
                t.careerPowerups[cell] += t.racePowerups[cell];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFloatAdds12);

} // namespace

BENCHMARK_MAIN();
