// The decisions' recovery and the controller's recovery modes: a kart held against a wall
// reverses at 3 s and respawns at 10 s, progress counts on the race distance, reversing lasts at
// most 2 s, and a respawn on an open line short of 80 m lands at its end.
#include "ai/AIController.h"
#include "ai/AIDecisions.h"
#include "ai/AIDriver.h"
#include "ai/AIHints.h"
#include "ai/AISystems.h"
#include "kart/component/Kart.h"
#include "ai/AIValues.h"
#include "ai/splines/AISpline.h"
#include "base/core/maths/QeRandom.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "base/core/memory/QePoolNew.h"

#include "runtime/source/gameplay/AIProjectTuning.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

// A kart on a volume of no route (the main track) without splines: the racing line stays.
AIDecisions::Inputs heldInputs(qevo::QeRandom* random, const TrackVolume* volume)
{
    // The empty braces reset each field first, so a test sets only the inputs it depends on; hints
    // and shortcut timers are filled in by the shortcut test alone.
    AIDecisions::Inputs in = {};
    in.volume = volume;
    // The same distance is fed on each frame, and that is what makes the kart held: no update sees
    // it grow.
    in.raceDistance = 120.0f;
    in.baseSpeed = 30.0f;
    in.routeSpeed = 24.0f;
    // Across these tests 0 makes the driver want the pit, 1 fails a minimum-damage hint of 1, and
    // 2 passes it, so the default kart has no reason to stop.
    in.pitValue = 2;
    in.random = random;
    return in;
}

// The kart's axes match the world's, so expected positions and steering can be read straight off
// the z axis.
AIKartView kartFacingZ(float z)
{
    AIKartView view = {};
    view.position = {0.0f, 0.0f, z, 0.0f};
    view.right = {1, 0, 0, 0};
    view.up = {0, 1, 0, 0};
    view.forward = {0, 0, 1, 0};
    for (int r = 0; r < 4; ++r)
        view.worldToKart.row[r] = QeVector4{r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f, 0.0f};
    // The inverse of the pose above: with no rotation, the translation row only has to subtract z.
    // For z = 10 a world point at z = 90 lands at 90 - 10 = 80, which is 80 m ahead of the kart.
    view.worldToKart.row[3] = {0.0f, 0.0f, -z, 1.0f};
    return view;
}

// Stands in for the static cast of the controller's inputs and reports a hit for whatever two
// points it gets, so the way never clears however the kart turns.
bool alwaysBlocked(const QeVector4&, const QeVector4&)
{
    return true;
}

} // namespace

TEST(AIDecisions, AKartHeldAgainstAWallReversesThenRespawns)
{
    // Declared before the volume that is built on it, so it is destroyed after it.
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr);
    qevo::QeRandom random;
    AIDecisions decisions;
    AIDecisions::Inputs in = heldInputs(&random, &volume);
    // Starts from the same distance the inputs carry, so the first frame does not count as a jump
    // forward.
    decisions.reset(in.raceDistance);
    struct Mark {
        float time;
        int32_t mode;
    };
    // Reversing from 3 s to 6 s, the route chosen again, reversing from 9 s, respawning at 10 s.
    const Mark marks[] = {{1.0f, kRouteRacingLine}, {2.9f, kRouteRacingLine}, {3.1f, kRouteReverseOut},
                          {5.9f, kRouteReverseOut}, {6.1f, kRouteRacingLine}, {9.1f, kRouteReverseOut},
                          {10.1f, kRouteRespawn}, {11.0f, kRouteRespawn}};
    // Each mark sits at least 0.1 s from a mode change, while the loop overshoots a mark by less
    // than one frame (about 0.017 s), so summing frame times in floats cannot move a check across
    // a change.
    const float dt = 1.0f / 60.0f;
    float now = 0.0f;
    // The clock and the decisions carry over from mark to mark: this is one continuous 11 s run
    // sampled eight times, not eight separate runs.
    for (const Mark& mark : marks) {
        while (now < mark.time) {
            decisions.update(in, dt);
            now += dt;
        }
        EXPECT_EQ(decisions.mode, mark.mode) << "at " << mark.time << " s";
    }
    // By now the mode is respawn, yet the cap is still the one of the reversing that came before
    // it.
    EXPECT_EQ(decisions.speedCap, AIDecisions::kReverseSpeedCap) << "reversing at most 10 m/s";

    // The same object is reused after its respawn, so this checks that a reset clears the recovery
    // state and does not merely start from a fresh one.
    decisions.reset(in.raceDistance);
    EXPECT_EQ(decisions.mode, kRouteRacingLine) << "after the respawn";
    EXPECT_EQ(decisions.stuckTime, 0.0);
}

