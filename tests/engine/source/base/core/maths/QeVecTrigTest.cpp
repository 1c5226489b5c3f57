/*
 * Compares four-lane sine, cosine, arccosine and arctangent functions with the double precision
 * standard library. Tables of known values come first and cover signed zeros, infinities, NaN and
 * inputs outside the domain. Sweeps then measure the largest absolute error over a range and hold
 * it under a limit. The tables put one value in all four lanes and read back a single lane, a
 * different one in several tests, while other tests give each lane its own input.
 */
#include "base/core/maths/QeVecTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace qevo;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
// Kept in double so that the expected values carry less rounding than the float results under
// test.
const double kPi = 3.14159265358979323846;

QeVector4 splat(float f) { return QeVector4{f, f, f, f}; }

struct Known {
    float in;
    double expect;
    double tolerance;
};

// Sweeps [lo, hi] four lanes at a time and returns the largest absolute error against `ref`.
template <class F, class R>
double maxError(F f, R ref, double lo, double hi, int samples)
{
    double worst = 0.0;
    // Each pass uses four samples, so the count must be a multiple of 4; otherwise the last group
    // would run past hi.
    for (int i = 0; i < samples; i += 4) {
        float in[4];
        // Dividing by samples - 1 puts the first sample on lo and the last on hi, so both ends are
        // measured.
        for (int l = 0; l < 4; ++l)
            in[l] = float(lo + (hi - lo) * double(i + l) / double(samples - 1));
        const QeVector4 out = f(QeVector4{in[0], in[1], in[2], in[3]});
        const float res[4] = {out.x, out.y, out.z, out.w};
        // The reference gets the input after rounding to float, so the rounding of the sample
        // point is not counted as an error of f.
        for (int l = 0; l < 4; ++l)
            worst = std::fmax(worst, std::fabs(double(res[l]) - ref(double(in[l]))));
    }
    return worst;
}

} // namespace

// sin(0.5) and cos(-3) must be right to seven places; the rest within a few ulps.
TEST(QeVecTrig, SinCosKnownValues)
{
    // 3.1415927f lies about 8.7e-8 above pi, so its true sine is about -8.7e-8 and still meets the
    // expected 0 within 3e-7. The tolerance widens for 10 and -100.
    static const Known sines[] = {
        {0.0f, 0.0, 0.0}, {0.5f, 0.4794255, 5e-8}, {-0.5f, -0.4794255, 5e-8},
        {1.5707964f, 1.0, 2e-7}, {-1.5707964f, -1.0, 2e-7}, {3.1415927f, 0.0, 3e-7},
        {2.0f, 0.9092974, 1e-7}, {10.0f, -0.5440211, 2e-6}, {-100.0f, 0.5063656, 2e-5},
    };
    for (const Known& k : sines)
        EXPECT_NEAR(qeVecSin(splat(k.in)).y, k.expect, k.tolerance) << "sin " << k.in;

    static const Known cosines[] = {
        {0.0f, 1.0, 0.0}, {-3.0f, -0.9899925, 5e-8}, {3.0f, -0.9899925, 5e-8},
        {1.5707964f, 0.0, 2e-7}, {3.1415927f, -1.0, 3e-7}, {0.5f, 0.8775826, 5e-8},
        {10.0f, -0.8390715, 2e-6},
    };
    for (const Known& k : cosines)
        EXPECT_NEAR(qeVecCos(splat(k.in)).z, k.expect, k.tolerance) << "cos " << k.in;
}

TEST(QeVecTrig, LanesAreIndependentAndSinCosMatchesSeparateCalls)
{
    const QeVector4 v{0.5f, -3.0f, 1.0f, -2.5f};
    QeVector4 s, c;
    qeVecSinCos(v, &s, &c);
    // The combined call must equal the separate ones exactly, so callers can swap one for the
    // other without changing results.
    const QeVector4 s2 = qeVecSin(v), c2 = qeVecCos(v);
    EXPECT_EQ(s.x, s2.x); EXPECT_EQ(s.y, s2.y); EXPECT_EQ(s.z, s2.z); EXPECT_EQ(s.w, s2.w);
    EXPECT_EQ(c.x, c2.x); EXPECT_EQ(c.y, c2.y); EXPECT_EQ(c.z, c2.z); EXPECT_EQ(c.w, c2.w);
    EXPECT_NEAR(s.x, std::sin(0.5), 1e-7);
    EXPECT_NEAR(s.y, std::sin(-3.0), 1e-7);
    EXPECT_NEAR(c.z, std::cos(1.0), 1e-7);
    EXPECT_NEAR(c.w, std::cos(-2.5), 1e-7);
}

