// The shadow plugin over the null device: maps bound to the targets the scripts declared, shadow
// cameras paired with their maps by order, points of interest from the render interface, and a
// frame in which the shadow scene fills the main camera's state before its constants are written.
#include "renderer/scene/shadows/QeRnShadowPlugin.h"

#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/shadows/QeRenderShadow.h"
#include "renderer/scene/shadows/QeRnShadowView.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// One cascade of extent 100 (technique 0) behind `spots` spot maps.
std::vector<uint8_t> cascadeRecord(uint32_t spots)
{
    // The mask byte, 5, stays 0, so plug-ins configured from this record never look for a mask
    // description.
    std::vector<uint8_t> r(QE_RN_SHADOW_CONFIG_RECORD_BYTES, 0);
    r[6] = uint8_t(spots);
    r[7] = 1;
    // Both sizes are 16-bit with the low byte first: 0x00, 0x04 is 0x0400 = 1024 and 0x00, 0x08 is
    // 0x0800 = 2048. Unequal sides let the tests tell width from height.
    const uint8_t map[8] = {0x00, 0x04, 0x00, 0x08, 1, 0, 0, 0}; // 1024 high, 2048 wide
    // Spot entries are 8 bytes each from byte 8 on, so there is room for (72 - 8) / 8 = 8 before
    // the cascades begin; a larger `spots` would run into them.
    for (uint32_t i = 0; i < spots; ++i)
        memcpy(&r[8 + 8 * i], map, 8);
    memcpy(&r[72], map, 8);
    const uint32_t extent = 100;
    // The extent follows the 8 bytes that a cascade entry has in common with a spot entry: 72 + 8
    // = 80.
    memcpy(&r[80], &extent, 4);
    return r;
}

// Supplies the surroundings but not the plug-in. Each test makes its own as a local, which is
// destroyed when the test body ends and so before the destructor below clears the host and deletes
// the scene manager.
class RnShadowPluginTest : public qetest::GfxDeviceTest {
protected:
    RnShadowPluginTest() : objects("objects", 4u << 20), constants("constants", 1u << 20), parameters(objects)
    {
        manager = new QeRnSceneManager(objects, constants, *device, passes, 409600, 2048);
        host.setSceneManager(manager);
        host.setParameterSystem(&parameters);
        host.setPassTable(&passes);
        // Has to come before a test makes its plug-in, whose constructor gets no parameter system
        // or scene manager and must find them through this global pointer.
        qeRnSetPluginHost(&host);
        // Registered first, so the main type takes bit 1, whatever types a plug-in adds later.
        mainBit = qeRnIdBitOrZero(manager->getSceneTypes().findOrAdd("MAIN_SCENE"));
        list = manager->createSceneList("msaa");
        mainCamera = manager->createCamera("camera0");
        mainCamera->setPerspective(60.0f, 0.1f, 500.0f, 1.0f);
        mainCamera->updateProjection();
    }
    ~RnShadowPluginTest() override
    {
        // The global pointer is cleared first, because the host is a member and would leave it
        // dangling once the fixture is gone.
        qeRnSetPluginHost(nullptr);
        manager->releaseGpuObjects();
        delete manager;
    }
    // The targets the pipeline script declares for a map.
    void declareMap(const char* name, uint32_t width, uint32_t height)
    {
        // Names must leave room for the ending: snprintf cuts what does not fit in 64 bytes, and a
        // cut name would not be found at binding.
        char text[64];
        snprintf(text, sizeof(text), "%s_depth", name);
        QeRnRenderTarget* t = manager->createRenderTarget(text);
        t->setup(QE_RN_TARGET_DEPTH, width, height, 1, 0x1003003, 1, 1, "", 0);
        snprintf(text, sizeof(text), "%s_rtSet", name);
        // A depth target alone is enough, as the records here use technique 0 throughout.
        manager->createRenderTargetSet(text)->setDepthTarget(t, false);
    }
    QeRnScene* addScene(const char* name, QeRnSceneCamera* camera, QeRnSceneCamera* poi, uint32_t typeMask)
    {
        QeRnScene* scene = manager->createScene(name);
        QeRnScene::Setup s;
        s.camera = camera;
        s.poiCamera = poi;
        s.sceneTypeMask = typeMask;
        scene->setup(s);
        // Appends, so the list runs in call order; tests rely on this to put shadow scenes ahead
        // of the main scene and to pair cameras with maps.
        list->insertAfter(scene, list->last());
        return scene;
    }
    static uint16_t firstCode(const QeFrameBuffer& buffer)
    {
        // Commands start with a 16-bit code. It is copied out instead of read through a cast
        // pointer, which keeps clear of alignment and aliasing rules.
        uint16_t code = 0;
        memcpy(&code, buffer.base, 2);
        return code;
    }

    // The heaps stand before the members built from them; `parameters` and `host` both take
    // `objects` in their initialisers.
    qetest::QeTestHeap objects;
    qetest::QeTestHeap constants;
    QeRnPassTable passes;
    QeRnParameterSystem parameters;
    QeRnPluginHost host{objects, nullptr, nullptr};
    QeRnSceneManager* manager;
    QeRnSceneList* list;
    QeRnSceneCamera* mainCamera;
    uint32_t mainBit = 0;
};

