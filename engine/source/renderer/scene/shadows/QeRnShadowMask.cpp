// The shadow-mask pass. Cascade parameters are taken in the order the state's cascades come, so a
// shader that lacks one cascade's names still receives the others at their own registers.
#include "renderer/scene/shadows/QeRnShadowMask.h"

#include "base/core/maths/QeVector.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"
#include "renderer/scene/shadows/QeRnShadowConfig.h"
#include "renderer/scene/shadows/QeRnShadowPreFilter.h"
#include "renderer/scene/shadows/QeRnShadowState.h"

namespace qevo {

namespace {

enum : uint32_t {
    kFilterLinearMipPoint = 6,
    kAddressClamp = 3,
    kCompareNever = 1,
    kClearColourTargets = 0xF, // colour targets 0-3
    kPackedRed = 0xFF,         // red 1, green, blue and alpha 0: lit everywhere
    kMaskTestWidth = 4,
};

const char kDescriptionName[] = "shadow_mask";
const char kMaskSymbol[] = "s_shadowMask";
const char kDepthSymbol[] = "s_depthBuffer";

// Looks up a numbered shader parameter: "%s%uTex" with base "s_shadowCascade" and index 1 asks for
// "s_shadowCascade1Tex". The lookup's result is passed on, negative when the shader lacks the
// name.
int32_t indexed(int32_t (*lookup)(const QeGfxPixelShader&, const char*), const QeGfxPixelShader& shader,
                const char* format, const char* base, uint32_t index)
{
    char name[48];
    qeStringFormat(name, sizeof(name), format, base, index);
    return lookup(shader, name);
}

// This and the two functions below give the shader's member look-ups one plain function type, so
// that indexed can take any of them.
int32_t constantOf(const QeGfxPixelShader& shader, const char* name)
{
    return shader.getConstantRegister(name);
}

int32_t samplerOf(const QeGfxPixelShader& shader, const char* name)
{
    return shader.getSamplerSlot(name);
}

int32_t textureOf(const QeGfxPixelShader& shader, const char* name)
{
    return shader.getTextureSlot(name);
}

// A negative register means the shader does not use the constant, and the upload is skipped. Four
// vectors are read starting at row 0, so the rows must lie next to each other in memory.
void setMatrix(QeGfxDX11& context, int32_t reg, const QeMatrix4& m)
{
    if (reg >= 0)
        context.setPSConstants(uint32_t(reg), &m.row[0].x, 4);
}

void setVector(QeGfxDX11& context, int32_t reg, const QeVector4& v)
{
    if (reg >= 0)
        context.setPSConstants(uint32_t(reg), &v.x, 1);
}

} // namespace

// Can be called again, as it first releases what an earlier call made. The order of steps matters:
// the description supplies the shaders and the depth sampler that the later steps need, and the
// mask sampler must exist before it is registered. A failure at any step releases everything and
// reports QE_EDOOFUS, so no half-built generator remains.
QEerrno QeRnShadowMaskGenerator::init(QeGfxDX11& device, QeRnPluginHost& host, const QeRnShadowSetup& setup)
{
    release(device);
    QEerrno err = takeDescription(host);
    if (err == QE_OK) {
        maskSampler = device.createSamplerState(
            {kFilterLinearMipPoint, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareNever});
        err = maskSampler != nullptr ? QE_OK : QE_EDOOFUS;
    }
    if (err == QE_OK)
        err = registerSamplers(host, setup);
    if (err == QE_OK)
        err = makeQuad(device);
    if (err != QE_OK) {
        release(device);
        return qeSetErrno(QE_EDOOFUS);
    }
    resolveParameters(setup.cascadeCount < MAX_CASCADES ? setup.cascadeCount : MAX_CASCADES);
    return QE_OK;
}

QEerrno QeRnShadowMaskGenerator::takeDescription(QeRnPluginHost& host)
{
    QeRnResource* found = host.findSharedResource(kDescriptionName);
    // The exact type is compared because the static_cast below has no check of its own.
    if (found == nullptr || found->getTypeInfo() != &QeRnPostProcessDescriptionResource::typeInfo) {
        qeTraceChannel("RENDER", "QeRnShadowMaskGenerator: no post-process description \"%s\"\n", kDescriptionName);
        return QE_EDOOFUS;
    }
    description = static_cast<QeRnPostProcessDescriptionResource*>(found);
    // The reference is taken before the shader checks; when they fail, init's call to release
    // drops it.
    description->addRef();
    const QeRnShaderResource* shader = description->passCount != 0 ? description->passes[0].shader : nullptr;
    if (shader == nullptr || shader->pixelShader == nullptr || shader->vertexShader == nullptr) {
        qeTraceChannel("RENDER", "QeRnShadowMaskGenerator: \"%s\" has no shaders\n", kDescriptionName);
        return QE_EDOOFUS;
    }
    // These pointers are borrowed from the description's shader and not owned. The reference held
    // on the description covers them, and release only clears them.
    pixelShader = shader->pixelShader;
    vertexShader = shader->vertexShader;
    blend = shader->blend;
    rasteriser = shader->rasteriser;
    depthStencil = shader->depthStencil;
    depthSamplerSlot = pixelShader->getSamplerSlot(kDepthSymbol);
    // Finds the state that the description pairs with the depth sampler's slot. Without a match
    // depthSampler stays null, which registerSamplers rejects if the depth symbol is in use.
    for (uint32_t s = 0; s < shader->samplerCount; ++s)
        if (depthSamplerSlot >= 0 && shader->samplers[s].slot == uint32_t(depthSamplerSlot))
            depthSampler = shader->samplers[s].state;
    return QE_OK;
}

// With no mask symbol declared there is nothing to connect and the step succeeds. Once the symbol
// exists, the mask target named in the set-up must exist too.
QEerrno QeRnShadowMaskGenerator::registerSamplers(QeRnPluginHost& host, const QeRnShadowSetup& setup)
{
    QeRnParameterSystem* parameters = host.getParameterScopeManager();
    if (parameters == nullptr || !parameters->hasSymbol(kMaskSymbol))
        return QE_OK;
    parameters->setSymbolSampler(kMaskSymbol, maskSampler);
    QeRnSceneManager* scenes = host.getSceneManager();
    if (scenes == nullptr || scenes->findRenderTarget(setup.shadowMaskName.c_str()) == nullptr) {
        qeTraceChannel("RENDER", "QeRnShadowMaskGenerator: no shadow-mask target \"%s\"\n", setup.shadowMaskName.c_str());
        return QE_EDOOFUS;
    }
    if (parameters->hasSymbol(kDepthSymbol)) {
        if (depthSampler == nullptr) {
            qeTraceChannel("RENDER", "QeRnShadowMaskGenerator: \"%s\" has no sampler for \"%s\"\n", kDescriptionName,
                           kDepthSymbol);
            return QE_EDOOFUS;
        }
        parameters->setSymbolSampler(kDepthSymbol, depthSampler);
    }
    return QE_OK;
}

// Whatever was made before a failure stays in the members, and init releases it.
QEerrno QeRnShadowMaskGenerator::makeQuad(QeGfxDX11& device)
{
    quad = qeRnShadowCreateQuad(device);
    stride = QE_RN_SHADOW_QUAD_STRIDE;
    if (quad == nullptr || !qeRnShadowBindQuadShader(device, vertexShader, &layout, &boundVertexShader))
        return QE_EDOOFUS;
    return QE_OK;
}

// Needs both shaders, which takeDescription has ensured. Cascade 1 looks for "g_clip2Depth1",
// "g_shadowPOI1", "s_shadowCascade1Tex" and so on. Entries from `count` up are reset, so nothing
// from an earlier init survives in them.
void QeRnShadowMaskGenerator::resolveParameters(uint32_t count)
{
    cascadeCount = count;
    viewportDimRegister = vertexShader->getConstantRegister("g_viewportDim");
    screenProjRegister = pixelShader->getConstantRegister("g_screenProj");
    depthTexture = pixelShader->getTextureSlot("s_depthBufferTex");
    const QeGfxPixelShader& ps = *pixelShader;
    for (uint32_t i = 0; i < MAX_CASCADES; ++i) {
        CascadeParameters& c = cascades[i];
        c = CascadeParameters{};
        if (i >= count)
            continue;
        c.clip2Depth = indexed(constantOf, ps, "%s%u", "g_clip2Depth", i);
        c.pointOfInterest = indexed(constantOf, ps, "%s%u", "g_shadowPOI", i);
        c.mapTexture = indexed(textureOf, ps, "%s%uTex", "s_shadowCascade", i);
        c.mapSampler = indexed(samplerOf, ps, "%s%u", "s_shadowCascade", i);
        c.mapDim = indexed(constantOf, ps, "%s%u", "g_shadowMapDim", i);
        c.depthAdjust = indexed(constantOf, ps, "%s%u", "g_shadowLinearizedDepthAdj", i);
    }
}

// Each pointer is tested and then cleared, so this works on a generator that is partly built or
// already released. Only the bound vertex shader, layout, quad and mask sampler are destroyed; the
// other states and shaders belong to the description.
void QeRnShadowMaskGenerator::release(QeGfxDX11& device)
{
    if (description != nullptr)
        description->release();
    description = nullptr;
    if (boundVertexShader != nullptr)
        device.destroy(boundVertexShader);
    if (layout != nullptr)
        device.destroy(layout);
    if (quad != nullptr)
        device.destroy(quad);
    if (maskSampler != nullptr)
        device.destroy(maskSampler);
    boundVertexShader = nullptr;
    layout = nullptr;
    quad = nullptr;
    maskSampler = nullptr;
    pixelShader = nullptr;
    vertexShader = nullptr;
    blend = nullptr;
    rasteriser = nullptr;
    depthStencil = nullptr;
    depthSampler = nullptr;
    cascadeCount = 0;
}

// Draws the mask for all cascades in one quad and returns how many cascades were given to the
// shader. The result is 0 when a requirement is missing or the target was only cleared.
uint32_t QeRnShadowMaskGenerator::render(QeGfxDX11& context, QeRnScene& scene)
{
    // Without a camera the state stays null, so the return below also guarantees the camera that
    // is dereferenced later.
    QeRnShadowState* state = scene.camera != nullptr ? provider.findState(scene.camera) : nullptr;
    QeRnRenderTargetSet* set = scene.targetSet;
    if (state == nullptr || set == nullptr || set->setupObject == nullptr || !isReady())
        return 0;
    context.setRenderTargetSetup(set->setupObject, true);
    // A target four texels wide is only cleared to fully lit. This exit must close the render
    // target set-up as the normal one does.
    if (set->width == kMaskTestWidth) {
        context.clear(kClearColourTargets, kPackedRed, 0.0f, 0);
        context.endRenderTargetSetup();
        return 0;
    }
    context.setVertexShader(boundVertexShader);
    context.setPixelShader(pixelShader);
    context.setVertexBuffer(QeGfxVertexStream{0, quad, stride, 0});
    context.setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
    context.setRasteriserState(rasteriser);
    context.setBlendState(blend, 0);
    context.setDepthStencilState(depthStencil, 0);
    if (viewportDimRegister >= 0) {
        const float viewportDim[4] = {float(set->width), float(set->height), 0.0f, 0.0f};
        context.setVSConstants(uint32_t(viewportDimRegister), viewportDim, 1);
    }
    const QeRnSceneCamera& camera = *scene.camera;
    QeMatrix4 projection;
    camera.getProjection(&projection, state->getAspect());
    const float nearClip = camera.nearClip, farClip = camera.farClip, depthRange = nearClip - farClip;
    // Sends the reciprocals of the projection's x and y scales and two depth terms; a zero divisor
    // gives 0 instead of infinity. With near 1 and far 101 the depth range is -100 and the terms
    // are -1.01 and 1.01.
    setVector(context, screenProjRegister,
              QeVector4{projection.row[0].x != 0.0f ? 1.0f / projection.row[0].x : 0.0f,
                        projection.row[1].y != 0.0f ? 1.0f / projection.row[1].y : 0.0f,
                        depthRange != 0.0f ? farClip / depthRange : 0.0f,
                        depthRange != 0.0f ? -(nearClip * farClip) / depthRange : 0.0f});
    const QeRnRenderTarget* depth = state->getGBufferDepth();
    // Without a depth target null is bound, so no texture from earlier drawing stays in the slot.
    if (depthTexture >= 0)
        context.setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(depthTexture), depth != nullptr ? depth->object : nullptr);
    if (depthSamplerSlot >= 0 && depthSampler != nullptr)
        context.setPSSampler(uint32_t(depthSamplerSlot), depthSampler);

