// Networks built from data/animation by the builder: requests, parameters, events, root motion,
// poses and repeatability.
#include "platform/anim_network/AnNetwork.h"

#include "AnTestKit.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace an;

// Plays networks made from the animation sources and checks what an instance reports after each
// step. The builder runs once for the suite, and its three output folders are shared by the tests.
// Each test loads definitions from them and drives players, sending requests or setting parameters
// first and then calling update, which is when states, events, poses and root motion move on. The
// players are locals, so they are gone before the fixture releases the definitions they were
// created from. The fixture then expects an empty registry and no live blocks.
class AnNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kartFolder = antest::buildNetwork("kart_driver");
        carFolder = antest::buildNetwork("safety_car");
        bodyFolder = antest::buildNetwork("kart");
    }
    void SetUp() override { antest::installHooks(); }
    void TearDown() override
    {
        // Networks go first, then the registry is counted, and only then does shutdown run.
        // Counting after shutdown could hide a reference that a release failed to drop.
        for (antest::LoadedNetwork& n : loaded)
            antest::releaseNetwork(&n);
        EXPECT_EQ(anRegistryCount(), 0u);
        anShutdown();
        EXPECT_EQ(antest::liveBlocks(), 0u);
    }
    // Each call adds an entry to the list, and TearDown releases it. Loading the same network
    // twice is allowed and gives two entries.
    const AnNetworkDef* load(const std::string& folder, const char* name)
    {
        loaded.emplace_back();
        EXPECT_EQ(antest::loadNetwork(folder + "/" + name + ".mrnw", folder, &loaded.back()), kOk);
        return loaded.back().def;
    }
    // A missing name is reported here but the invalid id is still returned, so the test carries on
    // with it.
    static uint16_t node(const AnNetworkDef* def, const char* name)
    {
        uint16_t id = anNetworkFindNode(def, name);
        EXPECT_NE(id, kInvalidNode) << name;
        return id;
    }

    static inline std::string kartFolder, carFolder, bodyFolder;
    std::vector<antest::LoadedNetwork> loaded;
};

// An absent message fails the expectation, and its -1 then becomes 0xFFFFFFFF as an unsigned id.
uint32_t requestId(const AnNetworkDef* def, const char* name)
{
    int32_t id = anStringTableFind(anNetworkMessageNames(def), name);
    EXPECT_GE(id, 0) << name;
    return uint32_t(id);
}

TEST_F(AnNetworkTest, BoostRequestRaisesEvent51OnceAtItsMark)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    // Sending only queues the change for the test's purposes: the active state is read after the
    // next update.
    ASSERT_TRUE(anInstanceSendRequest(player.instance, requestId(def, "boost"), true));
    // The mark is 0.5 s into the boost clip: nothing before, once on reaching it, never again.
    player.update(0.25f);
    EXPECT_EQ(anInstanceActiveState(player.instance), node(def, "boost"));
    EXPECT_TRUE(player.events.empty());
    // Two steps of 0.25 add up to exactly 0.5 in binary floating point. The mark sits right at the
    // end of this step and has to be counted in it, not in the next one.
    player.update(0.25f);
    ASSERT_EQ(player.events.size(), 1u);
    EXPECT_EQ(player.events[0].userId, 51u);
    EXPECT_STREQ(anStringTableText(anNetworkEventNames(def), player.events[0].nameId), "boost_start");
    // Two more seconds of playing. The player gathers events over all updates, so an unchanged
    // size means that nothing was raised again.
    for (int i = 0; i < 8; ++i)
        player.update(0.25f);
    EXPECT_EQ(player.events.size(), 1u);
}

TEST_F(AnNetworkTest, SafetyCarRequestsPlayTheirEventRunsInOrder)
{
    const AnNetworkDef* def = load(carFolder, "safety_car");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    struct Run {
        uint32_t request;
        uint32_t first;
        uint32_t last;
        const char* state;
    };
    // The ids are inclusive ranges: 161 to 173 makes 13 events, and so does 174 to 186.
    const Run runs[] = {{3, 161, 173, "leave"}, {4, 174, 186, "rejoin"}};
    for (const Run& run : runs) {
        // Drops the previous run's events, so the count and order below belong to this request
        // alone.
        player.events.clear();
        ASSERT_TRUE(anInstanceSendRequest(player.instance, run.request, true));
        // 30 steps of 0.125 s play 3.75 s. The exact event count afterwards also shows that the
        // clip did not start over.
        for (int i = 0; i < 30; ++i)
            player.update(0.125f);
        EXPECT_EQ(anInstanceActiveState(player.instance), node(def, run.state));
        ASSERT_EQ(player.events.size(), size_t(run.last - run.first + 1)) << run.state;
        for (size_t i = 0; i < player.events.size(); ++i)
            EXPECT_EQ(player.events[i].userId, run.first + i);
        const AnAnimation* clip = nullptr;
        // Compares floats for equality on purpose: the last event's time must be the very value of
        // some loaded clip's duration, not just close to it.
        for (auto& l : loaded[0].located) {
            if (anAnimationDuration(l.second) == player.events.back().time)
                clip = l.second;
        }
        EXPECT_NE(clip, nullptr) << "the last event sits at the clip's end";
    }
}

