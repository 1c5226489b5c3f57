// The animation module's set-up, frame and shutdown, the completion module, and the avatar module.
#include "engine/systems/animation/module/QeAnimModule.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeStream.h"
#include "engine/source/engine/systems/animation/keyframes/QeKeyframeTestFixture.h"
#include "engine/source/engine/systems/animation/playback/AnimTestPlayers.h"
#include "engine/systems/animation/components/QeAnimComponentFactory.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/module/QeAnimAvatarModule.h"
#include "engine/systems/animation/module/QeAnimCompleteModule.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimJobs.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "support/QeTestHeap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// In the module's own factory order: getFactory(0) is packets, 1 string data, 2 clips and 3 sets.
// The tests rely on this to pair a type with an index.
const uint32_t kTypes[4] = {QE_ASSET_TYPE_ANPA, QE_ASSET_TYPE_ANST, QE_ASSET_TYPE_ANCL, QE_ASSET_TYPE_ASET};

// Both steps get the same value and the remaining fields are zero. A step of 0 stands for a paused
// frame.
QeFrameTiming frame(double dt)
{
    QeFrameTiming t{};
    t.gameDelta = dt;
    t.realDelta = dt;
    return t;
}

// Settings, an application carrying them and an asset system, around the keyframe heap.
class AnimModuleTest : public KeyframeTest {
protected:
    AnimModuleTest() : configHeap("config", 1u << 16), systemPool("IXO_DST_ASSET_SYSTEM", 4u << 20), assets(systemPool) {}
    void SetUp() override
    {
        // The base set-up comes first so that the keyframe pool is in place before any module is
        // initialised.
        KeyframeTest::SetUp();
        ASSERT_EQ(config.init(configHeap), QE_OK);
        application.setConfig(&config);
        ASSERT_EQ(assets.initialise(64), QE_OK);
    }
    void TearDown() override
    {
        // A table created ahead of any name has no last release to free it, so this pair supplies
        // one before the base teardown counts the heap. If the table is already gone, the pair
        // creates one and frees it again.
        qeKeyframeSemanticRelease(qeKeyframeSemanticAcquire("last")); // the last name frees the table
        KeyframeTest::TearDown();
    }
    // Must run before initialise, which reads the settings and worker map through the application,
    // takes memory from the pool and registers its factories with the asset system. The builder is
    // left out, as only one test needs it.
    void prepare(QeAnimModule& module)
    {
        module.setApplication(&application);
        module.setPool(&heap);
        module.setAssetSystem(&assets);
    }

    // The heaps are declared before the objects that use them, so they are destroyed after them.
    qetest::QeTestHeap configHeap;
    QeConfig config;
    QeApplicationServices application;
    qetest::QeTestHeap systemPool;
    QeDSTAssetSystem assets;
};

// Keeps each step it is given, in order, so a test can check both the number of ticks and their
// lengths.
struct CountingTicker : QeAnimEventTicker {
    void tick(double dt) override { ticks.push_back(dt); }
    std::vector<double> ticks;
};

} // namespace

