// Effect instances: prototype sharing, emitter timing, looping and one-shot effects, and
// parameter overrides.
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"

#include "base/core/QeErrno.h"
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace qetest {

namespace {

// "early": simple, no delay, 0.5 s. "late": simple, delay 0.25 s. "big": advanced, size Y a
// curve of value 3, size X the constant 2.
PackSpec timingPack(uint32_t loop)
{
    // "burst" plays both simple emitters and advanced record 0, three emitters in all, while
    // "plain" plays advanced record 1 alone. The two effects therefore share material 100 but no
    // emitter record, which is what lets the reference counts below tell them apart.
    PackSpec s;
    s.materials = {100};
    s.simple = {simpleRecord(0, {0.0f, 0.5f, 10.0f}), simpleRecord(0, {0.25f, 0.5f, 10.0f})};
    s.advanced = {advancedRecord(0, 1, 0, {0.0f, 0.5f, 10.0f}), advancedRecord(0, 0, 0)};
    s.curves = {curveRecord(3.0f)};
    s.effects = {{"burst", {0, 1}, {0}, {}, 1, loop}, {"plain", {}, {1}, {}, 0, 0}};
    return s;
}

} // namespace

class RnParticleInstanceTest : public RnParticleTest {
protected:
    QeRnParticleEffectInstance* make(const char* name)
    {
        // The lookup gives null for a name it can't resolve, and that null is passed on, so a test
        // has to check the result before using it.
        QeRnParticleEffectPrototype* p = pfx->getResources().findPrototypeByName(kPack, name);
        return p != nullptr ? pfx->createEffectInstance(p) : nullptr;
    }
};

TEST_F(RnParticleInstanceTest, InstancesShareOnePrototypeFreedWithTheLastAndThePackRecordWithIt)
{
    ASSERT_EQ(loadPack(timingPack(0)), QE_OK);
    QeRnParticleResources& cache = pfx->getResources();
    QeRnParticleEffectInstance* a = make("burst");
    QeRnParticleEffectInstance* b = make("burst");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    // Both lookups ended at the same prototype, and the count equals the number of instances:
    // finding a prototype leaves no reference of its own behind.
    EXPECT_EQ(a->prototype->refCount, 2u);
    EXPECT_EQ(cache.getPrototypeCount(), 1u);
    EXPECT_EQ(pack()->refCount, 1u) << "the pack record holds the pack";
    // Two instances of three emitters each, two simple and one advanced. Emitters belong to the
    // instance, even though the prototype is shared.
    EXPECT_EQ(pfx->getEmittersInUse(), 6u);

    QeRnParticleEffectInstance* c = make("plain");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cache.getPrototypeCount(), 2u);
    EXPECT_EQ(cache.getPackRecordCount(), 1u) << "one record per pack";

    // Rebuilding b from "plain" drops its reference on "burst"; a still holds it.
    ASSERT_EQ(b->build(c->prototype), QE_OK);
    EXPECT_EQ(cache.getPrototypeCount(), 2u);
    // After the rebuild a is the sole holder of "burst", while b and c both hold "plain".
    // Destroying a therefore takes the count from two prototypes to one.
    EXPECT_EQ(pfx->destroyEffect(a), QE_OK);
    EXPECT_EQ(cache.getPrototypeCount(), 1u) << "the last instance of burst went";
    EXPECT_EQ(material(100)->refCount, 2u) << "pack and the plain description";
    EXPECT_EQ(pfx->destroyEffect(b), QE_OK);
    EXPECT_EQ(pfx->destroyEffect(c), QE_OK);
    EXPECT_EQ(cache.getPrototypeCount(), 0u);
    EXPECT_EQ(cache.getPackRecordCount(), 0u) << "the record goes with its last prototype";
    EXPECT_EQ(pack()->refCount, 0u);
    // The pack's own reference to its material remains after its effects are gone, so the count
    // ends at 1 and not at 0.
    EXPECT_EQ(material(100)->refCount, 1u);
}

