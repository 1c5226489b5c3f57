// Material types and materials: sections, pass blocks, slot tables, samplers, programs and their
// command blocks, binding emission, skinning-style detection and malformed assets.
#include "base/core/memory/QeAllocPool.h"
#include "engine/source/renderer/scene/materials/QeRnMaterialTestSupport.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialBinding.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "support/QeTestPool.h"

#include <new>

using namespace qevo;

namespace qetest {

// Builds material-type and material images in memory, loads them through the resource manager,
// then checks the loaded resources field by field and their command blocks as decoded text. A
// material refers to its type and textures by id, so those are loaded or registered first, and
// load ids must differ within a test. Tests of whole materials share a fixture that already holds
// one type and one texture. Malformed images go through the same load path: a refused one must
// return its error, register nothing and keep no reference.
TEST_F(RnMaterialTest, FeatureLevelChoosesTheSection)
{
    // The two sections differ only in their pass name, so the name that turns up tells which one
    // was read.
    TyPass zero = pass("zero"), one = pass("one");
    const AssetBytes asset = tyAsset(tySectionBody({zero}, {}), tySectionBody({one}, {}));
    struct Case {
        uint32_t level;
        const char* pass;
    };
    // The first section serves both 0xa000 and 0xa100, and 0xb000 takes the second. The ids count
    // up from 100 so that each load is a new resource.
    const Case cases[] = {{0xa100, "zero"}, {0xa000, "zero"}, {0xb000, "one"}};
    uint64_t id = 100;
    for (const Case& c : cases) {
        device->setFeatureLevel(c.level);
        ASSERT_EQ(load(asset, {}, ++id), QE_OK) << c.level;
        // findPass numbers passes from one, so pass n owns bit n - 1 of a mask.
        EXPECT_EQ(type(id)->passes[0].passBit, 1u << (passes.findPass(c.pass) - 1)) << c.level;
    }
}

TEST_F(RnMaterialTest, PassBlocksHoldShadersStatesAndGlobalTextures)
{
    // Registered first only to push s_detail off index 0; an index of 0 in the block could not be
    // told from a field left unset.
    ASSERT_EQ(parameters.registerShaderSymbol("s_other"), QE_OK);
    ASSERT_EQ(parameters.registerShaderSymbol("s_detail"), QE_OK); // index 1: the pixel shader binds it
    TyPass full = pass();
    // The optional state blocks are all present in this pass and all absent in the next, so every
    // state record below must come from these three flags.
    full.rasteriser = full.depthStencil = full.blend = true;
    TyPass bare = pass("depth");
    bare.ps.clear();
    ASSERT_EQ(loadType({full, bare}, {}, 1), QE_OK);
    const QeRnMaterialTypeResource* t = type(1);
    ASSERT_EQ(t->passCount, 2u);
    // The records follow the asset: 15 carries the blend block's last word, 0xFFFFFFFF, and 16 the
    // depth-stencil block's last word, 7. In "52 2 2 1" the texture and sampler registers are both
    // 2 and the symbol index is 1.
    EXPECT_EQ(decodeBlock(t->passBlocks[0].data(), t->passBlocks[0].length()),
              (std::vector<std::string>{"17 obj", "25 obj", "15 4294967295", "16 7", "12 obj", "52 2 2 1", "39"}));
    // Without a pixel shader the 25 record is still written, with a null object, and the global
    // texture goes because only the pixel shader binds it.
    EXPECT_EQ(decodeBlock(t->passBlocks[1].data(), t->passBlocks[1].length()),
              (std::vector<std::string>{"17 obj", "25 none", "39"}));
    EXPECT_EQ(t->passBlocks[1].capacity(), t->passBlocks[1].length()) << "blocks are exactly their length";
    EXPECT_EQ(t->passMask, t->passes[0].passBit | t->passes[1].passBit);
}

TEST(QeRnBlockRecorder, GrowsPastAnyFixedBufferAndKeepsItsRecords)
{
    // Two hundred global-texture records take 3200 bytes: more than a 1 KiB recording buffer.
    QeTestPool scratch;
    {
        // The recorder sits in an inner scope so that its memory is back in the pool before the
        // live count is read at the end.
        QeRnBlockRecorder rec(scratch, 64);
        for (uint32_t i = 0; i < 200; ++i) {
            const uint32_t words[3] = {i % 16, i % 16, i};
            ASSERT_TRUE(rec.write(QE_RN_CMD_PS_RESOURCE, words, sizeof(words)));
        }
        ASSERT_TRUE(rec.write(QE_RN_CMD_END, nullptr, 0));
        // Each record is a 4-byte header and three 4-byte words, 16 bytes in all, and the end
        // record is a header alone: 200 x 16 + 4 = 3204.
        EXPECT_EQ(rec.length(), 200u * 16 + 4);
        QeRnCommandBlock block;
        ASSERT_EQ(block.build(scratch, rec.bytes(), rec.length()), QE_OK);
        const std::vector<std::string> lines = decodeBlock(block.data(), block.length());
        ASSERT_EQ(lines.size(), 201u);
        // Record 199 holds 199 % 16 = 7 twice and then its own index, which proves that the early
        // and late records survived the growth in order.
        EXPECT_EQ(lines[199], "52 7 7 199");
        EXPECT_EQ(lines[200], "39");
        // A rewrite longer than the block leaves it empty rather than cut.
        std::vector<uint8_t> longer(block.length() + 16, 0);
        block.rewrite(longer.data(), uint32_t(longer.size()));
        EXPECT_EQ(block.length(), 0u);
        // The block takes its pool as an argument to free, so it is handed back here explicitly;
        // otherwise the live count below would not be zero.
        block.free(scratch);
    }
    EXPECT_EQ(scratch.getLiveCount(), 0);
}

TEST_F(RnMaterialTest, SlotTableFromReflection)
{
    // Five names survive: g_shared, g_world, g_a, s_height and s_diffuse. g_shared is listed for
    // both stages but shares one slot, g_nowhere and s_missing are bound by neither shader, and
    // the group kind other_c adds nothing.
    const std::vector<TyGroup> groups = {
        {"vertex_c", {{"g_shared"}, {"g_world", "float4x4", 1}, {"g_nowhere"}}},
        {"pixel_c", {{"g_shared"}, {"g_a"}}},
        {"vertex_s", {{"s_height"}}},
        {"pixel_s", {{"s_diffuse"}, {"s_missing"}}},
        {"other_c", {{"g_a"}}},
    };
    // The first pass has no pixel shader, so pixel bindings can only come from the second; a
    // search that stopped at the first pass would lose g_a and s_diffuse.
    TyPass noPixel = pass();
    noPixel.ps.clear();
    ASSERT_EQ(loadType({noPixel, pass("second")}, groups, 1), QE_OK);
    const QeRnMaterialTypeResource* t = type(1);
    ASSERT_EQ(t->slotCount, 5u);
    EXPECT_STREQ(t->slots[0].name, "g_shared");
    EXPECT_EQ(t->slots[0].vertex.kind, 1u);
    EXPECT_EQ(t->slots[0].pixel.kind, 1u) << "one slot with both bindings";
    // findSlot returns a register for a stage, 0 for vertex and 1 for pixel, while findSlotIndex
    // returns a place in the slot table. Both give -1 when there is nothing to find, so a result
    // of 0 is a real hit.
    EXPECT_EQ(t->findSlot("g_shared", 1), 0);
    EXPECT_EQ(t->slots[1].vertex.second, 4) << "a float4x4 takes four registers";
    EXPECT_EQ(t->findSlot("g_a", 1), 5) << "found in the second pass, which has a pixel shader";
    EXPECT_EQ(t->findSlot("g_a", 0), -1);
    const int32_t height = t->findSlotIndex("s_height");
    ASSERT_GE(height, 0);
    // Kind 2 marks a texture slot, where first and second are registers; for a constant slot (kind
    // 1) second is a register count, as with the 4 above.
    EXPECT_EQ(t->slots[height].vertex.kind, 2u);
    EXPECT_EQ(t->slots[height].vertex.first, 1);
    EXPECT_EQ(t->slots[height].vertex.second, 1);
    EXPECT_EQ(t->findSlot("s_diffuse", 1), 0);
    EXPECT_EQ(t->findSlotIndex("s_missing"), -1);
    EXPECT_EQ(t->findSlotIndex("g_nowhere"), -1);
}

TEST_F(RnMaterialTest, SamplersNeitherShaderKnowsAreDropped)
{
    TyPass p = pass();
    // Default samplers are stored by register, not by list position: s_detail lands at 2 and
    // s_height at 1. Register 0 stays null because s_diffuse is not listed, although the pixel
    // shader has it.
    p.samplers = {"s_unknown", "s_detail", "s_height"};
    ASSERT_EQ(loadType({p}, {}, 1), QE_OK);
    const QeRnMaterialTypeResource* t = type(1);
    EXPECT_EQ(t->passes[0].samplerCount, 2u);
    EXPECT_NE(t->defaultSamplers[2], nullptr);
    EXPECT_NE(t->defaultSamplers[1], nullptr);
    EXPECT_EQ(t->defaultSamplers[0], nullptr);
}

TEST_F(RnMaterialTest, BlendedPassesAndBlendLOD)
{
    struct Case {
        uint32_t overridesBlend, recordBlended;
        bool blend, enable;
        const char* stage;
        bool blended;
    };
    // With overridesBlend set, the record's own flag decides, even without a blend block (first
    // row) or against an enabled one (second row). With it clear, the blend block's enable decides
    // and the record's flag is ignored (fourth row). A pass in the blendLOD stage stays out of the
    // blended mask even with blending enabled.
    const Case cases[] = {
        {1, 1, false, false, "default", true}, {1, 0, true, true, "default", false},
        {0, 0, true, true, "default", true},   {0, 1, true, false, "default", false},
        {0, 0, true, true, "blendLOD", false},
    };
    uint64_t id = 0;
    for (const Case& c : cases) {
        TyPass p = pass();
        p.overridesBlend = c.overridesBlend;
        p.blended = c.recordBlended;
        p.blend = c.blend;
        p.blendEnable = c.enable;
        p.stage = c.stage;
        ASSERT_EQ(loadType({p}, {}, ++id), QE_OK);
        EXPECT_EQ(type(id)->blendedPassMask != 0, c.blended) << id;
        EXPECT_EQ(type(id)->usesBlendLOD(), strcmp(c.stage, "blendLOD") == 0) << id;
    }
}

TEST_F(RnMaterialTest, MalformedMaterialTypes)
{
    const std::vector<uint8_t> good = tySectionBody({pass()}, {{"pixel_c", {{"g_a"}}}});
    // Both sections get the same body, so a damaged one is met whichever section the feature level
    // picks.
    auto asset = [](std::vector<uint8_t> body) { return tyAsset(body, body); };
    auto withWord = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> body = good;
        memcpy(body.data() + offset, &value, 4);
        return asset(body);
    };
    // The element count takes 4 bytes and two elements take 24 each, so the pass count is at byte
    // 52 and the first record's size word at 56. Changing the elements in tySectionBody moves
    // these offsets.
    const size_t passAt = 4 + 2 * 24; // after E and the elements (the body starts at word 2)
    const size_t record = passAt + 4;
    std::vector<TyPass> thirteen(13, pass());
    TyPass noVertex = pass();
    noVertex.vs.clear();
    TyPass badCode = pass();
    badCode.ps[0] ^= 0xFF;
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 10);
    struct Case {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    };
    // Inside a record, the size word (4), name (32), stage (32) and two flag words (8) put the
    // vertex size at 76 and its area at 80. Damage to the layout gives QE_EFTYPE, while a
    // well-formed record with an empty vertex shader gives QE_EDOOFUS. The good body comes last,
    // to show that the refusals come from the damage and not from the base image.
    const Case cases[] = {
        {"empty", AssetBytes(), QE_EFTYPE},
        {"section size past the asset", [&] { AssetBytes a = asset(good); a.bytes[4] = 0xFF; a.bytes[5] = 0xFF; return a; }(), QE_EFTYPE},
        {"element count past the section", withWord(0, 1000), QE_EFTYPE},
        {"pass count past the section", withWord(passAt, 5), QE_EFTYPE},
        {"more than twelve passes", asset(tySectionBody(thirteen, {})), QE_EFTYPE},
        {"record size below its fixed fields", withWord(record, 20), QE_EFTYPE},
        {"record size past the section", withWord(record, 0x7FFFFFF0), QE_EFTYPE},
        {"vertex area past the record", withWord(record + 80, 0x10000000), QE_EFTYPE},
        {"vertex size above its area", withWord(record + 76, uint32_t(vs.size()) + 1), QE_EFTYPE},
        {"reflection cut", asset(cut), QE_EFTYPE},
        {"pixel code not a container", asset(tySectionBody({badCode}, {})), QE_EFTYPE},
        {"vertex shader of size 0", asset(tySectionBody({noVertex}, {})), QE_EDOOFUS},
        {"good", asset(good), QE_OK},
    };
    uint64_t id = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        // The return code alone is not enough: a refused asset must not stay registered under its
        // id.
        EXPECT_EQ(manager.findResource(id) != nullptr, c.expected == QE_OK) << c.what;
    }
}

