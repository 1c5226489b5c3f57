// Job command lists: every command form decoded and written.
#include "tasks/jobs/QeJobCommandList.h"

#include <gtest/gtest.h>

#include "tasks/jobs/QeJob.h"

using namespace qevo;

namespace {

// Ties two raw command words to the kind and address the decoder must give for them. The address
// is 0 for a kind that carries none.
struct DecodeCase {
    uintptr_t word0;
    uintptr_t word1;
    QeJobCommandKind kind;
    uintptr_t address;
};

} // namespace

TEST(QeJobCommandList, DecodesEveryCommandForm)
{
    // The low three bits are clear, so a command tag fits there: a | 6 is 0x12345676 and must
    // decode as a job array at 0x12345670. The second word can matter too: 18 with 8 waits for
    // more, while 18 with 0 is a plain sync.
    const uintptr_t a = 0x12345670; // an 8-byte aligned address
    const DecodeCase cases[] = {
        {18, 8, QE_JOBCMD_WAIT_FOR_MORE, 0},
        {18, 0, QE_JOBCMD_SYNC, 0},
        {0, 5, QE_JOBCMD_NOP, 0},
        {0, 8, QE_JOBCMD_NOP, 0},
        {0, 0, QE_JOBCMD_NOP, 0},
        {QE_JOBCMD_SIGNAL_DONE_WORD, 0, QE_JOBCMD_SIGNAL_DONE, 0},
        {a, 0, QE_JOBCMD_RUN_JOB, a},
        {a | 1, 0, QE_JOBCMD_RESTART, a},
        {2, 0, QE_JOBCMD_SYNC, 0},
        {10, 0, QE_JOBCMD_SYNC, 0},
        {26, 0, QE_JOBCMD_SYNC, 0},
        {a | 3, 0, QE_JOBCMD_JUMP, a},
        {a | 4, 0, QE_JOBCMD_CALL, a},
        {5, 0, QE_JOBCMD_NOP, 0},
        {a | 6, 0, QE_JOBCMD_JOB_ARRAY, a},
        {15, 0, QE_JOBCMD_WAIT_FOR_KICK, 0},
        {23, 0, QE_JOBCMD_NOP, 0},
        {0x77, 0, QE_JOBCMD_RETURN, 0},
        {0x7F, 0, QE_JOBCMD_END, 0},
        {7, 0, QE_JOBCMD_PLACEHOLDER, 0},
        {31, 0, QE_JOBCMD_PLACEHOLDER, 0},
        {39, 0, QE_JOBCMD_PLACEHOLDER, 0},
        {0x107, 0, QE_JOBCMD_PLACEHOLDER, 0},
    };
    for (const DecodeCase& c : cases) {
        // Starts at a value no row expects, so a decoder that leaves the output unwritten for a
        // command without an address fails below.
        uintptr_t address = 99;
        EXPECT_EQ(qeJobDecodeCommand(c.word0, c.word1, &address), c.kind) << std::hex << c.word0 << "," << c.word1;
        EXPECT_EQ(address, c.address) << std::hex << c.word0;
    }
}

TEST(QeJobCommandList, WritersAppendTheDocumentedPairs)
{
    QeJobCommand storage[8] = {};
    QeJobCommandList list(storage, 8, 0);
    static QeJob job;
    list.addJob(&job);
    list.addSync();
    // The call returns the slot it filled, here the third pair, so a caller can reach that command
    // again.
    QeJobCommand* light = list.addLightweightSync();
    list.addReturn();
    list.addNop();
    // A raw pair goes in unchanged: 0x1000 | 6 is stored as 0x1006.
    list.addCommand(0x1000 | 6, 0);
    ASSERT_EQ(list.count, 6u);
    EXPECT_EQ(light, &storage[2]);
    const QeJobCommand expect[] = {
        {reinterpret_cast<uintptr_t>(&job), 0}, {2, 0}, {18, 8}, {0x77, 0}, {0, 0}, {0x1006, 0}};
    for (uint32_t i = 0; i < 6; ++i) {
        uintptr_t w0, w1;
        qeJobCommandLoad(&storage[i], &w0, &w1);
        EXPECT_EQ(w0, expect[i].word0) << i;
        EXPECT_EQ(w1, expect[i].word1) << i;
    }
}
