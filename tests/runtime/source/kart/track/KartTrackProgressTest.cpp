// Track progress on the project's oval and the generated branch track: laps by visited knots,
// wrong way, routes and shortcuts, race positions, the smoothed race distance and respawn
// placement. Karts are moved by hand (no physics world): the progress reads the kart transform.
#include "kart/track/KartTrackProgress.h"

#include "base/core/memory/QePoolNew.h"
#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"
#include "osd/kart/RacingLineMessage.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using namespace game;
using namespace qevo;
using karttest::KartRace;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The transform in volume v at `along` (0 start, 1 end), `lateral` to its right, 1 above; facing
// along the track, or against it.
QeMatrix4 inVolume(const TrackVolume* v, float along = 0.5f, float lateral = 0.0f, bool backwards = false)
{
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), along);
    QeVector4 p = qeVec4Add(m.row[3], qeVec4Scale(m.row[0], lateral));
    p = qeVec4Add(p, qeVec4Scale(m.row[1], 1.0f));
    p.w = 1.0f;
    m.row[3] = p;
    if (backwards) {
        m.row[0] = qeVec4Scale(m.row[0], -1.0f);
        m.row[2] = qeVec4Scale(m.row[2], -1.0f);
    }
    return m;
}

// At `along` in v, `lateral` out along the frame's unit right axis (the respawn's own measure),
// on the floor.
QeMatrix4 atTheSide(const TrackVolume* v, float along, float lateral)
{
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), along);
    const QeVector4 right = qeVec4Scale(m.row[0], 1.0f / qeVec3Length(m.row[0]));
    m.row[3] = qeVec4Add(m.row[3], qeVec4Scale(right, lateral));
    m.row[3].w = 1.0f;
    return m;
}

class KartProgress : public karttest::KartTuningSet {
protected:
    void start(const char* trackFile, uint32_t karts = 1, const std::map<std::string, std::string>& values = {})
    {
        load({}, values);
        kartTuningValues().refreshTrackProgress();
        track = buildDataTrack(trackFile);
        setUpKarts(karts);
    }
    void startGenerated(const qetool::TestTrackOptions& options, uint32_t karts = 1)
    {
        load();
        kartTuningValues().refreshTrackProgress();
        track = buildTestTrack(options);
        setUpKarts(karts);
    }
    void setUpKarts(uint32_t karts)
    {
        race = std::make_unique<KartRace>();
        race->services.trackSpace = &track->space;
        for (uint32_t i = 0; i < karts; ++i)
            race->join();
    }
    Kart& kart(uint32_t i = 0) { return *race->module.getKart(i); }
    const TrackVolume* mainVolume(int32_t i) const { return track->space.getVolume(kTrackMain, 0, i); }
    int32_t knots() const { return track->space.getVolumeCount(kTrackMain, 0); }
    // Puts the kart in main volume i and runs its progress for one frame.
    void driveTo(Kart& k, int32_t i, float along = 0.5f, bool backwards = false)
    {
        k.kartTransform = inVolume(mainVolume(((i % knots()) + knots()) % knots()), along, 0.0f, backwards);
        k.trackProgress.update(kFrame);
    }
    int countSent(const char* name) const { return race->services.countSent(name); }

    std::unique_ptr<BuiltTrack> track;
    std::unique_ptr<KartRace> race;
};

} // namespace