// Fixture with material type 1 and texture 50 already in place, so its tests can load materials at
// once. Both start without references, which lets the tests count exactly what their materials
// add.
class RnMaterialBlocks : public RnMaterialTest {
protected:
    void SetUp() override
    {
        TyPass p = pass();
        p.samplers = {"s_diffuse"}; // a default sampler for register 0 only
        ASSERT_EQ(loadType({p}, {}, 1), QE_OK);
        addTexture(50);
    }
    // Decodes the block the material built for pass t of its type.
    std::vector<std::string> technique(uint64_t id, uint32_t t = 0)
    {
        const QeRnMaterialResource* m = material(id);
        return decodeBlock(m->blocks[t].data(), m->blocks[t].length());
    }
};

TEST_F(RnMaterialBlocks, ConsecutiveRegistersFormRuns)
{
    // The entries are out of register order on purpose, with a gap at register 8, to show that
    // runs are formed after sorting. g_unknown has no slot in the type.
    const std::vector<MtEntry> entries = {
        {1, "g_e", {9, 0, 0, 0}}, {1, "g_a", {5, 0, 0, 0}}, {1, "g_c", {7, 0, 0, 0}},
        {1, "g_b", {6, 0, 0, 0}}, {1, "g_unknown", {1, 0, 0, 0}},
    };
    ASSERT_EQ(load(mtAsset(1, entries), {}, 2), QE_OK);
    const QeRnMaterialResource* m = material(2);
    // The unknown entry still occupies a vector, so vector indices match entry positions, but it
    // gets no program word.
    ASSERT_EQ(m->vectorCount, 5u);
    // The first word holds the stage and the count of constants. Each following word packs the
    // register from bit 16, the vector index from bit 2 and the run flags below that: g_a is
    // register 5, vector 1, first of its run. Registers 5 to 7 form one run and 9 stands alone as
    // both first and last; a zero word ends the program.
    const uint32_t* w = m->programs[0];
    EXPECT_EQ(w[0], QE_RN_PROGRAM_PS_CONSTANTS | 4u << 16);
    EXPECT_EQ(w[1], 5u << 16 | 1u << 2 | QE_RN_RUN_FIRST);
    EXPECT_EQ(w[2], 6u << 16 | 3u << 2);
    EXPECT_EQ(w[3], 7u << 16 | 2u << 2 | QE_RN_RUN_LAST);
    EXPECT_EQ(w[4], 9u << 16 | 0u << 2 | QE_RN_RUN_FIRST | QE_RN_RUN_LAST);
    EXPECT_EQ(w[5], 0u);
    // Each run becomes one 44 record with its start register, count and first value. The 42 record
    // then refers to the type's pass block by its length, so the shared state is not copied into
    // the material.
    EXPECT_EQ(technique(2), (std::vector<std::string>{"44 5 3 5", "44 9 1 9", "42 " + std::to_string(type(1)->passBlocks[0].length()), "39"}));
}

