// Convex hulls: the stored block's checks and conversion, the in-memory builder and binding.
// A stored block is walked twice: first every count, offset and reference is checked and the
// totals summed, then the native hull is sized from those totals and filled. Lists may not
// hold more references than the block has room for words, so a block whose entries share one
// long list cannot make the native hull grow past a small multiple of the block.
#include "physics/world/shapes/QePhysicsConvexHull.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace qevo {

// Turns a stored hull block or a plain triangle list into one native QePhysicsHull, and looks
// after its normals, its owner list and its mass values. Both makers compute a HullLayout, take
// one zeroed allocation of that size and point the hull's arrays into it, so freeing the hull
// frees all it refers to. The block path checks everything before it allocates, and its fill loops
// rely on those checks. References end up as plain indices packed in one shared area. Failures set
// an errno and leave nothing allocated.
static constexpr uint32_t NEIGHBOURS_PER_VERTEX = 10; // the builder's neighbour area, in references
// A multiple of 16 that fits in 32 bits, so a total within it converts to uint32_t without loss.
static constexpr uint32_t MOST_BYTES = 0x7FFFFFF0u;

// Traces the reason and sets QE_EINVAL. Functions that return a pointer call it for that effect
// and then return null themselves.
static QEerrno refuse(const char* why)
{
    qeTrace("physics: hull block refused: %s\n", why);
    return qeSetErrno(QE_EINVAL);
}

// 1 becomes 16, 16 stays 16 and 17 becomes 32.
static uint64_t roundUp16(uint64_t n)
{
    return (n + 15u) & ~uint64_t(15u);
}

// The native hull's one allocation: header, vertices, faces, levels, then the index lists.
struct HullLayout {
    // Byte offsets from the start of the allocation. They are 64 bits wide so that an oversized
    // total is seen by the limit check instead of wrapping.
    uint64_t vertices, faces, levels, indices, total;
};

// Each area is rounded up to 16 bytes, so the next one starts aligned as long as the allocation
// itself is. Every vertex gets levelCount level entries, whether or not it has neighbours.
static HullLayout layoutFor(uint64_t vertexCount, uint64_t faceCount, uint64_t levelCount, uint64_t indexCount)
{
    HullLayout l;
    l.vertices = roundUp16(sizeof(QePhysicsHull));
    l.faces = l.vertices + roundUp16(vertexCount * sizeof(QePhysicsHullVertex));
    l.levels = l.faces + roundUp16(faceCount * sizeof(QePhysicsHullFace));
    l.indices = l.levels + roundUp16(vertexCount * levelCount * sizeof(QePhysicsHullLevel));
    l.total = l.indices + roundUp16(indexCount * sizeof(uint32_t));
    return l;
}

// Returns null both when the total is over the limit and when the pool has no room; the callers
// report either as QE_ENOMEM.
static QePhysicsHull* allocateHull(QeIAllocPool& pool, const HullLayout& l, uint32_t vertexCount, uint32_t faceCount,
                                   uint32_t levelCount)
{
    if (l.total > MOST_BYTES)
        return nullptr;
    uint8_t* base = static_cast<uint8_t*>(pool.allocate(uint32_t(l.total), 16));
    if (base == nullptr)
        return nullptr;
    // Later code depends on this zeroing: reference and neighbour counts are raised from 0, a
    // vertex without neighbours keeps empty levels, and the owner links start out null.
    std::memset(base, 0, size_t(l.total));
    QePhysicsHull* hull = reinterpret_cast<QePhysicsHull*>(base);
    hull->vertexCount = vertexCount;
    hull->faceCount = faceCount;
    hull->levelCount = levelCount;
    hull->vertices = reinterpret_cast<QePhysicsHullVertex*>(base + l.vertices);
    hull->faces = faceCount > 0 ? reinterpret_cast<QePhysicsHullFace*>(base + l.faces) : nullptr;
    QePhysicsHullLevel* levels = reinterpret_cast<QePhysicsHullLevel*>(base + l.levels);
    // Each vertex owns a run of levelCount entries: with 3 levels, vertex 2 starts at entry 6.
    for (uint32_t v = 0; v < vertexCount; ++v)
        hull->vertices[v].levels = levels + uint64_t(v) * levelCount;
    return hull;
}