TEST(KartCyclicRange, OutsideTheHalfOpenRange)
{
    struct Case {
        int32_t a, b, c;
        bool outside;
    };
    const Case cases[] = {{2, 3, 5, false}, {10, 2, 5, false}, {2, 6, 5, true}, {2, 5, 5, true}, {10, 7, 5, true},
                          {2, 2, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isOutsideCyclicRange(c.a, c.b, c.c), c.outside) << c.a << " " << c.b << " " << c.c;
}

TEST_F(KartProgress, ALapCountsOnceDrivenRoundAndNotWhenBackedOverTheLine)
{
    start("oval.xml");
    Kart& k = kart();
    const int32_t n = knots();
    ASSERT_GT(n, 20);
    // From the grid behind the line round twice.
    for (int32_t i = n - 3; i <= 2 * n + 2; ++i)
        driveTo(k, i);
    EXPECT_EQ(k.trackProgress.lapCount, 2u);
    EXPECT_EQ(countSent("RACE_EVENT_LAP_COUNT_CHANGED"), 2);
    const float length = track->space.getMainLength();
    EXPECT_NEAR(k.trackProgress.totalDistance, 2.0f * length + k.trackProgress.lapDistance, 1e-3f);
    // Back over the line and forward again: the lap is given back and restored, not gained.
    for (int32_t i = 2; i >= -3; --i)
        driveTo(k, i);
    EXPECT_EQ(k.trackProgress.lapCount, 1u);
    EXPECT_EQ(k.trackProgress.lapReversed, 1);
    for (int32_t i = -3; i <= 3; ++i)
        driveTo(k, i);
    EXPECT_EQ(k.trackProgress.lapCount, 2u);
    EXPECT_EQ(k.trackProgress.lapReversed, 0);
    EXPECT_EQ(countSent("RACE_EVENT_LAP_COUNT_CHANGED"), 2) << "no new lap";
}

TEST_F(KartProgress, CrossingTheLineNeedsMoreThanHalfTheKnotsVisited)
{
    struct Case {
        const char* name;
        int32_t visitedExtra; // visited knots beyond half the count
        bool ignoreTest;
        uint32_t laps;
    };
    const Case cases[] = {{"half", 0, false, 0}, {"one more than half", 1, false, 1}, {"few, test ignored", -10, true, 1}};
    for (const Case& c : cases) {
        start("oval.xml", 1, {{"kart.progress.ignoreLapPercentTest", c.ignoreTest ? "true" : "false"}});
        Kart& k = kart();
        const int32_t n = knots();
        driveTo(k, n - 1);
        KartTrackProgress& tp = k.trackProgress;
        std::memset(tp.visited, 0, sizeof(tp.visited));
        const int32_t visited = n / 2 + c.visitedExtra;
        for (int32_t i = 0; i < visited; ++i)
            tp.visited[n - 1 - i] = 1;
        driveTo(k, 0);
        EXPECT_EQ(tp.lapCount, c.laps) << c.name;
        TearDown();
        SetUp();
    }
}

TEST_F(KartProgress, WrongWayIsJudgedEveryHalfSecondAndNeedsSpeed)
{
    struct Case {
        const char* name;
        float speed;
        bool wrongWay;
    };
    const Case cases[] = {{"driving back", -8.0f, true}, {"crawling back", -0.5f, false}};
    for (const Case& c : cases) {
        start("oval.xml");
        Kart& k = kart();
        driveTo(k, 40);
        k.trackProgress.update(0.5f); // the first judgement takes the sample here
        k.physics.linearVelocity = qeVec4Scale(k.kartTransform.row[2], c.speed);
        // A backward step inside the half second is not judged yet.
        k.kartTransform = inVolume(mainVolume(40), 0.1f);
        k.trackProgress.update(0.3f);
        k.physics.linearVelocity = qeVec4Scale(k.kartTransform.row[2], c.speed);
        EXPECT_EQ(k.trackProgress.wrongWay, 0) << c.name;
        k.kartTransform = inVolume(mainVolume(39), 0.5f);
        k.physics.linearVelocity = qeVec4Scale(k.kartTransform.row[2], c.speed);
        k.trackProgress.update(0.3f);
        EXPECT_EQ(k.trackProgress.wrongWay, c.wrongWay ? 1 : 0) << c.name;
        EXPECT_EQ(countSent("WRONGWAY"), c.wrongWay ? 1 : 0) << c.name;
        if (c.wrongWay) {
            // Forward again clears it at the next judgement.
            driveTo(k, 41);
            k.trackProgress.update(0.5f);
            EXPECT_EQ(k.trackProgress.wrongWay, 0);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(KartProgress, FacingBackwardsFollowsTheTrackDirection)
{
    start("oval.xml");
    Kart& k = kart();
    driveTo(k, 10, 0.5f, true);
    EXPECT_EQ(k.trackProgress.facingBackwards, 1);
    driveTo(k, 10, 0.6f, false);
    EXPECT_EQ(k.trackProgress.facingBackwards, 0);
}

TEST_F(KartProgress, EnteringThePitLaneSwitchesRoute)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    startGenerated(options);
    Kart& k = kart();
    const TrackVolumeList* pit = track->space.findSpline(kTrackPit, 0);
    ASSERT_NE(pit, nullptr);
    const TrackVolume* inside = pit->lastOffMain;
    driveTo(k, pit->startVolumeId - 2);
    driveTo(k, pit->startVolumeId - 1);
    EXPECT_EQ(countSent("KARTSWITCHEDROUTE"), 0);
    k.kartTransform = inVolume(inside);
    k.trackProgress.update(kFrame);
    ASSERT_EQ(countSent("KARTSWITCHEDROUTE"), 1);
    const std::vector<uint8_t>& bytes = race->services.payloads.back();
    KartSwitchedRouteMessage m;
    ASSERT_EQ(bytes.size(), sizeof(m));
    std::memcpy(&m, bytes.data(), sizeof(m));
    EXPECT_EQ(m.left.routeId, uint32_t(kTrackMain));
    EXPECT_EQ(m.entered.routeId, uint32_t(kTrackPit));
    EXPECT_EQ(k.trackProgress.volumeKindA, kTrackPit);
    EXPECT_GE(k.trackProgress.getKnot(), 0) << "the knot follows the main track";
}

TEST_F(KartProgress, TheShortcutAcrossTheLineSendsItsChainAtItsLastVolume)
{
    qetool::TestTrackOptions options;
    options.startShortcut = true;
    startGenerated(options);
    Kart& k = kart();
    const TrackVolumeList* shortcut = track->space.findSpline(kTrackShortcut, 0);
    ASSERT_NE(shortcut, nullptr);
    driveTo(k, shortcut->startVolumeId);
    bool inside = false;
    for (uint32_t i = 0; i < shortcut->getVolumeCount(); ++i) {
        const TrackVolume* v = shortcut->getVolume(i);
        inside = inside || v == shortcut->firstOffMain;
        if (!inside)
            continue;
        k.kartTransform = inVolume(v);
        k.trackProgress.update(kFrame);
        EXPECT_EQ(countSent("KARTSHORTCUTCHAIN"), v == shortcut->lastOffMain ? 1 : 0) << i;
        if (v == shortcut->lastOffMain)
            break;
    }
    EXPECT_EQ(countSent("KARTSHORTCUTCHAIN"), 1);
    EXPECT_EQ(k.trackProgress.shortcutVolume, nullptr);
}

TEST_F(KartProgress, PositionsOrderByDistanceAndTiesGoToTheHigherIndex)
{
    start("oval.xml", 3);
    struct Case {
        float distances[3];
        uint32_t positions[3];
        int changes; // "TRACKPOSITIONCHANGED" sent by this pass
    };
    // Positions start at the kart indexes.
    const Case cases[] = {
        {{10.0f, 20.0f, 30.0f}, {2, 1, 0}, 2},
        {{10.0f, 20.0f, 30.0f}, {2, 1, 0}, 0},
        {{25.0f, 25.0f, 5.0f}, {1, 0, 2}, 3},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 3; ++i)
            kart(i).positionTracker.raceDistance = c.distances[i];
        for (uint32_t i = 0; i < 3; ++i)
            kart(i).positionTracker.space = &track->space;
        race->services.sent.clear();
        race->module.updatePositions();
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(kart(i).positionTracker.position, c.positions[i]) << i;
        EXPECT_EQ(countSent("TRACKPOSITIONCHANGED"), c.changes);
    }
}

TEST_F(KartProgress, ALappedKartIsReportedOnce)
{
    start("oval.xml", 2);
    const float length = track->space.getMainLength();
    for (uint32_t i = 0; i < 2; ++i)
        kart(i).positionTracker.space = &track->space;
    kart(0).positionTracker.raceDistance = length + 50.0f;
    kart(1).positionTracker.raceDistance = 5.0f;
    race->module.updatePositions();
    race->module.updatePositions();
    EXPECT_EQ(countSent("OPPONENTLAPPED"), 1);
    EXPECT_EQ(kart(0).positionTracker.lapped[1], 1u);
}

TEST_F(KartProgress, TheRaceDistanceTakesNoJumpOfAHundred)
{
    start("oval.xml");
    Kart& k = kart();
    driveTo(k, 10);
    k.positionTracker.updateDistance(); // the first sample seeds the base
    const float seeded = k.positionTracker.raceDistance;
    EXPECT_NEAR(seeded, k.trackProgress.totalDistance, 1e-3f);
    struct Case {
        float step;
        bool taken;
    };
    const Case cases[] = {{20.0f, true}, {-30.0f, true}, {99.0f, true}, {100.0f, false}, {-150.0f, false}};
    for (const Case& c : cases) {
        const float before = k.positionTracker.raceDistance;
        k.trackProgress.lapDistance = before + c.step;
        k.positionTracker.updateDistance();
        EXPECT_NEAR(k.positionTracker.raceDistance, c.taken ? before + c.step : before, 1e-3f) << c.step;
    }
}

TEST_F(KartProgress, TheRaceDistanceRunsOnAcrossTheLine)
{
    start("oval.xml");
    Kart& k = kart();
    const float length = track->space.getMainLength();
    const int32_t n = knots();
    driveTo(k, n - 2);
    k.positionTracker.updateDistance();
    for (int32_t i = n - 1; i <= n + 2; ++i) {
        driveTo(k, i);
        k.positionTracker.updateDistance();
    }
    EXPECT_NEAR(k.positionTracker.raceDistance, length + k.trackProgress.lapDistance, 1.0f);
}

TEST_F(KartProgress, ProgressOlderThanTheLastSampleIsIgnored)
{
    start("oval.xml");
    KartPositionTracker& t = kart().positionTracker;
    t.applyProgress(5.0f, 2, 0, 100.0f, 7);
    t.applyProgress(4.0f, 1, 0, 50.0f, 3);
    EXPECT_EQ(t.lap, 2u);
    EXPECT_EQ(t.knot, 7u);
    t.applyProgress(5.0f, 3, 1, 10.0f, 1);
    EXPECT_EQ(t.lap, 3u);
}

TEST_F(KartProgress, APositionListOfOtherThanTwelveEntriesChangesNothing)
{
    start("oval.xml", 2);
    KartPositionEntry entries[12] = {};
    entries[0].position = 1;
    entries[1].position = 0;
    kartApplyPositionList(race->module, 1.0f, entries, 11);
    EXPECT_EQ(kart(0).positionTracker.position, 0u);
    EXPECT_EQ(countSent("TRACKPOSITIONCHANGED"), 0);
    kartApplyPositionList(race->module, 1.0f, entries, 12);
    EXPECT_EQ(kart(0).positionTracker.position, 1u);
    EXPECT_EQ(kart(1).positionTracker.position, 0u);
    EXPECT_EQ(countSent("TRACKPOSITIONCHANGED"), 2);
}

TEST_F(KartProgress, PairMessagesNeedBothKarts)
{
    start("oval.xml", 2);
    kartApplyPair(race->module, kKartMessageOvertake, 0, 1);
    kartApplyPair(race->module, kKartMessageLapped, 1, 0);
    kartApplyPair(race->module, kKartMessageLapped, 1, 12);
    kartApplyPair(race->module, kKartMessageLapped, 5, 0);
    EXPECT_EQ(countSent("OVERTAKEOPPONENT"), 1);
    EXPECT_EQ(countSent("OPPONENTLAPPED"), 1);
}

TEST_F(KartProgress, ALocalKartSendsItsProgressToItsTracker)
{
    start("oval.xml");
    Kart& k = kart();
    k.locallyDriven = true;
    driveTo(k, 12);
    EXPECT_EQ(k.positionTracker.knot, 12u);
    EXPECT_NEAR(k.positionTracker.lapDistance, k.trackProgress.lapDistance, 1e-4f);
}

// --- Respawn placement ---

TEST_F(KartProgress, AKartOffTheRoadIsFadedPlacedAndProtected)
{
    start("oval.xml");
    Kart& k = kart();
    k.locallyDriven = true;
    driveTo(k, 20, 0.25f);
    // Off the road to the right, beside volume 20.
    k.kartTransform = inVolume(mainVolume(20), 0.25f, 40.0f);
    k.trackProgress.update(kFrame);
    KartTrackProgress& tp = k.trackProgress;
    ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kWaiting));
    EXPECT_FLOAT_EQ(tp.respawnCountdown, 2.0f); // "kart.progress.resetGhostedTime"
    // The blend of the volume's frames by the kart's place along it, raised 0.5 and pulled in 1.5
    // from the side it left by.
    const TrackVolume* v = mainVolume(20);
    QeMatrix4 expected;
    qeMatrixLerp(&expected, v->getStartTransform(), v->getEndTransform(), 0.25f);
    const float high = v->getWidth(1) + (v->getEndWidth(1) - v->getWidth(1)) * 0.25f;
    const QeVector4 want = qeVec4Add(qeVec4Add(expected.row[3], qeVec4Scale(expected.row[1], 0.5f)),
                                     qeVec4Scale(expected.row[0], high - 1.5f));
    EXPECT_NEAR(tp.respawnTransform.row[3].x, want.x, 0.05f);
    EXPECT_NEAR(tp.respawnTransform.row[3].y, want.y, 0.05f);
    EXPECT_NEAR(tp.respawnTransform.row[3].z, want.z, 0.05f);
    k.trackProgress.update(2.0f);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kFadingOut));
    k.trackProgress.update(0.4f);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kPlacing));
    k.trackProgress.update(kFrame);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kInvincible));
    EXPECT_NEAR(k.kartTransform.row[3].x, want.x, 0.05f) << "placed (no ground: the transform as chosen)";
    EXPECT_NEAR(k.kartTransform.row[3].z, want.z, 0.05f);
    EXPECT_EQ(k.safeTransformTime, 1e38f);
    k.trackProgress.update(2.5f);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
}

