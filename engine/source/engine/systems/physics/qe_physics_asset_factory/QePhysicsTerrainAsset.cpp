// The terrain asset. open() walks every entry once before build() touches the world or the
// grid, so build can trust offsets, sizes, names and ground data; from then on only the world's
// pools can fail.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cinttypes>
#include <cstring>
#include <new>
#include <thread>

namespace qevo {

// Turns a buffer of named ground tiles into collision ground in the physics world. The factory
// puts an asset over the buffer and calls build, which opens a container on it, sizes the
// registry's grid from the tiles' depths, then makes, attaches and registers one ground per tile.
// The container is only a view that reads entries again on demand, so the buffer has to stay
// unchanged. Teardown hangs on the fixed object: destroyGround releases what a full or partial
// build attached to it, and has to run before the asset object goes.
const QeObjectTypeInfo QePhysicsTerrainAsset::typeInfo("PhysicsTerrain", "QePhysicsTerrainAsset", &QeDSTAsset::typeInfo);

namespace {

const uint32_t kBigf = qeFourCC("BIGF");
const uint32_t kJpak = qeFourCC("JPAK");
const int32_t kTopCells = 32;
const uint32_t kTopCellUnits = QE_TERRAIN_SQUARE / kTopCells; // 2048
const float kTerrainMargin = 0.02f;

// Compares by subtraction because offset + length can wrap: offset 100 with length 0xFFFFFFF0
// would sum to 84 and seem to fit 200 bytes, while here only 100 bytes are left and it is refused.
bool fits(uint32_t offset, uint32_t length, uint32_t size)
{
    return offset <= size && length <= size - offset;
}

} // namespace

// For "ab_10_01" the first group adds 32768 to x, the second 16384 to z, and the size is 65536 >>
// 2 = 16384. A name with no group covers the whole square. The result is written only on success.
bool qePhysicsTilePlaceFromName(const char* name, uint32_t length, QePhysicsTilePlace* out)
{
    if (name == nullptr || length < 2)
        return false;
    uint32_t x = 0, z = 0, step = QE_TERRAIN_SQUARE / 2, depth = 0;
    for (uint32_t at = 2; at < length && name[at] == '_'; at += 3) {
        // Sixteen groups bring a tile down to 65536 >> 16 = 1 unit; a seventeenth would add a step
        // of 0.
        if (length - at < 3 || depth == QE_TERRAIN_MAX_DEPTH)
            return false;
        if (name[at + 1] == '1')
            x += step;
        if (name[at + 2] == '1')
            z += step;
        step >>= 1;
        ++depth;
    }
    *out = QePhysicsTilePlace{x, z, QE_TERRAIN_SQUARE >> depth, depth};
    return true;
}

QEerrno QePhysicsTerrainContainer::open(const void* data, uint32_t dataSize)
{
    bytes = static_cast<const uint8_t*>(data);
    size = bytes != nullptr ? dataSize : 0;
    count = 0;
    magic = size >= 4 ? qePhysicsLoad32(bytes) : 0;
    uint32_t entries = 0, header = 0, entryBytes = 0;
    if (magic == kBigf) {
        header = QE_TERRAIN_BIGF_HEADER;
        entryBytes = QE_TERRAIN_BIGF_ENTRY;
        if (size >= header)
            entries = qePhysicsLoad32(bytes + 4);
    } else if (magic == kJpak) {
        header = QE_TERRAIN_JPAK_HEADER;
        entryBytes = QE_TERRAIN_JPAK_ENTRY;
        if (size >= header)
            entries = qePhysicsLoad32(bytes + 8);
    } else {
        return QE_OK; // no container this terrain knows: no tiles
    }
    // The size is tested first, as size - header would wrap on a short buffer, and dividing keeps
    // entries * entryBytes from overflowing. With 100 bytes of JPAK, (100 - 32) / 32 allows 2
    // entries.
    if (size < header || entries > (size - header) / entryBytes) {
        qeTrace("Terrain: the %s header or its %u entries do not fit %u bytes\n", magic == kBigf ? "BIGF" : "JPAK",
                entries, size);
        return qeSetErrno(QE_EIO);
    }
    count = entries;
    for (uint32_t i = 0; i < entries; ++i) {
        QePhysicsTerrainTile tile;
        if (!entryAt(i, &tile)) {
            count = 0;
            return qeSetErrno(QE_EIO);
        }
    }
    return QE_OK;
}

// Parses the entry afresh, ground check included, on every call. The result of entryAt can be
// dropped because open has already passed the same entry.
QePhysicsTerrainTile QePhysicsTerrainContainer::tileAt(uint32_t index) const
{
    QePhysicsTerrainTile tile = {};
    entryAt(index, &tile);
    return tile;
}

bool QePhysicsTerrainContainer::entryAt(uint32_t index, QePhysicsTerrainTile* out) const
{
    const char* name = nullptr;
    uint32_t nameLength = 0, dataSize = 0, dataOffset = 0;
    if (magic == kBigf) {
        // The whole entry lies inside the buffer by open's count check, so its name field and the
        // words after it are read without another test.
        const uint8_t* entry = bytes + QE_TERRAIN_BIGF_HEADER + index * QE_TERRAIN_BIGF_ENTRY;
        name = reinterpret_cast<const char*>(entry);
        const void* end = std::memchr(name, 0, 16);
        if (end == nullptr) {
            qeTrace("Terrain: BIGF entry %u has no name end in its 16 bytes\n", index);
            return false;
        }
        nameLength = uint32_t(static_cast<const char*>(end) - name);
        dataSize = qePhysicsLoad32(entry + 16);
        // BIGF offsets count from a data start kept in the header. The sum is checked before it is
        // formed, since a wrapped one could land inside the buffer and pass fits.
        const uint32_t dataStart = qePhysicsLoad32(bytes + 8), relative = qePhysicsLoad32(entry + 20);
        if (relative > UINT32_MAX - dataStart) {
            qeTrace("Terrain: BIGF entry %u's data offset overflows\n", index);
            return false;
        }
        dataOffset = dataStart + relative;
    } else {
        const uint8_t* entry = bytes + QE_TERRAIN_JPAK_HEADER + index * QE_TERRAIN_JPAK_ENTRY;
        const uint32_t nameOffset = qePhysicsLoad32(entry);
        dataSize = qePhysicsLoad32(entry + 4);
        dataOffset = qePhysicsLoad32(entry + 8);
        if (nameOffset >= size) {
            qeTrace("Terrain: JPAK entry %u's name lies outside the buffer\n", index);
            return false;
        }
        name = reinterpret_cast<const char*>(bytes + nameOffset);
        // The search ends at the buffer's end or after 256 bytes, whichever is nearer: a name
        // starting 40 bytes before the end gets a room of 40.
        const uint32_t room = size - nameOffset < QE_TERRAIN_MAX_NAME ? size - nameOffset : QE_TERRAIN_MAX_NAME;
        const void* end = std::memchr(name, 0, room);
        if (end == nullptr) {
            qeTrace("Terrain: JPAK entry %u's name has no end within %u bytes\n", index, room);
            return false;
        }
        nameLength = uint32_t(static_cast<const char*>(end) - name);
    }
    if (!fits(dataOffset, dataSize, size)) {
        qeTrace("Terrain: tile %u's data (%u bytes at %u) leaves the %u-byte buffer\n", index, dataSize, dataOffset,
                size);
        return false;
    }
    if (!qePhysicsTilePlaceFromName(name, nameLength, &out->place)) {
        qeTrace("Terrain: tile %u's name \"%.*s\" is no tile place\n", index, int(nameLength), name);
        return false;
    }
    out->data = bytes + dataOffset;
    out->size = dataSize;
    if (qePhysicsCheckQuadTreeData(out->data, out->size) != QE_OK) {
        qeTrace("Terrain: tile %u (\"%.*s\") holds no ground\n", index, int(nameLength), name);
        return false;
    }
    return true;
}

QEerrno QePhysicsTerrainAsset::build(QeGroundRegistry& registry, QeIAllocPool* gridPool)
{
    QePhysicsTerrainContainer container;
    QEerrno err = container.open(data, size);
    if (err != QE_OK)
        return err;
    // Cleared only after open has succeeded, so a malformed buffer leaves the ground already
    // registered in place.
    if (registry.hasGround())
        registry.clear();
    QePhysicsFixedObjectDesc objectDesc;
    objectDesc.useWorldMatrix = 0;
    fixedObject = world->createFixedObject(objectDesc);
    if (fixedObject == nullptr)
        return qeSetErrno(QE_ENOMEM);

    int32_t levels[kTopCells * kTopCells] = {};
    for (uint32_t i = 0; i < container.tileCount(); ++i) {
        const QePhysicsTilePlace place = container.tileAt(i).place;
        // One entry per top cell, row by z and column by x: a tile at x 4096, z 2048 falls in
        // entry 1 * 32 + 2 = 34.
        int32_t& level = levels[(place.z / kTopCellUnits) * kTopCells + place.x / kTopCellUnits];
        // A depth-5 tile is 65536 >> 5 = 2048 units, exactly one top cell, and asks for level 0.
        // Depth 7 gives 512 units and level 2, while shallower tiles give negative values that
        // cannot beat the starting 0. The deepest tile in a cell decides.
        const int32_t wanted = int32_t(place.depth) - 5;
        if (wanted > level)
            level = wanted;
    }
    err = registry.buildGrid(levels, gridPool);
    if (err != QE_OK)
        return err;

    for (uint32_t i = 0; i < container.tileCount(); ++i) {
        const QePhysicsTerrainTile tile = container.tileAt(i);
        QePhysicsQuadTreeDesc desc;
        desc.groundData = tile.data;
        desc.groundDataSize = tile.size;
        desc.geom.margin = kTerrainMargin;
        desc.geom.materialCode = qePhysicsReadMaterialCode("DRT+");
        desc.geom.hasLocalMatrix = 1;
        desc.geom.collisionEnabled = 1;
        QePhysicsGeom* ground = world->createQuadTree(desc);
        if (ground == nullptr)
            return qeSetErrno(QE_EFAULT);
        const QePhysicsTilePlace& p = tile.place;
        ground->setQuadTreeRegion(int32_t(p.x), int32_t(p.z), int32_t(p.x + p.size), int32_t(p.z + p.size),
                                  float(QE_TERRAIN_SQUARE));
        // Attached before it is registered, so if add fails the ground already belongs to the
        // fixed object and goes with it.
        fixedObject->attachGeometry(ground);
        // The region above ends at x + size, the grid range one unit earlier: a 2048-unit tile at
        // x 2048 has the region 2048 to 4096 but registers 2048 to 4095, and so does not claim its
        // neighbour's first unit.
        err = registry.add(ground, int32_t(p.x), int32_t(p.z), int32_t(p.x + p.size - 1), int32_t(p.z + p.size - 1));
        if (err != QE_OK)
            return err;
        std::this_thread::yield(); // tiles of a big terrain leave the loader's neighbours some time
    }
    return QE_OK;
}

void QePhysicsTerrainAsset::destroyGround(QeGroundRegistry& registry)
{
    if (fixedObject == nullptr)
        return;
    // Casts read the grid without the world: it lets go of the grounds before they go.
    if (registry.hasGround() && registry.firstFixedObject() == fixedObject)
        registry.clear();
    world->destroyObject(fixedObject);
    fixedObject = nullptr;
}

QePhysicsTerrainAssetFactory::QePhysicsTerrainAssetFactory(QeIAllocPool* owner, QePhysicsWorld* world,
                                                           QeGroundRegistry* registry)
    : QeDataBufferAssetFactory(owner), world(world),
      registry(registry != nullptr ? registry : &QeGroundRegistry::instance())
{
}

QeDSTAsset* QePhysicsTerrainAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                              uint64_t assetId, const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QePhysicsTerrainAsset), alignof(QePhysicsTerrainAsset));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QePhysicsTerrainAsset* asset = new (memory) QePhysicsTerrainAsset(world, data.data, data.size);
    const QEerrno err = asset->build(*registry, owner);
    if (err == QE_EIO) {
        qeTrace("Terrain asset %016" PRIx64 " is malformed; no asset\n", assetId);
        // The ground goes first, then the asset object, which must not be used afterwards. The
        // error is set again last, so neither call can leave another in its place.
        onAssetDestroy(asset, assetId);
        onAssetBufferDestroy(asset, assetId);
        qeSetErrno(err);
        return nullptr;
    }
    // Other failures keep the asset, even one without a fixed object; the ground made so far stays
    // and is released later through onAssetDestroy.
    if (err != QE_OK)
        qeTrace("Terrain asset %016" PRIx64 " is built only in part (error %d)\n", assetId, int(err));
    return asset;
}

void QePhysicsTerrainAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    static_cast<QePhysicsTerrainAsset*>(asset)->destroyGround(*registry);
}

} // namespace qevo
