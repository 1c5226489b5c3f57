// The graphics sub-allocator pair against a best-fit allocator over std::multimap (free blocks by
// size, with a map by address for merging) managing the same address range, and glibc
// malloc/free as an upper bound. One fixed stream of operations, replayed by every side: allocate
// (16 B to 64 KiB, alignment 16 to 4096), free a random live block, or split one (free its head,
// keep the rest). Live blocks stay under 400, within the pair's 1024 records.
#include "base/core/memory/QeMemoryHeap.h"
#include "renderer/device/memory/QeGfxSubAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <random>
#include <vector>

using namespace qevo;

namespace {

// Generates one list of allocate, free and split operations and replays it against three
// allocators. stream() builds the list while keeping only a count of live blocks; each replay
// keeps its own vector of Live entries, which must grow and shrink exactly as that count does, or
// later slot numbers would name other blocks. That is why a failed allocation still takes a slot.
// The pair and MultimapAllocator hand out addresses from 4 GiB up that the replays never
// dereference, so the range needs no memory behind it.
constexpr size_t kRange = 64u << 20;
constexpr uint32_t kOps = 1 << 15;
constexpr uint32_t kMaxLive = 400;

enum OpKind : uint8_t { kAlloc, kFree, kSplit };
struct Op {
    OpKind kind;
    // Not read for kAlloc: push_back puts the new block at this same index.
    uint32_t slot;    // live-slot index the op works on
    uint32_t size;    // allocation size; for a split, the head bytes (a multiple of 16)
    uint32_t alignment;
};

const std::vector<Op>& stream()
{
    // Built at the first call only. Each benchmark calls stream() ahead of its timed loop, so this
    // work is not measured.
    static std::vector<Op> ops = [] {
        std::mt19937 rng(99);
        std::vector<Op> out;
        uint32_t live = 0;
        for (uint32_t i = 0; i < kOps; ++i) {
            uint32_t r = rng() % 100;
            // Below 50 live blocks every step allocates, so rng() % live further down never
            // divides by zero. From 50 to 399 the odds are 50% allocate, 35% free and 15% split;
            // at 400 allocation stops and frees take 85%.
            if (live < kMaxLive && (live < 50 || r < 50)) {
                // A power of two from 16 to 32768 plus a random part below it: a shift of 3 gives
                // 128, then 128 to 255. The largest size is 65535.
                uint32_t size = 16u << (rng() % 12);
                size += rng() % size;
                out.push_back({kAlloc, live++, size, 16u << (rng() % 9)});
            } else if (r < 85) {
                out.push_back({kFree, uint32_t(rng() % live), 0, 0});
                --live;
            } else {
                // live stays as it is, because the rest of the block keeps the slot.
                out.push_back({kSplit, uint32_t(rng() % live), uint32_t(16 * (1 + rng() % 4)), 16});
            }
        }
        return out;
    }();
    return ops;
}

// Best fit by size; among blocks of the smallest fitting size, the first in address order.
class MultimapAllocator {
public:
    explicit MultimapAllocator(uintptr_t base) { insert(base, kRange); }
    uintptr_t allocate(size_t size, size_t alignment)
    {
        size = (size + 15) & ~size_t(15);
        // The smallest block that is large enough may still fail once its start is aligned, so the
        // search goes on to larger ones. If none fits the result is 0, which cannot be a block
        // since the range starts above it.
        for (auto it = bySize.lower_bound(size); it != bySize.end(); ++it) {
            uintptr_t start = it->second;
            size_t blockSize = it->first;
            // A block at 0x1010 of 0x100 bytes, asked for alignment 0x100, gives 0x1100; only 0x10
            // bytes remain before its end at 0x1110.
            uintptr_t at = (start + alignment - 1) & ~uintptr_t(alignment - 1);
            if (at + size > start + blockSize)
                continue;
            // Invalidates it, hence the copies of start and size above. The gaps before and after
            // the allocation go back as free blocks.
            erase(it);
            if (at > start)
                insert(start, at - start);
            if (at + size < start + blockSize)
                insert(at + size, start + blockSize - at - size);
            return at;
        }
        return 0;
    }
    // Joins the block with free neighbours that touch it, so no two free blocks are ever adjacent.
    // With 0x1000 and 0x1200 free, 0x100 bytes each, releasing 0x100 at 0x1100 leaves one block of
    // 0x300 at 0x1000.
    void release(uintptr_t start, size_t size)
    {
        size = (size + 15) & ~size_t(15);
        auto next = byAddress.lower_bound(start);
        if (next != byAddress.end() && next->first == start + size) {
            size += next->second;
            eraseAddress(next);
        }
        auto prev = byAddress.lower_bound(start);
        if (prev != byAddress.begin()) {
            --prev;
            if (prev->first + prev->second == start) {
                start = prev->first;
                size += prev->second;
                eraseAddress(prev);
            }
        }
        insert(start, size);
    }

private:
    // Both maps must describe the same free blocks, so each change is made to the two together.
    void insert(uintptr_t start, size_t size)
    {
        bySize.emplace(size, start);
        byAddress.emplace(start, size);
    }
    void erase(std::multimap<size_t, uintptr_t>::iterator it)
    {
        byAddress.erase(it->second);
        bySize.erase(it);
    }
    void eraseAddress(std::map<uintptr_t, size_t>::iterator it)
    {
        // Several blocks can share a size, so the one with this address has to be picked out. The
        // byAddress entry goes last because the loop reads it.
        auto range = bySize.equal_range(it->second);
        for (auto s = range.first; s != range.second; ++s) {
            if (s->second == it->first) {
                bySize.erase(s);
                break;
            }
        }
        byAddress.erase(it);
    }
    std::multimap<size_t, uintptr_t> bySize;
    std::map<uintptr_t, size_t> byAddress;
};

struct Live {
    uintptr_t start;
    // The multimap replay stores the size rounded up to 16, matching what allocate() took; its
    // releases depend on that.
    size_t size;
    void* handle;
};

// Removes slot i by moving the last one into it, as the stream was generated.
void dropSlot(std::vector<Live>& live, uint32_t i)
{
    live[i] = live.back();
    live.pop_back();
}

void BM_PairStream(benchmark::State& state)
{
    std::vector<uint8_t> arena(1u << 20);
    QeMemoryHeap heap(arena.data(), uint32_t(arena.size()), QeHeapDesc(QeAllocDesc("bench"), 32));
    const std::vector<Op>& ops = stream();
    for (auto _ : state) {
        // A new pair for each iteration starts the stream on an empty range; its setup is part of
        // the measured time.
        QeGfxSubAllocatorPair pair;
        pair.initialise(heap, 1024, uintptr_t(1) << 32, kRange);
        std::vector<Live> live;
        live.reserve(kMaxLive + 1);
        for (const Op& op : ops) {
            if (op.kind == kAlloc) {
                QeGfxSubAllocation* b = pair.allocate(op.size, op.alignment, 0);
                live.push_back({b ? b->start : 0, op.size, b});
            } else if (op.slot < live.size()) {
                QeGfxSubAllocation* b = static_cast<QeGfxSubAllocation*>(live[op.slot].handle);
                if (op.kind == kFree) {
                    if (b != nullptr)
                        pair.free(b);
                    dropSlot(live, op.slot);
                } else if (b != nullptr && b->size > op.size) {
                    QeGfxSubAllocation* out = nullptr;
                    // The slot takes the new handle only on success; otherwise it still holds b.
                    if (pair.split(b, op.size, b->size - op.size, 16, &out) == QE_OK)
                        live[op.slot].handle = out;
                }
            }
        }
        benchmark::DoNotOptimize(live.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
BENCHMARK(BM_PairStream);

void BM_MultimapStream(benchmark::State& state)
{
    const std::vector<Op>& ops = stream();
    for (auto _ : state) {
        MultimapAllocator alloc(uintptr_t(1) << 32);
        std::vector<Live> live;
        live.reserve(kMaxLive + 1);
        for (const Op& op : ops) {
            if (op.kind == kAlloc) {
                uintptr_t at = alloc.allocate(op.size, op.alignment);
                live.push_back({at, (op.size + 15u) & ~15u, nullptr});
            } else if (op.slot < live.size()) {
                Live& l = live[op.slot];
                if (op.kind == kFree) {
                    if (l.start != 0)
                        alloc.release(l.start, l.size);
                    dropSlot(live, op.slot);
                } else if (l.start != 0 && l.size > op.size) {
                    // Both sizes are multiples of 16, so the remainder is at least 16 bytes and
                    // keeps its alignment: 64 bytes split at 48 leave 16.
                    alloc.release(l.start, op.size);
                    l.start += op.size;
                    l.size -= op.size;
                }
            }
        }
        benchmark::DoNotOptimize(live.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
BENCHMARK(BM_MultimapStream);

void BM_MallocStream(benchmark::State& state)
{
    const std::vector<Op>& ops = stream();
    for (auto _ : state) {
        std::vector<Live> live;
        live.reserve(kMaxLive + 1);
        for (const Op& op : ops) {
            if (op.kind == kAlloc) {
                // Rounds the size up to a multiple of the alignment, as aligned_alloc
                // traditionally requires: 100 bytes at alignment 64 become 128.
                void* p = aligned_alloc(op.alignment, (op.size + op.alignment - 1) & ~size_t(op.alignment - 1));
                live.push_back({uintptr_t(p), op.size, p});
            } else if (op.slot < live.size() && op.kind == kFree) {
                free(live[op.slot].handle);
                dropSlot(live, op.slot);
            }
        }
        // Blocks still live at the end must go back one by one, within the measured time.
        for (Live& l : live)
            free(l.handle);
        benchmark::DoNotOptimize(live.size());
    }
    // Splits count as operations here too, though this replay skips them.
    state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
BENCHMARK(BM_MallocStream);

} // namespace

BENCHMARK_MAIN();
