// Materials ("MT"): one material type plus named vector constants and named textures. At load
// each technique (one per pass of the type) gets a program: per stage the entries its shaders
// know, sorted by register, consecutive registers forming runs; the program is compiled into
// one command block per technique (constants coalesced per run, textures with their samplers,
// then a call of the pass block). Editing a vector property rewrites the blocks in place. A
// material holds a reference on its type and on each texture until its GPU objects go.
// Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QePropertyRegistry.h"
#include "renderer/scene/materials/QeRnCommandBlock.h"
#include "renderer/scene/plugins/QeRnForwardLitMaterial.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeRnMaterialTypeResource;
struct QeRnCreationContext;
struct QeRnMaterialEnvironment;
struct QeRnMaterialPass;

// Program words: bit 0 first of a run, bit 1 last of a run, bits 2-15 the vector or texture
// index, bits 16-31 the register. Groups {16-bit kind, 16-bit word count} in kind order 1
// vertex constants, 2 pixel constants, 3 vertex textures, 4 pixel textures; a zero header ends
// a technique, whose words are padded to a multiple of four.
enum QeRnProgramKind : uint32_t {
    QE_RN_PROGRAM_VS_CONSTANTS = 1,
    QE_RN_PROGRAM_PS_CONSTANTS = 2,
    QE_RN_PROGRAM_VS_TEXTURES = 3,
    QE_RN_PROGRAM_PS_TEXTURES = 4,
};
constexpr uint32_t QE_RN_RUN_FIRST = 0x1;
constexpr uint32_t QE_RN_RUN_LAST = 0x2;

struct QeRnMaterialName {
    char name[32];
    uint32_t value; // texture index or vector index
};

class QeRnMaterialResource final : public QeRnResource, public QePropertyProvider {
public:
    static const QeObjectTypeInfo typeInfo; // "RnMaterialRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnMaterialResource(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnMaterialResource() override;
    // Drops the references on the type and the textures and destroys the material's own samplers.
    void releaseGpuObjects(QeGfxDX11& device) override;

    // Builds (rebuild false) or rewrites in place (rebuild true) the technique blocks; 12 when
    // memory runs out (a new build then leaves the blocks empty).
    QEerrno buildCommandBlocks(bool rebuild);
    // The group "material-properties" (every vector as a 16-byte property) under the name
    // "0x%016llx" of the id; edits are applied on "render-thread" and rebuild the blocks.
    QEerrno registerProperties(QePropertyRegistry& registry, uint64_t id);
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t pathHash) override;
    void onPropertiesChanged() { buildCommandBlocks(true); }

    // Index of a vector or texture by name; -1 when absent.
    int32_t findVector(const char* name) const;
    int32_t findTexture(const char* name) const;

    QeIAllocPool* commandAllocator = nullptr;
    QeRnMaterialTypeResource* type = nullptr; // reference held
    QeRnTextureBinding* textures = nullptr;   // textureCount
    QeRnTextureResource** textureResources = nullptr; // references held
    uint32_t textureCount = 0;
    float* vectors = nullptr; // vectorCount x 4
    uint32_t vectorCount = 0;
    uint32_t techniqueCount = 0;
    uint32_t** programs = nullptr;      // per technique, into programWords
    uint32_t* programWords = nullptr;
    QeRnCommandBlock* blocks = nullptr; // per technique
    QeRnMaterialName* textureNames = nullptr; // textureCount
    QeRnMaterialName* vectorNames = nullptr;  // vectorCount
    QePropertyRegistry* registry = nullptr;   // while registered
    char groupName[24] = {};
    QeRnForwardLitMaterial forwardLit;        // found from the type's shaders at load
};

// Loads a material and registers it under the context's asset id. 0 with *out set; 79 for a
// buffer shorter than 16 + 48 x W; 88 for a missing or wrong-typed material type or texture;
// 12 out of memory. A texture index past the count records 34 and skips the entry.
QEerrno qeRnLoadMaterial(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                         QeRnMaterialResource** out);

} // namespace qevo
