// The model's queries and build on hand-made and generated tracks: one table of the cases the
// search, distance and join rules must meet.
#include "TrackSpaceTestTracks.h"

#include "ai/splines/AISpline.h"
#include "base/core/memory/QePoolNew.h"
#include "track_data/TrackObject.h"
#include "ui/splines/SegmentedSpline.h"
#include "track_data/TrackPickup.h"
#include "track_data/TrackRaceTargets.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

using namespace qevo;
using game::TrackSpace;
using game::TrackVolume;
using game::TrackVolumeList;

namespace {

// Default options give the main loop without branches. The tests count on its shape: DistanceRules
// checks a length of 1000, split into 100 volumes of 10, so volume n starts at distance 10 * n.
// Changing the defaults would shift the ids and distances written into the tests below.
qetool::TestTrackOptions plainTrack()
{
    return qetool::TestTrackOptions{};
}

// Blends the start and end frames at `along`, then moves from the blended position sideways along
// row 0 and up along row 1. The default height of 1 lifts the point off the floor, so it does not
// lie on a boundary plane. Volume 42 starts at 420, so `along` 0.25 gives a point at 422.5.
QeVector4 middleOf(const TrackVolume* v, float along = 0.5f, float lateral = 0.0f, float height = 1.0f)
{
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), along);
    QeVector4 p = qeVec4Add(m.row[3], qeVec4Scale(m.row[0], lateral));
    p = qeVec4Add(p, qeVec4Scale(m.row[1], height));
    // The scaled rows are added with their w as well, so w is set to 1 afterwards to keep the
    // result a point for the plane tests.
    p.w = 1.0f;
    return p;
}

// Looks at row 3 alone, one axis at a time; two frames that are turned differently but share a
// position count as the same. The comparison is strict, so a tolerance of 0 would match nothing,
// and a NaN on either side gives false.
bool samePosition(const QeMatrix4& a, const QeMatrix4& b, float tolerance = 1e-3f)
{
    return std::fabs(a.row[3].x - b.row[3].x) < tolerance && std::fabs(a.row[3].y - b.row[3].y) < tolerance &&
           std::fabs(a.row[3].z - b.row[3].z) < tolerance;
}

} // namespace

// Four separate blocks, each with its own track, because they change planes or list order and must
// not affect one another.
TEST(TrackSpaceQueries, SearchRules)
{
    // A vip shortcut read before the main track is searched after it.
    {
        qetool::TestTrackOptions options;
        options.vipShortcut = true;
        qetool::TrackSource source = qetool::makeTestTrack(options);
        BuiltTrack t;
        // The lists are made by hand to get the vip shortcut in first. Were the main track created
        // first, finding it first would prove nothing about the ordering.
        TrackVolumeList* vip = t.space.createVolumeList(game::kTrackShortcut, 1);
        vip->splineFlags = game::kSplineVip;
        // The `false` marks an open run of points; the main track below passes `true` to have its
        // last point joined to its first.
        ASSERT_EQ(qetool::buildVolumeList(t.space, *vip, source.branches[0].points, 0.0f, false, 0), QE_OK);
        TrackVolumeList* main = t.space.createVolumeList(game::kTrackMain, 0);
        ASSERT_EQ(qetool::buildVolumeList(t.space, *main, source.main, 0.0f, true, 0), QE_OK);
        t.space.setRead();
        t.space.build();
        // The build has moved the vip list to the end although it was created before the main
        // track.
        EXPECT_EQ(t.space.getList(t.space.getListCount() - 1), vip);
        const TrackVolume* firstVip = vip->getVolume(1); // after its join volume
        // A tenth of the way in, the shortcut has hardly left the main track, so the point lies in
        // volumes of both lists.
        const QeVector4 p = middleOf(firstVip, 0.1f);
        // Makes sure the vip volume really holds the point. Without this, finding the main track
        // would be no evidence that it was preferred.
        ASSERT_NE(t.space.findVolumeInList(p, game::kTrackShortcut, 1), nullptr);
        const TrackVolume* found = t.space.findVolumeAt(p, nullptr, false);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getKind(), game::kTrackMain);
    }
    // With a hint, hint.next is tested before the hint: a hint that ignores its end face
    // contains its successor's points too.
    {
        auto t = buildTestTrack(plainTrack());
        TrackVolume* hint = t->space.getVolume(0, 0, 10);
        // Without its end face the volume reaches on past its end, so the hint and its successor
        // both contain the middle of the successor.
        hint->setIgnoredPlane(game::kPlaneEnd);
        const QeVector4 p = middleOf(hint->next);
        // States the overlap that the next check needs: had the hint not contained the point,
        // returning hint->next would say nothing about the order.
        ASSERT_TRUE(hint->contains(p));
        EXPECT_EQ(t->space.findVolumeAt(p, hint, false), hint->next);
        // Passing -1 puts all the planes back in use. The hint's own middle is outside its
        // successor, so the search falls through to the hint itself.
        hint->setIgnoredPlane(-1);
        EXPECT_EQ(t->space.findVolumeAt(middleOf(hint), hint, false), hint);
    }
    // An ignored top plane keeps points above the volume inside.
    {
        auto t = buildTestTrack(plainTrack());
        TrackVolume* v = t->space.getVolume(0, 0, 20);
        // At a height of 50 the point is above the top plane and in no volume, until that plane is
        // ignored.
        const QeVector4 above = middleOf(v, 0.5f, 0.0f, 50.0f);
        EXPECT_EQ(t->space.findVolumeAt(above, nullptr, false), nullptr);
        v->setIgnoredPlane(game::kPlaneTop);
        EXPECT_EQ(t->space.findVolumeAt(above, nullptr, false), v);
        EXPECT_EQ(t->space.volumeContains(above, v), v);
        // The test returns the volume it was given or null, and a null volume is a valid question
        // whose answer is null.
        EXPECT_EQ(t->space.volumeContains(above, nullptr), nullptr);
    }
    // A missing list has count 0, length 0 and no volumes.
    {
        auto t = buildTestTrack(plainTrack());
        // Callers may ask about a branch that the track does not have; each of these queries
        // answers with zero or null and needs no check beforehand.
        EXPECT_EQ(t->space.getVolumeCount(game::kTrackPit, 7), 0);
        EXPECT_EQ(t->space.getSplineLength(game::kTrackPit, 7), 0.0f);
        EXPECT_EQ(t->space.findSpline(game::kTrackPit, 7), nullptr);
        EXPECT_EQ(t->space.getVolume(game::kTrackPit, 7, 0), nullptr);
        EXPECT_EQ(t->space.findVolumeInList(QeVector4{0, 0, 0, 1}, game::kTrackPit, 7), nullptr);
    }
}