// Names are registered in a separate call, not by the constructor alone. findPass() gives 0 for an
// unknown name, hence the checks against 0.
TEST_F(RnShadowPluginTest, RegistersTheShadowPassesAndSceneType)
{
    QeRnShadowPlugin plugin(nullptr, device, nullptr);
    plugin.registerStageNames(passes);
    for (const char* name : {"shadow", "shadowLin", "shadowLinLinSqr"})
        EXPECT_NE(passes.findPass(name), 0u) << name;
    // Shadow scenes are neither main nor G-buffer scenes: a type of their own lets models draw there.
    EXPECT_NE(manager->getSceneTypes().find("SHADOW_MAP"), 0u);
    EXPECT_EQ(manager->getSceneTypes().find("MAIN_SCENE"), 1u);
}

// Material types bind the maps' symbols when they are made, before or after the pipeline script
// declares the targets: the plug-in makes every symbol a set-up can give known at once.
TEST_F(RnShadowPluginTest, MapsAreBoundOnceDeclared)
{
    QeRnShadowPlugin plugin(nullptr, device, nullptr);
    for (const char* symbol : {"s_shadowCascade0", "s_shadowCascade3", "s_shadowSpot0", "s_shadowSpot3", "s_shadowMask"})
        EXPECT_TRUE(parameters.hasSymbol(symbol)) << symbol;
    const std::vector<uint8_t> record = cascadeRecord(0);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    // The bind fails as a whole, yet the constant blocks are there afterwards: they do not depend
    // on any target, and receivers need them early.
    EXPECT_EQ(plugin.bindPasses(), QE_EINVAL) << "sampled but without its targets";
    EXPECT_EQ(plugin.getBinding(0), nullptr);
    EXPECT_NE(plugin.getVertexBlock(), nullptr);
    EXPECT_NE(plugin.getPixelBlock(), nullptr);

    declareMap("shadowCascade0", 2048, 1024);
    // rebuild() picks up targets declared since the failed attempt, without a new configure().
    ASSERT_EQ(plugin.rebuild(), QE_OK);
    const QeRnShadowMapBinding* binding = plugin.getBinding(0);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(plugin.getCascadeBindingCount(), 1u);
    EXPECT_EQ(binding->width, 2048.0f);
    EXPECT_EQ(binding->inverseHeight, 1.0f / 1024.0f);
    EXPECT_NE(binding->sampler, nullptr);
    EXPECT_NE(binding->rasteriser, nullptr);
    EXPECT_TRUE(logged("createRasteriser")) << "the biased state reaches the device";
    // Kept to compare addresses: receivers hold this pointer, so neither reset() nor a later bind
    // may replace the block.
    const QeGfxVSConstantBlock* vertexBlock = plugin.getVertexBlock();
    EXPECT_EQ(plugin.reset(), QE_OK);
    EXPECT_EQ(plugin.getBinding(0), nullptr);
    EXPECT_EQ(plugin.getVertexBlock(), vertexBlock) << "receivers made earlier keep the block they bound";
    EXPECT_EQ(plugin.bindPasses(), QE_OK);
    EXPECT_EQ(plugin.getVertexBlock(), vertexBlock);
}

