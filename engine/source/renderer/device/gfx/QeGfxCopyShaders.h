// The copy shaders the device draws the virtual back buffer with (shaders/QeGfxCopy.*.hlsl),
// embedded as shader containers at build time.
#pragma once
#include <cstdint>

namespace qevo {
extern const uint8_t qeGfxCopyVertexShader[];
extern const uint32_t qeGfxCopyVertexShaderSize;
extern const uint8_t qeGfxCopyPixelShader[];
extern const uint32_t qeGfxCopyPixelShaderSize;
} // namespace qevo
