// End to end: the render bundle the build made with qe_assetc and bundle_builder loads through the
// bundle loader into the renderer's factories on the OpenGL device (headless, llvmpipe). Every
// asset is found by id (the pass also by name), each texture level reads back from GL as the
// bytes the tool wrote, and the pass draws the mesh with the picture's texels on screen.
#include "renderer/scene/resources/QeRendererAssetBuffer.h"

#include "base/core/hashing/QeMd5.h"
#include "engine/source/architecture/low_level/assets/QeLooseBundleRig.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxFormats.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/gl/QeGfxGLBackend.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/resources/QeRnGfxBufferResources.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Loads a built bundle into a headless renderer and follows its assets from lookup to pixels and
// back out again. The fixture owns the pool, backend and device, and its helpers read textures
// back or draw a full frame; they reach resources through `manager`, which the test must set
// first. The test itself creates the factories, loads the bundle through a loader rig, checks
// types, links, texels and frames, then unloads while holding one texture. Declaration order
// matters throughout, because teardown relies on destructors running in reverse.
constexpr uint32_t kWidth = 64; // 16:9, so no aspect correction
constexpr uint32_t kHeight = 36;

// The id is a hash of the asset's full path, so the name must match the one used at build time
// exactly, extension included; a different spelling simply finds nothing.
uint64_t idOf(const char* asset)
{
    return qeMd5Hash64((std::string("iaid://ixo_package/render/") + asset).c_str());
}

// Reads a data file as the build left it, which gives the texture checks their reference bytes.
std::vector<uint8_t> built(const char* file)
{
    return qetest::readBytes(qetest::binaryDir() + "/data/render/" + file);
}

