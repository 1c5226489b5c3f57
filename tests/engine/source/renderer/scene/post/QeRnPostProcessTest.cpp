// The post-process system over the null device: descriptions loaded from their asset bytes (and
// the malformed ones refused), programs built from post-processes with their region instances
// sized, pooled and shared, released in either order, and run: what a pass binds and draws.
#include "renderer/scene/post/QeRnPostProcessSystem.h"

#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/post/QeRnPostProcessDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Writes shader-pass and post-process description assets byte by byte, loads them and checks what
// the post-process system makes of them. The spec structs go through description() into an asset;
// declare() ties a post-process to it by name, build() turns that into a program, and runProgram()
// draws, with the device calls read back as text lines through take(). The shader pass must be
// loaded before a description that names it, which the fixture's constructor does. A test that
// releases a program itself clears mainProgram, because the fixture releases whatever is still
// set.
constexpr uint32_t kExternal = 0xFFFFFFFFu;

// A shader pass asset of the post-process test shaders: both variants alike, one sampler.
AssetBytes postShaderPass(const std::string& name, const std::vector<uint8_t>& vs, const std::vector<uint8_t>& ps)
{
    AssetBytes variant;
    AssetBytes rest;
    // Each shader's length is written twice ahead of its bytes.
    rest.text(name, 32).u32(uint32_t(vs.size())).u32(uint32_t(vs.size())).raw(vs);
    rest.u32(uint32_t(ps.size())).u32(uint32_t(ps.size())).raw(ps);
    rest.u32(1).u32(3).u32(1).u32(0).u32(0).f32(0.0f).f32(0.0f); // rasteriser: solid, no culling
    rest.u32(0).u32(0);                                            // no depth-stencil, no blend
    rest.u32(1).text("s_input", 32).u32(1).u32(3).u32(3).u32(3).f32(0.0f).u32(1).f32(0.0f).u32(1);
    // The size word counts what follows it, so the body is collected in rest first and measured
    // here.
    variant.code("SHPC").u32(uint32_t(rest.bytes.size())).raw(rest.bytes);
    AssetBytes both = variant;
    return both.raw(variant.bytes);
}

// The size is in pixels when flags is 0, as in {64, 64, 1}. With flags 3 the width and height are
// fractions of a source's size, so 0.5 of 1280 gives 640. An empty format takes the source's.
struct RegionSpec {
    std::string name, format;
    float size[3];
    uint32_t flags;
};

// For a texture the names are the binding, the sampler in the shader and the sampler state. For an
// input the first is the external target's name, used when region is kExternal; the region is
// written for inputs alone.
struct EntrySpec {
    std::string names[3];
    uint32_t region = kExternal;
};

// The defaults describe a pass that draws to the back buffer and reads nothing, so PassSpec() is
// already a loadable pass.
struct PassSpec {
    std::string name = "blur", shader = "pp_test";
    uint32_t flags = 0x1E;
    std::string output = "backbuffer";
    uint32_t outputRegion = kExternal;
    std::vector<std::string> constants;
    std::vector<EntrySpec> textures, inputs;
};

// The description asset as qe_assetc writes it.
AssetBytes description(const std::string& name, const std::vector<RegionSpec>& regions, const std::vector<PassSpec>& passes)
{
    AssetBytes a;
    // The head is 48 bytes: code, a zero word and a 32-byte name, then the region count at offset
    // 40 and the pass count at 44. The malformed cases patch these offsets.
    a.code("PPPC").u32(0).text(name, 32).u32(uint32_t(regions.size())).u32(uint32_t(passes.size()));
    for (const RegionSpec& r : regions)
        a.pad(32).text(r.name, 32).f32(r.size[0]).f32(r.size[1]).f32(r.size[2]).text(r.format, 32).u32(r.flags);
    for (const PassSpec& p : passes) {
        // A pass record is 100 bytes before its lists, with the constant, texture and input counts
        // at offsets 52, 56 and 60. Its entries follow directly: 48 bytes a constant, 96 a texture
        // and 100 an input.
        a.text(p.name, 16).text(p.shader, 32).u32(p.flags).u32(uint32_t(p.constants.size()));
        a.u32(uint32_t(p.textures.size())).u32(uint32_t(p.inputs.size())).text(p.output, 32).u32(p.outputRegion);
        // Every constant gets the same default value, which the constant test later expects in the
        // register.
        for (const std::string& c : p.constants)
            a.text(c, 32).f32(1.0f).f32(0.5f).f32(0.25f).f32(1.0f);
        for (const EntrySpec& t : p.textures)
            a.text(t.names[0], 32).text(t.names[1], 32).text(t.names[2], 32);
        for (const EntrySpec& i : p.inputs)
            a.text(i.names[0], 32).text(i.names[1], 32).text(i.names[2], 32).u32(i.region);
    }
    return a;
}

