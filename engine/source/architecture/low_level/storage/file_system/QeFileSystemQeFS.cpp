// The archive file system: volume files, patches, block placement, transfers and decoding.
#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"

#include "architecture/low_level/storage/archive/QeArchiveGroupFile.h"
#include "architecture/low_level/storage/files/QeContentFile.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeWildcard.h"
#include "platform/win32/W32Clock.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Serves files out of block-structured archive volumes, with patches chained onto the main one.
// mountVolume loads the signed index, sets up the decoder and opens the volume files; the patch
// calls load a further index and attach it. A transfer goes through open, read, wait and
// finishTransfer: read picks a copy and reuses what the two transfer buffers hold, wait collects
// the single outstanding transfer, finishTransfer decodes. `lock` guards handles, buffer records
// and `outstanding`, `indexLock` the index chain; where both are held, `lock` is taken first.
// Records in `volumes` stand at their chain-wide number, so they come and go only at the end.
static constexpr uint32_t kNone = 0xFFFFFFFFu;
static constexpr uint32_t kRetryDelayMs = 20;

// One volume file of the chain. Reads go through `file`; an embedded volume file has none and
// is read through its container at `containerAt`.
struct QeFileSystemQeFS::Volume {
    QeStorageFile* file;
    // At most five are used: a split volume with wrapping takes two content files, two forwarding
    // files and the group file over them.
    QeStorageFile* owned[6]; // destroyed newest first
    uint32_t ownedCount;
    uint32_t container;      // chain-wide number, kNone for an ordinary file
    uint64_t containerAt;
    uint64_t size;
};

// Where a run of blocks lies: the copy chosen, the volume file actually read (containers
// resolved) and the byte range there.
struct QeFileSystemQeFS::Place {
    QeFSEntry copy;
    uint32_t volume;
    uint64_t position;
    uint64_t length;
    // May be less than asked for: place cuts the run at the file's last block.
    uint32_t count;
};

static QEerrno fail(QEerrno code, const char* what, const char* path)
{
    qeTraceChannel("storage", "archive: %s (%s): %d\n", what, path != nullptr ? path : "", int(code));
    return qeSetErrno(code);
}

// The unit must not be 0. With 32768, 40000 gives 65536, while 65536 stays as it is and 0 stays 0.
static uint64_t roundUp(uint64_t n, uint64_t unit)
{
    return (n + unit - 1) / unit * unit;
}

QeFileSystemQeFS::QeFileSystemQeFS(const QePublicKey* publicKey, QeIAllocPool* owner, QeIAllocPool* scratch,
                                   uint32_t handleTotal, QeContentManager* contentManager)
    : key(publicKey), pool(owner), scratchPool(scratch != nullptr ? scratch : owner), content(contentManager),
      mainIndex(*owner, publicKey), volumes(*owner), patches(*owner), freeHandles(*owner), handles(*owner),
      handleCount(handleTotal), headVolume(0), headOffset(0), blockSize(0), sectorsPerBlock(0), tagCounter(0),
      lastReadSlot(0), outstanding(nullptr), outstandingBuffer(-1), outstandingNeed(0), outstandingBytes(0),
      workers(nullptr), stopEvent(false, false), mounted(false), allowUnsigned(false), discReads(0), discBytes(0)
{
    for (Buffer& b : buffers)
        b = {-1, 0, 0, 0, nullptr};
    for (LastRead& r : lastReads)
        r = {-1, 0, {nullptr, 0}};
    OpenHandle none = {{nullptr, 0}, false};
    // If either allocation fails the free list stays empty. mountVolume compares the table's size
    // with handleCount and refuses to mount when the table could not be made. With room reserved
    // here, close can give a handle back without the list having to grow.
    if (handles.resize(handleCount, none) == QE_OK && freeHandles.reserve(handleCount) == QE_OK)
        for (uint32_t i = 0; i < handleCount; ++i)
            freeHandles.pushBack(static_cast<int32_t>(i));
}

QeFileSystemQeFS::~QeFileSystemQeFS()
{
    // The loop ends on the first answer other than 0, normally QE_EPERM once no patch is left.
    // Patches go before the main volumes because their records stand behind the main ones and
    // their indexes hang on mainIndex.
    while (removeLastPatch() == QE_OK) {
    }
    closeVolumesFrom(0);
    decoder.destroy();
    mainIndex.unload();
}

bool QeFileSystemQeFS::unsignedPatchesSetting(const QeConfig& config)
{
    bool allowed = false;
    config.getBool("Storage.Archive.allowUnsignedPatches", &allowed, false);
    return allowed;
}

void QeFileSystemQeFS::readSettings(const QeConfig& config)
{
    setUnsignedPatchesAllowed(unsignedPatchesSetting(config));
}

void QeFileSystemQeFS::setUnsignedPatchesAllowed(bool allowed)
{
    allowUnsigned = allowed;
    mainIndex.setUnsignedPatchesAllowed(allowed);
}

void QeFileSystemQeFS::setWorkerSet(QeWorkerSet* set)
{
    workers = set;
    decoder.setWorkerSet(set);
}

// --- volume files ------------------------------------------------------------------------

QEerrno QeFileSystemQeFS::openFile(const char* path, const QeContentId& id, bool wrap, QeStorageFile** out,
                                   QeArray<QeStorageFile*>* owned)
{
    *out = nullptr;
    // Each object made goes into `owned` at once, so on success and on failure alike the caller
    // destroys just what is listed there. The forwarding file follows the file it wraps, which is
    // why these lists are taken down from the back.
    QeContentFile* file = qeNewFromPool<QeContentFile>(pool, content, id, kRetryDelayMs);
    if (file == nullptr || owned->pushBack(file) != QE_OK) {
        qeDeleteFromPool(pool, file);
        return qeSetErrno(QE_ENOMEM);
    }
    QeStorageFile* used = file;
    if (wrap) {
        QeForwardFile* forward = qeNewFromPool<QeForwardFile>(pool, content->getRetryHandler(QE_CONTENT_BASE), file);
        if (forward == nullptr || owned->pushBack(forward) != QE_OK) {
            qeDeleteFromPool(pool, forward);
            return qeSetErrno(QE_ENOMEM);
        }
        used = forward;
    }
    used->setCancelObject(&stopEvent);
    // Without a path the file is handed out unopened; registerVolumes passes such files to the
    // group file, which is opened in their place.
    if (path != nullptr) {
        QEerrno err = used->open(path, QE_FILE_READ);
        if (err != QE_OK)
            return err;
    }
    *out = used;
    return QE_OK;
}