TEST_F(RnParticleInstanceTest, EmittersStartAtTheirDelayAndPrimingFillsTheAccumulator)
{
    ASSERT_EQ(loadPack(timingPack(0)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    QeRnParticleEmitter& early = e->simpleEmitters[0];
    QeRnParticleEmitter& late = e->simpleEmitters[1];
    // 0.25 is a marker that differs from the primed value, so the next check can tell an untouched
    // accumulator from a primed one.
    early.accumulator = late.accumulator = 0.25f;
    e->start(false);
    EXPECT_FLOAT_EQ(early.accumulator, 0.25f) << "start without prime keeps the accumulator";
    e->start(true);
    EXPECT_EQ(early.active, 1) << "no delay: active at once";
    EXPECT_EQ(late.active, 0);
    EXPECT_FLOAT_EQ(early.accumulator, QE_RN_PRIMED_ACCUMULATOR);
    // Priming also reaches the emitter that is still waiting for its delay. The literal pins the
    // value itself, where the line above compares with the constant.
    EXPECT_FLOAT_EQ(late.accumulator, 0.9999f);

    const struct {
        float effectTime;
        uint8_t lateActive;
    } steps[] = {{0.125f, 0}, {0.25f, 1}, {0.375f, 1}};
    for (const auto& step : steps) {
        pfx->update(0.125f);
        EXPECT_FLOAT_EQ(e->effectTime, step.effectTime);
        EXPECT_EQ(late.active, step.lateActive) << "at effect time " << step.effectTime;
    }
    // Updates 2 and 3 both count in full: 2 x 0.125 = 0.25.
    EXPECT_FLOAT_EQ(late.time, 0.25f) << "counted from the update that started it";
}

// An effect placed far from the origin and started: its first update has no earlier position
// to measure from, so its emitters have not moved; the next update measures the real move.
TEST_F(RnParticleInstanceTest, AnEmittersFirstUpdateCountsNoMoveFromTheOrigin)
{
    ASSERT_EQ(loadPack(timingPack(0)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    QeMatrix4 placed = {};
    // An identity matrix with the translation in row 3. It is set before the start, so the first
    // update already sees the distant position.
    placed.row[0].x = placed.row[1].y = placed.row[2].z = placed.row[3].w = 1.0f;
    placed.row[3].x = 300.0f;
    placed.row[3].z = -120.0f;
    e->setTransform(placed);
    e->start(true);
    pfx->update(0.125f);
    const QeRnParticleEmitter& early = e->simpleEmitters[0];
    // If the earlier position were taken as the origin, this would read 300 in x and -120 in z.
    EXPECT_FLOAT_EQ(early.displacement.x, 0.0f) << "no move on the first update";
    EXPECT_FLOAT_EQ(early.displacement.z, 0.0f);
    placed.row[3].x = 301.5f;
    e->setTransform(placed);
    pfx->update(0.125f);
    // 301.5 - 300 = 1.5, exact in a float. From the second update on there is a real earlier
    // position to subtract.
    EXPECT_FLOAT_EQ(early.displacement.x, 1.5f);
    EXPECT_FLOAT_EQ(early.displacement.z, 0.0f);
}

// Updates of 0.125 s: "early" and the advanced emitter end in update 5, "late" (started in
// update 2) reaches its duration in update 5 too, so update 6 finds every emitter finished.
TEST_F(RnParticleInstanceTest, ALoopingEffectRestartsInTheUpdateItsEmittersFinish)
{
    ASSERT_EQ(loadPack(timingPack(1)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    e->start(true);
    for (int update = 1; update <= 5; ++update)
        pfx->update(0.125f);
    EXPECT_FLOAT_EQ(e->effectTime, 0.625f);
    // Set just before the update that restarts the effect. 0.5 + 10 x 0.125 = 1.75, and taking out
    // the one whole particle leaves 0.75. A restart that primed would begin at 0.9999, reach
    // 2.2499 and leave 0.2499 instead.
    e->simpleEmitters[0].accumulator = 0.5f;
    pfx->update(0.125f);
    EXPECT_EQ(e->started, 1);
    EXPECT_FLOAT_EQ(e->effectTime, 0.0f) << "restarted in this update";
    EXPECT_EQ(e->simpleEmitters[0].active, 1);
    // The effect time is back at 0 while the emitter has already run 0.125 s: the restart comes
    // before the emitters advance within the same update, so a loop loses no time.
    EXPECT_FLOAT_EQ(e->simpleEmitters[0].time, 0.125f);
    // Kept over the restart; the New stage then adds this update's 10 x 0.125 particles.
    EXPECT_FLOAT_EQ(e->simpleEmitters[0].accumulator, 0.75f) << "a loop keeps its accumulators";
}

TEST_F(RnParticleInstanceTest, AOneShotEffectStopsAndKeepsItsLiveParticles)
{
    ASSERT_EQ(loadPack(timingPack(0)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    e->start(true);
    QeRnParticleEmitter& early = e->simpleEmitters[0];
    // With a rate of 0 the primed accumulator stays at 0.9999, short of a whole particle. The
    // particle added by hand below is then the only one this emitter can have.
    ASSERT_EQ(e->setParameter(0, QE_RN_PFX_EMISSION_RATE, QE_RN_PFX_SET, 0.0f), QE_OK); // no spawning
    ASSERT_TRUE(early.blocks.addParticle());
    memset(early.blocks.blocks[0], 0, 32); // young, at the origin
    // The blocks and the emitter keep separate counts, so adding to the blocks directly means
    // raising this one by hand.
    early.liveCount = 1;
    int stoppedIn = 0;
    // The loop ends at the first update that leaves the effect stopped. The bound of 10 makes an
    // effect that never stops fail with 0 rather than hang.
    for (int update = 1; update <= 10 && stoppedIn == 0; ++update) {
        pfx->update(0.125f);
        stoppedIn = e->started == 0 ? update : 0;
    }
    // The same update in which the looping effect restarts: one decision point, with two outcomes.
    EXPECT_EQ(stoppedIn, 6);
    EXPECT_EQ(early.active, 0);
    EXPECT_EQ(e->advancedEmitters[0].active, 0);
    EXPECT_EQ(early.liveCount, 1u) << "stopping spawns no more but kills nothing";
    EXPECT_EQ(early.blocks.getParticleCount(), 1u);
    const float effectTime = e->effectTime;
    pfx->update(0.125f);
    EXPECT_EQ(e->effectTime, effectTime) << "a stopped effect is not advanced";
}

TEST_F(RnParticleInstanceTest, OverridesKeepOneEntryPerKindAndStartFromThePrototypeEachUpdate)
{
    ASSERT_EQ(loadPack(timingPack(1)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    e->start(true);
    QeRnParticleEmitter& simple = e->simpleEmitters[0];
    EXPECT_EQ(e->setParameter(0, QE_RN_PFX_SPEED, QE_RN_PFX_ADD, 100.0f), QE_OK);
    // Replaces the ADD entry for the same kind rather than following it. If both were kept, the
    // speed would be (4 + 100) x 2 = 208.
    EXPECT_EQ(e->setParameter(0, QE_RN_PFX_SPEED, QE_RN_PFX_MULTIPLY, 2.0f), QE_OK);
    EXPECT_EQ(e->setParameter(0, QE_RN_PFX_SIZE, QE_RN_PFX_SET, 9.0f), QE_OK);
    EXPECT_EQ(e->setParameter(7, QE_RN_PFX_SIZE, QE_RN_PFX_SET, 9.0f), QE_OK) << "past the emitters: ignored";
    ASSERT_EQ(simple.overrides.size(), 2u);
    EXPECT_EQ(simple.overrides[0].operation, uint32_t(QE_RN_PFX_MULTIPLY)) << "the last value and operation";
    // Several updates are needed to expose compounding: working from the last result would give 8,
    // 16 and 32.
    for (int update = 0; update < 3; ++update) {
        pfx->update(0.0625f);
        EXPECT_FLOAT_EQ(simple.currentSimple()->speed, 8.0f) << "4 x 2, not compounded, update " << update;
        EXPECT_FLOAT_EQ(simple.currentSimple()->size, 9.0f);
    }
    EXPECT_FLOAT_EQ(simple.simple->speed, 4.0f) << "the prototype stays";
    // One of the two simple emitters carries overrides. The figure is still 1 after three updates,
    // so it is counted per update and not summed.
    EXPECT_EQ(pfx->getStatistics().simpleOverridden, 1u);
}

TEST_F(RnParticleInstanceTest, SizeOnAnAdvancedEmitterChangesBothSizeProperties)
{
    ASSERT_EQ(loadPack(timingPack(1)), QE_OK);
    QeRnParticleEffectInstance* e = make("burst");
    ASSERT_NE(e, nullptr);
    e->start(true);
    // Parameter indices run through the simple emitters first and then the advanced ones. With two
    // simple emitters, index 2 is the first advanced one.
    ASSERT_EQ(e->setParameter(2, QE_RN_PFX_SIZE, QE_RN_PFX_MULTIPLY, 2.0f), QE_OK);
    ASSERT_EQ(e->setParameter(2, QE_RN_PFX_ANGLES, QE_RN_PFX_SET, 0.5f), QE_OK);
    ASSERT_EQ(e->setParameter(2, 99, QE_RN_PFX_SET, 0.5f), QE_OK) << "kept, but changes nothing";
    ASSERT_EQ(e->setParameter(2, QE_RN_PFX_SPEED, 7, 0.5f), QE_OK) << "operation 7 changes nothing";
    pfx->update(0.0625f);
    // The overridden description is worked out during an update, so it is read after one. The
    // advanced member still points to the prototype's values.
    const QeRnAdvancedEmitterDesc* d = e->advancedEmitters[0].currentAdvanced();
    EXPECT_FLOAT_EQ(d->sizeX.evaluate(d->firstCurve, d->curveCount, 0.5f, 0.5f), 4.0f) << "the constant 2, doubled";
    EXPECT_FLOAT_EQ(d->sizeY.evaluate(d->firstCurve, d->curveCount, 0.5f, 0.5f), 6.0f) << "the curve 3, doubled";
    EXPECT_FLOAT_EQ(d->angle1Max, 0.5f);
    EXPECT_FLOAT_EQ(d->angle2Max, 0.5f);
    EXPECT_FLOAT_EQ(d->speed, 5.0f);
    const QeRnAdvancedEmitterDesc* proto = e->advancedEmitters[0].advanced;
    // Other instances read the same prototype, so doubling a curve has to work on data of the
    // instance's own.
    EXPECT_FLOAT_EQ(proto->sizeY.evaluate(proto->firstCurve, proto->curveCount, 0.5f, 0.5f), 3.0f)
        << "the prototype's curve is not edited";
}

} // namespace qetest