TEST_F(AnimModuleTest, InitialiseSetsUpTheKeyframeLayerFactoriesAndArrays)
{
    // Neither value is the default being tested for: 40 has to reappear as the capacity of the
    // name table, while the player capacity of 7 must not be mistaken for a size, as the list
    // still starts with 0 players.
    ASSERT_EQ(config.set("Animation.initialStringsCapacity", "40"), QE_OK);
    ASSERT_EQ(config.set("Animation.initialAnimPlayerCapacity", "7"), QE_OK);

    QeAnimModule bare;
    EXPECT_EQ(bare.initialise(), QE_EFAULT); // no pool to be had
    // Has a pool and settings, so the missing asset system is what stops it. With the settings
    // present, a name table made before the failure would also have the configured capacity of 40.
    QeAnimModule noAssets;
    noAssets.setPool(&heap);
    noAssets.setApplication(&application);
    EXPECT_EQ(noAssets.initialise(), QE_EFAULT); // nowhere to register the factories

    {
        QeAnimModule module;
        prepare(module);
        ASSERT_EQ(module.initialise(), QE_OK);
        EXPECT_STREQ(module.getTypeInfo()->getShortName(), "AnimModule");
        EXPECT_EQ(qeKeyframePool(), &heap);
        EXPECT_EQ(qeKeyframeSemanticCapacity(), 40u);
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_NE(module.getFactory(i), nullptr);
            EXPECT_EQ(assets.findFactory(kTypes[i]), module.getFactory(i)) << i;
        }
        ASSERT_NE(module.getPlayerList(), nullptr);
        EXPECT_EQ(module.getPlayerList()->size(), 0u);
        // The application has no worker map in this test, so the job pool gets no worker set.
        EXPECT_EQ(module.getPlayerList()->getJobPool().getWorkerSet(), nullptr);
        EXPECT_EQ(module.shutdown(), QE_OK);
        for (uint32_t type : kTypes)
            EXPECT_EQ(assets.findFactory(type), nullptr);
        EXPECT_EQ(module.getPlayerList(), nullptr);
    }
    // Names still work after the module has shut down and been destroyed, since the table belongs
    // to the keyframe layer and lasts until its last name is released.
    int32_t name = qeKeyframeSemanticAcquire("root");
    EXPECT_STREQ(qeKeyframeSemanticName(name), "root");
    qeKeyframeSemanticRelease(name); // the last name takes the table with it
    EXPECT_EQ(qeKeyframeSemanticCapacity(), 0u);
}

TEST_F(AnimModuleTest, AFactoryAlreadyRegisteredStopsInitialise)
{
    // Takes the clip type, third in the module's order. Packets and string data are registered
    // before initialise meets it and stops, so index 2 stays empty.
    QeDataBufferAssetFactory other(&heap);
    ASSERT_EQ(assets.registerFactory(&other, QE_ASSET_TYPE_ANCL), QE_OK);
    QeAnimModule module;
    prepare(module);
    EXPECT_EQ(module.initialise(), QE_EALREADY);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ANPA), module.getFactory(0)); // the ones before stay
    EXPECT_EQ(module.getFactory(2), nullptr);
    // Shutdown also works after a partial initialise: it removes what the module registered and
    // leaves the other factory in place.
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ANCL), &other);
    // This factory is a local and goes before the fixture's asset system does, so it has to be
    // unregistered here.
    EXPECT_EQ(assets.unregisterFactory(&other), QE_OK);
}

TEST_F(AnimModuleTest, AFrameTicksThenStartsJobsThatCompletionEnds)
{
    QeAnimModule module;
    prepare(module);
    ASSERT_EQ(module.initialise(), QE_OK);
    QeAnimCompleteModule complete;
    EXPECT_STREQ(complete.getTypeInfo()->getShortName(), "AnimCompleteMod"); // short names keep 15 characters
    complete.setAnimModule(&module);
    QeAnimPlayerList& list = *module.getPlayerList();

    // No playing player: no job, nothing pending, and completion does nothing.
    EXPECT_EQ(module.schedulerEntry(frame(0.02)), QE_OK);
    EXPECT_FALSE(list.isPending());
    EXPECT_EQ(list.getJobPool().jobCount(), 0u);
    EXPECT_EQ(complete.schedulerEntry(frame(0.02)), QE_OK);

    CountingTicker ticker;
    EXPECT_EQ(module.addTicker(&ticker), QE_OK);
    QeAnimClock clock;
    // The player and clock belong to the test and the list only refers to the player, which is why
    // it is removed again before the end.
    QeAnimPlayer player(heap);
    player.clock = &clock;
    EXPECT_EQ(module.addPlayer(&player), QE_OK);
    // The module's entry ticks the tickers and starts the jobs, and the completion entry waits for
    // them. The clock is read only after completion, when the step is certain to be applied.
    EXPECT_EQ(module.schedulerEntry(frame(0.25)), QE_OK);
    EXPECT_TRUE(list.isPending());
    EXPECT_EQ(list.getJobPool().jobCount(), 1u);
    EXPECT_EQ(complete.schedulerEntry(frame(0.25)), QE_OK);
    EXPECT_FALSE(list.isPending());
    EXPECT_EQ(list.getJobPool().jobCount(), 0u);
    // 0.25 is exact in both float and double, so the step can be compared for equality after the
    // conversion.
    EXPECT_EQ(clock.time, 0.25f);
    EXPECT_EQ(ticker.ticks, std::vector<double>{0.25});

    // A paused frame (game step 0) holds the clocks.
    EXPECT_EQ(module.schedulerEntry(frame(0.0)), QE_OK);
    EXPECT_EQ(complete.schedulerEntry(frame(0.0)), QE_OK);
    EXPECT_EQ(clock.time, 0.25f);

    EXPECT_EQ(module.removePlayer(&player), QE_OK);
    // Removing something a second time gives QE_ENOENT and changes nothing, for players and
    // tickers alike.
    EXPECT_EQ(module.removePlayer(&player), QE_ENOENT);
    EXPECT_EQ(module.removeTicker(&ticker), QE_OK);
    EXPECT_EQ(module.removeTicker(&ticker), QE_ENOENT);
    EXPECT_EQ(module.shutdown(), QE_OK);
}

