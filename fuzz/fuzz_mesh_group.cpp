// Fuzz target: mesh-group assets ("MH") naming the fixture's buffers (ids 5, 6) and material
// (id 4), and model LOD assets ("ML"). Input: u8 kind (bit 0: ML), then the asset after its code.
#include "QeFuzzMaterialKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    qefuzz::runMaterialInput((input[0] & 1) != 0 ? "MLPC" : "MHPC", input + 1, size - 1, false);
    return 0;
}
