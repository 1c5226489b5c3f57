// The triangle-mesh kind: preparation (checks, edge refinement, data block and tree), the
// geometry's virtual operations, and its bounds and segment cast. The refinement works on
// scratch arrays that grow with the mesh up to the stated limits, so no input can make it write
// past them or run without end.
#include "physics/world/shapes/QePhysicsGeomMesh.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace qevo {

static constexpr uint32_t MOST_CROSSINGS = 64; // kept by the segment cast and the ray interval

static QEerrno refuse(const char* why)
{
    qeTrace("physics: triangle mesh refused: %s\n", why);
    return qeSetErrno(QE_EINVAL);
}

namespace {

static constexpr uint32_t NONE = 0xFFFFFFFFu;

// The growing copies the refinement works on, with a list of the triangle corners at each
// vertex (corner 3j + e is corner e of triangle j), so that splitting an edge visits only the
// triangles at one of its ends rather than every triangle; freed with the object.
struct Scratch {
    explicit Scratch(QeIAllocPool& allocator) : allocator(allocator) {}
    ~Scratch()
    {
        for (void* a : {static_cast<void*>(vertices), static_cast<void*>(firstCorner),
                        static_cast<void*>(triangles), static_cast<void*>(nextCorner), static_cast<void*>(found)})
            if (a != nullptr)
                allocator.deallocate(a);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // `array` of `capacity` entries of `size` bytes moved into a block of `grown` entries.
    bool grow(void** array, uint32_t capacity, uint32_t grown, uint32_t size)
    {
        void* bigger = allocator.allocate(grown * size, 16);
        if (bigger == nullptr)
            return false;
        if (*array != nullptr) {
            std::memcpy(bigger, *array, size_t(capacity) * size);
            allocator.deallocate(*array);
        }
        *array = bigger;
        return true;
    }
    // The next capacity for at least `count` entries, up to `most`.
    static uint32_t grownFor(uint32_t capacity, uint32_t count, uint32_t most)
    {
        uint32_t grown = capacity < 64 ? 64 : capacity * 2;
        grown = grown < count ? count : grown;
        return grown > most ? most : grown;
    }
    bool reserveVertices(uint32_t count)
    {
        if (count <= vertexCapacity)
            return true;
        uint32_t grown = grownFor(vertexCapacity, count, QE_PHYSICS_MESH_MOST_VERTICES);
        void *v = vertices, *f = firstCorner;
        bool ok = grow(&v, vertexCapacity, grown, sizeof(QeVector4)) && grow(&f, vertexCapacity, grown, 4);
        vertices = static_cast<QeVector4*>(v);
        firstCorner = static_cast<uint32_t*>(f);
        if (ok)
            vertexCapacity = grown;
        return ok;
    }
    bool reserveTriangles(uint32_t count)
    {
        if (count <= triangleCapacity)
            return true;
        uint32_t grown = grownFor(triangleCapacity, count, QE_PHYSICS_MESH_MOST_TRIANGLES);
        void *t = triangles, *n = nextCorner, *m = found;
        bool ok = grow(&t, triangleCapacity, grown, 12) && grow(&n, triangleCapacity, grown, 12) &&
                  grow(&m, triangleCapacity, grown, 4);
        triangles = static_cast<uint32_t*>(t);
        nextCorner = static_cast<uint32_t*>(n);
        found = static_cast<uint32_t*>(m);
        if (ok)
            triangleCapacity = grown;
        return ok;
    }
    void linkCorner(uint32_t corner)
    {
        uint32_t v = triangles[corner];
        nextCorner[corner] = firstCorner[v];
        firstCorner[v] = corner;
    }
    void unlinkCorner(uint32_t corner)
    {
        uint32_t* link = &firstCorner[triangles[corner]];
        while (*link != corner && *link != NONE)
            link = &nextCorner[*link];
        if (*link == corner)
            *link = nextCorner[corner];
    }
    // Corner `corner` moves to vertex v.
    void moveCorner(uint32_t corner, uint32_t v)
    {
        unlinkCorner(corner);
        triangles[corner] = v;
        linkCorner(corner);
    }

    QeIAllocPool& allocator;
    QeVector4* vertices = nullptr;
    uint32_t* firstCorner = nullptr; // per vertex, NONE for none
    uint32_t* triangles = nullptr;   // three indices each
    uint32_t* nextCorner = nullptr;  // per corner
    uint32_t* found = nullptr;       // triangles holding the edge being split
    uint32_t vertexCapacity = 0;
    uint32_t triangleCapacity = 0;
};

} // namespace

static float edgeLength(const QeVector4* v, uint32_t a, uint32_t b)
{
    return qeVec3Length(qeVec4Subtract(v[a], v[b]));
}

// The first long edge (a, b) of triangle t, in the order (i0, i1), (i1, i2), (i2, i0).
static bool longEdge(const QeVector4* v, const uint32_t* t, float most, uint32_t* a, uint32_t* b)
{
    for (int e = 0; e < 3; ++e) {
        uint32_t p = t[e], q = t[(e + 1) % 3];
        if (edgeLength(v, p, q) > most) {
            *a = p;
            *b = q;
            return true;
        }
    }
    return false;
}

static bool hasEdge(const uint32_t* t, uint32_t a, uint32_t b)
{
    for (int e = 0; e < 3; ++e) {
        uint32_t p = t[e], q = t[(e + 1) % 3];
        if ((p == a && q == b) || (p == b && q == a))
            return true;
    }
    return false;
}

// Triangles in [from, to) holding the edge {a, b}, ascending, into s.found; returns how many.
static uint32_t trianglesWithEdge(const Scratch& s, uint32_t a, uint32_t b, uint32_t from, uint32_t to)
{
    uint32_t n = 0;
    for (uint32_t c = s.firstCorner[a]; c != NONE; c = s.nextCorner[c]) {
        uint32_t j = c / 3;
        const uint32_t* t = &s.triangles[3 * j];
        // A triangle with a at two corners is taken at the first of them only.
        bool first = true;
        for (uint32_t k = 0; k < c % 3; ++k)
            first = first && t[k] != a;
        if (first && j >= from && j < to && hasEdge(t, a, b))
            s.found[n++] = j;
    }
    // The lists are short: an insertion sort.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t k = i; k > 0 && s.found[k] < s.found[k - 1]; --k) {
            uint32_t t = s.found[k];
            s.found[k] = s.found[k - 1];
            s.found[k - 1] = t;
        }
    return n;
}

