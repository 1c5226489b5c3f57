// Debug drawing's device objects: shaders, layouts, buffers, states, the font texture and its
// sampler, and the default camera matrices and text metrics taken from the back buffer.
#include "renderer/device/debug/QeDebugDraw.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/debug/QeDebugDrawShaders.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cmath>

namespace qevo {

namespace {

// Blend factor codes 5 source alpha, 6 inverse source alpha; operation 1 add.
QeGfxBlendStateDesc blendDesc(uint8_t alphaToCoverage)
{
    // With these factors a source alpha of 0.25 gives a quarter of the new colour plus three
    // quarters of the old.
    return QeGfxBlendStateDesc{alphaToCoverage, 0, 1, 5, 6, 1, 5, 6, 1, 0xF};
}

// The array is taken by reference so that the caller's own pointers are nulled, and an array of
// another length does not compile.
template <class T>
void destroyPair(QeGfxDX11* device, T* (&objects)[2])
{
    for (T*& object : objects) {
        device->destroy(object);
        object = nullptr;
    }
}

} // namespace

void QeDebugDraw::setDefaultCameras(uint32_t width, uint32_t height)
{
    const float a = height != 0 ? float(width) / float(height) : 1.0f;
    // The tangent of 67.5 degrees, about 2.414, is the cotangent of 22.5, so the vertical field of
    // view is 45 degrees.
    const float t = float(std::tan(3.0 * M_PI / 8.0));
    for (QeMatrix4& m : cameras)
        qeMatrixIdentity(&m);
    // For row vectors, looking down negative z: depth is 0 at z = -0.1 and reaches about 1 at z =
    // -1000.
    const QeMatrix4 perspective = {{{t / a, 0, 0, 0}, {0, t, 0, 0}, {0, 0, -1.0001f, -1}, {0, 0, -0.10001f, 0}}};
    cameras[0] = perspective;
    cameras[1] = perspective;
    // Spans -a to a across and -1 to 1 up, with z from 1 to -1 mapped to depth 0 to 1. Cameras 3
    // to 7 keep the identity.
    cameras[2] = QeMatrix4{{{1 / a, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.5f, 0}, {0, 0, 0.5f, 1}}};
    // In camera 2's space a pixel is 2a / w wide and 2 / h high: glyphs 16 pixels, advance 8.
    glyphWidth = 32.0f * a / float(width);
    glyphHeight = 32.0f / float(height);
    // At 1280 x 720 a glyph is about 0.0444 units each way and the advance 0.0222, half a glyph,
    // so 160 characters fit across the screen.
    advance = 16.0f * a / float(width);
    lineHeight = 32.0f / float(height);
}

// Runs from initialise once the members are set. The vertex elements' offsets 0, 12 and 16 must
// match QeDebugDrawVertex: three position floats, the packed colour, then the four texture floats.
void QeDebugDraw::createDeviceObjects()
{
    if (device == nullptr) {
        setDefaultCameras(1280, 720);
        return;
    }
    // Both kinds share one vertex shader program; textured and plain drawing differ in the pixel
    // shaders below.
    for (QeGfxVertexShader*& shader : vertexShaders)
        shader = device->createVertexShader(qeDebugDrawTexturedVertexShader, qeDebugDrawTexturedVertexShaderSize);
    pixelShaders[0][0] = device->createPixelShader(qeDebugDrawTexturedDimPixelShader, qeDebugDrawTexturedDimPixelShaderSize);
    pixelShaders[0][1] = device->createPixelShader(qeDebugDrawTexturedPixelShader, qeDebugDrawTexturedPixelShaderSize);
    pixelShaders[1][0] = device->createPixelShader(qeDebugDrawPlainDimPixelShader, qeDebugDrawPlainDimPixelShaderSize);
    pixelShaders[1][1] = device->createPixelShader(qeDebugDrawPlainPixelShader, qeDebugDrawPlainPixelShaderSize);
    // Position R32G32B32 float (code 9), colour R8G8B8A8 unorm (2), texture coordinate 4 floats (10).
    const QeGfxVertexElement elements[3] = {{0, QE_GFX_SEMANTIC_POSITION, 0, 9, 0, 1},
                                            {0, QE_GFX_SEMANTIC_COLOR, 0, 2, 12, 1},
                                            {0, QE_GFX_SEMANTIC_TEXCOORD, 0, 10, 16, 1}};
    // Each object is made from the one before, so a missing shader or layout ends the chain for
    // that kind alone.
    for (uint32_t kind = 0; kind < 2; ++kind) {
        if (vertexShaders[kind] == nullptr)
            continue;
        layouts[kind] = device->createVertexLayout(elements, 3, vertexShaders[kind]);
        if (layouts[kind] != nullptr)
            boundShaders[kind] = device->createBoundVertexShader(vertexShaders[kind], layouts[kind]);
    }
    // Multiplied in 64 bits, then held at the 32-bit maximum: 134217728 vertices of 32 bytes would
    // otherwise wrap to a size of 0.
    const uint64_t bytes = uint64_t(vertexCapacity) * sizeof(QeDebugDrawVertex);
    for (QeGfxVertexBuffer*& buffer : vertexBuffers)
        buffer = device->createVertexBuffer({0, bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes), QE_GFX_FLAG_DYNAMIC}, nullptr);
    // The flag values are the draw state's own bytes, so a batch can index these pairs directly. A
    // depth-test-off flag of 1 clears both the test and the write.
    for (uint8_t flag = 0; flag < 2; ++flag) {
        blendStates[flag] = device->createBlendState(blendDesc(flag));
        rasteriserStates[flag] = device->createRasteriserState({flag != 0 ? 1u : 2u, 1, 0, 0, 0.0f, 0.0f});
        // Comparison 4: less or equal.
        const QeGfxStencilFaceDesc keep = {1, 1, 1, 8};
        depthStates[flag] = device->createDepthStencilState(
            {uint8_t(flag == 0), uint8_t(flag == 0), 4, 0, 0xFF, 0xFF, keep, keep});
    }
    const QeGfxBackBuffer* back = device->getBackBuffer();
    setDefaultCameras(back != nullptr ? back->getWidth() : 1280, back != nullptr ? back->getHeight() : 720);

