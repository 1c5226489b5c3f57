// The light-probe debug view: one sphere per probe of every volume, at its world position, in
// the group "LightProbes", with the context's state given back.
#include "renderer/scene/resources/QeRnLightProbeDebug.h"

#include "base/core/text/QeString.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "support/QeDebugDrawRecords.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Builds a volume whose grid starts at a world position. The coefficients stay null after the
// memset, because the debug view needs only the matrix, counts and spacing.
QeRnLightProbeVolume volumeAt(const float origin[3], const float counts[3], const float spacing[3])
{
    QeRnLightProbeVolume v;
    memset(&v, 0, sizeof(v));
    qeMatrixIdentity(&v.worldToGrid);
    // The matrix maps world to grid, so it carries the negated origin in its translation row. The
    // view has to invert it to get back to world positions.
    v.worldToGrid.row[3] = QeVector4{-origin[0], -origin[1], -origin[2], 1.0f};
    for (uint32_t a = 0; a < 3; ++a) {
        v.counts[a] = counts[a];
        v.spacing[a] = spacing[a];
    }
    return v;
}

// Sets up the shared debug-draw instance for each test and takes it down again, so no test sees
// another's contexts or records.
struct LightProbeDebugTest : testing::Test {
    qetest::QeTestPool pool;
    QeDebugDraw& dd = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), QE_OK);
        context = dd.createThreadContext(1u << 18, QeFixedString32("render_task"));
        ASSERT_NE(context, nullptr);
        dd.setEnabled(true);
    }
    void TearDown() override
    {
        // The context goes before the shutdown of the system that created it, and the pool is
        // checked last, when both should have returned their blocks.
        dd.destroyThreadContext(context);
        dd.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
};

} // namespace

TEST_F(LightProbeDebugTest, OneSpherePerProbeAtItsWorldPosition)
{
    const float origin[3] = {10, 0, -5}, counts[3] = {2, 1, 3}, spacing[3] = {4, 2, 0.5f};
    const float elsewhere[3] = {0, 0, 0}, single[3] = {1, 1, 1}, unit[3] = {1, 1, 1};
    std::vector<QeRnLightProbeVolume> volumes = {volumeAt(origin, counts, spacing), volumeAt(elsewhere, counts, unit),
                                                 volumeAt(elsewhere, single, unit)};
    // An all-zero matrix has no inverse, so there is no world position to draw at. The volume has
    // one probe, so drawing it by mistake would make the total 13.
    memset(&volumes[2].worldToGrid, 0, sizeof(QeMatrix4)); // no inverse: nothing drawn
    QeRnGIResource gi(&pool);
    // The resource only points at the local vector, which therefore must stay alive and unchanged
    // in size while it is drawn.
    gi.volumes = volumes.data();
    gi.volumeCount = uint32_t(volumes.size());

    context->markFrameStart();
    // Colour and position get unusual values before the copy is taken, so a state that was reset
    // to defaults instead of restored would differ from it.
    context->setColour(0x12345678u);
    context->setPosition(QeVector4{7, 7, 7, 1});
    const QeDebugDrawState before = context->state;
    EXPECT_EQ(qeRnDrawLightProbes(*context, gi, 2.0f), 12u) << "six spheres for each of the first two volumes";
    EXPECT_EQ(memcmp(&context->state, &before, sizeof(before)), 0) << "the draw state is given back";
    context->endFrame();

    const std::vector<qetest::DebugDrawRecord> records = qetest::readDebugDrawFrame(*context);
    // Fifteen records: the frame start at 0, the push at 1, the spheres at 2 to 13 and the pop at
    // 14.
    ASSERT_EQ(records.size(), 1u + 1u + 12u + 1u); // frame start, push, spheres, pop
    EXPECT_EQ(records[1].code, QE_DEBUG_DRAW_PUSH_GROUP);
    EXPECT_EQ(records[1].name, "LightProbes");
    EXPECT_EQ(records.back().code, QE_DEBUG_DRAW_POP_GROUP);
    // Probe (i, j, k) at origin + (i, j, k) x spacing, in i, j, k order.
    for (uint32_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const qetest::DebugDrawRecord& r = records[2 + n];
        ASSERT_EQ(r.code, QE_DEBUG_DRAW_SPHERE);
        EXPECT_EQ(r.state.colour, QE_RN_LIGHT_PROBE_COLOUR);
        // There is one probe along y, so j is 0 and k runs fastest over its three values. Record n
        // = 4 gives i = 1 and k = 1, so x is 10 + 4 = 14 and z is -5 + 0.5 = -4.5.
        const uint32_t i = n / 3, k = n % 3;
        EXPECT_FLOAT_EQ(r.state.transform.row[3].x, 10.0f + 4.0f * float(i));
        EXPECT_FLOAT_EQ(r.state.transform.row[3].y, 0.0f);
        EXPECT_FLOAT_EQ(r.state.transform.row[3].z, -5.0f + 0.5f * float(k));
        // With no rotation the radius appears unchanged on the diagonal of the sphere's transform.
        EXPECT_FLOAT_EQ(r.state.transform.row[0].x, 2.0f) << "the radius";
        EXPECT_FLOAT_EQ(r.state.transform.row[2].z, 2.0f);
    }
}
