// The UI's drawing data on the OpenGL device (EGL, llvmpipe): a geometry the walk meets gets a
// record at once, whose mesh and material the render thread makes at its next frame start; until
// then its records translate to nothing, after it to a draw. The same asset and box share a
// record; the renderer's reset takes the device objects and the next frame makes them again. A
// data folder without the built shaders draws nothing and says so once.
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "engine/source/renderer/scene/frame/QeRecordingContext.h"
#include "engine/systems/services/QeUIPictureFiles.h"
#include "engine/systems/services/QeUIRendererDrawData.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "engine/systems/services/QeUIRendererRecords.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnTextureObjects.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeUIRenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

using Element = qetest::UITestElement;

// Gives each test a 64 x 64 GL device, a UI plugin bound to the default pass and scene names, and
// room for one draw-data object that the test makes itself, because the data folder differs. The
// tests play both sides on one thread: drawInfoOf or the plugin's submitItem files records as the
// walk would, and prepare stands for the render thread's frame start. A record pointer taken
// before prepare is read again after it, so records have to stay at their address while their
// contents come and go.
class UIRendererDrawData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves the helper; this wrapper makes SetUp stop
        // as well, so nothing below runs on a null device.
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, 64, 64, &backend, &device));
        // The materials read the view-projection's register from the renderer's scene block.
        const QeGfxConstantBlockEntry scene[] = {
            {"g_sceneProjection", 4}, {"g_sceneView", 4}, {"g_sceneViewInverse", 4}, {"g_sceneViewProjection", 4},
            {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1}, {"g_sceneEyePositionWS", 1},
            {"g_sceneViewportDim", 1}, {"g_sceneFogParams0", 1}, {"g_sceneFogParams1", 1}, {"g_sceneFogParams2", 1},
            {"g_sceneFogParams3", 1}, {"g_sceneLightDirection", 1}, {"g_sceneHDR", 1}, {"g_time", 1}};
        sceneBlock = device->createVSConstantBlock(scene, sizeof scene / sizeof scene[0]);
        ASSERT_NE(sceneBlock, nullptr);
        plugin = std::make_unique<QeUIRenderPlugin>();
        // Both name tables are filled before the plugin binds against them, and they are fixture
        // members, so they outlive the names object that points to them.
        qeRnAddDefaultPassNames(passes);
        qeRnAddDefaultSceneIds(sceneIds);
        const QeUIRendererNames names(&passes, &sceneIds);
        ASSERT_EQ(plugin->bindPasses(names), QE_OK);
        ASSERT_EQ(plugin->bindScenes(names), QE_OK);
    }
    void TearDown() override
    {
        // googletest calls TearDown even after SetUp failed, so the device, the data and the block
        // may each still be null here. The order is fixed: the data gives its objects back while
        // the device lives, then the block goes, then the device, and the backend last.
        if (device != nullptr) {
            if (data != nullptr)
                data->release(*device);
            // Dropped here and not with the fixture's members, so that no draw data is left when
            // the device is deleted.
            data.reset();
            if (sceneBlock != nullptr)
                device->destroy(sceneBlock);
            delete device;
        }
        qeGfxDestroyBackend(backend);
    }

    // The game's content paths are relative to its working folder.
    void makeData(const std::string& folder)
    {
        // The path is measured from the current directory: run from /build, the folder
        // /build/bin/data becomes bin/data.
        const std::string relative = std::filesystem::relative(folder).string();
        data = std::make_unique<QeUIRendererDrawData>(*plugin, relative.c_str(), pool);
    }
    static QeUIGeometry geometry(uint64_t asset, float halfWidth)
    {
        // Value-initialised, so drawInfo starts null and two calls with the same arguments give
        // the same asset and box. The box is centred on the origin and one unit high: geometry(7,
        // 2.0f) spans -2 to 2 across and -0.5 to 0.5 up.
        QeUIGeometry g{};
        g.assetId = asset;
        g.box.min = QeVector4{-halfWidth, -0.5f, 0, 1};
        g.box.max = QeVector4{halfWidth, 0.5f, 0, 1};
        return g;
    }
    // Whether the renderer's translation has what a draw needs: the material's state block and
    // the mesh's vertices (a record without either translates to nothing).
    static bool translates(const QeUIDrawInfo& info)
    {
        // The bindings and the mesh are untyped pointers, so these casts hold only for records
        // that QeUIRendererDrawData made. Both are dereferenced without a check: even a record
        // that is not prepared yet has to point at a material and a mesh, with empty contents. The
        // two primitives expected below are the triangles of one quad.
        const auto& material = *static_cast<const QeUIRendererMaterial*>(info.materials[0].bindings);
        const auto& mesh = *static_cast<const QeUIRendererMesh*>(info.mesh);
        return material.stateBlock != nullptr && material.stateBytes != 0 && mesh.vertices != nullptr &&
               mesh.primitiveCount == 2;
    }

    // Members are destroyed in reverse order, so the pool, declared first, outlives the plugin and
    // the data that use it.
    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeGfxVSConstantBlock* sceneBlock = nullptr;
    QeRnPassTable passes;
    QeRnSceneIdTable sceneIds;
    std::unique_ptr<QeUIRenderPlugin> plugin;
    // Declared after the plugin because it is built on a reference to it and has to go first.
    std::unique_ptr<QeUIRendererDrawData> data;
};

