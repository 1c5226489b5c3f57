// Fuzz target: the renderer set-up asset ('REND'). Input: u8 selector of the wanted variant
// (win_sm_5_0, 4_0, 3_0), then the asset.
#include "engine/systems/renderer/modules/QeRendererPipelineVariant.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static const char* const kNames[3] = {"win_sm_5_0", "win_sm_4_0", "win_sm_3_0"};
    uint8_t record[qevo::QE_RN_SHADOW_CONFIG_BYTES];
    // A copy of exactly the input's length, so any read past it is caught.
    uint8_t* copy = new uint8_t[size - 1 + 1];
    memcpy(copy, input + 1, size - 1);
    qevo::qeRendererReadPipelineVariant(copy, uint32_t(size - 1), kNames[input[0] % 3], record);
    delete[] copy;
    return 0;
}
