// Mesh groups: parameter layout, mesh command blocks, the default sphere, malformed assets, and
// draw-record emission.
#include "architecture/low_level/renderer/QeRnDrawRecord.h"
#include "architecture/low_level/renderer/QeRnMeshGroup.h"
#include "engine/source/architecture/low_level/renderer/QeRnMaterialTestSupport.h"

using namespace qevo;

namespace qetest {

// Sets up what the mesh groups refer to: material type 1, material 2 made from it, index buffer 10
// and vertex buffer 11 with two ranges. The tests load their groups under other ids.
class RnMeshGroupTest : public RnMaterialTest {
protected:
    void SetUp() override
    {
        TyPass p = pass();
        p.samplers = {"s_diffuse"};
        // Six entries but five distinct names, as g_shared is used by both the vertex and the
        // pixel constants and must become one parameter.
        const std::vector<TyGroup> groups = {
            {"vertex_c", {{"g_world", "float4x4", 1}, {"g_shared"}}},
            {"pixel_c", {{"g_lodBlendFactor"}, {"g_shared"}, {"g_a"}}},
            {"pixel_s", {{"s_diffuse"}}},
        };
        ASSERT_EQ(loadType({p}, groups, 1), QE_OK);
        // The material names type 1, so the type has to be loaded first.
        ASSERT_EQ(load(mtAsset(1, {{1, "g_a", {5, 0, 0, 0}}}), {}, 2), QE_OK);
        addBuffers(10, 11, 2);
    }
    // An index buffer (id ib) and a vertex buffer (id vb) of `ranges` ranges of 32-byte vertices.
    void addBuffers(uint64_t ib, uint64_t vb, uint32_t ranges)
    {
        QeGfxIndexBuffer* indices = device->createIndexBuffer({0, 192, 1, QE_GFX_FLAG_DYNAMIC}, nullptr);
        QeGfxVertexBuffer* vertices = device->createVertexBuffer({0, 1024, QE_GFX_FLAG_DYNAMIC}, nullptr);
        ASSERT_TRUE(indices && vertices);
        void* memory = pool.allocate(sizeof(QeRnIndexBufferResource), alignof(QeRnIndexBufferResource));
        ASSERT_EQ(manager.registerResource(ib, new (memory) QeRnIndexBufferResource(&pool, indices)), QE_OK);
        memory = pool.allocate(sizeof(QeRnVertexBufferResource), alignof(QeRnVertexBufferResource));
        auto* v = new (memory) QeRnVertexBufferResource(&pool, vertices);
        v->arrays = &pool;
        v->rangeCount = ranges;
        // One allocation holds both arrays, strides first: for two ranges that is 16 bytes, with
        // the offsets starting at byte 8.
        v->strides = static_cast<uint32_t*>(pool.allocate(8 * ranges, 4));
        v->offsets = v->strides + ranges;
        for (uint32_t r = 0; r < ranges; ++r) {
            v->strides[r] = 32;
            // Ranges start 256 bytes, or 8 vertices, apart, and only the start is stored. With two
            // ranges the second begins at 256 and has the rest of the 1024 bytes.
            v->offsets[r] = 256 * r;
        }
        ASSERT_EQ(manager.registerResource(vb, v), QE_OK);
    }
    // Writes a 48-byte header, whose last 16 bytes are the sphere as x, y, z and radius, then 24
    // bytes per mesh. Each id is its low 32 bits followed by a zero word, so ids must fit in 32
    // bits. The sphere needs exactly four floats for the meshes to start at the right place.
    static AssetBytes mhAsset(uint64_t ib, uint64_t vb, std::vector<float> sphere, const std::vector<std::vector<uint32_t>>& meshes)
    {
        AssetBytes a;
        a.code("MHPC").u32(0).u32(uint32_t(ib)).u32(0).u32(uint32_t(vb)).u32(0).u32(uint32_t(meshes.size())).u32(0);
        for (float f : sphere)
            a.f32(f);
        for (const std::vector<uint32_t>& m : meshes) // material, first index, primitives, range
            a.u32(m[0]).u32(0).u32(m[1]).u32(m[2]).u32(m[3]).u32(0);
        return a;
    }
    // The cast is unchecked: use it only with the id of a mesh group that has loaded.
    QeRnMeshGroupResource* group(uint64_t id) { return static_cast<QeRnMeshGroupResource*>(manager.findResource(id)); }
};

TEST_F(RnMeshGroupTest, ParametersAndMeshBlocks)
{
    // One mesh with material 2, first index 6, two primitives and vertex range 1.
    ASSERT_EQ(load(mhAsset(10, 11, {1, 2, 3, 4}, {{2, 6, 2, 1}}), {}, 20), QE_OK);
    const QeRnMeshGroupResource* g = group(20);
    EXPECT_EQ(g->sphere[3], 4.0f);
    ASSERT_EQ(g->parameterCount, 5u);
    EXPECT_STREQ(g->parameters[0].name, "g_world");
    EXPECT_EQ(g->parameters[0].registerCount, 4u);
    // Registers are handed out in parameter order: g_world is a 4x4 matrix and takes 0 to 3, so
    // g_shared gets 4 and g_lodBlendFactor 5.
    EXPECT_EQ(g->getParameterRegister(uint32_t(g->findParameter("g_shared"))), 4u);
    const int32_t blend = g->findParameter("g_lodBlendFactor");
    // A missing name gives -1, which must be ruled out before the cast to unsigned.
    ASSERT_GE(blend, 0);
    EXPECT_EQ(g->getParameterRegister(uint32_t(blend)), 5u);
    EXPECT_EQ(g->findParameter("g_missing"), -1);
    const QeRnMeshRecord& mesh = g->getGeometry()[0];
    EXPECT_EQ(mesh.vertexOffset, 256u);
    EXPECT_EQ(mesh.vertexBytes, 1024u - 256u) << "the last range runs to the buffer's end";
    const std::vector<std::string> block = decodeBlock(mesh.block.data(), mesh.block.length());
    ASSERT_GE(block.size(), 4u);
    EXPECT_EQ(block[block.size() - 1], "39");
    EXPECT_EQ(block[0].substr(0, 3), "45 ") << "g_world: a vertex instance constant";
    // The one reference is the mesh group's hold on its material.
    EXPECT_EQ(manager.findResource(2)->refCount, 1u);
}

// Index 0 and register 0 are valid answers, so a caller has to compare with -1 and must not take
// zero for "not found".
TEST_F(RnMeshGroupTest, FirstParameterIsFoundAtRegisterZero)
{
    TyPass p = pass();
    ASSERT_EQ(loadType({p}, {{"pixel_c", {{"g_lodBlendFactor"}, {"g_a"}}}}, 3), QE_OK);
    ASSERT_EQ(load(mtAsset(3, {}), {}, 4), QE_OK);
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 1}, {{4, 0, 1, 0}}), {}, 21), QE_OK);
    ASSERT_EQ(group(21)->findParameter("g_lodBlendFactor"), 0);
    EXPECT_EQ(group(21)->getParameterRegister(0), 0u);
}

