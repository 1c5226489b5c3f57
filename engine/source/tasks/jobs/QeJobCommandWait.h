// Sleeping on a command that the owner has yet to overwrite (placeholders, the end command),
// so an idle command thread costs no processor time. Internal to the job system.
#pragma once
#include <atomic>
#include <cstdint>

namespace qevo {

struct QeJobCommand;

// Called after every command write; wakes sleeping command threads (cheap when none sleeps).
void qeJobCommandNotifyWritten();
// Wakes every sleeping command thread at once (a chain is being stopped).
void qeJobCommandWakeAll();
// Returns once the command no longer reads (word0, word1) or *stopping is set; may return
// early. `stopping` is read atomically. `sleeping` counts the thread in while it sleeps, from
// just before its last look at the command (a debug query for tests).
void qeJobCommandWaitForChange(const QeJobCommand* command, uintptr_t word0, uintptr_t word1,
                               const bool* stopping, std::atomic<uint32_t>* sleeping);

} // namespace qevo
