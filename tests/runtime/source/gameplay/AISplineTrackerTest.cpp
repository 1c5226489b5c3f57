// The spline tracker: joining (no volume, a hidden join point), the look-ahead carried off a
// shortcut onto the racing line, the follow target's blend and edge margin, the end of a jump,
// the ground probe without ground, and an object driven by the tracker round the project's own
// tracks without leaving their volumes.
#include "ai/AISplineSet.h"
#include "ai/AISplineTracker.h"
#include "ai/AITrackSpaceTrackerWorld.h"
#include "ai/TrackSpaceVolumeLookup.h"
#include "ai/splines/AISpline.h"

#include "animation/PathSpline.h"
#include "base/core/memory/QeMemorySystem.h"
#include "builder/TrackRacingLine.h"
#include "builder/TrackSource.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "runtime/source/gameplay/AIProjectTuning.h"
#include "game_values/GameValueDatabase.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// The project's tracker values (data/tuning/ai.tun): join look-ahead 15, velocity look-ahead 8,
// on-spline threshold 2, jump overshoot 5.
using TrackerValues = aitest::ProjectAITuning;

QeMatrix4 placedAt(float x, float y, float z, float forwardX = 0.0f, float forwardZ = 1.0f)
{
    QeMatrix4 m;
    m.row[2] = {forwardX, 0.0f, forwardZ, 0.0f};
    m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    m.row[0] = qevo::qeVec3Cross(m.row[1], m.row[2]);
    m.row[3] = {x, y, z, 1.0f};
    return m;
}

// A straight open spline from `from` to `to` through `pieces` + 1 knots.
void straightLine(AISpline& line, const QeVector4& from, const QeVector4& to, uint32_t pieces)
{
    std::vector<QeVector4> knots;
    for (uint32_t i = 0; i <= pieces; ++i) {
        const float f = float(i) / float(pieces);
        knots.push_back({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f, 0.0f});
    }
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
}

// A world the test sets: one volume (or none) everywhere, a main line, perhaps a shortcut, static
// rays that are all blocked or all clear, and no ground.
struct ScriptedWorld final : AISplineTrackerWorld {
    TrackVolume* findVolumeAt(const QeVector4&, TrackVolume*) const override { return volume; }
    bool splineOfVolume(const TrackVolume*, AITrackerSplineEntry* out) const override
    {
        *out = onVolume;
        return out->spline != nullptr;
    }
    bool mainSpline(AITrackerSplineEntry* out) const override
    {
        *out = main;
        return main.spline != nullptr;
    }
    bool shortcutAt(const TrackVolume*, AITrackerSplineEntry*) const override { return false; }
    bool rayCastStatic(const QeVector4&, const QeVector4& to, AITrackerRayHit* hit) const override
    {
        ++staticRays;
        hit->point = to;
        return staticBlocked;
    }
    bool rayCast(const QeVector4&, const QeVector4&, uint32_t, const void*, AITrackerRayHit*) const override
    {
        return false;
    }

    TrackVolume* volume = nullptr;
    AITrackerSplineEntry onVolume;
    AITrackerSplineEntry main;
    bool staticBlocked = false;
    mutable uint32_t staticRays = 0;
};

// A main line 200 m along +z, a shortcut 60 m along +z at x = 10, and one volume 20 m wide
// (sides at x = -10 and x = +10, inside where n . p - d < 0).
struct TrackerScene {
    TrackerScene() : main(pool), shortcut(pool), volume(pool, nullptr)
    {
        straightLine(main, {0, 0, 0, 0}, {0, 0, 200, 0}, 20);
        straightLine(shortcut, {10, 0, 0, 0}, {10, 0, 60, 0}, 6);
        volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 10.0f};
        volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 10.0f};
        world.volume = &volume;
        world.main = world.onVolume = AITrackerSplineEntry{&main, kTrackMain, 0};
    }
    TrackerValues values;
    qetest::QeTestPool pool;
    AISpline main;
    AISpline shortcut;
    TrackVolume volume;
    ScriptedWorld world;
};

} // namespace

