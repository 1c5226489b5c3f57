// The track builder's centre-line source reader over arbitrary bytes; a source that reads is
// then built into a track space and queried, so the builder meets whatever the reader lets
// through. Sources that would make thousands of volumes are only read, to keep runs quick.
#include "builder/TrackSource.h"

#include "base/core/memory/QeMemorySystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace qevo;

static float lineLength(const std::vector<qetool::TrackPoint>& points)
{
    float total = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y, points[i].z - points[i - 1].z);
    return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    qetool::TrackSource source;
    if (qetool::readTrackSource(data, uint32_t(size), &source) != QE_OK)
        return 0;
    size_t points = source.main.size();
    float length = lineLength(source.main);
    for (const qetool::TrackBranch& b : source.branches) {
        points += b.points.size();
        length += lineLength(b.points);
    }
    if (points > 200 || (source.spacing > 0.0f && length / source.spacing > 2000.0f))
        return 0;
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    if (qetool::buildTrackSpace(source, space, splines) != QE_OK)
        return 0;
    QeMatrix4 m;
    for (float d : {-10.0f, 0.0f, 123.0f, 1.0e9f}) {
        if (space.getTransformAtDistance(&m, d, nullptr))
            space.getTrackDistanceAt(m, space.findVolumeAtDistance(d, nullptr));
    }
    return 0;
}
