// Fuzz target: material-type assets ("TY") over the null device. Input: u8 flags (bit 0: a device
// below feature level 11_0), then the asset after its four-character code.
#include "QeFuzzMaterialKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    qefuzz::runMaterialInput("TYPC", input + 1, size - 1, (input[0] & 1) != 0);
    return 0;
}