// The fixture covers what must outlive the test body. Resources and factories are locals of the
// test, so they are gone by the time TearDown deletes the device and counts what is left in the
// pool.
class RnContentBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper uses fatal assertions, which end just the helper; this wrapper also stops
        // SetUp when one of them fails.
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, kWidth, kHeight, &backend, &device));
    }
    void TearDown() override
    {
        // The device was created on the backend, so it goes first. The pool can be counted only
        // after both have returned their memory.
        delete device;
        qeGfxDestroyBackend(backend);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }

    // Every level of a loaded texture, read back from GL, against the level in the tool's data.
    void expectLevelsReadBack(const char* asset, const char* dataFile)
    {
        // The cast is unchecked, so the type comparison below has to pass before the texture is
        // used as one.
        auto* texture = static_cast<QeRnTexture2DResource*>(manager->findResource(idOf(asset)));
        ASSERT_NE(texture, nullptr) << asset;
        ASSERT_EQ(texture->getTypeInfo(), &QeRnTexture2DResource::typeInfo) << asset;
        const QeGfxTexture2DDesc& desc = texture->getTexture()->getDesc();
        EXPECT_EQ(desc.tag, idOf(asset)) << "tagged with the asset id";
        const std::vector<uint8_t> data = built(dataFile);
        const QeGfxFormat format = qeGfxTextureFormat(desc.format);
        uint64_t offset = 0;
        for (uint32_t mip = 0; mip < desc.mipCount; ++mip) {
            // Asking for mip + 1 levels gives the running total, which is where this level ends.
            // For a 64 x 64 BC1 texture, level 0 ends at 2048 and level 1 at 2560, so level 1
            // takes 512 bytes.
            const uint64_t end = qeGfxTextureByteSize(format, desc.width, desc.height, 1, mip + 1, false);
            // The filler value makes bytes that the read-back leaves untouched stand out, where
            // zeros could pass for real data.
            std::vector<uint8_t> level(end - offset, 0xCD);
            const auto& native = static_cast<QeGfxTexture2DDX11*>(texture->getTexture())->native;
            ASSERT_EQ(backend->readTexture(native.texture, mip, level.data(), 0, uint32_t(level.size())), QE_OK)
                << asset << " level " << mip;
            // Keeps the comparison from reading past the file when it is shorter than the levels
            // the description promises.
            ASSERT_LE(end, data.size());
            EXPECT_EQ(memcmp(level.data(), data.data() + offset, level.size()), 0) << asset << " level " << mip;
            offset = end;
        }
        EXPECT_EQ(offset, data.size()) << asset << ": the data holds every level and nothing more";
    }

    // Clears a back buffer with depth, runs `draw` into it and reads the frame back.
    template <class Draw>
    qetest::Frame renderFrame(Draw draw)
    {
        // Stays empty if a target can't be created; callers notice through the width, which then
        // differs from kWidth.
        qetest::Frame frame;
        QeGfxDepthStencilTarget* depth = device->createDepthStencilTarget({0, kWidth, kHeight, 0x5001});
        QeGfxRenderTargetSetup* setup =
            device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        QeGfxCPUTexture2D* readBack = device->createCPUTexture2D({0, kWidth, kHeight, 1, 0x8001});
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded here and the branch below skips the drawing.
        EXPECT_TRUE(depth && setup && readBack);
        if (depth && setup && readBack) {
            device->setRenderTargetSetup(setup, true);
            // Opaque black and the far depth of 1.0, so pixels the mesh misses can't be taken for
            // the coloured texels.
            device->clear(0x31, 0xFF000000u, 1.0f, 0);
            draw();
            device->endRenderTargetSetup();
            // Read back after the setup has ended, when the draws into the back buffer are
            // complete, and before the objects are destroyed.
            frame = qetest::grabFrame(*device, readBack, kWidth, kHeight);
        }
        // Released in the reverse order of creation: the setup was built from the depth target and
        // so goes before it.
        device->destroy(readBack);
        device->destroy(setup);
        device->destroy(depth);
        return frame;
    }

    // Binds the geometry alone. Shaders, states, textures and constants must already be set, which
    // is what lets the plain pass and the materials share it.
    void drawScreenMesh(QeRnVertexBufferResource* vb, QeRnIndexBufferResource* ib)
    {
        device->setVertexBuffer({0, vb->buffer, vb->strides[0], vb->offsets[0]});
        EXPECT_EQ(device->setIndexBuffer(ib->getBuffer()), QE_OK);
        device->setPrimitiveType(4);
        device->drawIndexed(0, 2, 0);
    }

    // Draws the screen mesh with the textured pass and the panel picture, then reads the frame.
    qetest::Frame drawPanel()
    {
        auto* pass = static_cast<QeRnShaderResource*>(manager->findSharedResource("textured"));
        auto* panel = static_cast<QeRnTexture2DResource*>(manager->findResource(idOf("panel.tx")));
        auto* ib = static_cast<QeRnIndexBufferResource*>(manager->findResource(idOf("screen.ib")));
        auto* vb = static_cast<QeRnVertexBufferResource*>(manager->findResource(idOf("screen.vb")));
        EXPECT_TRUE(pass && panel && ib && vb);
        // Ends with an empty frame rather than following a null pointer; the expectation above has
        // already recorded the failure.
        if (!(pass && panel && ib && vb))
            return qetest::Frame();
        // Position and normal as float3, uv as float2: the vertex qe_assetc writes.
        const QeGfxVertexElement elements[] = {{0, 1, 0, 9, 0, 1}, {0, 2, 0, 9, 12, 1}, {0, 5, 0, 8, 24, 1}};
        // The layout is made against this vertex shader and then paired with it. The element
        // offsets 0, 12 and 24 follow from two float3 fields of 12 bytes, and the float2 brings
        // the vertex to 32 bytes.
        QeGfxVertexLayout* layout = device->createVertexLayout(elements, 3, pass->vertexShader);
        QeGfxBoundVertexShader* bound = device->createBoundVertexShader(pass->vertexShader, layout);
        EXPECT_TRUE(layout && bound);
        qetest::Frame frame;
        if (layout && bound)
            frame = renderFrame([&] {
                device->setVertexShader(bound);
                device->setPixelShader(pass->pixelShader);
                device->setRasteriserState(pass->rasteriser);
                // The pass records the slot of each sampler, so the binding follows the loaded
                // data instead of assuming slot 0.
                for (uint32_t s = 0; s < pass->samplerCount; ++s)
                    device->setPSSampler(pass->samplers[s].slot, pass->samplers[s].state);
                device->setPSTexture(0, panel->getTexture());
                drawScreenMesh(vb, ib);
            });
        // The bound shader was made from the layout, so it is destroyed first, once the frame has
        // been read.
        device->destroy(bound);
        device->destroy(layout);
        return frame;
    }

    // Draws the screen mesh with a material's first technique block (shaders, states, textures,
    // constants) under the renderer's default key light, then reads the frame. The world matrix
    // turns the plane to face up, the view-projection turns it back onto the screen.
    qetest::Frame drawMaterial(const char* asset)
    {
        auto* material = static_cast<QeRnMaterialResource*>(manager->findResource(idOf(asset)));
        auto* ib = static_cast<QeRnIndexBufferResource*>(manager->findResource(idOf("screen.ib")));
        auto* vb = static_cast<QeRnVertexBufferResource*>(manager->findResource(idOf("screen.vb")));
        EXPECT_TRUE(material && material->type && ib && vb) << asset;
        if (!(material && material->type && ib && vb))
            return qetest::Frame();
        // Pass 0 has to go with command block 0 below: the constant registers are looked up in
        // this pass's shaders, while the block is what gets executed.
        const QeRnMaterialPass& pass = material->type->passes[0];
        return renderFrame([&] {
            // Local to one draw and cleared before use, so no state remembered from an earlier
            // material can influence this one.
            QeRnDrawStateCache cache;
            cache.clear(nullptr, 0, nullptr, 0);
            EXPECT_EQ(qeRnExecuteCommandBytes(*device, material->blocks[0].data(), material->blocks[0].length(), cache),
                      QE_OK);
            // The matrices are transposes of each other, so they cancel out. With row vectors,
            // world takes (x, y, z) to (x, -z, y) and the view-projection takes that back to (x,
            // y, z); positions end up unchanged while the normal is turned for the lighting.
            const float world[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
            const float viewProjection[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
            const QeRnLightData& key = qeRnDefaultKeyLight();
            // Takes the lowest byte first and ignores the top one: 0x00FF8000 gives 0, 0.502 and
            // 1. The fourth component comes from `w`, which carries an intensity here.
            auto unpack = [](uint32_t packed, float w, float* out) {
                for (int c = 0; c < 3; ++c)
                    out[c] = float((packed >> (8 * c)) & 0xFF) / 255.0f;
                out[3] = w;
            };
            float colour[4], ambient[4];
            unpack(key.colour, key.intensity, colour);
            unpack(key.ambient, key.specularIntensity, ambient);
            const float direction[4] = {key.direction.x, key.direction.y, key.direction.z, 0.0f};
            const float eye[4] = {0.0f, 0.0f, -1.0f, 0.0f};
            const float fog[4] = {0.5f, 0.56f, 0.6f, 1.0f / 1200.0f};
            // Sizes count registers of four floats, so a matrix takes 4 and a vector 1.
            const struct {
                QeGfxStage stage;
                const char* name;
                const float* value;
                uint32_t registers;
            } constants[] = {
                {QE_GFX_STAGE_VERTEX, "g_world", world, 4},
                {QE_GFX_STAGE_VERTEX, "g_sceneViewProjection", viewProjection, 4},
                {QE_GFX_STAGE_VERTEX, "g_sceneEyePositionWS", eye, 1},
                {QE_GFX_STAGE_VERTEX, "g_sceneFogParams0", fog, 1},
                {QE_GFX_STAGE_PIXEL, "g_sceneLightDirection", direction, 1},
                {QE_GFX_STAGE_PIXEL, "g_sceneLightColour", colour, 1},
                {QE_GFX_STAGE_PIXEL, "g_sceneEnvAmbient", ambient, 1},
            };
            for (const auto& c : constants) {
                // The register is looked up by name in the shader of the matching stage, so the
                // table holds no fixed register numbers.
                const int32_t reg = c.stage == QE_GFX_STAGE_VERTEX ? pass.vertexShader->getConstantRegister(c.name)
                                                                   : pass.pixelShader->getConstantRegister(c.name);
                // A negative register skips the constant, so one table can serve shaders that use
                // just some of these names.
                if (reg >= 0)
                    device->setStageConstants(c.stage, uint32_t(reg), c.value, c.registers);
            }
            drawScreenMesh(vb, ib);
        });
    }

    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    // Borrowed from the test body and not deleted here; it is valid only while the test's own
    // factories exist.
    QeRnResourceFactories* manager = nullptr;
};

} // namespace

