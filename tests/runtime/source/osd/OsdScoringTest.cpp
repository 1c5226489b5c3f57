// The scoring widget over scripted game messages: the kind by race mode, the anchor that follows
// the kart, the show and hide timer, each mode's reaction to its messages, and the controls that
// read its record.
#include "architecture/high_level/ui/QeStringId.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystemTotalRacing.h"
#include "kart/module/KartMessages.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdRaceView.h"
#include "osd/controls/OsdControlsScoring.h"
#include "osd/elements/OsdElementsScoring.h"
#include "osd/elements/OsdElementsStandings.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_scoring_test {

using namespace game;

// One frame at 60 a second. The timing checks below allow one such step of slack, because a state
// can end only on a frame boundary.
constexpr float kStep = 1.0f / 60.0f;
// These numbers reach the widget through OsdRaceSetup::raceMode in start().
// ScoringRace::raceMode() answers 0 whatever the test, so the kinds expected here have to come
// from the setup.
constexpr int32_t kRace = 0, kElimination = 1, kRefuel = 2, kTrophy = 3, kPole = 4, kGates = 5, kTotal = 6,
                  kCorners = 7, kTimeTrial = 8;

// A scripted race. Tests write its plain fields, and the widget reads them back through the const
// getters as it updates; whatever no test varies has a fixed answer.
class ScoringRace final : public OsdRaceView {
public:
    ScoringRace()
    {
        own.setLocalIndex(0);
        // The player points at the sibling member ownData, so a test that writes race.ownData
        // changes what is read through the player with no further call.
        own.raceData = &ownData;
        own.slotIndex = 0;
        // The corner test announces this index as the new owner for its own claim and 9 for a
        // rival's, so the two must stay different.
        own.assignedKartIndex = 3;
        own.setKart(reinterpret_cast<Kart*>(&kartToken)); // compared, never followed
    }
    int32_t raceFlowState() const override { return 2; }
    uint32_t localPlayerCount() const override { return 1; }
    // Quadrant 0 alone has a player, in step with localPlayerCount(). The cast is there because
    // the interface hands out a mutable Player from a const getter.
    Player* localPlayer(uint32_t q) const override { return q == 0 ? const_cast<Player*>(&own) : nullptr; }
    int32_t raceMode() const override { return 0; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t) const override { return ownData.racePosition; }
    bool parTimesMs(uint32_t*) const override { return false; }
    float raceTime() const override { return clock; }
    float eliminationInterval() const override { return interval; }
    int32_t eliminationState() const override { return eliminating; }
    int32_t eliminatedCount() const override { return eliminated; }
    float lastEliminationTime() const override { return lastElimination; }
    bool kartState(const Player&, OsdKartState* out) const override
    {
        *out = OsdKartState{};
        out->mirrored = mirrored ? 1 : 0;
        return true;
    }
    // The camera at the origin looking down minus z.
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q != 0)
            return false;
        *out = OsdViewData{};
        // A vertical field of view of 90 degrees makes the half height equal to the depth: a point
        // 2 m to the side of a kart 10 m ahead lies 2 / 10 = 0.2 half heights from the centre
        // line, before any aspect ratio.
        out->fovY = 1.5707964f;
        return true;
    }
    bool kartTransform(const Player&, OsdTransform* out) const override
    {
        *out = OsdTransform{};
        // Row 3 of the matrix holds the translation; the other rows keep the defaults of
        // OsdTransform.
        for (uint32_t a = 0; a < 3; ++a)
            out->m[3][a] = kart[a];
        return true;
    }
    bool gateChain(const Player&, float* end, float* length) const override
    {
        *end = chainEnd;
        *length = chainLength;
        return true;
    }
    void playPlayerSound(uint32_t hash, int32_t) const override { lastSound = hash; }
    // Corner 4 is the one this race knows. The name and owner are written for other ids too, so
    // the return value is what tells a caller whether to use them.
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        *name = "corner";
        *owner = cornerOwner;
        return id == 4;
    }
    const char* portraitName(const Player&) const override { return "kev"; }
    int32_t gamerPicture(const Player&) const override { return picture; }

    Player own{Player::eTypeProfile};
    PlayerRaceData ownData;
    int kartToken = 0;
    float clock = 0.0f, interval = 0.0f, lastElimination = 0.0f;
    int32_t eliminating = 0, eliminated = 0;
    bool mirrored = false;
    float kart[3] = {0.0f, 0.0f, -10.0f};
    float chainEnd = 0.0f, chainLength = 0.0f;
    // Mutable because playPlayerSound() is const in the interface. It holds the last hash played,
    // not a list.
    mutable uint32_t lastSound = 0;
    // Null means that nobody owns the corner.
    const Player* cornerOwner = nullptr;
    int32_t picture = -1;
};

