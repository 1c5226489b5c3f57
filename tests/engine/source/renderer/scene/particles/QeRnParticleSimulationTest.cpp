// The simulation stages: batching, the settings refused at start-up, spawning with its budgets,
// ageing and killing, block bookkeeping, scene set-ups, paused emitters, the job builders'
// warnings, and the same run on the "particles" chain with worker threads.
#include "renderer/scene/particles/QeRnParticleJobs.h"

#include "base/core/QeErrno.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace qevo;

namespace qetest {

namespace {

// The settings of a simple emitter that the simulation tests vary. The long default duration keeps
// an emitter spawning for the whole of a test, so only stop, pause or a budget ends it.
struct SimpleSpec {
    float rate = 10.0f;
    float lifetime = 2.0f;
    float variance = 0.0f;
    float gravity = 0.0f;
    float duration = 100.0f;
};

// Starts from the common record and overwrites the lifetime, variance and gravity in place. The
// timing is given as delay, duration, rate, so the emitter starts without delay.
std::vector<uint8_t> simpleSim(const SimpleSpec& s)
{
    std::vector<uint8_t> r = simpleRecord(0, {0.0f, s.duration, s.rate});
    putF(r, 56, s.lifetime);
    putF(r, 60, s.variance);
    putF(r, 132, s.gravity);
    return r;
}

// Uses no curves, so both sizes are constants and the pack needs no curve table.
std::vector<uint8_t> advancedSim(float rate)
{
    std::vector<uint8_t> r = advancedRecord(0, 0, 0, {0.0f, 100.0f, rate});
    putF(r, 388, 10000.0f); // fade end: drawn up to 100 m
    return r;
}

// "one": one simple emitter; "two": two simple emitters; "mixed": a simple and an advanced one.
PackSpec simPack(const SimpleSpec& a, const SimpleSpec& b = {})
{
    // Leaving out b gives the second emitter of "two" the default settings. Every record uses
    // material index 0, the one reference in the pack.
    PackSpec s;
    s.materials = {100};
    s.simple = {simpleSim(a), simpleSim(b)};
    s.advanced = {advancedSim(30.0f)};
    s.effects = {{"one", {0}, {}, {}, 0, 0}, {"two", {0, 1}, {}, {}, 0, 0}, {"mixed", {0}, {0}, {}, 0, 0}};
    return s;
}

// Guards the appends in collectWarnings. The tests clear and read the list without it, which works
// because they do so on managers without worker threads.
std::mutex g_warnLock;
std::vector<std::string> g_warnings;
// The hook is a plain function without a context argument, so what it collects has to live in
// globals. A test must clear the list before the part it wants to check.
void collectWarnings(const char* channel, const char* message)
{
    if (strcmp(channel, "WARN") != 0 && strcmp(channel, "TRACE") != 0)
        return;
    std::lock_guard<std::mutex> hold(g_warnLock);
    g_warnings.push_back(message);
}

// Blocks hold 16 particles each, so particle 16 is slot 0 of block 1. There is no bounds check: i
// must be below liveCount. The reference points into the block itself, and the tests cast away
// const to force an age, a velocity or a random value.
const QeRnSimpleParticle& simpleAt(const QeRnParticleEmitter& e, uint32_t i)
{
    return reinterpret_cast<const QeRnSimpleParticle*>(e.blocks.blocks[i / 16])[i % 16];
}

} // namespace

class RnParticleSimTest : public RnParticleTest {
protected:
    // The base constructor has already built the particle manager when this body runs. The two
    // extra passes are those the "fe" scene set-up draws in, and the fixed seeds make each run
    // repeat the same random values.
    explicit RnParticleSimTest(const QeRnParticleSettings* settings = nullptr) : RnParticleTest(settings)
    {
        passes.findOrAddPass("FEmain");
        passes.findOrAddPass("ui_3d");
        pfx->setStageSeeds(11, 12);
    }
    // A failed ASSERT leaves the test body early and skips its own reset of the hook, so it is
    // cleared here too.
    ~RnParticleSimTest() override { qeSetTraceHook(nullptr); }
    // Returns null when the effect is unknown or cannot be created. With prime, the emitters start
    // with 0.9999 of a particle saved up, so the first update almost surely spawns. Tests that
    // count exactly pass false and set the accumulator to 0.
    QeRnParticleEffectInstance* play(const char* name, bool prime = true)
    {
        QeRnParticleEffectPrototype* p = pfx->getResources().findPrototypeByName(kPack, name);
        QeRnParticleEffectInstance* e = p != nullptr ? pfx->createEffectInstance(p) : nullptr;
        if (e != nullptr)
            e->start(prime);
        return e;
    }
};

TEST(RnParticleBatching, BatchesCloseAtTheirParticleOrEmitterLimitAndDropEmptyOnes)
{
    struct Case {
        std::vector<uint32_t> particles;
        // A batch closes as soon as it has maxEmitters emitters or at least minParticles
        // particles. In the first case 10 + 70 = 80 reaches 64, so the third emitter begins a new
        // batch. In the last, 64 alone is enough.
        uint32_t maxEmitters, minParticles;
        std::vector<std::vector<uint32_t>> batches; // {first, emitters, particles, largest}
    } cases[] = {
        {{10, 70, 5}, 32, 64, {{0, 2, 80, 70}, {2, 1, 5, 5}}},
        {{1, 1, 1, 1, 1}, 2, 64, {{0, 2, 2, 1}, {2, 2, 2, 1}, {4, 1, 1, 1}}},
        {{0, 0, 3, 0}, 2, 64, {{2, 2, 3, 3}}}, // the first batch of two had nothing
        {{0, 0}, 32, 64, {}},
        {{64, 64}, 32, 64, {{0, 1, 64, 64}, {1, 1, 64, 64}}},
    };
    for (const Case& c : cases) {
        QeRnParticleBatch out[QE_RN_PFX_MAX_BATCHES];
        const uint32_t n = qeRnBatchParticleEmitters(c.particles.data(), uint32_t(c.particles.size()), c.maxEmitters,
                                                     c.minParticles, out);
        // Must stop the test on a mismatch, since the loop below indexes the expected batches by
        // n.
        ASSERT_EQ(n, c.batches.size());
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].first, c.batches[i][0]) << "batch " << i;
            EXPECT_EQ(out[i].emitterCount, c.batches[i][1]) << "batch " << i;
            EXPECT_EQ(out[i].particleCount, c.batches[i][2]) << "batch " << i;
            EXPECT_EQ(out[i].largest, c.batches[i][3]) << "batch " << i;
        }
    }
    // With one emitter to a batch, 200 emitters would need 200 batches, more than the output array
    // holds. The function stops at the array's size.
    std::vector<uint32_t> many(200, 1);
    QeRnParticleBatch out[QE_RN_PFX_MAX_BATCHES];
    EXPECT_EQ(qeRnBatchParticleEmitters(many.data(), 200, 1, 64, out), QE_RN_PFX_MAX_BATCHES) << "at most 128 a stage";
}

