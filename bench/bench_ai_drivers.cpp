// The computer drivers' frame. Three measures:
//   BM_DriversInTheRace   the built game's one-lap, twelve-kart oval race (seed 1, one worker per
//                         set, the computer drivers driving every kart) in a child pinned to core
//                         0, with its frame profile (QE_FRAME_PROFILE=1): the AI manager's update
//                         per kart (ai_per_kart_us) beside the kart module's own per-kart update
//                         (kart_per_kart_us), and their ratio (goal: at most 0.5). There is no
//                         outside driver to compare with; the kart's own update is the yardstick.
//   BM_DriversInTheRaceWithPowerups  the same race with "-powerups on": the drivers' usage
//                         levels and the pack manager's forced uses in the AI's share.
//   BM_DriverStepsInProcess  one driver's steps (the avoidance steps among eleven other karts,
//                         the decisions and the driving controller) on a 400 m loop with the
//                         project's tuning, with every operator new counted: allocs_per_frame
//                         (goal: 0) and the time per driver frame.
#include <benchmark/benchmark.h>

#include "QeBenchRaceProcess.h"

#include "ai/AIController.h"
#include "ai/AIDecisions.h"
#include "ai/AIDriver.h"
#include "ai/AIPathFollower.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AISpline.h"
#include "base/core/maths/QeRandom.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "tests/support/QeTestPool.h"
#include "track_data/TrackVolume.h"


#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// The counting operator new below takes its memory from malloc and the matching deletes give it
// back with free; inlined into a container's deallocation GCC sees only the free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace game;
using qevo::QeVector4;

struct ProfiledRace {
    bool ok = false;
    std::string failure;
    double frames = 0, aiMs = 0, kartsMs = 0;
    std::string hash;
};

ProfiledRace runRace(int core, const char* const* arguments)
{
    ProfiledRace run;
    run.failure = benchRunRace(core, arguments, true, [&run](const char* line) {
        double frames = 0, game = 0, wall = 0, ms = 0;
        char name[64];
        if (std::strncmp(line, "Kart state hash ", 16) == 0)
            run.hash = std::string(line + 16, std::strcspn(line + 16, "\r\n"));
        else if (std::sscanf(line, "Frame profile span %lf frames game %lf ms wall %lf ms", &frames, &game, &wall) == 3)
            run.frames = frames;
        else if (std::sscanf(line, "Frame profile system %63s %lf ms", name, &ms) == 2) {
            if (std::strcmp(name, "AIManagerSystem") == 0)
                run.aiMs = ms;
            else if (std::strcmp(name, "KartModule") == 0)
                run.kartsMs = ms;
        }
    });
    if (run.failure.empty()) {
        if (run.frames <= 0 || run.kartsMs <= 0)
            run.failure = "no frame profile in the race's output";
        else
            run.ok = true;
    }
    return run;
}

// The race's arguments after the common ones: without power-ups, and with them, where the
// drivers' usage levels and the pack manager's forced uses run too.
const char* const kComputerDrivers[] = {"-drivers", "ai", nullptr};
const char* const kComputerDriversWithPowerups[] = {"-drivers", "ai", "-powerups", "on", nullptr};

void profileDrivers(benchmark::State& state, const char* const* arguments)
{
    ProfiledRace run;
    for (auto _ : state) {
        run = runRace(0, arguments);
        if (!run.ok) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        state.SetIterationTime(run.aiMs / 1000.0);
    }
    const double perKartFrame = 1000.0 / (run.frames * 12.0); // ms totals to us per kart and frame
    state.counters["ai_per_kart_us"] = run.aiMs * perKartFrame;
    state.counters["kart_per_kart_us"] = run.kartsMs * perKartFrame;
    state.counters["ratio"] = run.aiMs / run.kartsMs;
    state.SetLabel("hash " + run.hash);
}

void BM_DriversInTheRace(benchmark::State& state)
{
    profileDrivers(state, kComputerDrivers);
}

void BM_DriversInTheRaceWithPowerups(benchmark::State& state)
{
    profileDrivers(state, kComputerDriversWithPowerups);
}

// The project's AI tuning in a game-value database, as the game loads it.
struct ProjectTuning {
    ProjectTuning()
    {
        std::ifstream file(std::string(QE_SOURCE_DIR) + "/data/tuning/ai.tun");
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        qetool::TuningSet set;
        std::string error;
        qetool::readTuningSource("ai.tun", source.data(), source.size(), &set, &error);
        database.initialise(&pool, nullptr);
        const std::vector<uint8_t> values = qetool::writeGameValueFile(1, set.values);
        database.readFile(values.data(), uint32_t(values.size()));
        database.setReady();
        avoidance.load();
        tuning.load();
        abilities.load();
    }
    ~ProjectTuning() { database.shutdown(); }
    qetest::QeTestPool pool;
    GameValueDatabase database;
    AIAvoidanceValues avoidance;
    AISteeringTuning tuning;
    AIWorldAbilities abilities;
};

