// The pre-filter of shadow maps: every map whose set-up asks for it is copied at a quarter of its
// size, blurred across and then down through two intermediate targets, into the pre-filtered
// target its receivers sample. Maps of one mode, format and size share one chain and its pair of
// intermediates. The full-screen quad (two triangles) is the manager's and the mask generator's.
// Render thread only; everything is made again after each rebuild of the shadow bindings.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxBoundVertexShader;
class QeGfxDX11;
class QeGfxSamplerState;
class QeGfxVertexBuffer;
class QeGfxVertexLayout;
class QeGfxVertexShader;
class QeIAllocPool;
class QeRnPluginHost;
class QeRnPostProcessDescriptionResource;
struct QeRnRenderTarget;
struct QeRnRenderTargetSet;
struct QeRnShadowPreFilterRecord;
struct QeRnShadowSetup;

constexpr uint32_t QE_RN_SHADOW_QUAD_STRIDE = 8;      // two floats a vertex
constexpr uint32_t QE_RN_SHADOW_QUAD_PRIMITIVES = 2;  // a triangle list

// The quad's vertex buffer: six clip-space corners, 48 bytes. Null when the device refuses it.
QeGfxVertexBuffer* qeRnShadowCreateQuad(QeGfxDX11& device);
// The quad's one-element layout with the shader it feeds and the bound shader over both; false
// (nothing left made) when the device refuses either.
bool qeRnShadowBindQuadShader(QeGfxDX11& device, QeGfxVertexShader* shader, QeGfxVertexLayout** layout,
                              QeGfxBoundVertexShader** bound);

enum QeRnShadowPreFilterPass : uint32_t {
    QE_RN_SHADOW_PREFILTER_COPY = 0,   // "preFilterLinCopy": the map at a quarter size into A
    QE_RN_SHADOW_PREFILTER_BLUR_H = 1, // "preFilterGaussH": A across into B
    QE_RN_SHADOW_PREFILTER_BLUR_V = 2, // "preFilterGaussV": B down into the pre-filtered target
    QE_RN_SHADOW_PREFILTER_PASSES = 3,
};

class QeRnShadowPreFilterChain {
public:
    struct Pass {
        QeRnPostProcessDescriptionResource* description = nullptr; // a reference is held
        QeGfxVertexLayout* layout = nullptr;
        QeGfxBoundVertexShader* boundVertexShader = nullptr;
        int32_t inputSampler = -1;   // "s_input"
        int32_t inputTexture = -1;   // "s_inputTex", else the sampler's slot
        int32_t inputDimRegister = -1; // "s_inputDim"
    };

    uint32_t mode = 0, format = 0, width = 0, height = 0; // of the map it blurs
    QeRnRenderTarget* intermediateA = nullptr; // null when the script declared none
    QeRnRenderTargetSet* intermediateASet = nullptr;
    QeRnRenderTarget* intermediateB = nullptr;
    QeRnRenderTargetSet* intermediateBSet = nullptr;
    Pass passes[QE_RN_SHADOW_PREFILTER_PASSES];
    QeGfxSamplerState* pointSampler = nullptr;

    // The three passes from the map into the pre-filtered target. A pass whose input or output is
    // missing is not drawn. Returns the passes drawn.
    uint32_t run(QeGfxDX11& context, QeRnRenderTarget* map, QeRnRenderTargetSet* mapSet, QeRnRenderTarget* preFiltered,
                 QeRnRenderTargetSet* preFilteredSet, QeGfxVertexBuffer* quad, uint32_t stride);
    void release(QeGfxDX11& device);
};

class QeRnShadowPreFilter {
public:
    static constexpr uint32_t MAX_CHAINS = 4; // one per map at most

    QeRnShadowPreFilter(QeIAllocPool* allocator, QeGfxDX11* device) : allocator(allocator), device(device) {}
    ~QeRnShadowPreFilter() { release(); }
    QeRnShadowPreFilter(const QeRnShadowPreFilter&) = delete;
    QeRnShadowPreFilter& operator=(const QeRnShadowPreFilter&) = delete;

    // The chain of a map of that pre-filter record, format and size (the map's, not the blurred
    // one's), made on first request from the intermediates of `setup` and the scene manager's
    // targets the script declared for them. Null for mode 0, without a device, without the three
    // descriptions or room.
    QeRnShadowPreFilterChain* getChain(const QeRnShadowPreFilterRecord& record, uint32_t format, uint32_t width,
                                       uint32_t height, const QeRnShadowSetup& setup, QeRnPluginHost& host);
    // 88 when the device refuses the quad.
    QEerrno createQuad();
    QeGfxVertexBuffer* getQuad() const { return quad; }
    uint32_t getChainCount() const { return chainCount; }
    const QeRnShadowPreFilterChain* getChainAt(uint32_t index) const { return index < chainCount ? chains[index] : nullptr; }
    // Chains and the quad.
    void release();

private:
    QeRnShadowPreFilterChain* makeChain(uint32_t format, uint32_t width, uint32_t height, const QeRnShadowSetup& setup,
                                        QeRnPluginHost& host);

    QeIAllocPool* allocator;
    QeGfxDX11* device;
    QeRnShadowPreFilterChain* chains[MAX_CHAINS] = {};
    uint32_t chainCount = 0;
    QeGfxVertexBuffer* quad = nullptr;
};

} // namespace qevo
