// Pre-filter chains. A chain's targets are the scene manager's, declared by the pipeline script
// from the set-up's intermediate records; the chain only points at them and never frees them.
#include "renderer/scene/shadows/QeRnShadowPreFilter.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"

namespace qevo {

namespace {

enum : uint32_t {
    kVertexFormatFloat2 = 8,
    kFilterPoint = 1,
    kAddressClamp = 3,
    kCompareNever = 1,
    kPreFilterDivisor = 4,
};

// The corners run clockwise: top-left, top-right, bottom-left, then top-right, bottom-right,
// bottom-left. Twelve floats at two per vertex give the six vertices that two list triangles need,
// so this table, QE_RN_SHADOW_QUAD_STRIDE and QE_RN_SHADOW_QUAD_PRIMITIVES have to change
// together.
const float kQuadCorners[12] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f};

// Indexed by QeRnShadowPreFilterPass: entry p describes the pass that reads inputs[p] and draws
// into outputs[p] in run(), so the order here is the order of the blur.
const char* const kPassDescriptions[QE_RN_SHADOW_PREFILTER_PASSES] = {"preFilterLinCopy", "preFilterGaussH",
                                                                       "preFilterGaussV"};
const char kPreFilterPostfix[] = "_preFil";
const char kTargetSetPostfix[] = "_rtSet";

// The type is compared before the cast, so a shared resource of this name but another type counts
// as not found. Requiring a first pass with a shader is what lets shaderOf dereference it
// unchecked. No reference is added here; makeChain adds one when it stores the description.
QeRnPostProcessDescriptionResource* findDescription(QeRnPluginHost& host, const char* name)
{
    QeRnResource* found = host.findSharedResource(name);
    if (found == nullptr || found->getTypeInfo() != &QeRnPostProcessDescriptionResource::typeInfo)
        return nullptr;
    auto* description = static_cast<QeRnPostProcessDescriptionResource*>(found);
    return description->passCount != 0 && description->passes[0].shader != nullptr ? description : nullptr;
}

const QeRnShaderResource& shaderOf(const QeRnPostProcessDescriptionResource& description)
{
    return *description.passes[0].shader;
}

// The first two intermediates of that format and size, by the targets the script made for them.
void findIntermediates(const QeRnShadowSetup& setup, uint32_t format, uint32_t width, uint32_t height,
                       QeRnSceneManager* scenes, QeRnShadowPreFilterChain& chain)
{
    // Pointers to the chain's own fields, so that the first matching record fills A and the second
    // fills B.
    QeRnRenderTarget** targets[2] = {&chain.intermediateA, &chain.intermediateB};
    QeRnRenderTargetSet** sets[2] = {&chain.intermediateASet, &chain.intermediateBSet};
    uint32_t found = 0;
    // `found` counts matching records, not targets that exist. A match whose target the scene
    // manager lacks still uses up its slot and leaves a null there, and run() then skips the
    // passes that need it.
    for (const QeRnShadowIntermediateTarget& record : setup.intermediates) {
        if (found == 2)
            break;
        if (record.name.c_str()[0] == '\0' || record.format != format || record.width != width || record.height != height)
            continue;
        char name[96];
        // A record named "x" is looked up as target "x_preFil" and target set "x_preFil_rtSet";
        // the pipeline script has to declare both under exactly these names.
        qeStringFormat(name, sizeof(name), "%s%s", record.name.c_str(), kPreFilterPostfix);
        *targets[found] = scenes != nullptr ? scenes->findRenderTarget(name) : nullptr;
        qeStringFormat(name, sizeof(name), "%s%s%s", record.name.c_str(), kPreFilterPostfix, kTargetSetPostfix);
        *sets[found] = scenes != nullptr ? scenes->findRenderTargetSet(name) : nullptr;
        ++found;
    }
}

// Sets each state the draw relies on, since the context keeps whatever the previous draw left. The
// target setup is ended within the pass because the target written here is the next pass's input.
void drawPass(QeGfxDX11& context, const QeRnShadowPreFilterChain::Pass& pass, QeGfxSamplerState* sampler,
              const QeRnRenderTarget& input, QeRnRenderTargetSet& output, QeGfxVertexBuffer* quad, uint32_t stride)
{
    const QeRnShaderResource& shader = shaderOf(*pass.description);
    context.setRenderTargetSetup(output.setupObject, true);
    context.setVertexShader(pass.boundVertexShader);
    context.setPixelShader(shader.pixelShader);
    context.setVertexBuffer(QeGfxVertexStream{0, quad, stride, 0});
    context.setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
    context.setRasteriserState(shader.rasteriser);
    context.setBlendState(shader.blend, 0);
    context.setDepthStencilState(shader.depthStencil, 0);
    // A slot of -1 means that the pixel shader has no such input. It must be skipped, as the cast
    // to unsigned would turn it into 4294967295.
    if (pass.inputSampler >= 0)
        context.setPSSampler(uint32_t(pass.inputSampler), sampler);
    if (pass.inputTexture >= 0)
        context.setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(pass.inputTexture), input.object);
    // Width, height and their reciprocals: a 256 by 128 input gives (256, 128, 0.00390625,
    // 0.0078125). A zero dimension yields 0 instead of a division by zero.
    if (pass.inputDimRegister >= 0) {
        const float w = float(input.width), h = float(input.height);
        const float dim[4] = {w, h, w > 0.0f ? 1.0f / w : 0.0f, h > 0.0f ? 1.0f / h : 0.0f};
        context.setPSConstants(uint32_t(pass.inputDimRegister), dim, 1);
    }
    context.draw(0, QE_RN_SHADOW_QUAD_PRIMITIVES);
    context.endRenderTargetSetup();
}

} // namespace