// Splits every long edge at its midpoint until none is left: each new vertex splits the edge
// in every triangle from `start` on that has it, the triangle keeping one half and a copy at the
// end the other. Appended triangles wait for a later scan.
static QEerrno refine(Scratch& s, uint32_t* vertexCount, uint32_t* triangleCount, float most)
{
    uint32_t start = 0, V = *vertexCount, T = *triangleCount;
    for (uint32_t v = 0; v < V; ++v)
        s.firstCorner[v] = NONE;
    for (uint32_t c = 0; c < 3 * T; ++c)
        s.linkCorner(c);
    for (;;) {
        uint32_t a = 0, b = 0;
        while (start < T && !longEdge(s.vertices, &s.triangles[3 * start], most, &a, &b))
            ++start;
        if (start == T)
            break;
        if (V >= QE_PHYSICS_MESH_MOST_VERTICES)
            return refuse("refinement needs too many vertices");
        if (!s.reserveVertices(V + 1))
            return qeSetErrno(QE_ENOMEM);
        QeVector4 mid = qeVec4Scale(qeVec4Add(s.vertices[a], s.vertices[b]), 0.5f);
        s.vertices[V] = mid.toPoint();
        s.firstCorner[V] = NONE;
        uint32_t count = trianglesWithEdge(s, a, b, start, T);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t j = s.found[i];
            for (uint32_t e = 0; e < 3; ++e) {
                uint32_t p = s.triangles[3 * j + e], q = s.triangles[3 * j + (e + 1) % 3];
                if (!((p == a && q == b) || (p == b && q == a)))
                    continue;
                if (T >= QE_PHYSICS_MESH_MOST_TRIANGLES)
                    return refuse("refinement needs too many triangles");
                if (!s.reserveTriangles(T + 1))
                    return qeSetErrno(QE_ENOMEM);
                std::memcpy(&s.triangles[3 * T], &s.triangles[3 * j], 3 * sizeof(uint32_t));
                s.triangles[3 * T + (e + 1) % 3] = V;
                for (uint32_t k = 0; k < 3; ++k)
                    s.linkCorner(3 * T + k);
                s.moveCorner(3 * j + e, V);
                ++T;
            }
        }
        ++V;
    }
    *vertexCount = V;
    *triangleCount = T;
    return QE_OK;
}

