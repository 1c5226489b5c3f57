// Files and folders in the shape of the platform's file API, over POSIX. Failures return the
// failure value and leave a Win32 error number (never an errno) in getLastError().
// Paths may use '\' or '/'; '\' becomes '/' at the system boundary. When a name is not found
// exactly, each missing component is looked up without regard to case in a cached listing of
// its folder (a folder's listing is refreshed when the folder changes).
// Overlapped transfers run on a small pool of I/O threads: readFile/writeFile with an
// Overlapped reset its event, queue the transfer and fail with kErrorIoPending; the I/O thread
// stores the outcome and sets the event. A read whose data is already cached is done at once
// on the calling thread, its event set before the call fails with kErrorIoPending. cancelIo
// completes transfers not yet started with kErrorOperationAborted; one already running
// finishes. Reads are always buffered.
#pragma once
#include "platform/win32/W32Error.h"
#include "platform/win32/W32FileBackend.h"
#include "platform/win32/W32FileSearch.h"
#include "platform/win32/W32Handle.h"

#include <cstdint>

namespace w32 {

enum : uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorNoMoreFiles = 18,
    kErrorWriteProtect = 19,
    kErrorNotReady = 21,
    kErrorCrc = 23,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorFileExists = 80,
    kErrorNegativeSeek = 131,
    kErrorInsufficientBuffer = 122,
    kErrorBufferOverflow = 111, // the name is too long
    kErrorDiskFull = 112,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorOperationAborted = 995,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorMediaChanged = 1110,
};

enum : uint32_t { kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u };
enum : uint32_t { kFileShareRead = 1, kFileShareWrite = 2 };
enum : uint32_t { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5 };
enum : uint32_t {
    kFileAttributeReadOnly = 0x1,
    kFileAttributeDirectory = 0x10,
    kFileAttributeNormal = 0x80,
    kInvalidFileAttributes = 0xFFFFFFFFu,
};
// Accepted and kept; transfers are buffered whatever the flags say.
enum : uint32_t { kFileFlagNoBuffering = 0x20000000u, kFileFlagOverlapped = 0x40000000u };
enum : uint32_t { kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2 };
enum : uint32_t { kMaxPath = 260 };

struct File;
typedef File* FileHandle; // null: invalid

// One overlapped transfer. Fill offset and event (a manual-reset event) before the call; the
// rest belongs to the layer until the transfer completes.
struct Overlapped {
    uint64_t offset = 0;
    Handle event = nullptr;
    // Layer state: guarded by the I/O queue's lock or accessed atomically.
    uint32_t state = 0;       // 0 idle, 1 queued, 2 running, 3 done
    uint32_t error = 0;       // Win32 error of the completed transfer
    uint32_t transferred = 0; // bytes
    File* file = nullptr;
    void* buffer = nullptr;
    uint32_t size = 0;
    uint32_t kind = 0; // 0 read, 1 write
    Overlapped* next = nullptr;
};

struct FileAttributeData {
    uint32_t attributes;
    uint64_t size;
    uint64_t folderStamp = 0; // a folder's FileBackend::folderStamp when the stat could tell; else 0
};

struct FindData {
    uint32_t attributes;
    uint64_t size;
    char name[kMaxPath];
};

// A folder is refused with kErrorAccessDenied. size, when given, receives the file's size as
// found by the same check, so an open for reading needs no getFileSizeEx after it.
FileHandle createFile(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags,
                      uint64_t* size = nullptr);
// Cancels transfers not yet started, waits for running ones, then closes.
bool closeFile(FileHandle file);
// Without an Overlapped: at the file position, which moves; 0 bytes at the end is success.
// With one: at its offset, queued; false with kErrorIoPending. A read at or past the end
// completes with kErrorHandleEof.
bool readFile(FileHandle file, void* buffer, uint32_t size, uint32_t* done, Overlapped* overlapped);
bool writeFile(FileHandle file, const void* data, uint32_t size, uint32_t* done, Overlapped* overlapped);
// wait: block on the Overlapped's event first. Not complete yet: false with kErrorIoIncomplete.
bool getOverlappedResult(FileHandle file, Overlapped* overlapped, uint32_t* transferred, bool wait);
bool cancelIo(FileHandle file);
bool setFilePointerEx(FileHandle file, int64_t distance, uint64_t* newPosition, uint32_t method);
bool setEndOfFile(FileHandle file); // at the file position
bool getFileSizeEx(FileHandle file, uint64_t* size);

uint32_t getFileAttributes(const char* path); // kInvalidFileAttributes on failure
bool getFileAttributesEx(const char* path, FileAttributeData* data);
bool setFileAttributes(const char* path, uint32_t attributes); // only kFileAttributeReadOnly acts
bool createDirectory(const char* path);                        // kErrorAlreadyExists when present
bool removeDirectory(const char* path);                        // kErrorDirNotEmpty
bool deleteFile(const char* path);
// MOVEFILE_REPLACE_EXISTING: the new name's old file is replaced in one step, so a reader sees
// either the old or the new file, never a part of one.
enum : uint32_t { kMoveFileReplaceExisting = 1 };
bool moveFileEx(const char* from, const char* to, uint32_t flags); // kErrorAlreadyExists without the flag
bool getDiskFreeSpaceEx(const char* path, uint64_t* freeBytesAvailable);
// Absolute form of path (separators '/'); the length written, 0 on failure, or the size
// needed when it does not fit.
uint32_t getFullPathName(const char* path, uint32_t size, char* out);
uint32_t getCurrentDirectory(uint32_t size, char* out);
uint32_t getModuleFileName(char* out, uint32_t size); // the executable's path
bool pathRemoveFileSpec(char* path);                    // cuts the last component
uint32_t getSystemPageSize();                           // 0 when unknown

} // namespace w32
