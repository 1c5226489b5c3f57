// Block pools with intrusive free lists, and the paged pool built from them.
#include "physics/world/world/QePhysicsPool.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qevo {

// Under AddressSanitizer a free block's body is poisoned, so a read through a handle whose
// object is already destroyed is reported where it happens instead of reading a reused block.
static void markBodyFree(uint8_t* body, uint32_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(body, bytes);
#else
    (void)body;
    (void)bytes;
#endif
}

static void markBodyInUse(uint8_t* body, uint32_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(body, bytes);
#else
    (void)body;
    (void)bytes;
#endif
}

static uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    // Alignment 0 leaves the value as it is; otherwise it rises to the next multiple: 20 at
    // alignment 16 gives 35 / 16 * 16 = 32.
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

static void* readLink(const uint8_t* header)
{
    void* link;
    // Copied bytewise because a header need not be aligned for a pointer: with alignment 0, 8-byte
    // pointers and 6-byte elements the stride is 14, so the second header starts at offset 14.
    std::memcpy(&link, header, sizeof(link));
    return link;
}

static void writeLink(uint8_t* header, const void* link)
{
    std::memcpy(header, &link, sizeof(link));
}

QePhysicsBlockPool::QePhysicsBlockPool(QeIAllocPool* allocator, uint32_t capacity, uint32_t elementSize,
                                       uint32_t alignment)
    : storage(nullptr), freeHead(nullptr), stride(0), capacity(capacity), count(0), headerSize(0),
      allocator(allocator)
{
    headerSize = roundUp(uint32_t(sizeof(void*)), alignment);
    // Rounding both header and stride keeps every element aligned. With 8-byte pointers, 40-byte
    // elements and alignment 16, the header takes 16 bytes and the stride is 64, so elements start
    // at offsets 16, 80, 144.
    stride = roundUp(headerSize + elementSize, alignment);
    if (capacity == 0 || elementSize == 0) {
        // A stride equal to the header size tells isValid that no storage was wanted, so the null
        // storage does not count as a failure.
        stride = headerSize;
        return;
    }
    uint64_t bytes = uint64_t(capacity) * stride;
    // The allocator takes a 32-bit size, so a larger product would be cut short. Storage stays
    // null and isValid reports false.
    if (bytes > 0xFFFFFFFFu)
        return;
    storage = static_cast<uint8_t*>(allocator->allocate(uint32_t(bytes), alignment == 0 ? 1 : alignment));
    if (storage == nullptr)
        return;
    std::memset(storage, 0, size_t(bytes));
    // Thread back to front so the first block heads the list.
    for (uint32_t i = capacity; i-- > 0;) {
        uint8_t* block = storage + size_t(i) * stride;
        writeLink(block, freeHead);
        freeHead = block;
        // Only the body is marked; the header must stay readable for take and give.
        markBodyFree(block + headerSize, stride - headerSize);
    }
}

QePhysicsBlockPool::~QePhysicsBlockPool()
{
    if (storage == nullptr)
        return;
    // The whole range is unmarked before the allocator gets it back, or later users of that memory
    // would trip over the old marks.
    markBodyInUse(storage, uint32_t(size_t(capacity) * stride));
    allocator->deallocate(storage);
}

void* QePhysicsBlockPool::take()
{
    lock.lock();
    uint8_t* block = nullptr;
    if (count < capacity && freeHead != nullptr) {
        block = freeHead;
        // The link must be read before the next line replaces it with the pool's address, the mark
        // of a block in use.
        freeHead = static_cast<uint8_t*>(readLink(block));
        writeLink(block, this);
        markBodyInUse(block + headerSize, stride - headerSize);
        ++count;
    }
    lock.unlock();
    return block != nullptr ? block + headerSize : nullptr;
}