// l must be the layout the hull was allocated with, or the pointer lands in another area.
static uint32_t* indexArea(QePhysicsHull* hull, const HullLayout& l)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(hull) + l.indices);
}

// Stored block reading: every range is checked against the block before it is read.
struct StoredBlock {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t vertexCount, faceCount, levelCount;
    uint32_t vertexOffset, faceOffset;

    // Neither reader checks its offset; the caller must have established that the four bytes lie
    // inside the block.
    uint32_t word(uint64_t offset) const { return qePhysicsLoad32(bytes + offset); }
    float real(uint64_t offset) const { return qePhysicsLoadFloat(bytes + offset); }
    // count records of `stride` bytes at `offset`, inside the block, past the header, aligned.
    bool fits(uint32_t offset, uint64_t count, uint32_t stride, uint32_t align) const
    {
        // With nothing to read the offset doesn't matter, so an empty list may carry any value.
        if (count == 0)
            return true;
        // The end is computed in 64 bits, since a 32-bit sum could wrap and pass.
        return offset >= QE_PHYSICS_HULL_HEADER_BYTES && offset % align == 0 &&
               uint64_t(offset) + count * stride <= size;
    }
    // The index of the record of its area that `ref` names; false when it names none.
    static bool recordIndex(uint32_t ref, uint32_t area, uint32_t stride, uint32_t count, uint32_t* index)
    {
        // References are byte offsets from the start of the block. With area 0x60, stride 32 and
        // count 4, 0xA0 is record 64 / 32 = 2, while 0xA4 falls between records and 0xE0 would be
        // record 4, one too far. The first comparison must come before the subtractions, which
        // would wrap for a smaller ref.
        if (ref < area || (ref - area) % stride != 0 || (ref - area) / stride >= count)
            return false;
        *index = (ref - area) / stride;
        return true;
    }
};