// One pass drawing into the region "in"'s instance... or reading it: the usual test chain.
PassSpec readsRegion(uint32_t region, const std::string& output = "backbuffer")
{
    PassSpec p;
    p.output = output;
    // The external name stays empty because the region index says what is read; s_input has to
    // match the sampler name in the shader pass.
    p.inputs.push_back(EntrySpec{{"", "s_input", "filter_point"}, region});
    return p;
}

class PostProcessTest : public RnResourceTest {
protected:
    PostProcessTest()
    {
        system = std::make_unique<QeRnPostProcessSystem>(pool, *device, manager);
        EXPECT_EQ(system->getCreateError(), QE_OK);
        // Loaded under id 1, apart from the descriptions, whose ids start at 101.
        EXPECT_EQ(load(postShaderPass("pp_test", shaderBytes("pp_test.vs.qsh"), shaderBytes("pp_test.ps.qsh")), {}, 1),
                  QE_OK);
    }
    ~PostProcessTest() override
    {
        // Programs go first, then the resources and the system last, since descriptions hold
        // sampler pointers that were looked up in the system.
        for (QeRnPostProcess* p : declared) {
            // Either program may be null: a bypass exists just when its description was loaded,
            // and a test may have released the main one.
            for (void* program : {p->bypassProgram, p->mainProgram})
                if (program != nullptr)
                    system->releaseProgram(static_cast<QeRnPostProcessProgram*>(program));
            delete p;
        }
        manager.releaseAll();
        system.reset();
    }

    // Each load gets a fresh id, so a test can load the same description name repeatedly.
    QEerrno loadDescription(const AssetBytes& asset) { return load(asset, {}, ++nextId); }

    // A post-process of that name over a description, with renames key=value.
    QeRnPostProcess& declare(const char* name, const char* descriptionName,
                             const std::vector<std::pair<std::string, std::string>>& renames = {})
    {
        QeRnPostProcess* p = new QeRnPostProcess();
        p->name.init(name);
        p->allocator = &pool;
        std::vector<QeRnPostProcessMapping> records(renames.size());
        for (size_t i = 0; i < renames.size(); ++i) {
            // Clearing the record first gives the 31-character copies below their terminator, as
            // strncpy adds none when it fills its limit.
            memset(&records[i], 0, sizeof(records[i]));
            strncpy(records[i].key, renames[i].first.c_str(), 31);
            strncpy(records[i].value, renames[i].second.c_str(), 31);
        }
        EXPECT_EQ(p->setup(descriptionName, records.data(), uint32_t(records.size())), QE_OK);
        // The fixture owns the post-process from here and deletes it in its destructor, so the
        // returned reference is good for the whole test.
        declared.push_back(p);
        return *p;
    }

    // Returns null when no program could be made, for instance when a region has no source;
    // buildPrograms reports success even then.
    QeRnPostProcessProgram* build(QeRnPostProcess& p)
    {
        EXPECT_EQ(system->buildPrograms(p), QE_OK);
        return static_cast<QeRnPostProcessProgram*>(p.mainProgram);
    }

    // Forgets a program built through declare(), so the fixture does not release it again.
    void release(QeRnPostProcess& p)
    {
        system->releaseProgram(static_cast<QeRnPostProcessProgram*>(p.mainProgram));
        p.mainProgram = nullptr;
    }

    uint32_t countLines(const std::vector<std::string>& lines, const std::string& prefix) const
    {
        uint32_t n = 0;
        for (const std::string& line : lines)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    std::unique_ptr<QeRnPostProcessSystem> system;
    std::vector<QeRnPostProcess*> declared;
    uint64_t nextId = 100;
};

} // namespace

