// Prebuilt scene command buffers: a material type's pass blocks, a material's technique blocks
// and a mesh's own block. A block is recorded once into a growing scratch recorder and then
// copied into memory of exactly the recorded length (16-byte aligned), so a block never holds
// more than it emits and never overflows a fixed local buffer. Blocks are read by draw jobs;
// a rewrite reserves its room with one atomic add and drops a list longer than the block.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeRnCommandBlock {
public:
    // Replaces the block with a copy of `length` bytes; 12 when the pool refuses (block empty).
    QEerrno build(QeIAllocPool& pool, const uint8_t* bytes, uint32_t length);
    // Writes `length` bytes again into the same memory; a longer list leaves the block empty.
    void rewrite(const uint8_t* bytes, uint32_t length);
    void free(QeIAllocPool& pool);
    const uint8_t* data() const { return buffer.base; }
    uint32_t length() const { return buffer.counter.load(std::memory_order_relaxed); }
    uint32_t capacity() const { return buffer.capacity; }

    QeFrameBuffer buffer; // base: the block's memory, counter: its write cursor
};

// A scratch command list that grows as records arrive (from the pool it was given). Running
// out of memory marks it failed; a failed recorder keeps what it had.
class QeRnBlockRecorder {
public:
    explicit QeRnBlockRecorder(QeIAllocPool& pool, uint32_t initialBytes = 256);
    ~QeRnBlockRecorder();
    QeRnBlockRecorder(const QeRnBlockRecorder&) = delete;
    QeRnBlockRecorder& operator=(const QeRnBlockRecorder&) = delete;

    bool write(uint16_t code, const void* payload, uint32_t fixedBytes, const void* data = nullptr,
               uint32_t dataBytes = 0);
    // Records whose payload is an address followed by a word ({buffer, length}, {state, value}),
    // an address alone, or a word followed by an address ({slot, object}).
    bool writeAddressWord(uint16_t code, const void* address, uint32_t word);
    bool writeAddress(uint16_t code, const void* address);
    bool writeWordAddress(uint16_t code, uint32_t word, const void* address);
    void clear() { buffer.used = 0; }

    bool hasFailed() const { return failed; }
    const uint8_t* bytes() const { return buffer.base; }
    uint32_t length() const { return buffer.used; }

private:
    bool grow(uint64_t atLeast);

    QeIAllocPool& pool;
    QeFrameBuffer buffer;
    bool failed = false;
};

} // namespace qevo
