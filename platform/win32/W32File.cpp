// Files, folders and paths over POSIX. The parts beside it: the POSIX backend (W32FileBackend),
// name lookup with its folder cache (W32FolderCache), the I/O threads (W32IoQueue) and folder
// search (W32FileSearch).
#include "platform/win32/W32File.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"
#include "platform/win32/W32FolderCache.h"
#include "platform/win32/W32IoQueue.h"
#include "platform/win32/W32Wait.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace w32 {

// The one check of a descriptor just opened: a folder is no file, and its size is kept.
static uint32_t checkOpened(int fd, uint64_t* size)
{
    FileAttributeData data;
    uint32_t error = fileBackend().fileInfo(fd, &data);
    if (error == 0 && (data.attributes & kFileAttributeDirectory))
        error = kErrorAccessDenied;
    // On failure the descriptor is closed here, so the caller must not close it again.
    if (error != 0) {
        fileBackend().close(fd);
        return error;
    }
    *size = data.size;
    return 0;
}

// Translates the creation mode into backend bits, finds the real name and wraps the descriptor in
// a File. The share mode is ignored. Names that may be created go straight to locate; others are
// first tried as written.
FileHandle createFile(const char* path, uint32_t access, uint32_t, uint32_t creation, uint32_t flags,
                      uint64_t* size)
{
    // Bits as used below: 1 read, 2 write, 4 create, 8 truncate, 16 refuse an existing file. Read
    // and write access with kCreateAlways gives 1+2+4+8 = 15.
    uint32_t mode = ((access & kGenericRead) ? 1u : 0u) | ((access & kGenericWrite) ? 2u : 0u);
    // No access asked still needs a readable descriptor. file->access keeps the caller's value, so
    // transfers on such a file are refused.
    if (mode == 0)
        mode = 1;
    bool mayCreate = false;
    switch (creation) {
    case kCreateNew: mode |= 4 | 16; mayCreate = true; break;
    case kCreateAlways: mode |= 4 | 8; mayCreate = true; break;
    case kOpenExisting: break;
    case kOpenAlways: mode |= 4; mayCreate = true; break;
    case kTruncateExisting: mode |= 8; break;
    default: fail(kErrorInvalidParameter); return nullptr;
    }
    // Emptying a file needs write access, so kCreateAlways with read access alone is refused
    // before the file system is touched.
    if ((mode & 8) && !(mode & 2)) {
        fail(kErrorInvalidParameter);
        return nullptr;
    }
    std::string real;
    uint32_t error = 0;
    int fd = -1;
    if (!mayCreate) {
        // The name as written first: one call when it exists, as it nearly always does. Only a
        // name that is missing as written is looked up without regard to case.
        std::string exact = toSystemPath(path);
        error = exact.empty() ? kErrorPathNotFound : fileBackend().open(exact.c_str(), mode, &fd);
        // An error such as access denied means the name was found, so a search for another
        // spelling would not help.
        if (error != kErrorFileNotFound && error != kErrorPathNotFound) {
            if (error != 0) {
                fail(error);
                return nullptr;
            }
        } else {
            uint32_t missing = error;
            if (!locate(path, false, &real, &error)) {
                fail(error);
                return nullptr;
            }
            if (real == exact) { // there after all: the open's own answer stands
                fail(missing);
                return nullptr;
            }
            error = fileBackend().open(real.c_str(), mode, &fd);
        }
    } else if (locate(path, true, &real, &error)) {
        error = fileBackend().open(real.c_str(), mode, &fd);
    }
    uint64_t opened = 0;
    // fd is valid only when the open succeeded; any earlier error skips the check and leaves
    // nothing to close.
    if (error == 0)
        error = checkOpened(fd, &opened);
    if (error != 0) {
        fail(error);
        return nullptr;
    }
    File* file = new (std::nothrow) File();
    if (file == nullptr) {
        fileBackend().close(fd);
        fail(kErrorNotEnoughMemory);
        return nullptr;
    }
    file->fd = fd;
    file->access = access;
    file->flags = flags;
    // lastKnownSize is filled only when the caller asked for the size; otherwise getFileSizeEx
    // fills it.
    if (size != nullptr) {
        *size = opened;
        file->lastKnownSize.store(opened, std::memory_order_relaxed);
    }
    return file;
}

