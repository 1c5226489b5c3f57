// Volume debug drawing: the faces lie on the volume's own bounding planes, design volumes add
// their two upper side faces, and the recording carries the group's colour by kind and stops
// while the group is disabled.
#include "track_data/TrackVolume.h"

#include "TrackSpaceTestTracks.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "support/QeTestPool.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

// A plane keeps its normal in x, y, z and its offset in w, so a point lies on it when the dot
// product equals w. With the plane (0, 1, 0, 2) a point at y = 2 gives 0 and one at y = 5 gives 3.
// The result is a true distance only for a normal of unit length.
float planeDistance(const QeVector4& plane, const QeVector4& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w;
}

} // namespace

TEST(TrackVolumeDebugDraw, FacesLieOnTheBoundingPlanes)
{
    auto track = buildDataTrack("oval.xml");
    const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
    ASSERT_NE(main, nullptr);
    // The first volume, one further along and the last one, so both ends of the list are covered.
    for (uint32_t i : {0u, 7u, main->getVolumeCount() - 1}) {
        const game::TrackVolume& v = *main->getVolume(i);
        QeVector4 points[game::TrackVolume::kMaxDebugPoints];
        const uint32_t n = v.getDebugQuads(points);
        // Four points for each face: six faces give 24 and the two upper side faces bring it to
        // 32. The loop below checks just the first 24, which are in the order of the plane
        // numbers.
        ASSERT_EQ(n, v.hasTopCorners() ? 32u : 24u) << i;
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_NEAR(planeDistance(v.getPlane(int(face)), points[face * 4 + k]), 0.0f, 1e-2f)
                    << "volume " << i << " face " << face << " point " << k;
    }
}

TEST(TrackVolumeDebugDraw, ArtVolumesHaveNoUpperSideFaces)
{
    game::TrackSpace art(qeGetSystemPool(), 1);
    game::TrackVolumeList list(qeGetSystemPool(), &art, game::kTrackMain, 0);
    game::ArtTrackVolume a(qeGetSystemPool(), &list), b(qeGetSystemPool(), &list);
    QeMatrix4 frame;
    qeMatrixIdentity(&frame);
    const float widths[2] = {-2.0f, 2.0f}, heights[2] = {-1.0f, 3.0f};
    a.setCrossSection(frame, widths, widths, heights);
    frame.row[3].z = 5.0f;
    b.setCrossSection(frame, widths, widths, heights);
    QeVector4 points[game::TrackVolume::kMaxDebugPoints];
    EXPECT_EQ(a.getDebugQuads(points), 0u) << "no end cross-section: nothing to draw";
    // The start section of the following volume serves as the end section of this one, so linking
    // b, 5 units along z, gives a its six faces.
    a.next = &b;
    EXPECT_EQ(a.getDebugQuads(points), 24u);
    // b is destroyed before a, so the link is cut here to keep a from pointing at a dead object.
    a.next = nullptr;
}

TEST(TrackVolumeDebugDraw, RecordsOneColouredBatchUnlessTheGroupIsDisabled)
{
    qetest::QeTestPool pool;
    // The debug draw is a single shared instance, so the test has to enable the group again and
    // shut everything down at its end.
    QeDebugDraw& dd = QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = dd.createThreadContext(0x10000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    dd.setEnabled(true);

    qetool::TestTrackOptions options;
    options.pitLane = true;
    auto track = buildTestTrack(options);
    const game::TrackVolume* main = track->space.findSpline(game::kTrackMain, 0)->getVolume(1);
    const game::TrackVolume* pit = track->space.findSpline(game::kTrackPit, 0)->getVolume(1);
    struct Case {
        const game::TrackVolume* volume;
        uint32_t colour; // red in the lowest byte, alpha 0.4
    };
    // The bytes from the lowest up are red, green, blue and alpha. 0x6600ffff is red plus green,
    // so yellow for the main track, and 0x6600ff00 is green for the pit lane; the alpha 0x66 is
    // 102 / 255 = 0.4.
    const Case cases[] = {{main, 0x6600ffffu}, {pit, 0x6600ff00u}};
    for (const Case& c : cases) {
        const QeDebugDrawState before = context->state;
        // The recording has to be closed by endFrame and then played before the batches can be
        // counted; a null target still fills the batch list.
        context->markFrameStart();
        c.volume->drawDebug();
        EXPECT_EQ(std::memcmp(&before, &context->state, sizeof(before)), 0) << "the context is left as it was";
        context->endFrame();
        dd.playInto(nullptr);
        ASSERT_EQ(dd.batchCount(), 1u);
        EXPECT_EQ(dd.batchAt(0)->state.colour, c.colour);
        EXPECT_EQ(dd.batchAt(0)->count, 8u * 6u) << "eight faces of two triangles";
    }

    ASSERT_EQ(dd.disableGroupByName("track_space.volume"), QE_OK);
    context->markFrameStart();
    main->drawDebug();
    context->endFrame();
    dd.playInto(nullptr);
    EXPECT_EQ(dd.batchCount(), 0u);
    dd.enableGroup("track_space.volume");

    // The thread context came from this instance, so it is given back before the shutdown.
    dd.destroyThreadContext(context);
    dd.shutdown();
}