// Keeps the samplers and textures a material's state binds.
class SamplerContext final : public qetest::QeRecordingContext {
public:
    // The stage and the slot are dropped and each call adds an entry, so a list of size one means
    // exactly one bind call, not one distinct sampler.
    void setStageSampler(QeGfxStage, uint32_t, QeGfxSamplerState* sampler) override { samplers.push_back(sampler); }
    void setStageTexture(QeGfxStage, uint32_t, const QeGfxObject* texture) override { textures.push_back(texture); }
    std::vector<QeGfxSamplerState*> samplers;
    std::vector<const QeGfxObject*> textures;
};

// The texture a material's state binds; null when it binds none or several.
const QeGfxObject* textureOf(const QeUIMaterialBlock* block)
{
    // The binding is found by replaying the material's recorded state into a context that only
    // takes notes. A block whose material is not made yet, or was released, has no state to replay
    // and gives null.
    const auto& material = *static_cast<const QeUIRendererMaterial*>(block->bindings);
    if (material.stateBlock == nullptr)
        return nullptr;
    SamplerContext context;
    QeRnDrawStateCache cache;
    // The cache is new for each replay and cleared first, so what the context notes comes from
    // this block alone and not from state remembered from another.
    cache.clear(nullptr, 0, nullptr, 0);
    if (qeRnExecuteCommandBytes(context, material.stateBlock, material.stateBytes, cache) != QE_OK ||
        context.textures.size() != 1)
        return nullptr;
    // The pointer is borrowed; the tests compare it for identity with a texture they know, or read
    // its description while the device still holds it.
    return context.textures[0];
}

} // namespace

