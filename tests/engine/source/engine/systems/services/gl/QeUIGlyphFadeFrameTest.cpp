// The UI glyph shaders on the OpenGL device (EGL, llvmpipe): a glyph quad across the whole target
// (clip space is world space here) with a solid distance field, its coverage written as alpha
// without blending. A string's edge fade lowers alpha along world x from where the fade begins;
// a string that does not fade (an infinite slope, lane w 1) keeps every pixel.
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// A column is 2/256 of world space wide, so the centre of column x lies at -1 + 2(x + 0.5)/256.
// The quad looks the same in every row, and the checks read row 8.
constexpr uint32_t kWidth = 256, kHeight = 16;

// A file that cannot be opened gives an empty vector. SetUp checks for that, so the failure
// message can name the folder.
std::vector<uint8_t> builtShader(const char* name)
{
    std::ifstream in(qetest::binaryDir() + "/data/shaders/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// SetUp builds the device objects once for each test, and draw() uses them as often as it is
// called with a different fade. The fixture owns them all through raw pointers, which start as
// null so that TearDown can tell what was created.
class UIGlyphFadeFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, kWidth, kHeight, &backend, &device));
        // Each entry gives a name and its count of four-float registers: five matrices of 4 and
        // ten single vectors, 30 registers or 120 floats. draw() fills the block by offset, so a
        // change of order or size here must be matched there.
        const QeGfxConstantBlockEntry scene[] = {
            {"g_sceneProjection", 4}, {"g_sceneView", 4}, {"g_sceneViewInverse", 4}, {"g_sceneViewProjection", 4},
            {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1}, {"g_sceneEyePositionWS", 1},
            {"g_sceneViewportDim", 1}, {"g_sceneFogParams0", 1}, {"g_sceneFogParams1", 1}, {"g_sceneFogParams2", 1},
            {"g_sceneFogParams3", 1}, {"g_sceneLightDirection", 1}, {"g_sceneHDR", 1}, {"g_time", 1}};
        sceneBlock = device->createVSConstantBlock(scene, sizeof scene / sizeof scene[0]);
        const std::vector<uint8_t> vsCode = builtShader("ui_glyph.vs.qsh"), psCode = builtShader("ui_glyph.ps.qsh");
        ASSERT_FALSE(vsCode.empty() || psCode.empty()) << "the built UI shaders under " << qetest::binaryDir();
        vs = device->createVertexShader(vsCode.data(), uint32_t(vsCode.size()));
        ps = device->createPixelShader(psCode.data(), uint32_t(psCode.size()));
        ASSERT_TRUE(vs != nullptr && ps != nullptr);
        // Position at byte 0, normal at 12 and texture coordinate at 24 make a vertex of 3 + 3 + 2
        // floats. That is 32 bytes, the stride draw() passes with the buffer.
        const QeGfxVertexElement elements[] = {{0, QE_GFX_SEMANTIC_POSITION, 0, 9, 0, 1},
                                               {0, QE_GFX_SEMANTIC_NORMAL, 0, 9, 12, 1},
                                               {0, QE_GFX_SEMANTIC_TEXCOORD, 0, 8, 24, 1}};
        layout = device->createVertexLayout(elements, 3, vs);
        // The layout was made against the vertex shader, and this joins the two. A null layout is
        // passed over here and caught by the assertion at the end.
        bound = layout != nullptr ? device->createBoundVertexShader(vs, layout) : nullptr;
        // The corners lie at -1 and 1 on both axes, which covers the whole target. Each row holds
        // the position, a normal along z and the texture coordinate, with (0, 0) at the top left.
        const float corners[4][8] = {{-1, 1, 0, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 1, 1, 0}, {1, -1, 0, 0, 0, 1, 1, 1},
                                     {-1, -1, 0, 0, 0, 1, 0, 1}};
        // Two triangles sharing the diagonal from corner 0 to corner 2.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        const QeGfxInitialData vertexData = {sizeof corners, corners}, indexData = {sizeof indices, indices};
        vertices = device->createVertexBuffer(QeGfxVertexBufferDesc{0, uint32_t(sizeof corners), 0}, &vertexData);
        quadIndices = device->createIndexBuffer(QeGfxIndexBufferDesc{0, uint32_t(sizeof indices), 1, 0}, &indexData);
        const uint8_t solid[4] = {255, 255, 255, 255}; // every texel deep inside the glyph
        const QeGfxInitialData texels = {sizeof solid, solid};
        // A single texel, so the field reads the same at every texture coordinate and any change
        // in alpha comes from the fade.
        field = device->createTexture2D({0, 1, 1, 1, 0x1001, 0, 0}, &texels);
        sampler = device->createSamplerState({1, 3, 3, 3, 0.0f, 0, 0.0f, 1});
        noCull = device->createRasteriserState({0, 1, 0, 0, 0.0f, 0.0f});
        target = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, kWidth, kHeight, 1, 0x2000, 0});
        setup = target != nullptr ? device->createRenderTargetSetup(
                                        QeGfxRenderTargetSetupDesc2D{0, {target, nullptr, nullptr, nullptr}, nullptr, 0})
                                  : nullptr;
        readBack = device->createCPUTexture2D({0, kWidth, kHeight, 1, 0x8001});
        // One check for everything created since the shaders. Stopping halfway is fine, because
        // TearDown skips what is still null.
        ASSERT_TRUE(bound && vertices && quadIndices && field && sampler && noCull && setup && readBack);
    }
    // Destroys in the reverse order of creation: the setup before the target it refers to, and the
    // bound shader and layout before the vertex shader. The device goes after its objects and the
    // backend last.
    void TearDown() override
    {
        if (device != nullptr) {
            // The generic parameter keeps each pointer's own type, so device->destroy is chosen
            // for that kind of object.
            const auto gone = [this](auto* object) {
                if (object != nullptr)
                    device->destroy(object);
            };
            gone(readBack);
            gone(setup);
            gone(target);
            gone(noCull);
            gone(sampler);
            gone(field);
            gone(quadIndices);
            gone(vertices);
            gone(bound);
            gone(layout);
            gone(ps);
            gone(vs);
            gone(sceneBlock);
            delete device;
        }
        qeGfxDestroyBackend(backend);
    }

    // Finds the register by name in the pixel shader and writes one vector of four floats. A
    // missing name fails the test but returns from this helper only, so draw() carries on.
    void setPixel(const char* name, const float value[4])
    {
        const int32_t reg = ps->getConstantRegister(name);
        ASSERT_GE(reg, 0) << name;
        device->setStageConstants(QE_GFX_STAGE_PIXEL, uint32_t(reg), value, 1);
    }

    // The quad drawn with the string fade `fade`; its alpha read back.
    qetest::Frame draw(const float fade[4])
    {
        float sceneData[5 * 16 + 10 * 4] = {};
        // The fourth matrix starts at float 48, and steps of 5 reach its diagonal: 48, 53, 58 and
        // 63. The rest of the block stays zero.
        for (uint32_t i = 0; i < 4; ++i)
            sceneData[3 * 16 + i * 5] = 1.0f; // g_sceneViewProjection: identity
        // With this as the model matrix too, a vertex's x is its world x and its clip x alike,
        // which the test's column formula depends on.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float white[4] = {1, 1, 1, 1}, clear[4] = {0, 0, 0, 0}, none[4] = {0, 0, 0, 0};
        const float softness[4] = {0.1f, 0, 0, 0};
        device->setRenderTargetSetup(setup, true);
        device->setViewport(0, 0, int32_t(kWidth), int32_t(kHeight), 0.0f, 1.0f);
        // Cleared to alpha 0, so nothing is left from an earlier draw and a pixel the quad misses
        // cannot pass for a covered one.
        device->clear(0x1, 0x00000000u, 1.0f, 0);
        device->setVSConstantBlockData(sceneBlock, sceneData);
        device->setRasteriserState(noCull);
        device->setVertexShader(bound);
        device->setPixelShader(ps);
        const int32_t model = vs->getConstantRegister("g_instanceModel");
        EXPECT_GE(model, 0);
        device->setStageConstants(QE_GFX_STAGE_VERTEX, uint32_t(model), identity, 4);
        setPixel("g_FontTintColor", white);
        setPixel("g_FontInsideColour", white);
        setPixel("g_FontOutlineColour", clear);
        setPixel("g_boldness", none);
        setPixel("g_outlineBoldness", none);
        setPixel("g_softness", softness);
        setPixel("g_outlineSoftness", softness);
        setPixel("g_stringFadeInfoX", fade);
        device->setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(ps->getTextureSlot("s_dynamic_texture_0")), field);
        device->setStageSampler(QE_GFX_STAGE_PIXEL, uint32_t(ps->getSamplerSlot("s_dynamic_sampler_0")), sampler);
        device->setVertexBuffer(QeGfxVertexStream{0, vertices, 32, 0});
        device->setIndexBuffer(quadIndices);
        device->setPrimitiveType(4);
        device->drawIndexed(0, 2, 0);
        device->endRenderTargetSetup();
        // The target is copied once its setup has ended, into the CPU texture, which can be mapped
        // for reading.
        device->copy(target, readBack, 0);
        return qetest::readMapped(*device, readBack, kWidth, kHeight);
    }

    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeGfxVSConstantBlock* sceneBlock = nullptr;
    QeGfxVertexShader* vs = nullptr;
    QeGfxPixelShader* ps = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* bound = nullptr;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxIndexBuffer* quadIndices = nullptr;
    QeGfxTexture2D* field = nullptr;
    QeGfxSamplerState* sampler = nullptr;
    QeGfxRasteriserState* noCull = nullptr;
    QeGfxRenderTarget2D* target = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
};

