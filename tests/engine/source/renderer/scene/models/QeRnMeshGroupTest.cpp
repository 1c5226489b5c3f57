// Mesh groups: parameter layout, mesh command blocks, the default sphere, malformed assets, and
// draw-record emission; models: LOD ranges, cells, parameter slots and malformed assets.
#include "engine/source/renderer/scene/models/QeRnMeshGroupTestSupport.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"

#include <cmath>

using namespace qevo;

namespace qetest {

// Loads mesh groups and models over the buffers and materials of the fixture, then checks the
// layout computed from them. A group takes its shader parameters from the types of its materials
// and gives each a range of registers; a model repeats that range for every filled cell of its
// level and node grid. The same groups are then drawn through a record whose commands are decoded.
// Loading goes bottom up, from buffers and materials to groups to models, because each level holds
// references to the one below.
TEST_F(RnMeshGroupTest, ParametersAndMeshBlocks)
{
    ASSERT_EQ(load(mhAsset(10, 11, {1, 2, 3, 4}, {{2, 6, 2, 1}}), {}, 20), QE_OK);
    const QeRnMeshGroupResource* g = group(20);
    EXPECT_EQ(g->sphere[3], 4.0f);
    ASSERT_EQ(g->parameterCount, 5u);
    EXPECT_STREQ(g->parameters[0].name, "g_world");
    // g_world is a matrix of four registers, so g_shared follows at 4 and g_lodBlendFactor at 5:
    // registers are packed in parameter order.
    EXPECT_EQ(g->parameters[0].registerCount, 4u);
    EXPECT_EQ(g->getParameterRegister(uint32_t(g->findParameter("g_shared"))), 4u);
    const int32_t blend = g->findParameter("g_lodBlendFactor");
    ASSERT_GE(blend, 0);
    EXPECT_EQ(g->getParameterRegister(uint32_t(blend)), 5u);
    EXPECT_EQ(g->findParameter("g_missing"), -1);
    // The mesh uses vertex range 1, which starts at byte 256 of a 1024-byte buffer, leaving 768
    // bytes.
    const QeRnMeshRecord& mesh = g->getGeometry()[0];
    EXPECT_EQ(mesh.vertexOffset, 256u);
    EXPECT_EQ(mesh.vertexBytes, 1024u - 256u) << "the last range runs to the buffer's end";
    const std::vector<std::string> block = decodeBlock(mesh.block.data(), mesh.block.length());
    ASSERT_GE(block.size(), 4u);
    EXPECT_EQ(block[block.size() - 1], "39");
    EXPECT_EQ(block[0].substr(0, 3), "45 ") << "g_world: a vertex instance constant";
    EXPECT_EQ(manager.findResource(2)->refCount, 1u);
}

TEST_F(RnMeshGroupTest, FirstParameterIsFoundAtRegisterZero)
{
    TyPass p = pass();
    ASSERT_EQ(loadType({p}, {{"pixel_c", {{"g_lodBlendFactor"}, {"g_a"}}}}, 3), QE_OK);
    ASSERT_EQ(load(mtAsset(3, {}), {}, 4), QE_OK);
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 1}, {{4, 0, 1, 0}}), {}, 21), QE_OK);
    // Index 0 and register 0 are both valid answers here; code that tested for "greater than zero"
    // would take the first parameter as missing.
    ASSERT_EQ(group(21)->findParameter("g_lodBlendFactor"), 0);
    EXPECT_EQ(group(21)->getParameterRegister(0), 0u);
}

TEST_F(RnMeshGroupTest, BadSpheresBecomeTheDefault)
{
    // A negative radius, a centre too far out, a radius too large and a NaN. The NaN needs care
    // because ordinary comparisons with it are false, so a check written as "is it too large" lets
    // it through.
    const std::vector<std::vector<float>> spheres = {{0, 0, 0, -1}, {20000, 0, 0, 1}, {0, 0, 0, 20000}, {0, NAN, 0, 1}};
    uint64_t id = 30;
    for (const std::vector<float>& s : spheres) {
        // A fresh scope per load, so the recorded code belongs to this sphere and not to an
        // earlier one.
        QeErrnoScope scope;
        ASSERT_EQ(load(mhAsset(10, 11, s, {}), {}, ++id), QE_OK);
        // The load succeeds all the same: a bad sphere is reported and replaced by one of radius
        // 100 at the origin, it does not refuse the group.
        EXPECT_EQ(scope.code, QE_EDOOFUS) << "recorded";
        const float* sphere = group(id)->sphere;
        EXPECT_EQ(sphere[0], 0.0f);
        EXPECT_EQ(sphere[3], 100.0f);
    }
}

