// The computer drivers' power-ups: the usage level rising in random steps to its threshold, the
// action the decisions choose per held kind (always-use, attacks, defence, boosts held back),
// the control flags the controller writes for it; and the other late steps of a driver's frame:
// traps pushed onto the edge they nearly touch, movers stretched across a nearly closed side, the
// spline-jump PID, the start, the Refuel need and the volume's hints.
#include "ai/AIController.h"
#include "ai/AIDecisions.h"
#include "ai/AIDriver.h"
#include "ai/AIHints.h"
#include "ai/AIPathFollower.h"
#include "ai/AIPowerupUsage.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include "runtime/source/gameplay/AIProjectTuning.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

// A driver at the origin facing +z, holding `kind` ready, with a wide-open boost window.
struct PowerupScene {
    // The 12 field karts start inactive, so a scene has no target until placeTarget() fills a
    // slot. No usage entry is made here either, and a kart without an entry counts as ready to use
    // what it holds.
    explicit PowerupScene(uint32_t kind)
    {
        // Both generators get fixed, different seeds, so a scene draws the same numbers on each
        // run.
        random.seed(7);
        second.seed(11);
        for (uint32_t i = 0; i < 12; ++i)
            field[i] = AIFieldKart{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, false};
        in = AIPowerupInputs{};
        in.selfIndex = 0;
        in.holderReady = true;
        in.heldKind = kind;
        // `in` holds pointers to this scene's own members (usage, field, both generators, hints),
        // so a copied scene would still read the first one's data. Keep scenes as locals that are
        // built in place.
        in.usage = &usage;
        in.field = field;
        in.raceDistance = 100.0f;
        in.position = {0.0f, 0.0f, 0.0f, 0.0f};
        in.forward = {0.0f, 0.0f, 1.0f, 0.0f};
        // 20 m/s stays 10 below both the target speed and the speed cap of 30, which leaves the
        // boost room to act.
        in.speed = 20.0f;
        in.targetSpeed = 30.0f;
        in.random = &random;
        in.second = &second;
        in.hints = &hints;
        decisions.speedCap = 30.0f;
        decisions.mode = kRouteRacingLine;
    }
    // Kart `slot` `gap` m ahead in race distance, at (x, 0, z).
    void placeTarget(uint32_t slot, float gap, float x, float z)
    {
        // Race distance and world position are set apart, so a row can put a kart 30 m ahead along
        // the race yet almost beside the driver, as (30, 0, 5) does.
        field[slot] = AIFieldKart{{x, 0.0f, z, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true, in.raceDistance + gap};
        // The entry has to exist before find(0) is dereferenced, because find() returns null for a
        // kart without one. Slot 0 is the driver itself, as in.selfIndex says.
        usage.onPowerupReceived(0, in.heldKind);
        usage.find(0)->target = int32_t(slot);
        // A level equal to the threshold already counts as ready, so nothing needs to be added on
        // top.
        usage.find(0)->level = usage.find(0)->threshold; // eager enough to attack
    }
    // The decision is left in decisions.powerupAction and handed back as a plain number: 0 does
    // nothing, 1 fires forward, 2 fires backward.
    int32_t choose()
    {
        decisions.choosePowerupAction(in);
        return decisions.powerupAction;
    }
    AIPowerupUsage usage;
    AIFieldKart field[12];
    AIHintSet hints;
    qevo::QeRandom random, second;
    AIPowerupInputs in;
    AIDecisions decisions;
};

// A straight volume along +z between x = -6 and x = 6.
struct StraightTrack {
    StraightTrack() : volume(pool, nullptr)
    {
        // Each plane is an outward normal and its distance from the origin. The side planes (1, 0,
        // 0, 6) and (-1, 0, 0, 6) therefore lie at x = 6 and x = -6, and the origin is inside all
        // six.
        volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
        volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
        volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
        volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
        volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 6.0f};
        volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 6.0f};
        volume.next = nullptr;
    }
    // The pool must stay declared above the volume: the volume is constructed from it, and members
    // are destroyed in reverse order, so the pool outlives it.
    qetest::QeTestPool pool;
    TrackVolume volume;
};

// A follower whose kart stands at the origin facing +z at 20 m/s on `volume`.
void placeAtOrigin(AIPathFollower* follower, const TrackVolume* volume)
{
    // The view is reset first, so fields not set below keep their defaults whatever the follower
    // held before.
    AIKartView& view = follower->view;
    view = AIKartView{};
    view.right = {1.0f, 0.0f, 0.0f, 0.0f};
    view.up = {0.0f, 1.0f, 0.0f, 0.0f};
    view.forward = {0.0f, 0.0f, 1.0f, 0.0f};
    // The rows form an identity matrix, because the kart stands at the origin with its axes along
    // the world's. Row 3 is the translation; a test that moves the kart has to change it together
    // with view.position.
    view.worldToKart.row[0] = {1, 0, 0, 0};
    view.worldToKart.row[1] = {0, 1, 0, 0};
    view.worldToKart.row[2] = {0, 0, 1, 0};
    view.worldToKart.row[3] = {0, 0, 0, 1};
    view.speed = 20.0f;
    // The velocity has to agree with the speed and the forward axis: 20 m/s along +z.
    view.velocity = {0.0f, 0.0f, 20.0f, 0.0f};
    view.volume = volume;
}