// Glyph pages are distance fields read between their texels, pictures are drawn smaller than
// they are: every material samples with linear minification, magnification and mips, clamped.
TEST_F(UIRendererDrawData, EveryMaterialSamplesThroughOneLinearClampedSampler)
{
    // The order of the four files matters: entries 0 and 1 go to the element material and 2 and 3
    // to the glyph material, vertex shader before pixel shader.
    const std::string shaders = qetest::binaryDir() + "/data/shaders/";
    const std::string code[4] = {qetest::readFile(shaders + "ui_element.vs.qsh"), qetest::readFile(shaders + "ui_element.ps.qsh"),
                                 qetest::readFile(shaders + "ui_glyph.vs.qsh"), qetest::readFile(shaders + "ui_glyph.ps.qsh")};
    // Stops with a plain failure here when a shader file gave no bytes, before the empty code
    // would reach the device.
    for (const std::string& shader : code)
        ASSERT_FALSE(shader.empty());
    QeUIRendererMaterials materials;
    ASSERT_EQ(materials.createElement(*device, code[0].data(), uint32_t(code[0].size()), code[1].data(),
                                      uint32_t(code[1].size()), plugin->getDefaultStage()),
              QE_OK);
    ASSERT_EQ(materials.createGlyph(*device, code[2].data(), uint32_t(code[2].size()), code[3].data(),
                                    uint32_t(code[3].size()), plugin->getDefaultStage()),
              QE_OK);
    // A glyph page holds one byte per texel, 16 for 4 x 4, while a picture holds four, 64 for the
    // same size. The values do not matter, since only the sampler state is looked at.
    const uint8_t distances[16] = {0, 64, 128, 255, 0, 64, 128, 255, 0, 64, 128, 255, 0, 64, 128, 255};
    const uint8_t texels[4 * 4 * 4] = {};
    uint32_t page = 0, picture = 0;
    ASSERT_EQ(materials.addGlyphPage(*device, distances, 4, 4, &page), QE_OK);
    ASSERT_EQ(materials.addPicture(*device, texels, 4, 4, &picture), QE_OK);

    // One entry for each way a material comes about. The name goes into the trace, so a failed
    // check in the loop tells which of them it was.
    struct Material {
        const char* name;
        const QeUIRendererMaterial& material;
    } const cases[] = {{"panel", materials.getElement()},
                       {"plain colour", materials.getPlainElement()},
                       {"glyph page", materials.getGlyphPage(page)},
                       {"picture", materials.getPicture(picture)}};
    // The first material sets the sampler that the later ones are compared with by address, so
    // equal settings in a second sampler object would still fail.
    QeGfxSamplerState* shared = nullptr;
    for (const Material& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerContext context;
        QeRnDrawStateCache cache;
        cache.clear(nullptr, 0, nullptr, 0);
        ASSERT_EQ(qeRnExecuteCommandBytes(context, c.material.stateBlock, c.material.stateBytes, cache), QE_OK);
        ASSERT_EQ(context.samplers.size(), 1u);
        QeGfxSamplerState* sampler = context.samplers[0];
        ASSERT_NE(sampler, nullptr);
        if (shared == nullptr)
            shared = sampler;
        EXPECT_EQ(sampler, shared) << "one sampler state for every material";
        const QeGfxSamplerStateDesc& desc = sampler->getDesc();
        EXPECT_EQ(desc.filter, 7u) << "linear minification, magnification and mip";
        EXPECT_EQ(desc.addressU, 3u);
        EXPECT_EQ(desc.addressV, 3u);
        EXPECT_EQ(desc.addressW, 3u);
        EXPECT_EQ(desc.mipLodBias, 0.0f);
        EXPECT_EQ(desc.maxAnisotropy, 1u);
        EXPECT_EQ(desc.comparison, 1u);
    }
    // These materials are local and not part of the fixture's data, so TearDown does not know
    // them; they have to be destroyed while the device still exists.
    materials.destroy(*device);
}

// Follows the same two record pointers through the whole life of their objects: filed, made,
// released and made again. The pointers are never fetched anew after release, which is what a
// geometry that keeps its drawInfo relies on.
TEST_F(UIRendererDrawData, AGeometrysRecordDrawsOnlyAfterTheRenderThreadMadeItsObjects)
{
    makeData(qetest::binaryDir() + "/data");
    const QeUIGeometry panel = geometry(7, 2.0f);
    // Asked for before any prepare, so the record has to exist without the device having been
    // touched.
    const QeUIDrawInfo* info = data->drawInfoOf(panel);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->materialCount, 1u);
    EXPECT_EQ(info->materials[0].passMask, plugin->getPassMask());
    EXPECT_FALSE(translates(*info)) << "no mesh or material before the render thread's frame";

    data->prepare(*device);
    ASSERT_TRUE(data->hasMaterials());
    EXPECT_EQ(data->getMeshesMade(), 1u);
    EXPECT_TRUE(translates(*info));

    // The same asset and box (an element read again) share the record; another box has its own.
    EXPECT_EQ(data->drawInfoOf(panel), info);
    // Asset 7 again, but 3 units to each side and not 2, so the box alone sets it apart. The
    // geometry is a temporary that is gone after this line, yet the record stays usable.
    const QeUIDrawInfo* wide = data->drawInfoOf(geometry(7, 3.0f));
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(wide, info);
    EXPECT_FALSE(translates(*wide));
    // Only the mesh that is still missing is made: the count goes from 1 to 2, where remaking the
    // first as well would give 3.
    data->prepare(*device);
    EXPECT_EQ(data->getMeshesMade(), 2u);
    EXPECT_TRUE(translates(*wide));

    // The renderer's reset: the records stay, drawing nothing until the next frame makes them again.
    data->release(*device);
    EXPECT_FALSE(translates(*info));
    EXPECT_EQ(data->getGeometryCount(), 2u);
    // Nothing is asked for between release and this call, so prepare has to find what to remake in
    // the records it kept.
    data->prepare(*device);
    EXPECT_TRUE(translates(*info));
    EXPECT_TRUE(translates(*wide));
}

