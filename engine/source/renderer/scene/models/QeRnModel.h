// Models ("MD"): a node hierarchy (the node skeleton), an optional skin skeleton, and per node
// and level of detail a mesh group. At load the asset's offsets are resolved into native side
// tables (the asset stays read-only): the LOD ranges, and one cell per (lod, node) that has a
// mesh group, with its part of the model object's constant block. Every count, offset and parent
// index is checked against the asset first. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeRnMeshGroupResource;
struct QeRnCreationContext;
struct QeRnMaterialEnvironment;

struct QeRnModelLod {
    float nearDistance; // the level covers [near, far)
    float farDistance;
    uint32_t firstCell;
    uint32_t cellCount;
};

struct QeRnModelCell {
    const QeRnMeshGroupResource* group;
    uint32_t lod;
    uint32_t node;
    uint32_t number;          // 1, 2, ... in cell order
    uint32_t registerOffset;  // of the cell's part of the object's constant block
    uint32_t blockBytes;
    int32_t instanceModelRegister; // -1 none
    int32_t skinPaletteRegister;
    int32_t lightProbeRegister;
    float sphere[4];
};

class QeRnModelResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnModelRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnModelResource(QeIAllocPool* pool) : QeRnResource(pool), nodeSkeleton(*pool), skinSkeleton(*pool) {}
    ~QeRnModelResource() override;
    void releaseGpuObjects(QeGfxDX11& device) override; // drops the mesh-group references

    // Register offset in the object's constant block of the named parameter of the node's mesh
    // group at that LOD; -1 when the LOD, the node's cell or the name is absent.
    int32_t findParameterSlot(uint32_t lod, uint32_t node, const char* name) const;
    const QeRnMeshGroupResource* getMeshGroup(uint32_t lod, uint32_t node) const;

    char* nodeNames = nullptr; // nodeCount x 32
    QeRnSkeleton nodeSkeleton;
    QeRnSkeleton skinSkeleton; // empty without skin bones
    QeRnMeshGroupResource** grid = nullptr; // node x lodCount + lod; references held
    float* lodDistances = nullptr;
    int32_t* nodeToSkinBone = nullptr;
    QeRnModelLod* lods = nullptr;
    QeRnModelCell* cells = nullptr;
    uint32_t nodeCount = 0, lodCount = 0, cellCount = 0;
    uint32_t passMask = 0;      // of every material type used
    uint32_t constantBytes = 0; // of the model object's constant block
};

// 0 with *out set; 79 for a count or offset outside the asset or a parent that is neither -1
// nor below the node count; 12 out of memory. Missing or wrong-typed mesh groups become none.
QEerrno qeRnLoadModel(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                      QeRnModelResource** out);

} // namespace qevo
