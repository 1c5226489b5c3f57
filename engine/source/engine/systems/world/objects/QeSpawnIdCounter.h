// Object ids of spawned objects: a 128-bit counter of four 32-bit words {w0, w1, w2, w3} that
// starts at {all ones, all ones, 0, 0}. Each id taken adds one to the low half {w2, w3} (w2 least
// significant); all ones wraps back to the start, so spawned ids always begin with 64 one bits and
// never meet the ids placed objects carry from their documents. Update thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeSpawnIdCounter {
public:
    QeSpawnIdCounter() { reset(); }
    void reset();
    // Writes the current value (each word little-endian, w0 first) and steps on.
    void take(uint8_t out[16]);

    uint32_t words[4];
};

// The one counter of the process.
QeSpawnIdCounter& qeSpawnIdCounter();

} // namespace qevo