// The fixture drives one widget from outside: start() builds it for a race mode, the senders below
// put game messages on the bus, frame() moves the clock and the widget on, and data() and
// presence() expose the results. The widget is given addresses of the race, the tuning and the
// views, so these have to stay in place while it lives.
class hud_scoring : public ::testing::Test {
protected:
    // Values a test needs at entry, in the tuning or the race, are set before this call. Tests
    // that call it in a loop end each turn with exit(), since TearDown() reaches just the last
    // widget built.
    void start(int32_t mode)
    {
        tuning.scoringAttach[0][0] = 2.0f; // the first point 2 m to the kart's right
        tuning.orbitMaxSpeed = 1.0f;
        tuning.flyingSpeedMed = 2.0f;
        // The view is filled before the widget is built over it, so the first frame already has a
        // camera to project the attach point with.
        views[0].update(race, 0);
        element = std::make_unique<OsdElementScoringWidget>(OsdElementLinks{&race, &tuning}, OsdScoringLinks{views});
        element->attach(0, &race.own);
        OsdRaceSetup setup;
        setup.raceMode = mode;
        element->enter(setup);
    }
    void TearDown() override
    {
        // The presence and the control tests differ here: a test that never calls start() has no
        // widget to close. After a test's own exit() this is a second one, so exit() has to
        // tolerate being repeated.
        if (element) {
            element->exit();
            element->detach();
        }
    }
    void frame(float dt = kStep)
    {
        // The clock moves first, so during the update raceTime() already includes this frame.
        race.clock += dt;
        element->update(dt);
    }
    // Runs frames until the presence leaves `state`; the seconds it took (at most 10).
    float secondsIn(uint32_t state)
    {
        float seconds = 0.0f;
        // The 10 s bound turns a state that never ends into a failed duration check instead of a
        // hang.
        while (presence().state == state && seconds < 10.0f) {
            frame();
            seconds += kStep;
        }
        return seconds;
    }
    void run(float seconds)
    {
        // Runs whole frames until the sum reaches the time asked for, so it may overshoot by about
        // one step. Callers therefore choose times well clear of the moment they test.
        for (float t = 0.0f; t < seconds; t += kStep)
            frame();
    }
    // Follows getMode() without a check, and that is null for the kinds without scores, so use it
    // only after start() with a scoring mode.
    ScoringWidgetPresence& presence() { return element->getMode()->presence; }
    ScoringWidgetData& data() { return element->record; }
    Kart* ownKart() { return race.own.getKart(); }
    // The two totals become the ends of the flying text: gate(0, 80, 80) is later found as a text
    // running from 80 to 80. The handlers have run by the time this returns, so a test can read
    // the record at once.
    void gate(uint32_t colour, int32_t before, int32_t after, uint8_t star = 0)
    {
        GateCollisionMessage m{};
        m.kart = ownKart();
        m.gate = colour;
        m.basePoints = before;
        m.totalPoints = after;
        m.star = star;
        bus.send(&m.header, "GATECOLLISION", sizeof(m));
    }
    // Positions count from zero, so position 0 is shown as "1". A null kart stands for the
    // player's own.
    void position(uint32_t from, uint32_t to, Kart* kart = nullptr)
    {
        TrackPositionMessage m{};
        m.kart = kart != nullptr ? kart : ownKart();
        m.oldPosition = from;
        m.newPosition = to;
        bus.send(&m.header, "TRACKPOSITIONCHANGED", sizeof(m));
    }

    // No link hands the bus to the widget, yet the widget's subscriptions appear in it, so it must
    // exist before start(). As the first member it also outlives the widget, which is declared
    // last.
    gametest::ImmediateBus bus;
    ScoringRace race;
    OsdTuning tuning;
    HudPlayerView views[4];
    std::unique_ptr<OsdElementScoringWidget> element;
};