TEST_F(AnimModuleTest, PlayersRunOnTheAnimationWorkerSet)
{
    kftest::AnimationWorkers workers;
    // Set before initialise, because that is when the module looks up its worker set. The workers
    // are declared outside the inner block so that they outlive the module and the players.
    application.setWorkerMap(workers.map.get());
    {
        // Declared before the module, so the 120 players are destroyed after it and its list never
        // refers to one that has gone.
        kftest::HeightPlayers players(heap, 120);
        QeAnimModule module;
        prepare(module);
        ASSERT_EQ(module.initialise(), QE_OK);
        ASSERT_EQ(module.getPlayerList()->getJobPool().getWorkerSet(), workers.set());
        QeAnimCompleteModule complete;
        complete.setAnimModule(&module);
        for (auto& p : players.players)
            ASSERT_EQ(module.addPlayer(p.get()), QE_OK);
        // Every frame is a full pair of start and completion, so results can be read in between.
        // The count starts at 1 because the check follows the step: after frame 10 the players
        // have advanced by 10 steps of 0.05, about 0.5.
        for (int f = 1; f <= 10; ++f) {
            ASSERT_EQ(module.schedulerEntry(frame(0.05)), QE_OK);
            ASSERT_EQ(complete.schedulerEntry(frame(0.05)), QE_OK);
            players.expectApplied(f, 0.05f);
        }
        EXPECT_EQ(module.shutdown(), QE_OK);
    }
}

TEST_F(AnimModuleTest, ARefusedUnregistrationStopsShutdownThere)
{
    QeAnimModule module;
    prepare(module);
    ASSERT_EQ(module.initialise(), QE_OK);
    QeAnimAssetFactory* strings = module.getFactory(1);
    // The asset system no longer holds the string-data factory, so it cannot unregister it.
    ASSERT_EQ(assets.unregisterFactoryType(QE_ASSET_TYPE_ANST), QE_OK);
    // Shutdown goes through the factories by index. Packets, index 0, are unregistered and
    // cleared, string data fails at index 1, and clips and sets are not reached, so they stay
    // registered.
    EXPECT_EQ(module.shutdown(), QE_ESRCH);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ANPA), nullptr);
    EXPECT_EQ(module.getFactory(0), nullptr);
    EXPECT_EQ(module.getFactory(1), strings); // kept
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ANCL), module.getFactory(2));
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_ASET), module.getFactory(3));

    // With the same factory registered again, a second shutdown continues from where the first
    // stopped: it passes over the empty index 0 and removes the other three.
    ASSERT_EQ(assets.registerFactory(strings, QE_ASSET_TYPE_ANST), QE_OK);
    EXPECT_EQ(module.shutdown(), QE_OK);
    for (uint32_t type : kTypes)
        EXPECT_EQ(assets.findFactory(type), nullptr);
}

