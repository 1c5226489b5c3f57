// The blitter: quads into a mapped dynamic buffer, drawn per texture run over a fixed index buffer.
#include "renderer/device/blitter/QeBlitter.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/blitter/QeBlitShaders.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstring>

namespace qevo {

namespace {

// Collects quads as packed vertices in a mapped vertex buffer and draws them in one pass, one
// indexed draw for each non-empty texture run. setTexture picks or opens a run, addQuads writes
// vertices and counts them both in that run and in the total, and flush unmaps, draws the runs in
// the order they were opened and switches to the other buffer. The runs hold only counts, so their
// quads must lie in the buffer in run order. Texture pointers are used at flush, so a texture has
// to live until then.
constexpr uint32_t MAX_QUADS = 16384; // 4 x 16384 vertices still fit 16-bit indices

// The vertex element offsets 0, 4 and 8, the stride in flush and the 64 bytes per quad in the
// buffer size depend on this layout.
static_assert(sizeof(QeBlitVertex) == 16, "blit vertices are 16 bytes");

int16_t snorm(float value)
{
    // Positions off the screen are pulled to its edge, not clipped, and 0.5 becomes 16383 because
    // the cast truncates.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; // NaN gives 0
    return int16_t(clamped * 32767.0f);
}

} // namespace

void QeBlitQuad::setRectangle(float x, float y, float width, float height)
{
    const float xs[4] = {x, x + width, x + width, x};
    const float ys[4] = {y, y, y + height, y + height};
    for (uint32_t i = 0; i < 4; ++i) {
        corners[i][0] = xs[i];
        corners[i][1] = ys[i];
        corners[i][2] = 1.0f;
    }
}

void QeBlitQuad::reset()
{
    static const float defaultUvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    memset(corners, 0, sizeof(corners));
    memcpy(uvs, defaultUvs, sizeof(uvs));
    for (auto& c : colours)
        c[0] = c[1] = c[2] = c[3] = 1.0f;
}

QeBlitter::QeBlitter(QeIAllocPool& pool, QeGfxDX11& gfx, uint32_t maxTexBlits, uint32_t maxUntexBlits, uint32_t maxTexSwaps)
    : allocator(&pool), device(&gfx), createError(QE_OK), maxQuads(0), maxRuns(maxTexSwaps), vertexShaders(),
      pixelShaders(), layout(nullptr), boundShaders(), samplerSlot(-1), textureSlot(-1), vertexBuffers(), bufferIndex(0),
      mapped(nullptr), indices(nullptr), sampler(nullptr), blend(nullptr), rasteriser(nullptr), depth(nullptr),
      runs(nullptr), currentRun(0), queued(0)
{
    // Summed in 64 bits so that two large limits cannot wrap to a small one; the defaults 4096 +
    // 512 give 4608 quads.
    const uint64_t total = uint64_t(maxTexBlits) + maxUntexBlits;
    maxQuads = total < MAX_QUADS ? uint32_t(total) : MAX_QUADS;
    // Run 0 must exist, because setTexture, addQuads and flush index it without a further check.
    if (maxRuns == 0)
        maxRuns = 1;
    runs = static_cast<QeBlitTextureRun*>(allocator->allocate(maxRuns * uint32_t(sizeof(QeBlitTextureRun)), 8));
    if (runs == nullptr) {
        createError = qeSetErrno(QE_ENOMEM);
        return;
    }
    memset(runs, 0, maxRuns * sizeof(QeBlitTextureRun));

    for (QeGfxVertexShader*& shader : vertexShaders)
        shader = device->createVertexShader(qeBlitTexturedVertexShader, qeBlitTexturedVertexShaderSize);
    pixelShaders[0] = device->createPixelShader(qeBlitPlainPixelShader, qeBlitPlainPixelShaderSize);
    pixelShaders[1] = device->createPixelShader(qeBlitTexturedPixelShader, qeBlitTexturedPixelShaderSize);
    // Position R16G16 snorm (code 5), colour R8G8B8A8 unorm (2), texture coordinate R32G32 float (8).
    const QeGfxVertexElement elements[3] = {{0, QE_GFX_SEMANTIC_POSITION, 0, 5, 0, 1},
                                            {0, QE_GFX_SEMANTIC_COLOR, 0, 2, 4, 1},
                                            {0, QE_GFX_SEMANTIC_TEXCOORD, 0, 8, 8, 1}};
    // One layout serves both kinds because both vertex shaders are created from the same bytecode.
    if (vertexShaders[1] != nullptr)
        layout = device->createVertexLayout(elements, 3, vertexShaders[1]);
    for (uint32_t kind = 0; kind < 2; ++kind)
        if (vertexShaders[kind] != nullptr && layout != nullptr)
            boundShaders[kind] = device->createBoundVertexShader(vertexShaders[kind], layout);
    if (pixelShaders[1] != nullptr) {
        samplerSlot = pixelShaders[1]->getSamplerSlot("texture0");
        if (samplerSlot < 0) // HLSL keeps the sampler apart from the texture it samples
            samplerSlot = pixelShaders[1]->getSamplerSlot("sampler0");
        textureSlot = pixelShaders[1]->getTextureSlot("texture0");
    }
    // Four vertices of 16 bytes make 64 bytes per quad, so 4608 quads need 294912 bytes in each
    // buffer.
    for (QeGfxVertexBuffer*& buffer : vertexBuffers)
        buffer = device->createVertexBuffer({0, maxQuads * 64, QE_GFX_FLAG_DYNAMIC}, nullptr);
    const uint32_t indexBytes = maxQuads * 6 * 2;
    uint16_t* table = static_cast<uint16_t*>(allocator->allocate(indexBytes != 0 ? indexBytes : 2, 16));
    if (table != nullptr) {
        for (uint32_t q = 0; q < maxQuads; ++q) {
            const uint16_t b = uint16_t(4 * q);
            // Triangles 2-1-0 and 3-2-0 share the diagonal and are wound the same way; quad 1 gets
            // 6, 5, 4, 7, 6, 4. At the 16384 quad limit the highest index is 65535.
            const uint16_t six[6] = {uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2), b};
            memcpy(table + q * 6, six, sizeof(six));
        }
        const QeGfxInitialData initial = {indexBytes, table};
        indices = device->createIndexBuffer({0, indexBytes, 1, 0}, &initial);
        allocator->deallocate(table);
    }
    // Filter 7: linear in all three (trilinear); clamp; no comparison.
    sampler = device->createSamplerState({7, 3, 3, 3, 0.0f, 1, 0.0f, 1});
    blend = device->createBlendState({0, 0, 1, 5, 6, 1, 5, 6, 1, 0xF});
    rasteriser = device->createRasteriserState({2, 1, 0, 0, 0.0f, 0.0f});
    const QeGfxStencilFaceDesc keep = {1, 1, 1, 8};
    depth = device->createDepthStencilState({0, 0, 8, 0, 0xFF, 0xFF, keep, keep});
    // The layout needs no test of its own, since without it the bound shaders stay null. Missing
    // sampler or texture slots are not an error; flush skips them.
    if (!(boundShaders[0] && boundShaders[1] && pixelShaders[0] && pixelShaders[1] && vertexBuffers[0] &&
          vertexBuffers[1] && indices && sampler && blend && rasteriser && depth))
        createError = qeSetErrno(QE_EFAULT);
}

