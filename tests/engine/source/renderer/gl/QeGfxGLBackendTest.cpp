// The OpenGL backend under the device, headless on Mesa's llvmpipe: Direct3D conventions
// (rows, winding, depth), texture formats sampled back, deferred lists drawn alike, and frames
// written as PNG.
#include "renderer/gl/QeGfxGLBackend.h"

#include "base/core/QeConfig.h"
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "support/QeDeviceFrame.h"
#include "support/QeFrameCheck.h"
#include "support/QeFrameShaders.h"
#include "support/QeGLTestDevice.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

constexpr uint32_t WIDTH = 64; // 16:9, so no aspect correction
constexpr uint32_t HEIGHT = 36;

using Vertex = qetest::FrameVertex;

// One triangle that covers the screen, clockwise as Direct3D sees it; uv 0..1 across the screen.
void fullScreen(Vertex* out, float z, float r, float g, float b)
{
    // The triangle is twice the screen's size each way, and its long edge passes through the
    // corner (1, -1), so the whole screen is covered without a diagonal seam. Clip x = 1 lies
    // halfway between -1 and 3, where u is halfway between 0 and 2, so the visible part spans uv 0
    // to 1.
    out[0] = {-1, 1, z, 1, r, g, b, 1, 0, 0};
    out[1] = {3, 1, z, 1, r, g, b, 1, 2, 0};
    out[2] = {-1, -3, z, 1, r, g, b, 1, 0, 2};
}

// The tests share this device, its target setup and one dynamic vertex buffer. A test uploads
// vertices, binds the setup, clears, draws, ends the setup and grabs the frame. Objects a test
// creates itself must be destroyed in that test, because TearDown expects the pool to be empty.
class QeGfxGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(qetest::createGLDevice(pool, width, height, &backend, &device));
        // The depth target must match the buffer that is drawn to, which is not always the size of
        // the output. With a 1280x1024 output the back buffer is 1280x720, while the read-back
        // texture keeps the output's size.
        const uint32_t drawWidth = device->getBackBuffer()->getWidth();
        const uint32_t drawHeight = device->getBackBuffer()->getHeight();
        ASSERT_TRUE(shaders.create(*device, qetest::binaryDir()));
        // These are plain copies of pointers that shaders still owns. TearDown releases them
        // through shaders.destroy and not one by one.
        vs = shaders.vs, colourPs = shaders.colourPs, texturePs = shaders.texturePs;
        layout = shaders.layout, bound = shaders.bound;
        vertices = device->createVertexBuffer({0, 64 * sizeof(Vertex), QE_GFX_FLAG_DYNAMIC}, nullptr);
        depth = device->createDepthStencilTarget({0, drawWidth, drawHeight, 0x5001});
        setup = device->createRenderTargetSetup(QeGfxRenderTargetSetupDescBackBuffer{0, device->getBackBuffer(), depth});
        readBack = device->createCPUTexture2D({0, width, height, 1, 0x8001});
        pointClamp = device->createSamplerState({1, 3, 3, 3, 0.0f, 0, 0.0f, 1});
        ASSERT_TRUE(layout && bound && vertices && depth && setup && readBack && pointClamp);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so the device may still be null here.
        if (device != nullptr) {
            device->destroy(pointClamp);
            device->destroy(readBack);
            // The setup was built from the depth target, so it is destroyed before it.
            device->destroy(setup);
            device->destroy(depth);
            device->destroy(vertices);
            shaders.destroy(*device);
            delete device;
        }
        // The device runs on the backend, so the backend goes after it. The live count comes last
        // to cover both.
        qeGfxDestroyBackend(backend);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }

    // Render thread: the vertices into the dynamic buffer.
    void upload(const Vertex* data, uint32_t count)
    {
        QeGfxMappedVertexBuffer* view = device->map(QeGfxMapRequestVertexBuffer{vertices, 0});
        ASSERT_NE(view, nullptr);
        // The copy starts at the front of the buffer, so an upload replaces the vertices of the
        // one before. The count must stay within the 64 vertices the buffer was created for.
        memcpy(view->getData(), data, count * sizeof(Vertex));
        EXPECT_EQ(device->unmap(view), QE_OK);
    }

    // Any context: draws `count` vertices from `first` as triangles in the given pixel shader.
    void drawTriangles(QeGfxContext& context, QeGfxPixelShader* ps, uint32_t first, uint32_t count)
    {
        static const float white[4] = {1, 1, 1, 1};
        // The shaders, constant, sampler, vertex buffer and primitive type are set on each call,
        // so the same function works on a deferred context, which does not take over the device's
        // state. The target, the depth state and any texture are left to the caller.
        context.setVertexShader(bound);
        context.setPixelShader(ps);
        context.setPSConstants(0, white, 1);
        context.setPSSampler(0, pointClamp);
        context.setVertexBuffer({0, vertices, sizeof(Vertex), 0});
        context.setPrimitiveType(4);
        // The start is a vertex index but the length is a number of triangles, so 6 vertices
        // become 2. The count should be a multiple of 3, as the division drops a remainder.
        context.draw(first, count / 3);
    }

    qetest::Frame grab() { return qetest::grabFrame(*device, readBack, width, height); }

    uint32_t width = WIDTH, height = HEIGHT; // of the real back buffer
    qetest::QeTestPool pool;
    QeGfxBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    qetest::FrameShaders shaders;
    QeGfxVertexShader* vs = nullptr;
    QeGfxPixelShader* colourPs = nullptr;
    QeGfxPixelShader* texturePs = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* bound = nullptr;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxDepthStencilTarget* depth = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxCPUTexture2D* readBack = nullptr;
    QeGfxSamplerState* pointClamp = nullptr;
};

} // namespace

