// Reads shader containers. The walk runs twice over the same code: once over the caller's bytes
// to check them and count the tables, then over the reflection's own copy to fill the tables,
// so nothing is allocated for a container that fails a check and names can point into the copy.
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// Turns a shader container into a single pool block and answers lookups by index, name or semantic
// from the tables in it. The create function parses once without a target to get the counts, lays
// out the block from them, copies the bytes in and parses the copy with the new reflection as
// target. The parser's read functions share one cursor, so they have to run in the container's
// field order. Table names are pointers into the copied bytes and stay valid until destroy hands
// the block back to its pool.
constexpr uint32_t maxConstantBufferBytes = 4096 * 16; // the register file of one buffer
// An exclusive bound, applied to input locations and to semantic indices alike.
constexpr uint32_t maxInputLocation = 32;
// Smallest encoding of each record (an empty string is 5 bytes), to bound counts before use.
constexpr uint32_t minVariableBytes = 5 + 6 * 4;
// Name, size, register and variable count: 17 bytes for a buffer without variables.
constexpr uint32_t minBufferBytes = 5 + 3 * 4;
constexpr uint32_t minResourceBytes = 5 + 3 * 4;
constexpr uint32_t minCombinedBytes = 3 * 4;
constexpr uint32_t minInputBytes = 5 + 3 * 4;

// Result of one walk. The variables member is a running sum over the buffers and has to start at
// zero; the others are read straight from the container.
struct Counts {
    uint32_t buffers = 0, variables = 0, resources = 0, combined = 0, inputs = 0;
};

// Rounds up to a multiple of 8, so 13 gives 16 and 16 stays 16. It keeps the offset of each table
// in the block aligned.
uint64_t alignUp(uint64_t value) { return (value + 7u) & ~uint64_t(7); }

} // namespace

// Walks a container; with a null target it only checks and counts, else fills the target's
// tables (sized by a counting walk over the same bytes).
class QeGfxShaderContainerParser {
public:
    // The bytes are not copied here. In a filling walk they must live as long as the target, whose
    // names will point into them.
    QeGfxShaderContainerParser(const uint8_t* bytes, uint32_t length, QeGfxShaderReflection* fill)
        : data(bytes), size(length), target(fill) {}

