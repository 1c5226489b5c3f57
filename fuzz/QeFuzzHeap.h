// The heap a fuzz target works in: a fresh heap for each input over one static arena, so what
// one input leaves behind never reaches the next. The arena belongs to the instantiation, so two
// heaps live at once need different sizes.
#pragma once
#include "base/core/memory/QeMemoryHeap.h"

#include <cstdint>

namespace qefuzz {

template <uint32_t ArenaBytes, uint32_t MinFragmentBytes = 32>
class FuzzHeap : public qevo::QeMemoryHeap {
public:
    FuzzHeap() : QeMemoryHeap(arena, ArenaBytes, qevo::QeHeapDesc(qevo::QeAllocDesc("fuzz"), MinFragmentBytes)) {}

private:
    alignas(16) static inline uint8_t arena[ArenaBytes];
};

} // namespace qefuzz
