// Scene command buffers and the record writers of the frame.
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <cstring>

namespace qevo {

namespace {
// Packs command records into a caller-supplied memory range in two ways. Reserved records advance
// the plain field used, while atomic appends advance the counter behind counterAddress. Neither
// path sees the other's position, so mixing both in one range would overlap data. The builder's
// commit takes the append path, and the qeRn writers take the reserve path, turning a full buffer
// into QE_ENOMEM.
uint32_t roundUp(uint32_t value, uint32_t to) { return (value + to - 1) & ~(to - 1); }
} // namespace

void QeFrameBuffer::setRange(uint8_t* start, uint32_t size)
{
    reserved = 0;
    base = start;
    used = 0;
    capacity = size;
    counter.store(0, std::memory_order_relaxed);
    // Pointing back at its own counter ends any sharing set up by shareFrom.
    counterAddress = &counter;
}

// Lays out a 4-byte header, the fixed payload, then data at a 16-byte offset from base. With used
// 0, 24 fixed and 20 data bytes, the payload ends at 28, data starts at 32 and used becomes 52. On
// failure nothing changes, out included.
bool QeFrameBuffer::reserveCommand(uint16_t code, uint32_t fixedBytes, uint32_t alignedBytes, QeRnCommandSpace* out)
{
    // 64-bit sums: sizes near 4 GiB must not wrap into a fit.
    const uint64_t start = roundUp(used, 4);
    const uint64_t fixedEnd = start + 4 + fixedBytes;
    const uint64_t dataAt = alignedBytes != 0 ? (fixedEnd + 15) & ~uint64_t(15) : fixedEnd;
    const uint64_t end = dataAt + alignedBytes;
    if (base == nullptr || end > capacity)
        return false;
    uint8_t* record = base + start;
    memcpy(record, &code, sizeof(code));
    memset(record + 2, 0, 2);
    out->payload = record + 4;
    out->data = alignedBytes != 0 ? base + dataAt : nullptr;
    used = static_cast<uint32_t>((end + 3) & ~uint64_t(3));
    // Rounding can pass an unaligned capacity: an end of 50 in 50 bytes gives 52, cut back to 50.
    if (used > capacity)
        used = capacity;
    return true;
}

bool QeFrameBuffer::writeRecord(uint16_t code, const void* payload, uint32_t fixedBytes, const void* data,
                                uint32_t dataBytes)
{
    QeRnCommandSpace space;
    if (!reserveCommand(code, fixedBytes, dataBytes, &space))
        return false;
    if (fixedBytes != 0)
        memcpy(space.payload, payload, fixedBytes);
    if (dataBytes != 0)
        memcpy(space.data, data, dataBytes);
    return true;
}

void QeRnCommandBuilder::commit(QeFrameBuffer& drawCalls, uint32_t* offset, uint32_t* bytesOut)
{
    *offset = 0;
    *bytesOut = 0;
    const uint32_t length = size();
    if (length == 0)
        return;
    // Draw-call buffers are 16-byte aligned and appends keep to 16 bytes, so inline data stays aligned.
    const uint32_t rounded = (length + 15u) & ~15u;
    // The copy spans the rounded length, so bytes must be readable that far; a length of 20
    // appends 32 but reports 20.
    uint8_t* at = static_cast<uint8_t*>(drawCalls.appendAtomic(bytes, rounded));
    if (at != nullptr) {
        *offset = uint32_t(at - drawCalls.base);
        *bytesOut = length;
    }
}

void* QeFrameBuffer::appendAtomic(const void* bytes, uint32_t length)
{
    std::atomic<uint32_t>& count = *counterAddress;
    // Each caller gets a distinct range; relaxed order does not publish the copied bytes to other
    // threads.
    const uint32_t at = count.fetch_add(length, std::memory_order_relaxed);
    if (base == nullptr || static_cast<uint64_t>(at) + length > capacity) {
        count.fetch_sub(length, std::memory_order_relaxed);
        return nullptr;
    }
    memcpy(base + at, bytes, length);
    return base + at;
}

void QeFrameBuffer::reset()
{
    used = 0;
    counterAddress->store(0, std::memory_order_relaxed);
}

// The counter stays shared, so appends through either object claim from one range, but used is
// only a snapshot. The other object must outlive this use of its counter.
void QeFrameBuffer::shareFrom(const QeFrameBuffer& other)
{
    reserved = other.reserved;
    base = other.base;
    used = other.used;
    capacity = other.capacity;
    counterAddress = other.counterAddress;
}

QEerrno qeRnWriteViewport(QeFrameBuffer& buffer, int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                          float maxDepth)
{
    QeRnCommandSpace space;
    if (!buffer.reserveCommand(QE_RN_CMD_VIEWPORT, 24, 0, &space))
        return qeSetErrno(QE_ENOMEM);
    const int32_t rect[4] = {x, y, width, height};
    const float depths[2] = {minDepth, maxDepth};
    memcpy(space.payload, rect, sizeof(rect));
    memcpy(space.payload + 16, depths, sizeof(depths));
    return QE_OK;
}

QEerrno qeRnWriteConstantBlock(QeFrameBuffer& buffer, uint16_t code, QeGfxConstantBlock* block, const void* data,
                               uint32_t bytes)
{
    QeRnCommandSpace space;
    if (!buffer.reserveCommand(code, sizeof(block) + 4, bytes, &space))
        return qeSetErrno(QE_ENOMEM);
    // Stores the pointer itself, not the block's contents, whereas the data bytes are copied
    // inline.
    memcpy(space.payload, &block, sizeof(block));
    memcpy(space.payload + sizeof(block), &bytes, 4);
    if (bytes != 0)
        memcpy(space.data, data, bytes);
    return QE_OK;
}

QEerrno qeRnWriteEnd(QeFrameBuffer& buffer)
{
    // Takes just the 4-byte header.
    return buffer.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0) ? QE_OK : qeSetErrno(QE_ENOMEM);
}

} // namespace qevo
