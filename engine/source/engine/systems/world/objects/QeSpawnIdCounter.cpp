// The spawned-object id counter.
#include "engine/systems/world/objects/QeSpawnIdCounter.h"

namespace qevo {

void QeSpawnIdCounter::reset()
{
    words[0] = words[1] = 0xFFFFFFFFu;
    words[2] = words[3] = 0;
}

void QeSpawnIdCounter::take(uint8_t out[16])
{
    for (uint32_t w = 0; w < 4; ++w)
        for (uint32_t b = 0; b < 4; ++b)
            out[w * 4 + b] = uint8_t(words[w] >> (8 * b));
    // Words 2 and 3 count as one 64-bit number: 0xFFFFFFFF in word 2 wraps to 0 and carries.
    if (++words[2] == 0)
        ++words[3];
    // The count never hands out all ones here: it restarts at 0 instead.
    if (words[2] == 0xFFFFFFFFu && words[3] == 0xFFFFFFFFu)
        reset();
}

QeSpawnIdCounter& qeSpawnIdCounter()
{
    static QeSpawnIdCounter counter;
    return counter;
}

} // namespace qevo
