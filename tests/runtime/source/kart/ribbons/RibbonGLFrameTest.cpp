// A ribbon and a skid strip drawn headless on the OpenGL device (EGL on llvmpipe) into a 256 x 256
// target with the project's ribbon and skid shaders: the draw records the instances write run
// through the renderer's command interpreter, and the pixels they cover are counted. Clip space is
// world space here (the scene block's view-projection is the identity).
#include "kart/ribbons/RibbonGpuServices.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonRenderer.h"
#include "kart/skids/SkidMarkRenderer.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "runtime/source/kart/ribbons/RibbonTestValues.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t kSize = 256;
constexpr uint32_t kMainPass = 7;

std::vector<uint8_t> builtShader(const char* name)
{
    std::ifstream in(qetest::binaryDir() + "/data/shaders/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One material's shaders and the state block its pass selects (bind both shaders, end).
struct PassShaders {
    bool create(QeGfxDX11& device, const char* vsName, const char* psName, const QeGfxVertexElement* elements,
                uint32_t elementCount)
    {
        const std::vector<uint8_t> vsCode = builtShader(vsName), psCode = builtShader(psName);
        if (vsCode.empty() || psCode.empty())
            return false;
        vs = device.createVertexShader(vsCode.data(), uint32_t(vsCode.size()));
        ps = device.createPixelShader(psCode.data(), uint32_t(psCode.size()));
        layout = vs != nullptr ? device.createVertexLayout(elements, elementCount, vs) : nullptr;
        bound = layout != nullptr ? device.createBoundVertexShader(vs, layout) : nullptr;
        if (bound == nullptr || ps == nullptr)
            return false;
        state.setRange(stateBytes, sizeof(stateBytes));
        return state.writeRecord(QE_RN_CMD_VERTEX_SHADER, &bound, sizeof(void*), nullptr, 0) &&
               state.writeRecord(QE_RN_CMD_PIXEL_SHADER, &ps, sizeof(void*), nullptr, 0) &&
               state.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0);
    }
    void destroy(QeGfxDX11& device)
    {
        if (bound) device.destroy(bound);
        if (layout) device.destroy(layout);
        if (ps) device.destroy(ps);
        if (vs) device.destroy(vs);
    }
    game::RibbonMaterialPass pass() const { return game::RibbonMaterialPass{1, kMainPass, stateBytes, state.used}; }

    QeGfxVertexShader* vs = nullptr;
    QeGfxPixelShader* ps = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* bound = nullptr;
    alignas(16) uint8_t stateBytes[128];
    QeFrameBuffer state;
};

// The ribbon material: its pass, and registers from the shader's reflection.
class FrameServices : public game::RibbonGpuServices {
public:
    FrameServices(QeGfxDX11& device, const PassShaders& shaders) : RibbonGpuServices(nullptr, &device), shaders(shaders) {}
    bool findMaterial(const char*, game::RibbonMaterialInfo* out) override
    {
        *out = game::RibbonMaterialInfo{};
        out->passCount = 1;
        out->passes[0] = shaders.pass();
        out->pointsRegister = shaders.vs->getConstantRegister("m_ribbonPoints");
        out->uvRegister = shaders.vs->getConstantRegister("m_uvScroll");
        out->orientationRegister = shaders.vs->getConstantRegister("m_ribbonOrientation");
        return out->pointsRegister >= 0 && out->uvRegister >= 0;
    }

private:
    const PassShaders& shaders;
};

class RibbonGLFrame : public ribbontest::RibbonValues {
protected:
    void SetUp() override
    {
        ribbontest::RibbonValues::SetUp();
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(gfxPool, kSize, kSize, &backend, &device));
        // The scene block is registered before the shaders that read it are made.
        const QeGfxConstantBlockEntry scene[] = {
            {"g_sceneProjection", 4}, {"g_sceneView", 4}, {"g_sceneViewInverse", 4}, {"g_sceneViewProjection", 4},
            {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1}, {"g_sceneEyePositionWS", 1},
            {"g_sceneViewportDim", 1}, {"g_sceneFogParams0", 1}, {"g_sceneFogParams1", 1}, {"g_sceneFogParams2", 1},
            {"g_sceneFogParams3", 1}, {"g_sceneLightDirection", 1}, {"g_sceneHDR", 1}, {"g_time", 1}};
        sceneBlock = device->createVSConstantBlock(scene, sizeof(scene) / sizeof(scene[0]));
        ASSERT_NE(sceneBlock, nullptr);
        const QeGfxVertexElement ribbonElements[] = {{0, 1, 0, 9, 0, 1}, {0, 5, 0, 8, 12, 1}, {0, 6, 0, 10, 20, 1}};
        const QeGfxVertexElement skidElements[] = {{0, 1, 0, 10, 0, 1}};
        ASSERT_TRUE(ribbonShaders.create(*device, "fx_ribbon.vs.qsh", "fx_ribbon.ps.qsh", ribbonElements, 3))
            << "the built ribbon shaders under " << qetest::binaryDir() << "/data/shaders";
        ASSERT_TRUE(skidShaders.create(*device, "env_skid.vs.qsh", "env_skid.ps.qsh", skidElements, 1));
        const uint8_t white[4] = {255, 255, 255, 255};
        const QeGfxInitialData texels = {sizeof(white), white};
        texture = device->createTexture2D({0, 1, 1, 1, 0x1001, 0, 0}, &texels);
        sampler = device->createSamplerState({1, 3, 3, 3, 0.0f, 0, 0.0f, 1});
        noCull = device->createRasteriserState({3, 1, 0, 0, 0.0f, 0.0f});
        readBack = device->createCPUTexture2D({0, kSize, kSize, 1, 0x8001});
        // An offscreen target of its own: the device's back buffer is kept at 16:9.
        target = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, kSize, kSize, 1, 0x2000, 0});
        ASSERT_NE(target, nullptr);
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDesc2D{0, {target, nullptr, nullptr, nullptr}, nullptr, 0});
        ASSERT_TRUE(texture && sampler && noCull && readBack && setup);
    }
    void TearDown() override
    {
        if (device != nullptr) {
            for (QeGfxVertexBuffer* b : buffers)
                device->destroy(b);
            device->destroy(setup);
            device->destroy(target);
            device->destroy(readBack);
            device->destroy(noCull);
            device->destroy(sampler);
            device->destroy(texture);
            skidShaders.destroy(*device);
            ribbonShaders.destroy(*device);
            device->destroy(sceneBlock);
            delete device;
        }
        qeGfxDestroyBackend(backend);
        ribbontest::RibbonValues::TearDown();
    }

    // Clears to black, binds the scene block, the white texture and the draw state, runs `bytes`
    // through the interpreter and reads the frame.
    qetest::Frame drawRecords(const uint8_t* bytes, uint32_t size, QeGfxPixelShader* ps, const float* pixelConstants,
                              int32_t pixelRegister)
    {
        float sceneData[5 * 16 + 10 * 4] = {};
        for (uint32_t i = 0; i < 4; ++i)
            sceneData[3 * 16 + i * 5] = 1.0f; // g_sceneViewProjection: identity
        device->setRenderTargetSetup(setup, true);
        device->setViewport(0, 0, int32_t(kSize), int32_t(kSize), 0.0f, 1.0f);
        device->clear(0x1, 0xFF000000u, 1.0f, 0);
        device->setVSConstantBlockData(sceneBlock, sceneData);
        device->setRasteriserState(noCull);
        const int32_t textureSlot = ps->getTextureSlot("s_diffuseTex");
        const int32_t samplerSlot = ps->getSamplerSlot("s_diffuse");
        device->setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(textureSlot < 0 ? 0 : textureSlot), texture);
        device->setStageSampler(QE_GFX_STAGE_PIXEL, uint32_t(samplerSlot < 0 ? 0 : samplerSlot), sampler);
        if (pixelRegister >= 0)
            device->setPSConstants(uint32_t(pixelRegister), pixelConstants, 1);
        QeRnDrawStateCache cache;
        cache.clear(nullptr, 0, nullptr, 0);
        EXPECT_EQ(qeRnExecuteCommandBytes(*device, bytes, size, cache), QE_OK);
        device->endRenderTargetSetup();
        device->copy(target, readBack, 0);
        return qetest::readMapped(*device, readBack, kSize, kSize);
    }

    // The codes of a record as the interpreter walks it.
    static std::vector<uint16_t> codesOf(const uint8_t* base, uint32_t used)
    {
        std::vector<uint16_t> codes;
        for (uint32_t at = 0; at < used;) {
            uint16_t code;
            std::memcpy(&code, base + at, 2);
            codes.push_back(code);
            uint32_t fixed = 0, data = 0;
            switch (code) {
            case QE_RN_CMD_STATE_BLOCK_A: fixed = sizeof(void*) + 4; break;
            case QE_RN_CMD_VS_INLINE: case QE_RN_CMD_PS_INLINE: {
                uint32_t count;
                std::memcpy(&count, base + at + 8, 4);
                fixed = 8;
                data = count * 16;
                break;
            }
            case QE_RN_CMD_VERTEX_BUFFER: fixed = 12 + sizeof(void*); break;
            case QE_RN_CMD_PRIMITIVE_TYPE: fixed = 4; break;
            case QE_RN_CMD_DRAW: fixed = 8; break;
            default: return codes;
            }
            uint32_t end = at + 4 + fixed;
            if (data != 0)
                end = ((end + 15) & ~15u) + data;
            at = (end + 3) & ~3u;
        }
        return codes;
    }

    // Lit pixels inside the rectangle (pixel rows and columns, inclusive) and outside it.
    static void countCoverage(const qetest::Frame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              uint32_t* inside, uint32_t* outside)
    {
        *inside = *outside = 0;
        for (uint32_t y = 0; y < frame.height; ++y) {
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint8_t* p = &frame.bgra[(size_t(y) * frame.width + x) * 4];
                if (p[0] + p[1] + p[2] < 60)
                    continue;
                (x >= x0 && x <= x1 && y >= y0 && y <= y1 ? *inside : *outside) += 1;
            }
        }
    }

    qetest::QeTestPool gfxPool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeGfxVSConstantBlock* sceneBlock = nullptr;
    PassShaders ribbonShaders, skidShaders;
    QeGfxTexture2D* texture = nullptr;
    QeGfxSamplerState* sampler = nullptr;
    QeGfxRasteriserState* noCull = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeGfxRenderTarget2D* target = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    std::vector<QeGfxVertexBuffer*> buffers;
};

} // namespace

