// Shader containers: reading what qe_shaderc builds, the reflection queries in HLSL terms, and
// refusal of malformed containers.
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

#include "renderer/device/gfx/QeGfxCopyShaders.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Reads shader containers into reflections and compares the answers with what the HLSL sources
// declare. Containers come from arrays built into the program, from files made by qe_shaderc, or
// from the hand-written Container below, whose fields can be spoiled one at a time. The Reflection
// class runs create in its constructor and keeps the error, so tests check err before touching the
// shader. Its destructor destroys the shader and then expects an empty pool. Other tests run
// qe_shaderc and glslangValidator as commands.
std::string builtShader(const char* name)
{
    return qetest::binaryDir() + "/test_shaders/" + name;
}

// Owns a reflection read from bytes; the pool checks that destroy returns everything.
class Reflection {
public:
    // The error is kept, not asserted, because the malformed cases expect create to fail.
    explicit Reflection(const std::vector<uint8_t>& bytes)
    {
        err = QeGfxShaderReflection::create(pool, bytes.data(), uint32_t(bytes.size()), &shader);
    }
    // Takes a bare pointer and size, which lets a test pass a shortened length or null.
    Reflection(const uint8_t* data, uint32_t size) { err = QeGfxShaderReflection::create(pool, data, size, &shader); }
    ~Reflection()
    {
        // The count is taken after destroy, so a leak in create or destroy shows here. The shader
        // may be null after a refusal.
        QeGfxShaderReflection::destroy(shader);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    qetest::QeTestPool pool;
    QeGfxShaderReflection* shader = nullptr;
    QEerrno err;
};

} // namespace

TEST(QeGfxShaderReflection, CopyShadersHaveTheirBuffersAndSlots)
{
    Reflection vs(qeGfxCopyVertexShader, qeGfxCopyVertexShaderSize);
    ASSERT_EQ(vs.err, 0);
    EXPECT_EQ(vs.shader->getStage(), QE_SHADER_STAGE_VERTEX);
    EXPECT_STREQ(vs.shader->getEntryPoint(), "main");
    // rfind with position 0 tests the start of the text alone, and the version line has to be the
    // first thing in the GLSL.
    EXPECT_EQ(std::string(vs.shader->getGlslText()).rfind("#version 450\n", 0), 0u);
    const QeGfxShaderConstantBuffer* objectInfo = vs.shader->findConstantBuffer("objectInfo");
    ASSERT_NE(objectInfo, nullptr);
    EXPECT_EQ(objectInfo->bindPoint, 0u);
    EXPECT_EQ(objectInfo->size, 16u);
    ASSERT_EQ(objectInfo->variableCount, 1u);
    EXPECT_STREQ(objectInfo->variables[0].name, "scaleBias");
    EXPECT_EQ(objectInfo->variables[0].offset, 0u);
    // A register is the byte offset divided by 16, here 0 / 16.
    EXPECT_EQ(vs.shader->getConstantRegister("scaleBias"), 0);
    ASSERT_EQ(vs.shader->getInputCount(), 1u);
    EXPECT_STREQ(vs.shader->getInput(0).semantic, "SV_VertexID");
    // A system value has no vertex attribute behind it, hence no location.
    EXPECT_EQ(vs.shader->getInput(0).location, QE_SHADER_NONE);

    Reflection ps(qeGfxCopyPixelShader, qeGfxCopyPixelShaderSize);
    ASSERT_EQ(ps.err, 0);
    EXPECT_EQ(ps.shader->getStage(), QE_SHADER_STAGE_PIXEL);
    EXPECT_EQ(ps.shader->getTextureSlot("g_tex"), 0);
    EXPECT_EQ(ps.shader->getSamplerSlot("g_sampler"), 0);
    EXPECT_EQ(ps.shader->getTextureSlot("g_sampler"), -1); // a sampler is no texture
    ASSERT_EQ(ps.shader->getCombinedUnitCount(), 1u);
    EXPECT_EQ(ps.shader->getCombinedUnit(0).unit, 16u); // pixel stage x 16 + t0
    EXPECT_EQ(ps.shader->getCombinedUnit(0).samplerRegister, 0u);
}