TEST_F(RnMaterialBlocks, TexturesTakeTheirOwnOrTheDefaultSampler)
{
    const std::vector<MtEntry> entries = {
        {2, "s_diffuse", {}, 50, 0}, // the pass's default sampler for register 0
        {2, "s_detail", {}, 50, 0},  // no default for register 2: no sampler command
        {2, "s_height", {}, 50, 1}, // the material's own sampler, vertex stage
    };
    ASSERT_EQ(load(mtAsset(1, entries), {}, 2), QE_OK);
    // Vertex-stage records come first although s_height is the last entry. Register 2 has a
    // texture record (30) but no sampler record (28), since neither the entry nor the pass
    // supplies one.
    EXPECT_EQ(technique(2), (std::vector<std::string>{"22 1 obj", "20 1 obj", "30 0 obj", "28 0 obj", "30 2 obj",
                                                      "42 " + std::to_string(type(1)->passBlocks[0].length()), "39"}));
    // One reference is taken per entry, not per distinct texture, so release must give back three
    // as well.
    EXPECT_EQ(manager.findResource(50)->refCount, 3u);
    EXPECT_EQ(type(1)->refCount, 1u);
}

TEST_F(RnMaterialBlocks, APassWithoutPixelShaderGetsNoPixelWords)
{
    TyPass bare = pass();
    bare.ps.clear();
    ASSERT_EQ(loadType({bare}, {}, 3), QE_OK);
    // g_a and s_diffuse are bound only by the pixel shader, so they leave no words; g_shared is
    // also in the vertex shader and keeps its vertex half.
    ASSERT_EQ(load(mtAsset(3, {{1, "g_a", {1, 0, 0, 0}}, {1, "g_shared", {2, 0, 0, 0}}, {2, "s_diffuse", {}, 50}}), {}, 4),
              QE_OK);
    const uint32_t* w = material(4)->programs[0];
    EXPECT_EQ(w[0], QE_RN_PROGRAM_VS_CONSTANTS | 1u << 16) << "g_shared only, in the vertex stage";
    EXPECT_EQ(w[2], 0u);
}

