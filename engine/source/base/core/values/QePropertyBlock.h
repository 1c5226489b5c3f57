// Double-buffered queue of deferred property writes. Any thread queues into the half being
// filled (the reservation is one atomic add); swap, at the frame's synchronise point while no
// thread queues, hands that half over; commit, on the block's own thread, applies it and then
// runs the block's watchers that saw a change. A write queued in frame k is seen in frame k + 1.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePropertyRegistry;
struct QePropertyWatcher;

struct QePropertyBuffer {
    uint8_t* memory;
    uint8_t* base0; // start of each half, also the read cursor of the half being applied
    uint8_t* base1;
    uint8_t* end0;
    uint8_t* end1;
    uint8_t* readEnd;
    uint32_t half;       // bytes per half
    uint32_t writeIndex; // the half being filled
    uint32_t pending;    // bytes reserved in that half (atomic)
};

class QePropertyBlock {
public:
    // A block with a queue of queueBytes (two halves of (queueBytes / 16) * 8); null (12
    // recorded) when the pool refuses.
    static QePropertyBlock* create(QeIAllocPool& pool, uint32_t queueBytes);
    // Destroys and returns the block and its queue to their pool.
    static void destroy(QePropertyBlock* block);

    // Entry: record index, 16-bit length, 2 bytes of fill, the bytes; (length + 8) rounded up
    // to 16. 12 when the entry would reach the end of the half. Any thread.
    QEerrno queueWrite(uint32_t recordIndex, uint32_t length, const void* bytes);
    void swap();
    void commit();

    uint32_t getHalfBytes() const { return buffer.half; }
    uint32_t getPendingBytes() const;

private:
    friend class QePropertyRegistry;
    QePropertyBlock(QeIAllocPool& pool, uint8_t* memory, uint32_t queueBytes);

    QeIAllocPool* pool;
    QePropertyWatcher* watchers; // linked through nextInBlock
    QePropertyRegistry* registry; // set by registerBlock
    QePropertyBuffer buffer;
};

} // namespace qevo
