// The UI renderer fence: the UI module's element trees are walked into the render lists once per
// frame, and only in frames whose trees were measured (the UI system's render state ready).
#include "engine/systems/renderer/modules/QeUIRendererFenceModule.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/systems/services/QeUIModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(UIRendererFence, HandsOverOncePerFrameAndOnlyWhenTheRenderStateIsReady)
{
    qetest::QeTestHeap uiPool{"IXO_UI", 32u << 20};
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    QeUIModule ui;
    ui.setPool(&uiPool);
    ASSERT_EQ(ui.initialise(), QE_OK);
    QeUIRendererFenceModule fence;
    EXPECT_EQ(fence.resolveDependencies(system), QE_EINVAL);
    system.modules["UIModule"] = &ui;
    ASSERT_EQ(fence.resolveDependencies(system), QE_OK);

    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    struct Frame {
        bool measured; // the UI module's trees were measured before the hand-over
        uint32_t handOvers;
    };
    const Frame frames[] = {{false, 0}, {true, 1}, {false, 1}, {true, 2}, {true, 3}};
    for (const Frame& f : frames) {
        ui.getUISystem()->beginRefresh(); // what a new frame starts from: nothing measured
        ASSERT_FALSE(ui.getUISystem()->isRenderReady());
        if (f.measured)
            ui.refreshLayout();
        ASSERT_EQ(ui.synchronise(), QE_OK);
        EXPECT_EQ(ui.getUISystem()->isRenderReady(), f.measured);
        ASSERT_EQ(fence.schedulerEntry(timing), QE_OK);
        EXPECT_EQ(fence.getHandOvers(), f.handOvers);
    }
    EXPECT_EQ(ui.shutdown(), QE_OK);
    EXPECT_EQ(fence.schedulerEntry(timing), QE_OK); // without a UI system nothing is handed over
    EXPECT_EQ(fence.getHandOvers(), 3u);
}
