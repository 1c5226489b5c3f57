// Four-wide sine, cosine and atan2 against glibc's sinf, cosf and atan2f: throughput over a
// block of angles in [-pi, pi], and each one's largest error against double precision.
#include "base/core/maths/QeVecTrig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace qevo;

namespace {

const int kCount = 4096; // angles per iteration, a multiple of 4
const double kPi = 3.14159265358979323846;

// The conditional picks the member itself, not a copy, so the assignment writes into v. Any lane
// other than 0, 1 or 2 goes to w.
void setLane(QeVector4& v, int lane, float f)
{
    (lane == 0 ? v.x : lane == 1 ? v.y : lane == 2 ? v.z : v.w) = f;
}

// Test data computed once in double precision and then rounded to float, packed four values to a
// vector.
struct Inputs {
    std::vector<QeVector4> angles, ys, xs;
    Inputs() : angles(kCount / 4), ys(kCount / 4), xs(kCount / 4)
    {
        for (int i = 0; i < kCount; ++i) {
            // Dividing by kCount - 1 includes both ends: i = 0 gives -pi and i = 4095 gives pi.
            const double a = -kPi + 2 * kPi * double(i) / double(kCount - 1);
            // Lengths cycle from 0.5 to 6.5, so the atan2 inputs are not all on the unit circle; i
            // = 9 gives 2.5. The angle is not affected.
            const double len = 0.5 + double(i % 7);
            // Value i goes to lane i % 4 of vector i / 4, so 6 lands in z of vector 1. Read as
            // plain floats, the values are then in order.
            setLane(angles[i / 4], i % 4, float(a));
            setLane(ys[i / 4], i % 4, float(std::sin(a) * len));
            setLane(xs[i / 4], i % 4, float(std::cos(a) * len));
        }
    }
};
// Built on first use, which each benchmark makes before its timed loop.
const Inputs& inputs()
{
    static const Inputs in;
    return in;
}

void BM_qeVecSin(benchmark::State& state)
{
    const auto& in = inputs().angles;
    // Allocated outside the loop so that only the calls and the stores are timed.
    std::vector<QeVector4> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = qeVecSin(in[i]);
        // Exposing the pointer and then clobbering memory forces the results to be written on each
        // pass; otherwise the whole loop could be removed.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts angles, not vectors, so the rate compares directly with the scalar versions.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glibc_sinf(benchmark::State& state)
{
    // Walks the same vectors as a flat array of kCount floats. This needs QeVector4 to be exactly
    // x, y, z, w with no padding.
    const float* in = &inputs().angles[0].x;
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = sinf(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_qeVecCos(benchmark::State& state)
{
    const auto& in = inputs().angles;
    std::vector<QeVector4> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = qeVecCos(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glibc_cosf(benchmark::State& state)
{
    const float* in = &inputs().angles[0].x;
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = cosf(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_qeVecSinCos(benchmark::State& state)
{
    const auto& in = inputs().angles;
    // Both results are stored and both arrays are exposed below, so neither half of the combined
    // call can be dropped.
    std::vector<QeVector4> s(in.size()), c(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            qeVecSinCos(in[i], &s[i], &c[i]);
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glibc_sincosf(benchmark::State& state)
{
    const float* in = &inputs().angles[0].x;
    std::vector<float> s(kCount), c(kCount);
    for (auto _ : state) {
        // sincosf is a GNU extension that returns both values from one call, the scalar match for
        // qeVecSinCos.
        for (int i = 0; i < kCount; ++i)
            sincosf(in[i], &s[i], &c[i]);
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_qeVecAtan2(benchmark::State& state)
{
    // The pairs are the sine and cosine of each angle times its length, so the results cover the
    // same range of angles as the other benchmarks.
    const auto& ys = inputs().ys;
    const auto& xs = inputs().xs;
    std::vector<QeVector4> out(ys.size());
    for (auto _ : state) {
        for (size_t i = 0; i < ys.size(); ++i)
            out[i] = qeVecAtan2(ys[i], xs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_glibc_atan2f(benchmark::State& state)
{
    // Relies on the same unpadded layout as the angle arrays.
    const float* ys = &inputs().ys[0].x;
    const float* xs = &inputs().xs[0].x;
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = atan2f(ys[i], xs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Largest absolute errors over a dense sweep of [-pi, pi], printed before the timings.
void reportErrors()
{
    // 2^20 is a multiple of 4, so the last group of four ends exactly on sample n - 1, which is
    // pi.
    const int n = 1 << 20;
    double qeSin = 0, qeCos = 0, qeAtan2 = 0, libSin = 0, libCos = 0, libAtan2 = 0;
    for (int i = 0; i < n; i += 4) {
        float a[4], y[4], x[4];
        for (int l = 0; l < 4; ++l) {
            const double t = -kPi + 2 * kPi * double(i + l) / double(n - 1);
            a[l] = float(t);
            // Each lane uses its own radius, 1 to 4, so atan2 is tested away from the unit circle
            // too.
            y[l] = float(std::sin(t) * (1 + l));
            x[l] = float(std::cos(t) * (1 + l));
        }
        QeVector4 s, c;
        // One combined call supplies both the sine and the cosine measured here.
        qeVecSinCos(QeVector4{a[0], a[1], a[2], a[3]}, &s, &c);
        const QeVector4 t = qeVecAtan2(QeVector4{y[0], y[1], y[2], y[3]}, QeVector4{x[0], x[1], x[2], x[3]});
        // Unpacked into arrays so the loop below can index lanes by number.
        const float ss[4] = {s.x, s.y, s.z, s.w}, cc[4] = {c.x, c.y, c.z, c.w}, tt[4] = {t.x, t.y, t.z, t.w};
        for (int l = 0; l < 4; ++l) {
            // The reference starts from the rounded float, not from t, so rounding of the input
            // isn't charged to the functions.
            const double rs = std::sin(double(a[l])), rc = std::cos(double(a[l]));
            const double rt = std::atan2(double(y[l]), double(x[l]));
            qeSin = std::fmax(qeSin, std::fabs(ss[l] - rs));
            qeCos = std::fmax(qeCos, std::fabs(cc[l] - rc));
            // The difference is not wrapped: an answer of -pi where pi is expected would count as
            // an error of about 6.28.
            qeAtan2 = std::fmax(qeAtan2, std::fabs(tt[l] - rt));
            libSin = std::fmax(libSin, std::fabs(sinf(a[l]) - rs));
            libCos = std::fmax(libCos, std::fabs(cosf(a[l]) - rc));
            libAtan2 = std::fmax(libAtan2, std::fabs(atan2f(y[l], x[l]) - rt));
        }
    }
    std::printf("max abs error over [-pi, pi] (%d samples):\n", n);
    std::printf("  sin   qeVecSin   %.3g   glibc sinf   %.3g\n", qeSin, libSin);
    std::printf("  cos   qeVecCos   %.3g   glibc cosf   %.3g\n", qeCos, libCos);
    std::printf("  atan2 qeVecAtan2 %.3g   glibc atan2f %.3g\n", qeAtan2, libAtan2);
}

} // namespace

// Benchmarks run in the order registered, so each four-wide function is listed directly before its
// glibc counterpart.
BENCHMARK(BM_qeVecSin);
BENCHMARK(BM_glibc_sinf);
BENCHMARK(BM_qeVecCos);
BENCHMARK(BM_glibc_cosf);
BENCHMARK(BM_qeVecSinCos);
BENCHMARK(BM_glibc_sincosf);
BENCHMARK(BM_qeVecAtan2);
BENCHMARK(BM_glibc_atan2f);

// Written out in place of BENCHMARK_MAIN so that the error report can run first.
int main(int argc, char** argv)
{
    reportErrors();
    // Removes the flags the library knows from argv, so whatever is left for the next check is
    // unknown and ends the program with 1 before any timing.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
