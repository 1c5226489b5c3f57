// The HUD's per-player gauges over a scripted kart: the power-up indicator's roulette and counts,
// the power-up warnings' records, the fuel pump, the king of the screen's marks and the racing
// line's banner, with the controls that read them.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/KartFuelTank.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsGauges.h"
#include "osd/controls/OsdControlsRace.h"
#include "osd/elements/OsdElementsStandings.h"
#include "osd/elements/OsdElementsGauges.h"
#include "osd/elements/OsdElementsPowerup.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/osd/OsdModuleFixture.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_gauges_test {

using namespace game;
using namespace qevo;

// Values that GaugeRace::raceMode() hands to the module. They have to match the numbers the OSD
// code compares against, since the interface passes the mode as a bare int32_t.
constexpr int32_t kRace = 0, kElimination = 1, kRefuel = 2, kOwnTheCorners = 7;
constexpr float kStep = 1.0f / 60.0f;

// A race the tests script by hand. A test writes the public fields, and the module reads them back
// through the OsdRaceView overrides during its updates, so a changed field reaches a gauge at the
// next module->update(). Driver 0 is the single local player and driver 1 the AI rival.
class GaugeRace final : public OsdRaceView {
public:
    GaugeRace()
    {
        // slotIndex equals the index in drivers, which keeps participant(slot) and the player's
        // own slot in agreement. raceData points into this object's array, so the object must stay
        // where it was built.
        for (uint32_t d = 0; d < 2; ++d) {
            drivers.push_back(std::make_unique<Player>(d == 0 ? Player::eTypeProfile : Player::eTypeAI));
            drivers[d]->slotIndex = d;
            drivers[d]->raceData = &raceData[d];
        }
        drivers[0]->setLocalIndex(0);
        // The two token addresses serve as distinct kart identities. The fuel test casts the same
        // addresses into its messages to say whose kart refuelled.
        drivers[0]->setKart(reinterpret_cast<Kart*>(&kartTokens[0])); // compared, never followed
        drivers[1]->setKart(reinterpret_cast<Kart*>(&kartTokens[1]));
    }
    int32_t raceFlowState() const override { return flow; }
    uint32_t localPlayerCount() const override { return 1; }
    Player* localPlayer(uint32_t q) const override { return q == 0 ? drivers[0].get() : nullptr; }
    int32_t raceMode() const override { return mode; }
    int32_t startLightStep() const override { return -1; }
    bool isSafetyCarOut() const override { return false; }
    uint32_t currentLapMs(int32_t) const override { return 0; }
    int32_t currentLap(int32_t) const override { return 1; }
    int32_t lapCount() const override { return 3; }
    int32_t racePosition(int32_t) const override { return 0; }
    bool parTimesMs(uint32_t*) const override { return false; }
    Player* participant(uint32_t slot) const override { return slot < drivers.size() ? drivers[slot].get() : nullptr; }
    // Driver 0 alone has a kart state. For another player the call returns false and leaves *out
    // untouched.
    bool kartState(const Player& player, OsdKartState* out) const override
    {
        if (&player != drivers[0].get())
            return false;
        *out = kart;
        return true;
    }
    bool powerupEnabled(uint32_t id) const override { return enabled.count(id) != 0; }
    // Full length of the wait that the bounce meter measures against: with 1 second left the meter
    // reads 1 - 1/4 = 0.75.
    float eliminationPowerupRespawnTime() const override { return 4.0f; }
    // Compares addresses, so the default null king matches no player.
    bool isKingOfScreen(const Player& player) const override { return &player == king; }
    int32_t kingOfScreenLevel() const override { return kingLevel; }
    // The race has one corner, id 3. Another id returns false with both outputs untouched, which
    // the racing line test uses for a corner message that must be refused. A true return can still
    // carry a null owner.
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        if (id != 3)
            return false;
        *name = "corner_three";
        *owner = cornerOwner;
        return true;
    }
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        if (q != 0)
            return false;
        *out = OsdViewData{};
        return true;
    }
    // Returns string literals, so the pointers outlive the call, and null for a key without a
    // text. The "[corner]" mark is filled in by the code under test, not here.
    const char* localise(const char* key) const override
    {
        // The copy makes the comparisons below go by characters instead of by pointer.
        const std::string k = key;
        if (k == "lng_hud_msg_corner_approach")
            return "Approaching [corner]!";
        if (k == "corner_three")
            return "The Kink";
        if (k == "lng_hud_100m")
            return "100 m";
        return nullptr;
    }

    std::vector<std::unique_ptr<Player>> drivers;
    PlayerRaceData raceData[2];
    int kartTokens[2] = {};
    // The tests run in state 2. The racing line test moves to 3 at its end to see the banner asked
    // to hide.
    int32_t flow = 2;
    int32_t mode = kRace;
    OsdKartState kart;
    std::set<uint32_t> enabled;
    const Player* king = nullptr;
    int32_t kingLevel = 0;
    const Player* cornerOwner = nullptr;
};

