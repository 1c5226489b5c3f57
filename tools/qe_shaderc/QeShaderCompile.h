// HLSL to a shader container: glslangValidator makes SPIR-V, SPIRV-Cross makes GLSL 4.50 and
// the reflection, and the container is laid out as renderer/device/shader_reflection/QeGfxShaderFormat.h says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct ShaderVariable {
    std::string name;
    uint32_t offset, size, variableClass, rows, columns, elements;
};
struct ShaderBuffer {
    std::string name;
    uint32_t size, bindPoint;
    std::vector<ShaderVariable> variables;
};
struct ShaderResource {
    std::string name;
    uint32_t type, bindPoint, dimension;
};
struct ShaderUnit {
    uint32_t textureRegister, samplerRegister, unit;
};
struct ShaderInput {
    std::string semantic;
    uint32_t semanticIndex, location, componentType;
};
struct CompiledShader {
    uint32_t stage;
    std::string entryPoint;
    std::string glsl;
    std::vector<ShaderBuffer> buffers;
    std::vector<ShaderResource> resources;
    std::vector<ShaderUnit> units;
    std::vector<ShaderInput> inputs;
};

// Compiles `path`; on failure prints what went wrong (compiler messages name file and line)
// to stderr and returns false.
bool compileShader(const char* path, uint32_t stage, const char* entryPoint, CompiledShader* out);
// The container bytes, field by field, little-endian.
std::vector<uint8_t> writeShaderContainer(const CompiledShader& shader);

} // namespace qetool
