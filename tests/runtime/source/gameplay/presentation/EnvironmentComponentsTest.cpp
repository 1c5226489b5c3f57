// The track's dressing: clouds in the rain, crowds playing their messages, podium lights and the
// wakes karts leave in shallow water.
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/presentation/CloudComponent.h"
#include "gameplay/presentation/CrowdComponent.h"
#include "gameplay/presentation/PodiumComponent.h"
#include "gameplay/presentation/PresentationSystems.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/environment/EnvironmentTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

// A scope table of one component's properties, as a template's defaults give them.
struct ComponentScope {
    // Owned by the scope and taken from the caller's pool, which therefore has to outlive it. The
    // template's defaults only point at it.
    qevo::QeValueList* list;
    qevo::QeGameObjectAssetResolver resolver{nullptr};
    qevo::QeGameObjectTemplate tpl{};
    qevo::QeGameObjectBuildContext context;
    explicit ComponentScope(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool)) { tpl.defaults = list; }
    ~ComponentScope() { list->destroy(); }
    ComponentScope& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        // The child is made on the first set and reused afterwards, so several properties of one
        // component can be chained. A scope on which nothing was set has no child at all.
        qevo::QeIValueTree* child = list->getChild("c");
        if (child == nullptr) {
            EXPECT_EQ(list->createChild(0, 0, &child), qevo::QE_OK);
            EXPECT_EQ(list->addChild("c", child), qevo::QE_OK);
        }
        EXPECT_EQ(child->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    // The context a component named "c" of an object named `instance` is built with.
    qevo::QeGameObjectBuildContext& build(qevo::QeGameComponent& component, const char* instance = "object")
    {
        // The name has to equal the key that set() files the properties under, or the component
        // would not find them.
        component.name.set("c");
        // The context is a member that points at this scope's template and the caller's name. A
        // second build call overwrites the first, so initialise one component before building for
        // the next.
        context.objectTemplate = &tpl;
        context.instanceName = instance;
        return context;
    }
};

void placeAt(qevo::QeWorldObjectComponent& object, const float rows[16])
{
    // Four rows of four floats: elements 0 to 11 are the axes and 12 to 14 the position.
    memcpy(object.worldMatrix, rows, sizeof(object.worldMatrix));
}

// --- Clouds ---

const char* const kCloudValues = "\"clouds.wetweather.dry scale\" float 1\n"
                                 "\"clouds.wetweather.wet scale\" float 1.5\n"
                                 "\"clouds.wetweather.drycolour\" colour 4294967295\n" // opaque white
                                 "\"clouds.wetweather.wetcolour\" colour 4286611584\n"; // opaque grey 128
// Kept apart from the other values so that a case can leave the curve out. Its two points run
// straight from 0 to 1, so half wet stays one half.
const char* const kStraightCurve = "\"clouds.wetweather.wetdryxfrm\" graph 0,1\n";
// A quarter turn about y, placed at (10, 20, 30).
const float kCloudRest[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};

// One wetness applied to one cloud. The instance name matters, as it alone separates the vista
// case from the soaked one.
struct CloudCase {
    const char* what;
    const char* instance;
    bool withCurve;
    float wetAmount;
    float scale;  // of the axes; the position stays
    float tint;   // red, green and blue alike; alpha stays 1
};