TEST_F(hud_scoring, ModesWithoutScoresPublishKindNoneAndMakeNoMode)
{
    const struct {
        int32_t mode;
        int32_t kind;
    } cases[] = {{kRace, kScoringNone},          {kElimination, kScoringElimination}, {kRefuel, kScoringNone},
                 {kTrophy, kScoringNone},        {kPole, kScoringPolePosition},      {kGates, kScoringGates},
                 {kTotal, kScoringTotalRacing},  {kCorners, kScoringOwnTheCorners}, {kTimeTrial, kScoringNone}};
    for (const auto& c : cases) {
        start(c.mode);
        EXPECT_EQ(data().kind, c.kind) << c.mode;
        // A mode object exists exactly when the kind is not none; that is why the tests of scoring
        // modes may use presence() freely.
        EXPECT_EQ(element->getMode() == nullptr, c.kind == kScoringNone) << c.mode;
        frame();
        if (c.kind == kScoringNone) {
            EXPECT_EQ(data().raceStateVisible, 0) << "no mode, nothing shows: " << c.mode;
        }
        EXPECT_EQ(scoringWidgetHasGateMarkers(c.kind), c.kind == kScoringGates) << c.mode;
        // Leaving has to undo the entry completely: kind back to none, mode gone, no subscription
        // left. A leftover handler would answer the next mode's messages in this loop.
        element->exit();
        EXPECT_EQ(data().kind, kScoringNone);
        EXPECT_EQ(element->getMode(), nullptr);
        EXPECT_EQ(bus.subscriptions.size(), 0u) << "the mode's messages go with it: " << c.mode;
    }
}

// Two regimes are checked: far from the target the anchor moves by a fixed limit, near it by half
// the remaining gap. By the step in the name, the first 21 frames cover 0.042, short of a target
// beyond 0.1, so the limit holds throughout the loop.
TEST_F(hud_scoring, TheAnchorFollowsTheKartAtMostTwoThousandthsAFramePerAxis)
{
    start(kTotal);
    frame();
    const float target0 = presence().target[0];
    ASSERT_GT(target0, 0.1f) << "2 m right of a kart 10 m ahead";
    EXPECT_NEAR(presence().position[0], ScoringWidgetPresence::kFollowLimit, 1e-6f);
    float last = presence().position[0];
    for (int f = 0; f < 20; ++f) {
        frame();
        EXPECT_NEAR(presence().position[0] - last, ScoringWidgetPresence::kFollowLimit, 1e-6f) << f;
        last = presence().position[0];
    }
    // Within reach the anchor closes half the gap.
    presence().position[0] = target0 - 0.001f;
    // The gap is 0.001 and half of it, 0.0005, is below the limit, so the halving decides this
    // step.
    frame();
    EXPECT_NEAR(presence().position[0], target0 - 0.0005f, 1e-5f);
    // A mirrored kart takes the attach point on its other side.
    race.mirrored = true;
    frame();
    // The kart stands on the camera's centre line, so the attach point on its other side projects
    // to the same distance with the sign turned.
    EXPECT_NEAR(presence().target[0], -target0, 1e-5f);
}

// Drives a presence alone, without widget, mode or callbacks, to show that its state machine needs
// none of them.
TEST_F(hud_scoring, WithoutCallbacksThePresenceStillRunsInAndOut)
{
    OsdClipRequest clip;
    ScoringWidgetPresence p;
    p.clip = &clip;
    // One duration per state. Appearing is measured against its 0.4 s below, and the 30 frames
    // after hide() last 0.5 s, enough for the way out to finish.
    const float durations[ScoringWidgetPresence::kStates] = {0.4f, 0.0f, 0.4f, 0.0f, 0.4f};
    std::memcpy(p.durations, durations, sizeof(durations));
    p.show();
    EXPECT_EQ(p.state, uint32_t(ScoringWidgetPresence::kAppearing));
    EXPECT_EQ(clip.index, kWidgetClipIn);
    // A fresh request carries -1 until a playback takes it up and sets the counter to 0, as the
    // clip test further down shows.
    EXPECT_EQ(clip.counter, -1);
    float seconds = 0.0f;
    while (p.state == ScoringWidgetPresence::kAppearing && seconds < 5.0f) {
        p.update(kStep, ScoringAnchorInput{});
        seconds += kStep;
    }
    EXPECT_NEAR(seconds, 0.4f, kStep + 1e-4f);
    EXPECT_EQ(p.state, uint32_t(ScoringWidgetPresence::kShown));
    p.hide();
    EXPECT_EQ(p.state, uint32_t(ScoringWidgetPresence::kHiding));
    EXPECT_EQ(clip.index, kWidgetClipOut);
    for (int f = 0; f < 30; ++f)
        p.update(kStep, ScoringAnchorInput{});
    EXPECT_EQ(p.state, uint32_t(ScoringWidgetPresence::kHidden));
}