TEST(TrackSpaceQueries, DistanceRules)
{
    auto t = buildTestTrack(plainTrack());
    TrackSpace& s = t->space;
    // Everything below is computed from this length, so the test stops if it is off.
    ASSERT_NEAR(s.getMainLength(), 1000.0f, 0.01f);
    // The loop closes: the last volume ends at the first one's start.
    const TrackVolume* first = s.getVolume(0, 0, 0);
    const TrackVolume* last = s.getVolume(0, 0, 99);
    // The list is a ring: volume 99 leads to volume 0 and back again. Walks along next and prev
    // rely on this to pass the start line without a special case.
    EXPECT_EQ(last->next, first);
    EXPECT_EQ(first->prev, last);
    EXPECT_TRUE(samePosition(last->getEndTransform(), first->getStartTransform(), 1e-6f));
    EXPECT_NEAR(last->length, 10.0f, 1e-3f);
    // The closing volume must have usable planes too, not just the right links and end position.
    EXPECT_TRUE(last->contains(middleOf(last)));
    // Main-track ids are list positions.
    for (int32_t i = 0; i < s.getVolumeCount(0, 0); ++i)
        EXPECT_EQ(s.getVolume(0, 0, i)->id, i);

    // Wrapping: -10 samples 990, 2500 samples 500.
    struct Wrap {
        float distance;
        int32_t volume;
    };
    // Distances are taken modulo the length: -10 becomes 990, the start of volume 99, and 2500
    // becomes 500, the start of volume 50. Exactly 1000 is the start of volume 0 again, not the
    // end of volume 99. 995 lies inside volume 99.
    for (const Wrap& w : {Wrap{-10.0f, 99}, Wrap{2500.0f, 50}, Wrap{1000.0f, 0}, Wrap{995.0f, 99}}) {
        QeMatrix4 m;
        ASSERT_TRUE(s.getTransformAtDistance(&m, w.distance, nullptr)) << w.distance;
        const TrackVolume* v = s.getVolume(0, 0, w.volume);
        QeMatrix4 expected;
        // 995 is 5 into a volume of 10, hence a fraction of 0.5; the other three distances fall on
        // a volume's start.
        qeMatrixLerp(&expected, v->getStartTransform(), v->getEndTransform(), w.distance == 995.0f ? 0.5f : 0.0f);
        EXPECT_TRUE(samePosition(m, expected, 0.01f)) << w.distance;
        // The same question with volume 3 as the hint, which is not where any of the distances
        // lies. A hint may change how the volume is found but not the answer.
        ASSERT_TRUE(s.getTransformAtDistance(&m, w.distance, s.getVolume(0, 0, 3))) << w.distance;
        EXPECT_TRUE(samePosition(m, expected, 0.01f)) << w.distance;
    }
    // Distances that would never leave a subtraction loop give false at once.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        QeMatrix4 m;
        EXPECT_FALSE(s.getTransformAtDistance(&m, bad, nullptr));
        // The matrix is written even on failure, so a caller that ignores the result gets an
        // identity frame and not uninitialised numbers.
        EXPECT_EQ(m.row[0].x, 1.0f); // identity
    }
    QeMatrix4 m;
    // Finite, so it has to succeed. Neighbouring floats at 1e30 are about 7.6e22 apart, so
    // subtracting 1000 changes nothing; the wrap cannot work by repeated subtraction.
    EXPECT_TRUE(s.getTransformAtDistance(&m, 1.0e30f, nullptr));
    BuiltTrack empty;
    // Built, but with no lists, so there is no main length to wrap by; the next space has not been
    // built at all. Both must answer false.
    empty.space.setRead();
    empty.space.build();
    EXPECT_FALSE(empty.space.getTransformAtDistance(&m, 10.0f, nullptr));
    BuiltTrack unbuilt;
    EXPECT_FALSE(unbuilt.space.getTransformAtDistance(&m, 10.0f, nullptr));

    // Track distance of a point is its volume's start plus how far in it lies.
    const TrackVolume* v = s.getVolume(0, 0, 42);
    EXPECT_NEAR(s.getTrackDistanceAt(transformAt(middleOf(v, 0.25f)), nullptr), 422.5f, 0.01f);
    // A point in no volume gives 0, the same number as the start line, so callers cannot tell the
    // two apart from the distance alone.
    EXPECT_EQ(s.getTrackDistanceAt(transformAt(QeVector4{0, 500, 0, 1}), nullptr), 0.0f);
    EXPECT_NEAR(v->getFraction(transformAt(middleOf(v, 0.25f))), 0.25f, 1e-3f);
}

