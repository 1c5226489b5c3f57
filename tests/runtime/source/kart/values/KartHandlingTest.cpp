// Handling records: binding by class and name, the shared values of the first bind, missing
// records, the player's top-speed factor and the speed readers with a zero top speed.
#include "kart/values/KartHandling.h"

#include "databases/DatabasesSystem.h"
#include "databases/RaceKartClass.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValueRef.h"
#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <cmath>

using namespace game;
using karttest::KartTuningSet;

namespace {

// Reads the expected value straight from the class's "handling" collection without going through
// KartHandling, so the tests compare two separate paths to the same record. A record that isn't
// found fails the test with its collection and name, but the function still returns a value and
// the test runs on.
float recordValue(const char* collection, const char* record, const char* field)
{
    GameValueCollection c(collection, "handling");
    bool found = false;
    GameValueCollection r = c.findRecord(record, &found);
    EXPECT_TRUE(found) << collection << " " << record;
    return kartValueFloat(r.getValue(field));
}

// Puts each test in race class 2, the 150cc class, after the base fixture is set up. Tests that
// need another class change it themselves.
struct KartFixture : KartTuningSet {
    void SetUp() override
    {
        KartTuningSet::SetUp();
        setRaceKartClass(2);
    }
    void TearDown() override
    {
        // The race class outlives the fixture object, so it goes back to 0 here. Otherwise the
        // next test would start in the class this one left behind.
        setRaceKartClass(0);
        KartTuningSet::TearDown();
    }
};

} // namespace

TEST_F(KartFixture, EveryClassBindsItsOwnNonZeroRecord)
{
    load();
    const char* const fields[] = {"acceleration", "decelerationManual", "decelerationEngine", "decelerationSuper",
                                  "gearShiftDelay", "maximumSpeedForwards", "maximumSpeedBackwards", "turnSpeed",
                                  "wheelTurnSpeed", "lateralDeceleration", "kartMaxRPMs"};
    for (int cls = 0; cls < 3; ++cls) {
        for (const char* name : {"Standard", "AI"}) {
            KartHandling h;
            // Without a player no bonus is applied, so the getters can be compared with the raw
            // record for exact equality.
            h.bind(nullptr, cls, name);
            const char* collection = kartHandlingCollectionName(cls);
            EXPECT_EQ(h.getTopSpeed(), recordValue(collection, name, "maximumSpeedForwards")) << collection << name;
            EXPECT_EQ(h.getDecelerationSuper(), recordValue(collection, name, "decelerationSuper"));
            EXPECT_EQ(h.getGearShiftDelay(), recordValue(collection, name, "gearShiftDelay"));
            // Reverse speed is held as a negative number. Code that wants its size has to take the
            // absolute value, as the speed reader test below does.
            EXPECT_LT(h.getMaximumSpeedBackwards(), 0.0f);
            for (const char* f : fields)
                EXPECT_NE(recordValue(collection, name, f), 0.0f) << collection << " " << name << " " << f;
            for (GameValue* graph : {h.accelerationGraph, h.decelerationManualGraph, h.decelerationEngineGraph,
                                     h.turnSpeedGraph, h.turnSpeedGraphBackwards, h.turnRateMaxSpeedReduction,
                                     h.turnRateAccelerationReduction}) {
                // These checks stop the test instead of just recording a failure, because the
                // lines after them dereference the handle and then its payload.
                ASSERT_NE(graph, nullptr);
                ASSERT_NE(graph->getPayload(), nullptr) << collection << " " << name;
                const qevo::QeArray<float>& s = static_cast<GameValueRef*>(graph->getPayload())->getVector();
                ASSERT_GE(s.size(), 4u);
                // The first and last samples lie outside the 0 to 1 range, so a speed fraction of
                // 1 reads the last but one. With the four samples 0, 7, 7, 0 that is index 2,
                // which gives 7. The size check above keeps size() - 2 from wrapping round.
                EXPECT_EQ(kartValueGraph(graph, 1.0f), s.begin()[s.size() - 2]) << "speed fraction 1 is the last inner sample";
                EXPECT_NE(kartValueGraph(graph, 0.5f), 0.0f);
            }
        }
    }
    EXPECT_GT(recordValue("kart.150cc", "Standard", "maximumSpeedForwards"),
              recordValue("kart.50cc", "Standard", "maximumSpeedForwards"));
}