TEST(AIDecisions, ProgressIsRaceDistanceGrowingByMoreThanHalfAMetre)
{
    struct Case {
        float step; // m of race distance a frame
        bool progress;
    };
    // The race distance keeps growing across the line (laps × length + distance in the lap), so
    // the line is no step back.
    const Case cases[] = {{0.6f, true}, {0.5f, false}, {0.0f, false}, {-2.0f, false}};
    for (const Case& c : cases) {
        AIDecisions decisions;
        // The mark starts just under 1000 m, so the 0.6 m step also passes a round distance: 999.8
        // + 0.6 = 1000.4.
        decisions.reset(999.8f);
        // A second without movement first builds up stall time. Without it the stall time could be
        // 0 in the last check simply because nothing had been counted yet.
        decisions.measureProgress(999.8f, 1.0f);
        // The 0.5 m row pins the limit as exclusive: 999.8 and 1000.3 have the same float spacing,
        // so their difference is exactly 0.5 and must not pass.
        decisions.measureProgress(999.8f + c.step, 1.0f);
        EXPECT_EQ(decisions.stallTime == 0.0, c.progress) << c.step;
    }
}

TEST(AIDecisions, AOneFrameJumpOfTheRaceDistanceLeavesNoMarkAheadOfTheKart)
{
    // The rows sit one metre either side of the drop limit, written relative to the constant so
    // that they stay at the edge if it is retuned.
    struct Case {
        float after; // m of race distance the frame after the jump to 1680 m
        double stall; // s of stall time after one more second and metre
    };
    // From 1000 m the tracker puts the kart 680 m ahead for one frame and the next frame back at
    // 1001 m: the mark follows it down, so driving on is progress again. Backing off less than
    // the drop limit below the mark is no progress.
    const Case cases[] = {
        {1001.0f, 0.0},
        {1680.0f - AIDecisions::kMarkDropLimit + 1.0f, 2.0},
        {1680.0f - AIDecisions::kMarkDropLimit - 1.0f, 0.0},
    };
    for (const Case& c : cases) {
        AIDecisions decisions;
        decisions.reset(1000.0f);
        // The jump itself reads as progress and carries the mark from 1000 m up to 1680 m.
        decisions.measureProgress(1680.0f, 1.0f);
        // At 1001 m the drop is 679 m and the mark comes down with the kart. One metre inside the
        // limit the mark stays at 1680 m and this second counts as stall.
        decisions.measureProgress(c.after, 1.0f);
        // One metre more exceeds the half metre needed if the mark came down, so the stall time is
        // 0. If it stayed at 1680 m the kart is still behind it, and the second stalled second
        // makes 2.
        decisions.measureProgress(c.after + 1.0f, 1.0f);
        EXPECT_EQ(decisions.stallTime, c.stall) << c.after;
    }
}

TEST(AIDecisions, FarFromTheLineTheRouteIsChosenAgain)
{
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr);
    qevo::QeRandom random;
    AIDecisions decisions;
    AIDecisions::Inputs in = heldInputs(&random, &volume);
    decisions.reset(in.raceDistance);
    // Cleared by hand so that a request left by the reset cannot be mistaken for one made by the
    // distance check.
    decisions.rechoose = false;
    // The distance is squared: 60 m is 3600, so 3599 is just inside. The second argument of both
    // calls is 0, which leaves this distance as the only difference between them.
    in.lineDistanceSq = 3599.0f;
    decisions.checkProgress(in, 0.0f);
    EXPECT_FALSE(decisions.rechoose);
    // The limit itself already counts as far, so the comparison has to include equality.
    in.lineDistanceSq = AIDecisions::kFarFromLineSq;
    decisions.checkProgress(in, 0.0f);
    EXPECT_TRUE(decisions.rechoose) << "60 m from the line";
}

