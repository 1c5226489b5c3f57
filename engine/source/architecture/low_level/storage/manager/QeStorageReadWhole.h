// Whole-file reads for callers that wait: documents read once at start-up or on a mount.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStorageManager;

// Reads a whole file into a block from `pool`, waiting for it without limit: 0 with *data and
// *size set (the block is the caller's, freed through `pool`), else the read's code (12 when no
// request can be had, 27 for a file over 4 GiB) and nothing to free.
QEerrno qeStorageReadWhole(QeStorageManager& manager, const char* path, QeIAllocPool* pool, void** data,
                           uint32_t* size);

} // namespace qevo