// The repel slot of something ahead of a kart at z = 0 (the edges' targets lie beside it).
const SteeringSlot* aheadSlot(const AISteeringSolver& solver)
{
    // The limit of 1 m separates the two sorts of slot: the traps and mover faces that should be
    // found here lie 2 m ahead. The first match is returned, and it points into the solver, so it
    // is valid no longer than the solver is.
    for (uint32_t i = 0; i < solver.repelCount; ++i) {
        if (solver.repel[i].target.z > 1.0f)
            return &solver.repel[i];
    }
    return nullptr;
}

} // namespace

// Time is fed in steps of 1 s, so the interval, the rise and the time above the threshold can each
// be read off between updates.
TEST(AIPowerupUsage, TheLevelRisesEveryIntervalAndMustUseAfterFiveSecondsAbove)
{
    AIPowerupUsage usage; // no tuning: interval 5, starting 0, threshold 50, steps in [0, 10)
    usage.onPowerupReceived(3, kPowerupKers);
    ASSERT_NE(usage.find(3), nullptr);
    EXPECT_FALSE(usage.isReady(3));
    EXPECT_TRUE(usage.isReady(4)) << "a kart without an entry counts as ready";
    uint32_t steps = 0;
    float level = 0.0f;
    double clock = 0.0;
    // The 1000 s limit ends the loop if the level never reaches the threshold; the checks after it
    // then fail instead of the test hanging.
    while (!usage.isReady(3) && clock < 1000.0) {
        usage.update(1.0);
        clock += 1.0;
        // A step is noticed by the level having changed. A draw of exactly 0 would go uncounted,
        // which does no harm, as the count is tested against a lower limit.
        if (usage.find(3)->level != level) {
            ++steps;
            EXPECT_LT(usage.find(3)->level - level, 10.0f);
            level = usage.find(3)->level;
        }
    }
    EXPECT_GE(steps, 6u) << "six steps of less than 10 to reach 50";
    EXPECT_EQ(int(clock) % 5, 0) << "a step every 5 s";
    EXPECT_FALSE(usage.mustUse(3));
    EXPECT_DOUBLE_EQ(usage.find(3)->timeAbove, 1.0) << "the step that reached it counts";
    // Four more seconds bring timeAbove from 1 to 5, which is not enough since the limit must be
    // exceeded; the half second after that makes it 5.5.
    for (int i = 0; i < 4; ++i)
        usage.update(1.0);
    EXPECT_FALSE(usage.mustUse(3)) << "5 s above is not yet more than 5";
    usage.update(0.5);
    EXPECT_TRUE(usage.mustUse(3));

    // Using one charge of a triple keeps the entry with a lowered level, while emptying the holder
    // removes the entry.
    struct Case {
        bool empty;
        bool entryLeft;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        AIPowerupUsage u;
        u.onPowerupReceived(1, kPowerupTripleKers);
        // 80 lies above the threshold of 50 on purpose: the level is cut to 50 before the
        // division, giving 16.67, where 80 / 3 would give 26.67.
        u.find(1)->level = 80.0f;
        u.onPowerupChanged(1, c.empty);
        EXPECT_EQ(u.find(1) != nullptr, c.entryLeft) << c.empty;
        if (c.entryLeft) {
            EXPECT_NEAR(u.find(1)->level, 50.0f / 3.0f, 1e-3f) << "a third of min(level, threshold)";
        }
    }
    AIPowerupUsage exact;
    exact.onPowerupReceived(2, kPowerupBalloon);
    exact.find(2)->level = exact.find(2)->threshold;
    // The long countdown keeps a random step out of this update, so the level stays exactly on the
    // threshold while the 0.25 s are counted.
    exact.find(2)->countdown = 100.0;
    exact.update(0.25);
    EXPECT_DOUBLE_EQ(exact.find(2)->timeAbove, 0.25) << "the threshold itself counts as above";
}

// A kart's steps come from the race's seed and its slot alone: another kart's entry draws
// nothing from them, another slot or another seed steps differently, the same seed repeats.
TEST(AIPowerupUsage, AKartsStepsFollowTheRaceSeedAndItsSlotAlone)
{
    // Returns the levels of one slot after each of four intervals. With `crowded`, three other
    // karts receive their entries first, so a generator shared between karts would hand this slot
    // different numbers.
    auto levelsOf = [](uint32_t seed, uint32_t slot, bool crowded) {
        AIPowerupUsage usage;
        usage.seedRandom(seed);
        if (crowded)
            for (uint32_t other : {0u, 5u, 11u})
                usage.onPowerupReceived(other, kPowerupBalloon);
        usage.onPowerupReceived(slot, kPowerupKers);
        std::vector<float> levels;
        for (int step = 0; step < 4; ++step) {
            // 5 s is the default interval, so each update is long enough for one step.
            usage.update(5.0);
            levels.push_back(usage.find(slot)->level);
        }
        return levels;
    };
    // The lists are compared for exact equality, which is right here: the same seed and slot must
    // repeat the same arithmetic to the last bit.
    const std::vector<float> alone = levelsOf(7, 3, false);
    EXPECT_EQ(levelsOf(7, 3, true), alone) << "the other karts' entries leave slot 3's steps alone";
    EXPECT_EQ(levelsOf(7, 3, false), alone) << "the same seed repeats";
    EXPECT_NE(levelsOf(8, 3, false), alone) << "another seed";
    EXPECT_NE(levelsOf(7, 4, false), alone) << "another slot";
}

