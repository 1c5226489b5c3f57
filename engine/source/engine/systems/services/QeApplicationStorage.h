// The storage set-up that the "Application" module owns: the storage manager, the content
// manager, and in loose mode the block file system over the folder beside the executable, the
// file stream and the two "FileStream" mounts at "/": "/data/" and, over it as a read-only
// overlay, "/data_win/". So a read is served from data_win/ when the file is there and from
// data/ otherwise; writes go to data/. In volume mode the archive file system over the volume
// "win_000.qfs" of the base content, the file stream over it and one "FileStream" mount at "/"
// with root "/"; content packs are chained on it as patches, and each brings its own bundle
// dependencies and asset groups, kept while it is mounted. Then the asset system and the bundle
// loader "bundleLoader" with its system section "syst", which update() steps once per frame.
// Set up, updated and torn down on the main thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAssetGroupHost;
class QeAssetGroupTable;
class QeBundleSet;
class QeBundleLoader;
class QeBundleSection;
class QeContentManager;
class QeDSTAsset;
class QeDSTAssetSystem;
class QeFileStream;
class QeFileSystemPatchManager;
class QeFileSystemQeFS;
class QeFileSystemWin32;
class QeIAssetAllocator;
class QePublicKey;
class QeIAllocPool;
class QePoolAssetAllocator;
class QeStorageManager;
struct QeStorageMount;
class QeThread;
class QeWorkerSet;

// What the set-up needs, with the settings it reads (defaults from qeDefaultApplicationStorageDesc).
struct QeApplicationStorageDesc {
    QeIAllocPool* storagePool;  // "IXO_STORAGE": the manager, devices, file stream, threads
    QeIAllocPool* scratchPool;  // "IXO_FILESTREAM_SCRATCH" (volume mode)
    const char* rootFolder;     // holds data/ and data_win/; "." is the working folder (the executable's)
    bool useVolumeFile;         // "Storage.StorageManager.useVolumeFile"
    uint32_t processor;         // "Storage.FileStream.processor"
    uint32_t blocksPerTransfer; // "Storage.FileStream.blocksPerTransfer"
    uint32_t blockSize;         // "Storage.FileStreamDevice.blockSize" (loose mode)
    uint32_t threadStackSize;   // "Storage.FileStream.threadStackSize" (volume mode)
    bool allowUnsignedPatches;  // "Storage.Archive.allowUnsignedPatches" (volume mode)
    const char* publicKeyFile;  // "Storage.Archive.publicKeyFile" (volume mode): a key blob; null, "": built-in
    QeWorkerSet* workerSet;     // volume mode: the worker map's "storage" set decodes; null: the file stream thread
    // The asset steps run only with all three pools (tools that only read files pass none).
    QeIAllocPool* assetSystemPool;    // "IXO_DST_ASSET_SYSTEM": tables, loader, section
    QeIAllocPool* systemBundlePool;   // "IXO_DST_ASSET_SYSTEM_BUNDLE": the "syst" assets
    QeIAllocPool* tempBundlePool;     // "IXO_DST_ASSET_TEMP_BUNDLE": the loader's staging
    uint32_t initialAssetMapCapacity; // "AssetManager.initialAssetMapCapacity"
    bool useDebugAssetNames;          // "AssetManager.useDebugAssetNames"
    const char* bundlePath;           // "BundleLoader.bundlePath"
};
void qeDefaultApplicationStorageDesc(QeApplicationStorageDesc* out);

class QeApplicationStorage {
public:
    // `pool` holds the object itself and must outlive it.
    explicit QeApplicationStorage(QeIAllocPool* pool);
    ~QeApplicationStorage(); // tears down what is still set up
    QeApplicationStorage(const QeApplicationStorage&) = delete;
    QeApplicationStorage& operator=(const QeApplicationStorage&) = delete;

    // The start-up step: the pools of the "APPLICATION" heap and the settings of the module's
    // configuration, then setUp(desc). 14 without the storage pool.
    QEerrno setUp(QeApplicationServices& module);
    // Stops at and returns the first error: 12 when a part cannot be made, the volume's mount
    // code in volume mode (5 a volume that fails its checks, 2 none), or the mount's code. 37
    // when already set up.
    QEerrno setUp(const QeApplicationStorageDesc& desc);
    QEerrno update(); // once per frame, main thread: the "syst" section's step
    // The "syst" section and the loader, the asset system, then data_win/ and data/, the devices,
    // the file stream and the managers. 0.
    QEerrno tearDown();