// A teleport carries its kart unseen in a straight line across the infield, outside every
// volume: the progress does not start a respawn for it (which used to set the kart back behind
// where it started), and picks it up again where it lands on the road.
TEST_F(KartProgress, ATeleportingKartOffTheRoadIsNotRespawnedAndIsFoundWhereItLands)
{
    start("oval.xml");
    Kart& k = kart();
    k.locallyDriven = true;
    driveTo(k, 20, 0.25f);
    KartTrackProgress& tp = k.trackProgress;
    const float before = tp.totalDistance;
    k.teleporting = 1;
    k.kartTransform = inVolume(mainVolume(24), 0.5f, 60.0f); // across the infield
    tp.update(kFrame);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
    k.kartTransform = inVolume(mainVolume(30), 0.5f, 0.0f); // set down on the road
    tp.update(kFrame);
    k.teleporting = 0;
    tp.update(kFrame);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
    EXPECT_EQ(tp.getVolumeA(), mainVolume(30));
    EXPECT_GT(tp.totalDistance, before + 90.0f);
    // Not teleporting, the same flight off the road starts the respawn.
    k.kartTransform = inVolume(mainVolume(34), 0.5f, 60.0f);
    tp.update(kFrame);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kWaiting));
}

// The oval's volumes lean in above the road: a kart that left by a side while still within the
// floor widths used to be put back at the same, still outside, point and respawned there again
// and again (computer karts stalled for nearly 9 s). Wherever it left, the point it is placed at
// is inside the volume, and once there it stays out of the respawn sequence.
TEST_F(KartProgress, ARespawnPlacesTheKartInsideItsVolumeWhereverItLeft)
{
    start("oval.xml");
    Kart& k = kart();
    k.locallyDriven = true;
    KartTrackProgress& tp = k.trackProgress;
    const int32_t volumes[] = {19, 22};
    for (int32_t index : volumes) {
        const TrackVolume* v = mainVolume(index);
        for (float along : {0.25f, 0.5f}) {
        const float low = v->getWidth(0) + (v->getEndWidth(0) - v->getWidth(0)) * along;
        const float high = v->getWidth(1) + (v->getEndWidth(1) - v->getWidth(1)) * along;
        // Right on the floor's edges (a kart against the barrier), inside and far out.
        const float laterals[] = {low, high, 0.0f, low - 30.0f, high + 30.0f};
        for (float lateral : laterals) {
            driveTo(k, index, along);
            ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
            k.kartTransform = atTheSide(v, along, lateral);
            tp.respawnOnTrack(const_cast<TrackVolume*>(v));
            ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kWaiting));
            ASSERT_EQ(tp.lastRespawnKeys[1], v->id);
            EXPECT_TRUE(v->contains(tp.respawnTransform.row[3])) << "volume " << index << " lateral " << lateral;
            // Waited out, faded, placed: the next frames find the kart in its volume.
            tp.update(2.0f);
            tp.update(0.4f);
            tp.update(kFrame);
            ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kInvincible));
            tp.update(kFrame);
            EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kInvincible)) << "volume " << index << " lateral " << lateral;
            tp.update(2.5f);
            tp.update(kFrame);
            EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
        }
        }
    }
}

