// The static ground grid. Levels are at most 11, so a top cell's 2048 grid units always split
// into whole sub-cells and the shift 11 - L never goes negative; the sub-cell ranges are clamped
// into the top cell, so no index leaves its own array.
#include "physics/world/ground/QeGroundRegistry.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace qevo {

static constexpr int32_t GRID_UNITS = 65536;
static constexpr int32_t TOP_UNITS = 2048;
static constexpr int32_t TOP_SIDE = 32;
static_assert(TOP_UNITS == 1 << 11, "top cells are found by shifting grid units");

QeGroundRegistry::QeGroundRegistry()
    : count(0), grounds(), boundsMin(), boundsMax(), boundsSet(0), levels(), subCells(), topMixed(), topGround(),
      block(nullptr), allocator(nullptr)
{
}

QeGroundRegistry::~QeGroundRegistry()
{
    releaseBlock();
}

QeGroundRegistry& QeGroundRegistry::instance()
{
    // Never destroyed: a grid still built at exit belongs to a pool the application has already
    // taken down, so giving its block back then would call into freed memory.
    alignas(QeGroundRegistry) static unsigned char storage[sizeof(QeGroundRegistry)];
    static QeGroundRegistry* registry = new (storage) QeGroundRegistry();
    return *registry;
}

void QeGroundRegistry::releaseBlock()
{
    if (block != nullptr && allocator != nullptr)
        allocator->deallocate(block);
    block = nullptr;
    std::memset(subCells, 0, sizeof(subCells));
    std::memset(topMixed, 0, sizeof(topMixed));
    std::memset(topGround, 0, sizeof(topGround));
}

bool QeGroundRegistry::hasGround()
{
    QeReadScope read(lock);
    return count != 0;
}

void QeGroundRegistry::clear()
{
    QeWriteScope write(lock);
    noteChange();
    // The sub-cell pointers go with their block, so a stale grid can never be filled again.
    releaseBlock();
    boundsSet = 0;
    count = 0;
}

QEerrno QeGroundRegistry::buildGrid(const int32_t* topLevels, QeIAllocPool* pool)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < QE_GROUND_TOP_CELLS; ++i) {
        if (topLevels[i] < 0 || topLevels[i] > QE_GROUND_MOST_LEVEL) {
            qeTrace("physics: ground grid level %d of top cell %u is outside 0..%d\n", topLevels[i], i,
                    QE_GROUND_MOST_LEVEL);
            return qeSetErrno(QE_EINVAL);
        }
        total += 1ull << (2 * topLevels[i]);
    }
    uint64_t bytes = total * sizeof(QePhysicsGeom*);
    if (pool == nullptr || bytes > 0x7FFFFFFFu)
        return qeSetErrno(QE_ENOMEM);
    auto* cells = static_cast<QePhysicsGeom**>(pool->allocate(uint32_t(bytes), alignof(QePhysicsGeom*)));
    if (cells == nullptr)
        return qeSetErrno(QE_ENOMEM);
    std::memset(cells, 0, size_t(bytes));
    QeWriteScope write(lock);
    noteChange();
    releaseBlock();
    block = cells;
    allocator = pool;
    for (uint32_t i = 0; i < QE_GROUND_TOP_CELLS; ++i) {
        levels[i] = uint8_t(topLevels[i]);
        subCells[i] = cells;
        cells += 1u << (2 * levels[i]);
    }
    return QE_OK;
}

static int32_t clampUnit(int32_t v)
{
    return v < 0 ? 0 : v > GRID_UNITS - 1 ? GRID_UNITS - 1 : v;
}

