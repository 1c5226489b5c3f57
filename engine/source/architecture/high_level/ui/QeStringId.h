// A name and its djb2 hash (5381, then hash * 33 + byte, bytes as signed characters). Signals,
// pins and UI keys are compared by the hash alone; the text is kept for traces. Computed at
// compile time where the text is a literal.
#pragma once
#include <cstdint>

namespace qevo {

constexpr uint32_t qeUIHashName(const char* text)
{
    uint32_t hash = 5381;
    for (; text != nullptr && *text != '\0'; ++text)
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
    return hash;
}

struct QeStringId {
    constexpr explicit QeStringId(const char* name) : text(name), hash(qeUIHashName(name)) {}
    const char* text; // not owned
    uint32_t hash;
};

} // namespace qevo
