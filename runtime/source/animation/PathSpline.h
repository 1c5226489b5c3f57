// A path spline placed in a level: points read from a spline document (knots authored z-up,
// stored y-up), joined by straight lines ("linear") or a Catmull-Rom curve, with each segment's
// length measured along that curve. Cameras, kart spline rides and weapons evaluate it by a
// parameter x from 0 to 1 (spread evenly over the segments) or walk it by distance.
// Invariant: segment lengths hold one entry per segment of the points (none below two points).
// Read-only once loaded; the arrays come from the pool given at construction.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace game {

// 0.5 ((2 - 5t^2 + 3t^3) p1 + (2t^2 - t^3 - t) p0 + (4t^2 + t - 3t^3) p2 + (t^3 - t^2) p3) on x,
// y and z; w is 0. t = 0 gives p1, t = 1 gives p2.
qevo::QeVector4 catmullRomPoint(const qevo::QeVector4& p0, const qevo::QeVector4& p1, const qevo::QeVector4& p2,
                                const qevo::QeVector4& p3, float t);

class PathSpline {
public:
    enum Interpolation : uint32_t { kCatmullRom = 0, kLinear = 1 };
    static constexpr uint32_t kChordsPerSegment = 20; // samples that measure a segment's length

    explicit PathSpline(qevo::QeIAllocPool& pool);

    // "linear" (any case) means straight lines; any other name a Catmull-Rom curve.
    void setInterpolation(const char* name);
    Interpolation getInterpolation() const { return interpolation; }

    // Reads the document's "IXOAsset"/"ResourceData"/"Spline" knots, (x, y, z) stored as
    // (x, z, -y), and measures the segments. The reader is open and at the document's top
    // level; it is left there. 83 when a level is missing, the reader's code when the document
    // is malformed, 12 when the pool is exhausted: the spline is then empty.
    qevo::QEerrno load(qevo::QeIXmlReader& reader);
    // The points as given (w set to 0), measured. 22 for a point that is not finite, 12 when the
    // pool is exhausted: the spline is then empty.
    qevo::QEerrno setPoints(const qevo::QeVector4* points, uint32_t count);
    void clear();

    uint32_t getPointCount() const { return points.size(); }
    bool isClosed() const { return closed != 0; } // read and kept; evaluation does not use it
    float getSegmentLength(uint32_t segment) const { return lengths[segment]; }

    // The point at x: the first at 0 or below (or NaN), the last at 1 or above. *out is left
    // as it was for fewer than two points.
    void evaluate(float x, qevo::QeVector4* out) const;
    // The sum of the segment lengths; 0 for fewer than two points.
    float approximateLength() const;
    // Walks `distance` (negative: backwards) along the segments from x and returns the new
    // parameter, unclamped: above 1 or below 0 says the walk ran off that end. *out gets the
    // point at the new parameter clamped to [0, 1]. Fewer than two points: 0, and at x of 1 or
    // more: 1, both with *out left as it was. Zero-length segments (repeated knots) are passed
    // over whole.
    float advanceByDistance(float x, float distance, qevo::QeVector4* out) const;

private:
    qevo::QeVector4 curvePoint(float u) const;
    qevo::QEerrno readSpline(qevo::QeIXmlReader& reader);
    qevo::QEerrno measureSegments();

    qevo::QeArray<qevo::QeVector4> points;
    qevo::QeArray<float> lengths;
    Interpolation interpolation = kCatmullRom;
    uint8_t closed = 0;
};

} // namespace game