    // Content packages need the archive volume: 22 in loose mode, nothing changed. In volume mode
    // the package's "win_000.qfs" is chained as a signed patch (the patch manager's result); then,
    // read through it, "system/bundle_dependencies.xml" goes to the bundle loader and
    // "system/asset_groups.xml" to the asset-group table (when one is set), both kept until the
    // unmount. A read's or a document's error is returned; what was added before it stays for
    // unmountPackage. A package mounted while another is takes the other's documents out first.
    // Caller's thread; it waits on the reads.
    QEerrno mountPackage(const char* name, int32_t number);
    // Takes the kept documents' entries out again and unchains every package's patch; every step
    // runs, the first error is returned. 22 in loose mode.
    QEerrno unmountPackage();
    // A bundle section named by a four-character id, its queue "<id>BundleSectionQueue",
    // registered with the loader. Null without a loader, for a bad id, or when it cannot be made
    // or registered. The caller removes it from the loader and frees it from `pool`.
    QeBundleSection* createBundleSection(QeIAllocPool* pool, const char* sectionId, QeIAssetAllocator* allocator,
                                         uint32_t size, float budgetMs);
    // The world control module's table, which package documents add to; null for none.
    void setAssetGroupTable(QeAssetGroupTable* table) { assetGroups = table; }
    QeAssetGroupTable* getAssetGroupTable() const { return assetGroups; }
    // The owner of the table and its global set, for asset-group requests that report back;
    // null for none.
    void setAssetGroupHost(QeAssetGroupHost* host, QeBundleSet* globalSet)
    {
        assetGroupHost = host;
        assetGroupGlobalSet = globalSet;
    }
    QeAssetGroupHost* getAssetGroupHost() const { return assetGroupHost; }
    QeBundleSet* getAssetGroupGlobalSet() const { return assetGroupGlobalSet; }
    bool hasPackageDocuments() const { return dependenciesDocument != nullptr || groupsDocument != nullptr; }
    QeFileSystemQeFS* getArchive() const { return archive; } // volume mode

    bool isSetUp() const { return setUpDone; }
    bool isVolumeMode() const { return volumeMode; }
    QeIAllocPool* getPool() const { return pool; }
    QeStorageManager* getStorageManager() const { return manager; }
    QeContentManager* getContentManager() const { return contentManager; }
    QeFileStream* getFileStream() const { return fileStream; }
    bool hasPlatformOverlay() const { return platformMount != nullptr; } // data_win/ mounted
    QeDSTAssetSystem* getAssetSystem() const { return assets; }
    QeBundleLoader* getBundleLoader() const { return bundleLoader; }
    QeBundleSection* getSystemSection() const { return systemSection; }
    // The asset of a 64-bit id; null (thread error 2) when absent or without an asset system.
    QeDSTAsset* findAsset(uint64_t assetId) const;

private:
    QEerrno mountLooseFolders(const QeApplicationStorageDesc& desc);
    QEerrno mountVolume(const QeApplicationStorageDesc& desc);
    QEerrno setUpAssetSystem(const QeApplicationStorageDesc& desc);
    void setUpBundleLoader(const QeApplicationStorageDesc& desc);
    QEerrno readPackageDocument(const char* path, void** outData, uint32_t* outSize);
    QEerrno dropPackageDocuments();

    QeIAllocPool* pool;              // holds this object
    QeIAllocPool* storagePool;       // IXO_STORAGE
    QeIAllocPool* scratchPool;       // IXO_FILESTREAM_SCRATCH
    QeStorageManager* manager;       // owned, in storagePool
    QeContentManager* contentManager; // owned, in storagePool
    QeFileSystemWin32* fileSystem;   // loose mode; owned
    QePublicKey* archiveKey;         // volume mode; owned
    QeFileSystemQeFS* archive;       // volume mode; owned
    QeFileSystemPatchManager* patchManager; // volume mode; owned
    QeFileStream* fileStream;        // owned
    QeThread* commonThread;          // "Storage Device Common Thread" ("File system common" in volume mode)
    QeThread* platformThread;        // "Storage Device Platform Thread"
    QeStorageMount* dataMount;       // "/data/" (volume mode: "/")
    QeStorageMount* platformMount;   // "/data_win/", null when the folder is absent
    QeIAllocPool* assetPool;         // IXO_DST_ASSET_SYSTEM
    QeDSTAssetSystem* assets;        // owned, in assetPool
    QeBundleLoader* bundleLoader;    // owned, in assetPool
    QePoolAssetAllocator* systemAllocator; // over IXO_DST_ASSET_SYSTEM_BUNDLE, in assetPool
    QeBundleSection* systemSection;  // "syst", owned, in assetPool
    QeAssetGroupTable* assetGroups;  // not owned
    QeAssetGroupHost* assetGroupHost = nullptr; // not owned
    QeBundleSet* assetGroupGlobalSet = nullptr; // not owned
    void* dependenciesDocument;      // the mounted package's, in assetPool
    uint32_t dependenciesSize;
    void* groupsDocument;            // the mounted package's, in assetPool
    uint32_t groupsSize;
    char bundlePath[260];
    bool volumeMode;
    bool setUpDone;
};

} // namespace qevo