// Takes one overlay through submission, material choice and view culling. Culling has to use a
// sphere about the geometry's origin that reaches the farthest corner, because the origin itself
// can lie outside the view while the overlay covers all of it.
TEST_F(UIRendererDrawData, AnOverlayPastTheViewOnEverySideIsDrawnAndCanDrawAPlainColour)
{
    makeData(qetest::binaryDir() + "/data");
    plugin->setDrawSource(data.get());
    // A full-screen overlay: its origin, a corner, lies outside the view of a 3D pass.
    QeUIGeometry overlay{};
    overlay.assetId = 0x7004;
    overlay.box.min = QeVector4{0, 0, 0, 1};
    overlay.box.max = QeVector4{24.0f, 13.5f, 0, 1};
    Element element;
    // Shifts the 24 x 13.5 overlay by half its size, so it is centred on the view and its origin
    // corner lands at (-12, -6.75, 0).
    QeMatrix4 world{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{-12.0f, -6.75f, 0, 1}}};
    const QeUIColourRecord colour;
    QeUIOverride fade{};
    // Only the tint bit is set. With no texture bit beside it the item takes the plain materials
    // and not the panel's.
    fade.setBits = QeUIOverride::tintSet;
    // The settings hold the addresses of the matrix, the override and the colour, so those locals
    // are declared ahead of it in the same scope.
    QeUIItemSettings settings{&world, &fade, &colour, QeVector4{24, 13.5f, 0, 0}, 0, uint8_t(kQeUIKind3DReflected | 8),
                              kQeUINoTarget, kQeUINoTarget, 0};
    plugin->submitItem(element, &overlay, settings);
    ASSERT_NE(overlay.drawInfo, nullptr);
    // The box runs from the origin to (24, 13.5), so the radius is the square root of 576 +
    // 182.25, about 27.54.
    EXPECT_FLOAT_EQ(overlay.drawInfo->sphere.w, std::hypot(24.0f, 13.5f));
    const QeUIDrawItem& item = plugin->getItem(0);
    ASSERT_NE(overlay.drawInfo->plainMaterials, nullptr);
    EXPECT_EQ(item.materials, overlay.drawInfo->plainMaterials) << "a tint without a texture is a plain colour";
    // The item was filed before this call and is read after it: it points at the record's material
    // blocks, so it sees what prepare fills in without being submitted again.
    data->prepare(*device);
    const auto& plain = *static_cast<const QeUIRendererMaterial*>(item.materials[0].bindings);
    const auto& panel = *static_cast<const QeUIRendererMaterial*>(overlay.drawInfo->materials[0].bindings);
    EXPECT_NE(plain.stateBytes, 0u);
    EXPECT_NE(plain.stateBlock, panel.stateBlock) << "its own texture, so its own state";

    // Only z > -10 is inside a view from the origin down -z, 1 unit across: the corner alone is
    // outside, the sphere about it is not.
    QeUISceneView view;
    // A point is inside a plane when its dot product with xyz, plus w, is not negative. For the
    // overlay's origin at x = -12 the first plane gives -12 + 1 = -11, which is outside, but a
    // radius of 27.54 reaches well past that, so the item has to be kept.
    view.planes[0] = QeVector4{1, 0, 0, 1};
    view.planes[1] = QeVector4{-1, 0, 0, 1};
    view.planes[2] = QeVector4{0, 1, 0, 1};
    view.planes[3] = QeVector4{0, -1, 0, 1};
    view.planes[4] = QeVector4{0, 0, -1, 0};
    view.planes[5] = QeVector4{0, 0, 1, 10};
    // The command memory, the slots and the fill counter are only borrowed by the pass and the
    // view, so they are declared first and stay in scope until the jobs have run.
    std::vector<uint8_t> memory(1 << 16);
    QeUICommandMemory commands(memory.data(), uint32_t(memory.size()));
    std::vector<QeUIDrawSlot> slots(8);
    std::atomic<uint32_t> fill{0};
    QeUIScenePass pass;
    // The pass bits and the scene mask are asked for with the same kind the item was submitted as,
    // so item and pass are meant for each other and only the culling is left to decide.
    pass.passBits = plugin->passBitsOfKind(kQeUIKind3DReflected);
    pass.sceneMask = plugin->sceneMaskOfKind(kQeUIKind3DReflected, kQeUINoTarget);
    pass.sortKind = kQeUISortLayered;
    pass.width = 1280;
    pass.height = 720;
    pass.slots = slots.data();
    pass.capacity = uint32_t(slots.size());
    pass.fill = &fill;
    view.passes = &pass;
    view.passCount = 1;
    view.sceneMask = pass.sceneMask;
    view.commands = &commands;
    // Comes after the item was submitted and before a view asks for it: the item filed above has
    // to be there still for the view's jobs.
    plugin->beginFrame();
    // Runs each sort job inside queueJob, on the calling thread, so the fill counter is final as
    // soon as submitViewJobs returns and the test needs no wait.
    struct InlineHost final : QeUIRenderViewHost {
        void* allocateFrameMemory(uint32_t bytes) override
        {
            // Each block is its own allocation, so the addresses already handed out stay valid
            // when the vector grows. All of them are freed with the host at the end of the test.
            memory.emplace_back(new uint8_t[bytes]);
            return memory.back().get();
        }
        void queueJob(const QeUISortJob& job) override { QeUIRenderPlugin::sortItemsJob(job); }
        bool setCamera(const char*, const QeMatrix4&, const QeMatrix4&) override { return true; }
        std::vector<std::unique_ptr<uint8_t[]>> memory;
    } host;
    plugin->submitViewJobs(view, host);
    // One slot filled means the single item passed the culling; 0 would mean it was dropped for
    // its corner.
    EXPECT_EQ(fill.load(), 1u);
    // The plugin holds a bare pointer to the data, which TearDown destroys before the plugin, so
    // the tests that set a source take it away again at their end.
    plugin->setDrawSource(nullptr);
}

