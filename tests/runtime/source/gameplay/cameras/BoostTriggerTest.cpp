// Racing-line boost triggers over a real trigger zone, updated by their racing-line system: the
// charge a kart inside releases and the length its overrides give that boost.
#include "gameplay/cameras/BoostTrigger.h"

#include "base/core/values/QeValueType.h"
#include "gameplay/race/RaceSystems.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using namespace camtrigtest;

namespace {

constexpr uint32_t kBatteryBoost = KartRacingLineBattery::kBatteryBoostBit;
constexpr uint32_t kFlaggedBoost = 0x10000000;

// A boost trigger at the origin listed with its racing-line system, and a kart on the racing line
// holding a charge of `level`.
struct BoostScene : TriggerScene {
    explicit BoostScene(uint32_t level) : zone(pool, factories, 1), kart(physics, 1)
    {
        racingHeaps.setUp({"BOOST", "SYSTEM_MODULES"});
        racingLine.setMemoryContexts(&racingHeaps.table);
        EXPECT_EQ(racingLine.initialise(), qevo::QE_OK);
        trigger.system = &racingLine;
        KartRacingLineBattery& battery = kart.kart.racingLineBattery;
        battery.attach(kart.kart);
        battery.inactive = 0;
        battery.onLine = 1;
        battery.level = level;
        kart.kart.locallyDriven = true;
    }
    ~BoostScene() { trigger.onDeactivate(); }
    // The boost code the kart holds or waits to start; 0 when none.
    uint32_t boostCode() const { return kart.kart.pendingBoost != 0 ? kart.kart.pendingBoost : kart.kart.boostKind; }
    // The length the kart's boost timer gives the code it holds.
    float boostLength()
    {
        kart.kart.boostRemaining = 0.0f;
        kart.kart.startBoostTimer(boostCode());
        return kart.kart.boostRemaining;
    }

    gametest::GameSystemTestHeaps racingHeaps;
    RaceSystemRacingline racingLine;
    BoostTrigger trigger; // outlives the zone, which deactivates it
    ZoneObject zone;
    KartObject kart;
};

// The kart's own timer length for a released charge of `level`, without any trigger override.
float ownLength(uint32_t level)
{
    static const uint32_t kinds[] = {0, 1, 2, 4};
    Kart kart;
    kart.startBoostTimer(kBatteryBoost | kinds[level]);
    return kart.boostRemaining;
}

} // namespace

// Each listed override gives the released charge of its level that length; -1 (or an absent
// property) keeps the kart's own; "150ccBoost" flags the boost.
TEST(BoostTrigger, TheOverrideOfTheLevelReachedIsTheBoostsLength)
{
    struct Case {
        const char* name;
        uint32_t level;
        const char* property; // set to `value`; null: none
        const char* value;
        bool flag150cc;
        uint32_t expectKind;
        float expectLength; // < 0: the kart's own
    };
    const Case cases[] = {
        {"no overrides, level 2", 2, nullptr, nullptr, false, 2, -1.0f},
        {"level 2 override 3 s", 2, "Level2BoostOverride", "3.0", false, 2, 3.0f},
        {"level 2 override at -1", 2, "Level2BoostOverride", "-1.0", false, 2, -1.0f},
        {"level 1 override, level 2 reached", 2, "Level1BoostOverride", "5.0", false, 2, -1.0f},
        {"level 3 override 0.5 s, flagged", 3, "Level3BoostOverride", "0.5", true, 4, 0.5f},
    };
    for (const Case& c : cases) {
        BoostScene s(c.level);
        if (c.property != nullptr)
            s.zone.set("BoostTrigger", c.property, qevo::qeValueTypeFloat(), c.value);
        if (c.flag150cc)
            s.zone.set("BoostTrigger", "150ccBoost", qevo::qeValueTypeBool(), "true");
        ASSERT_EQ(s.zone.build(true, {&s.trigger}), qevo::QE_OK) << c.name;
        ASSERT_EQ(s.zone.activate(), qevo::QE_OK) << c.name;
        ASSERT_EQ(s.racingLine.getBoostTriggers().size(), 1u) << c.name;
        s.kart.moveTo(1.0f, 0.0f, 2.0f);
        EXPECT_EQ(s.racingLine.update(kFrame), qevo::QE_OK);
        const uint32_t code = s.boostCode();
        EXPECT_EQ(code & 0xFF, c.expectKind) << c.name;
        EXPECT_EQ(code & kBatteryBoost, kBatteryBoost) << c.name;
        EXPECT_EQ((code & kFlaggedBoost) != 0, c.flag150cc) << c.name;
        const float expected = c.expectLength >= 0.0f ? c.expectLength : ownLength(c.level);
        EXPECT_FLOAT_EQ(s.boostLength(), expected) << c.name;
    }
}

