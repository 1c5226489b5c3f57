// Mesh-group and model fixtures: index and vertex buffer resources, MH and MD asset images.
#pragma once
#include "engine/source/renderer/scene/materials/QeRnMaterialTestSupport.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"

namespace qetest {

using namespace qevo;

// Prepares the resources a mesh group refers to, and writes mesh-group and model images in memory.
// SetUp loads a material type under id 1 and a material under id 2 that refers to it, then
// registers an index buffer as 10 and a vertex buffer as 11, so an image from mhAsset can name
// those ids. The buffers go straight into the manager without an asset image of their own. mdAsset
// is a free function and needs none of this state.
class RnMeshGroupTest : public RnMaterialTest {
protected:
    void SetUp() override
    {
        TyPass p = pass();
        p.samplers = {"s_diffuse"};
        const std::vector<TyGroup> groups = {
            {"vertex_c", {{"g_world", "float4x4", 1}, {"g_shared"}}},
            {"pixel_c", {{"g_lodBlendFactor"}, {"g_shared"}, {"g_a"}}},
            {"pixel_s", {{"s_diffuse"}}},
        };
        ASSERT_EQ(loadType({p}, groups, 1), QE_OK);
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
        // One block holds both arrays, 4 bytes per entry each: with 2 ranges it is 16 bytes,
        // strides in the first 8 and offsets in the last 8. The offsets pointer is therefore not
        // an allocation of its own.
        v->strides = static_cast<uint32_t*>(pool.allocate(8 * ranges, 4));
        v->offsets = v->strides + ranges;
        for (uint32_t r = 0; r < ranges; ++r) {
            v->strides[r] = 32;
            v->offsets[r] = 256 * r;
        }
        ASSERT_EQ(manager.registerResource(vb, v), QE_OK);
    }
    static AssetBytes mhAsset(uint64_t ib, uint64_t vb, std::vector<float> sphere, const std::vector<std::vector<uint32_t>>& meshes)
    {
        AssetBytes a;
        // Each id takes two words, the low one and then 0, so only the low 32 bits of ib and vb
        // reach the image.
        a.code("MHPC").u32(0).u32(uint32_t(ib)).u32(0).u32(uint32_t(vb)).u32(0).u32(uint32_t(meshes.size())).u32(0);
        for (float f : sphere)
            a.f32(f);
        for (const std::vector<uint32_t>& m : meshes) // material, first index, primitives, range
            a.u32(m[0]).u32(0).u32(m[1]).u32(m[2]).u32(m[3]).u32(0);
        return a;
    }
    // The cast is unchecked, so the id must belong to a mesh group.
    QeRnMeshGroupResource* group(uint64_t id) { return static_cast<QeRnMeshGroupResource*>(manager.findResource(id)); }
};

// A model image: nodes (name, parent), skin bones (node indices), LOD distances and the
// node-major grid of mesh-group ids; offsets from the start of the asset.
struct MdSpec {
    std::vector<std::pair<std::string, int32_t>> nodes;
    std::vector<uint32_t> skinNodes;
    std::vector<float> distances;
    std::vector<uint64_t> grid;
};

inline AssetBytes mdAsset(const MdSpec& m)
{
    AssetBytes tables[7];
    for (const auto& n : m.nodes)
        tables[0].text(n.first, 32);
    for (const auto& n : m.nodes)
        tables[1].u32(uint32_t(n.second));
    for (size_t i = 0; i < m.nodes.size(); ++i)
        for (int k = 0; k < 16; ++k)
            tables[2].f32(k % 5 == 0 ? 1.0f : 0.0f);
    // One pass fills two tables, which keeps bone indices and bone matrices in step. The diagonal
    // of 2 tells these matrices from the nodes' identity matrices.
    for (uint32_t s : m.skinNodes) {
        tables[3].u32(s);
        for (int k = 0; k < 16; ++k)
            tables[4].f32(k % 5 == 0 ? 2.0f : 0.0f);
    }
    for (float d : m.distances)
        tables[5].f32(d);
    for (uint64_t id : m.grid)
        tables[6].u32(uint32_t(id)).u32(uint32_t(id >> 32));
    AssetBytes a;
    a.code("MDPC").u32(uint32_t(m.nodes.size())).u32(uint32_t(m.skinNodes.size())).u32(uint32_t(m.distances.size()));
    // The tables start after 4 bytes of code, three counts (12) and seven offsets (28). With two
    // nodes the names lie at 44, the parents at 108 and the matrices at 116.
    uint32_t at = 44;
    for (const AssetBytes& t : tables) {
        a.u32(at);
        at += uint32_t(t.bytes.size());
    }
    for (const AssetBytes& t : tables)
        a.raw(t.bytes);
    return a;
}

} // namespace qetest