TEST_F(AnNetworkTest, OneStepRaisesEveryEventItCrossesInOrder)
{
    const AnNetworkDef* def = load(carFolder, "safety_car");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    anInstanceSendRequest(player.instance, 3, true);
    // An event at time 0 and one at the very end of the step both count, which is why 1 s at 0.2 s
    // spacing gives 6 events and not 5.
    player.update(1.0f); // events every 0.2 s from 0: 161 to 166
    ASSERT_EQ(player.events.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(player.events[i].userId, 161 + i);
        if (i > 0) {
            EXPECT_GT(player.events[i].time, player.events[i - 1].time);
        }
    }
}

TEST_F(AnNetworkTest, FloatParameterSwitchesStateAfterTheBlend)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    uint16_t speed = node(def, "ControlParameters|speed");
    uint16_t idle = node(def, "idle"), run = node(def, "run");
    player.update(0.05f);
    EXPECT_EQ(anInstanceActiveState(player.instance), idle);
    ASSERT_TRUE(anInstanceSetFloat(player.instance, speed, 1.0f));
    player.update(0.05f);
    // The target becomes the active state as soon as the blend begins, while the state being left
    // remains an active node until the blend is done.
    EXPECT_EQ(anInstanceActiveState(player.instance), run);
    EXPECT_TRUE(anInstanceNodeActive(player.instance, idle)) << "blending out";
    EXPECT_TRUE(anInstanceNodeActive(player.instance, run));
    for (int i = 0; i < 3; ++i)
        player.update(0.05f); // 0.2 s: the blend is over
    // One more step past the blend, so the check does not depend on four additions of 0.05 landing
    // exactly on 0.2.
    player.update(0.05f);
    EXPECT_FALSE(anInstanceNodeActive(player.instance, idle));
    EXPECT_TRUE(anInstanceNodeActive(player.instance, run));
    EXPECT_TRUE(anInstanceNodeActive(player.instance, kRootNode));
}

// The kart's damage reaction (a 1.2 s clip played once) hands back to driving when its clip is
// over; while it holds, the kart refuses boosts, power-up use and new collision hits.
TEST_F(AnNetworkTest, AStatePlayedOnceLeavesWhenItsClipIsOver)
{
    const AnNetworkDef* def = load(bodyFolder, "kart");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    const uint16_t damage = node(def, "Gameplay|TakingDamage");
    const uint16_t driving = node(def, "Gameplay|Kart_And_Driver");
    player.update(0.1f);
    ASSERT_TRUE(anInstanceSendRequest(player.instance, requestId(def, "takedamage"), true));
    player.update(0.1f);
    EXPECT_EQ(anInstanceActiveState(player.instance), damage);
    for (int i = 0; i < 10; ++i)
        player.update(0.1f); // 1.1 s into the 1.2 s clip
    EXPECT_EQ(anInstanceActiveState(player.instance), damage) << "still playing";
    // Two steps instead of one: thirteen in total reach 1.3 s, so a float sum falling just short
    // of 1.2 cannot leave the clip unfinished.
    player.update(0.1f);
    player.update(0.1f);
    EXPECT_EQ(anInstanceActiveState(player.instance), driving);
    // The active state has already changed. These steps give the blend 0.3 s more, after which the
    // old node must be inactive too.
    for (int i = 0; i < 3; ++i)
        player.update(0.1f);
    EXPECT_FALSE(anInstanceNodeActive(player.instance, damage)) << "blended out";
}