// Builds the volume-file records of `index` and appends them to `volumes` (the caller has
// reserved room). On failure nothing is appended and everything made is destroyed.
QEerrno QeFileSystemQeFS::registerVolumes(QeFSIndex* index, const char* folder, const QeContentId& id, bool wrap,
                                          uint32_t defaultPartSize, uint32_t embeddedIn, uint64_t embeddedAt)
{
    uint32_t first = volumes.size();
    QEerrno err = QE_OK;
    for (uint32_t v = 0; v < index->volumeFileCount() && err == QE_OK; ++v) {
        Volume* record = qeNewFromPool<Volume>(pool);
        // The record joins `volumes` before its files are opened, so closeVolumesFrom also finds a
        // half-built one and destroys the files it already lists.
        if (record == nullptr || volumes.pushBack(record) != QE_OK) {
            qeDeleteFromPool(pool, record);
            err = qeSetErrno(QE_ENOMEM);
            break;
        }
        *record = {nullptr, {}, 0, kNone, 0, index->volumeFileSize(v)};
        // An embedded volume opens nothing: its bytes are a range of the container's file, and
        // place adds containerAt to each offset.
        if (embeddedIn != kNone) {
            record->container = embeddedIn;
            record->containerAt = embeddedAt;
            continue;
        }
        char path[QE_STORAGE_PATH_SIZE];
        if (snprintf(path, sizeof(path), "%s%s", folder, index->volumeFileName(v)) >= static_cast<int>(sizeof(path))) {
            err = fail(QE_ENAMETOOLONG, "volume file path too long", index->volumeFileName(v));
            break;
        }
        QeArray<QeStorageFile*> owned(*pool);
        uint32_t partSize = index->partSize() != 0 ? index->partSize() : defaultPartSize;
        if (partSize != 0) {
            QeStorageFile* inner[2] = {nullptr, nullptr};
            err = openFile(nullptr, id, wrap, &inner[0], &owned);
            if (err == QE_OK)
                err = openFile(nullptr, id, wrap, &inner[1], &owned);
            QeArchiveGroupFile* group = nullptr;
            if (err == QE_OK) {
                group = qeNewFromPool<QeArchiveGroupFile>(pool, index, inner[0], inner[1], partSize);
                if (group == nullptr || owned.pushBack(group) != QE_OK) {
                    qeDeleteFromPool(pool, group);
                    err = qeSetErrno(QE_ENOMEM);
                }
            }
            if (err == QE_OK) {
                group->setCancelObject(&stopEvent);
                err = group->open(path, QE_FILE_READ);
                record->file = group;
            }
        } else {
            err = openFile(path, id, wrap, &record->file, &owned);
        }
        // Copied even after a failed open, because closeVolumesFrom destroys only the files listed
        // in the record. The group file stands last and so goes before the two files it reads
        // through.
        for (uint32_t i = 0; i < owned.size() && i < 6; ++i)
            record->owned[record->ownedCount++] = owned[i];
        if (err != QE_OK)
            fail(err, "volume file does not open", path);
    }
    if (err != QE_OK)
        closeVolumesFrom(first);
    return err;
}

void QeFileSystemQeFS::closeVolumesFrom(uint32_t first)
{
    // No transfer may be running on these files any more; removeLastPatch waits for that before it
    // calls here. Files go newest first because a later one may read through an earlier one.
    while (volumes.size() > first) {
        Volume* record = volumes.back();
        volumes.popBack();
        for (uint32_t i = record->ownedCount; i > 0; --i) {
            QeStorageFile* f = record->owned[i - 1];
            f->~QeStorageFile();
            pool->deallocate(f);
        }
        qeDeleteFromPool(pool, record);
    }
}

// Reads and loads the index that starts at `at` of `file`.
QEerrno QeFileSystemQeFS::loadIndex(QeStorageFile* file, QeFSIndex* index, bool isSigned, uint64_t at)
{
    // Reads start on a granularity boundary, so the wanted bytes lie `skip` bytes into the buffer.
    // For `at` 40000 the read starts at 32768 and `skip` is 7232.
    uint64_t start = at / QE_FS_READ_GRANULARITY * QE_FS_READ_GRANULARITY;
    uint32_t skip = static_cast<uint32_t>(at - start);
    uint32_t wanted = isSigned ? QE_FS_SIGNED_BLOCK_BYTES : QE_FS_HEADER_BYTES;
    uint32_t indexSize = 0;
    QEerrno err = QE_OK;
    // The first pass reads the header to learn the index size, the second reads the whole index of
    // that size. Each pass has its own buffer, because the second length is known only after the
    // first.
    for (int pass = 0; pass < 2 && err == QE_OK; ++pass) {
        uint64_t length = roundUp(uint64_t(skip) + wanted, QE_FS_READ_GRANULARITY);
        if (length > 0x7FFFFFFFu)
            return fail(QE_EIO, "index too large", nullptr);
        uint8_t* buffer = static_cast<uint8_t*>(scratchPool->allocate(static_cast<uint32_t>(length), 16));
        if (buffer == nullptr)
            return qeSetErrno(QE_ENOMEM);
        uint32_t got = 0;
        err = file->read(buffer, start, static_cast<uint32_t>(length), &got, nullptr);
        // read only starts the transfer, so the byte count and the status hold only after the
        // wait.
        if (err == QE_OK) {
            err = file->wait(QE_WAIT_INFINITE);
            if (err == QE_OK)
                err = file->getStatus();
        }
        if (err == QE_OK && got < skip + wanted)
            err = fail(QE_EIO, "volume shorter than its index", nullptr);
        const uint8_t* stored = buffer + skip;
        if (err == QE_OK && pass == 0) {
            uint8_t header[QE_FS_HEADER_BYTES];
            if (isSigned)
                err = QeFSIndex::readHeaderBlock(*key, stored, header);
            else
                memcpy(header, stored, sizeof(header));
            if (err == QE_OK && !QeFSIndex::isMaskedHeader(header))
                err = fail(QE_EIO, "not an archive volume", nullptr);
            if (err == QE_OK) {
                indexSize = QeFSIndex::maskedIndexSize(header);
                if (indexSize < (isSigned ? QE_FS_SIGNED_BLOCK_BYTES : QE_FS_HEADER_BYTES))
                    err = fail(QE_EIO, "index size", nullptr);
                wanted = indexSize;
            }
        } else if (err == QE_OK) {
            err = isSigned ? index->loadSigned(stored, indexSize) : index->loadPlain(stored, indexSize);
            if (err != QE_OK && err != QE_ENOMEM)
                err = fail(QE_EIO, "index does not load", nullptr);
        }
        scratchPool->deallocate(buffer);
    }
    return err;
}

