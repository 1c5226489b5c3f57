// Fixed-size block pools of the physics world. Every block starts with a pointer-sized header:
// while the block is free it links to the next free block, while it is in use it holds the
// owning pool's address, which is how give() recognises its own blocks. Storage is taken once,
// at construction; a pool never grows (the paged pool makes each of its fixed pages once, on
// first need). Each pool serialises take and give with its own lock.
#pragma once
#include <cstdint>

#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeIAllocPool;

// Destroys `count` objects made with qeNewFromPool and the array holding them (from
// pool->allocate); the owner's pointer and count are left null and 0.
template <class T>
void qePhysicsDeleteArray(QeIAllocPool* pool, T**& objects, uint32_t& count)
{
    for (uint32_t i = 0; objects != nullptr && i < count; ++i)
        qeDeleteFromPool(pool, objects[i]);
    if (objects != nullptr)
        pool->deallocate(objects);
    objects = nullptr;
    count = 0;
}

class QePhysicsBlockPool {
public:
    // capacity blocks of elementSize bytes at `alignment` (0: none) from `allocator`, zero-filled
    // and free in address order. Capacity or element size 0 takes nothing; see isValid.
    QePhysicsBlockPool(QeIAllocPool* allocator, uint32_t capacity, uint32_t elementSize, uint32_t alignment);
    ~QePhysicsBlockPool();
    QePhysicsBlockPool(const QePhysicsBlockPool&) = delete;
    QePhysicsBlockPool& operator=(const QePhysicsBlockPool&) = delete;

    // False when storage was wanted and the allocator refused it.
    bool isValid() const { return storage != nullptr || capacity == 0 || stride == headerSize; }
    // A block (past its header) or null when all are in use; the block last given is taken first.
    void* take();
    // Gives a block of this pool back; false, nothing changed, for a block not in use here.
    bool give(void* block);

    uint32_t getCapacity() const { return capacity; }
    uint32_t getCount() const { return count; }
    uint32_t getStride() const { return stride; }

private:
    uint8_t* storage;
    uint8_t* freeHead;
    uint32_t stride;
    uint32_t capacity;
    uint32_t count;
    uint32_t headerSize; // a pointer rounded up to the alignment
    QeIAllocPool* allocator;
    QeCriticalSection lock;
};

class QePhysicsPagedPool {
public:
    // A table of pageCount pages, each a block pool of blocksPerPage blocks made on first need.
    QePhysicsPagedPool(QeIAllocPool* allocator, uint32_t pageCount, uint32_t blocksPerPage, uint32_t elementSize,
                       uint32_t alignment);
    ~QePhysicsPagedPool();
    QePhysicsPagedPool(const QePhysicsPagedPool&) = delete;
    QePhysicsPagedPool& operator=(const QePhysicsPagedPool&) = delete;

    bool isValid() const { return pages != nullptr || pageCount == 0; }
    // From the first page with room, else a new page unless closed; null when none can serve.
    void* take();
    bool give(void* block); // false when no page owns the block

    // The page counts the world uses for `maxBlocks` blocks with pages of `pageSize`.
    static void sizePages(uint32_t maxBlocks, uint32_t pageSize, uint32_t* pageCount, uint32_t* blocksPerPage);

    uint32_t getPageCount() const { return pageCount; }
    uint32_t getBlocksPerPage() const { return blocksPerPage; }
    uint32_t getCapacity() const { return capacity; }
    uint32_t getCount() const { return count; }
    uint32_t getPagesMade() const;
    void setClosed(bool value) { closed = value ? 1 : 0; }

private:
    QePhysicsBlockPool** pages; // pageCount slots, null until made
    uint32_t elementSize;
    uint32_t alignment;
    uint32_t pageCount;
    uint32_t blocksPerPage;
    uint32_t capacity;
    uint32_t count;
    QeIAllocPool* allocator;
    uint32_t closed;
    QeCriticalSection lock;
};

} // namespace qevo