TEST_F(AnNetworkTest, RootMotionOverLoopsSumsToTheClipDisplacement)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    struct Case {
        float step;
        int steps;
        float metres; // idle moves 1 m along z per 1 s loop
    };
    // The steps meet the loop end in different ways. With 0.3 the fourth step runs from 0.9 to
    // 1.2, where subtracting clip positions would give 0.2 - 0.9 = -0.7 m instead of 0.3 m. With
    // 2.5 a single step covers two whole loops and half of a third.
    const Case cases[] = {{1.0f / 60.0f, 60, 1.0f}, {0.1f, 10, 1.0f}, {0.3f, 10, 3.0f}, {2.5f, 2, 5.0f}};
    for (const Case& c : cases) {
        // A new player per case, so each sum begins at the start of the clip.
        antest::Player player;
        ASSERT_EQ(player.create(def), kOk);
        // Root motion is the movement of the latest step only, so it has to be added up. Doubles
        // keep the summing itself from using up the 1e-4 tolerance.
        double sum[3] = {0, 0, 0};
        for (int i = 0; i < c.steps; ++i) {
            player.update(c.step);
            float t[4], r[4];
            anInstanceRootMotion(player.instance, t, r);
            for (int k = 0; k < 3; ++k)
                sum[k] += t[k];
        }
        EXPECT_NEAR(sum[0], 0.0, 1e-4) << c.step;
        EXPECT_NEAR(sum[1], 0.0, 1e-4) << c.step;
        EXPECT_NEAR(sum[2], c.metres, 1e-4) << c.step;
    }
}

// The idle clip's keys for every bone at `time`, read from the source.
std::vector<std::vector<float>> sourceKeys(float time)
{
    std::istringstream in(qetest::readFile(qetest::sourcePath("data/animation/kart_driver.anet")));
    std::string line;
    bool inIdle = false;
    std::vector<std::vector<float>> keys;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w;
        words >> w;
        if (w == "clip")
            inIdle = line.find("clip idle") == 0;
        if (!inIdle || w != "key")
            continue;
        std::string bone;
        float t;
        words >> bone >> t;
        // Exact comparison works for the times used here, 0 and 0.5, because both have exact float
        // values.
        if (t != time)
            continue;
        // Three translation values followed by four of rotation. The bone's name is read and
        // dropped, so the result follows the order of lines in the source, which must be the rig's
        // bone order.
        std::vector<float> v(7);
        for (float& f : v)
            words >> f;
        keys.push_back(v);
    }
    return keys;
}

TEST_F(AnNetworkTest, PoseAtKeyTimesEqualsTheSourceKeys)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    for (float time : {0.0f, 0.5f}) {
        // At time 0 no update is made, so a newly created instance must already hold a complete
        // pose. The single step of 0.5 then lands on the second key, where no interpolation error
        // is expected.
        if (time > 0.0f)
            player.update(time);
        std::vector<std::vector<float>> keys = sourceKeys(time);
        const AnPoseBuffer* pose = anInstancePose(player.instance);
        ASSERT_NE(pose, nullptr);
        ASSERT_EQ(pose->boneCount, 40u);
        ASSERT_EQ(keys.size(), 40u);
        EXPECT_TRUE(pose->full);
        for (uint32_t b = 0; b < 40; ++b) {
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(pose->transforms[b].translation[k], keys[b][k]) << b;
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(pose->transforms[b].rotation[k], keys[b][3 + k]) << b;
        }
    }
}

TEST_F(AnNetworkTest, SameInputsGiveTheSameOutputs)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player a, b;
    ASSERT_EQ(a.create(def), kOk);
    ASSERT_EQ(b.create(def), kOk);
    uint16_t speed = node(def, "ControlParameters|speed");
    const float steps[] = {0.016f, 0.033f, 0.1f, 0.016f, 0.5f, 0.02f, 0.02f, 0.7f};
    for (int i = 0; i < 8; ++i) {
        // Both players get the same input before the same step: a float at step 2, a boost request
        // at 4 and its withdrawal at 6. The uneven steps put the changes at irregular clip times.
        for (antest::Player* p : {&a, &b}) {
            if (i == 2)
                anInstanceSetFloat(p->instance, speed, 2.0f);
            if (i == 4)
                anInstanceSendRequest(p->instance, requestId(def, "boost"), true);
            if (i == 6)
                anInstanceSendRequest(p->instance, requestId(def, "boost"), false);
            p->update(steps[i]);
        }
        const AnPoseBuffer* pa = anInstancePose(a.instance);
        const AnPoseBuffer* pb = anInstancePose(b.instance);
        // Compares bytes, not values within a tolerance, so a difference in the last bit fails and
        // so does -0 against 0.
        EXPECT_EQ(memcmp(pa->transforms, pb->transforms, sizeof(AnTransform) * pa->boneCount), 0) << i;
        float ta[4], ra[4], tb[4], rb[4];
        anInstanceRootMotion(a.instance, ta, ra);
        anInstanceRootMotion(b.instance, tb, rb);
        EXPECT_EQ(memcmp(ta, tb, 16), 0);
        EXPECT_EQ(memcmp(ra, rb, 16), 0);
    }
    ASSERT_EQ(a.events.size(), b.events.size());
    for (size_t i = 0; i < a.events.size(); ++i)
        EXPECT_EQ(memcmp(&a.events[i], &b.events[i], sizeof(AnTriggeredEvent)), 0);
}