TEST_F(KartFixture, TheAiRecordTakesOverAtOnceAndTheSharedValuesStayThoseOfTheFirstBind)
{
    load();
    // Declared before the system that uses its memory contexts, so it is destroyed after it.
    dbtest::DatabasesHeap heap;
    DatabasesSystem karts;
    karts.setMemoryContexts(&heap.table);
    ASSERT_EQ(karts.initialise(), qevo::QE_OK);
    karts.onGameValuesChanged(); // the project's first kart drives on "Standard"
    Kart kart;
    kart.bindHandlingFromDatabase(false);
    // Copied as a float before the next bind, since the kart's handling is about to point at
    // another record.
    const float standard = kart.getTopSpeedFactor();
    EXPECT_EQ(standard, recordValue("kart.150cc", "Standard", "maximumSpeedForwards"));
    const KartGlobalValues& shared = kartGlobalValues();
    ASSERT_TRUE(shared.isBound());
    const float sharedTop = shared.getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS);
    // The kart's bind also filled the shared values, and as the race class is 2 both come from the
    // same 150cc record.
    EXPECT_EQ(sharedTop, standard);

    kart.bindHandlingFromDatabase(true);
    EXPECT_EQ(kart.getTopSpeedFactor(), recordValue("kart.150cc", "AI", "maximumSpeedForwards"));
    // Shows that the two records differ. If they held the same top speed, the check above would
    // pass even when the kart stayed on "Standard".
    EXPECT_NE(kart.getTopSpeedFactor(), standard);
    EXPECT_EQ(shared.getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS), sharedTop) << "bound once per process";

    // A bind follows the class change before the top speed is read again. The kart then moves to
    // the 50cc record while the shared values stay where they were.
    setRaceKartClass(0);
    kart.bindHandlingFromDatabase(false);
    EXPECT_EQ(kart.getTopSpeedFactor(), recordValue("kart.50cc", "Standard", "maximumSpeedForwards"));
    EXPECT_EQ(shared.getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS), sharedTop) << "the 150cc values whatever the class";
}

// A game module that starts again makes a new database: the shared values are taken from it,
// not read through the handles of the one that went.
TEST_F(KartFixture, TheSharedValuesAreTakenAgainFromANewDatabase)
{
    load();
    KartHandling h;
    h.bind(nullptr, 2, "Standard");
    // Kept as a plain float, so it stays usable after the database it came from is shut down.
    const float first = kartGlobalValues().getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS);
    database.shutdown(); // nobody unbinds
    // The first list names values to leave out, here none, and the second replaces values by full
    // name. The new database therefore differs from the old one in a way the test can recognise.
    load({}, {{"kart.150cc.handling_0.maximumSpeedForwards", "123"}});
    // This bind is what makes the shared values notice the new database and fetch their handles
    // again.
    h.bind(nullptr, 2, "Standard");
    // Had the project's own value been 123, the next check would pass on a stale value too.
    EXPECT_NE(first, 123.0f);
    EXPECT_EQ(kartGlobalValues().getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS), 123.0f);
}

TEST_F(KartFixture, TheSharedValuesAreAllPresentInTheProjectSet)
{
    load();
    KartHandling h;
    h.bind(nullptr, 2, "Standard");
    const KartGlobalValues& shared = kartGlobalValues();
    for (uint32_t k = 0; k < KG_COUNT; ++k) {
        const GameValue* v = shared.getHandle(KartGlobalKey(k));
        // The handle has to exist before its payload can be asked for, so a null one ends the test
        // here.
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v->getPayload(), nullptr) << kartGlobalKeyName(KartGlobalKey(k));
    }
    for (uint32_t c = 0; c < KART_150_COUNT; ++c)
        EXPECT_NE(shared.getClassHandle(KartClassValue(c))->getPayload(), nullptr) << c;
    for (uint32_t m = 0; m < KART_MODIFIER_COUNT; ++m) {
        const KartModifierValues& mod = shared.getModifier(KartModifierKind(m));
        for (const GameValue* v : {mod.maxSpeed, mod.acceleration, mod.turning})
            EXPECT_NE(kartValueFloat(v), 0.0f) << "modifier " << m;
    }
    for (uint32_t b = 0; b < KART_BOOST_COUNT; ++b)
        EXPECT_GT(kartValueFloat(shared.getBoostTimings(KartBoostKind(b)).duration), 0.0f) << "boost " << b;
    const KartToKartResponse& r = shared.getKartToKartResponse();
    for (const GameValue* v : {r.responseSpeed, r.responseSpeedMax, r.attackerResponseWeighting, r.responseYaw,
                               r.responseYawMax, r.attackerResponseYawWeighting})
        EXPECT_NE(kartValueFloat(v), 0.0f);
    // This value is a list of integers, so it is read by index through its payload and not with
    // kartValueFloat. Index 0 must hold a positive number, while an index as high as 99 is
    // expected to read 0.
    const GameValue* upRpm = shared.getClassHandle(KART_150_GEAR_CHANGE_UP_RPM);
    EXPECT_EQ(upRpm->getPayload()->getType(), GAME_VALUE_INT_LIST);
    EXPECT_GT(static_cast<GameValueRef*>(upRpm->getPayload())->getArrayAt(0), 0u);
    EXPECT_EQ(static_cast<GameValueRef*>(upRpm->getPayload())->getArrayAt(99), 0u);
    // Graph positions above 1 read the same as 1, so a caller may pass an x of 2 without scaling
    // it down first.
    EXPECT_EQ(shared.graph(KG_SLOWDOWN_DEFENDER_GRAPH, 2.0f), shared.graph(KG_SLOWDOWN_DEFENDER_GRAPH, 1.0f))
        << "x is clamped";
}