TEST(TrackSpaceQueries, SharedEndsInclusiveAgainstHalfOpen)
{
    // Volume 0 gets an end point turned away from volume 1's start frame, so the two answers
    // at distance 10 differ: the inclusive search keeps volume 0, the sampling takes volume 1.
    qetool::TrackSource source = qetool::makeTestTrack(plainTrack());
    BuiltTrack t;
    TrackVolumeList* main = t.space.createVolumeList(game::kTrackMain, 0);
    ASSERT_EQ(qetool::buildVolumeList(t.space, *main, source.main, 0.0f, true, 0), QE_OK);
    TrackVolume* v0 = main->getVolume(0);
    TrackVolume* v1 = main->getVolume(1);
    // Keeps volume 1's position and replaces only the third row with a vector pointing up. The
    // volumes still meet at distance 10, and row 2 now shows which volume a sampled frame came
    // from.
    QeMatrix4 turned = v1->getStartTransform();
    turned.row[2] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    // Done before build(), so the links and distances are worked out with the altered end in
    // place.
    ASSERT_EQ(v0->setEndPoint(turned, v1->widths, v1->widths, v1->heights), QE_OK);
    t.space.setRead();
    t.space.build();
    // Volume 0 starts at 0 and is 10 long, so this is 10: the end of volume 0 and the start of
    // volume 1 at once.
    const float end = v0->startDistance + v0->length;
    EXPECT_EQ(t.space.findVolumeAtDistance(end, nullptr), v0);
    // The hint is volume 99, whose next is volume 0. That one is tested first and accepts its own
    // end distance, which gives the same answer as the search without a hint.
    EXPECT_EQ(t.space.findVolumeAtDistance(end, v0->prev), v0); // the walk tests hint.next first
    QeMatrix4 m;
    ASSERT_TRUE(t.space.getTransformAtDistance(&m, end, nullptr));
    // The sampling treats a volume's end as belonging to the next one, so the frame is volume 1's.
    // Had volume 0 been used, row 2 would have y = 1.
    EXPECT_NEAR(m.row[2].y, v1->getStartTransform().row[2].y, 1e-5f);
    EXPECT_NE(m.row[2].y, 1.0f);
}