// A gate of another colour cannot recolour a widget on screen. It runs out, clears its marker row,
// then runs in again with the new colour, and the checks follow those states in order.
TEST_F(hud_scoring, TwoGatesOfDifferentColoursRestartTheWidgetOutThenIn)
{
    start(kGates);
    gate(1, 100, 150);
    EXPECT_EQ(data().widgetClip.index, kWidgetClipIn);
    EXPECT_NEAR(secondsIn(ScoringWidgetPresence::kAppearing), 0.4f, kStep + 1e-4f);
    EXPECT_EQ(data().gateColour, 1) << "shown: the first colour taken";
    // Half a second lets the gate's marker light up while the widget stays shown, so the next gate
    // meets it in that state.
    run(0.5f);
    EXPECT_EQ(data().gateMarkers[0].index, kGateClipLight) << "one marker for one gate";
    gate(2, 150, 210);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kHidingToRestart));
    EXPECT_EQ(data().widgetClip.index, kWidgetClipOut);
    EXPECT_EQ(data().gateColour, 1) << "the new colour waits for the restart";
    EXPECT_NEAR(secondsIn(ScoringWidgetPresence::kHidingToRestart), 0.4f, kStep + 1e-4f);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kAppearing));
    EXPECT_EQ(data().widgetClip.index, kWidgetClipIn);
    EXPECT_EQ(data().gateMarkers[0].index, kGateClipNone) << "the restart clears the row";
    // The new colour is read after the way in has ended, the same point at which the first gate's
    // colour was read.
    secondsIn(ScoringWidgetPresence::kAppearing);
    EXPECT_EQ(data().gateColour, 2);
    EXPECT_EQ(data().widgetVisible, 1);
}

TEST_F(hud_scoring, GatesOfOneColourLightOneMarkerEachAndAStarLightsTheRow)
{
    start(kGates);
    gate(0, 10, 20);
    // 0.6 s outlasts the 0.4 s way in, so the second gate arrives at a widget already shown.
    run(0.6f);
    gate(0, 20, 40);
    run(0.3f);
    EXPECT_EQ(data().gateMarkers[1].index, kGateClipLight);
    EXPECT_EQ(data().gateMarkers[2].index, -1);
    // This is the third gate of the row, yet all the markers light, because the star fills the row
    // instead of adding one.
    gate(0, 40, 80, 1);
    run(1.0f);
    for (uint32_t m = 0; m < ScoringWidgetData::kGateMarkers; ++m)
        EXPECT_EQ(data().gateMarkers[m].index, kGateClipLight) << m;
    // Equal points never count: the text pulses as soon as it is up.
    auto* mode = static_cast<GatesScoringMode*>(element->getMode());
    gate(0, 80, 80);
    run(0.35f);
    // Needed because the check inside the loop would pass silently if no text matched; the flag
    // proves that one was found and was pulsing.
    bool pulsed = false;
    for (uint32_t i = 0; i < FlyingTextPool::kInstances; ++i) {
        FlyingTextInstance& text = mode->texts.instance(i);
        // Both ends are compared because the star gate's text, from 40 to 80, also ends at 80.
        // With equal ends there is nothing to count, hence the blend speed of 0.
        if (text.from == 80.0f && text.to == 80.0f) {
            EXPECT_EQ(text.blendSpeed, 0.0f);
            pulsed = pulsed || data().flyingTexts[i].clip.index == kFlyingClipPulse;
        }
    }
    EXPECT_TRUE(pulsed);
}

