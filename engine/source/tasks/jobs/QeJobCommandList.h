// Command lists of a job chain. A command is two address-sized words; word 0 decides the
// command by its low bits (see QeJobCommandKind). The owner writes commands while the chain's
// command thread may be reading them, so every write and read of a command word goes through
// the functions here (word 0 first, then word 1, each atomically).
#pragma once
#include <cstdint>

namespace qevo {

struct QeJob;

struct QeJobCommand {
    uintptr_t word0;
    uintptr_t word1;
};

// {count, first record}; records follow each other sizeof(QeJob) bytes apart.
struct alignas(8) QeJobArrayDesc {
    uintptr_t count;
    QeJob* jobs;
};

enum QeJobCommandKind : uint32_t {
    QE_JOBCMD_RUN_JOB,       // word 0 is the record's address
    QE_JOBCMD_SIGNAL_DONE,   // word 0 is QE_JOBCMD_SIGNAL_DONE_WORD
    QE_JOBCMD_NOP,           // word 0 is 0, or codes 5 and 23
    QE_JOBCMD_RESTART,       // code 1, address in word 0
    QE_JOBCMD_SYNC,          // code 2 (10, 18, 26 ... other than the exact (18, 8))
    QE_JOBCMD_JUMP,          // code 3, address
    QE_JOBCMD_CALL,          // code 4, address
    QE_JOBCMD_JOB_ARRAY,     // code 6, address of a QeJobArrayDesc
    QE_JOBCMD_WAIT_FOR_KICK, // code 15
    QE_JOBCMD_RETURN,        // code 0x77
    QE_JOBCMD_END,           // code 0x7F
    QE_JOBCMD_PLACEHOLDER,   // any other code of the low-7-bit form (7, 31, 39 ...)
    QE_JOBCMD_WAIT_FOR_MORE, // exactly (18, 8)
};

const uintptr_t QE_JOBCMD_SIGNAL_DONE_WORD = ~uintptr_t(15); // -16 as a signed word
const uintptr_t QE_JOBCMD_PLACEHOLDER_WORD = 7;
const uintptr_t QE_JOBCMD_WAIT_FOR_KICK_WORD = 15;
const uintptr_t QE_JOBCMD_RETURN_WORD = 0x77;
const uintptr_t QE_JOBCMD_END_WORD = 0x7F;

// Decodes a command; *address receives word 0 with the low 3 bits cleared for the kinds that
// take an address (run job, restart, jump, call, job array), 0 otherwise.
QeJobCommandKind qeJobDecodeCommand(uintptr_t word0, uintptr_t word1, uintptr_t* address);

// Writes a command as the command thread expects: word 0, then word 1. Wakes a command
// thread that sleeps on a placeholder or an end command.
void qeJobCommandStore(QeJobCommand* command, uintptr_t word0, uintptr_t word1);
// Reads a command written by qeJobCommandStore (word 0, then word 1).
void qeJobCommandLoad(const QeJobCommand* command, uintptr_t* word0, uintptr_t* word1);

class QeJobCommandList {
public:
    QeJobCommandList() : items(nullptr), capacity(0), count(0) {}
    QeJobCommandList(QeJobCommand* storage, uint32_t capacityIn, uint32_t countIn)
        : items(storage), capacity(capacityIn), count(countIn) {}

    // None of these checks the capacity: the writer keeps count within it.
    void addJob(const QeJob* job);
    void addSync();
    QeJobCommand* addLightweightSync(); // (18, 8); the writer overwrites it later
    void addReturn();
    void addNop();
    void addCommand(uintptr_t word0, uintptr_t word1);

    QeJobCommand* items;
    uint32_t capacity;
    uint32_t count;
};

} // namespace qevo