class hud_gauges : public osdtest::OsdModuleFixture {
protected:
    // The mode is set before the module is built because elements take their first values from the
    // race at that point. A test that needs other starting values, such as the fuel level, must
    // write them before calling start().
    void start(int32_t mode = kRace)
    {
        race.mode = mode;
        ASSERT_NO_FATAL_FAILURE(makeModule(&race));
    }
    template <class Element>
    Element& element(uint32_t kind)
    {
        // The cast is unchecked: the caller has to pair Element with the class the module keeps
        // under that kind.
        return *static_cast<Element*>(module->getElement(kind, 0));
    }
    static std::string textOf(const OsdControl& control)
    {
        char text[OsdControl::kMaxText + 1] = "?";
        return control.getText(text, sizeof(text)) ? std::string(text) : std::string("<none>");
    }

    GaugeRace race;
};

// ---- Power-up indicator

TEST_F(hud_gauges, TheRouletteLandsOnTheOnlyOtherEnabledPowerupAndWaitsWithoutOne)
{
    start();
    tuning().powerupPulse = 0.1f;
    auto& indicator = element<OsdElementPowerup>(OsdModule::kPowerupIndicator).record;
    // State 1 keeps the roulette spinning; the next test uses state 2 for a power-up that is held.
    race.kart.powerupState = 1;
    race.enabled = {0, 7};
    module->update(kStep);
    EXPECT_EQ(indicator.shownId, 7u) << "the shown id 0 is no candidate: 7 is the only one";
    EXPECT_EQ(indicator.count, 1u);
    // The timer starts at 0, so the first update is already due: 0 - 1/60 + 0.1 is about 0.083.
    // The time past the due moment is carried over, not dropped.
    EXPECT_NEAR(indicator.rouletteTimer, 0.1f - kStep, 1e-5f) << "the timer restarts at the pulse";
    // Each update is as long as one pulse, so the roulette moves exactly once per pass: 0.083 -
    // 0.1 falls below zero and adding 0.1 brings it back to 0.083. With two ids enabled the shown
    // one must alternate between 0 and 7.
    for (int step = 0; step < 6; ++step) {
        const uint32_t before = indicator.shownId;
        module->update(0.1f);
        EXPECT_NE(indicator.shownId, before) << "each step lands on the other enabled one";
    }
    // Leaving just the shown id enabled takes away the last candidate, since the roulette does not
    // land on the id it already shows.
    race.enabled = {indicator.shownId};
    const uint32_t kept = indicator.shownId;
    const float timer = indicator.rouletteTimer;
    module->update(0.1f);
    EXPECT_EQ(indicator.shownId, kept) << "with no candidate the shown id stays";
    // The first 0.1 is the update's length and the second the pulse, so the timer ends where it
    // began even though the id did not move.
    EXPECT_NEAR(indicator.rouletteTimer, timer - 0.1f + 0.1f, 1e-5f) << "and the timer restarts";
    EXPECT_EQ(indicator.phase, kIndicatorShown);
}

TEST_F(hud_gauges, AFallingHeldCountPlaysTheMainAnimationExceptFromOne)
{
    start();
    auto& indicator = element<OsdElementPowerup>(OsdModule::kPowerupIndicator).record;
    // The controls are wired by hand: the group gets the record directly and the children reach it
    // through their parent. Both children have the same class, and the context hash alone decides
    // which one plays the animation and which shows the count.
    OsdControlPowerup group(&owner);
    OsdControlPowerupIcon mainAnim(&owner), count(&owner);
    group.record = &indicator;
    mainAnim.setParent(&group);
    count.setParent(&group);
    mainAnim.setContext(qeUIHashName("main_anim"));
    count.setContext(qeUIHashName("count_text"));
    race.kart.powerupState = 2;
    race.kart.heldId = 9;
    race.kart.heldCount = 3;
    module->update(kStep);
    EXPECT_EQ(indicator.landed, 1);
    EXPECT_EQ(indicator.changed, 1) << "landing plays the main animation";
    // The flag is a one-shot request: the module raises it and the main animation's control lowers
    // it when it takes it up.
    mainAnim.update(kStep);
    EXPECT_EQ(indicator.changed, 0) << "which clears the flag";
    count.update(kStep);
    EXPECT_TRUE(shown(count));
    EXPECT_EQ(textOf(count), "3");
    // The flag rises when the count falls from a value above 1. So 3 to 2 and 4 to 1 raise it, an
    // unchanged 2 does not, and neither does 1 to 0, although that is a fall too.
    const struct {
        uint32_t from, to;
        uint8_t changed;
    } cases[] = {{3, 2, 1}, {2, 2, 0}, {1, 0, 0}, {4, 1, 1}};
    for (const auto& c : cases) {
        race.kart.heldCount = c.from;
        module->update(kStep);
        // Moving to the next case's starting count can itself be a fall, as from 2 to 1 before the
        // third case. The main animation is not updated in this loop, so the flag is cleared by
        // hand to leave only the step under test.
        indicator.changed = 0;
        race.kart.heldCount = c.to;
        module->update(kStep);
        EXPECT_EQ(indicator.changed, c.changed) << c.from << " to " << c.to;
    }
    race.kart.heldCount = 1;
    module->update(kStep);
    count.update(kStep);
    EXPECT_FALSE(shown(count)) << "a count of 1 shows no text";
    EXPECT_EQ(textOf(count), "<none>");
    // The parent links were set by hand, so they are undone by hand before the locals go out of
    // scope.
    mainAnim.setParent(nullptr);
    count.setParent(nullptr);
}