template <class Visit>
void QeGroundRegistry::forEachSubCell(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Visit visit) const
{
    for (int32_t cz = z0 / TOP_UNITS; cz <= z1 / TOP_UNITS; ++cz)
        for (int32_t cx = x0 / TOP_UNITS; cx <= x1 / TOP_UNITS; ++cx) {
            uint32_t top = uint32_t(cx + TOP_SIDE * cz);
            QePhysicsGeom** cells = subCells[top];
            if (cells == nullptr)
                continue;
            if (levels[top] == 0) { // one sub-cell, which every range inside the top cell clamps to
                if (!visit(cells[0]))
                    return;
                continue;
            }
            int32_t shift = QE_GROUND_MOST_LEVEL - levels[top];
            int32_t side = 1 << levels[top];
            int32_t baseX = (cx * TOP_UNITS) >> shift, baseZ = (cz * TOP_UNITS) >> shift;
            int32_t sx0 = (x0 >> shift) - baseX, sx1 = (x1 >> shift) - baseX;
            int32_t sz0 = (z0 >> shift) - baseZ, sz1 = (z1 >> shift) - baseZ;
            sx0 = sx0 < 0 ? 0 : sx0;
            sz0 = sz0 < 0 ? 0 : sz0;
            sx1 = sx1 > side - 1 ? side - 1 : sx1;
            sz1 = sz1 > side - 1 ? side - 1 : sz1;
            for (int32_t sz = sz0; sz <= sz1; ++sz)
                for (int32_t sx = sx0; sx <= sx1; ++sx)
                    if (!visit(cells[sx + side * sz]))
                        return;
        }
}

template <class Visit>
void QeGroundRegistry::forEachGround(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Visit visit) const
{
    for (int32_t cz = z0 / TOP_UNITS; cz <= z1 / TOP_UNITS; ++cz)
        for (int32_t cx = x0 / TOP_UNITS; cx <= x1 / TOP_UNITS; ++cx) {
            uint32_t top = uint32_t(cx + TOP_SIDE * cz);
            if (topMixed[top] == 0) {
                // Visiting one ground over and over lists it as visiting it once does.
                if (topGround[top] != nullptr && !visit(topGround[top]))
                    return;
                continue;
            }
            int32_t cxLo = std::max(x0, cx * TOP_UNITS), cxHi = std::min(x1, cx * TOP_UNITS + TOP_UNITS - 1);
            int32_t czLo = std::max(z0, cz * TOP_UNITS), czHi = std::min(z1, cz * TOP_UNITS + TOP_UNITS - 1);
            bool more = true;
            forEachSubCell(cxLo, czLo, cxHi, czHi, [&](QePhysicsGeom* cell) { return more = visit(cell); });
            if (!more)
                return;
        }
}

// The terrain's extent from a ground's data; false for kinds without one.
static bool groundBounds(const QePhysicsGeom& ground, QeVector4* min, QeVector4* max)
{
    const QePhysicsGeometry* g = ground.geometry;
    if (g->kind == QE_PHYSICS_QUAD_TREE)
        return static_cast<const VCQuadTree*>(g)->getBounds(min, max);
    if (g->kind == QE_PHYSICS_KD_TREE) {
        static_cast<const KdTree*>(g)->getBounds(min, max);
        return true;
    }
    return false;
}

// Grid units divide by the extent: a flat line of a terrain has none to divide.
static bool hasExtent(const QeVector4& min, const QeVector4& max)
{
    if (max.x - min.x > 0.0f && max.z - min.z > 0.0f)
        return true;
    qeTrace("physics: ground refused: the terrain's X or Z extent is zero\n");
    return false;
}

QEerrno QeGroundRegistry::setBounds(const QeVector4& min, const QeVector4& max)
{
    if (!hasExtent(min, max))
        return qeSetErrno(QE_EINVAL);
    QeWriteScope write(lock);
    noteChange();
    boundsMin = min;
    boundsMax = max;
    boundsSet = 1;
    return QE_OK;
}

