// Files and folders over POSIX. Three parts: the POSIX backend (errno becomes a Win32 error
// number here and nowhere else), name lookup with the case-insensitive fallback and its folder
// cache, and the I/O threads that carry overlapped transfers.
#include "platform/win32/W32File.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"
#include "platform/win32/W32Wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace w32 {

uint32_t win32ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EEXIST: return kErrorAlreadyExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorBufferOverflow;
    case EROFS: return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EBADF: return kErrorInvalidHandle;
    case EINVAL: return kErrorInvalidParameter;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kErrorNotReady;
    case EIO: return kErrorCrc;
    default: return kErrorGenFailure;
    }
}

static uint32_t lastErrno()
{
    return win32ErrorFromErrno(errno);
}

// --- POSIX backend -------------------------------------------------------------------------

FileBackend::~FileBackend() = default;

uint32_t PosixFileBackend::open(const char* path, uint32_t flags, int* fd)
{
    int mode = (flags & 3) == 3 ? O_RDWR : (flags & 2) ? O_WRONLY : O_RDONLY;
    if (flags & 4)
        mode |= O_CREAT;
    if (flags & 8)
        mode |= O_TRUNC;
    if (flags & 16)
        mode |= O_EXCL;
    int f = ::open(path, mode | O_CLOEXEC, 0644);
    if (f < 0)
        return errno == EEXIST && (flags & 16) ? kErrorFileExists : lastErrno();
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(f);
        return kErrorAccessDenied;
    }
    *fd = f;
    return 0;
}

uint32_t PosixFileBackend::close(int fd)
{
    return ::close(fd) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::pread(int fd, void* buffer, uint32_t size, uint64_t offset, uint32_t* done)
{
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = ::pread(fd, static_cast<char*>(buffer) + total, size - total, static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return lastErrno();
        }
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    *done = total;
    return 0;
}

uint32_t PosixFileBackend::pwrite(int fd, const void* data, uint32_t size, uint64_t offset, uint32_t* done)
{
    uint32_t total = 0;
    while (total < size) {
        ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + total, size - total, static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *done = total;
            return lastErrno();
        }
        total += static_cast<uint32_t>(n);
    }
    *done = total;
    return 0;
}

uint32_t PosixFileBackend::truncate(int fd, uint64_t size)
{
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::fileSize(int fd, uint64_t* size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return lastErrno();
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
}

uint32_t PosixFileBackend::stat(const char* path, FileAttributeData* data)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return lastErrno();
    data->attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
    if (!S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0)
        data->attributes = kFileAttributeReadOnly;
    data->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    return 0;
}

uint32_t PosixFileBackend::makeDirectory(const char* path)
{
    return mkdir(path, 0755) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::removeDirectory(const char* path)
{
    if (rmdir(path) == 0)
        return 0;
    return errno == EEXIST ? kErrorDirNotEmpty : lastErrno();
}

uint32_t PosixFileBackend::unlink(const char* path)
{
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return kErrorAccessDenied;
    return ::unlink(path) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::setReadOnly(const char* path, bool readOnly)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return lastErrno();
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~0222) : (mode | 0200);
    return chmod(path, mode) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::freeSpace(const char* path, uint64_t* bytes)
{
    struct statvfs vfs;
    if (statvfs(path, &vfs) != 0)
        return lastErrno();
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

uint32_t PosixFileBackend::listFolder(const char* path, bool (*sink)(void*, const char*), void* context)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return errno == ENOENT ? kErrorPathNotFound : lastErrno();
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (!sink(context, entry->d_name))
            break;
    }
    uint32_t error = errno != 0 ? lastErrno() : 0;
    closedir(dir);
    return error;
}

uint64_t PosixFileBackend::folderStamp(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    uint64_t stamp = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    return (stamp ^ (static_cast<uint64_t>(st.st_ino) << 20)) | 1;
}

static PosixFileBackend s_posixBackend;
static std::atomic<FileBackend*> s_backend{&s_posixBackend};

static FileBackend& backend()
{
    return *s_backend.load(std::memory_order_acquire);
}