// The fraction depends on how far a point is from the start and end faces. Here the point lies on
// both faces at once, so a ratio of the two distances would be 0 / 0; the answer must be 0 and not
// NaN.
TEST(TrackSpaceQueries, DegenerateVolumesHaveNoFraction)
{
    BuiltTrack t;
    TrackVolumeList* list = t.space.createVolumeList(game::kTrackMain, 0);
    TrackVolume* v = t.space.createVolume(*list);
    QeMatrix4 end;
    qeMatrixIdentity(&end);
    end.row[3] = QeVector4{10, 0, 0, 1};
    const float w[2] = {-1, 1};
    ASSERT_EQ(v->setEndPoint(end, w, w, w), QE_OK);
    // Set after setEndPoint(), so these are the planes in force when the fraction is asked for.
    // Their normals are opposite and both pass through the origin.
    v->planes[game::kPlaneStart] = QeVector4{-1, 0, 0, 0};
    v->planes[game::kPlaneEnd] = QeVector4{1, 0, 0, 0}; // both faces on x = 0
    // A real length, so that the local distance of 0 below follows from the fraction and not from
    // multiplying by a zero length.
    v->length = 10.0f;
    EXPECT_EQ(v->getFraction(transformAt(QeVector4{0, 0, 0, 1})), 0.0f);
    EXPECT_EQ(v->getLocalDistance(transformAt(QeVector4{0, 0, 0, 1})), 0.0f);
}

// Follows branches from the main track and back: the distances and ids where they join, the extra
// volume at their front, the links in both directions, and how a distance along a branch becomes a
// distance along the track.
TEST(TrackSpaceBuild, BranchJoins)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    options.startShortcut = true;
    options.vipShortcut = true;
    auto t = buildTestTrack(options);
    TrackSpace& s = t->space;

    // The shortcut across the start line: leaves at 950, rejoins at 50, alternative start at 60.
    TrackVolumeList* cut = s.findSpline(game::kTrackShortcut, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_NEAR(cut->startDistance, 950.0f, 0.02f);
    EXPECT_NEAR(cut->endDistance, 50.0f, 0.02f);
    // Volume 95 starts at 950. The other end, 50, is the face between volumes 4 and 5, and the
    // branch is tied to volume 4.
    EXPECT_EQ(cut->startVolumeId, 95);
    EXPECT_EQ(cut->endVolumeId, 4);
    ASSERT_TRUE(cut->crossesStartLine);
    EXPECT_NEAR(cut->crossingDistance, 60.0f, 1e-3f);
    // From 950 through the start line to 50 is 100 of main track, while the shortcut itself is 120
    // long, so a unit of branch counts for about 0.83 of track.
    EXPECT_NEAR(cut->distanceRatio, 100.0f / 120.0f, 1e-3f);
    struct Mapping {
        float branchDistance;
        float trackDistance;
    };
    // The two sides of the crossing are mapped separately. Before it, 60 of branch cover the 50 up
    // to the line, so 30 gives 950 + 25 = 975. After it, the other 60 cover 0 to 50, so 70 is 10
    // past the crossing and gives about 8.33.
    for (const Mapping& m : {Mapping{30.0f, 975.0f}, Mapping{70.0f, 10.0f * 50.0f / 60.0f}, Mapping{0.0f, 950.0f}}) {
        // The leading 1 skips the join volume: distance 30 is volume 4 of the list, not volume 3.
        const TrackVolume* v = cut->getVolume(1 + uint32_t(m.branchDistance / 10.0f));
        EXPECT_NEAR(v->startDistance, m.branchDistance, 1e-3f);
        EXPECT_NEAR(v->getTrackDistance(v->getStartTransform()), m.trackDistance, 0.02f) << m.branchDistance;
    }

    // Join volumes: id -1 at the front, shaped as the volume the branch leaves from.
    for (const TrackVolumeList* list : {cut, s.findSpline(game::kTrackPit, 0), s.findSpline(game::kTrackShortcut, 1)}) {
        ASSERT_NE(list, nullptr);
        const TrackVolume* join = list->getVolume(0);
        const TrackVolume* from = s.getVolume(0, 0, list->startVolumeId);
        EXPECT_EQ(join->id, -1);
        EXPECT_EQ(join->prev, from);
        EXPECT_EQ(join->next, list->getVolume(1));
        EXPECT_EQ(list->getVolume(1)->prev, join);
        // The main volume's outgoing link goes straight to the branch's first real volume. The
        // join volume is reached only backwards, through that volume's prev, and leads on to the
        // main track from there.
        EXPECT_EQ(from->outgoingBranches[0], list->getVolume(1));
        // The join volume ends where the branch begins, at branch distance 0, so its start is
        // negative: -10 for a main volume of 10.
        EXPECT_FLOAT_EQ(join->startDistance, -from->length);
        EXPECT_TRUE(samePosition(join->getEndTransform(), from->getEndTransform(), 1e-6f));
        const TrackVolume* lastOne = list->getVolume(list->getVolumeCount() - 1);
        EXPECT_EQ(lastOne->next, s.getVolume(0, 0, list->endVolumeId));
        // The far end is linked both ways, so the main volume where the branch rejoins also knows
        // the last branch volume.
        EXPECT_EQ(lastOne->next->incomingBranches[0], lastOne);
        // The join volume maps like the main volume it copies.
        const QeMatrix4 inFrom = transformAt(middleOf(from));
        EXPECT_NEAR(join->getTrackDistance(inFrom), from->getTrackDistance(inFrom), 1e-3f);
        // The walk from a branch volume runs onto the main track.
        EXPECT_EQ(s.findVolumeAt(middleOf(s.getVolume(0, 0, (list->endVolumeId + 3) % 100)), list->getVolume(3), true),
                  s.getVolume(0, 0, (list->endVolumeId + 3) % 100));
    }
    // Pit lane: 200 to 300, branch distance maps linearly.
    const TrackVolumeList* pit = s.findSpline(game::kTrackPit, 0);
    EXPECT_NEAR(pit->startDistance, 200.0f, 0.02f);
    EXPECT_NEAR(pit->endDistance, 300.0f, 0.02f);
    EXPECT_FALSE(pit->crossesStartLine);
    const TrackVolume* mid = pit->getVolume(7);
    // Volume 7 of the list starts at branch distance 60, again because of the join volume. The
    // lane is 120 long beside 100 of track, so 60 maps to 200 + 50 = 250.
    EXPECT_NEAR(mid->getTrackDistance(mid->getStartTransform()), 200.0f + 60.0f * 100.0f / 120.0f, 0.05f);
    EXPECT_EQ(pit->firstOffMain->getKind(), game::kTrackPit);
    // The first volume off the main track has to be a real pit volume; the join volume, with its
    // id of -1, has the shape of a main one and does not count.
    EXPECT_NE(pit->firstOffMain->id, -1);
}

