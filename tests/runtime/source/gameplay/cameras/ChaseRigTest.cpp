// Chase rigs and their tuning: graphs read at their ends and when too short for a span, what a
// rig writes at weight 1 and 0, delta movements that stop together, blended rigs switched mid-
// blend, boost rigs fading over the boost's length, and looping shakes. Records are written as
// tuning text, so each expectation follows from the numbers in it.
#include "gameplay/cameras/ChaseRig.h"

#include "game_values/GameValue.h"
#include "gameplay/cameras/CameraLogicBase.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kDt = 1.0f / 60.0f;

QeMatrix4 identityPose()
{
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    return m;
}

// Blend curves: "ramp" rises linearly over 1 s, "fall" drops linearly over 0.5 s, "cut" over 0 s.
const char* const kBlends = "collection camera.blends blend\n"
                            "  record ramp\n    blendGraph graph -1,0,1,2\n    timeDuration float 1\n  end\n"
                            "  record fall\n    blendGraph graph 1.5,1,0.5,0,-0.5\n    timeDuration float 0.5\n  end\n"
                            "  record cut\n    blendGraph graph 1,1,0,0\n    timeDuration float 0\n  end\n"
                            "end\n";

ChaseParams readSet(const char* name)
{
    ChaseParams set;
    EXPECT_TRUE(ChaseParams::read("camera.test", name, &set)) << name;
    return set;
}

} // namespace