FileBackend* setFileBackend(FileBackend* next)
{
    return s_backend.exchange(next != nullptr ? next : &s_posixBackend, std::memory_order_acq_rel);
}

// --- Names ---------------------------------------------------------------------------------

static bool fail(uint32_t error)
{
    setLastError(error);
    return false;
}

static std::string toSystemPath(const char* path)
{
    std::string s = path != nullptr ? path : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

static bool equalNoCase(const std::string& a, const char* b)
{
    size_t n = a.size();
    if (strlen(b) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

struct FolderNames {
    uint64_t stamp;
    std::vector<std::string> names;
};

// Listings of folders looked into after a miss, kept while their stamp does not change.
class FolderCache {
public:
    // The name in `folder` equal to `name` without regard to case; false when none.
    bool findNoCase(const std::string& folder, const std::string& name, std::string* found)
    {
        FileBackend& b = backend();
        uint64_t stamp = b.folderStamp(folder.c_str());
        std::lock_guard<std::mutex> guard(lock);
        auto it = folders.find(folder);
        if (it == folders.end() || it->second.stamp != stamp || stamp == 0) {
            FolderNames fresh;
            fresh.stamp = stamp;
            if (b.listFolder(folder.c_str(), &collect, &fresh.names) != 0)
                return false;
            if (folders.size() >= kMaxFolders)
                folders.clear();
            it = folders.insert_or_assign(folder, std::move(fresh)).first;
        }
        for (const std::string& n : it->second.names) {
            if (equalNoCase(n, name.c_str())) {
                *found = n;
                return true;
            }
        }
        return false;
    }

private:
    static bool collect(void* context, const char* name)
    {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
        return true;
    }
    static constexpr size_t kMaxFolders = 256;
    std::mutex lock;
    std::map<std::string, FolderNames> folders;
};

FolderCache s_folderCache;

} // namespace

// Finds `path` on disc. allowMissingLast: the last component may be absent (its name kept as
// given; the folders before it must exist). On failure the Win32 error is in *error.
static bool locate(const char* path, bool allowMissingLast, std::string* out, uint32_t* error)
{
    std::string s = toSystemPath(path);
    if (s.empty()) {
        *error = kErrorPathNotFound;
        return false;
    }
    FileAttributeData data;
    uint32_t err = backend().stat(s.c_str(), &data);
    if (err == 0) {
        *out = s;
        return true;
    }
    if (err != kErrorFileNotFound && err != kErrorPathNotFound) {
        *error = err;
        return false;
    }
    // Walk the components; a missing one is looked for without regard to case.
    std::string current = s[0] == '/' ? "/" : "";
    size_t i = s[0] == '/' ? 1 : 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos)
            j = s.size();
        std::string component = s.substr(i, j - i);
        bool last = j >= s.size();
        if (!component.empty()) {
            std::string candidate = current + component;
            if (backend().stat(candidate.c_str(), &data) != 0) {
                std::string real;
                std::string folder = current.empty() ? "." : current;
                if (component != "." && component != ".." &&
                    s_folderCache.findNoCase(folder, component, &real)) {
                    candidate = current + real;
                } else if (last && allowMissingLast) {
                    *out = candidate;
                    return true;
                } else {
                    *error = last ? kErrorFileNotFound : kErrorPathNotFound;
                    return false;
                }
            }
            current = candidate;
            if (!last)
                current += '/';
        } else if (last) {
            break;
        }
        i = j + 1;
    }
    *out = current;
    return true;
}

// --- Files and the I/O threads -------------------------------------------------------------

static constexpr uint32_t kFileMagic = 0x454C4946; // "FILE"

struct File {
    uint32_t magic = kFileMagic;
    int fd = -1;
    uint32_t access = 0;
    uint32_t flags = 0;
    std::mutex lock;
    std::condition_variable idle;
    uint64_t position = 0;  // for transfers without an Overlapped
    uint32_t inflight = 0;  // queued or running overlapped transfers
};

enum : uint32_t { kIdle = 0, kQueued = 1, kRunning = 2, kDone = 3 };

static bool validFile(FileHandle file)
{
    return file != nullptr && file->magic == kFileMagic;
}