// A kart that crossed a side plane goes back the width offset inside that plane. On the bends
// of the figure eight the side planes are chords, and the blended frame the respawn point is
// measured on does not run through the kart: a kart that had just left by the outside of the
// east loop was put back a millimetre inside the plane, set down on the ground just outside it
// and respawned at the same spot again and again (three times in one race). Where the widths
// catch a kart, their offset is measured along the frame, not from the plane.
TEST_F(KartProgress, AKartThatCrossedASidePlaneGoesBackTheWidthOffsetInsideIt)
{
    struct Case {
        const char* track;
        int32_t volume;
        int32_t side; // the plane crossed
        float along;  // from the blended frame's floor point here out along its right axis
        float out;    // to this far beyond the plane, m
    };
    const Case cases[] = {
        {"figure8.xml", 7, kPlaneNegativeSide, 0.9f, 0.0002f}, // the outside of the east loop
        {"figure8.xml", 6, kPlaneNegativeSide, 0.65f, 0.0002f},
        {"figure8.xml", 8, kPlaneNegativeSide, 0.95f, 0.0002f},
        {"figure8.xml", 7, kPlaneNegativeSide, 0.5f, 0.3f},
        {"figure8.xml", 31, kPlaneNegativeSide, 0.1f, 0.05f},
        {"figure8.xml", 7, kPlanePositiveSide, 0.5f, 0.05f}, // the inside of the loop
        {"oval.xml", 19, kPlanePositiveSide, 0.5f, 0.05f},
        {"oval.xml", 22, kPlaneNegativeSide, 0.25f, 0.05f},
    };
    const char* loadedTrack = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << " volume " << c.volume << " plane " << c.side << " along "
                                        << c.along << " out " << c.out);
        if (loadedTrack == nullptr) {
            start(c.track);
        } else if (std::strcmp(loadedTrack, c.track) != 0) {
            track = buildDataTrack(c.track);
            setUpKarts(1);
        }
        loadedTrack = c.track;
        const float inset = kartTuningValues().get(KT_PROGRESS_RESET_WIDTH_OFFSET);
        Kart& k = kart();
        k.locallyDriven = true;
        KartTrackProgress& tp = k.trackProgress;
        const TrackVolume* v = mainVolume(c.volume);
        const QeVector4& plane = v->getPlane(c.side);
        const float length = qeVec3Length(plane);
        auto beyond = [&](const QeVector4& p) { return (qeVec3Dot(plane, p) - plane.w) / length; };
        QeMatrix4 at = atTheSide(v, c.along, 0.0f);
        const QeVector4 right = qeVec4Scale(at.row[0], 1.0f / qeVec3Length(at.row[0]));
        const float perUnit = qeVec3Dot(plane, right) / length;
        ASSERT_GT(std::fabs(perUnit), 0.5f);
        at.row[3] = qeVec4AddPoint(at.row[3], qeVec4Scale(right, (c.out - beyond(at.row[3])) / perUnit));
        at.row[3].w = 1.0f;
        ASSERT_GT(beyond(at.row[3]), 0.0f);
        tp.reset();
        driveTo(k, c.volume, 0.5f);
        k.kartTransform = at;
        tp.respawnOnTrack(const_cast<TrackVolume*>(v));
        ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kWaiting));
        ASSERT_EQ(tp.lastRespawnKeys[1], v->id);
        EXPECT_LE(beyond(tp.respawnTransform.row[3]), -inset + 1e-3f);
        EXPECT_TRUE(v->contains(tp.respawnTransform.row[3]));
    }
}