TEST(TrackSpaceBuild, BranchEdgeCases)
{
    qetool::TrackSource source = qetool::makeTestTrack(plainTrack());
    // Takes a main-track point and moves it along its radius from the origin. A positive `inward`
    // brings it nearer the centre and a negative one pushes it out, so -300 lands 300 outside the
    // loop. The height is left alone.
    auto point = [&](uint32_t mainIndex, float inward) {
        qetool::TrackPoint p = source.main[mainIndex];
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        p.x *= (r - inward) / r;
        p.z *= (r - inward) / r;
        p.x += 0.0f;
        return p;
    };
    // Shifts a point by `by` in the ground plane towards another main point. The two must not
    // coincide, since the direction is divided by their distance.
    auto nudge = [&](qetool::TrackPoint p, uint32_t towards, float by) {
        const qetool::TrackPoint& q = source.main[towards];
        const float dx = q.x - p.x, dz = q.z - p.z, len = std::sqrt(dx * dx + dz * dz);
        p.x += dx / len * by;
        p.z += dz / len * by;
        return p;
    };
    qetool::TrackBranch one; // one volume cutting inside the loop from volume 10 to volume 30
    one.kind = game::kTrackPit;
    // Two points make a single volume. Each end is nudged 0.5 past a main point, so it lies inside
    // volume 10 or 30 and not on a face shared by two volumes.
    one.points = {nudge(point(10, 0.0f), 11, 0.5f), nudge(point(30, 0.0f), 31, 0.5f)};
    qetool::TrackBranch loose; // starts far outside the loop
    loose.kind = game::kTrackShortcut;
    loose.index = 3;
    // Only the start is off the track. The end does reach volume 52, so the check on that volume's
    // incoming links shows that a branch with one bad end is not linked at the good one either.
    loose.points = {point(50, -300.0f), nudge(point(52, 0.0f), 53, 0.5f)};
    qetool::TrackBranch zero; // no length: one volume whose end point is its start
    zero.kind = game::kTrackShortcut;
    zero.index = 4;
    // Both points are identical, so the branch length is 0 and any division by it has to be
    // guarded.
    zero.points = {nudge(point(60, 0.0f), 61, 0.5f), nudge(point(60, 0.0f), 61, 0.5f)};
    source.branches = {one, loose, zero};
    auto t = buildTrack(source);
    TrackSpace& s = t->space;

    const TrackVolumeList* a = s.findSpline(game::kTrackPit, 0);
    ASSERT_EQ(a->getVolumeCount(), 2u); // join + one
    // With one volume running from main track to main track, there is none in between to name, so
    // the two markers hold the main volumes at its ends.
    EXPECT_EQ(a->firstOffMain, s.getVolume(0, 0, 10));
    EXPECT_EQ(a->lastOffMain, s.getVolume(0, 0, 30));

    const TrackVolumeList* b = s.findSpline(game::kTrackShortcut, 3);
    ASSERT_EQ(b->getVolumeCount(), 1u); // skipped: no join volume, no links
    EXPECT_EQ(b->getVolume(0)->prev, nullptr);
    EXPECT_EQ(b->getVolume(0)->next, nullptr);
    EXPECT_EQ(s.getVolume(0, 0, 52)->incomingBranches.size(), 0u);

    const TrackVolumeList* c = s.findSpline(game::kTrackShortcut, 4);
    // A branch without length gets a ratio of 0 and not an infinite one, which keeps the mapped
    // track distance below finite.
    EXPECT_EQ(c->distanceRatio, 0.0f);
    EXPECT_TRUE(std::isfinite(c->getVolume(1)->getTrackDistance(c->getVolume(1)->getStartTransform())));
}