QEerrno QeGroundRegistry::add(QePhysicsGeom* ground, int32_t x0, int32_t z0, int32_t x1, int32_t z1)
{
    QeWriteScope write(lock);
    noteChange();
    if (block == nullptr) {
        qeTrace("physics: ground added before the ground grid was built\n");
        return qeSetErrno(QE_EINVAL);
    }
    if (count >= QE_GROUND_MOST_GROUNDS) {
        qeTrace("physics: ground grid full (%u grounds), ground not added\n", QE_GROUND_MOST_GROUNDS);
        return qeSetErrno(QE_ENOSPC);
    }
    QeVector4 min, max;
    bool known = groundBounds(*ground, &min, &max);
    if (boundsSet == 0 && known) {
        if (!hasExtent(min, max))
            return qeSetErrno(QE_EINVAL);
        boundsMin = min;
        boundsMax = max;
        boundsSet = 1;
    } else if (boundsSet == 0) {
        qeTrace("Expected a VCQuadTree or KdTree for the ground?\n");
    }
    grounds[count++] = ground;
    int32_t ux0 = clampUnit(x0), uz0 = clampUnit(z0), ux1 = clampUnit(x1), uz1 = clampUnit(z1);
    forEachSubCell(ux0, uz0, ux1, uz1, [&](QePhysicsGeom*& cell) {
        cell = ground;
        return true;
    });
    // A top cell the rectangle covers whole names the ground alone; one it covers in part stays
    // uniform only when it already named that ground throughout.
    for (int32_t cz = uz0 / TOP_UNITS; cz <= uz1 / TOP_UNITS; ++cz)
        for (int32_t cx = ux0 / TOP_UNITS; cx <= ux1 / TOP_UNITS; ++cx) {
            uint32_t top = uint32_t(cx + TOP_SIDE * cz);
            bool whole = ux0 <= cx * TOP_UNITS && ux1 >= cx * TOP_UNITS + TOP_UNITS - 1 && uz0 <= cz * TOP_UNITS &&
                         uz1 >= cz * TOP_UNITS + TOP_UNITS - 1;
            if (whole || levels[top] == 0) {
                topMixed[top] = 0;
                topGround[top] = ground;
            } else if (topMixed[top] != 0 || topGround[top] != ground) {
                topMixed[top] = 1;
            }
        }
    return QE_OK;
}

QePhysicsFixedObject* QeGroundRegistry::firstFixedObject()
{
    QeReadScope read(lock);
    if (count == 0) {
        qeTrace("No ground available to get fixed object from\n");
        return nullptr;
    }
    return grounds[0]->getFixedObject();
}

void QeGroundRegistry::cellOfLocked(float x, float z, int32_t* gx, int32_t* gz) const
{
    if (boundsSet == 0) {
        *gx = *gz = 0;
        return;
    }
    // Clamped in floating point first: a point far outside would overflow the integer.
    auto unit = [](float v, float lo, float hi) {
        float u = (v - lo) * float(GRID_UNITS) / (hi - lo);
        return u >= float(GRID_UNITS - 1) ? GRID_UNITS - 1 : u > 0.0f ? int32_t(u) : 0;
    };
    *gx = unit(x, boundsMin.x, boundsMax.x);
    *gz = unit(z, boundsMin.z, boundsMax.z);
}

void QeGroundRegistry::cellOf(float x, float z, int32_t* gx, int32_t* gz)
{
    QeReadScope read(lock);
    cellOfLocked(x, z, gx, gz);
}

namespace {

// The distinct grounds of the sub-cells a query visits, in visiting order. Runs of one ground
// are skipped at once; the first few listed are searched directly (most queries list one or
// two); past them a small open-addressed set, made when first needed, holds the first HASHED
// listed, so finding them needs no list search; a longer list is searched past them.
struct GroundLister {
    static constexpr uint32_t SLOT_BITS = 6, SLOTS = 1u << SLOT_BITS, HASHED = SLOTS / 2, DIRECT = 8;

    GroundLister(QePhysicsGeom** out, uint32_t room) : list(out), capacity(room) {}
    static uint32_t slotOf(const QePhysicsGeom* cell)
    {
        return uint32_t((uint64_t(uintptr_t(cell)) * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS));
    }
    void remember(QePhysicsGeom* cell)
    {
        uint32_t slot = slotOf(cell);
        while (seen[slot] != nullptr)
            slot = (slot + 1) & (SLOTS - 1);
        seen[slot] = cell;
    }
    bool visit(QePhysicsGeom* cell) // false once the list is full
    {
        if (cell == nullptr || cell == previous)
            return true;
        previous = cell;
        if (listed <= DIRECT) {
            for (uint32_t i = 0; i < listed; ++i)
                if (list[i] == cell)
                    return true;
        } else {
            for (uint32_t slot = slotOf(cell); seen[slot] != nullptr; slot = (slot + 1) & (SLOTS - 1))
                if (seen[slot] == cell)
                    return true;
            for (uint32_t i = HASHED; i < listed; ++i)
                if (list[i] == cell)
                    return true;
        }
        if (listed >= capacity)
            return false;
        list[listed++] = cell;
        if (listed == DIRECT + 1) { // the set takes over from the direct search
            std::memset(seen, 0, sizeof(seen));
            for (uint32_t i = 0; i < listed; ++i)
                remember(list[i]);
        } else if (listed > DIRECT + 1 && listed <= HASHED) {
            remember(cell);
        }
        return true;
    }