TEST_F(AnNetworkTest, ParametersRequestsAndOutputRequests)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    AnInstance* inst = player.instance;
    EXPECT_EQ(anNetworkFindNode(def, "ControlParameters|missing"), kInvalidNode);
    uint16_t aim = node(def, "ControlParameters|aim");
    uint16_t speed = node(def, "ControlParameters|speed");
    float v[3];
    ASSERT_TRUE(anInstanceGetVector(inst, aim, v));
    // Checks the parameter's initial value from the source, before anything has been set.
    EXPECT_EQ(v[2], 1.0f);
    const float set[3] = {0.5f, -1.0f, 2.0f};
    EXPECT_TRUE(anInstanceSetVector(inst, aim, set));
    ASSERT_TRUE(anInstanceGetVector(inst, aim, v));
    EXPECT_EQ(memcmp(v, set, 12), 0);
    // A setter of the wrong kind, an invalid node and an unknown request id are each refused by
    // returning false.
    EXPECT_FALSE(anInstanceSetFloat(inst, aim, 1.0f)) << "a vector is not a float";
    EXPECT_FALSE(anInstanceSetVector(inst, speed, set));
    EXPECT_FALSE(anInstanceSetFloat(inst, kInvalidNode, 1.0f));
    EXPECT_FALSE(anInstanceSendRequest(inst, 999, true));

    AnOutputAttribute attribute;
    ASSERT_TRUE(anInstanceGetOutput(inst, kRootNode, kSemanticEvents, &attribute));
    EXPECT_EQ(attribute.type, kAttribEventBuffer);
    // Dropping the transforms is checked after an update: the pose is then null and the generic
    // output query fails for it too.
    ASSERT_TRUE(anInstanceSetOutputKept(inst, kRootNode, kSemanticTransforms, false));
    player.update(0.1f);
    EXPECT_EQ(anInstancePose(inst), nullptr);
    EXPECT_FALSE(anInstanceGetOutput(inst, kRootNode, kSemanticTransforms, &attribute));
    EXPECT_FALSE(anInstanceSetOutputKept(inst, 1, kSemanticTransforms, true)) << "outputs belong to the root";

    const AnRig* rig = anNetworkRig(def);
    EXPECT_EQ(anRigBoneCount(rig), 40u);
    EXPECT_STREQ(anRigBoneName(rig, 0), "pelvis");
    EXPECT_EQ(anRigParent(rig, 0), -1);
    EXPECT_EQ(anRigParent(rig, 1), 0);
}

TEST_F(AnNetworkTest, DurationEventsReportTheirPosition)
{
    const AnNetworkDef* def = load(kartFolder, "kart_driver");
    antest::Player player;
    ASSERT_EQ(player.create(def), kOk);
    // The position is a fraction of the span, not seconds: (0.45 - 0.2) / 0.5 = 0.5.
    player.update(0.45f); // "breathe" spans 0.2 to 0.7 of idle
    const AnEventBuffer* events = anInstanceEvents(player.instance);
    ASSERT_EQ(events->durationCount, 1u);
    EXPECT_EQ(events->durations[0].userId, 7u);
    EXPECT_NEAR(events->durations[0].position, 0.5f, 1e-5f);
    // Brings the clip to 0.85 s, beyond the span's end at 0.7. The buffer is fetched again because
    // it describes the latest step.
    player.update(0.4f);
    EXPECT_EQ(anInstanceEvents(player.instance)->durationCount, 0u);
}

TEST_F(AnNetworkTest, SharedObjectsTakeOneReferencePerLoad)
{
    load(carFolder, "safety_car");
    uint32_t objects = anRegistryCount();
    load(carFolder, "safety_car");
    EXPECT_EQ(anRegistryCount(), objects) << "the second load shares the registered objects";
    EXPECT_EQ(loaded[0].def, loaded[1].def);
    // The second load's references must keep everything registered. TearDown still visits this
    // entry, so releasing it again has to be harmless.
    antest::releaseNetwork(&loaded[0]);
    EXPECT_EQ(anRegistryCount(), objects);
    antest::Player player;
    // Creating an instance shows that the shared definition is still usable after the first load
    // let go of it.
    ASSERT_EQ(player.create(loaded[1].def), kOk);
}

} // namespace
