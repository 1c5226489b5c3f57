// Frame check of a level-of-detail cross-fade on the OpenGL device, headless: one model tree of
// the fade test model (red up to 20 units, green up to 40, its material type drawing weighted
// levels blended by their weight) seen from a camera that backs away 4 units a frame. The frame
// that crosses 20 asks for a fade and still shows red; the model plugin's fade step then runs
// the fade over four frames of 1/16 s, with red fading out beside green at full weight, until
// only green is left. The two levels are placed side by side so that each one's weight shows on
// pixels of its own rather than depending on which is drawn last.

#include "engine/source/renderer/scene/gl/QeRnRenderBundle.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/plugins/QeRnHierarchicalVis.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kWidth = 160; // 16:9
constexpr uint32_t kHeight = 90;
// All three colour channels are 0x20, that is 32, the background value that over() blends towards.
// Change one and the other must follow.
constexpr uint32_t kClear = 0xFF202020u;
constexpr float kScale = 6.0f;         // the unit cube, 6 units wide
constexpr float kOffset = 6.0f;        // red at x = -6, green at +6
// With kFrameSeconds at 0.0625 the ratio is exactly 4, so the weight drops by 0.25 a frame. The
// weights in the steps table depend on this ratio.
constexpr float kFadeSeconds = 0.25f;  // four frames
constexpr float kFrameSeconds = 0.0625f;

// Sends whole four-float registers to the object. The payload is a 16-byte header, with the first
// register and the count in its first 8 bytes and the rest left zero, followed by the vectors. A
// matrix of 4 registers therefore makes 80 bytes.
void sendVectors(QeRnMeshGroupObject& object, uint32_t first, const void* vectors, uint32_t registers)
{
    std::vector<uint8_t> payload(16 + 16 * registers);
    const uint32_t head[2] = {first, registers};
    memcpy(payload.data(), head, 8);
    memcpy(payload.data() + 16, vectors, 16 * registers);
    object.apply(QE_RN_MESH_GROUP_VECTORS, payload.data(), uint32_t(payload.size()));
}

// The shaders' per-object constants and the draw slot's world sphere, for the cube at x.
void placeObject(QeRnMeshGroupObject& object, const QeRnMeshGroupResource& group, float x, const QeMatrix4& viewProjection)
{
    // Matrices are laid out for row vectors, so the translation sits in row 3. Scaling comes first
    // and the move second, which keeps the offset x in world units instead of multiplying it by
    // kScale.
    QeMatrix4 world = {};
    world.row[0].x = world.row[1].y = world.row[2].z = kScale;
    world.row[3] = QeVector4{x, 0.0f, 0.0f, 1.0f};
    const QeRnMaterialResource* material = group.getMaterial(0);
    const int32_t tint = material->findVector("g_tint");
    // This has to come before the table below, which uses the index to reach into the material's
    // vectors. A fatal assertion only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_GE(tint, 0);
    const struct {
        const char* name;
        const void* value;
        uint32_t registers;
    } values[] = {{"g_world", &world, 4}, {"g_sceneViewProjection", &viewProjection, 4},
                  {"g_tint", material->vectors + 4 * tint, 1}};
    for (const auto& v : values) {
        // The lookup by name gives a parameter index, not a register; getParameterRegister turns
        // it into the place where the vectors go.
        const int32_t index = group.findParameter(v.name);
        ASSERT_GE(index, 0) << v.name;
        sendVectors(object, group.getParameterRegister(uint32_t(index)), v.value, v.registers);
    }
    // The sphere has to agree with the world matrix above, because the mesh is drawn with one and
    // placed for visibility with the other. Only x gets an offset, since the cubes stay at y = z =
    // 0, and a single factor is right for the radius because the scale is uniform.
    QeRnDrawSlot* slot = object.getDrawSlot();
    slot->sphere[0] = x + kScale * group.sphere[0];
    slot->sphere[1] = kScale * group.sphere[1];
    slot->sphere[2] = kScale * group.sphere[2];
    slot->sphere[3] = kScale * group.sphere[3];
}

