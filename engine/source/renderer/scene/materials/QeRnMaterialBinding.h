// Binding tables: what a drawable keeps of its material to emit, per pass context, one call of
// the material's technique block (41, skipped by the executor when it was the last one called)
// and one call of the drawable's own block (37) for every pass of the table whose bit the pass
// context has and whose stage id matches. Filled on the render thread; read by draw jobs.
#pragma once
#include <cstdint>

namespace qevo {

class QeRnCommandBuilder;
class QeRnMaterialResource;

struct QeRnBindingTable {
    uint32_t passMask;  // of the material type
    uint32_t passCount; // at most 12
    uint32_t passBits[12];
    uint32_t stageIds[12];
    const uint8_t* blocks[12]; // the material's technique blocks
    uint32_t lengths[12];
};

// A material without a type fills an empty table.
void qeRnFillBindingTable(QeRnBindingTable* table, const QeRnMaterialResource& material);
// False when the builder ran out of room (the builder is then failed, as for any record).
bool qeRnEmitBindings(QeRnCommandBuilder& writer, const QeRnBindingTable& table, const uint8_t* ownBlock,
                      uint32_t ownLength, uint32_t passMask, uint32_t stageId);

} // namespace qevo