TEST_F(RnMaterialBlocks, EditedVectorsRewriteTheBlockInPlace)
{
    ASSERT_EQ(load(mtAsset(1, {{1, "g_a", {5, 0, 0, 0}}}), {}, 2), QE_OK);
    QeRnMaterialResource* m = material(2);
    // Keeping the same address matters to whoever took a pointer to the block before the edit: it
    // must see the new value without fetching the pointer again.
    const uint8_t* before = m->blocks[0].data();
    m->vectors[0] = 42.0f;
    // Writing to vectors alone does not touch the block; this call carries the new values over.
    m->onPropertiesChanged();
    EXPECT_EQ(m->blocks[0].data(), before);
    EXPECT_EQ(technique(2)[0], "44 5 1 42");
}

TEST_F(RnMaterialBlocks, MalformedMaterials)
{
    // The header is 16 bytes and an entry 48, so two entries need 112 bytes and this image has
    // 111.
    AssetBytes shortAsset = mtAsset(1, {{1, "g_a"}, {1, "g_b"}});
    shortAsset.bytes.resize(16 + 48 + 47);
    AssetBytes huge = mtAsset(1, {});
    huge.bytes[4] = huge.bytes[5] = huge.bytes[6] = huge.bytes[7] = 0xFF;
    struct Case {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    };
    // Broken layout gives QE_EFTYPE; an id that is absent or names a resource of another type
    // gives QE_EDOOFUS. The bad-texture rows fail after the type was found, so they also test that
    // its reference is given back.
    const Case cases[] = {
        {"header cut", [] { AssetBytes a; a.code("MTPC").u32(0); return a; }(), QE_EFTYPE},
        {"shorter than 16 + 48 x W", shortAsset, QE_EFTYPE},
        {"entry count past the asset", huge, QE_EFTYPE},
        {"missing material type", mtAsset(77, {}), QE_EDOOFUS},
        {"type id names a texture", mtAsset(50, {}), QE_EDOOFUS},
        {"missing texture", mtAsset(1, {{2, "s_diffuse", {}, 99}}), QE_EDOOFUS},
        {"texture id names a material type", mtAsset(1, {{2, "s_diffuse", {}, 1}}), QE_EDOOFUS},
        {"no entries", mtAsset(1, {}), QE_OK},
    };
    uint64_t id = 1000;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id) != nullptr, c.expected == QE_OK) << c.what;
    }
    // The single reference belongs to the "no entries" material, the only one of the table that
    // loads.
    EXPECT_EQ(type(1)->refCount, 1u) << "refused materials keep no reference";
    EXPECT_EQ(manager.findResource(50)->refCount, 0u);
}