static bool finite(const QeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

QEerrno qePhysicsMeshPrepare(QeIAllocPool& allocator, const QeVector4* vertices, uint32_t vertexCount,
                             const uint32_t* triangles, uint32_t triangleCount, float maxEdgeLength,
                             QePhysicsMeshData* out)
{
    if ((vertices == nullptr && vertexCount != 0) || (triangles == nullptr && triangleCount != 0))
        return refuse("no array for its count");
    if (!(maxEdgeLength > 0.0f) || !std::isfinite(maxEdgeLength))
        return refuse("maximum edge length not a positive finite number");
    if (vertexCount > QE_PHYSICS_MESH_MOST_VERTICES || triangleCount > QE_PHYSICS_MESH_MOST_TRIANGLES)
        return refuse("too many vertices or triangles");
    for (uint32_t i = 0; i < vertexCount; ++i)
        if (!finite(vertices[i]))
            return refuse("vertex not finite");
    for (uint32_t i = 0; i < 3 * triangleCount; ++i)
        if (triangles[i] >= vertexCount)
            return refuse("vertex index out of range");

    Scratch s(allocator);
    if (!s.reserveVertices(vertexCount) || !s.reserveTriangles(triangleCount))
        return qeSetErrno(QE_ENOMEM);
    QePhysicsBounds bounds = {};
    for (uint32_t i = 0; i < vertexCount; ++i) {
        QeVector4 v = vertices[i].toPoint();
        s.vertices[i] = v;
        if (i == 0)
            bounds.min = bounds.max = v;
        bounds.min = QeVector4{qeMinFloat(bounds.min.x, v.x), qeMinFloat(bounds.min.y, v.y),
                               qeMinFloat(bounds.min.z, v.z), 1.0f};
        bounds.max = QeVector4{qeMaxFloat(bounds.max.x, v.x), qeMaxFloat(bounds.max.y, v.y),
                               qeMaxFloat(bounds.max.z, v.z), 1.0f};
    }
    if (triangleCount != 0)
        std::memcpy(s.triangles, triangles, size_t(triangleCount) * 3 * sizeof(uint32_t));
    uint32_t V = vertexCount, T = triangleCount;
    QEerrno err = refine(s, &V, &T, maxEdgeLength);
    if (err != QE_OK)
        return err;

    // One block: vertices, triangles, then the tree at the next 16-byte boundary.
    uint64_t meshBytes = (uint64_t(V) * sizeof(QeVector4) + uint64_t(T) * 12 + 15) & ~uint64_t(15);
    uint64_t mostNodes = T != 0 ? 2ull * T - 1 : 0;
    uint64_t blockBytes = meshBytes + mostNodes * sizeof(QePhysicsMeshTreeNode);
    uint8_t* block = blockBytes != 0 ? static_cast<uint8_t*>(allocator.allocate(uint32_t(blockBytes), 16)) : nullptr;
    if (blockBytes != 0 && block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QePhysicsMeshData d = {};
    d.block = block;
    d.allocator = &allocator;
    d.vertices = reinterpret_cast<QeVector4*>(block);
    d.triangles = reinterpret_cast<uint32_t*>(block + size_t(V) * sizeof(QeVector4));
    d.nodes = T != 0 ? reinterpret_cast<QePhysicsMeshTreeNode*>(block + meshBytes) : nullptr;
    d.vertexCount = V;
    d.triangleCount = T;
    d.localBounds = bounds;
    if (V != 0)
        std::memcpy(d.vertices, s.vertices, size_t(V) * sizeof(QeVector4));
    if (T != 0)
        std::memcpy(d.triangles, s.triangles, size_t(T) * 12);
    if (T != 0) {
        // The tree's working lists reuse the scratch triangle array, which has room for 3T words.
        uint32_t* list = s.triangles;
        float* keys = reinterpret_cast<float*>(s.triangles + T);
        d.nodeCount = qePhysicsMeshBuildTree(d, list, keys);
        allocator.reallocDown(block, uint32_t(meshBytes + uint64_t(d.nodeCount) * sizeof(QePhysicsMeshTreeNode)));
    }
    *out = d;
    return QE_OK;
}

void qePhysicsMeshRelease(QePhysicsMeshData* data)
{
    if (data->block != nullptr && data->allocator != nullptr)
        data->allocator->deallocate(data->block);
    *data = QePhysicsMeshData();
}

QePhysicsGeomMesh::QePhysicsGeomMesh(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core,
                                     const QePhysicsMeshData& data, uint8_t allowSweep)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_MESH), data(data), allowSweep(allowSweep), nextMesh(nullptr),
      previousMesh(nullptr)
{
    if (core != nullptr) {
        nextMesh = core->meshes;
        if (nextMesh != nullptr)
            nextMesh->previousMesh = this;
        core->meshes = this;
    }
}

QePhysicsGeomMesh::~QePhysicsGeomMesh()
{
    if (core != nullptr) {
        if (previousMesh != nullptr)
            previousMesh->nextMesh = nextMesh;
        else if (core->meshes == this)
            core->meshes = nextMesh;
        if (nextMesh != nullptr)
            nextMesh->previousMesh = previousMesh;
    }
    qePhysicsMeshRelease(&data);
}

void qePhysicsMeshReleaseAll(QePhysicsGeomMesh** list)
{
    for (QePhysicsGeomMesh* m = *list; m != nullptr; m = m->nextMesh)
        qePhysicsMeshRelease(&m->data);
    *list = nullptr;
}

void QePhysicsGeomMesh::triangleVertices(uint32_t i, QeVector4 out[3]) const
{
    const uint32_t* t = &data.triangles[3 * i];
    out[0] = data.vertices[t[0]];
    out[1] = data.vertices[t[1]];
    out[2] = data.vertices[t[2]];
}

// Ascending by adjacent swaps: the lists are short and mostly sorted already.
template <class T, class Key>
static void sortAscending(T* items, uint32_t count, Key key)
{
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 1; i < count; ++i)
            if (key(items[i]) < key(items[i - 1])) {
                T t = items[i];
                items[i] = items[i - 1];
                items[i - 1] = t;
                swapped = true;
            }
    }
}

