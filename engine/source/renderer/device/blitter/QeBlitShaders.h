// The blitter's shaders (shaders/QeBlit*.hlsl) and font, embedded at build time. One vertex shader
// serves both kinds: the plain pixel shader ignores the texture coordinate.
#pragma once
#include <cstdint>

namespace qevo {
extern const uint8_t qeBlitTexturedVertexShader[];
extern const uint32_t qeBlitTexturedVertexShaderSize;
extern const uint8_t qeBlitPlainPixelShader[];
extern const uint32_t qeBlitPlainPixelShaderSize;
extern const uint8_t qeBlitTexturedPixelShader[];
extern const uint32_t qeBlitTexturedPixelShaderSize;
} // namespace qevo

namespace qevo {
// The blitter's font, built by debug_font from data/fonts/debug_font.txt: a 128 x 128 32-bit TGA
// image (top row first) and its big-endian metrics block.
extern const uint8_t qeBlitFontTga[65554];
extern const uint8_t qeBlitFontMetrics[1834];
} // namespace qevo
