// The steering the projectiles share: the blend rule, flying on over the ground ahead, closing in
// on a kart and joining the track at launch.
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileGroundProbes.h"
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileKindsRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using namespace projectiletest;
using qevo::QeQuaternion;
using qevo::QeVector4;

namespace {

QeQuaternion facingQuaternion(const QeVector4& forward)
{
    const QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    return normalisedQuaternion(qeQuaternionFromAxes(normalisedVector(qevo::qeVec3Cross(up, forward)), up, forward));
}

float steeredLength(const QeVector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// The blend rule's limits: nothing to do gives nothing, a minimum above the maximum wins, and a
// long vector is cut to the maximum.
TEST(ProjectileSteering, SteerVelocityClampsAndBlends)
{
    struct Case {
        QeVector4 aim;
        QeVector4 aimVelocity;
        float limitMax, limitMin, blend;
        float expectedLength;
    };
    const QeVector4 p = point(0.0f, 0.0f, 0.0f);
    const QeVector4 v = {0.0f, 0.0f, 10.0f, 0.0f};
    const Case cases[] = {
        {p, v, 100.0f, 0.0f, 1.0f, 0.0f},                                         // aim = position
        {point(0.0f, 0.0f, 0.1f), v, 5.0f, 20.0f, 1.0f, 20.0f},                     // min above max
        {point(0.0f, 0.0f, 1000.0f), v, 30.0f, 0.0f, 1.0f, 30.0f},                  // cut to max
        {point(0.0f, 0.0f, 1.0f), QeVector4{0, 0, 11, 0}, 100.0f, 0.0f, 0.0f, 10.0f}, // blend 0 keeps v
    };
    for (const Case& c : cases) {
        const QeVector4 out = steerVelocity(p, v, c.aim, c.aimVelocity, 1.0f, c.limitMax, c.limitMin, c.blend);
        EXPECT_NEAR(steeredLength(out), c.expectedLength, 1e-3f) << "max " << c.limitMax << " min " << c.limitMin;
        EXPECT_EQ(out.w, 0.0f);
    }
}

// Without ground ahead the thrust flies straight on at 20 to 100 m/s whatever the values say.
TEST(ProjectileSteering, ThrustWithoutGroundKeepsTwentyToAHundred)
{
    const float speeds[] = {0.5f, 5.0f, 50.0f, 500.0f};
    const float distances[] = {0.5f, 1.0f, 40.0f};
    for (float speed : speeds)
        for (float distance : distances) {
            ProjectileSteeringTuning tuning;
            tuning.contactFrontDistance = distance;
            ProjectileProbeSet probes; // front probe missed
            ThrustSteering thrust;
            thrust.speed = 1000.0f;
            thrust.probeSet = &probes;
            const QeVector4 velocity = {0.0f, 0.0f, speed, 0.0f};
            thrust.steer(tuning, 1.0f / 60.0f, point(0, 0, 0), facingQuaternion(direction(0, 0, 1)), velocity, true);
            const float out = steeredLength(thrust.output.velocity);
            EXPECT_GE(out, 20.0f - 1e-3f) << speed << " " << distance;
            EXPECT_LE(out, 100.0f + 1e-3f) << speed << " " << distance;
            EXPECT_GE(thrust.output.velocity.z, 0.0f);
        }
}

// A kart flying across the projectile's nose (alignment 0) or standing still is aimed at exactly.
TEST(ProjectileSteering, TargetSteeringAimsAtASideOnOrStandingKart)
{
    struct Case {
        QeVector4 kartForward;
        QeVector4 kartVelocity;
    };
    const Case cases[] = {{direction(1, 0, 0), QeVector4{20, 0, 0, 0}}, {direction(0, 0, 1), QeVector4{0, 0, 0, 0}}};
    for (const Case& c : cases) {
        KindsRig r;
        PlacedKart placed{&r.karts[1], point(3.0f, 0.0f, 30.0f)};
        placed.forward = c.kartForward;
        placed.velocity = c.kartVelocity;
        r.scene.karts.push_back(placed);
        TargetSteering targeting;
        targeting.targetKart = &r.karts[1];
        targeting.steer(kindsTuning().steering, r.scene, 1.0f / 60.0f, point(0, 0, 0),
                        facingQuaternion(direction(0, 0, 1)), QeVector4{0, 0, 40, 0});
        EXPECT_NEAR(targeting.output.aim.x, 3.0f, 1e-4f);
        EXPECT_NEAR(targeting.output.aim.z, 30.0f, 1e-4f);
        EXPECT_NEAR(targeting.closeness, std::sqrt(909.0f) / 50.0f, 1e-4f);
    }
}

// At launch the steering notes whether the track runs against the launch direction; outside
// every volume it keeps what it had. Against the track without leave to follow backwards it
// flies by thrust; with leave it looks ahead against the track.
TEST(ProjectileSteering, SplineSteeringJoinsTheTrackAndFollowsItBackwardsOnlyWithLeave)
{
    StraightTrack track;
    SplineSteering spline;
    spline.reversed = 1;
    spline.attachToTrack(&track, point(50.0f, 0.0f, 10.0f), facingQuaternion(direction(0, 0, 1)));
    EXPECT_EQ(spline.reversed, 1) << "outside every volume";
    spline.attachToTrack(&track, point(0.0f, 0.0f, 100.0f), facingQuaternion(direction(0, 0, -1)));
    EXPECT_EQ(spline.reversed, 1);
    spline.attachToTrack(&track, point(0.0f, 0.0f, 100.0f), facingQuaternion(direction(0, 0, 1)));
    EXPECT_EQ(spline.reversed, 0);

    TestScene scene;
    scene.planes.push_back(flatGround());
    const ProjectileSteeringTuning tuning = kindsTuning().steering;
    ProjectileCorneringTuning cornering;
    for (uint8_t followBackwards : {0, 1}) {
        SplineSteering backwards;
        backwards.followBackwards = followBackwards;
        backwards.attachToTrack(&track, point(0.0f, 0.5f, 100.0f), facingQuaternion(direction(0, 0, -1)));
        ThrustSteering thrust;
        backwards.speed = 40.0f;
        backwards.update(tuning, cornering, &track, &scene, thrust, 1.0f / 60.0f, point(0.0f, 0.5f, 100.0f),
                         facingQuaternion(direction(0, 0, -1)), QeVector4{0, 0, -40, 0}, true);
        EXPECT_EQ(backwards.followedSpline(), followBackwards != 0);
        if (followBackwards != 0) {
            EXPECT_NEAR(backwards.lookAheadPoint.z, 100.0f - tuning.lookahead, 1e-3f);
            EXPECT_LT(backwards.direction.z, -0.99f);
        }
    }
}

namespace {

// The straight track of the rig, whose frames further on face `bend` from `bendAt` on: a
// bend of that angle just ahead of the projectile.
class BendingTrack : public StraightTrack {
public:
    bool frameAt(float d, QeVector4* p, QeVector4* forward, QeVector4* up) const override
    {
        StraightTrack::frameAt(d, p, forward, up);
        if (d >= bendAt)
            *forward = bend;
        return true;
    }
    float bendAt = 20.0f;
    QeVector4 bend = {0.0f, 0.0f, 1.0f, 0.0f};
};

} // namespace

// The corner factor: the sharpest turn of the track within the speed's look-ahead, against the
// direction steered last, from 1 (straight on) down to the maximum modifier (a full reversal).
// At 60 m/s over a reference of 60 the look-ahead is 20 m, sampled in 4 sections from 10 m: the
// samples at 20 and 25 m lie in the bend. Steered along +z: a bend to +x is 90 degrees (half a
// reversal), back along -z a full one. Turning less than the trigger angle off the track
// counts as straight on; with "corner" disabled the factor is always 1.
TEST(ProjectileSteering, CornerFactorFollowsTheBendAheadAndNeedsTheCornerGroup)
{
    qetest::QeTestPool pool;
    qevo::QeDebugDraw& dd = qevo::QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), qevo::QE_OK);
    struct Case {
        const char* name;
        QeVector4 bend;
        QeVector4 steered; // the last output
        float maximumModifier;
        bool cornerGroup;
        float expected;
    };
    const QeVector4 alongZ = direction(0, 0, 1);
    const QeVector4 offTrack = normalisedVector(QeVector4{0.2f, 0.0f, 1.0f, 0.0f}); // 11.3 degrees
    const float offStraight = std::acos(offTrack.z) / 3.14159265f;  // the steered line off the track
    const float offReversal = std::acos(-offTrack.z) / 3.14159265f; // -z against the steered line
    const Case cases[] = {
        {"straight on", direction(0, 0, 1), offTrack, 0.5f, true, 1.0f - 0.5f * offStraight},
        {"quarter turn", direction(1, 0, 0), offTrack, 0.5f, true,
         1.0f - 0.5f * std::acos(offTrack.x) / 3.14159265f},
        {"reversal", direction(0, 0, -1), offTrack, 0.0f, true, 1.0f - offReversal},
        {"reversal, modifier 0.5", direction(0, 0, -1), offTrack, 0.5f, true, 1.0f - 0.5f * offReversal},
        {"within the trigger angle", direction(0, 0, -1), alongZ, 0.0f, true, 1.0f},
        {"corner group disabled", direction(0, 0, -1), offTrack, 0.0f, false, 1.0f},
    };
    const ProjectileSteeringTuning tuning = kindsTuning().steering;
    for (const Case& c : cases) {
        if (!c.cornerGroup) {
            ASSERT_EQ(dd.disableGroupByName(kCornerDebugGroup), qevo::QE_OK);
        }
        BendingTrack track;
        track.bend = c.bend;
        TestScene scene;
        scene.planes.push_back(flatGround());
        ProjectileCorneringTuning cornering;
        cornering.maximumLookahead = 20.0f;
        cornering.subdivideTriggerAngle = 10.0f;
        cornering.subdivideSections = 4;
        cornering.maximumSpeedModifier = c.maximumModifier;
        SplineSteering spline;
        spline.referenceSpeed = 60.0f;
        spline.speed = 60.0f;
        spline.attachToTrack(&track, point(0, 0.5f, 10.0f), facingQuaternion(alongZ));
        spline.output = qevo::qeVec4Scale(c.steered, 60.0f);
        ThrustSteering thrust;
        spline.update(tuning, cornering, &track, &scene, thrust, 1.0f / 60.0f, point(0, 0.5f, 10.0f),
                      facingQuaternion(alongZ), qevo::qeVec4Scale(alongZ, 60.0f), true);
        ASSERT_TRUE(spline.followedSpline()) << c.name;
        EXPECT_NEAR(spline.cornerModifier, c.expected, 1e-4f) << c.name;
        dd.enableGroup(kCornerDebugGroup);
    }
    dd.shutdown();
}

