// Fuzz target: material assets ("MT") naming the fixture's type (id 1) and texture (id 2).
// Input: the asset after its four-character code.
#include "QeFuzzMaterialKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > (1u << 16))
        return 0;
    qefuzz::runMaterialInput("MTPC", input, size, false);
    return 0;
}