// On the oval's west bend the racing line runs about 2 m inside the inner side plane. A kart
// thrown over that plane was put back the width offset inside it, crossed it again a volume on
// while still protected and was set back there, four times in a row. The first set-back keeps
// the width offset; one that comes before the last is over puts the kart on the middle line.
TEST_F(KartProgress, AKartSetBackOnABendIsNotSetBackAgainBesideTheSamePlane)
{
    start("oval.xml");
    const float inset = kartTuningValues().get(KT_PROGRESS_RESET_WIDTH_OFFSET);
    Kart& k = kart();
    k.locallyDriven = true;
    KartTrackProgress& tp = k.trackProgress;
    struct Leave {
        int32_t volume;
        float along;
    };
    const Leave leaves[] = {{69, 0.91f}, {70, 0.94f}, {71, 0.92f}}; // where the kart left, one after another
    driveTo(k, leaves[0].volume, 0.2f);
    for (size_t i = 0; i < std::size(leaves); ++i) {
        SCOPED_TRACE(testing::Message() << "set-back " << i);
        const TrackVolume* v = mainVolume(leaves[i].volume);
        const float low = v->getWidth(0) + (v->getEndWidth(0) - v->getWidth(0)) * leaves[i].along;
        const float high = v->getWidth(1) + (v->getEndWidth(1) - v->getWidth(1)) * leaves[i].along;
        driveTo(k, leaves[i].volume, leaves[i].along - 0.1f);
        k.kartTransform = atTheSide(v, leaves[i].along, low - 0.3f); // just over the inner side
        tp.update(kFrame);
        ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kWaiting));
        const QeVector4 point = tp.respawnTransform.row[3];
        EXPECT_TRUE(v->contains(point));
        float nearest = 1e9f; // the point's distance inside its nearer side plane
        for (int32_t side : {kPlanePositiveSide, kPlaneNegativeSide}) {
            const QeVector4& plane = v->getPlane(side);
            nearest = std::fmin(nearest, -(qeVec3Dot(plane, point) - plane.w) / qeVec3Length(plane));
        }
        if (i == 0) {
            EXPECT_NEAR(nearest, inset, 0.5f);
        } else {
            EXPECT_GT(nearest, 0.4f * (high - low)) << "on the middle line, clear of both sides";
        }
        // Waited out, faded and placed: protected, as it was when it left again.
        tp.update(2.0f);
        tp.update(0.4f);
        tp.update(kFrame);
        ASSERT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kInvincible));
    }
    // Left alone on the middle line, the kart stays out of the sequence once it is over.
    tp.update(2.5f);
    tp.update(kFrame);
    EXPECT_EQ(tp.respawnState, uint32_t(KartTrackProgress::kIdle));
}