TEST(QeGfxShaderReflection, DumpListsCopyShaderReflection)
{
    struct Case {
        const char* container;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"QeGfxCopy.vs.qsh", {"buffer \"objectInfo\" b0 size 16", "  variable \"scaleBias\" offset 0 size 16", "input SV_VertexID 0 system"}},
        {"QeGfxCopy.ps.qsh", {"resource \"g_tex\" texture t0 dimension 4", "resource \"g_sampler\" sampler s0", "unit 16 t0 s0"}},
    };
    for (const Case& c : cases) {
        std::string output;
        // The container dumped is the generated file, not the array built into the program.
        std::string command = qetest::toolPath("qe_shaderc") + " --dump " + qetest::binaryDir() + "/generated/shaders/" + c.container;
        ASSERT_EQ(qetest::runCommand(command, &output), 0) << command;
        // Looked up as substrings, so the dump may hold further lines in between.
        for (const std::string& line : c.lines)
            EXPECT_NE(output.find(line), std::string::npos) << c.container << ": " << line << "\n" << output;
    }
}

TEST(QeGfxShaderReflection, ConstantRegistersSpeakHlsl)
{
    Reflection r(qetest::readBytes(builtShader("reflection.vs.qsh")));
    ASSERT_EQ(r.err, 0);
    struct Case {
        const char* name;
        int32_t reg;
    };
    // Registers come from byte offsets: lightDir at 128 and intensity at 140 both give 8, and
    // palette at 144 gives 9. sunMatrix is at offset 32 of its own buffer, hence 2. The number
    // does not tell which buffer it belongs to, so 2 here also falls inside modelviewproj's range
    // in "$Globals". An unknown or empty name gives -1.
    const Case cases[] = {
        {"modelviewproj", 0},  // row_major: usable as registers
        {"worldMatrix", -1},   // column_major: no register
        {"lightDir", 8},       // float3 ...
        {"intensity", 8},      // ... and a float share one register
        {"palette", 9},
        {"sunMatrix", 2},      // in the "lighting" cbuffer, after two float4
        {"absent", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.shader->getConstantRegister(c.name), c.reg) << c.name;
    // Object constants go to "$Globals" alone; another buffer's variables are its block's.
    EXPECT_EQ(r.shader->getGlobalsRegister("modelviewproj"), 0);
    // Same answer as the wider lookup, because palette is in "$Globals"; sunMatrix has a register
    // too but is refused here.
    EXPECT_EQ(r.shader->getGlobalsRegister("palette"), 9);
    EXPECT_EQ(r.shader->getGlobalsRegister("sunMatrix"), -1);
    EXPECT_EQ(r.shader->getGlobalsRegister("worldMatrix"), -1);

    const QeGfxShaderConstantBuffer* globals = r.shader->findConstantBuffer("$Globals");
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->size, 224u); // 2 matrices, float3 + float, float4[5]
    ASSERT_EQ(globals->variableCount, 5u);
    const QeGfxShaderVariable& palette = globals->variables[4];
    EXPECT_EQ(palette.elements, 5u);
    // Five elements of 16 bytes each.
    EXPECT_EQ(palette.size, 80u);
    EXPECT_EQ(palette.variableClass, QE_SHADER_CLASS_VECTOR);
    // The two matrices before it take 64 bytes each.
    EXPECT_EQ(globals->variables[2].offset, 128u);
    // Directly after the 12 bytes of the float3, in the same 16-byte register.
    EXPECT_EQ(globals->variables[3].offset, 140u);
    EXPECT_EQ(globals->variables[0].variableClass, QE_SHADER_CLASS_MATRIX_ROWS);
    EXPECT_EQ(globals->variables[1].variableClass, QE_SHADER_CLASS_MATRIX_COLUMNS);
    EXPECT_EQ(globals->variables[0].rows, 4u);
}

TEST(QeGfxShaderReflection, SlotsAndInputs)
{
    Reflection r(qetest::readBytes(builtShader("reflection.vs.qsh")));
    ASSERT_EQ(r.err, 0);
    // Textures and samplers are numbered separately, so each lookup answers in its own register
    // space.
    EXPECT_EQ(r.shader->getTextureSlot("g_diffuse"), 2);
    EXPECT_EQ(r.shader->getSamplerSlot("g_linear"), 1);
    EXPECT_EQ(r.shader->getSamplerSlot("absent"), -1);
    EXPECT_EQ(r.shader->getTextureSlot("absent"), -1);
    ASSERT_EQ(r.shader->getCombinedUnitCount(), 1u);
    EXPECT_EQ(r.shader->getCombinedUnit(0).unit, 2u); // vertex stage x 16 + t2

    const QeGfxShaderInput* uv = r.shader->findInput("texcoord", 0); // semantics ignore case
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->componentType, QE_SHADER_COMPONENT_FLOAT32);
    // The semantic index is part of the match, so TEXCOORD0 does not stand in for TEXCOORD1.
    EXPECT_EQ(r.shader->findInput("TEXCOORD", 1), nullptr);
    const QeGfxShaderInput* instance = r.shader->findInput("SV_InstanceID", 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->location, QE_SHADER_NONE);
    EXPECT_EQ(instance->componentType, QE_SHADER_COMPONENT_UINT32);

    Reflection ps(qetest::readBytes(builtShader("reflection.ps.qsh")));
    ASSERT_EQ(ps.err, 0);
    ASSERT_EQ(ps.shader->getCombinedUnitCount(), 1u);
    // Pixel stage x 16 + t3.
    EXPECT_EQ(ps.shader->getCombinedUnit(0).unit, 19u);
    EXPECT_EQ(ps.shader->getCombinedUnit(0).samplerRegister, QE_SHADER_NONE); // a Load needs no sampler
}

