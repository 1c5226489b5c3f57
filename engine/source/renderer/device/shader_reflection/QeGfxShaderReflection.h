// The reflection of one compiled shader, read from its container (QeGfxShaderFormat.h): the
// GLSL text, constant buffers with their variables, bound resources, combined texture units and
// the input signature. Containers come from files and renderer assets, so create checks every
// count, offset and string against the size before anything is used. The reflection owns one
// pool block holding its tables and a copy of the container (names point into that copy); it is
// read-only after create, so any thread may query it.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

struct QeGfxShaderVariable {
    const char* name;
    uint32_t offset;        // bytes from the start of its buffer
    uint32_t size;          // bytes, packed as the HLSL compiler packs them
    uint32_t variableClass; // QeGfxShaderVariableClass
    uint32_t rows, columns; // HLSL sense: a float4x3 has 4 rows
    uint32_t elements;      // array length, 0 when not an array
};

struct QeGfxShaderConstantBuffer {
    const char* name;       // "$Globals" for the global variables
    uint32_t size;          // bytes, a multiple of 16
    uint32_t bindPoint;     // register bN
    uint32_t variableCount;
    const QeGfxShaderVariable* variables;
};

struct QeGfxShaderBoundResource {
    const char* name;
    uint32_t type;      // QeGfxShaderResourceType
    uint32_t bindPoint; // register bN, tN or sN by type
    uint32_t dimension; // QeGfxShaderDimension
};

// A texture and the sampler it is read with share one GL texture unit.
struct QeGfxShaderCombinedUnit {
    uint32_t textureRegister;
    uint32_t samplerRegister; // QE_SHADER_NONE for loads without a sampler
    uint32_t unit;            // stage x 16 + texture register
};

struct QeGfxShaderInput {
    const char* semantic;   // "POSITION", "TEXCOORD", "SV_VertexID" ...
    uint32_t semanticIndex;
    uint32_t location;      // GL attribute location; QE_SHADER_NONE for system values
    uint32_t componentType; // QeGfxShaderComponentType
};

class QeGfxShaderReflection {
public:
    // Reads a container of `size` bytes. 22 (and a trace line) for a malformed container,
    // 12 when the pool refuses; *out is set only on success and goes back through destroy.
    static QEerrno create(QeIAllocPool& pool, const void* data, uint32_t size, QeGfxShaderReflection** out);
    static void destroy(QeGfxShaderReflection* reflection); // null is ignored

    uint32_t getStage() const { return stage; } // QeGfxShaderStage
    const char* getEntryPoint() const { return entryPoint; }
    const char* getGlslText() const { return glslText; }

    uint32_t getConstantBufferCount() const { return constantBufferCount; }
    const QeGfxShaderConstantBuffer& getConstantBuffer(uint32_t index) const;
    const QeGfxShaderConstantBuffer* findConstantBuffer(const char* name) const; // null when absent
    uint32_t getBoundResourceCount() const { return boundResourceCount; }
    const QeGfxShaderBoundResource& getBoundResource(uint32_t index) const;
    uint32_t getCombinedUnitCount() const { return combinedUnitCount; }
    const QeGfxShaderCombinedUnit& getCombinedUnit(uint32_t index) const;
    uint32_t getInputCount() const { return inputCount; }
    const QeGfxShaderInput& getInput(uint32_t index) const;
    // Semantic compared without case, as HLSL does; null when the shader has no such input.
    const QeGfxShaderInput* findInput(const char* semantic, uint32_t semanticIndex) const;

    // The float4 register of a global variable (any buffer) of scalar, vector or row-major
    // matrix class; -1 for other classes and absent names.
    int32_t getConstantRegister(const char* name) const;
    // As getConstantRegister, for a variable of "$Globals" only (where object constants go); a
    // variable of another buffer, which a constant block feeds, gives -1.
    int32_t getGlobalsRegister(const char* name) const;
    // Bind point of the sampler, respectively texture, of that name; -1 when absent.
    int32_t getSamplerSlot(const char* name) const;
    int32_t getTextureSlot(const char* name) const;

private:
    int32_t findRegister(const char* name, bool globalsOnly) const;
    friend class QeGfxShaderContainerParser;
    QeGfxShaderReflection() = default;
    int32_t findResourceSlot(const char* name, uint32_t type) const;

    QeIAllocPool* pool = nullptr;
    uint32_t stage = 0;
    const char* entryPoint = nullptr;
    const char* glslText = nullptr;
    uint32_t constantBufferCount = 0;
    uint32_t boundResourceCount = 0;
    uint32_t combinedUnitCount = 0;
    uint32_t inputCount = 0;
    QeGfxShaderConstantBuffer* constantBuffers = nullptr;
    QeGfxShaderVariable* variables = nullptr; // of all buffers, in buffer order
    QeGfxShaderBoundResource* boundResources = nullptr;
    QeGfxShaderCombinedUnit* combinedUnits = nullptr;
    QeGfxShaderInput* inputs = nullptr;
};

} // namespace qevo