TEST_F(hud_gauges, TheIndicatorNamesFollowTheKartsFlagsAndTheOverride)
{
    // The name functions need just a filled record, so this test builds no module.
    PowerupIndicatorRecord indicator;
    // Flags and override outrank the id's plain name. The infinite flag gives the same name for
    // ids 5 and 9. The override names id 2 but leaves id 3 with no name, and id 18 has none even
    // without flags.
    const struct {
        uint32_t id, flags;
        uint8_t overrideOn;
        const char* name;
    } cases[] = {
        {5, OsdKartState::kFlagInfiniteKers, 0, "InfiniteKers"}, {9, OsdKartState::kFlagInfiniteKers, 0, "InfiniteKers"},
        {2, OsdKartState::kFlagHomingTrigger, 0, "HomingTrigger"}, {2, 0, 1, "PurpleTrigger"},
        {3, 0, 1, nullptr},                                        {4, 0, 0, "BubbleTrap"},
        {17, 0, 0, "BottleRocket"},                                {18, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        indicator.shownId = c.id;
        indicator.kartFlags = c.flags;
        indicator.overrideOn = c.overrideOn;
        const char* name = powerupIndicatorName(indicator);
        EXPECT_STREQ(name != nullptr ? name : "<none>", c.name != nullptr ? c.name : "<none>") << c.id;
    }
    // Warnings have names of their own: id 4 is "RedBubble" here but "BubbleTrap" on the
    // indicator.
    EXPECT_STREQ(powerupWarningIconName(4), "RedBubble");
    EXPECT_EQ(powerupCountAnchor(10), uint32_t(PowerupIndicatorRecord::kAnchorBubbleTrap));
    EXPECT_EQ(powerupCountAnchor(5), uint32_t(PowerupIndicatorRecord::kAnchorKers));
}

TEST_F(hud_gauges, TheEliminationBounceMeterEmptiesAsThePowerupComesBack)
{
    start(kElimination);
    auto& indicator = element<OsdElementPowerup>(OsdModule::kPowerupIndicator).record;
    race.kart.bounceActive = 1;
    // The meter is one minus the time left over the full wait: 1 - 1/4 = 0.75.
    race.kart.powerupRespawnTimer = 1.0f;
    module->update(kStep);
    EXPECT_FLOAT_EQ(indicator.bounceMeter, 0.75f);
    EXPECT_EQ(indicator.phase, kIndicatorAboutToShow) << "the bounce alone shows the indicator";
    // A time left beyond the full 4 seconds would give 1 - 9/4 = -1.25, so the meter has to stop
    // at 0.
    race.kart.powerupRespawnTimer = 9.0f;
    module->update(kStep);
    EXPECT_FLOAT_EQ(indicator.bounceMeter, 0.0f);
}

// ---- Power-up warnings

TEST_F(hud_gauges, ThreatsPastTheTargetCountGetNoRecordOrTurnInvisibleAndKeepTheirOrder)
{
    start();
    tuning().warningTargetCount = 2;
    tuning().warningFadeTime = 0.25f;
    auto& warnings = element<OsdElementPowerupWarning>(OsdModule::kPowerupWarning);
    // In an OsdThreat the second value is the threat's id, the third its sideways position and the
    // last its distance. The list is given nearest first.
    race.kart.threatCount = 3;
    for (uint32_t t = 0; t < 3; ++t)
        race.kart.threats[t] = OsdThreat{t, 100 + t, 0.1f * float(t), 0.0f, 0.5f};
    // At 0.25 per 60 Hz update, four updates bring the warnings fully in.
    for (int frame = 0; frame < 4; ++frame)
        module->update(kStep);
    ASSERT_EQ(warnings.activeCount(), 2u) << "the third threat gets no record";
    // Two records in use and six free make up the pool of eight.
    EXPECT_EQ(warnings.freeCount(), 6u);
    EXPECT_EQ(warnings.active(0)->threatId, 100u);
    EXPECT_EQ(warnings.active(1)->threatId, 101u);
    // A nearer threat comes first: threat 101 falls to place 2, past the target.
    race.kart.threats[0] = OsdThreat{5, 200, 0.0f, 0.0f, 0.1f};
    // Threats 100 and 101 keep their ids but move one place down the array. Records are matched by
    // id, so both keep the ones they had.
    race.kart.threats[1] = OsdThreat{0, 100, 0.0f, 0.0f, 0.5f};
    race.kart.threats[2] = OsdThreat{1, 101, 0.1f, 0.0f, 0.5f};
    module->update(kStep);
    // The index in active() is not the display place: 101 is still found at index 1 while its
    // order is 2. A threat pushed past the target keeps its record unseen, whereas the third
    // threat earlier, new and already past the target, was given none.
    const PowerupWarning* moved = warnings.active(1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->threatId, 101u);
    EXPECT_EQ(moved->visible, 0u) << "past the target count it shows nothing";
    EXPECT_EQ(moved->order, 2) << "but keeps its place in the list";
    EXPECT_EQ(warnings.activeCount(), 3u) << "the new nearest threat takes a record";
}

TEST_F(hud_gauges, ARetiredWarningFadesOutAndReturnsItsRecord)
{
    start();
    tuning().warningTargetCount = 8;
    // The value is the share of the fade done per 60 Hz frame, not a time in seconds: 0.25 means
    // four frames from nothing to full.
    tuning().warningFadeTime = 0.25f;
    tuning().warningDisplayBounds = 0.5f;
    auto& warnings = element<OsdElementPowerupWarning>(OsdModule::kPowerupWarning);
    race.kart.threatCount = 1;
    race.kart.threats[0] = OsdThreat{4, 7, 0.5f, 0.0f, 0.5f};
    for (int frame = 0; frame < 4; ++frame)
        module->update(kStep);
    ASSERT_EQ(warnings.activeCount(), 1u);
    // This reference is still read after the fourth fade update has returned the record, which
    // works because records go back to a pool and are not destroyed.
    const PowerupWarning& warning = *warnings.active(0);
    EXPECT_NEAR(warning.opacity, 1.0f, 1e-5f) << "four 60 Hz updates of 0.25";
    EXPECT_STREQ(warning.iconName, "RedBubble");
    EXPECT_STREQ(warning.ringName, "BlackRing");
    // Position times display bounds times 640: 0.5 * 0.5 * 640 = 160.
    EXPECT_NEAR(warning.x, 0.5f * 0.5f * 640.0f, 1e-3f);
    race.kart.threatCount = 0;
    std::vector<float> fades;
    // The fade runs 0.75, 0.5, 0.25, 0. The loop would stop early if the record went back too
    // soon, so four entries together with an active count of 0 place the return at exactly the
    // fourth update.
    for (int frame = 0; frame < 4 && warnings.activeCount() == 1; ++frame) {
        module->update(kStep);
        fades.push_back(warning.fade);
    }
    EXPECT_EQ(fades.size(), 4u);
    EXPECT_NEAR(fades[0], 0.75f, 1e-5f);
    EXPECT_EQ(warnings.activeCount(), 0u) << "faded out, the record goes back";
    EXPECT_EQ(warnings.freeCount(), 8u);
    // At 120 Hz the fade takes as long: eight updates of half the step.
    race.kart.threatCount = 1;
    for (int frame = 0; frame < 4; ++frame)
        module->update(kStep / 2.0f);
    // A half step adds half the share, 0.125, so four updates reach 0.5.
    EXPECT_NEAR(warnings.active(0)->fade, 0.5f, 1e-5f);
}

TEST_F(hud_gauges, TheRingFlashesFasterAsTheThreatClosesAndAZeroPeriodStaysStill)
{
    // flashPeriod() takes its tuning as an argument, so the curve is tried on a local set, apart
    // from the one the module reads further down.
    OsdTuning t;
    t.warningMinFlash = 0.1f;
    t.warningMaxFlash = 0.5f;
    // Only the second key is written. With the first left at its default, the curve runs straight
    // from (0, 0) to (1, 1).
    t.warningDistanceTime.count = 2;
    t.warningDistanceTime.x[1] = 1.0f;
    t.warningDistanceTime.y[1] = 1.0f;
    PowerupWarning warning;
    // For ring 0 the period is the shortest plus the curve's share of the range: at 0.5 it is 0.1
    // + 0.5 * 0.4 = 0.3. Distances of 2 and -1 are held to the curve's ends, giving 0.5 and 0.1.
    // Ring 1 ignores the distance and stays at the shortest period.
    const struct {
        uint32_t ring;
        float distance, period;
    } cases[] = {{0, 0.0f, 0.1f}, {0, 0.5f, 0.3f}, {0, 2.0f, 0.5f}, {0, -1.0f, 0.1f}, {1, 1.0f, 0.1f}};
    for (const auto& c : cases) {
        warning.ringIndex = c.ring;
        warning.distance = c.distance;
        EXPECT_NEAR(OsdElementPowerupWarning::flashPeriod(warning, t), c.period, 1e-5f) << c.ring << " " << c.distance;
    }
    start();
    tuning().warningTargetCount = 1;
    tuning().warningFadeTime = 0.5f;
    race.kart.threatCount = 1;
    race.kart.threats[0] = OsdThreat{0, 1, 0.0f, 0.0f, 0.5f};
    auto& warnings = element<OsdElementPowerupWarning>(OsdModule::kPowerupWarning);
    module->update(1.0f); // every flash value 0: the timer grows, nothing loops
    ASSERT_EQ(warnings.activeCount(), 1u);
    EXPECT_EQ(warnings.active(0)->ringIndex, 0u);
    // A division by the zero period would show up here as an infinity or a NaN.
    EXPECT_TRUE(std::isfinite(warnings.active(0)->opacity));
}

// ---- Fuel

TEST_F(hud_gauges, TheFuelPumpShowsWholeTwelfthsBlendedAndFlashesOnRefuel)
{
    // The level is rounded up to a whole twelfth: 0.51 * 12 = 6.12 becomes 7, while 0.5 is exactly
    // 6 and an empty tank stays at 0.
    EXPECT_FLOAT_EQ(fuelStepLevel(0.5f) * 12.0f, 6.0f);
    EXPECT_FLOAT_EQ(fuelStepLevel(0.51f) * 12.0f, 7.0f);
    EXPECT_FLOAT_EQ(fuelStepLevel(0.0f), 0.0f);
    // Written before start(), because the pump's reset copies the step level without blending.
    race.kart.fuel = 0.5f;
    start(kRefuel);
    tuning().fuelBlend = 4.0f;
    tuning().fuelWhiteFlash = 0.5f;
    tuning().fuelCritical = 0.25f;
    tuning().fuelSpeedMin = 2.0f;
    tuning().fuelSpeedMax = 6.0f;
    auto& pump = element<OsdElementFuel>(OsdModule::kFuelPump).record;
    EXPECT_FLOAT_EQ(pump.level, 0.5f) << "reset takes the step level";
    race.kart.fuel = 0.51f;
    // Ten seconds of updates let the blend settle close to its target, so the check can use a
    // small tolerance.
    for (int frame = 0; frame < 600; ++frame)
        module->update(kStep);
    EXPECT_EQ(pump.phase, 2u);
    EXPECT_NEAR(pump.level * 12.0f, 7.0f, 1e-3f) << "blended to 7/12";
    EXPECT_FLOAT_EQ(pump.blink, 0.0f) << "above the critical level nothing blinks";
    // 0.1 * 12 = 1.2 shows as 2/12, about 0.167, which is under the critical 0.25. Two seconds
    // give the blended level time to come down.
    race.kart.fuel = 0.1f;
    for (int frame = 0; frame < 120; ++frame)
        module->update(kStep);
    // The blink value alone may be 0 at the turn of its swing. Adding the falling flag lets the
    // check pass at that moment too.
    EXPECT_GT(pump.blink + float(pump.blinkFalling), 0.0f) << "near empty the red blink runs";
    // The three messages differ in one field at a time: the wrong kart, then the right kart with
    // the rising flag at 0, then the right kart with the flag at 1. Only the last may start the
    // flash. The bus gets the header's address with the size of the whole message.
    FuelChangeMessage other{{0, 0}, reinterpret_cast<Kart*>(&race.kartTokens[1]), 0.0f, 1};
    bus.send(&other.header, "FUELCHANGE", sizeof(other));
    EXPECT_FLOAT_EQ(pump.flashLeft, 0.0f) << "another kart's refuel";
    FuelChangeMessage falling{{0, 0}, reinterpret_cast<Kart*>(&race.kartTokens[0]), 0.0f, 0};
    bus.send(&falling.header, "FUELCHANGE", sizeof(falling));
    EXPECT_FLOAT_EQ(pump.flashLeft, 0.0f) << "a falling change";
    FuelChangeMessage refuel{{0, 0}, reinterpret_cast<Kart*>(&race.kartTokens[0]), 0.0f, 1};
    bus.send(&refuel.header, "FUELCHANGE", sizeof(refuel));
    EXPECT_FLOAT_EQ(pump.flashLeft, 0.5f);
    // Twenty frames are a third of a second, inside the 0.5 second flash, so the white overlay is
    // still due when the controls are read below.
    for (int frame = 0; frame < 20; ++frame) {
        module->update(kStep);
        EXPECT_FLOAT_EQ(pump.blink, 0.0f) << "the flash keeps the red blink off, frame " << frame;
    }
    OsdControlFuel group(&owner);
    OsdControlFuelOverlay red(&owner), white(&owner);
    group.record = &pump;
    red.setParent(&group);
    white.setParent(&group);
    red.setContext(qeUIHashName("red"));
    white.setContext(qeUIHashName("white"));
    red.update(kStep);
    white.update(kStep);
    EXPECT_FALSE(shown(red));
    EXPECT_TRUE(shown(white));
    red.setParent(nullptr);
    white.setParent(nullptr);
}

TEST_F(hud_gauges, TheFuelPumpRunsOnlyInRefuel)
{
    start(kRace);
    // The element exists in this mode as well, but its phase stays 0, where the refuel mode brings
    // it to 2.
    auto& pump = element<OsdElementFuel>(OsdModule::kFuelPump).record;
    module->update(kStep);
    EXPECT_EQ(pump.phase, 0u);
}

// ---- King of the screen

TEST_F(hud_gauges, TheKingsLevelLightsItsMarks)
{
    start();
    auto& king = element<OsdElementKingOfScreen>(OsdModule::kKingOfScreen).record;
    OsdControlKingOfScreen group(&owner);
    std::vector<std::unique_ptr<OsdControlKingOfScreenLevel>> marks;
    group.record = &king;
    // The marks are named from 1 while the king's level counts from 0, so level L lights the marks
    // level1 to level(L + 1).
    for (int mark = 1; mark <= 12; ++mark) {
        marks.push_back(std::make_unique<OsdControlKingOfScreenLevel>(&owner));
        marks.back()->setParent(&group);
        marks.back()->setContext(qeUIHashName(("level" + std::to_string(mark)).c_str()));
    }
    // Updates the marks one by one, since nothing else drives them here, and returns a character
    // for each in order, '1' for a lit one.
    auto lit = [&]() {
        std::string out;
        for (auto& mark : marks) {
            mark->update(kStep);
            out += shown(*mark) ? '1' : '0';
        }
        return out;
    };
    module->update(kStep);
    EXPECT_EQ(king.level, -1) << "not the king";
    EXPECT_EQ(lit(), "000000000000");
    race.king = race.drivers[0].get();
    race.kingLevel = 0;
    module->update(kStep);
    EXPECT_EQ(lit(), "100000000000") << "level 0 lights level1 only";
    race.kingLevel = 11;
    module->update(kStep);
    EXPECT_EQ(lit(), "111111111111");
    // The race still reports level 11, so three lit marks can come only from the debug value 2.
    module->kingOfScreenDebug[0] = 1;
    module->kingOfScreenLevel[0] = 2;
    module->update(kStep);
    EXPECT_EQ(lit(), "111000000000") << "the debug level stands in";
    for (auto& mark : marks)
        mark->setParent(nullptr);
}

// The group updates its levels itself, passing over those its record keeps hidden: shown levels
// still hide when the king falls, and a level shown by its bound data is still asked.
TEST_F(hud_gauges, TheGroupLightsTheLevelsItsRecordReachesAndHidesTheRest)
{
    start();
    // The binding belongs to the module's element, hence the start() before it. The group gets its
    // record through the bound data here instead of having the pointer set by hand.
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("hud_king_of_screen[0]", nullptr);
    ASSERT_NE(binding, nullptr);
    OsdControlKingOfScreen group(&owner);
    ASSERT_EQ(group.setBoundData(binding, 0), QE_OK);
    std::vector<std::unique_ptr<OsdControlKingOfScreenLevel>> marks;
    for (int mark = 1; mark <= 12; ++mark) {
        marks.push_back(std::make_unique<OsdControlKingOfScreenLevel>(&owner));
        // attachChild() puts the mark in the group's own list of children, which is what
        // group.update() goes through. No mark is updated directly in this test.
        ASSERT_EQ(group.attachChild(marks.back().get()), QE_OK);
        marks.back()->setContext(qeUIHashName(("level" + std::to_string(mark)).c_str()));
    }
    // The order of the steps matters, since each starts from what the last one left visible. Going
    // from all twelve lit to dethroned checks that shown marks are hidden again, and the steps
    // after it check that hidden marks come back.
    struct Step {
        const char* label;
        bool king;
        int32_t level;
        const char* lit;
    } steps[] = {
        {"not the king", false, 0, "000000000000"}, {"level 2", true, 2, "111000000000"},
        {"level 11", true, 11, "111111111111"},     {"dethroned", false, 0, "000000000000"},
        {"level 0", true, 0, "100000000000"},       {"level 3", true, 3, "111100000000"},
    };
    for (const Step& step : steps) {
        race.king = step.king ? race.drivers[0].get() : nullptr;
        race.kingLevel = step.level;
        module->update(kStep);
        group.update(kStep);
        // The group itself stays shown even when the player is not the king; only its marks go
        // dark.
        ASSERT_TRUE(shown(group)) << step.label;
        std::string lit;
        for (auto& mark : marks)
            lit += shown(*mark) ? '1' : '0';
        EXPECT_EQ(lit, step.lit) << step.label;
    }
    // marks is declared after group and so destroyed first, which makes it necessary to empty the
    // group's child list here. The group then gives up its binding, so that collectUnused() finds
    // it without a user.
    group.detachChildren();
    group.release();
    qeUIBoundDataRegistry().collectUnused();
}

// ---- Racing line

TEST_F(hud_gauges, APulseChangesTheMessageWithoutTheBannerAndAMirroredCornerSwapsSides)
{
    start(kOwnTheCorners);
    auto& lineElement = element<OsdElementRacingLine>(OsdModule::kRacingLineMessage);
    auto& line = lineElement.record;
    // After the header come the quadrant, the kind, whether to show the banner, and a value that
    // is the arrow's shape, or the corner's id for the corner kind. With the banner flag at 0 the
    // message is stored and pulsed, but the main state stays idle.
    RacingLineMessage pulse{{0, 0}, 0, kRacingLine100m, 0, 1};
    bus.send(&pulse.header, "OSDRACINGLINEMESSAGE", sizeof(pulse));
    EXPECT_EQ(line.mainState, uint32_t(kLineIdle)) << "no banner";
    EXPECT_EQ(line.subState, uint32_t(kPulseRequested));
    ASSERT_NE(line.message, nullptr);
    EXPECT_EQ(line.message->kind, kRacingLine100m);
    RacingLineMessage other{{0, 0}, 1, kRacingLine200m, 1, 0};
    bus.send(&other.header, "OSDRACINGLINEMESSAGE", sizeof(other));
    EXPECT_EQ(line.message->kind, kRacingLine100m) << "another quadrant's message";

    OsdControlRacingLine group(&owner);
    OsdControlRacingLineObject left(&owner), right(&owner), flags(&owner);
    OsdControlRacingLineText text(&owner), corners(&owner);
    group.record = &line;
    for (OsdControl* child : std::initializer_list<OsdControl*>{&left, &right, &flags, &text, &corners})
        child->setParent(&group);
    left.setContext(qeUIHashName("left_approach"));
    right.setContext(qeUIHashName("right_approach"));
    flags.setContext(qeUIHashName("otc_flags"));
    text.setContext(qeUIHashName("text"));
    corners.setContext(qeUIHashName("text_corners"));
    // Unmirrored, shapes 0 and 8 use the left control and 4 and 9 the right one. Mirroring swaps
    // them, so 0 goes right and 9 goes left, and exactly one of the two controls is shown.
    const struct {
        int32_t shape;
        uint8_t mirrored;
        bool right;
    } cases[] = {{0, 0, false}, {0, 1, true}, {4, 0, true}, {9, 1, false}, {8, 0, false}};
    for (const auto& c : cases) {
        RacingLineMessage show{{0, 0}, 0, kRacingLine100m, 1, c.shape};
        bus.send(&show.header, "OSDRACINGLINEMESSAGE", sizeof(show));
        module->update(kStep);
        // Written after the module's update and before the controls', because the controls read
        // the flag from the record.
        line.mirrored = c.mirrored; // as a mirrored race sets it
        left.update(kStep);
        right.update(kStep);
        EXPECT_EQ(shown(right), c.right) << "shape " << c.shape << " mirrored " << int(c.mirrored);
        EXPECT_EQ(shown(left), !c.right) << "shape " << c.shape;
    }
    // Five banner messages in a row leave the state at the request, since no animation control has
    // run yet to take it further.
    EXPECT_EQ(line.mainState, uint32_t(kLineShowRequested));
    EXPECT_EQ(textOf(text), "100 m");
    uint32_t image = 0;
    // The last case was shape 8 unmirrored, so the right control is hidden, yet it still names its
    // image: the picture follows the shape, not the control's side.
    ASSERT_TRUE(right.getBoundObject(&image));
    EXPECT_EQ(image, qeUIHashName("ApproachArrow.HairpinLeft"));

    // For a corner message the last value is the corner's id. corner() refuses id 4, so the
    // earlier 100 m message stays in place.
    RacingLineMessage missing{{0, 0}, 0, kRacingLineCorner, 1, 4};
    bus.send(&missing.header, "OSDRACINGLINEMESSAGE", sizeof(missing));
    EXPECT_EQ(line.message->kind, kRacingLine100m) << "a corner the race does not have";
    race.cornerOwner = race.drivers[1].get();
    RacingLineMessage corner{{0, 0}, 0, kRacingLineCorner, 1, 3};
    bus.send(&corner.header, "OSDRACINGLINEMESSAGE", sizeof(corner));
    module->update(kStep);
    // The localised pattern has its "[corner]" replaced by the localised name of corner 3.
    EXPECT_STREQ(line.text, "Approaching The Kink!");
    EXPECT_EQ(textOf(corners), "Approaching The Kink!");
    flags.update(kStep);
    EXPECT_TRUE(shown(flags));
    ASSERT_TRUE(flags.getBoundObject(&image));
    EXPECT_EQ(image, qeUIHashName("OtcFlags.RedFlag"));
    // The owner changes without a new message: the update asks the race again, and the flag turns
    // from the rival's red to the local player's green.
    race.cornerOwner = race.drivers[0].get();
    module->update(kStep);
    ASSERT_TRUE(flags.getBoundObject(&image));
    EXPECT_EQ(image, qeUIHashName("OtcFlags.GreenFlag"));

    OsdControlRacingLineAnim anim(&owner);
    anim.setParent(&group);
    anim.setContext(qeUIHashName("main_anim"));
    // The banner's state is moved on by this control, not by the module: two updates take it from
    // requested to shown, and two more below take it from the hide request to idle, which also
    // drops the message.
    anim.update(kStep);
    anim.update(kStep);
    EXPECT_EQ(line.mainState, uint32_t(kLineShown));
    race.flow = 3;
    module->update(kStep);
    EXPECT_EQ(line.mainState, uint32_t(kLineHideRequested)) << "the race stopped";
    anim.update(kStep);
    anim.update(kStep);
    EXPECT_EQ(line.mainState, uint32_t(kLineIdle));
    EXPECT_EQ(line.message, nullptr);
    for (OsdControl* child : std::initializer_list<OsdControl*>{&left, &right, &flags, &text, &corners, &anim})
        child->setParent(nullptr);
}

// ---- Absent game values

TEST_F(hud_gauges, ZeroGameValuesGiveFiniteGauges)
{
    // No tuning value is set in this test, so the pulse, the blend and the flash periods are all
    // 0. Thirty frames with a roulette spinning, a threat waiting and an empty tank would bring
    // out a division by one of them.
    race.kart.fuel = 0.0f;
    start(kRefuel);
    race.kart.threatCount = 1;
    race.kart.threats[0] = OsdThreat{0, 1, 0.5f, 0.5f, 0.5f};
    race.kart.powerupState = 1;
    race.enabled = {1, 2};
    for (int frame = 0; frame < 30; ++frame)
        module->update(kStep);
    const auto& pump = element<OsdElementFuel>(OsdModule::kFuelPump).record;
    EXPECT_TRUE(std::isfinite(pump.level));
    EXPECT_TRUE(std::isfinite(pump.blink));
    EXPECT_TRUE(std::isfinite(pump.blinkSpeed));
    const auto& indicator = element<OsdElementPowerup>(OsdModule::kPowerupIndicator).record;
    EXPECT_TRUE(std::isfinite(indicator.rouletteTimer));
    EXPECT_EQ(element<OsdElementPowerupWarning>(OsdModule::kPowerupWarning).activeCount(), 0u)
        << "a target count of 0 shows no threat";
}

// ---- Time-trial pills

TEST_F(hud_gauges, ATimeTrialPillHoldsItsRowsColour)
{
    TimeTrialRow row;
    row.colourTime = 0.75f;
    OsdControlTimeTrialObject object(&owner);
    // The object keeps a plain pointer to the row, so the row is declared first and outlives it.
    object.row = &row; // as the row control keeps it
    OsdControlTimeTrialPill pill(&owner), highlight(&owner), other(&owner);
    pill.setContext(qeUIHashName("pill"));
    highlight.setContext(qeUIHashName("pillHighlight"));
    other.setContext(qeUIHashName("tag"));
    // On update a control copies the row's colour time only if its context is one of the two pill
    // names. "tag" is neither, so its held time stays 0.
    for (OsdControlTimeTrialPill* control : {&pill, &highlight, &other}) {
        control->setParent(&object);
        control->update(kStep);
    }
    EXPECT_FLOAT_EQ(pill.heldTime, 0.75f);
    EXPECT_FLOAT_EQ(highlight.heldTime, 0.75f);
    EXPECT_FLOAT_EQ(other.heldTime, 0.0f);
    for (OsdControlTimeTrialPill* control : {&pill, &highlight, &other})
        control->setParent(nullptr);
}

// The shipped tuning set: the warnings show three threats and the ring's period follows the
// distance curve from the shortest at the kart to the longest at the edge of the range; the tags
// have a visible depth range.
class hud_gauges_Shipped : public karttest::KartTuningSet {};

TEST_F(hud_gauges_Shipped, TheWarningRingFollowsTheShippedDistanceCurve)
{
    load();
    OsdTuning tuning;
    // Copies the loaded set into a plain struct, so the checks need no module or race.
    readOsdTuning(tuning);
    EXPECT_EQ(tuning.warningTargetCount, 3);
    ASSERT_NE(tuning.warningDistanceTime.value, nullptr);
    // With equal or swapped ends the period could not grow with distance, and the loop below would
    // have nothing to measure.
    ASSERT_LT(tuning.warningMinFlash, tuning.warningMaxFlash);
    PowerupWarning warning;
    warning.ringIndex = PowerupWarning::kRingBlack;
    // Starting from 0 makes the first pass also require a period above zero at the kart itself.
    float last = 0.0f;
    for (float distance : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        warning.distance = distance;
        const float period = OsdElementPowerupWarning::flashPeriod(warning, tuning);
        EXPECT_GT(period, last) << distance;
        last = period;
    }
    warning.distance = 0.0f;
    EXPECT_FLOAT_EQ(OsdElementPowerupWarning::flashPeriod(warning, tuning), tuning.warningMinFlash);
    warning.distance = 1.0f;
    EXPECT_NEAR(OsdElementPowerupWarning::flashPeriod(warning, tuning), tuning.warningMaxFlash, 1e-5f);
    EXPECT_GT(tuning.idFarDepthMax, tuning.idFarDepthMin);
    // The near pair runs the other way round from the far one: its minimum lies at the greater
    // depth.
    EXPECT_GT(tuning.idNearDepthMin, tuning.idNearDepthMax);
    EXPECT_GT(tuning.idConeRadiusMax, tuning.idConeRadiusMin);
}

} // namespace hud_gauges_test