// The order matters: queued transfers are cancelled, running ones waited for, and only then is the
// descriptor closed, as an I/O thread may still be using it. The handle is gone even when false is
// returned for a failed close.
bool closeFile(FileHandle file)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    cancelTransfers(file);
    {
        std::unique_lock<std::mutex> guard(file->lock);
        file->idle.wait(guard, [file]() { return file->inflight == 0; });
    }
    uint32_t error = fileBackend().close(file->fd);
    file->magic = 0;
    delete file;
    return error == 0 ? true : fail(error);
}

// Shared body of readFile and writeFile; kind is 0 for a read and 1 for a write. Without an
// Overlapped it blocks and uses the file position; with one it uses the given offset and leaves
// the position alone.
static bool transfer(FileHandle file, void* buffer, uint32_t size, uint32_t* done, Overlapped* overlapped,
                     uint32_t kind)
{
    if (done != nullptr)
        *done = 0;
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    uint32_t needed = kind == 0 ? kGenericRead : kGenericWrite;
    if (!(file->access & needed))
        return fail(kErrorAccessDenied);
    if (overlapped == nullptr) {
        // Held over the whole transfer, so two threads reading the same file get successive pieces
        // and not the same one twice.
        std::lock_guard<std::mutex> guard(file->lock);
        uint32_t n = 0;
        uint32_t error = kind == 0 ? fileBackend().pread(file->fd, buffer, size, file->position, &n)
                                   : fileBackend().pwrite(file->fd, buffer, size, file->position, &n);
        // Moves by what was transferred even on an error: from 1000, a failing transfer that
        // managed 300 bytes leaves 1300.
        file->position += n;
        if (done != nullptr)
            *done = n;
        return error == 0 ? true : fail(error);
    }
    // Must precede the transfer: an event still set from an earlier use would release a waiter too
    // soon, and a reset afterwards could wipe out the completion.
    if (overlapped->event != nullptr)
        resetEvent(overlapped->event);
    overlapped->file = file;
    overlapped->buffer = buffer;
    overlapped->size = size;
    overlapped->kind = kind;
    overlapped->error = 0;
    overlapped->transferred = 0;
    if (kind == 0) {
        // Cached data is copied here, as the platform completes a cached read at once; the
        // caller still sees a pending transfer whose event is already set.
        uint32_t n = 0;
        uint64_t end = file->lastKnownSize.load(std::memory_order_relaxed);
        uint32_t error = fileBackend().preadNoWait(file->fd, buffer, size, overlapped->offset, end, &n);
        // Any other answer is final, errors included, and is reported through the Overlapped just
        // as an I/O thread would.
        if (error != kErrorIoPending) {
            // Zero bytes mean the end of the file only if some were asked for; a read of size 0
            // succeeds.
            if (error == 0 && n == 0 && size > 0)
                error = kErrorHandleEof;
            overlapped->error = error;
            overlapped->transferred = n;
            // The release store comes after error and transferred, so a thread that loads kDone
            // with acquire also sees both. The event is set last, so a woken waiter finds the
            // state done.
            __atomic_store_n(&overlapped->state, kDone, __ATOMIC_RELEASE);
            if (overlapped->event != nullptr)
                setEvent(overlapped->event);
            return fail(kErrorIoPending);
        }
    }
    {
        std::lock_guard<std::mutex> guard(file->lock);
        // Counted before submitting; otherwise closeFile could see zero and close the descriptor
        // under a transfer just queued.
        ++file->inflight;
    }
    submitTransfer(overlapped);
    return fail(kErrorIoPending);
}

bool readFile(FileHandle file, void* buffer, uint32_t size, uint32_t* done, Overlapped* overlapped)
{
    return transfer(file, buffer, size, done, overlapped, 0);
}

bool writeFile(FileHandle file, const void* data, uint32_t size, uint32_t* done, Overlapped* overlapped)
{
    // The const is dropped only to share transfer's signature; kind 1 passes the buffer to writes.
    return transfer(file, const_cast<void*>(data), size, done, overlapped, 1);
}

