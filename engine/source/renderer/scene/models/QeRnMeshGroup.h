// Mesh groups ("MH"): one index buffer, one vertex buffer and meshes each drawn with one
// material, plus the layout of the per-instance parameters of all their materials in one
// constant block. Each mesh gets a prebuilt command block (instance constants and textures,
// its vertex range, its indexed draw). Every id, count and range index of the asset is checked
// before anything is made; a bad bounding sphere is replaced by a default one. Model LODs ("ML")
// register an empty resource. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/materials/QeRnCommandBlock.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeRnMaterialResource;
struct QeRnCreationContext;
struct QeRnMaterialEnvironment;

struct QeRnMeshGroupParameter {
    char name[28];
    uint16_t registerCount;
    uint16_t registerOffset;
};

struct QeRnMeshRecord {
    QeRnMaterialResource* material;
    uint32_t firstIndex;
    uint32_t primitiveCount;
    uint32_t vertexStride;
    uint32_t vertexOffset; // bytes
    uint32_t vertexBytes;
    QeRnCommandBlock block; // the mesh's own commands
};

class QeRnMeshGroupResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnMeshGroupRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnMeshGroupResource(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnMeshGroupResource() override; // frees the tables and the blocks
    // Drops the references on the buffers and the materials.
    void releaseGpuObjects(QeGfxDX11& device) override;

    // Index of the parameter whose first 28 characters match; -1 when absent.
    int32_t findParameter(const char* name) const;
    uint32_t getParameterRegister(uint32_t index) const { return parameters[index].registerOffset; }
    QeRnMaterialResource* getMaterial(uint32_t mesh) const { return meshes[mesh].material; }
    const QeRnMeshRecord* getGeometry() const { return meshes; }

    QeIAllocPool* commandAllocator = nullptr;
    float sphere[4] = {0, 0, 0, 0}; // centre and radius
    QeRnIndexBufferResource* indexBuffer = nullptr;   // reference held
    QeRnVertexBufferResource* vertexBuffer = nullptr; // reference held
    QeRnMeshRecord* meshes = nullptr;
    uint32_t meshCount = 0;
    QeRnMeshGroupParameter* parameters = nullptr;
    uint32_t parameterCount = 0;
    uint32_t registerCount = 0; // of the instance constant block
};

// The model LOD kind: registered under its id, holds nothing.
class QeRnModelLodResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnModelLodRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    using QeRnResource::QeRnResource;
    void releaseGpuObjects(QeGfxDX11&) override {}
};

// 0 with *out set; 79 for a buffer shorter than 48 + 24 x M or a vertex range index past the
// vertex buffer's ranges; 88 for a missing buffer or material; 12 out of memory. A bounding
// sphere with a centre outside +-10000 or a radius outside 0..10000 records 88 and becomes
// (0, 0, 0, 100). Nothing stays on failure.
QEerrno qeRnLoadMeshGroup(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                          QeRnMeshGroupResource** out);
QEerrno qeRnLoadModelLod(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                         QeRnModelLodResource** out);

} // namespace qevo