// Checks that don't need the native hull; sums the list lengths into *indexCount.
static QEerrno checkStored(const StoredBlock& s, uint64_t* indexCount)
{
    if (s.vertexCount == 0)
        return refuse("no vertices");
    if (!s.fits(s.vertexOffset, s.vertexCount, QE_PHYSICS_HULL_VERTEX_BYTES, 16) || s.vertexOffset == 0)
        return refuse("vertex records outside the block");
    if (s.faceCount > 0 && s.faceOffset == 0)
        return refuse("faces missing");
    if (!s.fits(s.faceOffset, s.faceCount, QE_PHYSICS_HULL_FACE_BYTES, 16))
        return refuse("face records outside the block");
    if (s.levelCount == 0)
        return refuse("no neighbour levels"); // the support search could never leave the first vertex
    // Vertices without levels skip the range check further down, so this is what ties levelCount
    // to the block's size before the native level table is sized from it.
    if (uint64_t(s.levelCount) * QE_PHYSICS_HULL_LEVEL_BYTES > s.size)
        return refuse("level count too large");
    // Faces name their vertices by plain index, not by offset. qePhysicsHullBindNormals later uses
    // these indices unchecked.
    for (uint32_t f = 0; f < s.faceCount; ++f) {
        uint64_t at = s.faceOffset + uint64_t(f) * QE_PHYSICS_HULL_FACE_BYTES;
        for (int k = 0; k < 3; ++k)
            if (s.word(at + 0x10 + 4 * k) >= s.vertexCount)
                return refuse("face vertex index out of range");
    }
    uint64_t total = 0;
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        uint64_t at = s.vertexOffset + uint64_t(v) * QE_PHYSICS_HULL_VERTEX_BYTES;
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(s.real(at + 4 * k)))
                return refuse("vertex position not finite");
        // A vertex record holds its position, then the offset of its levels, the number of face
        // references and their offset.
        uint32_t levels = s.word(at + 0x10), refCount = s.word(at + 0x14), refs = s.word(at + 0x18);
        if (refCount > 0 && refs == 0)
            return refuse("face references missing");
        if (!s.fits(refs, refCount, 4, 4))
            return refuse("face references outside the block");
        uint32_t index;
        // The index is thrown away here; the fill pass works it out again and no longer tests the
        // result.
        for (uint32_t i = 0; i < refCount; ++i)
            if (!StoredBlock::recordIndex(s.word(refs + 4ull * i), s.faceOffset, QE_PHYSICS_HULL_FACE_BYTES,
                                          s.faceCount, &index))
                return refuse("face reference outside the face records");
        total += refCount;
        if (levels == 0)
            continue; // no neighbours: the climb stops at this vertex
        if (!s.fits(levels, s.levelCount, QE_PHYSICS_HULL_LEVEL_BYTES, 4))
            return refuse("level entries outside the block");
        // One entry per level, each a neighbour count followed by the offset of its list.
        for (uint32_t l = 0; l < s.levelCount; ++l) {
            uint64_t entry = levels + uint64_t(l) * QE_PHYSICS_HULL_LEVEL_BYTES;
            uint32_t count = s.word(entry), list = s.word(entry + 4);
            if (count > 0 && list == 0)
                return refuse("neighbour list missing");
            if (!s.fits(list, count, 4, 4))
                return refuse("neighbour list outside the block");
            for (uint32_t i = 0; i < count; ++i)
                if (!StoredBlock::recordIndex(s.word(list + 4ull * i), s.vertexOffset, QE_PHYSICS_HULL_VERTEX_BYTES,
                                              s.vertexCount, &index))
                    return refuse("neighbour reference outside the vertex records");
            total += count;
        }
        // Tested after every vertex, so shared lists are stopped early and not walked again for
        // all the remaining vertices. A block of 4096 bytes may hold at most 1024 references.
        if (total > s.size / 4)
            return refuse("lists overlap");
    }
    *indexCount = total;
    return QE_OK;
}

