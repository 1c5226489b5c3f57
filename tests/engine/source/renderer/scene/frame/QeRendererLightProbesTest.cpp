// The renderer's light-probe debug view and PVS point recording: when the view draws (option,
// "GI_Data" resource, debug-draw group) and that an enabled frame draws it; the points file the
// renderer empties is the one the recorder appends to.
#include "renderer/scene/frame/QeRenderer.h"

#include "QeRendererFixture.h"
#include "base/core/text/QeString.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "renderer/scene/resources/QeRnLightProbeDebug.h"
#include "renderer/scene/resources/QeRnPVSPointRecorder.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "support/QeDebugDrawRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace qevo;

namespace qetest {

namespace {

// Puts the two outside inputs of the view in place before a test calls make(): a resource manager
// that has no "GI_Data" yet, and a debug-draw context whose records can be read back.
class RendererLightProbesTest : public RendererFixture {
protected:
    void SetUp() override
    {
        manager = std::make_unique<QeRnResourceFactories>(pool, pool, staging.heap, *device, nullptr);
        ASSERT_EQ(manager->getCreateError(), QE_OK);
        resources = manager.get();
        // Zeroing comes before the matrix and the counts, so the fields this test does not set
        // hold zero.
        memset(&volume, 0, sizeof(volume));
        qeMatrixIdentity(&volume.worldToGrid);
        // 2 * 1 * 3 gives six probes, the sphere count the test expects.
        const float counts[3] = {2, 1, 3};
        for (uint32_t a = 0; a < 3; ++a) {
            volume.counts[a] = counts[a];
            volume.spacing[a] = 1.0f;
        }
        ASSERT_EQ(debugDraw.initialise(&drawPool, nullptr, 0x10000), QE_OK);
        context = debugDraw.createThreadContext(1u << 18, QeFixedString32("render_task"));
        ASSERT_NE(context, nullptr);
        debugDraw.setEnabled(true);
    }
    // The renderer goes first, while the manager and the debug draw it was made with still exist;
    // the thread context goes before the shutdown of its owner.
    void TearDown() override
    {
        renderer.reset();
        manager->releaseAll();
        manager.reset();
        debugDraw.destroyThreadContext(context);
        debugDraw.shutdown();
    }
    // The resource points at the fixture's volume, so the volume has to stay alive and unchanged
    // until releaseAll().
    void addGIData()
    {
        void* memory = pool.allocate(sizeof(QeRnGIResource), alignof(QeRnGIResource));
        auto* gi = new (memory) QeRnGIResource(&pool);
        gi->volumes = &volume;
        gi->volumeCount = 1;
        ASSERT_EQ(manager->registerName(77, gi, "GI_Data"), QE_OK);
    }
    // Brackets the draw in a frame of its own, so the count holds no spheres of an earlier call;
    // records with another code add nothing.
    template <class Draw>
    uint32_t spheresDrawn(Draw draw)
    {
        context->markFrameStart();
        draw();
        context->endFrame();
        uint32_t spheres = 0;
        for (const DebugDrawRecord& r : readDebugDrawFrame(*context))
            spheres += r.code == QE_DEBUG_DRAW_SPHERE ? 1u : 0u;
        return spheres;
    }

    StagingHeap staging{4u << 20};
    std::unique_ptr<QeRnResourceFactories> manager;
    QeRnLightProbeVolume volume;
    QeTestPool drawPool;
    // A shared instance, hence the initialise and shutdown around each test.
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    QeDebugDrawContext* context = nullptr;
};


} // namespace

// One condition changes per step, so a wrong count points at the condition that failed.
TEST_F(RendererLightProbesTest, TheViewDrawsOnlyWithItsOptionDataAndGroup)
{
    make();
    // Calls the view directly, before the renderer is enabled; the enabled frame is tested at the
    // end.
    auto draw = [this] { renderer->drawLightProbeDebug(2.0f); };
    QeRendererFrameOptions& options = renderer->getFrameOptions();
    EXPECT_EQ(spheresDrawn(draw), 0u) << "off by default";
    options.lightProbeDisplay = true;
    EXPECT_EQ(spheresDrawn(draw), 0u) << "no \"GI_Data\" resource";
    addGIData();
    EXPECT_EQ(spheresDrawn(draw), 6u) << "probe counts (2, 1, 3)";
    ASSERT_EQ(debugDraw.disableGroupByName(QE_RN_LIGHT_PROBE_GROUP), QE_OK);
    EXPECT_EQ(spheresDrawn(draw), 0u) << "the group is disabled";
    // The group comes back before the option goes off, so the zero that follows can come only from
    // the option.
    debugDraw.enableGroup(QE_RN_LIGHT_PROBE_GROUP);
    options.lightProbeDisplay = false;
    EXPECT_EQ(spheresDrawn(draw), 0u) << "the option is off again";

    options.lightProbeDisplay = true;
    renderer->enable();
    // Exactly six also shows that a frame draws the view once; twice would give 12.
    EXPECT_EQ(spheresDrawn([this] { frame(); }), 6u) << "every enabled frame draws it";
    renderer->disable();
}

TEST_F(RendererLightProbesTest, PvsPointsGoToTheFileTheRendererEmptied)
{
    const std::string folder = ::testing::TempDir() + "pvs_points_recorded";
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/PVSExternalPoints.xml";
    // Written before make(), so that the renderer finds a file with contents; the temporary stream
    // closes at the end of the statement.
    std::ofstream(path) << "old\n";
    config.set("Renderer.pvsExternalPointsFolder", folder.c_str());
    make();
    ASSERT_NE(renderer->getPvsPointRecorder(), nullptr);
    const float p[3] = {1.5f, 0.0f, -2.0f};
    EXPECT_EQ(renderer->recordPvsPoint(p), QE_OK);
    // The same point again succeeds but adds no second line to the file.
    EXPECT_EQ(renderer->recordPvsPoint(p), QE_OK);
    // Read while the renderer still lives, so a recorded line must have reached the file by the
    // time the call returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Comparing the whole text also shows that "old" is gone.
    EXPECT_EQ(text.str(), "<Pos x=\"1.500000\" y=\"0.000000\" z=\"-2.000000\" />\n");
}

} // namespace qetest
