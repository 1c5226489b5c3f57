// Description records callers fill in to create graphics objects; the device copies them.
// Codes inside are the engine's own (format, state and map codes); the device translates them.
// Every resource description starts with a 64-bit owner tag the device copies but never reads.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxObject;
class QeGfxVertexBuffer;
class QeGfxRenderTarget2D;
class QeGfxRenderTarget3D;
class QeGfxRenderTargetCube;
class QeGfxRenderTargetDepth;
class QeGfxDepthStencilTarget;
class QeGfxMSAARenderTarget;
class QeGfxMSAADepthStencilTarget;
class QeGfxBackBuffer;
class QeGfxTexture1D;
class QeGfxTexture2D;
class QeGfxTexture3D;
class QeGfxTextureCube;
class QeGfxCPUTexture2D;
class QeGfxIndexBuffer;

// A backend's native object: its own non-zero number; 0 is none.
typedef uint64_t QeGfxHandle;

enum QeGfxStage : uint32_t {
    QE_GFX_STAGE_VERTEX = 0,
    QE_GFX_STAGE_PIXEL = 1,
};

constexpr uint32_t QE_GFX_FLAG_DYNAMIC = 0x1;          // CPU-writable through map; clear = immutable
constexpr uint32_t QE_GFX_FORMAT_UNSUPPORTED = 0x1000000; // bit 24 of a format code
constexpr uint32_t QE_GFX_MAP_NO_OVERWRITE = 5;          // any other write mode discards
constexpr uint32_t QE_GFX_MAP_READ = 1;                  // CPU textures: 1 read, 2 write, 3 both
constexpr uint32_t QE_GFX_MAP_WRITE = 2;
constexpr uint32_t QE_GFX_MAP_READ_WRITE = 3;

struct QeGfxTexture1DDesc {
    uint64_t tag;
    uint32_t width, mipCount, format, flags; // mipCount 0: the full chain
};
struct QeGfxTexture2DDesc {
    uint64_t tag;
    uint32_t width, height, mipCount, format, flags;
    uint32_t extra; // copied, never read
};
struct QeGfxTexture3DDesc {
    uint64_t tag;
    uint32_t width, height, depth, mipCount, format, flags;
};
struct QeGfxTextureCubeDesc {
    uint64_t tag;
    uint32_t size, mipCount, format, flags;
};
struct QeGfxCPUTexture2DDesc {
    uint64_t tag;
    uint32_t width, height, mipCount, format;
};
struct QeGfxRenderTarget2DDesc {
    uint64_t tag;
    uint32_t width, height, mipCount, format;
    uint32_t extra;
};
struct QeGfxRenderTarget3DDesc {
    uint64_t tag;
    uint32_t width, height, depth, mipCount, format;
};
struct QeGfxRenderTargetCubeDesc {
    uint64_t tag;
    uint32_t size, mipCount, format;
};
struct QeGfxRenderTargetDepthDesc {
    uint64_t tag;
    uint32_t width, height, format;
};
struct QeGfxDepthStencilTargetDesc {
    uint64_t tag;
    uint32_t width, height, format;
};
struct QeGfxMSAARenderTargetDesc {
    uint64_t tag;
    uint32_t width, height, format, sampleCount;
    uint32_t extra;
};
struct QeGfxMSAADepthStencilTargetDesc {
    uint64_t tag;
    uint32_t width, height, format, sampleCount;
    uint32_t extra;
};
struct QeGfxVertexBufferDesc {
    uint64_t tag;
    uint32_t byteSize, flags;
};
struct QeGfxIndexBufferDesc {
    uint64_t tag;
    uint32_t byteSize;
    uint32_t indexSize; // 1: 16-bit indices, anything else 32-bit
    uint32_t flags;
};

// Packed initial data: every mip (and cube face, 3D slice) back to back, laid out as
// qeGfxBuildInitialData describes. byteSize is the block's length; a block shorter than the
// texture's layout is refused rather than read past.
struct QeGfxInitialData {
    uint64_t byteSize;
    const void* data; // null: no initial data
};

// The six target set-up forms; absent targets are null.
struct QeGfxRenderTargetSetupDesc2D {
    uint64_t tag;
    QeGfxRenderTarget2D* colour[4];
    QeGfxDepthStencilTarget* depthStencil;
    uint32_t mip;
};
struct QeGfxRenderTargetSetupDesc3D {
    QeGfxRenderTarget3D* colour[4];
    uint32_t mip;
    uint32_t firstSlice; // one slice is bound
};
struct QeGfxRenderTargetSetupDesc2DDepth {
    uint64_t tag;
    QeGfxRenderTarget2D* colour[4];
    QeGfxRenderTargetDepth* depth; // views use mip 0
};
struct QeGfxRenderTargetSetupDescCube {
    uint64_t tag;
    QeGfxRenderTargetCube* colour[4];
    QeGfxDepthStencilTarget* depthStencil;
    uint32_t mip;
    uint32_t face; // 1-6
};
struct QeGfxRenderTargetSetupDescMSAA {
    uint64_t tag;
    QeGfxMSAARenderTarget* colour[4];
    QeGfxMSAADepthStencilTarget* depthStencil;
};
struct QeGfxRenderTargetSetupDescBackBuffer {
    uint64_t tag;
    QeGfxBackBuffer* backBuffer;
    QeGfxDepthStencilTarget* depthStencil;
};

