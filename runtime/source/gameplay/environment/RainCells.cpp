// Rain cells and drop lists. A cell's list keeps the shared layout's drop numbering, so the render
// side draws every list over the one shared vertex buffer; only the indices differ.
#include "gameplay/environment/RainCells.h"

#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/maths/QeHalfFloat.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

// Lays a grid of rain cells over the track, finds the cells that covered volumes touch and builds
// for each an index list of the drops that fall in the open. prepare fills the cell set, then each
// successful buildNext posts one list to the queue; handOver passes posted lists on, take collects
// them and RainMeshStore::receive stores or frees them. Drop n sits at the same place in the
// shared mesh and in each cell, because both run the same fixed-seed sequence, so both sides must
// use the same RainValues. Cells keep pointers to the volumes given to prepare, which must outlive
// them.
static constexpr float kInsideRatio = 1.1920929e-7f; // 2^-23
// Four vertices a drop must stay addressable by 16-bit indices.
static constexpr uint32_t kMaxRainDrops = 65536 / 4;

// Moves bit n of the low 16 bits to bit 2n, leaving zeros between, by halving the group size at
// each step. For example 11 (binary 1011) becomes 69 (binary 1000101).
static uint32_t spreadBits(uint32_t v)
{
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Interleaves the coordinates, X in the even bits and Z in the odd ones: cell (3, 1) gives 5 | 2 =
// 7. Only 16 bits of each survive, so keys are unique for coordinates from -32768 to 32767; -1
// enters as 0xFFFF.
uint32_t rainCellKey(int32_t cellX, int32_t cellZ)
{
    return spreadBits(uint32_t(cellX)) | (spreadBits(uint32_t(cellZ)) << 1);
}

int32_t rainCellCoordinate(float position, float cellSize)
{
    // Rounding down rather than towards zero keeps cells equally wide across the origin: with a
    // size of 10, position -1 lies in cell -1 and position 1 in cell 0. The negated test below
    // also sends NaN to INT32_MIN.
    const float c = std::floor(position / cellSize);
    // Positions far outside any track clamp rather than overflow the conversion.
    if (!(c > -2147483520.0f))
        return INT32_MIN;
    // 2147483520 is the largest float below 2^31, so values under it convert without overflow.
    return c < 2147483520.0f ? int32_t(c) : INT32_MAX;
}

// A point is inside when it lies behind all planes, whose normals (xyz) point outwards, with w as
// the plane's offset. For plane (0, 1, 0, 5), y = 5 gives 0 and is inside, while y = 6 gives 1 and
// is outside.
bool rainPointInside(const RainVolume& volume, float x, float y, float z)
{
    for (const EnvironmentVec4& p : volume.planes) {
        const float nn = p.x * p.x + p.y * p.y + p.z * p.z;
        // The small positive bound lets points on a face count as inside. Because the comparison
        // is negated, a NaN result counts as outside.
        if (!((p.x * x + p.y * y + p.z * z - p.w) / nn < kInsideRatio))
            return false;
    }
    return true;
}

// --- The drop sequence: MT19937 as published, so the layout is the same on every machine ---

RainDropSequence::RainDropSequence(float x, float z) : index(624), cellX(x), cellZ(z)
{
    // The cell sizes do not enter the state, so each sequence yields the same raw numbers and the
    // sizes only scale them. The index starts at 624 so that the first draw mixes the state before
    // using it.
    state[0] = kRainDropSeed;
    for (uint32_t i = 1; i < 624; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
}

uint32_t RainDropSequence::draw()
{
    if (index >= 624) {
        // The state is renewed in place and in ascending order: the wrapped reads near the end
        // must see words already renewed in this pass.
        for (uint32_t i = 0; i < 624; ++i) {
            const uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % 624] & 0x7FFFFFFFu);
            state[i] = state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
        }
        index = 0;
    }
    // The shifts below change only the returned copy. Writing it back would alter the later
    // numbers.
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Each drop takes exactly three draws, in the order x, z, phase. A caller must therefore call this
// for drops it discards too, or the later ones would move.
void RainDropSequence::next(float* x, float* z, float* phase)
{
    // 24 bits a value: exactly representable, so a value never rounds up to the range's end.
    const float unit = 1.0f / 16777216.0f;
    *x = float(draw() >> 8) * unit * cellX;
    *z = float(draw() >> 8) * unit * cellZ;
    *phase = float(draw() >> 8) * unit;
}

// Writes the drop's quad as two triangles that share the diagonal from vertex 0 to 2: drop 5 gives
// 20, 21, 22 and 20, 22, 23. The highest permitted drop, 16383, ends at 65535, the last 16-bit
// index.
static void appendDrop(uint16_t* out, uint32_t drop)
{
    const uint16_t n = uint16_t(drop * 4);
    out[0] = n;
    out[1] = uint16_t(n + 1);
    out[2] = uint16_t(n + 2);
    out[3] = n;
    out[4] = uint16_t(n + 2);
    out[5] = uint16_t(n + 3);
}

// A negative count becomes 0 and a large one is cut to 16384. The shared mesh and the cell lists
// both use this limit, so no cell refers to a drop the shared vertices lack.
static uint32_t dropLimit(const RainValues& values)
{
    const uint32_t count = values.dropCount > 0 ? uint32_t(values.dropCount) : 0u;
    return count < kMaxRainDrops ? count : kMaxRainDrops;
}

QEerrno buildSharedRainMesh(const RainValues& values, QeArray<uint16_t>* vertices, QeArray<uint16_t>* indices)
{
    const uint32_t drops = dropLimit(values);
    vertices->clear();
    indices->clear();
    // A drop needs four vertices of six half floats, 24 values. Reserving everything first means
    // the pushes below need no more memory; on failure both arrays are left empty.
    if (vertices->reserve(drops * 4 * 6) != QE_OK || indices->reserve(drops * kRainDropIndices) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    RainDropSequence sequence(values.cellX, values.cellZ);
    static const float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    const uint16_t height = qeFloatToHalf(values.cellY);
    for (uint32_t d = 0; d < drops; ++d) {
        float x, z, phase;
        sequence.next(&x, &z, &phase);
        // The four vertices of a drop have the same position, height and phase and differ only in
        // the corner pair, so the quad has no extent in these positions themselves.
        for (const auto& corner : kCorners) {
            const uint16_t vertex[6] = {qeFloatToHalf(x),     height, qeFloatToHalf(z), qeFloatToHalf(phase),
                                        qeFloatToHalf(corner[0]), qeFloatToHalf(corner[1])};
            for (uint16_t h : vertex)
                vertices->pushBack(h);
        }
        uint16_t drop[kRainDropIndices];
        appendDrop(drop, d);
        for (uint16_t i : drop)
            indices->pushBack(i);
    }
    return QE_OK;
}

// The description owns its index buffer, so both go back to the pool, which must be the one they
// came from.
void destroyRainMeshDescription(QeIAllocPool& pool, RainMeshDescription* description)
{
    if (description == nullptr)
        return;
    if (description->indices != nullptr)
        pool.deallocate(description->indices);
    qeDeleteFromPool(&pool, description);
}

RainMeshDescription* createRainMeshRequest(QeIAllocPool& pool, RainMeshRequest request)
{
    RainMeshDescription* d = qeNewFromPool<RainMeshDescription>(&pool);
    if (d != nullptr) {
        // Zeroing leaves the link and the index pointer null, so a bare request can be queued and
        // destroyed like a full list.
        memset(d, 0, sizeof(*d));
        d->request = request;
    }
    return d;
}

// --- The render side's store ---

RainMeshStore::RainMeshStore(QeIAllocPool& p)
    : pool(p), meshes(qeNewFromPool<QeHashMap<uint32_t, RainMeshDescription*, QeHashKeyTraits<uint32_t>>>(&p, p)),
      sharedVertices(qeNewFromPool<QeArray<uint16_t>>(&p, p)), sharedIndices(qeNewFromPool<QeArray<uint16_t>>(&p, p))
{
}

RainMeshStore::~RainMeshStore()
{
    // The map holds bare pointers, so the descriptions must be freed before the map goes.
    clear();
    qeDeleteFromPoolAndNull(&pool, meshes);
    qeDeleteFromPoolAndNull(&pool, sharedVertices);
    qeDeleteFromPoolAndNull(&pool, sharedIndices);
}

void RainMeshStore::clear()
{
    if (meshes == nullptr)
        return;
    ++cellSerial;
    for (auto* n = meshes->first(); n != meshes->end(); n = meshes->next(n))
        destroyRainMeshDescription(pool, n->value.value);
    meshes->clear();
}

uint32_t RainMeshStore::getCellMeshCount() const
{
    return meshes != nullptr ? meshes->size() : 0;
}

const RainMeshDescription* RainMeshStore::find(uint32_t key) const
{
    RainMeshDescription* const* at = meshes != nullptr ? meshes->findValue(key) : nullptr;
    return at != nullptr ? *at : nullptr;
}

// Takes ownership of the whole chain and works through it in order, so a drop request clears
// earlier cells but not those that follow it. The link is read first because the description may
// be freed in this pass.
void RainMeshStore::receive(RainMeshDescription* list, const RainValues& values)
{
    while (list != nullptr) {
        RainMeshDescription* d = list;
        list = d->next;
        d->next = nullptr;
        if (d->request == kRainMeshShared) {
            ++sharedSerial;
            // The count is zeroed before the rebuild, so a failed build leaves no drops to draw
            // instead of a count for lost data.
            sharedDrops = 0;
            if (sharedVertices != nullptr && sharedIndices != nullptr &&
                buildSharedRainMesh(values, sharedVertices, sharedIndices) == QE_OK)
                sharedDrops = sharedIndices->size() / kRainDropIndices;
            destroyRainMeshDescription(pool, d);
            continue;
        }
        ++cellSerial;
        // Without a map no cell list can be kept, so it is freed just like a drop request.
        if (d->request == kRainMeshDropCells || meshes == nullptr) {
            clear();
            destroyRainMeshDescription(pool, d);
            continue;
        }
        // A second list for the same key replaces the first in its slot, and the old one is freed
        // here.
        if (RainMeshDescription** at = meshes->findValue(d->key)) {
            destroyRainMeshDescription(pool, *at);
            *at = d;
        } else if (meshes->insert(d->key, d) != QE_OK) {
            destroyRainMeshDescription(pool, d); // full: the cell draws the shared drops
        }
    }
}

// --- The queue ---

void RainMeshQueue::post(RainMeshDescription* description)
{
    // The queue now owns the description and overwrites its link, so it must not be in another
    // chain.
    description->next = pending;
    pending = description;
}

void RainMeshQueue::handOver()
{
    // Reverse the newest-first pending list onto the end of what the render side has not taken.
    RainMeshDescription* ordered = nullptr;
    // Posting A, B, C leaves C, B, A pending, and this loop turns that into A, B, C.
    while (pending != nullptr) {
        RainMeshDescription* d = pending;
        pending = d->next;
        d->next = ordered;
        ordered = d;
    }
    // Walking the address of the link rather than the node lets an empty list and a filled one
    // take the same path.
    RainMeshDescription** tail = &handedOver;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = ordered;
}

RainMeshDescription* RainMeshQueue::take()
{
    // The caller now owns the chain, and a second take gives null until the next handOver. Neither
    // call locks, so they must not run at the same time.
    RainMeshDescription* list = handedOver;
    handedOver = nullptr;
    return list;
}

// --- The cells ---

RainCellSet::RainCellSet(QeIAllocPool& p)
    : pool(p), cells(qeNewFromPool<QeArray<RainCell>>(&p, p)),
      index(qeNewFromPool<QeHashMap<uint32_t, uint32_t, QeHashKeyTraits<uint32_t>>>(&p, p))
{
}

RainCellSet::~RainCellSet()
{
    qeDeleteFromPoolAndNull(&pool, index);
    qeDeleteFromPoolAndNull(&pool, cells);
}

uint32_t RainCellSet::getCellCount() const
{
    return cells != nullptr ? cells->size() : 0;
}

const RainCell* RainCellSet::getCell(uint32_t i) const
{
    return i < getCellCount() ? &(*cells)[i] : nullptr;
}

const RainCell* RainCellSet::findCell(uint32_t key) const
{
    if (index == nullptr)
        return nullptr;
    const uint32_t* at = index->findValue(key);
    // The index stores positions, not addresses, because the array may move its cells when it
    // grows. The returned pointer is likewise good only until a cell is added or the set is
    // dropped.
    return at != nullptr ? &(*cells)[*at] : nullptr;
}

void RainCellSet::drop()
{
    if (cells != nullptr)
        cells->clear();
    if (index != nullptr)
        index->clear();
    nextCell = 0;
    builtMeshes = 0;
    // Clearing this flag is what lets prepare run again for another track.
    prepared = false;
}

RainCell* RainCellSet::findOrAddCell(int32_t cellX, int32_t cellZ, QEerrno* error)
{
    const uint32_t key = rainCellKey(cellX, cellZ);
    if (const uint32_t* at = index->findValue(key))
        return &(*cells)[*at];
    RainCell cell;
    memset(&cell, 0, sizeof(cell));
    cell.key = key;
    // The origin is the cell's lowest corner in X and Z: with sizes of 10, cell (2, -1) starts at
    // (20, 0, -10). Drop positions are added to it.
    cell.origin = EnvironmentVec4{float(cellX) * values.cellX, 0.0f, float(cellZ) * values.cellZ, 1.0f};
    const uint32_t at = cells->size();
    *error = cells->pushBack(cell);
    // If the index refuses the key, the new cell is taken off again, so the array and the index
    // keep matching.
    if (*error == QE_OK && (*error = index->insert(key, at)) != QE_OK)
        cells->popBack();
    return *error == QE_OK ? &(*cells)[at] : nullptr;
}

QEerrno RainCellSet::addVolume(const RainVolume& volume, float size)
{
    float minX = volume.corners[0].x, maxX = minX, minZ = volume.corners[0].z, maxZ = minZ;
    for (const EnvironmentVec4& c : volume.corners) {
        minX = c.x < minX ? c.x : minX;
        maxX = c.x > maxX ? c.x : maxX;
        minZ = c.z < minZ ? c.z : minZ;
        maxZ = c.z > maxZ ? c.z : maxZ;
    }
    // The range reaches one cell beyond the bounds on each side, so edge cells are tested too:
    // with size 10, bounds 12 to 25 give cells 0 to 3. Those the volume does not touch are skipped
    // below.
    const int32_t x0 = rainCellCoordinate(minX - size, size), x1 = rainCellCoordinate(maxX + size, size);
    const int32_t z0 = rainCellCoordinate(minZ - size, size), z1 = rainCellCoordinate(maxZ + size, size);
    const float y = volume.corners[0].y;
    // The counters are 64-bit because the bounds may be clamped to INT32_MAX, where a 32-bit
    // counter would overflow instead of ending the loop.
    for (int64_t cz = z0; cz <= z1; ++cz) {
        for (int64_t cx = x0; cx <= x1; ++cx) {
            const float sx = float(cx) * size, sz = float(cz) * size;
            uint32_t mask = 0;
            const float squareCorners[4][2] = {{sx, sz}, {sx + size, sz}, {sx + size, sz + size}, {sx, sz + size}};
            for (uint32_t i = 0; i < 4; ++i)
                mask |= rainPointInside(volume, squareCorners[i][0], y, squareCorners[i][1]) ? 1u << i : 0u;
            // A volume smaller than a cell holds no square corner; one of its own corners in the square counts.
            bool touches = mask != 0;
            for (uint32_t i = 0; !touches && i < 4; ++i) {
                const EnvironmentVec4& c = volume.corners[i];
                // The upper edges are excluded, so a corner on the border of two squares counts
                // for just one.
                touches = c.x >= sx && c.x < sx + size && c.z >= sz && c.z < sz + size;
            }
            if (!touches)
                continue;
            QEerrno err = QE_OK;
            RainCell* cell = findOrAddCell(int32_t(cx), int32_t(cz), &err);
            if (cell == nullptr)
                return err;
            bool listed = false;
            // The same volume, compared by address, is entered once per cell, so it does not use
            // up a second place.
            for (uint32_t i = 0; i < cell->count; ++i)
                listed = listed || cell->entries[i].volume == &volume;
            if (!listed && cell->count < kRainCellVolumes)
                cell->entries[cell->count++] = RainCell::Entry{volume.corners[0], &volume};
            // Under cover, partly or wholly: the cell draws its own list, empty where all is covered.
            cell->needsOwnMesh = true;
        }
    }
    return QE_OK;
}

QEerrno RainCellSet::prepare(const RainVolume* volumes, uint32_t volumeCount, const RainValues& rain)
{
    // Once prepared, further calls return QE_OK without looking at their arguments until drop is
    // called. This also holds after an error below, with the cells added so far kept.
    if (prepared)
        return QE_OK;
    if (cells == nullptr || index == nullptr)
        return qeSetErrno(QE_ENOMEM);
    values = rain;
    prepared = true;
    nextCell = 0;
    // A zero, negative or NaN cell size gives no cells, which keeps it out of the divisions in
    // rainCellCoordinate.
    if (!(values.cellX > 0.0f) || !(values.cellZ > 0.0f))
        return QE_OK;
    for (uint32_t v = 0; v < volumeCount; ++v) {
        if (!volumes[v].covered)
            continue;
        const QEerrno err = addVolume(volumes[v], values.cellX);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// True means one list was posted. False with QE_OK means none is left to build; false with
// QE_ENOMEM leaves the cell unbuilt and nextCell in place, so the next call tries it again.
bool RainCellSet::buildNext(RainMeshQueue& queue, QEerrno* error)
{
    if (error != nullptr)
        *error = QE_OK;
    while (nextCell < getCellCount() && !((*cells)[nextCell].needsOwnMesh && !(*cells)[nextCell].built))
        ++nextCell;
    if (nextCell >= getCellCount())
        return false;
    RainCell& cell = (*cells)[nextCell];
    const uint32_t candidates = dropLimit(values);
    RainMeshDescription* description = qeNewFromPool<RainMeshDescription>(&pool);
    // The buffer is sized for the case where no drop is covered: 1000 candidates take 12000 bytes.
    // With no candidates it stays null, which is not a failure.
    uint16_t* indices = candidates > 0 ? static_cast<uint16_t*>(pool.allocate(candidates * kRainDropIndices * 2, 16)) : nullptr;
    if (description == nullptr || (candidates > 0 && indices == nullptr)) {
        if (indices != nullptr)
            pool.deallocate(indices);
        if (description != nullptr)
            qeDeleteFromPool(&pool, description);
        if (error != nullptr)
            *error = qeSetErrno(QE_ENOMEM);
        return false;
    }
    memset(description, 0, sizeof(*description));
    description->request = kRainMeshCell;
    description->key = cell.key;
    description->volumeCount = cell.count;
    for (uint32_t i = 0; i < cell.count; ++i) {
        description->volumeCorners[i] = cell.entries[i].corner;
        description->coveredMask |= cell.entries[i].volume->covered ? 1u << i : 0u;
    }
    RainDropSequence sequence(values.cellX, values.cellZ);
    uint32_t kept = 0;
    // If drop 1 of 0, 1, 2 is covered, two drops are kept, and the second is written as 8, 9, 10,
    // 8, 10, 11: packed together in the list, but still with its shared number.
    for (uint32_t d = 0; d < candidates; ++d) {
        float x, z, phase;
        sequence.next(&x, &z, &phase);
        const float px = cell.origin.x + x, pz = cell.origin.z + z;
        bool covered = false;
        // Each drop is tested at the height of the volume's first corner, the height addVolume
        // also used, so the result depends only on its X and Z.
        for (uint32_t i = 0; i < cell.count && !covered; ++i)
            covered = rainPointInside(*cell.entries[i].volume, px, cell.entries[i].corner.y, pz);
        if (!covered)
            appendDrop(indices + kept++ * kRainDropIndices, d);
    }
    // A fully covered cell is still posted, with no indices and a count of 0, so the store has an
    // entry saying that nothing falls there.
    if (kept == 0 && indices != nullptr) {
        pool.deallocate(indices);
        indices = nullptr;
    }
    description->dropCount = kept;
    description->indices = indices;
    // From here the queue owns the description and its indices, so they must not be used or freed
    // below.
    queue.post(description);
    cell.built = true;
    ++builtMeshes;
    ++nextCell;
    return true;
}

} // namespace game