TEST(RnParticleSettings, SettingsThatWouldOverflowOrNeverGrowAreRefused)
{
    EXPECT_EQ(QE_RN_PFX_MAX_SIM_EMITTERS, 56u);
    EXPECT_EQ(QE_RN_PFX_MAX_VIS_EMITTERS, 44u);
    struct Case {
        const char* key;
        // Lambdas without captures convert to this function pointer, so each case can name the
        // field it changes.
        void (*set)(QeRnParticleSettings&, uint32_t);
        // The last value accepted. For updateJobCount, where limitIsMinimum is set, it is the
        // lowest one: 10 passes and 9 is refused.
        uint32_t highestGood;
        bool limitIsMinimum;
    } cases[] = {
        {"Renderer.PFX.maxEmitters", [](QeRnParticleSettings& s, uint32_t v) { s.maxEmitters = v; }, 128, false},
        {"Renderer.PFX.Job.simpleSimMaxEmitters",
         [](QeRnParticleSettings& s, uint32_t v) { s.stages[QE_RN_PFX_SIMPLE][QE_RN_PFX_STAGE_SIM].maxEmitters = v; }, 56, false},
        {"Renderer.PFX.Job.advancedSimMaxEmitters",
         [](QeRnParticleSettings& s, uint32_t v) { s.stages[QE_RN_PFX_ADVANCED][QE_RN_PFX_STAGE_SIM].maxEmitters = v; }, 56, false},
        {"Renderer.PFX.Job.simpleVisMaxEmitters",
         [](QeRnParticleSettings& s, uint32_t v) { s.stages[QE_RN_PFX_SIMPLE][QE_RN_PFX_STAGE_VIS].maxEmitters = v; }, 44, false},
        {"Renderer.PFX.Job.advancedVisMaxEmitters",
         [](QeRnParticleSettings& s, uint32_t v) { s.stages[QE_RN_PFX_ADVANCED][QE_RN_PFX_STAGE_VIS].maxEmitters = v; }, 44, false},
        {"Renderer.PFX.updateJobCount", [](QeRnParticleSettings& s, uint32_t v) { s.updateJobCount = v; }, 10, true},
    };
    qeSetTraceHook(collectWarnings);
    for (const Case& c : cases) {
        // Both begin with the defaults and differ from them in one field, so the refusal can only
        // come from that field.
        QeRnParticleSettings good, bad;
        c.set(good, c.highestGood);
        c.set(bad, c.limitIsMinimum ? c.highestGood - 1 : c.highestGood + 1);
        // Cleared before both checks. A count of exactly one then shows that the good settings
        // gave no warning and the bad ones gave one.
        g_warnings.clear();
        EXPECT_EQ(qeRnCheckParticleSettings(good), QE_OK) << c.key;
        EXPECT_EQ(qeRnCheckParticleSettings(bad), QE_EINVAL) << c.key;
        ASSERT_EQ(g_warnings.size(), 1u) << c.key;
        EXPECT_NE(g_warnings[0].find(c.key), std::string::npos) << g_warnings[0];
    }
    qeSetTraceHook(nullptr);
}

