// The compiled-shader container: what qe_shaderc writes and QeGfxShaderReflection reads. All
// fields little-endian, written one by one in this order (no native struct is ever copied):
//   u32 magic, u32 version, u32 stage, string entry point, string GLSL text,
//   u32 n, n x constant buffer {string name, u32 size, u32 register, u32 m,
//                               m x variable {string name, u32 offset, size, class, rows, columns, elements}},
//   u32 n, n x bound resource {string name, u32 type, u32 register, u32 dimension},
//   u32 n, n x combined unit {u32 texture register, u32 sampler register or none, u32 unit},
//   u32 n, n x input {string semantic, u32 index, u32 location or none, u32 component type}
// and nothing after. A string is u32 length, that many bytes without a NUL, then one NUL byte.
// The codes below follow the shader reflection of the system the engine was written for, so
// engine code compares them unchanged.
#pragma once
#include <cstdint>

namespace qevo {

constexpr uint32_t QE_SHADER_MAGIC = 0x48534551u; // "QESH" in file order
constexpr uint32_t QE_SHADER_VERSION = 1;
constexpr uint32_t QE_SHADER_NONE = 0xFFFFFFFFu; // no sampler / no location (system values)
// Registers of each class stay below this, so GL binding stage x 16 + register never overlaps.
constexpr uint32_t QE_SHADER_REGISTERS_PER_STAGE = 16;
// The "$Globals" buffer: the shader's global variables outside any cbuffer.
constexpr const char* QE_SHADER_GLOBALS_NAME = "$Globals";

enum QeGfxShaderStage : uint32_t {
    QE_SHADER_STAGE_VERTEX = 0,
    QE_SHADER_STAGE_PIXEL = 1,
    QE_SHADER_STAGE_COUNT = 2,
};

enum QeGfxShaderVariableClass : uint32_t {
    QE_SHADER_CLASS_SCALAR = 0,
    QE_SHADER_CLASS_VECTOR = 1,
    QE_SHADER_CLASS_MATRIX_ROWS = 2,    // row_major matrix
    QE_SHADER_CLASS_MATRIX_COLUMNS = 3, // column_major matrix
    QE_SHADER_CLASS_OBJECT = 4,
    QE_SHADER_CLASS_STRUCT = 5,
    QE_SHADER_CLASS_COUNT = 6,
};

enum QeGfxShaderResourceType : uint32_t {
    QE_SHADER_RESOURCE_CBUFFER = 0,
    QE_SHADER_RESOURCE_TBUFFER = 1,
    QE_SHADER_RESOURCE_TEXTURE = 2,
    QE_SHADER_RESOURCE_SAMPLER = 3,
    QE_SHADER_RESOURCE_TYPE_COUNT = 4,
};

enum QeGfxShaderDimension : uint32_t {
    QE_SHADER_DIMENSION_UNKNOWN = 0,
    QE_SHADER_DIMENSION_BUFFER = 1,
    QE_SHADER_DIMENSION_TEXTURE1D = 2,
    QE_SHADER_DIMENSION_TEXTURE1DARRAY = 3,
    QE_SHADER_DIMENSION_TEXTURE2D = 4,
    QE_SHADER_DIMENSION_TEXTURE2DARRAY = 5,
    QE_SHADER_DIMENSION_TEXTURE2DMS = 6,
    QE_SHADER_DIMENSION_TEXTURE2DMSARRAY = 7,
    QE_SHADER_DIMENSION_TEXTURE3D = 8,
    QE_SHADER_DIMENSION_TEXTURECUBE = 9,
    QE_SHADER_DIMENSION_COUNT = 10,
};

enum QeGfxShaderComponentType : uint32_t {
    QE_SHADER_COMPONENT_UNKNOWN = 0,
    QE_SHADER_COMPONENT_UINT32 = 1,
    QE_SHADER_COMPONENT_SINT32 = 2,
    QE_SHADER_COMPONENT_FLOAT32 = 3,
    QE_SHADER_COMPONENT_TYPE_COUNT = 4,
};

} // namespace qevo