TEST_F(QeGfxGL, ClearReadsBackThePackedColour)
{
    device->setRenderTargetSetup(setup, true);
    device->clear(0x31, 0xFF336699u, 1.0f, 0); // red 0x99, green 0x66, blue 0x33, alpha 0xFF
    device->endRenderTargetSetup();
    const qetest::Frame frame = grab();
    // Opposite corners are checked with no tolerance, so a clear that misses part of the target or
    // swaps channels fails.
    EXPECT_TRUE(qetest::hasColour(frame, 0, 0, 0x99, 0x66, 0x33, 0xFF, 0));
    EXPECT_TRUE(qetest::hasColour(frame, WIDTH - 1, HEIGHT - 1, 0x99, 0x66, 0x33, 0xFF, 0));
}

TEST_F(QeGfxGL, ClipSpaceLandsOnDirect3DRowsAndClockwiseIsFront)
{
    // Clip y = 1 is row 0, y = 0 is row 18; the triangle is clockwise on screen, so it is front-
    // facing and survives the default back-face culling; its mirror image is culled.
    const Vertex triangles[] = {
        {-1, 1, 0.5f, 1, 1, 0, 0, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0, 0, 1, 0, 0}, {-1, 0, 0.5f, 1, 1, 0, 0, 1, 0, 0},
        {1, -1, 0.5f, 1, 0, 1, 0, 1, 0, 0}, {1, 0, 0.5f, 1, 0, 1, 0, 1, 0, 0}, {-1, -1, 0.5f, 1, 0, 1, 0, 1, 0, 0},
    };
    upload(triangles, 6);
    device->setRenderTargetSetup(setup, true);
    device->clear(0x31, 0xFF000000u, 1.0f, 0);
    drawTriangles(*device, colourPs, 0, 6);
    device->endRenderTargetSetup();
    const qetest::Frame frame = grab();
    EXPECT_TRUE(qetest::hasColour(frame, 1, 0, 255, 0, 0, 255, 0)) << "row 0 is the top";
    // On screen the triangle has its corners at (0, 0), (64, 0) and (0, 18). At the pixel centre x
    // = 1.5 its long edge is at y = 18 x (1 - 1.5 / 64) = 17.58, so the centre at 17.5 is just
    // inside and this is the last red row in the column.
    EXPECT_TRUE(qetest::hasColour(frame, 1, 17, 255, 0, 0, 255, 0));
    EXPECT_TRUE(qetest::hasColour(frame, 1, 18, 0, 0, 0, 255, 0)) << "the triangle ends at row 18";
    // At x = 40.5 the long edge is at y = 6.6, so row 10 lies below the triangle and keeps the
    // clear colour.
    EXPECT_TRUE(qetest::hasColour(frame, 40, 10, 0, 0, 0, 255, 0));
    // This pixel lies well inside the second triangle, whose long edge is at about y = 18.4 here,
    // so black can only mean that the triangle was not drawn.
    EXPECT_TRUE(qetest::hasColour(frame, 62, 34, 0, 0, 0, 255, 0)) << "the counter-clockwise triangle is culled";
}

