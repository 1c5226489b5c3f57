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

// Command codes; payload words are 32-bit, object and data addresses address-sized.
enum QeRnCommandCode : uint16_t {
    QE_RN_CMD_CLEAR = 4,            // flags, packed colour, depth, stencil
    QE_RN_CMD_DRAW = 5,             // start vertex, primitive count
    QE_RN_CMD_DRAW_INDEXED = 6,     // start index, primitive count, base vertex
    QE_RN_CMD_DRAW_INSTANCED = 7,   // start vertex, primitive count, instance count
    QE_RN_CMD_DRAW_INDEXED_INSTANCED = 8, // start index, primitive count, base vertex, instance count
    QE_RN_CMD_VERTEX_BUFFER = 9,    // slot | stride << 8, offset, unused, buffer
    QE_RN_CMD_INDEX_BUFFER = 10,    // buffer
    QE_RN_CMD_PRIMITIVE_TYPE = 11,  // type
    QE_RN_CMD_RASTERISER = 12,      // state
    QE_RN_CMD_VIEWPORT = 13,        // x, y, width, height, min depth, max depth
    QE_RN_CMD_SCISSOR = 14,         // left, top, right, bottom
    QE_RN_CMD_BLEND = 15,           // state, packed factor
    QE_RN_CMD_DEPTH_STENCIL = 16,   // state, stencil reference
    QE_RN_CMD_VERTEX_SHADER = 17,   // bound vertex shader
    QE_RN_CMD_VS_BLOCK = 18,        // block, data address
    QE_RN_CMD_VS_CONSTANTS = 19,    // start register, data address, count
    QE_RN_CMD_VS_SAMPLER = 20,      // slot, sampler
    QE_RN_CMD_VS_TEXTURE_FIRST = 21, // 21-24: slot, object
    QE_RN_CMD_VS_TEXTURE_LAST = 24,
    QE_RN_CMD_PIXEL_SHADER = 25,    // shader
    QE_RN_CMD_PS_BLOCK = 26,        // block, data address
    QE_RN_CMD_PS_CONSTANTS = 27,    // start register, data address, count
    QE_RN_CMD_PS_SAMPLER = 28,      // slot, sampler
    QE_RN_CMD_PS_TEXTURE_FIRST = 29, // 29-36: slot, object
    QE_RN_CMD_PS_TEXTURE_LAST = 36,
    QE_RN_CMD_CALL = 37,            // buffer, size
    QE_RN_CMD_UNUSED = 38,
    QE_RN_CMD_END = 39,
    QE_RN_CMD_END_ALT = 40,
    QE_RN_CMD_STATE_BLOCK_A = 41,   // buffer, size
    QE_RN_CMD_STATE_BLOCK_B = 42,   // buffer, size
    QE_RN_CMD_VS_INLINE = 43,       // start register, count, aligned data
    QE_RN_CMD_PS_INLINE = 44,       // start register, count, aligned data
    QE_RN_CMD_VS_OBJECT = 45,       // start register, byte offset, count
    QE_RN_CMD_PS_OBJECT = 46,       // start register, byte offset, count
    QE_RN_CMD_OBJECT_COPY = 47,     // source, size
    QE_RN_CMD_JUMP = 48,            // buffer, size: runs it, then ends this buffer
    QE_RN_CMD_SELECT = 49,          // count, then count {buffer view, key}
    QE_RN_CMD_PS_BLOCK_DATA = 50,   // block, byte size, aligned data
    QE_RN_CMD_VS_BLOCK_DATA = 51,   // block, byte size, aligned data
    QE_RN_CMD_PS_RESOURCE = 52,     // texture slot, sampler slot, resource index
    QE_RN_CMD_VS_RESOURCE = 53,     // texture slot, sampler slot, resource index
    QE_RN_CMD_OBJECT_INLINE = 54,   // size, register, aligned data
    QE_RN_CMD_PS_OBJECT_TEXTURE = 55, // texture slot, sampler slot, byte offset
    QE_RN_CMD_VS_OBJECT_TEXTURE = 56, // texture slot, sampler slot, byte offset
    QE_RN_CMD_DEFAULT_LIGHT = 57,   // pixel constant block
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
    // Single writer: one record with `fixedBytes` of payload and `dataBytes` of aligned data
    // (data may be null with 0 bytes); false (nothing changed) when it does not fit.
    bool writeRecord(uint16_t code, const void* payload, uint32_t fixedBytes, const void* data, uint32_t dataBytes);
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

// One item's commands, built in a local 512-byte buffer and copied into a draw-call buffer with
// one atomic add. A record that does not fit marks the builder failed; a failed builder commits
// nothing, so the item is left without commands rather than with a cut list.
class QeRnCommandBuilder {
public:
    static constexpr uint32_t CAPACITY = 512;
    QeRnCommandBuilder() { buffer.setRange(bytes, CAPACITY); }
    bool write(uint16_t code, const void* payload, uint32_t fixedBytes, const void* data = nullptr, uint32_t dataBytes = 0)
    {
        failed = failed || !buffer.writeRecord(code, payload, fixedBytes, data, dataBytes);
        return !failed;
    }
    bool hasFailed() const { return failed; }
    // Empty again, for the next item.
    void clear()
    {
        buffer.used = 0;
        failed = false;
    }
    uint32_t size() const { return failed ? 0 : buffer.used; }
    // Copies the commands into `drawCalls`; *offset and *bytes say where (0 bytes: nothing stored).
    void commit(QeFrameBuffer& drawCalls, uint32_t* offset, uint32_t* bytes);

private:
    alignas(16) uint8_t bytes[CAPACITY];
    QeFrameBuffer buffer;
    bool failed = false;
};

// The scene buffer records the frame writes; each is 12 when the buffer is full.
QEerrno qeRnWriteViewport(QeFrameBuffer& buffer, int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                          float maxDepth);
// Command 51 for a vertex block, 50 for a pixel block, with `bytes` of `data` inline.
QEerrno qeRnWriteConstantBlock(QeFrameBuffer& buffer, uint16_t code, QeGfxConstantBlock* block, const void* data,
                               uint32_t bytes);
QEerrno qeRnWriteEnd(QeFrameBuffer& buffer);

} // namespace qevo
