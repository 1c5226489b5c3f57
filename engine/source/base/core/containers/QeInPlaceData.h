// References inside data blocks that are loaded as they are stored: self-relative pointers,
// table references and tagged blocks bound to their owner on first use. Loaded data is
// read-only except for the one tag word a bind replaces.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeResolvedPointer {
    const void* base;
    const void* target; // null when the word holds no reference
};

// Top bit set: the target is base + the low 23 bits; top bit clear: no target.
QeResolvedPointer qeResolveSelfPointer(uint32_t word, const void* base);

// Tables addressed by a table reference (top 8 bits: table index, 0 = none; low 24 bits:
// element index). Each table block holds its elements from byte 16 on.
struct QeRefTables {
    uint32_t count;                   // tables, index 0 included
    const uint8_t* const* blocks;     // count table blocks
    const uint32_t* elementSizes;     // element size of each table, from its element type
    const uint32_t* elementCounts;    // elements in each table, or null when not known
};

// 14 (recorded) for a table index at or beyond count (so with no tables even index 0);
// index 0 copies nothing; otherwise one element goes to out. An element index at or beyond
// a known element count is 14 too.
QEerrno qeResolveTableRef(const QeRefTables& tables, uint32_t reference, void* out);

// *out = block. Bound when its first word equals ownerWord; otherwise the first four bytes
// must read "!idi" and are replaced by ownerWord. 14 (not recorded) for any other tag.
QEerrno qeBindIdiBlock(uint32_t ownerWord, void* block, void** out);
// 0 and *out = block when the block starts with "!ili"; 14 (not recorded) otherwise.
QEerrno qeBindIliBlock(const void* block, const void** out);

} // namespace qevo
