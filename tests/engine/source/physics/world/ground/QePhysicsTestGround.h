// Ground blocks for tests: hand-laid quad-tree and kd-tree blocks whose every field a test
// chooses (also the malformed ones), sine heightfields built by the ground builder, and a
// collision worker with triangle caches.
#pragma once
#include "builder/GroundBuilder.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "support/QeTestPool.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qetest {

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    qetool::groundStore32(b, at, v);
}
inline void putFloat(std::vector<uint8_t>& b, size_t at, float f)
{
    qetool::groundStoreFloat(b, at, f);
}
inline uint32_t code(const char* four)
{
    return uint32_t(uint8_t(four[0])) | uint32_t(uint8_t(four[1])) << 8 | uint32_t(uint8_t(four[2])) << 16 |
           uint32_t(uint8_t(four[3])) << 24;
}

// A quad-tree block over the X/Z extent 0..4 (Y 0..1), laid out header, vertices, triangles,
// nodes, leaf lists. Vertices are quantised (X, Y, Z); triangles are {first, off1, off2, slot,
// edges}; nodes are 16-bit values; lists are byte streams.
struct QuadBlock {
    struct Vertex {
        uint32_t x, y, z;
    };
    struct Triangle {
        uint32_t first, second, third, slot, edges;
    };
    float lo[3] = {0, 0, 0}, hi[3] = {4, 1, 4};
    std::vector<uint32_t> materials;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<uint16_t> nodes;
    std::vector<uint8_t> stream;
    uint32_t triangleCountOverride = UINT32_MAX;

    // A vertex at a local position inside the extent.
    void addVertex(float x, float y, float z)
    {
        auto q = [](float v, float range, double steps) {
            double r = std::floor(double(v) / range * steps + 0.5);
            return uint32_t(r < 0 ? 0 : r > steps - 1 ? steps - 1 : r);
        };
        vertices.push_back({q(x - lo[0], hi[0] - lo[0], 16777216.0), q(y - lo[1], hi[1] - lo[1], 65536.0),
                            q(z - lo[2], hi[2] - lo[2], 16777216.0)});
    }
    // A leaf list of ascending indices; returns the leaf node value.
    uint16_t addList(const std::vector<uint32_t>& list)
    {
        uint16_t at = uint16_t(stream.size());
        stream.push_back(uint8_t(list[0] >> 8));
        stream.push_back(uint8_t(list[0]));
        uint32_t running = list[0];
        for (uint32_t index : list) {
            uint32_t delta = index - running;
            for (; delta >= 254; delta -= 254)
                stream.push_back(254);
            stream.push_back(uint8_t(delta));
            running = index;
        }
        stream.push_back(255);
        return uint16_t(0x8000 | at);
    }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(56 + 4 * materials.size(), 0);
        for (int k = 0; k < 3; ++k) {
            putFloat(b, 4 + 4 * k, lo[k]);
            putFloat(b, 16 + 4 * k, hi[k]);
        }
        put32(b, 28, triangleCountOverride != UINT32_MAX ? triangleCountOverride : uint32_t(triangles.size()));
        put32(b, 32, uint32_t(vertices.size()));
        put32(b, 36, uint32_t(materials.size()));
        for (size_t i = 0; i < materials.size(); ++i)
            put32(b, 56 + 4 * i, materials[i]);
        uint32_t vertexAt = uint32_t(b.size()), triangleAt = vertexAt + 8 * uint32_t(vertices.size());
        uint32_t nodeAt = triangleAt + 4 * uint32_t(triangles.size()), streamAt = nodeAt + 2 * uint32_t(nodes.size());
        put32(b, 40, vertices.empty() ? 0 : vertexAt);
        put32(b, 44, nodes.empty() ? 0 : nodeAt);
        put32(b, 48, triangles.empty() ? 0 : triangleAt);
        put32(b, 52, stream.empty() ? 0 : streamAt);
        b.resize(streamAt + stream.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            uint8_t* v = &b[vertexAt + 8 * i];
            const Vertex& q = vertices[i];
            uint8_t bytes[8] = {uint8_t(q.x >> 16), uint8_t(q.x >> 8), uint8_t(q.x), uint8_t(q.y >> 8),
                                uint8_t(q.y),       uint8_t(q.z >> 16), uint8_t(q.z >> 8), uint8_t(q.z)};
            std::memcpy(v, bytes, 8);
        }
        for (size_t i = 0; i < triangles.size(); ++i) {
            const Triangle& t = triangles[i];
            uint8_t* r = &b[triangleAt + 4 * i];
            r[0] = uint8_t((t.first >> 8 & 3) | t.slot << 2 | t.edges << 5);
            r[1] = uint8_t(t.first);
            r[2] = uint8_t(t.second);
            r[3] = uint8_t(t.third);
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            b[nodeAt + 2 * i] = uint8_t(nodes[i] >> 8);
            b[nodeAt + 2 * i + 1] = uint8_t(nodes[i]);
        }
        if (!stream.empty())
            std::memcpy(b.data() + streamAt, stream.data(), stream.size());
        return b;
    }
};