bool getOverlappedResult(FileHandle file, Overlapped* overlapped, uint32_t* transferred, bool wait)
{
    if (!validFile(file) || overlapped == nullptr)
        return fail(kErrorInvalidHandle);
    uint32_t state = __atomic_load_n(&overlapped->state, __ATOMIC_ACQUIRE);
    // An idle Overlapped is not waited for, since no transfer would set its event. Without an
    // event, `wait` has no effect and an unfinished transfer reports kErrorIoIncomplete.
    if (state != kDone && state != kIdle && wait && overlapped->event != nullptr) {
        waitForSingleObject(overlapped->event, kInfinite);
        // The state read before the wait is stale, so it is loaded again.
        state = __atomic_load_n(&overlapped->state, __ATOMIC_ACQUIRE);
    }
    if (state == kQueued || state == kRunning)
        return fail(kErrorIoIncomplete);
    // Filled in for a failed transfer too, so a partial count is not lost.
    if (transferred != nullptr)
        *transferred = overlapped->transferred;
    return overlapped->error == 0 ? true : fail(overlapped->error);
}

bool cancelIo(FileHandle file)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    cancelTransfers(file);
    return true;
}

bool setFilePointerEx(FileHandle file, int64_t distance, uint64_t* newPosition, uint32_t method)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    // The same lock as for blocking transfers, so a seek cannot fall between a read and its move
    // of the position.
    std::lock_guard<std::mutex> guard(file->lock);
    int64_t base = 0;
    if (method == kFileCurrent) {
        base = static_cast<int64_t>(file->position);
    } else if (method == kFileEnd) {
        uint64_t size = 0;
        uint32_t error = fileBackend().fileSize(file->fd, &size);
        if (error != 0)
            return fail(error);
        base = static_cast<int64_t>(size);
    } else if (method != kFileBegin) {
        return fail(kErrorInvalidParameter);
    }
    // With a size of 100, kFileEnd and -20 give 80, while -120 gives -20 and is refused with the
    // position unchanged. A position past the end is accepted.
    if (base + distance < 0)
        return fail(kErrorNegativeSeek);
    file->position = static_cast<uint64_t>(base + distance);
    if (newPosition != nullptr)
        *newPosition = file->position;
    return true;
}

bool setEndOfFile(FileHandle file)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    if (!(file->access & kGenericWrite))
        return fail(kErrorAccessDenied);
    std::lock_guard<std::mutex> guard(file->lock);
    uint32_t error = fileBackend().truncate(file->fd, file->position);
    return error == 0 ? true : fail(error);
}

bool getFileSizeEx(FileHandle file, uint64_t* size)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    uint32_t error = fileBackend().fileSize(file->fd, size);
    // Refreshes the size that overlapped reads hand to the no-wait read.
    if (error == 0)
        file->lastKnownSize.store(*size, std::memory_order_relaxed);
    return error == 0 ? true : fail(error);
}

// --- Folders and attributes ----------------------------------------------------------------

uint32_t getFileAttributes(const char* path)
{
    FileAttributeData data;
    return getFileAttributesEx(path, &data) ? data.attributes : kInvalidFileAttributes;
}

bool getFileAttributesEx(const char* path, FileAttributeData* data)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error, data))
        return fail(error);
    // If the attributes still hold the invalid marker, the lookup brought no stat of its own and
    // the found name is asked for below.
    if (data->attributes != kInvalidFileAttributes)
        return true; // the lookup's own stat
    error = fileBackend().stat(real.c_str(), data);
    return error == 0 ? true : fail(error);
}

bool setFileAttributes(const char* path, uint32_t attributes)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error))
        return fail(error);
    // Every bit except read-only is dropped, and a missing read-only bit makes the file writable
    // again.
    error = fileBackend().setReadOnly(real.c_str(), (attributes & kFileAttributeReadOnly) != 0);
    return error == 0 ? true : fail(error);
}

bool createDirectory(const char* path)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, true, &real, &error))
        return fail(error);
    // Trailing slashes are cut so the last component is the folder to create; a lone "/" is kept.
    while (real.size() > 1 && real.back() == '/')
        real.pop_back();
    error = fileBackend().makeDirectory(real.c_str());
    // For a folder being created, "not found" can only concern its parent, hence the path error.
    if (error == kErrorFileNotFound)
        error = kErrorPathNotFound;
    return error == 0 ? true : fail(error);
}

bool removeDirectory(const char* path)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error))
        return fail(error);
    error = fileBackend().removeDirectory(real.c_str());
    return error == 0 ? true : fail(error);
}

bool deleteFile(const char* path)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error))
        return fail(error);
    error = fileBackend().unlink(real.c_str());
    return error == 0 ? true : fail(error);
}

