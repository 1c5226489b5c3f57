// The particle panel: 15-sample histories averaged over all 15 slots, and the effect markers that
// stop at 100 effects with the warning line.
#include "renderer/scene/overlays/QeRnParticleStatsOverlay.h"

#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "support/QeDebugDrawRecords.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace {

// Feeds the particle panel from a real particle manager and checks its histories and its effect
// markers. The fixture loads a pack with a single effect, \"one\", and hands the manager to the
// overlay. History tests set the manager's live counts by hand and call sample() after each
// change. Marker tests start effects, then have the overlay draw into a debug-draw context and
// count the marker records read back from that frame. The context is made at the first draw and
// kept until the fixture ends.
QeRnParticleSettings roomyEmitters()
{
    QeRnParticleSettings s;
    // Room for the 101 effects of the marker test, each with one simple emitter.
    s.maxEmitters = 128;
    return s;
}
const QeRnParticleSettings kRoomy = roomyEmitters();

class ParticleStatsOverlayTest : public qetest::RnParticleTest {
protected:
    // The base takes the settings by address, so they live at namespace scope and outlast the
    // fixture.
    ParticleStatsOverlayTest() : RnParticleTest(&kRoomy)
    {
        qetest::PackSpec spec;
        spec.materials = {100};
        spec.simple = {qetest::simpleRecord(0)};
        qetest::EffectSpec one;
        one.name = "one";
        one.simple = {0};
        spec.effects = {one};
        EXPECT_EQ(loadPack(spec), QE_OK);
        overlay.setManager(pfx.get());
    }
    ~ParticleStatsOverlayTest() override
    {
        // The context goes before the debug draw that made it is shut down. It is null in tests
        // that draw nothing.
        if (context != nullptr)
            debugDraw.destroyThreadContext(context);
        debugDraw.shutdown();
    }
    // Starts `count` more effects on top of those already running.
    void startEffects(uint32_t count)
    {
        QeRnParticleEffectPrototype* prototype = pfx->getResources().findPrototypeByName(kPack, "one");
        ASSERT_NE(prototype, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            QeRnParticleEffectInstance* effect = pfx->createEffectInstance(prototype);
            ASSERT_NE(effect, nullptr) << i;
            effect->start(false);
        }
    }
    uint32_t markersDrawn(uint32_t* drawnCount)
    {
        if (context == nullptr) {
            EXPECT_EQ(debugDraw.initialise(&drawPool, nullptr, 0x10000), QE_OK);
            context = debugDraw.createThreadContext(1u << 20, QeFixedString32("render_task"));
            debugDraw.setEnabled(true);
        }
        QeMatrix4 identity;
        qeMatrixIdentity(&identity);
        // The start mark and endFrame enclose one frame, so the records read back are those of
        // this draw.
        context->markFrameStart();
        *drawnCount = overlay.drawEffects(*context, identity);
        context->endFrame();
        uint32_t markers = 0;
        for (const qetest::DebugDrawRecord& r : qetest::readDebugDrawFrame(*context))
            markers += r.code == QE_DEBUG_DRAW_MARKER ? 1u : 0u;
        return markers;
    }

    QeRnParticleStatsOverlay overlay;
    qetest::QeTestPool drawPool;
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
};

} // namespace

// Older samples count as 0: one sample of 150 averages 10 at once, not 150.
TEST_F(ParticleStatsOverlayTest, AveragesDivideByFifteenFromTheFirstSample)
{
    using H = QeRnParticleStatsOverlay;
    // 150 / 15 slots = 10, while the largest and the latest show the sample itself.
    pfx->liveParticles[QE_RN_PFX_SIMPLE] = 150;
    overlay.sample();
    EXPECT_EQ(overlay.average(H::SIM_PARTICLES), 10u);
    EXPECT_EQ(overlay.largest(H::SIM_PARTICLES), 150u);
    EXPECT_EQ(overlay.latest(H::SIM_PARTICLES), 150u);
    pfx->liveParticles[QE_RN_PFX_SIMPLE] = 0;
    overlay.sample();
    // The history now holds 150 and 0, so the sum and the average stay the same and just the
    // latest value drops.
    EXPECT_EQ(overlay.average(H::SIM_PARTICLES), 10u);
    EXPECT_EQ(overlay.latest(H::SIM_PARTICLES), 0u);
    char text[2048];
    overlay.formatCounts(text, sizeof(text));
    EXPECT_NE(std::string(text).find("Sim Particles (avg/max/curr):       10/ 150/   0\n"), std::string::npos) << text;
    // Fifteen samples of 30 push the 150 out of the history.
    pfx->liveParticles[QE_RN_PFX_SIMPLE] = 30;
    for (uint32_t i = 0; i < 15; ++i)
        overlay.sample();
    // 15 x 30 / 15 = 30; had the 150 stayed in a slot, the largest would still show it.
    EXPECT_EQ(overlay.average(H::SIM_PARTICLES), 30u);
    EXPECT_EQ(overlay.largest(H::SIM_PARTICLES), 30u);
}

TEST_F(ParticleStatsOverlayTest, AtMostAHundredEffectsGetMarkersAndThePanelWarns)
{
    struct Case {
        uint32_t effects;
        uint32_t drawn;
        bool warning;
    } cases[] = {{40, 40, false}, {101, 100, true}};
    // Effects stay alive between the cases, so the second case starts 61 more to reach 101.
    uint32_t started = 0;
    for (const Case& c : cases) {
        // An ASSERT inside startEffects leaves that function alone; this wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(startEffects(c.effects - started));
        started = c.effects;
        uint32_t drawn = 0;
        // Checks the records really written; the next line checks the count the overlay reports,
        // and the two must agree.
        EXPECT_EQ(markersDrawn(&drawn), c.drawn) << c.effects;
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(overlay.hitRenderLimit(), c.warning) << c.effects;
    }
}

TEST(QeRnParticleStatsOverlay, WithoutAManagerNothingIsSampled)
{
    QeRnParticleStatsOverlay overlay;
    overlay.sample();
    EXPECT_EQ(overlay.latest(QeRnParticleStatsOverlay::CREATED), 0u);
    EXPECT_FALSE(overlay.hitRenderLimit());
}