bool QePhysicsBlockPool::give(void* address)
{
    if (address == nullptr || storage == nullptr)
        return false;
    // Steps back from the element to its header. With stride 64 and header 16, offset 80 gives
    // block offset 64 and passes, while offset 84 leaves a remainder of 4 and is refused.
    uint8_t* block = static_cast<uint8_t*>(address) - headerSize;
    // Outside the storage the header cannot be read safely: not ours.
    if (block < storage || block >= storage + size_t(capacity) * stride || (block - storage) % stride != 0)
        return false;
    lock.lock();
    // A free block's header holds a link or null, never the pool's address, so giving the same
    // block twice in a row fails here and leaves the free list and count intact.
    bool mine = readLink(block) == this;
    if (mine) {
        writeLink(block, freeHead);
        freeHead = block;
        markBodyFree(block + headerSize, stride - headerSize);
        --count;
    }
    lock.unlock();
    return mine;
}

QePhysicsPagedPool::QePhysicsPagedPool(QeIAllocPool* allocator, uint32_t pageCount, uint32_t blocksPerPage,
                                       uint32_t elementSize, uint32_t alignment)
    : pages(nullptr), elementSize(elementSize), alignment(alignment), pageCount(pageCount),
      blocksPerPage(blocksPerPage), capacity(pageCount * blocksPerPage), count(0), allocator(allocator), closed(0)
{
    if (pageCount == 0)
        return;
    pages = static_cast<QePhysicsBlockPool**>(allocator->allocate(pageCount * uint32_t(sizeof(void*)), 16));
    if (pages != nullptr)
        std::memset(pages, 0, pageCount * sizeof(void*));
}

QePhysicsPagedPool::~QePhysicsPagedPool()
{
    if (pages == nullptr)
        return;
    for (uint32_t i = 0; i < pageCount; ++i)
        qeDeleteFromPool(allocator, pages[i]);
    allocator->deallocate(pages);
}

void QePhysicsPagedPool::sizePages(uint32_t maxBlocks, uint32_t pageSize, uint32_t* outPageCount,
                                   uint32_t* outBlocksPerPage)
{
    // The product is always above maxBlocks, barring overflow: 1000 blocks with pages of 256 give
    // 3 + 1 = 4 pages of 1000 / 4 + 1 = 251 blocks, 1004 in all. A page size of 0 gives a single
    // page.
    uint32_t pagesNeeded = (pageSize == 0 ? 0 : maxBlocks / pageSize) + 1;
    *outPageCount = pagesNeeded;
    *outBlocksPerPage = maxBlocks / pagesNeeded + 1;
}

uint32_t QePhysicsPagedPool::getPagesMade() const
{
    uint32_t made = 0;
    for (uint32_t i = 0; pages != nullptr && i < pageCount; ++i)
        made += pages[i] != nullptr ? 1 : 0;
    return made;
}

void* QePhysicsPagedPool::take()
{
    if (pages == nullptr)
        return nullptr;
    lock.lock();
    void* block = nullptr;
    int32_t emptySlot = -1;
    // Existing pages are tried in table order, and the first empty slot is remembered in case all
    // of them are full.
    for (uint32_t i = 0; i < pageCount && block == nullptr; ++i) {
        if (pages[i] != nullptr)
            block = pages[i]->take();
        else if (emptySlot < 0)
            emptySlot = int32_t(i);
    }
    // Closing the pool only stops new pages; blocks in pages already made can still be taken.
    if (block == nullptr && closed == 0 && emptySlot >= 0) {
        QePhysicsBlockPool* page =
            qeNewFromPool<QePhysicsBlockPool>(allocator, allocator, blocksPerPage, elementSize, alignment);
        // A page whose storage was refused is dropped, so its slot stays null and a later take can
        // try again.
        if (page != nullptr && !page->isValid())
            qeDeleteFromPoolAndNull(allocator, page);
        if (page != nullptr) {
            pages[emptySlot] = page;
            block = page->take();
        }
    }
    if (block != nullptr)
        ++count;
    lock.unlock();
    return block;
}

bool QePhysicsPagedPool::give(void* block)
{
    if (pages == nullptr)
        return false;
    lock.lock();
    bool given = false;
    // Each page checks the address against its own storage, so asking the wrong page changes
    // nothing.
    for (uint32_t i = 0; i < pageCount && !given; ++i)
        given = pages[i] != nullptr && pages[i]->give(block);
    if (given)
        --count;
    lock.unlock();
    return given;
}

} // namespace qevo
