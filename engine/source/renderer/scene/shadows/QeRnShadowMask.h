// The screen-space shadow mask: one full-screen pass that reads the main camera's G-buffer depth
// and the cascades its shadow state was given this frame, and writes how lit each pixel is into
// the shadow-mask target. The shader and its states come from the post-process description
// "shadow_mask"; the generator resolves the shader's registers once per rebuild of the shadow
// bindings. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxBlendState;
class QeGfxBoundVertexShader;
class QeGfxDepthStencilState;
class QeGfxDX11;
class QeGfxPixelShader;
class QeGfxRasteriserState;
class QeGfxSamplerState;
class QeGfxVertexBuffer;
class QeGfxVertexLayout;
class QeGfxVertexShader;
class QeRnPluginHost;
class QeRnPostProcessDescriptionResource;
class QeRnShadowProvider;
struct QeRnScene;
struct QeRnShadowSetup;

class QeRnShadowMaskGenerator {
public:
    // Where cascade j (the j-th cascade among the state's maps) reaches the shader; -1: not there.
    struct CascadeParameters {
        int32_t clip2Depth = -1;   // "g_clip2Depth"j, four registers
        int32_t pointOfInterest = -1; // "g_shadowPOI"j
        int32_t mapTexture = -1;   // "s_shadowCascade"j"Tex"
        int32_t mapSampler = -1;   // "s_shadowCascade"j
        int32_t mapDim = -1;       // "g_shadowMapDim"j
        int32_t depthAdjust = -1;  // "g_shadowLinearizedDepthAdj"j
    };
    static constexpr uint32_t MAX_CASCADES = 4;

    // Release it with its device before it goes.
    explicit QeRnShadowMaskGenerator(QeRnShadowProvider& provider) : provider(provider) {}
    QeRnShadowMaskGenerator(const QeRnShadowMaskGenerator&) = delete;
    QeRnShadowMaskGenerator& operator=(const QeRnShadowMaskGenerator&) = delete;

    // Takes "shadow_mask" and makes the quad, its shader binding and the mask sampler; when the
    // parameter system samples "s_shadowMask" the mask target must exist and the samplers are
    // registered for it and for "s_depthBuffer". 88 (nothing left made) on any failure.
    QEerrno init(QeGfxDX11& device, QeRnPluginHost& host, const QeRnShadowSetup& setup);
    void release(QeGfxDX11& device);
    // The "GenerateShadowMask" scene: the mask of the scene camera's shadow state into the
    // scene's target set. A 4-pixel-wide set is only cleared to lit (red). Returns the cascades
    // sampled.
    uint32_t render(QeGfxDX11& context, QeRnScene& scene);

    bool isReady() const { return boundVertexShader != nullptr; }
    const CascadeParameters& getCascade(uint32_t index) const { return cascades[index]; }
    uint32_t getCascadeCount() const { return cascadeCount; }
    QeGfxSamplerState* getMaskSampler() const { return maskSampler; }
    QeGfxSamplerState* getDepthSampler() const { return depthSampler; }

private:
    QEerrno takeDescription(QeRnPluginHost& host);
    QEerrno registerSamplers(QeRnPluginHost& host, const QeRnShadowSetup& setup);
    QEerrno makeQuad(QeGfxDX11& device);
    void resolveParameters(uint32_t count);

    QeRnShadowProvider& provider;
    QeRnPostProcessDescriptionResource* description = nullptr; // a reference is held
    QeGfxPixelShader* pixelShader = nullptr;
    QeGfxVertexShader* vertexShader = nullptr;
    QeGfxBlendState* blend = nullptr; // the description's
    QeGfxRasteriserState* rasteriser = nullptr;
    QeGfxDepthStencilState* depthStencil = nullptr;
    QeGfxSamplerState* maskSampler = nullptr; // owned
    QeGfxSamplerState* depthSampler = nullptr; // the description's
    QeGfxVertexBuffer* quad = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    uint32_t stride = 0;
    QeGfxBoundVertexShader* boundVertexShader = nullptr;
    int32_t viewportDimRegister = -1; // "g_viewportDim" (vertex)
    int32_t screenProjRegister = -1;  // "g_screenProj" (pixel)
    CascadeParameters cascades[MAX_CASCADES];
    uint32_t cascadeCount = 0;
    int32_t depthTexture = -1; // "s_depthBufferTex"
    int32_t depthSamplerSlot = -1;
};

} // namespace qevo