TEST_F(RnMeshGroupTest, BadSpheresBecomeTheDefault)
{
    // In turn a negative radius, a centre too far out, a radius too large and a centre that is not
    // a number.
    const std::vector<std::vector<float>> spheres = {{0, 0, 0, -1}, {20000, 0, 0, 1}, {0, 0, 0, 20000}, {0, NAN, 0, 1}};
    uint64_t id = 30;
    for (const std::vector<float>& s : spheres) {
        // The load succeeds in spite of the bad sphere, so the recorded code is the only sign of
        // it. A new scope per round keeps one case's code from counting for the next.
        QeErrnoScope scope;
        ASSERT_EQ(load(mhAsset(10, 11, s, {}), {}, ++id), QE_OK);
        EXPECT_EQ(scope.code, QE_EDOOFUS) << "recorded";
        const float* sphere = group(id)->sphere;
        EXPECT_EQ(sphere[0], 0.0f);
        EXPECT_EQ(sphere[3], 100.0f);
    }
}

TEST_F(RnMeshGroupTest, MalformedMeshGroups)
{
    AssetBytes cut = mhAsset(10, 11, {0, 0, 0, 1}, {{2, 0, 1, 0}});
    // One mesh needs 48 + 24 = 72 bytes; this leaves 71.
    cut.bytes.resize(cut.bytes.size() - 1);
    struct Case {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    };
    // Damage within the asset or its ranges gives QE_EFTYPE, while an id that is missing or names
    // the wrong kind of resource gives QE_EDOOFUS. Range 2 is the first invalid one, as the buffer
    // has ranges 0 and 1.
    const Case cases[] = {
        {"header cut", [] { AssetBytes a; a.code("MHPC").u32(0); return a; }(), QE_EFTYPE},
        {"shorter than 48 + 24 x M", cut, QE_EFTYPE},
        {"vertex range past the buffer's", mhAsset(10, 11, {0, 0, 0, 1}, {{2, 0, 1, 2}}), QE_EFTYPE},
        {"missing index buffer", mhAsset(99, 11, {0, 0, 0, 1}, {}), QE_EDOOFUS},
        {"vertex buffer id names an index buffer", mhAsset(10, 10, {0, 0, 0, 1}, {}), QE_EDOOFUS},
        {"missing material", mhAsset(10, 11, {0, 0, 0, 1}, {{77, 0, 1, 0}}), QE_EDOOFUS},
        {"material id names a material type", mhAsset(10, 11, {0, 0, 0, 1}, {{1, 0, 1, 0}}), QE_EDOOFUS},
    };
    // The seven cases use ids 51 to 57, which keeps them clear of id 60 below.
    uint64_t id = 50;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id), nullptr) << c.what;
    }
    // Some cases fail only after naming a valid index buffer 10, so any reference taken on it must
    // have been dropped again.
    EXPECT_EQ(manager.findResource(10)->refCount, 0u) << "refused groups keep no reference";
    AssetBytes lod;
    lod.code("MLPC");
    EXPECT_EQ(load(lod, {}, 60), QE_OK);
    EXPECT_EQ(manager.findResource(60)->getTypeInfo(), &QeRnModelLodResource::typeInfo);
}

