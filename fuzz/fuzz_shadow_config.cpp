// Fuzz target: the shadow configuration record through reading, bias defaults, validation and
// the set-up record the scripts read. Input: u8 mask of the formats the device refuses (bit per
// candidate), then the record.
#include "renderer/scene/shadows/QeRnShadowConfig.h"

#include "renderer/scene/pipeline/QeRnShadowSetup.h"

#include <cstdint>
#include <cstring>

namespace {

bool refuseByMask(void* context, uint32_t format, bool)
{
    const uint8_t mask = *static_cast<const uint8_t*>(context);
    return ((format * 2654435761u) >> 29 & mask) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size < 1 || size > 4096)
        return 0;
    uint8_t mask = input[0];
    // A copy of exactly the input's length, so any read past it is caught.
    uint8_t* copy = new uint8_t[size];
    memcpy(copy, input + 1, size - 1);
    QeRnShadowConfig config;
    qeRnShadowConfigDefaults(&config);
    if (qeRnShadowConfigRead(copy, uint32_t(size - 1), &config) == QE_OK) {
        qeRnShadowConfigBias(config, true);
        if (qeRnShadowConfigValidate(config) == QE_OK) {
            QeRnShadowSetup* setup = new QeRnShadowSetup();
            qeRnShadowApplyConfig(config, refuseByMask, &mask, setup);
            delete setup;
        }
    }
    delete[] copy;
    return 0;
}
