// Constant-binding tables (block matching, "$Globals") and the input-signature check of vertex
// layouts, over shaders built by qe_shaderc.
#include "renderer/device/shader_reflection/QeGfxShaderBinding.h"

#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Matches shader constant buffers against named blocks and vertex layouts against a shader's
// inputs. A container is read from the test shader directory and turned into a reflection, which
// the tests pass to the matching, table-building and signature functions. The reflection is
// destroyed in the destructor body, while the pool it came from is still alive. A failed create
// leaves the shader null, so tests assert on it before use.
class BuiltShader {
public:
    explicit BuiltShader(const char* name)
    {
        std::vector<uint8_t> bytes = qetest::readBytes(qetest::binaryDir() + "/test_shaders/" + name);
        EXPECT_EQ(QeGfxShaderReflection::create(pool, bytes.data(), uint32_t(bytes.size()), &shader), 0) << name;
    }
    ~BuiltShader() { QeGfxShaderReflection::destroy(shader); }
    qetest::QeTestPool pool;
    QeGfxShaderReflection* shader = nullptr;
};

// The number is the width in 16-byte registers, so these three sit at registers 0, 1 and 2 and
// cover 6 registers in all.
const QeGfxConstantBlockEntry lightingEntries[] = {{"ambient", 1}, {"sunColour", 1}, {"sunMatrix", 4}};
const QeGfxConstantBlockEntry swappedEntries[] = {{"sunColour", 1}, {"ambient", 1}, {"sunMatrix", 4}};
// A width of 2 for ambient moves sunColour to running offset 2, while the shader has it at 1.
const QeGfxConstantBlockEntry wideEntries[] = {{"ambient", 2}, {"sunColour", 1}, {"sunMatrix", 4}};

// The table runs parallel to the bound resources, so the resource's index is the table's too. A
// missing name gives -2, which keeps it apart from the -1 of a resource bound to no block.
int32_t bindingOf(const QeGfxShaderReflection& shader, const std::vector<QeGfxConstantBinding>& table, const char* name)
{
    for (uint32_t r = 0; r < shader.getBoundResourceCount(); ++r) {
        if (std::string(shader.getBoundResource(r).name) == name)
            return table[r].block;
    }
    return -2;
}

} // namespace

TEST(QeGfxShaderBinding, BlockMatchesAtRunningOffsets)
{
    BuiltShader vs("reflection.vs.qsh");
    ASSERT_NE(vs.shader, nullptr);
    const QeGfxShaderConstantBuffer* lighting = vs.shader->findConstantBuffer("lighting");
    ASSERT_NE(lighting, nullptr);
    struct Case {
        const char* what;
        const QeGfxConstantBlockEntry* entries;
        uint32_t count;
        bool matches;
    };
    // A match needs the same names at the same offsets and the same number of entries. The swapped
    // list has the right widths and fails on names alone; the short one agrees as far as it goes
    // and still fails.
    const Case cases[] = {
        {"same entries, same order", lightingEntries, 3, true},
        {"names in another order", swappedEntries, 3, false},
        {"an entry wider than its variable", wideEntries, 3, false},
        {"one entry fewer", lightingEntries, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeGfxConstantBlockMatches(*lighting, c.entries, c.count), c.matches) << c.what;

    BuiltShader ps("reflection.ps.qsh");
    ASSERT_NE(ps.shader, nullptr);
    const QeGfxShaderConstantBuffer* plus = ps.shader->findConstantBuffer("lightingPlus");
    ASSERT_NE(plus, nullptr);
    EXPECT_FALSE(qeGfxConstantBlockMatches(*plus, lightingEntries, 3)); // one variable more
}

TEST(QeGfxShaderBinding, TableBindsFirstMatchingBlockAndSizesGlobals)
{
    BuiltShader vs("reflection.vs.qsh");
    ASSERT_NE(vs.shader, nullptr);
    // Block 0 does not match and blocks 1 and 2 both do, so a result of 1 shows that the search
    // stops at the first match.
    const QeGfxConstantBlockShape blocks[] = {{swappedEntries, 3}, {lightingEntries, 3}, {lightingEntries, 3}};
    // One entry per bound resource has to exist beforehand, as the builder gets a bare pointer
    // without a length.
    std::vector<QeGfxConstantBinding> table(vs.shader->getBoundResourceCount());
    qeGfxBuildConstantBindings(*vs.shader, blocks, 3, table.data());
    EXPECT_EQ(bindingOf(*vs.shader, table, "lighting"), 1); // the first match in registration order
    EXPECT_EQ(bindingOf(*vs.shader, table, "$Globals"), -1);
    EXPECT_EQ(bindingOf(*vs.shader, table, "g_diffuse"), -1);
    for (uint32_t r = 0; r < vs.shader->getBoundResourceCount(); ++r) {
        const QeGfxShaderBoundResource& res = vs.shader->getBoundResource(r);
        // The slot is filled in for every resource, including those left without a block.
        EXPECT_EQ(table[r].bindSlot, res.bindPoint) << res.name;
        // 224 is two 64-byte matrices, 16 bytes for a float3 and a float, and 80 for float4[5].
        // Other resources get 0.
        EXPECT_EQ(table[r].globalsSize, std::string(res.name) == QE_SHADER_GLOBALS_NAME ? 224u : 0u) << res.name;
    }

    BuiltShader ps("reflection.ps.qsh");
    ASSERT_NE(ps.shader, nullptr);
    std::vector<QeGfxConstantBinding> psTable(ps.shader->getBoundResourceCount());
    qeGfxBuildConstantBindings(*ps.shader, blocks, 3, psTable.data());
    EXPECT_EQ(bindingOf(*ps.shader, psTable, "lightingPlus"), -1); // stays unbound
}

TEST(QeGfxShaderBinding, LayoutMustCoverTheInputSignature)
{
    BuiltShader vs("reflection.vs.qsh");
    ASSERT_NE(vs.shader, nullptr);
    const QeGfxVertexElement position = {0, QE_GFX_SEMANTIC_POSITION, 0, 10, 0, 1};
    const QeGfxVertexElement normal = {0, QE_GFX_SEMANTIC_NORMAL, 0, 9, 16, 1};
    const QeGfxVertexElement uv0 = {0, QE_GFX_SEMANTIC_TEXCOORD, 0, 8, 28, 1};
    // Differs from uv0 in the semantic index alone.
    const QeGfxVertexElement uv1 = {0, QE_GFX_SEMANTIC_TEXCOORD, 1, 8, 28, 1};
    const QeGfxVertexElement unknownCode = {0, 99, 0, 10, 0, 1}; // reads as POSITION
    const QeGfxVertexElement colour = {1, QE_GFX_SEMANTIC_COLOR, 0, 2, 0, 0};
    struct Case {
        const char* what;
        std::vector<QeGfxVertexElement> layout;
        QEerrno expect;
    };
    // Order and extra elements do not matter, but each vertex input needs an element with its
    // semantic and index. The shader also reads SV_InstanceID, a system value that no layout here
    // supplies, and the check still passes.
    const Case cases[] = {
        {"every input", {position, normal, uv0}, QE_OK},
        {"every input and more", {colour, uv0, normal, position}, QE_OK},
        {"an unknown code stands for POSITION", {unknownCode, normal, uv0}, QE_OK},
        {"no NORMAL", {position, uv0}, QE_EFAULT},
        {"TEXCOORD1 for TEXCOORD0", {position, normal, uv1}, QE_EFAULT},
        {"empty", {}, QE_EFAULT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeGfxCheckInputSignature(*vs.shader, c.layout.data(), uint32_t(c.layout.size())), c.expect) << c.what;
}