TEST(AIDecisions, NoPitLaneInTimeTrial)
{
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr);
    qevo::QeRandom random;
    AIDecisions decisions;
    AIDecisions::Inputs in = heldInputs(&random, &volume);
    in.pitValue = 0;
    // Shows first that a pit value of 0 does want the pit, so the refusal below can only come from
    // the time trial.
    EXPECT_TRUE(decisions.wantsPit(in));
    in.timeTrial = true;
    EXPECT_FALSE(decisions.wantsPit(in));
    EXPECT_FALSE(decisions.wantsShortcut(in, AIRouteSwitches{}, 0, 0.0f));
}

// The shortcut decision in its order: the driver's tests and the race, the hints of the kart's
// volume (an activation needs the shortcut's timer running), the route's switches, the boost
// charges, then the ability's band from the branch weight to half a unit above it.
TEST(AIDecisions, TheShortcutDecisionReadsItsTimerHintsRouteAndAbility)
{
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture: whatever a row
        // changes has to arrive through these parameters.
        void (*setUp)(AIDecisions::Inputs&, AIHintSet&, AIRouteSwitches&, float*);
        // Also the index into the timers, which is why the rows open t[3] for id 3 and t[2] for
        // another shortcut.
        int32_t shortcutId;
        float weight;
        bool taken;
    };
    using In = AIDecisions::Inputs;
    using Hints = AIHintSet;
    using Route = AIRouteSwitches;
    // Each row changes the defaults set in the loop below. Rows with weight 0.9 and ability 0 lie
    // outside the ability's band, so being taken proves that the ability was bypassed. The 0.7
    // rows probe the band from 0.7 to 1.2: 0.69 and 1.21 fall outside, 1.19 inside.
    const Case cases[] = {
        {"no hint, a full ability", [](In&, Hints&, Route&, float*) {}, 3, 0.5f, true},
        {"the racing-line test", [](In& in, Hints&, Route&, float*) { in.noRoutes = true; }, 3, 0.5f, false},
        {"time trial", [](In& in, Hints&, Route&, float*) { in.timeTrial = true; }, 3, 0.5f, false},
        {"needs activation, closed",
         [](In&, Hints& h, Route&, float*) { h.set[Hints::kShortcutNeedActivation] = true; h.value[Hints::kShortcutNeedActivation] = 1.0f; },
         3, 0.5f, false},
        {"needs activation, open",
         [](In&, Hints& h, Route&, float* t) { h.set[Hints::kShortcutNeedActivation] = true; h.value[Hints::kShortcutNeedActivation] = 1.0f; t[3] = 10.0f; },
         3, 0.5f, true},
        {"needs activation, at exactly 0 still open",
         [](In&, Hints& h, Route&, float* t) { h.set[Hints::kShortcutNeedActivation] = true; h.value[Hints::kShortcutNeedActivation] = 1.0f; t[3] = 0.0f; },
         3, 0.5f, true},
        {"needs activation, another shortcut open",
         [](In&, Hints& h, Route&, float* t) { h.set[Hints::kShortcutNeedActivation] = true; h.value[Hints::kShortcutNeedActivation] = 1.0f; t[2] = 10.0f; },
         3, 0.5f, false},
        {"needs activation, an id past the timers",
         [](In&, Hints& h, Route&, float*) { h.set[Hints::kShortcutNeedActivation] = true; h.value[Hints::kShortcutNeedActivation] = 1.0f; },
         15, 0.5f, false},
        {"activation hint set false",
         [](In&, Hints& h, Route&, float*) { h.set[Hints::kShortcutNeedActivation] = true; }, 3, 0.5f, true},
        {"minDamage 1, kart damaged (1)",
         [](In& in, Hints& h, Route&, float*) { h.set[Hints::kMinDamage] = true; h.value[Hints::kMinDamage] = 1.0f; in.pitValue = 1; },
         3, 0.5f, false},
        {"minDamage 1, kart whole (2)",
         [](In& in, Hints& h, Route&, float*) { h.set[Hints::kMinDamage] = true; h.value[Hints::kMinDamage] = 1.0f; in.pitValue = 2; },
         3, 0.5f, true},
        {"sector missing in Own The Corners",
         [](In& in, Hints& h, Route&, float*) { h.set[Hints::kSectorMissingShortcut] = true; h.value[Hints::kSectorMissingShortcut] = 1.0f; in.ownTheCorners = true; },
         3, 0.5f, false},
        {"sector missing in another mode",
         [](In&, Hints& h, Route&, float*) { h.set[Hints::kSectorMissingShortcut] = true; h.value[Hints::kSectorMissingShortcut] = 1.0f; },
         3, 0.5f, true},
        {"the shortcut test takes even a closed route",
         [](In& in, Hints&, Route& r, float*) { in.alwaysShortcut = true; in.shortcutAbility = 0.0f; r.closed = true; }, 3, 0.9f, true},
        {"the shortcut test leaves a hat route to the hat",
         [](In& in, Hints&, Route& r, float*) { in.alwaysShortcut = true; r.hat = true; }, 3, 0.5f, false},
        {"closed route", [](In&, Hints&, Route& r, float*) { r.closed = true; }, 3, 0.5f, false},
        {"one-boost route, no boost", [](In&, Hints&, Route& r, float*) { r.oneBoost = true; }, 3, 0.5f, false},
        {"one-boost route, a boost whatever the ability",
         [](In& in, Hints&, Route& r, float*) { r.oneBoost = true; in.boostCharges = 1; in.shortcutAbility = 0.0f; }, 3, 0.9f, true},
        {"two-boost route, one charge", [](In& in, Hints&, Route& r, float*) { r.twoBoost = true; in.boostCharges = 1; }, 3, 0.5f, false},
        {"two-boost route, two charges",
         [](In& in, Hints&, Route& r, float*) { r.twoBoost = true; in.boostCharges = 2; in.shortcutAbility = 0.0f; }, 3, 0.9f, true},
        {"race-rule route without the race's rule", [](In&, Hints&, Route& r, float*) { r.raceRule = true; }, 3, 0.5f, false},
        {"race-rule route, a kart blocks it",
         [](In& in, Hints&, Route& r, float*) { r.raceRule = true; in.shortcutRule = true; in.shortcutBlocked = true; }, 3, 0.5f, false},
        {"race-rule route, taken in this zone",
         [](In& in, Hints&, Route& r, float*) { r.raceRule = true; in.shortcutRule = true; in.zoneShortcutTaken = true; }, 3, 0.5f, false},
        {"weight 0.7, ability 0.69", [](In& in, Hints&, Route&, float*) { in.shortcutAbility = 0.69f; }, 3, 0.7f, false},
        {"weight 0.7, ability 1.19", [](In& in, Hints&, Route&, float*) { in.shortcutAbility = 1.19f; }, 3, 0.7f, true},
        {"weight 0.7, ability 1.21", [](In& in, Hints&, Route&, float*) { in.shortcutAbility = 1.21f; }, 3, 0.7f, false},
        {"weight 0, ability 0: both draws above it", [](In& in, Hints&, Route&, float*) { in.shortcutAbility = 0.0f; }, 3, 0.0f, true},
    };
    for (const Case& c : cases) {
        // A new generator and new decisions for each row, so no row depends on draws or state left
        // by the one before.
        qevo::QeRandom random;
        AIDecisions decisions;
        AIDecisions::Inputs in = heldInputs(&random, &volume);
        // With the usual weight of 0.5 the band ends at 0.5 + 0.5 = 1.0, so this ability is just
        // inside it and a refusal has to come from what the row set.
        in.shortcutAbility = 1.0f;
        AIHintSet hints;
        AIRouteSwitches route;
        // The timers start negative because 0 still counts as open; filling them with 0 would open
        // each shortcut and hide the closed case.
        float timers[AIWorldSystem::kShortcutTimers];
        for (float& t : timers)
            t = -1.0f;
        in.hints = &hints;
        in.shortcutTimers = timers;
        // The count bounds the lookup: id 15 lies past the last timer and has to be refused as
        // closed, not read from beyond the array.
        in.shortcutTimerCount = AIWorldSystem::kShortcutTimers;
        // Runs after the defaults, so a row can override them. The inputs hold pointers to the
        // hints and timers, so changes made here are seen by the decision.
        c.setUp(in, hints, route, timers);
        EXPECT_EQ(decisions.wantsShortcut(in, route, c.shortcutId, c.weight), c.taken) << c.what;
    }
}

