// Screen-space quads in few draw calls: callers add quads through a frame, each run of quads that
// share a texture becomes one indexed draw when the overlay pass flushes. Two dynamic vertex
// buffers alternate between frames; the one in use is mapped from the frame's first addQuads to
// flush. Render task only.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeGfxDX11;
class QeGfxContext;
class QeGfxObject;
class QeGfxVertexShader;
class QeGfxPixelShader;
class QeGfxVertexLayout;
class QeGfxBoundVertexShader;
class QeGfxVertexBuffer;
class QeGfxIndexBuffer;
class QeGfxMappedVertexBuffer;
class QeGfxSamplerState;
class QeGfxBlendState;
class QeGfxRasteriserState;
class QeGfxDepthStencilState;

// One quad: corners in normalised screen coordinates ((0, 0) bottom left, w unused), in the order
// (x, y), (x + width, y), (x + width, y + height), (x, y + height); texture coordinates with v = 0
// at the bottom of the image; colours as floats 0..1.
struct QeBlitQuad {
    float corners[4][3];
    float uvs[4][2];
    float colours[4][4];

    void setRectangle(float x, float y, float width, float height); // w = 1
    void reset(); // corners zero, uvs (0,0) (1,0) (1,1) (0,1), opaque white
};

// One vertex as the blitter writes it (16 bytes, one stream).
struct QeBlitVertex {
    int16_t x, y;    // corner clamped to 0..1, times 32767, truncated
    uint32_t colour; // red in the lowest byte
    float u, v;
};

struct QeBlitTextureRun {
    const QeGfxObject* texture; // null: plain quads
    uint32_t quadCount;
};

class QeBlitter {
public:
    // Creates the shaders, buffers and states; textured and plain quads share one limit of
    // maxTexBlits + maxUntexBlits quads (at most 16384: indices are 16-bit). getCreateError: 12 when
    // the run list cannot be allocated, 14 when the device refused an object.
    QeBlitter(QeIAllocPool& allocator, QeGfxDX11& device, uint32_t maxTexBlits, uint32_t maxUntexBlits, uint32_t maxTexSwaps);
    ~QeBlitter();
    QeBlitter(const QeBlitter&) = delete;
    QeBlitter& operator=(const QeBlitter&) = delete;
    QEerrno getCreateError() const { return createError; }

    // Quads added next use `texture` (null: plain). A new run starts when the current one holds
    // quads of another texture; 12 (nothing changed) when the current run holds quads and is the
    // last one.
    QEerrno setTexture(const QeGfxObject* texture);
    // 12 when the quads would pass the maximum, 14 when the frame's buffer cannot be mapped (the
    // next call tries again); nothing is added then.
    QEerrno addQuads(const QeBlitQuad* quads, uint32_t n);
    // Draws the runs into `context` and starts the next frame on the other buffer. 0.
    QEerrno flush(QeGfxContext* context);
    // Destroys every device object; the blitter draws nothing afterwards.
    void release();

    uint32_t getMaxQuads() const { return maxQuads; }
    uint32_t getQueuedQuads() const { return queued; }
    uint32_t getCurrentRun() const { return currentRun; }
    const QeBlitTextureRun& getRun(uint32_t index) const { return runs[index]; }
    // This frame's vertices, four per queued quad; null while nothing is queued. For tests.
    const QeBlitVertex* getQueuedVertices() const;

private:
    QeIAllocPool* allocator;
    QeGfxDX11* device;
    QEerrno createError;
    uint32_t maxQuads;
    uint32_t maxRuns;
    QeGfxVertexShader* vertexShaders[2];   // plain, textured
    QeGfxPixelShader* pixelShaders[2];
    QeGfxVertexLayout* layout;
    QeGfxBoundVertexShader* boundShaders[2];
    int32_t samplerSlot;
    int32_t textureSlot;
    QeGfxVertexBuffer* vertexBuffers[2];
    uint32_t bufferIndex;
    QeGfxMappedVertexBuffer* mapped;
    QeGfxIndexBuffer* indices;
    QeGfxSamplerState* sampler;
    QeGfxBlendState* blend;
    QeGfxRasteriserState* rasteriser;
    QeGfxDepthStencilState* depth;
    QeBlitTextureRun* runs; // maxRuns entries
    uint32_t currentRun;
    uint32_t queued;
};

} // namespace qevo