// The scratch folder has no shaders folder in it. A record is still handed out, so the walk needs
// no special case, and it simply never gets the objects that a draw needs.
TEST_F(UIRendererDrawData, WithoutTheBuiltShadersNothingIsMadeOrDrawn)
{
    makeData(qetest::scratchDir("ui_draw_data_no_shaders"));
    const QeUIDrawInfo* info = data->drawInfoOf(geometry(9, 1.0f));
    ASSERT_NE(info, nullptr);
    // Prepared twice because the render thread comes back at each frame: the missing shaders have
    // to leave the second frame as empty as the first.
    data->prepare(*device);
    data->prepare(*device);
    EXPECT_FALSE(data->hasMaterials());
    EXPECT_EQ(data->getMeshesMade(), 0u);
    EXPECT_FALSE(translates(*info));
}

TEST_F(UIRendererDrawData, TheWalkTakesItsGeometriesDrawingDataFromTheSource)
{
    makeData(qetest::binaryDir() + "/data");
    plugin->setDrawSource(data.get());
    // Not const, because submitItem writes the record it got from the source into the geometry's
    // drawInfo.
    QeUIGeometry panel = geometry(11, 1.0f);
    Element element;
    const QeMatrix4 world{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    const QeUIColourRecord colour;
    QeUIItemSettings settings{&world, nullptr, &colour, QeVector4{1, 1, 1, 0}, 0, uint8_t(kQeUIKind2D | 8 | 15 << 4),
                              kQeUINoTarget, kQeUINoTarget, 0};
    plugin->submitItem(element, &panel, settings);
    ASSERT_EQ(plugin->getItemCount(), 1u);
    EXPECT_NE(panel.drawInfo, nullptr) << "the geometry keeps what the source gave";
    EXPECT_EQ(plugin->getItem(0).drawInfo, panel.drawInfo);
    // The geometry already carries its record on this second pass. The count is of records, and
    // drawInfoOf shares one for an equal asset and box, so it stays at 1.
    plugin->submitItem(element, &panel, settings);
    EXPECT_EQ(data->getGeometryCount(), 1u) << "asked once per geometry";
    plugin->setDrawSource(nullptr);
}

// A picture an override names by its texture asset: asked for through the walk, it is filed and
// draws the geometry's own look until the render thread made its texture; then its own material
// (the element's over the picture) draws. An asset without a file, and a file that is no picture,
// never draw; the renderer's reset takes the texture and the next frame makes it again.
// A render target drawn as a picture is looked up by name at each frame start: its material
// follows the target the renderer made last, and draws the panel once the target is gone.
TEST_F(UIRendererDrawData, ARenderTargetDrawsAsAPictureWhileTheRendererHasIt)
{
    const std::string folder = qetest::scratchDir("ui_draw_data_targets");
    // The link gives this folder the built shaders without copying them. It throws when the name
    // already exists, so the scratch folder has to come without a shaders entry.
    std::filesystem::create_directory_symlink(qetest::binaryDir() + "/data/shaders", folder + "/shaders");
    makeData(folder);
    plugin->setDrawSource(data.get());
    QeRnSceneManager scenes(pool, pool, *device, passes, 4096, 1024);
    // This files a name with no texture behind it. The test then sets target->object by hand, in
    // place of the renderer that makes, remakes and drops the texture.
    QeRnRenderTarget* target = scenes.createRenderTarget("ui_off_screen_rt_1_p1");
    ASSERT_NE(target, nullptr);
    QeGfxRenderTarget2D* first = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, 8, 8, 1, 0x2000, 0});
    QeGfxRenderTarget2D* second = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, 16, 16, 1, 0x2000, 0});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    QeUIGeometry panel = geometry(31, 1.0f);
    Element element;
    const QeMatrix4 world{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    const QeUIColourRecord colour;
    QeUIOverride mirror{};
    mirror.setBits = QeUIOverride::renderTargetSet;
    mirror.setRenderTargetInput("ui_off_screen_rt_1_p1", 21);
    // Files one more item for the same panel and returns the material block it was given. The
    // frame is never begun anew here, so the items pile up and the newest is the last one.
    const auto submit = [&](const QeUIOverride* source, uint8_t inputTarget) -> const QeUIMaterialBlock* {
        const QeUIItemSettings settings{&world, source, &colour, QeVector4{1, 1, 0, 0}, 0,
                                        uint8_t(kQeUIKind2D | 8 | 15 << 4), inputTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &panel, settings);
        return plugin->getItem(plugin->getItemCount() - 1).materials;
    };
    // The first submission does two things the rest needs: it fills panel.drawInfo, from which the
    // panel's own block is read below, and it files the target's name for prepare to look up.
    submit(&mirror, kQeUINoTarget);
    ASSERT_NE(panel.drawInfo, nullptr);
    const QeUIMaterialBlock* own = panel.drawInfo->materials;
    EXPECT_EQ(submit(&mirror, kQeUINoTarget), own) << "not looked up yet";
    EXPECT_EQ(data->getTargetCount(), 1u) << "a name is filed once";

    // The name is found now but its object is still null, which has to count the same as no target
    // at all.
    data->prepare(*device, &scenes);
    EXPECT_EQ(submit(&mirror, kQeUINoTarget), own) << "the renderer has not made it";
    target->object = first;
    data->prepare(*device, &scenes);
    const QeUIMaterialBlock* drawn = submit(&mirror, kQeUINoTarget);
    ASSERT_NE(drawn, own);
    EXPECT_EQ(textureOf(drawn), first);
    // No override this time: the target's number, 1, leads to the same record as the name given
    // above, so the very same block comes back.
    EXPECT_EQ(submit(nullptr, 1), drawn) << "the element reading off-screen target 1 draws the same";
    // Nothing is submitted after this change. The block handed out earlier is read again, which
    // shows that prepare updates it in place.
    target->object = second;
    data->prepare(*device, &scenes);
    EXPECT_EQ(textureOf(drawn), second) << "made anew: the same block follows it";
    // Two kinds of user have to be covered once the target is gone: a new submission gets the
    // panel's own block, while an item that still holds the old block must find a texture in it
    // that exists.
    target->object = nullptr;
    data->prepare(*device, &scenes);
    EXPECT_EQ(submit(&mirror, kQeUINoTarget), own);
    const QeGfxObject* left = textureOf(drawn);
    EXPECT_NE(left, nullptr);
    EXPECT_NE(left, second) << "a block kept from before draws the panel, not a target that is gone";
    target->object = first;
    data->prepare(*device, &scenes);
    EXPECT_EQ(submit(&mirror, kQeUINoTarget), drawn);
    // The target still has its object here; without a scene manager to look it up in, it counts as
    // gone all the same.
    data->prepare(*device, nullptr);
    EXPECT_EQ(submit(&mirror, kQeUINoTarget), own) << "no renderer, no target";

    // Cleared before the textures are destroyed, so the scene manager, which lives until the end
    // of the test, is not left pointing at one of them.
    target->object = nullptr;
    device->destroy(first);
    device->destroy(second);
    plugin->setDrawSource(nullptr);
}

