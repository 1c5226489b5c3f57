// The storage set-up: creation in start-up order, tear-down in reverse.
#include "engine/systems/services/QeApplicationStorage.h"

#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileSystemPatchManager.h"
#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "architecture/low_level/storage/files/QeWin32File.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstring>

namespace qevo {

// Builds the storage stack from a descriptor and takes it apart again. One setUp overload fills
// the descriptor from the module's pools and configuration, and the other creates the managers,
// mounts either the archive volume or the loose folders, then adds the asset system and bundle
// loader when their pools are given. Parts are stored in members as they are made, so tearDown can
// undo a set-up that stopped halfway. In volume mode, mountPackage chains a package and keeps its
// two documents in memory, because removing their entries later means reading the same text again.
static constexpr uint32_t kLooseHandles = 512;
static constexpr uint32_t kVolumeHandles = 16;
static constexpr uint32_t kSystemSectionRing = 0x20000;
static constexpr float kSystemSectionBudgetMs = 15.0f;
static constexpr uint32_t kSystemAssetAlignment = 128;

// The pools start as null, so the result is not usable as it stands: setUp refuses a null
// storagePool, and skips the asset steps unless the three asset pools are filled in. A tool that
// just reads files sets storagePool and leaves those three alone.
void qeDefaultApplicationStorageDesc(QeApplicationStorageDesc* out)
{
    out->storagePool = nullptr;
    out->scratchPool = nullptr;
    out->rootFolder = ".";
    out->useVolumeFile = false;
    out->processor = 3;
    out->blocksPerTransfer = 4;
    out->blockSize = 0x20000;
    out->threadStackSize = 0x20000;
    out->allowUnsignedPatches = false;
    out->publicKeyFile = nullptr;
    out->workerSet = nullptr;
    out->assetSystemPool = nullptr;
    out->systemBundlePool = nullptr;
    out->tempBundlePool = nullptr;
    out->initialAssetMapCapacity = QE_ASSET_MAP_DEFAULT_CAPACITY;
    out->useDebugAssetNames = false;
    out->bundlePath = "bundles/";
}

// Allocates nothing. The null pointers matter, because tearDown uses them to tell which parts were
// made before a set-up failed.
QeApplicationStorage::QeApplicationStorage(QeIAllocPool* owner)
    : pool(owner), storagePool(nullptr), scratchPool(nullptr), manager(nullptr), contentManager(nullptr),
      fileSystem(nullptr), archiveKey(nullptr), archive(nullptr), patchManager(nullptr), fileStream(nullptr),
      commonThread(nullptr), platformThread(nullptr), dataMount(nullptr), platformMount(nullptr), assetPool(nullptr),
      assets(nullptr), bundleLoader(nullptr), systemAllocator(nullptr), systemSection(nullptr), assetGroups(nullptr),
      dependenciesDocument(nullptr), dependenciesSize(0), groupsDocument(nullptr), groupsSize(0), volumeMode(false),
      setUpDone(false)
{
    bundlePath[0] = '\0';
}

QeApplicationStorage::~QeApplicationStorage()
{
    // Returns at once when nothing was set up or tearDown has already run, so an earlier explicit
    // call does no harm.
    tearDown();
}

QEerrno QeApplicationStorage::setUp(QeApplicationServices& module)
{
    QeApplicationStorageDesc desc;
    qeDefaultApplicationStorageDesc(&desc);
    desc.storagePool = module.getPool("APPLICATION", "IXO_STORAGE");
    desc.scratchPool = module.getPool("APPLICATION", "IXO_FILESTREAM_SCRATCH");
    if (QeWorkerMap* map = module.getWorkerMap())
        desc.workerSet = map->findWorkerSet("storage");
    desc.assetSystemPool = module.getPool("APPLICATION", "IXO_DST_ASSET_SYSTEM");
    desc.systemBundlePool = module.getPool("APPLICATION", "IXO_DST_ASSET_SYSTEM_BUNDLE");
    desc.tempBundlePool = module.getPool("APPLICATION", "IXO_DST_ASSET_TEMP_BUNDLE");
    // Both buffers are declared outside the configuration block because desc keeps pointers to
    // them until setUp(desc) runs at the end. Inside the block they would be gone by then.
    char path[sizeof(bundlePath)];
    char keyFile[260];
    if (QeConfig* config = module.getConfig()) {
        QeErrnoScope scope; // absent or malformed settings keep their defaults
        int32_t processor = 0, blocks = 0;
        // The block size must lie between 512 and 67108864 bytes, so a setting of 256 is refused.
        // That return comes before setUpDone is set, so there is nothing to tear down and set-up
        // can be tried again.
        uint32_t blockSize = 0, stack = 0;
        config->getBool("Storage.StorageManager.useVolumeFile", &desc.useVolumeFile, false);
        config->getInt("Storage.FileStream.processor", &processor, 3);
        config->getInt("Storage.FileStream.blocksPerTransfer", &blocks, 4);
        // The device divides by its block size and the stream thread runs on its stack: values
        // outside these ranges cannot work, so the set-up refuses them.
        if (config->getSizeInRange("Storage.FileStreamDevice.blockSize", &blockSize, 0x20000, 512, 64u << 20) == QE_ERANGE ||
            config->getSizeInRange("Storage.FileStream.threadStackSize", &stack, 0x20000, 16384, 64u << 20) == QE_ERANGE)
            return QE_ERANGE;
        desc.allowUnsignedPatches = QeFileSystemQeFS::unsignedPatchesSetting(*config);
        config->getString("Storage.Archive.publicKeyFile", keyFile, sizeof(keyFile), "");
        desc.publicKeyFile = keyFile;
        desc.processor = static_cast<uint32_t>(processor);
        // The setting is signed: zero or a negative count becomes 4, where a bare cast would turn
        // -1 into 4294967295.
        desc.blocksPerTransfer = blocks > 0 ? static_cast<uint32_t>(blocks) : 4;
        desc.blockSize = blockSize;
        desc.threadStackSize = stack;
        config->getSize("AssetManager.initialAssetMapCapacity", &desc.initialAssetMapCapacity,
                        QE_ASSET_MAP_DEFAULT_CAPACITY);
        config->getBool("AssetManager.useDebugAssetNames", &desc.useDebugAssetNames, false);
        config->getString("BundleLoader.bundlePath", path, sizeof(path), "bundles/");
        desc.bundlePath = path;
    }
    return setUp(desc);
}

QEerrno QeApplicationStorage::setUp(const QeApplicationStorageDesc& desc)
{
    // Also true after a failed attempt, because the flag is set before the first part is made. A
    // retry therefore needs tearDown first.
    if (setUpDone)
        return qeSetErrno(QE_EALREADY);
    // Without the storage pool nothing below can exist; refusing here beats passing nulls on.
    if (desc.storagePool == nullptr) {
        qeTraceChannel("STORAGE", "No pool IXO_STORAGE: storage not set up\n");
        return qeSetErrno(QE_EFAULT);
    }
    setUpDone = true; // from here tearDown undoes whatever was made
    storagePool = desc.storagePool;
    scratchPool = desc.scratchPool;

    manager = qeNewFromPool<QeStorageManager>(storagePool, storagePool, false);
    if (manager == nullptr || !manager->isValid())
        return qeSetErrno(QE_ENOMEM);

    contentManager = qeNewFromPool<QeContentManager>(storagePool, storagePool, storagePool, storagePool);
    if (contentManager == nullptr)
        return qeSetErrno(QE_ENOMEM);
    contentManager->initialise(0);
    const char* root = desc.rootFolder;
    // Null, an empty string and "." count as the default folder, for which the content manager's
    // base folder is left as it is.
    bool ownFolder = root == nullptr || strcmp(root, "") == 0 || strcmp(root, ".") == 0;
    if (!ownFolder)
        contentManager->setBaseFolder(desc.rootFolder);

    QEerrno err = desc.useVolumeFile ? mountVolume(desc) : mountLooseFolders(desc);
    if (err != QE_OK)
        return err;
    // Storage without assets is a valid result. The asset system and loader then stay null, which
    // findAsset, createBundleSection, update and mountPackage each test for.
    if (desc.assetSystemPool == nullptr || desc.systemBundlePool == nullptr || desc.tempBundlePool == nullptr)
        return QE_OK;
    // Comes before the bundle loader, because the sections made there are handed the asset
    // system's pointer.
    err = setUpAssetSystem(desc);
    if (err != QE_OK)
        return err;
    setUpBundleLoader(desc);
    return QE_OK;
}

QEerrno QeApplicationStorage::setUpAssetSystem(const QeApplicationStorageDesc& desc)
{
    // Stored before the first allocation, since tearDown frees the asset system, loader, section
    // and allocator through this member.
    assetPool = desc.assetSystemPool;
    assets = qeNewFromPool<QeDSTAssetSystem>(assetPool, *assetPool);
    if (assets == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeAssetSystemDesc assetDesc = qeAssetSystemDescDefaults();
    assetDesc.initialAssetMapCapacity = desc.initialAssetMapCapacity;
    assetDesc.useDebugAssetNames = desc.useDebugAssetNames;
    return assets->setUp(assetDesc, manager);
}

// Its failures are traced but do not stop the start-up: a game without bundles still runs.
void QeApplicationStorage::setUpBundleLoader(const QeApplicationStorageDesc& desc)
{
    // Kept in the object because the caller's string may be a local buffer, as in setUp(module),
    // while the loader given this path lives on after that call.
    qeStringCopy(bundlePath, desc.bundlePath != nullptr ? desc.bundlePath : "bundles/", sizeof(bundlePath));
    bundleLoader = qeNewFromPool<QeBundleLoader>(assetPool, "bundleLoader", desc.tempBundlePool, assetPool, assetPool,
                                                 manager, true, bundlePath);
    if (bundleLoader == nullptr) {
        qeTraceChannel("STORAGE", "No memory for the bundle loader\n");
        return;
    }
    if (bundleLoader->isValid()) {
        QeErrnoScope scope; // a missing dependency document is allowed
        // The result is not looked at, and start follows either way.
        bundleLoader->initialise("system/bundle_dependencies.xml");
        bundleLoader->start();
    }
    // Two pools are involved: the allocator object lives in the asset pool, while the memory it
    // hands out comes from systemBundlePool, aligned to 128 bytes.
    systemAllocator = qeNewFromPool<QePoolAssetAllocator>(assetPool, desc.systemBundlePool, kSystemAssetAlignment);
    if (systemAllocator == nullptr)
        return;
    // On failure the allocator stays behind without a section, and tearDown frees it.
    systemSection = createBundleSection(assetPool, "syst", systemAllocator, kSystemSectionRing, kSystemSectionBudgetMs);
    if (systemSection == nullptr)
        qeTraceChannel("STORAGE", "The bundle section syst could not be registered\n");
}

QeBundleSection* QeApplicationStorage::createBundleSection(QeIAllocPool* sectionPool, const char* sectionId,
                                                           QeIAssetAllocator* allocator, uint32_t size, float budgetMs)
{
    // The id must have exactly four characters: "syst" passes, "system" gives null.
    if (bundleLoader == nullptr || sectionPool == nullptr || qeStringLength(sectionId) != 4)
        return nullptr;
    // The id's 4 characters, the 18 of the suffix and the terminator take 23 bytes, so 32 is
    // enough. "syst" gives "systBundleSectionQueue".
    char queueName[32];
    qeStringFormat(queueName, sizeof(queueName), "%sBundleSectionQueue", sectionId);
    QeBundleSection* section =
        qeNewFromPool<QeBundleSection>(sectionPool, sectionPool, sectionId, queueName, allocator, assets, size, budgetMs);
    if (section == nullptr)
        return nullptr;
    // An invalid section is not offered to the loader, and one the loader refuses is freed here.
    // The caller thus gets either a registered section or null, with nothing to clean up in the
    // second case.
    if (!section->isValid() || bundleLoader->addSection(section) != QE_OK) {
        qeDeleteFromPool(sectionPool, section);
        return nullptr;
    }
    return section;
}

QeDSTAsset* QeApplicationStorage::findAsset(uint64_t assetId) const
{
    // Reports the same error as for an absent asset, so callers need no separate test for storage
    // that was set up without assets.
    if (assets == nullptr) {
        qeSetErrno(QE_ENOENT);
        return nullptr;
    }
    return assets->findAsset(assetId);
}

// Each part is handed the ones made before it: the key goes into the archive, the archive into the
// patch manager and file stream, and the stream into the mount. An error return frees nothing
// here, since the members already hold what was made and tearDown releases it.
QEerrno QeApplicationStorage::mountVolume(const QeApplicationStorageDesc& desc)
{
    archiveKey = qeNewFromPool<QePublicKey>(storagePool);
    if (archiveKey == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = qeArchivePublicKeyLoad(*archiveKey, desc.publicKeyFile);
    if (err != QE_OK) {
        qeTraceChannel("STORAGE", "The archive public key does not load (%d)\n", static_cast<int>(err));
        // The caller gets QE_EINVAL whatever the cause; the loader's own code appears just in the
        // trace.
        return qeSetErrno(QE_EINVAL);
    }
    // The scratch pool is optional, with the storage pool standing in when it is null.
    archive = qeNewFromPool<QeFileSystemQeFS>(storagePool, archiveKey, storagePool,
                                              scratchPool != nullptr ? scratchPool : storagePool, kVolumeHandles,
                                              contentManager);
    if (archive == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The patch setting and worker set are applied before the first mount, so the base volume is
    // already opened with them in place.
    archive->setUnsignedPatchesAllowed(desc.allowUnsignedPatches);
    archive->setWorkerSet(desc.workerSet);
    err = archive->mountVolume("win_000.qfs", QeContentId::base(), 0, 0, 0);
    if (err != QE_OK) {
        qeTraceChannel("STORAGE", "Cannot mount the volume win_000.qfs (%d)\n", static_cast<int>(err));
        return err;
    }
    patchManager = qeNewFromPool<QeFileSystemPatchManager>(storagePool, storagePool, nullptr, archive, contentManager);
    if (patchManager == nullptr)
        return qeSetErrno(QE_ENOMEM);

    fileStream = qeNewFromPool<QeFileStream>(storagePool, archive, storagePool, desc.processor, desc.blocksPerTransfer);
    // The object can exist and still be unusable, so isValid is tested as well as the pointer.
    if (fileStream == nullptr || !fileStream->isValid())
        return qeSetErrno(QE_ENOMEM);
    commonThread = qeNewFromPool<QeThread>(storagePool, "File system common", 0u);
    if (commonThread == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeFileStreamMountDesc root(storagePool, manager, fileStream, "/", commonThread, "");
    err = manager->mount("/", root, false, false, &dataMount);
    if (err != QE_OK) {
        qeTraceChannel("STORAGE", "Cannot mount the volume at / (%d)\n", static_cast<int>(err));
        return err;
    }
    // Set last, so a true flag means the patch manager exists. mountPackage and unmountPackage
    // rely on this when they use patchManager without a null test.
    volumeMode = true;
    return QE_OK;
}

QEerrno QeApplicationStorage::mountLooseFolders(const QeApplicationStorageDesc& desc)
{
    fileSystem = qeNewFromPool<QeFileSystemWin32>(storagePool, desc.rootFolder != nullptr ? desc.rootFolder : ".",
                                                  desc.blockSize, kLooseHandles, storagePool,
                                                  qeDefaultIoRetryHandler());
    if (fileSystem == nullptr)
        return qeSetErrno(QE_ENOMEM);

    fileStream = qeNewFromPool<QeFileStream>(storagePool, fileSystem, storagePool, desc.processor, desc.blocksPerTransfer);
    if (fileStream == nullptr || !fileStream->isValid())
        return qeSetErrno(QE_ENOMEM);

    // A thread made before the other one fails goes with the tear-down.
    commonThread = qeNewFromPool<QeThread>(storagePool, "Storage Device Common Thread", 0u);
    platformThread = qeNewFromPool<QeThread>(storagePool, "Storage Device Platform Thread", 0u);
    if (commonThread == nullptr || platformThread == nullptr)
        return qeSetErrno(QE_ENOMEM);

    // The manager's "/" maps to the data folder, so "system/asset_groups.xml" is looked up as
    // "/data/system/asset_groups.xml" below the root folder.
    QeFileStreamMountDesc data(storagePool, manager, fileStream, "/data/", commonThread, "");
    QEerrno err = manager->mount("/", data, false, false, &dataMount);
    if (err != QE_OK) {
        qeTraceChannel("STORAGE", "Cannot mount data/ (%d)\n", static_cast<int>(err));
        return err;
    }
    // The platform folder is optional: without it every read would still pay for a probe.
    uint64_t size = 0, stored = 0;
    uint32_t blocks = 0;
    bool transformed = false;
    // QE_EISDIR is the wanted answer here, as it says that the path is a folder. Any other result,
    // even success for a plain file of that name, ends the set-up with data/ alone. The size
    // outputs are not used.
    if (fileSystem->getFileInfo("/data_win", &size, &stored, &blocks, &transformed, QE_WAIT_INFINITE) != QE_EISDIR)
        return QE_OK;
    QeFileStreamMountDesc dataWin(storagePool, manager, fileStream, "/data_win/", platformThread, "");
    err = manager->mount("/", dataWin, false, true, &platformMount);
    // An absent folder is accepted, but one that is present and does not mount makes the whole
    // set-up fail through the returned error.
    if (err != QE_OK)
        qeTraceChannel("STORAGE", "Cannot mount data_win/ (%d)\n", static_cast<int>(err));
    return err;
}

QEerrno QeApplicationStorage::update()
{
    // Null when the asset pools were not given or the section could not be registered; the frame
    // step then does nothing.
    if (systemSection != nullptr)
        systemSection->update();
    return QE_OK;
}

QEerrno QeApplicationStorage::tearDown()
{
    if (!setUpDone)
        return QE_OK;
    // The loader reads through the mounts and the section creates into the asset table, so both
    // go before the asset system, and all of them before the mounts.
    dropPackageDocuments();
    // Taken off the loader's list before it is freed, or the loader would be left with a pointer
    // to released memory. Either pointer can be null after a partial set-up.
    if (systemSection != nullptr && bundleLoader != nullptr)
        bundleLoader->removeSection(systemSection);
    // The section goes before the allocator it was given, and both before the asset system that
    // the section also points to.
    qeDeleteFromPoolAndNull(assetPool, systemSection);
    qeDeleteFromPoolAndNull(assetPool, systemAllocator);
    qeDeleteFromPoolAndNull(assetPool, bundleLoader);
    qeDeleteFromPoolAndNull(assetPool, assets);
    // The pool belongs to the caller, so it is forgotten rather than freed. This has to follow
    // dropPackageDocuments and the four deletions, which still use it.
    assetPool = nullptr;
    if (manager != nullptr) {
        // Reverse of the mounting order: the overlay goes first, then the folder beneath it.
        if (platformMount != nullptr)
            manager->unmount(platformMount);
        if (dataMount != nullptr)
            manager->unmount(dataMount);
    }
    platformMount = dataMount = nullptr;
    // The stream's thread is stopped while the file system or archive it reads from still exists.
    if (fileStream != nullptr)
        fileStream->stopThread();
    qeDeleteFromPoolAndNull(storagePool, commonThread);
    qeDeleteFromPoolAndNull(storagePool, platformThread);
    qeDeleteFromPoolAndNull(storagePool, fileStream);
    // From here each part goes before those it was given: the patch manager before the archive,
    // the archive before its key, and both before the content manager. The storage manager, made
    // first, goes last.
    qeDeleteFromPoolAndNull(storagePool, patchManager);
    qeDeleteFromPoolAndNull(storagePool, archive);
    qeDeleteFromPoolAndNull(storagePool, archiveKey);
    qeDeleteFromPoolAndNull(storagePool, fileSystem);
    qeDeleteFromPoolAndNull(storagePool, contentManager);
    qeDeleteFromPoolAndNull(storagePool, manager);
    volumeMode = false;
    // Lets setUp run again on the same object. The asset-group table and host pointers are not
    // reset, so they carry over to the next set-up.
    setUpDone = false;
    return QE_OK;
}

// Reads a whole document through the mounts into the asset pool, waiting without limit.
QEerrno QeApplicationStorage::readPackageDocument(const char* path, void** outData, uint32_t* outSize)
{
    // The buffer goes straight into the member that the caller passes, so dropPackageDocuments can
    // find and free it even when a later step of the mount fails.
    const QEerrno err = qeStorageReadWhole(*manager, path, assetPool, outData, outSize);
    if (err != QE_OK)
        qeTraceChannel("STORAGE", "Package document %s: error %d\n", path, int(err));
    return err;
}

// Takes the kept documents' entries out and frees them; every step runs, the first error wins.
QEerrno QeApplicationStorage::dropPackageDocuments()
{
    QEerrno first = QE_OK;
    if (groupsDocument != nullptr) {
        // The table is not owned. Its owner must keep it alive until the documents are dropped,
        // which tearDown also does, or set it to null beforehand.
        if (assetGroups != nullptr) {
            QeMemoryReadStream stream(groupsDocument, groupsSize);
            QeXmlReader reader(&stream, assetPool, 768);
            // Reads the same text that mountPackage added, this time in remove mode.
            first = assetGroups->readDocument(reader, QE_ASSET_GROUPS_REMOVE);
        }
        // Freed after the reader has finished, because the stream reads directly from this buffer.
        assetPool->deallocate(groupsDocument);
        groupsDocument = nullptr;
    }
    if (dependenciesDocument != nullptr) {
        QeMemoryReadStream stream(dependenciesDocument, dependenciesSize);
        // No null test is needed: a dependency document is read only after mountPackage has found
        // a loader, and tearDown drops the documents before deleting it.
        QEerrno err = bundleLoader->removeDependencies(stream);
        // If the groups gave 22 and this step gives 2, the caller sees 22.
        if (first == QE_OK)
            first = err;
        assetPool->deallocate(dependenciesDocument);
        dependenciesDocument = nullptr;
    }
    return first;
}

QEerrno QeApplicationStorage::mountPackage(const char* name, int32_t number)
{
    // A name that fills the whole field is refused too, since it would leave no room for the
    // terminator.
    if (!volumeMode || name == nullptr || strlen(name) >= sizeof(QeContentId::name))
        return qeSetErrno(QE_EINVAL);
    QePatchEntry entry = {1, QeContentId::make(name, number), "win_000.qfs"};
    // Two codes come back: err tells whether the request and the wait worked, result how the
    // patching itself ended. They are merged below, so a wait that succeeds does not hide a patch
    // that failed.
    QEerrno err = patchManager->setPatches(&entry, 1);
    QEerrno result = QE_OK;
    if (err == QE_OK)
        err = patchManager->waitDone(QE_WAIT_INFINITE, &result);
    if (err == QE_OK)
        err = result;
    if (err != QE_OK)
        return err;
    if (bundleLoader == nullptr)
        return QE_OK; // no asset system: the package brings files only
    // One package at a time: the one before it takes its entries with it.
    dropPackageDocuments();
    // The package's volume is chained first, so both reads see its own documents.
    err = readPackageDocument("system/bundle_dependencies.xml", &dependenciesDocument, &dependenciesSize);
    if (err != QE_OK)
        return err;
    QeMemoryReadStream dependencies(dependenciesDocument, dependenciesSize);
    // The document stays in memory when adding fails, so entries taken in before the error can
    // still be removed.
    if ((err = bundleLoader->addDependencies(dependencies)) != QE_OK)
        return err;
    err = readPackageDocument("system/asset_groups.xml", &groupsDocument, &groupsSize);
    // Without a table the groups document is still read and kept, and the mount ends with QE_OK;
    // dropPackageDocuments then just frees it.
    if (err != QE_OK || assetGroups == nullptr)
        return err;
    QeMemoryReadStream stream(groupsDocument, groupsSize);
    QeXmlReader reader(&stream, assetPool, 768);
    return assetGroups->readDocument(reader, QE_ASSET_GROUPS_ADD);
}

QEerrno QeApplicationStorage::unmountPackage()
{
    if (!volumeMode)
        return qeSetErrno(QE_EINVAL);
    // The entries come out while the package's volume is still chained, the reverse of
    // mountPackage. An error here does not stop the unchaining.
    QEerrno first = dropPackageDocuments();
    // With all 32 bits set the call covers every package's patch, so the caller does not have to
    // name one.
    QEerrno err = patchManager->removeRequester(0xFFFFFFFFu);
    QEerrno result = QE_OK;
    if (err == QE_OK)
        err = patchManager->waitDone(QE_WAIT_INFINITE, &result);
    if (err == QE_OK)
        err = result;
    // A document error takes precedence even when the unchaining succeeded, so a failure code does
    // not mean that the patch is still in place.
    return first != QE_OK ? first : err;
}

} // namespace qevo