TEST(QeGfxShaderReflection, StagesMeetBySemantic)
{
    // The vertex fixture writes COLOR0 after SV_Position, the copy vertex shader TEXCOORD0: each
    // lands on its semantic's location whatever the declaration order.
    Reflection vs(qetest::readBytes(builtShader("reflection.vs.qsh")));
    Reflection ps(qetest::readBytes(builtShader("reflection.ps.qsh")));
    Reflection copy(qeGfxCopyPixelShader, qeGfxCopyPixelShaderSize);
    ASSERT_EQ(vs.err, 0);
    ASSERT_EQ(ps.err, 0);
    ASSERT_EQ(copy.err, 0);
    // Location 16 on the vertex side must equal the one the pixel shader reads COLOR0 from below;
    // a difference would leave the two stages unconnected.
    EXPECT_NE(std::string(vs.shader->getGlslText()).find("layout(location = 16) out vec4"), std::string::npos);
    const QeGfxShaderInput* colour = ps.shader->findInput("COLOR", 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->location, 16u);
    const QeGfxShaderInput* texCoord = copy.shader->findInput("TEXCOORD", 0);
    ASSERT_NE(texCoord, nullptr);
    // TEXCOORD0 has location 0, well apart from COLOR0 at 16, so the two semantics cannot meet by
    // accident.
    EXPECT_EQ(texCoord->location, 0u);
}

TEST(QeGfxShaderReflection, GeneratedGlslCompiles)
{
    const std::string dir = qetest::scratchDir("QeGfxShaderGlsl");
    const std::string containers[] = {builtShader("reflection.vs.qsh"), builtShader("reflection.ps.qsh"),
                                      qetest::binaryDir() + "/generated/shaders/QeGfxCopy.vs.qsh",
                                      qetest::binaryDir() + "/generated/shaders/QeGfxCopy.ps.qsh"};
    for (const std::string& path : containers) {
        Reflection r(qetest::readBytes(path));
        ASSERT_EQ(r.err, 0) << path;
        // glslangValidator takes the stage from the file extension. Two containers share each
        // name, which works because every file is compiled before the next is written.
        std::string file = dir + (r.shader->getStage() == QE_SHADER_STAGE_VERTEX ? "/shader.vert" : "/shader.frag");
        qetest::writeFile(file, std::string(r.shader->getGlslText()));
        std::string output;
        // Error output is merged in so that a failure shows the compiler's messages.
        EXPECT_EQ(qetest::runCommand("glslangValidator " + file + " 2>&1", &output), 0) << path << "\n" << output;
    }
}

TEST(QeGfxShaderReflection, CompilerRefusesWhatTheDeviceCannotBind)
{
    struct Case {
        const char* source; // a pixel shader
        const char* message;
    };
    const Case cases[] = {
        {"float4 main() : SV_Target\n{\n    return missing;\n}\n", "broken.ps.hlsl:3:"},
        {"float4 other() : SV_Target { return 0; }\n", "entry point \"main\""},
        {"Texture2D t : register(t16);\nSamplerState s;\nfloat4 main() : SV_Target { return t.Sample(s, 0.5); }\n",
         "register 16"},
        {"Texture2D t;\nSamplerState a;\nSamplerState b;\n"
         "float4 main() : SV_Target { return t.Sample(a, 0.5) + t.Sample(b, 0.5); }\n",
         "two samplers"},
        {"float4 main(float4 p : WORLDPOS) : SV_Target { return p; }\n", "cannot pass between stages"},
        {"RWTexture2D<float4> u;\nfloat4 main() : SV_Target { u[uint2(0, 0)] = 1; return 0; }\n", "only cbuffers"},
    };
    const std::string dir = qetest::scratchDir("QeGfxShaderRefusals");
    // The name matters: the first case looks for it in the error message.
    const std::string source = dir + "/broken.ps.hlsl";
    for (const Case& c : cases) {
        qetest::writeFile(source, std::string(c.source));
        std::string output;
        // A failing exit code is required along with the message, since a build would otherwise go
        // on with the shader missing.
        EXPECT_NE(qetest::runCommand(qetest::toolPath("qe_shaderc") + " " + source + " " + dir + "/broken.qsh 2>&1", &output), 0) << c.source;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.source << "\n" << output;
    }
}

