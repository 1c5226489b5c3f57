/*
 * Turns a prebuilt draw record into the command sequence that draws one mesh in one scene.
 * Constants are written first, then the primitive type and the material bindings, and an end
 * command closes the sequence on every path. The records are only read here; everything that
 * varies by scene, such as pass mask, stage and light data, comes in as arguments.
 */
#include "renderer/scene/plugins/QeRnDrawRecord.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"

#include <cstring>

namespace qevo {

uint32_t qeRnDrawSortWord(const QeRnMaterialTypeResource* type)
{
    if (type == nullptr)
        return 0;
    // Serial 5 with blendedPassMask 3 and a non-zero blendLOD gives 0xC0000005; serial bits above
    // 29 are cut so they cannot spill into the flags.
    return (type->serial & 0x3FFFFFFFu) | (type->blendedPassMask & 1u) << 30 | uint32_t(type->blendLOD != 0) << 31;
}

static bool writeAddressWord(QeRnCommandBuilder& writer, uint16_t code, const void* address, uint32_t word)
{
    // Packed by hand so the word follows the pointer directly: 12 bytes with 8-byte pointers,
    // where a struct would be padded to 16.
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &address, sizeof(void*));
    memcpy(payload + sizeof(void*), &word, 4);
    return writer.write(code, payload, sizeof(payload));
}

// A block-data record: {block, bytes} then the bytes, 16-byte aligned.
static bool writeBlockData(QeRnCommandBuilder& writer, uint16_t code, const void* block, const void* data, uint32_t bytes)
{
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &block, sizeof(void*));
    memcpy(payload + sizeof(void*), &bytes, 4);
    return writer.write(code, payload, sizeof(payload), data, bytes);
}

bool qeRnEmitDrawRecord(QeRnCommandBuilder& writer, const QeRnDrawRecord& record, uint32_t scenePassMask,
                        uint32_t stageId, const QeGfxConstantBlock* lightBlock, const void* lightData,
                        uint32_t lightBytes)
{
    // A lone end command still leaves a complete sequence for a mesh that has no pass in this
    // scene.
    if ((scenePassMask & record.binding.passMask) == 0)
        return writer.write(QE_RN_CMD_END_ALT, nullptr, 0);
    writeAddressWord(writer, QE_RN_CMD_OBJECT_COPY, record.instanceBlock, record.instanceBytes);
    const QeRnSkinPalette* palette = record.skinPalette;
    // Only the constant style carries its bones in the commands, 48 bytes each, so 20 bones add
    // 960 bytes of data.
    if (record.skinStyle == QE_RN_SKINNING_CONSTANTS && palette != nullptr && palette->matrices != nullptr)
        writeBlockData(writer, QE_RN_CMD_VS_BLOCK_DATA, palette->block, palette->matrices, palette->boneCount * 48);
    if (lightBlock != nullptr)
        writeBlockData(writer, QE_RN_CMD_PS_BLOCK_DATA, lightBlock, lightData, lightBytes);
    const uint32_t triangles = 4;
    writer.write(QE_RN_CMD_PRIMITIVE_TYPE, &triangles, 4);
    qeRnEmitBindings(writer, record.binding, record.ownBlock, record.ownLength, scenePassMask, stageId);
    return writer.write(QE_RN_CMD_END_ALT, nullptr, 0);
}

} // namespace qevo