TEST_F(AnimModuleTest, TheAvatarModuleKeepsDataBlocksAsTheyAre)
{
    QeAnimAvatarModule avatar;
    // Cut to 15 characters, like the other short names.
    EXPECT_STREQ(avatar.getTypeInfo()->getShortName(), "AnimAvatarModul");
    // Constructing the module is enough for the global accessor to return it; initialise has not
    // run yet.
    EXPECT_EQ(qeAnimAvatarModule(), &avatar);
    EXPECT_EQ(avatar.shutdown(), QE_OK); // no factory yet
    avatar.setAssetSystem(&assets);
    ASSERT_EQ(avatar.initialise(), QE_OK);
    QeAssetFactory* factory = assets.findFactory(QE_ASSET_TYPE_AVTA);
    ASSERT_EQ(factory, avatar.getFactory());

    uint8_t bytes[8] = {1, 2, 3};
    struct Case {
        QeDataBlock block;
    };
    // The second block has a pointer but a size of 0. It still makes an asset, with the pointer
    // kept and the size 0, so an empty block is not an error for this factory.
    const Case cases[] = {{{bytes, 8}}, {{bytes, 0}}};
    for (const Case& c : cases) {
        QeDSTAsset* asset = factory->onAssetBufferCreate(c.block, QeDataBlock{nullptr, 0}, 5, QeAssetPlacement{0, 1});
        ASSERT_NE(asset, nullptr);
        EXPECT_STREQ(asset->getTypeInfo()->getShortName(), "AvatarAnim");
        auto* a = static_cast<QeAnimAvatarAsset*>(asset);
        // The addresses are equal, so the asset refers to the caller's bytes and does not copy
        // them. They must outlive it.
        EXPECT_EQ(a->data, bytes);
        EXPECT_EQ(a->size, c.block.size);
        // The asset was made directly through the factory and never entered the asset system, so
        // both destroy steps are called by hand, in this order.
        factory->onAssetDestroy(asset, 5);
        factory->onAssetBufferDestroy(asset, 5);
    }
    EXPECT_EQ(avatar.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(QE_ASSET_TYPE_AVTA), nullptr);
    EXPECT_EQ(avatar.getFactory(), nullptr);
}

TEST(QeAnimAvatarModule, ShutdownWithoutAFactoryGivesZero)
{
    QeAnimAvatarModule avatar;
    // The failed initialise leaves no factory behind, and shutdown treats that as nothing to do.
    // No fixture is needed, as neither call gets as far as an asset system.
    EXPECT_EQ(avatar.initialise(), QE_EFAULT); // no asset system
    EXPECT_EQ(avatar.shutdown(), QE_OK);
}

TEST_F(AnimModuleTest, TheComponentFactoriesJoinTheBuildersListOnceWithTheModuleAsContext)
{
    // Declared before the builder that allocates from it, so it is destroyed later.
    qetest::QeTestHeap definitionsPool("IXO_GAME_OBJECT_DEFS", 1u << 20);
    QeGameObjectBuilderModule builder;
    builder.setPool(&definitionsPool);
    ASSERT_EQ(builder.initialise(), QE_OK);
    QeComponentFactoryList& list = builder.getDefinitions()->factories;
    // The two component factories are shared records that outlive each module, so the second round
    // meets records that have been linked before.
    for (int round = 0; round < 2; ++round) { // a second module must not link the records twice
        QeAnimModule module;
        prepare(module);
        module.setBuilder(&builder);
        ASSERT_EQ(module.initialise(), QE_OK);
        EXPECT_EQ(list.find("Anim"), &qeAnimComponentFactory());
        EXPECT_EQ(list.find("MultiAnim"), &qeMultiAnimComponentFactory());
        uint32_t length = 0;
        // Stops at 10 because linking a record twice could make the list circular, and the test
        // should then fail on the length instead of running forever.
        for (QeComponentFactory* f = list.getHead(); f != nullptr && length < 10; f = f->next)
            ++length;
        EXPECT_EQ(length, 2u) << round;
        // Checked in both rounds, so in the second the records must point at the new module and
        // its player list, not at those of the first.
        EXPECT_EQ(qeAnimComponentFactory().players, module.getPlayerList());
        EXPECT_EQ(qeMultiAnimComponentFactory().module, &module);
        EXPECT_EQ(qeAnimComponentFactory().pool, &heap);
        EXPECT_EQ(module.shutdown(), QE_OK);
        EXPECT_EQ(qeAnimComponentFactory().module, nullptr); // nothing made later joins a dead list
    }
    // The builder shuts down last, after both modules that joined its list have gone.
    EXPECT_EQ(builder.shutdown(), QE_OK);
}