TEST_F(QeGfxGL, ClipDepthHalfStoresHalf)
{
    QeGfxDepthStencilState* less = device->createDepthStencilState({1, 1, 2, 0, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}});
    ASSERT_NE(less, nullptr);
    Vertex quads[9];
    fullScreen(quads, 0.5f, 1, 0, 0);
    fullScreen(quads + 3, 0.501f, 0, 1, 0); // behind what is stored: fails
    fullScreen(quads + 6, 0.499f, 0, 0, 1); // in front of it: passes
    upload(quads, 9);
    device->setRenderTargetSetup(setup, true);
    // Depth is cleared to 1, so the first triangle at 0.5 passes the test and stores its depth.
    device->clear(0x31, 0xFF000000u, 1.0f, 0);
    device->setDepthStencilState(less, 0);
    drawTriangles(*device, colourPs, 0, 3);
    qetest::Frame frame = grab();
    EXPECT_TRUE(qetest::hasColour(frame, 10, 10, 255, 0, 0, 255, 0));
    device->setDepthStencilState(less, 0);
    // Nothing is cleared between the draws, so this triangle is tested against the 0.5 that the
    // red one stored.
    drawTriangles(*device, colourPs, 3, 3);
    frame = grab();
    EXPECT_TRUE(qetest::hasColour(frame, 10, 10, 255, 0, 0, 255, 0)) << "0.501 is behind the stored 0.5";
    // The green triangle failed the test and wrote no depth, so the blue one is still compared
    // with 0.5.
    drawTriangles(*device, colourPs, 6, 3);
    device->endRenderTargetSetup();
    frame = grab();
    EXPECT_TRUE(qetest::hasColour(frame, 10, 10, 0, 0, 255, 255, 0)) << "0.499 is in front of it";
    device->destroy(less);
}