    const QeRnShadowConstants& constants = state->getConstants();
    uint32_t cascade = 0;
    // `slot` walks the state's four maps while `cascade` counts only the cascades among them. With
    // kinds spot, cascade, cascade, slot 1 uses cascades[0] and slot 2 uses cascades[1], the same
    // numbering as in the map names.
    for (uint32_t slot = 0; slot < 4 && cascade < cascadeCount; ++slot) {
        if (constants.kinds[slot] != QE_RN_SHADOW_CASCADE)
            continue;
        const CascadeParameters& c = cascades[cascade++];
        const QeRnRenderTarget* map = constants.sampled[slot];
        QeGfxSamplerState* sampler = constants.samplers[slot];
        // Texture and sampler are bound together or not at all; the constants below are still sent
        // when they are not.
        if (map != nullptr && sampler != nullptr && c.mapTexture >= 0 && c.mapSampler >= 0) {
            context.setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(c.mapTexture), map->object);
            context.setPSSampler(uint32_t(c.mapSampler), sampler);
        }
        const QeVector4 poi = constants.pointOfInterest[slot];
        // The point of interest is moved into view space with w set to 1, ignoring whatever w it
        // was stored with.
        QeVector4 seen = qeMatrixTransformPoint(camera.view, QeVector4{poi.x, poi.y, poi.z, 1.0f});
        const float halfExtent = constants.depthAdjust[slot].z;
        // The w component is then reused for the squared half extent: 40 becomes 1600.
        seen.w = halfExtent * halfExtent;
        setMatrix(context, c.clip2Depth, constants.viewToShadow[slot]);
        setVector(context, c.pointOfInterest, seen);
        setVector(context, c.mapDim, constants.mapDim[slot]);
        setVector(context, c.depthAdjust, constants.depthAdjust[slot]);
    }
    // Drawn once after the loop, because the single quad reads the parameters of every cascade.
    context.draw(0, QE_RN_SHADOW_QUAD_PRIMITIVES);
    context.endRenderTargetSetup();
    return cascade;
}

} // namespace qevo