namespace {

class IoQueue {
public:
    ~IoQueue()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    void submit(Overlapped* op)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (threads.empty())
                for (uint32_t i = 0; i < kThreads; ++i)
                    threads.emplace_back([this]() { loop(); });
            __atomic_store_n(&op->state, kQueued, __ATOMIC_RELEASE);
            op->next = nullptr;
            if (tail != nullptr)
                tail->next = op;
            else
                head = op;
            tail = op;
        }
        work.notify_one();
    }

    // Completes every queued transfer of `file` with kErrorOperationAborted.
    void cancel(File* file)
    {
        Overlapped* cancelled = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            Overlapped** link = &head;
            tail = nullptr;
            while (*link != nullptr) {
                Overlapped* op = *link;
                if (op->file == file) {
                    *link = op->next;
                    op->next = cancelled;
                    cancelled = op;
                } else {
                    tail = op;
                    link = &op->next;
                }
            }
        }
        while (cancelled != nullptr) {
            Overlapped* next = cancelled->next;
            finish(cancelled, kErrorOperationAborted, 0);
            cancelled = next;
        }
    }

    // Stores the outcome and sets the event; the Overlapped may be gone once the event is set.
    static void finish(Overlapped* op, uint32_t error, uint32_t transferred)
    {
        File* file = op->file;
        Handle event = op->event;
        op->error = error;
        op->transferred = transferred;
        __atomic_store_n(&op->state, kDone, __ATOMIC_RELEASE);
        if (event != nullptr)
            setEvent(event);
        std::lock_guard<std::mutex> guard(file->lock);
        if (--file->inflight == 0)
            file->idle.notify_all();
    }

private:
    void loop()
    {
        for (;;) {
            Overlapped* op;
            {
                std::unique_lock<std::mutex> guard(lock);
                work.wait(guard, [this]() { return stopping || head != nullptr; });
                if (head == nullptr)
                    return;
                op = head;
                head = op->next;
                if (head == nullptr)
                    tail = nullptr;
                __atomic_store_n(&op->state, kRunning, __ATOMIC_RELEASE);
            }
            uint32_t done = 0;
            uint32_t error;
            if (op->kind == 0) {
                error = backend().pread(op->file->fd, op->buffer, op->size, op->offset, &done);
                if (error == 0 && done == 0 && op->size > 0)
                    error = kErrorHandleEof;
            } else {
                error = backend().pwrite(op->file->fd, op->buffer, op->size, op->offset, &done);
            }
            finish(op, error, done);
        }
    }

    static constexpr uint32_t kThreads = 2;
    std::mutex lock;
    std::condition_variable work;
    Overlapped* head = nullptr;
    Overlapped* tail = nullptr;
    bool stopping = false;
    std::vector<std::thread> threads;
};

IoQueue s_ioQueue;

} // namespace

FileHandle createFile(const char* path, uint32_t access, uint32_t, uint32_t creation, uint32_t flags)
{
    uint32_t mode = ((access & kGenericRead) ? 1u : 0u) | ((access & kGenericWrite) ? 2u : 0u);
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
    if ((mode & 8) && !(mode & 2)) {
        fail(kErrorInvalidParameter);
        return nullptr;
    }
    std::string real;
    uint32_t error = 0;
    if (!locate(path, mayCreate, &real, &error)) {
        fail(error);
        return nullptr;
    }
    int fd = -1;
    error = backend().open(real.c_str(), mode, &fd);
    if (error != 0) {
        fail(error);
        return nullptr;
    }
    File* file = new (std::nothrow) File();
    if (file == nullptr) {
        backend().close(fd);
        fail(kErrorNotEnoughMemory);
        return nullptr;
    }
    file->fd = fd;
    file->access = access;
    file->flags = flags;
    return file;
}