// Reads the header, checks the block, then allocates and fills. *out is written only on success,
// and the new hull is on no owner list until qePhysicsHullAdopt.
QEerrno qePhysicsHullFromBlock(QeIAllocPool& pool, const void* block, uint32_t size, QePhysicsHull** out)
{
    if (block == nullptr || size < QE_PHYSICS_HULL_HEADER_BYTES)
        return refuse("shorter than its header");
    StoredBlock s;
    s.bytes = static_cast<const uint8_t*>(block);
    s.size = size;
    s.vertexCount = s.word(0x00);
    s.faceCount = s.word(0x04);
    s.levelCount = s.word(0x08);
    if (s.word(0x0c) != 0)
        return refuse("offsets already bound"); // stored data never carries addresses
    s.vertexOffset = s.word(0x54);
    s.faceOffset = s.word(0x58);
    // Covers 17 floats: the 16 of the inertia matrix from 0x10 and the volume at 0x50.
    for (uint32_t at = 0x10; at < 0x54; at += 4)
        if (!std::isfinite(s.real(at)))
            return refuse("mass values not finite");
    if (!std::isfinite(s.real(0x5c)) || !(s.real(0x50) >= 0.0f))
        return refuse("volume or inner radius invalid");
    uint64_t indexCount = 0;
    QEerrno err = checkStored(s, &indexCount);
    if (err != QE_OK)
        return err;
    HullLayout layout = layoutFor(s.vertexCount, s.faceCount, s.levelCount, indexCount);
    QePhysicsHull* hull = allocateHull(pool, layout, s.vertexCount, s.faceCount, s.levelCount);
    if (hull == nullptr)
        return qeSetErrno(QE_ENOMEM);
    hull->volume = s.real(0x50);
    hull->innerRadius = s.real(0x5c);
    // The matrix is stored row by row, 16 bytes to a row: row 2, column 1 is at 0x10 + 32 + 4 =
    // 0x34.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            (&hull->unitInertia.row[r].x)[c] = s.real(0x10 + 16u * r + 4u * c);
    for (uint32_t f = 0; f < s.faceCount; ++f) {
        uint64_t at = s.faceOffset + uint64_t(f) * QE_PHYSICS_HULL_FACE_BYTES;
        QePhysicsHullFace& face = hull->faces[f];
        face.normal = QeVector4{s.real(at), s.real(at + 4), s.real(at + 8), 0.0f};
        for (int k = 0; k < 3; ++k)
            face.index[k] = s.word(at + 0x10 + 4 * k);
    }
    // The cursor moves on by exactly the number of references checkStored summed, because both
    // passes walk the same lists. A list added to one pass must be added to the other, or the fill
    // runs past the index area.
    uint32_t* next = indexArea(hull, layout);
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        uint64_t at = s.vertexOffset + uint64_t(v) * QE_PHYSICS_HULL_VERTEX_BYTES;
        QePhysicsHullVertex& vertex = hull->vertices[v];
        vertex.position = QeVector4{s.real(at), s.real(at + 4), s.real(at + 8), 1.0f};
        uint32_t levels = s.word(at + 0x10), refCount = s.word(at + 0x14), refs = s.word(at + 0x18);
        vertex.faceRefs = next;
        vertex.faceRefCount = refCount;
        // The result is ignored because checkStored has already accepted these same references.
        for (uint32_t i = 0; i < refCount; ++i)
            StoredBlock::recordIndex(s.word(refs + 4ull * i), s.faceOffset, QE_PHYSICS_HULL_FACE_BYTES, s.faceCount,
                                     next++);
        // The hull exposes its levels as const to readers; the memory is this function's own and
        // still being filled.
        QePhysicsHullLevel* native = const_cast<QePhysicsHullLevel*>(vertex.levels);
        // A zero offset means no neighbours: the entries stay zeroed, and the block isn't read at
        // an offset that names nothing.
        for (uint32_t l = 0; levels != 0 && l < s.levelCount; ++l) {
            uint64_t entry = levels + uint64_t(l) * QE_PHYSICS_HULL_LEVEL_BYTES;
            uint32_t count = s.word(entry), list = s.word(entry + 4);
            native[l].neighbourCount = count;
            native[l].neighbours = next;
            for (uint32_t i = 0; i < count; ++i)
                StoredBlock::recordIndex(s.word(list + 4ull * i), s.vertexOffset, QE_PHYSICS_HULL_VERTEX_BYTES,
                                         s.vertexCount, next++);
        }
    }
    *out = hull;
    return QE_OK;
}

// A linear search, called for each candidate neighbour of a vertex.
static bool listed(const uint32_t* list, uint32_t count, uint32_t index)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == index)
            return true;
    return false;
}