QeGfxVertexBuffer* qeRnShadowCreateQuad(QeGfxDX11& device)
{
    const QeGfxInitialData data = {uint32_t(sizeof(kQuadCorners)), kQuadCorners};
    return device.createVertexBuffer(QeGfxVertexBufferDesc{0, uint32_t(sizeof(kQuadCorners)), 0}, &data);
}

// Both outputs are nulled first, so the caller can hand them to its release code whatever the
// result. A null shader counts as a failure.
bool qeRnShadowBindQuadShader(QeGfxDX11& device, QeGfxVertexShader* shader, QeGfxVertexLayout** layout,
                              QeGfxBoundVertexShader** bound)
{
    *layout = nullptr;
    *bound = nullptr;
    if (shader == nullptr)
        return false;
    const QeGfxVertexElement position = {0, QE_GFX_SEMANTIC_POSITION, 0, kVertexFormatFloat2, 0, 1};
    *layout = device.createVertexLayout(&position, 1, shader);
    if (*layout != nullptr)
        *bound = device.createBoundVertexShader(shader, *layout);
    if (*bound != nullptr)
        return true;
    // Reached with a layout only when the bound shader was refused. The layout is destroyed and
    // its pointer cleared here, so a later release of the chain does not destroy it twice.
    if (*layout != nullptr)
        device.destroy(*layout);
    *layout = nullptr;
    return false;
}

// The map's target set and the pre-filtered target are not used: the map is only read, and the
// last pass draws through preFilteredSet.
uint32_t QeRnShadowPreFilterChain::run(QeGfxDX11& context, QeRnRenderTarget* map, QeRnRenderTargetSet*,
                                       QeRnRenderTarget*, QeRnRenderTargetSet* preFilteredSet, QeGfxVertexBuffer* quad,
                                       uint32_t stride)
{
    // The two tables are offset by one pass: the set drawn into by pass p belongs to the target
    // that pass p + 1 reads.
    QeRnRenderTarget* inputs[QE_RN_SHADOW_PREFILTER_PASSES] = {map, intermediateA, intermediateB};
    QeRnRenderTargetSet* outputs[QE_RN_SHADOW_PREFILTER_PASSES] = {intermediateASet, intermediateBSet, preFilteredSet};
    uint32_t drawn = 0;
    for (uint32_t p = 0; p < QE_RN_SHADOW_PREFILTER_PASSES; ++p) {
        // A pass without somewhere to draw, or without what it reads, would draw into (or read)
        // whatever the context holds from the previous draw.
        if (outputs[p] == nullptr || outputs[p]->setupObject == nullptr || inputs[p] == nullptr ||
            inputs[p]->object == nullptr || passes[p].boundVertexShader == nullptr || quad == nullptr)
            continue;
        drawPass(context, passes[p], pointSampler, *inputs[p], *outputs[p], quad, stride);
        ++drawn;
    }
    return drawn;
}

// Copes with a half-made chain, which is how makeChain undoes a failure: whatever was not reached
// is still null. The bound shader goes before the layout it was built over, and resetting each
// pass makes a second call do nothing.
void QeRnShadowPreFilterChain::release(QeGfxDX11& device)
{
    for (Pass& pass : passes) {
        if (pass.boundVertexShader != nullptr)
            device.destroy(pass.boundVertexShader);
        if (pass.layout != nullptr)
            device.destroy(pass.layout);
        if (pass.description != nullptr)
            pass.description->release();
        pass = Pass{};
    }
    if (pointSampler != nullptr)
        device.destroy(pointSampler);
    pointSampler = nullptr;
}