// A texture object an override hands over (a gamer picture) is looked up by its handle at each
// frame start: its block follows the texture lent last (a picture remade at a new size), draws
// the panel once none is lent, and a renderer that came after, whose table starts empty, draws
// it once it lends it again.
TEST_F(UIRendererDrawData, ATextureObjectDrawsAsAPictureWhileTheRendererLendsIt)
{
    const std::string folder = qetest::scratchDir("ui_draw_data_texture_objects");
    std::filesystem::create_directory_symlink(qetest::binaryDir() + "/data/shaders", folder + "/shaders");
    makeData(folder);
    plugin->setDrawSource(data.get());
    // Sized for the larger texture, 16 x 16 x 4 = 1024 bytes, and used for both.
    const uint8_t texels[16 * 16 * 4] = {};
    const QeGfxInitialData initial{sizeof texels, texels};
    QeGfxTexture2D* first = device->createTexture2D(QeGfxTexture2DDesc{0, 8, 8, 1, 0x1001, 0, 0}, &initial);
    QeGfxTexture2D* second = device->createTexture2D(QeGfxTexture2DDesc{0, 16, 16, 1, 0x1001, 0, 0}, &initial);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    QeUIGeometry panel = geometry(41, 1.0f);
    Element element;
    const QeMatrix4 world{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    const QeUIColourRecord colour;
    // The handle comes first and alone: the override can name it, and the walk can file it, before
    // a texture is published under it.
    const uint64_t handle = qeRnNewTextureObjectHandle();
    QeUIOverride picture{};
    picture.setBits = QeUIOverride::textureObjectSet;
    picture.textureObject = handle;
    const auto submit = [&]() -> const QeUIMaterialBlock* {
        const QeUIItemSettings settings{&world, &picture, &colour, QeVector4{1, 1, 0, 0}, 0,
                                        uint8_t(kQeUIKind2D | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &panel, settings);
        return plugin->getItem(plugin->getItemCount() - 1).materials;
    };
    submit();
    ASSERT_NE(panel.drawInfo, nullptr);
    const QeUIMaterialBlock* own = panel.drawInfo->materials;
    EXPECT_EQ(submit(), own) << "not looked up yet";
    EXPECT_EQ(data->getTargetCount(), 1u) << "a handle is filed once";

    // An empty table and no table at all have the same outcome for the panel, its own look; the
    // null case is checked at the end.
    QeRnTextureObjects lent;
    data->prepare(*device, nullptr, &lent);
    EXPECT_EQ(submit(), own) << "nothing lent yet";
    ASSERT_EQ(lent.publish(handle, first), QE_OK);
    data->prepare(*device, nullptr, &lent);
    const QeUIMaterialBlock* drawn = submit();
    ASSERT_NE(drawn, own);
    EXPECT_EQ(textureOf(drawn), first);
    // Publishing under a handle that is already in use replaces its texture; there is no
    // withdrawal in between.
    ASSERT_EQ(lent.publish(handle, second), QE_OK); // the picture remade at a new size
    data->prepare(*device, nullptr, &lent);
    EXPECT_EQ(submit(), drawn);
    EXPECT_EQ(textureOf(drawn), second) << "the same block follows it";
    // Withdrawing names both the handle and the texture, so a late call for the old picture cannot
    // take away the one that replaced it.
    lent.withdraw(handle, first);
    EXPECT_EQ(lent.find(handle), second) << "only the texture lent now is withdrawn";
    lent.withdraw(handle, second);
    data->prepare(*device, nullptr, &lent);
    EXPECT_EQ(submit(), own);
    EXPECT_NE(textureOf(drawn), nullptr);
    EXPECT_NE(textureOf(drawn), second) << "a block kept from before draws the panel, not a texture that went";

    // The new table knows nothing of the old one, but the handle and the filed record carry over,
    // so after publishing the same block is handed out again.
    QeRnTextureObjects rejoined; // the next renderer's
    data->prepare(*device, nullptr, &rejoined);
    EXPECT_EQ(submit(), own);
    ASSERT_EQ(rejoined.publish(handle, first), QE_OK);
    data->prepare(*device, nullptr, &rejoined);
    EXPECT_EQ(submit(), drawn);
    EXPECT_EQ(textureOf(drawn), first);
    data->prepare(*device, nullptr, nullptr);
    EXPECT_EQ(submit(), own) << "no renderer, nothing lent";

    // The last prepare had no table and the panel was back to its own look, so the textures are no
    // longer lent through the data when they are destroyed.
    device->destroy(first);
    device->destroy(second);
    plugin->setDrawSource(nullptr);
}

// Submits one picture that loads and two that cannot, each before and after prepare, so the
// failures are seen to leave the panel's look alone and not to disturb the good picture.
TEST_F(UIRendererDrawData, APictureDrawsItsOwnTextureOnceTheRenderThreadMadeIt)
{
    const std::string folder = qetest::scratchDir("ui_draw_data_pictures");
    std::filesystem::create_directory_symlink(qetest::binaryDir() + "/data/shaders", folder + "/shaders");
    std::filesystem::create_directories(folder + "/ui/pictures/portraits");
    // A TGA file of 18 header bytes and 4 x 4 texels of 4 bytes, 82 in all. Everything is filled
    // with 0x80 and then the header is zeroed, so only its non-zero fields are set below: the
    // image type, the low bytes of width and height, and 32 bits per texel.
    std::vector<uint8_t> tga(18 + 4 * 4 * 4, 0x80);
    std::fill(tga.begin(), tga.begin() + 18, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 32;
    tga[17] = 0x28;
    qetest::writeFile(folder + "/ui/pictures/portraits/ada.tga", tga);
    // This file can be opened but not decoded, whereas nobody.tga below does not exist: two
    // different ways to fail with the same result.
    qetest::writeFile(folder + "/ui/pictures/broken.tga", std::string("not a picture"));
    makeData(folder);
    plugin->setDrawSource(data.get());

    QeUIGeometry panel = geometry(21, 1.0f);
    Element element;
    const QeMatrix4 world{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    const QeUIColourRecord colour;
    QeUIOverride portrait{};
    portrait.setBits = QeUIOverride::textureSet;
    // The id is computed from the path inside the data folder, so it has to be spelled exactly as
    // the file was written above.
    portrait.texture = qeUIPictureAssetId("ui/pictures/portraits/ada.tga");
    QeUIOverride missing = portrait;
    missing.texture = qeUIPictureAssetId("ui/pictures/portraits/nobody.tga");
    QeUIOverride broken = portrait;
    broken.texture = qeUIPictureAssetId("ui/pictures/broken.tga");
    const auto submit = [&](const QeUIOverride& source) -> const QeUIMaterialBlock* {
        const QeUIItemSettings settings{&world, &source, &colour, QeVector4{1, 1, 0, 0}, 0,
                                        uint8_t(kQeUIKind2D | 8 | 15 << 4), kQeUINoTarget, kQeUINoTarget, 0};
        plugin->submitItem(element, &panel, settings);
        return plugin->getItem(plugin->getItemCount() - 1).materials;
    };
    const auto stateOf = [](const QeUIMaterialBlock* block) {
        return static_cast<const QeUIRendererMaterial*>(block->bindings)->stateBlock;
    };
    const QeUIMaterialBlock* first = submit(portrait);
    ASSERT_NE(panel.drawInfo, nullptr);
    const QeUIMaterialBlock* own = panel.drawInfo->materials;
    EXPECT_EQ(first, own) << "not made yet: the geometry's own look";
    EXPECT_EQ(submit(missing), own);
    EXPECT_EQ(submit(broken), own);
    data->prepare(*device);
    // Three pictures were filed before this prepare and only ada.tga could be made, so the count
    // is 1.
    EXPECT_EQ(data->getPicturesMade(), 1u);
    const QeUIMaterialBlock* pictured = submit(portrait);
    ASSERT_NE(pictured, own);
    EXPECT_EQ(pictured->passMask, plugin->getPassMask());
    ASSERT_NE(stateOf(pictured), nullptr);
    EXPECT_NE(stateOf(pictured), stateOf(own)) << "its own texture, so its own state";
    const auto* texture = static_cast<const QeGfxTexture2D*>(textureOf(pictured));
    ASSERT_NE(texture, nullptr);
    // Halving 4 x 4 gives 2 x 2 and then 1 x 1, three levels with the first.
    EXPECT_EQ(texture->getDesc().mipCount, 3u) << "4 x 4 with every level down to 1 x 1";
    EXPECT_EQ(submit(missing), own);
    EXPECT_EQ(submit(broken), own);
    data->prepare(*device);
    EXPECT_EQ(data->getPicturesMade(), 1u) << "a picture that cannot be made is tried once";

    data->release(*device);
    // Between release and the next prepare the picture has no texture, so the submission falls
    // back to the panel's block; afterwards the picture's block returns at the same address.
    EXPECT_EQ(submit(portrait), own);
    data->prepare(*device);
    EXPECT_EQ(submit(portrait), pictured);
    EXPECT_NE(stateOf(pictured), nullptr);
    plugin->setDrawSource(nullptr);
}