// The look-ahead wraps at the track's length both ways: 12 m on from 95 m of a 100 m lap is at
// 7 m, and 12 m back from 5 m (following backwards) at 93 m.
TEST(ProjectileSteering, LookAheadWrapsAtTheLapBothWays)
{
    struct Case {
        float at;
        QeVector4 facing;
        uint8_t followBackwards;
        float lookAhead;
    };
    const Case cases[] = {{95.0f, direction(0, 0, 1), 0, 7.0f}, {5.0f, direction(0, 0, -1), 1, 93.0f}};
    const ProjectileSteeringTuning tuning = kindsTuning().steering;
    ASSERT_EQ(tuning.lookahead, 12.0f);
    for (const Case& c : cases) {
        StraightTrack track;
        track.length = 100.0f;
        TestScene scene;
        scene.planes.push_back(flatGround());
        SplineSteering spline;
        spline.followBackwards = c.followBackwards;
        spline.attachToTrack(&track, point(0, 0.5f, c.at), facingQuaternion(c.facing));
        ThrustSteering thrust;
        spline.speed = 40.0f;
        ProjectileCorneringTuning cornering;
        spline.update(tuning, cornering, &track, &scene, thrust, 1.0f / 60.0f, point(0, 0.5f, c.at),
                      facingQuaternion(c.facing), qevo::qeVec4Scale(c.facing, 40.0f), true);
        ASSERT_TRUE(spline.followedSpline()) << c.at;
        EXPECT_NEAR(spline.lookAheadPoint.z, c.lookAhead, 1e-3f) << c.at;
    }
}