TEST(AISplineTracker, JoinsTheSplineOrFallsBackToStraightAhead)
{
    TrackerScene scene;
    {
        scene.world.volume = nullptr;
        AISplineTracker tracker(&scene.world);
        tracker.joinSpline(placedAt(0, 0, 50, 1, 0));
        EXPECT_FALSE(tracker.valid);
        EXPECT_EQ(tracker.desiredVelocity.x, AISplineTracker::kNoSplineSpeed);
        tracker.update(placedAt(0, 0, 60), 20.0f);
        EXPECT_EQ(tracker.desiredVelocity.x, AISplineTracker::kNoSplineSpeed) << "an invalid tracker ignores updates";
        scene.world.volume = &scene.volume;
    }
    struct Case {
        bool blocked;
        uint32_t rays;
        float joinDistance; // m along the main line
    };
    // From z = 100: 15 m ahead. A blocked ray pulls the point back by the join look-ahead, but
    // never past the object's own place: here that would leave no room, so it stays.
    static const Case cases[] = {{false, 1, 115.0f}, {true, 1, 115.0f}};
    for (const Case& c : cases) {
        scene.world.staticBlocked = c.blocked;
        scene.world.staticRays = 0;
        AISplineTracker tracker(&scene.world);
        tracker.joinSpline(placedAt(0, 0, 100));
        EXPECT_TRUE(tracker.valid);
        EXPECT_FALSE(tracker.joined) << "joining until the join point is reached";
        EXPECT_EQ(scene.world.staticRays, c.rays);
        EXPECT_NEAR(tracker.sampleDistance, c.joinDistance, 1e-3f);
        EXPECT_NEAR(tracker.samplePoint.z, c.joinDistance, 1e-2f);
    }
}

TEST(AISplineTracker, LookAheadCarriesOffAShortcutOntoTheRacingLine)
{
    TrackerScene scene;
    scene.world.onVolume = AITrackerSplineEntry{&scene.shortcut, kTrackShortcut, 0};
    AISplineTracker tracker(&scene.world);
    // 49 m along the 60 m shortcut: 15 m ahead is 4 m past its end, which goes on from the
    // projection on the racing line (z = 49) by 4 m.
    ASSERT_TRUE(tracker.sampleAhead(placedAt(10, 0, 49)));
    EXPECT_EQ(tracker.spline, &scene.main);
    EXPECT_NEAR(tracker.sampleDistance, 53.0f, 1e-2f);

    // On the racing line itself the look-ahead wraps once past its end, counted from the start.
    scene.world.onVolume = scene.world.main;
    AISplineTracker onMain(&scene.world);
    scene.main.setClosed(true);
    ASSERT_TRUE(onMain.sampleAhead(placedAt(0, 0, 195)));
    EXPECT_NEAR(onMain.sampleDistance, 10.0f, 1e-2f);

    onMain.joinSpline(placedAt(0, 0, 10));
    onMain.resetToMainSpline();
    EXPECT_FALSE(onMain.switchedToMain) << "already on the racing line";
    scene.world.onVolume = AITrackerSplineEntry{&scene.shortcut, kTrackShortcut, 0};
    onMain.joinSpline(placedAt(10, 0, 10));
    EXPECT_EQ(onMain.spline, &scene.shortcut);
    onMain.resetToMainSpline();
    EXPECT_TRUE(onMain.switchedToMain);
    EXPECT_EQ(onMain.spline, &scene.main);
}

