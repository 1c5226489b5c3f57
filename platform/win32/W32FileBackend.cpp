// The POSIX backend and the switch that lets tests put their own in its place.
#include "platform/win32/W32FileBackend.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace w32 {

// Carries out the file layer's operations with POSIX calls and turns the errno of a failed call
// into a Win32 error number. Apart from folderStamp, which answers with a stamp or 0, the
// operations return 0 or such a number and hand results back through their out-parameters.
// Descriptors made by open go back into the read, write, size and close calls. stat, fileInfo and
// folderStamp share stampOf, so a stamp from one can be compared with a stamp from another.
// Callers reach the backend through fileBackend, which follows an atomic pointer that
// setFileBackend swaps.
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

// Must run straight after the failed call: another library call in between could overwrite errno.
static uint32_t lastErrno()
{
    return win32ErrorFromErrno(errno);
}

FileBackend::~FileBackend() = default;

// A folder's stamp is its change time (which every change of its names moves, and which no
// call can set back) with its inode. A folder changed this recently may change again without
// that time moving (file times come from a clock that ticks a few times a second, and some
// file systems keep whole seconds or two), so only an older change makes the stamp settled.
static constexpr int64_t kSettledNs = 2000000000;

static uint64_t stampOf(const struct stat& st)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Signed, because a change time ahead of the clock gives a negative age, which then counts as
    // not settled.
    int64_t age = (static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(st.st_ctim.tv_sec)) * 1000000000 +
                  (static_cast<int64_t>(now.tv_nsec) - static_cast<int64_t>(st.st_ctim.tv_nsec));
    uint64_t time =
        static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    // Bit 0 is cleared to carry the settled flag, and bit 1 is forced on so that a stamp is never
    // 0, the value for unknown. A mix ending in binary 100 becomes 110, or 111 once settled. The
    // same unchanged folder thus gets a different stamp when it settles, and a listing kept under
    // the unsettled one is then read again.
    uint64_t stamp = ((time ^ (static_cast<uint64_t>(st.st_ino) << 20)) & ~kFolderStampSettled) | 2;
    return age >= kSettledNs ? stamp | kFolderStampSettled : stamp;
}

// Answers pending without touching the buffer, so a backend that doesn't override this has its
// reads sent to an I/O thread.
uint32_t FileBackend::preadNoWait(int, void*, uint32_t, uint64_t, uint64_t, uint32_t* done)
{
    *done = 0;
    return kErrorIoPending;
}

uint32_t PosixFileBackend::open(const char* path, uint32_t flags, int* fd)
{
    // Without the write bit the file is opened for reading, even when flags has no read bit. Flags
    // 14 (2 + 4 + 8) gives O_WRONLY with O_CREAT and O_TRUNC.
    int mode = (flags & 3) == 3 ? O_RDWR : (flags & 2) ? O_WRONLY : O_RDONLY;
    if (flags & 4)
        mode |= O_CREAT;
    if (flags & 8)
        mode |= O_TRUNC;
    if (flags & 16)
        mode |= O_EXCL;
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode 0644 counts only
    // when the file is created, and the umask may narrow it.
    int f = ::open(path, mode | O_CLOEXEC, 0644);
    // An exclusive create that meets an existing file gets its own error here, because the table
    // would turn EEXIST into kErrorAlreadyExists. *fd is left alone on failure.
    if (f < 0)
        return errno == EEXIST && (flags & 16) ? kErrorFileExists : lastErrno();
    *fd = f;
    return 0;
}

uint32_t PosixFileBackend::close(int fd)
{
    return ::close(fd) == 0 ? 0 : lastErrno();
}

// Repeats short reads until size bytes are in or the file ends. The offset is passed on each call,
// so the descriptor's own position is neither used nor moved.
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
        // The end of the file is a success with a short count: 100 bytes asked at offset 950 of a
        // 1000-byte file give *done = 50 and return 0.
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    *done = total;
    return 0;
}

