// Four-wide trigonometry on SSE2 (the x86-64 baseline). Branch-free: every lane runs every
// path and masks pick the result, so special cases cost nothing extra.
#include "base/core/maths/QeVecTrig.h"

#include <emmintrin.h>

#ifndef __SSE2__
#error "qevo's four-wide maths needs SSE2"
#endif

namespace qevo {

static inline __m128 load(const QeVector4& v) { return _mm_load_ps(&v.x); }
static inline QeVector4 store(__m128 v)
{
    QeVector4 out;
    _mm_store_ps(&out.x, v);
    return out;
}
static inline __m128 splat(float f) { return _mm_set1_ps(f); }
static inline __m128 signMask() { return _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u))); }
static inline __m128 absOf(__m128 v) { return _mm_andnot_ps(signMask(), v); }
static inline __m128 signOf(__m128 v) { return _mm_and_ps(signMask(), v); }
static inline __m128 select(__m128 mask, __m128 a, __m128 b) // mask ? a : b
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
static inline __m128 mulAdd(__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }

static const float kPi = 3.14159265f;
static const float kHalfPi = 1.57079633f;

// r = x - k 2pi with k the nearest integer to x / 2pi (taken as is from 2^23 on, where every
// float is already an integer and the int conversion would overflow).
static inline __m128 reduceAngle(__m128 x)
{
    __m128 k = _mm_mul_ps(x, splat(0.15915494f));
    __m128 rounded = _mm_cvtepi32_ps(_mm_cvtps_epi32(k)); // MXCSR default: nearest, ties even
    k = select(_mm_cmplt_ps(absOf(k), splat(8388608.0f)), rounded, k);
    return _mm_sub_ps(x, _mm_mul_ps(k, splat(6.2831855f)));
}

// Taylor series through r^23 (sine) and r^22 (cosine), summed from the lowest power up: in
// single precision this lands on the nearest float more often than Horner's scheme does
// (cos(-3) = -0.9899925, sin(0.5) = 0.4794255).
static const float kSinCoef[12] = {
    1.0f,
    float(-1.0 / 6.0),                       // -1/3!
    float(1.0 / 120.0),                      // 1/5!
    float(-1.0 / 5040.0),                    // -1/7!
    float(1.0 / 362880.0),                   // 1/9!
    float(-1.0 / 39916800.0),                // -1/11!
    float(1.0 / 6227020800.0),               // 1/13!
    float(-1.0 / 1307674368000.0),           // -1/15!
    float(1.0 / 355687428096000.0),          // 1/17!
    float(-1.0 / 121645100408832000.0),      // -1/19!
    float(1.0 / 51090942171709440000.0),     // 1/21!
    float(-1.0 / 25852016738884976640000.0), // -1/23!
};
static const float kCosCoef[12] = {
    1.0f,
    float(-1.0 / 2.0),                      // -1/2!
    float(1.0 / 24.0),                      // 1/4!
    float(-1.0 / 720.0),                    // -1/6!
    float(1.0 / 40320.0),                   // 1/8!
    float(-1.0 / 3628800.0),                // -1/10!
    float(1.0 / 479001600.0),               // 1/12!
    float(-1.0 / 87178291200.0),            // -1/14!
    float(1.0 / 20922789888000.0),          // 1/16!
    float(-1.0 / 6402373705728000.0),       // -1/18!
    float(1.0 / 2432902008176640000.0),     // 1/20!
    float(-1.0 / 1124000727777607680000.0), // -1/22!
};

static inline __m128 seriesFromLowest(const float coef[12], __m128 power, __m128 r2)
{
    __m128 sum = _mm_mul_ps(power, splat(coef[0]));
    for (int i = 1; i < 12; ++i) {
        power = _mm_mul_ps(power, r2);
        sum = _mm_add_ps(sum, _mm_mul_ps(power, splat(coef[i])));
    }
    return sum;
}

static inline __m128 sinOfReduced(__m128 r, __m128 r2) { return seriesFromLowest(kSinCoef, r, r2); }
static inline __m128 cosOfReduced(__m128 r2) { return seriesFromLowest(kCosCoef, splat(1.0f), r2); }

QeVector4 qeVecSin(const QeVector4& v)
{
    __m128 r = reduceAngle(load(v));
    return store(sinOfReduced(r, _mm_mul_ps(r, r)));
}

QeVector4 qeVecCos(const QeVector4& v)
{
    __m128 r = reduceAngle(load(v));
    return store(cosOfReduced(_mm_mul_ps(r, r)));
}

void qeVecSinCos(const QeVector4& v, QeVector4* outSin, QeVector4* outCos)
{
    __m128 r = reduceAngle(load(v));
    __m128 r2 = _mm_mul_ps(r, r);
    *outSin = store(sinOfReduced(r, r2));
    *outCos = store(cosOfReduced(r2));
}

// asin on [0, 0.5]: s + s z P(z) with z = s^2 (a single-precision fit).
static inline __m128 asinSmall(__m128 s, __m128 z)
{
    __m128 p = splat(4.2163199048e-2f);
    p = mulAdd(p, z, splat(2.4181311049e-2f));
    p = mulAdd(p, z, splat(4.5470025998e-2f));
    p = mulAdd(p, z, splat(7.4953002686e-2f));
    p = mulAdd(p, z, splat(1.6666752422e-1f));
    return mulAdd(_mm_mul_ps(p, z), s, s);
}

