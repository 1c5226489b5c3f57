// Rain around the cameras: the shared drop layout, and the rain cells of a track. Rain falls in
// square cells of the rain cell size keyed by the Morton code of their grid coordinates. A cell
// that a covered volume (one that keeps rain out) overlaps gets an index list of its own over the
// shared drops, without the drops that fall inside the covering volumes; every other cell draws
// the shared drops. Cells are found by prepare (once per track) and their index lists built one
// a frame by buildNext on the update thread; each finished list is a RainMeshDescription handed
// to the render side (RainMeshQueue), which owns it from then on, so the update side never
// writes a list the render thread may be reading.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/environment/EnvironmentBlocks.h"
#include "gameplay/environment/RainValues.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
template <class T>
class QeArray;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
} // namespace qevo

namespace game {

static constexpr uint32_t kRainCellVolumes = 16;
static constexpr uint32_t kRainDropIndices = 6; // two triangles, 16-bit indices: 12 bytes a drop
static constexpr uint32_t kRainDropSeed = 888572331u;

// The key of grid cell (x, z): bits of x in the even positions, of z in the odd ones (the low
// 16 bits of each, so cells 65536 apart share a key).
uint32_t rainCellKey(int32_t cellX, int32_t cellZ);
// The grid coordinate of a position along one axis: floor(position / cellSize).
int32_t rainCellCoordinate(float position, float cellSize);

// A volume of the track as the rain sees it: four upright planes (start, end and both sides, each
// (n, d) with the inside where (n . p - d) / (n . n) < 2^-23) and its footprint.
struct RainVolume {
    EnvironmentVec4 planes[4];
    EnvironmentVec4 corners[4]; // footprint corners
    bool covered;               // keeps rain out
};
bool rainPointInside(const RainVolume& volume, float x, float y, float z);

// The drops of the shared layout in order: x in [0, cell x), z in [0, cell z) and a phase in
// [0, 1), drawn from one Mersenne twister seeded with kRainDropSeed. A cell's own list draws the
// same sequence, so drop n of any list is vertex 4n of the shared mesh.
class RainDropSequence {
public:
    RainDropSequence(float cellX, float cellZ);
    void next(float* x, float* z, float* phase);

private:
    uint32_t draw();
    uint32_t state[624];
    uint32_t index;
    float cellX, cellZ;
};

// The shared drop mesh: four vertices a drop of six half floats (x, cell y, z, phase, u, v) with
// corners (0, 0), (0, 1), (1, 1), (1, 0), and six indices a drop. 12 when the pool refuses.
qevo::QEerrno buildSharedRainMesh(const RainValues& values, qevo::QeArray<uint16_t>* vertices,
                                  qevo::QeArray<uint16_t>* indices);

enum RainMeshRequest : uint32_t {
    kRainMeshCell = 0,  // a cell's list
    kRainMeshShared,    // rebuild the shared drop mesh from the rain values handed over with it
    kRainMeshDropCells, // the track is gone: free every cell's list
};

// One rain mesh on its way to the render side. Allocated from the environment's pool; the
// receiver frees it with destroyRainMeshDescription.
struct RainMeshDescription {
    uint32_t key;
    uint32_t request;           // RainMeshRequest
    uint32_t volumeCount;
    EnvironmentVec4 volumeCorners[kRainCellVolumes];
    uint32_t coveredMask;       // bit i: volume i keeps rain out
    uint32_t dropCount;
    uint16_t* indices;          // dropCount x kRainDropIndices, from the pool; null without drops
    RainMeshDescription* next;  // queue link
};
void destroyRainMeshDescription(qevo::QeIAllocPool& pool, RainMeshDescription* description);
// A request without a list (shared or drop-cells); null when the pool refuses.
RainMeshDescription* createRainMeshRequest(qevo::QeIAllocPool& pool, RainMeshRequest request);

// Hands descriptions from the update side to the render side. post: update thread. handOver:
// the frame's synchronise step, update thread idle. take: render thread, after a hand-over.
class RainMeshQueue {
public:
    void post(RainMeshDescription* description);
    void handOver();
    RainMeshDescription* take(); // the handed-over list, oldest first; the caller owns it
    bool hasPending() const { return pending != nullptr; }

private:
    RainMeshDescription* pending = nullptr;     // newest first
    RainMeshDescription* handedOver = nullptr;  // oldest first
};

// The render side's rain meshes: the shared drop mesh and the cells' lists by key. Filled at the
// synchronise step and read by the render thread between two of them.
class RainMeshStore {
public:
    explicit RainMeshStore(qevo::QeIAllocPool& pool);
    ~RainMeshStore();
    RainMeshStore(const RainMeshStore&) = delete;
    RainMeshStore& operator=(const RainMeshStore&) = delete;

