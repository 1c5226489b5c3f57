// XAnim players: one frame of the UI system's player list, with N players moving along a
// translation and a rotation channel of 60 keys each (every one evaluated), and the same N
// players stopped (a comparison each, once they sit in the idle array nothing at all).
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "tests/support/QeTestPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kKeys = 60;

// Holds the key data and the descriptors that point into it. The pointers refer to this very
// object, so a copy would still point at the original's arrays; keep it in place while players use
// it.
struct Curves {
    Curves()
    {
        for (uint32_t k = 0; k < kKeys; ++k) {
            // Keys lie 0.1 s apart, from 0 to 5.9 s, so a step of 1/60 s takes about six frames
            // from one key to the next.
            times[k] = float(k) / 10.0f;
            const float angle = float(k) * 0.1f;
            const float move[4] = {float(k), float(k) * 0.5f, 0.0f, 0.0f};
            // A quaternion about z, hence the half angle: key 10 has an angle of 1 radian and
            // stores sin 0.5 and cos 0.5, about 0.479 and 0.878.
            const float turn[4] = {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)};
            // Both channels use four floats per key, with key k starting at k * 4; the translation
            // leaves its last two at zero.
            for (int i = 0; i < 4; ++i) {
                moves[k * 4 + i] = move[i];
                turns[k * 4 + i] = turn[i];
            }
        }
        channels[0] = QeUIKeyframeChannel{"position", kKeys, times, moves};
        channels[1] = QeUIKeyframeChannel{"rotation", kKeys, times, turns};
        groups[0] = QeUIKeyframeGroup{QeUIKeyframeGroupKind::translation, 1, &channels[0]};
        groups[1] = QeUIKeyframeGroup{QeUIKeyframeGroupKind::rotation, 1, &channels[1]};
        set = QeUIKeyframeChannelSet{2, groups};
    }
    float times[kKeys];
    float moves[kKeys * 4];
    float turns[kKeys * 4];
    QeUIKeyframeChannel channels[2];
    QeUIKeyframeGroup groups[2];
    QeUIKeyframeChannelSet set;
};

// Ignores the id, so each lookup yields the one shared set.
const QeUIKeyframeChannelSet* findCurves(void* context, uint64_t)
{
    return &static_cast<Curves*>(context)->set;
}

void runFrames(benchmark::State& state, bool moving)
{
    Curves curves;
    qetest::QeTestPool pool;
    QeUIXAnimPlayerList list(pool);
    if (list.initialise() != QE_OK) {
        state.SkipWithError("no player list");
        return;
    }
    list.setAnimationLookup(&findCurves, &curves);
    const uint32_t count = uint32_t(state.range(0));
    // Sized up front and not resized, so the player references given to the list stay valid until
    // release.
    std::vector<QeUIXAnimPlayer> players(count);
    for (QeUIXAnimPlayer& player : players) {
        qeUIInitAnimationSlot(&player, 1);
        bool drives = false;
        list.bind(player, pool, &drives);
        player.loopStart = 0.0f;
        // The curves end after about 354 steps, which a benchmark run can pass many times over, so
        // the players are set to loop.
        player.loop = 1;
        if (moving)
            list.start(player);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(list.advance(1.0f / 60.0f));
    // An item is one player advanced by one frame, which makes the runs with 100 and 3000 players
    // comparable.
    state.SetItemsProcessed(state.iterations() * count);
    for (QeUIXAnimPlayer& player : players)
        list.release(player, pool);
}

void BM_XAnimPlayersMoving(benchmark::State& state)
{
    runFrames(state, true);
}
void BM_XAnimPlayersStopped(benchmark::State& state)
{
    runFrames(state, false);
}

} // namespace

BENCHMARK(BM_XAnimPlayersMoving)->Arg(100)->Arg(3000);
BENCHMARK(BM_XAnimPlayersStopped)->Arg(100)->Arg(3000);
BENCHMARK_MAIN();
