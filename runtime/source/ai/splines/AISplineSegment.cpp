// The segment's maths. The closest-parameter search is two stages: parabolic interpolation over
// the whole segment finds the basin, Newton steps sharpen it; both keep the best point they
// evaluated, so neither can return something worse than its seed.
#include "ai/splines/AISplineSegment.h"

#include <cfloat>
#include <cmath>
#include <xmmintrin.h>

using namespace qevo;

namespace game {

namespace {

constexpr float kMinChordSquared = 0.0001f;
constexpr float kSeedLow = 0.0001f, kSeedHigh = 0.9999f;
constexpr int kParabolaSteps = 8;
constexpr float kRefineStep = 0.00025f;
constexpr float kRefineCurvature = 1.0f / (kRefineStep * kRefineStep);
constexpr float kRefineStop = 0.00001f;
constexpr int kRefineSteps = 4;
constexpr float kLengthProbe = 0.01f;
constexpr uint32_t kBoundsSamples = 16;
// Evaluation rounds; the hull box grows by this much so the bound stays below every evaluated point.
constexpr float kHullPadding = 0.01f;

QeVector4 combine(float a, const QeVector4& p, float b, const QeVector4& q, float c, const QeVector4& r, float d,
                  const QeVector4& s)
{
    return QeVector4{a * p.x + b * q.x + c * r.x + d * s.x, a * p.y + b * q.y + c * r.y + d * s.y,
                     a * p.z + b * q.z + c * r.z + d * s.z, 0.0f};
}

bool isUnset(const QeVector4& p)
{
    const bool marker = p.x == AISplineSegment::kUnsetCoordinate && p.y == AISplineSegment::kUnsetCoordinate &&
                        p.z == AISplineSegment::kUnsetCoordinate;
    return marker || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z);
}

// A on the line from C through A, at twice the length of the inner chord B - C projected on it.
QeVector4 adjustOuter(const QeVector4& a, const QeVector4& b, const QeVector4& c)
{
    const QeVector4 u = qeVec4Subtract(a, c);
    const float len = qeVec3Length(u);
    if (len < 0.0001f)
        return a;
    const QeVector4 unit = qeVec4Scale(u, 1.0f / len);
    return qeVec4Add(c, qeVec4Scale(unit, 2.0f * qeVec3Dot(qeVec4Subtract(b, c), unit)));
}

QeVector4 flat(const QeVector4& v)
{
    return QeVector4{v.x, 0.0f, v.z, 0.0f};
}

// The lane forms below do, in each lane, the very operations of their one-lane forms in the same
// order, so every lane rounds as the scalar code does and the answers stay bit for bit the same.

// The quadratic through the other three of four points, at each point: lane i scores params[i].
__m128 scoreAgainstTheOtherThree(const float params[4], const float values[4])
{
    const __m128 x = _mm_loadu_ps(params);
    // Lane i's others, in order: 0 -> (1, 2, 3), 1 -> (0, 2, 3), 2 -> (0, 1, 3), 3 -> (0, 1, 2).
    const __m128 x1 = _mm_setr_ps(params[1], params[0], params[0], params[0]);
    const __m128 x2 = _mm_setr_ps(params[2], params[2], params[1], params[1]);
    const __m128 x3 = _mm_setr_ps(params[3], params[3], params[3], params[2]);
    const __m128 y1 = _mm_setr_ps(values[1], values[0], values[0], values[0]);
    const __m128 y2 = _mm_setr_ps(values[2], values[2], values[1], values[1]);
    const __m128 y3 = _mm_setr_ps(values[3], values[3], values[3], values[2]);
    const __m128 coincide =
        _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(x1, x2), _mm_cmpeq_ps(x1, x3)), _mm_cmpeq_ps(x2, x3));
    const __m128 one = _mm_set1_ps(1.0f);
    // Coinciding lanes divide by 1 and are replaced by the largest float afterwards.
    const __m128 den1 = _mm_or_ps(_mm_andnot_ps(coincide, _mm_mul_ps(_mm_sub_ps(x1, x2), _mm_sub_ps(x1, x3))),
                                  _mm_and_ps(coincide, one));
    const __m128 den2 = _mm_or_ps(_mm_andnot_ps(coincide, _mm_mul_ps(_mm_sub_ps(x2, x1), _mm_sub_ps(x2, x3))),
                                  _mm_and_ps(coincide, one));
    const __m128 den3 = _mm_or_ps(_mm_andnot_ps(coincide, _mm_mul_ps(_mm_sub_ps(x3, x1), _mm_sub_ps(x3, x2))),
                                  _mm_and_ps(coincide, one));
    const __m128 t1 = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(y1, _mm_sub_ps(x, x2)), _mm_sub_ps(x, x3)), den1);
    const __m128 t2 = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(y2, _mm_sub_ps(x, x1)), _mm_sub_ps(x, x3)), den2);
    const __m128 t3 = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(y3, _mm_sub_ps(x, x1)), _mm_sub_ps(x, x2)), den3);
    const __m128 sum = _mm_add_ps(_mm_add_ps(t1, t2), t3);
    return _mm_or_ps(_mm_andnot_ps(coincide, sum), _mm_and_ps(coincide, _mm_set1_ps(FLT_MAX)));
}

