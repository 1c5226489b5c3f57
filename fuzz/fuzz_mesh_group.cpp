// Fuzz target: mesh-group assets ("MH") naming the fixture's buffers (ids 5, 6) and material
// (id 4), model LOD assets ("ML") and models ("MD") naming its mesh group (id 7). Input: u8 kind
// (0 MH, 1 ML, 2 MD), then the asset after its code.
#include "QeFuzzMaterialKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static const char* const codes[3] = {"MHPC", "MLPC", "MDPC"};
    qefuzz::runMaterialInput(codes[input[0] % 3], input + 1, size - 1, false);
    return 0;
}