    // Takes every description of the list, oldest first: a cell's list replaces the one of its
    // key, a shared request rebuilds the shared mesh from `values`, a drop request frees every
    // cell's list. The store owns (and frees) them all.
    void receive(RainMeshDescription* list, const RainValues& values);
    const RainMeshDescription* find(uint32_t key) const; // null: the cell draws the shared drops
    uint32_t getCellMeshCount() const;
    uint32_t getSharedDropCount() const { return sharedDrops; }
    const qevo::QeArray<uint16_t>& getSharedVertices() const { return *sharedVertices; }
    const qevo::QeArray<uint16_t>& getSharedIndices() const { return *sharedIndices; }
    // Grow when the shared mesh is rebuilt, and when any cell's list comes or goes: what the
    // drawing made of them is made again.
    uint32_t getSharedSerial() const { return sharedSerial; }
    uint32_t getCellSerial() const { return cellSerial; }
    void clear();

private:
    qevo::QeIAllocPool& pool;
    qevo::QeHashMap<uint32_t, RainMeshDescription*, qevo::QeHashKeyTraits<uint32_t>>* meshes;
    qevo::QeArray<uint16_t>* sharedVertices;
    qevo::QeArray<uint16_t>* sharedIndices;
    uint32_t sharedDrops = 0;
    uint32_t sharedSerial = 0;
    uint32_t cellSerial = 0;
};

struct RainCell {
    struct Entry {
        EnvironmentVec4 corner;   // the volume's first footprint corner
        const RainVolume* volume; // the caller's; valid until the cells are dropped
    };
    uint32_t key;
    EnvironmentVec4 origin;       // the cell's lowest x and z corner
    Entry entries[kRainCellVolumes];
    uint32_t count;
    bool needsOwnMesh;
    bool built;
};

// The cells of one track. Update thread.
class RainCellSet {
public:
    explicit RainCellSet(qevo::QeIAllocPool& pool);
    ~RainCellSet();
    RainCellSet(const RainCellSet&) = delete;
    RainCellSet& operator=(const RainCellSet&) = delete;

    // Finds the cells the volumes cover (the volumes must outlive the set or the next drop). Once
    // per track: a prepared set ignores further calls until drop. 12 when the pool refuses (the
    // cells found so far stay).
    qevo::QEerrno prepare(const RainVolume* volumes, uint32_t volumeCount, const RainValues& values);
    // Builds the next cell that needs its own list and posts it; false when none is left. 12 when
    // the pool refuses (the cell stays unbuilt and is tried again).
    bool buildNext(RainMeshQueue& queue, qevo::QEerrno* error = nullptr);
    void drop();

    bool isPrepared() const { return prepared; }
    uint32_t getCellCount() const;
    const RainCell* findCell(uint32_t key) const; // null when the grid square has no cell
    const RainCell* getCell(uint32_t i) const;    // in creation order
    uint32_t getBuiltCount() const { return builtMeshes; }

private:
    qevo::QEerrno addVolume(const RainVolume& volume, float cellSize);
    RainCell* findOrAddCell(int32_t cellX, int32_t cellZ, qevo::QEerrno* error);

    qevo::QeIAllocPool& pool;
    qevo::QeArray<RainCell>* cells;
    qevo::QeHashMap<uint32_t, uint32_t, qevo::QeHashKeyTraits<uint32_t>>* index; // key -> cell
    RainValues values;
    uint32_t nextCell = 0;
    uint32_t builtMeshes = 0;
    bool prepared = false;
};

} // namespace game