QEerrno QeFileSystemQeFS::setUpDecoding()
{
    blockSize = mainIndex.blockSize();
    // The division below has to come out even: 131072 gives 4 sectors per block, while 40000 is
    // refused.
    if (blockSize == 0 || blockSize % QE_FS_READ_GRANULARITY != 0)
        return fail(QE_EIO, "block size not a multiple of 32768", nullptr);
    sectorsPerBlock = blockSize / QE_FS_READ_GRANULARITY;
    QEerrno err = decoder.create(pool, mainIndex.keyText(), blockSize);
    // Passed on again here so that a worker set chosen before the mount reaches the decoder just
    // created.
    if (err == QE_OK)
        decoder.setWorkerSet(workers);
    return err;
}

static void folderOf(const char* path, char* folder)
{
    // Keeps the separator, so a file name can be appended directly: "data/main.vol" gives "data/",
    // and a bare file name gives an empty folder. The result is never longer than the path, so a
    // buffer of the same size is enough.
    const char* cut = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            cut = p;
    size_t n = cut != nullptr ? static_cast<size_t>(cut - path) + 1 : 0;
    memcpy(folder, path, n);
    folder[n] = '\0';
}

QEerrno QeFileSystemQeFS::mountVolume(const char* path, const QeContentId& id, uint8_t flags, uint32_t,
                                      uint32_t defaultPartSize)
{
    // Takes neither lock, so the mount has to be complete before other threads use the file
    // system.
    if (mounted)
        return qeSetErrno(QE_EALREADY);
    if (path == nullptr || strlen(path) >= QE_STORAGE_PATH_SIZE || handles.size() != handleCount)
        return qeSetErrno(QE_EINVAL);
    if (key == nullptr)
        return fail(QE_EINVAL, "no public key for the main volume", path);
    QeArray<QeStorageFile*> owned(*pool);
    QeStorageFile* reader = nullptr;
    QEerrno err = openFile(path, id, false, &reader, &owned);
    if (err == QE_OK)
        err = loadIndex(reader, &mainIndex, true, 0);
    for (uint32_t i = owned.size(); i > 0; --i)
        qeDeleteFromPool(pool, owned[i - 1]);
    if (err == QE_OK)
        err = setUpDecoding();
    char folder[QE_STORAGE_PATH_SIZE];
    folderOf(path, folder);
    bool wrap = flags != 0 && content->classify(id) == QE_CONTENT_BASE;
    if (err == QE_OK && volumes.reserve(mainIndex.volumeFileCount()) != QE_OK)
        err = qeSetErrno(QE_ENOMEM);
    if (err == QE_OK)
        err = registerVolumes(&mainIndex, folder, id, wrap, defaultPartSize, kNone, 0);
    // Volumes, decoder and index are all given up again, so that a failed mount leaves no open
    // files behind.
    if (err != QE_OK) {
        closeVolumesFrom(0);
        decoder.destroy();
        mainIndex.unload();
        return fail(err, "volume does not mount", path);
    }
    mainIndex.setUnsignedPatchesAllowed(allowUnsigned);
    mounted = true;
    return QE_OK;
}

// --- patches ------------------------------------------------------------------------------

// Registers the patch's volumes and chains its index onto the main one; on failure the volumes
// it registered are closed again. Called under `lock`.
QEerrno QeFileSystemQeFS::attachPatch(QeFSIndex* patch, const char* folder, const QeContentId& id, uint32_t embeddedIn,
                                      uint64_t embeddedAt)
{
    const uint32_t first = volumes.size();
    QEerrno err = QE_OK;
    // Room is made before anything is chained: once addPatch has succeeded, the pushBack on
    // `patches` must not fail, or the chain and the list would differ.
    if (volumes.reserve(first + patch->volumeFileCount()) != QE_OK || patches.reserveMore(1) != QE_OK)
        err = qeSetErrno(QE_ENOMEM);
    // A patch gives its own part size or none; it is never wrapped.
    if (err == QE_OK)
        err = registerVolumes(patch, folder, id, false, 0, embeddedIn, embeddedAt);
    if (err == QE_OK) {
        // Held for writing only around the change itself, so lookups such as exists, which take no
        // other lock, are not held up while volume files open.
        indexLock.lockWrite();
        err = mainIndex.addPatch(*patch);
        indexLock.unlockWrite();
    }
    if (err == QE_OK)
        patches.pushBack(patch);
    else
        closeVolumesFrom(first);
    return err;
}

