// Frame check of model trees on the OpenGL device, headless: a row of trees built from the LOD
// test model's mesh groups, each a parent whose own mesh is blue (up to 80 units) with a child of
// two levels, red up to 20 and green up to 40 (the parent hands over to it within 40). Walked by
// the hierarchical visibility job and drawn from the items' own commands, each tree shows the
// colour of the node and level its distance picks; the one beyond the parent's far is not drawn.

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
constexpr uint32_t kClear = 0xFF202020u;

// Command 3 of a mesh-group object: `registers` vectors at `first`.
void sendVectors(QeRnMeshGroupObject& object, uint32_t first, const void* vectors, uint32_t registers)
{
    std::vector<uint8_t> payload(16 + 16 * registers);
    const uint32_t head[2] = {first, registers};
    memcpy(payload.data(), head, 8);
    memcpy(payload.data() + 16, vectors, 16 * registers);
    object.apply(QE_RN_MESH_GROUP_VECTORS, payload.data(), uint32_t(payload.size()));
}

// The shaders' per-object constants and the draw slot's world sphere for an object placed by
// `world` (a uniform scale and a translation). Kept in one place: the constant set-up follows
// the shaders.
void placeObject(QeRnMeshGroupObject& object, const QeRnMeshGroupResource& group, const QeMatrix4& world,
                 const QeMatrix4& viewProjection)
{
    const QeRnMaterialResource* material = group.getMaterial(0);
    const int32_t tint = material->findVector("g_tint");
    const struct {
        const char* name;
        const void* value;
        uint32_t registers;
    } values[] = {{"g_world", &world, 4}, {"g_sceneViewProjection", &viewProjection, 4},
                  {"g_tint", tint >= 0 ? material->vectors + 4 * tint : nullptr, 1}};
    for (const auto& v : values) {
        const int32_t index = group.findParameter(v.name);
        ASSERT_GE(index, 0) << v.name;
        ASSERT_NE(v.value, nullptr) << v.name;
        sendVectors(object, group.getParameterRegister(uint32_t(index)), v.value, v.registers);
    }
    // "g_instanceModel" moves the sphere itself; without it the slot takes the placed sphere here.
    if (object.getInstanceModelRegister() < 0) {
        const float* local = group.sphere;
        const float scale = world.row[0].x;
        QeRnDrawSlot* slot = object.getDrawSlot();
        slot->sphere[0] = world.row[3].x + scale * local[0];
        slot->sphere[1] = world.row[3].y + scale * local[1];
        slot->sphere[2] = world.row[3].z + scale * local[2];
        slot->sphere[3] = scale * local[3];
    }
}

// Command 3 of a model object: the entries of one level.
void setEntries(QeRnModelObject& model, uint32_t level, const QeRnProxyObject* handle)
{
    uint8_t payload[8 + sizeof(void*)] = {};
    const uint32_t head[2] = {level, 1};
    const QeRnProxyObject* const* handles = &handle;
    memcpy(payload, head, 8);
    memcpy(payload + 8, &handles, sizeof(handles));
    model.apply(QE_RN_MODEL_ENTRIES, payload, sizeof(payload));
}

struct Placed {
    float ndcX;     // where the tree's centre lands on screen
    float depth;    // z of its centre
    uint8_t rgb[3]; // the colour it must show; the clear colour when nothing is drawn
};

} // namespace