// t = 0 gives the second sample and t = 1 the second-to-last; a list too short for a span is a
// straight line through its samples and never read past its end.
TEST(ChaseValueGraph, EndsAndShortLists)
{
    chasetest::ChaseValues values("g1 graph 4\ng2 graph 2,6\ng3 graph 1,3,2\ng5 graph 0,1,4,9,16\n"
                                  "notgraph float 3\n");
    struct Case {
        const char* name;
        float t, expect;
    };
    const Case cases[] = {{"g5", 0.0f, 1.0f},  {"g5", 1.0f, 9.0f},  {"g5", 0.5f, 4.0f},  {"g1", 0.7f, 4.0f},
                          {"g2", 0.25f, 3.0f}, {"g2", 1.0f, 6.0f},  {"g3", 0.5f, 3.0f},  {"g3", 0.75f, 2.5f},
                          {"absent", 0.5f, 0.0f}, {"notgraph", 0.5f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(ValueGraph{getGameValue(c.name)}.evaluate(c.t), c.expect, 1e-5f) << c.name << " at " << c.t;
    EXPECT_EQ(ValueGraph{}.evaluate(0.5f), 0.0f);
}

// Weight 1 replaces the owner's pose and field of view, weight 0 leaves them while the delta
// movement's time still runs; past its duration every channel stops at once.
TEST(ChaseRigs, WeightsAndDeltaMovements)
{
    chasetest::ChaseValues values(chasetest::collection("camera.test", "chaseparams2",
                                                        {chasetest::chaseRecord("plain", {{"positionDamping", "float 1"},
                                                                                          {"rotationDamping", "float 1"}})}) +
                                  "collection camera.test deltamovement\n  record kick\n"
                                  "    fov_yAxisHalfLength float 10\n    fov_graph graph 1,1,1,1\n"
                                  "    boom_length_yAxisHalfLength float 2\n    boom_length_graph graph 1,1,1,1\n"
                                  "    look_at_offset_y_yAxisHalfLength float 1\n    look_at_offset_y_graph graph 1,1,1,1\n"
                                  "    duration float 0.1\n  end\nend\n");
    const ChaseParams set = readSet("plain");
    DeltaMovement kick;
    ASSERT_TRUE(DeltaMovement::read("camera.test", "kick", &kick));
    EXPECT_FLOAT_EQ(kick.offset(DeltaMovement::eFov, 0.05f), 10.0f);
    CameraLogicBase owner;
    ChaseRig rig;
    rig.start(&set, identityPose());

    owner.fov = 30.0f;
    owner.pose.row[3] = QeVector4{7, 7, 7, 1};
    rig.setDelta(&kick, 0.0f);
    rig.evaluate(&owner, kDt, 0.0f, identityPose());
    EXPECT_EQ(owner.fov, 30.0f) << "weight 0 writes nothing";
    EXPECT_EQ(owner.pose.row[3].x, 7.0f);

    struct Step {
        float expectFov;
        float expectHeight; // 1.3 look-at (+1 while kicked) + boom (6, +2 while kicked) sin 12
    };
    const float rise = std::sin(12.0f * 3.14159265f / 180.0f);
    // deltaTime 1/60 after the silent frame, then 2/60 ... 6/60 = 0.1 (the last that applies), then past.
    const Step steps[] = {{75, 2.3f + 8 * rise}, {75, 2.3f + 8 * rise}, {75, 2.3f + 8 * rise}, {75, 2.3f + 8 * rise},
                          {75, 2.3f + 8 * rise}, {75, 2.3f + 8 * rise}, {65, 1.3f + 6 * rise}};
    int i = 0;
    for (const Step& s : steps) {
        rig.evaluate(&owner, kDt, 1.0f, identityPose());
        EXPECT_NEAR(owner.fov, s.expectFov, 1e-4f) << "step " << i;
        EXPECT_NEAR(owner.pose.row[3].y, s.expectHeight, 1e-4f) << "step " << i;
        ++i;
    }
}

// Switched off during its blend-in, a set without a blend-out keeps the weight it had; one with a
// zero-length blend-out drops to 0 at once; a normal blend-out falls from the weight held.
TEST(ChaseRigs, SwitchingMidBlend)
{
    chasetest::ChaseValues values(
        std::string(kBlends) +
        chasetest::collection("camera.test", "chaseparams2",
                              {chasetest::chaseRecord("keep", {{"blendType", "string ramp"}}),
                               chasetest::chaseRecord("cut", {{"blendType", "string ramp"}, {"useBlendOut", "bool true"},
                                                              {"blendOut", "string cut"}}),
                               chasetest::chaseRecord("fall", {{"blendType", "string ramp"}, {"useBlendOut", "bool true"},
                                                               {"blendOut", "string fall"}})}));
    struct Case {
        const char* set;
        float afterSwitch; // weight the frame after switching off at weight 0.5
        float later;       // 0.25 s later
    };
    const Case cases[] = {{"keep", 0.5f, 0.5f}, {"cut", 0.0f, 0.0f}, {"fall", 0.5f * (1.0f - kDt * 2.0f), 0.5f * (1.0f - (0.25f + kDt) * 2.0f)}};
    for (const Case& c : cases) {
        const ChaseParams set = readSet(c.set);
        BlendedChaseRig rig;
        rig.start(&set, identityPose());
        rig.setOn(true);
        for (int i = 0; i < 30; ++i)
            rig.update(nullptr, kDt, 1.0f, identityPose());
        ASSERT_NEAR(rig.weight(), 0.5f, 1e-4f) << c.set;
        rig.setOn(false);
        rig.update(nullptr, kDt, 1.0f, identityPose());
        EXPECT_NEAR(rig.weight(), c.afterSwitch, 1e-4f) << c.set;
        for (int i = 0; i < 15; ++i)
            rig.update(nullptr, kDt, 1.0f, identityPose());
        EXPECT_NEAR(rig.weight(), c.later, 1e-4f) << c.set;
    }
}

// Fully in, a boost rig lets go and fades along its 0.5 s blend-out, stretched over the boost's
// length when it has one.
TEST(ChaseRigs, BoostRigFadesOverTheBoostsLength)
{
    chasetest::ChaseValues values(std::string(kBlends) +
                                  chasetest::collection("camera.test", "chaseparams2",
                                                        {chasetest::chaseRecord("boost", {{"useBlendOut", "bool true"},
                                                                                          {"blendOut", "string fall"}})}));
    const ChaseParams set = readSet("boost");
    struct Case {
        float durationOverride;
        float fadeSeconds;
    };
    const Case cases[] = {{2.0f, 2.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        BoostChaseRig rig;
        rig.start(&set, identityPose());
        rig.setOn(true);
        rig.durationOverride = c.durationOverride;
        rig.updateHeld(nullptr, kDt, 1.0f, identityPose(), true); // the boost's first frame holds it on
        EXPECT_TRUE(rig.isOn());
        int frames = 0;
        while (frames < 600 && (frames == 0 || rig.weight() > 0.0f)) {
            rig.updateHeld(nullptr, kDt, 1.0f, identityPose(), false);
            ++frames;
        }
        EXPECT_FALSE(rig.isOn());
        EXPECT_NEAR(float(frames) * kDt, c.fadeSeconds, 2.5f * kDt) << c.durationOverride;
    }
}

// A looping shake holds until started again; one that does not loop blends out after its
// duration and goes idle.
TEST(ChaseRigs, ShakesRunThroughTheirStates)
{
    chasetest::ChaseValues values(std::string(kBlends) +
                                  "collection camera.shake shake\n"
                                  "  record loops\n    magnitude float 1\n    speed float 1\n    duration float 0.2\n"
                                  "    loop bool true\n    blendIn string ramp\n    blendOut string fall\n  end\n"
                                  "  record once\n    magnitude float 1\n    speed float 1\n    duration float 0.2\n"
                                  "    loop bool false\n    blendIn string cut\n    blendOut string fall\n  end\nend\n");
    struct Case {
        const char* name;
        CameraShake::State after; // after 3 s
    };
    const Case cases[] = {{"loops", CameraShake::eHolding}, {"once", CameraShake::eIdle}, {"o", CameraShake::eIdle}};
    for (const Case& c : cases) {
        CameraShake shake;
        shake.load(c.name);
        EXPECT_EQ(shake.state, CameraShake::eIdle) << "loading leaves it idle";
        shake.begin();
        QeVector4 sway{0, 0, 0, 0};
        float largest = 0.0f;
        for (int i = 0; i < 180; ++i) {
            shake.step(&sway, kDt);
            largest = std::fmax(largest, std::fabs(sway.x) + std::fabs(sway.y));
        }
        EXPECT_EQ(shake.state, c.after) << c.name;
        EXPECT_LE(largest, 2.0f) << c.name;
    }
}