TEST_F(RnMeshGroupTest, MalformedMeshGroups)
{
    // One mesh needs 48 + 24 = 72 bytes, and the last of them is taken away.
    AssetBytes cut = mhAsset(10, 11, {0, 0, 0, 1}, {{2, 0, 1, 0}});
    cut.bytes.resize(cut.bytes.size() - 1);
    struct Case {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    };
    // Id 10 is the index buffer and 11 the vertex buffer. Size and range errors give QE_EFTYPE,
    // and ids that are absent or of the wrong kind give QE_EDOOFUS.
    const Case cases[] = {
        {"header cut", [] { AssetBytes a; a.code("MHPC").u32(0); return a; }(), QE_EFTYPE},
        {"shorter than 48 + 24 x M", cut, QE_EFTYPE},
        {"vertex range past the buffer's", mhAsset(10, 11, {0, 0, 0, 1}, {{2, 0, 1, 2}}), QE_EFTYPE},
        {"missing index buffer", mhAsset(99, 11, {0, 0, 0, 1}, {}), QE_EDOOFUS},
        {"vertex buffer id names an index buffer", mhAsset(10, 10, {0, 0, 0, 1}, {}), QE_EDOOFUS},
        {"missing material", mhAsset(10, 11, {0, 0, 0, 1}, {{77, 0, 1, 0}}), QE_EDOOFUS},
        {"material id names a material type", mhAsset(10, 11, {0, 0, 0, 1}, {{1, 0, 1, 0}}), QE_EDOOFUS},
    };
    uint64_t id = 50;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id), nullptr) << c.what;
    }
    // Several rows fail only after the index buffer was found, so a count of 0 shows that its
    // reference was given back.
    EXPECT_EQ(manager.findResource(10)->refCount, 0u) << "refused groups keep no reference";
    AssetBytes lod;
    // The four-character code alone is enough for this kind of asset to load as a model LOD
    // resource.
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
    // The record only points at the group's block and the instance bytes, so both must stay alive
    // until the record is emitted.
    record.ownBlock = g->getGeometry()[0].block.data();
    record.ownLength = g->getGeometry()[0].block.length();
    record.sortWord = qeRnDrawSortWord(type(1));
    // The low 30 bits of the sort word hold the type's serial, so records of one type share them.
    EXPECT_EQ(record.sortWord & 0x3FFFFFFFu, type(1)->serial);
    const uint32_t mainBit = type(1)->passes[0].passBit;
    struct Case {
        uint32_t passMask;
        std::vector<std::string> expected;
    };
    const std::string call = "41 " + std::to_string(record.binding.lengths[0]);
    const std::string own = "37 " + std::to_string(record.ownLength);
    // A mask without the main pass gives only the end record 40, with no instance data set up for
    // nothing. With it, the 128 instance bytes (16 x 8) come first, then the material's block and
    // the mesh's own.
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
        std::vector<std::string> lines = decodeBlock(memory + offset, bytes);
        EXPECT_EQ(lines, c.expected);
    }
}