// Half wet gives a scale of 1 + 0.5 * (1.5 - 1) = 1.25 and a tint midway between 1 and 128/255,
// about 0.751. Without the curve even full wetness leaves scale and tint at their dry values.
TEST(CloudComponent, RainSwellsAndDarkensCloudsAVistaOnlyDarkens)
{
    const CloudCase cases[] = {
        {"dry", "cloud_1", true, 0.0f, 1.0f, 1.0f},
        {"soaked", "cloud_1", true, 1.0f, 1.5f, 128.0f / 255.0f},
        {"half wet on a two-point curve", "cloud_1", true, 0.5f, 1.25f, (1.0f + 128.0f / 255.0f) / 2.0f},
        {"a vista keeps its size", "Hills_Vista_2", true, 1.0f, 1.0f, 128.0f / 255.0f},
        {"no curve: the clouds stay dry", "cloud_1", false, 1.0f, 1.0f, 1.0f},
    };
    for (const CloudCase& c : cases) {
        // Built anew for each case, because the curve is part of the value text the rig is made
        // from.
        envtest::EnvironmentRig rig(std::string(kCloudValues) + (c.withCurve ? kStraightCurve : ""));
        qetest::QeTestPool pool;
        ComponentScope scope(pool);
        qevo::QeWorldObjectComponent object(nullptr);
        // The object must stand in place before the cloud is activated, since the scale is applied
        // to the pose it has at rest.
        placeAt(object, kCloudRest);
        CloudComponent cloud(&rig.environment);
        cloud.parent = &object;
        ASSERT_EQ(cloud.initialise(scope.build(cloud, c.instance), scope.resolver), qevo::QE_OK) << c.what;
        ASSERT_EQ(cloud.onActivate(), qevo::QE_OK);
        cloud.applyWetness(c.wetAmount);
        for (uint32_t i = 0; i < 16; ++i) {
            // Only the twelve axis elements grow. Scaling the last row too would push the cloud
            // away from (10, 20, 30).
            const float expected = i < 12 ? kCloudRest[i] * c.scale : kCloudRest[i];
            EXPECT_NEAR(object.worldMatrix[i], expected, 1e-5f) << c.what << " element " << i;
        }
        EXPECT_NEAR(cloud.getTint().x, c.tint, 1e-5f) << c.what;
        EXPECT_NEAR(cloud.getTint().z, c.tint, 1e-5f) << c.what;
        EXPECT_NEAR(cloud.getTint().w, 1.0f, 1e-6f) << c.what;
    }
}

// Follows wetness from the race events through the environment's update to a cloud the test never
// wets directly. The cloud is made and destroyed by the factory, which is what puts it on the
// environment's list and takes it off.
TEST(CloudComponent, AWetRaceWetsTheCloudsTheEnvironmentsFactoryMade)
{
    envtest::EnvironmentRig rig(std::string(kCloudValues) + kStraightCurve);
    EnvironmentSubSystem& env = rig.environment;
    qevo::QeComponentFactoryList list;
    env.setComponentFactories(&list);
    ASSERT_EQ(env.registerComponentTypes(), qevo::QE_OK);
    // The three kinds in the order the world looks them up.
    ASSERT_NE(list.find("CloudComponent"), nullptr);
    ASSERT_NE(list.find("CrowdComponent"), nullptr);
    ASSERT_NE(list.find("PodiumComponent"), nullptr);
    qevo::QeComponentFactory* factory = list.find("CloudComponent");
    CloudComponent* cloud = static_cast<CloudComponent*>(factory->create());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(env.getCloudCount(), 1u) << "a cloud joins when made";
    qevo::QeWorldObjectComponent object(nullptr);
    placeAt(object, kCloudRest);
    cloud->parent = &object;
    ASSERT_EQ(cloud->onActivate(), qevo::QE_OK);

    env.onRaceStart(nullptr);
    env.update(1.0f / 60.0f);
    EXPECT_EQ(env.wetAmount, 0.0f) << "a dry event stays dry";
    rig.view.wet = true;
    env.onRaceStart(nullptr);
    // Wetness builds up over several updates. The cap of 600 frames, ten seconds, ends the loop if
    // it never arrives, and the exact comparison with 1 below needs the ramp to stop there and not
    // overshoot.
    for (int frame = 0; frame < 600 && env.wetAmount < 1.0f; ++frame)
        env.update(1.0f / 60.0f);
    ASSERT_EQ(env.wetAmount, 1.0f);
    // Element 2 is -1 at rest, so the wet scale of 1.5 makes it -1.5, while element 12, the x
    // position, stays at 10.
    EXPECT_NEAR(object.worldMatrix[2], -1.5f, 1e-5f) << "swollen";
    EXPECT_NEAR(object.worldMatrix[12], 10.0f, 1e-6f) << "in place";
    EXPECT_NEAR(cloud->getTint().y, 128.0f / 255.0f, 1e-5f);

    // The event is still marked wet at this point, so the drying comes from the restart itself.
    env.onRaceRestart(nullptr); // a restart ends the rain
    for (int frame = 0; frame < 600 && env.wetAmount > 0.0f; ++frame)
        env.update(1.0f / 60.0f);
    // Returning to exactly the rest size shows that the scale works from the original pose.
    // Scaling the current matrix each time would let the size drift.
    EXPECT_NEAR(object.worldMatrix[2], -1.0f, 1e-5f) << "back to its dry size";

    EXPECT_EQ(factory->destroy(cloud), qevo::QE_OK);
    EXPECT_EQ(env.getCloudCount(), 0u) << "a destroyed cloud leaves the list";
    // An update after the destruction must not reach for the cloud that has gone.
    env.update(1.0f / 60.0f);
}