QeBlitter::~QeBlitter()
{
    release();
}

QEerrno QeBlitter::setTexture(const QeGfxObject* texture)
{
    if (runs == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeBlitTextureRun& current = runs[currentRun];
    if (current.quadCount != 0) {
        if (currentRun + 1 == maxRuns)
            return qeSetErrno(QE_ENOMEM);
        // An empty run is simply given the new texture below, so changing textures without adding
        // quads uses up no runs.
        if (current.texture != texture) {
            ++currentRun;
            // flush resets only run 0, so a later entry may still hold a count from an earlier
            // frame.
            runs[currentRun].quadCount = 0;
        }
    }
    runs[currentRun].texture = texture;
    return QE_OK;
}

QEerrno QeBlitter::addQuads(const QeBlitQuad* quads, uint32_t n)
{
    if (runs == nullptr || uint64_t(queued) + n > maxQuads)
        return qeSetErrno(QE_ENOMEM);
    // Both tests are needed: adding zero quads maps the buffer but leaves queued at 0, and the
    // next call must not map it again.
    if (queued == 0 && mapped == nullptr) {
        QeGfxVertexBuffer* buffer = vertexBuffers[bufferIndex];
        mapped = buffer != nullptr ? device->map(QeGfxMapRequestVertexBuffer{buffer, 0}) : nullptr;
        if (mapped == nullptr)
            return qeSetErrno(QE_EFAULT);
    }
    // With 3 quads queued, writing resumes at vertex 12, which is byte 192.
    QeBlitVertex* out = static_cast<QeBlitVertex*>(mapped->getData()) + queued * 4;
    for (uint32_t q = 0; q < n; ++q) {
        const QeBlitQuad& quad = quads[q];
        for (uint32_t i = 0; i < 4; ++i, ++out) {
            out->x = snorm(quad.corners[i][0]);
            out->y = snorm(quad.corners[i][1]);
            const float* c = quad.colours[i];
            out->colour = qePackColourRGBA(c[0], c[1], c[2], c[3]);
            out->u = quad.uvs[i][0];
            out->v = quad.uvs[i][1];
        }
    }
    runs[currentRun].quadCount += n;
    queued += n;
    return QE_OK;
}

QEerrno QeBlitter::flush(QeGfxContext* context)
{
    // A null context leaves the quads queued and the buffer mapped, so a later flush can still
    // draw them.
    if (queued == 0 || context == nullptr)
        return QE_OK;
    // Direct3D 11 does not allow drawing from a buffer that is still mapped.
    device->unmap(mapped);
    mapped = nullptr;
    context->setIndexBuffer(indices);
    context->setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
    context->setBlendState(blend, 0xFFFFFFFFu);
    context->setRasteriserState(rasteriser);
    context->setDepthStencilState(depth, 0);
    // Matches neither kind, so the first run drawn binds its shaders and the vertex buffer.
    int32_t shaderKind = -1;
    uint32_t baseQuad = 0;
    for (uint32_t r = 0; r <= currentRun; ++r) {
        const QeBlitTextureRun& run = runs[r];
        if (run.quadCount == 0)
            continue;
        const int32_t kind = run.texture != nullptr ? 1 : 0;
        if (kind != shaderKind) {
            context->setVertexShader(boundShaders[kind]);
            context->setVertexBuffer({0, vertexBuffers[bufferIndex], sizeof(QeBlitVertex), 0});
            context->setPixelShader(pixelShaders[kind]);
            shaderKind = kind;
        }
        if (kind == 1) {
            if (samplerSlot >= 0)
                context->setPSSampler(uint32_t(samplerSlot), sampler);
            if (textureSlot >= 0)
                context->setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(textureSlot), run.texture);
        }
        // Each draw starts at index 0 and shifts the base vertex instead. After a run of 3 quads,
        // a run of 5 draws 10 triangles from vertex 12.
        context->drawIndexed(0, run.quadCount * 2, int32_t(baseQuad * 4));
        baseQuad += run.quadCount;
    }
    // The next frame starts with plain quads until setTexture is called.
    runs[0] = QeBlitTextureRun{nullptr, 0};
    currentRun = 0;
    queued = 0;
    bufferIndex ^= 1u;
    return QE_OK;
}

const QeBlitVertex* QeBlitter::getQueuedVertices() const
{
    return queued != 0 && mapped != nullptr ? static_cast<const QeBlitVertex*>(mapped->getData()) : nullptr;
}

void QeBlitter::release()
{
    // A null device marks a finished release, so the destructor can follow an explicit call
    // without destroying anything twice.
    if (device == nullptr)
        return;
    device->destroy(depth);
    device->destroy(rasteriser);
    device->destroy(blend);
    device->destroy(sampler);
    // The mapping has to end before its vertex buffer is destroyed below.
    if (mapped != nullptr)
        device->unmap(mapped);
    device->destroy(indices);
    for (uint32_t i = 0; i < 2; ++i) {
        device->destroy(vertexBuffers[i]);
        device->destroy(boundShaders[i]);
        device->destroy(pixelShaders[i]);
        device->destroy(vertexShaders[i]);
    }
    device->destroy(layout);
    allocator->deallocate(runs);
    device = nullptr;
    runs = nullptr;
    mapped = nullptr;
}

} // namespace qevo