TEST_F(PostProcessTest, LoadsRegionsPassesAndTheShadersRegisters)
{
    PassSpec pass = readsRegion(0);
    pass.constants = {"g_tint"};
    pass.textures.push_back(EntrySpec{{"lut", "s_lut", "filter_linear"}});
    ASSERT_EQ(loadDescription(description("chain", {{"in", "r16g16b16a16_float", {0.5f, 0.5f, 1.0f}, 3}}, {pass})), QE_OK);
    auto* d = static_cast<QeRnPostProcessDescriptionResource*>(manager.findSharedResource("chain"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->regionCount, 1u);
    EXPECT_STREQ(d->regions[0].name, "in");
    EXPECT_EQ(d->regions[0].format, 0x2001u) << "format names compare without case";
    EXPECT_EQ(d->regions[0].flags, 3u);
    ASSERT_EQ(d->passCount, 1u);
    const QeRnPostProcessPass& p = d->passes[0];
    EXPECT_STREQ(p.name, "blur");
    // The pass holds one reference to its shader, and nothing else does.
    EXPECT_EQ(p.shader->refCount, 1u);
    EXPECT_NE(p.boundVertexShader, nullptr);
    EXPECT_NE(p.backBufferRasteriser, nullptr) << "an external output gets the scissored state";
    EXPECT_TRUE(p.externalOutput);
    EXPECT_STREQ(p.outputName, "backbuffer");
    // A register is 0 or more when that shader half reads the constant and -1 when it does not, so
    // each half is checked by itself.
    EXPECT_GE(p.sliceDimVertexRegister, 0);
    EXPECT_GE(p.sliceDimPixelRegister, 0);
    EXPECT_GE(p.outputRectPixelRegister, 0);
    EXPECT_EQ(p.outputRectVertexRegister, -1) << "the vertex half does not read it";
    ASSERT_EQ(p.constantCount, 1u);
    EXPECT_GE(p.constants[0].pixelRegister, 0);
    EXPECT_EQ(p.constants[0].vertexRegister, -1);
    ASSERT_EQ(p.textureCount, 1u);
    // The shader's samplers are numbered s_input 0 and s_lut 1, so the texture takes slot 1 and
    // the region input below takes 0.
    EXPECT_EQ(p.textures[0].pixelSamplerSlot, 1);
    EXPECT_EQ(p.textures[0].pixelTextureSlot, 1);
    EXPECT_EQ(p.textures[0].vertexSamplerSlot, -1);
    EXPECT_EQ(p.textures[0].sampler, system->findSampler("filter_linear"));
    ASSERT_EQ(p.inputCount, 1u);
    const QeRnPostProcessInput& in = p.inputs[0];
    EXPECT_FALSE(in.external);
    EXPECT_EQ(in.region, &d->regions[0]);
    EXPECT_EQ(in.pixelSamplerSlot, 0);
    EXPECT_EQ(in.sampler, system->findSampler("filter_point"));
    for (int32_t reg : {in.dimPixelRegister, in.outputDimPixelRegister, in.stepsHPixelRegister, in.stepsVPixelRegister})
        EXPECT_GE(reg, 0);
    EXPECT_EQ(in.dimVertexRegister, -1);
}

TEST_F(PostProcessTest, FormatNamesGiveTheirCodes)
{
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {{"R8G8B8A8", 0x2000},           {"r16g16b16a16_float", 0x2001}, {"R32G32B32A32_FLOAT", 0x2002},
                 {"R10G10B10A2", 0x2004},        {"", 0},                        {"R8G8B8A8_SRGB", 0}};
    // An unknown name and an empty one both give 0, the value that makes a region take its
    // source's format.
    for (const auto& c : cases)
        EXPECT_EQ(qeRnPostProcessFormatCode(c.name), c.code) << c.name;
}

TEST_F(PostProcessTest, MalformedDescriptionsAreRefusedWithNothingLeft)
{
    const AssetBytes good = description("chain", {{"in", "", {1, 1, 1}, 7}}, {readsRegion(0)});
    // Copies the good asset and cuts it short, so each case breaks one thing in bytes that
    // otherwise load.
    auto truncated = [&](size_t bytes) {
        AssetBytes a = good;
        a.bytes.resize(bytes);
        return a;
    };
    // Overwrites one 32-bit word at a byte offset, which reaches counts that description() would
    // always write correctly.
    auto withWord = [&](size_t at, uint32_t value) {
        AssetBytes a = good;
        memcpy(&a.bytes[at], &value, 4);
        return a;
    };
    // Skips the 48-byte head and the single region record of 112: names and format of 32 bytes
    // each, three floats and the flags.
    const size_t passAt = 48 + 112;
    PassSpec unknownShader = readsRegion(0);
    unknownShader.shader = "no_such_pass";
    PassSpec badOutput = readsRegion(0);
    // The description has one region, so index 1 is the first that does not exist.
    badOutput.outputRegion = 1;
    // The huge counts are chosen to wrap: 0x40000000 region records of 112 bytes, or 0x10000000
    // textures of 96, come to 0 in 32 bits, so a size check done in 32 bits would let them
    // through.
    const struct {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    } cases[] = {
        {"shorter than the head", truncated(40), QE_EFTYPE},
        {"region records past the end", withWord(40, 2), QE_EFTYPE},
        {"a region count that overflows", withWord(40, 0x40000000), QE_EFTYPE},
        {"a pass count past the end", withWord(44, 2), QE_EFTYPE},
        {"a huge pass count", withWord(44, 0xFFFFFFFF), QE_EFTYPE},
        {"a pass record cut short", truncated(passAt + 60), QE_EFTYPE},
        {"a constant count past the end", withWord(passAt + 52, 1), QE_EFTYPE},
        {"a texture count past the end", withWord(passAt + 56, 0x10000000), QE_EFTYPE},
        {"an input count past the end", withWord(passAt + 60, 2), QE_EFTYPE},
        {"an output naming no region", description("chain", {{"in", "", {1, 1, 1}, 7}}, {badOutput}), QE_EFTYPE},
        {"an input naming no region", withWord(passAt + 100 + 96, 5), QE_EFTYPE},
        {"an unknown shader resource", description("chain", {{"in", "", {1, 1, 1}, 7}}, {unknownShader}), QE_EDOOFUS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadDescription(c.asset), c.expected) << c.what;
        EXPECT_EQ(manager.findSharedResource("chain"), nullptr) << c.what;
    }
    // Some cases fail after the shader was already looked up, so a reference taken on the way has
    // to be given back.
    EXPECT_EQ(manager.findSharedResource("pp_test")->refCount, 0u) << "no reference stays with a refused description";
    ASSERT_EQ(loadDescription(good), QE_OK) << "the unbroken asset loads";
}

TEST_F(PostProcessTest, RelativeRegionsTakeTheMappedSourcesSize)
{
    ASSERT_NE(system->addSource("sceneColour", 1280, 720, 1, 0x2000), nullptr);
    ASSERT_EQ(loadDescription(description("half", {{"in", "", {0.5f, 0.5f, 1.0f}, 3}}, {readsRegion(0)})), QE_OK);
    // The rename maps the region's name to the source, so 0.5 of 1280 by 720 gives the 640 by 360
    // expected below.
    QeRnPostProcessProgram* program = build(declare("half", "half", {{"in", "sceneColour"}}));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->regionCount, 1u);
    const QeRnPostProcessRegionInstance& instance = *program->regions[0];
    EXPECT_EQ(instance.width, 640u);
    EXPECT_EQ(instance.height, 360u);
    EXPECT_EQ(instance.depth, 1u);
    EXPECT_EQ(instance.binding.kind, 5u);
    ASSERT_NE(instance.binding.object, nullptr);
    EXPECT_EQ(static_cast<const QeGfxRenderTarget2D*>(instance.binding.object)->getDesc().width, 640u);
}