QEerrno QeFileSystemQeFS::addPatch(const char* path, const QeContentId& id, bool isSigned)
{
    if (!mounted)
        return qeSetErrno(QE_EPERM);
    if (path == nullptr || strlen(path) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_EINVAL);
    QeFSIndex* patch = qeNewFromPool<QeFSIndex>(pool, *pool, key);
    if (patch == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeArray<QeStorageFile*> owned(*pool);
    QeStorageFile* reader = nullptr;
    QEerrno err = openFile(path, id, false, &reader, &owned);
    if (err == QE_OK)
        err = loadIndex(reader, patch, isSigned, 0);
    for (uint32_t i = owned.size(); i > 0; --i)
        qeDeleteFromPool(pool, owned[i - 1]);
    char folder[QE_STORAGE_PATH_SIZE];
    folderOf(path, folder);

    lock.lock();
    if (err == QE_OK)
        err = attachPatch(patch, folder, id, kNone, 0);
    lock.unlock();
    if (err != QE_OK) {
        qeDeleteFromPool(pool, patch);
        return fail(err, "patch refused", path);
    }
    return QE_OK;
}

QEerrno QeFileSystemQeFS::addPlainPatch(const char* path, const QeContentId& id, uint32_t)
{
    return addPatch(path, id, false);
}

QEerrno QeFileSystemQeFS::addSignedPatch(const char* path, const QeContentId& id, uint32_t)
{
    return addPatch(path, id, true);
}

QEerrno QeFileSystemQeFS::addEmbeddedPatch(const char* archivePath, const QeContentId&, uint32_t)
{
    if (!mounted)
        return qeSetErrno(QE_EPERM);
    QeFSEntry e;
    QEerrno err = entryOf(archivePath, &e);
    if (err != QE_OK)
        return err;
    if (e.index->isFolder(e.entry))
        return fail(QE_EISDIR, "embedded patch is a folder", archivePath);
    // Blocks of the embedded volume are later read as plain byte ranges of the container, with
    // nothing decoding the outer file, so a single encoded block rules the file out.
    indexLock.lockRead();
    for (uint32_t k = 0; k < e.index->blockCount(e.entry) && err == QE_OK; ++k)
        if (e.index->blockEncoding(e.entry, k) != QE_FS_BLOCK_PLAIN)
            err = fail(QE_EINVAL, "embedded patch with encoded blocks", archivePath);
    Place where = {};
    if (err == QE_OK && e.index->blockCount(e.entry) == 0)
        err = fail(QE_EINVAL, "embedded patch is empty", archivePath);
    // Asks for this entry's own place, not the nearest copy. An archive inside an embedded volume
    // comes back as a position in the ordinary file underneath, so the new record points at a
    // volume that has a file.
    if (err == QE_OK)
        err = place(e, 0, 1, false, &where);
    indexLock.unlockRead();
    if (err != QE_OK)
        return err;

    QeFSIndex* patch = qeNewFromPool<QeFSIndex>(pool, *pool, key);
    if (patch == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Take the containing file from the file stream for the time of the index read.
    Volume* container = volumes[where.volume];
    // Marking the container as outstanding reserves it: read answers QE_EBUSY and removeLastPatch
    // will not close it, while `lock` itself is free during the slow index read. The loop is left
    // with the lock held.
    for (;;) {
        lock.lock();
        if (outstanding == nullptr)
            break;
        lock.unlock();
        w32::sleep(0);
    }
    outstanding = container;
    lock.unlock();
    err = loadIndex(container->file, patch, false, where.position);
    // A plain index stored inside a signed volume is as trusted as that volume's other files.
    if (err == QE_OK && e.index->isSigned())
        patch->setVouched();
    lock.lock();
    outstanding = nullptr;
    if (err == QE_OK && patch->partSize() != 0)
        err = fail(QE_EINVAL, "embedded patch with part files", archivePath);
    // One container range can stand for one volume file only, since each embedded record gets the
    // same containerAt.
    if (err == QE_OK && patch->volumeFileCount() != 1)
        err = fail(QE_EINVAL, "embedded patch with more than one volume file", archivePath);
    if (err == QE_OK)
        err = attachPatch(patch, "", QeContentId::base(), where.volume, where.position);
    lock.unlock();
    if (err != QE_OK) {
        qeDeleteFromPool(pool, patch);
        return fail(err, "embedded patch refused", archivePath);
    }
    return QE_OK;
}

QEerrno QeFileSystemQeFS::removeLastPatch()
{
    for (;;) {
        lock.lock();
        if (patches.isEmpty()) {
            lock.unlock();
            return QE_EPERM;
        }
        // The patch's volumes run from its base volume to the end of the list. A transfer on one
        // of them must end before its file is closed. For an embedded patch the transfer runs on
        // the container, which stays open, so nothing is waited for.
        uint32_t first = patches.back()->baseVolume();
        bool busy = false;
        for (uint32_t v = first; v < volumes.size(); ++v)
            busy = busy || outstanding == volumes[v];
        if (!busy)
            break;
        lock.unlock();
        w32::sleep(1);
    }
    QeFSIndex* removed = nullptr;
    indexLock.lockWrite();
    QEerrno err = mainIndex.removeLastPatch(&removed);
    indexLock.unlockWrite();
    if (err == QE_OK) {
        patches.popBack();
        closeVolumesFrom(mainIndex.totalVolumes());
        // Handles and buffer records that point into the removed patch are forgotten.
        for (OpenHandle& h : handles)
            if (h.entry.index == removed)
                h.entry = {nullptr, 0};
        // Numbers from here on will be given to the next patch's volumes, so a buffer left with
        // its tag could be taken for data of that patch.
        for (Buffer& b : buffers)
            if (b.volume >= volumes.size())
                b.tag = -1;
        for (LastRead& r : lastReads)
            if (r.copy.index == removed)
                r = {-1, 0, {nullptr, 0}};
    }
    lock.unlock();
    qeDeleteFromPool(pool, removed);
    return err;
}

uint32_t QeFileSystemQeFS::patchCount()
{
    lock.lock();
    uint32_t n = patches.size();
    lock.unlock();
    return n;
}

// --- lookups ------------------------------------------------------------------------------

QEerrno QeFileSystemQeFS::entryOf(const char* path, QeFSEntry* out) const
{
    *out = {nullptr, 0};
    // The codes are returned without being recorded as errno, so asking exists for a missing file
    // is an ordinary answer; open records them itself.
    if (!mounted || path == nullptr)
        return QE_ENOENT;
    QeFSEntry e = mainIndex.findPath(path);
    if (!e.isNone())
        e = mainIndex.resolve(e);
    if (e.isNone())
        return QE_ENOENT;
    *out = e;
    return QE_OK;
}

uint32_t QeFileSystemQeFS::getBlockSize()
{
    return blockSize;
}

QEerrno QeFileSystemQeFS::exists(const char* path, uint32_t)
{
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = entryOf(path, &e);
    indexLock.unlockRead();
    return err;
}

QEerrno QeFileSystemQeFS::isExternal(const char* path, bool* external, uint32_t)
{
    *external = false;
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = entryOf(path, &e);
    if (err == QE_OK)
        *external = (e.index->flags(e.entry) & QE_FS_EXTERNAL) != 0;
    indexLock.unlockRead();
    return err;
}

QEerrno QeFileSystemQeFS::getFileInfo(const char* path, uint64_t* size, uint64_t* storedSize, uint32_t* blockCount,
                                      bool* transformed, uint32_t)
{
    *size = *storedSize = 0;
    *blockCount = 0;
    *transformed = false;
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = entryOf(path, &e);
    if (err == QE_OK && e.index->isFolder(e.entry))
        err = QE_EISDIR;
    if (err == QE_OK) {
        *size = e.index->fileSize(e.entry);
        *storedSize = e.index->storedSize(e.entry);
        *blockCount = e.index->blockCount(e.entry);
        *transformed = (e.index->flags(e.entry) & QE_FS_ENCODED) != 0;
    }
    indexLock.unlockRead();
    return err;
}

QEerrno qeFSListDirectory(const QeFSIndex& index, const char* pattern, QeDirectoryListing* listing, bool* added)
{
    *added = false;
    if (pattern == nullptr || strlen(pattern) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_EINVAL);
    char folder[QE_STORAGE_PATH_SIZE];
    char name[QE_STORAGE_PATH_SIZE];
    const char* slash = strrchr(pattern, '/');
    if (slash == nullptr) {
        folder[0] = '\0';
        strcpy(name, pattern);
    } else {
        size_t n = static_cast<size_t>(slash - pattern);
        memcpy(folder, pattern, n);
        folder[n] = '\0';
        strcpy(name, slash + 1);
    }
    if (name[0] == '\0')
        strcpy(name, "*");
    if (!index.isLoaded())
        return QE_OK;
    QeFSEntry child = {nullptr, 0};
    if (folder[0] == '\0') {
        child = index.root();
    } else {
        QeFSEntry parent = index.findPath(folder);
        if (!parent.isNone())
            parent = index.resolve(parent);
        if (!parent.isNone() && parent.index->isFolder(parent.entry))
            child = index.firstChild(parent);
    }
    // The guard bounds the walk by the number of entries, so a chain of siblings that leads back
    // into itself still ends.
    for (uint32_t guard = 0; !child.isNone() && guard <= index.totalEntries(); ++guard) {
        QeFSEntry e = index.resolve(child);
        if (!e.isNone() && qeWildcardMatch(name, e.index->name(e.entry))) {
            QEerrno err = e.index->isFolder(e.entry) ? listing->addFolder(e.index->name(e.entry))
                                                     : listing->addFile(e.index->name(e.entry));
            if (err != QE_OK)
                return err;
            *added = true;
        }
        // The step is taken from `child`, not from the resolved `e`, so the walk keeps to the
        // folder it started in.
        child = index.nextSibling(child);
    }
    return QE_OK;
}

QEerrno QeFileSystemQeFS::listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t)
{
    if (!mounted)
        return QE_ENOENT;
    bool added = false;
    indexLock.lockRead();
    QEerrno err = qeFSListDirectory(mainIndex, pattern, listing, &added);
    indexLock.unlockRead();
    if (err != QE_OK)
        return err;
    return added ? QE_OK : QE_ENOENT;
}

uint32_t QeFileSystemQeFS::getBufferAlignment()
{
    return 4;
}

uint32_t QeFileSystemQeFS::getReadGranularity()
{
    return QE_FS_READ_GRANULARITY;
}

uint32_t QeFileSystemQeFS::getSectorsPerBlock()
{
    return sectorsPerBlock;
}

// Index read side held.
QEerrno QeFileSystemQeFS::place(QeFSEntry entry, uint32_t k, uint32_t count, bool nearest, Place* out) const
{
    const QeFSIndex* idx = entry.index;
    uint32_t blocks = idx->blockCount(entry.entry);
    if (idx->isFolder(entry.entry) || k >= blocks || count == 0)
        return qeSetErrno(QE_EINVAL);
    // For a file of 10 blocks, 5 blocks from block 8 are cut to 2. The test uses a difference, so
    // a large count cannot overflow a sum.
    if (count > blocks - k)
        count = blocks - k;
    QeFSEntry copy = entry;
    uint32_t v = idx->volumeFile(entry.entry);
    // The copy nearest the head is looked for only when the entry lies in an ordinary file;
    // headOffset is a position in such a file and means nothing inside an embedded volume.
    if (nearest && v < volumes.size() && volumes[v]->container == kNone)
        copy = mainIndex.nearestCopy(entry, k, headOffset, headVolume);
    v = copy.index->volumeFile(copy.entry);
    uint64_t position = copy.index->blockOffset(copy.entry, k);
    // Turns an embedded offset into one in the file really read: offset 4096 in a volume embedded
    // at 98304 becomes 102400 in its container. A path longer than the number of volumes must
    // contain a loop and is refused.
    for (uint32_t depth = 0; v < volumes.size() && volumes[v]->container != kNone; ++depth) {
        if (depth > volumes.size())
            return qeSetErrno(QE_EINVAL);
        position += volumes[v]->containerAt;
        v = volumes[v]->container;
    }
    if (v >= volumes.size())
        return fail(QE_EINVAL, "entry names no volume file", copy.index->name(copy.entry));
    out->copy = copy;
    out->volume = v;
    out->position = position;
    out->length = copy.index->runStoredSize(copy.entry, k, count);
    out->count = count;
    return QE_OK;
}

QEerrno QeFileSystemQeFS::handleEntry(int32_t handle, QeFSEntry* out) const
{
    *out = {nullptr, 0};
    if (handle < 0 || static_cast<uint32_t>(handle) >= handles.size() || !handles[uint32_t(handle)].used)
        return QE_EINVAL;
    *out = handles[uint32_t(handle)].entry;
    // A handle still in use without an entry belonged to a removed patch: it answers QE_ENOENT but
    // must still be closed to return to the free list.
    return out->isNone() ? QE_ENOENT : QE_OK;
}

int32_t QeFileSystemQeFS::bufferWithTag(int32_t tag) const
{
    // Buffers without known content carry the tag -1 too, so asking for it must not match one of
    // them.
    if (tag == -1)
        return -1;
    for (int32_t i = 0; i < 2; ++i)
        if (buffers[i].tag == tag)
            return i;
    return -1;
}

int32_t QeFileSystemQeFS::nextTag()
{
    for (;;) {
        // The counter starts at 0, so the first tag is 1. Skipping both tags in use keeps a
        // caller's tag from naming the wrong buffer.
        ++tagCounter;
        if (tagCounter != -1 && tagCounter != buffers[0].tag && tagCounter != buffers[1].tag)
            return tagCounter;
    }
}

QEerrno QeFileSystemQeFS::locateBlocks(const char* path, uint32_t firstBlock, uint32_t count, int32_t bufferTag,
                                       uint32_t* answer, uint64_t* distance, bool* ahead, bool* directAllowed,
                                       uint32_t)
{
    *answer = QE_BLOCKS_ON_DISC;
    *distance = ~uint64_t(0);
    *ahead = true;
    *directAllowed = false;
    lock.lock();
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = entryOf(path, &e);
    Place where = {};
    if (err == QE_OK)
        err = place(e, firstBlock, count, true, &where);
    if (err == QE_OK) {
        uint64_t position = where.position;
        uint64_t end = where.position + where.length;
        uint32_t misalign = static_cast<uint32_t>(position % QE_FS_READ_GRANULARITY);
        int32_t b = bufferWithTag(bufferTag);
        // Ranges are offsets within one volume file, so a buffer filled from another volume is no
        // match even when the numbers overlap.
        const Buffer* held = b >= 0 && buffers[b].volume == where.volume ? &buffers[b] : nullptr;
        uint64_t heldEnd = held != nullptr ? held->start + held->length : 0;
        if (held != nullptr && held->start <= position && end <= heldEnd) {
            *answer = QE_BLOCKS_ALL_IN_BUFFER;
            *distance = position - held->start;
            *ahead = false;
            *directAllowed = misalign == 0;
        } else {
            // Distance is measured to where the disc read would begin. With 0 to 131072 held and
            // the head at 131072, a read from 98304 to 163840 needs only the rest from 131072 on,
            // so the distance is 0 and `ahead` is true.
            if (held != nullptr && held->start <= position && position < heldEnd) {
                *answer = QE_BLOCKS_START_IN_BUFFER;
                position = heldEnd;
            } else if (held != nullptr && position < held->start && held->start < end && end <= heldEnd) {
                *answer = QE_BLOCKS_END_IN_BUFFER;
                position -= misalign;
            } else {
                position -= misalign;
            }
            // In another volume the distance keeps its largest value, so such a read looks
            // furthest away.
            if (where.volume == headVolume) {
                *ahead = position >= headOffset;
                *distance = position >= headOffset ? position - headOffset : headOffset - position;
            }
            *directAllowed = misalign == 0;
        }
    }
    indexLock.unlockRead();
    lock.unlock();
    return err;
}

// --- handles and transfers ----------------------------------------------------------------

QEerrno QeFileSystemQeFS::open(const char* path, uint32_t mode, int32_t* handle, uint32_t)
{
    *handle = -1;
    if (mode != 0)
        return qeSetErrno(QE_EROFS);
    lock.lock();
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = entryOf(path, &e);
    if (err == QE_OK && e.index->isFolder(e.entry))
        err = QE_EISDIR;
    if (err == QE_OK && freeHandles.isEmpty())
        err = QE_EMFILE;
    if (err == QE_OK) {
        *handle = freeHandles.back();
        freeHandles.popBack();
        handles[static_cast<uint32_t>(*handle)] = {e, true};
    }
    indexLock.unlockRead();
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeFileSystemQeFS::close(int32_t handle)
{
    lock.lock();
    QEerrno err = QE_OK;
    // Refusing a handle not in use keeps a second close from putting its number on the free list
    // twice, which would give two files the same handle.
    if (handle < 0 || static_cast<uint32_t>(handle) >= handles.size() || !handles[uint32_t(handle)].used)
        err = QE_EINVAL;
    if (err == QE_OK) {
        handles[static_cast<uint32_t>(handle)] = {{nullptr, 0}, false};
        freeHandles.pushBack(handle);
        // The number will be given out again, and finishTransfer looks copies up by it; an old
        // record could then name another file's copy.
        for (LastRead& r : lastReads)
            if (r.handle == handle)
                r = {-1, 0, {nullptr, 0}};
    }
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeFileSystemQeFS::read(int32_t handle, void* buffer, uint32_t size, int32_t bufferIndex, uint32_t firstBlock,
                               uint32_t count, int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes,
                               QeSyncObject* cancel, uint32_t)
{
    *inBufferOffset = 0;
    *bytes = 0;
    lock.lock();
    QEerrno err = QE_OK;
    // `outstanding` and the fields beside it describe a single read, so a second one is refused
    // until wait has cleared it.
    if (outstanding != nullptr)
        err = QE_EBUSY;
    else if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0 || bufferIndex < -1 || bufferIndex > 1)
        err = QE_EINVAL;
    QeFSEntry opened = {nullptr, 0};
    if (err == QE_OK)
        err = handleEntry(handle, &opened);
    if (err != QE_OK) {
        lock.unlock();
        return qeSetErrno(err);
    }
    indexLock.lockRead();
    Place where = {};
    err = place(opened, firstBlock, count, true, &where);
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint64_t readStart = 0, readLength = 0;
    uint32_t misalign = 0;
    bool fromDisc = true;
    if (err == QE_OK) {
        misalign = static_cast<uint32_t>(where.position % QE_FS_READ_GRANULARITY);
        // A direct read must put the first wanted byte at the start of the caller's memory, so
        // there is no place for the bytes ahead of it that an unaligned position brings along.
        if (bufferIndex == -1 && misalign != 0)
            err = QE_EINVAL;
        readStart = where.position - misalign;
        // For position 40000 and 50000 stored bytes, misalign is 7232 and readStart 32768, and
        // 57232 bytes round up to a readLength of 65536, which has to fit `size`.
        readLength = roundUp(uint64_t(misalign) + where.length, QE_FS_READ_GRANULARITY);
        if (err == QE_OK && readLength > size)
            err = QE_EINVAL;
    }
    // What goes to disc: discLength bytes from discStart into destination + discAt; the buffer
    // then holds recordLength bytes from recordStart at recordAddress.
    uint64_t discStart = readStart, discLength = readLength, discAt = 0;
    // The bytes that must arrive for the blocks to be complete. wait compares against this and not
    // against discLength, which may include padding and read-ahead.
    uint64_t need = uint64_t(misalign) + where.length;
    uint64_t recordStart = readStart;
    uint8_t* recordAddress = destination;
    bool mayLengthen = bufferIndex >= 0 || *tag == -1;
    if (err == QE_OK) {
        *bytes = static_cast<uint32_t>(where.length);
        *inBufferOffset = misalign;
        int32_t b = bufferWithTag(*tag);
        const Buffer* held = b >= 0 && buffers[b].volume == where.volume ? &buffers[b] : nullptr;
        uint64_t position = where.position;
        uint64_t end = position + where.length;
        uint64_t heldEnd = held != nullptr ? held->start + held->length : 0;
        if (held != nullptr && held->start <= position && end <= heldEnd) {
            // Wholly held: served from the buffer without touching the disc.
            const uint8_t* from = held->address + (position - held->start);
            // No move is needed when the data already lies inside the buffer being filled; the
            // record then keeps its range and only gets a new tag below.
            if (b == bufferIndex && from >= destination && from + where.length <= destination + size) {
                *inBufferOffset = static_cast<uint32_t>(from - destination); // left in place
            } else {
                memmove(destination + misalign, from, static_cast<size_t>(where.length));
                if (bufferIndex >= 0)
                    buffers[bufferIndex] = {-1, where.volume, position, where.length, destination + misalign};
            }
            fromDisc = false;
        } else if (held != nullptr && bufferIndex >= 0 && held->start <= position && position < heldEnd &&
                   heldEnd % QE_FS_READ_GRANULARITY == 0) {
            // The start is held: moved into place, only the rest is read.
            memmove(destination + misalign, held->address + (position - held->start),
                    static_cast<size_t>(heldEnd - position));
            // With 0 to 131072 held and 60000 bytes wanted from 100000, 31072 bytes move to
            // destination + 1696, and the disc read brings 32768 bytes from 131072 to destination
            // + 32768, where the moved part ends. The held end must lie on a granularity boundary
            // because the disc read starts there.
            discStart = heldEnd;
            discAt = heldEnd - readStart;
            discLength = roundUp(end - heldEnd, QE_FS_READ_GRANULARITY);
            need = end - heldEnd;
            // The record starts at the wanted position, not at readStart, because the bytes
            // between the two were not filled in.
            recordStart = position;
            recordAddress = destination + misalign;
        } else if (held != nullptr && bufferIndex >= 0 && position < held->start && held->start < end &&
                   end <= heldEnd && held->start % QE_FS_READ_GRANULARITY == 0) {
            // The end is held: moved to the back of the destination, only the front is read.
            memmove(destination + (held->start - readStart), held->address, static_cast<size_t>(end - held->start));
            // With 65536 bytes wanted from 32768 and everything from 65536 on held, 32768 held
            // bytes move to destination + 32768 and the front 32768 come from disc.
            discLength = held->start - readStart;
            need = discLength;
            // A longer read would run over the bytes just moved to the back.
            mayLengthen = false;
        }
    }
    if (err == QE_OK && fromDisc) {
        uint64_t volumeSize = volumes[where.volume]->size;
        // Rounding up adds less than one read-ahead unit, so this test keeps the longer read
        // inside the volume file. The test below keeps it inside the destination.
        if (mayLengthen && discStart + discLength + QE_FS_READ_AHEAD <= volumeSize) {
            uint64_t longer = roundUp(discLength, QE_FS_READ_AHEAD);
            if (discAt + longer <= size)
                discLength = longer;
        }
        // Never past the volume file's end: a split volume has no part there.
        if (discStart + discLength > volumeSize && volumeSize > discStart)
            discLength = volumeSize - discStart;
    }
    if (err == QE_OK) {
        // Direct reads leave no buffer record that a later read could reuse, so they get no tag.
        // Each buffered read gets a fresh one, and a tag the caller kept from this buffer's former
        // content stops matching.
        int32_t newTag = bufferIndex >= 0 ? nextTag() : -1;
        if (bufferIndex >= 0) {
            if (fromDisc) {
                uint64_t end = where.position + where.length; // a held end lies past the disc part
                uint64_t recordEnd = discStart + discLength > end ? discStart + discLength : end;
                buffers[bufferIndex] = {newTag, where.volume, recordStart, recordEnd - recordStart, recordAddress};
            } else {
                buffers[bufferIndex].tag = newTag;
            }
        }
        *tag = newTag;
        // finishTransfer finds the chosen copy here. Two slots taken in turn keep one read's
        // record alive while the next one is started.
        lastReads[lastReadSlot] = {handle, firstBlock, where.copy};
        lastReadSlot ^= 1;
    }
    if (err == QE_OK && fromDisc) {
        Volume* v = volumes[where.volume];
        outstandingBytes = 0;
        err = v->file->read(destination + discAt, discStart, static_cast<uint32_t>(discLength), &outstandingBytes,
                            cancel);
        if (err == QE_OK) {
            ++discReads;
            discBytes += discLength;
            outstanding = v;
            outstandingBuffer = bufferIndex;
            outstandingNeed = static_cast<uint32_t>(need);
            headVolume = where.volume;
            headOffset = discStart + discLength;
            err = QE_EINPROGRESS;
        } else if (bufferIndex >= 0) {
            // The record above was written before the start; without data behind it the tag must
            // go, or a later read would be served from stale bytes.
            buffers[bufferIndex].tag = -1;
            *tag = -1;
        }
    }
    indexLock.unlockRead();
    lock.unlock();
    return err == QE_OK || err == QE_EINPROGRESS ? err : qeSetErrno(err);
}

QEerrno QeFileSystemQeFS::write(int32_t, const void*, uint32_t, uint32_t)
{
    return qeSetErrno(QE_EROFS);
}

QEerrno QeFileSystemQeFS::remove(const char*, uint32_t)
{
    return qeSetErrno(QE_EROFS);
}

QEerrno QeFileSystemQeFS::reservedWrite()
{
    return qeSetErrno(QE_EROFS);
}

QEerrno QeFileSystemQeFS::getBlockInfo(int32_t handle, uint32_t block, uint32_t* storedSize, uint32_t* encoding)
{
    lock.lock();
    indexLock.lockRead();
    QeFSEntry e;
    QEerrno err = handleEntry(handle, &e);
    if (err == QE_OK) {
        if (block >= e.index->blockCount(e.entry)) {
            err = QE_EINVAL;
        } else {
            *storedSize = e.index->blockStoredSize(e.entry, block);
            *encoding = e.index->blockEncoding(e.entry, block);
        }
    }
    indexLock.unlockRead();
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeFileSystemQeFS::poll()
{
    return wait(0);
}

QEerrno QeFileSystemQeFS::wait(uint32_t timeout)
{
    // Only the thread that starts transfers waits; the lock is not held while it does.
    lock.lock();
    Volume* v = outstanding;
    lock.unlock();
    // Nothing outstanding also counts as success. A result is therefore given once: after a
    // failure has been returned, the next call answers 0 unless a new read was started.
    if (v == nullptr)
        return QE_OK;
    QEerrno err = v->file->wait(timeout);
    if (err == QE_ETIMEDOUT)
        return QE_EINPROGRESS;
    QEerrno status = v->file->getStatus();
    // When the wait itself failed, an error the file reports for the transfer takes its place; a
    // status of 0 or still running does not explain the failure, so then the wait's own error is
    // returned.
    QEerrno result = err == QE_OK ? status : (status != QE_OK && status != QE_EINPROGRESS ? status : err);
    // A read that delivered less than the blocks it was for is a failure, not a success.
    if (result == QE_OK && outstandingBytes < outstandingNeed)
        result = fail(QE_EIO, "short read", nullptr);
    lock.lock();
    // A failed read may have filled the buffer only in part, so no later read may be served from
    // it.
    if (result != QE_OK && outstandingBuffer >= 0)
        buffers[outstandingBuffer].tag = -1;
    outstanding = nullptr;
    lock.unlock();
    return result;
}

QEerrno QeFileSystemQeFS::finishTransfer(int32_t handle, void* destination, uint32_t destinationSize,
                                         const void* source, uint32_t firstBlock, uint32_t count, uint32_t* bytes,
                                         uint32_t)
{
    *bytes = 0;
    lock.lock();
    indexLock.lockRead();
    QeFSEntry copy;
    QEerrno err = handleEntry(handle, &copy);
    // firstBlock has to be the one given to read; without a matching record the handle's own entry
    // is decoded instead of the copy that was read.
    if (err == QE_OK) {
        // The copy the read chose; the head has moved since.
        for (const LastRead& r : lastReads)
            if (r.handle == handle && r.firstBlock == firstBlock && !r.copy.isNone())
                copy = r.copy;
    }
    // Decoding runs under both locks, so no patch can be taken off while its index is in use.
    if (err == QE_OK)
        err = decoder.decode(*copy.index, copy.entry, firstBlock, count, static_cast<const uint8_t*>(source),
                             static_cast<uint8_t*>(destination), destinationSize, bytes);
    indexLock.unlockRead();
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeFileSystemQeFS::hintList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags)
{
    for (uint32_t i = 0; i < count; ++i)
        hint(kind, paths[i], flags);
    return QE_OK;
}

QEerrno QeFileSystemQeFS::hint(uint32_t, const char* path, uint32_t flags)
{
    // Read-ahead hints go to the volume files, which take them as advice only.
    if (path == nullptr || !mounted)
        return QE_OK;
    char folder[QE_STORAGE_PATH_SIZE];
    char pattern[QE_STORAGE_PATH_SIZE];
    if (strlen(path) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_EINVAL);
    const char* slash = strrchr(path, '/');
    size_t n = slash != nullptr ? static_cast<size_t>(slash - path) : 0;
    memcpy(folder, path, n);
    folder[n] = '\0';
    strcpy(pattern, slash != nullptr ? slash + 1 : path);
    // Pattern and entry names are both lowered before they are compared, so matching ignores the
    // case of the letters A to Z.
    for (char* p = pattern; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');
    lock.lock();
    indexLock.lockRead();
    QeFSEntry start = mainIndex.root();
    if (folder[0] != '\0') {
        QeFSEntry f;
        start = entryOf(folder, &f) == QE_OK && f.index->isFolder(f.entry) ? mainIndex.firstChild(f)
                                                                           : QeFSEntry{nullptr, 0};
    }
    // An explicit stack keeps deep trees off the call stack.
    QeFSEntry stack[QE_FS_MAX_DEPTH + 1];
    // Each round takes one entry off and puts back at most its next sibling and its first child.
    // The child goes on top, so the walk goes down first, and the depth test before that push
    // keeps the stack inside its array.
    uint32_t depth = 0;
    if (!start.isNone())
        stack[depth++] = start;
    uint32_t guard = 0;
    while (depth > 0 && guard++ <= mainIndex.totalEntries()) {
        QeFSEntry at = stack[--depth];
        QeFSEntry next = mainIndex.nextSibling(at);
        if (!next.isNone())
            stack[depth++] = next;
        QeFSEntry e = mainIndex.resolve(at);
        if (e.isNone())
            continue;
        char lower[QE_STORAGE_PATH_SIZE];
        qeStringCopy(lower, e.index->name(e.entry), sizeof(lower));
        for (char* p = lower; *p != '\0'; ++p)
            if (*p >= 'A' && *p <= 'Z')
                *p = char(*p - 'A' + 'a');
        if (!qeWildcardMatch(pattern, lower))
            continue;
        if (e.index->isFolder(e.entry)) {
            QeFSEntry child = mainIndex.firstChild(e);
            // Bit 0 of `flags` asks for subfolders. A folder gets this far only if its own name
            // matched the pattern, so with "*.bin" a folder "maps" is not entered.
            if ((flags & 1) != 0 && !child.isNone() && depth < QE_FS_MAX_DEPTH)
                stack[depth++] = child;
        } else if (e.index->fileSize(e.entry) != 0) {
            Place where = {};
            if (place(e, 0, e.index->blockCount(e.entry), false, &where) == QE_OK &&
                volumes[where.volume]->file != nullptr)
                volumes[where.volume]->file->hint(where.position, static_cast<uint32_t>(where.length));
        }
    }
    indexLock.unlockRead();
    lock.unlock();
    return QE_OK;
}

QEerrno QeFileSystemQeFS::stop()
{
    // The event is the cancel object that openFile and registerVolumes gave to the volume files,
    // so setting it once addresses all of them.
    stopEvent.set();
    return QE_OK;
}

} // namespace qevo