TEST(TrackSpaceBuild, TrackObjectsAndSegments)
{
    qetool::TrackSource source = qetool::makeTestTrack(plainTrack());
    BuiltTrack t;
    TrackVolumeList* main = t.space.createVolumeList(game::kTrackMain, 0);
    ASSERT_EQ(qetool::buildVolumeList(t.space, *main, source.main, 0.0f, true, 0), QE_OK);
    // The knot spline is made from the same points as the volumes, so distances along the two
    // agree closely enough for the projection check further down.
    ASSERT_EQ(qetool::buildKnotSpline(t.splines, 0, 0, source.main, true, 0), QE_OK);
    // An object on the shared face of volumes 3 and 4 (a box of half-length 1).
    game::TrackObjectGroup* group = t.space.createObjectGroup();
    game::TrackObject object;
    // The start of volume 4 is also the end of volume 3, so the object straddles the face and must
    // be listed in both.
    object.frame = main->getVolume(4)->getStartTransform();
    object.dimensions = QeVector4{0.2f, 0.2f, 0.2f, 0.0f};
    object.type = game::kTrackObjectJump;
    ASSERT_EQ(group->objects.pushBack(object), QE_OK);
    // Given before build(), because the build is what ties the lists to their knot splines; the
    // last part of this test leaves it out and finds nothing to project on.
    t.space.setSplineSet(&t.splines);
    t.space.setRead();
    t.space.build();
    // The volumes hold the address of the copy inside the group, not of the local `object`, so the
    // search has to use this one.
    const game::TrackObject* placed = &group->objects[0];
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const bool expected = i == 3 || i == 4;
        // find() gives an index, negative when the object is absent. Going through all the volumes
        // also catches an object listed in too many.
        EXPECT_EQ(main->getVolume(i)->trackObjects.find(placed) >= 0, expected) << i;
    }
    // Every volume has the knot-spline segments through it; projection lands on the centre line.
    EXPECT_EQ(main->trackSpline, t.splines.trackSplines[0]);
    const TrackVolume* v = main->getVolume(20);
    const ui::SplineSegment* segments[8];
    EXPECT_GE(t.space.getSegmentsOfVolume(v, segments, 8), 1u);
    QeMatrix4 projected;
    float fraction = -1.0f;
    ASSERT_TRUE(t.space.projectOntoSpline(v, middleOf(v, 0.5f, 4.0f), &projected, &fraction));
    // The middle of volume 20 is at 205 of 1000, hence 0.205. The 4 units sideways must not change
    // it, as the projection drops them.
    EXPECT_NEAR(fraction, 0.205f, 0.01f);
    EXPECT_NEAR(projected.row[2].y, 0.0f, 1e-3f);
    // A list without a knot spline has no segments to project on.
    BuiltTrack bare;
    TrackVolumeList* list = bare.space.createVolumeList(game::kTrackMain, 0);
    ASSERT_EQ(qetool::buildVolumeList(bare.space, *list, source.main, 0.0f, true, 0), QE_OK);
    bare.space.setRead();
    bare.space.build();
    EXPECT_FALSE(bare.space.projectOntoSpline(list->getVolume(20), middleOf(list->getVolume(20)), &projected, &fraction));
    // The earlier call left about 0.205 here, so 0 shows that a failed projection resets its
    // output.
    EXPECT_EQ(fraction, 0.0f);
}