TEST_F(PostProcessTest, AnUnmappedRegionWithoutSourceGivesNoProgram)
{
    // Fractions need a source to multiply, and neither a rename nor a source called "in" exists
    // here.
    ASSERT_EQ(loadDescription(description("half", {{"in", "", {0.5f, 0.5f, 1.0f}, 3}}, {readsRegion(0)})), QE_OK);
    QeRnPostProcess& p = declare("half", "half");
    EXPECT_EQ(system->buildPrograms(p), QE_OK);
    EXPECT_EQ(p.mainProgram, nullptr);
    // The build must also leave no half-made region instance behind.
    EXPECT_EQ(system->getRegionInstanceCount(), 0u);
}

TEST_F(PostProcessTest, RegionInstancesAreSharedBetweenProgramsButNotWithinOne)
{
    ASSERT_NE(system->addSource("src", 256, 256, 1, 0x2000), nullptr);
    ASSERT_EQ(loadDescription(description("one", {{"src", "", {64, 64, 1}, 0}}, {readsRegion(0)})), QE_OK);
    // Two regions alike in every field, so nothing but the rule against sharing within one program
    // can keep them apart.
    ASSERT_EQ(loadDescription(description("two", {{"src", "", {64, 64, 1}, 0}, {"src", "", {64, 64, 1}, 0}},
                                          {readsRegion(0), readsRegion(1)})),
              QE_OK);
    QeRnPostProcess& first = declare("first", "one");
    QeRnPostProcess& second = declare("second", "one");
    QeRnPostProcessProgram* a = build(first);
    QeRnPostProcessProgram* b = build(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->regions[0], b->regions[0]);
    EXPECT_EQ(system->getRegionInstanceCount(), 1u);
    // One use for each program holding the instance.
    EXPECT_EQ(a->regions[0]->useCount, 2u);

    QeRnPostProcessProgram* both = build(declare("both", "two"));
    ASSERT_NE(both, nullptr);
    EXPECT_NE(both->regions[0], both->regions[1]) << "one program asking for two gets two";
    // The third program reuses the shared instance for one region and adds a single new one for
    // the other, which makes two in all and three uses of the shared one.
    EXPECT_EQ(system->getRegionInstanceCount(), 2u);

    QeRnPostProcessRegionInstance* shared = a->regions[0];
    release(first);
    EXPECT_EQ(system->getRegionInstanceCount(), 2u) << "the second program still uses it";
    EXPECT_EQ(shared->useCount, 2u) << "the second program and the program of two";
    release(second);
    // Index 2 is the post-process "both", the third one declared in this test.
    release(*declared[2]);
    EXPECT_EQ(system->getRegionInstanceCount(), 0u);
}