// A kart's shortcut successors are weighted by their own shortcutUsage hint (0.5 without one) and
// ranked boost routes first, equal scores in the successors' order.
TEST(AIDecisions, ShortcutBranchesTakeTheirUsageHintAndRankBoostRoutesFirst)
{
    qetest::QeTestPool pool;
    TrackVolumeList main(pool, nullptr, kTrackMain, 0);
    TrackVolumeList plain(pool, nullptr, kTrackShortcut, 0);
    TrackVolumeList hinted(pool, nullptr, kTrackShortcut, 1);
    TrackVolumeList boosted(pool, nullptr, kTrackShortcut, 2);
    TrackVolumeList pit(pool, nullptr, kTrackPit, 0);
    // The flag belongs to the route's list, not to the volume, and is set before the branches are
    // rebuilt because the rebuild turns it into the route's switches.
    boosted.splineFlags = kSplineBoost2;
    TrackVolume fork(pool, &main), a(pool, &plain), b(pool, &hinted), c(pool, &boosted), d(pool, &pit);
    AiHintProperty* usage = qevo::qeNewFromPool<AiHintProperty>(&pool, pool);
    // The hint is placed on the successor b, not on the fork, since a branch is weighted by its
    // own volume.
    usage->hint = AIHintSet::kShortcutUsage;
    usage->value = 0.8f;
    ASSERT_EQ(b.properties.pushBack(usage), qevo::QE_OK);
    // Added as a, d, b, c while the expected ranking is c, b, a, so keeping the insertion order
    // would fail. The pit volume sits in the middle to show that it does not leave a gap among the
    // shortcuts.
    ASSERT_EQ(fork.outgoingBranches.pushBack(&a), qevo::QE_OK);
    ASSERT_EQ(fork.outgoingBranches.pushBack(&d), qevo::QE_OK);
    ASSERT_EQ(fork.outgoingBranches.pushBack(&b), qevo::QE_OK);
    ASSERT_EQ(fork.outgoingBranches.pushBack(&c), qevo::QE_OK);
    AIDecisions decisions;
    decisions.rebuildBranches(&fork);
    ASSERT_EQ(decisions.shortcutBranchCount, 3u);
    // The scores are 1.5 for c (1 + 0.5), 0.8 for b and 0.5 for a. The boost raises only the rank.
    EXPECT_EQ(decisions.shortcutBranches[0].volume, &c) << "a two-boost route scores 1 over its 0.5";
    EXPECT_EQ(decisions.shortcutBranches[1].volume, &b);
    EXPECT_FLOAT_EQ(decisions.shortcutBranches[1].weight, 0.8f);
    EXPECT_EQ(decisions.shortcutBranches[2].volume, &a);
    EXPECT_FLOAT_EQ(decisions.shortcutBranches[2].weight, AIDecisions::kDefaultBranchWeight);
    EXPECT_TRUE(decisions.shortcutBranches[0].route.twoBoost);
    // The pit successor is kept in its own field and is not part of the three shortcuts counted
    // above.
    EXPECT_EQ(decisions.pitBranch, &d);
    // Rebuilding on the same object also shows that the three earlier branches are dropped, not
    // kept from the previous volume.
    decisions.rebuildBranches(&a);
    EXPECT_EQ(decisions.shortcutBranchCount, 0u) << "only a main-track volume branches";
}