TEST(QeVecTrig, NonFiniteAnglesGiveNaN)
{
    // The ordinary angle in w shows that a NaN in the other lanes does not spread.
    const QeVector4 v{kInf, -kInf, std::nanf(""), 0.25f};
    const QeVector4 s = qeVecSin(v);
    EXPECT_TRUE(std::isnan(s.x));
    EXPECT_TRUE(std::isnan(s.y));
    EXPECT_TRUE(std::isnan(s.z));
    EXPECT_NEAR(s.w, std::sin(0.25), 1e-7);
}

TEST(QeVecTrig, AcosKnownValues)
{
    // acos is steep near 1: at 0.9999 its slope is about 71, so an input rounding error of up to
    // 3e-8 could move the result by 2e-6, ten times the tolerance. The reference is therefore
    // taken at 0.9999f, the same rounded input.
    static const Known cases[] = {
        {1.0f, 0.0, 5e-7}, {-1.0f, kPi, 5e-7}, {0.0f, kPi / 2, 1e-7}, {0.5f, kPi / 3, 2e-7},
        {-0.5f, 2 * kPi / 3, 2e-7}, {0.9999f, std::acos(0.9999f), 2e-7}, {-0.2f, std::acos(-0.2), 2e-7},
    };
    for (const Known& k : cases)
        EXPECT_NEAR(qeVecAcos(splat(k.in)).x, k.expect, k.tolerance) << "acos " << k.in;
    // Inputs outside [-1, 1] must give NaN and not be clamped, even when as close as -1.0001.
    const QeVector4 bad = qeVecAcos(QeVector4{1.5f, -1.0001f, std::nanf(""), 0.0f});
    EXPECT_TRUE(std::isnan(bad.x));
    EXPECT_TRUE(std::isnan(bad.y));
    EXPECT_TRUE(std::isnan(bad.z));
}

TEST(QeVecTrig, AtanKnownValuesAndLimits)
{
    // 0.2679492 is tan(pi / 12). The tolerance of 1e-12 at 1e-5 tests relative accuracy, which the
    // 1e-7 used elsewhere would not. Huge and infinite inputs must settle at pi / 2 without a NaN.
    static const Known cases[] = {
        {0.0f, 0.0, 0.0}, {1.0f, kPi / 4, 1e-7}, {-1.0f, -kPi / 4, 1e-7}, {0.2679492f, kPi / 12, 1e-7},
        {1e-5f, 1e-5, 1e-12}, {3.0f, std::atan(3.0), 1e-7}, {-1e10f, -kPi / 2, 1e-7},
        {1e38f, kPi / 2, 1e-7}, {kInf, kPi / 2, 1e-7}, {-kInf, -kPi / 2, 1e-7},
    };
    for (const Known& k : cases)
        EXPECT_NEAR(qeVecAtan(splat(k.in)).w, k.expect, k.tolerance) << "atan " << k.in;
    // The sign bit is read because -0.0 and 0.0 compare equal.
    EXPECT_TRUE(std::signbit(qeVecAtan(splat(-0.0f)).x));
    EXPECT_TRUE(std::isnan(qeVecAtan(splat(std::nanf(""))).x));
}

