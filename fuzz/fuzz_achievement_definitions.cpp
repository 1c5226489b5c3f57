// The achievement definitions document on arbitrary bytes: no crash, no leak, never more
// entries than the table holds, and a document that does not parse keeps nothing.
#include "engine/systems/achievements/QeAchievementsSteam.h"

#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qefuzz::FuzzHeap<1u << 20> heap;
    {
        qevo::QeAchievementsSteam backend(&heap, &heap, nullptr);
        const qevo::QEerrno err = backend.loadDefinitions(data, uint32_t(size));
        const uint32_t count = backend.getAchievementCount();
        if (count > qevo::QeAchievementsSteam::MAX_ACHIEVEMENTS || (err != qevo::QE_OK && count != 0))
            __builtin_trap();
    }
    if (heap.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
