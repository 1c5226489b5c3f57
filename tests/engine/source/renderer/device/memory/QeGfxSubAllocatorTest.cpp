// The graphics sub-allocator pair: placement, alignment, splitting, merging and errors as a table
// of cases, a randomised run against a plain interval model, and the heap compactor.
#include "renderer/device/memory/QeGfxSubAllocator.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "renderer/device/memory/QeGfxHeapCompactor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

using namespace qevo;

namespace {

// Checks a pair of sub-allocators that hands out ranges of one 64 KiB block from its top
// downwards, and the compactor that moves live ranges up into holes. The fixture passes a heap and
// the block to the pair through init, which has to run before the first allocation and, for a
// second round, after a reset. Blocks link to their neighbours through prev and next, with next at
// the higher address. freeBytes counts the gap below the lowest block and leaves out the holes
// above it. Error codes are read through codeOf, and checkIntegrity follows the changes.
constexpr size_t kBlockBytes = 1u << 16;

class GfxSubAllocatorTest : public ::testing::Test {
public: // the case tables below reach the fixture from lambdas
    // The heap is built over the arena's bytes, so arena must stay declared before heap. The block
    // is aligned to 4096, the largest alignment used here, which lets the tests reason in offsets:
    // top() - 4096 is itself a multiple of 4096. aligned_alloc wants a size that is a multiple of
    // the alignment, and 65536 is 16 times 4096.
    GfxSubAllocatorTest()
        : arena(1u << 20), heap(arena.data(), uint32_t(arena.size()), QeHeapDesc(QeAllocDesc("gfx"), 32)),
          memory(static_cast<uint8_t*>(std::aligned_alloc(4096, kBlockBytes)))
    {
    }
    ~GfxSubAllocatorTest() override
    {
        // Reset comes first, while the block and the heap given to initialise both still exist.
        pair.reset();
        std::free(memory);
    }
    // Returns void because ASSERT_EQ needs that. A smaller node count limits how many records the
    // pair can use, which the record-shortage case relies on.
    void init(uint32_t nodes = 1024, size_t bytes = kBlockBytes)
    {
        ASSERT_EQ(pair.initialise(heap, nodes, uintptr_t(memory), bytes), QE_OK);
    }
    // One past the last byte of the block; the first allocation ends here.
    uintptr_t top() const { return uintptr_t(memory) + kBlockBytes; }
    // Runs `op` in an error scope; the code it recorded.
    static QEerrno codeOf(const std::function<void()>& op)
    {
        // The scope has to be open before op runs, and its code is read before it closes. An op
        // that records nothing gives QE_OK.
        QeErrnoScope scope;
        op();
        return scope.code;
    }

