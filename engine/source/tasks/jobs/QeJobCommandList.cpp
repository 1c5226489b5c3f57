// Command encoding and the atomic command-word access shared by writers and command threads.
#include "tasks/jobs/QeJobCommandList.h"

#include "tasks/jobs/QeJobCommandWait.h"

namespace qevo {

// Turns two-word commands into kinds and back. The low three bits of word0 act as a tag and the
// remaining bits can carry an 8-byte aligned address, so 0x1003 decodes as a jump to 0x1000. The
// list's add methods build such words and store them through qeJobCommandStore, whose release
// stores pair with the acquire loads in qeJobCommandLoad.
QeJobCommandKind qeJobDecodeCommand(uintptr_t word0, uintptr_t word1, uintptr_t* address)
{
    *address = 0;
    // Must come before the tag switch: 18 also has tag 2 and would otherwise decode as a plain
    // sync.
    if (word0 == 18 && word1 == 8)
        return QE_JOBCMD_WAIT_FOR_MORE;
    const uintptr_t low3 = word0 & 7u;
    if (low3 == 0) {
        // This word also has tag 0, so it is ruled out before the rest are taken as job pointers.
        if (word0 == QE_JOBCMD_SIGNAL_DONE_WORD)
            return QE_JOBCMD_SIGNAL_DONE;
        if (word0 == 0)
            return QE_JOBCMD_NOP;
        *address = word0;
        return QE_JOBCMD_RUN_JOB;
    }
    if (low3 == 7) {
        // Only the low seven bits count here: 0x8F decodes like 15.
        switch (word0 & 0x7Fu) {
        case 15: return QE_JOBCMD_WAIT_FOR_KICK;
        case 23: return QE_JOBCMD_NOP;
        case 0x77: return QE_JOBCMD_RETURN;
        case 0x7F: return QE_JOBCMD_END;
        default: return QE_JOBCMD_PLACEHOLDER;
        }
    }
    const uintptr_t target = word0 & ~uintptr_t(7);
    switch (low3) {
    case 1: *address = target; return QE_JOBCMD_RESTART;
    case 2: return QE_JOBCMD_SYNC;
    case 3: *address = target; return QE_JOBCMD_JUMP;
    case 4: *address = target; return QE_JOBCMD_CALL;
    case 5: return QE_JOBCMD_NOP;
    default: *address = target; return QE_JOBCMD_JOB_ARRAY; // 6
    }
}

void qeJobCommandStore(QeJobCommand* command, uintptr_t word0, uintptr_t word1)
{
    // Release stores keep the order; the wake-up check orders them before its look.
    __atomic_store_n(&command->word0, word0, __ATOMIC_RELEASE);
    __atomic_store_n(&command->word1, word1, __ATOMIC_RELEASE);
    qeJobCommandNotifyWritten();
}

void qeJobCommandLoad(const QeJobCommand* command, uintptr_t* word0, uintptr_t* word1)
{
    *word0 = __atomic_load_n(&command->word0, __ATOMIC_ACQUIRE);
    *word1 = __atomic_load_n(&command->word1, __ATOMIC_ACQUIRE);
}

void QeJobCommandList::addJob(const QeJob* job)
{
    // Clearing the tag bits keeps the word a job; a null job becomes a nop.
    addCommand(reinterpret_cast<uintptr_t>(job) & ~uintptr_t(7), 0);
}

void QeJobCommandList::addSync()
{
    addCommand(2, 0);
}

QeJobCommand* QeJobCommandList::addLightweightSync()
{
    // Taken before addCommand advances count, so it points at the command just added.
    QeJobCommand* at = items + count;
    addCommand(18, 8);
    return at;
}

void QeJobCommandList::addReturn()
{
    addCommand(QE_JOBCMD_RETURN_WORD, 0);
}

void QeJobCommandList::addNop()
{
    addCommand(0, 0);
}

void QeJobCommandList::addCommand(uintptr_t word0, uintptr_t word1)
{
    qeJobCommandStore(items + count, word0, word1);
    ++count;
}

} // namespace qevo