// D(t) at three parameters at once (the fourth lane repeats the first), on a set segment.
void distancesAt(const AISplineSegment& segment, const QeVector4& q, const float t[3], float out[3])
{
    const __m128 tt = _mm_setr_ps(t[0], t[1], t[2], t[0]);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 t2 = _mm_mul_ps(tt, tt);
    const __m128 t3 = _mm_mul_ps(t2, tt);
    const __m128 b = _mm_mul_ps(half, tt), c = _mm_mul_ps(half, t2), d = _mm_mul_ps(half, t3);
    auto axis = [&](float c0, float c1, float c2, float c3, float at) {
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(half, _mm_set1_ps(c0)), _mm_mul_ps(b, _mm_set1_ps(c1))),
                       _mm_mul_ps(c, _mm_set1_ps(c2))),
            _mm_mul_ps(d, _mm_set1_ps(c3)));
        return _mm_sub_ps(sum, _mm_set1_ps(at));
    };
    const __m128 dx = axis(segment.c[0].x, segment.c[1].x, segment.c[2].x, segment.c[3].x, q.x);
    const __m128 dy = axis(segment.c[0].y, segment.c[1].y, segment.c[2].y, segment.c[3].y, q.y);
    const __m128 dz = axis(segment.c[0].z, segment.c[1].z, segment.c[2].z, segment.c[3].z, q.z);
    const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_sqrt_ps(squared));
    out[0] = lanes[0];
    out[1] = lanes[1];
    out[2] = lanes[2];
}

} // namespace

void AISplineSegment::init(const QeVector4 points[4], bool withBounds)
{
    bounds = OrientedRectXZ{0.0f, 0.0f, {{0.0f, 0.0f}, {0.0f, 0.0f}}, {-1.0f, -1.0f}};
    length = startDistance = turn = 0.0f;
    setControlPoints(points);
    if (withBounds && set)
        computeBounds();
}

bool AISplineSegment::setControlPoints(const QeVector4 points[4])
{
    for (int i = 0; i < 4; ++i) {
        if (isUnset(points[i]))
            return false;
    }
    const QeVector4 p1 = QeVector4{points[1].x, points[1].y, points[1].z, 0.0f};
    const QeVector4 p2 = QeVector4{points[2].x, points[2].y, points[2].z, 0.0f};
    QeVector4 p0 = adjustOuter(points[0], points[1], points[2]);
    QeVector4 p3 = adjustOuter(points[3], points[2], points[1]);
    p0.w = p3.w = 0.0f;
    c[0] = combine(0.0f, p0, 2.0f, p1, 0.0f, p2, 0.0f, p3);
    c[1] = combine(-1.0f, p0, 0.0f, p1, 1.0f, p2, 0.0f, p3);
    c[2] = combine(2.0f, p0, -5.0f, p1, 4.0f, p2, -1.0f, p3);
    c[3] = combine(-1.0f, p0, 3.0f, p1, -3.0f, p2, 1.0f, p3);
    d[0] = c[1];
    d[1] = combine(4.0f, p0, -10.0f, p1, 8.0f, p2, -2.0f, p3);
    d[2] = combine(-3.0f, p0, 9.0f, p1, -9.0f, p2, 3.0f, p3);
    computeHull();
    set = true;
    return true;
}