// A kart knocked sideways at the start slides towards the edge with its nose still on the start
// direction: its course, not only its forward axis, hands it to the racing line.
TEST(AIDecisions, AStartSlidingTowardsTheEdgeLeavesForTheRacingLine)
{
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr); // along +z, 9 m either side of x = 0
    // Each plane is an outward normal and its distance from the origin. The ends are 1000 m away
    // and top and bottom 100 m, so a 25 m prediction can only leave through the sides: at x = 12.5
    // the positive side gives 12.5 - 9 = 3.5, outside.
    volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
    volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
    volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
    volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
    volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 9.0f};
    volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 9.0f};
    volume.next = nullptr;
    struct Case {
        QeVector4 course; // zero: the kart barely moves
        int32_t mode;
    };
    // From x = 6 with 25 m of prediction: 15° of slide reaches x = 12.5, 5° only x = 8.2.
    const float s15 = 0.25882f, c15 = 0.96593f, s5 = 0.08716f, c5 = 0.99619f;
    // The last row slides the other way: 6 - 25 × 0.25882 is about -0.5, well inside, so a large
    // angle alone does not end the start. With no course or a straight one x stays at 6.
    const Case cases[] = {{{0.0f, 0.0f, 0.0f, 0.0f}, kRouteStart}, {{0.0f, 0.0f, 1.0f, 0.0f}, kRouteStart},
                          {{s5, 0.0f, c5, 0.0f}, kRouteStart}, {{s15, 0.0f, c15, 0.0f}, kRouteRacingLine},
                          {{-s15, 0.0f, c15, 0.0f}, kRouteStart}};
    for (const Case& c : cases) {
        qevo::QeRandom random;
        AIDecisions decisions;
        AIDecisions::Inputs in = heldInputs(&random, &volume);
        in.position = {6.0f, 0.0f, 0.0f, 0.0f};
        in.forward = {0.0f, 0.0f, 1.0f, 0.0f};
        in.course = c.course;
        in.predictionDistance = 25.0f;
        in.startProgress = true;
        decisions.reset(in.raceDistance);
        // The start is taken from the kart's present position and nose, so it has neither moved
        // nor turned since; only the course differs between rows.
        decisions.start(in.position, in.forward, &random);
        // Set by hand so that leaveStart is tested alone, without running a whole update.
        decisions.mode = kRouteStart;
        decisions.leaveStart(in);
        EXPECT_EQ(decisions.mode, c.mode) << c.course.x << " " << c.course.z;
    }
}