TEST_F(RnMeshGroupTest, ModelLevelsCellsAndParameterSlots)
{
    ASSERT_EQ(load(mhAsset(10, 11, {0, 0, 0, 2}, {{2, 0, 1, 0}}), {}, 20), QE_OK);
    // Node "body" has a group at every level, "wheel" only at levels 0 and 2.
    const MdSpec spec = {{{"body", -1}, {"wheel", 0}}, {1}, {10, 5, 20}, {20, 20, 20, 20, 0, 20}};
    ASSERT_EQ(load(mdAsset(spec), {}, 40), QE_OK);
    const auto* model = static_cast<QeRnModelResource*>(manager.findResource(40));
    ASSERT_EQ(model->lodCount, 3u);
    // Each level starts where the one before ends. The second distance, 5, lies below its start of
    // 10, so it is raised to 10 and the level has an empty range instead of a negative one.
    const float ranges[3][2] = {{0, 10}, {10, 10}, {10, 20}};
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(model->lods[j].nearDistance, ranges[j][0]) << j;
        EXPECT_EQ(model->lods[j].farDistance, ranges[j][1]) << j;
    }
    EXPECT_EQ(model->lods[1].cellCount, 1u) << "no cell for the wheel at level 1";
    // Two cells at level 0, one at level 1 and two at level 2.
    EXPECT_EQ(model->cellCount, 5u);
    const uint32_t groupRegisters = group(20)->registerCount;
    const int32_t shared = int32_t(group(20)->getParameterRegister(uint32_t(group(20)->findParameter("g_shared"))));
    // Each cell has its own copy of the group's registers, so the second cell's slots start one
    // full group later. An empty cell, an unknown name and a level past the last give -1.
    EXPECT_EQ(model->findParameterSlot(0, 1, "g_shared"), int32_t(groupRegisters) + shared) << "the second cell";
    EXPECT_EQ(model->findParameterSlot(1, 1, "g_shared"), -1);
    EXPECT_EQ(model->findParameterSlot(0, 0, "g_nothing"), -1);
    EXPECT_EQ(model->findParameterSlot(3, 0, "g_shared"), -1);
    // Five cells of the same group, with 16 bytes for each register.
    EXPECT_EQ(model->constantBytes, 5 * groupRegisters * 16);
    EXPECT_EQ(model->nodeSkeleton.getBoneCount(), 2u);
    EXPECT_EQ(model->nodeSkeleton.parents[1], 0);
    ASSERT_EQ(model->skinSkeleton.getBoneCount(), 1u);
    EXPECT_STREQ(model->skinSkeleton.getBoneEntry(0), "wheel");
    EXPECT_EQ(model->skinSkeleton.matrices[0].row[0].x, 2.0f);
    // Only node 1 is listed as a skin bone, so it maps to skin bone 0 and the body to none.
    EXPECT_EQ(model->nodeToSkinBone[0], -1);
    EXPECT_EQ(model->nodeToSkinBone[1], 0);
    // The model holds one reference per filled cell, although it is the same group five times.
    EXPECT_EQ(manager.findResource(20)->refCount, 5u);
}

TEST_F(RnMeshGroupTest, MalformedModels)
{
    // The smallest well-formed model with two nodes, and no groups; the withWord rows each
    // overwrite one header word of it.
    const MdSpec good = {{{"body", -1}, {"wheel", 0}}, {}, {10}, {0, 0}};
    auto withWord = [&](size_t at, uint32_t value) {
        AssetBytes a = mdAsset(good);
        memcpy(a.bytes.data() + at, &value, 4);
        return a;
    };
    struct Case {
        const char* what;
        AssetBytes asset;
        QEerrno expected;
    };
    // The names offset 0xFFFFFFF0 would wrap to zero in 32 bits after adding 16, so the bounds
    // check has to hold against that too. Parents may be -1 for none but nothing lower. A mesh
    // group that cannot be found is not an error, unlike a missing material in a mesh group: the
    // cell just stays empty.
    const Case cases[] = {
        {"header cut", [] { AssetBytes a; a.code("MDPC").u32(1); return a; }(), QE_EFTYPE},
        {"no nodes", withWord(4, 0), QE_EFTYPE},
        {"more skin bones than nodes", withWord(8, 3), QE_EFTYPE},
        {"node count past the tables", withWord(4, 1000), QE_EFTYPE},
        {"names offset past the asset", withWord(16, 0xFFFFFFF0u), QE_EFTYPE},
        {"grid offset past the asset", withWord(40, 10000), QE_EFTYPE},
        {"parent past the nodes", mdAsset({{{"body", -1}, {"wheel", 2}}, {}, {10}, {0, 0}}), QE_EFTYPE},
        {"parent below -1", mdAsset({{{"body", -2}}, {}, {10}, {0}}), QE_EFTYPE},
        {"skin bone past the nodes", mdAsset({{{"body", -1}}, {1}, {10}, {0}}), QE_EFTYPE},
        {"missing mesh groups become none", mdAsset({{{"body", -1}}, {}, {10}, {99}}), QE_OK},
    };
    uint64_t id = 70;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id) != nullptr, c.expected == QE_OK) << c.what;
    }
}

} // namespace qetest