TEST_F(hud_scoring, PolePositionRateZeroHidesAfterFiftyMillisecondsAndShowsAgainWithTheNewText)
{
    // The rate is the position's multiplier times the lap's rate. With a lap rate of 2, position 0
    // gives 2, position 1 gives 0.5 * 2 = 1 and position 2 gives 0.
    const float multipliers[] = {1.0f, 0.5f, 0.0f};
    std::memcpy(tuning.poleMultiplier, multipliers, sizeof(multipliers));
    tuning.poleMultiplierCount = 3;
    tuning.poleRate[0] = 2.0f;
    tuning.poleRateCount = 1;
    tuning.poleInterval[0] = tuning.poleInterval[1] = tuning.poleInterval[2] = 1.0f;
    tuning.poleIntervalCount = 3;
    // Set before the start message, whose handler works out the first rate from it: 0.5 * 2 = 1.
    race.ownData.racePosition = 1;
    start(kPole);
    auto* mode = static_cast<PolePositionScoringMode*>(element->getMode());
    bus.post("RACE_FLOW_START");
    EXPECT_FLOAT_EQ(mode->rate, 1.0f);
    frame();
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kAppearing));
    run(1.0f);
    // Position 1 counted from zero, shown to the player as 2.
    EXPECT_EQ(std::string(data().orbitText), "2");
    position(1, 2); // rate 0 here
    EXPECT_FLOAT_EQ(mode->rate, 0.0f);
    float seconds = 0.0f;
    // The widget does not hide on the message itself; it stays shown for a short delay, which this
    // loop measures.
    while (presence().state == ScoringWidgetPresence::kShown && seconds < 1.0f) {
        frame();
        seconds += kStep;
    }
    EXPECT_NEAR(seconds, 0.05f, kStep + 1e-4f);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kHiding));
    run(1.0f);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kHidden));
    EXPECT_EQ(std::string(data().orbitText), "");
    // Back to the front, where the rate is 1 * 2 = 2, so the hidden widget comes in again and its
    // text turns from empty to "1".
    position(2, 0);
    frame();
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kAppearing));
    run(0.5f);
    EXPECT_EQ(std::string(data().orbitText), "1");
    run(1.0f);
    EXPECT_EQ(race.lastSound, PolePositionScoringMode::kTickSound) << "a tick each interval";
    // Positions and laps outside the tables score nothing.
    EXPECT_EQ(mode->rateAt(3, 1), 0.0f);
    // Both sides of the table are tried: a negative index, and indices past its three filled
    // entries. They give a rate of 0 instead of reading outside it.
    EXPECT_EQ(mode->rateAt(-1, 1), 0.0f);
    EXPECT_EQ(mode->rateAt(12, 1), 0.0f);
    EXPECT_EQ(mode->rateAt(0, 5), 0.0f) << "a lap past a one-lap table";
    EXPECT_EQ(mode->intervalAt(40), 0.0f);
}

TEST_F(hud_scoring, TotalRacingPointsFlyOffHalfASecondApartAndTheWidgetHidesAfter)
{
    start(kTotal);
    auto* mode = static_cast<TotalRacingScoringMode*>(element->getMode());
    // Both awards arrive before any frame runs, so they must wait in the queue and leave one by
    // one.
    for (int32_t points : {30, 20}) {
        TotalRacingPointsMessage m{};
        m.player = &race.own;
        m.racePosition = 1;
        m.points = points;
        bus.send(&m.header, "OSDTOTALRACINGPOINTS", sizeof(m));
    }
    TotalRacingPointsMessage other{};
    // A message without a matching player must not enter the queue, or the count below would be 3.
    other.player = nullptr;
    other.points = 99;
    bus.send(&other.header, "OSDTOTALRACINGPOINTS", sizeof(other));
    EXPECT_EQ(mode->queued, 2u) << "another player's points are not ours";
    // By 0.55 s one award has left and one still waits; by 1.05 s the second has gone too. That
    // brackets the half second between them.
    run(0.55f);
    EXPECT_EQ(mode->queued, 1u);
    EXPECT_EQ(mode->texts.activeCount(), 1u);
    EXPECT_EQ(std::string(data().orbitText), "2");
    run(0.5f);
    EXPECT_EQ(mode->queued, 0u);
    bool first = false, second = false;
    for (uint32_t i = 0; i < FlyingTextPool::kInstances; ++i) {
        // Texts are recognised by their end value, since which instance of the pool an award gets
        // is no part of the rule.
        first = first || mode->texts.instance(i).to == 30.0f;
        second = second || mode->texts.instance(i).to == 20.0f;
    }
    EXPECT_TRUE(first && second) << "the oldest first, then the next";
    run(1.5f);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kHidden));
}