// Threshold 50 (no tuning), each entry starting at level 5 with scale 1; corners share 0.3 and
// total share 0.4 unless a row says otherwise.
TEST(AIPowerupUsage, TheRaceModeAndPitRulesSetTheScaleOrUseAtOnce)
{
    constexpr int32_t kRace = 0, kTotal = AIPowerupUsage::kRaceModeTotalRacing;
    constexpr int32_t kCorners = AIPowerupUsage::kRaceModeOwnTheCorners;
    // `corners` and `total` are the shares of the two modes, `scale` and `level` the expected
    // results. With a corners share of 0.3 a boost outside a timed section gets 1 - 0.3 = 0.7 and
    // an attack gets 0.3. With a total share of 0.4 an attack ahead gets 1 + 0.4 = 1.4. Shares are
    // clamped to 0..1 first, so 1.7 gives 2.0. A level of 50 means the entry was raised to its
    // threshold.
    struct Case {
        const char* name;
        int32_t raceMode;
        uint32_t kind;
        float corners, total;
        bool timedSection, pitLane;
        float scale, level;
    } cases[] = {
        {"corners: a boost waits outside a timed section", kCorners, kPowerupKers, 0.3f, 0.4f, false, false, 0.7f, 5.0f},
        {"corners: a boost is used inside one", kCorners, kPowerupTripleKers, 0.3f, 0.4f, true, false, 1.0f, 50.0f},
        {"corners: an attack ahead steps by the share", kCorners, kPowerupHomingProjectile, 0.3f, 0.4f, true, false, 0.3f, 5.0f},
        {"corners: an attack behind likewise outside", kCorners, kPowerupBalloon, 0.3f, 0.4f, false, false, 0.3f, 5.0f},
        {"corners: the share is clamped to 1", kCorners, kPowerupDrs, 1.4f, 0.4f, false, false, 0.0f, 5.0f},
        {"corners: and to 0", kCorners, kPowerupBounce, -0.5f, 0.4f, false, false, 0.0f, 5.0f},
        {"total: an attack ahead steps faster", kTotal, kPowerupRicochetProjectile, 0.3f, 0.4f, false, false, 1.4f, 5.0f},
        {"total: the share is clamped to 1", kTotal, kPowerupWetWeather, 0.3f, 1.7f, false, false, 2.0f, 5.0f},
        {"total: an attack behind is left alone", kTotal, kPowerupBubbleTrap, 0.3f, 0.4f, false, false, 1.0f, 5.0f},
        {"total: a boost is left alone", kTotal, kPowerupKers, 0.3f, 0.4f, true, false, 1.0f, 5.0f},
        {"race: nothing changes", kRace, kPowerupKers, 0.3f, 0.4f, true, false, 1.0f, 5.0f},
        {"pit: a boost is used on the way in", kRace, kPowerupBottleRocket, 0.3f, 0.4f, false, true, 1.0f, 50.0f},
        {"pit: an attack is kept", kRace, kPowerupHomingProjectile, 0.3f, 0.4f, false, true, 1.0f, 5.0f},
    };
    for (const Case& c : cases) {
        AIPowerupUsage usage;
        // The inputs are indexed by kart slot. The other eleven stay zero, so the result can come
        // from slot 4 alone.
        AIUsageRuleInput karts[12] = {};
        karts[4] = AIUsageRuleInput{c.corners, c.total, c.timedSection, c.pitLane};
        usage.onPowerupReceived(4, c.kind);
        // Level 5 differs from both the starting level 0 and the threshold 50, so an untouched
        // entry can be told from one that was reset or raised.
        usage.find(4)->level = 5.0f;
        // Both rules run on each row. The race mode rows have no pit lane and the pit rows use
        // mode 0, so each row also shows that the other rule leaves the entry alone.
        usage.applyRaceModeRule(c.raceMode, karts);
        usage.applyPitRule(karts);
        EXPECT_FLOAT_EQ(usage.find(4)->scale, c.scale) << c.name;
        EXPECT_FLOAT_EQ(usage.find(4)->level, c.level) << c.name;
    }

    // A Kers inside a timed section is raised again on every frame, whatever happened between.
    AIPowerupUsage corners;
    AIUsageRuleInput karts[12] = {};
    karts[2] = AIUsageRuleInput{0.3f, 0.0f, true, false};
    corners.onPowerupReceived(2, kPowerupKers);
    for (int frame = 0; frame < 3; ++frame) {
        // Dropping the level to 0 stands for whatever may lower it between two frames; the rule
        // must lift it back without remembering that it did so before.
        corners.find(2)->level = 0.0f;
        corners.update(1.0 / 60.0);
        corners.applyRaceModeRule(kCorners, karts);
        EXPECT_TRUE(corners.isReady(2)) << "frame " << frame;
    }
    EXPECT_TRUE(corners.isReady(5)) << "a kart without an entry is not given one";
    // isReady(5) is also true for a kart without an entry, so the size is what proves that the
    // rule added none.
    EXPECT_EQ(corners.size(), 1u);
}

