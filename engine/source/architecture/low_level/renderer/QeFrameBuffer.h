// A scene command buffer: command records in a 16-byte aligned block that the buffer does not
// own. A record is a 16-bit code, two bytes of padding, then its fixed payload words from byte 4;
// a record with aligned data puts it at the next 16-byte boundary after the fixed words; the
// next record starts at the next 4-byte boundary. Pointers in payloads are address-sized and
// read with memcpy. The frame writes scene buffers through `used` (one writer); jobs append to
// draw-call buffers through the atomic counter.
#pragma once
#include "base/core/QeErrno.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeGfxConstantBlock;

enum QeRnCommandCode : uint16_t {
    QE_RN_CMD_VIEWPORT = 13,     // x, y, width, height, min depth, max depth
    QE_RN_CMD_END = 39,
    QE_RN_CMD_END_ALT = 40,
    QE_RN_CMD_PS_BLOCK_DATA = 50, // block, byte size, aligned data
    QE_RN_CMD_VS_BLOCK_DATA = 51, // block, byte size, aligned data
};

// Where a reserved record's parts went.
struct QeRnCommandSpace {
    uint8_t* payload; // the fixed words, 4-byte aligned
    uint8_t* data;    // the aligned data, 16-byte aligned; null when none was asked for
};

class QeFrameBuffer {
public:
    // A view of `size` bytes at `base` with nothing used.
    void setRange(uint8_t* base, uint32_t size);
    // Single writer: room for one record after `used`; false (nothing changed) when it does not fit.
    bool reserveCommand(uint16_t code, uint32_t fixedBytes, uint32_t alignedBytes, QeRnCommandSpace* out);
    // Any thread: reserves `length` bytes with one atomic add and copies `bytes` there; null
    // (the add undone) when they would pass the capacity.
    void* appendAtomic(const void* bytes, uint32_t length);
    // Both counts back to 0.
    void reset();
    // This buffer becomes a view of `other` that appends through other's counter.
    void shareFrom(const QeFrameBuffer& other);

    uint32_t reserved = 0;
    uint8_t* base = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;
    std::atomic<uint32_t> counter{0};
    std::atomic<uint32_t>* counterAddress = &counter;
};

// The scene buffer records the frame writes; each is 12 when the buffer is full.
QEerrno qeRnWriteViewport(QeFrameBuffer& buffer, int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                          float maxDepth);
// Command 51 for a vertex block, 50 for a pixel block, with `bytes` of `data` inline.
QEerrno qeRnWriteConstantBlock(QeFrameBuffer& buffer, uint16_t code, QeGfxConstantBlock* block, const void* data,
                               uint32_t bytes);
QEerrno qeRnWriteEnd(QeFrameBuffer& buffer);

} // namespace qevo