// --- Crowds ---

struct RecordedRequests final : CrowdAnimationRequests {
    // Messages are kept in order with their types, whereas idle requests carry no type and are
    // only counted.
    std::vector<int32_t> messages;
    int idles = 0;
    void requestMessage(CrowdComponent&, int32_t type) override { messages.push_back(type); }
    void requestIdle(CrowdComponent&) override { ++idles; }
};

CrowdShowing showing(int32_t from, int32_t to, int32_t force, float occupying)
{
    // Starts from zero, so repeatable is false and the showing is a one-shot unless the test
    // changes it.
    CrowdShowing s = {};
    s.from = from;
    s.to = to;
    s.timeStill = 0.1f;
    s.noiseExtent = 0.1f; // a frame lasts 0.2 s
    s.frameDuration = 1.0f;
    s.swipeDuration = 1.0f;
    s.animation = QeVector4{1.0f, 0.0f, 0.0f, 1.0f};
    // Becomes the crowd's cooldown once the request is taken.
    s.occupyingTime = occupying;
    s.force = force;
    return s;
}

TEST(CrowdComponent, RequestsInTheCooldownNeedForceAndForceTwoPlaysAtOnce)
{
    struct Case {
        const char* what;
        float cooldown; // left by the request before
        int32_t force;
        bool taken;
        bool playsAtOnce;
    };
    const Case cases[] = {
        {"force 0 in the cooldown is dropped", 5.0f, 0, false, false},
        {"force 0 after the cooldown waits its delay", 0.0f, 0, true, false},
        {"force 1 in the cooldown waits its delay", 5.0f, 1, true, false},
        {"force 2 in the cooldown plays at once", 5.0f, 2, true, true},
    };
    for (const Case& c : cases) {
        CrowdComponent crowd;
        // The start delay is drawn between these two bounds, so the checks below test a range and
        // not one value.
        crowd.setDelays(0.5f, 1.0f);
        // Force 2 starts this showing without a delay, which leaves the crowd on frame 1 with the
        // case's cooldown running.
        ASSERT_TRUE(crowd.requestAnimation(showing(1, 4, 2, c.cooldown)));
        ASSERT_EQ(crowd.getCurrent().startFrame, 1);
        EXPECT_EQ(crowd.requestAnimation(showing(10, 12, c.force, 3.0f)), c.taken) << c.what;
        // The start frame tells the new showing from the first one, which is playing as well.
        const bool playing = crowd.getCurrent().playing && crowd.getCurrent().startFrame == 10;
        EXPECT_EQ(playing, c.playsAtOnce) << c.what;
        if (c.playsAtOnce) {
            EXPECT_EQ(crowd.getCurrent().currentFrame, 10) << c.what;
            EXPECT_EQ(crowd.getCurrent().previousFrame, 1) << c.what << ": blends from where it was";
        }
        // A request that was taken is either playing or pending, never both, and a dropped one
        // leaves nothing pending.
        EXPECT_EQ(crowd.hasPendingAnimation(), c.taken && !c.playsAtOnce) << c.what;
        if (c.taken && !c.playsAtOnce) {
            EXPECT_GE(crowd.getStartDelay(), 0.5f) << c.what;
            EXPECT_LT(crowd.getStartDelay(), 1.0f) << c.what;
        }
        // A taken request replaces the cooldown: 5 becomes 3 and not 8. A dropped one leaves the
        // old value alone.
        EXPECT_EQ(crowd.getCooldown(), c.taken ? 3.0f : c.cooldown) << c.what;
    }
}

