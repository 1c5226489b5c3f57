// Track spaces built from generated or data sources for the track-space tests.
#pragma once
#include "base/core/memory/QeMemorySystem.h"
#include "builder/TrackSource.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// Builds compiled tracks in memory for the tests from a generated source or from a file under
// data/tracks. Both ways end in buildTrack, which fills one heap-held space and spline set.
// Failures are reported with EXPECT, since these functions return a value and gtest's ASSERT needs
// a void function, so the caller gets a non-null track even then.
struct BuiltTrack {
    BuiltTrack() : space(qevo::qeGetSystemPool(), 0), splines(qevo::qeGetSystemPool()) {}
    game::TrackSpace space;
    game::TrackSplineSet splines;
};

inline std::unique_ptr<BuiltTrack> buildTrack(const qetool::TrackSource& source)
{
    auto track = std::make_unique<BuiltTrack>();
    EXPECT_EQ(qetool::buildTrackSpace(source, track->space, track->splines), qevo::QE_OK);
    return track;
}

inline std::unique_ptr<BuiltTrack> buildTestTrack(const qetool::TestTrackOptions& options)
{
    return buildTrack(qetool::makeTestTrack(options));
}

inline std::unique_ptr<BuiltTrack> buildDataTrack(const char* name)
{
    qetool::TrackSource source;
    const std::string path = qetest::sourceDir() + "/data/tracks/" + name;
    EXPECT_EQ(qetool::readTrackSourceFile(path.c_str(), &source), qevo::QE_OK) << path;
    return buildTrack(source);
}

// Row 3 holds the position and w is forced to 1, whatever p.w holds; the axes stay those of the
// identity.
inline qevo::QeMatrix4 transformAt(const qevo::QeVector4& p)
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    m.row[3] = qevo::QeVector4{p.x, p.y, p.z, 1.0f};
    return m;
}