// No usage entry, target or hazard is set up, so the direction follows from the held kind alone.
TEST(AIPowerupDecisions, AlwaysUseFiresTheTrapsBackwardAndTheRestForward)
{
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        PowerupScene scene(kind);
        scene.in.alwaysUse = true;
        // The loop runs over each kind up to kPowerupKindCount, so a newly added kind is expected
        // to fire forward until it is listed here.
        const bool backward = kind == kPowerupEnergyProjectile || kind == kPowerupBubbleTrap ||
                              kind == kPowerupTripleBubbleTrap || kind == kPowerupBalloon;
        EXPECT_EQ(scene.choose(), backward ? kActionFireBackward : kActionFireForward) << "kind " << kind;
    }
    PowerupScene empty(kPowerupKers);
    empty.in.alwaysUse = true;
    // The holder's state is checked ahead of alwaysUse: a holder that is not ready gives no action
    // even when use is forced.
    empty.in.holderReady = false;
    EXPECT_EQ(empty.choose(), kActionNone) << "nothing to use";
}

TEST(AIPowerupDecisions, AttacksByKind)
{
    // `gap` is the lead in race distance and x, z the place in the world. Both matter: the
    // ricochet fires at a kart 30 m ahead at (0, 30), but not at one with the same lead at (30,
    // 5).
    struct Case {
        const char* what;
        uint32_t kind;
        float gap, x, z; // the target; gap 0: none
        bool racingLine;
        float steer;
        int32_t action;
    } cases[] = {
        {"ricochet at a kart 30 m ahead in the cone", kPowerupRicochetProjectile, 30.0f, 0.0f, 30.0f, false, 0.0f, 1},
        {"ricochet at a kart ahead but beside", kPowerupRicochetProjectile, 30.0f, 30.0f, 5.0f, false, 0.0f, 0},
        {"ricochet at a kart behind", kPowerupRicochetProjectile, -10.0f, 0.0f, -10.0f, false, 0.0f, 2},
        {"ricochet without a target, not forced", kPowerupRicochetProjectile, 0.0f, 0.0f, 0.0f, false, 0.0f, 0},
        {"homing at a kart 6 m ahead", kPowerupHomingProjectile, 6.0f, 0.0f, 6.0f, false, 0.0f, 1},
        {"safety car", kPowerupSafetyCar, 0.0f, 0.0f, 0.0f, false, 0.0f, 1},
        {"balloon", kPowerupBalloon, 0.0f, 0.0f, 0.0f, false, 0.0f, 2},
        {"kers on a straight", kPowerupKers, 0.0f, 0.0f, 0.0f, false, 0.0f, 1},
        {"kers while steering", kPowerupKers, 0.0f, 0.0f, 0.0f, false, 0.2f, 0},
        {"kers on the racing line", kPowerupKers, 0.0f, 0.0f, 0.0f, true, 0.0f, 0},
        {"wet weather on the racing line", kPowerupWetWeather, 0.0f, 0.0f, 0.0f, true, 0.0f, 0},
        {"bounce at a kart 4 m ahead", kPowerupBounce, 4.0f, 0.0f, 4.0f, false, 0.0f, 1},
        {"bounce at a kart 20 m ahead", kPowerupBounce, 20.0f, 0.0f, 20.0f, false, 0.0f, 0},
    };
    for (const Case& c : cases) {
        PowerupScene scene(c.kind);
        scene.in.bounceAngle = 0.5235988f;
        scene.in.racingLineActive = c.racingLine;
        scene.in.steer = c.steer;
        // Rows without a target also go without a usage entry, and the driver then counts as
        // ready. That is why the safety car, balloon and boost rows can act at once.
        if (c.gap != 0.0f)
            scene.placeTarget(5, c.gap, c.x, c.z);
        EXPECT_EQ(scene.choose(), c.action) << c.what;
    }
    PowerupScene hinted(kPowerupSafetyCar);
    // A hint takes effect through two arrays, its value and its `set` mark, so a test that writes
    // hints by hand fills both.
    hinted.hints.value[AIHintSet::kDontUsePickup] = 1.0f;
    hinted.hints.set[AIHintSet::kDontUsePickup] = true;
    EXPECT_EQ(hinted.choose(), kActionNone) << "dontUsePickup";
    PowerupScene eager(kPowerupKers);
    eager.usage.onPowerupReceived(0, kPowerupKers);
    // This steering would close the boost window, as the row with 0.2 above shows, so a boost
    // fired below must come from the hint.
    eager.in.steer = 0.5f;
    eager.hints.value[AIHintSet::kUseBoost] = 1.0f;
    eager.hints.set[AIHintSet::kUseBoost] = true;
    EXPECT_EQ(eager.choose(), kActionNone) << "below its threshold the driver does not attack";
    // 60 is past the threshold of 50. The hint opens the boost window but does not replace
    // readiness, which is why the same scene gave no action before this line.
    eager.usage.find(0)->level = 60.0f;
    EXPECT_EQ(eager.choose(), kActionFireForward) << "useBoost overrides the window";
}

