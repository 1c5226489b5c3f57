// List-valued game values: sampling a curve through its payload with no edit pending, against
// the plain Catmull-Rom evaluation of the same samples (the engine's curve, and the blend written
// out over a float array); and parsing a long list text, against strtof over the same items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/core/maths/QeCatmullRomCurve.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QePoolNew.h"
#include "game_values/GameValueRef.h"

using namespace game;

namespace {

struct Heap {
    Heap() : heap(memory.data(), uint32_t(memory.size()), qevo::QeHeapDesc(qevo::QeAllocDesc("GAME_VALUE_DB"), 32)) {}
    // Declared before the heap, which is constructed over this buffer and must not outlive it.
    std::vector<uint8_t> memory = std::vector<uint8_t>(16u << 20);
    qevo::QeMemoryHeap heap;
};

// Built on the first call and then shared by the benchmarks that need a pool, so whatever a run
// allocates has to be given back before the next one.
Heap& sharedHeap()
{
    static Heap heap;
    return heap;
}

// Comma-separated points of 0.25 * i * i - 1.5 * i with six decimals and no trailing comma: three
// points give "0.000000,-1.250000,-2.000000".
std::string curveText(int points)
{
    std::string text;
    for (int i = 0; i < points; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(0.25 * i * i - 1.5 * i);
    }
    return text;
}

// The same parameters on both sides: a walk over [0, 1] that never settles on one segment.
float nextX(float x)
{
    // A step past 1 wraps round by subtracting 1, so 0.99 goes to about 0.0037 and x stays within
    // the range the curves are sampled over.
    x += 0.0137f;
    return x > 1.0f ? x - 1.0f : x;
}

// Needs n of at least 4 and x not below 0. The n - 3 segments run from s[1] to s[n - 2]; the
// outermost samples only shape the ends. With n = 8 and x = 0.5, a is 2.5, so i = 2 and t = 0.5,
// and s[2] to s[5] are blended with weights -0.0625, 0.5625, 0.5625 and -0.0625.
float plainCatmullRom(const float* s, uint32_t n, float x)
{
    // At x = 1 the index would be n - 3 and s[i + 3] would lie past the end, so the end value is
    // returned directly.
    if (x >= 1.0f)
        return s[n - 2];
    const float a = x * float(n - 3);
    const uint32_t i = uint32_t(a);
    const float t = a - float(i);
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * ((-t3 + 2 * t2 - t) * s[i] + (3 * t3 - 5 * t2 + 2) * s[i + 1] + (-3 * t3 + 4 * t2 + t) * s[i + 2] +
                   (t3 - t2) * s[i + 3]);
}

// With `editing` the edit flag is set and the texts are equal: each read also compares them.
void curveReads(benchmark::State& state, bool editing)
{
    qevo::QeMemoryHeap& heap = sharedHeap().heap;
    const std::string text = curveText(int(state.range(0)));
    GameValuePayload* p = gameValueCreatePayload(heap, GAME_RECORD_GRAPH, text.c_str());
    GameValueRef* ref = static_cast<GameValueRef*>(p);
    if (editing)
        ref->setEditText(text.c_str(), 1023);
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ref->evaluate(x));
        x = nextX(x);
    }
    // The payload goes back to the heap that created it, as that heap outlives this run.
    qevo::qeDeleteFromPool(&heap, p);
}

void BM_CurveReadWithoutEdit(benchmark::State& state)
{
    curveReads(state, false);
}
BENCHMARK(BM_CurveReadWithoutEdit)->Arg(8)->Arg(64);

void BM_CurveReadWhileLiveEditing(benchmark::State& state)
{
    curveReads(state, true);
}
BENCHMARK(BM_CurveReadWhileLiveEditing)->Arg(8)->Arg(64);

// Reads the samples back from curveText, so the reference curves start from the same text as the
// payload.
std::vector<float> curveSamples(int points)
{
    std::vector<float> samples;
    const std::string text = curveText(points);
    for (const char* c = text.c_str(); *c;) {
        char* end = nullptr;
        samples.push_back(strtof(c, &end));
        // Steps over a comma, or stays on the terminator and ends the loop. Each item must be a
        // number, because strtof otherwise leaves end at c.
        c = *end == ',' ? end + 1 : end;
    }
    return samples;
}

void BM_ReferenceEngineCurve(benchmark::State& state)
{
    const std::vector<float> samples = curveSamples(int(state.range(0)));
    // The curve is filled before the loop, so only evaluation is timed.
    qevo::CatmullRomCurve curve(sharedHeap().heap);
    curve.setEntries(samples.data(), uint32_t(samples.size()));
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.evaluate(x));
        x = nextX(x);
    }
}
BENCHMARK(BM_ReferenceEngineCurve)->Arg(8)->Arg(64);

void BM_ReferencePlainCatmullRom(benchmark::State& state)
{
    const std::vector<float> samples = curveSamples(int(state.range(0)));
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainCatmullRom(samples.data(), uint32_t(samples.size()), x));
        x = nextX(x);
    }
}
BENCHMARK(BM_ReferencePlainCatmullRom)->Arg(8)->Arg(64);

// 4000 items rising by 0.37 from -200 to 1279.63, so the parsers meet both signs and varying
// lengths.
std::string listText()
{
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(i * 0.37 - 200.0);
    }
    return text;
}

void BM_ParseFloatList(benchmark::State& state)
{
    qevo::QeMemoryHeap& heap = sharedHeap().heap;
    const std::string text = listText();
    for (auto _ : state) {
        GameValuePayload* p = gameValueCreatePayload(heap, GAME_RECORD_FLOAT_LIST, text.c_str());
        benchmark::DoNotOptimize(p);
        // Deleting inside the loop keeps the shared heap from filling up, so the time covers
        // creating and freeing the payload as well as parsing.
        qevo::qeDeleteFromPool(&heap, p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseFloatList);

void BM_ReferenceStrtof(benchmark::State& state)
{
    const std::string text = listText();
    std::vector<float> out;
    // Room for more than the 4000 items, and clear keeps the capacity, so the timed loop never
    // allocates for out.
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        for (const char* c = text.c_str(); *c;) {
            char* end = nullptr;
            out.push_back(strtof(c, &end));
            c = *end == ',' ? end + 1 : end;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the same text bytes as BM_ParseFloatList, which makes the two throughput figures
    // directly comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReferenceStrtof);

} // namespace

BENCHMARK_MAIN();
