// Game-parameter mappings of one property: which game parameters drive it and through which
// curve. A table belongs to the property that read it and is freed through the pool it came from.
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeSoundCurve;

struct QeSoundMappingEntry {
    uint32_t gameParameterId; // not checked against the configuration
    const QeSoundCurve* curve; // a curve of the configuration; lives until it is unloaded
};

struct QeSoundMappingTable {
    QeSoundMappingEntry* entries = nullptr;
    uint32_t count = 0;
};

// Frees the entries (from `pool`) and empties the table.
void qeSoundFreeMappingTable(QeIAllocPool& pool, QeSoundMappingTable& table);

} // namespace qevo