TEST(CrowdComponent, AOneShotPlaysAfterItsDelayThenTheCrowdAsksForAnIdle)
{
    RecordedRequests requests;
    CrowdComponent crowd;
    crowd.setAnimationRequests(&requests);
    // Equal bounds take the chance out of the delay, so the start time can be checked exactly.
    crowd.setDelays(1.0f, 1.0f);
    ASSERT_TRUE(crowd.requestAnimation(showing(3, 5, 1, 0.5f)));
    const float dt = 0.05f;
    float t = 0.0f;
    std::vector<int32_t> frames;
    float startedAt = -1.0f, endedAt = -1.0f, idleAt = -1.0f;
    // A hundred steps of 0.05 s allow five seconds. The loop normally ends earlier, at the idle
    // request.
    for (int step = 0; step < 100 && idleAt < 0.0f; ++step) {
        crowd.update(dt);
        t += dt;
        const CrowdAnimation& a = crowd.getCurrent();
        if (a.playing && startedAt < 0.0f)
            startedAt = t;
        // A frame of 0.2 s spans several updates, so repeats are folded and the list shows the
        // order of the frames, not their length.
        if (a.playing && (frames.empty() || frames.back() != a.currentFrame))
            frames.push_back(a.currentFrame);
        if (!a.playing && startedAt >= 0.0f && endedAt < 0.0f)
            endedAt = t;
        if (requests.idles > 0)
            idleAt = t;
    }
    EXPECT_NEAR(startedAt, 1.05f, 1e-3f) << "after the one second delay";
    EXPECT_EQ(frames, (std::vector<int32_t>{3, 4, 5}));
    ASSERT_GT(endedAt, startedAt);
    EXPECT_EQ(crowd.getCurrent().currentFrame, 5) << "a one-shot stays on its last frame";
    // The idle may come only after the last frame has run out, and then within half a second.
    EXPECT_GE(idleAt, endedAt) << "no idle while the message plays";
    EXPECT_LE(idleAt, endedAt + 0.5f);
    EXPECT_TRUE(requests.messages.empty());
}