bool closeFile(FileHandle file)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    s_ioQueue.cancel(file);
    {
        std::unique_lock<std::mutex> guard(file->lock);
        file->idle.wait(guard, [file]() { return file->inflight == 0; });
    }
    uint32_t error = backend().close(file->fd);
    file->magic = 0;
    delete file;
    return error == 0 ? true : fail(error);
}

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
        std::lock_guard<std::mutex> guard(file->lock);
        uint32_t n = 0;
        uint32_t error = kind == 0 ? backend().pread(file->fd, buffer, size, file->position, &n)
                                   : backend().pwrite(file->fd, buffer, size, file->position, &n);
        file->position += n;
        if (done != nullptr)
            *done = n;
        return error == 0 ? true : fail(error);
    }
    if (overlapped->event != nullptr)
        resetEvent(overlapped->event);
    overlapped->file = file;
    overlapped->buffer = buffer;
    overlapped->size = size;
    overlapped->kind = kind;
    overlapped->error = 0;
    overlapped->transferred = 0;
    {
        std::lock_guard<std::mutex> guard(file->lock);
        ++file->inflight;
    }
    s_ioQueue.submit(overlapped);
    return fail(kErrorIoPending);
}

bool readFile(FileHandle file, void* buffer, uint32_t size, uint32_t* done, Overlapped* overlapped)
{
    return transfer(file, buffer, size, done, overlapped, 0);
}

bool writeFile(FileHandle file, const void* data, uint32_t size, uint32_t* done, Overlapped* overlapped)
{
    return transfer(file, const_cast<void*>(data), size, done, overlapped, 1);
}

bool getOverlappedResult(FileHandle file, Overlapped* overlapped, uint32_t* transferred, bool wait)
{
    if (!validFile(file) || overlapped == nullptr)
        return fail(kErrorInvalidHandle);
    uint32_t state = __atomic_load_n(&overlapped->state, __ATOMIC_ACQUIRE);
    if (state != kDone && state != kIdle && wait && overlapped->event != nullptr) {
        waitForSingleObject(overlapped->event, kInfinite);
        state = __atomic_load_n(&overlapped->state, __ATOMIC_ACQUIRE);
    }
    if (state == kQueued || state == kRunning)
        return fail(kErrorIoIncomplete);
    if (transferred != nullptr)
        *transferred = overlapped->transferred;
    return overlapped->error == 0 ? true : fail(overlapped->error);
}

bool cancelIo(FileHandle file)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    s_ioQueue.cancel(file);
    return true;
}

bool setFilePointerEx(FileHandle file, int64_t distance, uint64_t* newPosition, uint32_t method)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    std::lock_guard<std::mutex> guard(file->lock);
    int64_t base = 0;
    if (method == kFileCurrent) {
        base = static_cast<int64_t>(file->position);
    } else if (method == kFileEnd) {
        uint64_t size = 0;
        uint32_t error = backend().fileSize(file->fd, &size);
        if (error != 0)
            return fail(error);
        base = static_cast<int64_t>(size);
    } else if (method != kFileBegin) {
        return fail(kErrorInvalidParameter);
    }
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
    uint32_t error = backend().truncate(file->fd, file->position);
    return error == 0 ? true : fail(error);
}

bool getFileSizeEx(FileHandle file, uint64_t* size)
{
    if (!validFile(file))
        return fail(kErrorInvalidHandle);
    uint32_t error = backend().fileSize(file->fd, size);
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
    if (!locate(path, false, &real, &error))
        return fail(error);
    error = backend().stat(real.c_str(), data);
    return error == 0 ? true : fail(error);
}

bool setFileAttributes(const char* path, uint32_t attributes)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error))
        return fail(error);
    error = backend().setReadOnly(real.c_str(), (attributes & kFileAttributeReadOnly) != 0);
    return error == 0 ? true : fail(error);
}

bool createDirectory(const char* path)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, true, &real, &error))
        return fail(error);
    while (real.size() > 1 && real.back() == '/')
        real.pop_back();
    error = backend().makeDirectory(real.c_str());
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
    error = backend().removeDirectory(real.c_str());
    return error == 0 ? true : fail(error);
}

bool deleteFile(const char* path)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path, false, &real, &error))
        return fail(error);
    error = backend().unlink(real.c_str());
    return error == 0 ? true : fail(error);
}

// '*' any run, '?' one character; letters compared without regard to case.
static bool globNoCase(const char* pattern, const char* text)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' && tolower(static_cast<unsigned char>(*pattern)) ==
                                            tolower(static_cast<unsigned char>(*text)))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

