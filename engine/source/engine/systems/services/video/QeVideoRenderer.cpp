// The video renderer's device objects, texture uploads and draw.
#include "engine/systems/services/video/QeVideoRenderer.h"

#include "engine/systems/services/video/QeVideoPlayer.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstring>

namespace qevo {

// Puts the player's current picture on the screen through three textures of one byte per texel.
// The constructor makes the shaders, the quad and the fixed states and looks up the shader's
// slots. createTextures then sizes a texture for each plane and ends in upload, which can be
// called again to refresh them. releaseTextures moves them to a waiting list that destroyReleased
// empties. draw binds all it needs itself, and does nothing without textures or after a failed
// creation.
extern const uint8_t qeVideoVertexShader[];
extern const uint32_t qeVideoVertexShaderSize;
extern const uint8_t qeVideoPixelShader[];
extern const uint32_t qeVideoPixelShaderSize;

namespace {

constexpr uint32_t kR8Texture = 0x1000;
// Two triangles of three vertices; the draw call at the end counts the triangles, not these.
constexpr uint32_t kVertexCount = 6;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Indexed by plane kind: 0 luma, 1 Cr, 2 Cb. createTextures and upload pass the same index to
// getPlane, so a changed order here would feed the shader the wrong planes.
const char* const kTextureNames[QeVideoRenderer::kPlaneCount] = {"texture0", "texture1", "texture2"};

// Two triangles over the unit square, texture coordinates equal to the positions.
const QeVideoVertex kQuad[kVertexCount] = {
    {0, 32767, kWhite, 0.0f, 1.0f}, {32767, 32767, kWhite, 1.0f, 1.0f}, {0, 0, kWhite, 0.0f, 0.0f},
    {0, 0, kWhite, 0.0f, 0.0f},     {32767, 32767, kWhite, 1.0f, 1.0f}, {32767, 0, kWhite, 1.0f, 0.0f},
};

} // namespace

// A failed creation does not stop the constructor: steps that need the missing object are skipped,
// and the test at the end records the failure in createError.
QeVideoRenderer::QeVideoRenderer(QeGfxDX11& gfx, QeVideoPlayer& videoPlayer) : device(&gfx), player(&videoPlayer)
{
    vertexShader = device->createVertexShader(qeVideoVertexShader, qeVideoVertexShaderSize);
    pixelShader = device->createPixelShader(qeVideoPixelShader, qeVideoPixelShaderSize);
    // Position R16G16 snorm (code 5), colour R8G8B8A8 unorm (2), texture coordinate R32G32 float (8).
    const QeGfxVertexElement elements[3] = {{0, QE_GFX_SEMANTIC_POSITION, 0, 5, 0, 1},
                                            {0, QE_GFX_SEMANTIC_COLOR, 0, 2, 4, 1},
                                            {0, QE_GFX_SEMANTIC_TEXCOORD, 0, 8, 8, 1}};
    if (vertexShader != nullptr)
        layout = device->createVertexLayout(elements, 3, vertexShader);
    if (vertexShader != nullptr && layout != nullptr)
        boundShader = device->createBoundVertexShader(vertexShader, layout);
    // Without a pixel shader the slots and the register keep their -1, which draw takes as "not
    // there" and skips.
    if (pixelShader != nullptr) {
        for (uint32_t plane = 0; plane < kPlaneCount; ++plane)
            textureSlots[plane] = pixelShader->getTextureSlot(kTextureNames[plane]);
        samplerSlot = pixelShader->getSamplerSlot("sampler0");
        gammaRegister = pixelShader->getConstantRegister("gammaCorrection");
    }
    const QeGfxInitialData quad = {sizeof(kQuad), kQuad};
    vertices = device->createVertexBuffer({0, sizeof(kQuad), 0}, &quad);
    // Filter 7: linear; clamp; no comparison.
    sampler = device->createSamplerState({7, 3, 3, 3, 0.0f, 1, 0.0f, 1});
    blend = device->createBlendState({0, 0, 0, 2, 1, 1, 2, 1, 1, 0xF});
    rasteriser = device->createRasteriserState({2, 1, 0, 0, 0.0f, 0.0f});
    const QeGfxStencilFaceDesc keep = {1, 1, 1, 8};
    depth = device->createDepthStencilState({0, 0, 8, 0, 0xFF, 0xFF, keep, keep});
    // The vertex shader and the layout are not tested here because boundShader stays null when
    // either is missing.
    if (!(boundShader && pixelShader && vertices && sampler && blend && rasteriser && depth))
        createError = qeSetErrno(QE_EFAULT);
}

// The textures go through the waiting list and are destroyed at once, so no draw may be running by
// now. The other objects go in the reverse order of their creation.
QeVideoRenderer::~QeVideoRenderer()
{
    releaseTextures();
    destroyReleased();
    device->destroy(depth);
    device->destroy(rasteriser);
    device->destroy(blend);
    device->destroy(sampler);
    device->destroy(vertices);
    device->destroy(boundShader);
    device->destroy(layout);
    device->destroy(pixelShader);
    device->destroy(vertexShader);
}

// Call it with no textures held, since the pointers are overwritten. A failure part way releases
// those already made: hasTextures looks at the first one alone and would take a partial set for a
// whole one.
QEerrno QeVideoRenderer::createTextures()
{
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane) {
        QeVideoPlane source;
        if (player->getPlane(plane, &source) != QE_OK) {
            releaseTextures();
            return qeSetErrno(QE_ENOMEM);
        }
        textures[plane] = device->createTexture2D({0, source.width, source.height, 1, kR8Texture, QE_GFX_FLAG_DYNAMIC, 0},
                                                  nullptr);
        if (textures[plane] == nullptr) {
            releaseTextures();
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return upload();
}

QEerrno QeVideoRenderer::upload()
{
    // A finished video does not count as open either, so the textures keep its last picture and
    // the result is still 0.
    if (!player->isOpen())
        return QE_OK;
    if (!hasTextures())
        return qeSetErrno(QE_EFAULT);
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane) {
        QeVideoPlane source;
        if (player->getPlane(plane, &source) != QE_OK)
            return qeSetErrno(QE_EFAULT);
        QeGfxMappedTexture2D* mapped = device->map(QeGfxMapRequestTexture2D{textures[plane], QE_GFX_MAP_WRITE});
        if (mapped == nullptr)
            return qeSetErrno(QE_EFAULT);
        uint8_t* row = static_cast<uint8_t*>(mapped->getData());
        // The two sides have their own row pitch, so rows are copied one by one and just the
        // visible width is taken. With a width of 1920 and a source pitch of 2048, row 2 is read
        // from byte 4096.
        for (uint32_t y = 0; y < source.height; ++y, row += mapped->getRowPitch())
            memcpy(row, source.data + size_t(y) * source.pitch, source.width);
        device->unmap(mapped);
    }
    return QE_OK;
}

void QeVideoRenderer::releaseTextures()
{
    for (QeGfxTexture2D*& texture : textures) {
        if (texture == nullptr)
            continue;
        // The room of 12 holds four full sets of three textures.
        if (releasedCount < kReleasedRoom)
            released[releasedCount++] = texture;
        else
            device->destroy(texture); // only after several starts and stops within one frame
        // The null makes hasTextures false, so later draws return early, and a repeated release
        // finds nothing to do.
        texture = nullptr;
    }
}

void QeVideoRenderer::destroyReleased()
{
    for (uint32_t i = 0; i < releasedCount; ++i)
        device->destroy(released[i]);
    releasedCount = 0;
}

void QeVideoRenderer::draw(QeGfxContext& context)
{
    if (!hasTextures() || createError != QE_OK)
        return;
    context.setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
    context.setBlendState(blend, 0xFFFFFFFFu);
    context.setRasteriserState(rasteriser);
    context.setDepthStencilState(depth, 0);
    context.setVertexShader(boundShader);
    context.setPixelShader(pixelShader);
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane)
        if (textureSlots[plane] >= 0)
            context.setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(textureSlots[plane]), textures[plane]);
    if (samplerSlot >= 0)
        context.setPSSampler(uint32_t(samplerSlot), sampler);
    if (gammaRegister >= 0) {
        const float gamma[4] = {kGamma, kGamma, kGamma, kGamma};
        context.setPSConstants(uint32_t(gammaRegister), gamma, 1);
    }
    // The stride is 16 bytes, matching the element offsets 0, 4 and 8 given to the layout.
    context.setVertexBuffer({0, vertices, sizeof(QeVideoVertex), 0});
    context.draw(0, 2);
}

} // namespace qevo
