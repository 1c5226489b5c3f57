// The system calls under the file layer, as an interface so tests can inject faults and delays.
// The POSIX backend is the only place where an errno becomes a Win32 error number.
#pragma once
#include <cstdint>

namespace w32 {

struct FileAttributeData;

// The bit of a folder stamp that says the folder had been still long enough (folderStamp).
enum : uint64_t { kFolderStampSettled = 1 };

// The system calls under the layer. Every operation returns 0 or a Win32 error number. Tests
// derive from PosixFileBackend to inject faults and delays; the layer may call from any thread.
class FileBackend {
public:
    virtual ~FileBackend();
    // flags: 1 read, 2 write, 4 create, 8 truncate, 16 exclusive. A folder opened for reading
    // opens; the layer tells it by fileInfo.
    virtual uint32_t open(const char* path, uint32_t flags, int* fd) = 0;
    virtual uint32_t close(int fd) = 0;
    virtual uint32_t pread(int fd, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) = 0;
    virtual uint32_t pwrite(int fd, const void* data, uint32_t size, uint64_t offset, uint32_t* done) = 0;
    // A read only if it can be served without waiting for the device (the data is cached);
    // kErrorIoPending when it would wait or cannot tell, and the read then goes to an I/O thread.
    // sizeHint: the file's size as last seen (UINT64_MAX: unknown); a read that stops exactly
    // there is taken as complete without asking again for more.
    virtual uint32_t preadNoWait(int fd, void* buffer, uint32_t size, uint64_t offset, uint64_t sizeHint,
                                 uint32_t* done);
    virtual uint32_t truncate(int fd, uint64_t size) = 0;
    virtual uint32_t fileSize(int fd, uint64_t* size) = 0;
    // What stat tells of a path, of an open descriptor.
    virtual uint32_t fileInfo(int fd, FileAttributeData* data) = 0;
    virtual uint32_t stat(const char* path, FileAttributeData* data) = 0;
    virtual uint32_t makeDirectory(const char* path) = 0;
    virtual uint32_t removeDirectory(const char* path) = 0;
    virtual uint32_t unlink(const char* path) = 0;
    // Replaces `to` when it exists, in one step.
    virtual uint32_t rename(const char* from, const char* to) = 0;
    virtual uint32_t setReadOnly(const char* path, bool readOnly) = 0;
    virtual uint32_t freeSpace(const char* path, uint64_t* bytes) = 0;
    // Calls sink for every name in the folder but "." and ".."; sink returns false to stop.
    virtual uint32_t listFolder(const char* path, bool (*sink)(void* context, const char* name), void* context) = 0;
    // A stamp that changes whenever the folder's names change (0 when unknown). It holds
    // kFolderStampSettled when the folder had not changed for two seconds: a later change then
    // surely moves the stamp, so a listing taken under it tells what the folder lacks too.
    virtual uint64_t folderStamp(const char* path) = 0;
};

class PosixFileBackend : public FileBackend {
public:
    uint32_t open(const char* path, uint32_t flags, int* fd) override;
    uint32_t close(int fd) override;
    uint32_t pread(int fd, void* buffer, uint32_t size, uint64_t offset, uint32_t* done) override;
    uint32_t pwrite(int fd, const void* data, uint32_t size, uint64_t offset, uint32_t* done) override;
    uint32_t preadNoWait(int fd, void* buffer, uint32_t size, uint64_t offset, uint64_t sizeHint,
                         uint32_t* done) override;
    uint32_t truncate(int fd, uint64_t size) override;
    uint32_t fileSize(int fd, uint64_t* size) override;
    uint32_t fileInfo(int fd, FileAttributeData* data) override;
    uint32_t stat(const char* path, FileAttributeData* data) override;
    uint32_t makeDirectory(const char* path) override;
    uint32_t removeDirectory(const char* path) override;
    uint32_t unlink(const char* path) override;
    uint32_t rename(const char* from, const char* to) override;
    uint32_t setReadOnly(const char* path, bool readOnly) override;
    uint32_t freeSpace(const char* path, uint64_t* bytes) override;
    uint32_t listFolder(const char* path, bool (*sink)(void* context, const char* name), void* context) override;
    uint64_t folderStamp(const char* path) override;
};

// Installs a backend (null: the POSIX one) and returns the previous one. Only while no file is
// open; the caller keeps ownership.
FileBackend* setFileBackend(FileBackend* backend);
FileBackend& fileBackend(); // the one in use
// Win32 error number of an errno value.
uint32_t win32ErrorFromErrno(int error);

} // namespace w32
