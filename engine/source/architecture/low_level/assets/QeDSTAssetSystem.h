// The registry of loaded content: live assets by 64-bit asset id, asset factories by
// four-character type id, and (when enabled) asset names for diagnostics. The tables are read
// from any thread under the read side of their readers-preference locks; only bundle sections
// write the asset table, only module set-up and shutdown write the factory registry.
#pragma once
#include "base/core/threads/QeReaderPreferenceLock.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeAssetFactory;
class QeDSTAsset;
class QeIAllocPool;
class QeIXmlReader;
class QeStorageManager;
struct QeAssetMap;
struct QeAssetNameMap;
struct QeFactoryMap;

static constexpr uint32_t QE_ASSET_MAP_DEFAULT_CAPACITY = 10240; // "AssetManager.initialAssetMapCapacity"
static constexpr uint32_t QE_ASSET_NAMES_CAPACITY = 16000;
static constexpr uint32_t QE_ASSET_TABLE_MAX = 65535;

// One asset table entry besides its id.
struct QeAssetEntry {
    QeDSTAsset* asset;
    uint32_t typeId; // four-character code
    void* data;      // the asset's permanent block, or null
};

// Set-up values of the asset system, read by the storage set-up from its settings.
struct QeAssetSystemDesc {
    uint32_t initialAssetMapCapacity; // nodes reserved up front so a track load does not grow the table
    bool useDebugAssetNames;          // "AssetManager.useDebugAssetNames"
    const char* assetNamesPath;       // read through the storage manager when names are used
};
QeAssetSystemDesc qeAssetSystemDescDefaults(); // 10240, false, "system/asset_names.xml"

// Text form of an asset id: "0x" and 16 lower-case hexadecimal digits, into out (at least 19 bytes).
void qeFormatAssetId(uint64_t assetId, char* out, uint32_t size);

class QeDSTAssetSystem {
public:
    // Every table and name takes its memory from `pool` (IXO_DST_ASSET_SYSTEM), which must be safe
    // to use from the threads of every bundle section.
    explicit QeDSTAssetSystem(QeIAllocPool& pool);
    ~QeDSTAssetSystem(); // destroys no asset: sections and factories do that first
    QeDSTAssetSystem(const QeDSTAssetSystem&) = delete;
    QeDSTAssetSystem& operator=(const QeDSTAssetSystem&) = delete;

    // Builds the factory registry and the asset table with `initialAssetMapCapacity` reserved
    // nodes: 0, or 12 (recorded) when the pool cannot supply them.
    QEerrno initialise(uint32_t initialAssetMapCapacity);
    // The whole storage set-up of the tables: initialise, then, when names are used and the file
    // exists, read it and load the names. A missing or unreadable names file is not an error.
    QEerrno setUp(const QeAssetSystemDesc& desc, QeStorageManager* storage);

    // Factory registry. registerFactory: 22 null factory; 37 type already has one; 12 no room.
    QEerrno registerFactory(QeAssetFactory* factory, uint32_t typeId);
    // 14 for null; 0 when the first entry holding the factory was removed; 3 when none holds it.
    QEerrno unregisterFactory(QeAssetFactory* factory);
    // 0; 2 (thread error 3) when the type has no factory.
    QEerrno unregisterFactoryType(uint32_t typeId);
    QeAssetFactory* findFactory(uint32_t typeId); // null when none

    // Asset table. findAsset adds no reference: keep one (addRef) to hold an asset past the
    // frame. Null with thread error 2 when absent.
    QeDSTAsset* findAsset(uint64_t assetId);
    bool hasAsset(uint64_t assetId);
    // Bundle sections only: 0, or 14 (recorded) for a duplicate id, a full table or no memory.
    QEerrno addAsset(uint64_t assetId, uint32_t typeId, QeDSTAsset* asset, void* data);
    // Bundle sections only: removes the entry and copies it out; false when absent or its asset is null.
    bool takeAsset(uint64_t assetId, QeAssetEntry* out);
    uint32_t getAssetCount();

    // The id's name, or "unknown" (no names table, absent id, empty text). When a document lists
    // an id twice the first listing wins, and no document name replaces a built-in one. Valid while
    // the names table exists.
    const char* assetName(uint64_t assetId);
    // Builds the names table from an "assetnames" document (reader not yet opened): 37 when it
    // exists already; 12 no memory; the reader's error; 86 wrong element or malformed guid. Entries
    // read before a failure stay.
    QEerrno loadAssetNames(QeIXmlReader& reader);
    bool hasAssetNames() const { return names != nullptr; }

private:
    QEerrno insertName(uint64_t assetId, const char* text);

    QeIAllocPool& pool;
    QeFactoryMap* factories;  // type id -> factory
    QeAssetMap* assets;       // asset id -> entry
    QeAssetNameMap* names;    // asset id -> name text; null unless names are used
    QeReaderPreferenceLock factoryLock;
    QeReaderPreferenceLock assetLock; // guards assets and names
};

} // namespace qevo