TEST(AIController, ReversingLastsAtMostTwoSeconds)
{
    aitest::ProjectAITuning project;
    AISteeringTuning tuning;
    tuning.load();
    AIKartView kart = kartFacingZ(0.0f);
    AIController controller;
    // Straight ahead of the kart at z = 0, so once the reversing ends the steering has to return
    // to exactly 0.
    controller.steeringTarget = {0.0f, 0.0f, 10.0f, 0.0f};
    // The values are matched to the fields by position, so a field added or moved in Inputs shifts
    // them. The last one is the static cast, here reporting a wall everywhere.
    AIController::Inputs in = {&kart, &tuning.forClass(0), nullptr, 100.0f, 12.0f, 1.2f, kRouteReverseOut, nullptr, 10.0f,
                               nullptr, false, &alwaysBlocked};
    AIKartControls controls;
    controls.clear();
    const float dt = 1.0f / 60.0f;
    int reversing = 0;
    // 180 frames are 3 s, one more than the limit. The requested mode stays on reversing and the
    // way stays blocked throughout, so the controller has to end it by its own timer.
    for (int frame = 0; frame < 180; ++frame) {
        controller.update(in, dt, &controls);
        // Half brake, no throttle and full lock together mark a reversing frame; the braking or
        // steering of normal driving does not match all three.
        if (controls.brake == 0.5f && controls.throttle == 0.0f && controls.steer == -1.0f)
            ++reversing;
    }
    // Two seconds are 120 frames; two frames of tolerance cover the rounding of the summed time
    // and the frame on which the limit is noticed.
    EXPECT_NEAR(float(reversing) * dt, AIController::kReverseOutLimit, 2.0f * dt);
    // The controls still hold the last frame, a second after the reversing ended.
    EXPECT_GT(controls.throttle, 0.0f) << "driving on toward 10 m/s";
    EXPECT_EQ(controls.steer, 0.0f);
    // Counts manoeuvres, not frames, and shows that no second one began in the remaining second.
    EXPECT_EQ(controller.reverseOuts, 1u);

    in.castStatic = nullptr; // a clear way: no reversing at all
    // A fresh controller, because the first one has already used up its reversing time and would
    // not reverse anyway.
    AIController clear;
    clear.steeringTarget = controller.steeringTarget;
    clear.update(in, dt, &controls);
    EXPECT_EQ(controls.brake, 0.0f);
    // The mode is still the reversing one, so a timer at 0 shows that the manoeuvre never began.
    EXPECT_EQ(clear.modeTimer, 0.0f);
}