TEST(QeGfxShaderReflection, PoolRefusalGives12)
{
    qetest::QeTestPool pool;
    // Refuses from the very first request.
    pool.failAfter(0);
    QeGfxShaderReflection* shader = nullptr;
    EXPECT_EQ(QeGfxShaderReflection::create(pool, qeGfxCopyVertexShader, qeGfxCopyVertexShaderSize, &shader), QE_ENOMEM);
    // The out pointer must stay null, so that a caller can pass it to destroy, which accepts null.
    EXPECT_EQ(shader, nullptr);
    QeGfxShaderReflection::destroy(nullptr);
}

namespace {

// A small valid container whose fields each malformed case changes one of.
struct Container {
    // The defaults describe a pixel shader with one buffer, variable, resource, unit and input.
    uint32_t magic = QE_SHADER_MAGIC, version = QE_SHADER_VERSION, stage = QE_SHADER_STAGE_PIXEL;
    std::string entry = "main", glsl = "#version 450\n";
    uint32_t bufferCount = 1;
    std::string bufferName = "objectInfo";
    // Two registers, with the variable filling the second: offset 16 plus size 16 ends exactly at
    // 32, so one byte more is too many.
    uint32_t bufferSize = 32, bufferRegister = 0, variableCount = 1;
    std::string variableName = "scaleBias";
    uint32_t variableOffset = 16, variableSize = 16, variableClass = QE_SHADER_CLASS_VECTOR, rows = 1, columns = 4, elements = 0;
    uint32_t resourceCount = 1;
    uint32_t resourceType = QE_SHADER_RESOURCE_TEXTURE, resourceRegister = 2, dimension = QE_SHADER_DIMENSION_TEXTURE2D;
    // The unit must follow from the stage and texture register: 1 x 16 + 2 = 18.
    uint32_t unitCount = 1, unitTexture = 2, unitSampler = QE_SHADER_NONE, unit = 18;
    uint32_t inputCount = 1;
    std::string semantic = "TEXCOORD";
    uint32_t semanticIndex = 0, location = 0, componentType = QE_SHADER_COMPONENT_FLOAT32;
    // Written after the name's bytes; anything but 0 makes the string unterminated.
    char terminator = 0; // of the variable name
    // Extra bytes after the last field, empty in a valid container.
    std::string trailer;

