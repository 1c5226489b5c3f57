// Incremental compaction of a sub-allocator pair's downward heap: each step moves at most 1 MiB
// of the heap's lowest allocation into the top of a higher hole, so the used region shrinks
// back towards the top of the block. A move needs the block's owner to allow it and, once
// copied, to accept the new block; freeing the source mid-move cancels it.
#pragma once
#include "renderer/device/memory/QeGfxSubAllocator.h"

namespace qevo {

class QeGfxHeapCompactor final : public QeGfxFreeListener {
public:
    static constexpr size_t kBytesPerStep = 1u << 20;

    QeGfxHeapCompactor();
    ~QeGfxHeapCompactor() override;
    // Becomes the pair's listener; the pair must outlive the compactor or see detach first.
    void attach(QeGfxSubAllocatorPair* pair);
    // Once per frame, holding the pair's lock throughout (copy included).
    void step();
    void onBlockFreed(QeGfxSubAllocation* block) override;
    // Frees the destination of a move in progress, stops listening and forgets the pair.
    void detach();

    bool moving() const { return source != nullptr; }
    size_t bytesCopied() const { return copied; }
    size_t bytesRemaining() const { return remaining; }

private:
    void copyChunk();
    void endMove(bool freeDestination);

    QeGfxSubAllocatorPair* pair;
    size_t remaining;
    size_t copied;
    QeGfxSubAllocation* source;
    QeGfxSubAllocation* destination;
};

} // namespace qevo
