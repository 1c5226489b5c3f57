// Wet weather and the post effects: the rain and road fades and their turn-rounds, the lightning
// weight (short curves read as straight lines), the speed effect along its curve, screen effects
// with their envelope and end, the front-end blur, the debug trigger, the console toggles with the
// state panel, and the rain sums of the render side.
#include "runtime/source/gameplay/environment/EnvironmentTestRig.h"

#include "databases/PPDefinitionDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/DebugText.h"
#include "gameplay/environment/RainCells.h"
#include "gameplay/environment/RainValues.h"
#include "gameplay/environment/ScreenEffect.h"
#include "gameplay/environment/SkySun.h"
#include "tasks/console/QeDebugConsole.h"

#include <atomic>
#include <barrier>
#include <cmath>
#include <memory>
#include <thread>

using namespace game;
using envtest::EnvironmentRig;

namespace {

// Prefix for the value text that later rigs build by concatenation. The trailing newline keeps it
// apart from the first entry appended to it.
const char kTuning[] = "\"track_space.Tunning Mode\" int 1\n";

// --- Wet weather ---

enum WetStep { kBegin, kEnd, kFrame };

// The expected amounts are plain sums of rate times time: rain moves 0.5 a second either way, the
// road gains 0.2 a second while wetting and loses 0.125 a second while drying. Both amounts stay
// within 0 to 1.
TEST(EnvironmentWetWeather, FadesTurnRoundAndTheRoadDriesAtItsOwnRate)
{
    // Rain over 2 s, the road wets over 5 s and dries over 8 s (the defaults).
    struct Step {
        WetStep step;
        float dt;
        // Amounts expected after the step has run, not before it.
        float rain, road;
        bool rainActive;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // In the turn-round case, two seconds of rain leave the road at 0.4. One second of fade-out
    // takes the rain to 0.5 and the road to 0.4 - 0.125 = 0.275, and half a second after the new
    // start they are 0.5 + 0.25 = 0.75 and 0.275 + 0.1 = 0.375. In the last case the road goes
    // 0.4, 0.15, 0.025 and then stops at 0 instead of reaching -0.1.
    const Case cases[] = {
        {"ending while dry only marks the fade-out", {{kEnd, 0, 0, 0, false}, {kFrame, 1, 0, 0, false}}},
        {"1 s frames over a 2 s transition",
         {{kBegin, 0, 0, 0, true}, {kFrame, 1, 0.5f, 0.2f, true}, {kFrame, 1, 1, 0.4f, true}, {kFrame, 1, 1, 0.6f, true}}},
        {"a new start during the fade-out turns round from the current amount",
         {{kBegin, 0, 0, 0, true}, {kFrame, 2, 1, 0.4f, true}, {kEnd, 0, 1, 0.4f, true}, {kFrame, 1, 0.5f, 0.275f, true},
          {kBegin, 0, 0.5f, 0.275f, true}, {kFrame, 0.5f, 0.75f, 0.375f, true}}},
        {"the rain stops before the road has dried",
         {{kBegin, 0, 0, 0, true}, {kFrame, 2, 1, 0.4f, true}, {kEnd, 0, 1, 0.4f, true}, {kFrame, 2, 0, 0.15f, false},
          {kFrame, 1, 0, 0.025f, false}, {kFrame, 1, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that every sequence starts dry with no fade running.
        EnvironmentRig rig;
        EnvironmentSubSystem& env = rig.environment;
        int n = 0;
        for (const Step& s : c.steps) {
            // Beginning and ending take no time: they change the direction of the fade, and the
            // amounts in those rows equal the row before. Only update moves them.
            if (s.step == kBegin)
                env.beginWetWeather();
            else if (s.step == kEnd)
                env.endWetWeather();
            else
                env.update(s.dt);
            EXPECT_NEAR(env.wetAmount, s.rain, 1e-5f) << c.what << " step " << n;
            EXPECT_NEAR(env.trackWetAmount, s.road, 1e-5f) << c.what << " step " << n;
            EXPECT_EQ(env.wetActive, s.rainActive) << c.what << " step " << n;
            ++n;
        }
        // Applies to the case that ends without ever having begun: the fade-out flag is still set,
        // although there is no rain to remove.
        if (c.steps.front().step == kEnd) {
            EXPECT_TRUE(env.wetFadingOut && !env.wetFadingIn) << c.what;
        }
    }
}

TEST(EnvironmentWetWeather, LightningWeightIsFullFromHalfRainAndShortCurvesAreLines)
{
    // Wet fog 300, flash fog 400: the fog written is 300 + 100 x weight. One 0.1 s frame at a 2 s
    // transition adds 0.05 to the rain amount.
    const struct {
        const char* curve;
        float rainBefore;
        float fog;
    } cases[] = {
        {"0,0,1,1", 0.45f, 400.0f}, // x = 1: the curve's end
        {"0,0,1,1", 0.95f, 400.0f}, // held while the rain lasts
        {"0,1", 0.2f, 350.0f},      // two points at x = 0.5: halfway along the line, not its end
        {"0,1", 0.45f, 400.0f},
        {"0.25", 0.2f, 325.0f},     // a single point everywhere
    };
    for (const auto& c : cases) {
        EnvironmentRig rig(std::string(kTuning) + "\"track_space.Lightning Flash\" graph " + c.curve + "\n");
        EnvironmentSubSystem& env = rig.environment;
        rig.placeIn(rig.local, &rig, {"a", "wet", "flash"});
        env.update(0.1f); // the viewport's wet block reaches the wet set
        env.beginWetWeather();
        // Set directly to skip the fade-in frames. It has to follow the first update, and the
        // second update then adds its 0.05 before the weight is taken.
        env.wetAmount = c.rainBefore;
        env.update(0.1f);
        EXPECT_NEAR(rig.fogStart(0), c.fog, 1e-3f) << c.curve << " from " << c.rainBefore;
    }
}

// --- Speed effect ---

SpeedEffectTable builtInTable()
{
    // The reset supplies the values, so the expectations rest on the built-in table and not on any
    // loaded text.
    SpeedEffectTable table;
    resetSpeedEffectTable(&table);
    return table;
}

TEST(EnvironmentSpeedEffect, PointsAlongTheClassCurve)
{
    const SpeedEffectTable table = builtInTable();
    const SpeedEffectPoint* curve = table.points[kSpeedClass1000cc];
    // The built-in points lie at speeds 0, 50 and 200. At 125 the share is (125 - 50) / (200 - 50)
    // = 0.5, so the vignette start is halfway between 0.6 and 0.5 and the blur halfway between 0.8
    // and 0.9. Speeds outside 0 to 200 take the nearest end point.
    const struct {
        float speed;
        const char* name;
        float vignetteStart, blurIntensity;
    } cases[] = {
        {-5.0f, "Speed Min", 0.7f, 0.6f},      // reversing
        {0.0f, "Speed Min", 0.7f, 0.6f},
        {25.0f, "Speed Min", 0.65f, 0.7f},     // halfway from Min to Max
        {50.0f, "Speed Max", 0.6f, 0.8f},      // exactly Max
        {125.0f, "Speed Max", 0.55f, 0.85f},   // halfway from Max to Boosted
        {200.0f, "Speed Boosted", 0.5f, 0.9f},
        {900.0f, "Speed Boosted", 0.5f, 0.9f},
    };
    for (const auto& c : cases) {
        SpeedEffectPoint point;
        interpolateSpeedEffect(curve, c.speed, &point);
        // The name is not blended: it comes from the lower point of the segment, so 25 still reads
        // Speed Min and 125 reads Speed Max.
        EXPECT_STREQ(point.name, c.name) << c.speed;
        EXPECT_NEAR(point.vignetteFades.x, c.vignetteStart, 1e-6f) << c.speed;
        EXPECT_NEAR(point.blurIntensity.w, c.blurIntensity, 1e-6f) << c.speed;
    }
    SpeedEffectPoint atMax;
    // Compared byte by byte, so the name and every number must match the table entry exactly. A
    // blend that only comes close at the joint between the two segments would fail here.
    interpolateSpeedEffect(curve, curve[kSpeedPointMax].speed, &atMax);
    EXPECT_EQ(memcmp(&atMax, &curve[kSpeedPointMax], sizeof(atMax)), 0) << "at Max the point is Max itself";
}

// Each case goes through a full update: the view supplies class and motion, the environment picks
// a curve and a point on it, and the result is checked both in the viewport and in the parameters
// written to the port. With DRS, 40 x 1.25 = 50, which is exactly Max on the 1000cc curve.
TEST(EnvironmentSpeedEffect, TheKartPicksItsClassDrsAndFinish)
{
    // The 3000cc curve has its own Max at 80; DRS multiplies the speed by 1.25.
    const std::string values = std::string(kTuning) +
                               "collection \"track_space.Speed reaction.3000cc\" SpeedPPDefinition\n"
                               "  record Speed Max\n    Speed float 80\n    \"Blur.Intensity\" float 0.5\n  end\n"
                               "end\n"
                               "\"track_space.Speed reaction.1000cc.DRS Boost\" float 1.25\n";
    const struct {
        const char* what;
        int32_t kartClass;
        EnvironmentKartMotion kart;
        const char* point;
        float radialIntensity;
    } cases[] = {
        {"class 0 at Max", 0, {50.0f, false, false}, "Speed Max", 0.8f},
        {"DRS lifts 40 to Max", 0, {40.0f, true, false}, "Speed Max", 0.8f},
        {"finished: Min whatever the speed", 0, {500.0f, false, true}, "Speed Min", 0.6f},
        {"class 7 reads the 3000cc curve", 7, {80.0f, false, false}, "Speed Max", 0.5f},
    };
    for (const auto& c : cases) {
        EnvironmentRig rig(values);
        rig.placeIn(rig.local, &rig, {"a"});
        rig.view.kartClass = c.kartClass;
        // Motion is looked up by the address of the local player, the same object that was placed
        // in the viewport above.
        rig.view.karts[&rig.local] = c.kart;
        rig.environment.update(0.1f);
        const EnvironmentViewport& vp = rig.environment.getViewport(0);
        // The point's name tells which part of the curve was used; the radial intensity below
        // tells which class, since Max gives 0.8 for 1000cc and 0.5 for 3000cc.
        EXPECT_STREQ(vp.speedEffect.name, c.point) << c.what;
        EXPECT_TRUE(vp.speedEffectActive) << c.what;
        float radial[4];
        ASSERT_TRUE(rig.port.last(0, kParamRadialIntensity, radial)) << c.what;
        EXPECT_NEAR(radial[0], c.radialIntensity, 1e-6f) << c.what;
        float aperture[4];
        ASSERT_TRUE(rig.port.last(0, kParamVignAperture, aperture)) << c.what;
        // Exact equality, because the aperture is the viewport's own value passed on without
        // further arithmetic.
        EXPECT_EQ(aperture[0], vp.speedEffect.vignetteFades.x) << c.what;
    }
}

// Both directions are flattened to the ground plane and normalised, d is their dot product and u =
// (1 - d) / 2. The colour runs from the first colour at u = 0 to the second at u = 1, so with blue
// and red as the two ends the channels read off 1 - u and u directly.
TEST(EnvironmentSpeedEffect, VignetteColourTurnsWithTheSun)
{
    const EnvironmentVec4 opposite = {0.0f, 0.0f, 1.0f, 1.0f}, sunColour = {1.0f, 0.0f, 0.0f, 1.0f};
    const EnvironmentVec4 sun = {0.0f, 0.5f, -2.0f, 0.0f}; // its height does not count
    const struct {
        const char* what;
        EnvironmentVec4 forward;
        float red, blue;
    } cases[] = {
        {"facing the sun: d = 1, u = 0", {0.0f, -0.3f, -1.0f, 0.0f}, 0.0f, 1.0f},
        {"back to the sun: u = 1", {0.0f, 0.0f, 3.0f, 0.0f}, 1.0f, 0.0f},
        {"across: u = 0.5", {1.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0.5f},
        {"straight down counts as +x", {0.0f, -1.0f, 0.0f, 0.0f}, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        const EnvironmentVec4 colour = speedEffectVignetteColour(c.forward, sun, opposite, sunColour, 0.4f);
        EXPECT_NEAR(colour.x, c.red, 1e-6f) << c.what;
        EXPECT_NEAR(colour.z, c.blue, 1e-6f) << c.what;
        EXPECT_NEAR(colour.w, 0.4f, 1e-6f) << c.what << ": alpha times the intensity";
    }
}

// --- Screen effects ---

const char kScreenEffects[] = "collection postprocess_definitions Definition\n"
                              "  record Flash\n"
                              "    Duration float 1\n"
                              "    \"RadialBlur.Enabled\" bool true\n"
                              "    \"RadialBlur.Blur Intensity timeline\" graph 1\n"
                              "    \"Vignette.Enabled\" bool true\n"
                              "    \"Vignette.Colour\" colour 4294901760\n" // opaque red
                              "    \"Vignette.Intensity timeline\" graph 0,1\n"
                              "  end\n"
                              "end\n";

struct ScreenEffectRig {
    // The order matters: the rig loads the text first, the record is then found in the loaded
    // values, and the entry is built from that record before the view is told of it.
    ScreenEffectRig() : rig(std::string(kTuning) + kScreenEffects)
    {
        GameValueCollection definitions("postprocess_definitions", "Definition");
        bool found = false;
        const GameValueCollection record = definitions.findRecord("Flash", &found);
        EXPECT_TRUE(found);
        flash = std::make_unique<PPDefinitionDatabaseEntry>(rig.valuePool, record);
        // The view gets a plain pointer; the entry stays owned by this struct.
        rig.view.screenEffects["Flash"] = flash.get();
        rig.placeIn(rig.local, &rig, {"a"});
    }
    // Declared before the entry because the entry is built from this rig's value pool. Members are
    // destroyed in reverse order, so the entry goes while the pool still exists.
    EnvironmentRig rig;
    std::unique_ptr<PPDefinitionDatabaseEntry> flash;
};

// With x as the share of the duration, the envelope is x / 0.2 up to 0.2, 1 up to 0.8, and (1 - x)
// / 0.2 after that. So 0.1 and 0.9 both give 0.5.
TEST(EnvironmentScreenEffect, EnvelopeRisesHoldsAndFalls)
{
    const struct {
        float x, e;
    } cases[] = {{0.0f, 0.0f}, {0.1f, 0.5f}, {0.2f, 1.0f}, {0.5f, 1.0f}, {0.8f, 1.0f}, {0.9f, 0.5f}, {1.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(screenEffectEnvelope(c.x), c.e, 1e-6f) << c.x;
}

TEST(EnvironmentScreenEffect, PlaysThroughItsDurationAndEnds)
{
    ScreenEffectRig s;
    EnvironmentSubSystem& env = s.rig.environment;
    env.setViewportEffect(0, "Flash");
    float elapsed = 0.0f;
    // Twelve frames of 0.1 s leave room for the end of a 1 s effect, whichever side of the limit
    // rounding puts the tenth frame.
    for (int frame = 1; frame <= 12; ++frame) {
        env.update(0.1f);
        // Summed in float with the same steps as the updates, since ten additions of 0.1f do not
        // give exactly 1. Naming a fixed last frame would tie the test to that rounding.
        elapsed += 0.1f;
        // An effect at exactly its duration still counts as running; it ends once the time has
        // passed it.
        const bool running = !(elapsed > 1.0f);
        EXPECT_EQ(env.getViewportEffect(0)[0] != '\0', running) << "frame " << frame;
        if (frame == 1) {
            // x = 0.1: the envelope is 0.5 over a radial intensity of 0.
            float radial[4];
            ASSERT_TRUE(s.rig.port.last(0, kParamRadialIntensity, radial));
            EXPECT_NEAR(radial[0], 0.5f, 1e-5f);
            // The two-point intensity timeline is the line 0..1: 0.1 there, times red's alpha 1.
            float vignette[4];
            ASSERT_TRUE(s.rig.port.last(0, kParamVignColour, vignette));
            // The envelope mixes the effect with the vignette already there: half of the effect's
            // 0.1 plus half of the default dry block's alpha.
            EXPECT_NEAR(vignette[3], 0.5f * 0.1f + 0.5f * env.getDefaultBlock().dryLighting.vignetteColour.w, 1e-5f);
        }
        if (!running)
            break;
    }
    // Ending clears the name and also puts the time back to zero, so that the next effect starts
    // at the beginning of its envelope.
    EXPECT_STREQ(env.getViewportEffect(0), "");
    EXPECT_EQ(env.getViewport(0).screenEffectTime, 0.0f);
}

// The view has no entry under this name. The name is dropped within one update instead of staying
// set with nothing to play.
TEST(EnvironmentScreenEffect, AnUnknownEffectEndsAtOnce)
{
    ScreenEffectRig s;
    s.rig.environment.setViewportEffect(0, "NoSuchEffect");
    s.rig.environment.update(0.1f);
    EXPECT_STREQ(s.rig.environment.getViewportEffect(0), "");
}

TEST(EnvironmentScreenEffect, DebugTriggerFiresOncePerSetting)
{
    ScreenEffectRig s;
    // These values arrive after the rig was built, so the environment has to load its values again
    // below before it can react to them. Quad 0 sends the effect to viewport 0, the one checked
    // throughout.
    s.rig.loadValues("postprocess_debug.trigger bool false\npostprocess_debug.effectName string Flash\n"
                     "postprocess_debug.quad int 0\n");
    EnvironmentSubSystem& env = s.rig.environment;
    env.loadValues();
    s.rig.database.setReady();
    GameValue* trigger = getGameValue("postprocess_debug.trigger");
    // The lambda below casts and writes through this payload, so the test stops here if there is
    // none.
    ASSERT_NE(trigger->getPayload(), nullptr);
    auto set = [&] { static_cast<GameValueBool*>(trigger->getPayload())->value = 1; };
    env.update(0.1f);
    EXPECT_STREQ(env.getViewportEffect(0), "") << "not set: nothing plays";
    set();
    env.update(0.1f);
    EXPECT_STREQ(env.getViewportEffect(0), "Flash");
    EXPECT_FALSE(trigger->asBool()) << "the trigger resets itself";
    // The running effect is cleared first; otherwise a trigger that had stayed set could not be
    // told from the first effect still playing.
    env.setViewportEffect(0, "");
    env.update(0.1f);
    EXPECT_STREQ(env.getViewportEffect(0), "") << "fired once";
    set();
    env.update(0.1f);
    EXPECT_STREQ(env.getViewportEffect(0), "Flash") << "a new setting fires again";
}

// --- Front-end blur ---

TEST(EnvironmentFrontEndBlur, ReachesOneAfterASecondAndStays)
{
    EnvironmentRig rig;
    EnvironmentSubSystem& env = rig.environment;
    rig.view.viewports = 4; // the front end writes through every viewport: the blur still moves once a frame
    env.setFrontEnd(true);
    // The blur is requested by setting the flag and the target directly. From then on each update
    // moves the value towards the target by the frame time.
    env.feBlurActive = true;
    env.feBlurTarget = 1.0f;
    // Five frames of 0.1 s give 0.5 and five more give 1. The last five check that the value does
    // not run past the target and that the request stays active there.
    const struct {
        int frames;
        float value;
        bool active;
    } steps[] = {{5, 0.5f, true}, {5, 1.0f, true}, {5, 1.0f, true}};
    for (const auto& s : steps) {
        for (int i = 0; i < s.frames; ++i)
            env.update(0.1f);
        EXPECT_NEAR(env.feBlurValue, s.value, 1e-5f);
        EXPECT_EQ(env.feBlurActive, s.active);
    }
    float radial[4];
    ASSERT_TRUE(rig.port.last(0, kParamRadialIntensity, radial));
    EXPECT_NEAR(radial[0], 1.0f, 1e-5f);
    // The way back uses the same rate, so ten frames are enough. Arriving at 0 clears the flag,
    // whereas arriving at 1 left it set.
    env.feBlurTarget = 0.0f;
    for (int i = 0; i < 10; ++i)
        env.update(0.1f);
    EXPECT_NEAR(env.feBlurValue, 0.0f, 1e-5f);
    EXPECT_FALSE(env.feBlurActive) << "faded out: the request ends";
}

// --- Console and state panel ---

// The console the commands register with, up before the environment and down after it.
struct ConsoleScope {
    ConsoleScope() { EXPECT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK); }
    ~ConsoleScope() { qevo::QeDebugConsole::shutdown(); }
};

// Collects the debug text in the order it is drawn, which lets the panel test address lines by
// index.
struct PanelLines {
    std::vector<std::string> lines;
    // Static, so that it can serve as a plain callback; the object to fill comes in through the
    // context pointer.
    static void sink(const char* text, float, float, uint32_t, void* context)
    {
        // Stored as a string, so the text is copied and need not outlive the call.
        static_cast<PanelLines*>(context)->lines.push_back(text);
    }
};

TEST(EnvironmentConsole, CommandsToggleTheirFlags)
{
    ConsoleScope console;
    EnvironmentRig rig;
    EnvironmentSubSystem& env = rig.environment;
    const struct {
        const char* command;
        // Lambdas without captures convert to function pointers, which keeps the table a plain
        // array. The test for ht is negated because HDR starts enabled; that way every entry reads
        // false first, true after one command and false after two.
        bool (*flag)(const EnvironmentSubSystem&);
    } cases[] = {
        {"rainyday", [](const EnvironmentSubSystem& e) { return e.isRainForced(); }},
        {"ht", [](const EnvironmentSubSystem& e) { return !e.hdrEnabled; }},
        {"dt", [](const EnvironmentSubSystem& e) { return e.forceDefault; }},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.flag(env)) << c.command;
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.command), qevo::QE_OK) << c.command;
        EXPECT_TRUE(c.flag(env)) << c.command;
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.command), qevo::QE_OK) << c.command;
        EXPECT_FALSE(c.flag(env)) << c.command;
    }
    // The loop left the flag off again, so this single command turns forced rain on.
    qevo::QeDebugConsole::execute("rainyday");
    env.update(0.1f);
    // The flag is looked for in the frame being built, since no hand-over has taken place here.
    EXPECT_TRUE(env.getRenderInterface().pending().forcedRain) << "the render side hears of forced rain";
}

TEST(EnvironmentConsole, StatePanelShowsFlagsStateAndSets)
{
    ConsoleScope console;
    EnvironmentRig rig(kTuning);
    EnvironmentSubSystem& env = rig.environment;
    PanelLines panel;
    // The sink is global state, so the earlier one is kept and put back after the frames under
    // test.
    const DebugTextSink previous = setDebugTextSink(&PanelLines::sink, &panel);
    env.update(0.1f);
    EXPECT_TRUE(panel.lines.empty()) << "off until dbtr";
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbtr"), qevo::QE_OK);
    // The names go to the dry, wet and flash sets in that order, as the line checks below show.
    rig.placeIn(rig.local, &rig, {"a", "wet", "flash"});
    env.preRace = true;
    env.update(0.1f);
    setDebugTextSink(previous, nullptr);
    // Four header lines and three sets of five groups. The size is asserted before any line is
    // read by index.
    ASSERT_GE(panel.lines.size(), 4u + 15u);
    // The pre1 part reflects the preRace flag set above; the third line names the matching state.
    EXPECT_EQ(panel.lines[0], "d0f0g0pre1post0");
    EXPECT_EQ(panel.lines[1], "p0");
    EXPECT_EQ(panel.lines[2], "eRenderingStatePreRace");
    EXPECT_EQ(panel.lines[3], "_-1_v0") << "a volume without a name or id";
    EXPECT_EQ(panel.lines[4], "a") << "the dry set's first group";
    // Five groups a set; "wet" and "flash" have only their atmospherics record (the second group).
    EXPECT_EQ(panel.lines[4 + 5], "");
    EXPECT_EQ(panel.lines[4 + 5 + 1], "wet");
    EXPECT_EQ(panel.lines[4 + 10 + 1], "flash");
}

// --- Rain sums ---

TEST(EnvironmentRain, DropsDrawnFollowTheAmountOrTheForcedRain)
{
    // The count is the total times the amount, cut off and not rounded: 4096 x 0.99999 is about
    // 4095.96 and gives 4095, and a tiny amount gives none. Forced rain draws all drops even at
    // amount 0.
    const struct {
        float amount;
        bool forced;
        uint32_t drops;
    } cases[] = {{0.0f, true, 4096}, {0.0f, false, 0},     {1.1920929e-7f, false, 0},
                 {0.5f, false, 2048}, {0.99999f, false, 4095}, {1.0f, false, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(rainDropsToDraw(4096, c.amount, c.forced), c.drops) << c.amount << " forced " << c.forced;
}

TEST(EnvironmentRain, ViewSlotComesFromItsPlayerBitsNotItsName)
{
    // "main" has no player digit; its bits say whose view it is. A view of nobody, or of two
    // players, draws no rain; an absent mask matches nothing.
    const uint32_t masks[4] = {0x10, 0x20, 0x40, 0};
    // A bit that belongs to no mask is ignored, so 0x21 still finds slot 1. Bits of 0 must give -1
    // although the fourth mask is also 0, which rules out a plain comparison for equality.
    const struct {
        uint32_t bits;
        int32_t slot;
    } cases[] = {{0x10, 0}, {0x20 | 0x1, 1}, {0x40, 2}, {0x0, -1}, {0x30, -1}, {0x80, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(rainViewportOfView(c.bits, masks), c.slot) << std::hex << c.bits;
}

TEST(EnvironmentRain, ValuesAndLean)
{
    EnvironmentRig rig("rain_fx.drop_count int 512\nrain_fx.grid_x floatlist 40,30\nrain_fx.drop_size floatlist 0.05,0.5\n"
                       "rain_fx.angle_speed float 40\nrain_fx.angle_limit float 30\nrain_fx.rev_limit float 10\n"
                       "rain_fx.init_ang float 5\nrain_fx.rain_angle_switch float 20\n");
    // The values are already in the pending frame once the rig is built; no update is needed for
    // them to get there.
    const EnvironmentRenderFrame& frame = rig.environment.getRenderInterface().pending();
    const RainValues& rain = frame.rain;
    EXPECT_EQ(rain.dropCount, 512);
    // The first number of the grid list is the side of the cell in x and z, the second its height.
    EXPECT_EQ(rain.cellX, 40.0f);
    EXPECT_EQ(rain.cellY, 30.0f);
    EXPECT_EQ(rain.cellZ, 40.0f) << "square cells";
    EXPECT_EQ(rain.dropHeight, 0.5f);
    EXPECT_GT(frame.rainValuesSerial, 0u);
    // The angle is -lean / 40 x 30 - 5, clamped to -30 and 10 after the 5 has been taken off: -400
    // gives 295 and ends at 10, where clamping first would end at 5. The swing is 1 + angle / 20
    // held within 0 to 1, so -5 gives 0.75, 10 gives 1 and -30 gives 0.
    const struct {
        float lean, angle, swing;
    } cases[] = {
        {0.0f, -5.0f, 0.75f},    // standing: the initial angle
        {-20.0f, 10.0f, 1.0f},   // 20 forward: +15 - 5
        {-400.0f, 10.0f, 1.0f},  // clamped at rev_limit
        {400.0f, -30.0f, 0.0f},  // clamped at -angle_limit, past the switch
    };
    for (const auto& c : cases) {
        const float angle = rainLeanAngle(rain, c.lean);
        EXPECT_NEAR(angle, c.angle, 1e-4f) << c.lean;
        EXPECT_NEAR(rainSwingShare(rain, angle), c.swing, 1e-5f) << c.lean;
    }
}

// --- The sky's sun ---

TEST(EnvironmentSkySun, RisesAtTheSkysElevationOverTheLightsHeading)
{
    const float deg30 = 0.5235988f;
    // With an elevation, only the light's ground direction is kept, reversed and scaled by cos 30
    // = 0.866, while the height becomes sin 30 = 0.5. The light (-2, -5, 0) therefore gives
    // (0.866, 0.5, 0) however steep it is. Without a ground direction there is no heading to raise
    // the sun over.
    const struct {
        const char* what;
        EnvironmentVec4 light;
        float elevation;
        EnvironmentVec4 sun;
    } cases[] = {
        {"no elevation: the reversed light", {-1.0f, -1.0f, 0.0f, 0.0f}, 0.0f, {0.7071068f, 0.7071068f, 0.0f, 0.0f}},
        {"30 degrees over the heading", {-2.0f, -5.0f, 0.0f, 0.0f}, deg30, {0.8660254f, 0.5f, 0.0f, 0.0f}},
        {"light from below keeps its heading", {0.0f, 1.0f, 1.0f, 0.0f}, deg30, {0.0f, 0.5f, -0.8660254f, 0.0f}},
        {"straight down: normalised only", {0.0f, -3.0f, 0.0f, 0.0f}, deg30, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"no light: overhead", {0.0f, 0.0f, 0.0f, 0.0f}, deg30, {0.0f, 1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        const EnvironmentVec4 sun = skySunDirection(c.light, c.elevation);
        EXPECT_NEAR(sun.x, c.sun.x, 1e-5f) << c.what;
        EXPECT_NEAR(sun.y, c.sun.y, 1e-5f) << c.what;
        EXPECT_NEAR(sun.z, c.sun.z, 1e-5f) << c.what;
    }
    EnvironmentSkyBlock sky{};
    // The first component is the haze elevation and the second the sun's. A zero in the first
    // falls back to the second.
    sky.elevationAndSize = {0.0f, deg30, 400.0f, 0.0f};
    EXPECT_EQ(skyHazeElevation(sky), deg30) << "no haze elevation: the sun's";
    sky.elevationAndSize.x = 0.1f;
    EXPECT_EQ(skyHazeElevation(sky), 0.1f);
}

TEST(EnvironmentSkySun, SunQuadIsASquareAcrossTheDirection)
{
    // All of unit length. Straight up is included because a quad built with the up axis as its
    // helper vector would collapse there.
    const EnvironmentVec4 directions[] = {{0.0f, 0.5f, -0.8660254f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.6f, 0.0f, 0.8f, 0.0f}};
    for (const EnvironmentVec4& d : directions) {
        EnvironmentVec4 c[4];
        skySunQuad(d, 400.0f, c);
        for (uint32_t i = 0; i < 4; ++i) {
            // Corners must run round the edge, with the last joining the first. In any crossed
            // order some of these steps would be diagonals of about 566 instead of sides of 400.
            const EnvironmentVec4& next = c[(i + 1) % 4];
            const float ex = next.x - c[i].x, ey = next.y - c[i].y, ez = next.z - c[i].z;
            EXPECT_NEAR(std::sqrt(ex * ex + ey * ey + ez * ez), 400.0f, 1e-2f) << "side " << i;
            EXPECT_NEAR(ex * d.x + ey * d.y + ez * d.z, 0.0f, 1e-2f) << "across the direction";
        }
        // Corners 0 and 2 are opposite, so their midpoint is the centre of the quad, which must
        // lie 3000 along the direction.
        EXPECT_NEAR((c[0].x + c[2].x) * 0.5f, 3000.0f * d.x, 1e-2f);
        EXPECT_NEAR((c[0].y + c[2].y) * 0.5f, 3000.0f * d.y, 1e-2f);
        EXPECT_NEAR((c[0].z + c[2].z) * 0.5f, 3000.0f * d.z, 1e-2f);
    }
}

TEST(EnvironmentSkySun, ViewNamesPickTheirSkySlot)
{
    // A prefix match is not enough: main_lower is slot 1 in a two-way split, but main_lower_left
    // is slot 2 in a four-way one. Names outside the split layouts, an empty name and a null
    // pointer all give slot 0.
    const struct {
        const char* view;
        uint32_t slot;
    } cases[] = {{"main", 0},           {"main_upper", 0},      {"main_lower", 1},       {"main_upper_left", 0},
                 {"main_upper_right", 1}, {"main_lower_left", 2}, {"main_lower_right", 3}, {"shadow", 0},
                 {"", 0},               {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(skySlotOfView(c.view), c.slot) << (c.view ? c.view : "null");
}

// --- Rain cells through the system ---

TEST(EnvironmentRain, CellListsReachTheRenderSideOneAFrameAtTheHandOver)
{
    EnvironmentRig rig("rain_fx.drop_count int 64\nrain_fx.grid_x floatlist 10,8\n");
    EnvironmentSubSystem& env = rig.environment;
    EnvironmentRenderInterface& render = const_cast<EnvironmentRenderInterface&>(env.getRenderInterface());
    // A roof over the corner of four grid squares: four cells, four lists.
    RainVolume roof;
    // Cells are 10 wide, so a roof from 5 to 15 crosses the grid line at 10 in both directions and
    // touches squares 0 and 1 each way.
    const float x0 = 5.0f, x1 = 15.0f, z0 = 5.0f, z1 = 15.0f;
    // Normals point outwards and w holds the offset: a point is inside where the dot product is at
    // most w. Here -z <= -5, which means z >= 5.
    roof.planes[0] = {0.0f, 0.0f, -1.0f, -z0};
    roof.planes[1] = {0.0f, 0.0f, 1.0f, z1};
    roof.planes[2] = {1.0f, 0.0f, 0.0f, x1};
    roof.planes[3] = {-1.0f, 0.0f, 0.0f, -x0};
    roof.corners[0] = {x0, 0.0f, z0, 1.0f};
    roof.corners[1] = {x1, 0.0f, z0, 1.0f};
    roof.corners[2] = {x1, 0.0f, z1, 1.0f};
    roof.corners[3] = {x0, 0.0f, z1, 1.0f};
    roof.covered = true;
    // Preparing only sets up the cells; their lists are built later, one in each update.
    ASSERT_EQ(env.prepareRainCells(&roof, 1), qevo::QE_OK);
    ASSERT_EQ(env.getRainCells()->getCellCount(), 4u);
    const RainMeshStore* store = render.getRainMeshes();
    ASSERT_NE(store, nullptr);
    // One frame builds one list and two more make three. The last three frames find only one cell
    // left, so the count stops at four. Before each hand-over the store still shows the previous
    // total.
    const struct {
        uint32_t frames;
        uint32_t storedBefore, storedAfter;
    } steps[] = {{1, 0, 1}, {2, 1, 3}, {3, 3, 4}};
    for (const auto& s : steps) {
        for (uint32_t f = 0; f < s.frames; ++f)
            env.update(0.1f);
        EXPECT_EQ(store->getCellMeshCount(), s.storedBefore) << "nothing reaches the render side before the hand-over";
        env.synchronise(nullptr);
        EXPECT_EQ(store->getCellMeshCount(), s.storedAfter);
    }
    EXPECT_EQ(store->getSharedDropCount(), 64u) << "the shared mesh was asked for when the values loaded";
    // This cell spans 0 to 10 both ways and the roof covers 5 to 10 of it, a 5 by 5 part of 10 by
    // 10, so some drops are removed but not all.
    const RainMeshDescription* corner = store->find(rainCellKey(0, 0));
    ASSERT_NE(corner, nullptr);
    EXPECT_GT(corner->dropCount, 0u);
    EXPECT_LT(corner->dropCount, 64u) << "the roof covers a quarter of the square";
    // Unloading drops the prepared cells on the update side; the render side's lists are checked
    // after the next hand-over. The shared mesh depends on the values, not on the track, and so
    // remains.
    env.unloadTrack();
    EXPECT_FALSE(env.getRainCells()->isPrepared());
    env.synchronise(nullptr);
    EXPECT_EQ(store->getCellMeshCount(), 0u) << "the track's lists go with it";
    EXPECT_EQ(store->getSharedDropCount(), 64u);
}

TEST(EnvironmentRain, RenderSideReadsWhileTheNextFrameIsBuilt)
{
    // The update thread builds the next list while the render thread reads what the last hand-over
    // gave it; the hand-over runs with both waiting. Nothing the render side reads is written by the
    // update side between two hand-overs.
    EnvironmentRig rig("rain_fx.drop_count int 256\nrain_fx.grid_x floatlist 10,8\n");
    EnvironmentSubSystem& env = rig.environment;
    std::vector<RainVolume> roofs;
    for (int i = 0; i < 6; ++i) {
        RainVolume roof;
        // Roofs are 25 apart and 10 wide, so no two share a square. Every second one has its sides
        // on grid lines, such as 30 and 40, and reaches four squares only because squares it
        // merely touches count too.
        const float x0 = 25.0f * float(i) + 5.0f, x1 = x0 + 10.0f, z0 = 5.0f, z1 = 15.0f;
        roof.planes[0] = {0.0f, 0.0f, -1.0f, -z0};
        roof.planes[1] = {0.0f, 0.0f, 1.0f, z1};
        roof.planes[2] = {1.0f, 0.0f, 0.0f, x1};
        roof.planes[3] = {-1.0f, 0.0f, 0.0f, -x0};
        roof.corners[0] = {x0, 0.0f, z0, 1.0f};
        roof.corners[1] = {x1, 0.0f, z0, 1.0f};
        roof.corners[2] = {x1, 0.0f, z1, 1.0f};
        roof.corners[3] = {x0, 0.0f, z1, 1.0f};
        roof.covered = true;
        roofs.push_back(roof);
    }
    ASSERT_EQ(env.prepareRainCells(roofs.data(), uint32_t(roofs.size())), qevo::QE_OK);
    const uint32_t cells = env.getRainCells()->getCellCount();
    ASSERT_GE(cells, 24u) << "four squares a roof at least";
    const RainMeshStore* store = env.getRenderInterface().getRainMeshes();
    // The keys are copied before the threads start, so the render thread never has to ask the
    // update side's cell list for them.
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < cells; ++i)
        keys.push_back(env.getRainCells()->getCell(i)->key);

    const uint32_t kFrames = cells + 3; // one list a frame, then a few frames of reading them all
    // Three parties: the two workers and this thread. The first barrier stops both workers at the
    // end of a frame, and the second holds them until the hand-over is done. With a single barrier
    // the workers would run on while the lists were being passed.
    std::barrier<> frameEnd(3), handedOver(3);
    std::atomic<uint32_t> seenMax{0};
    std::thread update([&] {
        for (uint32_t f = 0; f < kFrames; ++f) {
            env.update(1.0f / 60.0f);
            frameEnd.arrive_and_wait();
            handedOver.arrive_and_wait();
        }
    });
    std::thread render([&] {
        for (uint32_t f = 0; f < kFrames; ++f) {
            uint32_t found = 0, indexSum = 0;
            for (uint32_t key : keys) {
                if (const RainMeshDescription* d = store->find(key)) {
                    ++found;
                    // Every index is read, not just the pointer, so that a write to the same
                    // memory during this time would really collide and show up under a race
                    // detector.
                    for (uint32_t i = 0; i < d->dropCount * kRainDropIndices; ++i)
                        indexSum += d->indices[i];
                }
            }
            (void)indexSum;
            (void)env.getRenderInterface().shown().wetAmount;
            // Only the render thread writes this, so the separate load and store cannot lose a
            // larger value.
            if (found > seenMax.load())
                seenMax.store(found);
            frameEnd.arrive_and_wait();
            handedOver.arrive_and_wait();
        }
    });
    // All three loops make the same number of passes. If one made fewer, the others would wait at
    // a barrier for ever and the joins would not return.
    for (uint32_t f = 0; f < kFrames; ++f) {
        frameEnd.arrive_and_wait();
        env.synchronise(nullptr);
        handedOver.arrive_and_wait();
    }
    update.join();
    render.join();
    EXPECT_EQ(store->getCellMeshCount(), cells) << "every list arrived";
    // A list handed over at the end of one pass is first read in the next, so the loops need at
    // least one pass more than there are cells for this to hold.
    EXPECT_EQ(seenMax.load(), cells) << "the render side saw every list after its hand-over";
}

} // namespace