    // Each texel is the glyph map's byte in all four channels.
    uint8_t* texels = static_cast<uint8_t*>(pool->allocate(256 * 256 * 4, 16));
    // Without memory for the texels the font texture is not made, but the sampler still is.
    if (texels != nullptr) {
        for (uint32_t i = 0; i < 256 * 256; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                texels[i * 4 + c] = qeDebugFontGlyphMap[i];
        const QeGfxInitialData initial = {256 * 256 * 4, texels};
        fontTexture = device->createTexture2D({0, 256, 256, 1, 0x1001, 0, 0}, &initial);
        pool->deallocate(texels);
    }
    fontSampler = device->createSamplerState({1, 3, 3, 3, 0.0f, 0, 0.0f, 1});
}

// Bound shaders go before the layouts and vertex shaders they were made from, the reverse of
// creation. Needs the device pointer, so shutdown calls it before clearing that.
void QeDebugDraw::destroyDeviceObjects()
{
    if (device == nullptr)
        return;
    destroyPair(device, depthStates);
    destroyPair(device, rasteriserStates);
    destroyPair(device, blendStates);
    destroyPair(device, vertexBuffers);
    device->destroy(fontTexture);
    device->destroy(fontSampler);
    fontTexture = nullptr;
    fontSampler = nullptr;
    destroyPair(device, boundShaders);
    destroyPair(device, layouts);
    destroyPair(device, pixelShaders[0]);
    destroyPair(device, pixelShaders[1]);
    destroyPair(device, vertexShaders);
}

} // namespace qevo