namespace {

// The rig's straight main track (x within 10 of 0) and a shortcut beside it: its volumes cover
// x from 5 to 30 for z in [0, 100), its spline runs from x = 20 at z = 0 back to the main road,
// x = 20 - 0.2 z. An any-route search finds the shortcut first where the two overlap.
class TrackWithShortcut : public StraightTrack {
public:
    bool locate(const QeVector4& p, ProjectileTrackPlace* place) const override
    {
        return locateOnRoute(p, place, false);
    }
    bool locateOnRoute(const QeVector4& p, ProjectileTrackPlace* place, bool mainOnly) const override
    {
        if (!mainOnly && p.x >= 5.0f && p.x <= 30.0f && p.z >= 0.0f && p.z < kShortcutLength) {
            place->volume = &shortcutRoute;
            place->route = &shortcutRoute;
            place->distance = p.z;
            place->routeKind = branchKind;
            place->routeIndex = branchIndex;
            place->routeVip = branchVip;
            place->routeDistance = p.z;
            place->routeLength = kShortcutLength;
            QeVector4 point;
            routeFrameAt(*place, p.z, &point, &place->forward, &place->up);
            return true;
        }
        if (!StraightTrack::locate(p, place))
            return false;
        place->routeKind = kProjectileRouteMain;
        place->routeDistance = place->distance;
        place->routeLength = length;
        return true;
    }
    bool routeFrameAt(const ProjectileTrackPlace& place, float d, QeVector4* p, QeVector4* forward,
                      QeVector4* up) const override
    {
        if (place.route != &shortcutRoute)
            return frameAt(d, p, forward, up);
        *p = QeVector4{20.0f - 0.2f * d, 0.0f, d, 1.0f};
        *forward = normalisedVector(QeVector4{-0.2f, 0.0f, 1.0f, 0.0f});
        *up = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    // Main-track volumes from 30 m to 40 m are followed by the branch (of index successorIndex),
    // others by the main track.
    bool successorPlace(const ProjectileTrackPlace& place, const QeVector4& p, ProjectileTrackPlace* next) const override
    {
        if (place.route == &shortcutRoute || !(place.distance >= 30.0f && place.distance < 40.0f))
            return StraightTrack::locate(p, next);
        *next = ProjectileTrackPlace();
        next->volume = &shortcutRoute;
        next->route = &shortcutRoute;
        next->distance = p.z;
        next->routeKind = branchKind;
        next->routeIndex = successorIndex;
        next->routeVip = branchVip;
        next->routeDistance = p.z;
        next->routeLength = kShortcutLength;
        return true;
    }
    static constexpr float kShortcutLength = 100.0f;
    int shortcutRoute = 0; // its address names the shortcut's route and volume
    int32_t branchKind = kProjectileRouteShortcut;
    int32_t branchIndex = 0;
    int32_t successorIndex = 0;
    uint8_t branchVip = 0;
};

} // namespace

// Which route the spline steering follows: off the main route it takes the first route found and
// looks ahead along that route's own spline; once on the main route it searches the main route
// only, and widens the search where that finds nothing; within 10 m of a side route's end it goes
// over to the main route at the point reached and looks ahead along the main track. A side
// route's look-ahead stops at its end rather than wrapping round to its start.
TEST(ProjectileSteering, SplineSteeringFollowsSideRoutesBackToTheMainRoute)
{
    struct Case {
        const char* name;
        QeVector4 at;
        uint8_t onMainRoute; // before the step
        int32_t routeKind;   // after it
        QeVector4 lookAhead; // 12 m on along the route followed
    };
    const Case cases[] = {
        {"joins the shortcut it finds", point(7.0f, 0.5f, 40.0f), 0, kProjectileRouteShortcut,
         point(20.0f - 0.2f * 52.0f, 0.0f, 52.0f)},
        {"keeps to the main route", point(7.0f, 0.5f, 40.0f), 1, kProjectileRouteMain, point(0.0f, 0.0f, 52.0f)},
        {"main route left behind", point(15.0f, 0.5f, 50.0f), 1, kProjectileRouteShortcut,
         point(20.0f - 0.2f * 62.0f, 0.0f, 62.0f)},
        {"89.9 m along: still the shortcut, its look-ahead stops at the end", point(15.0f, 0.5f, 89.9f), 0,
         kProjectileRouteShortcut, point(0.0f, 0.0f, 100.0f)},
        {"within 10 m of its end", point(15.0f, 0.5f, 95.0f), 0, kProjectileRouteMain, point(0.0f, 0.0f, 107.0f)},
    };
    const ProjectileSteeringTuning tuning = kindsTuning().steering;
    ASSERT_EQ(tuning.lookahead, 12.0f);
    for (const Case& c : cases) {
        TrackWithShortcut track;
        TestScene scene;
        scene.planes.push_back(flatGround());
        SplineSteering spline;
        spline.onMainRoute = c.onMainRoute;
        spline.speed = 40.0f;
        ThrustSteering thrust;
        ProjectileCorneringTuning cornering;
        spline.update(tuning, cornering, &track, &scene, thrust, 1.0f / 60.0f, c.at,
                      facingQuaternion(direction(0, 0, 1)), QeVector4{0, 0, 40, 0}, true);
        ASSERT_TRUE(spline.followedSpline()) << c.name;
        EXPECT_EQ(spline.place.routeKind, c.routeKind) << c.name;
        EXPECT_EQ(spline.onMainRoute, c.routeKind == kProjectileRouteMain ? 1 : 0) << c.name;
        EXPECT_NEAR(spline.lookAheadPoint.x, c.lookAhead.x, 1e-3f) << c.name;
        EXPECT_NEAR(spline.lookAheadPoint.z, c.lookAhead.z, 1e-3f) << c.name;
    }
}

// Heading for a kart, the steering follows it onto the branch that leaves right after its own
// volume: a shortcut when the kart is on a shortcut, a pit lane that is not a "vip" route when
// the kart is on a pit lane, each only of the kart's own route index.
TEST(ProjectileSteering, SplineSteeringFollowsItsKartOntoItsBranch)
{
    struct Case {
        const char* name;
        float at;            // z on the main track
        bool followsKart;
        QeVector4 kartAt;
        int32_t branchKind;
        uint8_t branchVip;
        int32_t successorIndex;
        int32_t expectKind;
    };
    const QeVector4 onBranch = point(15.0f, 0.5f, 60.0f);
    const QeVector4 onMain = point(0.0f, 0.5f, 60.0f);
    const Case cases[] = {
        {"onto the kart's shortcut", 35.0f, true, onBranch, kProjectileRouteShortcut, 0, 0, kProjectileRouteShortcut},
        {"onto the kart's pit lane", 35.0f, true, onBranch, kProjectileRoutePit, 0, 0, kProjectileRoutePit},
        {"not a vip pit lane", 35.0f, true, onBranch, kProjectileRoutePit, 1, 0, kProjectileRouteMain},
        {"not another shortcut's", 35.0f, true, onBranch, kProjectileRouteShortcut, 0, 1, kProjectileRouteMain},
        {"the kart on the main track", 35.0f, true, onMain, kProjectileRouteShortcut, 0, 0, kProjectileRouteMain},
        {"no kart followed", 35.0f, false, onBranch, kProjectileRouteShortcut, 0, 0, kProjectileRouteMain},
        {"the branch leaves further on", 20.0f, true, onBranch, kProjectileRouteShortcut, 0, 0, kProjectileRouteMain},
    };
    const ProjectileSteeringTuning tuning = kindsTuning().steering;
    for (const Case& c : cases) {
        TrackWithShortcut track;
        track.branchKind = c.branchKind;
        track.branchVip = c.branchVip;
        track.successorIndex = c.successorIndex;
        TestScene scene;
        scene.planes.push_back(flatGround());
        SplineSteering spline;
        spline.onMainRoute = 1;
        spline.speed = 40.0f;
        if (c.followsKart)
            spline.followKart(c.kartAt);
        ThrustSteering thrust;
        ProjectileCorneringTuning cornering;
        spline.update(tuning, cornering, &track, &scene, thrust, 1.0f / 60.0f, point(0.0f, 0.5f, c.at),
                      facingQuaternion(direction(0, 0, 1)), QeVector4{0, 0, 40, 0}, true);
        ASSERT_TRUE(spline.followedSpline()) << c.name;
        EXPECT_EQ(spline.place.routeKind, c.expectKind) << c.name;
        EXPECT_EQ(spline.onMainRoute, c.expectKind == kProjectileRouteMain ? 1 : 0) << c.name;
        const float ahead = c.at + tuning.lookahead;
        EXPECT_NEAR(spline.lookAheadPoint.x, c.expectKind == kProjectileRouteMain ? 0.0f : 20.0f - 0.2f * ahead, 1e-3f)
            << c.name;
    }
}