// Draws twice with the same objects, changing only the fade vector, so a difference between the
// two images comes from the fade.
TEST_F(UIGlyphFadeFrame, TheEdgeFadeLowersAlphaAlongTheStringAndNoFadeKeepsIt)
{
    // The string from x = -1, fading from x = 0 over a length of 1: alpha 1 - x right of 0.
    const float fading[4] = {-1.0f, 0.0f, 1.0f, 0.0f};
    const qetest::Frame faded = draw(fading);
    ASSERT_EQ(faded.width, kWidth);
    qetest::writePng(qetest::framePath("ui_glyph_fade.png"), faded);
    // Columns 0, 64 and 127 lie left of the fade and expect 255. Column 192 has its centre at -1 +
    // 385/256 = 0.504, so it expects 255 × 0.496, about 126.5; column 255 expects about 1. The
    // tolerance of 2 leaves room for rounding to eight bits.
    for (uint32_t x : {0u, 64u, 127u, 160u, 192u, 224u, 255u}) {
        const float worldX = -1.0f + 2.0f * (float(x) + 0.5f) / float(kWidth);
        const float expected = 255.0f * std::fmin(1.0f, std::fmax(0.0f, 1.0f - worldX));
        EXPECT_NEAR(float(faded.pixel(x, kHeight / 2)[3]), expected, 2.0f) << "column " << x;
    }
    // No fade: the infinite slope never reaches the pixels.
    const float steady[4] = {-1.0f, 1.0f, std::numeric_limits<float>::infinity(), 1.0f};
    const qetest::Frame whole = draw(steady);
    ASSERT_EQ(whole.width, kWidth);
    // Every column is checked, with no tolerance, since any fade at all would lower the alpha
    // below 255.
    for (uint32_t x = 0; x < kWidth; ++x)
        ASSERT_EQ(whole.pixel(x, kHeight / 2)[3], 255) << "column " << x;
}

} // namespace
