// The runtime's memory: the installed hooks, and the chunk and scratch allocators built on them.
#include "platform/anim_network/AnNetwork.h"

#include "platform/anim_network/AnRuntime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace an {

// Routes the runtime's memory calls through one process-wide set of hooks and builds two
// allocators, one on those hooks and one on a caller's block. anInitialise has to come first:
// before it anAlloc gives null and the copy and move pointers are null. The chunk allocator takes
// and returns whole chunks through anAlloc and anFree, so the live count sees chunks, not the
// blocks carved from them. The scratch allocator touches neither the hooks nor the count.
static AnMemoryHooks hooks;
static bool installed = false;
// Instances on different allocators update on different threads, so the count is atomic.
static std::atomic<size_t> liveBlocks{0};

AnResult anInitialise(const AnMemoryHooks& newHooks)
{
    if (installed)
        return kErrorState;
    // Nothing is stored before this check, so a refused call changes no state and can be repeated
    // with complete hooks.
    if (newHooks.allocate == nullptr || newHooks.allocateAligned == nullptr || newHooks.release == nullptr)
        return kErrorState;
    hooks = newHooks;
    if (hooks.copy == nullptr)
        hooks.copy = [](void* to, const void* from, size_t size) { memcpy(to, from, size); };
    if (hooks.move == nullptr)
        hooks.move = [](void* to, const void* from, size_t size) { memmove(to, from, size); };
    // Set before the reset, because anRegistryReset adds the built-in locate functions only when
    // anIsInitialised is true.
    installed = true;
    anRegistryReset();
    return kOk;
}

void anShutdown()
{
    if (!installed)
        return;
    // Runs while `installed` is still true: anFree ignores blocks once it is false, and the
    // registry's array would not go back.
    anRegistryReset();
    anSetAnimationHandler(nullptr);
    installed = false;
}

bool anIsInitialised()
{
    return installed;
}

void* anAlloc(size_t size, size_t alignment)
{
    if (!installed)
        return nullptr;
    // An alignment up to 16 is not passed on, so the allocate hook itself must return 16-byte
    // aligned blocks.
    void* block = alignment <= 16 ? hooks.allocate(size, hooks.user) : hooks.allocateAligned(size, alignment, hooks.user);
    if (block != nullptr)
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void anFree(void* block)
{
    if (installed && block != nullptr) {
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
        hooks.release(block, hooks.user);
    }
}

size_t anLiveBlocks()
{
    return liveBlocks.load(std::memory_order_relaxed);
}

AnMemoryHooks anMallocHooks()
{
    AnMemoryHooks h{};
    // aligned_alloc wants a size that is a multiple of the alignment.
    h.allocate = [](size_t size, void*) { return aligned_alloc(16, (size + 15) & ~size_t(15)); };
    // The mask needs a power of two: 100 bytes at alignment 64 become 163 & ~63 = 128.
    h.allocateAligned = [](size_t size, size_t alignment, void*) {
        return aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    };
    h.release = [](void* block, void*) { free(block); };
    return h;
}

void anCopy(void* to, const void* from, size_t size)
{
    hooks.copy(to, from, size);
}

void anMove(void* to, const void* from, size_t size)
{
    hooks.move(to, from, size);
}

// A chunk's header; blocks follow it. `live` counts the blocks not yet released.
struct AnChunkAllocator::Chunk {
    size_t size;
    size_t used;
    size_t live;
};

// Each block is preceded by the address of its chunk, so release finds it without a search.
static constexpr size_t kBlockHeader = 16;

AnChunkAllocator::AnChunkAllocator(size_t size) : current(nullptr), chunkSize(size), chunks(0) {}

AnChunkAllocator::~AnChunkAllocator()
{
    // Only the open chunk can still be held here with no live blocks; others went back on release.
    if (current != nullptr && current->live == 0)
        anFree(current);
}

static size_t alignUp(size_t v, size_t a)
{
    return (v + a - 1) & ~(a - 1);
}

void* AnChunkAllocator::allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    // Besides refusing alignments the mask cannot handle, this bounds the size so that the 64-bit
    // sums below cannot wrap.
    if (alignment > 4096 || (alignment & (alignment - 1)) != 0 || size > (size_t(1) << 40))
        return nullptr;
    size_t headerEnd = alignUp(sizeof(Chunk), 16);
    // Worst case: the padding before a block is always less than `alignment`, so a new chunk of
    // headerEnd + need bytes is sure to hold it.
    size_t need = size + kBlockHeader + alignment;
    Chunk* chunk = current;
    size_t start = 0;
    if (chunk != nullptr) {
        // Aligns the address, not the offset. In a 16-byte aligned chunk with used = 148, a block
        // aligned to 16 starts at 176, as 148 + 16 = 164 is rounded up.
        start = alignUp(uintptr_t(chunk) + chunk->used + kBlockHeader, alignment) - uintptr_t(chunk);
        if (start + size > chunk->size)
            chunk = nullptr;
    }
    if (chunk == nullptr) {
        size_t bytes = headerEnd + need > chunkSize ? headerEnd + need : chunkSize;
        chunk = static_cast<Chunk*>(anAlloc(bytes, 16));
        if (chunk == nullptr)
            return nullptr;
        chunk->size = bytes;
        chunk->used = headerEnd;
        chunk->live = 0;
        ++chunks;
        // The chunk being replaced goes back here if empty; otherwise the release of its last
        // block frees it.
        if (current != nullptr && current->live == 0) {
            anFree(current);
            --chunks;
        }
        current = chunk;
        start = alignUp(uintptr_t(chunk) + chunk->used + kBlockHeader, alignment) - uintptr_t(chunk);
    }
    uint8_t* block = reinterpret_cast<uint8_t*>(chunk) + start;
    memcpy(block - kBlockHeader, &chunk, sizeof(chunk));
    chunk->used = start + size;
    ++chunk->live;
    return block;
}

void AnChunkAllocator::release(void* block)
{
    if (block == nullptr)
        return;
    Chunk* chunk;
    memcpy(&chunk, static_cast<uint8_t*>(block) - kBlockHeader, sizeof(chunk));
    // The open chunk is kept even with no live blocks, since allocate goes on carving from it.
    if (--chunk->live == 0 && chunk != current) {
        anFree(chunk);
        --chunks;
    }
}

AnScratchAllocator::AnScratchAllocator(void* block, size_t size) : base(static_cast<uint8_t*>(block)), capacity(size), used(0) {}

void* AnScratchAllocator::allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    size_t start = alignUp(uintptr_t(base) + used, alignment) - uintptr_t(base);
    // The first test keeps capacity - start from wrapping below zero. A refused request leaves
    // `used` as it was.
    if (start > capacity || size > capacity - start)
        return nullptr;
    used = start + size;
    return base + start;
}

} // namespace an