TEST(RnModelTreeFrame, EachTreeShowsTheColourOfItsNodeAndLevel)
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
        ASSERT_EQ(model->lodCount, 3u);
        const QeRnMeshGroupResource* colours[3] = {model->getMeshGroup(0, 0), model->getMeshGroup(1, 0),
                                                   model->getMeshGroup(2, 0)}; // red, green, blue

        QeRnPluginHost host(pool, nullptr, nullptr);
        qeRnSetPluginHost(&host);
        {
            QeRnMeshGroupPlugin groups(&pool);
            QeRnModelPlugin trees(&pool);
            trees.bindTable(bundle.passes);
            // Distance to the centre 11.7 (red), 30.6 (green), 61.2 (blue) and 140 (beyond 80).
            const Placed placed[] = {{-0.6f, 10.0f, {255, 0, 0}},
                                     {-0.2f, 30.0f, {0, 255, 0}},
                                     {0.2f, 60.0f, {0, 0, 255}},
                                     {0.6f, 120.0f, {0x20, 0x20, 0x20}}};
            const QeMatrix4 viewProjection = qetest::frameProjection();
            std::vector<QeRnObject*> meshObjects;
            std::vector<QeRnModelObject*> models;
            std::vector<QeRnProxyObject> proxies(3 * std::size(placed));
            const QeRnModelLevelDesc parentLevels[1] = {{1, 80.0f}};
            const QeRnModelLevelDesc childLevels[2] = {{1, 20.0f}, {1, 40.0f}};
            for (size_t t = 0; t < std::size(placed); ++t) {
                const Placed& p = placed[t];
                // Scaled with its distance, so that every tree covers about the same pixels.
                const float s = 0.25f * p.depth;
                QeMatrix4 world = {};
                world.row[0].x = world.row[1].y = world.row[2].z = s;
                world.row[3] = QeVector4{p.ndcX * p.depth, 0.0f, p.depth, 1.0f};
                for (uint32_t c = 0; c < 3; ++c) {
                    QeRnMeshGroupCreate create = {0, 0, const_cast<QeRnMeshGroupResource*>(colours[c]), nullptr};
                    auto* object = static_cast<QeRnMeshGroupObject*>(groups.createObject(&create));
                    ASSERT_NE(object, nullptr);
                    meshObjects.push_back(object);
                    ASSERT_NO_FATAL_FAILURE(placeObject(*object, *colours[c], world, viewProjection));
                    proxies[3 * t + c] = QeRnProxyObject{object, &QeRenderMeshGroup::typeInfo};
                }
                const QeRnModelCreate parentCreate = {1, parentLevels, 0, 0};
                const QeRnModelCreate childCreate = {2, childLevels, 1, 0};
                auto* parent = static_cast<QeRnModelObject*>(trees.createObject(&parentCreate));
                auto* child = static_cast<QeRnModelObject*>(trees.createObject(&childCreate));
                ASSERT_TRUE(parent && child);
                models.push_back(child);
                models.push_back(parent);
                setEntries(*parent, 0, &proxies[3 * t + 2]);
                setEntries(*child, 0, &proxies[3 * t + 0]);
                setEntries(*child, 1, &proxies[3 * t + 1]);
                parent->apply(QE_RN_MODEL_BOUND, nullptr, 0);
                trees.attach(*parent, *child);
                ASSERT_EQ(parent->getNode()->nearDistance, 40.0f);
            }

            alignas(16) static uint8_t drawMemory[16384];
            QeRnSceneVisDesc desc;
            desc.drawCalls.setRange(drawMemory, sizeof(drawMemory));
            desc.passBits = qeRnIdBitOrZero(bundle.passes.findPass("main"));
            desc.typeMask = 1;
            QeRnVisibleList* list = QeRnVisibleList::create(pool, 64);
            ASSERT_NE(list, nullptr);
            QeRnHierarchicalRequest request = {};
            request.view.eye = QeVector4{0, 0, 0, 1};
            request.view.passBits = desc.passBits;
            request.previousEye = request.view.eye;
            for (uint32_t i = 0; i < 6; ++i) { // everything inside: the distances decide
                float n[3] = {0, 0, 0};
                n[i / 2] = (i & 1) != 0 ? -1.0f : 1.0f;
                request.planes[i] = QeVector4{n[0], n[1], n[2], -1e6f};
            }
            request.defaultStageId = trees.getDefaultStageId();
            request.blendStageId = trees.getBlendLodStageId();
            QeRnVisibleList* lists[1] = {list};
            for (const QeRnModelNodePool* p = trees.getNodePools(); p != nullptr; p = p->next)
                qeRnHierarchicalVisRun(QeRnHierarchicalJobData{&request, &desc, lists, 1, p->rootHead});
            EXPECT_EQ(list->getCount(), 3u) << "the farthest tree is beyond its parent's far distance";

            QeGfxDepthStencilTarget* depth = device->createDepthStencilTarget({0, kWidth, kHeight, 0x5001});
            QeGfxRenderTargetSetup* setup =
                device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
            QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, kWidth, kHeight, 1, 0x8001});
            ASSERT_TRUE(depth && setup && readBack);
            device->setRenderTargetSetup(setup, true);
            device->clear(0x31, kClear, 1.0f, 0);
            alignas(16) uint8_t objectConstants[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES];
            QeRnDrawStateCache cache;
            cache.clear(nullptr, 0, objectConstants, sizeof(objectConstants));
            for (uint32_t i = 0; i < list->getCount(); ++i) {
                const QeRnVisibleItem& item = list->items[i];
                ASSERT_NE(item.commandBytes, 0u);
                EXPECT_EQ(qeRnExecuteCommandBytes(*device, drawMemory + item.commandOffset, item.commandBytes, cache),
                          QE_OK);
            }
            device->endRenderTargetSetup();
            const qetest::Frame frame = qetest::grabFrame(*device, readBack, kWidth, kHeight);
            device->destroy(readBack);
            device->destroy(setup);
            device->destroy(depth);
            std::filesystem::create_directories(qetest::binaryDir() + "/test_frames");
            qetest::writePng(qetest::binaryDir() + "/test_frames/model_tree_row.png", frame);
            ASSERT_EQ(frame.width, kWidth);
            for (const Placed& p : placed) {
                const uint32_t x = uint32_t((p.ndcX + 1.0f) * 0.5f * kWidth), y = kHeight / 2;
                EXPECT_TRUE(qetest::hasColour(frame, x, y, p.rgb[0], p.rgb[1], p.rgb[2], 255, 2))
                    << "the tree at depth " << p.depth;
            }
            EXPECT_TRUE(qetest::hasColour(frame, 2, 2, 0x20, 0x20, 0x20, 255, 0)) << "the clear colour around them";

            QeRnVisibleList::destroy(list);
            for (QeRnModelObject* o : models)
                trees.destroyObject(o);
            for (QeRnObject* o : meshObjects)
                groups.destroyObject(o);
        }
        qeRnSetPluginHost(nullptr);
        bundle.unload();
    }
    delete device;
    qeGfxDestroyBackend(backend);
}