namespace {
struct Crossing {
    float t;           // along the line's direction from its start
    uint32_t triangle;
    uint8_t leaving;   // the line passes out through the triangle's front
};
} // namespace

// Every crossing of the infinite line with a triangle, at most `most`, ascending.
static uint32_t lineCrossings(const QePhysicsGeomMesh& mesh, const QeVector4& start, const QeVector4& dir,
                              Crossing* out, uint32_t most)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < mesh.data.triangleCount && n < most; ++i) {
        QeVector4 v[3];
        mesh.triangleVertices(i, v);
        float t, u, w;
        uint8_t back;
        if (qePhysicsLineTriangle(start, dir, v[0], v[1], v[2], &t, &u, &w, &back))
            out[n++] = Crossing{t, i, back};
    }
    sortAscending(out, n, [](const Crossing& c) { return c.t; });
    return n;
}

uint32_t QePhysicsGeomMesh::intersectRay(const QeVector4& start, const QeVector4& dir, float* out,
                                         uint32_t room) const
{
    Crossing hits[MOST_CROSSINGS];
    uint32_t most = room < MOST_CROSSINGS ? room : MOST_CROSSINGS;
    uint32_t n = lineCrossings(*this, start, dir, hits, most);
    // An open sheet (a floor) crosses a line once: the solid is taken to lie behind its front,
    // so the missing end is added far away on that side, and probes get their inside stretch.
    uint32_t first = 0;
    if ((n & 1) != 0 && n < most) {
        if (hits[n - 1].leaving == 0) {
            hits[n++] = Crossing{QE_PHYSICS_MESH_OPEN_REACH, 0, 1};
        } else if (hits[0].leaving != 0) {
            out[0] = -QE_PHYSICS_MESH_OPEN_REACH;
            first = 1;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        out[first + i] = hits[i].t;
    return n + first;
}

uint32_t QePhysicsGeomMesh::getHullVertices(QeVector4* out, float scale) const
{
    for (uint32_t i = 0; i < data.vertexCount; ++i)
        out[i] = qeVec4Scale4(data.vertices[i], scale);
    return data.vertexCount;
}

const QeVector4* QePhysicsGeomMesh::getVertices(uint32_t* count) const
{
    *count = data.vertexCount;
    return data.vertices;
}

void qePhysicsMeshBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out)
{
    const QePhysicsGeomMesh& mesh = static_cast<const QePhysicsGeomMesh&>(geometry);
    QePhysicsBounds b = {{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}};
    for (uint32_t i = 0; i < mesh.data.vertexCount; ++i) {
        const QeVector4& v = mesh.data.vertices[i];
        QeVector4 p = matrix != nullptr ? qeMatrixTransformPoint(*matrix, v) : v;
        b.min = QeVector4{qeMinFloat(b.min.x, p.x), qeMinFloat(b.min.y, p.y), qeMinFloat(b.min.z, p.z), 1.0f};
        b.max = QeVector4{qeMaxFloat(b.max.x, p.x), qeMaxFloat(b.max.y, p.y), qeMaxFloat(b.max.z, p.z), 1.0f};
    }
    *out = b;
}

bool qePhysicsRayCastMesh(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                          QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    const QePhysicsGeomMesh& mesh = static_cast<const QePhysicsGeomMesh&>(geometry);
    if (material != nullptr)
        *material = mesh.material;
    *depth = 0.0f;
    const QeMatrix4& frame = mesh.worldMatrixRead();
    QeVector4 start = qePhysicsToLocal(frame, qeVec4Subtract(from, frame.row[3])).toPoint();
    QeVector4 g = qePhysicsToLocal(frame, qeVec4Subtract(to, from));
    float L = qeVec3Length(g);
    if (!(L > 1e-6f))
        return false;
    QeVector4 u = qeVec4Scale(g, 1.0f / L);
    Crossing crossings[MOST_CROSSINGS];
    uint32_t n = lineCrossings(mesh, start, u, crossings, MOST_CROSSINGS);
    uint32_t i = 0;
    while (i < n && crossings[i].t < 0.0f)
        ++i;
    if (i == n)
        return false;
    const Crossing* chosen;
    bool backwards;
    if ((i & 1) != 0) {
        // An odd number of crossings behind the start: it lies inside.
        *fraction = 0.0f;
        if (crossings[i].t > std::fabs(crossings[i - 1].t)) {
            chosen = &crossings[i - 1];
            backwards = true;
        } else {
            chosen = &crossings[i];
            backwards = false;
        }
    } else {
        if (crossings[i].t > L)
            return false;
        *fraction = crossings[i].t / L;
        chosen = &crossings[i];
        backwards = true;
    }
    *depth = std::fabs(chosen->t);
    QeVector4 v[3];
    mesh.triangleVertices(chosen->triangle, v);
    QeVector4 n3 = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
    float along = qeVec3Dot(n3, g);
    if ((backwards && along >= 0.0f) || (!backwards && along < 0.0f))
        n3 = qeVec4Scale(n3, -1.0f);
    *normal = qeMatrixTransformVector(frame, n3);
    return true;
}

} // namespace qevo
