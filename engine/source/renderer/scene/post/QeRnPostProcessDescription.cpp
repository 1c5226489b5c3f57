// Post-process descriptions: every count, record and region index is checked against the asset
// before anything is made, so a malformed asset costs no device object and no reference.
#include "renderer/scene/post/QeRnPostProcessDescription.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace qevo {

const QeObjectTypeInfo QeRnPostProcessDescriptionResource::typeInfo("RnPPDRes", "QeRnPostProcessDescriptionResource",
                                                                    &QeRnResource::typeInfo);

namespace {

// Region record fields.
constexpr uint32_t kRegionNameAt = 32;
// Three floats, width, height and depth, at 64, 68 and 72; the format name starts right after them
// at 76.
constexpr uint32_t kRegionSizeAt = 64;
constexpr uint32_t kRegionFormatAt = 76;
constexpr uint32_t kRegionFlagsAt = 108;
// Pass record fields.
constexpr uint32_t kPassShaderAt = 16;
constexpr uint32_t kPassFlagsAt = 48;
constexpr uint32_t kPassConstantCountAt = 52;
constexpr uint32_t kPassTextureCountAt = 56;
constexpr uint32_t kPassInputCountAt = 60;
constexpr uint32_t kPassOutputNameAt = 64;
constexpr uint32_t kPassOutputRegionAt = 96;
// Entry fields: a first name, the shader sampler name, the sampler name; inputs add the region.
constexpr uint32_t kEntrySamplerNameAt = 32;
constexpr uint32_t kEntrySamplerAt = 64;
constexpr uint32_t kInputRegionAt = 96;
// A constant entry is a 32-byte name followed by four floats, so its value lies where the other
// entry kinds keep the shader sampler name.
constexpr uint32_t kConstantValueAt = 32;

// Traces the reason with the asset id, sets the error and returns it, so a caller can refuse in
// one statement. An empty `what` leaves out the separating space as well.
QEerrno refuse(uint64_t id, QEerrno code, const char* why, const char* what)
{
    qeTrace("Post-process description 0x%016" PRIx64 " refused: %s%s%s\n", id, why, what[0] != '\0' ? " " : "", what);
    return qeSetErrno(code);
}

// Where a pass record starts and how long it is, once checked.
struct PassSpan {
    // The offset of the fixed part. The constant, texture and input entries follow it in that
    // order, and readPass finds them from these three counts.
    uint64_t at;
    uint32_t constants, textures, inputs;
};

bool regionIndexValid(int32_t index, uint32_t regionCount)
{
    // The external marker is accepted first. With 3 regions the valid indices are 0 to 2; the sign
    // is tested before the cast, which would turn a negative index into a large unsigned one.
    return index == QE_RN_PP_EXTERNAL || (index >= 0 && uint32_t(index) < regionCount);
}

// The head, the region table and every pass record lie inside the asset; region indices name
// regions. Fills spans (P entries).
QEerrno checkLayout(const QeRnAssetBytes& b, uint64_t id, uint32_t* regionCount, uint32_t* passCount,
                    PassSpan** spans, QeIAllocPool& pool)
{
    if (!b.has(0, QE_RN_PP_HEAD_BYTES))
        return refuse(id, QE_EFTYPE, "shorter than its head", "");
    const uint32_t regions = b.word(QE_RN_PP_REGION_COUNT_AT), passes = b.word(QE_RN_PP_PASS_COUNT_AT);
    // Counts are widened to 64 bits before multiplying, since a large 32-bit count could wrap to a
    // small product and pass the check.
    if (!b.has(QE_RN_PP_HEAD_BYTES, uint64_t(regions) * QE_RN_PP_REGION_BYTES))
        return refuse(id, QE_EFTYPE, "region records outside the asset", "");
    // The region table is known to fit by now, so the subtraction in the next check cannot go
    // below zero.
    uint64_t at = QE_RN_PP_HEAD_BYTES + uint64_t(regions) * QE_RN_PP_REGION_BYTES;
    // Every pass takes at least its fixed part: a count past what the asset holds is refused
    // before anything is allocated for it.
    if (uint64_t(passes) * QE_RN_PP_PASS_BYTES > b.size - at)
        return refuse(id, QE_EFTYPE, "pass records outside the asset", "");
    // No passes is a valid description: the table then stays null, and that is not taken for a
    // failed allocation.
    PassSpan* table = passes != 0 ? qeRnAllocateTable<PassSpan>(pool, passes) : nullptr;
    if (passes != 0 && table == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Pass records vary in length, so each start is known only once the entries of the pass before
    // it are counted. That is why the fixed part is checked again for each pass, although the
    // total was checked above.
    for (uint32_t p = 0; p < passes; ++p) {
        if (!b.has(at, QE_RN_PP_PASS_BYTES)) {
            pool.deallocate(table);
            return refuse(id, QE_EFTYPE, "a pass record outside the asset", "");
        }
        PassSpan& s = table[p];
        s = PassSpan{at, b.word(at + kPassConstantCountAt), b.word(at + kPassTextureCountAt), b.word(at + kPassInputCountAt)};
        // Entry sizes are summed in 64 bits, so three large counts cannot wrap into a length that
        // seems to fit.
        const uint64_t entries = uint64_t(s.constants) * QE_RN_PP_CONSTANT_BYTES +
                                 uint64_t(s.textures) * QE_RN_PP_TEXTURE_BYTES + uint64_t(s.inputs) * QE_RN_PP_INPUT_BYTES;
        if (!b.has(at + QE_RN_PP_PASS_BYTES, entries)) {
            pool.deallocate(table);
            return refuse(id, QE_EFTYPE, "pass entries outside the asset", "");
        }
        // Checked here so that readPass and readInputs can index the region table without a test
        // of their own.
        bool indicesValid = regionIndexValid(int32_t(b.word(at + kPassOutputRegionAt)), regions);
        const uint64_t inputsAt = at + QE_RN_PP_PASS_BYTES + uint64_t(s.constants) * QE_RN_PP_CONSTANT_BYTES +
                                  uint64_t(s.textures) * QE_RN_PP_TEXTURE_BYTES;
        // Reading these words is within bounds because the whole entry block was checked just
        // above; the loop ends at the first bad index.
        for (uint32_t i = 0; i < s.inputs && indicesValid; ++i)
            indicesValid = regionIndexValid(int32_t(b.word(inputsAt + uint64_t(i) * QE_RN_PP_INPUT_BYTES + kInputRegionAt)),
                                            regions);
        if (!indicesValid) {
            pool.deallocate(table);
            return refuse(id, QE_EFTYPE, "a region index names no region", "");
        }
        at += QE_RN_PP_PASS_BYTES + entries;
    }
    *regionCount = regions;
    *passCount = passes;
    *spans = table;
    // The span table now belongs to the caller, which frees it. On the failing paths it is freed
    // here and the outputs are left unset.
    return QE_OK;
}

// A missing stage gives -1, so a shader with only one stage can be looked up in both without a
// test at each call.
int32_t vertexRegister(const QeRnShaderResource& shader, const char* name)
{
    return shader.vertexShader != nullptr ? shader.vertexShader->getConstantRegister(name) : -1;
}

int32_t pixelRegister(const QeRnShaderResource& shader, const char* name)
{
    return shader.pixelShader != nullptr ? shader.pixelShader->getConstantRegister(name) : -1;
}

// Sampler and texture slots of a shader sampler name in both stages.
void lookUpSlots(const QeRnShaderResource& shader, const char* samplerName, int32_t* pixelSampler,
                 int32_t* vertexSampler, int32_t* pixelTexture)
{
    *pixelSampler = *vertexSampler = *pixelTexture = -1;
    if (shader.pixelShader != nullptr) {
        // A sampler name has at most 32 characters here, so with "Tex" and the terminator it needs
        // 36 of the 40 bytes.
        char textureName[40];
        // The texture is found by the sampler's name plus a suffix: sampler "s_source" goes with
        // texture "s_sourceTex".
        snprintf(textureName, sizeof(textureName), "%sTex", samplerName);
        *pixelSampler = shader.pixelShader->getSamplerSlot(samplerName);
        *pixelTexture = shader.pixelShader->getTextureSlot(textureName);
    }
    if (shader.vertexShader != nullptr)
        *vertexSampler = shader.vertexShader->getSamplerSlot(samplerName);
}

// "<pass>_<name>", cut to 50 characters.
void parameterName(const char* passName, const char* name, char out[51])
{
    // The pass name keeps equal names in different passes apart: pass "blur" with constant
    // "g_radius" registers "blur_g_radius". The size of 51 counts the terminator.
    snprintf(out, 51, "%s_%s", passName, name);
}

void readConstants(QeRnPostProcessSystem& system, const QeRnAssetBytes& b, uint64_t at, QeRnPostProcessPass& pass)
{
    QeRnParameterSystem* parameters = system.getParameterSystem();
    for (uint32_t c = 0; c < pass.constantCount; ++c) {
        const uint64_t entry = at + uint64_t(c) * QE_RN_PP_CONSTANT_BYTES;
        char name[33];
        b.name(entry, 32, name);
        QeRnPostProcessConstant& constant = pass.constants[c];
        // The name is looked up in both stages, since either, both or neither may declare the
        // constant; pass.shader must be set before this runs.
        constant.vertexRegister = vertexRegister(*pass.shader, name);
        constant.pixelRegister = pixelRegister(*pass.shader, name);
        // Four floats at offsets 32, 36, 40 and 44 of the entry. They stay in the pass as well as
        // going to the parameter system as the starting value.
        for (uint32_t k = 0; k < 4; ++k)
            constant.initial[k] = b.real(entry + kConstantValueAt + 4 * k);
        char registered[51];
        parameterName(pass.name, name, registered);
        // Without a parameter system the pass still loads, and the constant is marked as having no
        // parameter.
        constant.parameterIndex = parameters != nullptr ? parameters->addNamedVector(registered, constant.initial)
                                                        : QeRnParameterSystem::NO_PARAMETER;
    }
}

void readTextures(QeRnPostProcessSystem& system, const QeRnAssetBytes& b, uint64_t at, QeRnPostProcessPass& pass)
{
    QeRnParameterSystem* parameters = system.getParameterSystem();
    for (uint32_t t = 0; t < pass.textureCount; ++t) {
        const uint64_t entry = at + uint64_t(t) * QE_RN_PP_TEXTURE_BYTES;
        QeRnPostProcessTexture& texture = pass.textures[t];
        char samplerName[33], sampler[33];
        b.name(entry, 31, texture.bindingName);
        b.name(entry + kEntrySamplerNameAt, 32, samplerName);
        b.name(entry + kEntrySamplerAt, 32, sampler);
        // The slots come from the shader sampler name, whereas the parameter below is registered
        // under the binding name; an entry carries both.
        lookUpSlots(*pass.shader, samplerName, &texture.pixelSamplerSlot, &texture.vertexSamplerSlot,
                    &texture.pixelTextureSlot);
        // This may find nothing. The texture is then registered with a null sampler state, and the
        // load goes on.
        texture.sampler = system.findSampler(sampler);
        char registered[51];
        parameterName(pass.name, texture.bindingName, registered);
        texture.parameterIndex =
            parameters != nullptr
                ? parameters->addNamedTexture(registered, texture.sampler != nullptr ? texture.sampler->state : nullptr)
                : QeRnParameterSystem::NO_PARAMETER;
    }
}

void readInputs(QeRnPostProcessSystem& system, const QeRnAssetBytes& b, uint64_t at, QeRnPostProcessPass& pass,
                const QeRnPostProcessRegion* regions)
{
    // Inputs register no parameters: each is tied to a region or an external name, and only the
    // shader's registers and slots are looked up.
    for (uint32_t i = 0; i < pass.inputCount; ++i) {
        const uint64_t entry = at + uint64_t(i) * QE_RN_PP_INPUT_BYTES;
        QeRnPostProcessInput& input = pass.inputs[i];
        char samplerName[33], sampler[33], named[40];
        const int32_t region = int32_t(b.word(entry + kInputRegionAt));
        // An external input is known by name alone. Any other points into the description's region
        // table, which is allocated once and not moved, by an index checkLayout has already
        // verified.
        input.external = region == QE_RN_PP_EXTERNAL;
        if (input.external)
            b.name(entry, 31, input.externalName);
        else
            input.region = &regions[region];
        b.name(entry + kEntrySamplerNameAt, 32, samplerName);
        b.name(entry + kEntrySamplerAt, 32, sampler);
        lookUpSlots(*pass.shader, samplerName, &input.pixelSamplerSlot, &input.vertexSamplerSlot, &input.pixelTextureSlot);
        // Names derived from the sampler: "s_source" leads to "s_sourceDim", "s_sourceStepsH" and
        // "s_sourceStepsV". The longest, 32 characters with a six-character suffix and the
        // terminator, takes 39 of the 40 bytes.
        snprintf(named, sizeof(named), "%sDim", samplerName);
        input.dimVertexRegister = vertexRegister(*pass.shader, named);
        input.dimPixelRegister = pixelRegister(*pass.shader, named);
        // This name does not depend on the input, so every input of a pass gets the same two
        // output registers.
        input.outputDimVertexRegister = vertexRegister(*pass.shader, "s_outputDim");
        input.outputDimPixelRegister = pixelRegister(*pass.shader, "s_outputDim");
        snprintf(named, sizeof(named), "%sStepsH", samplerName);
        // The step constants are looked up in the pixel stage only, unlike the dimensions above.
        input.stepsHPixelRegister = pixelRegister(*pass.shader, named);
        snprintf(named, sizeof(named), "%sStepsV", samplerName);
        input.stepsVPixelRegister = pixelRegister(*pass.shader, named);
        input.sampler = system.findSampler(sampler);
    }
}

// The shader resource of the pass's name, referenced; null when there is none of that kind.
QeRnShaderResource* findShader(QeRnResourceFactories& manager, const char* name)
{
    // An empty name is not looked up and counts as no shader, which makes readPass refuse the
    // description.
    QeRnResource* found = name[0] != '\0' ? manager.findSharedResource(name) : nullptr;
    // The type records are compared by address, so only a resource of exactly this type passes and
    // the cast below is valid.
    if (found == nullptr || found->getTypeInfo() != &QeRnShaderResource::typeInfo)
        return nullptr;
    // The pass holds this reference until releaseGpuObjects gives it back.
    found->addRef();
    return static_cast<QeRnShaderResource*>(found);
}

// The shader's own state stays as it is; the caller owns the new one, which differs only in having
// the scissor test on.
QeGfxRasteriserState* scissoredCopy(QeGfxDX11& device, const QeGfxRasteriserState* state)
{
    QeGfxRasteriserStateDesc desc = state->getDesc();
    desc.scissorEnable = 1;
    return device.createRasteriserState(desc);
}

// Builds pass p; 88 when its shader resource is unknown, 12 without memory. What is made stays
// in the pass for the resource's release to undo.
QEerrno readPass(QeRnPostProcessSystem& system, QeRnResourceFactories& manager, const QeRnAssetBytes& b,
                 const PassSpan& span, QeRnPostProcessDescriptionResource& description, QeRnPostProcessPass& pass,
                 uint64_t id)
{
    char shaderName[33];
    b.name(span.at + kPassShaderAt, 32, shaderName);
    // The shader comes first because every register and slot lookup below goes through it.
    pass.shader = findShader(manager, shaderName);
    if (pass.shader == nullptr)
        return refuse(id, QE_EDOOFUS, "a pass names no shader resource:", shaderName);
    // A shader without a vertex stage is accepted and leaves the bound vertex shader null; failing
    // to acquire one for an existing stage ends the load.
    if (pass.shader->vertexShader != nullptr) {
        pass.boundVertexShader = system.acquireBoundVertexShader(pass.shader->vertexShader);
        if (pass.boundVertexShader == nullptr)
            return qeSetErrno(QE_EDOOFUS);
    }
    b.name(span.at, 15, pass.name);
    QeIAllocPool& pool = *description.pool;
    pass.constantCount = span.constants;
    pass.textureCount = span.textures;
    pass.inputCount = span.inputs;
    pass.constants = qeRnAllocateTable<QeRnPostProcessConstant>(pool, span.constants);
    pass.textures = qeRnAllocateTable<QeRnPostProcessTexture>(pool, span.textures);
    pass.inputs = qeRnAllocateTable<QeRnPostProcessInput>(pool, span.inputs);
    // A null table is an error only where its count is not zero. Tables that were allocated stay
    // in the pass and are freed by the description's destructor.
    if ((span.constants != 0 && pass.constants == nullptr) || (span.textures != 0 && pass.textures == nullptr) ||
        (span.inputs != 0 && pass.inputs == nullptr))
        return qeSetErrno(QE_ENOMEM);
    pass.sliceDimVertexRegister = vertexRegister(*pass.shader, "g_sliceDim");
    pass.sliceDimPixelRegister = pixelRegister(*pass.shader, "g_sliceDim");
    pass.outputRectVertexRegister = vertexRegister(*pass.shader, "g_outputRect");
    pass.outputRectPixelRegister = pixelRegister(*pass.shader, "g_outputRect");
    pass.flags = b.word(span.at + kPassFlagsAt);
    const int32_t output = int32_t(b.word(span.at + kPassOutputRegionAt));
    pass.externalOutput = output == QE_RN_PP_EXTERNAL;
    if (pass.externalOutput) {
        b.name(span.at + kPassOutputNameAt, 31, pass.outputName);
        // A pass that draws to an external output gets its own scissored state, if its shader has
        // a rasteriser state at all. A pass that draws to a region gets none.
        if (pass.shader->rasteriser != nullptr) {
            pass.backBufferRasteriser = scissoredCopy(manager.getDevice(), pass.shader->rasteriser);
            if (pass.backBufferRasteriser == nullptr)
                return qeSetErrno(QE_EDOOFUS);
        }
    } else {
        pass.outputRegion = &description.regions[output];
    }
    // The same order and sizes as in checkLayout; the two must change together, or these reads
    // leave the range that was checked.
    const uint64_t constantsAt = span.at + QE_RN_PP_PASS_BYTES;
    const uint64_t texturesAt = constantsAt + uint64_t(span.constants) * QE_RN_PP_CONSTANT_BYTES;
    const uint64_t inputsAt = texturesAt + uint64_t(span.textures) * QE_RN_PP_TEXTURE_BYTES;
    readConstants(system, b, constantsAt, pass);
    readTextures(system, b, texturesAt, pass);
    readInputs(system, b, inputsAt, pass, description.regions);
    return QE_OK;
}

void readRegions(const QeRnAssetBytes& b, QeRnPostProcessRegion* regions, uint32_t count)
{
    for (uint32_t r = 0; r < count; ++r) {
        // Region records have a fixed size and follow the head directly, so record r is found by
        // multiplication. checkLayout has verified that all of them fit.
        const uint64_t at = QE_RN_PP_HEAD_BYTES + uint64_t(r) * QE_RN_PP_REGION_BYTES;
        QeRnPostProcessRegion& region = regions[r];
        region.width = b.real(at + kRegionSizeAt);
        region.height = b.real(at + kRegionSizeAt + 4);
        region.depth = b.real(at + kRegionSizeAt + 8);
        region.flags = b.word(at + kRegionFlagsAt);
        b.name(at + kRegionNameAt, 31, region.name);
        char format[33];
        b.name(at + kRegionFormatAt, 32, format);
        // An unknown format name does not fail the load; it gives the source format code.
        region.format = qeRnPostProcessFormatCode(format);
        // The region's place in the table, the same number by which pass records refer to it.
        region.index = r;
    }
}

} // namespace

uint32_t qeRnPostProcessFormatCode(const char* name)
{
    static const struct {
        const char* name;
        uint32_t code;
    } formats[] = {{"R8G8B8A8", QE_RN_PP_FORMAT_RGBA8},
                   {"R16G16B16A16_FLOAT", QE_RN_PP_FORMAT_RGBA16F},
                   {"R32G32B32A32_FLOAT", QE_RN_PP_FORMAT_RGBA32F},
                   {"R10G10B10A2", QE_RN_PP_FORMAT_RGB10A2}};
    // The whole name must match, apart from case: "r8g8b8a8" is found, but "R16G16B16A16" without
    // "_FLOAT" falls through to the source format.
    for (const auto& f : formats)
        if (strcasecmp(name, f.name) == 0)
            return f.code;
    return QE_RN_PP_FORMAT_SOURCE;
}

// Frees memory only. The shader references, bound vertex shaders and rasteriser copies need the
// device or the owner, so releaseGpuObjects has to run first.
QeRnPostProcessDescriptionResource::~QeRnPostProcessDescriptionResource()
{
    for (uint32_t p = 0; p < passCount && passes != nullptr; ++p) {
        pool->deallocate(passes[p].constants);
        pool->deallocate(passes[p].textures);
        pool->deallocate(passes[p].inputs);
    }
    pool->deallocate(passes);
    pool->deallocate(regions);
}

void QeRnPostProcessDescriptionResource::releaseGpuObjects(QeGfxDX11& device)
{
    // Each pointer is tested because a load that failed midway leaves its last pass partly filled.
    for (uint32_t p = 0; p < passCount && passes != nullptr; ++p) {
        QeRnPostProcessPass& pass = passes[p];
        if (pass.boundVertexShader != nullptr)
            owner->releaseBoundVertexShader(pass.boundVertexShader);
        if (pass.backBufferRasteriser != nullptr)
            device.destroy(pass.backBufferRasteriser);
        // The shader goes last, since the bound vertex shader was acquired from its vertex stage.
        if (pass.shader != nullptr)
            pass.shader->release();
        // Cleared so that a second call finds nothing left to release.
        pass.boundVertexShader = nullptr;
        pass.backBufferRasteriser = nullptr;
        pass.shader = nullptr;
    }
}

QEerrno qeRnLoadPostProcessDescription(QeRnPostProcessSystem& system, QeRnResourceFactories& manager,
                                       const uint8_t* bytes, uint32_t size, uint64_t assetId,
                                       QeRnPostProcessDescriptionResource** out)
{
    *out = nullptr;
    // Null bytes count as an empty asset, which checkLayout then refuses as shorter than its head.
    const QeRnAssetBytes b{bytes, bytes != nullptr ? size : 0u};
    QeIAllocPool& pool = system.getAllocator();
    uint32_t regionCount = 0, passCount = 0;
    PassSpan* spans = nullptr;
    // On failure there is nothing to undo here: no description exists yet and checkLayout has
    // freed its own table.
    QEerrno err = checkLayout(b, assetId, &regionCount, &passCount, &spans, pool);
    if (err != QE_OK)
        return err;

    auto* description = qeNewFromPool<QeRnPostProcessDescriptionResource>(&pool, &pool, &system);
    if (description != nullptr) {
        description->regions = qeRnAllocateTable<QeRnPostProcessRegion>(pool, regionCount);
        description->passes = qeRnAllocateTable<QeRnPostProcessPass>(pool, passCount);
    }
    // Null tables are expected for zero counts, so each is tested together with its count.
    if (description == nullptr || (regionCount != 0 && description->regions == nullptr) ||
        (passCount != 0 && description->passes == nullptr)) {
        if (description != nullptr)
            qeRnDiscardResource(description, manager.getDevice());
        pool.deallocate(spans);
        return qeSetErrno(QE_ENOMEM);
    }
    b.name(QE_RN_PP_NAME_AT, 32, description->descriptionName);
    description->regionCount = regionCount;
    readRegions(b, description->regions, regionCount);
    // Stops at the first pass that fails. If the second of five does, passCount is 2, and the
    // release visits that half-built pass but not the three never begun.
    for (uint32_t p = 0; p < passCount && err == QE_OK; ++p) {
        description->passCount = p + 1; // what the release must undo
        err = readPass(system, manager, b, spans[p], *description, description->passes[p], assetId);
    }
    // The spans are needed only while passes are read, so they go here whether or not that
    // succeeded.
    pool.deallocate(spans);
    // Registration comes last, so a lookup cannot find a description whose passes are incomplete.
    // One without a name is registered by its asset id alone.
    if (err == QE_OK)
        err = description->descriptionName[0] != '\0'
                  ? manager.registerName(assetId, description, description->descriptionName)
                  : manager.registerResource(assetId, description);
    // Reached by a failed pass as well as a refused registration. The error is set again after the
    // discard, so that the caller sees the original code.
    if (err != QE_OK) {
        qeRnDiscardResource(description, manager.getDevice());
        return qeSetErrno(err);
    }
    *out = description;
    return QE_OK;
}

QeRnResource* QeRnPostProcessDescriptionFactory::create(const QeRnCreationContext& context)
{
    QeRnPostProcessDescriptionResource* description = nullptr;
    // The factory's result has no room for an error code: a failed load returns null, and the
    // reason is left in the error value set by the loader.
    return qeRnLoadPostProcessDescription(system, *context.manager, context.header.address, context.header.size,
                                          context.assetId(), &description) == QE_OK
               ? description
               : nullptr;
}

} // namespace qevo