// The curve lies inside the convex hull of its Bezier control points, so inside their box.
void AISplineSegment::computeHull()
{
    const QeVector4 a0 = qeVec4Scale(c[0], 0.5f), a1 = qeVec4Scale(c[1], 0.5f);
    const QeVector4 a2 = qeVec4Scale(c[2], 0.5f), a3 = qeVec4Scale(c[3], 0.5f);
    const QeVector4 hull[4] = {a0, qeVec4Add(a0, qeVec4Scale(a1, 1.0f / 3.0f)),
                               qeVec4Add(qeVec4Add(a0, qeVec4Scale(a1, 2.0f / 3.0f)), qeVec4Scale(a2, 1.0f / 3.0f)),
                               qeVec4Add(qeVec4Add(a0, a1), qeVec4Add(a2, a3))};
    hullMin = hullMax = hull[0];
    for (const QeVector4& b : hull) {
        hullMin = QeVector4{std::fmin(hullMin.x, b.x), std::fmin(hullMin.y, b.y), std::fmin(hullMin.z, b.z), 0.0f};
        hullMax = QeVector4{std::fmax(hullMax.x, b.x), std::fmax(hullMax.y, b.y), std::fmax(hullMax.z, b.z), 0.0f};
    }
    const QeVector4 pad{kHullPadding, kHullPadding, kHullPadding, 0.0f};
    hullMin = qeVec4Subtract(hullMin, pad);
    hullMax = qeVec4Add(hullMax, pad);
}

float AISplineSegment::squaredDistanceLowerBound(const QeVector4& q) const
{
    if (!set)
        return FLT_MAX;
    // The gap to the box per axis, 0 inside it (finite inputs: max is std::fmax here).
    const __m128 at = _mm_loadu_ps(&q.x);
    const __m128 gap = _mm_max_ps(_mm_setzero_ps(), _mm_max_ps(_mm_sub_ps(_mm_loadu_ps(&hullMin.x), at),
                                                              _mm_sub_ps(at, _mm_loadu_ps(&hullMax.x))));
    alignas(16) float g[4];
    _mm_store_ps(g, _mm_mul_ps(gap, gap));
    return g[0] + g[1] + g[2];
}

QeVector4 AISplineSegment::evaluate(float t) const
{
    if (!set)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const float t2 = t * t, t3 = t2 * t;
    return combine(0.5f, c[0], 0.5f * t, c[1], 0.5f * t2, c[2], 0.5f * t3, c[3]);
}

QeVector4 AISplineSegment::derivativeAt(float t) const
{
    if (!set)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return combine(0.5f, d[0], 0.5f * t, d[1], 0.5f * t * t, d[2], 0.0f, d[2]);
}

QeVector4 AISplineSegment::directionAt(float t) const
{
    return qeUnitOrZero(derivativeAt(t));
}

QeVector4 AISplineSegment::flatDirectionAt(float t) const
{
    return qeUnitOrZero(flat(derivativeAt(t)));
}

QeVector4 AISplineSegment::sideAt(float t) const
{
    const QeVector4 v = derivativeAt(t);
    return qeUnitOrZero(QeVector4{-v.z, 0.0f, v.x, 0.0f});
}

void AISplineSegment::directionsAt(float t, QeVector4* flatOut, QeVector4* direction) const
{
    const QeVector4 v = derivativeAt(t);
    *flatOut = qeUnitOrZero(flat(v));
    *direction = qeUnitOrZero(v);
}

float AISplineSegment::getLength() const
{
    // 100 |p(0.01) - p(0)| = |(p(0.01) - p(0)) / 0.01|, taken from the coefficients so the
    // difference of two nearly equal points loses nothing: a straight chord measures exactly.
    if (length == 0.0f && set) {
        const float t = kLengthProbe;
        length = qeVec3Length(combine(0.5f, c[1], 0.5f * t, c[2], 0.5f * t * t, c[3], 0.0f, c[3]));
    }
    return length;
}