TEST_F(QeGfxGL, TextureFormatsSampleBackTheirTexels)
{
    // A row gives the raw bytes of a texel or block and the 8-bit colour the frame must show after
    // sampling.
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> texel; // one texel, or one 4x4 block for compressed codes
        uint8_t r, g, b, a;
        uint8_t tolerance;
    };
    // Channels a format lacks read as 0 for colour and 255 for alpha, so R8 with 0x80 expects
    // 0x80, 0, 0, 255. The BGRA row uses different bytes for blue, green and red, so a swapped
    // order would show. sRGB 188 is 0.74 of full scale and decodes to about 0.5 linear, hence 128
    // with a tolerance of 2.
    const Case cases[] = {
        {"R8", 0x1000, {0x80}, 0x80, 0, 0, 255, 0},
        {"B8G8R8A8 in BGRA order", 0x1001, {0x10, 0x20, 0xF0, 0xFF}, 0xF0, 0x20, 0x10, 0xFF, 0},
        {"B5G5R5A1", 0x1003, {0x00, 0xFC}, 255, 0, 0, 255, 0},
        {"B5G6R5", 0x1004, {0x1F, 0x00}, 0, 0, 255, 255, 0},
        {"R16G16B16A16 float", 0x1006, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C}, 255, 128, 0, 255, 1},
        {"R32G32B32A32 float", 0x1007, {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}, 0, 255, 0, 255, 0},
        {"R32 float", 0x1008, {0, 0, 0x80, 0x3E}, 64, 0, 0, 255, 1},
        {"BC1 block", 0x1009, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 255, 0, 0, 255, 0},
        {"BC2 block", 0x100A, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}, 0, 255, 0, 255, 0},
        {"BC3 block", 0x100B, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0}, 0, 0, 255, 255, 0},
        {"sRGB B8G8R8A8 reads linear", 0x100C, {188, 188, 188, 255}, 128, 128, 128, 255, 2},
        {"BC1 sRGB block", 0x100D, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 255, 0, 0, 255, 0},
        {"BC2 sRGB block", 0x100E, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}, 0, 255, 0, 255, 0},
        {"BC3 sRGB block", 0x100F, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0}, 0, 0, 255, 255, 0},
    };
    Vertex quad[3];
    fullScreen(quad, 0.5f, 0, 0, 0);
    upload(quad, 3);
    for (const Case& c : cases) {
        // The compressed codes are not one run: 0x100C, the sRGB B8G8R8A8 format, sits between
        // them and takes the path for single texels.
        const bool compressed = (c.code >= 0x1009 && c.code <= 0x100B) || c.code >= 0x100D;
        std::vector<uint8_t> data;
        if (compressed) {
            data = c.texel;
        } else {
            // The texture is 4x4, so a single texel is repeated 16 times, while one compressed
            // block already fills it. With all texels equal, it does not matter which pixel is
            // checked below.
            for (int i = 0; i < 16; ++i)
                data.insert(data.end(), c.texel.begin(), c.texel.end());
        }
        const QeGfxInitialData initial = {data.size(), data.data()};
        QeGfxTexture2D* texture = device->createTexture2D({0, 4, 4, 1, c.code, 0, 0}, &initial);
        ASSERT_NE(texture, nullptr) << c.what;
        device->setRenderTargetSetup(setup, true);
        device->clear(0x31, 0xFF000000u, 1.0f, 0);
        // drawTriangles sets the sampler but no texture, so the texture has to be bound before it.
        device->setPSTexture(0, texture);
        drawTriangles(*device, texturePs, 0, 3);
        device->endRenderTargetSetup();
        const qetest::Frame frame = grab();
        EXPECT_TRUE(qetest::hasColour(frame, 20, 10, c.r, c.g, c.b, c.a, c.tolerance)) << c.what;
        device->destroy(texture);
    }
}

TEST_F(QeGfxGL, DeferredDrawsMatchImmediateOnes)
{
    Vertex scene[6];
    fullScreen(scene, 0.5f, 0.2f, 0.4f, 0.6f);
    // The yellow triangle is nearer, at 0.25 against 0.5, and also comes later in the draw, so it
    // covers the background triangle where they overlap.
    scene[3] = {-1, 1, 0.25f, 1, 1, 1, 0, 1, 0, 0};
    scene[4] = {0.5f, 1, 0.25f, 1, 1, 1, 0, 1, 0, 0};
    scene[5] = {-1, -0.5f, 0.25f, 1, 1, 1, 0, 1, 0, 0};
    upload(scene, 6);
    // One recording function serves both contexts, so a difference between the frames comes from
    // the way the calls were carried out.
    auto record = [&](QeGfxContext& context) {
        context.clear(0x31, 0xFF202020u, 1.0f, 0);
        drawTriangles(context, colourPs, 0, 6);
    };
    device->setRenderTargetSetup(setup, true);
    record(*device);
    device->endRenderTargetSetup();
    const qetest::Frame immediate = grab();

    QeGfxDeferredContext* context = device->createDeferredContext();
    ASSERT_NE(context, nullptr);
    // Starting from an error makes the check after the join fail unless finish reported success.
    QEerrno finished = QE_EINVAL;
    std::thread worker([&] {
        context->begin(setup);
        record(*context);
        finished = context->finish();
    });
    // The join has to come before finished is read and the list is executed, since the worker
    // writes both.
    worker.join();
    ASSERT_EQ(finished, QE_OK);
    device->setRenderTargetSetup(setup, true);
    // White differs from the grey that the list itself clears to, so a list that did nothing would
    // leave a frame unlike the immediate one.
    device->clear(0x31, 0xFFFFFFFFu, 1.0f, 0);
    EXPECT_EQ(device->executeDeferredContext(context), QE_OK);
    device->endRenderTargetSetup();
    const qetest::Frame deferred = grab();
    EXPECT_EQ(qetest::countDifferingPixels(immediate, deferred, 0), 0u);
    // Two equally empty frames would also match, so this checks that the yellow triangle really
    // was drawn.
    EXPECT_TRUE(qetest::hasColour(deferred, 5, 5, 255, 255, 0, 255, 0));
    device->destroy(context);
}