TEST(CrowdComponent, ALoopKeepsPlayingAndAsksForNoIdle)
{
    RecordedRequests requests;
    CrowdComponent crowd;
    crowd.setAnimationRequests(&requests);
    // Force 2 skips the delay, so the loop has to be playing from the first update on.
    CrowdShowing loop = showing(0, 1, 2, 0.0f);
    loop.repeatable = true;
    ASSERT_TRUE(crowd.requestAnimation(loop));
    std::set<int32_t> seen;
    // Ten seconds of two frames at 0.2 s each is about 25 rounds, enough for a loop that stopped
    // or asked for an idle to be caught.
    for (int step = 0; step < 200; ++step) {
        crowd.update(0.05f);
        seen.insert(crowd.getCurrent().currentFrame);
        ASSERT_TRUE(crowd.getCurrent().playing) << step;
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(requests.idles, 0);
}

TEST(CrowdComponent, TheRequestAnimationEventAsksForItsMessageType)
{
    struct Case {
        bool withItem;
        int32_t item;
        int32_t asked;
    };
    const Case cases[] = {{false, 0, CrowdComponent::kNoMessageType}, {true, 7, 7}, {true, 45, 45}};
    for (const Case& c : cases) {
        RecordedRequests requests;
        CrowdComponent crowd;
        crowd.setAnimationRequests(&requests);
        // The item is put at offset 1 between two marker bytes. Reading it through an int32
        // pointer would be misaligned, and reading a byte too early or too late would pick up a
        // marker and change the type.
        unsigned char data[6] = {0xee, 0, 0, 0, 0, 0xee}; // an item may sit at any offset
        memcpy(data + 1, &c.item, sizeof(c.item));
        // An event without an item still asks for a message, with kNoMessageType in place of the
        // type.
        crowd.onRequestAnimationEvent(c.withItem ? data + 1 : nullptr);
        EXPECT_EQ(requests.messages, std::vector<int32_t>{c.asked});
    }
}

TEST(CrowdComponent, TheSweepFollowsTheDirectionAtTheRequestsPace)
{
    struct Case {
        const char* what;
        QeVector4 direction;
        float scale, divisor;
        QeVector4 animation;
        float phaseOffset;
    };
    // The sweep along x is slowed by the widened span 2 * 0.132 + 1 = 1.264: 2 / 1.264 / 4 is
    // about 0.396. The phase then starts 0.132 of that early, at about -0.052.
    const float u = 2.0f / (2.0f * 0.132f + 1.0f) / 4.0f;
    const Case cases[] = {
        {"along x, widened", {3.0f, 0.0f, 0.0f, 0.5f}, 2.0f, 4.0f, {u, 0.0f, 0.0f, 0.5f}, -u * 0.132f},
        {"along y", {0.0f, 2.0f, 0.0f, 0.0f}, 2.0f, 4.0f, {0.0f, 0.5f, 0.0f, 0.0f}, 0.0f},
        {"no direction", {0.0f, 0.0f, 0.0f, 1.0f}, 2.0f, 4.0f, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
        {"a zero divisor does not sweep", {1.0f, 0.0f, 0.0f, 1.0f}, 2.0f, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
    };
    // The direction is brought to unit length, so (3, 0, 0) sweeps no faster than (1, 0, 0). Along
    // y there is no widening, which leaves 2 / 4 = 0.5 and no phase offset. The fourth component
    // passes through unchanged.
    for (const Case& c : cases) {
        CrowdComponent crowd;
        // Force 2 makes the showing current at once, so its sweep can be read without an update.
        CrowdShowing s = showing(0, 3, 2, 0.0f);
        s.animation = c.direction;
        s.frameDuration = c.scale;
        s.swipeDuration = c.divisor;
        crowd.requestAnimation(s);
        const CrowdAnimation& a = crowd.getCurrent();
        EXPECT_NEAR(a.animation.x, c.animation.x, 1e-6f) << c.what;
        EXPECT_NEAR(a.animation.y, c.animation.y, 1e-6f) << c.what;
        EXPECT_NEAR(a.animation.z, c.animation.z, 1e-6f) << c.what;
        EXPECT_EQ(a.animation.w, c.animation.w) << c.what;
        EXPECT_NEAR(a.phaseOffset, c.phaseOffset, 1e-6f) << c.what;
        EXPECT_TRUE(std::isfinite(a.animation.x)) << c.what;
        crowd.update(0.1f); // the material phase divides by the divisor too
    }
}

// --- Podiums ---

TEST(PodiumComponent, PodiumsHideInTheRaceAndTheResultsLightThemByPlace)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"SEQUENCER", "SYSTEM_MODULES"});
    SequencerSystem sequencer;
    sequencer.setMemoryContexts(&heaps.table);
    ASSERT_EQ(sequencer.initialise(), qevo::QE_OK);
    qetest::QeTestPool pool;
    struct Case {
        const char* place; // "platform_position"; null: absent
        int32_t colour;    // index into the lights
    };
    // Places 1 to 3 take lights 0 to 2. Any other place, or none given, falls back to the fourth
    // light.
    const Case cases[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"0", 3}, {"7", 3}, {nullptr, 3}};
    // Declared after the sequencer, so an early end of the test destroys the podiums while the
    // list they leave still exists.
    std::vector<std::unique_ptr<PodiumComponent>> podiums;
    std::vector<std::unique_ptr<ComponentScope>> scopes;
    for (const Case& c : cases) {
        scopes.push_back(std::make_unique<ComponentScope>(pool));
        if (c.place != nullptr)
            scopes.back()->set("platform_position", qevo::qeValueTypeInt32(), c.place);
        podiums.push_back(std::make_unique<PodiumComponent>(&sequencer));
        ASSERT_EQ(podiums.back()->initialise(scopes.back()->build(*podiums.back()), scopes.back()->resolver), qevo::QE_OK);
        ASSERT_EQ(podiums.back()->onActivate(), qevo::QE_OK);
        EXPECT_FALSE(podiums.back()->isShown()) << "hidden through the race";
    }
    EXPECT_EQ(sequencer.getPodiumCount(), uint32_t(std::size(cases)));
    const QeVector4 lights[4] = {{1, 0.8f, 0, 1}, {0.7f, 0.7f, 0.7f, 1}, {0.8f, 0.5f, 0.2f, 1}, {1, 1, 1, 1}};
    // One call both shows the podiums and colours them, and hidePodiums takes the showing back.
    sequencer.lightPodiums(lights);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(podiums[i]->isShown()) << i;
        EXPECT_EQ(podiums[i]->getColour().x, lights[cases[i].colour].x) << i;
        EXPECT_EQ(podiums[i]->getColour().z, lights[cases[i].colour].z) << i;
    }
    sequencer.hidePodiums();
    EXPECT_FALSE(podiums[0]->isShown());
    // Podium 0 leaves the list here and is destroyed later with the others. Its destructor must
    // not count it out a second time, so the total goes from 6 to 5 and then to 0.
    podiums[0]->onDeactivate();
    EXPECT_EQ(sequencer.getPodiumCount(), uint32_t(std::size(cases)) - 1);
    podiums.clear(); // the rest leave the list as they go
    EXPECT_EQ(sequencer.getPodiumCount(), 0u);
    EXPECT_EQ(sequencer.shutdown(), qevo::QE_OK);
}

