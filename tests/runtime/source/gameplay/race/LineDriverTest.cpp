// The line-following driver on the project's oval: full throttle on the straight, a kart keeping
// its lane in the middle of the road and steering back into it from either edge, braking only for a bend taken fast.
#include "ai/LineDriver.h"

#include "kart/driving/KartInput.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;

namespace {

// A kart on the volume's start frame, moved `side` m along its right axis.
void kartOn(const TrackVolume& volume, float side, float out[16])
{
    const qevo::QeMatrix4& f = volume.getStartTransform();
    for (int r = 0; r < 4; ++r) {
        out[r * 4 + 0] = f.row[r].x;
        out[r * 4 + 1] = f.row[r].y;
        out[r * 4 + 2] = f.row[r].z;
        out[r * 4 + 3] = f.row[r].w;
    }
    out[12] += f.row[0].x * side;
    out[13] += f.row[0].y * side;
    out[14] += f.row[0].z * side;
}

} // namespace

TEST(LineDriver, SteersBackToTheLineAndBrakesForBendsOnlyWhenFast)
{
    KartControls controls;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    lineDriverControls(nullptr, 0.0f, transform, 10.0f, LineDriverTuning(), &controls);
    EXPECT_EQ(controls.throttle, 1.0f) << "no volume: straight on";
    EXPECT_EQ(controls.steer, 0.0f);

    auto track = buildDataTrack("oval.xml");
    const TrackVolumeList* main = track->space.findSpline(0, 0);
    ASSERT_NE(main, nullptr);
    ASSERT_GT(main->getVolumeCount(), 10u);
    const TrackVolume& first = *main->getVolume(0);

    LineDriverTuning tuning;
    kartOn(first, 0.0f, transform);
    lineDriverControls(&first, 0.0f, transform, 5.0f, tuning, &controls);
    EXPECT_LT(std::fabs(controls.steer), 0.5f);
    EXPECT_EQ(controls.throttle, 1.0f);

    kartOn(first, 3.0f, transform); // inside the middle of the road: the kart keeps its lane
    lineDriverControls(&first, 0.0f, transform, 5.0f, tuning, &controls);
    EXPECT_LT(std::fabs(controls.steer), 0.05f);

    kartOn(first, 8.0f, transform); // near the right edge: steer left, back into the middle
    lineDriverControls(&first, 0.0f, transform, 5.0f, tuning, &controls);
    const float fromRight = controls.steer;
    kartOn(first, -8.0f, transform);
    lineDriverControls(&first, 0.0f, transform, 5.0f, tuning, &controls);
    EXPECT_LT(fromRight, controls.steer) << "the two sides steer in opposite senses";

    // Somewhere the oval turns: a look-ahead far enough to see a turned frame brakes when fast.
    LineDriverTuning far = tuning;
    far.lookAhead = 200.0f;
    bool braked = false;
    for (uint32_t i = 0; i < main->getVolumeCount() && !braked; ++i) {
        kartOn(*main->getVolume(i), 0.0f, transform);
        lineDriverControls(main->getVolume(i), 0.0f, transform, 40.0f, far, &controls);
        braked = controls.brake == 1.0f;
        if (braked) {
            EXPECT_EQ(controls.throttle, 0.0f);
            lineDriverControls(main->getVolume(i), 0.0f, transform, 5.0f, far, &controls);
            EXPECT_EQ(controls.brake, 0.0f) << "slow enough for the bend";
        }
    }
    EXPECT_TRUE(braked);
}