TEST_F(QeGfxGL, FramesAsPng)
{
    // A 2x2 texture of red, green, blue and white drawn point-sampled over the screen: quadrants.
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    const QeGfxInitialData initial = {sizeof(texels), texels};
    QeGfxTexture2D* texture = device->createTexture2D({0, 2, 2, 1, 0x1001, 0, 0}, &initial);
    ASSERT_NE(texture, nullptr);
    Vertex quad[3];
    fullScreen(quad, 0.5f, 0, 0, 0);
    upload(quad, 3);
    device->setRenderTargetSetup(setup, true);
    device->clear(0x31, 0xFF000000u, 1.0f, 0);
    device->setPSTexture(0, texture);
    drawTriangles(*device, texturePs, 0, 3);
    device->endRenderTargetSetup();
    const qetest::Frame frame = grab();
    device->destroy(texture);

    // The first texture row, red then green, must be at the top of the screen and the second row
    // at the bottom.
    EXPECT_TRUE(qetest::hasColour(frame, 0, 0, 255, 0, 0, 255, 0));
    EXPECT_TRUE(qetest::hasColour(frame, WIDTH - 1, 0, 0, 255, 0, 255, 0));
    EXPECT_TRUE(qetest::hasColour(frame, 0, HEIGHT - 1, 0, 0, 255, 255, 0));
    const std::string path = qetest::binaryDir() + "/test_frames";
    // The result is ignored because the directory may exist from an earlier run. If it could not
    // be made, writing the PNG below fails the test.
    mkdir(path.c_str(), 0755);
    ASSERT_TRUE(qetest::writePng(path + "/quadrants.png", frame));
    qetest::Frame again;
    ASSERT_TRUE(qetest::readPng(path + "/quadrants.png", &again));
    // PNG is lossless, so the frame read back must be identical.
    EXPECT_EQ(qetest::countDifferingPixels(frame, again, 0), 0u);
    EXPECT_TRUE(qetest::matchesReference(frame, qetest::sourceDir() + "/tests/engine/source/renderer/gl/reference/quadrants.png", 2, 0,
                                         path + "/quadrants_actual.png"));
}

namespace {

// A 1280x1024 output: drawing goes to a 1280x720 virtual back buffer that present letterboxes.
class QeGfxGLLetterbox : public QeGfxGL {
protected:
    // The constructor runs before SetUp, which creates the device and the read-back texture from
    // these two values. Setting them any later would leave both at 64x36.
    QeGfxGLLetterbox()
    {
        width = 1280;
        height = 1024;
    }
};

} // namespace