// The ribbon "Trail" (cp_count 6, ex_detail 2, a flat width curve of 0.5 scaled by 0.2) runs along
// y = 0.5, its emitter moving from x = -0.8 to 0.8 in six frames; the skid strip runs along
// y = -0.5 from x = -0.6 to 0.6.
TEST_F(RibbonGLFrame, RibbonAndSkidStripCoverTheirBands)
{
    setFloat("ribbons.ribbon_base_template_0.width_scale", 0.2f); // 0.1 each side
    setBool("ribbons.ribbon_base_template_0.alpha_mod_en", false);
    FrameServices services(*device, ribbonShaders);
    game::RibbonRenderer renderer(pool, services);
    renderer.update(1.0f / 60.0f);
    game::RibbonInstance* ribbon = renderer.createInstance("Trail");
    ASSERT_NE(ribbon, nullptr);
    ribbon->start();
    for (int frame = 0; frame <= 5; ++frame) {
        qevo::QeMatrix4 world = ribbontest::placedAt(-0.8f + 0.32f * float(frame), 0.5f, 0.5f);
        ribbon->setWorldMatrix(world);
        renderer.update(0.1f);
    }
    game::RibbonDrawBlock block;
    ASSERT_EQ(renderer.gatherDrawBlocks(&block, 1), 1u);
    alignas(16) uint8_t bytes[4096];
    QeFrameBuffer record;
    record.setRange(bytes, sizeof(bytes));
    ASSERT_TRUE(game::ribbonWriteDrawRecord(block, 1, kMainPass, record));
    // Select pass, side vector, uv block, the points in two spans (six pushes into six slots wrap
    // the ring: the oldest held point is in slot 1, the live head in slot 0), strip topology,
    // vertex buffer, draw, end.
    EXPECT_EQ(codesOf(bytes, record.used), (std::vector<uint16_t>{41, 43, 43, 43, 43, 11, 9, 5, 40}));
    EXPECT_NE(block.spans[1].bytes, 0u);
    const float tint[4] = {1, 1, 1, 1};
    const qetest::Frame ribbonFrame =
        drawRecords(bytes, record.used, ribbonShaders.ps, tint, ribbonShaders.ps->getConstantRegister("g_tint"));
    ASSERT_EQ(ribbonFrame.width, kSize);
    qetest::writePng(qetest::binaryDir() + "/ribbon_frame.png", ribbonFrame);
    // Clip y 0.5 is pixel row 64 from the top, 0.1 each side 12.8 rows. Five points are held, the
    // oldest at x -0.48, drawn up to the live head at 0.8: columns 66.6 .. 230.4. The records draw
    // without blending, so alpha does not hide the faded end.
    uint32_t inside = 0, outside = 0;
    countCoverage(ribbonFrame, 60, 46, 236, 82, &inside, &outside);
    EXPECT_NEAR(double(inside), 163.8 * 25.6, 0.08 * 163.8 * 25.6);
    EXPECT_EQ(outside, 0u);

    // A skid strip along y = -0.5, 0.3 wide below it (side (0, -1, 0)), from x -0.6 to 0.6.
    game::SkidTrail trail = {};
    for (int i = 0; i <= 6; ++i)
        game::skidAppendTrailPoint(trail, QeVector4{-0.6f + 0.2f * float(i), -0.5f, 0.5f, 1.0f}, QeVector4{0, 0, 0, 0},
                                   QeVector4{0, -1, 0, 0}, 1.0f);
    ASSERT_EQ(trail.count, 3u); // the end moves on until it is more than 0.5 out: -0.6, 0, 0.6
    float strip[game::SkidTrail::kPoints * 2 * 4] = {};
    for (uint32_t i = 0; i < game::SkidTrail::kPoints * 2; ++i) {
        strip[i * 4 + 0] = float(i / 2);
        strip[i * 4 + 1] = float(i % 2);
    }
    const QeGfxInitialData stripData = {sizeof(strip), strip};
    QeGfxVertexBuffer* stripBuffer = device->createVertexBuffer({0, uint32_t(sizeof(strip)), 0}, &stripData);
    ASSERT_NE(stripBuffer, nullptr);
    buffers.push_back(stripBuffer);
    game::SkidStyle style = {};
    style.hasMaterial = true;
    style.material.passCount = 1;
    style.material.passes[0] = skidShaders.pass();
    style.pointsRegister = skidShaders.vs->getConstantRegister("m_points");
    style.alphaFadeRegister = skidShaders.ps->getConstantRegister("m_alphaFade");
    ASSERT_GE(style.pointsRegister, 0);
    ASSERT_GE(style.alphaFadeRegister, 0);
    trail.tint = QeVector4{1, 1, 1, 1};
    record.setRange(bytes, sizeof(bytes));
    const game::SkidView view = {QeVector4{0, 0, 0, 1}, 1, kMainPass};
    ASSERT_TRUE(game::skidWriteTrailRecord(trail, style, view, stripBuffer, record));
    // Select pass, the points, the colour, vertex buffer, strip topology, draw, end.
    EXPECT_EQ(codesOf(bytes, record.used), (std::vector<uint16_t>{41, 43, 44, 9, 11, 5, 40}));
    const qetest::Frame skidFrame = drawRecords(bytes, record.used, skidShaders.ps, nullptr, -1);
    qetest::writePng(qetest::binaryDir() + "/skid_frame.png", skidFrame);
    // Rows 192 .. 230.4 (clip -0.5 .. -0.8), columns 51.2 .. 204.8.
    countCoverage(skidFrame, 45, 186, 211, 236, &inside, &outside);
    EXPECT_NEAR(double(inside), 153.6 * 38.4, 0.08 * 153.6 * 38.4);
    EXPECT_EQ(outside, 0u);
}