TEST_F(KartFixture, AMissingRecordOrClassReadsEveryValueZero)
{
    load();
    struct Case {
        int kartClass;
        const char* name;
    };
    // An unknown name, an empty name, a class above the range 0 to 2, a class below it, and a null
    // name.
    const Case cases[] = {{2, "NoSuchHandling"}, {2, ""}, {3, "Standard"}, {-1, "Standard"}, {2, nullptr}};
    for (const Case& c : cases) {
        KartHandling h;
        // A good record is bound first so that the handling holds non-zero values. The second bind
        // must clear them; on a fresh object, a failed bind that simply left the old values in
        // place would go unnoticed.
        h.bind(nullptr, 2, "Standard");
        h.bind(nullptr, c.kartClass, c.name);
        EXPECT_EQ(h.getTopSpeed(), 0.0f) << c.kartClass;
        EXPECT_EQ(h.getDecelerationEngine(), 0.0f);
        EXPECT_EQ(h.getMaximumSpeedBackwards(), 0.0f);
        EXPECT_EQ(kartValueGraph(h.turnSpeedGraph, 0.5f), 0.0f);
        EXPECT_EQ(kartValueFloat(h.kartMaxRPMs), 0.0f);
    }
}

TEST_F(KartFixture, ThePlayersTopSpeedBonusScalesTheTopSpeed)
{
    load();
    Player player;
    // The stat is a percentage added to 1, so 10 gives a factor of 1 + 10 / 100 = 1.1. A record
    // with a top speed of 100 would then read 110.
    player.getHandlingModifiers().setFloatStat(0, 10.0f); // per cent
    Kart kart;
    kart.handling.bind(nullptr, 2, "Standard");
    const float plain = kart.getTopSpeedFactor();
    EXPECT_EQ(plain, recordValue("kart.150cc", "Standard", "maximumSpeedForwards")) << "no player: the record's value";
    kart.player = &player;
    kart.bindHandlingFromDatabase(false); // no kart-info database: the name is "" and nothing binds
    // The kart still had a working "Standard" bind a moment ago, so 0 shows that the failed bind
    // dropped it and that the player's bonus adds nothing to a missing record.
    EXPECT_EQ(kart.getTopSpeedFactor(), 0.0f);
    kart.handling.bind(&player, 2, "Standard");
    EXPECT_FLOAT_EQ(kart.getTopSpeedFactor(), plain * 1.1f);
    // The boost multiplies the top speed that already contains the player's bonus, so both factors
    // apply together.
    EXPECT_FLOAT_EQ(kart.getBoostedTopSpeed(),
                    plain * 1.1f * kartValueFloat(kartGlobalValues().getModifier(KART_MODIFIER_BOOST_MEDIUM).maxSpeed));
}

// A computer driver's class raises the kart's speed limit (50cc: 1.5), so the top speed the
// kart reports is the record's times that scale while the driver has it, and the record's again
// once it lets the kart go.
TEST_F(KartFixture, AComputerDriversClassScaleCountsInTheTopSpeedUntilItLetsTheKartGo)
{
    load();
    Kart kart;
    // The "AI" record is found here although the test sets up no kart-info database, unlike
    // bindHandlingFromDatabase above, which finds nothing without one.
    kart.bindComputerHandling(true);
    const float record = recordValue("kart.150cc", "AI", "maximumSpeedForwards");
    ASSERT_EQ(kart.getTopSpeedFactor(), record);
    kart.setDriverTopSpeedScale(1.5f);
    EXPECT_FLOAT_EQ(kart.getTopSpeedFactor(), record * 1.5f);
    // A second bind must neither drop the scale nor apply it twice: the factor stays 1.5 and does
    // not become 2.25.
    kart.bindComputerHandling(true);
    EXPECT_FLOAT_EQ(kart.getTopSpeedFactor(), record * 1.5f) << "binding again keeps the driver's scale";
    // Passing false is what ends the driver's scale. The record is then bound again by hand so
    // there is a top speed to compare; a scale left over would show as record * 1.5.
    kart.bindComputerHandling(false);
    kart.handling.bind(nullptr, 2, "AI"); // no kart-info database: bind the record by hand
    EXPECT_EQ(kart.getTopSpeedFactor(), record) << "let go: the record's top speed";
}