TEST(AISplineTracker, FollowTargetBlendsAndKeepsItsMargin)
{
    TrackerScene scene;
    AISplineTracker tracker(&scene.world);
    struct BlendCase {
        float given, stored;
    };
    static const BlendCase blends[] = {{2.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const BlendCase& c : blends) {
        tracker.setFollowTarget(placedAt(0, 0, 0), 1.0f, c.given);
        EXPECT_EQ(tracker.followBlend, c.stored) << c.given;
    }

    struct MarginCase {
        const char* what;
        float targetX;
        float margin;
        float keptX;
    };
    // Plane 0 is x = 10 (outward +x), plane 1 x = -10 (outward -x).
    static const MarginCase margins[] = {
        {"inside both margins", 2.0f, 2.0f, 2.0f},
        {"too near plane 0", 9.5f, 2.0f, 8.0f},
        {"too near plane 1", -9.0f, 3.0f, -7.0f},
        {"near both: plane 0 only", 9.0f, 12.0f, -2.0f},
    };
    for (const MarginCase& c : margins) {
        AISplineTracker follower(&scene.world);
        follower.joinSpline(placedAt(0, 0, 20));
        follower.joined = true;
        follower.setFollowTarget(placedAt(c.targetX, 0, 40), c.margin, 1.0f);
        follower.update(placedAt(0, 0, 20), 10.0f);
        EXPECT_NEAR(follower.followTarget.row[3].x, c.keptX, 1e-4f) << c.what;
        EXPECT_NEAR(follower.currentOffset.x, c.keptX, 1e-3f) << c.what << ": the first offset is the raw one";
    }

    // Later offsets move toward the new one by the blend fraction.
    AISplineTracker follower(&scene.world);
    follower.joinSpline(placedAt(0, 0, 20));
    follower.joined = true;
    follower.setFollowTarget(placedAt(4, 0, 40), 1.0f, 0.25f);
    follower.update(placedAt(0, 0, 20), 10.0f);
    follower.setFollowTarget(placedAt(-4, 0, 40), 1.0f, 0.25f);
    follower.update(placedAt(0, 0, 21), 10.0f);
    EXPECT_NEAR(follower.currentOffset.x, 2.0f, 1e-3f);
}

TEST(AISplineTracker, AJumpEndsPastItsLandingAndNoGroundAimsStraightOn)
{
    TrackerScene scene;
    PathSpline path(scene.pool);
    const QeVector4 points[] = {{0, 0, 30, 0}, {0, 4, 45, 0}, {0, 0, 60, 0}};
    ASSERT_EQ(path.setPoints(points, 3), qevo::QE_OK);
    AISplineTracker tracker(&scene.world);
    tracker.joinSpline(placedAt(0, 0, 30));
    tracker.joined = true;
    tracker.startPathFollow(&path, 2.0f);
    EXPECT_NEAR(tracker.pathEndDistance, 65.0f, 1e-2f) << "the landing at 60 plus the overshoot";
    tracker.update(placedAt(0, 2, 50), 20.0f);
    EXPECT_NE(tracker.path, nullptr);
    EXPECT_NEAR(qevo::qeVec3Length(tracker.jumpVelocity), path.approximateLength() / 2.0f, 1e-3f);
    tracker.update(placedAt(0, 0, 64.9f), 20.0f);
    EXPECT_NE(tracker.path, nullptr);
    tracker.update(placedAt(0, 0, 65.001f), 20.0f);
    EXPECT_EQ(tracker.path, nullptr) << "ends on the first update at the landing plus the overshoot";

    // No ray finds ground: the probe aims one unit along the forward axis.
    tracker.update(placedAt(0, 0, 70, 1, 0), 20.0f);
    EXPECT_FLOAT_EQ(tracker.probeTarget.x, 1.0f);
    EXPECT_FLOAT_EQ(tracker.probeTarget.z, 70.0f);
    EXPECT_FLOAT_EQ(tracker.desiredVelocity.x, 20.0f);
}

namespace {

// The project's track with its racing line, built as the game builds them; the ground is the
// plane of each volume's start frame.
struct ProjectTrack final : AISplineTrackerWorld {
    explicit ProjectTrack(const char* name)
        : space(qevo::qeGetSystemPool(), 0), trackSplines(qevo::qeGetSystemPool()), set(qevo::qeGetSystemPool()),
          lookup(&space), game(&space, &set, nullptr)
    {
        qetool::TrackSource source;
        const std::string path = qetest::sourcePath((std::string("data/tracks/") + name + ".xml").c_str());
        if (qetool::readTrackSourceFile(path.c_str(), &source) != qevo::QE_OK ||
            qetool::buildTrackSpace(source, space, trackSplines) != qevo::QE_OK)
            return;
        const std::string document = qetool::writeAISplineDocument(qetool::trackRacingLineKnots(space));
        qetest::XmlDoc doc(document, 1 << 16);
        if (doc.reader.open() != qevo::QE_OK)
            return;
        set.setVolumeLookup(&lookup);
        const bool loaded = set.loadLines(doc.reader);
        doc.reader.close();
        set.buildRoutes(&space);
        for (int frame = 0; frame < 100000 && loaded && !set.isBuilt(); ++frame)
            set.update();
        ok = set.isBuilt();
    }

    TrackVolume* findVolumeAt(const QeVector4& point, TrackVolume* hint) const override
    {
        return game.findVolumeAt(point, hint);
    }
    bool splineOfVolume(const TrackVolume* volume, AITrackerSplineEntry* out) const override
    {
        return game.splineOfVolume(volume, out);
    }
    bool mainSpline(AITrackerSplineEntry* out) const override { return game.mainSpline(out); }
    bool shortcutAt(const TrackVolume* volume, AITrackerSplineEntry* out) const override
    {
        return game.shortcutAt(volume, out);
    }
    bool rayCastStatic(const QeVector4&, const QeVector4&, AITrackerRayHit*) const override { return false; }
    bool rayCast(const QeVector4& from, const QeVector4& to, uint32_t, const void*, AITrackerRayHit* hit) const override
    {
        const TrackVolume* volume = space.findVolumeAt(from, nullptr, false);
        if (volume == nullptr)
            return false;
        const QeMatrix4& frame = volume->getStartTransform();
        const QeVector4 up = {frame.row[1].x, frame.row[1].y, frame.row[1].z, 0.0f};
        const QeVector4 origin = {frame.row[3].x, frame.row[3].y, frame.row[3].z, 0.0f};
        const float above = qevo::qeVec3Dot(qevo::qeVec4Subtract(from, origin), up);
        const float aboveEnd = qevo::qeVec3Dot(qevo::qeVec4Subtract(to, origin), up);
        if ((above > 0.0f) == (aboveEnd > 0.0f))
            return false;
        const float f = above / (above - aboveEnd);
        hit->point = qevo::qeVec4Add(from, qevo::qeVec4Scale(qevo::qeVec4Subtract(to, from), f));
        hit->normal = up;
        return true;
    }

    game::TrackSpace space;
    game::TrackSplineSet trackSplines;
    AISplineSet set;
    TrackSpaceVolumeLookup lookup;
    AITrackSpaceTrackerWorld game;
    bool ok = false;
};

} // namespace

TEST(AISplineTracker, DrivesAnObjectRoundTheProjectTracksInsideTheVolumes)
{
    TrackerValues values;
    for (const char* name : {"oval", "figure8"}) {
        ProjectTrack track(name);
        ASSERT_TRUE(track.ok) << name;
        const float lap = track.set.getMainLine()->getLength();
        const QeMatrix4& start = track.space.getVolume(0, 0, 0)->getStartTransform();
        QeMatrix4 object = placedAt(0, 0, 0);
        object.row[0] = start.row[0];
        object.row[1] = start.row[1];
        object.row[2] = start.row[2];
        object.row[3] = qevo::qeVec4AddPoint(start.row[3], qevo::qeVec4Scale(start.row[1], 0.4f));
        AISplineTracker tracker(&track);
        tracker.joinSpline(object);
        ASSERT_TRUE(tracker.valid) << name;
        const float dt = 1.0f / 60.0f;
        const float speed = 20.0f;
        float travelled = 0.0f;
        uint32_t outside = 0;
        TrackVolume* hint = nullptr;
        bool joined = false;
        for (int frame = 0; travelled < lap * 1.05f && frame < 60 * 120; ++frame) {
            tracker.update(object, speed);
            joined = joined || tracker.joined;
            const QeVector4 velocity = tracker.desiredVelocity;
            object.row[3] = qevo::qeVec4AddPoint(object.row[3], qevo::qeVec4Scale(velocity, dt));
            const QeVector4 flat = qeUnitOrZero(QeVector4{velocity.x, 0.0f, velocity.z, 0.0f});
            object.row[2] = flat;
            object.row[0] = qevo::qeVec3Cross(object.row[1], flat);
            travelled += qevo::qeVec3Length(velocity) * dt;
            hint = track.space.findVolumeAt(object.row[3], hint, false);
            outside += hint == nullptr ? 1u : 0u;
        }
        EXPECT_TRUE(joined) << name;
        EXPECT_GE(travelled, lap) << name << ": a whole lap of " << lap << " m";
        EXPECT_EQ(outside, 0u) << name << ": frames outside every volume";
        EXPECT_LT(std::sqrt(tracker.sidewaysDistanceSqr), 2.5f) << name << ": near the line at the end";
    }
}