    QePhysicsGeom** list;
    uint32_t capacity;
    uint32_t listed = 0;
    const QePhysicsGeom* seen[SLOTS]; // cleared when the set takes over
    QePhysicsGeom* previous = nullptr;
};

} // namespace

uint32_t QeGroundRegistry::cellsInBoxLocked(QePhysicsGeom** list, uint32_t capacity, float minX, float minZ,
                                            float maxX, float maxZ) const
{
    if (count == 0)
        return 0;
    int32_t gx0, gz0, gx1, gz1;
    cellOfLocked(minX, minZ, &gx0, &gz0);
    cellOfLocked(maxX, maxZ, &gx1, &gz1);
    GroundLister lister(list, capacity);
    forEachGround(gx0, gz0, gx1, gz1, [&](QePhysicsGeom* cell) { return lister.visit(cell); });
    return lister.listed;
}

// m a segment's X/Z box is widened by before its cells are looked up.
static constexpr float BORDER_SLACK = 1e-3f;

uint32_t QeGroundRegistry::cellsAlongSegmentLocked(QePhysicsGeom** list, uint32_t capacity, const QeVector4& start,
                                                   const QeVector4& end) const
{
    if (count == 0)
        return 0;
    // Tiles meet at their borders without overlapping: a segment on a border (to within the
    // rounding of the point-to-cell step) asks the cells on both sides.
    int32_t gx0, gz0, gx1, gz1;
    cellOfLocked(qeMinFloat(start.x, end.x) - BORDER_SLACK, qeMinFloat(start.z, end.z) - BORDER_SLACK, &gx0, &gz0);
    cellOfLocked(qeMaxFloat(start.x, end.x) + BORDER_SLACK, qeMaxFloat(start.z, end.z) + BORDER_SLACK, &gx1, &gz1);
    GroundLister lister(list, capacity);
    auto visit = [&](QePhysicsGeom* cell) { return lister.visit(cell); };
    float spanX = boundsMax.x - boundsMin.x, spanZ = boundsMax.z - boundsMin.z;
    float dx = end.x - start.x;
    if (boundsSet == 0 || std::fabs(dx) * float(GRID_UNITS) < spanX) {
        forEachGround(gx0, gz0, gx1, gz1, visit); // within one grid unit of X: the box is the band
        return lister.listed;
    }
    // Column by column of top cells: the Z the line spans over the column's X, one unit wider
    // each way for rounding. A long diagonal cast reads a band along its line, not its box.
    // The Z unit of the line where it crosses the X of a grid unit's low edge: a column's high
    // edge is the next one's low edge, so the crossings are the walk's X range start and every
    // column's end. They are worked out four at a time up front, lane by lane the scalar steps.
    int32_t firstColumn = gx0 / TOP_UNITS, lastColumn = gx1 / TOP_UNITS;
    int32_t edges = lastColumn - firstColumn + 2;
    alignas(16) int32_t edgeUnit[TOP_SIDE + 4];
    alignas(16) int32_t crossing[TOP_SIDE + 4];
    edgeUnit[0] = gx0;
    for (int32_t k = 1; k < edges; ++k)
        edgeUnit[k] = std::min(gx1 + 1, (firstColumn + k) * TOP_UNITS);
    for (int32_t k = edges; k < (edges + 3) / 4 * 4; ++k)
        edgeUnit[k] = edgeUnit[edges - 1];
    const __m128 minX = _mm_set1_ps(boundsMin.x), minZ = _mm_set1_ps(boundsMin.z);
    const __m128 spanX4 = _mm_set1_ps(spanX), spanZ4 = _mm_set1_ps(spanZ), units = _mm_set1_ps(float(GRID_UNITS));
    const __m128 startX = _mm_set1_ps(start.x), startZ = _mm_set1_ps(start.z), dx4 = _mm_set1_ps(dx);
    const __m128 dz4 = _mm_set1_ps(end.z - start.z), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 lastUnit = _mm_set1_ps(float(GRID_UNITS - 1));
    for (int32_t k = 0; k < edges; k += 4) {
        __m128 xUnit = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(edgeUnit + k)));
        __m128 wx = _mm_add_ps(minX, _mm_div_ps(_mm_mul_ps(xUnit, spanX4), units));
        __m128 t = _mm_div_ps(_mm_sub_ps(wx, startX), dx4);
        t = _mm_min_ps(one, _mm_max_ps(zero, t)); // std::clamp to [0, 1], NaN and -0 kept as it keeps them
        __m128 z = _mm_add_ps(startZ, _mm_mul_ps(dz4, t));
        __m128 u = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(z, minZ), units), spanZ4);
        // u >= 65535: 65535; u > 0: truncated; else (NaN too) 0.
        u = _mm_min_ps(_mm_max_ps(u, zero), lastUnit);
        _mm_store_si128(reinterpret_cast<__m128i*>(crossing + k), _mm_cvttps_epi32(u));
    }
    for (int32_t cx = firstColumn, k = 0; cx <= lastColumn; ++cx, ++k) {
        int32_t x0 = std::max(gx0, cx * TOP_UNITS), x1 = std::min(gx1, cx * TOP_UNITS + TOP_UNITS - 1);
        int32_t ua = crossing[k], ub = crossing[k + 1];
        // Crossing units never decrease with z, so the units' order is the crossings' order.
        int32_t z0 = std::max(gz0, std::min(ua, ub) - 1), z1 = std::min(gz1, std::max(ua, ub) + 1);
        // The column's uniform top cells read straight from their one ground (forEachGround's
        // steps; units are never negative here, so the top cell is a shift away).
        bool more = true;
        // Mostly one or two uniform top cells: read both at once (the second is the first again
        // when there is one), so how many there are steers no branch.
        int32_t c0 = z0 >> 11, c1 = z1 >> 11;
        if (c1 >= c0 && c1 <= c0 + 1) {
            uint32_t top0 = uint32_t(cx + TOP_SIDE * c0);
            uint32_t top1 = c1 > c0 ? top0 + TOP_SIDE : top0;
            if ((topMixed[top0] | topMixed[top1]) == 0) {
                QePhysicsGeom* g0 = topGround[top0];
                QePhysicsGeom* g1 = topGround[top1];
                if (g0 != nullptr && g0 != lister.previous)
                    more = lister.visit(g0);
                if (more && g1 != nullptr && g1 != lister.previous)
                    more = lister.visit(g1);
                if (!more)
                    break;
                continue;
            }
        }
        for (int32_t cz = c0; cz <= c1 && more; ++cz) {
            uint32_t top = uint32_t(cx + TOP_SIDE * cz);
            if (topMixed[top] == 0) {
                QePhysicsGeom* g = topGround[top];
                if (g != nullptr && g != lister.previous)
                    more = lister.visit(g);
                continue;
            }
            int32_t zLo = std::max(z0, cz * TOP_UNITS), zHi = std::min(z1, cz * TOP_UNITS + TOP_UNITS - 1);
            forEachSubCell(x0, zLo, x1, zHi, [&](QePhysicsGeom* cell) { return more = lister.visit(cell); });
        }
        if (!more)
            break;
    }
    return lister.listed;
}