TEST_F(PostProcessTest, RegionsGoToThePoolOfTheirFormat)
{
    // The source has the 32-bit float format, so a region that inherits it can be told from the
    // one that names its own.
    ASSERT_NE(system->addSource("src", 128, 128, 1, 0x2002), nullptr);
    ASSERT_EQ(loadDescription(description("pools", {{"src", "R16G16B16A16_FLOAT", {32, 32, 1}, 0}, {"src", "", {16, 16, 1}, 0}},
                                          {readsRegion(0), readsRegion(1)})),
              QE_OK);
    QeRnPostProcessProgram* program = build(declare("grade", "pools"));
    ASSERT_NE(program, nullptr);
    // Pool names start with the post-process's name, here "grade", not with that of the
    // description.
    EXPECT_STREQ(program->pools[1]->name.c_str(), "grade_rgba16_");
    EXPECT_EQ(program->regions[0]->pool, program->pools[1]);
    EXPECT_EQ(program->regions[0]->format, 0x2001u);
    EXPECT_EQ(program->regions[1]->format, 0x2002u) << "format 0 takes the source's";
    EXPECT_EQ(program->regions[1]->pool, program->pools[0]) << "format 0 goes to the 8-bit pool";
}

TEST_F(PostProcessTest, BuildingTwiceIsRefusedAndTheBypassFallsBackToTheMainProgram)
{
    ASSERT_EQ(loadDescription(description("plain", {}, {PassSpec()})), QE_OK);
    QeRnPostProcess& p = declare("final", "plain");
    ASSERT_EQ(system->buildPrograms(p), QE_OK);
    EXPECT_NE(p.mainProgram, nullptr);
    EXPECT_EQ(p.bypassProgram, nullptr) << "no \"plain.bypass\" description";
    // The second call is refused because the post-process already has its main program.
    EXPECT_EQ(system->buildPrograms(p), QE_EACCES);
    EXPECT_EQ(system->findProgram("final"), p.mainProgram);

    ASSERT_EQ(loadDescription(description("plain.bypass", {}, {PassSpec()})), QE_OK);
    // The bypass description arrived after the build: the bypass is built on its own then.
    system->buildBypassWhenReady(p);
    EXPECT_NE(p.bypassProgram, nullptr);
    EXPECT_EQ(p.bypassProgram, system->findProgram("final.bypass"));
    // With both descriptions loaded beforehand, a single buildPrograms call makes the main program
    // and the bypass.
    QeRnPostProcess& q = declare("other", "plain");
    ASSERT_EQ(system->buildPrograms(q), QE_OK);
    EXPECT_EQ(q.bypassProgram, system->findProgram("other.bypass"));
}