// The message carries the address of the caller's timing, and the mode keeps it in its list. Later
// changes to the struct therefore reach the widget without another message.
void enterCorner(gametest::ImmediateBus& bus, Kart* kart, const CornerSectionTiming* timing)
{
    KartEnterTimedSectionMessage m{};
    m.kart = kart;
    m.timing = timing;
    bus.send(&m.header, "KARTENTERTIMEDSECTION", sizeof(m));
}

void exitCorner(gametest::ImmediateBus& bus, Kart* kart, const CornerSectionTiming* timing, int32_t position)
{
    KartExitTimedSectionMessage m{};
    m.kart = kart;
    m.timing = timing;
    m.racePosition = position;
    bus.send(&m.header, "KARTEXITTIMEDSECTION", sizeof(m));
}

// The owner is given as a kart index, not as a player: 3 is the player's own in this race.
void cornerOwner(gametest::ImmediateBus& bus, uint32_t corner, uint32_t owner)
{
    CornerOwnerChangedMessage m{};
    m.corner = corner;
    m.previousOwner = 12;
    m.newOwner = owner;
    bus.send(&m.header, "CORNEROWNERCHANGED", sizeof(m));
}

// Runs the whole corner sequence twice, with and without the player taking the corner. The
// takeover comes in the middle of the sequence and must be remembered until the total is shown,
// where it changes the text's style from 0 to 2.
TEST_F(hud_scoring, ACornerTakenWhileItsSequenceRunsShowsTheTotalInStyleTwo)
{
    for (bool takeover : {true, false}) {
        start(kCorners);
        auto* mode = static_cast<OwnTheCornersScoringMode*>(element->getMode());
        CornerSectionTiming timing{};
        timing.currentCorner = timing.lastCorner = 4;
        timing.inCorner = 1;
        enterCorner(bus, ownKart(), &timing);
        frame();
        EXPECT_EQ(mode->step, 1u);
        // Written straight into the struct the mode already points at, as the race would while the
        // kart is in the corner.
        timing.cornerTime = 2.5f;
        run(0.5f);
        EXPECT_EQ(mode->text != nullptr ? mode->text->to : -1.0f, 2.5f) << "the time follows the corner";
        timing.inCorner = 0;
        // The bonus is added to the time, so a negative one shortens it: 2.5 - 0.5 = 2.0.
        timing.positionBonus = -0.5f;
        exitCorner(bus, ownKart(), &timing, 1);
        if (takeover)
            cornerOwner(bus, 4, race.own.assignedKartIndex);
        cornerOwner(bus, 4, 9); // another kart's claim never marks ours
        run(2.2f);
        ASSERT_EQ(mode->step, 4u);
        ASSERT_NE(mode->text, nullptr);
        EXPECT_FLOAT_EQ(mode->text->to, 2.0f) << "time and bonus";
        EXPECT_EQ(mode->text->style, takeover ? 2 : 0) << takeover;
        EXPECT_EQ(std::string(data().orbitText), "2");
        // Ends the mode while timing is still in scope, since the mode holds its address and the
        // next turn declares a new one.
        element->exit();
    }
}

TEST_F(hud_scoring, AFifthCornerInTheListIsDropped)
{
    start(kCorners);
    auto* mode = static_cast<OwnTheCornersScoringMode*>(element->getMode());
    CornerSectionTiming timings[5] = {};
    for (auto& timing : timings)
        enterCorner(bus, ownKart(), &timing);
    int otherKart = 0;
    enterCorner(bus, reinterpret_cast<Kart*>(&otherKart), &timings[0]);
    // Entries keep their order of arrival. Once the list is full the newcomer is turned away, so
    // the last slot still points at the fourth timing.
    EXPECT_EQ(mode->sectionCount, OwnTheCornersScoringMode::kSections);
    EXPECT_EQ(mode->sections[3], &timings[3]);
}

