// Triangle meshes from arbitrary bytes (counts, a maximum edge length, vertices, indices): a
// mesh that passes its checks is refined, laid out with its tree and then queried (segment
// cast, ray interval, bounds, triangle, sphere and mesh-against-itself walks); nothing crashes,
// hangs, writes past a buffer or keeps memory, and every tree node holds its triangles.
#include "QeFuzzHeap.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

using namespace qevo;

namespace {

// Takes values off the input in call order, so the order of the next() calls is the input format.
// A value that doesn't fit in what is left comes out as zero, yet the position still moves on:
// with 3 bytes and at = 2, a float gives 0 and moves to 6, and a later single byte is 0 too.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T>
    T next()
    {
        T v{};
        if (at + sizeof(T) <= size)
            std::memcpy(&v, data + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

// Recurses into left children and loops along right ones, counting the nodes that hold a triangle
// in seen. Each corner must lie within the node's radius plus a little slack for rounding: a
// radius of 10 allows 10.011. The test is written as a negated <= so that a NaN distance also
// aborts.
void checkNode(const QePhysicsGeomMesh& m, const QePhysicsMeshTreeNode* n, uint32_t* seen)
{
    for (; n != nullptr; n = n->right) {
        if (n->triangle != nullptr) {
            ++*seen;
            for (int k = 0; k < 3; ++k) {
                QeVector4 d = qeVec4Subtract(m.data.vertices[n->triangle[k]], n->centre);
                if (!(qeVec3Length(d) <= n->radius * 1.001f + 1e-3f))
                    std::abort();
            }
        }
        checkNode(m, n->left, seen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Reader r{data, size};
    // One byte each, so at most 255, which keeps both loops below inside the 256-entry arrays.
    uint32_t vertexCount = r.next<uint8_t>();
    uint32_t triangleCount = r.next<uint8_t>();
    // Any bit pattern, so it may be negative, infinite or NaN.
    float maxEdge = r.next<float>();
    QeVector4 vertices[256];
    for (uint32_t i = 0; i < vertexCount; ++i)
        vertices[i] = QeVector4{float(r.next<int8_t>()), float(r.next<int8_t>()), float(r.next<int8_t>()), 1.0f};
    uint32_t triangles[3 * 256];
    // An index may be at or past vertexCount; it is passed on as it came, for the preparation to
    // judge.
    for (uint32_t i = 0; i < 3 * triangleCount; ++i)
        triangles[i] = r.next<uint8_t>();
    qefuzz::FuzzHeap<(16u << 20), 64> pool;
    QePhysicsMeshData prepared = {};
    if (qePhysicsMeshPrepare(pool, vertices, vertexCount, triangles, triangleCount, maxEdge, &prepared) != QE_OK)
        return 0;
    {
        QePhysicsGeomDesc desc;
        QePhysicsGeomMesh mesh(desc, nullptr, prepared, 1);
        uint32_t seen = 0;
        checkNode(mesh, mesh.root(), &seen);
        // The count is the prepared mesh's, which refining can raise above the triangleCount read
        // from the input.
        if (seen != mesh.data.triangleCount)
            std::abort();
        // When the input has run out, both ends are the origin and the cast has no length.
        QeVector4 from = {float(r.next<int8_t>()), float(r.next<int8_t>()), float(r.next<int8_t>()), 1.0f};
        QeVector4 to = {float(r.next<int8_t>()), float(r.next<int8_t>()), float(r.next<int8_t>()), 1.0f};
        QeVector4 normal;
        float fraction = 0, depth = 0;
        QePhysicsMaterial* material = nullptr;
        qePhysicsRayCastMesh(mesh, from, to, &normal, &fraction, &depth, &material);
        float t[64];
        // Takes a direction, not an end point, and may report no more hits than t has room for.
        if (mesh.intersectRay(from, qeVec4Subtract(to, from), t, 64) > 64)
            std::abort();
        QePhysicsBounds bounds;
        qePhysicsMeshBounds(mesh, nullptr, &bounds);
        QePhysicsMeshSegment segments[QE_PHYSICS_MOST_SEGMENTS];
        // Carried from query to query without a reset, along with segments; the check at the end
        // holds it to the array's size.
        uint32_t count = 0;
        // Radius from 0 to 31.875 in steps of an eighth: a byte of 20 gives 2.5.
        qePhysicsMeshQuerySphere(mesh, from, float(r.next<uint8_t>()) / 8.0f, segments, &count,
                                 QE_PHYSICS_MOST_SEGMENTS);
        QeVector4 tri[3] = {from, to, {float(r.next<int8_t>()), float(r.next<int8_t>()), 0.5f, 1.0f}};
        qePhysicsMeshQueryTriangle(mesh, tri, segments, &count, QE_PHYSICS_MOST_SEGMENTS);
        // Mesh against mesh costs up to the product of the triangle counts: small ones only.
        if (mesh.data.triangleCount <= 1024) {
            QeMatrix4 shifted;
            qeMatrixIdentity(&shifted);
            // Input vertices have whole-number coordinates, so this fractional offset keeps the
            // copy's from coinciding with them: x = 3 becomes 3.25.
            shifted.row[3] = QeVector4{0.25f, 0.5f, 0.125f, 1.0f};
            qePhysicsMeshQueryMesh(mesh, mesh, shifted, segments, &count, QE_PHYSICS_MOST_SEGMENTS);
        }
        if (count > QE_PHYSICS_MOST_SEGMENTS)
            std::abort();
    }
    return 0;
}
