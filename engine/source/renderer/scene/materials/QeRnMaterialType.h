// Material types ("TY"): passes with their shaders, vertex layout, fixed-function states and
// samplers, plus the slot table saying where every named shader parameter lives in each stage.
// Each pass is compiled at load into one command block (shaders, states, global textures).
// The asset holds two complete sections (section 1 for feature level 11_0); every count, size
// and offset of the chosen section is checked before anything is created, and a type with more
// passes than a binding table holds is refused. Loaded types are read-only; render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/materials/QeRnCommandBlock.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeGfxBoundVertexShader;
class QeGfxVertexLayout;
class QePropertyRegistry;
class QeRnDebugDisplay;
class QeRnParameterSystem;
class QeRnPassTable;
class QeRnSkeletonPlugin;
struct QeRnCreationContext;

constexpr uint32_t QE_RN_MAX_PASSES = 12;
constexpr uint32_t QE_RN_SAMPLER_REGISTERS = 16;

// A global texture the parameter system publishes under a shader symbol.
struct QeRnGlobalTextureBinding {
    uint16_t index;      // the symbol's global texture index
    uint8_t textureSlot;
    int8_t samplerSlot;  // -1: none
};

struct QeRnGlobalTextureList {
    QeRnGlobalTextureBinding* entries = nullptr; // exactly count entries, from the type's allocator
    uint32_t count = 0;
};

struct QeRnMaterialPass {
    QeGfxVertexShader* vertexShader;
    QeGfxVertexLayout* vertexLayout;
    QeGfxBoundVertexShader* boundVertexShader;
    QeGfxPixelShader* pixelShader; // null: no pixel shader
    QeRnGlobalTextureList vertexGlobals;
    QeRnGlobalTextureList pixelGlobals;
    QeGfxRasteriserState* rasteriser;
    QeGfxDepthStencilState* depthStencil;
    QeGfxBlendState* blend;
    uint32_t stencilReference;
    uint32_t blendFactor; // packed RGBA
    QeRnSamplerBinding* samplers;
    uint32_t samplerCount;
    uint32_t passBit; // 1 << (pass id - 1)
    uint32_t stageId;
};

// Kind 0 unused in the stage; 1 constant (first register, register count); 2 texture with
// sampler (sampler slot, texture slot).
struct QeRnShaderBinding {
    uint32_t kind;
    int16_t first;
    int16_t second;
};

struct QeRnShaderSlot {
    char name[32];
    QeRnShaderBinding vertex;
    QeRnShaderBinding pixel;
};

// What the loaders of material types and materials work with besides the asset.
struct QeRnMaterialEnvironment {
    QeIAllocPool* objects;           // resources and their tables
    QeIAllocPool* commandBlocks;     // command blocks (16-byte aligned)
    QeRnPassTable* passTable;        // pass and stage ids
    QeRnParameterSystem* parameters; // global textures; may be null
    QeRnSkeletonPlugin* skeletons;   // skinning style detection; may be null
    QeRnDebugDisplay* debugDisplay;  // "g_debugOption0" detection; may be null
    QePropertyRegistry* liveEdit;    // material properties; null without live editing
};

class QeRnMaterialTypeResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnMatTypeRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnMaterialTypeResource(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnMaterialTypeResource() override; // frees the tables and blocks
    // Global-texture lists, then per pass its states, shaders, layout and samplers.
    void releaseGpuObjects(QeGfxDX11& device) override;

    // Slot index of the first 32 characters of name; -1 when absent.
    int32_t findSlotIndex(const char* name) const;
    // The signed first value of the stage's binding (0 vertex, 1 pixel); -1 when absent or unused.
    int32_t findSlot(const char* name, uint32_t stage) const;
    bool usesBlendLOD() const { return blendLOD != 0; }

    QeIAllocPool* commandAllocator = nullptr;
    QeRnMaterialPass* passes = nullptr; // passCount entries
    uint32_t passCount = 0;
    uint32_t passMask = 0;
    QeGfxSamplerState** defaultSamplers = nullptr; // passCount x 16, by sampler register
    QeRnCommandBlock* passBlocks = nullptr;        // passCount
    QeRnShaderSlot* slots = nullptr;               // slotCount, in the order made
    uint32_t slotCount = 0;
    uint32_t blendedPassMask = 0;
    uint8_t blendLOD = 0;
    uint8_t forwardLit = 0; // set by the lighting code
    // 1, 2, ... in load order (30 bits, wrapping past 0): what draw records sort by, since an
    // address does not fit their 30-bit field.
    uint32_t serial = 0;
};

// Loads a material type from its asset bytes and registers it under `context`'s asset id.
// 0 with *out set; 79 malformed (short, a count or offset outside its section, a bad shader
// container, more than 12 passes); 88 a vertex shader of size 0; 12 out of memory; 14 or 22
// from the device. Nothing stays on failure.
QEerrno qeRnLoadMaterialType(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                             QeRnMaterialTypeResource** out);

} // namespace qevo