// A kd-tree block: the root box is the vertices' box; nodes are {inner: axis, split, first
// child index; leaf: first leaf entry, count}.
struct KdBlock {
    struct Node {
        bool leaf;
        uint32_t axis;
        float split;
        uint32_t first; // inner: child node index; leaf: first leaf entry
        uint32_t count;
        int32_t offsetOverride = 0; // non-zero: written as the node's offset word as it stands
    };
    std::vector<float> vertices; // x, y, z
    std::vector<uint32_t> triangles; // a, b, c, fourth word
    std::vector<Node> nodes;
    std::vector<uint32_t> leaf;
    std::vector<uint32_t> values;
    uint32_t version = 7;

    std::vector<uint8_t> bytes() const
    {
        uint32_t vertexCount = uint32_t(vertices.size() / 3), triangleCount = uint32_t(triangles.size() / 4);
        uint32_t triangleAt = 32 + 16 * vertexCount, nodeAt = triangleAt + 16 * triangleCount;
        uint32_t leafAt = nodeAt + 48 * uint32_t(nodes.size()), valueAt = leafAt + 4 * uint32_t(leaf.size());
        std::vector<uint8_t> b(valueAt + (version >= 7 ? 4 * triangleCount : 0), 0);
        put32(b, 0, uint32_t(nodes.size()));
        put32(b, 4, triangleCount);
        put32(b, 8, uint32_t(leaf.size()));
        put32(b, 12, vertexCount);
        put32(b, 16, version);
        for (uint32_t i = 0; i < vertexCount; ++i)
            for (int k = 0; k < 3; ++k)
                putFloat(b, 32 + 16 * i + 4 * k, vertices[3 * i + k]);
        for (uint32_t i = 0; i < 4 * triangleCount; ++i)
            put32(b, triangleAt + 4 * i, triangles[i]);
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < vertices.size(); ++i) {
            lo[i % 3] = std::fmin(lo[i % 3], vertices[i]);
            hi[i % 3] = std::fmax(hi[i % 3], vertices[i]);
        }
        for (uint32_t i = 0; i < nodes.size(); ++i) {
            uint32_t at = nodeAt + 48 * i;
            for (int k = 0; k < 3; ++k) {
                putFloat(b, at + 4 * k, vertices.empty() ? 0.0f : lo[k]);
                putFloat(b, at + 12 + 4 * k, vertices.empty() ? 0.0f : hi[k]);
            }
            const Node& n = nodes[i];
            int32_t offset = n.leaf ? int32_t(leafAt + 4 * n.first) - int32_t(at) : int32_t(48 * (n.first - i));
            put32(b, at + 24, uint32_t(n.offsetOverride != 0 ? n.offsetOverride : offset));
            if (n.leaf)
                put32(b, at + 28, n.count);
            else
                putFloat(b, at + 28, n.split);
            put32(b, at + 32, n.leaf ? 4u : n.axis);
        }
        for (size_t i = 0; i < leaf.size(); ++i)
            put32(b, leafAt + 4 * i, leaf[i]);
        if (version >= 7)
            for (uint32_t i = 0; i < triangleCount; ++i)
                put32(b, valueAt + 4 * i, i < values.size() ? values[i] : 0);
        return b;
    }
};

// A sine heightfield of n x n points `cell` apart from (x0, z0), slot 1 on every third cell row.
inline qetool::GroundSource sineField(uint32_t n, float cell, float x0, float z0, float tile)
{
    std::vector<float> heights;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x)
            heights.push_back(2.0f * std::sin(float(x) * 0.4f) * std::cos(float(z) * 0.3f) + 0.5f * std::sin(float(x + z)));
    std::vector<uint32_t> slots;
    for (uint32_t z = 0; z + 1 < n; ++z)
        for (uint32_t x = 0; x + 1 < n; ++x)
            slots.push_back(z % 3 == 0 ? 1u : 0u);
    qetool::GroundSource s = qetool::heightfieldSource(n, n, cell, x0, z0, heights, slots);
    s.materials = {code("RMBL"), code("TRAK")};
    s.tileSize = tile;
    return s;
}

// A collision worker with ground scratch: `caches` caches of `perCache` triangles.
struct GroundWorker {
    GroundWorker(uint32_t caches, uint32_t perCache) : worker(&pool, 0, 0, 0)
    {
        ok = worker.buildGroundScratch(caches, perCache) == qevo::QE_OK;
    }
    QeTestPool pool;
    qevo::QePhysicsCollisionWorker worker;
    bool ok;
};

} // namespace qetest