uint32_t QeGroundRegistry::cellsInBox(QePhysicsGeom** list, uint32_t capacity, float minX, float minZ, float maxX,
                                      float maxZ)
{
    QeReadScope read(lock);
    return cellsInBoxLocked(list, capacity, minX, minZ, maxX, maxZ);
}

static void prefetchBytes(const void* at, size_t bytes)
{
    const char* first = static_cast<const char*>(at);
    for (size_t k = 0; k < bytes; k += 64)
        _mm_prefetch(first + k, _MM_HINT_T0);
    _mm_prefetch(first + bytes - 1, _MM_HINT_T0);
}

// The parts of a ground's geometry object the clip reads: its frame, margin and kind first,
// then (once they have come) the matrix a reference names, the kind's bounds and, for a quad
// tree, the tree addresses the cast reads. Only these, so the misses a long cast's grounds
// wait on are not crowded out by lines it never reads.
static void prefetchCommon(const QePhysicsGeometry& g)
{
    prefetchBytes(&g.worldMatrix, sizeof(g.worldMatrix));
    _mm_prefetch(reinterpret_cast<const char*>(&g.margin), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&g.kind), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&g.worldMatrixRef), _MM_HINT_T0);
}

static void prefetchKind(const QePhysicsGeometry& g)
{
    if (g.worldMatrixRef != nullptr)
        prefetchBytes(g.worldMatrixRef, sizeof(QeMatrix4));
    if (g.kind == QE_PHYSICS_QUAD_TREE) {
        const VCQuadTree& q = static_cast<const VCQuadTree&>(g);
        prefetchBytes(&q.localBounds, sizeof(q.localBounds));
        prefetchBytes(&q.nodes, size_t(reinterpret_cast<const char*>(&q.verticalPartial + 1) -
                                       reinterpret_cast<const char*>(&q.nodes)));
    } else if (g.kind == QE_PHYSICS_KD_TREE) {
        const KdTree& k = static_cast<const KdTree&>(g);
        prefetchBytes(&k.rootBounds, sizeof(k.rootBounds));
    }
}