TEST_F(RnMaterialBlocks, BindingsEmitOnePairPerMatchingPass)
{
    // Two passes match by name and stage, the third differs in name and the fourth only in stage,
    // so both filters are needed to end with two pairs.
    TyPass a = pass("main"), b = pass("main"), c = pass("depth"), d = pass("main");
    d.stage = "defaultLOD1";
    ASSERT_EQ(loadType({a, b, c, d}, {}, 3), QE_OK);
    ASSERT_EQ(load(mtAsset(3, {}), {}, 4), QE_OK);
    QeRnBindingTable table;
    qeRnFillBindingTable(&table, *material(4));
    ASSERT_EQ(table.passCount, 4u);
    const uint32_t mainBit = type(3)->passes[0].passBit;
    // The first two bytes read as code 39, the end record, so this is a valid block of its own;
    // its 16 bytes show up in the "37 16" lines.
    alignas(16) static const uint8_t own[16] = {39};
    QeRnCommandBuilder builder;
    ASSERT_TRUE(qeRnEmitBindings(builder, table, own, 16, mainBit, passes.findStage("default")));
    QeFrameBuffer drawCalls;
    alignas(16) uint8_t memory[512];
    drawCalls.setRange(memory, sizeof(memory));
    uint32_t offset = 0, bytes = 0;
    builder.commit(drawCalls, &offset, &bytes);
    const std::string first = "41 " + std::to_string(table.lengths[0]);
    // Each pair calls the material's block and then the caller's own. Passes a and b have the same
    // contents, so lengths[0] serves for both.
    EXPECT_EQ(decodeBlock(memory + offset, bytes), (std::vector<std::string>{first, "37 16", first, "37 16"}));
}