TEST_F(KartProgress, TheFourthRespawnIntoOneVolumeStepsBack)
{
    start("oval.xml");
    Kart& k = kart();
    driveTo(k, 30);
    KartTrackProgress& tp = k.trackProgress;
    TrackVolume* start = const_cast<TrackVolume*>(mainVolume(30));
    const TrackVolume* before = mainVolume(29);
    tp.respawnOnTrack(start);
    EXPECT_EQ(tp.sameVolumeRespawns, 0u);
    for (uint32_t count = 1; count <= 4; ++count) {
        tp.respawnOnTrack(start);
        EXPECT_EQ(tp.sameVolumeRespawns, count);
        const int32_t want = count > 3 ? before->id : start->id;
        EXPECT_EQ(tp.lastRespawnKeys[1], want) << count;
    }
}

TEST_F(KartProgress, ADebugResetPlacesHalfwayThroughTheVolumeBehind)
{
    start("oval.xml", 1, {{"kart.progress.useDebugReset", "true"}});
    Kart& k = kart();
    driveTo(k, 30);
    k.trackProgress.respawnOnTrack(nullptr);
    QeMatrix4 middle;
    mainVolume(29)->getMiddle(&middle);
    EXPECT_EQ(k.trackProgress.respawnState, uint32_t(KartTrackProgress::kIdle)) << "placed at once";
    EXPECT_NEAR(k.kartTransform.row[3].x, middle.row[3].x, 1e-3f);
    EXPECT_NEAR(k.kartTransform.row[3].z, middle.row[3].z, 1e-3f);
}

