// Draw records: everything one mesh of a mesh-group object (or a light volume, or a screen
// drawable) needs to be drawn in a scene, prebuilt so a draw job emits only a handful of
// commands: the instance constants, the skin palette, the triangle list, the material's
// bindings for the scene's passes and the mesh's own block. Read by draw jobs.
#pragma once
#include "renderer/scene/materials/QeRnMaterialBinding.h"

#include <cstdint>

namespace qevo {

class QeGfxConstantBlock;
class QeRnCommandBuilder;
class QeRnMaterialTypeResource;
class QeRnMeshGroupResource;
struct QeRnSkinPalette;

enum QeRnDrawOwner : uint32_t {
    QE_RN_DRAW_MESH_GROUP = 2,
    QE_RN_DRAW_LIGHT = 3,
};

struct QeRnDrawRecord {
    uint32_t ownerKind;       // QeRnDrawOwner
    uint32_t drawSlot;
    int32_t forwardLightSlot; // -1 none, -2 lights
    const QeRnMeshGroupResource* geometry;
    uint32_t meshIndex;
    const uint8_t* instanceBlock; // the object's instance constants
    uint32_t instanceBytes;
    QeRnBindingTable binding;   // of the mesh's material
    const uint8_t* ownBlock;    // the mesh's own commands
    uint32_t ownLength;
    int32_t lodBlendRegister;   // of "g_lodBlendFactor"; -1 none
    const QeRnSkinPalette* skinPalette; // null without a skeleton
    int32_t skinRegister;       // of "s_skinPalette"
    uint32_t skinStyle;         // 1 texture, 2 constants, 0 none
    // Bits 0-29 the material type's serial, bit 30 the low bit of its blended-pass mask, bit 31
    // its blendLOD flag.
    uint32_t sortWord;
};

// The sort word of a material type (null: 0).
uint32_t qeRnDrawSortWord(const QeRnMaterialTypeResource* type);

// Appends one record's commands for a scene: 40 alone when the scene's passes and the
// material's share no bit; else 47 {instance block, size}, for a constant palette 51 {block,
// bones x 48} with the bone rows, the scene's light constants (50 {`lightBlock`, bytes} with
// `lightBytes` of `lightData`; nothing when the block is null), 11 {4}, the bindings for
// `stageId`, 40. False when the builder ran out of room.
bool qeRnEmitDrawRecord(QeRnCommandBuilder& writer, const QeRnDrawRecord& record, uint32_t scenePassMask,
                        uint32_t stageId, const QeGfxConstantBlock* lightBlock, const void* lightData,
                        uint32_t lightBytes);

} // namespace qevo
