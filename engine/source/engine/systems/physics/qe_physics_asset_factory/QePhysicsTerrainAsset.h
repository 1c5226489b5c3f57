// The physics terrain ('TRN~'): a container of named ground tiles ('BIGF' or 'JPAK') whose
// names place each tile on a 65536 x 65536 square; building the asset makes one quad-tree
// ground per tile on one fixed object and registers them in the static ground grid. The whole
// buffer (header, every entry, every name, every tile's ground data) is checked before anything
// is built, so a malformed buffer leaves no ground behind. The buffer belongs to the bundle
// section and outlives the asset; nothing is copied out of it.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {

class QeGroundRegistry;
class QePhysicsFixedObject;
class QePhysicsWorld;

static constexpr uint32_t QE_TERRAIN_SQUARE = 65536;  // grid units across the terrain
static constexpr uint32_t QE_TERRAIN_MAX_DEPTH = 16;  // deeper tiles would have no size
static constexpr uint32_t QE_TERRAIN_MAX_NAME = 256;  // bytes searched for a 'JPAK' name's end
static constexpr uint32_t QE_TERRAIN_BIGF_HEADER = 36;
static constexpr uint32_t QE_TERRAIN_BIGF_ENTRY = 24;
static constexpr uint32_t QE_TERRAIN_JPAK_HEADER = 32;
static constexpr uint32_t QE_TERRAIN_JPAK_ENTRY = 32;

// A tile's square on the terrain, in grid units: x to x + size, z to z + size.
struct QePhysicsTilePlace {
    uint32_t x;
    uint32_t z;
    uint32_t size;  // 65536 >> depth
    uint32_t depth; // number of "_ab" groups
};

// Reads a tile name: its first two characters are skipped, then each group "_ab" adds the
// current step (32768, halved after each group) to x when a is '1' and to z when b is '1'.
// Reading stops at the first character after the groups that is not '_'. False for a name of
// fewer than two characters, a group cut short or more than 16 groups.
bool qePhysicsTilePlaceFromName(const char* name, uint32_t length, QePhysicsTilePlace* out);

struct QePhysicsTerrainTile {
    const uint8_t* data; // the tile's ground data, inside the buffer
    uint32_t size;       // bytes
    QePhysicsTilePlace place;
};

// The tiles of a terrain buffer, checked. Any magic other than 'BIGF' and 'JPAK' holds no tile.
class QePhysicsTerrainContainer {
public:
    // 0, or 5 (traced) when the header, an entry, a name or a data range leaves the buffer, a
    // name does not read as a place, or a tile's ground data fails its check.
    QEerrno open(const void* data, uint32_t size);
    uint32_t tileCount() const { return count; }
    // Index below tileCount, after a successful open.
    QePhysicsTerrainTile tileAt(uint32_t index) const;

private:
    bool entryAt(uint32_t index, QePhysicsTerrainTile* out) const;

    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t magic = 0;
    uint32_t count = 0;
};

class QePhysicsTerrainAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsTerrain", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QePhysicsTerrainAsset(QePhysicsWorld* world, const void* data, uint32_t size)
        : world(world), data(data), size(size)
    {
    }

    // Fills the ground grid of `registry` from the buffer: clears it when it holds grounds, makes
    // one fixed object, sizes the grid from the tiles' depths and adds one quad-tree ground per
    // tile, giving up the time slice between tiles. 0; 5 (nothing built) for a malformed buffer;
    // 12 without a fixed object; 14 when a ground cannot be made (those built stay).
    QEerrno build(QeGroundRegistry& registry, QeIAllocPool* gridPool);
    // Clears the registry while it still holds this terrain's grounds (another terrain may have
    // replaced them), then destroys the fixed object with its grounds.
    void destroyGround(QeGroundRegistry& registry);

    QePhysicsFixedObject* getFixedObject() const { return fixedObject; }
    const void* getData() const { return data; }
    uint32_t getSize() const { return size; }

private:
    QePhysicsWorld* world;
    const void* data;
    uint32_t size;
    QePhysicsFixedObject* fixedObject = nullptr; // the world's; destroyed by destroyGround
};

// 'TRN~': the asset over the buffer, built into the world and the process-wide ground grid. A
// malformed buffer gives no asset (5 recorded); a ground the world cannot make leaves the asset
// with the tiles built so far (14 recorded). The asset object itself goes as a data-buffer
// asset's does.
class QePhysicsTerrainAssetFactory : public QeDataBufferAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("TRN~");

    // The registry defaults to the process-wide one; tests give their own.
    QePhysicsTerrainAssetFactory(QeIAllocPool* owner, QePhysicsWorld* world, QeGroundRegistry* registry = nullptr);
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QePhysicsWorld* world;      // the module's; outlives the factory
    QeGroundRegistry* registry; // not owned
};

} // namespace qevo
