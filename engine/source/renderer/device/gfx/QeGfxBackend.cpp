// The state checks every backend shares.
#include "renderer/device/gfx/QeGfxBackend.h"

namespace qevo {

// The comparison code must be in range even when the filter does no comparison.
bool qeGfxValidSampler(const QeGfxNativeSamplerDesc& desc)
{
    return desc.address[0] != 0 && desc.address[1] != 0 && desc.address[2] != 0 && desc.comparison >= 1 && desc.comparison <= 8;
}

bool qeGfxValidRasteriser(const QeGfxNativeRasteriserDesc& desc)
{
    return desc.fill != 0 && desc.cull != 0;
}

// enable is not consulted, so a disabled blend still needs non-zero codes.
bool qeGfxValidBlend(const QeGfxNativeBlendDesc& desc)
{
    return desc.src != 0 && desc.dst != 0 && desc.op != 0 && desc.srcAlpha != 0 && desc.dstAlpha != 0 && desc.opAlpha != 0;
}

// All nine codes are checked even with depthEnable or stencilEnable off, so unused ones must still
// hold 1 to 8.
bool qeGfxValidDepthStencil(const QeGfxNativeDepthStencilDesc& desc)
{
    const uint32_t codes[] = {desc.depthFunc, desc.frontFail, desc.frontDepthFail, desc.frontPass, desc.frontFunc,
                              desc.backFail, desc.backDepthFail, desc.backPass, desc.backFunc};
    for (uint32_t code : codes) {
        if (code < 1 || code > 8)
            return false;
    }
    return true;
}

} // namespace qevo