TEST_F(RnMaterialTest, SkinningStyleIsDecidedOnce)
{
    TyPass skin = pass(), texture = pass();
    skin.vs = shaderBytes("material_skin.vs.qsh");
    texture.vs = shaderBytes("material_texskin.vs.qsh");
    skin.ps.clear();
    texture.ps.clear();
    // A type whose vertex shader does no skinning leaves the question open, so a later type can
    // still decide it.
    ASSERT_EQ(loadType({pass()}, {}, 1), QE_OK);
    EXPECT_EQ(skeletons.getSkinningStyle(), QE_RN_SKINNING_UNKNOWN);
    ASSERT_EQ(loadType({skin}, {}, 2), QE_OK);
    EXPECT_EQ(skeletons.getSkinningStyle(), QE_RN_SKINNING_CONSTANTS) << "both palette names: constants decide";
    ASSERT_EQ(loadType({texture}, {}, 3), QE_OK);
    EXPECT_EQ(skeletons.getSkinningStyle(), QE_RN_SKINNING_CONSTANTS) << "decided once";
    // Without the reset the texture type could not change the style, as the step before shows.
    skeletons.reset();
    ASSERT_EQ(loadType({texture}, {}, 4), QE_OK);
    EXPECT_EQ(skeletons.getSkinningStyle(), QE_RN_SKINNING_TEXTURE);
}

} // namespace qetest
