// The heap a fuzz target works in: a fresh heap for each input over one static arena, so what
// one input leaves behind never reaches the next.
#pragma once
#include "base/core/memory/QeMemoryHeap.h"

#include <cstdint>

namespace qefuzz {

template <uint32_t ArenaBytes>
class FuzzHeap : public qevo::QeMemoryHeap {
public:
    FuzzHeap() : QeMemoryHeap(arena, ArenaBytes, qevo::QeHeapDesc(qevo::QeAllocDesc("fuzz"), 32)) {}

private:
    alignas(16) static inline uint8_t arena[ArenaBytes];
};

} // namespace qefuzz