TEST(AIPowerupDecisions, DefenceAgainstTheHazardList)
{
    // Hazards carry a squared distance, so the ranges compare as squares: 2400 is under 50 × 50 =
    // 2500, 81 under 10 × 10, and 16 under 5 × 5, while 64 is over 25. The two ricochet rows at
    // 0.7 and 0.6 lie on either side of the defensive skill it needs.
    struct Case {
        const char* what;
        uint32_t kind;
        float defensive;
        AIHazardEntry hazard;
        int32_t action;
    } cases[] = {
        {"ricochet shoots a weapon ahead", kPowerupRicochetProjectile, 0.7f, {kHazardWeapon, 400.0f, {0, 0, 20, 0}}, 1},
        {"ricochet shoots a weapon behind", kPowerupRicochetProjectile, 0.7f, {kHazardWeapon, 400.0f, {0, 0, -20, 0}}, 2},
        {"ricochet too unskilled to defend", kPowerupRicochetProjectile, 0.6f, {kHazardWeapon, 400.0f, {0, 0, 20, 0}}, 0},
        {"oil slick dropped for a weapon within 50 m", kPowerupBubbleTrap, 0.5f, {kHazardWeapon, 2400.0f, {0, 0, -49, 0}}, 2},
        {"static for a trap within 10 m", kPowerupStatic, 0.9f, {kHazardTrap, 81.0f, {0, 0, 9, 0}}, 1},
        {"static for a marked kart", kPowerupStatic, 0.9f, {kHazardMarkedKart, 1.0f, {0, 0, 1, 0}}, 0},
        {"drs away from a marked kart within 5 m", kPowerupDrs, 0.8f, {kHazardMarkedKart, 16.0f, {0, 0, 4, 0}}, 1},
        {"drs, marked kart 8 m off", kPowerupDrs, 0.8f, {kHazardMarkedKart, 64.0f, {0, 0, 8, 0}}, 0},
    };
    for (const Case& c : cases) {
        PowerupScene scene(c.kind);
        // The new entry starts at level 0, below the threshold, and this closes the attack path.
        // Without it the driver would count as ready, and an attack could hide what the defence
        // chose.
        scene.usage.onPowerupReceived(0, c.kind); // below its threshold: no attack
        scene.in.defensive = c.defensive;
        scene.in.racingLineActive = true;         // and no boost by the attack rules
        // The list is the single entry of this row. It belongs to the case table, which outlives
        // the scene.
        scene.in.hazards = &c.hazard;
        scene.in.hazardCount = 1;
        EXPECT_EQ(scene.choose(), c.action) << c.what;
    }
}

TEST(AIPowerupDecisions, BoostsWaitWhileTheDriverSteersRoundSomething)
{
    // A boost is cancelled when a repel offset is active, except in the jump mode. The DRS row has
    // no offset and the safety car is no boost, so both keep their action.
    struct Case {
        uint32_t kind;
        bool repel;
        int32_t mode;
        int32_t action;
    } cases[] = {
        {kPowerupKers, true, kRouteRacingLine, 0}, {kPowerupTripleKers, true, kRouteShortcut, 0},
        {kPowerupDrs, false, kRouteRacingLine, 1}, {kPowerupKers, true, kRouteJump, 1},
        {kPowerupSafetyCar, true, kRouteRacingLine, 1},
    };
    for (const Case& c : cases) {
        PowerupScene scene(c.kind);
        scene.decisions.mode = c.mode;
        scene.in.repelOffset = c.repel;
        // The action is preset instead of chosen, so the step that holds boosts back is tested
        // apart from the rules that pick an action.
        scene.decisions.powerupAction = 1;
        scene.decisions.holdBoostWhileAvoiding(scene.in);
        EXPECT_EQ(scene.decisions.powerupAction, c.action) << c.kind << " mode " << c.mode;
    }
}

TEST(AIController, PowerupActionsBecomeControlFlags)
{
    // Firing sets `use` together with one direction, while action 3 sets `drop` without `use`. A
    // number outside the known actions, here 7, sets no flag.
    struct Case {
        int32_t action;
        bool use, forward, backward, drop;
    } cases[] = {{0, false, false, false, false}, {1, true, true, false, false}, {2, true, false, true, false},
                 {3, false, false, false, true}, {7, false, false, false, false}};
    for (const Case& c : cases) {
        AIKartControls controls;
        controls.clear();
        AIController::setPowerupFlags(c.action, &controls);
        EXPECT_EQ(controls.use, c.use) << c.action;
        EXPECT_EQ(controls.fireForward, c.forward) << c.action;
        EXPECT_EQ(controls.fireBackward, c.backward) << c.action;
        EXPECT_EQ(controls.drop, c.drop) << c.action;
    }
}

