// The project's own racing line of a track: one knot per main-track volume, moved across the
// road from the centre line by a lateral offset kept at least kRacingLineMargin inside the side
// planes, the offsets relaxed to lower the summed squared curvature of the closed knot chain. The
// result is written as the track's "AI_Splines" document with the main line "ai_line_0".
#pragma once
#include "base/core/maths/QeVector.h"

#include <string>
#include <vector>

namespace game {
class TrackSpace;
}

namespace qetool {

constexpr float kRacingLineMargin = 1.5f;      // m the line keeps from either side plane
constexpr float kRacingLineKnotMargin = 1.75f; // m a knot keeps, so the curve between knots keeps the margin
constexpr const char* kMainRacingLineName = "ai_line_0";

struct RacingLineFigures {
    float length = 0.0f;           // m along the Catmull-Rom spline through the knots
    float largestCurvature = 0.0f; // 1/m, ground plane, sampled every 0.5 m
    float smallestMargin = 0.0f;   // m to the nearer side plane of the containing volume; negative outside
};

// The knots of the main track's centre line (each volume's start) and of the relaxed racing line;
// empty without a main track.
std::vector<qevo::QeVector4> trackCentreKnots(const game::TrackSpace& space);
std::vector<qevo::QeVector4> trackRacingLineKnots(const game::TrackSpace& space);
// Figures of the closed spline through `knots` on `space`.
RacingLineFigures measureRacingLine(const game::TrackSpace& space, const std::vector<qevo::QeVector4>& knots);
// The "AI_Splines" document ("dds" 0) with one closed "AI_Spline" of the knots.
std::string writeAISplineDocument(const std::vector<qevo::QeVector4>& knots);

} // namespace qetool
