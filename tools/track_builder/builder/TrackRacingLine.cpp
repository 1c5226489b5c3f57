// The offsets are relaxed by Gauss-Seidel sweeps of the exact one-knot minimum, clamped to the
// knot's range: the summed squared second difference is convex in the offsets and each sweep can
// only lower it, so the line settles without a step size to tune.
#include "TrackRacingLine.h"

#include "TrackDocuments.h"

#include "ai/splines/AISpline.h"
#include "base/core/memory/QeMemorySystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cfloat>
#include <cmath>

using namespace qevo;

namespace qetool {

namespace {

// The count is fixed and nothing stops the sweeps early, so the work grows as 4000 times the
// number of knots.
constexpr int kRelaxSweeps = 4000;
constexpr float kMeasureStep = 0.5f; // m between samples of the figures

// A knot may slide only along its own cross-section, so a single offset describes it. The centre,
// axis and range stay as laneKnots set them while relaxKnot changes the offset.
struct LaneKnot {
    QeVector4 centre;
    QeVector4 right; // unit, across the road
    float low, high; // offset range along right
    float offset;
};

// Gives one knot per main-track volume, at its start cross-section. The last volume's end gets
// none, because the knots are used as a closed loop. Empty without a main track.
std::vector<LaneKnot> laneKnots(const game::TrackSpace& space)
{
    std::vector<LaneKnot> lanes;
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr)
        return lanes;
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const game::TrackVolume* v = main->getVolume(i);
        const QeMatrix4& frame = v->getStartTransform();
        LaneKnot k;
        k.centre = QeVector4{frame.row[3].x, frame.row[3].y, frame.row[3].z, 0.0f};
        const float rightLength = qeVec3Length(frame.row[0]);
        // relaxKnot's divisor of 6 holds only for a unit axis, and low, high and offset are
        // distances only on one.
        k.right = qeVec4Scale(QeVector4{frame.row[0].x, frame.row[0].y, frame.row[0].z, 0.0f}, 1.0f / rightLength);
        // The two widths may come in either order. Widths of -6 and 6 with a margin of 1 would
        // allow offsets from -5 to 5.
        k.low = std::fmin(v->getWidth(0), v->getWidth(1)) + kRacingLineKnotMargin;
        k.high = std::fmax(v->getWidth(0), v->getWidth(1)) - kRacingLineKnotMargin;
        // A road narrower than twice the margin turns the range inside out, so it shrinks to its
        // middle: 0.5 and -0.5 both become 0.
        if (k.low > k.high)
            k.low = k.high = 0.5f * (k.low + k.high);
        // The line starts on the centre, or at the nearest offset allowed when the range excludes
        // 0.
        k.offset = std::fmin(std::fmax(0.0f, k.low), k.high);
        lanes.push_back(k);
    }
    return lanes;
}

QeVector4 knotOf(const LaneKnot& k)
{
    return qeVec4Add(k.centre, qeVec4Scale(k.right, k.offset));
}

// Before - 2 here + after, which is zero for evenly spaced knots in a straight line. Indices wrap
// round the loop, and n is added before subtracting 1 because size_t cannot go below zero.
QeVector4 secondDifference(const std::vector<LaneKnot>& lanes, size_t i)
{
    const size_t n = lanes.size();
    const QeVector4 before = knotOf(lanes[(i + n - 1) % n]), here = knotOf(lanes[i]), after = knotOf(lanes[(i + 1) % n]);
    return qeVec4Add(qeVec4Subtract(before, qeVec4Scale(here, 2.0f)), after);
}

// One knot's offset at the minimum of the three second differences it takes part in.
void relaxKnot(std::vector<LaneKnot>& lanes, size_t i)
{
    const size_t n = lanes.size();
    const QeVector4 dBefore = secondDifference(lanes, (i + n - 1) % n);
    const QeVector4 dHere = secondDifference(lanes, i);
    const QeVector4 dAfter = secondDifference(lanes, (i + 1) % n);
    // d/do of the three squared terms is 2 (dBefore - 2 dHere + dAfter) . right; the second
    // derivative is 2 (1 + 4 + 1) for a unit right axis.
    const float slope = qeVec3Dot(qeVec4Add(qeVec4Subtract(dBefore, qeVec4Scale(dHere, 2.0f)), dAfter), lanes[i].right);
    LaneKnot& k = lanes[i];
    // With even knots on a straight line and only this one at offset 1, the differences along
    // right are 1, -2 and 1, the slope is 6 and the offset returns to 0. Clamping still gives the
    // best allowed offset, since the sum is a parabola in it.
    k.offset = std::fmin(std::fmax(k.offset - slope / 6.0f, k.low), k.high);
}