// Builds a one-level hull from a triangle list, linking vertices that share a triangle edge.
// Returns null with the errno set on failure, and writes *outSize only on success. The input
// arrays are copied, not kept.
QePhysicsHull* qePhysicsBuildMeshData(QeIAllocPool& pool, const QeVector4* vertices, uint32_t vertexCount,
                                      const uint32_t* triangles, uint32_t triangleCount, uint32_t* outSize)
{
    if (vertexCount == 0 || vertices == nullptr || (triangleCount > 0 && triangles == nullptr)) {
        refuse("builder input empty");
        return nullptr;
    }
    // Counted in 64 bits because three times a large triangleCount wraps in 32.
    for (uint64_t i = 0; i < uint64_t(triangleCount) * 3; ++i)
        if (triangles[i] >= vertexCount) {
            refuse("builder triangle index out of range");
            return nullptr;
        }
    // An allowance for the whole hull and not a limit per vertex: one vertex may have more than 10
    // neighbours if others have fewer.
    uint64_t neighbourRoom = uint64_t(vertexCount) * NEIGHBOURS_PER_VERTEX;
    uint64_t faceRefs = uint64_t(triangleCount) * 3;
    HullLayout layout = layoutFor(vertexCount, triangleCount, 1, neighbourRoom + faceRefs);
    QePhysicsHull* hull = allocateHull(pool, layout, vertexCount, triangleCount, 1);
    if (hull == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Inertia and volume aren't derived from the vertices: every built hull carries identity and
    // 1.
    qeMatrixIdentity(&hull->unitInertia);
    hull->volume = 1.0f;
    // The bounds start at the first vertex and not at zero, so they stay right for a hull that
    // doesn't contain the origin.
    QeVector4 most = vertices[0], least = vertices[0];
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const QeVector4& p = vertices[v];
        hull->vertices[v].position = QeVector4{p.x, p.y, p.z, 1.0f};
        most = QeVector4{qeMaxFloat(most.x, p.x), qeMaxFloat(most.y, p.y), qeMaxFloat(most.z, p.z), 0.0f};
        least = QeVector4{qeMinFloat(least.x, p.x), qeMinFloat(least.y, p.y), qeMinFloat(least.z, p.z), 0.0f};
    }
    // The smallest distance from the origin to a plane of the bounding box. Bounds from (-1, -2,
    // -3) to (4, 2, 3) give 1.
    float inner = std::fabs(most.x);
    for (float e : {most.y, most.z, least.x, least.y, least.z})
        inner = qeMinFloat(inner, std::fabs(e));
    hull->innerRadius = inner;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        QePhysicsHullFace& face = hull->faces[t];
        std::memcpy(face.index, triangles + 3ull * t, sizeof(face.index));
        const QeVector4& a = hull->vertices[face.index[0]].position;
        const QeVector4& b = hull->vertices[face.index[1]].position;
        const QeVector4& c = hull->vertices[face.index[2]].position;
        // The edges are crossed in the opposite order to qePhysicsHullBindNormals, which
        // overwrites this normal with one turned away from the centroid.
        face.normal = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(c, a), qeVec4Subtract(b, a)));
    }
    // Face references first (3 per triangle, in vertex order), then the neighbour area.
    uint32_t* refs = indexArea(hull, layout);
    uint32_t* neighbours = refs + faceRefs;
    // Both counters run across all vertices, so each vertex's lists begin where the previous
    // vertex's ended.
    uint64_t refsUsed = 0, neighboursUsed = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        QePhysicsHullVertex& vertex = hull->vertices[v];
        // With a single level this points at the vertex's only entry.
        QePhysicsHullLevel* level = const_cast<QePhysicsHullLevel*>(vertex.levels);
        vertex.faceRefs = refs + refsUsed;
        level->neighbours = neighbours + neighboursUsed;
        // A writable pointer to the same list that level->neighbours names.
        uint32_t* list = neighbours + neighboursUsed;
        for (uint32_t t = 0; t < triangleCount; ++t) {
            const uint32_t* tri = triangles + 3ull * t;
            if (tri[0] != v && tri[1] != v && tri[2] != v)
                continue;
            // This needs no room check: a triangle is recorded at most once for each of its three
            // corners, and the area holds three per triangle.
            refs[refsUsed++] = t;
            ++vertex.faceRefCount;
            for (int k = 0; k < 3; ++k) {
                if (tri[k] == v)
                    continue;
                // Two triangles that share an edge both name the same neighbour; it is kept once.
                if (listed(list, level->neighbourCount, tri[k]))
                    continue;
                // neighboursUsed covers the finished vertices and neighbourCount the current one,
                // so their sum is the next free slot. The test must come before the write: 4
                // vertices have room for 40 references, slots 0 to 39.
                if (neighboursUsed + level->neighbourCount >= neighbourRoom) {
                    // More distinct edges than the area holds: refused, never overrun.
                    pool.deallocate(hull);
                    refuse("builder input has too many edges");
                    return nullptr;
                }
                list[level->neighbourCount++] = tri[k];
            }
        }
        neighboursUsed += level->neighbourCount;
    }
    *outSize = uint32_t(layout.total);
    return hull;
}

