// The block file system over an archive volume and the patch volumes chained on it: answers the
// file stream's questions (where the next blocks lie, how far from the head), reads stored
// blocks into transfer buffers, serves repeated reads from what the two transfer buffers hold,
// and decodes blocks (plain, AES, inflate) on the lanes of its decoding chains.
// Locking: `lock` serialises transfers, the handle map and the buffer records; `indexLock`
// lets lookups run together while chaining and unchaining take it alone. Only one read is
// outstanding at a time (16 while it is).
#pragma once
#include "architecture/low_level/storage/archive/QeFSDecoder.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/file_system/QeFileSystem.h"
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeReadWriteLock.h"

namespace qevo {

class QeConfig;
class QePublicKey;
class QeStorageFile;
class QeWorkerSet;

constexpr uint32_t QE_FS_READ_GRANULARITY = 32768;
constexpr uint32_t QE_FS_READ_AHEAD = 0x20000;

// Lists the names of `index` matching `pattern` (a folder, "/", a wildcard name; "*" when the
// name is empty; the top level without "/") into the listing. *added: any name was added.
// 0, or the listing's error that ended the walk.
QEerrno qeFSListDirectory(const QeFSIndex& index, const char* pattern, QeDirectoryListing* listing, bool* added);

class QeFileSystemQeFS : public QeFileSystem {
public:
    // key: restores signed indexes (not owned). pool: indexes, files, chains; scratchPool: the
    // index-reading buffers. Files are opened through `contentManager` (not owned).
    QeFileSystemQeFS(const QePublicKey* key, QeIAllocPool* pool, QeIAllocPool* scratchPool, uint32_t handleCount,
                     QeContentManager* contentManager);
    ~QeFileSystemQeFS() override; // removes every patch, closes the volume files

    // Mounts the main (signed) volume `path` of content `id`. flags non-zero wraps the base
    // content's files in forwarding files; defaultPartSize: part files of that size when the
    // header gives none (0: not split). 5 for a header or index that fails, a block size that is
    // not a multiple of 32768; 12 without memory; the file's own codes. 37 when mounted.
    QEerrno mountVolume(const char* path, const QeContentId& id, uint8_t flags, uint32_t mode,
                        uint32_t defaultPartSize);
    // Patches, chained newest last. Unsigned ones are refused with 22 unless allowed, except an
    // embedded patch inside a signed volume. 1 before a volume is mounted.
    QEerrno addPlainPatch(const char* path, const QeContentId& id, uint32_t mode);
    QEerrno addSignedPatch(const char* path, const QeContentId& id, uint32_t mode);
    // A plain patch volume stored as a file of the archive (every block stored plain).
    QEerrno addEmbeddedPatch(const char* archivePath, const QeContentId& id, uint32_t mode);
    QEerrno removeLastPatch(); // 1 when there is none
    uint32_t patchCount();

    // Setting "Storage.Archive.allowUnsignedPatches": false when absent or malformed.
    static bool unsignedPatchesSetting(const QeConfig& config);
    void readSettings(const QeConfig& config); // applies the setting above
    void setUnsignedPatchesAllowed(bool allowed);
    // Decoding jobs go to `set` (null: on the calling thread), also for a volume mounted later.
    void setWorkerSet(QeWorkerSet* set);
    bool isMounted() const { return mounted; }
    const QeFSIndex& getIndex() const { return mainIndex; }