// m the ground's box is grown by before a segment is clipped to it: a segment that lies inside it
// whole is cast as it is, so fractions stay exact where they are compared most (short casts).
static constexpr float CLIP_SLACK = 1.0f;

// The part [t0, t1] of start + t d, t in [0, 1], inside the ground's box; false when none is.
static bool clipToGround(const QePhysicsGeometry& g, const QeVector4& start, const QeVector4& d, float* t0, float* t1)
{
    QePhysicsBoundsRoutine bounds = g.kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindBounds[g.kind] : nullptr;
    *t0 = 0.0f;
    *t1 = 1.0f;
    if (bounds == nullptr)
        return true;
    QePhysicsBounds box;
    bounds(g, qePhysicsGroundFrame(g), &box);
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* s = &start.x;
    const float* v = &d.x;
    float denominators[6], numerators[6];
    for (int k = 0; k < 3; ++k) {
        denominators[2 * k] = v[k];
        numerators[2 * k] = (lo[k] - CLIP_SLACK) - s[k];
        denominators[2 * k + 1] = -v[k];
        numerators[2 * k + 1] = s[k] - (hi[k] + CLIP_SLACK);
    }
    return qePhysicsClipSixSlabs(denominators, numerators, t0, t1);
}

// Grounds a box may list before groundBelow gives up.
static constexpr uint32_t BELOW_GROUNDS = 32;

bool QeGroundRegistry::groundBelow(float minX, float minZ, float maxX, float maxZ, float level,
                                   const QePhysicsGroundClearance* shape)
{
    QeReadScope read(lock);
    if (count == 0)
        return true;
    // Wider than a cast's own look-up of its cells, so every ground a cast in the box lists is here.
    QePhysicsGeom* listed[BELOW_GROUNDS];
    uint32_t n = cellsInBoxLocked(listed, BELOW_GROUNDS, minX - 2.0f * BORDER_SLACK, minZ - 2.0f * BORDER_SLACK,
                                  maxX + 2.0f * BORDER_SLACK, maxZ + 2.0f * BORDER_SLACK);
    if (n == BELOW_GROUNDS)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const QePhysicsGeometry& g = *listed[i]->geometry;
        if (g.kind >= QE_PHYSICS_KIND_TABLE_SIZE || qePhysicsKindRayCast[g.kind] == nullptr)
            continue; // never cast against
        const QeMatrix4* frame = qePhysicsGroundFrame(g);
        if (g.kind == QE_PHYSICS_QUAD_TREE && frame == nullptr) {
            if (!static_cast<const VCQuadTree&>(g).groundBelow({minX, minZ, maxX, maxZ}, level, shape))
                return false;
            continue;
        }
        QePhysicsBoundsRoutine bounds = qePhysicsKindBounds[g.kind];
        if (bounds == nullptr)
            return false;
        QePhysicsBounds box;
        bounds(g, frame, &box);
        if (!(box.max.y < level))
            return false;
    }
    return true;
}

