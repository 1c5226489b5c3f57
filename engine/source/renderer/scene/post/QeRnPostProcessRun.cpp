// Running programs on the immediate context: each enabled step draws its grid once per output
// slice. A step whose output target does not exist draws nothing, and an input whose target does
// not exist unbinds its slots, so no pass reads or writes whatever an earlier draw left bound.
#include "renderer/scene/post/QeRnPostProcessSystem.h"

#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"

namespace qevo {

namespace {

// Values of QeRnTextureBinding::kind that the helpers below tell apart. KIND_TARGET_2D has the
// same value, 5, as QE_RN_PP_TARGET_2D, and region instances carry 5 or 6 depending on whether
// their image is 2D or 3D.
enum TextureKind : uint32_t {
    KIND_NONE = 0,
    KIND_TEXTURE_2D = 2,
    KIND_TARGET_2D = 5,
    KIND_TARGET_3D = 6,
};

// Binding kinds a vertex stage may read: 1D and 2D textures, 2D and depth targets.
bool vertexReadable(uint32_t kind)
{
    return kind == 1 || kind == 2 || kind == 5 || kind == 8;
}

// Width and height of a binding's object from its description; 0 when the kind has none.
void bindingSize(const QeRnTextureBinding& binding, uint32_t* width, uint32_t* height)
{
    *width = *height = 0;
    // A binding without an object reports 0 x 0. bindInputs takes that as a sign that there are no
    // sizes to upload, and outputSize passes it on as an output of unknown size.
    if (binding.object == nullptr)
        return;
    if (binding.kind == KIND_TEXTURE_2D) {
        const QeGfxTexture2DDesc& d = static_cast<const QeGfxTexture2D*>(binding.object)->getDesc();
        *width = d.width;
        *height = d.height;
    } else if (binding.kind == KIND_TARGET_2D) {
        const QeGfxRenderTarget2DDesc& d = static_cast<const QeGfxRenderTarget2D*>(binding.object)->getDesc();
        *width = d.width;
        *height = d.height;
    } else if (binding.kind == KIND_TARGET_3D) {
        const QeGfxRenderTarget3DDesc& d = static_cast<const QeGfxRenderTarget3D*>(binding.object)->getDesc();
        *width = d.width;
        *height = d.height;
    }
}

// Registers are signed because a negative one means the shader does not use the constant. Callers
// can therefore pass every register of a pass or input without testing it first. One register
// holds four floats.
void setVertexConstant(QeGfxDX11& context, int32_t reg, const float value[4])
{
    if (reg >= 0)
        context.setVSConstants(uint32_t(reg), value, 1);
}

void setPixelConstant(QeGfxDX11& context, int32_t reg, const float value[4])
{
    if (reg >= 0)
        context.setPSConstants(uint32_t(reg), value, 1);
}

// The pixel and vertex slots are independent, and a negative slot skips that stage. One sampler
// can thus go to either stage, to both or to neither.
void bindSampler(QeGfxDX11& context, int32_t pixelSlot, int32_t vertexSlot, QeGfxSamplerState* sampler)
{
    if (pixelSlot >= 0)
        context.setPSSampler(uint32_t(pixelSlot), sampler);
    if (vertexSlot >= 0)
        context.setVSSampler(uint32_t(vertexSlot), sampler);
}

// Our shaders give a texture the slot of its sampler, so the sampler's slot is where it binds.
void bindTexture(QeGfxDX11& context, int32_t pixelSlot, int32_t vertexSlot, const QeRnTextureBinding& binding)
{
    // A binding of KIND_NONE becomes a null object, which is still sent to the slots so that the
    // texture of an earlier draw is replaced.
    const QeGfxObject* object = binding.kind != KIND_NONE ? binding.object : nullptr;
    if (pixelSlot >= 0)
        context.setStageTexture(QE_GFX_STAGE_PIXEL, uint32_t(pixelSlot), object);
    // A kind the vertex stage cannot read, such as a 3D target, puts null in the vertex slot
    // instead of leaving the slot as it was. The pixel slot still gets the object.
    if (vertexSlot >= 0)
        context.setStageTexture(QE_GFX_STAGE_VERTEX, uint32_t(vertexSlot), vertexReadable(binding.kind) ? object : nullptr);
}

void setVectors(QeGfxDX11& context, const QeRnPostProcessPass& pass, const QeRnParameterSystem* parameters,
                uint32_t scopeList)
{
    // A row holds the vectors of one scope list, four floats each, so parameter 3 starts at row +
    // 12. Without a row the count is taken as 0, which sends every constant to its initial value.
    const float* row = parameters != nullptr ? parameters->getVectorRow(scopeList) : nullptr;
    const uint32_t vectors = row != nullptr ? parameters->getBuiltVectorCount() : 0;
    for (uint32_t c = 0; c < pass.constantCount; ++c) {
        const QeRnPostProcessConstant& constant = pass.constants[c];
        // A constant the system holds no value for (registered after its build, or no system at
        // all) still gets one: its register would otherwise keep what the last draw on the
        // immediate context left there.
        const float* value = constant.parameterIndex < vectors ? row + uint64_t(constant.parameterIndex) * 4
                                                               : constant.initial;
        setVertexConstant(context, constant.vertexRegister, value);
        setPixelConstant(context, constant.pixelRegister, value);
    }
}

// Binds the pass's named textures from the row of the scope list. It runs before bindInputs in
// executePass, so where a named texture and a pass input share a slot, the input is the one the
// draw sees.
void setTextures(QeGfxDX11& context, const QeRnPostProcessPass& pass, const QeRnParameterSystem* parameters,
                 uint32_t scopeList)
{
    QeRnTextureBinding* const* row = parameters != nullptr ? parameters->getNamedTextureRow(scopeList) : nullptr;
    const uint32_t slots = parameters != nullptr ? parameters->getBuiltTextureCount() : 0;
    for (uint32_t t = 0; t < pass.textureCount && row != nullptr; ++t) {
        const QeRnPostProcessTexture& texture = pass.textures[t];
        // Like the vectors, the row covers only the textures counted at the parameter system's
        // build, so an index registered later must not be used to read it.
        const QeRnTextureBinding* binding = texture.parameterIndex < slots ? row[texture.parameterIndex] : nullptr;
        if (binding == nullptr)
            continue;
        // The sampler is optional: without one, the slot keeps the sampler executePass set from
        // the shader's own list, and only the texture changes.
        if (binding->sampler != nullptr)
            bindSampler(context, texture.pixelSamplerSlot, texture.vertexSamplerSlot, binding->sampler);
        bindTexture(context, texture.pixelSamplerSlot, texture.vertexSamplerSlot, *binding);
    }
}

} // namespace

// Works out the viewport's share of the back buffer. With a 1920 x 1080 back buffer and a pixel
// viewport at (960, 0) of 960 x 540, the result is (0.5, 0, 1, 0.5). Without a viewport it is the
// whole, (0, 0, 1, 1).
void qeRnPostProcessOutputRectangle(const QeRnScene& scene, const QeGfxDX11& device, float rectangle[4])
{
    rectangle[0] = rectangle[1] = 0.0f;
    rectangle[2] = rectangle[3] = 1.0f;
    const QeRnViewport* viewport = scene.viewport;
    if (viewport == nullptr)
        return;
    float left = viewport->left, top = viewport->top, width = viewport->width, height = viewport->height;
    const QeGfxBackBuffer* back = device.getBackBuffer();
    // A non-zero pixelWidth makes the pixel fields win over the fractional ones. The size tests
    // keep the divisions below from dividing by zero; when they fail, the fractional fields are
    // used.
    if (viewport->pixelWidth != 0 && back != nullptr && back->getWidth() != 0 && back->getHeight() != 0) {
        const float w = float(back->getWidth()), h = float(back->getHeight());
        left = float(viewport->pixelLeft) / w;
        top = float(viewport->pixelTop) / h;
        width = float(viewport->pixelWidth) / w;
        height = float(viewport->pixelHeight) / h;
    }
    const auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    rectangle[0] = unit(left);
    rectangle[1] = unit(top);
    // The right and bottom edges are summed from the unclamped values, so a view hanging over the
    // left edge keeps its true right edge: left -0.25 with width 0.5 gives 0 to 0.25, not 0 to
    // 0.5.
    rectangle[2] = unit(left + width);
    rectangle[3] = unit(top + height);
}

// Both sizes must be non-zero, as they are divided by here; bindInputs checks that before calling.
// For 1280 x 720, dim is (1280, 720, 0.00078125, 0.00138889) and stepsH is (0.00078125, 0.0015625,
// 0.00234375, 0.003125), the offsets of one to four texels.
void qeRnPostProcessInputConstants(uint32_t width, uint32_t height, float dim[4], float stepsH[4], float stepsV[4])
{
    const float w = float(width), h = float(height);
    dim[0] = w;
    dim[1] = h;
    dim[2] = 1.0f / w;
    dim[3] = 1.0f / h;
    for (uint32_t i = 0; i < 4; ++i) {
        stepsH[i] = float(i + 1) / w;
        stepsV[i] = float(i + 1) / h;
    }
}

// Size in texels of what the step draws into, looked up in order: region instance, back buffer,
// then 2D target. It stays 0 x 0 when nothing gives a size.
void QeRnPostProcessSystem::outputSize(const QeRnPostProcessStep& step, float* width, float* height) const
{
    *width = *height = 0.0f;
    if (step.outputRegion != nullptr) {
        *width = float(step.outputRegion->width);
        *height = float(step.outputRegion->height);
    } else if (step.outputTarget != nullptr && step.outputTarget->kind == QE_RN_PP_TARGET_BACK_BUFFER) {
        const QeGfxBackBuffer* back = device.getBackBuffer();
        *width = back != nullptr ? float(back->getWidth()) : 0.0f;
        *height = back != nullptr ? float(back->getHeight()) : 0.0f;
    } else if (step.outputTarget != nullptr) {
        uint32_t w = 0, h = 0;
        // The target's object is wrapped in a temporary 2D binding so that bindingSize can read
        // its description; a null object yields 0 x 0.
        bindingSize(QeRnTextureBinding{KIND_TARGET_2D, step.outputTarget->object}, &w, &h);
        *width = float(w);
        *height = float(h);
    }
}

// Gives each input of the pass its sampler, size constants and texture. The inputs array of the
// step runs parallel to the pass's inputs and must hold at least pass.inputCount entries.
void QeRnPostProcessSystem::bindInputs(const QeRnPostProcessStep& step, float outputWidth, float outputHeight)
{
    const QeRnPostProcessPass& pass = *step.pass;
    // The reciprocals fall back to 0 when the output size is unknown, so the shader never receives
    // an infinity from a division by zero.
    const float outputDim[4] = {outputWidth, outputHeight, outputWidth > 0.0f ? 1.0f / outputWidth : 0.0f,
                                outputHeight > 0.0f ? 1.0f / outputHeight : 0.0f};
    for (uint32_t i = 0; i < pass.inputCount; ++i) {
        const QeRnPostProcessInputBinding& bound = step.inputs[i];
        const QeRnPostProcessInput& input = *bound.input;
        // The texture starts as none, and stays so for an input with neither region nor target and
        // for one that names the back buffer. bindTexture then clears its slots.
        QeRnTextureBinding texture = {KIND_NONE, nullptr};
        if (bound.region != nullptr)
            texture = bound.region->binding;
        else if (bound.target != nullptr && bound.target->kind != QE_RN_PP_TARGET_BACK_BUFFER)
            texture = QeRnTextureBinding{KIND_TARGET_2D, bound.target->object};
        if (input.sampler != nullptr)
            bindSampler(device, input.pixelSamplerSlot, input.vertexSamplerSlot, input.sampler->state);
        uint32_t w = 0, h = 0;
        bindingSize(texture, &w, &h);
        // An input without a size skips the division in qeRnPostProcessInputConstants, and its Dim
        // and Steps registers are not written. The output size further down does not depend on the
        // input and is sent regardless.
        if (w != 0 && h != 0) {
            float dim[4], stepsH[4], stepsV[4];
            qeRnPostProcessInputConstants(w, h, dim, stepsH, stepsV);
            setVertexConstant(device, input.dimVertexRegister, dim);
            setPixelConstant(device, input.dimPixelRegister, dim);
            // 3D targets get Dim, which carries width and height but no depth, and no texel steps.
            if (texture.kind != KIND_TARGET_3D) {
                setPixelConstant(device, input.stepsHPixelRegister, stepsH);
                setPixelConstant(device, input.stepsVPixelRegister, stepsV);
            }
        }
        setVertexConstant(device, input.outputDimVertexRegister, outputDim);
        setPixelConstant(device, input.outputDimPixelRegister, outputDim);
        bindTexture(device, input.pixelSamplerSlot, input.vertexSamplerSlot, texture);
    }
}

// Draws one slice of a step: output, shaders and states first, then constants and textures, then
// the grid. The order matters where registers or slots overlap, since the last value set before
// the draw is the one used. The caller has checked that pass.shader is not null.
void QeRnPostProcessSystem::executePass(const QeRnPostProcessStep& step, const QeRnPostProcessSlice& slice,
                                        uint32_t scopeList)
{
    const QeRnPostProcessPass& pass = *step.pass;
    const QeRnShaderResource& shader = *pass.shader;
    const bool backBuffer = step.outputTarget != nullptr && step.outputTarget->kind == QE_RN_PP_TARGET_BACK_BUFFER;
    // Passes without the fine-grid flag draw grid 0, the single quad. With the flag, levels 0 to 2
    // take grid 1 (80 x 40 cells) and levels from 3 up take the coarser grid 2 (40 x 20).
    const QeRnScreenGrid& grid = (pass.flags & QE_RN_PP_PASS_FINE_GRID) == 0 ? grids[0] : grids[gridLevel > 2 ? 2 : 1];

    // A pass without this flag binds nothing and draws into the set-up already current, which lets
    // several passes of a chain share one output.
    if (pass.flags & QE_RN_PP_PASS_BIND_OUTPUT) {
        device.setRenderTargetSetup(slice.setup, false);
        outputOpen = slice.setup != nullptr;
        if (backBuffer) {
            const QeGfxBackBuffer* back = device.getBackBuffer();
            const float w = back != nullptr ? float(back->getWidth()) : 0.0f;
            const float h = back != nullptr ? float(back->getHeight()) : 0.0f;
            // The fractions become pixel edges: (0.5, 0, 1, 0.5) on a 1920 x 1080 back buffer
            // gives 960, 0, 1920, 540. Region and 2D targets get no scissor here and are drawn
            // whole.
            device.setScissorRect(int32_t(w * outputRectangle[0]), int32_t(h * outputRectangle[1]),
                                  int32_t(w * outputRectangle[2]), int32_t(h * outputRectangle[3]));
        }
    }
    // The back buffer is never cleared here, whatever the pass asks. For a region of several
    // slices the clear is repeated for each slice.
    if ((pass.flags & QE_RN_PP_PASS_CLEAR_OUTPUT) && !backBuffer)
        device.clear(1, 0, 0.0f, 0);

    device.setVertexShader(pass.boundVertexShader);
    device.setPixelShader(shader.pixelShader);
    if (device.setIndexBuffer(grid.indices) == QE_OK)
        device.setVertexBuffer(QeGfxVertexStream{0, grid.vertices, QE_RN_SCREEN_GRID_STRIDE, 0});
    device.setPrimitiveType(QE_GFX_PRIMITIVE_TRIANGLE_LIST);
    // Back-buffer passes take a rasteriser state of their own. In Direct3D 11 a scissor rectangle
    // acts only under a state that enables scissoring.
    device.setRasteriserState(backBuffer ? pass.backBufferRasteriser : shader.rasteriser);
    device.setBlendState(shader.blend, 0);
    device.setDepthStencilState(shader.depthStencil, 0);
    // The shader's own samplers go first, so that those of named textures and of pass inputs,
    // bound later, replace them on a shared slot.
    for (uint32_t s = 0; s < shader.samplerCount; ++s)
        device.setPSSampler(shader.samplers[s].slot, shader.samplers[s].state);

    setVectors(device, pass, parameters, scopeList);
    setTextures(device, pass, parameters, scopeList);
    // Tells the shader which slice it fills and of how many: the third of 16 slices receives (2,
    // 16, 0, 0), an ordinary 2D output (0, 1, 0, 0).
    const float sliceDim[4] = {float(slice.slice), float(slice.sliceCount), 0.0f, 0.0f};
    setVertexConstant(device, pass.sliceDimVertexRegister, sliceDim);
    setPixelConstant(device, pass.sliceDimPixelRegister, sliceDim);
    // The program serves one view (its part of the screen, to which the back-buffer pass is cut):
    // every pass learns where it is, so that what it places by screen position (a vignette, the
    // centre of a radial blur) follows the view; images sized from the screen share its fractions.
    setVertexConstant(device, pass.outputRectVertexRegister, outputRectangle);
    setPixelConstant(device, pass.outputRectPixelRegister, outputRectangle);
    float outputWidth = 0.0f, outputHeight = 0.0f;
    outputSize(step, &outputWidth, &outputHeight);
    bindInputs(step, outputWidth, outputHeight);
    const float times[4] = {time, time, time, time};
    // The time register is fixed, not looked up per pass, and is written last, so a pass constant
    // assigned to vertex register 40 would be overwritten.
    setVertexConstant(device, QE_RN_PP_TIME_REGISTER, times);

    device.drawIndexed(0, grid.primitiveCount, 0);
    // A description may close what no pass of its chain opened: only an open output is closed.
    if ((pass.flags & QE_RN_PP_PASS_CLOSE_OUTPUT) && outputOpen) {
        device.endRenderTargetSetup();
        outputOpen = false;
    }
}

// Steps run in array order, which is what lets a later step read the region an earlier one drew.
// outputOpen starts false so that a close flag cannot end an output left over from a previous
// program.
void QeRnPostProcessSystem::runProgram(QeRnPostProcessProgram& program, uint32_t scopeList)
{
    outputOpen = false;
    for (uint32_t s = 0; s < program.stepCount; ++s) {
        const QeRnPostProcessStep& step = program.steps[s];
        if (!step.enabled || step.pass->shader == nullptr)
            continue;
        if (step.outputRegion != nullptr) {
            // A region is drawn once per depth slice, each time into that slice's own set-up; a 2D
            // region has a depth of 1 and so takes a single draw.
            for (uint32_t slice = 0; slice < step.outputRegion->depth; ++slice)
                executePass(step, QeRnPostProcessSlice{step.outputRegion->setups[slice], slice, step.outputRegion->depth},
                            scopeList);
        } else if (step.outputTarget != nullptr) {
            // Back-buffer targets carry two set-ups, and programs draw through the second. Other
            // targets have only the first.
            QeGfxRenderTargetSetup* setup = step.outputTarget->kind == QE_RN_PP_TARGET_BACK_BUFFER
                                                ? step.outputTarget->secondSetup
                                                : step.outputTarget->setup;
            executePass(step, QeRnPostProcessSlice{setup, 0, 1}, scopeList);
        }
    }
}

// The scene's name selects the post-process. Missing programs are built on demand, then time and
// view rectangle are set on the system before the program runs, because executePass reads both
// from there.
void qeRnPostProcessSceneCallback(void* context, QeRnScene* scene)
{
    QeRenderer* renderer = static_cast<QeRenderer*>(context);
    QeRnPostProcessSystem* system = renderer != nullptr ? renderer->getPostProcessSystem() : nullptr;
    QeRnSceneManager* manager = renderer != nullptr ? renderer->getSceneManager() : nullptr;
    if (system == nullptr || manager == nullptr || scene == nullptr)
        return;
    QeRnPostProcess* postProcess = manager->findPostProcess(scene->name.c_str());
    if (postProcess == nullptr)
        return;
    // Descriptions come with their bundle's renderer section, which may be made after the set-up
    // asset loaded the pipeline: a post-process still without programs is built when first drawn.
    if (postProcess->mainProgram == nullptr)
        system->buildWhenReady(*postProcess);
    const bool bypassed = renderer->getFrameOptions().togglePostprocessing;
    if (bypassed && postProcess->bypassProgram == nullptr)
        system->buildBypassWhenReady(*postProcess);
    void* chosen = bypassed ? postProcess->bypassProgram : nullptr;
    // Bypassing falls back to the main program while no bypass program exists, so the scene is
    // still drawn.
    if (chosen == nullptr)
        chosen = postProcess->mainProgram;
    if (chosen == nullptr)
        return;
    system->setTime(float(renderer->getTime1()));
    // A scene with a viewport post-processes that view alone, with its own scopes' values.
    float rectangle[4];
    qeRnPostProcessOutputRectangle(*scene, system->getDevice(), rectangle);
    system->setOutputRectangle(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
    // The list index picks the parameter rows that setVectors and setTextures read; a scene
    // without a scope list uses row 0.
    const auto* list = static_cast<const QeRnScopeList*>(scene->scopeList);
    system->runProgram(*static_cast<QeRnPostProcessProgram*>(chosen), list != nullptr ? list->listIndex : 0);
    // The rectangle is state of the shared system, so it is put back to the whole screen for
    // programs run outside this callback.
    system->setOutputRectangle(0.0f, 0.0f, 1.0f, 1.0f);
}

} // namespace qevo