// A trophy and a points gate list themselves in the volume they lie in and move with a new
// place; a hat joins the hat list once; each leaves only the space it is still listed in.
TEST(TrackSpaceBuild, TargetsJoinAndLeaveTheirLists)
{
    auto t = buildTestTrack(qetool::TestTrackOptions{});
    struct Trophy final : game::TrackTrophy {
        int32_t getTrophyState() const override { return kOnTrackState; }
    } trophy;
    struct Gate final : game::TrackPointsGate {
        int32_t getPointValue(const game::Kart&) const override { return 1; }
    } gate;
    struct Hat final : game::TrackHat {
    } hat;
    const TrackVolume* a = t->space.getVolume(0, 0, 10);
    const TrackVolume* b = t->space.getVolume(0, 0, 30);
    // The last argument is the space that is current at the time of the call. It matters when the
    // target is already listed, or when it leaves, as the end of this test shows.
    trophy.joinTrackSpace(&t->space, middleOf(a), &t->space);
    gate.joinTrackSpace(&t->space, middleOf(a), &t->space);
    ASSERT_EQ(a->getTrophyCount(), 1u);
    EXPECT_EQ(a->getTrophy(0), &trophy);
    ASSERT_EQ(a->getPointsGateCount(), 1u);
    EXPECT_EQ(a->getPointsGate(0), &gate);
    EXPECT_EQ(trophy.getListedSpace(), &t->space);
    // A dropped trophy that lands elsewhere is listed there alone.
    trophy.joinTrackSpace(&t->space, middleOf(b), &t->space);
    EXPECT_EQ(a->getTrophyCount(), 0u);
    ASSERT_EQ(b->getTrophyCount(), 1u);
    EXPECT_FLOAT_EQ(trophy.getListedPosition().z, middleOf(b).z);
    hat.joinTrackSpace(&t->space, middleOf(b), &t->space);
    hat.joinTrackSpace(&t->space, middleOf(a), &t->space);
    // The hat list belongs to the space and not to a volume, so joining at a second position must
    // not add a second entry.
    ASSERT_EQ(t->space.getHatCount(), 1u);
    EXPECT_EQ(t->space.getHat(0), &hat);
    trophy.leaveTrackSpace(&t->space);
    gate.leaveTrackSpace(&t->space);
    hat.leaveTrackSpace(&t->space);
    EXPECT_EQ(b->getTrophyCount(), 0u);
    EXPECT_EQ(a->getPointsGateCount(), 0u);
    EXPECT_EQ(t->space.getHatCount(), 0u);
    EXPECT_EQ(hat.getListedSpace(), nullptr);
    // A space gone since is not touched: leaving with another current space only forgets it.
    gate.joinTrackSpace(&t->space, middleOf(a), &t->space);
    gate.leaveTrackSpace(nullptr);
    // With null as the current space, leaving does not touch the volume, so the entry is still
    // there although the gate has forgotten its space.
    EXPECT_EQ(a->getPointsGateCount(), 1u);
    EXPECT_EQ(gate.getListedSpace(), nullptr);
    // Takes out the entry that the call above left behind. The gate is destroyed before the track,
    // and the volume would otherwise keep a pointer to it.
    t->space.unregisterPointsGate(&gate, middleOf(a));
}

TEST(TrackSpaceBuild, RegistrationAndClear)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    auto t = buildTestTrack(options);
    struct Listed final : game::TrackPickup {
        uint32_t getPickupType() const override { return kPowerup; }
        bool isPickupAvailable() const override { return true; }
    } pickup;
    const TrackVolume* v = t->space.getVolume(0, 0, 25);
    // The pickup is filed under the volume that contains the position. Removing it needs a
    // position in that same volume, which is why the identical point is passed again.
    t->space.registerPickup(&pickup, middleOf(v));
    EXPECT_EQ(v->raceItems[game::kRaceItemPickup].size(), 1u);
    ASSERT_EQ(v->getPickupCount(), 1u);
    EXPECT_EQ(v->getPickup(0), &pickup);
    t->space.unregisterPickup(&pickup, middleOf(v));
    EXPECT_EQ(v->raceItems[game::kRaceItemPickup].size(), 0u);
    {
        // unregisterPickup() reports through the error code and not through a return value, so the
        // scope is opened just before the call to catch what it raises.
        QeErrnoScope scope;
        t->space.unregisterPickup(&pickup, middleOf(v));
        EXPECT_EQ(scope.code, QE_ENOENT);
    }
    EXPECT_EQ(t->space.registerRaceObject(&pickup), QE_OK);
    EXPECT_EQ(t->space.unregisterRaceObject(&pickup), QE_OK);
    // Removing the object a second time is reported as QE_ENOENT and is not quietly accepted.
    EXPECT_EQ(t->space.unregisterRaceObject(&pickup), QE_ENOENT);
    // The build is cleared ahead of the lists it refers to. Once the lists are gone, `v` must not
    // be used any more.
    t->space.clearBuild();
    t->space.clear();
    EXPECT_FALSE(t->space.isBuilt());
    EXPECT_FALSE(t->space.isRead());
    EXPECT_EQ(t->space.getListCount(), 0u);
}

