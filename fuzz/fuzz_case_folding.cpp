// Fuzz target: the case-folding table parser over arbitrary bytes (not terminated).
#include "architecture/low_level/locale/QeCaseFolding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

static qevo::QEerrno check(uint32_t code, uint32_t folded, void*)
{
    if (code > 0x10FFFF || folded > 0x10FFFF)
        std::abort();
    return qevo::QE_OK;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qevo::qeCaseFoldingParse(reinterpret_cast<const char*>(data), uint32_t(size), check, nullptr);
    return 0;
}