// Passed by value to setVertexBuffer.
struct QeGfxVertexStream {
    uint32_t slot;
    QeGfxVertexBuffer* buffer;
    uint32_t stride; // bytes
    uint32_t offset; // bytes
};

// Filter codes 1-8, address codes 1 wrap, 2 mirror, 3 clamp, comparison 1 none, 2-8 less ... always.
struct QeGfxSamplerStateDesc {
    uint32_t filter;
    uint32_t addressU, addressV, addressW;
    float mipLodBias;
    uint32_t maxAnisotropy; // 0 becomes 1, above 16 becomes 16
    float minLod;           // clamped to 0..13
    uint32_t comparison;
};

struct QeGfxRasteriserStateDesc {
    uint32_t fillMode; // 1 wireframe, else solid
    uint32_t cullMode; // 2 front, 3 back, else none
    uint8_t scissorEnable;
    uint8_t multisampleEnable;
    float depthBias; // truncated to an integer
    float slopeScaledDepthBias;
};

// Blend factor codes 1-13 and operation codes 1-5; one description for all targets.
struct QeGfxBlendStateDesc {
    uint8_t alphaToCoverage;
    uint8_t ignored;
    uint8_t blendEnable;
    uint32_t srcBlend, dstBlend, blendOp;
    uint32_t srcBlendAlpha, dstBlendAlpha, blendOpAlpha;
    uint32_t writeMask; // four bits
};

struct QeGfxStencilFaceDesc {
    uint32_t failOp, depthFailOp, passOp, comparison; // the native codes 1-8
};
struct QeGfxDepthStencilStateDesc {
    uint8_t depthEnable;
    uint8_t depthWrite;
    uint32_t depthComparison;
    uint8_t stencilEnable;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    QeGfxStencilFaceDesc front;
    QeGfxStencilFaceDesc back;
};

// Map requests: the object and a mode (QE_GFX_MAP_*); cube textures add the face 1-6.
template <class T>
struct QeGfxMapRequestOf {
    T* object;
    uint32_t mode;
};
typedef QeGfxMapRequestOf<QeGfxTexture1D> QeGfxMapRequestTexture1D;
typedef QeGfxMapRequestOf<QeGfxTexture2D> QeGfxMapRequestTexture2D;
typedef QeGfxMapRequestOf<QeGfxTexture3D> QeGfxMapRequestTexture3D;
typedef QeGfxMapRequestOf<QeGfxCPUTexture2D> QeGfxMapRequestCPUTexture2D;
typedef QeGfxMapRequestOf<QeGfxVertexBuffer> QeGfxMapRequestVertexBuffer;
typedef QeGfxMapRequestOf<QeGfxIndexBuffer> QeGfxMapRequestIndexBuffer;
struct QeGfxMapRequestTextureCube {
    QeGfxTextureCube* object;
    uint32_t face; // 1-6
    uint32_t mode;
};

// One mode of the output.
struct QeGfxDisplayMode {
    uint32_t width, height;
    uint32_t refreshRate; // Hz
};

// Draw counters of a context; draws add to the first two.
struct QeGfxDrawStatistics {
    uint32_t drawCalls;
    uint32_t primitives;
    uint32_t counters[5];
    float value;
    float stageTimes[9]; // read by the statistics overlay
};

// Semantic codes of vertex elements; any code outside 2..8 reads as POSITION.
enum QeGfxVertexSemantic : uint32_t {
    QE_GFX_SEMANTIC_POSITION = 1,
    QE_GFX_SEMANTIC_NORMAL = 2,
    QE_GFX_SEMANTIC_TANGENT = 3,
    QE_GFX_SEMANTIC_BINORMAL = 4,
    QE_GFX_SEMANTIC_TEXCOORD = 5,
    QE_GFX_SEMANTIC_COLOR = 6,
    QE_GFX_SEMANTIC_BLENDINDICES = 7,
    QE_GFX_SEMANTIC_BLENDWEIGHT = 8,
};

struct QeGfxVertexElement {
    uint32_t stream;        // input slot
    uint32_t semantic;      // QeGfxVertexSemantic
    uint32_t semanticIndex;
    uint32_t format;        // vertex element format code
    uint32_t offset;        // bytes from the start of the vertex
    uint32_t step;          // 1 per vertex; any other value per instance, step rate 1
};

// One entry of a constant block: a shader constant's name and the float4 registers it takes.
struct QeGfxConstantBlockEntry {
    const char* name;
    uint32_t registerCount;
};

} // namespace qevo
