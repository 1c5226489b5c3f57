// Fixed-block pool; the free list's push and pop are inline in the header.
#include "base/core/memory/QeFixedBlockPool.h"

#include "base/core/QeTrace.h"

#include <cstring>
#include <typeinfo>

namespace qevo {

// Carves one buffer from a backing pool into equal blocks and chains the free ones through their
// own memory. Allocation and release go through the inline block functions, while tagged requests
// go to the backing pool once the chain is empty. Without a buffer the pool still exists, with
// zero blocks and an empty chain. The backing pool must outlive this one, because the destructor
// returns the buffer to it.
QeFixedBlockPool::QeFixedBlockPool(QeIAllocPool& backing, uint32_t size, uint32_t count, const QeAllocDesc& desc)
    : QeIAllocPool(desc), backingPool(&backing),
      backingHeap(typeid(backing) == typeid(QeMemoryHeap) ? static_cast<QeMemoryHeap*>(&backing) : nullptr),
      freeHead(nullptr), blockSize(size), blockCount(0), blocksInUse(0),
      buffer(nullptr), bufferBytes(0)
{
    // Multiplied in 64 bits so that overflow shows: 65536 blocks of 65536 bytes would wrap to 0 in
    // 32. A block must also be able to hold the link pointer.
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    if (count == 0 || size < sizeof(void*) || bytes > 0xFFFFFFFFu)
        return;
    buffer = static_cast<uint8_t*>(backing.allocate(static_cast<uint32_t>(bytes), 16));
    if (buffer == nullptr) {
        qeTraceChannel("MEMORY", "Fixed-block pool \"%s\": no buffer for %u blocks of %u bytes; forwarding all\n",
                       getName(), count, size);
        return;
    }
    bufferBytes = static_cast<uint32_t>(bytes);
    // Must come before the links are stored, or it would erase them.
    memset(buffer, 0, bufferBytes);
    blockCount = count;
    // With 3 blocks of 32 bytes, the links run from offset 0 to 32 to 64, then null.
    for (uint32_t i = 0; i < count; ++i)
        storeLink(buffer + static_cast<size_t>(i) * size,
                  i + 1 < count ? buffer + static_cast<size_t>(i + 1) * size : nullptr);
    freeHead = buffer;
}

QeFixedBlockPool::~QeFixedBlockPool()
{
    if (buffer != nullptr)
        backingPool->deallocate(buffer);
}

void* QeFixedBlockPool::allocate(uint32_t size, uint32_t alignment)
{
    return allocateBlock(size, alignment);
}

void* QeFixedBlockPool::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    // The tag and line reach only the backing pool; a block taken from the chain drops them.
    if (freeHead != nullptr)
        return allocate(size, alignment);
    return backingPool->allocateTagged(tag, line, size, alignment);
}

QEerrno QeFixedBlockPool::deallocate(void* address)
{
    return deallocateBlock(address);
}

QEerrno QeFixedBlockPool::reallocDown(void*, uint32_t)
{
    return qeSetErrno(QE_EPERM);
}

QEerrno QeFixedBlockPool::reset()
{
    // Bulk release is refused, so blocks have to be given back one at a time.
    return qeSetErrno(QE_EPERM);
}

void* QeFixedBlockPool::getBase()
{
    return buffer;
}

uint32_t QeFixedBlockPool::getSize()
{
    return bufferBytes;
}

uint32_t QeFixedBlockPool::getFreeBytes()
{
    return (blockCount - blocksInUse) * blockSize;
}

uint32_t QeFixedBlockPool::getUsedBytes()
{
    return blocksInUse * blockSize;
}

uint32_t QeFixedBlockPool::getLargestFreeBlock(uint32_t)
{
    return blockSize;
}

uint32_t QeFixedBlockPool::getAllocationSize(const void*)
{
    return blockSize;
}

QEerrno QeFixedBlockPool::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeFixedBlockPool::owns(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    // Accepts addresses inside a block as well as block starts; memory obtained from the backing
    // pool for a forwarded request lies outside the range.
    return buffer != nullptr && p >= buffer && p < buffer + bufferBytes;
}

} // namespace qevo