    uint32_t getBlockSize() override;
    QEerrno exists(const char* path, uint32_t timeout) override;
    QEerrno isExternal(const char* path, bool* external, uint32_t timeout) override;
    QEerrno getFileInfo(const char* path, uint64_t* size, uint64_t* storedSize, uint32_t* blockCount,
                        bool* transformed, uint32_t timeout) override;
    QEerrno listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t timeout) override;
    uint32_t getBufferAlignment() override;  // 4
    uint32_t getReadGranularity() override;  // 32768
    uint32_t getSectorsPerBlock() override;
    QEerrno locateBlocks(const char* path, uint32_t firstBlock, uint32_t count, int32_t bufferTag, uint32_t* answer,
                         uint64_t* distance, bool* ahead, bool* directAllowed, uint32_t timeout) override;
    QEerrno open(const char* path, uint32_t mode, int32_t* handle, uint32_t timeout) override; // 30 for writing
    QEerrno read(int32_t handle, void* buffer, uint32_t size, int32_t bufferIndex, uint32_t firstBlock, uint32_t count,
                 int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes, QeSyncObject* cancel,
                 uint32_t timeout) override;
    QEerrno write(int32_t handle, const void* data, uint32_t size, uint32_t timeout) override; // 30
    QEerrno close(int32_t handle) override;
    QEerrno remove(const char* path, uint32_t timeout) override; // 30
    QEerrno getBlockInfo(int32_t handle, uint32_t block, uint32_t* storedSize, uint32_t* encoding) override;
    QEerrno reservedWrite() override; // 30
    QEerrno poll() override;
    QEerrno wait(uint32_t timeout) override;
    // Decodes blocks of the last read of `handle` into `destination`; every block must decode to
    // exactly its expected size (5 otherwise); 22 for an encoding without a chain.
    QEerrno finishTransfer(int32_t handle, void* destination, uint32_t destinationSize, const void* source,
                           uint32_t firstBlock, uint32_t count, uint32_t* bytes, uint32_t timeout) override;
    QEerrno hintList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags) override;
    QEerrno hint(uint32_t kind, const char* path, uint32_t flags) override;
    QEerrno stop() override;

    // Disc reads started since mounting, and the bytes they asked for (tests and benchmarks).
    uint32_t getDiscReads() const { return discReads; }
    uint64_t getDiscBytes() const { return discBytes; }

    struct Volume;
    struct Place;

private:
    struct Buffer {
        int32_t tag;      // -1: nothing known
        uint32_t volume;  // the volume file read from (after containers)
        uint64_t start;
        uint64_t length;
        uint8_t* address; // where the buffer's bytes lie
    };
    struct OpenHandle {
        QeFSEntry entry; // none while free, or once its patch was removed
        bool used;
    };
    struct LastRead {     // the copy chosen by the last reads, for finishTransfer
        int32_t handle;
        uint32_t firstBlock;
        QeFSEntry copy;
    };

    QEerrno loadIndex(QeStorageFile* file, QeFSIndex* index, bool isSigned, uint64_t at);
    QEerrno openFile(const char* path, const QeContentId& id, bool wrap, QeStorageFile** out, QeArray<QeStorageFile*>* owned);
    QEerrno registerVolumes(QeFSIndex* index, const char* folder, const QeContentId& id, bool wrap,
                            uint32_t defaultPartSize, uint32_t embeddedIn, uint64_t embeddedAt);
    void closeVolumesFrom(uint32_t first);
    QEerrno setUpDecoding();
    QEerrno addPatch(const char* path, const QeContentId& id, bool isSigned);
    QEerrno attachPatch(QeFSIndex* patch, const char* folder, const QeContentId& id, uint32_t embeddedIn,
                        uint64_t embeddedAt);
    QEerrno place(QeFSEntry entry, uint32_t k, uint32_t count, bool nearest, Place* out) const;
    QEerrno entryOf(const char* path, QeFSEntry* out) const;
    int32_t bufferWithTag(int32_t tag) const;
    QEerrno handleEntry(int32_t handle, QeFSEntry* out) const; // 22 not open, 2 patch gone
    int32_t nextTag();

    const QePublicKey* key;
    QeIAllocPool* pool;
    QeIAllocPool* scratchPool;
    QeContentManager* content;
    QeFSIndex mainIndex;
    QeArray<Volume*> volumes;       // chain-wide volume-file numbers
    QeArray<QeFSIndex*> patches;    // oldest first
    QeArray<int32_t> freeHandles;
    QeArray<OpenHandle> handles;    // by handle number
    uint32_t handleCount;
    uint32_t headVolume;
    uint64_t headOffset;
    uint32_t blockSize;
    uint32_t sectorsPerBlock;
    Buffer buffers[2];
    int32_t tagCounter;
    LastRead lastReads[2];
    uint32_t lastReadSlot;
    Volume* outstanding;            // the read in flight, or none
    int32_t outstandingBuffer;      // its buffer (-1 direct)
    uint32_t outstandingNeed;       // bytes the read must deliver
    uint32_t outstandingBytes;      // delivered
    QeFSDecoder decoder;
    QeWorkerSet* workers;           // where decoding jobs run; null: the calling thread
    QeEvent stopEvent;              // manual reset; aborts the volume files' reads
    QeCriticalSection lock;
    QeReadWriteLock indexLock;
    bool mounted;
    bool allowUnsigned;
    uint32_t discReads;
    uint64_t discBytes;
};

} // namespace qevo