struct Find {
    std::vector<FindData> entries;
    size_t next = 0;
};

namespace {

struct FindContext {
    const std::string* folder;
    const char* pattern;
    std::vector<FindData>* entries;
};

bool collectMatch(void* context, const char* name)
{
    FindContext* c = static_cast<FindContext*>(context);
    if (!globNoCase(c->pattern, name) || strlen(name) >= kMaxPath)
        return true;
    FindData data{};
    FileAttributeData attributes;
    std::string full = *c->folder + "/" + name;
    if (backend().stat(full.c_str(), &attributes) != 0)
        return true; // gone meanwhile, or a dangling link
    data.attributes = attributes.attributes;
    data.size = attributes.size;
    memcpy(data.name, name, strlen(name) + 1);
    c->entries->push_back(data);
    return true;
}

} // namespace

FindHandle findFirstFile(const char* pattern, FindData* data)
{
    std::string s = toSystemPath(pattern);
    size_t slash = s.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    Find* find = new (std::nothrow) Find();
    if (find == nullptr) {
        fail(kErrorNotEnoughMemory);
        return nullptr;
    }
    uint32_t error = 0;
    std::string realFolder;
    if (!locate(folder.c_str(), false, &realFolder, &error)) {
        delete find;
        fail(error == kErrorFileNotFound ? kErrorPathNotFound : error);
        return nullptr;
    }
    if (name.find_first_of("*?") == std::string::npos) {
        std::string real;
        FileAttributeData attributes;
        std::string full = realFolder + "/" + name;
        if (name.empty() || !locate(full.c_str(), false, &real, &error) ||
            (error = backend().stat(real.c_str(), &attributes)) != 0) {
            delete find;
            fail(error != 0 ? error : kErrorFileNotFound);
            return nullptr;
        }
        FindData one{};
        one.attributes = attributes.attributes;
        one.size = attributes.size;
        std::string leaf = real.substr(real.rfind('/') + 1);
        snprintf(one.name, sizeof(one.name), "%s", leaf.c_str());
        find->entries.push_back(one);
    } else {
        FindContext context{&realFolder, name.c_str(), &find->entries};
        error = backend().listFolder(realFolder.c_str(), &collectMatch, &context);
        if (error != 0) {
            delete find;
            fail(error);
            return nullptr;
        }
    }
    if (find->entries.empty()) {
        delete find;
        fail(kErrorFileNotFound);
        return nullptr;
    }
    *data = find->entries[0];
    find->next = 1;
    return find;
}

bool findNextFile(FindHandle find, FindData* data)
{
    if (find == nullptr)
        return fail(kErrorInvalidHandle);
    if (find->next >= find->entries.size())
        return fail(kErrorNoMoreFiles);
    *data = find->entries[find->next++];
    return true;
}

bool findClose(FindHandle find)
{
    if (find == nullptr)
        return fail(kErrorInvalidHandle);
    delete find;
    return true;
}

bool getDiskFreeSpaceEx(const char* path, uint64_t* freeBytesAvailable)
{
    std::string real;
    uint32_t error = 0;
    if (!locate(path != nullptr && path[0] != '\0' ? path : ".", false, &real, &error))
        return fail(error);
    error = backend().freeSpace(real.c_str(), freeBytesAvailable);
    return error == 0 ? true : fail(error);
}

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
        setLastError(lastErrno());
        return 0;
    }
    return copyOut(buffer, size, out);
}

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
            setLastError(lastErrno());
            return 0;
        }
        s = std::string(cwd) + "/" + s;
    }
    // Drop "." and empty components and fold "..", keeping a final "/".
    bool trailing = s.size() > 1 && s.back() == '/';
    std::vector<std::string> parts;
    size_t i = 1;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos)
            j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") {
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
    if (result.empty() || trailing)
        result += "/";
    return copyOut(result, size, out);
}

uint32_t getModuleFileName(char* out, uint32_t size)
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        setLastError(lastErrno());
        return 0;
    }
    buffer[n] = '\0';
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
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

} // namespace w32