TEST_F(PostProcessTest, APassOfFlags1EOnATargetDrawsTheQuadAsTwoTriangles)
{
    QeGfxRenderTarget2D* target = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, 256, 128, 1, 0x2000, 0});
    ASSERT_NE(target, nullptr);
    ASSERT_NE(system->addTarget("screen", QE_RN_PP_TARGET_2D, target), nullptr);
    // Targets and sources are kept apart, so one name can stand in both: the target is what gets
    // drawn to, the source gives a size and format.
    ASSERT_NE(system->addSource("screen", 256, 128, 1, 0x2000), nullptr);
    PassSpec pass;
    pass.output = "screen";
    pass.inputs.push_back(EntrySpec{{"screen", "s_input", "filter_point"}});
    ASSERT_EQ(loadDescription(description("quad", {}, {pass})), QE_OK);
    QeRnPostProcessProgram* program = build(declare("quad", "quad"));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(system->getGrid(0).primitiveCount, 2u);
    // The statistics add up over the device's life, so the test compares the difference.
    const uint32_t before = device->getDrawStatistics().primitives;
    // Throws away the lines recorded while building, so that the counts below cover the run alone.
    take();
    system->runProgram(*program, 0);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(device->getDrawStatistics().primitives - before, 2u);
    ASSERT_EQ(countLines(lines, "drawIndexed "), 1u);
    for (const std::string& line : lines) {
        if (line.compare(0, 12, "drawIndexed ") == 0) {
            // Skips the 12 characters of "drawIndexed " and the first argument, then compares the
            // next three: six indices, which is two triangles of three.
            EXPECT_EQ(line.substr(line.find(' ', 12) + 1, 6), "6 0 0 ") << "six indices of a triangle list: " << line;
        }
    }
    EXPECT_EQ(countLines(lines, "clearColour"), 1u) << "flag 4 clears the output";
    // The program goes before the target it draws to. Clearing mainProgram afterwards keeps the
    // fixture from releasing it a second time.
    system->releaseProgram(program);
    declared.back()->mainProgram = nullptr;
    system->removeTarget("screen");
    device->destroy(target);
}

// A pass's constants reach its registers whatever an earlier draw on the immediate context left
// there: a constant the parameter system stores no value for (none here) takes the description's.
// Serial submission draws the scenes on the immediate context just before the final chain, so a
// register left alone showed the scene's last object constants through the tone map.
TEST_F(PostProcessTest, APassSetsItsConstantsOverWhatEarlierDrawsLeft)
{
    QeGfxRenderTarget2D* target = device->createRenderTarget2D(QeGfxRenderTarget2DDesc{0, 64, 32, 1, 0x2000, 0});
    ASSERT_NE(target, nullptr);
    ASSERT_NE(system->addTarget("screen", QE_RN_PP_TARGET_2D, target), nullptr);
    PassSpec pass;
    pass.output = "screen";
    pass.constants = {"g_tint"};
    ASSERT_EQ(loadDescription(description("tinted", {}, {pass})), QE_OK);
    QeRnPostProcessProgram* program = build(declare("tinted", "tinted"));
    ASSERT_NE(program, nullptr);
    // Takes the register from the loaded pass, so the test does not depend on where the shader
    // places g_tint.
    const int32_t reg = program->steps[0].pass->constants[0].pixelRegister;
    ASSERT_GE(reg, 0);

    const float left[4] = {9.0f, 9.0f, 9.0f, 9.0f}; // an earlier draw's object constants
    device->setPSConstants(uint32_t(reg), left, 1);
    system->runProgram(*program, 0);
    QeGfxHandle buffer = 0;
    uint32_t bytes = 0;
    const uint8_t* written = backend.getLastWrite(&buffer, &bytes);
    // A register is four floats, or 16 bytes, so the write has to reach the end of register reg
    // before it can be read at reg * 16.
    ASSERT_GE(bytes, uint32_t(reg + 1) * 16) << "the pixel stage's constants were uploaded last";
    float tint[4];
    memcpy(tint, written + reg * 16, sizeof(tint));
    const float expected[4] = {1.0f, 0.5f, 0.25f, 1.0f}; // the description's value
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tint[i], expected[i]) << i;
    system->releaseProgram(program);
    declared.back()->mainProgram = nullptr;
    system->removeTarget("screen");
    device->destroy(target);
}