// Gives one level a single entry. The payload is the level and the count 1, then the address of an
// array of handles, not the handle itself. That array is the parameter `handle`, so its address is
// good only until this function returns, while the proxy it points to belongs to the caller and
// has to live longer.
void setEntries(QeRnModelObject& model, uint32_t level, const QeRnProxyObject* handle)
{
    uint8_t payload[8 + sizeof(void*)] = {};
    const uint32_t head[2] = {level, 1};
    const QeRnProxyObject* const* handles = &handle;
    memcpy(payload, head, 8);
    memcpy(payload + 8, &handles, sizeof(handles));
    model.apply(QE_RN_MODEL_ENTRIES, payload, sizeof(payload));
}

// Screen column of the centre of the cube at x seen from `distance` units in front of it.
uint32_t columnOf(float x, float distance) { return uint32_t((x / distance + 1.0f) * 0.5f * float(kWidth)); }

// One colour channel of a level drawn with `weight` over the clear colour.
uint8_t over(uint8_t level, float weight) { return uint8_t(weight * float(level) + (1.0f - weight) * 32.0f); }

// One frame of the run. A weight of 0 makes over() return 32 for each channel, the clear colour,
// so the same pixel check also proves that a level is absent.
struct Step {
    float distance;    // camera to the model
    float red, green;  // expected weights; 0: not drawn
};

} // namespace