// The outer locals form the renderer side and the inner block the asset side. The block closes
// first, so the loader rig is gone before the factories it feeds.
TEST_F(RnContentBundle, BuiltBundleLoadsFindsAndReadsBackThroughGL)
{
    qetest::StagingHeap staging(4u << 20);
    // Declared ahead of everything that registers with it or refers to it, and therefore destroyed
    // after them.
    QeRnResourceFactories resources(pool, pool, staging.heap, *device, nullptr);
    ASSERT_EQ(resources.getCreateError(), QE_OK);
    manager = &resources;
    QeRnGfxBufferResources buffers(resources, pool, nullptr);
    ASSERT_EQ(buffers.getCreateError(), QE_OK);
    // Created by hand rather than as a scoped object, so it needs the explicit unregister and
    // destroy in ShutDown.
    QeRnResourceFactory* dummies = qeRnCreateDummyFactory(pool, nullptr);
    ASSERT_EQ(resources.registerFactory(dummies), QE_OK);
    // Runs on every way out, after the asset side and before the factories' pools go.
    struct ShutDown {
        QeRnResourceFactories& resources;
        QeRnResourceFactory* dummies;
        QeIAllocPool& pool;
        // Resources are released before the dummy factory is unregistered, and it is unregistered
        // before it is destroyed, so the manager isn't left pointing at a dead factory. The check
        // is non-fatal because gtest's fatal assertions can't be used in a destructor.
        ~ShutDown()
        {
            resources.releaseAll();
            EXPECT_EQ(resources.unregisterFactory(dummies), QE_OK);
            qeRnDestroyResourceFactory(pool, dummies);
        }
    } shutDown{resources, dummies, pool};
    // Passed by address in the environment below, so it must be declared before the materials and
    // outlive them.
    QeRnPassTable passes;
    QeRnMaterialResources materials(resources, QeRnMaterialEnvironment{&pool, &pool, &passes, nullptr, nullptr, nullptr, nullptr});
    ASSERT_EQ(materials.getCreateError(), QE_OK);
    QeRendererAssetBufferFactory factory(pool, resources, nullptr);
    {
        // The section reads every asset's data straight into the load heap through the factory.
        qetest::LooseBundleRig rig("rndr", &factory);
        // The asset types are registered before the rig starts and the bundle is requested, so
        // that the load finds a factory for them.
        ASSERT_EQ(factory.registerAssetTypes(rig.assets), QE_OK);
        rig.start();
        QeBundleRequestRef load = rig.loader->requestLoad("render");
        // Waits for the load to finish; the lookups below depend on its resources being in place.
        ASSERT_EQ(rig.wait(load), QE_OK);

        // Used three times: to check types after the load, to watch the resources disappear during
        // the unload, and to confirm that none is left.
        const struct {
            const char* asset;
            const QeObjectTypeInfo* type;
        } loaded[] = {
            {"checker.tx", &QeRnTexture2DResource::typeInfo},   {"glow.tx", &QeRnTexture2DResource::typeInfo},
            {"panel.tx", &QeRnTexture2DResource::typeInfo},     {"screen.ib", &QeRnIndexBufferResource::typeInfo},
            {"screen.vb", &QeRnVertexBufferResource::typeInfo}, {"crate.ib", &QeRnIndexBufferResource::typeInfo},
            {"crate.vb", &QeRnVertexBufferResource::typeInfo},  {"sky.ib", &QeRnIndexBufferResource::typeInfo},
            {"sky.vb", &QeRnVertexBufferResource::typeInfo},    {"textured.sh", &QeRnShaderResource::typeInfo},
            {"placeholder.dy", &QeRnDummyResource::typeInfo},  {"unlit.ty", &QeRnMaterialTypeResource::typeInfo},
            {"lit.ty", &QeRnMaterialTypeResource::typeInfo},    {"lit_skinned.ty", &QeRnMaterialTypeResource::typeInfo},
            {"checker_unlit.mt", &QeRnMaterialResource::typeInfo}, {"checker_lit.mt", &QeRnMaterialResource::typeInfo},
            {"kart_body.mh", &QeRnMeshGroupResource::typeInfo}, {"kart_wheel.mh", &QeRnMeshGroupResource::typeInfo},
            {"ground.mh", &QeRnMeshGroupResource::typeInfo},    {"sky.mh", &QeRnMeshGroupResource::typeInfo},
            {"lod_red.mh", &QeRnMeshGroupResource::typeInfo},   {"lod_blue.mh", &QeRnMeshGroupResource::typeInfo},
            {"kart.ml", &QeRnModelLodResource::typeInfo},       {"kart.md", &QeRnModelResource::typeInfo},
            {"ground.md", &QeRnModelResource::typeInfo},        {"sky.md", &QeRnModelResource::typeInfo},
            {"lod_test.md", &QeRnModelResource::typeInfo},
        };
        for (const auto& l : loaded) {
            QeRnResource* r = resources.findResource(idOf(l.asset));
            ASSERT_NE(r, nullptr) << l.asset;
            // Compares addresses of type records, so the match is exact, and the static casts
            // further down can rely on it.
            EXPECT_EQ(r->getTypeInfo(), l.type) << l.asset;
            // The same id has to be known to the asset system as well as to the renderer.
            EXPECT_NE(rig.assets.findAsset(idOf(l.asset)), nullptr) << l.asset;
        }
        auto* pass = static_cast<QeRnShaderResource*>(resources.findSharedResource("textured"));
        // Both lookups must return one object, not two copies of the pass.
        EXPECT_EQ(pass, resources.findResource(idOf("textured.sh")));
        ASSERT_EQ(pass->samplerCount, 1u) << "the pixel shader's g_sampler";
        EXPECT_EQ(pass->samplers[0].slot, 0u);
        EXPECT_NE(pass->rasteriser, nullptr);
        EXPECT_EQ(resources.outstandingBlocks(), 0u) << "every load block was consumed by its resource";
        auto* sky = static_cast<QeRnVertexBufferResource*>(resources.findResource(idOf("sky.vb")));
        // Position, normal and uv: 12 + 12 + 8 bytes, the layout drawPanel describes.
        EXPECT_EQ(sky->strides[0], 32u);
        // The kart: a body and four wheels at level 0, the body alone at level 1.
        auto* kart = static_cast<QeRnModelResource*>(resources.findResource(idOf("kart.md")));
        EXPECT_EQ(kart->nodeCount, 5u);
        EXPECT_EQ(kart->lodCount, 2u);
        EXPECT_EQ(kart->lods[0].cellCount, 5u);
        EXPECT_EQ(kart->lods[1].cellCount, 1u);
        auto* lodTest = static_cast<QeRnModelResource*>(resources.findResource(idOf("lod_test.md")));
        EXPECT_EQ(lodTest->lodCount, 3u);
        EXPECT_EQ(lodTest->lods[2].farDistance, 80.0f);
        // Comparing pointers shows that the model's reference was resolved to the mesh group
        // loaded under that id.
        EXPECT_EQ(lodTest->cells[2].group, resources.findResource(idOf("lod_blue.mh")));

        expectLevelsReadBack("checker.tx", "checker.tx.dat"); // BC1, seven levels
        expectLevelsReadBack("glow.tx", "glow.tx.dat");       // BC3
        expectLevelsReadBack("panel.tx", "panel.tx.dat");     // BGRA from the PNG

        // The panel's quadrants (red, green, blue, half-clear white) where the pass draws them.
        const qetest::Frame frame = drawPanel();
        // Catches the empty frame that drawPanel returns on failure, before any pixel is read from
        // it.
        ASSERT_EQ(frame.width, kWidth);
        std::filesystem::create_directories(qetest::binaryDir() + "/test_frames");
        // Written before the colour checks, so the picture is there to look at when one of them
        // fails.
        qetest::writePng(qetest::binaryDir() + "/test_frames/render_content_panel.png", frame);
        // The quadrants meet at x = 32 and y = 18, so the four sample points lie well inside them;
        // a tolerance of 0 asks for the exact texel.
        EXPECT_TRUE(qetest::hasColour(frame, 10, 5, 255, 0, 0, 255, 0)) << "top left";
        EXPECT_TRUE(qetest::hasColour(frame, 50, 5, 0, 255, 0, 255, 0)) << "top right";
        EXPECT_TRUE(qetest::hasColour(frame, 10, 30, 0, 0, 255, 255, 0)) << "bottom left";
        // Blending over the black clear would darken the white to about half; full white with
        // alpha 128 means the texel was written as it is.
        EXPECT_TRUE(qetest::hasColour(frame, 50, 30, 255, 255, 255, 128, 0)) << "bottom right";

        // The forward-lit checker under the default key light: the unlit checker's texels times
        // ambient plus the full key light (the plane faces the light), within a small tolerance.
        const qetest::Frame unlit = drawMaterial("checker_unlit.mt");
        const qetest::Frame lit = drawMaterial("checker_lit.mt");
        ASSERT_EQ(unlit.width, kWidth);
        ASSERT_EQ(lit.width, kWidth);
        // Starts as a copy to take over the size and the alpha bytes, which the loop leaves alone.
        qetest::Frame reference = unlit;
        // Every fourth byte is alpha and is skipped. The factor is 0.5 ambient plus 1.0 key light,
        // and adding 0.5 rounds: 32 becomes 48, while 214 would reach 321 and is capped at 255.
        for (size_t i = 0; i < reference.bgra.size(); ++i)
            if (i % 4 != 3)
                reference.bgra[i] = uint8_t(std::min(255.0f, float(unlit.bgra[i]) * (0.5f + 1.0f) + 0.5f));
        qetest::writePng(qetest::binaryDir() + "/test_frames/material_checker_unlit.png", unlit);
        qetest::writePng(qetest::binaryDir() + "/test_frames/material_checker_lit.png", lit);
        // Either checker colour will do, so the check doesn't depend on which square covers this
        // pixel. It also rules out a black unlit frame, which would make the lit comparison pass
        // for nothing.
        EXPECT_TRUE(qetest::hasColour(unlit, 4, 4, 0xd6, 0x20, 0x20, 255, 12) ||
                    qetest::hasColour(unlit, 4, 4, 0xf7, 0xf3, 0xf7, 255, 12))
            << "the checker's red or white";
        EXPECT_EQ(qetest::countDifferingPixels(lit, reference, 4), 0u);

        // A held texture outlives its asset's unload until it is let go.
        QeRnResource* held = resources.findResource(idOf("checker.tx"));
        // The lookup result is used long after the unload begins, so the test takes a reference of
        // its own.
        held->addRef();
        QeBundleRequestRef unload = rig.loader->requestUnload("render");
        // The renderer runs the pending releases once a frame; the unload completes only when every
        // resource has let its asset go, so the held texture keeps it open.
        const auto pumpUntil = [&](const auto& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                rig.bundleSection->update();
                resources.processPendingReleases();
                std::this_thread::yield();
            }
            return done();
        };
        // Leaves out the held texture, which is expected to remain; waiting for it here would run
        // into the deadline.
        const auto othersGone = [&] {
            for (const auto& l : loaded)
                if (std::strcmp(l.asset, "checker.tx") != 0 && resources.findResource(idOf(l.asset)) != nullptr)
                    return false;
            return true;
        };
        ASSERT_TRUE(pumpUntil(othersGone));
        // With the others gone, the held texture is what keeps a release pending and the unload in
        // progress.
        EXPECT_TRUE(resources.hasPendingReleases());
        EXPECT_EQ(resources.findResource(idOf("checker.tx")), held);
        EXPECT_EQ(unload->status(), QE_EINPROGRESS);
        // Gives back the test's reference; `held` must not be used after this, since the next pump
        // may destroy the texture.
        held->release();
        ASSERT_TRUE(pumpUntil([&] { return unload->status() != QE_EINPROGRESS; }));
        EXPECT_EQ(unload->status(), QE_OK);
        EXPECT_FALSE(resources.hasPendingReleases());
        for (const auto& l : loaded)
            EXPECT_EQ(resources.findResource(idOf(l.asset)), nullptr) << l.asset;
        // The lookup by name must be cleared along with the one by id.
        EXPECT_EQ(resources.findSharedResource("textured"), nullptr);
        // The rig is finished before the asset types are withdrawn, the reverse of the order used
        // at the start.
        rig.finish();
        factory.unregisterAssetTypes(rig.assets);
    }
}