// The right pill shows the corner at the head of the widget's list: its time while the player is
// in it and who owns it.
TEST_F(hud_scoring, TheRightPillShowsTheListedCornersTimeAndOwner)
{
    start(kCorners);
    OsdElementRightPill pill(OsdElementLinks{&race, &tuning});
    // The pill does not listen for corners in this test's setup; it looks them up through the
    // widget linked here, so the link comes before the first update.
    pill.setScoringWidget(element.get());
    pill.attach(0, &race.own);
    OsdRaceSetup setup;
    setup.raceMode = kCorners;
    pill.enter(setup);
    pill.update(kStep);
    EXPECT_EQ(std::string(pill.record.cornerTime), "") << "no corner listed";
    CornerSectionTiming timing{};
    // Corner 4 is the one ScoringRace::corner() answers for, so the owner can be looked up.
    timing.currentCorner = 4;
    timing.inCorner = 0;
    enterCorner(bus, ownKart(), &timing);
    pill.update(kStep);
    // Listed but not yet entered: dashes stand in for the time, unlike the empty text when no
    // corner is listed.
    EXPECT_EQ(std::string(pill.record.cornerTime), "--.--");
    timing.inCorner = 1;
    timing.cornerTime = 3.25f;
    pill.update(kStep);
    EXPECT_NE(std::string(pill.record.cornerTime).find("3"), std::string::npos) << pill.record.cornerTime;
    EXPECT_EQ(pill.record.cornerOwner, 0) << "nobody owns it";
    Player rival(Player::eTypeAI);
    race.cornerOwner = &rival;
    pill.update(kStep);
    // The owner code is 0 for nobody, 1 for the player and 2 for someone else.
    EXPECT_EQ(pill.record.cornerOwner, 2);
    EXPECT_STREQ(pill.record.cornerPortrait, "kev");
    race.cornerOwner = &race.own;
    race.picture = 7;
    pill.update(kStep);
    EXPECT_EQ(pill.record.cornerOwner, 1);
    EXPECT_EQ(pill.record.cornerGamerPicture, 7) << "a signed-in local owner shows its own picture";
    EXPECT_EQ(pill.record.cornerPortrait, nullptr);
    // The pill is closed before TearDown() takes away the widget it points at.
    pill.exit();
    pill.detach();
}

// Being last depends on how many karts are out: with two eliminated, 11 - 2 = 9 is last, so moving
// from 8 to 9 shows the widget and moving back hides it.
TEST_F(hud_scoring, EliminationShowsWhileThePlayerIsLastOfAnEliminatingRoundAndFillsItsRamp)
{
    race.interval = 10.0f;
    race.eliminated = 2;
    race.eliminating = 3;
    start(kElimination);
    position(8, 9);
    frame();
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kAppearing)) << "11 - 2 is last";
    // Starts the round at the present clock, so the ramp begins at zero. After 2 s of a 10 s
    // interval the exact share is 0.2; the fraction shown trails it slightly.
    race.lastElimination = race.clock;
    run(2.0f);
    auto* mode = static_cast<EliminationScoringMode*>(element->getMode());
    EXPECT_NEAR(data().rampFraction, 0.19f, 0.02f) << "2 s of a 10 s round, a little behind";
    EXPECT_EQ(mode->ramp.active, 1);
    position(9, 8);
    run(1.0f);
    EXPECT_EQ(presence().state, uint32_t(ScoringWidgetPresence::kHidden));
    EXPECT_EQ(data().rampFraction, 0.0f);
    // The kart just ahead of an eliminated one is in danger.
    race.ownData.racePosition = 8;
    KartEliminatedMessage out{};
    out.racePosition = 9;
    bus.send(&out.header, "KARTELIMINATED", sizeof(out));
    EXPECT_EQ(mode->danger, 1);
}

TEST_F(hud_scoring, AGateMarkerControlNamingNoMarkerStaysInert)
{
    start(kGates);
    gate(0, 0, 10);
    run(0.6f);
    // Without a UI registry the controls read the record handed to them.
    struct Probe {
        const char* context;
        int32_t marker;
    } cases[] = {{"1", 0}, {"3", 2}, {"5", 4}, {"0", -1}, {"7", -1}, {"", -1}};
    // Marker contexts count from one while the markers count from zero, so "3" names marker 2. A
    // number outside the row gives -1.
    for (const auto& c : cases) {
        ui::OsdControlScoringWidgetOrbitGate control(nullptr);
        control.setContext(qevo::qeUIHashName(c.context));
        EXPECT_EQ(control.marker(), c.marker) << c.context;
    }
    ui::OsdControlFlyingTextString text(nullptr);
    // Text instances, unlike gate markers, count from zero in their context: "2" is instance 2,
    // and "4" is already past the last.
    text.setContext(qevo::qeUIHashName("2"));
    EXPECT_EQ(text.instance(), 2u);
    text.setContext(qevo::qeUIHashName("4"));
    EXPECT_EQ(text.instance(), ui::OsdControlFlyingTextInstanceBase::kNone);
}