TEST_F(KartFixture, SpeedReadersFollowTheDrivingMachineAndNeverDivideByZero)
{
    load();
    Kart kart;
    kart.handling.bind(nullptr, 2, "Standard");
    const float top = kart.getTopSpeedFactor();
    const float reverse = std::fabs(kart.handling.getMaximumSpeedBackwards());
    struct Case {
        bool local;
        bool reversing;
        float forward;  // local forward speed
        float body;     // body speed (along x)
        float speed, fraction, directional, forwardFraction;
    };
    // Say top is 100 and reverse is 20. A locally driven kart backing at 10 has speed -10,
    // fraction 10 / 100 = 0.1, directional fraction 10 / 20 = 0.5 and forward fraction 0. At twice
    // the top speed a locally driven kart's fractions stop at 1, while a kart driven elsewhere
    // reports 2.
    const Case cases[] = {
        {true, false, top / 2, 0, top / 2, 0.5f, 0.5f, 0.5f},
        {true, false, top * 2, 0, top * 2, 1.0f, 1.0f, 1.0f},
        {true, true, -reverse / 2, 0, -reverse / 2, reverse / 2 / top, 0.5f, 0.0f},
        {false, false, 0, top * 2, top * 2, 2.0f, 2.0f, 2.0f},
        {false, true, 0, reverse, -reverse, reverse / top, 1.0f, reverse / top},
    };
    for (const Case& c : cases) {
        kart.locallyDriven = c.local;
        // Element 3 of the control state marks reversing. It gives a remote kart's speed its minus
        // sign and makes the directional fraction divide by the reverse speed.
        kart.controlState[3] = c.reversing ? 1 : 0;
        // A locally driven kart is read from its local velocity, the others from the physics body.
        // The velocity that should be ignored is 0 in each case, so a reader that took the wrong
        // one would fail.
        kart.locomotion.localVelocity = qevo::QeVector4{0, 0, c.forward, 0};
        kart.physics.linearVelocity = qevo::QeVector4{c.body, 0, 0, 0};
        EXPECT_FLOAT_EQ(kart.getSpeed(), c.speed) << c.local << c.reversing;
        EXPECT_FLOAT_EQ(kart.getSpeedFraction(), c.fraction) << c.local << c.reversing;
        EXPECT_FLOAT_EQ(kart.getDirectionalSpeedFraction(), c.directional) << c.local << c.reversing;
        EXPECT_FLOAT_EQ(kart.getForwardSpeedFraction(), c.forwardFraction) << c.local << c.reversing;
    }

    // A class without top or reverse speed: every fraction is 0, never NaN.
    database.shutdown();
    // Lets go of the handles into the database just shut down before the next one is loaded.
    kartGlobalValues().unbind();
    // Leaves out both values the fractions divide by, the top speed and the reverse speed.
    load({"kart.150cc.handling_0.maximumSpeedForwards", "kart.150cc.handling_0.maximumSpeedBackwards"});
    kart.handling.bind(nullptr, 2, "Standard");
    for (bool local : {true, false}) {
        for (bool reversing : {false, true}) {
            kart.locallyDriven = local;
            kart.controlState[3] = reversing ? 1 : 0;
            // The kart is moving in each combination, so dividing by a zero top speed would give
            // infinity. Only a reader that checks the divisor first can return 0.
            kart.locomotion.localVelocity = qevo::QeVector4{0, 0, reversing ? -3.0f : 3.0f, 0};
            kart.physics.linearVelocity = qevo::QeVector4{3, 0, 0, 0};
            EXPECT_EQ(kart.getSpeedFraction(), 0.0f) << local << reversing;
            EXPECT_EQ(kart.getDirectionalSpeedFraction(), 0.0f) << local << reversing;
            EXPECT_EQ(kart.getForwardSpeedFraction(), 0.0f) << local << reversing;
        }
    }
}
