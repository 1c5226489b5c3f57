/*
 * Copies the per-pass facts of a material and its type into a flat table, so that a draw can later
 * emit its state calls from that table without visiting either resource again.
 */
#include "renderer/scene/materials/QeRnMaterialBinding.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"

#include <cstring>

namespace qevo {

void qeRnFillBindingTable(QeRnBindingTable* table, const QeRnMaterialResource& material)
{
    memset(table, 0, sizeof(*table));
    const QeRnMaterialTypeResource* type = material.type;
    // The table is already zeroed here, so its passCount of 0 makes qeRnEmitBindings write nothing
    // and return true.
    if (type == nullptr)
        return;
    table->passMask = type->passMask;
    table->passCount = material.techniqueCount < QE_RN_MAX_PASSES ? material.techniqueCount : QE_RN_MAX_PASSES;
    for (uint32_t i = 0; i < table->passCount; ++i) {
        table->passBits[i] = type->passes[i].passBit;
        table->stageIds[i] = type->passes[i].stageId;
        // Just the address is kept, so the material's blocks must outlive the table.
        table->blocks[i] = material.blocks[i].data();
        table->lengths[i] = material.blocks[i].length();
    }
}

static bool writeCall(QeRnCommandBuilder& writer, uint16_t code, const uint8_t* block, uint32_t length)
{
    uint8_t payload[sizeof(void*) + 4];
    // Copies the pointer itself, not the bytes it points to; with 8-byte pointers the payload is 8
    // + 4 = 12 bytes without padding.
    memcpy(payload, &block, sizeof(void*));
    memcpy(payload + sizeof(void*), &length, 4);
    return writer.write(code, payload, sizeof(payload));
}

bool qeRnEmitBindings(QeRnCommandBuilder& writer, const QeRnBindingTable& table, const uint8_t* ownBlock,
                      uint32_t ownLength, uint32_t passMask, uint32_t stageId)
{
    for (uint32_t i = 0; i < table.passCount && i < QE_RN_MAX_PASSES; ++i) {
        if ((table.passBits[i] & passMask) == 0 || table.stageIds[i] != stageId)
            continue;
        if (!writeCall(writer, QE_RN_CMD_STATE_BLOCK_A, table.blocks[i], table.lengths[i]) ||
            !writeCall(writer, QE_RN_CMD_CALL, ownBlock, ownLength))
            return false;
    }
    return true;
}

} // namespace qevo