TEST_F(PostProcessTest, MissingTargetsBindNothingAndSkipTheirPass)
{
    // The first pass has an output name that no target carries; the second has a valid output and
    // an input that no target carries.
    PassSpec drawsNowhere;
    drawsNowhere.output = "nowhere";
    PassSpec readsNothing;
    readsNothing.inputs.push_back(EntrySpec{{"absent", "s_input", ""}});
    ASSERT_EQ(loadDescription(description("lost", {}, {drawsNowhere, readsNothing})), QE_OK);
    QeRnPostProcessProgram* program = build(declare("lost", "lost"));
    ASSERT_NE(program, nullptr);
    // Names that match nothing still build and leave null pointers, which the run has to handle.
    EXPECT_EQ(program->steps[0].outputTarget, nullptr);
    EXPECT_EQ(program->steps[1].inputs[0].target, nullptr);
    take();
    system->runProgram(*program, 0);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(countLines(lines, "drawIndexed"), 1u) << "only the pass with an output draws";
    EXPECT_EQ(countLines(lines, "setTexture ps 0 #0"), 1u) << "the missing input unbinds its slot";
}

TEST_F(PostProcessTest, InputConstantsOfA256WideInput)
{
    float dim[4], stepsH[4], stepsV[4];
    qeRnPostProcessInputConstants(256, 64, dim, stepsH, stepsV);
    // These are 1, 2, 3 and 4 texels as fractions of the width, 1 / 256 = 0.00390625 and so on.
    // Divisors that are powers of two make them exact, so plain equality works.
    const float expectH[4] = {0.00390625f, 0.0078125f, 0.01171875f, 0.015625f};
    const float expectV[4] = {1.0f / 64, 2.0f / 64, 3.0f / 64, 4.0f / 64};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stepsH[i], expectH[i]) << i;
        EXPECT_EQ(stepsV[i], expectV[i]) << i;
    }
    EXPECT_EQ(dim[0], 256.0f);
    // The third component is the reciprocal of the width.
    EXPECT_EQ(dim[2], 0.00390625f);
}

TEST_F(PostProcessTest, ScreenGridsHaveTheirCellsAndSharedVertexShaders)
{
    // Grid 1 has 81 by 41 cells and grid 2 has 41 by 21, each cell being two triangles: 6642 and
    // 1722 primitives.
    EXPECT_EQ(system->getGrid(1).primitiveCount, 81u * 41u * 2u);
    EXPECT_EQ(system->getGrid(2).primitiveCount, 41u * 21u * 2u);
    ASSERT_EQ(system->rebuildGrids(), QE_OK);
    EXPECT_EQ(system->getGrid(0).primitiveCount, 2u);
    ASSERT_EQ(loadDescription(description("a", {}, {PassSpec()})), QE_OK);
    ASSERT_EQ(loadDescription(description("b", {}, {PassSpec()})), QE_OK);
    auto* a = static_cast<QeRnPostProcessDescriptionResource*>(manager.findSharedResource("a"));
    auto* b = static_cast<QeRnPostProcessDescriptionResource*>(manager.findSharedResource("b"));
    ASSERT_TRUE(a && b);
    // Two descriptions using the same shader pass get one bound vertex shader between them.
    EXPECT_EQ(a->passes[0].boundVertexShader, b->passes[0].boundVertexShader);
}

TEST_F(PostProcessTest, TargetsSourcesAndSamplersRefuseDuplicateAndMissingNames)
{
    // The system registers the back buffer itself, so adding that name again is refused with null.
    EXPECT_EQ(system->addTarget("backbuffer", QE_RN_PP_TARGET_BACK_BUFFER, nullptr), nullptr);
    EXPECT_EQ(system->removeTarget("nothing"), QE_EINVAL);
    QeRnPostProcessSource* source = system->addSource("s", 4, 4, 1, 0);
    ASSERT_NE(source, nullptr);
    // Unlike targets and samplers, a repeated source name returns the record already there.
    EXPECT_EQ(system->addSource("s", 8, 8, 1, 0), source) << "the existing record";
    EXPECT_EQ(system->removeSource("s"), QE_OK);
    EXPECT_EQ(system->removeSource("s"), QE_EINVAL);
    const QeGfxSamplerStateDesc desc = {1, 3, 3, 3, 0.0f, 1, 0.0f, 1};
    EXPECT_EQ(system->addSampler("filter_point", desc), nullptr);
    EXPECT_EQ(system->removeSampler("filter_nothing"), QE_EINVAL);
    const QeRnPostProcessTarget* back = system->findTarget("backbuffer");
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->setup, nullptr);
    EXPECT_NE(back->secondSetup, nullptr);
}

