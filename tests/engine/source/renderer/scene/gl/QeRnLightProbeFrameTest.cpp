// The light-probe debug view on the OpenGL device, headless: the spheres of a probe volume of
// 2 x 1 x 3 probes, drawn into the frame's debug drawing and played back in the scene pass, show
// at the probes' projected positions, in front of the scene's quad; without playback they do not.
#include "renderer/scene/resources/QeRnLightProbeDebug.h"

#include "renderer/scene/resources/QeRnGIResource.h"
#include "support/QeDebugDrawSceneFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

constexpr float PROBE_RADIUS = 0.25f; // metres


class LightProbeFrame : public qetest::DebugDrawSceneFrame {
protected:
    void recordDebug() override { drawn = qeRnDrawLightProbes(*context, *gi, PROBE_RADIUS); }

    // One frame: the probes of `probes` are drawn and played back, then the scene is submitted
    // serially and closed.
    qetest::Frame drawFrame(const QeRnGIResource& probes, bool withDebugDraw, uint32_t scenePasses)
    {
        gi = &probes;
        return DebugDrawSceneFrame::drawFrame(withDebugDraw, scenePasses);
    }

    const QeRnGIResource* gi = nullptr;
    uint32_t drawn = 0;
};

// The scene pass dims debug colours to half.
constexpr uint8_t DIM = 0x80;

// Probes at (-1.5 + 3 i, -0.5, -6 + 1.5 k) in front of the quad (10 m away).
QeRnLightProbeVolume testVolume()
{
    QeRnLightProbeVolume v;
    memset(&v, 0, sizeof(v));
    qeMatrixIdentity(&v.worldToGrid);
    v.worldToGrid.row[3] = QeVector4{1.5f, 0.5f, 6.0f, 1.0f};
    const float counts[3] = {2, 1, 3}, spacing[3] = {3.0f, 1.0f, 1.5f};
    for (uint32_t a = 0; a < 3; ++a) {
        v.counts[a] = counts[a];
        v.spacing[a] = spacing[a];
    }
    return v;
}

} // namespace

TEST_F(LightProbeFrame, ProbeSpheresShowAtTheirPositions)
{
    QeRnLightProbeVolume volume = testVolume();
    QeRnGIResource gi(&pool);
    gi.volumes = &volume;
    gi.volumeCount = 1;
    const qetest::Frame frame = drawFrame(gi, true, MAIN_PASS);
    ASSERT_EQ(frame.width, WIDTH);
    EXPECT_EQ(drawn, 6u);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            const QeVector4 c = project(-1.5f + 3.0f * float(i), -0.5f, -6.0f + 1.5f * float(k));
            const uint32_t x = uint32_t((c.x / c.w + 1.0f) * 0.5f * WIDTH), y = uint32_t((1.0f - c.y / c.w) * 0.5f * HEIGHT);
            EXPECT_TRUE(qetest::hasColour(frame, x, y, DIM, 0, 0, 255, 2)) << "probe " << i << ", 0, " << k;
        }
    // Between the columns of probes, in front of the quad: the quad itself.
    const QeVector4 gap = project(0.0f, -0.5f, -6.0f);
    EXPECT_TRUE(qetest::hasColour(frame, uint32_t((gap.x / gap.w + 1.0f) * 0.5f * WIDTH),
                                  uint32_t((1.0f - gap.y / gap.w) * 0.5f * HEIGHT), 0, 255, 0, 255, 2));
    if (::testing::Test::HasFailure())
        qetest::writePng(qetest::binaryDir() + "/light_probes_actual.png", frame);

    const qetest::Frame without = drawFrame(gi, false, MAIN_PASS);
    const QeVector4 c = project(-1.5f, -0.5f, -6.0f);
    EXPECT_FALSE(qetest::hasColour(without, uint32_t((c.x / c.w + 1.0f) * 0.5f * WIDTH),
                                   uint32_t((1.0f - c.y / c.w) * 0.5f * HEIGHT), DIM, 0, 0, 255, 2))
        << "no playback, no spheres";
}