QeVector4 qeVecAcos(const QeVector4& v)
{
    __m128 x = load(v);
    __m128 a = absOf(x);
    // Above 0.5: acos|x| = 2 asin(sqrt((1 - |x|) / 2)), which stays exact near |x| = 1.
    __m128 big = _mm_cmpgt_ps(a, splat(0.5f));
    __m128 zBig = _mm_mul_ps(splat(0.5f), _mm_sub_ps(splat(1.0f), a));
    __m128 z = select(big, zBig, _mm_mul_ps(a, a));
    __m128 s = select(big, _mm_sqrt_ps(zBig), a); // |x| > 1 gives NaN here
    __m128 p = asinSmall(s, z);

    __m128 small = _mm_sub_ps(splat(kHalfPi), _mm_or_ps(p, signOf(x))); // pi/2 - asin x
    __m128 twice = _mm_add_ps(p, p);
    __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    __m128 large = select(negative, _mm_sub_ps(splat(kPi), twice), twice);
    return store(select(big, large, small));
}

// atan on [-tan 15deg, tan 15deg]: c + c e P(e) / Q(e), e = c^2.
static inline __m128 atanSmall(__m128 c)
{
    __m128 e = _mm_mul_ps(c, c);
    __m128 p = splat(-8.750608600031904e-1f);
    p = mulAdd(p, e, splat(-1.615753718733365e1f));
    p = mulAdd(p, e, splat(-7.500855792314705e1f));
    p = mulAdd(p, e, splat(-1.228866684490136e2f));
    p = mulAdd(p, e, splat(-6.485021904942025e1f));
    __m128 q = _mm_add_ps(e, splat(2.485846490142306e1f));
    q = mulAdd(q, e, splat(1.650270098316989e2f));
    q = mulAdd(q, e, splat(4.328810604912903e2f));
    q = mulAdd(q, e, splat(4.853903996359137e2f));
    q = mulAdd(q, e, splat(1.945506571482614e2f));
    __m128 poly = mulAdd(_mm_mul_ps(c, e), _mm_div_ps(p, q), c);
    // Tiny arguments: atan c = c exactly, and e may be denormal.
    return select(_mm_cmple_ps(absOf(c), splat(2.44140625e-4f)), c, poly);
}

static inline __m128 atanOf(__m128 x)
{
    const __m128 one = splat(1.0f);
    __m128 b = absOf(x);
    __m128 inverted = _mm_cmpgt_ps(b, one);
    __m128 c = select(inverted, _mm_div_ps(one, b), b);

    const float sqrt3 = 1.7320508f;
    __m128 reduced = _mm_cmpgt_ps(c, splat(0.2679492f));
    __m128 cr = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(splat(sqrt3), c), one), _mm_add_ps(splat(sqrt3), c));
    __m128 a = atanSmall(select(reduced, cr, c));

    __m128 direct = select(reduced, _mm_add_ps(a, splat(0.5235988f)), a);
    __m128 fromInverse = _mm_sub_ps(select(reduced, splat(1.0471976f), splat(kHalfPi)), a);
    __m128 result = select(inverted, fromInverse, direct);
    result = select(_mm_cmpge_ps(b, splat(8.5070592e37f)), splat(kHalfPi), result); // 2^126
    return _mm_or_ps(result, signOf(x));
}

QeVector4 qeVecAtan(const QeVector4& v)
{
    return store(atanOf(load(v)));
}

QeVector4 qeVecAtan2(const QeVector4& vy, const QeVector4& vx)
{
    __m128 y = load(vy);
    __m128 x = load(vx);
    __m128 ySign = signOf(y);
    __m128 xNeg = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31)); // sign bit, -0 too
    __m128 pi = splat(kPi);
    __m128 zero = _mm_setzero_ps();
    __m128 inf = splat(__builtin_inff());

    __m128 base = _mm_add_ps(atanOf(_mm_div_ps(y, x)), _mm_and_ps(xNeg, _mm_or_ps(pi, ySign)));

    __m128 yZero = _mm_cmpeq_ps(y, zero);
    __m128 xZero = _mm_cmpeq_ps(x, zero);
    __m128 yInf = _mm_cmpeq_ps(absOf(y), inf);
    __m128 xInf = _mm_cmpeq_ps(absOf(x), inf);
    __m128 piOrZero = _mm_and_ps(xNeg, pi);

    // Magnitudes, lowest priority first; the sign of y goes on last.
    __m128 m = piOrZero;                                       // x infinite, y finite
    m = select(xZero, splat(kHalfPi), m);                      // x zero, y not zero
    m = select(yInf, splat(kHalfPi), m);                       // y infinite, x finite
    m = select(_mm_and_ps(yInf, xInf), select(xNeg, splat(2.3561945f), splat(0.7853982f)), m);
    m = select(yZero, piOrZero, m);
    __m128 special = _mm_or_ps(_mm_or_ps(yZero, xZero), _mm_or_ps(yInf, xInf));
    special = _mm_andnot_ps(_mm_cmpunord_ps(y, x), special);
    return store(select(special, _mm_or_ps(m, ySign), base));
}

} // namespace qevo
