// The environment system: which viewport has which player, which sets each rendering state
// puts in force, the blend and its speed, the wet mix and the lightning copy, the far clip by
// layout, the colour stripes, front-end lights, team colours and the scopes' parameter names.
// The "Fog Start Low" written through a viewport's scope says which set is in force.
#include "runtime/source/gameplay/environment/EnvironmentTestRig.h"

#include "architecture/high_level/ui/QeUISystem.h"

#include <cmath>
#include <vector>

using namespace game;
using envtest::EnvironmentRig;

namespace {

// Added to the rig's value text so that a blend reaches its target within one update. Tests that
// read a set's fog start after a single frame rely on it: without it, the step from 50 towards 100
// gets to 53 in the first frame.
const char kTuningMode[] = "\"track_space.Tunning Mode\" int 1\n";
// One frame in seconds. The expected numbers below are worked out from it: 6 % of a blend at speed
// 0.6, and a wet amount of 0.05 after one update, so a change here moves them.
constexpr float kFrame = 0.1f;

TEST(EnvironmentViewports, OnlyViewportZeroHasItsOwnPlayerWithOneLocalPlayer)
{
    envtest::FakeRaceView view;
    Player local, followedByOne;
    view.byController[0] = &local;
    view.viewports = 3;
    view.followed[1] = &followedByOne; // viewport 2's camera follows nothing
    // Viewport 0 takes the controller's player and viewport 1 the player its camera follows.
    // Viewport 2 has no entry in the followed map, so the choice falls back to the local player.
    // Viewport 3 lies outside the three viewports and gets null.
    const struct {
        uint32_t viewport;
        Player* expected;
    } cases[] = {{0, &local}, {1, &followedByOne}, {2, &local}, {3, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(selectViewportPlayer(view, c.viewport, view.viewports), c.expected) << c.viewport;
}

TEST(EnvironmentStates, EachFlagPutsItsStateAndSetsInForce)
{
    struct Case {
        const char* what;
        bool globe, frontEnd, forceDefault, preRace, postRace;
        // When false, the volume passes empty names for its pre-race and post-race sets, which the
        // rig turns into null pointers.
        bool volumeOffersStartAndEnd;
        int32_t state;
        float fogStart;
    };
    // The flags are switched off one by one from the left, so each row shows which state wins
    // while the flags of lower rank are still set: globe, front end, forced default, pre-race,
    // post-race, then plain race. The fog start identifies the set behind the state. In the last
    // row the state is still pre-race, but the volume has no such set, so the dry set's 100 is in
    // force.
    const Case cases[] = {
        {"globe", true, true, true, true, true, true, eRenderingStateGlobe, 900.0f},
        {"frontEnd", false, true, true, true, true, true, eRenderingStateFrontend, 800.0f},
        {"forceDefault", false, false, true, true, true, true, eRenderingStateDefault, 700.0f},
        {"preRace", false, false, false, true, true, true, eRenderingStatePreRace, 500.0f},
        {"postRace", false, false, false, false, true, true, eRenderingStatePostRace, 600.0f},
        {"race", false, false, false, false, false, true, eRenderingStateRace, 100.0f},
        {"preRace in a volume without a start set", false, false, false, true, false, false, eRenderingStatePreRace, 100.0f},
    };
    for (const Case& c : cases) {
        EnvironmentRig rig(kTuningMode);
        EnvironmentSubSystem& env = rig.environment;
        // The rig's own address serves as the volume's identity. The five names are in the order
        // dry, wet, lightning, pre-race and post-race.
        rig.placeIn(rig.local, &rig, {"a", "wet", "flash", c.volumeOffersStartAndEnd ? "pre" : "",
                                      c.volumeOffersStartAndEnd ? "post" : ""});
        env.globe = c.globe;
        env.frontEnd = c.frontEnd;
        env.forceDefault = c.forceDefault;
        env.preRace = c.preRace;
        env.postRace = c.postRace;
        env.update(kFrame);
        EXPECT_EQ(env.getRenderingState(0), c.state) << c.what;
        EXPECT_FLOAT_EQ(rig.fogStart(0), c.fogStart) << c.what;
    }
}

TEST(EnvironmentStates, GlobeCallbacksClearTheirFlags)
{
    qetest::QeTestPool pool;
    // Declared before the rig so that it outlives it: the rig's destructor calls shutdown, and the
    // environment system has its flow callbacks registered here.
    qevo::QeUISystem ui(pool);
    EnvironmentRig rig("", &ui);
    EnvironmentSubSystem& env = rig.environment;
    env.setFrontEnd(true);
    env.preRace = env.postRace = true;
    // The return value is the number of callbacks reached, so 1 shows that the system registered
    // exactly one handler under this name. Starting the globe also has to clear the three flags
    // set above.
    EXPECT_EQ(ui.fireFlowCallback("TriggerGlobeStart"), 1u);
    EXPECT_TRUE(env.globe);
    EXPECT_FALSE(env.frontEnd || env.preRace || env.postRace);
    env.setPreRace(true);
    EXPECT_EQ(ui.fireFlowCallback("TriggerGlobeEnd"), 1u);
    EXPECT_FALSE(env.globe);
    EXPECT_TRUE(env.preRace) << "the globe's end clears only the globe";
    // Shutdown has to remove the callbacks from the UI system, which lives on after it. The rig's
    // destructor calls shutdown once more, so a second call must be harmless.
    env.shutdown();
    EXPECT_FALSE(ui.hasFlowCallback("TriggerGlobeStart"));
}

TEST(EnvironmentStates, FrontEndLightSetupsFollowTheChoiceAndTheGlobe)
{
    // dirx 0, 90 and 180 degrees turn (0, 0, 1) to (0, 0, 1), (0, -1, 0) and (0, 0, -1).
    const struct {
        // The choice counts from 1 and the setup from 0: choice 2 gives setup 1, choice 1 gives
        // setup 0, and choice 0 stays at setup 0. With the globe on, the reported setup is still
        // 1, yet the sunlight comes from the entry with 180 degrees, lightsetup_2, which gives (0,
        // 0, -1).
        int32_t chosen;
        bool globe;
        int32_t setup;
        float y, z;
    } cases[] = {{2, false, 1, -1.0f, 0.0f}, {1, false, 0, 0.0f, 1.0f}, {0, false, 0, 0.0f, 1.0f}, {2, true, 1, 0.0f, -1.0f}};
    for (const auto& c : cases) {
        EnvironmentRig rig;
        rig.environment.setFrontEnd(true);
        rig.environment.selectFrontEndLightSetup(c.chosen);
        rig.environment.globe = c.globe;
        rig.environment.update(kFrame);
        EXPECT_EQ(rig.environment.getFrontEndLightSetup(), c.setup) << c.chosen;
        float sun[4];
        // The direction is expected in full after one update, although this rig runs without
        // tuning mode.
        ASSERT_TRUE(rig.port.last(0, kParamFeSunlight, sun));
        EXPECT_NEAR(sun[1], c.y, 1e-5f) << c.chosen << " globe " << c.globe;
        EXPECT_NEAR(sun[2], c.z, 1e-5f) << c.chosen << " globe " << c.globe;
        EXPECT_EQ(sun[3], 0.0f);
    }
}

TEST(EnvironmentScopes, OnlyThePlayerScopesResolve)
{
    EnvironmentRig rig(kTuningMode);
    // A second environment system gets its own port, whose scopes nobody has completed yet. The
    // rig's constructor completes the scopes of its own port, so the state before any name is
    // known can't be seen there.
    envtest::RecordingPort port;
    EnvironmentSubSystem env;
    env.setMemoryContexts(&rig.heaps.table);
    env.setRenderPort(&port);
    env.setRaceView(&rig.view);
    ASSERT_EQ(env.initialise(), qevo::QE_OK);
    ASSERT_EQ(port.scopes, (std::vector<std::string>{"player1", "player2", "player3", "player4"}));
    rig.placeIn(rig.local, &rig, {"a"});
    // Near misses of a valid name: a number past the last player, a capital letter, no digit and
    // no text at all. None of them may give a viewport its parameter indices, so the update that
    // follows has to write nothing.
    for (const char* name : {"player5", "Player1", "player", ""})
        port.listener->onScopeReady(name, rig.names);
    env.update(kFrame);
    EXPECT_TRUE(port.writes.empty()) << "no viewport knows a parameter";
    port.listener->onScopeReady("player1", rig.names);
    env.update(kFrame);
    EXPECT_FALSE(port.writes.empty());
    // The port numbers its scopes from 1 in the order they were opened, so 1 is "player1". The
    // other three scopes are open but not ready, and nothing may be written through them.
    for (const auto& w : port.writes)
        EXPECT_EQ(w.scope, 1u);
    env.shutdown();
}

TEST(EnvironmentScopes, MissingLeadNamesLeaveTheirGroupsUnwritten)
{
    // Each group of parameters hangs on one lead name. When that name isn't found the whole group
    // is skipped, even though the scope knows the parameter that is read back here. The written
    // column shows that the other group carries on.
    const struct {
        const char* missing;
        uint32_t written, unwritten;
    } cases[] = {{"p_lightShadowColour", kParamGlareThresholds, kParamFogRangesLow},
                 {"final_motion_luminanceParams", kParamFogRangesLow, kParamFeSunlight}};
    for (const auto& c : cases) {
        EnvironmentRig rig(kTuningMode);
        rig.names.missing = {c.missing};
        // The rig's constructor has already completed the scopes with every name present. This
        // second completion has to replace those indices, and no update has run in between that
        // could have left an earlier write in the record.
        rig.port.completeAll(rig.names);
        rig.placeIn(rig.local, &rig, {"a"});
        rig.environment.update(kFrame);
        float value[4];
        EXPECT_TRUE(rig.port.last(0, c.written, value)) << c.missing;
        EXPECT_FALSE(rig.port.last(0, c.unwritten, value)) << c.missing;
    }
}

TEST(EnvironmentBlend, MovesAtTheSetSpeedOrAtOnceInTuningMode)
{
    {
        // Default fog start 50 towards set a's 100: 0.6 per second over 0.1 s is 6 %.
        EnvironmentRig rig;
        rig.placeIn(rig.local, &rig, {"a"});
        rig.environment.update(kFrame);
        EXPECT_NEAR(rig.fogStart(0), 50.0f + 50.0f * 0.06f, 1e-4f);
    }
    {
        EnvironmentRig rig(kTuningMode);
        rig.placeIn(rig.local, &rig, {"a"});
        rig.environment.update(kFrame);
        EXPECT_FLOAT_EQ(rig.fogStart(0), 100.0f);
        // Its value doesn't matter: its address gives the second volume an identity different from
        // the rig's.
        int other = 0;
        rig.placeIn(rig.local, &other, {"b"});
        rig.environment.update(kFrame);
        EXPECT_FLOAT_EQ(rig.fogStart(0), 200.0f) << "the new volume shows on the next frame";
    }
}

TEST(EnvironmentBlend, LayoutForcesPickTheFogCopy)
{
    // Set a holds 100 in its own record and has copies for two and four players with 120 and 140.
    // Each force picks its copy, and with both set the one for four players wins.
    const struct {
        const char* values;
        float fogStart;
    } cases[] = {{"", 100.0f},
                 {"track_space.force2p int 1\n", 120.0f},
                 {"track_space.force4p int 1\n", 140.0f},
                 {"track_space.force2p int 1\ntrack_space.force4p int 1\n", 140.0f}};
    for (const auto& c : cases) {
        // The forces are part of the text because the rig reads its values while it is being
        // constructed, before the first update.
        EnvironmentRig rig(std::string(kTuningMode) + c.values);
        rig.placeIn(rig.local, &rig, {"a"});
        rig.environment.update(kFrame);
        EXPECT_FLOAT_EQ(rig.fogStart(0), c.fogStart) << c.values;
    }
}

TEST(EnvironmentWet, FullRainShowsExactlyTheWetBlocks)
{
    // A fade-out this slow keeps the amount at 1.0 and keeps the lightning out.
    EnvironmentRig rig(std::string(kTuningMode) + "\"track_space.Wet weather transition time\" float 1e9\n");
    EnvironmentSubSystem& env = rig.environment;
    rig.placeIn(rig.local, &rig, {"a", "wet", "flash"});
    env.beginWetWeather();
    // Set by hand between the two calls, so that the fade-out starts from full rain without
    // running the fade-in. One frame of 0.1 s out of 1e9 s is 1e-10, far below the spacing of
    // floats next to 1.0 (about 6e-8), so the subtraction leaves exactly 1.0.
    env.wetAmount = 1.0f;
    env.endWetWeather();
    env.update(kFrame);
    // Has to hold exactly and stops the test otherwise, because the byte comparisons below make
    // sense only at full rain.
    ASSERT_EQ(env.wetAmount, 1.0f);
    const EnvironmentViewport& vp = env.getViewport(0);
    // Compared byte by byte, so at an amount of 1.0 the mix has to yield the wet values
    // themselves. A formula such as dry + (wet - dry) * 1 can round to a slightly different number
    // and would fail here.
    EXPECT_EQ(memcmp(&vp.outputLighting, &vp.currentWetLighting, sizeof(vp.outputLighting)), 0);
    EXPECT_EQ(memcmp(&vp.outputSky, &vp.currentWetSky, sizeof(vp.outputSky)), 0);
    EXPECT_FLOAT_EQ(rig.fogStart(0), 300.0f);
    float mid[4];
    ASSERT_TRUE(rig.port.last(0, kParamLightMidColour, mid));
    EXPECT_EQ(mid[3], 1.0f) << "the rain amount rides in the mid colour's w";
}

TEST(EnvironmentWet, LightningIsDrawnFromACopy)
{
    // A graph that is 1 throughout puts the flash at full strength at whatever time it is sampled,
    // so the written fog start is the flash set's 400 with no part of another set.
    EnvironmentRig rig(std::string(kTuningMode) + "\"track_space.Lightning Flash\" graph 1,1,1,1\n");
    EnvironmentSubSystem& env = rig.environment;
    rig.placeIn(rig.local, &rig, {"a", "wet", "flash"});
    env.beginWetWeather();
    env.update(kFrame);
    // One frame of 0.1 s adds 0.05, which is a rise over two seconds. The text above gives no
    // transition time, so this is the system's default.
    EXPECT_NEAR(env.wetAmount, 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.fogStart(0), 400.0f) << "the flash set, fully";
    float mid[4];
    ASSERT_TRUE(rig.port.last(0, kParamLightMidColour, mid));
    EXPECT_EQ(mid[3], 1.0f) << "the copy is written as full rain";
    // The flash must not leak into what the viewport carries to the next frame. The port received
    // 400, while the viewport still holds the wet set's 300 and its own mix of 100 + 200 * 0.05 =
    // 110.
    const EnvironmentViewport& vp = env.getViewport(0);
    EXPECT_FLOAT_EQ(vp.currentWetLighting.fogRangesLow.x, 300.0f) << "the viewport's own wet block";
    EXPECT_NEAR(vp.outputLighting.fogRangesLow.x, 100.0f + 200.0f * 0.05f, 1e-3f) << "its own mix";
}

TEST(EnvironmentFarClip, FollowsTheViewCountWhenTheTrackHasAllThree)
{
    // The oval has distances for one, two and four views, and three views use the one for four. A
    // setting with a distance missing is ignored as a whole: "partial" gives the default 4000, as
    // do an unknown name and null. The 4000 comes from the system, not from the rig's values.
    const struct {
        const char* setting;
        uint32_t viewports;
        float farClip;
    } cases[] = {{nullptr, 1, 4000.0f}, {"oval", 1, 3000.0f}, {"oval", 2, 2500.0f},
                 {"oval", 3, 1500.0f},  {"oval", 4, 1500.0f}, {"partial", 3, 4000.0f},
                 {"missing", 1, 4000.0f}};
    for (const auto& c : cases) {
        EnvironmentRig rig;
        rig.view.viewports = c.viewports;
        rig.environment.setFarClipSetting(c.setting);
        rig.environment.update(kFrame);
        EXPECT_FLOAT_EQ(rig.view.farClip, c.farClip) << (c.setting ? c.setting : "none") << " " << c.viewports;
    }
}

TEST(EnvironmentStripes, AChangeNeedsOneSecondOfDifferingInAll)
{
    const struct {
        float wanted, dt;
        float from, timer;
    } steps[] = {{3.0f, 0.6f, 0.0f, 0.6f},  // differs 0.6 s
                 {0.0f, 0.3f, 0.0f, 0.6f},  // back: the time is kept, not grown
                 {3.0f, 0.3f, 0.0f, 0.9f},  // 0.9 s in all
                 {3.0f, 0.3f, 3.0f, 0.0f}}; // 1.2 s: done, the timer restarts
    // One pair goes through all the steps, so the rows depend on each other and on their order.
    // The stripe starts at 0 and asks for 3: 0.6 + 0.3 + 0.3 s of differing passes one second in
    // the last row.
    ColourStripePair pair;
    for (const auto& s : steps) {
        advanceColourStripe(&pair, s.wanted, s.dt);
        // The wanted value is stored at once in each step, while the value being left stays in
        // place until the second is up.
        EXPECT_EQ(pair.to, s.wanted);
        EXPECT_EQ(pair.from, s.from) << s.wanted << " " << s.dt;
        EXPECT_NEAR(pair.timer, s.timer, 1e-6f) << s.wanted << " " << s.dt;
    }
}

TEST(EnvironmentScopes, EachViewTakesItsOwnPlayersParameters)
{
    // Whatever a view draws belongs to its player: PLAYER_(v+1) as a flag and as a count.
    for (const bool mirror : {false, true}) {
        EnvironmentRig rig(kTuningMode);
        rig.environment.mirrorMode = mirror;
        rig.placeIn(rig.local, &rig, {"a"});
        rig.environment.update(kFrame);
        uint32_t viewsWritten = 0;
        for (uint32_t v = 0; v < 4; ++v) {
            float flag[4], count[4];
            // A view without a player identity written this frame is skipped. The count kept below
            // makes sure that the loop has checked at least one view.
            if (!rig.port.last(v, kParamPlayerIdAsFlag, flag))
                continue;
            ++viewsWritten;
            ASSERT_TRUE(rig.port.last(v, kParamPlayerIdAsCount, count));
            for (uint32_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(flag[lane], lane == v ? 1.0f : 0.0f) << "view " << v << " lane " << lane;
            const float n = float(v);
            // The view number fills x, z and w, and y carries the mirror flag. View 2 in mirror
            // mode would give (2, 1, 2, 2).
            EXPECT_EQ(std::vector<float>(count, count + 4), (std::vector<float>{n, mirror ? 1.0f : 0.0f, n, n}))
                << "view " << v;
        }
        EXPECT_GE(viewsWritten, 1u);
    }
}

TEST(EnvironmentColours, ATeamPlayerTintsItsViewportsTeamEntry)
{
    EnvironmentRig rig(kTuningMode);
    PlayerRaceData race(&rig.local);
    // Team 1 is the team whose colour the rig's values define, an opaque blue: red 0, blue 1 and
    // alpha 1 are read back below.
    race.teamIndex = 1;
    rig.local.raceData = &race;
    rig.placeIn(rig.local, &rig, {"a"});
    rig.environment.update(kFrame);
    rig.environment.update(kFrame); // the entry is taken after the viewport has written its frame
    float team[4];
    ASSERT_TRUE(rig.port.last(0, kParamColourTeam1, team));
    EXPECT_EQ(team[0], 0.0f);
    EXPECT_EQ(team[2], 1.0f);
    EXPECT_EQ(team[3], 1.0f);
    float free[4];
    ASSERT_TRUE(rig.port.last(0, kParamColourFree, free));
    EXPECT_EQ(free[0], 0.5f);
    // The race data was declared after the rig and is destroyed before it, so the player inside
    // the rig must let go of the pointer first.
    rig.local.raceData = nullptr;
}

TEST(EnvironmentBlocks, OneSetFillsBothBlocks)
{
    EnvironmentRig rig;
    EnvironmentDefaultBlock defaults;
    resetEnvironmentDefaults(&defaults);
    // Both blocks start as copies of the defaults, so an entry that the set doesn't supply or the
    // fill doesn't touch has to compare equal to the default at the end.
    EnvironmentLightingBlock lighting = defaults.dryLighting;
    EnvironmentSkyBlock sky = defaults.drySky;
    fillEnvironmentBlocks(rig.sets["a"], kEnvironmentLayout1p, defaults.dryLighting, defaults.drySky, &lighting, &sky);
    const struct {
        const char* what;
        EnvironmentVec4 got, expected;
    } cases[] = {
        {"shadow: green x 0.5, alpha scaled too", lighting.shadowColour, {0.0f, 0.5f, 0.0f, 0.5f}},
        {"fog centre: red x 2", lighting.fogCentreColour, {2.0f, 0.0f, 0.0f, 2.0f}},
        {"fog low ranges", lighting.fogRangesLow, {100.0f, 0.0f, 0.0f, 0.0f}},
        {"no indirect colour: the default's", lighting.indirectColour, defaults.dryLighting.indirectColour},
        {"bloom threshold in all four", lighting.bloomThreshold, {16.0f, 16.0f, 16.0f, 16.0f}},
        {"an int strip reads as its number", lighting.colourStripe, {3.0f, 0.0f, 0.0f, 0.0f}},
        {"mid point", lighting.midPoint, {0.25f, 0.0f, 0.0f, 0.0f}},
        {"post effects untouched", lighting.warp, defaults.dryLighting.warp},
        {"no sun spot: the default's", sky.sunSpotMid, defaults.drySky.sunSpotMid},
        {"angle 0: 1 - cos 0", sky.upperAngleTerm, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.got.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ(c.got.y, c.expected.y) << c.what;
        EXPECT_FLOAT_EQ(c.got.z, c.expected.z) << c.what;
        EXPECT_FLOAT_EQ(c.got.w, c.expected.w) << c.what;
    }
    // glare1_thresholds is the square root of a quarter of the threshold.
    rig.environment.setForceDefault(false);
    rig.placeIn(rig.local, &rig, {"a"});
    // At 100 per second a 0.1 s frame would go ten times the distance, so the blend has to stop at
    // its target. This gets set a's full values without tuning mode: the threshold of 16 becomes
    // sqrt(16 / 4) = 2.
    rig.environment.blendSpeed = 100.0f;
    rig.environment.update(kFrame);
    float glare[4];
    ASSERT_TRUE(rig.port.last(0, kParamGlareThresholds, glare));
    EXPECT_FLOAT_EQ(glare[0], 2.0f);
    EXPECT_FLOAT_EQ(glare[3], 2.0f);
}

// A fake bus that delivers at once, for the race-flow handlers.
struct FakeBus final : GameMessageBus {
    // Pointers to the subscribers' own records, in the order of subscription. The bus doesn't own
    // them, so each has to stay alive until it is unsubscribed.
    std::vector<MessageSubscription*> subscriptions;
    qevo::QEerrno subscribe(const char*, MessageSubscription* s) override
    {
        subscriptions.push_back(s);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, MessageSubscription* s) override { std::erase(subscriptions, s); }
    void send(GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->size = size;
        // Goes through a copy of the list, because a handler may subscribe or unsubscribe during
        // delivery, which would invalidate iterators into the original.
        for (MessageSubscription* s : std::vector<MessageSubscription*>(subscriptions)) {
            if (strcmp(s->name, name) == 0)
                s->handler(s->target, record);
        }
    }
};

TEST(EnvironmentRaceFlow, FinishAndRestartMoveTheFlagsAndResetLocalViewports)
{
    // Declared before the rig, so it exists when the rig's constructor initialises the system and
    // subscribes, and it is still there when the destructor shuts the system down.
    FakeBus bus;
    EnvironmentRig rig(kTuningMode);
    EnvironmentSubSystem& env = rig.environment;
    EXPECT_EQ(bus.subscriptions.size(), 8u) << "six race-flow messages and the track space's two";
    rig.placeIn(rig.local, &rig, {"a"});
    // Brings the dry fog start to set a's 100 first. The 50 expected after the finish therefore
    // shows a real reset and not a value that was never changed.
    env.update(kFrame);
    env.setViewportEffect(0, "Boost_High");
    env.frontEnd = env.preRace = true;
    GameMessageHeader record{};
    bus.send(&record, "RACE_FLOW_FINISHED", sizeof(record));
    EXPECT_TRUE(env.postRace);
    EXPECT_FALSE(env.frontEnd || env.preRace);
    EXPECT_FLOAT_EQ(env.getViewport(0).currentDryLighting.fogRangesLow.x, 50.0f) << "back to the defaults";
    EXPECT_STREQ(env.getViewportEffect(0), "");
    // The finish has left postRace set, so with this line both flags are on and the restart has to
    // clear the two of them.
    env.preRace = true;
    bus.send(&record, "RACE_FLOW_RESTART", sizeof(record));
    EXPECT_FALSE(env.preRace || env.postRace);
}

// The start sequence shows the pre-race state until the race starts; the track space's arrival
// prepares the track (defaults, far clip of the event's track) and its leaving unloads it.
TEST(EnvironmentRaceFlow, StartSequenceAndTrackSpaceDriveTheFlowCalls)
{
    FakeBus bus;
    EnvironmentRig rig(kTuningMode);
    EnvironmentSubSystem& env = rig.environment;
    GameMessageHeader record{};
    env.frontEnd = true;
    bus.send(&record, "RACE_FLOW_BEGIN", sizeof(record));
    EXPECT_TRUE(env.preRace);
    EXPECT_FALSE(env.frontEnd);
    bus.send(&record, "RACE_FLOW_START", sizeof(record));
    EXPECT_FALSE(env.preRace);

    // Set before the message is sent, since the handler takes the far clip setting from the
    // event's track. The distance is read after an update, with one viewport, which selects the
    // oval's 3000.
    rig.view.trackName = "oval";
    env.postRace = true;
    bus.send(&record, "TRACKSPACEPOSTINITIALISE", sizeof(record));
    EXPECT_FALSE(env.postRace);
    env.update(kFrame);
    EXPECT_FLOAT_EQ(rig.view.farClip, 3000.0f) << "the oval's one-view distance";
    env.preRace = true;
    bus.send(&record, "TRACKSPACEPREUNINITIALISE", sizeof(record));
    EXPECT_FALSE(env.preRace);
}

} // namespace
