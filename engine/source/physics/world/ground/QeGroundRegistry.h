// The static ground grid: one process-wide registry of the terrain's grounds (quad trees and kd
// trees, which the broad phase never holds) with a two-level grid over their X/Z extent: 32 x 32
// top cells, each cut into 2^L x 2^L sub-cells that each name the one ground covering them. X
// and Z map onto grid units 0..65535 across the bounds of the first ground added after a clear.
// Locking: the terrain loader writes (clear, buildGrid, add) under the write side of one
// readers-preference lock, and every query holds the read side for its whole run, so a cast on
// the update thread never sees a half-built grid and a ground is never cleared away under it.
// Grounds are not owned; the loader clears the registry before it destroys them.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "base/core/threads/QeReaderPreferenceLock.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsFixedObject;
class QePhysicsGeom;
struct QePhysicsGroundClearance;
struct QePhysicsMaterial;

static constexpr uint32_t QE_GROUND_TOP_CELLS = 1024; // 32 x 32
static constexpr uint32_t QE_GROUND_MOST_GROUNDS = 1280;
static constexpr int32_t QE_GROUND_MOST_LEVEL = 11;   // 2048 sub-cells of one grid unit
static constexpr uint32_t QE_GROUND_CAST_GROUNDS = 25; // tested per cast at most

class QeGroundRegistry {
public:
    QeGroundRegistry();
    ~QeGroundRegistry(); // gives the sub-cell block back
    QeGroundRegistry(const QeGroundRegistry&) = delete;
    QeGroundRegistry& operator=(const QeGroundRegistry&) = delete;

    // The one registry the ray casts and the terrain loader share.
    static QeGroundRegistry& instance();

    bool hasGround();
    // Counts the registry's changes (clear, buildGrid, setBounds, add): a cast made while it
    // kept its value saw the grid a later one sees.
    uint32_t revision() const { return __atomic_load_n(&changes, __ATOMIC_ACQUIRE); }
    // No ground, no bounds, no sub-cells; the levels stay, but add needs buildGrid again.
    void clear();
    // Sub-cells for the 1024 top cells' levels (index cx + 32 cz) from one block of `allocator`,
    // the old block given back: 0; 22 (traced, registry unchanged) for a level outside 0..11,
    // 12 when the block cannot be had (registry unchanged).
    QEerrno buildGrid(const int32_t* levels, QeIAllocPool* allocator);
    // Lists the ground and names it in every sub-cell of the grid-unit rectangle [x0..x1] x
    // [z0..z1] (clamped to 0..65535); the first ground after a clear sets the bounds from its
    // data. 22 (traced, nothing changed) without a built grid or when the bounds it would set
    // have no X or Z extent; 28 (traced) when 1280 grounds are listed. A ground of another kind
    // while the bounds are unset is traced, listed and filled, and leaves them unset.
    QEerrno add(QePhysicsGeom* ground, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
    // Sets the bounds ahead of the first add, for terrains whose chunks do not carry the whole
    // extent (a kd tree's root box is its chunk's own): 0, or 22 (traced) without an X or Z extent.
    QEerrno setBounds(const QeVector4& min, const QeVector4& max);
    // The fixed object of the first ground; null (traced) without one.
    QePhysicsFixedObject* firstFixedObject();
    // World X/Z to grid units, clamped to 0..65535 (0, 0 while the bounds are unset).
    void cellOf(float x, float z, int32_t* gx, int32_t* gz);
    // The distinct grounds under the X/Z box, top cells Z then X, sub-cells by row then
    // column, at most capacity: their number.
    uint32_t cellsInBox(QePhysicsGeom** list, uint32_t capacity, float minX, float minZ, float maxX, float maxZ);
    // Whether a cast straight down from anywhere in the X/Z box meets the grounds only below
    // `level`, to within the cast's rounding (true with no ground under the box); false also
    // when a ground under the box cannot tell.
    // With a shape, quad-tree triangles that reach the level but lie below the shape do not count.
    bool groundBelow(float minX, float minZ, float maxX, float maxZ, float level,
                     const QePhysicsGroundClearance* shape = nullptr);
    // The nearest ground the segment hits among the 25 under its X/Z box whose bounds it enters
    // first (equal fractions keep the first listed); the outputs are written only on a hit.
    QePhysicsGeom* rayCast(const QeVector4& start, const QeVector4& end, QeVector4* normal, float* fraction,
                           QePhysicsMaterial** material);

private:
    void releaseBlock();
    void noteChange() { __atomic_add_fetch(&changes, 1u, __ATOMIC_RELEASE); }
    void cellOfLocked(float x, float z, int32_t* gx, int32_t* gz) const;
    uint32_t cellsInBoxLocked(QePhysicsGeom** list, uint32_t capacity, float minX, float minZ, float maxX,
                              float maxZ) const;
    // The grounds of the sub-cells near the segment's X/Z line, within its box.
    uint32_t cellsAlongSegmentLocked(QePhysicsGeom** list, uint32_t capacity, const QeVector4& start,
                                     const QeVector4& end) const;
    // Calls visit(subCell) for every sub-cell of the grid-unit rectangle, top cells Z then X;
    // stops when visit returns false.
    template <class Visit>
    void forEachSubCell(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Visit visit) const;
    // As forEachSubCell, but a top cell whose sub-cells all name one ground is visited once
    // with it (not at all when that is null): the same grounds listed in the same order.
    template <class Visit>
    void forEachGround(int32_t x0, int32_t z0, int32_t x1, int32_t z1, Visit visit) const;

    QeReaderPreferenceLock lock;
    uint32_t count;
    uint32_t changes = 0; // atomic; bumped under the write side
    QePhysicsGeom* grounds[QE_GROUND_MOST_GROUNDS];
    QeVector4 boundsMin;
    QeVector4 boundsMax;
    uint8_t boundsSet;
    uint8_t levels[QE_GROUND_TOP_CELLS];
    QePhysicsGeom** subCells[QE_GROUND_TOP_CELLS]; // into block; null without a grid
    // Per top cell: 0 when every sub-cell names topGround (null: none); 1 when they may differ.
    uint8_t topMixed[QE_GROUND_TOP_CELLS];
    QePhysicsGeom* topGround[QE_GROUND_TOP_CELLS];
    QePhysicsGeom** block;
    QeIAllocPool* allocator; // the block's
};

// The static cast through the process-wide registry (see QeGroundRegistry::rayCast).
QePhysicsGeom* qePhysicsRayCastGrid(const QeVector4& start, const QeVector4& end, QeVector4* normal, float* fraction,
                                    QePhysicsMaterial** material);

} // namespace qevo