TEST(AIController, TheSplineJumpPidMovesByAtMostItsGainAStep)
{
    // The error stays at 5, far more than the output can follow. With a gain of 0.2 the output
    // needs at least five steps to reach its limit of 1, so 100 steps leave ample room to settle
    // there.
    AIIncrementalPid pid;
    pid.integralTime = 0.5f;
    pid.derivativeTime = 0.05f;
    pid.gain = 0.2f;
    float last = 0.0f;
    for (int i = 0; i < 100; ++i) {
        const float out = pid.update(0.0f, 5.0f); // dt 0 counts 1/60
        // The small margin allows for float rounding in the difference between two outputs.
        EXPECT_LE(std::fabs(out - last), 0.2f + 1e-6f) << i;
        EXPECT_LE(std::fabs(out), 1.0f);
        last = out;
    }
    // The step the controller kept is the replacement for the dt of 0 that was passed in, so a
    // zero dt does not reach its arithmetic.
    EXPECT_FLOAT_EQ(pid.timeStep, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(last, 1.0f) << "a steady error drives the output to its limit";
}

TEST(AIDecisions, TheStartEndsPastItsSegmentOrTurnedAway)
{
    // Each row after the first breaks one condition of the start. (0.5, 0, 0.866) is a unit vector
    // 30 degrees off the start direction, and its kart is still at 10 m, so the turn alone ends
    // the start.
    struct Case {
        const char* what;
        QeVector4 position, forward;
        bool onTrack;
        int32_t mode;
    } cases[] = {
        {"on the way", {0, 0, 50, 0}, {0, 0, 1, 0}, true, kRouteStart},
        {"past the segment", {0, 0, 101, 0}, {0, 0, 1, 0}, true, kRouteRacingLine},
        {"turned by 30 degrees", {0, 0, 10, 0}, {0.5f, 0, 0.8660254f, 0}, true, kRouteRacingLine},
        {"no progress record", {0, 0, 10, 0}, {0, 0, 1, 0}, false, kRouteRacingLine},
    };
    StraightTrack track;
    for (const Case& c : cases) {
        AIDecisions decisions;
        qevo::QeRandom random;
        random.seed(3);
        decisions.reset(0.0f);
        // The start runs from the origin along +z, so its direct target lies 100 m ahead at z =
        // 100. The row at z = 101 is 1 m past it.
        decisions.start({0, 0, 0, 0}, {0, 0, 1, 0}, &random);
        ASSERT_EQ(decisions.mode, kRouteStart);
        EXPECT_FLOAT_EQ(decisions.directTarget.z, 100.0f);
        // A lower limit is tested here rather than an exact value; start() is also given the
        // random generator.
        EXPECT_GT(decisions.startEnd.z, 85.0f);
        AIDecisions::Inputs in = {};
        in.position = c.position;
        in.forward = c.forward;
        in.startProgress = c.onTrack;
        in.volume = &track.volume;
        in.baseSpeed = 30.0f;
        in.random = &random;
        // One update is enough: the mode changes in the same frame in which a condition fails.
        decisions.update(in, 1.0f / 60.0f);
        EXPECT_EQ(decisions.mode, c.mode) << c.what;
    }
}

TEST(AIDecisions, TheStartChoicesFollowTheStartingAbility)
{
    AIDecisions decisions;
    qevo::QeRandom random;
    random.seed(5);
    decisions.chooseStart(0.0f, &random);
    EXPECT_EQ(decisions.startChoiceB.chosen, 0) << "at ability 0 only band 0 has membership";
    EXPECT_EQ(decisions.startChoiceA.chosen, 0);
    // The same object chooses again without a reset, so the second call must replace both earlier
    // choices.
    decisions.chooseStart(1.0f, &random);
    EXPECT_EQ(decisions.startChoiceB.chosen, 1);
    EXPECT_EQ(decisions.startChoiceA.chosen, 2);
}

TEST(AIAvoidance, ATrapNearOneEdgeReachesThatEdge)
{
    // The tuning object is made before values.load() and lives until the test ends; keep that
    // order.
    aitest::ProjectAITuning project;
    AIAvoidanceValues values;
    values.load();
    StraightTrack track;
    TrackVolume& volume = track.volume;
    // The expected radii are built from the loaded value, so a change of tuning does not break the
    // rows.
    const float trapRadius = values.get(AIAvoidanceValues::kTraps, AIAvoidanceValues::kFirstOwnField);
    // Traps 2 m ahead of a kart at kartX (near enough for the solver to keep the request).
    struct Case {
        // For the slick at x = 5 the edge at x = 6 is 1 m away. The target moves onto the edge and
        // the radius grows by the same 1 m, so the inner side stays at 5 - trapRadius and no gap
        // is left along the edge. The targets are world positions: the kart stands at x = 3 and
        // the target is still 6.
        const char* what;
        float kartX, x, z;
        uint32_t pool;
        uint32_t requests;
        float targetX, radius;
    } cases[] = {
        {"a balloon in the middle", 0.0f, 0.0f, 2.0f, kWeaponBalloon, 1, 0.0f, trapRadius},
        {"an oil slick 1 m from the +x edge", 3.0f, 5.0f, 2.0f, kWeaponBubbleTrap, 1, 6.0f, trapRadius + 1.0f},
        {"an oil slick 1 m from the -x edge", -3.0f, -5.0f, 2.0f, kWeaponBubbleTrap, 1, -6.0f, trapRadius + 1.0f},
        {"a projectile is no trap", 0.0f, 0.0f, 2.0f, kWeaponHomingProjectile, 0, 0.0f, 0.0f},
        {"out of range", 0.0f, 0.0f, 500.0f, kWeaponBalloon, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver;
        solver.clear();
        AIPathFollower follower;
        placeAtOrigin(&follower, &volume);
        follower.view.position.x = c.kartX;
        // The translation has to undo the kart's position, so that the kart itself maps to 0 in
        // its own frame.
        follower.view.worldToKart.row[3].x = -c.kartX;
        follower.solver = &solver;
        follower.avoidance = &values;
        const AIWeaponView weapon = {{c.x, 0.0f, c.z, 0.0f}, c.pool};
        follower.weapons = &weapon;
        follower.weaponCount = 1;
        follower.step(1.0f / 60.0f);
        const SteeringSlot* trap = aheadSlot(solver);
        // The assertion stops the test on a mismatch, so below it a null slot means that no
        // request was expected.
        ASSERT_EQ(trap != nullptr, c.requests == 1) << c.what;
        EXPECT_EQ(follower.hazardCount, c.requests) << c.what << ": every trap taken is a hazard";
        if (trap == nullptr)
            continue;
        EXPECT_NEAR(trap->target.x, c.targetX, 1e-4f) << c.what;
        EXPECT_NEAR(trap->radius, c.radius, 1e-4f) << c.what;
    }
}

// Projectiles within 50 m (2,500 m², the edge included) are the decisions' weapon hazards;
// traps and farther projectiles are not.
TEST(AIAvoidance, ProjectilesUpToFiftyMetresAwayAreHazards)
{
    // The limit is tested on both sides: 50 m gives 2500 and is taken, 50.01 m gives about 2501
    // and is not. Weapons behind the kart count like those ahead.
    struct Case {
        const char* what;
        float z;
        uint32_t pool;
        uint32_t hazards;
    } cases[] = {
        {"a ricochet 10 m ahead", 10.0f, kWeaponRicochetProjectile, 1},
        {"a homing projectile exactly 50 m behind", -50.0f, kWeaponHomingProjectile, 1},
        {"an energy projectile exactly 50 m ahead", 50.0f, kWeaponEnergyProjectile, 1},
        {"a ricochet just past 50 m", 50.01f, kWeaponRicochetProjectile, 0},
        {"a balloon is no projectile", 10.0f, kWeaponBalloon, 0},
    };
    for (const Case& c : cases) {
        AIPathFollower follower;
        // No volume and no solver are given, because collecting hazards is called directly here
        // and not through step().
        placeAtOrigin(&follower, nullptr);
        const AIWeaponView weapon = {{0.0f, 0.0f, c.z, 0.0f}, c.pool};
        follower.weapons = &weapon;
        follower.weaponCount = 1;
        follower.collectWeaponHazards();
        // This has to be an assertion, since hazards[0] is read below when one is expected.
        ASSERT_EQ(follower.hazardCount, c.hazards) << c.what;
        if (c.hazards != 0) {
            EXPECT_EQ(follower.hazards[0].kind, kHazardWeapon) << c.what;
            EXPECT_FLOAT_EQ(follower.hazards[0].distanceSq, c.z * c.z) << c.what;
        }
    }
}

TEST(AIAvoidance, AMoverNearlyClosingOneSideIsPassedOnTheOther)
{
    aitest::ProjectAITuning project;
    AIAvoidanceValues values;
    values.load();
    // The gaps decide the side. In the second row the right gap is 3 - 0.5 = 2.5 m and the left
    // one -2.5 + 12 = 9.5 m, so the box is stretched to the right and the disc moves to x = 0.5,
    // which sends the kart left. In the third row both gaps are 2.5 m, and stretching would leave
    // no way through.
    struct Case {
        const char* what;
        float leftEdge, rightEdge; // x of the road's edges
        float boxLeft, boxRight;   // x of the mover's box, 2 to 4 m ahead
        bool moving;
        float discX;               // where the repel disc sits; 0: no request
    } cases[] = {
        {"wide road: the disc covers the box's right part", -12.0f, 12.0f, -2.5f, 0.5f, false, -0.5f},
        {"right gap narrow: stretched right, passed on the left", -12.0f, 3.0f, -2.5f, 0.5f, false, 0.5f},
        {"both gaps narrow: not stretched", -5.0f, 3.0f, -2.5f, 0.5f, false, -0.5f},
        {"a moving mover drifting right", -12.0f, 12.0f, -2.5f, 0.5f, true, 0.5f},
        {"beside the kart, no hit", -12.0f, 12.0f, 8.0f, 10.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        TrackVolume volume(pool, nullptr);
        volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
        volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
        volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
        volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
        volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, c.rightEdge};
        // The normal points to -x, so the distance is the edge's x with its sign turned: -12
        // becomes 12.
        volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, -c.leftEdge};
        volume.next = nullptr;
        AISteeringSolver solver;
        solver.clear();
        AIPathFollower follower;
        placeAtOrigin(&follower, &volume);
        follower.solver = &solver;
        follower.avoidance = &values;
        AIMoverView mover = {};
        // The position is the middle of the box. For -2.5 to 0.5 it is x = -1, and the box in the
        // mover's own frame then runs from -1.5 to 1.5; z = 3 with 1 m either way gives the 2 to 4
        // m.
        mover.position = {0.5f * (c.boxLeft + c.boxRight), 0.0f, 3.0f, 0.0f};
        mover.previous = mover.position;
        // The near face is 2 m away, 0.1 s at the kart's 20 m/s, and 24 m/s for that long makes
        // the 2.4 m. The box then spans about -0.1 to 2.9 instead of -2.5 to 0.5, mostly right of
        // the kart, so the disc changes sides compared with the first row.
        if (c.moving)
            mover.previous.x -= 0.4f; // 24 m/s to the right at 1/60 s: 2.4 m of drift by the box
        mover.boxMin = {c.boxLeft - mover.position.x, -1.0f, -1.0f, 0.0f};
        mover.boxMax = {c.boxRight - mover.position.x, 1.0f, 1.0f, 0.0f};
        mover.body.row[0] = {1, 0, 0, 0};
        mover.body.row[1] = {0, 1, 0, 0};
        mover.body.row[2] = {0, 0, 1, 0};
        // The matrix translation must repeat mover.position, as the box corners are given relative
        // to it.
        mover.body.row[3] = {mover.position.x, 0.0f, 3.0f, 1.0f};
        mover.hasObject = true;
        follower.movers = &mover;
        follower.moverCount = 1;
        follower.step(0.001f);
        const SteeringSlot* disc = aheadSlot(solver);
        // A discX of 0 doubles as the mark for no request, so a row cannot expect a disc at
        // exactly x = 0.
        EXPECT_EQ(follower.obstacleHit, c.discX != 0.0f) << c.what;
        ASSERT_EQ(disc != nullptr, c.discX != 0.0f) << c.what;
        if (disc == nullptr)
            continue;
        EXPECT_NEAR(disc->target.x, c.discX, 1e-4f) << c.what;
        EXPECT_NEAR(disc->target.z, 2.0f, 1e-4f) << c.what << ": the box's near face";
    }
}

TEST(AIPathFollower, TheRefuelNeedNarrowsWithTheRefuelAbility)
{
    qevo::QeRandom random;
    random.seed(9);
    // At ability 1 the random part vanishes, so the result can be compared exactly although a
    // generator is passed.
    EXPECT_FLOAT_EQ(AIPathFollower::computeRefuelNeed(1.0f, 0.4f, 0.2f, &random), 0.4f) << "the best driver: the offset";
    EXPECT_FLOAT_EQ(AIPathFollower::computeRefuelNeed(1.0f, 1.7f, 0.2f, &random), 1.0f) << "offset clamped";
    // At ability 0 the need may lie up to 0.2 either side of the offset 0.4, hence 0.2 to 0.6. The
    // many draws make it likely that a result outside the limits would show.
    for (int i = 0; i < 200; ++i) {
        const float need = AIPathFollower::computeRefuelNeed(0.0f, 0.4f, 0.2f, &random);
        EXPECT_GE(need, 0.2f);
        EXPECT_LE(need, 0.6f);
        // The offset 0.05 is smaller than the spread of 0.2, so a low draw could fall under 0
        // without the clamp.
        const float low = AIPathFollower::computeRefuelNeed(0.5f, 0.05f, 0.2f, &random);
        EXPECT_GE(low, 0.0f) << "never below an empty tank";
    }
    // A level equal to the threshold already needs fuel. Outside a refuel race even 0.1 does not.
    struct Case {
        bool refuelRace;
        float level;
        bool needs;
    } cases[] = {{true, 0.3f, true}, {true, 0.4f, true}, {true, 0.5f, false}, {false, 0.1f, false}};
    for (const Case& c : cases) {
        AIPathFollower follower;
        follower.refuelThreshold = 0.4f;
        follower.updateNeedsFuel(c.refuelRace, c.level);
        EXPECT_EQ(follower.needsFuel, c.needs) << c.refuelRace << " " << c.level;
    }
}

TEST(AIHintSet, AVolumesOwnHintsOverrideItsGroups)
{
    qetest::QeTestPool pool;
    TrackVolumeList group(pool, nullptr, kTrackMain, 0);
    // The volume is built with the group as its list, which is how gather() can reach the group's
    // hints from the volume alone.
    TrackVolume volume(pool, &group);
    // kMaxSpeed is given twice, 20 by the group and 15 by the volume, to show which wins;
    // kUseBoost stands in the group alone and has to come through. The entry with number 25 must
    // be passed over without disturbing the rest.
    struct Hint {
        qevo::QeArray<TrackSpaceProperty*>* list;
        int32_t hint;
        float value;
    } hints[] = {
        {&group.properties, AIHintSet::kMaxSpeed, 20.0f},
        {&group.properties, AIHintSet::kUseBoost, 1.0f},
        {&volume.properties, AIHintSet::kMaxSpeed, 15.0f},
        {&volume.properties, AIHintSet::kMinDamage, 2.7f},
        {&volume.properties, AIHintSet::kDontCollect, 0.5f},
        {&volume.properties, 25, 1.0f}, // no such hint
    };
    for (const Hint& h : hints) {
        AiHintProperty* property = qevo::qeNewFromPool<AiHintProperty>(&pool, pool);
        // The pool allocation is checked before the property is written to.
        ASSERT_NE(property, nullptr);
        property->hint = h.hint;
        property->value = h.value;
        ASSERT_EQ(addTrackProperty(*h.list, property), qevo::QE_OK);
    }
    AIHintSet set;
    set.gather(&volume);
    EXPECT_FLOAT_EQ(set.get(AIHintSet::kMaxSpeed), 15.0f) << "the volume's own";
    EXPECT_TRUE(set.isOn(AIHintSet::kUseBoost)) << "the group's";
    // 2.7 comes out as 2: this hint drops its fraction and does not round to 3.
    EXPECT_FLOAT_EQ(set.get(AIHintSet::kMinDamage), 2.0f) << "a whole number";
    EXPECT_TRUE(set.isOn(AIHintSet::kDontCollect)) << "any value but 0 is true";
    EXPECT_FALSE(set.has(AIHintSet::kMinSpeed));
    // Gathering again starts from nothing. The hints of the previous volume must not linger when
    // the kart has no volume.
    set.gather(nullptr);
    EXPECT_FALSE(set.has(AIHintSet::kMaxSpeed)) << "no volume, no hints";
}