    std::vector<uint8_t> arena;
    QeMemoryHeap heap;
    uint8_t* memory;
    QeGfxSubAllocatorPair pair;
};

TEST_F(GfxSubAllocatorTest, AllocationRoundsSizesAndAlignments)
{
    init();
    struct Case {
        size_t size, alignment;
        size_t expectSize, expectAlignment;
        QEerrno expectCode;
    };
    // Sizes round up to multiples of 16, so 20 becomes 32 and 100 becomes 112; a size of 0 still
    // takes 16 bytes. Alignments below 16 are raised to 16, while 24, which is no power of two, is
    // refused. Earlier blocks stay allocated, so later cases run in a partly used heap.
    const Case cases[] = {
        {20, 16, 32, 16, QE_OK},
        {16, 8, 16, 16, QE_OK},
        {0, 0, 16, 16, QE_OK},
        {100, 64, 112, 64, QE_OK},
        {16, 24, 0, 0, QE_EINVAL},
    };
    for (const Case& c : cases) {
        QeGfxSubAllocation* block = nullptr;
        EXPECT_EQ(codeOf([&] { block = pair.allocate(c.size, c.alignment, 0); }), c.expectCode) << c.size;
        if (c.expectCode != QE_OK) {
            // A refusal must show in the returned pointer as well as in the recorded code.
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->size, c.expectSize);
        EXPECT_EQ(block->alignment, c.expectAlignment);
        EXPECT_EQ(block->start % c.expectAlignment, 0u);
        EXPECT_EQ(pair.checkIntegrity(), QE_OK);
    }
}

TEST_F(GfxSubAllocatorTest, AlignedAllocationLeavesTheSlackAboveFree)
{
    init();
    QeGfxSubAllocation* block = pair.allocate(256, 4096, 0);
    ASSERT_NE(block, nullptr);
    // 256 bytes below the top would start at top() - 256, which is not a multiple of 4096, so the
    // start drops to top() - 4096. The block ends at top() - 3840 and the 3840 bytes above it
    // become a free record.
    EXPECT_EQ(block->start, top() - 4096);
    QeGfxSubAllocation* slack = block->next;
    ASSERT_TRUE(slack->isFree());
    EXPECT_EQ(slack->start, top() - 3840);
    EXPECT_EQ(slack->size, 3840u);
    // The slack is free but does not count here, since it lies above the frontier. That is why the
    // same figure is expected again after the small allocation.
    EXPECT_EQ(pair.freeBytes(), kBlockBytes - 4096);
    // The hole is used before the heap grows: a small allocation goes to its top.
    QeGfxSubAllocation* small = pair.allocate(32, 16, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->start, top() - 32);
    EXPECT_EQ(pair.freeBytes(), kBlockBytes - 4096);
    EXPECT_EQ(pair.checkIntegrity(), QE_OK);
}

TEST_F(GfxSubAllocatorTest, FreeingTheLowestBlockReturnsItAndItsFreeNeighbourToTheGap)
{
    init();
    QeGfxSubAllocation* a = pair.allocate(64, 16, 0);  // top
    QeGfxSubAllocation* b = pair.allocate(128, 16, 0); // below a
    QeGfxSubAllocation* c = pair.allocate(32, 16, 0);  // lowest
    ASSERT_TRUE(a && b && c);
    // The three blocks take 224 bytes, so the gap is 65312 here. It must stay so after b is freed
    // and grow by 160 once c goes too.
    size_t gap = pair.freeBytes();
    ASSERT_EQ(pair.free(b), QE_OK); // a hole in the middle stays in the heap
    EXPECT_EQ(pair.freeBytes(), gap);
    ASSERT_EQ(pair.free(c), QE_OK); // the lowest block merges with the hole and leaves
    EXPECT_EQ(pair.freeBytes(), gap + 32 + 128);
    EXPECT_EQ(pair.downHeap().frontierBlock(), a);
    EXPECT_EQ(pair.checkIntegrity(), QE_OK);
    ASSERT_EQ(pair.free(a), QE_OK);
    EXPECT_EQ(pair.freeBytes(), kBlockBytes);
    // With the last block gone the list is empty, without even a free record left over the whole
    // range.
    EXPECT_EQ(pair.downHeap().head(), nullptr);
}

TEST_F(GfxSubAllocatorTest, SplittingKeepsARangeAndFreesTheHead)
{
    struct Case {
        size_t size;
        bool newRecord;      // a tail remains in the old record
        size_t rangeSize;
        size_t tailSize;
    };
    // Both cases cut at offset 32 of a 256-byte block. A size of 200 rounds to 208 and leaves 256
    // - 32 - 208 = 16 bytes of tail; 224 reaches the end exactly and leaves none.
    const Case cases[] = {{200, true, 208, 16}, {224, false, 224, 0}};
    for (const Case& c : cases) {
        init();
        QeGfxSubAllocation* keep = pair.allocate(64, 16, 0); // keeps the block off the frontier
        QeGfxSubAllocation* block = pair.allocate(256, 16, 0);
        // Lies under the block, so the freed head borders an allocation. Without it the head would
        // touch the gap and be absorbed, and range->prev would have no free record to show.
        QeGfxSubAllocation* below = pair.allocate(16, 16, 0);
        ASSERT_TRUE(keep && block && below);
        uintptr_t start = block->start;
        QeGfxSubAllocation* range = nullptr;
        ASSERT_EQ(pair.split(block, 32, c.size, 16, &range), QE_OK);
        EXPECT_EQ(range->start, start + 32);
        EXPECT_EQ(range->size, c.rangeSize);
        // With a tail, the caller's old pointer now names the tail and the range has a record of
        // its own. Without one, the old record becomes the range, so callers must go by the
        // returned pointer.
        EXPECT_EQ(range != block, c.newRecord);
        if (c.newRecord) {
            EXPECT_EQ(block->start, start + 32 + 208);
            EXPECT_EQ(block->size, c.tailSize);
        }
        QeGfxSubAllocation* head = range->prev;
        EXPECT_TRUE(head->isFree());
        EXPECT_EQ(head->start, start);
        EXPECT_EQ(head->size, 32u);
        EXPECT_EQ(pair.checkIntegrity(), QE_OK);
        pair.reset();
    }
}

TEST_F(GfxSubAllocatorTest, ErrorsHaveTheirCodes)
{
    struct Case {
        const char* what;
        std::function<void(GfxSubAllocatorTest&)> op; // runs with an initialised pair
        QEerrno expect;
    };
    // Each op runs inside codeOf, so the expected code is what the whole sequence recorded.
    // Running out of room in an ordinary allocation is no error: it returns null with QE_OK.
    // Raising an alignment is refused even where the address would satisfy it, as with a 64-byte
    // block at the top asked for 32.
    const Case cases[] = {
        {"freeing a free block",
         [](GfxSubAllocatorTest& t) {
             // The allocations on both sides keep b's record in the list once it is freed. At the
             // frontier it would merge into the gap, and the second free would have no free block
             // to refuse.
             t.pair.allocate(64, 16, 0);
             QeGfxSubAllocation* b = t.pair.allocate(64, 16, 0);
             t.pair.allocate(64, 16, 0);
             t.pair.free(b);
             EXPECT_EQ(t.pair.free(b), QE_EINVAL);
         },
         QE_EINVAL},
        {"an address in no free block",
         [](GfxSubAllocatorTest& t) {
             QeGfxSubAllocation* b = t.pair.allocate(64, 16, 0);
             EXPECT_EQ(t.pair.allocate(16, 16, b->start), nullptr);
         },
         QE_EINVAL},
        {"an address outside the block",
         [](GfxSubAllocatorTest& t) { EXPECT_EQ(t.pair.allocate(16, 16, t.top() + 64), nullptr); }, QE_EINVAL},
        {"an address-given allocation that does not fit the gap",
         [](GfxSubAllocatorTest& t) {
             t.pair.allocate(kBlockBytes / 2, 16, 0);
             // The address itself is in the gap, but 64 bytes from 32 below the frontier would run
             // 32 bytes into the allocated half. That is a lack of room, hence QE_ENOMEM and not
             // QE_EINVAL.
             EXPECT_EQ(t.pair.allocate(64, 16, t.pair.downHeap().frontier() - 32), nullptr);
         },
         QE_ENOMEM},
        {"too few free records",
         [](GfxSubAllocatorTest& t) {
             // The pair already holds the default 1024 records from the loop, so it is reset
             // before being initialised again with 4.
             t.pair.reset();
             t.init(4);
             QeGfxSubAllocation* last = nullptr;
             for (int i = 0; i < 4; ++i)
                 last = t.pair.allocate(16, 16, 0);
             EXPECT_EQ(last, nullptr);
         },
         QE_ENOMEM},
        {"an allocation that fits nowhere", [](GfxSubAllocatorTest& t) { EXPECT_EQ(t.pair.allocate(kBlockBytes + 16, 16, 0), nullptr); },
         QE_OK},
        {"raising a block's alignment",
         [](GfxSubAllocatorTest& t) { EXPECT_EQ(t.pair.allocate(64, 16, 0)->setAlignment(32), QE_EINVAL); }, QE_EINVAL},
        {"a split past the block",
         [](GfxSubAllocatorTest& t) {
             QeGfxSubAllocation* out;
             // Offset 32 plus size 64 ends at 96, past the block's 64 bytes.
             EXPECT_EQ(t.pair.split(t.pair.allocate(64, 16, 0), 32, 64, 16, &out), QE_EINVAL);
         },
         QE_EINVAL},
        {"a misaligned split",
         [](GfxSubAllocatorTest& t) {
             QeGfxSubAllocation* out;
             // The block starts on a multiple of 256, so a range at offset 16 cannot have
             // alignment 64.
             EXPECT_EQ(t.pair.split(t.pair.allocate(256, 256, 0), 16, 64, 64, &out), QE_EINVAL);
         },
         QE_EINVAL},
        {"a split leaving a misaligned tail",
         [](GfxSubAllocatorTest& t) {
             QeGfxSubAllocation* out;
             // The range itself would be fine, but the tail would start 64 bytes past a multiple
             // of 256, which breaks the alignment of the block it is cut from.
             EXPECT_EQ(t.pair.split(t.pair.allocate(256, 256, 0), 0, 64, 16, &out), QE_EINVAL);
         },
         QE_EINVAL},
    };
    for (const Case& c : cases) {
        init();
        EXPECT_EQ(codeOf([&] { c.op(*this); }), c.expect) << c.what;
        // A refused operation must leave the lists intact too.
        EXPECT_EQ(pair.checkIntegrity(), QE_OK) << c.what;
        pair.reset();
    }
}

TEST_F(GfxSubAllocatorTest, GapAllocationAtAnAddressNeedsTheGap)
{
    init();
    // Fill the upper half; an address further down needs everything from it to the frontier.
    QeGfxSubAllocation* upper = pair.allocate(kBlockBytes / 2, 16, 0);
    ASSERT_NE(upper, nullptr);
    // The frontier is at offset 32768. Taking 64 bytes at offset 1024 moves it down to 1024 and
    // turns offsets 1088 to 32768 into a free block, so 1024 bytes of gap remain.
    uintptr_t at = uintptr_t(memory) + 1024;
    QeGfxSubAllocation* low = pair.allocate(64, 16, at);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->start, at);
    EXPECT_EQ(pair.freeBytes(), 1024u);
    EXPECT_TRUE(low->next->isFree());
    EXPECT_EQ(low->next->end(), upper->start);
    // Offset 1152 is no longer in the gap, so this address has to be served by splitting a free
    // block inside the heap.
    QeGfxSubAllocation* inside = pair.allocate(32, 16, at + 128); // inside that free block now
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->start, at + 128);
    EXPECT_EQ(pair.checkIntegrity(), QE_OK);
}

