// Debug drawing's shaders (shaders/QeDebugDraw*.hlsl) and the debug font's 256 x 256 glyph map
// (built from data/fonts/debug_font.txt), embedded at build time. One vertex shader serves both
// kinds: the plain pixel shaders ignore the texture coordinate.
#pragma once
#include <cstdint>

namespace qevo {
extern const uint8_t qeDebugDrawTexturedVertexShader[];
extern const uint32_t qeDebugDrawTexturedVertexShaderSize;
extern const uint8_t qeDebugDrawPlainDimPixelShader[];
extern const uint32_t qeDebugDrawPlainDimPixelShaderSize;
extern const uint8_t qeDebugDrawPlainPixelShader[];
extern const uint32_t qeDebugDrawPlainPixelShaderSize;
extern const uint8_t qeDebugDrawTexturedDimPixelShader[];
extern const uint32_t qeDebugDrawTexturedDimPixelShaderSize;
extern const uint8_t qeDebugDrawTexturedPixelShader[];
extern const uint32_t qeDebugDrawTexturedPixelShaderSize;
extern const uint8_t qeDebugFontGlyphMap[65536];
} // namespace qevo
