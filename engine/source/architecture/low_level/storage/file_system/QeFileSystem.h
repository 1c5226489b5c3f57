// The block file-system interface the file stream reads through: open handles, block-aligned
// transfers and at most one outstanding read or write at a time (16 while one is in flight).
// Path operations take a trailing timeout in milliseconds (QE_WAIT_INFINITE: no limit).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeDirectoryListing;
class QeSyncObject;

// Answers of locateBlocks: where the blocks of a read lie relative to a transfer buffer.
enum QeBlockLocation : uint32_t {
    QE_BLOCKS_ON_DISC = 0,
    QE_BLOCKS_START_IN_BUFFER = 1,
    QE_BLOCKS_END_IN_BUFFER = 2,
    QE_BLOCKS_ALL_IN_BUFFER = 3,
};

class QeFileSystem {
public:
    virtual uint32_t getBlockSize() = 0;
    virtual ~QeFileSystem();
    virtual QEerrno exists(const char* path, uint32_t timeout) = 0; // 0 or 2
    // The file's data lives outside this file system; 0 or 2 (78 when not provided).
    virtual QEerrno isExternal(const char* path, bool* external, uint32_t timeout) = 0;
    virtual QEerrno getFileInfo(const char* path, uint64_t* size, uint64_t* storedSize, uint32_t* blockCount,
                                bool* transformed, uint32_t timeout) = 0;
    virtual QEerrno listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t timeout) = 0;
    virtual uint32_t getBufferAlignment() = 0;
    virtual uint32_t getReadGranularity() = 0;
    virtual uint32_t getSectorsPerBlock() = 0;
    // Where a read of `count` blocks from `firstBlock` falls, against the transfer buffer whose
    // content tag is `bufferTag` (-1: none).
    virtual QEerrno locateBlocks(const char* path, uint32_t firstBlock, uint32_t count, int32_t bufferTag,
                                 uint32_t* answer, uint64_t* distance, bool* ahead, bool* directAllowed,
                                 uint32_t timeout) = 0;
    // mode 0 read, 1 write. 0, 2, 21, 24, or 30 on a read-only system when writing.
    virtual QEerrno open(const char* path, uint32_t mode, int32_t* handle, uint32_t timeout) = 0;
    // Starts one read into buffer (bufferIndex -1: a direct read into the caller's memory);
    // 36 when started, 0 when served at once. `cancel` ends the read early when set.
    virtual QEerrno read(int32_t handle, void* buffer, uint32_t size, int32_t bufferIndex, uint32_t firstBlock,
                         uint32_t count, int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes,
                         QeSyncObject* cancel, uint32_t timeout) = 0;
    virtual QEerrno write(int32_t handle, const void* data, uint32_t size, uint32_t timeout) = 0;
    virtual QEerrno close(int32_t handle) = 0;
    virtual QEerrno remove(const char* path, uint32_t timeout) = 0;
    virtual QEerrno getBlockInfo(int32_t handle, uint32_t block, uint32_t* storedSize, uint32_t* encoding) = 0;
    virtual QEerrno reservedWrite() = 0; // refuses: 78, or 30 on a read-only system
    virtual QEerrno poll() = 0;          // wait(0)
    // 0 when nothing is pending or the transfer completed (its result returned); 36 while running.
    virtual QEerrno wait(uint32_t timeout) = 0;
    // Decodes the blocks of a completed read from the transfer buffer into the destination.
    virtual QEerrno finishTransfer(int32_t handle, void* destination, uint32_t destinationSize, const void* source,
                                   uint32_t firstBlock, uint32_t count, uint32_t* bytes, uint32_t timeout) = 0;
    virtual QEerrno hintList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags) = 0;
    virtual QEerrno hint(uint32_t kind, const char* path, uint32_t flags) = 0;
    virtual QEerrno stop(); // ends waits of pending work where the system can; 0
};

} // namespace qevo