TEST(TrackSpaceBuild, ArtLayerVolumesAnswerFromTheirBase)
{
    qetool::TrackSource source = qetool::makeTestTrack(plainTrack());
    // The 1 makes this an art layer, where the other tests in this file use the base kind of
    // space.
    TrackSpace art(qeGetSystemPool(), 1);
    TrackVolumeList* main = art.createVolumeList(game::kTrackMain, 0);
    ASSERT_EQ(qetool::buildVolumeList(art, *main, source.main, 0.0f, true, 0), QE_OK);
    art.setRead();
    art.build();
    TrackVolume* v = main->getVolume(5);
    // Both setters are called, yet the getters below must not reflect them: the flag reads false,
    // and the top width is the plain width and not 99.
    v->setFlag(game::kVolumeNoReset, true);
    v->setTopWidth(1, 99.0f);
    EXPECT_FALSE(v->isNoReset());
    EXPECT_EQ(v->getTopWidth(1), v->getWidth(1));
    // Addresses are compared, so the side planes have to be the stored planes 5 and 4 themselves
    // and not copies with equal values.
    EXPECT_EQ(&v->getSidePlane(1), &v->getPlane(5));
    EXPECT_EQ(&v->getSidePlane(0), &v->getPlane(4));
    EXPECT_TRUE(v->contains(middleOf(v)));
}

TEST(TrackSplineRefs, EvaluateEitherCurve)
{
    // A level AI spline along +x gives forward (1,0,0), up (0,-1,0), right (0,0,1): its up points down.
    ui::SegmentedSpline knots(qeGetSystemPool());
    // Three knots on a straight line, 100 long in all, with up along +y. Straightness makes the
    // expected numbers exact: a quarter of the way is x = 25.
    for (float x : {0.0f, 50.0f, 100.0f})
        ASSERT_EQ(knots.addControlPoint(QeVector4{x, 0, 0, 1}, QeVector4{0, 1, 0, 0}), QE_OK);
    game::AISpline ai(qeGetSystemPool(), knots, "main", game::AISpline::kMain, nullptr, nullptr);
    // The last two arguments are the knot spline and the AI spline. One of them is given here, the
    // other in knotRef below, and neither in the last case.
    game::TrackSplineRef aiRef(qeGetSystemPool(), 0, 0, nullptr, &ai);
    QeMatrix4 m;
    ASSERT_TRUE(aiRef.evaluate(0.25f, &m));
    // Rows are right, up, forward and position. The up row is (0, -1, 0) although the knots were
    // given +y, and callers have to allow for that on an AI curve.
    const float expected[4][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {25, 0, 0}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(m.row[r].x, expected[r][0], 1e-5f) << r;
        EXPECT_NEAR(m.row[r].y, expected[r][1], 1e-5f) << r;
        EXPECT_NEAR(m.row[r].z, expected[r][2], 1e-5f) << r;
        // This holds for the position row as well, so that row cannot be used as a point with w =
        // 1 without setting it.
        EXPECT_EQ(m.row[r].w, 0.0f) << r;
    }
    // An AI curve does not measure positions: the frame is 25 along it, and the answer is still 0.
    EXPECT_EQ(aiRef.getDistanceAt(m), 0.0f);
    ASSERT_TRUE(aiRef.evaluateAtDistance(150.0f, &m)); // clamped to the end
    EXPECT_NEAR(m.row[3].x, 100.0f, 1e-4f);

    // The knot spline's frame keeps its up vector up.
    ASSERT_EQ(knots.build(), QE_OK);
    ui::SegmentedSpline* owned = qevo::qeNewFromPool<ui::SegmentedSpline>(&qeGetSystemPool(), qeGetSystemPool());
    for (float x : {0.0f, 50.0f, 100.0f})
        ASSERT_EQ(owned->addControlPoint(QeVector4{x, 0, 0, 1}, QeVector4{0, 1, 0, 0}), QE_OK);
    // The knot spline has to be built before it is evaluated. Its points are the same as those of
    // the AI curve, so the two frames can be compared.
    ASSERT_EQ(owned->build(), QE_OK);
    game::TrackSplineRef knotRef(qeGetSystemPool(), 0, 0, owned, nullptr);
    ASSERT_TRUE(knotRef.evaluateAtDistance(knotRef.getLength() * 0.5f, &m));
    EXPECT_NEAR(m.row[1].y, 1.0f, 1e-4f);
    // Despite the method's name the result is a fraction of the curve: x = 50 on a length of 100
    // gives 0.5. The height of 3 above the curve has no effect.
    EXPECT_NEAR(knotRef.getDistanceAt(transformAt(QeVector4{50, 3, 0, 1})), 0.5f, 0.01f);

    // A reference with no curve at all is allowed; it reports a length of 0 and refuses to
    // evaluate.
    game::TrackSplineRef none(qeGetSystemPool(), 0, 0, nullptr, nullptr);
    EXPECT_FALSE(none.evaluate(0.5f, &m));
    EXPECT_EQ(none.getLength(), 0.0f);
}