// A plain model: allocated [start, end) ranges; checks the pair never overlaps them.
TEST_F(GfxSubAllocatorTest, RandomOperationsMatchAnIntervalModel)
{
    init(256);
    std::mt19937 rng(1234);
    // Keyed by start address; the value holds the size and the record. A fixed seed makes a
    // failing step repeatable.
    std::map<uintptr_t, std::pair<size_t, QeGfxSubAllocation*>> live;
    // Live ranges are disjoint, so two neighbours are enough: the first one starting above s must
    // not begin before s + n, and the last one starting at or below s must have ended by s.
    auto overlaps = [&](uintptr_t s, size_t n) {
        auto it = live.upper_bound(s);
        if (it != live.end() && it->first < s + n)
            return true;
        if (it != live.begin()) {
            --it;
            if (it->first + it->second.first > s)
                return true;
        }
        return false;
    };
    for (int step = 0; step < 4000; ++step) {
        // Values 0 to 3 allocate, 4 allocates at an address, 8 lowers an alignment and 9 splits a
        // block of at least 64 bytes. The rest free a block, as does 9 on a smaller one.
        uint32_t op = rng() % 10;
        if (op < 4 || live.empty()) {
            size_t size = 16 + rng() % 2048;
            size_t alignment = size_t(16) << (rng() % 5);
            QeGfxSubAllocation* b = pair.allocate(size, alignment, 0);
            // Null is a valid answer here, because the block may be too full or the 256 records
            // used up.
            if (b != nullptr) {
                ASSERT_EQ(b->start % alignment, 0u);
                ASSERT_GE(b->size, size);
                ASSERT_FALSE(overlaps(b->start, b->size)) << step;
                ASSERT_GE(b->start, uintptr_t(memory));
                ASSERT_LE(b->end(), top());
                live[b->start] = {b->size, b};
            }
        } else if (op == 4) {
            // A random 16-byte step in the block, which may well be taken; the pair then has to
            // refuse instead of overlapping.
            uintptr_t at = uintptr_t(memory) + (rng() % (kBlockBytes / 16)) * 16;
            size_t size = 16 * (1 + rng() % 16);
            QeGfxSubAllocation* b = pair.allocate(size, 16, at);
            if (b != nullptr) {
                ASSERT_EQ(b->start, at);
                ASSERT_FALSE(overlaps(b->start, b->size)) << step;
                live[b->start] = {b->size, b};
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            QeGfxSubAllocation* b = it->second.second;
            if (op == 9 && b->size >= 64) {
                // The offset stays in the lower half and the size within what follows it, so the
                // range never passes the block's end. For 64 bytes the offset is 0 or 16, and with
                // 16 the size is 16, 32 or 48.
                size_t offset = 16 * (rng() % (b->size / 32));
                size_t size = 16 * (1 + rng() % ((b->size - offset) / 16));
                QeGfxSubAllocation* out = nullptr;
                // Removed before the split, because a tail left in b changes b->start, the key it
                // is stored under.
                live.erase(it);
                if (pair.split(b, offset, size, 16, &out) == QE_OK) {
                    live[out->start] = {out->size, out};
                    if (out != b)
                        live[b->start] = {b->size, b};
                } else {
                    // A split can be refused when the tail would break b's alignment; b must then
                    // be unchanged.
                    live[b->start] = {b->size, b};
                }
            } else if (op == 8) {
                EXPECT_EQ(b->setAlignment(16), QE_OK);
            } else {
                ASSERT_EQ(pair.free(b), QE_OK);
                live.erase(it);
            }
        }
        ASSERT_EQ(pair.checkIntegrity(), QE_OK) << "step " << step;
        size_t used = 0;
        for (const auto& l : live)
            used += l.second.first;
        // An inequality, since holes between live blocks are in neither figure.
        ASSERT_LE(used + pair.freeBytes(), kBlockBytes);
    }
}

// An owner that records its block and answers as told.
struct Owner : QeGfxSubAllocationOwner {
    QeGfxSubAllocation* block = nullptr;
    // Answer given before a move begins.
    bool allow = true;
    // Answer given after the copy, when the new block is offered.
    bool accept = true;
    int moves = 0;
    bool mayMove(QeGfxSubAllocation*) override { return allow; }
    bool acceptMove(QeGfxSubAllocation*, QeGfxSubAllocation* to) override
    {
        // The pointer changes on acceptance alone, so a refusing owner still names the source
        // block.
        if (accept) {
            block = to;
            ++moves;
        }
        return accept;
    }
};

TEST_F(GfxSubAllocatorTest, CompactorShrinksTheUsedRegionToTheLiveBytes)
{
    init();
    std::vector<QeGfxSubAllocation*> blocks;
    for (int i = 0; i < 16; ++i)
        blocks.push_back(pair.allocate(1024, 16, 0));
    // Sized once and never grown, because the blocks keep pointers to its elements.
    std::vector<Owner> owners(16);
    for (int i = 0; i < 16; i += 2) {
        owners[i].block = blocks[i];
        blocks[i]->owner = &owners[i];
        // A different value for each block shows whether contents were mixed up or left behind by
        // a move.
        memset(reinterpret_cast<void*>(blocks[i]->start), i + 1, 1024);
    }
    for (int i = 1; i < 16; i += 2)
        pair.free(blocks[i]);
    QeGfxHeapCompactor compactor;
    compactor.attach(&pair);
    // 8 live blocks: every move takes two steps (copy, then accept), so 16 steps at most.
    for (int stepCount = 0; stepCount < 16; ++stepCount) {
        compactor.step();
        ASSERT_LE(compactor.bytesCopied(), QeGfxHeapCompactor::kBytesPerStep);
        ASSERT_EQ(pair.checkIntegrity(), QE_OK);
    }
    EXPECT_FALSE(compactor.moving());
    EXPECT_EQ(pair.downHeap().rangeRecord().used, 8u * 1024);
    for (int i = 0; i < 16; i += 2) {
        // Read through the owner, since the pointers in blocks may name sources that have been
        // moved away.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(owners[i].block->start);
        EXPECT_EQ(bytes[0], i + 1);
        EXPECT_EQ(bytes[1023], i + 1);
    }
    compactor.detach();
}

TEST_F(GfxSubAllocatorTest, CompactorMovesStopCleanly)
{
    struct Case {
        const char* what;
        bool allow, accept;
        int action; // 0 none, 1 free the source mid-move, 2 detach mid-move, 3 drop the owner mid-move
        bool moved;
    };
    const Case cases[] = {
        {"moved", true, true, 0, true},
        {"owner refuses to move", false, true, 0, false},
        {"owner refuses the result", true, false, 0, false},
        {"source freed mid-move", true, true, 1, false},
        {"detached mid-move", true, true, 2, false},
        {"owner gone mid-move", true, true, 3, false},
    };
    // A 2048-byte block lies under a 4096-byte hole, so the compactor has one possible move: up
    // against top.
    for (const Case& c : cases) {
        init();
        QeGfxSubAllocation* top = pair.allocate(64, 16, 0);
        QeGfxSubAllocation* hole = pair.allocate(4096, 16, 0);
        // Larger than one step's copy is not possible in this block, so the move always takes
        // its copy step and an accept step.
        QeGfxSubAllocation* low = pair.allocate(2048, 16, 0);
        ASSERT_TRUE(top && hole && low);
        pair.free(hole);
        Owner owner;
        owner.block = low;
        owner.allow = c.allow;
        owner.accept = c.accept;
        low->owner = &owner;
        size_t gapBefore = pair.freeBytes();
        QeGfxHeapCompactor compactor;
        compactor.attach(&pair);
        compactor.step();
        // After the first step the copy is made but not accepted. An owner that refuses to move
        // stops it before it starts.
        EXPECT_EQ(compactor.moving(), c.allow) << c.what;
        if (c.action == 1)
            pair.free(low);
        if (c.action == 2)
            compactor.detach();
        if (c.action == 3)
            low->owner = nullptr;
        // Also runs on the detached compactor, where it must change nothing.
        compactor.step();
        EXPECT_FALSE(compactor.moving()) << c.what;
        EXPECT_EQ(owner.moves, c.moved ? 1 : 0) << c.what;
        if (c.moved) {
            // The hole had 4096 bytes and the block fills 2048 of them. The other 2048 and the old
            // place both join the gap, which goes from 59328 to 63424.
            EXPECT_EQ(pair.freeBytes(), gapBefore + 2048 + 2048) << c.what << ": the source and the hole's rest";
            EXPECT_EQ(owner.block->end(), top->start);
        } else if (c.action != 1) {
            EXPECT_EQ(owner.block, low) << c.what;
            EXPECT_FALSE(low->isFree()) << c.what;
            EXPECT_EQ(pair.freeBytes(), gapBefore) << c.what << ": the destination was freed";
        }
        EXPECT_EQ(pair.checkIntegrity(), QE_OK) << c.what;
        compactor.detach();
        pair.reset();
    }
}

} // namespace