// Recomputes every face normal from the vertex positions, replacing stored or built ones. A null
// hull, or one without vertices or faces, is left alone.
void qePhysicsHullBindNormals(QePhysicsHull* hull)
{
    if (hull == nullptr || hull->vertexCount == 0 || hull->faceCount == 0)
        return;
    // The average of the vertices lies inside a convex hull, which makes it a reference for
    // telling outward from inward.
    QeVector4 centroid = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t v = 0; v < hull->vertexCount; ++v)
        centroid = qeVec4Add4(centroid, hull->vertices[v].position);
    centroid = qeVec4Scale4(centroid, 1.0f / float(hull->vertexCount));
    for (uint32_t f = 0; f < hull->faceCount; ++f) {
        QePhysicsHullFace& face = hull->faces[f];
        const QeVector4& a = hull->vertices[face.index[0]].position;
        const QeVector4& b = hull->vertices[face.index[1]].position;
        const QeVector4& c = hull->vertices[face.index[2]].position;
        QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(c, a)));
        // A negative dot product means the normal looks toward the centroid. With a = (1, 0, 0),
        // the centroid at the origin and n = (-1, 0, 0) it is -1, so n is flipped; the triangle's
        // winding therefore doesn't matter.
        if (qeVec3Dot(qeVec4Subtract(a, centroid), n) < 0.0f)
            n = qeVec4Scale(n, -1.0f);
        n.w = 0.0f;
        face.normal = n;
    }
}

// Puts the hull at the front of a doubly linked list threaded through the hulls themselves. It
// must not be on a list already, as its links are overwritten.
void qePhysicsHullAdopt(QePhysicsHull** list, QePhysicsHull* hull)
{
    hull->previousOwned = nullptr;
    hull->nextOwned = *list;
    if (*list != nullptr)
        (*list)->previousOwned = hull;
    *list = hull;
}

// Unlinks the hull and frees its single allocation, so pointers to its vertices, faces or lists
// die with it.
void qePhysicsHullRelease(QeIAllocPool& pool, QePhysicsHull** list, QePhysicsHull* hull)
{
    // Without a predecessor the hull is either the head, and the list moves on, or was never
    // adopted, and the list stays as it is.
    if (hull->previousOwned != nullptr)
        hull->previousOwned->nextOwned = hull->nextOwned;
    else if (*list == hull)
        *list = hull->nextOwned;
    if (hull->nextOwned != nullptr)
        hull->nextOwned->previousOwned = hull->previousOwned;
    pool.deallocate(hull);
}

void qePhysicsHullReleaseAll(QeIAllocPool& pool, QePhysicsHull** list)
{
    // Always releases the head, which moves *list to the next hull, so the loop ends with the list
    // null.
    while (*list != nullptr)
        qePhysicsHullRelease(pool, list, *list);
}

// A missing hull has volume 0.
float qePhysicsHullVolume(const QePhysicsHull* hull)
{
    return hull != nullptr ? hull->volume : 0.0f;
}

// A missing hull yields the identity, so out is always written.
void qePhysicsHullInertia(const QePhysicsHull* hull, QeMatrix4* out)
{
    if (hull != nullptr)
        *out = hull->unitInertia;
    else
        qeMatrixIdentity(out);
}

float qePhysicsHullMinExtent(const QePhysicsHull* hull)
{
    return hull != nullptr ? hull->innerRadius : 0.0f;
}

} // namespace qevo