// The podium sequence's colours: places by the podium values without teams, the leading teams'
// colours with them; a place whose value is missing or no colour stays white, as does the fourth.
TEST(PodiumComponent, PodiumColoursComeFromThePlacesOrTheLeadingTeams)
{
    // The rig is not named again in this test; it supplies the values that the static
    // podiumColours looks up. Colours are packed with alpha first, so 0x80FF0080 reads as red 1,
    // green 0, blue 128/255 and alpha 128/255.
    envtest::EnvironmentRig rig("\"teams.podium_colours.1st_colour\" colour 4294956800\n" // 0xFFFFD700
                                "\"teams.podium_colours.2nd_colour\" float 3\n"           // no colour
                                "\"teams.podium_colours.3rd_colour\" colour 2164195456\n" // 0x80FF0080
                                "\"teams.colours.team_id_2\" colour 4278190335\n"         // 0xFF0000FF
                                "\"teams.colours.team_id_5\" colour 4294901760\n");       // 0xFFFF0000
    struct Case {
        const char* what;
        int32_t teamMode;
        // The team in each of the first three places, with -1 for none. It counts only when teams
        // are on: the first case passes the same order as the second and still gets the colours of
        // the places.
        int32_t order[3];
        QeVector4 expect[3];
    };
    const QeVector4 white = {1, 1, 1, 1};
    const Case cases[] = {
        {"no teams", 0, {5, 2, -1}, {{1, 215.0f / 255.0f, 0, 1}, white, {1, 0, 128.0f / 255.0f, 128.0f / 255.0f}}},
        {"teams", 2, {5, 2, -1}, {{1, 0, 0, 1}, {0, 0, 1, 1}, white}},
        {"teams without a colour of their own", 1, {0, 3, 4}, {white, white, white}},
        {"a team mode beyond the four", 5, {5, 2, 5}, {white, white, white}},
    };
    // With teams, order {5, 2, -1} gives the red of team 5, the blue of team 2 and white for the
    // empty third place. Mode 5 stays white although teams 5 and 2 have colours.
    for (const Case& c : cases) {
        QeVector4 colours[4];
        // The array starts uninitialised, so podiumColours has to write all four entries, the
        // white ones included.
        SequencerSystem::podiumColours(c.teamMode, c.order, colours);
        for (uint32_t i = 0; i < 4; ++i) {
            const QeVector4& e = i < 3 ? c.expect[i] : white;
            EXPECT_NEAR(colours[i].x, e.x, 1e-5f) << c.what << " place " << i + 1;
            EXPECT_NEAR(colours[i].y, e.y, 1e-5f) << c.what << " place " << i + 1;
            EXPECT_NEAR(colours[i].z, e.z, 1e-5f) << c.what << " place " << i + 1;
            EXPECT_NEAR(colours[i].w, e.w, 1e-5f) << c.what << " place " << i + 1;
        }
    }
}

// --- Shallow water ---

struct RecordedWakes final : ShallowWaterWakeEffects {
    struct Ribbon {
        std::string name;
        bool running = false;
        int starts = 0;
        qevo::QeMatrix4 at{};
        bool destroyed = false;
    };
    // Held by pointer because the water keeps the addresses as handles, and these must stay valid
    // while the vector grows.
    std::vector<std::unique_ptr<Ribbon>> ribbons;
    bool refuse = false; // the templates are not loaded yet
    void* createRibbon(const char* name) override
    {
        if (refuse)
            return nullptr;
        ribbons.push_back(std::make_unique<Ribbon>());
        ribbons.back()->name = name;
        return ribbons.back().get();
    }
    void startRibbon(void* r) override
    {
        static_cast<Ribbon*>(r)->running = true;
        ++static_cast<Ribbon*>(r)->starts;
    }
    void stopRibbon(void* r) override { static_cast<Ribbon*>(r)->running = false; }
    void placeRibbon(void* r, const qevo::QeMatrix4& at) override { static_cast<Ribbon*>(r)->at = at; }
    // Only marks the ribbon. The record lives on, so a test can still read it after the water is
    // gone.
    void destroyRibbon(void* r) override { static_cast<Ribbon*>(r)->destroyed = true; }
};

// The system takes a plain function to tell karts from other objects, so the set that function
// consults has to be global.
std::set<const qevo::QeGameComponent*> s_karts;
bool isKart(const qevo::QeGameComponent* object)
{
    return s_karts.count(object) != 0;
}