// A trigger is updated only while its object is active; a kart outside releases nothing, and a
// trigger without a box answers 88 and never acts.
TEST(BoostTrigger, ActsOnlyWhileListedAndOnKartsInside)
{
    struct Case {
        const char* name;
        bool withBox, activate, inside;
        qevo::QEerrno expectBuild;
        bool expectBoost;
    };
    const Case cases[] = {
        {"active, kart inside", true, true, true, qevo::QE_OK, true},
        {"active, kart outside", true, true, false, qevo::QE_OK, false},
        {"never activated", true, false, true, qevo::QE_OK, false},
        {"no box", false, true, true, qevo::QE_EDOOFUS, false},
    };
    for (const Case& c : cases) {
        BoostScene s(1);
        EXPECT_EQ(s.zone.build(c.withBox, {&s.trigger}), c.expectBuild) << c.name;
        if (c.activate) {
            EXPECT_EQ(s.zone.activate(), qevo::QE_OK) << c.name;
        }
        if (c.inside)
            s.kart.moveTo(0.0f, 0.0f, 0.0f);
        s.racingLine.update(kFrame);
        EXPECT_EQ(s.boostCode() != 0, c.expectBoost) << c.name;
        EXPECT_EQ(s.trigger.level1Override, -1.0f) << c.name;
    }
}

// The racing-line system needs both of its pools (14 without either); with no boost trigger on
// the track its update does nothing and succeeds.
TEST(BoostTrigger, TheRacingLineSystemNeedsItsPoolsAndWithoutTriggersDoesNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> pools;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {"both pools", {"BOOST", "SYSTEM_MODULES"}, qevo::QE_OK},
        {"no BOOST", {"SYSTEM_MODULES"}, qevo::QE_EFAULT},
        {"no SYSTEM_MODULES", {"BOOST"}, qevo::QE_EFAULT},
    };
    for (const Case& c : cases) {
        gametest::GameSystemTestHeaps heaps;
        heaps.setUp(c.pools);
        RaceSystemRacingline racingLine;
        racingLine.setMemoryContexts(&heaps.table);
        EXPECT_EQ(racingLine.initialise(), c.expect) << c.name;
        EXPECT_EQ(racingLine.getBoostTriggers().size(), 0u) << c.name;
        EXPECT_EQ(racingLine.update(kFrame), qevo::QE_OK) << c.name;
    }
}

namespace {

// A bus that keeps its subscriptions and delivers a record to those of its name.
class FlowBus : public game::GameMessageBus {
public:
    qevo::QEerrno subscribe(const char* name, game::MessageSubscription* subscription) override
    {
        subscription->name = name;
        subscription->id = uint32_t(names.size() + 1);
        subscriptions.push_back(subscription);
        names.push_back(name);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, game::MessageSubscription* subscription) override
    {
        for (size_t i = 0; i < subscriptions.size(); ++i)
            if (subscriptions[i] == subscription) {
                subscriptions.erase(subscriptions.begin() + long(i));
                names.erase(names.begin() + long(i));
                return;
            }
    }
    void send(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->size = size;
        const std::vector<game::MessageSubscription*> listeners = subscriptions;
        for (size_t i = 0; i < listeners.size(); ++i)
            if (std::string(listeners[i]->name) == name)
                listeners[i]->handler(listeners[i]->target, record);
    }
    std::vector<game::MessageSubscription*> subscriptions;
    std::vector<std::string> names;
};

} // namespace

// While active the racing-line system listens to the race flow's start, restart, quit and finish;
// none of them touches the listed triggers, and deactivating (or destroying an active system)
// leaves the bus with no subscription of it.
TEST(BoostTrigger, TheRacingLineSystemListensToTheRaceFlowOnlyWhileActive)
{
    FlowBus bus;
    BoostScene s(1);
    ASSERT_EQ(s.racingLine.addBoostTrigger(&s.trigger), qevo::QE_OK);
    s.racingLine.activate();
    const std::vector<std::string> expected = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_QUIT",
                                               "RACE_FLOW_FINISHED"};
    EXPECT_EQ(bus.names, expected);
    s.racingLine.activate(); // again: the same four, not eight
    EXPECT_EQ(bus.names, expected);
    for (const std::string& name : expected) {
        game::GameMessageHeader record{0, 0};
        bus.send(&record, name.c_str(), sizeof(record));
        EXPECT_EQ(s.racingLine.getBoostTriggers().size(), 1u) << name;
    }
    s.racingLine.deactivate();
    EXPECT_TRUE(bus.names.empty());
    {
        gametest::GameSystemTestHeaps heaps;
        heaps.setUp({"BOOST", "SYSTEM_MODULES"});
        RaceSystemRacingline active;
        active.setMemoryContexts(&heaps.table);
        ASSERT_EQ(active.initialise(), qevo::QE_OK);
        active.activate();
        EXPECT_EQ(bus.names.size(), 4u);
    }
    EXPECT_TRUE(bus.names.empty());
    EXPECT_EQ(s.racingLine.removeBoostTrigger(&s.trigger), qevo::QE_OK);
}