TEST(QeVecTrig, Atan2SpecialCases)
{
    struct Case {
        float y, x;
        double expect;
    };
    const float pi = 3.14159265f;
    // Entries are y first, then x, as in the call. With y zero, the sign of x, even of a zero x,
    // chooses between 0 and pi, and the sign of y decides the sign of the result.
    static const Case cases[] = {
        {0.0f, -1.0f, pi},          {-0.0f, -1.0f, -pi},        {1.0f, 0.0f, pi / 2},
        {-1.0f, 0.0f, -pi / 2},     {1.0f, -0.0f, pi / 2},      {kInf, -kInf, 3 * kPi / 4},
        {kInf, kInf, kPi / 4},      {-kInf, kInf, -kPi / 4},    {-kInf, -kInf, -3 * kPi / 4},
        {kInf, 5.0f, pi / 2},       {-kInf, -5.0f, -pi / 2},    {0.0f, 0.0f, 0.0},
        {-0.0f, 0.0f, -0.0},        {0.0f, -0.0f, pi},          {-0.0f, -0.0f, -pi},
        {3.0f, kInf, 0.0},          {-3.0f, kInf, -0.0},        {3.0f, -kInf, pi},
        {-3.0f, -kInf, -pi},        {1.0f, 1.0f, kPi / 4},      {1.0f, -1.0f, 3 * kPi / 4},
        {-1.0f, -1.0f, -3 * kPi / 4}, {-2.0f, 1.0f, std::atan2(-2.0, 1.0)},
        {1e-30f, -1.0f, std::atan2(1e-30, -1.0)},
    };
    for (const Case& c : cases) {
        const float got = qeVecAtan2(splat(c.y), splat(c.x)).y;
        EXPECT_NEAR(got, c.expect, 2e-7) << "atan2(" << c.y << ", " << c.x << ")";
        // The near check accepts 0.0 for -0.0, so the sign is tested on its own; in each case it
        // follows y.
        EXPECT_EQ(std::signbit(got), std::signbit(c.y)) << "sign of atan2(" << c.y << ", " << c.x << ")";
    }
    // NaN is paired with zero and with infinity so that the handling of those special cases cannot
    // replace it with an ordinary angle.
    const QeVector4 nan = qeVecAtan2(QeVector4{std::nanf(""), 1.0f, std::nanf(""), 0.0f},
                                     QeVector4{0.0f, std::nanf(""), kInf, std::nanf("")});
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_TRUE(std::isnan(nan.y));
    EXPECT_TRUE(std::isnan(nan.z));
    EXPECT_TRUE(std::isnan(nan.w));
}

// Largest absolute error over [-pi, pi] (and [-1, 1] for acos) against double precision.
TEST(QeVecTrig, MaximumErrorOverOneTurn)
{
    const int n = 400000;
    const double sinErr = maxError(qeVecSin, [](double x) { return std::sin(x); }, -kPi, kPi, n);
    const double cosErr = maxError(qeVecCos, [](double x) { return std::cos(x); }, -kPi, kPi, n);
    const double atanErr = maxError(qeVecAtan, [](double x) { return std::atan(x); }, -20.0, 20.0, n);
    const double acosErr = maxError(qeVecAcos, [](double x) { return std::acos(x); }, -1.0, 1.0, n);
    double atan2Err = 0.0;
    // maxError passes a single argument, so the two-argument sweep is written out here, walking
    // once round the circle from -pi to pi.
    for (int i = 0; i < n; i += 4) {
        float y[4], x[4];
        for (int l = 0; l < 4; ++l) {
            const double a = -kPi + 2 * kPi * double(i + l) / double(n - 1);
            // Lanes 0 to 3 use radii 1 to 4, since the angle must not depend on the length of the
            // vector.
            y[l] = float(std::sin(a) * (1 + l));
            x[l] = float(std::cos(a) * (1 + l));
        }
        const QeVector4 r = qeVecAtan2(QeVector4{y[0], y[1], y[2], y[3]}, QeVector4{x[0], x[1], x[2], x[3]});
        const float res[4] = {r.x, r.y, r.z, r.w};
        for (int l = 0; l < 4; ++l)
            atan2Err = std::fmax(atan2Err, std::fabs(res[l] - std::atan2(double(y[l]), double(x[l]))));
    }
    std::printf("max error: sin %.3g cos %.3g atan %.3g acos %.3g atan2 %.3g\n", sinErr, cosErr, atanErr,
                acosErr, atan2Err);
    RecordProperty("sinMaxError", std::to_string(sinErr));
    RecordProperty("cosMaxError", std::to_string(cosErr));
    RecordProperty("atan2MaxError", std::to_string(atan2Err));
    EXPECT_LT(sinErr, 1e-6);
    EXPECT_LT(cosErr, 1e-6);
    EXPECT_LT(atanErr, 5e-7);
    EXPECT_LT(acosErr, 5e-7);
    EXPECT_LT(atan2Err, 1e-6);
}
