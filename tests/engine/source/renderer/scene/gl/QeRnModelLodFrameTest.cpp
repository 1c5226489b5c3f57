// Frame check of model LOD on the OpenGL device, headless: a row of LOD test models (red up to 20
// units, green up to 40, blue up to 80) loaded from the built render bundle, posed at known
// distances through the new-model plugin's command jobs, culled and levelled by the visibility
// job and drawn from the items' own commands. Each model shows its level's colour; the one beyond
// the last range is not drawn.

#include "base/core/maths/QeTransform.h"
#include "engine/source/renderer/scene/gl/QeRnRenderBundle.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/plugins/QeRnModelVis.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kWidth = 160; // 16:9
constexpr uint32_t kHeight = 90;
constexpr uint32_t kClear = 0xFF202020u;

// One model of the row. The level is picked by the distance to the centre, not by depth alone: at
// ndcX -0.6 and depth 10 the centre is at x = -6, so the distance is sqrt(36 + 100), about 11.7.
struct Placed {
    float ndcX;     // where the model's centre lands on screen
    float depth;    // z of its centre
    uint8_t rgb[3]; // the colour it must show; the clear colour when it is culled
};

} // namespace

TEST(RnModelLodFrame, EachModelShowsItsLevelsColour)
{
    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, kWidth, kHeight, &backend, &device));
    {
        qetest::RnRenderBundle bundle(pool, *device);
        ASSERT_NO_FATAL_FAILURE(bundle.load());
        auto* model =
            static_cast<QeRnModelResource*>(bundle.resources.findResource(qetest::renderAssetId("lod_test.md")));
        ASSERT_NE(model, nullptr);
        // The loops below build three commands for each level, and the expected colours assume
        // exactly these three levels.
        ASSERT_EQ(model->lodCount, 3u);

        QeRnNewModelPlugin plugin(&pool, 4, 2, 128, device);
        plugin.bindTables(bundle.passes, nullptr, 1);
        plugin.setFrameOptions(6.0f, 0, 100.0f, 1);
        // Distance to the centre 11.7 (red), 30.6 (green), 61.2 (blue) and 140 (beyond 80).
        const Placed placed[] = {{-0.6f, 10.0f, {255, 0, 0}},
                                 {-0.2f, 30.0f, {0, 255, 0}},
                                 {0.2f, 60.0f, {0, 0, 255}},
                                 {0.6f, 120.0f, {0x20, 0x20, 0x20}}};
        const QeMatrix4 viewProjection = qetest::frameProjection();
        std::vector<QeRnNewModelObject*> objects;
        // Both hold the command payloads until the test ends. Their addresses are taken only once
        // the vectors have stopped growing, and they stay good through endJobs.
        std::vector<std::vector<uint8_t>> poses, constants;
        QeRnNewModelCreate create = {};
        create.model = model;
        for (const Placed& p : placed) {
            QeRnNewModelObject* o = static_cast<QeRnNewModelObject*>(plugin.createObject(&create));
            ASSERT_NE(o, nullptr);
            objects.push_back(o);
            // Scaled with its distance, so that every model covers about the same pixels.
            const float s = 0.25f * p.depth;
            QeMatrix4 world = {};
            world.row[0].x = world.row[1].y = world.row[2].z = s;
            // Multiplying by the depth undoes the perspective divide, so the centre lands on ndcX.
            // For the third model 0.2 * 60 gives x = 12.
            world.row[3] = QeVector4{p.ndcX * p.depth, 0.0f, p.depth, 1.0f};
            // The pose payload is the 64-byte world matrix followed by one node transform.
            std::vector<uint8_t> pose(64 + sizeof(QeTransform));
            // A zeroed transform is not the identity: the rotation needs w = 1 and the scale needs
            // ones, or the node would collapse to nothing.
            QeTransform node = {};
            node.rotation.w = 1.0f;
            node.scale = QeVector4{1, 1, 1, 0};
            memcpy(pose.data(), &world, 64);
            memcpy(pose.data() + 64, &node, sizeof(node));
            poses.push_back(pose);
            // Each level's cell: the world and view-projection, and its material's tint.
            for (uint32_t lod = 0; lod < model->lodCount; ++lod) {
                // The tint is read from each level's own material, and it is this that gives the
                // levels their different colours.
                const QeRnMaterialResource* material = model->getMeshGroup(lod, 0)->meshes[0].material;
                const int32_t tint = material->findVector("g_tint");
                ASSERT_GE(tint, 0);
                const struct {
                    const char* name;
                    const void* value;
                    uint32_t registers;
                } values[] = {{"g_world", &world, 4}, {"g_sceneViewProjection", &viewProjection, 4},
                              {"g_tint", material->vectors + 4 * tint, 1}};
                for (const auto& v : values) {
                    // Slots are looked up per level, so the same name may lie elsewhere in another
                    // level and each level needs its own set of commands.
                    const int32_t slot = model->findParameterSlot(lod, 0, v.name);
                    ASSERT_GE(slot, 0) << v.name;
                    // Here the vectors come first and the destination follows as a 4-byte tail, so
                    // a matrix makes 68 bytes and the tint 20.
                    std::vector<uint8_t> command(16 * v.registers + 4);
                    memcpy(command.data(), v.value, 16 * v.registers);
                    // The destination is in bytes, at 16 to a register: slot 5 would be offset 80.
                    const uint32_t offset = 16 * uint32_t(slot);
                    memcpy(command.data() + 16 * v.registers, &offset, 4);
                    constants.push_back(command);
                }
            }
        }
        // Queued as the display list would, and run by the plugin's command jobs.
        size_t next = 0;
        for (size_t k = 0; k < objects.size(); ++k) {
            plugin.queueCommand(*objects[k], QE_RN_NEW_MODEL_POSE, poses[k].data(), uint32_t(poses[k].size()));
            // The 3 is the number of entries in the values table above; the two have to change
            // together, or objects would receive each other's constants.
            for (uint32_t c = 0; c < 3 * model->lodCount; ++c, ++next)
                plugin.queueCommand(*objects[k], QE_RN_NEW_MODEL_CONSTANTS, constants[next].data(),
                                    uint32_t(constants[next].size()));
        }
        // Has to come before the visibility job, which reads the plugin's records and would
        // otherwise run ahead of the queued poses.
        plugin.endJobs();

        alignas(16) static uint8_t drawMemory[16384];
        QeRnSceneVisDesc desc;
        desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
        // The scene mask and the pass bits are given to both the description and the view below,
        // so that neither filters the models out and only distance is left to decide.
        desc.sceneIdMask[0] = plugin.getAllPlayersMask();
        desc.passBits = plugin.getPassBitOf("main");
        desc.typeMask = 1;
        QeRnVisibleList* list = QeRnVisibleList::create(pool, 64);
        ASSERT_NE(list, nullptr);
        QeRnVisibilityRequest view = {};
        // The eye is at the origin, so each model's position is also its offset from the camera.
        view.eye = QeVector4{0, 0, 0, 1};
        view.sceneIdMask[0] = desc.sceneIdMask[0];
        view.passBits = desc.passBits;
        QeRnModelVisRequest request;
        plugin.fillRequest(&request, view);
        // Written after fillRequest so that these planes are the ones the job sees. They face both
        // ways along each axis, a million units out.
        for (uint32_t i = 0; i < 6; ++i) { // everything inside: the distances decide
            float n[3] = {0, 0, 0};
            n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
            request.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
        }
        // The job works on the plugin's flat array of records and fills a single list, so the
        // pointer to `list` serves as an array of one.
        const QeRnModelVisJobData data = {&request, &desc, &list, 1, nullptr, plugin.getRecords(),
                                          plugin.getRecordCount()};
        qeRnModelVisRun(data);
        // Checked before drawing, so a wrong distance decision is told apart from a drawing fault.
        EXPECT_EQ(list->getCount(), 3u) << "the farthest model is beyond its last range";

        qetest::Frame frame;
        QeGfxDepthStencilTarget* depth = device->createDepthStencilTarget({0, kWidth, kHeight, 0x5001});
        QeGfxRenderTargetSetup* setup =
            device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, kWidth, kHeight, 1, 0x8001});
        ASSERT_TRUE(depth && setup && readBack);
        device->setRenderTargetSetup(setup, true);
        device->clear(0x31, kClear, 1.0f, 0);
        alignas(16) uint8_t objectConstants[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES];
        // Starts with nothing remembered, so the items' commands have to set up all the state they
        // rely on.
        QeRnDrawStateCache cache;
        cache.clear(nullptr, 0, objectConstants, sizeof(objectConstants));
        for (uint32_t i = 0; i < list->getCount(); ++i) {
            const QeRnVisibleItem& item = list->items[i];
            // Without commands an item would leave its model undrawn and fail only at the colour
            // check.
            ASSERT_NE(item.commandBytes, 0u);
            EXPECT_EQ(qeRnExecuteCommandBytes(*device, drawMemory + item.commandOffset, item.commandBytes, cache), QE_OK);
        }
        device->endRenderTargetSetup();
        frame = qetest::grabFrame(*device, readBack, kWidth, kHeight);
        // The pixels are already in `frame`, so the device objects can go before the checks. The
        // setup is destroyed ahead of the depth target it was made with.
        device->destroy(readBack);
        device->destroy(setup);
        device->destroy(depth);
        std::filesystem::create_directories(qetest::binaryDir() + "/test_frames");
        qetest::writePng(qetest::binaryDir() + "/test_frames/model_lod_row.png", frame);
        // The columns below are worked out from kWidth, so they mean something only if the
        // captured frame has that width.
        ASSERT_EQ(frame.width, kWidth);
        for (const Placed& p : placed) {
            // Maps -1..1 to 0..160, which puts the four models at about columns 32, 64, 96 and
            // 128, on the middle row because their centres are at y = 0.
            const uint32_t x = uint32_t((p.ndcX + 1.0f) * 0.5f * kWidth), y = kHeight / 2;
            EXPECT_TRUE(qetest::hasColour(frame, x, y, p.rgb[0], p.rgb[1], p.rgb[2], 255, 2))
                << "the model at depth " << p.depth;
        }
        // A corner that no model reaches. It shows that the clear happened and that the fourth
        // model's expected 0x20 is really the background.
        EXPECT_TRUE(qetest::hasColour(frame, 2, 2, 0x20, 0x20, 0x20, 255, 0)) << "the clear colour around them";

        QeRnVisibleList::destroy(list);
        // The objects were created from the bundle's model, so they are destroyed before it is
        // unloaded; the device goes last, once the scope has closed.
        for (QeRnNewModelObject* o : objects)
            plugin.destroyObject(o);
        bundle.unload();
    }
    delete device;
    qeGfxDestroyBackend(backend);
}