// The lookup comes first, so `setup` and `host` matter only on a miss. Stored chains have mode 1,
// so a record of another mode finds none and is refused below. The MAX_CHAINS test keeps the
// append inside the array. A failed make is not remembered, and the next request tries again.
QeRnShadowPreFilterChain* QeRnShadowPreFilter::getChain(const QeRnShadowPreFilterRecord& record, uint32_t format,
                                                        uint32_t width, uint32_t height, const QeRnShadowSetup& setup,
                                                        QeRnPluginHost& host)
{
    for (uint32_t i = 0; i < chainCount; ++i) {
        QeRnShadowPreFilterChain* chain = chains[i];
        if (chain->mode == record.mode && chain->format == format && chain->width == width && chain->height == height)
            return chain;
    }
    if (record.mode != 1 || device == nullptr || allocator == nullptr || chainCount == MAX_CHAINS)
        return nullptr;
    QeRnShadowPreFilterChain* chain = makeChain(format, width, height, setup, host);
    if (chain != nullptr)
        chains[chainCount++] = chain;
    return chain;
}

QeRnShadowPreFilterChain* QeRnShadowPreFilter::makeChain(uint32_t format, uint32_t width, uint32_t height,
                                                         const QeRnShadowSetup& setup, QeRnPluginHost& host)
{
    // All three descriptions are found before anything is allocated, so this early return has
    // nothing to undo.
    QeRnPostProcessDescriptionResource* descriptions[QE_RN_SHADOW_PREFILTER_PASSES];
    for (uint32_t p = 0; p < QE_RN_SHADOW_PREFILTER_PASSES; ++p) {
        descriptions[p] = findDescription(host, kPassDescriptions[p]);
        if (descriptions[p] == nullptr) {
            qeTraceChannel("RENDER", "QeRnShadowPreFilter: no post-process description \"%s\"; the map is not pre-filtered\n",
                           kPassDescriptions[p]);
            return nullptr;
        }
    }
    auto* chain = qeNewFromPool<QeRnShadowPreFilterChain>(allocator);
    if (chain == nullptr)
        return nullptr;
    chain->mode = 1;
    chain->format = format;
    chain->width = width;
    chain->height = height;
    // Intermediates are matched at a quarter of the map's width and height in whole numbers: a
    // 2048 by 1024 map needs records of 512 by 256. Finding none is no failure here; the chain is
    // still made.
    findIntermediates(setup, format, width / kPreFilterDivisor, height / kPreFilterDivisor, host.getSceneManager(),
                      *chain);
    bool made = true;
    for (uint32_t p = 0; p < QE_RN_SHADOW_PREFILTER_PASSES && made; ++p) {
        QeRnShadowPreFilterChain::Pass& pass = chain->passes[p];
        pass.description = descriptions[p];
        // Taken as soon as the description is stored, because release() drops one reference for
        // every stored description. Passes after a failed one hold null and are left alone.
        pass.description->addRef();
        const QeRnShaderResource& shader = shaderOf(*pass.description);
        made = qeRnShadowBindQuadShader(*device, shader.vertexShader, &pass.layout, &pass.boundVertexShader);
        if (shader.pixelShader != nullptr) {
            pass.inputSampler = shader.pixelShader->getSamplerSlot("s_input");
            pass.inputTexture = shader.pixelShader->getTextureSlot("s_inputTex");
            // A shader that declares only the sampler name gets its texture bound at the sampler's
            // slot number.
            if (pass.inputTexture < 0)
                pass.inputTexture = pass.inputSampler;
            pass.inputDimRegister = shader.pixelShader->getConstantRegister("s_inputDim");
        }
    }
    if (made) {
        // One sampler serves the three passes. Clamping repeats the edge texels, so a blur at the
        // border does not pick up depths from the opposite side of the map.
        chain->pointSampler =
            device->createSamplerState({kFilterPoint, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareNever});
        made = chain->pointSampler != nullptr;
    }
    if (!made) {
        chain->release(*device);
        qeDeleteFromPool(allocator, chain);
        return nullptr;
    }
    return chain;
}

// Without a device this succeeds and leaves the quad null; run() then draws nothing. A quad
// already made is kept.
QEerrno QeRnShadowPreFilter::createQuad()
{
    if (device == nullptr)
        return QE_OK;
    if (quad == nullptr)
        quad = qeRnShadowCreateQuad(*device);
    return quad != nullptr ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

// Chain pointers handed out by getChain are dead after this, so whoever stored one must ask again.
// Count and pointers are reset, which lets the destructor call it after an explicit release.
void QeRnShadowPreFilter::release()
{
    for (uint32_t i = 0; i < chainCount; ++i) {
        if (device != nullptr)
            chains[i]->release(*device);
        qeDeleteFromPool(allocator, chains[i]);
        chains[i] = nullptr;
    }
    chainCount = 0;
    if (device != nullptr && quad != nullptr)
        device->destroy(quad);
    quad = nullptr;
}

} // namespace qevo