QePhysicsGeom* QeGroundRegistry::rayCast(const QeVector4& start, const QeVector4& end, QeVector4* normal,
                                         float* fraction, QePhysicsMaterial** material)
{
    QeReadScope read(lock);
    if (count == 0)
        return nullptr;
    // Every ground along the segment is gathered, but only the 25 whose boxes the segment enters
    // first are tested: a long diagonal cast over small tiles passes more than 25, and keeping
    // the first 25 in grid order would drop the one it hits.
    QePhysicsGeom* listed[QE_GROUND_MOST_GROUNDS];
    uint32_t n = cellsAlongSegmentLocked(listed, QE_GROUND_MOST_GROUNDS, start, end);
    QeVector4 d = qeVec4Subtract(end, start);
    // The grounds the segment's box-clipped part meets, nearest entry first: once a hit lies
    // before the next entry no further ground can give a nearer one, so a long cast over many
    // tiles stops at the tile it hits. Ties between grounds still go to the first listed.
    struct Entry {
        float t0, t1;
        uint32_t index;
    };
    Entry order[QE_GROUND_CAST_GROUNDS];
    uint32_t entries = 0;
    // The grounds' geometries (kind, frame, bounds, tree addresses) are asked for all at once
    // before the clips read them one after another.
    for (uint32_t i = 0; i < n; ++i)
        prefetchCommon(*listed[i]->geometry);
    for (uint32_t i = 0; i < n; ++i)
        prefetchKind(*listed[i]->geometry);
    for (uint32_t i = 0; i < n; ++i) {
        const QePhysicsGeometry& g = *listed[i]->geometry;
        if (g.kind >= QE_PHYSICS_KIND_TABLE_SIZE || qePhysicsKindRayCast[g.kind] == nullptr)
            continue;
        Entry e = {0.0f, 1.0f, i};
        if (!clipToGround(g, start, d, &e.t0, &e.t1))
            continue;
        if (entries == QE_GROUND_CAST_GROUNDS) {
            if (order[entries - 1].t0 <= e.t0)
                continue;
            --entries; // the farthest entry makes room
        }
        uint32_t at = entries++;
        for (; at > 0 && order[at - 1].t0 > e.t0; --at)
            order[at] = order[at - 1];
        order[at] = e;
    }
    QePhysicsGeom* taken = nullptr;
    uint32_t takenIndex = 0;
    float best = 0.0f;
    for (uint32_t k = 0; k < entries; ++k) {
        const Entry& e = order[k];
        if (taken != nullptr && e.t0 > best)
            break;
        const QePhysicsGeometry& g = *listed[e.index]->geometry;
        // Grounds are flat and wide: a long segment is cast over its part inside the box only,
        // since the ground trees cull by X and Z alone.
        bool clipped = e.t0 > 0.0f || e.t1 < 1.0f;
        QeVector4 from = clipped ? qeVec4AddPoint(start, qeVec4Scale(d, e.t0)) : start;
        QeVector4 to = clipped ? qeVec4AddPoint(start, qeVec4Scale(d, e.t1)) : end;
        QeVector4 hitNormal;
        float hitFraction = 0.0f, depth = 0.0f;
        QePhysicsMaterial* hitMaterial = nullptr;
        if (!qePhysicsKindRayCast[g.kind](g, from, to, &hitNormal, &hitFraction, &depth, &hitMaterial))
            continue;
        if (clipped)
            hitFraction = e.t0 + hitFraction * (e.t1 - e.t0);
        if (taken != nullptr && !(hitFraction < best || (hitFraction == best && e.index < takenIndex)))
            continue;
        taken = listed[e.index];
        takenIndex = e.index;
        best = hitFraction;
        *fraction = hitFraction;
        *normal = hitNormal;
        *material = hitMaterial;
    }
    return taken;
}

QePhysicsGeom* qePhysicsRayCastGrid(const QeVector4& start, const QeVector4& end, QeVector4* normal, float* fraction,
                                    QePhysicsMaterial** material)
{
    return QeGroundRegistry::instance().rayCast(start, end, normal, fraction, material);
}

} // namespace qevo
