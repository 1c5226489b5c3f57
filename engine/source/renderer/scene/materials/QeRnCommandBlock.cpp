/*
 * Holds command lists in two forms: a scratch recorder that doubles its memory as records arrive,
 * and a block with its own copy of a finished list. A caller records first, then hands the
 * recorder's bytes and length to build, or to rewrite when the block should keep its memory. A
 * block does not remember its pool, so free and a later build need the pool that the earlier build
 * used.
 */
#include "renderer/scene/materials/QeRnCommandBlock.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

QEerrno QeRnCommandBlock::build(QeIAllocPool& pool, const uint8_t* bytes, uint32_t length)
{
    // The old memory goes first, so a refused allocation leaves the block empty, and bytes must
    // not point into this block.
    free(pool);
    if (length == 0)
        return QE_OK;
    // The allocation is rounded up to 16 but the range keeps the exact length: 20 bytes take 32
    // and capacity reads 20.
    uint8_t* memory = static_cast<uint8_t*>(pool.allocate((length + 15u) & ~15u, 16));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    buffer.setRange(memory, length);
    buffer.appendAtomic(bytes, length);
    return QE_OK;
}

void QeRnCommandBlock::rewrite(const uint8_t* bytes, uint32_t length)
{
    buffer.counter.store(0, std::memory_order_relaxed);
    if (length != 0)
        buffer.appendAtomic(bytes, length);
}

void QeRnCommandBlock::free(QeIAllocPool& pool)
{
    if (buffer.base != nullptr)
        pool.deallocate(buffer.base);
    buffer.setRange(nullptr, 0);
}

QeRnBlockRecorder::QeRnBlockRecorder(QeIAllocPool& owner, uint32_t initialBytes) : pool(owner)
{
    // The result is not needed here: if this fails, the next write finds too little capacity and
    // tries to grow again.
    grow(initialBytes);
}

QeRnBlockRecorder::~QeRnBlockRecorder()
{
    if (buffer.base != nullptr)
        pool.deallocate(buffer.base);
}

bool QeRnBlockRecorder::grow(uint64_t atLeast)
{
    // Doubles until the request fits: from 256 bytes, a need of 700 passes 512 and stops at 1024.
    // The 64-bit size cannot wrap before the limit below is tested.
    uint64_t size = buffer.capacity != 0 ? uint64_t(buffer.capacity) * 2 : 256;
    while (size < atLeast)
        size *= 2;
    if (size > 0x40000000u)
        return false;
    // 16-byte aligned like the blocks the list is copied into, so inline data keeps its place.
    uint8_t* memory = static_cast<uint8_t*>(pool.allocate(uint32_t(size), 16));
    if (memory == nullptr)
        return false;
    // Carried across setRange so that the next record follows the copied ones.
    const uint32_t used = buffer.used;
    if (buffer.base != nullptr) {
        memcpy(memory, buffer.base, used);
        pool.deallocate(buffer.base);
    }
    buffer.setRange(memory, uint32_t(size));
    buffer.used = used;
    return true;
}

bool QeRnBlockRecorder::write(uint16_t code, const void* payload, uint32_t fixedBytes, const void* data,
                              uint32_t dataBytes)
{
    // Failure sticks, even through clear, so no list continues after a lost record.
    if (failed)
        return false;
    // A record needs at most its header, its words, 15 bytes of alignment and its data.
    const uint64_t need = uint64_t(buffer.used) + 4 + 4 + fixedBytes + 15 + dataBytes;
    if (need > buffer.capacity && !grow(need)) {
        failed = true;
        return false;
    }
    failed = !buffer.writeRecord(code, payload, fixedBytes, data, dataBytes);
    return !failed;
}

bool QeRnBlockRecorder::writeAddressWord(uint16_t code, const void* address, uint32_t word)
{
    // Copied piecewise so that the word follows the address without padding; a struct could add
    // some.
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &address, sizeof(void*));
    memcpy(payload + sizeof(void*), &word, 4);
    return write(code, payload, sizeof(payload));
}

bool QeRnBlockRecorder::writeAddress(uint16_t code, const void* address)
{
    return write(code, &address, sizeof(void*));
}

bool QeRnBlockRecorder::writeWordAddress(uint16_t code, uint32_t word, const void* address)
{
    uint8_t payload[4 + sizeof(void*)];
    memcpy(payload, &word, 4);
    memcpy(payload + 4, &address, sizeof(void*));
    return write(code, payload, sizeof(payload));
}

} // namespace qevo
