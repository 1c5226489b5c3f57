// Triangle meshes for tests: a closed box with outward winding, a floor of two triangles and
// a grid of small triangles, as vertex and index arrays a mesh description can point at.
#pragma once
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cstdint>
#include <vector>

namespace qetest {

struct TestMesh {
    std::vector<qevo::QeVector4> vertices;
    std::vector<uint32_t> triangles;

    uint32_t triangleCount() const { return uint32_t(triangles.size() / 3); }
    qevo::QePhysicsTriangleMeshDesc desc(float maxEdgeLength = 1000.0f) const
    {
        qevo::QePhysicsTriangleMeshDesc d;
        d.vertices = vertices.data();
        d.vertexCount = uint32_t(vertices.size());
        d.triangles = triangles.data();
        d.triangleCount = triangleCount();
        d.maxEdgeLength = maxEdgeLength;
        d.geom.margin = 0.0f;
        return d;
    }
    qevo::QePhysicsGeom* make(qevo::QePhysicsWorld& world, float maxEdgeLength = 1000.0f) const
    {
        return world.createTriangleMesh(desc(maxEdgeLength));
    }
};

// The box of half extents (hx, hy, hz) about the origin; each face's winding points outward.
inline TestMesh boxMesh(float hx, float hy, float hz)
{
    TestMesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back(qevo::QeVector4{(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz, 1.0f});
    // Faces -X, +X, -Y, +Y, -Z, +Z, two triangles each, counter-clockwise seen from outside.
    const uint32_t t[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                            2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    m.triangles.assign(t, t + 36);
    return m;
}

// A square floor y = 0 of half size h as two triangles facing up, a quarter metre off centre in
// X so that no line to the frame's origin runs along the shared diagonal.
inline TestMesh floorMesh(float h)
{
    TestMesh m;
    const float x0 = -h + 0.25f, x1 = h + 0.25f;
    m.vertices = {{x0, 0, -h, 1}, {x1, 0, -h, 1}, {x1, 0, h, 1}, {x0, 0, h, 1}};
    m.triangles = {0, 2, 1, 0, 3, 2};
    return m;
}

// An n x n grid of unit squares at y = 0, two triangles each, facing up.
inline TestMesh gridMesh(uint32_t n)
{
    TestMesh m;
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x)
            m.vertices.push_back(qevo::QeVector4{float(x), 0.0f, float(z), 1.0f});
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m.triangles.insert(m.triangles.end(), {a, c, b, b, c, d});
        }
    return m;
}

} // namespace qetest