struct ShallowWaterRig {
    qetest::QeTestPool pool;
    ShallowWaterSystem system;
    qevo::QeComponentFactoryList list;
    RecordedWakes wakes;
    qevo::QeWorldObjectComponent water{nullptr};
    qevo::QeWorldObjectComponent objects[5] = {qevo::QeWorldObjectComponent(nullptr), qevo::QeWorldObjectComponent(nullptr),
                                               qevo::QeWorldObjectComponent(nullptr), qevo::QeWorldObjectComponent(nullptr),
                                               qevo::QeWorldObjectComponent(nullptr)};
    ShallowWaterRig()
    {
        system.setWakeEffects(&wakes);
        system.setWakeMaker(&isKart);
        EXPECT_EQ(system.registerOn(list, pool, pool), qevo::QE_OK);
        // Pointers from an earlier rig would be stale, and a new object at the same address could
        // pass for a kart.
        s_karts.clear();
        for (uint32_t i = 0; i < 5; ++i) {
            // Object i stands at x = 10i, so a ribbon's x tells which kart it follows.
            objects[i].worldMatrix[12] = float(i) * 10.0f;
            objects[i].worldMatrix[13] = 0.25f;
            if (i < 4) // the last one is no kart
                s_karts.insert(&objects[i]);
        }
        // The water's axes turned a quarter about y.
        placeAt(water, kCloudRest);
    }
    // Runs before any member is destroyed. The wakes are declared after the system and would
    // otherwise be gone before it could hand its ribbons back.
    ~ShallowWaterRig() { system.shutdown(); }
    ShallowWaterComponent* make(ComponentScope& scope)
    {
        ShallowWaterComponent* w = static_cast<ShallowWaterComponent*>(list.find("ShallowWaterComponent")->create());
        // The result is kept instead of checked here, because one test expects the initialise to
        // fail and still goes on to activate the water.
        lastInitialise = w->initialise(scope.build(*w), scope.resolver);
        w->setWaterObject(&water);
        w->onActivate();
        return w;
    }
    qevo::QEerrno lastInitialise = qevo::QE_OK;
};

// Two slots and up to three karts show the rules: karts take free slots in list order, keep them
// while they stay inside, and a waiting one gets in when a slot frees.
TEST(ShallowWater, KartsBeyondTheSlotsWaitForOneToFree)
{
    ShallowWaterRig rig;
    ComponentScope scope(rig.pool);
    scope.set("ribbonWakeName", qevo::qeValueTypeDString(), "wake_ribbon").set("maxWakes", qevo::qeValueTypeInt32(), "2");
    ShallowWaterComponent* water = rig.make(scope);
    ASSERT_EQ(rig.lastInitialise, qevo::QE_OK);
    EXPECT_TRUE(rig.system.hasWater);
    ASSERT_EQ(rig.wakes.ribbons.size(), 2u) << "one ribbon a slot";
    EXPECT_EQ(rig.wakes.ribbons[0]->name, "wake_ribbon");

    const qevo::QeGameComponent* k[5] = {&rig.objects[0], &rig.objects[1], &rig.objects[2], &rig.objects[3], &rig.objects[4]};
    // The object that is no kart comes first, so it would take slot 0 if it were not filtered out.
    // Karts 0 and 1 then fill both slots and kart 2 waits.
    const qevo::QeGameComponent* notKartFirst[] = {k[4], k[0], k[1], k[2]};
    water->updateWakesFor(notKartFirst, 4);
    EXPECT_EQ(water->getWake(0).object, k[0]) << "an object without a kart makes no wake";
    EXPECT_EQ(water->getWake(1).object, k[1]);
    EXPECT_TRUE(rig.wakes.ribbons[0]->running && rig.wakes.ribbons[1]->running);
    // No surface to cast at: the wake sits at the kart, turned as the water is.
    EXPECT_EQ(rig.wakes.ribbons[1]->at.row[3].x, 10.0f);
    EXPECT_EQ(rig.wakes.ribbons[1]->at.row[3].y, 0.25f);
    // Taken from the water's first row (0, 0, -1), as the kart itself is not turned.
    EXPECT_EQ(rig.wakes.ribbons[1]->at.row[0].z, -1.0f);

    rig.objects[1].worldMatrix[12] = 12.0f;
    water->updateWakesFor(notKartFirst, 4);
    EXPECT_EQ(water->getWake(1).object, k[1]) << "a kart keeps its wake while inside";
    EXPECT_EQ(rig.wakes.ribbons[1]->at.row[3].x, 12.0f) << "and the wake follows it";
    // Following the kart moves the ribbon without starting it afresh.
    EXPECT_EQ(rig.wakes.ribbons[1]->starts, 1);

    // Kart 0 has left. Kart 1 is now first in the list but keeps slot 1, kart 2 takes slot 0, and
    // kart 3 finds no room.
    const qevo::QeGameComponent* firstLeft[] = {k[1], k[2], k[3]};
    water->updateWakesFor(firstLeft, 3);
    EXPECT_EQ(water->getWake(0).object, k[2]) << "the third takes the freed slot";
    EXPECT_EQ(water->getWake(1).object, k[1]);
    EXPECT_EQ(rig.wakes.ribbons[0]->starts, 2) << "its ribbon stopped and started again";
    EXPECT_EQ(rig.wakes.ribbons[0]->at.row[3].x, 20.0f);

    // An empty list frees both slots and stops their ribbons, but the ribbons are destroyed only
    // with the water.
    water->updateWakesFor(nullptr, 0);
    EXPECT_EQ(water->countActiveWakes(), 0u);
    EXPECT_FALSE(rig.wakes.ribbons[0]->running || rig.wakes.ribbons[1]->running);

    EXPECT_EQ(rig.list.find("ShallowWaterComponent")->destroy(water), qevo::QE_OK);
    EXPECT_FALSE(rig.system.hasWater);
    EXPECT_TRUE(rig.wakes.ribbons[0]->destroyed && rig.wakes.ribbons[1]->destroyed);
    // The system must cope with an update after its only water has been destroyed.
    EXPECT_EQ(rig.system.update(1.0f / 60.0f), qevo::QE_OK);
}