// Distance from p to the nearer side plane, positive while n . p is below n.w for both. Dividing
// by the length allows normals that are not unit: n = (2, 0, 0), w = 12 and p.x = 4 give 2.
float marginAt(const game::TrackVolume& v, const QeVector4& p)
{
    float margin = FLT_MAX;
    for (int plane : {game::kPlanePositiveSide, game::kPlaneNegativeSide}) {
        const QeVector4& n = v.getPlane(plane);
        const float len = qeVec3Length(n);
        if (len > 0.0f)
            margin = std::fmin(margin, -(qeVec3Dot(n, p) - n.w) / len);
    }
    return margin;
}

} // namespace

std::vector<QeVector4> trackCentreKnots(const game::TrackSpace& space)
{
    std::vector<QeVector4> knots;
    for (const LaneKnot& k : laneKnots(space))
        knots.push_back(k.centre);
    return knots;
}

std::vector<QeVector4> trackRacingLineKnots(const game::TrackSpace& space)
{
    std::vector<LaneKnot> lanes = laneKnots(space);
    // With fewer than three knots the neighbours on both sides are the same knot, and the 1, -2, 1
    // weights behind relaxKnot's step no longer hold. Such lines keep their starting offsets.
    if (lanes.size() >= 3) {
        for (int sweep = 0; sweep < kRelaxSweeps; ++sweep) {
            for (size_t i = 0; i < lanes.size(); ++i)
                relaxKnot(lanes, i);
        }
    }
    std::vector<QeVector4> knots;
    for (const LaneKnot& k : lanes)
        knots.push_back(knotOf(k));
    return knots;
}

// Takes the knots without the first repeated at the end. Fewer than two knots, or a failed spline
// build, return the figures as constructed.
RacingLineFigures measureRacingLine(const game::TrackSpace& space, const std::vector<QeVector4>& knots)
{
    RacingLineFigures figures;
    if (knots.size() < 2)
        return figures;
    // Repeating the first knot brings the stretch from the last knot back to the start into the
    // measurements.
    std::vector<QeVector4> closed = knots;
    closed.push_back(knots[0]);
    game::AISpline spline(qeGetSystemPool());
    if (spline.build(closed.data(), uint32_t(closed.size())) != QE_OK)
        return figures;
    spline.computeDistances();
    figures.length = spline.getLength();
    figures.smallestMargin = FLT_MAX;
    game::SplineSample previous;
    bool first = true;
    for (float d = 0.0f; d <= figures.length; d += kMeasureStep) {
        game::SplineSample s;
        if (!spline.sampleAtDistance(d, &s))
            break;
        const game::TrackVolume* v = space.findVolumeAt(s.point, nullptr, false);
        // A sample for which no volume is found counts as -1, so a line that leaves the track
        // shows a negative smallest margin. That -1 is a marker, not a measured distance.
        figures.smallestMargin = std::fmin(figures.smallestMargin, v != nullptr ? marginAt(*v, s.point) : -1.0f);
        if (!first) {
            const float turn = std::fabs(game::qeSignedAngleXZ(previous.direction, s.direction));
            // Heading change per metre, left and right alike: a turn of 0.05 between samples half
            // a metre apart gives 0.1.
            figures.largestCurvature = std::fmax(figures.largestCurvature, turn / kMeasureStep);
        }
        previous = s;
        first = false;
    }
    return figures;
}

// The first knot is not repeated at the end; the closed attribute carries the loop, and count
// equals the number of Knot elements.
std::string writeAISplineDocument(const std::vector<QeVector4>& knots)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The computer drivers' racing lines, written by "
                      "track_builder ailines. -->\n<AI_Splines dds=\"0\">\n";
    appendFormat(&out, "  <AI_Spline name=\"%s\" count=\"%zu\" closed=\"true\">\n", kMainRacingLineName, knots.size());
    for (const QeVector4& k : knots)
        appendFormat(&out, "    <Knot x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>\n", double(k.x), double(k.y), double(k.z));
    out += "  </AI_Spline>\n</AI_Splines>\n";
    return out;
}

} // namespace qetool