TEST_F(RnMeshGroupTest, DrawRecordsEmitForTheirPasses)
{
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 1}, {{2, 6, 2, 0}}), {}, 20), QE_OK);
    const QeRnMeshGroupResource* g = group(20);
    alignas(16) uint8_t instance[16 * 8] = {};
    QeRnDrawRecord record = {};
    record.ownerKind = QE_RN_DRAW_MESH_GROUP;
    record.geometry = g;
    record.instanceBlock = instance;
    record.instanceBytes = sizeof(instance);
    qeRnFillBindingTable(&record.binding, *g->getMaterial(0));
    // The record borrows this block from the group, and the instance bytes from the local array,
    // so both must outlive the emission.
    record.ownBlock = g->getGeometry()[0].block.data();
    record.ownLength = g->getGeometry()[0].block.length();
    record.sortWord = qeRnDrawSortWord(type(1));
    // The low 30 bits of the sort word carry the serial of the material type.
    EXPECT_EQ(record.sortWord & 0x3FFFFFFFu, type(1)->serial);
    const uint32_t mainBit = type(1)->passes[0].passBit;
    struct Case {
        uint32_t passMask;
        std::vector<std::string> expected;
    };
    const std::string call = "41 " + std::to_string(record.binding.lengths[0]);
    const std::string own = "37 " + std::to_string(record.ownLength);
    // A mask without the pass bit emits only the closing "40". With the bit set, the 128 instance
    // bytes come first, then the material's block for the pass, then the mesh's own block.
    const Case cases[] = {
        {~mainBit, {"40"}},
        {mainBit, {"47 128", "11", call, own, "40"}},
    };
    for (const Case& c : cases) {
        QeRnCommandBuilder builder;
        ASSERT_TRUE(qeRnEmitDrawRecord(builder, record, c.passMask, passes.findStage("default"), nullptr, nullptr, 0));
        alignas(16) uint8_t memory[512];
        QeFrameBuffer drawCalls;
        drawCalls.setRange(memory, sizeof(memory));
        uint32_t offset = 0, bytes = 0;
        builder.commit(drawCalls, &offset, &bytes);
        // Decoding starts at the offset commit reports, not at the start of the memory.
        std::vector<std::string> lines = decodeBlock(memory + offset, bytes);
        EXPECT_EQ(lines, c.expected);
    }
}

} // namespace qetest