TEST_F(KartProgress, WithoutAVolumeTheKartGoesBackToItsLastGroundedTransform)
{
    start("oval.xml");
    Kart& k = kart();
    k.trackProgress.bind(k, &track->space);
    qeMatrixIdentity(&k.lastGroundedTransform);
    k.lastGroundedTransform.row[3] = QeVector4{7.0f, 3.0f, -2.0f, 1.0f};
    k.kartTransform.row[3] = QeVector4{500.0f, 0.0f, 500.0f, 1.0f};
    k.trackProgress.respawnOnTrack(nullptr);
    EXPECT_EQ(k.trackProgress.respawnState, uint32_t(KartTrackProgress::kIdle));
    EXPECT_FLOAT_EQ(k.kartTransform.row[3].x, 7.0f);
    EXPECT_FLOAT_EQ(k.kartTransform.row[3].y, 3.0f);
    EXPECT_FLOAT_EQ(k.kartTransform.row[3].z, -2.0f);
}

TEST_F(KartProgress, AGroundedTransformAboveAHoleIsUsedUnchanged)
{
    start("oval.xml");
    Kart& k = kart();
    QeMatrix4 t;
    qeMatrixIdentity(&t);
    t.row[0] = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    t.row[2] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    t.row[3] = QeVector4{1.0f, 50.0f, 2.0f, 1.0f};
    k.lastGroundedTransform = t;
    k.jumpAirTime = 3.0f;
    k.placeAtRespawnPoint();
    EXPECT_EQ(k.jumpAirTime, 0.0f);
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(k.kartTransform.row[r].x, t.row[r].x) << r;
        EXPECT_FLOAT_EQ(k.kartTransform.row[r].y, t.row[r].y) << r;
        EXPECT_FLOAT_EQ(k.kartTransform.row[r].z, t.row[r].z) << r;
    }
}

TEST_F(KartProgress, AWalkThatFindsNoRespawnVolumePlacesAtTheLastGroundedTransform)
{
    for (const char* debugReset : {"false", "true"}) {
        start("oval.xml", 1, {{"kart.progress.useDebugReset", debugReset}});
        Kart& k = kart();
        driveTo(k, 30);
        for (int32_t i = 0; i < knots(); ++i)
            const_cast<TrackVolume*>(mainVolume(i))->setFlag(kVolumeNoReset, true);
        qeMatrixIdentity(&k.lastGroundedTransform);
        k.lastGroundedTransform.row[3] = QeVector4{-3.0f, 2.0f, 8.0f, 1.0f};
        k.trackProgress.respawnOnTrack(nullptr);
        EXPECT_EQ(k.trackProgress.respawnState, uint32_t(KartTrackProgress::kIdle)) << debugReset;
        EXPECT_FLOAT_EQ(k.kartTransform.row[3].x, -3.0f) << debugReset;
        EXPECT_FLOAT_EQ(k.kartTransform.row[3].z, 8.0f) << debugReset;
        TearDown();
        SetUp();
    }
}