float AISplineSegment::distanceTo(const QeVector4& q, float t) const
{
    return qeVec3Length(qeVec4Subtract(evaluate(t), q));
}

float AISplineSegment::findClosestParameter(const QeVector4& q) const
{
    const QeVector4 a = evaluate(0.0f);
    const QeVector4 b = evaluate(1.0f);
    const QeVector4 chord = qeVec4Subtract(b, a);
    float chordSquared = qeVec3Dot(chord, chord);
    if (!(chordSquared > kMinChordSquared))
        chordSquared = kMinChordSquared;
    const float seed = qeClampFloat(qeVec3Dot(qeVec4Subtract(q, a), chord) / chordSquared, kSeedLow, kSeedHigh);
    float s[3] = {0.0f, seed, 1.0f};
    float dist[3] = {qeVec3Length(qeVec4Subtract(a, q)), distanceTo(q, seed), qeVec3Length(qeVec4Subtract(b, q))};
    float best = s[0], bestDistance = dist[0];
    for (int i = 1; i < 3; ++i) {
        if (dist[i] < bestDistance) {
            best = s[i];
            bestDistance = dist[i];
        }
    }
    for (int step = 0; step < kParabolaSteps; ++step) {
        const float e = (s[1] - s[2]) * dist[0] + (s[2] - s[0]) * dist[1] + (s[0] - s[1]) * dist[2];
        if (e == 0.0f)
            break;
        const float next = 0.5f *
                           ((s[1] * s[1] - s[2] * s[2]) * dist[0] + (s[2] * s[2] - s[0] * s[0]) * dist[1] +
                            (s[0] * s[0] - s[1] * s[1]) * dist[2]) /
                           e;
        const float nextDistance = distanceTo(q, next);
        // Selections without branches: which way they go is as good as random.
        const bool better = (nextDistance < bestDistance) & (next >= 0.0f) & (next <= 1.0f);
        best = better ? next : best;
        bestDistance = better ? nextDistance : bestDistance;
        // Drop the point the other three predict worst: the one the parabola fits least.
        const float params[4] = {next, s[0], s[1], s[2]};
        const float values[4] = {nextDistance, dist[0], dist[1], dist[2]};
        alignas(16) float scores[4];
        _mm_store_ps(scores, scoreAgainstTheOtherThree(params, values));
        int drop = 0;
        float worst = scores[0];
        for (int i = 1; i < 4; ++i) {
            const bool larger = scores[i] > worst;
            drop = larger ? i : drop;
            worst = larger ? scores[i] : worst;
        }
        if (drop == 0)
            break;
        s[drop - 1] = next;
        dist[drop - 1] = nextDistance;
    }
    return best;
}

float AISplineSegment::refineClosestParameter(const QeVector4& q, float seed) const
{
    const float h = kRefineStep;
    float t = qeClampFloat(seed, h, 1.0f - h);
    float result = t;
    float best = FLT_MAX;
    for (int step = 0; step < kRefineSteps; ++step) {
        const float at[3] = {t, t + h, t - h};
        float distances[3];
        if (set)
            distancesAt(*this, q, at, distances);
        else
            distances[0] = distances[1] = distances[2] = qeVec3Length(q); // an unset segment is the origin
        const float here = distances[0], ahead = distances[1], behind = distances[2];
        const float candidates[3][2] = {{t, here}, {t + h, ahead}, {t - h, behind}};
        for (const auto& candidate : candidates) {
            if (candidate[1] < best) {
                best = candidate[1];
                result = candidate[0];
            }
        }
        const float curvature = (ahead - 2.0f * here + behind) * kRefineCurvature;
        if (curvature == 0.0f)
            break;
        const float move = (ahead - here) / curvature;
        if (std::fabs(move) < kRefineStop)
            break;
        t -= move;
        if (t < h || t > 1.0f - h)
            break;
    }
    return result;
}

void AISplineSegment::computeBounds()
{
    QeVector4 points[kBoundsSamples];
    for (uint32_t k = 0; k < kBoundsSamples; ++k)
        points[k] = evaluate(float(k) / float(kBoundsSamples - 1));
    bounds = fitOrientedRectangleXZ(points, kBoundsSamples);
}

} // namespace game
