// The display list on its own: record sizes, half sizes, the blocking rule at the end of a
// half, the refused oversize record, and reading back in order across swaps.
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include "base/core/QeErrno.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

struct Block {
    explicit Block(uint32_t bytes) : bytes(bytes), memory(static_cast<uint8_t*>(aligned_alloc(128, (bytes + 127) & ~127u))) {}
    ~Block() { free(memory); }
    uint32_t bytes;
    uint8_t* memory;
};

// Reserves on a writer thread; true when the writer blocked, in which case the halves are
// handed over as the render thread would, so the writer finishes.
bool reserveBlocks(QeRnDisplayList& list, uint32_t payloadBytes, void** payload)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        list.reserve(2, nullptr, payloadBytes, payload);
        done.store(true);
    });
    bool blocked = false;
    while (!done.load()) {
        if (list.getBufferFull().wait(10) == QE_OK) {
            blocked = true;
            list.swap();
            list.getBufferFree().set();
            break;
        }
    }
    writer.join();
    return blocked;
}

} // namespace

TEST(QeRnDisplayList, RecordAndHalfSizes)
{
    const struct {
        uint32_t payload, record;
    } records[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {32, 48}, {40, 64}, {56, 80}};
    for (const auto& r : records)
        EXPECT_EQ(QeRnDisplayList::recordSize(r.payload), r.record) << r.payload;
    const struct {
        uint32_t block, half;
    } halves[] = {{0x100000, 0x80000}, {1000, 448}, {128, 64}, {127, 0}, {4096, 2048}};
    for (const auto& h : halves)
        EXPECT_EQ(QeRnDisplayList::halfSizeFor(h.block), h.half) << h.block;
}

TEST(QeRnDisplayList, ARecordEndingExactlyAtTheHalfsEndBlocksTheWriter)
{
    Block block(0x100000);
    const uint32_t half = 0x80000;
    for (const bool exact : {true, false}) {
        QeRnDisplayList list(block.memory, block.bytes);
        ASSERT_EQ(list.getHalfSize(), half);
        void* payload = nullptr;
        // Fill up to 0x1000 bytes short of the end, then ask for a record that ends at the end
        // (or one 16-byte step before it).
        ASSERT_EQ(list.reserve(2, nullptr, half - 0x1000 - 16, &payload), QE_OK);
        const uint32_t last = exact ? 0x1000 - 16 : 0x1000 - 32;
        EXPECT_EQ(reserveBlocks(list, last, &payload), exact);
        if (exact) // resumed at the start of the other half, which was empty
            EXPECT_EQ(static_cast<uint8_t*>(payload), block.memory + half + 16);
        else
            EXPECT_EQ(static_cast<uint8_t*>(payload), block.memory + half - 0x1000 + 16);
    }
}

TEST(QeRnDisplayList, ARecordThatNeverFitsIsRefusedAndNothingIsWritten)
{
    Block block(1000); // halves of 448 bytes; the last 104 bytes are never used
    QeRnDisplayList list(block.memory, block.bytes);
    ASSERT_EQ(list.getHalfSize(), 448u);
    memset(block.memory, 0xEE, block.bytes);
    const std::vector<uint8_t> before(block.memory, block.memory + block.bytes);
    for (const uint32_t payload : {432u, 433u, 1000u, 0xFFFFFFF0u}) {
        void* out = reinterpret_cast<void*>(1);
        QeErrnoScope scope;
        EXPECT_EQ(list.reserve(2, nullptr, payload, &out), QE_ENOMEM) << payload;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(scope.code, QE_ENOMEM);
    }
    EXPECT_EQ(std::vector<uint8_t>(block.memory, block.memory + block.bytes), before);
    EXPECT_EQ(list.getWrittenBytes(), 0u);
    // The largest record that fits: 432 bytes into an empty half of 448.
    void* out = nullptr;
    EXPECT_EQ(list.reserve(2, nullptr, 416, &out), QE_OK);
    EXPECT_EQ(list.getWrittenBytes(), 432u);
}

TEST(QeRnDisplayList, RecordsAreReadBackInOrderAfterTheSwap)
{
    Block block(4096);
    QeRnDisplayList list(block.memory, block.bytes);
    EXPECT_EQ(list.nextRecord(), nullptr) << "a pass before the first swap executes nothing";
    const uint32_t payloads[] = {0, 4, 40, 56, 16};
    for (uint32_t i = 0; i < 5; ++i) {
        void* payload = nullptr;
        ASSERT_EQ(list.reserve(10 + i, nullptr, payloads[i], &payload), QE_OK);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(payload) % 16, 0u);
        if (payloads[i] >= 4)
            memcpy(payload, &i, 4);
    }
    list.swap();
    // Written after the swap: waits for the next one.
    void* late = nullptr;
    ASSERT_EQ(list.reserve(99, nullptr, 0, &late), QE_OK);
    for (uint32_t i = 0; i < 5; ++i) {
        const QeRnCommandRecord* r = list.nextRecord();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->command, 10 + i);
        EXPECT_EQ(r->size, QeRnDisplayList::recordSize(payloads[i]));
        if (payloads[i] >= 4) {
            uint32_t tag;
            memcpy(&tag, r + 1, 4);
            EXPECT_EQ(tag, i);
        }
    }
    EXPECT_EQ(list.nextRecord(), nullptr);
    list.swap();
    const QeRnCommandRecord* r = list.nextRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->command, 99u);
    EXPECT_EQ(list.nextRecord(), nullptr);
}
