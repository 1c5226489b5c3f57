// The sound module's debug drawer over the engine's debug drawing, without a device: a shape is
// recorded in its group with its size and place, and nothing is recorded while its group is off.
#include "engine/systems/sound/QeSoundDebugDrawing.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeSoundDebugDrawing, ShapesAreRecordedInTheirGroupOnlyWhileItIsOn)
{
    qetest::QeTestPool drawPool;
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    ASSERT_EQ(debugDraw.initialise(&drawPool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = debugDraw.createThreadContext(0x10000, QeFixedString32("update_task"));
    ASSERT_NE(context, nullptr);
    debugDraw.enable();
    context->markFrameStart();
    ASSERT_TRUE(context->isEnabled());

    QeSoundModuleDebugDrawer drawer;
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    drawer.drawBox(kSoundGameObjectsGroup, centre, 0.7f, 0xFF00FF00u);
    ASSERT_EQ(debugDraw.disableGroupByName(kSoundListenersGroup), QE_OK);
    drawer.drawLine(kSoundListenersGroup, centre, centre, 0xFFFFFFFFu);
    drawer.drawSphere(kSoundListenersGroup, centre, 5.0f, 0xFFFFFFFFu);
    debugDraw.enableGroup(kSoundListenersGroup);

    context->endFrame();
    ASSERT_EQ(debugDraw.render(), QE_OK);
    ASSERT_EQ(debugDraw.batchCount(), 1u) << "only the box: the listeners' group was off";
    const QeDebugDrawBatch& box = *debugDraw.batchAt(0);
    EXPECT_EQ(box.state.colour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(box.state.transform.row[0].x, 1.4f) << "a unit box scaled to twice the half-size";
    EXPECT_FLOAT_EQ(box.state.transform.row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(box.state.transform.row[3].z, 3.0f);
    debugDraw.endFrame();

    debugDraw.disable();
    debugDraw.destroyThreadContext(context);
    debugDraw.shutdown();
    EXPECT_EQ(drawPool.getLiveCount(), 0);
}