bool moveFileEx(const char* from, const char* to, uint32_t flags)
{
    std::string realFrom, realTo;
    uint32_t error = 0;
    // The old name must exist; the new one may be missing, which is why its lookup passes true.
    if (!locate(from, false, &realFrom, &error) || !locate(to, true, &realTo, &error))
        return fail(error);
    // A POSIX rename replaces an existing target silently, so without the flag the target has to
    // be looked for first.
    if ((flags & kMoveFileReplaceExisting) == 0) {
        FileAttributeData existing;
        if (fileBackend().stat(realTo.c_str(), &existing) == 0)
            return fail(kErrorAlreadyExists);
    }
    error = fileBackend().rename(realFrom.c_str(), realTo.c_str());
    return error == 0 ? true : fail(error);
}

bool getDiskFreeSpaceEx(const char* path, uint64_t* freeBytesAvailable)
{
    std::string real;
    uint32_t error = 0;
    // A null or empty path stands for the current directory.
    if (!locate(path != nullptr && path[0] != '\0' ? path : ".", false, &real, &error))
        return fail(error);
    error = fileBackend().freeSpace(real.c_str(), freeBytesAvailable);
    return error == 0 ? true : fail(error);
}

// Returns the length without the terminator when the text fits, else the size needed with it,
// writing nothing. "/tmp" returns 4 for a size of 5, but 5 for a size of 4, so a result not below
// `size` means it did not fit.
static uint32_t copyOut(const std::string& text, uint32_t size, char* out)
{
    if (text.size() + 1 > size)
        return static_cast<uint32_t>(text.size() + 1);
    memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

uint32_t getCurrentDirectory(uint32_t size, char* out)
{
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer)) == nullptr) {
        setLastError(win32ErrorFromErrno(errno));
        return 0;
    }
    return copyOut(buffer, size, out);
}

// Works on the text alone apart from asking for the current directory: the path need not exist and
// links are not followed. "/a/./b/../c/" becomes "/a/c/".
uint32_t getFullPathName(const char* path, uint32_t size, char* out)
{
    std::string s = toSystemPath(path);
    if (s.empty()) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    if (s[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) == nullptr) {
            setLastError(win32ErrorFromErrno(errno));
            return 0;
        }
        s = std::string(cwd) + "/" + s;
    }
    // Drop "." and empty components and fold "..", keeping a final "/".
    bool trailing = s.size() > 1 && s.back() == '/';
    std::vector<std::string> parts;
    // Starts behind the leading "/", which the path has by now. At i == s.size() the part is empty
    // and is skipped.
    size_t i = 1;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos)
            j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") {
            // A ".." at the root has nothing to drop and is ignored, so "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string& p : parts)
        result += "/" + p;
    // With no components left the result is the root itself.
    if (result.empty() || trailing)
        result += "/";
    return copyOut(result, size, out);
}

uint32_t getModuleFileName(char* out, uint32_t size)
{
    char buffer[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        setLastError(win32ErrorFromErrno(errno));
        return 0;
    }
    buffer[n] = '\0';
    // Unlike copyOut, a short buffer gets the cut, terminated path, and `size` is returned with
    // the error set.
    if (static_cast<uint32_t>(n) + 1 > size) {
        if (size > 0) {
            memcpy(out, buffer, size - 1);
            out[size - 1] = '\0';
        }
        setLastError(kErrorInsufficientBuffer);
        return size;
    }
    memcpy(out, buffer, static_cast<size_t>(n) + 1);
    return static_cast<uint32_t>(n);
}

// Edits in place and returns whether the text changed: "/a/b" becomes "/a", "/a" becomes "/", "a"
// becomes empty, and "/" stays with false.
bool pathRemoveFileSpec(char* path)
{
    if (path == nullptr)
        return false;
    char* slash = nullptr;
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            slash = p;
    if (slash == nullptr) {
        bool changed = path[0] != '\0';
        path[0] = '\0';
        return changed;
    }
    if (slash == path) { // keep the root
        bool changed = slash[1] != '\0';
        slash[1] = '\0';
        return changed;
    }
    *slash = '\0';
    return true;
}

uint32_t getSystemPageSize()
{
    long size = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which becomes 0 here instead of a huge unsigned number.
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

} // namespace w32
