// The AI's tuning blocks: every key they bind is in the project's tuning set, a database
// without AI keys reads 0 while unbound blocks read their fallbacks, the triple power-ups share
// the single ones' values, and the drivers' generators follow the race's seed.
#include "ai/AIDriver.h"
#include "ai/AISystems.h"
#include "ai/AIValues.h"

#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestSupport.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

namespace {

// A database holding the given tuning sources, ready.
struct AIValueDatabase {
    // Packs all the texts into one set, writes that as a game value file in memory and reads it
    // back, so the values take the binary route rather than being set directly. Passing false for
    // `ready` stops just before setReady, with the file already read. The blocks' load() takes no
    // database, so a test keeps this object alive while it loads and reads them.
    explicit AIValueDatabase(const std::vector<std::string>& texts, bool ready = true)
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        for (const std::string& text : texts)
            EXPECT_TRUE(qetool::readTuningSource("test", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        if (ready)
            database.setReady();
    }
    // Runs before the members are destroyed, so the database shuts down while its pool still
    // exists.
    ~AIValueDatabase() { database.shutdown(); }

    // Declared ahead of the database, which is given its address: members die in reverse order, so
    // the pool goes last.
    qetest::QeTestPool pool;
    GameValueDatabase database;
};

// Pairs a block's declared key count with the function that names its keys by index, so one loop
// can check blocks of unrelated types.
struct Block {
    const char* name;
    uint32_t count;
    AIValueKeyName keyName;
};
const Block kBlocks[] = {
    {"abilities", AIWorldAbilities::kCount, &AIWorldAbilities::keyName},
    {"avoidance", AIAvoidanceValues::kCount, &AIAvoidanceValues::keyName},
    {"difficulty", AIDifficultyValues::kCount, &AIDifficultyValues::keyName},
    {"tuning", AISteeringTuning::kCount, &AISteeringTuning::keyName},
    {"powerup usage", AIPowerupUsageValues::kCount, &AIPowerupUsageValues::keyName},
    {"pack manager", AIPackManagerValues::kCount, &AIPackManagerValues::keyName},
};

} // namespace

TEST(AIValues, EveryBlockKeyIsInTheProjectTuningSet)
{
    std::vector<std::string> texts;
    for (const std::string& file : gvtest::projectTuningSources())
        texts.push_back(qetest::readFile(file));
    AIValueDatabase db(texts);
    uint32_t keys = 0;
    for (const Block& block : kBlocks) {
        char key[96];
        uint32_t i = 0;
        // keyName returns false past the last key, which ends the loop and leaves i as the number
        // of keys named. Comparing that with kCount catches a name table that is shorter or longer
        // than its block.
        for (; block.keyName(i, key, sizeof(key)); ++i)
            EXPECT_TRUE(db.database.contains(key)) << block.name << " " << i << ": " << key;
        EXPECT_EQ(i, block.count) << block.name;
        keys += i;
    }
    // The terms follow the order of kBlocks and add up to 351. Adding or removing a key in a block
    // means changing its term here too, even when its kCount and names still agree.
    EXPECT_EQ(keys, 18u + 85u + 18u + 162u + 58u + 10u);

    // Spot checks through the readers, against data/tuning/ai.tun.
    AIWorldSystem world;
    world.reloadValues();
    EXPECT_FLOAT_EQ(world.getAbilities().at(AIWorldAbilities::kHandling, 100.0f), 1.0f);
    EXPECT_FLOAT_EQ(world.getAbilities().at(AIWorldAbilities::kHandling, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(world.getAvoidance().get(AIAvoidanceValues::kSelf, 1), 12.0f) << "self.force_distance";
    EXPECT_FLOAT_EQ(world.getAvoidance().get(AIAvoidanceValues::kOffsetAngles, 2), 45.0f) << "offset_angles.attract";
    EXPECT_EQ(world.getDifficulty().scoring(2).arrayAt(0), 25u);
    EXPECT_FLOAT_EQ(world.getSteeringTuning().forClass(1).get(AISteeringTuningRecord::kCounterMaxSteeringAngle), 0.3f);
    EXPECT_FLOAT_EQ(world.getSteeringTuning().forClass(2).get(AISteeringTuningRecord::kRaceSpeedTarget), 42.0f);
    EXPECT_TRUE(world.areValuesLoaded());
}

TEST(AIValues, MissingKeysReadZeroAndUnboundBlocksTheirFallbacks)
{
    // Declared outside the scope below because the same objects are used twice: first left
    // unbound, then loaded from a ready database.
    AIPowerupUsageValues usage;
    AIDifficultyValues difficulty;
    AIPackManagerValues pack;
    AIWorldAbilities abilities;
    {
        // The file does hold an interval of 3, so a loader that ignored the ready state would make
        // the first case below read 3 instead of its fallback of 5. The scope ends this database
        // before the next one is initialised.
        AIValueDatabase notReady({"ai.peal.interval float 3\n"}, false);
        usage.load();
        difficulty.load();
        pack.load();
        EXPECT_FALSE(usage.refs[0].isBound()) << "a loader does nothing while the database is not ready";
    }
    // `unbound` is what the reader gives before any successful load, `missing` what it gives once
    // loaded from a database without the key. The lambdas capture nothing, so they convert to the
    // plain function pointer.
    struct Fallback {
        const char* what;
        float unbound;
        float missing;
        float (*read)(const AIPowerupUsageValues&, const AIDifficultyValues&, const AIPackManagerValues&);
    };
    static const Fallback cases[] = {
        {"peal interval", 5.0f, 0.0f, [](auto& u, auto&, auto&) { return u.interval(); }},
        {"peal dump", 0.5f, 0.0f, [](auto& u, auto&, auto&) { return u.dump(); }},
        {"kers starting", 0.0f, 0.0f, [](auto& u, auto&, auto&) { return u.level(5, AIPowerupUsageValues::kStarting); }},
        {"kers threshold", 50.0f, 0.0f, [](auto& u, auto&, auto&) { return u.level(5, AIPowerupUsageValues::kThreshold); }},
        {"kers max", 10.0f, 0.0f, [](auto& u, auto&, auto&) { return u.level(5, AIPowerupUsageValues::kMax); }},
        {"player global cap", 100.0f, 0.0f, [](auto&, auto& d, auto&) { return d.playerGlobalCap(); }},
        {"no powerups modifier", 1.0f, 0.0f, [](auto&, auto& d, auto&) { return d.noPowerupsModifier(); }},
        {"career clamp", 0.0f, 0.0f, [](auto&, auto& d, auto&) { return d.careerModifierClamp(); }},
        {"band modifier 75", 1.0f, 0.0f, [](auto&, auto&, auto& p) { return p.get(AIPackManagerValues::kBandModifier75); }},
        {"pit timer", 0.0f, 0.0f, [](auto&, auto&, auto& p) { return p.get(AIPackManagerValues::kPitTimer); }},
    };
    for (const Fallback& c : cases)
        EXPECT_EQ(c.read(usage, difficulty, pack), c.unbound) << c.what;

    // One unrelated key gives a valid, ready database in which every AI lookup misses.
    AIValueDatabase empty({"other.value float 3\n"});
    usage.load();
    difficulty.load();
    pack.load();
    abilities.load();
    // Fallbacks cover only unbound blocks. After a load, a missing key reads 0 even where the
    // fallback is not 0: the player global cap drops from 100 to 0, and the no powerups modifier
    // from 1 to 0.
    for (const Fallback& c : cases)
        EXPECT_EQ(c.read(usage, difficulty, pack), c.missing) << c.what << " with the key missing";
    EXPECT_EQ(abilities.at(AIWorldAbilities::kRacingLines, 50.0f), 0.0f) << "a missing curve reads 0";
    EXPECT_EQ(difficulty.scoring(0).arraySize(), 0u) << "a missing array is empty";
}

TEST(AIValues, AScalarReadsAFloatOrAnIntAndZeroForAnyOtherKind)
{
    qetest::QeTestPool pool;
    GameValueDatabase db;
    ASSERT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
    // One record of each kind under test. The float list, the text and the bool hold contents that
    // could pass for a number (4.5, 12, true), so their expected 0 shows that scalar() goes by the
    // record's kind and converts nothing else.
    const std::vector<uint8_t> file = gvtest::gvdbFile(1, {
        {"s.float", GAME_RECORD_FLOAT, "2.5", ""},
        {"s.int", GAME_RECORD_INT, "-3", ""},
        {"s.floatlist", GAME_RECORD_FLOAT_LIST, "4.5,9", ""},
        {"s.graph", GAME_RECORD_GRAPH, "0,1,2,3", ""},
        {"s.text", GAME_RECORD_STRING, "12", ""},
        {"s.bool", GAME_RECORD_BOOL, "true", ""},
    });
    ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    const struct {
        const char* key;
        float scalar;
    } cases[] = {{"s.float", 2.5f}, {"s.int", -3.0f}, {"s.floatlist", 0.0f}, {"s.graph", 0.0f},
                 {"s.text", 0.0f},  {"s.bool", 0.0f}, {"s.missing", 0.0f}};
    for (const auto& c : cases) {
        AIValueRef ref;
        ref.bind(c.key);
        EXPECT_EQ(ref.scalar(), c.scalar) << c.key;
    }
    EXPECT_EQ(AIValueRef().scalar(), 0.0f) << "unbound";
    db.shutdown();
}

TEST(AIValues, TriplePowerupsReadTheSinglesValues)
{
    std::string text;
    const char* names[] = {"ricochet_projectile", "homing_projectile", "energy_projectile", "safety_car", "oil_slick",
                           "kers", "wet_weather", "balloon", "shockwave", "DRS", "ECM", "PositionAdvance",
                           "RainCloud", "bottlerocket"};
    // Each name gets 100 plus its index as threshold, so the value read back tells which name a
    // kind was resolved to. The bound must match the length of `names`.
    for (uint32_t own = 0; own < 14; ++own)
        text += std::string("ai.peal.") + names[own] + ".threshold float " + std::to_string(100 + own) + "\n";
    AIValueDatabase db({text});
    AIPowerupUsageValues usage;
    usage.load();
    struct Case {
        uint32_t kind;
        float threshold;
    };
    // Kinds 7, 8, 9 and 10 read the same values as kinds 0, 1, 5 and 4. From there the kinds run
    // four ahead of the name index: 11 reads names[7] (107) and 17 reads names[13] (113). Kind 18
    // has no name left and reads 0.
    static const Case cases[] = {{0, 100}, {1, 101}, {4, 104}, {5, 105}, {7, 100}, {8, 101}, {9, 105},
                                 {10, 104}, {11, 107}, {17, 113}, {18, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(usage.level(c.kind, AIPowerupUsageValues::kThreshold), c.threshold) << "kind " << c.kind;
}

TEST(AIValues, DriversDrawFromTheRaceSeed)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    // Builds a fresh manager on every call, so two calls share only the heaps and equal results
    // must come from the seed and the driver index. Returns the driver's first four draws.
    auto draws = [&heaps](uint32_t seed, uint32_t driver) {
        AIManagerSystem manager;
        manager.setMemoryContexts(&heaps.table);
        manager.seedRandom(seed); // before initialise: the drivers take it when made
        EXPECT_EQ(manager.initialise(), qevo::QE_OK);
        std::vector<uint32_t> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(manager.getDriver(driver)->nextClockSeed());
        manager.seedRandom(seed); // again once made: the same stream from its start
        EXPECT_EQ(manager.getDriver(driver)->nextClockSeed(), out[0]);
        manager.shutdown();
        return out;
    };
    EXPECT_EQ(draws(1, 3), draws(1, 3)) << "one seed, one stream";
    // Vectors differ as soon as one of the four draws does, so a single chance match between two
    // streams does not fail the test.
    EXPECT_NE(draws(1, 3), draws(2, 3));
    EXPECT_NE(draws(1, 3), draws(1, 4)) << "each driver its own stream";

    // Both drivers get the number 5. The calls on b spell out by hand the seeding expected of
    // reseedForRace: first kSeed, then the driver's number times kRaceSeedFactor. Changing that
    // sequence or the factor's use in the driver has to be mirrored here.
    AIDriver a(5), b(5);
    a.reseedForRace();
    b.secondRandom.seed(AIDriver::kSeed);
    b.secondRandom.seed(5 * AIDriver::kRaceSeedFactor);
    EXPECT_EQ(a.secondRandom.next(), b.secondRandom.next());
}