// RWF_NOWAIT fails with EAGAIN instead of waiting for the device. A read that finds only part
// of its range cached is given up whole: the I/O thread reads it again from the start.
uint32_t PosixFileBackend::preadNoWait(int fd, void* buffer, uint32_t size, uint64_t offset, uint64_t sizeHint,
                                       uint32_t* done)
{
    uint32_t total = 0;
    *done = 0;
    while (total < size) {
        iovec part = {static_cast<char*>(buffer) + total, size - total};
        ssize_t n = ::preadv2(fd, &part, 1, static_cast<off_t>(offset + total), RWF_NOWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Besides EAGAIN, these are the answers of a kernel or file system that can't take the
            // flag or the call, so the ordinary read gets to decide. *done is still 0 here, even
            // if earlier rounds copied bytes into the buffer.
            if (errno == EAGAIN || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
                return kErrorIoPending;
            *done = total;
            return lastErrno();
        }
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
        // With sizeHint 1000, a read of 200 at offset 900 stops once total is 100.
        if (offset + total == sizeHint)
            break; // the end as last seen: asking again would only answer 0
    }
    *done = total;
    return 0;
}

// Carries on after a partial write. When a later round fails, *done still tells how many bytes
// went out before the error, as when the disc fills midway.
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

// Also lengthens a file: the added range reads as zeros.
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

static void describe(const struct stat& st, FileAttributeData* data)
{
    data->attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
    // Read-only means that no write bit is set for owner, group or others: 0444 counts, 0644
    // doesn't. It replaces the normal attribute, and folders are left out of the test.
    if (!S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0)
        data->attributes = kFileAttributeReadOnly;
    data->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // Files get 0, so a file that has taken the place of a kept folder can't match that folder's
    // stamp.
    data->folderStamp = S_ISDIR(st.st_mode) ? stampOf(st) : 0;
}

uint32_t PosixFileBackend::stat(const char* path, FileAttributeData* data)
{
    struct stat st;
    // Follows symbolic links: the target is described, and a dangling link fails.
    if (::stat(path, &st) != 0)
        return lastErrno();
    describe(st, data);
    return 0;
}

uint32_t PosixFileBackend::fileInfo(int fd, FileAttributeData* data)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return lastErrno();
    describe(st, data);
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
    // POSIX lets rmdir report a folder with entries as EEXIST or ENOTEMPTY; both must give the
    // same error.
    return errno == EEXIST ? kErrorDirNotEmpty : lastErrno();
}

uint32_t PosixFileBackend::unlink(const char* path)
{
    struct stat st;
    // Folders are refused before unlink is tried. A link to a folder is refused too, since stat
    // follows it, while a dangling link fails the stat and goes on to unlink.
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return kErrorAccessDenied;
    return ::unlink(path) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::rename(const char* from, const char* to)
{
    return ::rename(from, to) == 0 ? 0 : lastErrno();
}

uint32_t PosixFileBackend::setReadOnly(const char* path, bool readOnly)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return lastErrno();
    mode_t mode = st.st_mode & 07777;
    // Clearing the flag gives write permission back to the owner alone: 0664 becomes 0444, then
    // 0644.
    mode = readOnly ? (mode & ~0222) : (mode | 0200);
    return chmod(path, mode) == 0 ? 0 : lastErrno();
}

// Counts the blocks open to unprivileged users, in units of f_frsize, widened to 64 bits before
// the multiplication.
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
    // The missing thing is the folder itself, hence path not found instead of the table's file not
    // found.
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

// A path that is missing or isn't a folder gives 0, which makes the folder cache list again
// instead of reusing what it holds.
uint64_t PosixFileBackend::folderStamp(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return stampOf(st);
}

static PosixFileBackend s_posixBackend;
// Never null: setFileBackend puts the POSIX backend in place of a null, so fileBackend can
// dereference it unchecked.
static std::atomic<FileBackend*> s_backend{&s_posixBackend};

FileBackend& fileBackend()
{
    // Pairs with the release half of the exchange, so a thread that sees a new backend also sees
    // it fully built.
    return *s_backend.load(std::memory_order_acquire);
}

FileBackend* setFileBackend(FileBackend* next)
{
    return s_backend.exchange(next != nullptr ? next : &s_posixBackend, std::memory_order_acq_rel);
}

} // namespace w32