TEST_F(QeGfxGLLetterbox, PictureFillsTheMiddleRows)
{
    ASSERT_TRUE(device->isAspectCorrectionActive());
    // The picture keeps the full width, and 1280 x 9 / 16 gives 720 rows. The 304 rows left over
    // are split into two bars of 152, so the picture takes rows 152 to 871.
    EXPECT_EQ(device->getBackBuffer()->getWidth(), 1280u);
    EXPECT_EQ(device->getBackBuffer()->getHeight(), 720u);
    Vertex quad[3];
    fullScreen(quad, 0.5f, 1, 0, 0);
    upload(quad, 3);
    device->setRenderTargetSetup(setup, true);
    // The clear is green and the triangle red, so a gap in the triangle would show as green in the
    // picture. The bars must stay black with alpha 0, since the clear reaches the virtual back
    // buffer only.
    device->clear(0x31, 0xFF00FF00u, 1.0f, 0);
    drawTriangles(*device, colourPs, 0, 3);
    device->endRenderTargetSetup();
    const qetest::Frame frame = grab();
    // The left edge, the middle and the right edge together show that there are no bars at the
    // sides.
    const uint32_t columns[] = {0, 640, 1279};
    for (uint32_t x : columns) {
        EXPECT_TRUE(qetest::hasColour(frame, x, 0, 0, 0, 0, 0, 0));
        EXPECT_TRUE(qetest::hasColour(frame, x, 151, 0, 0, 0, 0, 0)) << "bar above";
        EXPECT_TRUE(qetest::hasColour(frame, x, 152, 255, 0, 0, 255, 0)) << "picture from row 152";
        EXPECT_TRUE(qetest::hasColour(frame, x, 871, 255, 0, 0, 255, 0)) << "picture to row 871";
        EXPECT_TRUE(qetest::hasColour(frame, x, 872, 0, 0, 0, 0, 0)) << "bar below";
        EXPECT_TRUE(qetest::hasColour(frame, x, 1023, 0, 0, 0, 0, 0));
    }
}

TEST_F(QeGfxGL, HeadlessModesAndFeatureLevel)
{
    // Default modes 1280x720 then 1920x1080: the last gives a 16:9 target aspect.
    ASSERT_EQ(device->getDisplayModeCount(), 2u);
    uint32_t mode[2] = {};
    device->getDisplayMode(1, mode);
    EXPECT_EQ(mode[0], 1920u);
    EXPECT_EQ(mode[1], 1080u);
    // 0xb000 is Direct3D's value for feature level 11.0.
    EXPECT_EQ(device->getFeatureLevel(), 0xb000u);
}

TEST(QeGfxBackendSetting, NamesTheBackend)
{
    qetest::QeTestPool pool;
    QeConfig config;
    ASSERT_EQ(config.init(pool), QE_OK);
    struct Case {
        const char* value; // null: the setting is absent
        QEerrno code;
        const char* name;
    };
    // The row with no setting has to come first: config lives through the whole loop and a value
    // set in one round stays for the next.
    const Case cases[] = {{nullptr, QE_OK, "gl"}, {"gl", QE_OK, "gl"}, {"null", QE_OK, "null"}, {"vulkan", QE_EINVAL, ""}};
    for (const Case& c : cases) {
        if (c.value != nullptr)
            config.set("Renderer.Gfx.backend", c.value);
        // Only the two well-formed sizes count. The word and the entry with zero width are
        // skipped, so two modes are expected and the second is 1024 wide.
        config.set("Renderer.Gfx.headlessModes", "800x600, 1024x768 junk 0x5");
        QeGfxBackend* backend = nullptr;
        EXPECT_EQ(qeGfxCreateBackend(config, &backend), c.code) << (c.value ? c.value : "(absent)");
        // The refused name should produce no backend, so its empty name is normally not compared.
        // If a backend did come back, the comparison would fail.
        if (backend != nullptr) {
            EXPECT_STREQ(backend->getName(), c.name);
            QeGfxDisplayMode modes[4];
            if (std::string(c.name) == "gl") {
                ASSERT_EQ(backend->getDisplayModes(modes, 4), 2u);
                EXPECT_EQ(modes[1].width, 1024u);
            }
        }
        qeGfxDestroyBackend(backend);
    }
    config.release();
}