// A kart at angle `a` on a circle of radius `r` about the origin, driving round it at `speed`.
void placeOnCircle(AIKartView* view, float r, float a, float speed)
{
    const float c = std::cos(a), s = std::sin(a);
    *view = AIKartView{};
    view->position = {r * c, 0.0f, r * s, 0.0f};
    view->forward = {-s, 0.0f, c, 0.0f};
    view->up = {0.0f, 1.0f, 0.0f, 0.0f};
    view->right = {c, 0.0f, s, 0.0f}; // up × forward
    const QeVector4* axes[3] = {&view->right, &view->up, &view->forward};
    for (int axis = 0; axis < 3; ++axis) {
        (&view->worldToKart.row[0].x)[axis] = axes[axis]->x;
        (&view->worldToKart.row[1].x)[axis] = axes[axis]->y;
        (&view->worldToKart.row[2].x)[axis] = axes[axis]->z;
        (&view->worldToKart.row[3].x)[axis] = -(axes[axis]->x * view->position.x + axes[axis]->z * view->position.z);
    }
    view->worldToKart.row[0].w = view->worldToKart.row[1].w = view->worldToKart.row[2].w = 0.0f;
    view->worldToKart.row[3].w = 1.0f;
    view->speed = speed;
    view->velocity = qevo::qeVec4Scale(view->forward, speed);
}

void BM_DriverStepsInProcess(benchmark::State& state)
{
    ProjectTuning project;
    qetest::QeTestPool pool;
    constexpr float kRadius = 64.0f;
    AISpline loop(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i < 40; ++i) {
        const float a = float(i) * (6.2831853f / 40.0f);
        knots.push_back({kRadius * std::cos(a), 0.0f, kRadius * std::sin(a), 0.0f});
    }
    knots.push_back(knots.front());
    loop.build(knots.data(), uint32_t(knots.size()));
    loop.computeDistances();
    loop.computeTurns(0, loop.getSegmentCount());
    // One wide volume round the whole loop: the edges lie far off, the karts are what count.
    TrackVolume volume(pool, nullptr);
    volume.planes[kPlaneStart] = {0.0f, 0.0f, 0.0f, 1.0f};
    volume.planes[kPlaneEnd] = {0.0f, 0.0f, 0.0f, 1.0f};
    volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
    volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
    volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 500.0f};
    volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 500.0f};
    volume.next = nullptr;

    AIFieldKart field[AIPathFollower::kFieldSize] = {};
    AISteeringSolver solver;
    AIPathFollower follower;
    follower.solver = &solver;
    follower.avoidance = &project.avoidance;
    follower.field = field;
    follower.selfIndex = 0;
    AIDecisions decisions;
    decisions.reset(0.0f);
    AIController controller;
    qevo::QeRandom random;
    AIKartControls controls;
    controls.clear();
    const float dt = 1.0f / 60.0f;
    uint64_t frame = 0, allocations = 0;
    for (auto _ : state) {
        const float a = float(frame % 2400) * (6.2831853f / 2400.0f);
        for (uint32_t i = 1; i < AIPathFollower::kFieldSize; ++i) {
            AIKartView other;
            placeOnCircle(&other, kRadius + float(i % 3) - 1.0f, a + 0.05f * float(i), 20.0f);
            field[i] = {other.position, other.velocity, true};
        }
        placeOnCircle(&follower.view, kRadius, a, 24.0f);
        follower.view.volume = &volume;
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        follower.step(dt);
        AIDecisions::Inputs choice = {};
        choice.raceDistance = a * kRadius + float(frame / 2400) * loop.getLength();
        choice.volume = &volume;
        choice.baseSpeed = 28.0f;
        choice.routeSpeed = 24.0f;
        choice.pitValue = 2;
        choice.random = &random;
        decisions.routeSpline = &loop;
        decisions.rechoose = false;
        decisions.update(choice, dt);
        AIController::Inputs in = {&follower.view, &project.tuning.forClass(0), &project.abilities, 50.0f, 12.0f, 1.2f,
                                   kRouteRacingLine, &loop, decisions.speedCap, &solver, follower.obstacleHit, nullptr};
        controller.update(in, dt, &controls);
        solver.clear();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(controls);
        ++frame;
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(frame != 0 ? frame : 1);
}

} // namespace

BENCHMARK(BM_DriversInTheRace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DriversInTheRaceWithPowerups)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DriverStepsInProcess)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