TEST(hud_scoring_clips, ARequestRestartsItsClipOnceAndCountsTheFramesSince)
{
    OsdClipRequest request;
    OsdClipPlayback playback;
    playback.play(request, kScoringWidgetClips, 4, kStep);
    EXPECT_EQ(playback.starts, 0u) << "index -1 plays nothing";
    request.request(kWidgetClipOut);
    // With a step of zero the first call starts the clip and sets the counter to 0 without moving
    // on, so the 40 calls below bring it to exactly 40.
    playback.play(request, kScoringWidgetClips, 4, 0.0f);
    EXPECT_EQ(playback.starts, 1u);
    EXPECT_FLOAT_EQ(playback.from, 50.0f / 60.0f);
    EXPECT_FLOAT_EQ(playback.to, 80.0f / 60.0f);
    EXPECT_EQ(request.counter, 0);
    // The clip spans frames 50 to 80, so it ends after 30 of these 40 calls. The counter keeps
    // running past the end, and the clip must not start again.
    for (int f = 0; f < 40; ++f)
        playback.play(request, kScoringWidgetClips, 4, kStep);
    EXPECT_EQ(playback.starts, 1u);
    EXPECT_EQ(request.counter, 40);
    EXPECT_EQ(playback.playing, 0) << "ended after its 30 frames";
    OsdClipRequest past;
    // The table passed to play() has four entries, so 9 lies outside it and the number of starts
    // stays at 1.
    past.request(9);
    playback.play(past, kScoringWidgetClips, 4, kStep);
    EXPECT_EQ(playback.starts, 1u) << "a clip past the table plays nothing";
}

// The shipped tuning set: every attach point lies above the kart, a spin settles one turn on,
// the gate colours have frames of their own, texts fade during their flight and Pole Position
// reads its tables.
class hud_scoring_Shipped : public karttest::KartTuningSet {};

TEST_F(hud_scoring_Shipped, ASpinTurnsOnceAndPolePositionReadsItsTables)
{
    load();
    OsdTuning tuning;
    readOsdTuning(tuning);
    for (uint32_t p = 0; p < ScoringWidgetPresence::kAttachPoints; ++p)
        EXPECT_GT(tuning.scoringAttach[p][1], 0.5f) << p;
    // Asserted before the spin because this speed limit is passed to each orbit update below.
    ASSERT_GT(tuning.orbitMaxSpeed, 0.0f);
    ScoringWidgetOrbit orbit;
    orbit.phase = 1.0f; // at rest
    orbit.spin();
    // 600 frames are ten seconds, time for a full turn and for settling at the rest phase of 1.0
    // again.
    for (int f = 0; f < 600; ++f)
        orbit.update(kStep, tuning.orbitCurve, tuning.orbitMaxSpeed);
    EXPECT_NEAR(orbit.phase, 1.0f, 0.05f) << "one turn, then it slows to rest";
    EXPECT_LT(tuning.gateColourFrames[0], tuning.gateColourFrames[1]);
    EXPECT_LT(tuning.gateColourFrames[1], tuning.gateColourFrames[2]);
    EXPECT_LT(tuning.flyingFadeOutMin, tuning.flyingFadeOutMax);
    EXPECT_GT(tuning.flyingSpeedFast, tuning.flyingSpeedSlow);
    EXPECT_EQ(tuning.poleMultiplierCount, OsdTuning::kPolePositions);
    EXPECT_EQ(tuning.poleRateCount, OsdTuning::kPoleLaps) << "a longer list is read up to ten laps";
    EXPECT_GT(tuning.poleIntervalCount, 0u);
    EXPECT_FLOAT_EQ(tuning.poleMultiplier[0], 1.0f);
    EXPECT_FLOAT_EQ(tuning.poleInterval[8], 5.0f);
}

} // namespace hud_scoring_test
