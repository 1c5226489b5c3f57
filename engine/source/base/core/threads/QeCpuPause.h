// The processor's spin-wait hint, and the spin-then-block shape that the job, worker and
// storage threads share: look at a condition a bounded number of times, pausing between
// looks, before the caller falls back to a blocking wait.
#pragma once

namespace qevo {

// Tells the processor that this is a spin loop: on x86 it saves power and lets the sibling
// hardware thread run; elsewhere it keeps the compiler from folding the loop away.
inline void qeCpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

// Calls ready() up to `rounds` times with a pause after each false answer, and once more at
// the end; returns its last answer. The caller blocks when it is false.
template <class Ready>
inline bool qeSpinUntil(int rounds, Ready ready)
{
    for (int round = 0; round < rounds; ++round) {
        if (ready())
            return true;
        qeCpuPause();
    }
    return ready();
}

} // namespace qevo