// Follows one frame from end to end: point of interest in, shadow scene run, main camera's state
// filled, command buffers written for both scenes.
TEST_F(RnShadowPluginTest, FrameFillsTheMainStateFromItsShadowScene)
{
    QeRnShadowPlugin plugin(nullptr, device, nullptr);
    const std::vector<uint8_t> record = cascadeRecord(0);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    declareMap("shadowCascade0", 2048, 1024);
    QeRnSceneCamera* shadowCamera = manager->createCamera("shadowCamera0");
    // Listed before the main scene, because running it fills the state that the main scene's
    // constants are then written from.
    QeRnScene* shadowScene = addScene("shadow", shadowCamera, mainCamera, 0);
    QeRnScene* mainScene = addScene("main", mainCamera, nullptr, mainBit);
    ASSERT_EQ(plugin.bindPasses(), QE_OK);
    ASSERT_EQ(plugin.scanScenes(*list), QE_OK);
    ASSERT_TRUE(plugin.hasScanned(*list));
    // States belong to the camera that receives shadows. The shadow camera only contributes to one
    // and so has none.
    QeRnShadowState* state = plugin.findState(mainCamera);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(plugin.findState(shadowCamera), nullptr);

    // The kart's position arrives through the render interface; a fifth point is ignored.
    QeRnObject* object = plugin.createObject(nullptr);
    ASSERT_NE(object, nullptr);
    // A vector of 16 bytes followed by a 32-bit index at byte 16. The zeros make the first command
    // set point 0.
    uint8_t payload[QE_RN_SHADOW_POINT_PAYLOAD_BYTES] = {};
    const QeVector4 kart = {5.0f, 0.5f, -3.0f, 1.0f};
    memcpy(payload, &kart, 16);
    const QeRnCommandRecord command = {QE_RN_SHADOW_COMMAND_POINT_OF_INTEREST, 16 + sizeof(payload), nullptr};
    object->handleCommand(command, payload);
    // Valid indices are 0 to 3. The payload still holds the same vector, so the command differs
    // from the accepted one only in its index.
    const uint32_t outOfRange = 4;
    memcpy(payload + 16, &outOfRange, 4);
    object->handleCommand(command, payload);
    plugin.destroyObject(object);
    // Read after the object is destroyed: the plug-in keeps the points, and the object merely
    // passes commands on.
    EXPECT_EQ(plugin.getPointsOfInterest()[0].x, 5.0f);

    plugin.beginFrame(1);
    plugin.setViewKey(mainCamera, 0);
    // Giving the view its key in a new frame leaves a gather pending; it is done when the first
    // shadow camera of that view runs.
    ASSERT_TRUE(plugin.findView(mainCamera)->isGatherRequested());
    plugin.runScenes(*list);
    EXPECT_FALSE(plugin.findView(mainCamera)->isGatherRequested()) << "the first shadow camera ran the view";
    const QeRnShadowConstants& c = state->getConstants();
    EXPECT_EQ(c.kinds[0], uint32_t(QE_RN_SHADOW_CASCADE));
    EXPECT_EQ(c.pointOfInterest[0].x, 5.0f);
    // Height is in x and width in y, the reverse of the usual order; the record's 1024 x 2048 map
    // would show a swap.
    EXPECT_EQ(c.mapDim[0].x, 1024.0f);
    EXPECT_EQ(c.mapDim[0].y, 2048.0f);
    // Only the counter goes back to 0. The slots filled by the shadow scene keep their contents,
    // which is why the checks above still find them.
    EXPECT_EQ(c.count, 0u) << "the main scene's start counts afresh";

    alignas(16) uint8_t memory[2048];
    QeFrameBuffer buffer;
    buffer.setRange(memory, sizeof(memory));
    QeRnSceneWork work = {};
    work.scene = mainScene;
    plugin.prepareScene(buffer, work);
    EXPECT_EQ(firstCode(buffer), uint16_t(QE_RN_CMD_VS_BLOCK_DATA));
    // More than the sum of both blocks, since each one is preceded by its command header.
    EXPECT_GT(buffer.used, QeRnShadowState::VERTEX_BYTES + QeRnShadowState::PIXEL_BYTES);
    // Setting the range again rewinds the buffer, so the first code read below is that of the
    // shadow scene.
    buffer.setRange(memory, sizeof(memory));
    work.scene = shadowScene;
    plugin.prepareScene(buffer, work);
    // A shadow scene starts by switching to the biased rasteriser state, where the main scene
    // starts with constants.
    EXPECT_EQ(firstCode(buffer), uint16_t(QE_RN_CMD_RASTERISER));
}

// Maps are numbered with the spots first, so the cascade behind one spot map is number 1, and the
// second shadow camera gets it.
TEST_F(RnShadowPluginTest, ShadowCamerasTakeTheMapsInOrder)
{
    QeRnShadowPlugin plugin(nullptr, device, nullptr);
    const std::vector<uint8_t> record = cascadeRecord(1);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    ASSERT_STREQ(plugin.getSetup()->maps[0].name.c_str(), "shadowSpot0");
    // The declared sizes differ from the 2048 x 1024 of the record, and binding still has to
    // succeed: maps are matched to targets by name.
    declareMap("shadowSpot0", 512, 512);
    declareMap("shadowCascade0", 1024, 1024);
    addScene("spot", manager->createCamera("shadowCamera0"), mainCamera, 0);
    addScene("cascade", manager->createCamera("shadowCamera1"), mainCamera, 0);
    addScene("main", mainCamera, nullptr, mainBit);
    ASSERT_EQ(plugin.bindPasses(), QE_OK);
    EXPECT_EQ(plugin.getSpotBindingCount(), 1u);
    EXPECT_EQ(plugin.getCascadeBindingCount(), 1u);
    ASSERT_EQ(plugin.scanScenes(*list), QE_OK);
    plugin.beginFrame(1);
    plugin.runScenes(*list);
    // No light: the spot map's slot holds nothing, the cascade's slot follows it.
    const QeRnShadowConstants& c = plugin.findState(mainCamera)->getConstants();
    EXPECT_EQ(c.kinds[1], uint32_t(QE_RN_SHADOW_CASCADE));
    EXPECT_EQ(c.mapDim[1].x, 1024.0f);
    // A rebuild drops the cameras of the last scan.
    ASSERT_EQ(plugin.rebuild(), QE_OK);
    // Pointers into the old bindings must not survive, so scanScenes() has to run again before the
    // next frame.
    EXPECT_FALSE(plugin.hasScanned(*list));
    EXPECT_EQ(plugin.findState(mainCamera), nullptr);
}

} // namespace