TEST(RnModelFadeFrame, CrossingALevelBoundaryFadesOverSeveralFrames)
{
    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, kWidth, kHeight, &backend, &device));
    {
        // Lives in a scope of its own so that it is unloaded and destroyed before the device it
        // was built on is deleted.
        qetest::RnRenderBundle bundle(pool, *device);
        ASSERT_NO_FATAL_FAILURE(bundle.load());
        auto* model =
            static_cast<QeRnModelResource*>(bundle.resources.findResource(qetest::renderAssetId("fade_test.md")));
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->lodCount, 2u);
        const QeRnMeshGroupResource* levels[2] = {model->getMeshGroup(0, 0), model->getMeshGroup(1, 0)};
        ASSERT_TRUE(levels[0] && levels[1]);

        QeRnPluginHost host(pool, nullptr, nullptr);
        // Installed before the plugins are constructed and taken away only after their scope has
        // closed, so they have a host for their whole life.
        qeRnSetPluginHost(&host);
        {
            QeRnMeshGroupPlugin groups(&pool);
            QeRnModelPlugin trees(&pool);
            trees.bindTable(bundle.passes);
            // The stage id comes from the table bound just above and goes into each frame's
            // request as blendStageId, so the test stops here if it is zero.
            ASSERT_NE(trees.getBlendLodStageId(), 0u);
            trees.setFadeSeconds(kFadeSeconds);
            QeRnMeshGroupObject* objects[2] = {};
            // Declared outside the loop because the tree is handed the addresses of these proxies;
            // they have to outlast it.
            QeRnProxyObject proxies[2];
            for (uint32_t l = 0; l < 2; ++l) {
                QeRnMeshGroupCreate create = {0, 0, const_cast<QeRnMeshGroupResource*>(levels[l]), nullptr};
                objects[l] = static_cast<QeRnMeshGroupObject*>(groups.createObject(&create));
                ASSERT_NE(objects[l], nullptr);
                proxies[l] = QeRnProxyObject{objects[l], &QeRenderMeshGroup::typeInfo};
            }
            // Each level has one entry and a far distance: level 0 serves up to 20 units and level
            // 1 up to 40. The last step, at 38, is therefore still inside green's range.
            const QeRnModelLevelDesc treeLevels[2] = {{1, 20.0f}, {1, 40.0f}};
            const QeRnModelCreate create = {2, treeLevels, 0, 0};
            auto* tree = static_cast<QeRnModelObject*>(trees.createObject(&create));
            ASSERT_NE(tree, nullptr);
            setEntries(*tree, 0, &proxies[0]);
            setEntries(*tree, 1, &proxies[1]);
            // The top bit of the blend word says whether the level data may fade. The lower 15
            // bits are looked at after the loop, where 0x7FFF stands for holding no slot.
            ASSERT_NE(tree->getLevelData()->blendWord & 0x8000u, 0u) << "the fade material type lets it fade";

            // The visibility job writes draw commands here and each visible item refers to them by
            // offset, so a frame's items are valid only until the range is reset for the next one.
            alignas(16) static uint8_t drawMemory[16384];
            QeRnSceneVisDesc desc;
            desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
            desc.passBits = qeRnIdBitOrZero(bundle.passes.findPass("main"));
            desc.typeMask = 1;
            QeRnVisibleList* list = QeRnVisibleList::create(pool, 64);
            ASSERT_NE(list, nullptr);
            QeGfxDepthStencilTarget* depth = device->createDepthStencilTarget({0, kWidth, kHeight, 0x5001});
            QeGfxRenderTargetSetup* setup =
                device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
            QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, kWidth, kHeight, 1, 0x8001});
            ASSERT_TRUE(depth && setup && readBack);
            std::filesystem::create_directories(qetest::binaryDir() + "/test_frames");

            // The fade is asked for at index 2 and stepped at indices 3 to 6, giving red 0.75,
            // 0.5, 0.25 and 0. The distances keep growing meanwhile but stay below 40, so nothing
            // but the fade changes what is drawn.
            const Step steps[] = {
                {14.0f, 1.0f, 0.0f},  {18.0f, 1.0f, 0.0f},
                {22.0f, 1.0f, 0.0f},  // crosses 20: asks for the fade, drawn by the previous eye
                {26.0f, 0.75f, 1.0f}, {30.0f, 0.5f, 1.0f}, {34.0f, 0.25f, 1.0f},
                {38.0f, 0.0f, 1.0f},  // the fade has ended
            };
            // Index of the step at 30 units, where red is at half weight. It has to move if steps
            // are added before it.
            constexpr uint32_t kMiddle = 4;
            // Starting from the first step's own distance makes frame 0 a camera at rest, so it
            // crosses no boundary.
            float previous = steps[0].distance;
            for (uint32_t k = 0; k < std::size(steps); ++k) {
                const Step& step = steps[k];
                SCOPED_TRACE(step.distance);
                // Runs ahead of the visibility job, so a fade asked for in one frame shows its
                // first change in the next: asked for at 22, red is at 0.75 at 26. Frame 0 has no
                // earlier frame to advance from.
                if (k != 0)
                    trees.applyFades(kFrameSeconds);
                // The camera at z = -distance looking down +z at the model.
                QeMatrix4 view;
                qeMatrixIdentity(&view);
                // Moving the world by +distance is the same as putting the camera at z =
                // -distance, which has to match the eye given to the request below.
                view.row[3].z = step.distance;
                QeMatrix4 viewProjection;
                qeMatrixMultiply(&viewProjection, view, qetest::frameProjection());
                // Sent again each frame because the view-projection changes with the camera, even
                // though the cubes themselves never move.
                ASSERT_NO_FATAL_FAILURE(placeObject(*objects[0], *levels[0], -kOffset, viewProjection));
                ASSERT_NO_FATAL_FAILURE(placeObject(*objects[1], *levels[1], kOffset, viewProjection));
                // The command carries no payload, so whatever it needs must already be in the tree
                // and its entries; it therefore follows both placeObject calls.
                tree->apply(QE_RN_MODEL_BOUND, nullptr, 0);

                // The list and the command memory are emptied together, since old items would
                // point at commands that are about to be overwritten.
                list->clear();
                desc.drawCalls.reset();
                QeRnHierarchicalRequest request = {};
                request.view.eye = QeVector4{0, 0, -step.distance, 1};
                request.view.passBits = desc.passBits;
                // The two eyes are what reveals a crossing. In the third frame the previous eye is
                // 18 units away, within red's range, and the current one 22, beyond it.
                request.previousEye = QeVector4{0, 0, -previous, 1};
                for (uint32_t i = 0; i < 6; ++i) { // everything inside: the distances decide
                    // i / 2 picks the axis and the low bit the sign, giving +x, -x, +y, -y, +z and
                    // -z. The offset of a million units puts the planes far beyond the scene.
                    float n[3] = {0, 0, 0};
                    n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
                    request.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
                }
                // The job gets the same blend state that applyFades advances, which is how a
                // request made in one frame reaches the fade step of the next.
                QeRnModelBlendState& blend = trees.getBlendState();
                request.slots = blend.getSlots();
                request.records = blend.getRecords(0);
                request.blend = &blend;
                request.defaultStageId = trees.getDefaultStageId();
                request.blendStageId = trees.getBlendLodStageId();
                QeRnVisibleList* lists[1] = {list};
                // Roots are kept per node pool, so each pool is walked from its own head into the
                // same list.
                for (const QeRnModelNodePool* p = trees.getNodePools(); p != nullptr; p = p->next)
                    qeRnHierarchicalVisRun(QeRnHierarchicalJobData{&request, &desc, lists, 1, p->rootHead});
                // Updated only after the job has run; any earlier and both eyes would be equal and
                // no crossing would be seen.
                previous = step.distance;
                // Two items while the levels overlap, at 26, 30 and 34 units, and one in the other
                // frames.
                EXPECT_EQ(list->getCount(), (step.red > 0.0f ? 1u : 0u) + (step.green > 0.0f ? 1u : 0u));

                device->setRenderTargetSetup(setup, true);
                device->clear(0x31, kClear, 1.0f, 0);
                alignas(16) uint8_t objectConstants[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES];
                // A new cache each frame, so no state remembered from the last frame can hide a
                // command that is missing from this one.
                QeRnDrawStateCache cache;
                cache.clear(nullptr, 0, objectConstants, sizeof(objectConstants));
                for (uint32_t i = 0; i < list->getCount(); ++i) {
                    const QeRnVisibleItem& item = list->items[i];
                    // An item with no commands would draw nothing and show up only as a wrong
                    // colour later.
                    ASSERT_NE(item.commandBytes, 0u);
                    EXPECT_EQ(qeRnExecuteCommandBytes(*device, drawMemory + item.commandOffset, item.commandBytes, cache),
                              QE_OK);
                }
                device->endRenderTargetSetup();
                const qetest::Frame frame = qetest::grabFrame(*device, readBack, kWidth, kHeight);
                const std::string name = "model_fade_" + std::to_string(k) + ".png";
                qetest::writePng(qetest::binaryDir() + "/test_frames/" + name, frame);
                const uint32_t y = kHeight / 2;
                // The column follows the camera: red's centre is at column 45 from 14 units and at
                // 67 from 38. At weight 0.75 the expected colour is 199, 8, 8, from 0.75 * 255 +
                // 0.25 * 32 and 0.25 * 32.
                EXPECT_TRUE(qetest::hasColour(frame, columnOf(-kOffset, step.distance), y, over(255, step.red),
                                              over(0, step.red), over(0, step.red), 255, 3))
                    << "red at weight " << step.red;
                EXPECT_TRUE(qetest::hasColour(frame, columnOf(kOffset, step.distance), y, over(0, step.green),
                                              over(255, step.green), over(0, step.green), 255, 3))
                    << "green at weight " << step.green;
                if (k == kMiddle) {
                    EXPECT_TRUE(qetest::matchesReference(
                        frame,
                        qetest::sourceDir() + "/tests/engine/source/renderer/scene/gl/reference/model_fade_middle.png",
                        8, 20, qetest::binaryDir() + "/test_frames/model_fade_middle_actual.png"));
                }
            }
            // The end of the fade has to be visible in three places: the node has no slot, the
            // level data has none, and the shared state counts all its slots as free.
            EXPECT_EQ(tree->getNode()->blendSlot, -1);
            EXPECT_EQ(tree->getLevelData()->blendWord & 0x7FFFu, 0x7FFFu) << "the slot went back";
            EXPECT_EQ(trees.getBlendState().getFreeSlotCount(), QE_RN_BLEND_SLOTS);

            // The setup refers to the depth target and the tree to the mesh-group objects, so in
            // both cases the user goes before what it uses.
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(depth);
            QeRnVisibleList::destroy(list);
            trees.destroyObject(tree);
            for (QeRnMeshGroupObject* o : objects)
                groups.destroyObject(o);
        }
        qeRnSetPluginHost(nullptr);
        bundle.unload();
    }
    delete device;
    qeGfxDestroyBackend(backend);
}