TEST_F(PostProcessTest, NameFieldsWithoutTerminatorAreCutTo31Characters)
{
    PassSpec pass;
    // Exactly fills the 32-byte field, leaving no room for a terminator; the loader has to cut the
    // name to 31 characters or later reads would run into the next field.
    pass.output = std::string(32, 'o');
    pass.textures.push_back(EntrySpec{{std::string(32, 't'), "s_lut", std::string(32, 's')}});
    pass.inputs.push_back(EntrySpec{{std::string(32, 'i'), "s_input", "filter_point"}});
    ASSERT_EQ(loadDescription(description("long", {}, {pass})), QE_OK);
    auto* d = static_cast<QeRnPostProcessDescriptionResource*>(manager.findSharedResource("long"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->passes[0].outputName), std::string(31, 'o'));
    EXPECT_EQ(std::string(d->passes[0].textures[0].bindingName), std::string(31, 't'));
    EXPECT_EQ(d->passes[0].textures[0].sampler, nullptr) << "no sampler of that name";
    EXPECT_EQ(std::string(d->passes[0].inputs[0].externalName), std::string(31, 'i'));
}

// Each view of a split screen runs the final chain over its own rectangle of the back buffer: the
// scene's viewport gives the rectangle, the back-buffer pass is scissored to it.
TEST_F(PostProcessTest, AViewsPostProcessCoversOnlyItsRectangle)
{
    const QeGfxBackBuffer* back = device->getBackBuffer();
    ASSERT_NE(back, nullptr);
    // The half-size expectations below need an even width and height: a width of 7 would give 3 /
    // 7, not 0.5.
    const int32_t w = int32_t(back->getWidth()), h = int32_t(back->getHeight());
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    QeRnViewport lower, pixels;
    // The arguments are left, top, width and height as fractions, while the rectangles compared
    // below are left, top, right and bottom; here the bottom is 0.5 + 0.5 = 1.
    lower.set(0.0f, 0.5f, 1.0f, 0.5f);
    pixels.pixelLeft = w / 2;
    pixels.pixelTop = 0;
    pixels.pixelWidth = w / 2;
    pixels.pixelHeight = h / 2;
    QeRnViewport past; // reaching out of the screen is cut to it
    // The top of -0.25 is cut to 0 and the bottom is -0.25 + 0.5 = 0.25; the right edge of 1.5 is
    // cut to 1.
    past.set(0.5f, -0.25f, 1.0f, 0.5f);
    struct Case {
        const char* name;
        QeRnViewport* viewport;
        float rectangle[4];
    } cases[] = {
        {"no viewport: the whole screen", nullptr, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"the lower half", &lower, {0.0f, 0.5f, 1.0f, 1.0f}},
        {"pixels: the top right quarter", &pixels, {0.5f, 0.0f, 1.0f, 0.5f}},
        {"out of the screen", &past, {0.5f, 0.0f, 1.0f, 0.25f}},
    };
    ASSERT_EQ(loadDescription(description("tone", {}, {PassSpec()})), QE_OK);
    QeRnPostProcessProgram* program = build(declare("final", "tone"));
    ASSERT_NE(program, nullptr);
    for (const Case& c : cases) {
        QeRnScene scene;
        scene.viewport = c.viewport;
        float rectangle[4];
        qeRnPostProcessOutputRectangle(scene, *device, rectangle);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(rectangle[i], c.rectangle[i]) << c.name << " edge " << i;
        // The rectangle stays set in the system until it is replaced, so each case sets its own
        // before running.
        system->setOutputRectangle(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
        take();
        system->runProgram(*program, 0);
        // The scissor is expected as pixel edges, left, top, right and bottom, each being the
        // fraction times the screen size with the remainder dropped.
        const std::string scissor = "setScissor " + std::to_string(int32_t(float(w) * c.rectangle[0])) + " " +
                                    std::to_string(int32_t(float(h) * c.rectangle[1])) + " " +
                                    std::to_string(int32_t(float(w) * c.rectangle[2])) + " " +
                                    std::to_string(int32_t(float(h) * c.rectangle[3]));
        EXPECT_EQ(countLines(take(), scissor), 1u) << c.name << ": " << scissor;
    }
    // Gives the system its full-screen rectangle back.
    system->setOutputRectangle(0.0f, 0.0f, 1.0f, 1.0f);
}