    // Lowest byte first, so 18 is written as 12 00 00 00 in hex.
    void u32(std::vector<uint8_t>& out, uint32_t v) const
    {
        for (int s = 0; s < 32; s += 8)
            out.push_back(uint8_t(v >> s));
    }
    // The length leaves out the terminator: "main" is written as 4, four letters and a zero, 9
    // bytes in all.
    void str(std::vector<uint8_t>& out, const std::string& s, char end = 0) const
    {
        u32(out, uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(uint8_t(end));
    }
    // The order of these writes is the layout the reader expects, with variables nested inside
    // their buffer. Counts come from the fields, but one record of each kind is written whatever
    // they say, so a raised count promises data that is not there.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        for (uint32_t v : {magic, version, stage})
            u32(out, v);
        str(out, entry);
        str(out, glsl);
        u32(out, bufferCount);
        str(out, bufferName);
        for (uint32_t v : {bufferSize, bufferRegister, variableCount})
            u32(out, v);
        str(out, variableName, terminator);
        for (uint32_t v : {variableOffset, variableSize, variableClass, rows, columns, elements})
            u32(out, v);
        u32(out, resourceCount);
        str(out, "g_tex");
        // These values cross three lists: the end of the resource, the unit count with its one
        // unit, and then the input count.
        for (uint32_t v : {resourceType, resourceRegister, dimension, unitCount, unitTexture, unitSampler, unit, inputCount})
            u32(out, v);
        str(out, semantic);
        for (uint32_t v : {semanticIndex, location, componentType})
            u32(out, v);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
};

} // namespace

TEST(QeGfxShaderReflection, MalformedContainersGive22)
{
    {
        // The unchanged container has to be accepted first. Otherwise the refusals below could
        // come from the defaults and not from the changed field.
        Reflection valid(Container().bytes());
        ASSERT_EQ(valid.err, 0);
        // Offset 16 / 16.
        EXPECT_EQ(valid.shader->getConstantRegister("scaleBias"), 1);
        EXPECT_EQ(valid.shader->getTextureSlot("g_tex"), 2);
    }
    struct Case {
        const char* what;
        std::function<void(Container&)> change;
    };
    // Most cases sit just past a limit: size 17 at offset 16 ends at 33 in a 32-byte buffer, and
    // unit 17 belongs to texture 1, not 2. Offset 0xFFFFFFF0 plus size 16 wraps to 0 in 32 bits,
    // so a check on the plain sum would let it through. The huge counts have to be held against
    // the bytes left before memory is requested. The name with a NUL is built with its length, 10,
    // because a plain literal would end at the NUL.
    const Case cases[] = {
        {"bad magic", [](Container& c) { c.magic = 0x48534552; }},
        {"unknown version", [](Container& c) { c.version = 2; }},
        {"bad stage", [](Container& c) { c.stage = QE_SHADER_STAGE_COUNT; }},
        {"unterminated name", [](Container& c) { c.terminator = 'x'; }},
        {"NUL inside a name", [](Container& c) { c.variableName = std::string("scale\0Bias", 10); }},
        {"buffer count past the end", [](Container& c) { c.bufferCount = 0x10000000; }},
        {"variable count past the end", [](Container& c) { c.variableCount = 2; }},
        {"resource count past the end", [](Container& c) { c.resourceCount = 0xFFFFFFFF; }},
        {"unit count past the end", [](Container& c) { c.unitCount = 9; }},
        {"input count past the end", [](Container& c) { c.inputCount = 2; }},
        {"buffer size not whole registers", [](Container& c) { c.bufferSize = 20; }},
        {"variable offset past its buffer", [](Container& c) { c.variableOffset = 48; }},
        {"variable size past its buffer", [](Container& c) { c.variableSize = 17; }},
        {"variable offset wraps", [](Container& c) { c.variableOffset = 0xFFFFFFF0; }},
        {"buffer register 16", [](Container& c) { c.bufferRegister = 16; }},
        {"resource register 16", [](Container& c) { c.resourceRegister = 16; }},
        {"bad class", [](Container& c) { c.variableClass = QE_SHADER_CLASS_COUNT; }},
        {"bad rows", [](Container& c) { c.rows = 5; }},
        {"bad resource type", [](Container& c) { c.resourceType = QE_SHADER_RESOURCE_TYPE_COUNT; }},
        {"bad dimension", [](Container& c) { c.dimension = QE_SHADER_DIMENSION_COUNT; }},
        {"unit of another texture", [](Container& c) { c.unit = 17; }},
        {"sampler register 16", [](Container& c) { c.unitSampler = 16; }},
        {"location out of range", [](Container& c) { c.location = 32; }},
        {"empty semantic", [](Container& c) { c.semantic = ""; }},
        {"bad component type", [](Container& c) { c.componentType = QE_SHADER_COMPONENT_TYPE_COUNT; }},
        {"bytes after the end", [](Container& c) { c.trailer = "x"; }},
    };
    for (const Case& c : cases) {
        // A fresh container for each case, so changes do not add up.
        Container container;
        c.change(container);
        Reflection r(container.bytes());
        EXPECT_EQ(r.err, QE_EINVAL) << c.what;
        EXPECT_EQ(r.shader, nullptr) << c.what;
        // Checked while the Reflection still exists, before its destructor could return anything.
        EXPECT_EQ(r.pool.getLiveCount(), 0) << c.what; // nothing allocated for a refused container
    }
}

TEST(QeGfxShaderReflection, EveryTruncationGives22)
{
    // One small container and one real one, so cuts fall in every field of the first and also
    // inside a full GLSL text.
    const std::vector<std::vector<uint8_t>> containers = {
        Container().bytes(), std::vector<uint8_t>(qeGfxCopyPixelShader, qeGfxCopyPixelShader + qeGfxCopyPixelShaderSize)};
    for (const std::vector<uint8_t>& full : containers) {
        // Stops short of the full length, which is the one valid size.
        for (size_t length = 0; length < full.size(); ++length) {
            // The bytes past length are still in memory, so the reader has to stop by the size it
            // was given and not by what it finds there.
            Reflection r(full.data(), uint32_t(length));
            ASSERT_EQ(r.err, QE_EINVAL) << length;
        }
    }
    // No data at all gives the same error as a cut container.
    Reflection none(nullptr, 0);
    EXPECT_EQ(none.err, QE_EINVAL);
}