TEST(AIController, RespawnLandsEightyMetresAheadOrAtTheLineEnd)
{
    aitest::ProjectAITuning project;
    AISteeringTuning tuning;
    tuning.load();
    qetest::QeTestPool pool;
    struct Case {
        float length;
        float expectZ;
    };
    // The kart is 10 m along the line. On 200 m it lands at 10 + 80 = 90; on 50 m only 40 m are
    // left, so it is held at the end and does not wrap round to the start.
    const Case cases[] = {{50.0f, 50.0f}, {200.0f, 90.0f}};
    for (const Case& c : cases) {
        AISpline line(pool);
        std::vector<QeVector4> knots;
        // A knot every 10 m, both ends included: 6 knots for 50 m and 21 for 200 m. The small
        // margin keeps the last one, without which the line would end 10 m short.
        for (float z = 0.0f; z <= c.length + 0.01f; z += 10.0f)
            knots.push_back({0.0f, 0.0f, z, 0.0f});
        ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
        // Needed before the controller runs, since the respawn point is found by distance along
        // the line.
        line.computeDistances();
        AIKartView kart = kartFacingZ(10.0f);
        AIController controller;
        controller.spline = &line;
        controller.kartSample.reset();
        // Has to agree with the kart's z of 10: the line starts at z = 0 and is straight, so
        // distance along it equals z.
        controller.kartSample.distance = 10.0f;
        AIController::Inputs in = {&kart, &tuning.forClass(0), nullptr, 100.0f, 12.0f, 1.2f, kRouteRespawn, &line, 10.0f,
                                   nullptr, false, nullptr};
        AIKartControls controls;
        controls.clear();
        controller.update(in, 1.0f / 60.0f, &controls);
        // The controller does not move the kart; it leaves a transform and this flag. One frame is
        // enough, and the checks below mean nothing without it.
        ASSERT_TRUE(controller.respawnPending) << c.length;
        EXPECT_NEAR(controller.respawnTransform.row[3].z, c.expectZ, 0.05f) << c.length;
        // The line lies at y = 0, so the height is the lift alone. Row 3 of the transform is the
        // position and row 2 the forward axis.
        EXPECT_NEAR(controller.respawnTransform.row[3].y, AIController::kRespawnHeight, 1e-4f);
        EXPECT_NEAR(controller.respawnTransform.row[2].z, 1.0f, 1e-4f) << "facing along the line";
        EXPECT_EQ(controls.throttle, 0.0f);
        EXPECT_EQ(controller.respawns, 1u);
    }
}

TEST(AIDriver, PerceptionFixesTheSkillOfTheFrame)
{
    aitest::ProjectAITuning project;
    AIWorldSystem world;
    world.reloadValues();
    // Skill runs from 0 to 100 and gives the handling share: 100 yields (32 - 25) × 1 + 25 = 32,
    // and 0 yields 25.
    struct Case {
        const char* what;
        uint32_t raceMode;
        float balloonRecovery;
        float skill;
        float baseSpeed; // 50cc: (32 - 25) × handling + 25
    };
    // The last two rows share the same 3 s of recovery and differ only in race mode, so the full
    // skill of the third shows that a Time Trial ignores the balloon.
    const Case cases[] = {
        {"its ability", 0, 0.0f, 100.0f, 32.0f},
        {"recovering from a balloon: the floor", 0, 3.0f, 0.0f, 25.0f},
        {"a Time Trial", Kart::kRaceModeTimeTrial, 3.0f, 100.0f, 32.0f},
    };
    for (const Case& c : cases) {
        AIDriver driver(1);
        // The world is linked before perceive() runs, because the base speed is worked out from
        // its values.
        driver.world = &world;
        driver.abilities[0] = 100.0f;
        driver.raceMode = c.raceMode;
        driver.follower.countdown = c.balloonRecovery;
        driver.perceive();
        EXPECT_EQ(driver.skill, c.skill) << c.what;
        // Checked after the same single call as the skill, so the speed has to come from this
        // frame's skill and not from one set a frame later.
        EXPECT_FLOAT_EQ(driver.baseSpeed, c.baseSpeed) << c.what;
    }
}