TEST_F(RnParticleSimTest, ATimeStepOfZeroSkipsTheWholeUpdate)
{
    ASSERT_EQ(loadPack(simPack({})), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    ASSERT_NE(e, nullptr);
    QeRnParticleEmitter& emitter = e->simpleEmitters[0];
    // The emitter already holds 0.9999, yet a zero step must not reach the spawn stage.
    pfx->update(0.0f);
    EXPECT_EQ(emitter.liveCount, 0u) << "no spawn";
    pfx->update(0.5f);
    // 0.9999 + 10 x 0.5 = 5.9999, of which the whole part is spawned.
    ASSERT_EQ(emitter.liveCount, 5u) << "10 a second over 0.5 s with the primed 0.9999";
    const QeRnSimpleParticle before = simpleAt(emitter, 0);
    // A dead particle is planted so that a kill stage run by mistake would show in the count.
    const_cast<QeRnSimpleParticle&>(simpleAt(emitter, 1)).age = QE_RN_SIMPLE_AGE_DEAD;
    pfx->update(0.0f);
    EXPECT_EQ(emitter.liveCount, 5u) << "no kill";
    EXPECT_EQ(memcmp(&before, &simpleAt(emitter, 0), sizeof(before)), 0) << "no ageing or movement";
    EXPECT_EQ(pfx->liveTotal, 5u);
}

TEST_F(RnParticleSimTest, APrimedStartSpawnsOneParticleOfAnEmitterSlowerThanOnePerUpdate)
{
    SimpleSpec slow;
    slow.rate = 1.0f;
    ASSERT_EQ(loadPack(simPack(slow)), QE_OK);
    QeRnParticleEffectInstance* primed = play("one", true);
    QeRnParticleEffectInstance* plain = play("one", false);
    ASSERT_NE(plain, nullptr);
    // Set by hand, so the unprimed emitter starts from a known 0 and reaches only 1/60 in this
    // update.
    plain->simpleEmitters[0].accumulator = 0.0f;
    pfx->update(1.0f / 60.0f);
    EXPECT_EQ(primed->simpleEmitters[0].liveCount, 1u);
    EXPECT_EQ(plain->simpleEmitters[0].liveCount, 0u);
    // 0.9999 + 1/60 is about 1.0166. One particle is spawned and the fraction is carried over to
    // the next update.
    EXPECT_NEAR(primed->simpleEmitters[0].accumulator, 0.9999f + 1.0f / 60.0f - 1.0f, 1e-5f);
}

TEST_F(RnParticleSimTest, SeventeenParticlesUseTwoBlocksAndAKillFreesTheSecond)
{
    SimpleSpec burst;
    burst.rate = 17.0f;
    // Far longer than the test, so the only particle to die is the one marked below.
    burst.lifetime = 100.0f;
    ASSERT_EQ(loadPack(simPack(burst)), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    QeRnParticleEmitter& emitter = e->simpleEmitters[0];
    pfx->update(1.0f);
    ASSERT_EQ(emitter.liveCount, 17u);
    EXPECT_EQ(emitter.blocks.blockCount, 2u);
    // Particles 0 to 15 fill the first block and particle 16 is alone in the second.
    EXPECT_EQ(emitter.blocks.lastCount, 1u);
    EXPECT_EQ(pfx->getBlockPool().getBlocksInUse(), 2u);
    e->stop(); // no more spawning; the particles live on
    // Read before the update, while the last particle is still in slot 16.
    const float lastX = simpleAt(emitter, 16).position[0];
    // Slot 3 is not the last one, so the kill has to move a particle into the gap to keep the
    // array dense. Taking the only particle out of block 1 is what frees that block.
    const_cast<QeRnSimpleParticle&>(simpleAt(emitter, 3)).age = QE_RN_SIMPLE_AGE_DEAD;
    pfx->update(1.0f / 60.0f);
    EXPECT_EQ(emitter.liveCount, 16u);
    EXPECT_EQ(emitter.blocks.blockCount, 1u);
    EXPECT_EQ(emitter.blocks.lastCount, 16u);
    EXPECT_EQ(pfx->getBlockPool().getBlocksInUse(), 1u);
    EXPECT_EQ(pfx->getStatistics().killed, 1u);
    EXPECT_FLOAT_EQ(simpleAt(emitter, 3).position[0], lastX) << "the last particle took the dead one's slot";
}

TEST_F(RnParticleSimTest, ALifetimeVarianceAsLongAsTheLifetimeCanEndAParticleAtTheNextKill)
{
    SimpleSpec s;
    s.rate = 1.0f; // the primed accumulator spawns one, then none for a second
    s.lifetime = 2.0f;
    s.variance = 2.0f;
    ASSERT_EQ(loadPack(simPack(s)), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    QeRnParticleEmitter& emitter = e->simpleEmitters[0];
    pfx->update(1.0f / 60.0f);
    // The spawn leaves about 0.017 in the accumulator. Two more steps of 1/60 bring it to 0.05, so
    // no new particle can hide the death.
    ASSERT_EQ(emitter.liveCount, 1u);
    const_cast<QeRnSimpleParticle&>(simpleAt(emitter, 0)).random = 0; // lifetime 2 - 2 = 0
    // A lifetime of 0 gives no usable age step by division, so the step is limited to a full life.
    // The particle is marked dead in this update but still counted, and the next update's kill
    // removes it.
    pfx->update(1.0f / 60.0f);
    EXPECT_EQ(emitter.liveCount, 1u);
    EXPECT_EQ(simpleAt(emitter, 0).age, QE_RN_SIMPLE_AGE_DEAD) << "the step is capped at the whole life";
    pfx->update(1.0f / 60.0f);
    EXPECT_EQ(emitter.liveCount, 0u);
    EXPECT_EQ(emitter.blocks.blockCount, 0u);
}

TEST_F(RnParticleSimTest, SimpleParticlesFallUnderGravityAndAge)
{
    SimpleSpec s;
    s.rate = 1.0f;
    s.gravity = -10.0f;
    ASSERT_EQ(loadPack(simPack(s)), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    QeRnParticleEmitter& emitter = e->simpleEmitters[0];
    pfx->update(0.5f);
    ASSERT_EQ(emitter.liveCount, 1u);
    // The reference stays good over the next update because the only particle keeps slot 0 and
    // none is killed.
    QeRnSimpleParticle& p = const_cast<QeRnSimpleParticle&>(simpleAt(emitter, 0));
    p.random = 255; // lifetime exactly 2 s
    // Clears the launch speed, so gravity alone moves the particle.
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0.0f;
    pfx->update(0.5f);
    // v = -10 x 0.5 after the step, x = v x 0.5; age a quarter of the life.
    EXPECT_FLOAT_EQ(p.velocity[1], -5.0f);
    // The velocity is stepped first and the new value moves the particle: -5 x 0.5 = -2.5. Using
    // the old velocity would have left it at 0.
    EXPECT_FLOAT_EQ(p.position[1], -2.5f);
    EXPECT_NEAR(p.age, 65535 / 4, 1);
    // The accumulator goes from 0.4999 to 0.9999, just short of a second particle.
    EXPECT_EQ(emitter.liveCount, 1u);
}

TEST_F(RnParticleSimTest, TheLiveBudgetStopsTheRestOfTheKindAndPoolOrBlockLimitsSpawnFewer)
{
    SimpleSpec fast;
    fast.rate = 5.0f;
    ASSERT_EQ(loadPack(simPack(fast, fast)), QE_OK);
    QeRnParticleEffectInstance* e = play("two", false);
    QeRnParticleEmitter& first = e->simpleEmitters[0];
    QeRnParticleEmitter& second = e->simpleEmitters[1];
    // With an exact 0, each emitter asks for 5 particles in a step of one second.
    first.accumulator = second.accumulator = 0.0f;

    // The total is set by hand to stand just under the budget of 8192, without really filling
    // thousands of slots.
    pfx->liveTotal = 8192 - 3; // room for 3 of the 5
    {
        // The inner scope ties the recorded error to the first update alone.
        QeErrnoScope recorded;
        pfx->update(1.0f);
        EXPECT_EQ(recorded.code, QE_ENOMEM);
    }
    EXPECT_EQ(first.liveCount, 3u);
    EXPECT_EQ(second.liveCount, 0u) << "the rest of the kind spawns nothing";

    pfx->liveTotal = 8192;
    pfx->update(1.0f);
    // The three live for 2 seconds, so they are still there after this second step, and with the
    // budget full none is added.
    EXPECT_EQ(first.liveCount, 3u) << "cut to 0";
    EXPECT_EQ(second.liveCount, 0u);
}

class RnParticleSmallPoolTest : public RnParticleSimTest {
protected:
    // Static, because its result is passed to the base constructor before this object exists. The
    // settings are a local static for the same reason.
    static const QeRnParticleSettings* smallPool()
    {
        static QeRnParticleSettings s;
        s.particleBlockCount = 2;
        return &s;
    }
    RnParticleSmallPoolTest() : RnParticleSimTest(smallPool()) {}
};

TEST_F(RnParticleSmallPoolTest, AnEmptyBlockPoolSpawnsFewer)
{
    SimpleSpec fast;
    // Asks for 40 particles where the two blocks have room for 32.
    fast.rate = 40.0f;
    ASSERT_EQ(loadPack(simPack(fast)), QE_OK);
    QeRnParticleEffectInstance* e = play("one", false);
    e->simpleEmitters[0].accumulator = 0.0f;
    QeErrnoScope recorded;
    pfx->update(1.0f);
    EXPECT_EQ(e->simpleEmitters[0].liveCount, 32u) << "two blocks of 16";
    EXPECT_EQ(recorded.code, QE_ENOMEM);
    // The total counts the particles really spawned, not the 40 asked for.
    EXPECT_EQ(pfx->liveTotal, 32u);
}

TEST_F(RnParticleSimTest, AnEmitterStopsAtSixtyFourBlocks)
{
    SimpleSpec flood;
    // 2000 is over the 64 x 16 = 1024 that one emitter can hold and well under the live budget, so
    // the emitter's own block limit is the one that is hit.
    flood.rate = 2000.0f;
    ASSERT_EQ(loadPack(simPack(flood)), QE_OK);
    QeRnParticleEffectInstance* e = play("one", false);
    e->simpleEmitters[0].accumulator = 0.0f;
    QeErrnoScope recorded;
    pfx->update(1.0f);
    EXPECT_EQ(e->simpleEmitters[0].liveCount, 64u * 16u);
    EXPECT_EQ(e->simpleEmitters[0].blocks.blockCount, 64u);
    EXPECT_EQ(recorded.code, QE_ENOMEM);
}

TEST_F(RnParticleSimTest, SceneSetupsPickTheLayoutAndTheDrawingPasses)
{
    const uint32_t main = qeRnIdBitOrTop(passes.findPass("main"));
    const uint32_t fe = qeRnIdBitOrTop(passes.findPass("FEmain")) | qeRnIdBitOrTop(passes.findPass("ui_3d"));
    struct Case {
        const char* name;
        uint32_t layout, mask;
        // The unknown name comes right after "fe", whose mask differs. Expecting main again shows
        // that a failed call sets the default layout and passes, and does not keep the previous
        // ones.
        QEerrno code;
    } cases[] = {{"split4", 4, main, QE_OK}, {"splith", 2, main, QE_OK}, {"splitv", 2, main, QE_OK},
                 {"msaa", 1, main, QE_OK},   {"fe", 1, fe, QE_OK},       {"garage", 1, main, QE_EDOOFUS}};
    for (const Case& c : cases) {
        EXPECT_EQ(pfx->setSceneSetup(c.name), c.code) << c.name;
        EXPECT_EQ(pfx->getLayoutBit(), c.layout) << c.name;
        EXPECT_EQ(pfx->getMainPassMask(), c.mask) << c.name;
    }
}

TEST_F(RnParticleSimTest, APausedEmitterKeepsItsParticlesInPlace)
{
    ASSERT_EQ(loadPack(simPack({})), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    QeRnParticleEmitter& emitter = e->simpleEmitters[0];
    pfx->update(0.5f);
    ASSERT_EQ(emitter.liveCount, 5u);
    e->pause();
    const_cast<QeRnSimpleParticle&>(simpleAt(emitter, 2)).age = QE_RN_SIMPLE_AGE_DEAD;
    // Copied after the dead mark is set, so the mark is part of the comparison. All five particles
    // lie in the first block.
    std::vector<uint8_t> before(emitter.blocks.blocks[0], emitter.blocks.blocks[0] + 5 * sizeof(QeRnSimpleParticle));
    pfx->update(0.5f);
    EXPECT_EQ(emitter.liveCount, 5u) << "neither killed nor spawned";
    EXPECT_EQ(memcmp(before.data(), emitter.blocks.blocks[0], before.size()), 0) << "nor simulated";
    e->resume();
    pfx->update(0.5f);
    // The mark was kept through the pause and takes effect in the first update after it.
    EXPECT_EQ(pfx->getStatistics().killed, 1u);
}

class RnParticleTinyWorkspaceTest : public RnParticleSimTest {
protected:
    // Static for the same reason as in the small pool fixture: the base constructor needs the
    // settings first.
    static const QeRnParticleSettings* tiny()
    {
        static QeRnParticleSettings s;
        s.updateWorkspaceSize = 16; // one Kill header, then nothing
        return &s;
    }
    RnParticleTinyWorkspaceTest() : RnParticleSimTest(tiny()) {}
};

TEST_F(RnParticleTinyWorkspaceTest, AJobBuilderThatCannotAllocateWarnsOnce)
{
    ASSERT_EQ(loadPack(simPack({})), QE_OK);
    QeRnParticleEffectInstance* e = play("one");
    ASSERT_NE(e, nullptr);
    // Runs before the hook is set, as this update also runs short of workspace and its warnings
    // are not wanted in the list.
    pfx->update(0.5f); // spawns: New needs its header
    ASSERT_EQ(e->simpleEmitters[0].liveCount, 5u) << "the pre-pass counts particles in";
    qeSetTraceHook(collectWarnings);
    g_warnings.clear();
    QeErrnoScope recorded;
    pfx->update(0.5f);
    qeSetTraceHook(nullptr);
    // The order is that of the stages in an update: kill, simulate, then new particles. The effect
    // has no advanced emitter, so each stage warns for the simple kind alone.
    const char* expected[] = {"Couldn't allocate particle Kill job emitter entry buffer!\n",
                              "Couldn't allocate particle Sim job workspaces!\n",
                              "Couldn't allocate particle New job workspace!\n"};
    ASSERT_EQ(g_warnings.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(g_warnings[i], expected[i]);
    EXPECT_EQ(recorded.code, QE_ENOMEM);
}

// The same effects on a manager whose stages run on two workers of "particles" end in the same
// bytes as the run on the render thread.
class RnParticleChainTest : public RnParticleSimTest {
protected:
    // The initialisers depend on each other: the stream reads from mapText's storage, the reader
    // from the stream, and the workers allocate from workerHeap. The members must stay declared in
    // this order, since that is the order C++ builds them in. The map gives the chain two threads.
    RnParticleChainTest()
        : mapText("<workerMap><jobChain name='particles'><thread/><thread/></jobChain></workerMap>"),
          stream(mapText.data(), uint32_t(mapText.size())), reader(&stream, &readerPool, 2048),
          workerHeap("workers", 8u << 20), workers(&workerHeap)
    {
        EXPECT_EQ(reader.open(), QE_OK);
        EXPECT_EQ(workers.load(reader), QE_OK);
    }
    // The threaded manager uses the worker map, so it has to go first.
    ~RnParticleChainTest() override { threaded.reset(); }

    std::string mapText;
    QeMemoryReadStream stream;
    QeTestPool readerPool;
    QeXmlReader reader;
    QeLockedPool<QeTestHeap> workerHeap;
    QeWorkerMap workers;
    std::unique_ptr<QeRnParticleManager> threaded;
};

TEST_F(RnParticleChainTest, StagesOnTheParticlesChainEndAsTheRenderThreadRun)
{
    SimpleSpec s;
    // 300 a second is 5 a frame for each simple emitter, and a life of at most 0.3 s is shorter
    // than the 40 frames, about 0.67 s. Spawning, ageing and killing therefore all take place in
    // the run.
    s.rate = 300.0f;
    s.lifetime = 0.3f;
    s.variance = 0.1f;
    s.gravity = -9.8f;
    ASSERT_EQ(loadPack(simPack(s, s)), QE_OK);
    // Differs from the fixture's manager in having a worker map, which moves the stages onto the
    // chain. It shares the pool, the resource manager and the pass table.
    const QeRnParticleManagerDesc desc = {&pool, &manager, &passes, nullptr, nullptr, nullptr, false, &workers, nullptr};
    threaded.reset(new QeRnParticleManager(desc));
    ASSERT_EQ(threaded->getCreateError(), QE_OK);
    ASSERT_NE(threaded->getJobChain(), nullptr);
    // The seeds must equal those given to pfx in the fixture, or the two runs would draw different
    // random values.
    threaded->setStageSeeds(11, 12);
    std::vector<QeRnParticleEffectInstance*> inline_, chained;
    // Effects are created in pairs and in the same order on both managers, so that emitters and
    // random draws line up. Both use the prototype from pfx, so the descriptions are identical.
    for (const char* name : {"two", "mixed", "one", "mixed"}) {
        inline_.push_back(play(name));
        QeRnParticleEffectInstance* t = threaded->createEffectInstance(pfx->getResources().findPrototypeByName(kPack, name));
        ASSERT_NE(t, nullptr);
        t->start(true);
        chained.push_back(t);
    }
    for (int frame = 0; frame < 40; ++frame) {
        const float dt = 1.0f / 60.0f;
        pfx->update(dt);
        threaded->update(dt);
        // The chained stages may still be running when update returns. Completing them every frame
        // also makes the final comparison read settled particles.
        threaded->completeUpdateJobs();
    }
    EXPECT_EQ(threaded->liveTotal, pfx->liveTotal);
    // Guards against a pass in which both runs are empty.
    EXPECT_GT(pfx->liveTotal, 100u);
    for (size_t i = 0; i < inline_.size(); ++i)
        for (uint32_t kind = 0; kind < 2; ++kind) {
            auto& a = kind == 0 ? inline_[i]->simpleEmitters : inline_[i]->advancedEmitters;
            auto& b = kind == 0 ? chained[i]->simpleEmitters : chained[i]->advancedEmitters;
            for (uint32_t n = 0; n < a.size(); ++n) {
                // Must stop on a mismatch, since the loop below reads b's blocks with a's count.
                ASSERT_EQ(a[n].liveCount, b[n].liveCount);
                // The two kinds differ in particle size, and this is the step between slots in a
                // block. Only live slots are compared, as the rest of a block may hold anything.
                const uint32_t bytes = kind == 0 ? QE_RN_SIMPLE_PARTICLE_BYTES : QE_RN_ADVANCED_PARTICLE_BYTES;
                for (uint32_t p = 0; p < a[n].liveCount; ++p)
                    EXPECT_EQ(memcmp(a[n].blocks.blocks[p / 16] + p % 16 * bytes, b[n].blocks.blocks[p / 16] + p % 16 * bytes,
                                     bytes),
                              0)
                        << "effect " << i << " kind " << kind << " particle " << p;
            }
        }
    // Released here, while the prototypes its effects were made from still exist.
    threaded.reset();
}

} // namespace qetest