    QEerrno run(Counts* counts);

private:
    // After a value out of range the cursor is already past the field, so the traced byte is the
    // one behind it; after a short read it is still at the field's start.
    QEerrno fail(const char* what)
    {
        qeTrace("[QeGfxShaderReflection] malformed shader container: %s at byte %u of %u\n", what, pos, size);
        return qeSetErrno(QE_EINVAL);
    }
    bool readU32(uint32_t* out)
    {
        // The cursor never passes the size, so this difference cannot wrap, whereas adding 4 to
        // the cursor could. Assembling the value byte by byte makes it independent of host byte
        // order and of alignment.
        if (size - pos < 4)
            return false;
        *out = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 | uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    // A string must end in its NUL and hold no other.
    bool readString(const char** out)
    {
        uint32_t length = 0;
        // Refusing equality keeps room for the closing NUL: with 5 bytes left the length can be 4
        // at most.
        if (!readU32(&length) || length >= size - pos)
            return false;
        const uint8_t* text = data + pos;
        // An inner NUL would make string comparisons stop early and see a shorter name than the
        // container holds.
        if (text[length] != 0 || memchr(text, 0, length) != nullptr)
            return false;
        pos += length + 1;
        *out = reinterpret_cast<const char*>(text);
        return true;
    }
    // Bounds a count by the bytes that remain: with 100 bytes left and 17 per buffer, at most 5
    // buffers pass. Loops and table sizes therefore stay in proportion to the container.
    bool readCount(uint32_t minRecordBytes, uint32_t* out)
    {
        return readU32(out) && *out <= (size - pos) / minRecordBytes;
    }
    QEerrno readBuffers(Counts* counts);
    QEerrno readResources(Counts* counts);
    QEerrno readCombined(Counts* counts);
    QEerrno readInputs(Counts* counts);

    const uint8_t* data;
    uint32_t size;
    // Never greater than the size: each read checks the remaining bytes before it advances.
    uint32_t pos = 0;
    // Kept beyond the header because the combined units are checked against it.
    uint32_t stage = 0;
    // Null during the checking walk; otherwise its table pointers must be set before the walk
    // starts.
    QeGfxShaderReflection* target;
};

// Reads the header, then the four sections. The counts must come in fresh, and they are complete
// only when the result is 0.
QEerrno QeGfxShaderContainerParser::run(Counts* counts)
{
    uint32_t magic = 0, version = 0;
    const char* entryPoint = nullptr;
    const char* glsl = nullptr;
    if (!readU32(&magic) || magic != QE_SHADER_MAGIC)
        return fail("bad magic");
    if (!readU32(&version) || version != QE_SHADER_VERSION)
        return fail("unknown version");
    if (!readU32(&stage) || stage >= QE_SHADER_STAGE_COUNT)
        return fail("bad stage");
    if (!readString(&entryPoint))
        return fail("bad entry point");
    if (!readString(&glsl))
        return fail("bad GLSL text");
    // These pointers go into the parsed bytes, which is why the filling walk has to run over the
    // reflection's own copy.
    if (target != nullptr) {
        target->stage = stage;
        target->entryPoint = entryPoint;
        target->glslText = glsl;
    }
    QEerrno err = readBuffers(counts);
    if (err == 0)
        err = readResources(counts);
    if (err == 0)
        err = readCombined(counts);
    if (err == 0)
        err = readInputs(counts);
    // Tested only after all sections succeeded, so an earlier failure keeps its own trace line and
    // code.
    if (err == 0 && pos != size)
        return fail("bytes after the input signature");
    return err;
}

QEerrno QeGfxShaderContainerParser::readBuffers(Counts* counts)
{
    if (!readCount(minBufferBytes, &counts->buffers))
        return fail("constant buffer count out of range");
    for (uint32_t b = 0; b < counts->buffers; ++b) {
        QeGfxShaderConstantBuffer buffer = {};
        if (!readString(&buffer.name))
            return fail("bad constant buffer name");
        // Sizes are whole 16-byte registers up to 65536 bytes; zero passes.
        if (!readU32(&buffer.size) || buffer.size % 16 != 0 || buffer.size > maxConstantBufferBytes)
            return fail("constant buffer size out of range");
        if (!readU32(&buffer.bindPoint) || buffer.bindPoint >= QE_SHADER_REGISTERS_PER_STAGE)
            return fail("constant buffer register out of range");
        if (!readCount(minVariableBytes, &buffer.variableCount))
            return fail("variable count out of range");
        // Variables of all buffers share one array, in buffer order.
        QeGfxShaderVariable* variables = target != nullptr ? target->variables + counts->variables : nullptr;
        // Points at this buffer's part of the shared array before the loop below fills it, and is
        // null while checking.
        buffer.variables = variables;
        for (uint32_t v = 0; v < buffer.variableCount; ++v) {
            QeGfxShaderVariable var = {};
            if (!readString(&var.name))
                return fail("bad variable name");
            // The offset is tested first so that the subtraction cannot wrap. In a 64-byte buffer,
            // offset 48 with size 32 fails because only 16 bytes remain.
            if (!readU32(&var.offset) || !readU32(&var.size) || var.offset > buffer.size || var.size > buffer.size - var.offset)
                return fail("variable outside its buffer");
            if (!readU32(&var.variableClass) || var.variableClass >= QE_SHADER_CLASS_COUNT)
                return fail("bad variable class");
            if (!readU32(&var.rows) || !readU32(&var.columns) || var.rows > 4 || var.columns > 4)
                return fail("bad variable shape");
            // At most 4096, one element per register of the largest buffer; zero is accepted.
            if (!readU32(&var.elements) || var.elements > maxConstantBufferBytes / 16)
                return fail("bad element count");
            if (variables != nullptr)
                variables[v] = var;
        }
        // Moved on only once the buffer is done: after a first buffer with 3 variables, the second
        // one's part starts at index 3.
        counts->variables += buffer.variableCount;
        if (target != nullptr)
            target->constantBuffers[b] = buffer;
    }
    return QE_OK;
}

QEerrno QeGfxShaderContainerParser::readResources(Counts* counts)
{
    if (!readCount(minResourceBytes, &counts->resources))
        return fail("bound resource count out of range");
    for (uint32_t r = 0; r < counts->resources; ++r) {
        QeGfxShaderBoundResource resource = {};
        if (!readString(&resource.name))
            return fail("bad resource name");
        if (!readU32(&resource.type) || resource.type >= QE_SHADER_RESOURCE_TYPE_COUNT)
            return fail("bad resource type");
        // Registers are checked for all resource types alike, and two resources may carry the same
        // one without being refused here.
        if (!readU32(&resource.bindPoint) || resource.bindPoint >= QE_SHADER_REGISTERS_PER_STAGE)
            return fail("resource register out of range");
        if (!readU32(&resource.dimension) || resource.dimension >= QE_SHADER_DIMENSION_COUNT)
            return fail("bad resource dimension");
        if (target != nullptr)
            target->boundResources[r] = resource;
    }
    return QE_OK;
}

QEerrno QeGfxShaderContainerParser::readCombined(Counts* counts)
{
    if (!readCount(minCombinedBytes, &counts->combined))
        return fail("combined unit count out of range");
    // For the pixel stage, texture register 3 must come with unit 1 x 16 + 3 = 19. With two stages
    // the units stay below 32.
    for (uint32_t c = 0; c < counts->combined; ++c) {
        QeGfxShaderCombinedUnit unit = {};
        if (!readU32(&unit.textureRegister) || unit.textureRegister >= QE_SHADER_REGISTERS_PER_STAGE)
            return fail("combined texture register out of range");
        if (!readU32(&unit.samplerRegister) ||
            (unit.samplerRegister != QE_SHADER_NONE && unit.samplerRegister >= QE_SHADER_REGISTERS_PER_STAGE))
            return fail("combined sampler register out of range");
        // The unit is fixed by stage and texture register; anything else would collide in GL.
        if (!readU32(&unit.unit) || unit.unit != stage * QE_SHADER_REGISTERS_PER_STAGE + unit.textureRegister)
            return fail("combined unit does not match its texture");
        if (target != nullptr)
            target->combinedUnits[c] = unit;
    }
    return QE_OK;
}

QEerrno QeGfxShaderContainerParser::readInputs(Counts* counts)
{
    if (!readCount(minInputBytes, &counts->inputs))
        return fail("input count out of range");
    for (uint32_t i = 0; i < counts->inputs; ++i) {
        QeGfxShaderInput input = {};
        // An empty semantic is refused as well; the read comes first because it sets the pointer
        // that the second test follows.
        if (!readString(&input.semantic) || input.semantic[0] == 0)
            return fail("bad input semantic");
        if (!readU32(&input.semanticIndex) || input.semanticIndex >= maxInputLocation)
            return fail("input semantic index out of range");
        // The "none" value marks a system value and is let through, although it lies above the
        // limit.
        if (!readU32(&input.location) || (input.location != QE_SHADER_NONE && input.location >= maxInputLocation))
            return fail("input location out of range");
        if (!readU32(&input.componentType) || input.componentType >= QE_SHADER_COMPONENT_TYPE_COUNT)
            return fail("bad input component type");
        if (target != nullptr)
            target->inputs[i] = input;
    }
    return QE_OK;
}

// On success the caller owns the reflection and returns it through destroy. On failure nothing
// stays allocated and the output pointer is left untouched.
QEerrno QeGfxShaderReflection::create(QeIAllocPool& pool, const void* data, uint32_t size, QeGfxShaderReflection** out)
{
    QE_ASSERT(out != nullptr);
    // A null pointer becomes an empty container, which then fails at the magic like any other
    // short input.
    if (data == nullptr)
        size = 0;
    Counts counts;
    QeGfxShaderContainerParser check(static_cast<const uint8_t*>(data), size, nullptr);
    QEerrno err = check.run(&counts);
    if (err != 0)
        return err;

    // One block: the object, its tables, then the container copy the names point into.
    uint64_t bytes = alignUp(sizeof(QeGfxShaderReflection));
    // Each offset is taken before its table's size is added, so the tables follow one another
    // without overlap.
    const uint64_t buffersAt = bytes;
    bytes += alignUp(counts.buffers * sizeof(QeGfxShaderConstantBuffer));
    const uint64_t variablesAt = bytes;
    bytes += alignUp(counts.variables * sizeof(QeGfxShaderVariable));
    const uint64_t resourcesAt = bytes;
    bytes += alignUp(counts.resources * sizeof(QeGfxShaderBoundResource));
    const uint64_t inputsAt = bytes;
    bytes += alignUp(counts.inputs * sizeof(QeGfxShaderInput));
    const uint64_t combinedAt = bytes;
    bytes += alignUp(counts.combined * sizeof(QeGfxShaderCombinedUnit));
    // The copy comes last and needs no rounding, since it is read byte by byte.
    const uint64_t copyAt = bytes;
    bytes += size;
    // The total is summed in 64 bits so that it can be tested here before the cast to the 32-bit
    // size the pool takes.
    if (bytes > 0xFFFFFFFFu)
        return qeSetErrno(QE_ENOMEM);
    uint8_t* block = static_cast<uint8_t*>(pool.allocate(uint32_t(bytes), 8));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The object sits at the start of the block, so its address is also the one to deallocate.
    QeGfxShaderReflection* reflection = new (block) QeGfxShaderReflection();
    reflection->pool = &pool;
    reflection->constantBufferCount = counts.buffers;
    reflection->boundResourceCount = counts.resources;
    reflection->combinedUnitCount = counts.combined;
    reflection->inputCount = counts.inputs;
    // The table pointers must be in place before the second walk, which writes whole records
    // through them.
    reflection->constantBuffers = reinterpret_cast<QeGfxShaderConstantBuffer*>(block + buffersAt);
    reflection->variables = reinterpret_cast<QeGfxShaderVariable*>(block + variablesAt);
    reflection->boundResources = reinterpret_cast<QeGfxShaderBoundResource*>(block + resourcesAt);
    reflection->inputs = reinterpret_cast<QeGfxShaderInput*>(block + inputsAt);
    reflection->combinedUnits = reinterpret_cast<QeGfxShaderCombinedUnit*>(block + combinedAt);
    if (size != 0)
        memcpy(block + copyAt, data, size);
    // A fresh set of counts is needed although its totals are not used: the filling walk takes its
    // place in the variable array from it.
    Counts filled;
    // Parses the copy rather than the caller's bytes, so the caller may release its buffer once
    // create returns.
    QeGfxShaderContainerParser fill(block + copyAt, size, reflection);
    err = fill.run(&filled);
    QE_ASSERT(err == 0); // the same bytes passed the check
    *out = reflection;
    return QE_OK;
}

// Accepts null. Tables, names and references obtained from the reflection end with it, since they
// share its block.
void QeGfxShaderReflection::destroy(QeGfxShaderReflection* reflection)
{
    if (reflection == nullptr)
        return;
    // Read before the destructor runs, because the object may not be used afterwards.
    QeIAllocPool* pool = reflection->pool;
    reflection->~QeGfxShaderReflection();
    pool->deallocate(reflection);
}

// The index must be below the count; an assertion is the only check. The same holds for the other
// indexed getters.
const QeGfxShaderConstantBuffer& QeGfxShaderReflection::getConstantBuffer(uint32_t index) const
{
    QE_ASSERT(index < constantBufferCount);
    return constantBuffers[index];
}

const QeGfxShaderBoundResource& QeGfxShaderReflection::getBoundResource(uint32_t index) const
{
    QE_ASSERT(index < boundResourceCount);
    return boundResources[index];
}

const QeGfxShaderCombinedUnit& QeGfxShaderReflection::getCombinedUnit(uint32_t index) const
{
    QE_ASSERT(index < combinedUnitCount);
    return combinedUnits[index];
}

const QeGfxShaderInput& QeGfxShaderReflection::getInput(uint32_t index) const
{
    QE_ASSERT(index < inputCount);
    return inputs[index];
}

// Returns the first match in container order, or null. Parsing does not refuse duplicate names, so
// a second buffer of the same name is not reachable this way.
const QeGfxShaderConstantBuffer* QeGfxShaderReflection::findConstantBuffer(const char* name) const
{
    for (uint32_t b = 0; b < constantBufferCount; ++b) {
        if (qeStringCompare(constantBuffers[b].name, name) == 0)
            return &constantBuffers[b];
    }
    return nullptr;
}

// Semantics compare without regard to case, unlike buffer and variable names. System values are
// found too, so a caller that needs a location must check for "none".
const QeGfxShaderInput* QeGfxShaderReflection::findInput(const char* semantic, uint32_t semanticIndex) const
{
    for (uint32_t i = 0; i < inputCount; ++i) {
        if (inputs[i].semanticIndex == semanticIndex && qeStringCompareNoCase(inputs[i].semantic, semantic) == 0)
            return &inputs[i];
    }
    return nullptr;
}

// Searches all buffers; the result is relative to the variable's own buffer and does not tell
// which one that is.
int32_t QeGfxShaderReflection::getConstantRegister(const char* name) const
{
    return findRegister(name, false);
}

int32_t QeGfxShaderReflection::getGlobalsRegister(const char* name) const
{
    return findRegister(name, true);
}

// Stops at the first variable with the name, even when its class has no register to report, so a
// later buffer's variable of that name is not considered.
int32_t QeGfxShaderReflection::findRegister(const char* name, bool globalsOnly) const
{
    for (uint32_t b = 0; b < constantBufferCount; ++b) {
        const QeGfxShaderConstantBuffer& buffer = constantBuffers[b];
        if (globalsOnly && qeStringCompare(buffer.name, QE_SHADER_GLOBALS_NAME) != 0)
            continue;
        for (uint32_t v = 0; v < buffer.variableCount; ++v) {
            const QeGfxShaderVariable& var = buffer.variables[v];
            if (qeStringCompare(var.name, name) != 0)
                continue;
            // Column-major matrices, objects and structs give -1, the same answer as an unknown
            // name.
            const bool registerShaped = var.variableClass == QE_SHADER_CLASS_SCALAR || var.variableClass == QE_SHADER_CLASS_VECTOR ||
                                        var.variableClass == QE_SHADER_CLASS_MATRIX_ROWS;
            // Offsets are in bytes and registers hold 16: offset 36 gives register 2, and the
            // position inside the register is lost.
            return registerShaped ? int32_t(var.offset / 16) : -1;
        }
    }
    return -1;
}

// The type is part of the key, so a texture and a sampler sharing a name are told apart. Returns
// -1 when nothing fits.
int32_t QeGfxShaderReflection::findResourceSlot(const char* name, uint32_t type) const
{
    for (uint32_t r = 0; r < boundResourceCount; ++r) {
        if (boundResources[r].type == type && qeStringCompare(boundResources[r].name, name) == 0)
            return int32_t(boundResources[r].bindPoint);
    }
    return -1;
}

int32_t QeGfxShaderReflection::getSamplerSlot(const char* name) const
{
    return findResourceSlot(name, QE_SHADER_RESOURCE_SAMPLER);
}

// Covers plain textures only; a tbuffer has a type of its own and is not found here.
int32_t QeGfxShaderReflection::getTextureSlot(const char* name) const
{
    return findResourceSlot(name, QE_SHADER_RESOURCE_TEXTURE);
}

} // namespace qevo
