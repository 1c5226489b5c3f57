// Deferred property writes: two halves of queue memory, one filled while the other is applied.
#include "base/core/values/QePropertyBlock.h"

#include "base/core/values/QePropertyRegistry.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// Queues property writes in one half of a buffer and later replays the other half into the
// registry. queueWrite claims room with an atomic counter and copies in a header and the bytes;
// swap makes the filled half readable; commit applies its entries and then calls the changed
// watchers. Each swap needs a commit before the next one, or the entries not yet applied are lost.
// writeIndex is a plain field, so no queueWrite may overlap a swap.
const uint32_t kEntryHeader = 8;

// Header plus bytes, rounded up to 16: a length of 8 takes 16 bytes, a length of 9 takes 32.
// commit steps by the same sum, so both sides must agree.
uint32_t entryBytes(uint32_t length)
{
    return (length + kEntryHeader + 15u) & ~15u;
}

} // namespace

QePropertyBlock* QePropertyBlock::create(QeIAllocPool& pool, uint32_t queueBytes)
{
    void* record = pool.allocate(sizeof(QePropertyBlock), alignof(QePropertyBlock));
    uint8_t* memory = queueBytes >= 16 ? static_cast<uint8_t*>(pool.allocate(queueBytes, 16)) : nullptr;
    if (record == nullptr || memory == nullptr) {
        pool.deallocate(record);
        pool.deallocate(memory);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (record) QePropertyBlock(pool, memory, queueBytes);
}

QePropertyBlock::QePropertyBlock(QeIAllocPool& ownerPool, uint8_t* memory, uint32_t queueBytes)
    : pool(&ownerPool), watchers(nullptr), registry(nullptr)
{
    buffer.memory = memory;
    // Two equal halves, each a multiple of 8; a remainder is left unused. 100 bytes give 6 * 8 =
    // 48 per half.
    buffer.half = (queueBytes / 16u) * 8u;
    buffer.base0 = memory;
    buffer.end0 = memory + buffer.half;
    buffer.base1 = buffer.end0;
    buffer.end1 = buffer.base1 + buffer.half;
    buffer.writeIndex = 0;
    buffer.pending = 0;
    buffer.readEnd = buffer.base1; // nothing to apply in the other half yet
}

void QePropertyBlock::destroy(QePropertyBlock* block)
{
    if (block == nullptr)
        return;
    // Read before the block is destroyed, since the pool is still needed to free the record
    // itself.
    QeIAllocPool* owner = block->pool;
    owner->deallocate(block->buffer.memory);
    block->~QePropertyBlock();
    owner->deallocate(block);
}

uint32_t QePropertyBlock::getPendingBytes() const
{
    return __atomic_load_n(&buffer.pending, __ATOMIC_ACQUIRE);
}

QEerrno QePropertyBlock::queueWrite(uint32_t recordIndex, uint32_t length, const void* bytes)
{
    if (length > 0xFFFF)
        return QE_EINVAL;
    const uint32_t size = entryBytes(length);
    // The value before the addition is this entry's own offset. With halves of 48 bytes, 16-byte
    // entries fit at 0 and 16, but a third would end exactly at 48 and is refused.
    const uint32_t offset = __atomic_fetch_add(&buffer.pending, size, __ATOMIC_ACQ_REL);
    uint8_t* base = buffer.writeIndex == 0 ? buffer.base0 : buffer.base1;
    // The entry must end strictly before the half's end; 64-bit sums so a flood cannot wrap.
    if (uint64_t(offset) + size >= buffer.half) {
        __atomic_fetch_sub(&buffer.pending, size, __ATOMIC_ACQ_REL);
        return QE_ENOMEM;
    }
    uint8_t* entry = base + offset;
    const uint16_t length16 = static_cast<uint16_t>(length);
    memcpy(entry, &recordIndex, 4);
    memcpy(entry + 4, &length16, 2);
    memset(entry + 6, 0, 2);
    memcpy(entry + kEntryHeader, bytes, length);
    return QE_OK;
}

void QePropertyBlock::swap()
{
    const uint32_t filled = __atomic_exchange_n(&buffer.pending, 0u, __ATOMIC_ACQ_REL);
    // commit uses the base of the half it reads as its cursor, so both bases are put back to their
    // starts here.
    buffer.base0 = buffer.memory;
    buffer.base1 = buffer.memory + buffer.half;
    buffer.readEnd = (buffer.writeIndex == 0 ? buffer.base0 : buffer.base1) + filled;
    buffer.writeIndex ^= 1u;
}

void QePropertyBlock::commit()
{
    // A reference, so progress is kept in the buffer: a second commit without a swap finds the
    // cursor at readEnd and applies nothing.
    uint8_t*& cursor = buffer.writeIndex == 0 ? buffer.base1 : buffer.base0;
    while (cursor < buffer.readEnd) {
        uint32_t recordIndex;
        uint16_t length;
        memcpy(&recordIndex, cursor, 4);
        memcpy(&length, cursor + 4, 2);
        const uint8_t* bytes = cursor + kEntryHeader;
        cursor += entryBytes(length);
        // Without a registry the entries are still stepped over, and so dropped.
        if (registry != nullptr)
            registry->applyQueued(recordIndex, bytes, length); // a removed property is skipped (2)
    }
    // Runs after all writes, so a watcher flagged several times is called once. The flag is
    // cleared after the callback, which also clears a change the callback itself caused, and the
    // watcher is still read then, so a callback must not free its own watcher.
    for (QePropertyWatcher* w = watchers; w != nullptr; w = w->nextInBlock) {
        if (!(w->flags & QePropertyRegistry::kWatcherChanged))
            continue;
        if (!(w->flags & QePropertyRegistry::kWatcherGroupRemoved) && w->call.callback != nullptr)
            w->call.callback(w->call.userData);
        w->flags &= static_cast<uint8_t>(~QePropertyRegistry::kWatcherChanged);
    }
}

} // namespace qevo
