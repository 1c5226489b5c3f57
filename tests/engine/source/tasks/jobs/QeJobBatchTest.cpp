// Job batches: buffers from the owner pool and the looping command list.
#include "tasks/jobs/QeJobBatch.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/QeTestPool.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"

using namespace qevo;

// Checks that a job batch takes its memory from the owner's pool and gives it back, and that
// begin() rewrites the command list and empties the batch for a new pass. Each test fills the
// batch through QeRnJobBuffers::allocate before it touches slots, jobs or scratch memory. Where
// begin() is called, the batch also has a chain, whose built-in list calls into the batch's slots.
// The chain is never kicked, so commands are only decoded and no job runs.
TEST(QeJobBatch, BuffersComeFromTheOwnerPoolAndGoBack)
{
    // The n-th allocation refused: 12, and release gives back what was obtained.
    for (int refuse = 0; refuse <= 4; ++refuse) {
        qetest::QeTestPool pool;
        QeJobBatch batch(&pool, nullptr, 8, 4, 1024);
        // Rounds 0 to 3 must each fail, so allocate needs at least four allocations; round 4 sets
        // no refusal and is the success case.
        if (refuse < 4)
            pool.failAfter(refuse);
        const QEerrno err = QeRnJobBuffers::allocate(batch);
        EXPECT_EQ(err, refuse < 4 ? QE_ENOMEM : QE_OK) << refuse;
        if (err == QE_OK) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(batch.slots) % 8, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(batch.jobs) % 8, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(batch.scratchMemory) % 16, 0u);
            void* scratch = batch.scratchPool->allocate(512, 16);
            EXPECT_NE(scratch, nullptr);
            // The batch was given 1024 scratch bytes and 512 are already taken, so a request for
            // the full size no longer fits.
            EXPECT_EQ(batch.scratchPool->allocate(1024, 16), nullptr);
        }
        pool.failAfter(-1);
        // This also runs after the refused rounds, so release() has to cope with a batch that
        // obtained only some of its buffers.
        batch.release();
        EXPECT_EQ(pool.getLiveCount(), 0) << refuse;
        EXPECT_EQ(batch.slots, nullptr);
        EXPECT_EQ(batch.scratchPool, nullptr);
    }
}

TEST(QeJobBatch, BeginWritesTheLoopingListAndResetsTheBatch)
{
    qetest::QeTestPool pool;
    QeJobChain chain(&pool, 1, "batch", 0);
    QeJobBatch batch(&pool, &chain, 4, 2, 256);
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    // Takes 200 of the 256 bytes, so the same request after begin() can succeed only if the pool
    // was reset.
    batch.scratchPool->allocate(200, 16);
    ASSERT_NE(batch.newJob(), nullptr);
    ASSERT_NE(batch.newJob(), nullptr);
    EXPECT_EQ(batch.newJob(), nullptr);
    QeJobCommandList& list = batch.begin();
    EXPECT_EQ(batch.jobsUsed, 0u);
    EXPECT_NE(batch.scratchPool->allocate(200, 16), nullptr); // emptied by begin
    // The sync stands before the done signal so that the owner is not told of completion while
    // jobs from the slots still run.
    const QeJobCommand* builtIn = chain.getCommandList();
    uintptr_t address = 0;
    EXPECT_EQ(qeJobDecodeCommand(builtIn[0].word0, builtIn[0].word1, &address), QE_JOBCMD_CALL);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(batch.slots));
    EXPECT_EQ(qeJobDecodeCommand(builtIn[1].word0, builtIn[1].word1, &address), QE_JOBCMD_SYNC);
    EXPECT_EQ(qeJobDecodeCommand(builtIn[2].word0, builtIn[2].word1, &address), QE_JOBCMD_SIGNAL_DONE);
    EXPECT_EQ(qeJobDecodeCommand(builtIn[3].word0, builtIn[3].word1, &address), QE_JOBCMD_WAIT_FOR_KICK);
    EXPECT_EQ(qeJobDecodeCommand(builtIn[4].word0, builtIn[4].word1, &address), QE_JOBCMD_RESTART);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(builtIn));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(qeJobDecodeCommand(batch.slots[i].word0, batch.slots[i].word1, &address), QE_JOBCMD_PLACEHOLDER);
    EXPECT_EQ(list.count, 0u);
    batch.release();
}

TEST(QeJobBatch, BeginLeavesEverySlotAPlaceholderWhateverThePassBeforeWrote)
{
    // Commands a pass appends before the next begin: none, some, every slot (the return last).
    const uint32_t kSlots = 6;
    const uint32_t written[] = {0, 1, 3, kSlots};
    qetest::QeTestPool pool;
    QeJobChain chain(&pool, 1, "batch", 0);
    QeJobBatch batch(&pool, &chain, kSlots, 8, 256);
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    // A fresh array holds whatever the pool left in it.
    for (uint32_t i = 0; i < kSlots; ++i)
        batch.slots[i] = QeJobCommand{QE_JOBCMD_RETURN_WORD, 0};
    uint32_t before = 0; // what the pass before wrote
    // Each begin() is checked against the pass before it, so the full pass of six is first checked
    // when the second round starts.
    for (uint32_t round = 0; round < 2; ++round) {
        for (uint32_t count : written) {
            QeJobCommandList& list = batch.begin();
            uintptr_t address = 0;
            for (uint32_t i = 0; i < kSlots; ++i)
                EXPECT_EQ(qeJobDecodeCommand(batch.slots[i].word0, batch.slots[i].word1, &address),
                          QE_JOBCMD_PLACEHOLDER)
                    << "round " << round << ", slot " << i << " after a pass of " << before;
            // Leaves one command for the return: a count of 3 gives two jobs and a return, 1 gives
            // the return alone. Adding to i rather than subtracting from count keeps an unsigned
            // count of 0 from wrapping.
            for (uint32_t i = 0; i + 1 < count; ++i)
                list.addJob(batch.newJob());
            if (count != 0)
                list.addReturn();
            before = count;
        }
    }
    batch.release();
    // A new array after release is written whole as well.
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    // Return words decode differently from placeholders, so any slot begin() skips shows up below.
    for (uint32_t i = 0; i < kSlots; ++i)
        batch.slots[i] = QeJobCommand{QE_JOBCMD_RETURN_WORD, 0};
    batch.begin();
    uintptr_t address = 0;
    for (uint32_t i = 0; i < kSlots; ++i)
        EXPECT_EQ(qeJobDecodeCommand(batch.slots[i].word0, batch.slots[i].word1, &address), QE_JOBCMD_PLACEHOLDER)
            << "new array, slot " << i;
    batch.release();
}