namespace {

// The racing-line messages sent so far, in order.
std::vector<RacingLineMessage> racingLineMessages(const karttest::TestServices& services)
{
    std::vector<RacingLineMessage> out;
    for (size_t i = 0; i < services.sent.size(); ++i) {
        if (services.sent[i] != "OSDRACINGLINEMESSAGE" || services.payloads[i].size() != sizeof(RacingLineMessage))
            continue;
        RacingLineMessage m;
        std::memcpy(&m, services.payloads[i].data(), sizeof(m));
        out.push_back(m);
    }
    return out;
}

class KartApproach : public KartProgress {
protected:
    static constexpr int32_t kHairpinLeft = 8;
    // The oval with a racing-line approach on the first main volume at least `ahead` m past the
    // start of volume 1, driven by local player 2; the approach's volume index.
    int32_t startWithApproach(float ahead, uint32_t raceMode = 0)
    {
        start("oval.xml");
        race->services.raceMode = raceMode;
        driver.setLocalIndex(2);
        kart().setPlayer(&driver);
        float along = 0.0f;
        int32_t index = 1;
        for (; index < knots() && along < ahead; ++index)
            along += mainVolume(index)->length;
        TrackVolume* target = track->space.getVolume(kTrackMain, 0, index);
        auto* approach = qeNewFromPool<ApproachProperty>(target->pool, *target->pool);
        approach->approach = kHairpinLeft;
        EXPECT_EQ(target->addProperty(approach), QE_OK);
        return index;
    }
    Player driver{Player::eTypeProfile};
};

} // namespace

TEST_F(KartApproach, EachBandIsAnnouncedOnceOnTheWayInAndTheBannerHidesInsideTheApproach)
{
    const int32_t approach = startWithApproach(250.0f);
    ASSERT_LT(approach, knots());
    Kart& k = kart();
    for (int32_t i = 0; i <= approach; ++i)
        for (float along : {0.0f, 0.25f, 0.5f, 0.75f})
            driveTo(k, i, along);
    const std::vector<RacingLineMessage> sent = racingLineMessages(race->services);
    ASSERT_EQ(sent.size(), 5u);
    // Shown at 200 m, pulsed on entering each nearer band, hidden once inside it.
    const int32_t kinds[] = {kRacingLine200m, kRacingLine150m, kRacingLine100m, kRacingLine50m, kRacingLineNone};
    const uint32_t shows[] = {1, 0, 0, 0, 1};
    for (size_t m = 0; m < sent.size(); ++m) {
        EXPECT_EQ(sent[m].kind, kinds[m]) << m;
        EXPECT_EQ(sent[m].show, shows[m]) << m;
        EXPECT_EQ(sent[m].quadrant, 2) << m;
        EXPECT_EQ(sent[m].value, m + 1 < sent.size() ? kHairpinLeft : 0) << m;
    }
    EXPECT_EQ(k.trackProgress.approachActive, 0);
}

TEST_F(KartApproach, TurningRoundHidesTheBannerAndNoOneElseIsWarned)
{
    struct Case {
        const char* name;
        uint32_t raceMode;
        Player::Kind kind;
        bool backwards;
        size_t messages;
    };
    const Case cases[] = {
        {"facing backwards hides it", 0, Player::eTypeProfile, true, 2},
        {"Own The Corners announces its own corners", KartTrackProgress::kRaceModeOwnTheCorners,
         Player::eTypeProfile, false, 0},
        {"a computer driver has no banner", 0, Player::eTypeAI, false, 0},
    };
    for (const Case& c : cases) {
        const int32_t approach = startWithApproach(100.0f, c.raceMode);
        driver.setKind(c.kind);
        Kart& k = kart();
        driveTo(k, 0, 0.5f);
        driveTo(k, 0, 0.6f, c.backwards);
        const std::vector<RacingLineMessage> sent = racingLineMessages(race->services);
        EXPECT_EQ(sent.size(), c.messages) << c.name;
        if (c.backwards && sent.size() == 2) {
            EXPECT_EQ(sent[1].kind, kRacingLineNone) << c.name;
            EXPECT_EQ(sent[1].show, 1u) << c.name;
        }
        EXPECT_LT(approach, knots()) << c.name;
        kart().setPlayer(nullptr);
        TearDown();
        SetUp();
        driver.setKind(Player::eTypeProfile);
    }
}

TEST(KartApproachBands, FiftyMetreBandsFromTwoHundred)
{
    const struct {
        float distance;
        int32_t band;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 1}, {50.0f, 1}, {50.5f, 2}, {150.0f, 3}, {200.0f, 4}, {200.5f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KartTrackProgress::approachBandOf(c.distance), c.band) << c.distance;
}