TEST(ShallowWater, ARibbonThatCouldNotBeMadeWithTheWaterIsMadeWhenAKartArrives)
{
    ShallowWaterRig rig;
    ComponentScope scope(rig.pool);
    scope.set("ribbonWakeName", qevo::qeValueTypeDString(), "wake_ribbon").set("maxWakes", qevo::qeValueTypeInt32(), "2");
    // A ribbon that cannot be made yet is no error: initialise still succeeds and the slot stays
    // without one until a kart needs it.
    rig.wakes.refuse = true;
    ShallowWaterComponent* water = rig.make(scope);
    ASSERT_EQ(rig.lastInitialise, qevo::QE_OK);
    EXPECT_TRUE(rig.wakes.ribbons.empty());
    rig.wakes.refuse = false;
    const qevo::QeGameComponent* inside[] = {&rig.objects[3]};
    water->updateWakesFor(inside, 1);
    ASSERT_EQ(rig.wakes.ribbons.size(), 1u) << "one slot taken, one ribbon made";
    EXPECT_TRUE(rig.wakes.ribbons[0]->running);
    EXPECT_EQ(rig.wakes.ribbons[0]->at.row[3].x, 30.0f);
    // The second pass finds the slot's ribbon already there and must not ask for another.
    water->updateWakesFor(inside, 1);
    EXPECT_EQ(rig.wakes.ribbons.size(), 1u) << "made once";
    EXPECT_EQ(rig.list.find("ShallowWaterComponent")->destroy(water), qevo::QE_OK);
    EXPECT_TRUE(rig.wakes.ribbons[0]->destroyed);
}

TEST(ShallowWater, MissingPropertiesAreReportedAndLeaveNoSlots)
{
    struct Case {
        const char* ribbon;
        const char* slots;
        uint32_t ribbons;
    };
    // Leaving out either property makes initialise report QE_ENOATTR, and no ribbon is made even
    // where the other one is given.
    const Case cases[] = {{nullptr, "3", 0}, {"wake_ribbon", nullptr, 0}, {nullptr, nullptr, 0}};
    for (const Case& c : cases) {
        ShallowWaterRig rig;
        ComponentScope scope(rig.pool);
        if (c.ribbon != nullptr)
            scope.set("ribbonWakeName", qevo::qeValueTypeDString(), c.ribbon);
        if (c.slots != nullptr)
            scope.set("maxWakes", qevo::qeValueTypeInt32(), c.slots);
        ShallowWaterComponent* water = rig.make(scope);
        EXPECT_EQ(rig.lastInitialise, qevo::QE_ENOATTR);
        EXPECT_EQ(rig.wakes.ribbons.size(), c.ribbons);
        const qevo::QeGameComponent* inside[] = {&rig.objects[0]};
        water->updateWakesFor(inside, 1); // a slot without a ribbon draws nothing
        // The slot count follows maxWakes alone, so the first case has three slots although it has
        // no ribbon name.
        EXPECT_EQ(water->getWakeCount(), uint32_t(c.slots != nullptr ? 3 : 0));
        EXPECT_EQ(rig.list.find("ShallowWaterComponent")->destroy(water), qevo::QE_OK);
    }
}

} // namespace
