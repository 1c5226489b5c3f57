// Post-process descriptions ("PP"): the intermediate images (regions) and the full-screen passes
// of one chain, loaded from their asset and registered by the description's name. A loaded
// description holds a reference on each pass's shader resource and on the bound vertex shader
// the post-process system shares between passes of one vertex shader; releasing its GPU objects
// gives both back. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdint>

namespace qevo {

class QeGfxBoundVertexShader;
class QeRnPostProcessSystem;
struct QeRnPostProcessSampler;

// Asset layout: a head of 48 bytes, region records, then pass records with their entries.
enum QeRnPostProcessLayout : uint32_t {
    QE_RN_PP_NAME_AT = 8,
    QE_RN_PP_REGION_COUNT_AT = 40,
    QE_RN_PP_PASS_COUNT_AT = 44,
    QE_RN_PP_HEAD_BYTES = 48,
    QE_RN_PP_REGION_BYTES = 112,
    QE_RN_PP_PASS_BYTES = 100,
    QE_RN_PP_CONSTANT_BYTES = 48,
    QE_RN_PP_TEXTURE_BYTES = 96,
    QE_RN_PP_INPUT_BYTES = 100,
};

// Region format codes the format names give (0: the source's format).
enum QeRnPostProcessFormat : uint32_t {
    QE_RN_PP_FORMAT_SOURCE = 0,
    QE_RN_PP_FORMAT_RGBA8 = 0x2000,
    QE_RN_PP_FORMAT_RGBA16F = 0x2001,
    QE_RN_PP_FORMAT_RGBA32F = 0x2002,
    QE_RN_PP_FORMAT_RGB10A2 = 0x2004,
};

enum QeRnPostProcessRegionFlag : uint32_t {
    QE_RN_PP_REGION_WIDTH_RELATIVE = 1u << 0,
    QE_RN_PP_REGION_HEIGHT_RELATIVE = 1u << 1,
    QE_RN_PP_REGION_DEPTH_RELATIVE = 1u << 2,
};

enum QeRnPostProcessPassFlag : uint32_t {
    QE_RN_PP_PASS_FINE_GRID = 1u << 0,
    QE_RN_PP_PASS_BIND_OUTPUT = 1u << 1,
    QE_RN_PP_PASS_CLEAR_OUTPUT = 1u << 2,
    QE_RN_PP_PASS_CLOSE_OUTPUT = 1u << 3,
    QE_RN_PP_PASS_ENABLED = 1u << 4,
};

constexpr int32_t QE_RN_PP_EXTERNAL = -1; // a region index naming no region: the named target

// Format code of a region's format name, compared without case; unknown names give 0.
uint32_t qeRnPostProcessFormatCode(const char* name);

struct QeRnPostProcessRegion {
    float width, height, depth; // absolute, or scales of the source's size per flag
    uint32_t format;            // 0: the source's
    uint32_t flags;             // QeRnPostProcessRegionFlag
    char name[32];
    uint32_t index;
};

struct QeRnPostProcessConstant {
    uint32_t parameterIndex; // the named vector in the parameter system
    int32_t vertexRegister, pixelRegister; // -1: not used by that stage
    float initial[4];                      // the description's value, drawn while the system stores none
};

struct QeRnPostProcessTexture {
    char bindingName[32];
    QeRnPostProcessSampler* sampler; // null when the name is no sampler
    int32_t pixelSamplerSlot, vertexSamplerSlot, pixelTextureSlot;
    uint32_t parameterIndex; // the named texture in the parameter system
};

struct QeRnPostProcessInput {
    char externalName[32];
    const QeRnPostProcessRegion* region; // internal inputs
    uint8_t external;
    QeRnPostProcessSampler* sampler;
    int32_t pixelSamplerSlot, vertexSamplerSlot, pixelTextureSlot;
    int32_t dimVertexRegister, dimPixelRegister;             // the shader sampler name + "Dim"
    int32_t outputDimVertexRegister, outputDimPixelRegister; // "s_outputDim"
    int32_t stepsHPixelRegister, stepsVPixelRegister;        // + "StepsH", + "StepsV"
};

struct QeRnPostProcessPass {
    char name[16];
    QeRnShaderResource* shader; // a reference is held
    QeGfxRasteriserState* backBufferRasteriser; // scissored copy, external outputs only
    QeGfxBoundVertexShader* boundVertexShader;  // shared through the system's cache
    uint32_t flags;                             // QeRnPostProcessPassFlag
    uint32_t inputCount, textureCount, constantCount;
    QeRnPostProcessConstant* constants;
    QeRnPostProcessTexture* textures;
    QeRnPostProcessInput* inputs;
    char outputName[32];
    const QeRnPostProcessRegion* outputRegion; // null: the external target outputName
    uint8_t externalOutput;
    int32_t sliceDimVertexRegister, sliceDimPixelRegister; // "g_sliceDim"
    int32_t outputRectVertexRegister, outputRectPixelRegister; // "g_outputRect"
};

class QeRnPostProcessDescriptionResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnPPDRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnPostProcessDescriptionResource(QeIAllocPool* pool, QeRnPostProcessSystem* owner)
        : QeRnResource(pool), owner(owner)
    {
    }
    ~QeRnPostProcessDescriptionResource() override; // frees the tables
    // Drops each pass's bound vertex shader and shader references, destroys the scissored states.
    void releaseGpuObjects(QeGfxDX11& device) override;

    QeRnPostProcessSystem* owner;
    char descriptionName[33] = {};
    uint32_t regionCount = 0;
    QeRnPostProcessRegion* regions = nullptr; // from pool
    uint32_t passCount = 0;
    QeRnPostProcessPass* passes = nullptr; // from pool, each pass's arrays too
};

// Loads a description from its asset bytes (`bytes`, `size`) and registers it under its name
// and `assetId`. 0 with *out set; 79 (traced) when a count, record or entry lies outside the
// asset, a region or pass index names no region, or a count is too large; 88 (traced) when a
// pass names no shader resource; 12 out of memory; the manager's code when it cannot register.
// Nothing stays on failure.
QEerrno qeRnLoadPostProcessDescription(QeRnPostProcessSystem& system, QeRnResourceFactories& manager,
                                       const uint8_t* bytes, uint32_t size, uint64_t assetId,
                                       QeRnPostProcessDescriptionResource** out);

class QeRnPostProcessDescriptionFactory final : public QeRnResourceFactory {
public:
    explicit QeRnPostProcessDescriptionFactory(QeRnPostProcessSystem& system) : system(system) {}
    QeRnResource* create(const QeRnCreationContext& context) override;
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "PP"; }
    bool needsLoadBlock() const override { return false; }

private:
    QeRnPostProcessSystem& system;
};

} // namespace qevo
