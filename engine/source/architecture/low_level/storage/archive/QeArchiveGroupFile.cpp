// The archive group file: one volume file over numbered part files.
#include "architecture/low_level/storage/archive/QeArchiveGroupFile.h"

#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32Clock.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Turns reads at volume-file offsets into reads of one or two numbered part files. Opening only
// matches the name against the index and keeps folder, stem and flags; the part files are opened
// by each read and closed again once its wait ends in anything but a timeout. The count of reads
// in flight ties these calls together: it refuses a second read, tells the wait which inner files
// to wait for, and tells close and cancel which to close. So each read needs a completed wait, or
// a cancel, before the next.
QeArchiveGroupFile::QeArchiveGroupFile(const QeFSIndex* fsIndex, QeStorageFile* inner0, QeStorageFile* inner1,
                                       uint32_t defaultPart)
    : index(fsIndex), volumeFile(0), openFlags(0), opened(false), readsInFlight(0), bytesReadOut(nullptr),
      defaultPartSize(defaultPart)
{
    inner[0] = inner0;
    inner[1] = inner1;
    name[0] = '\0';
    folder[0] = '\0';
    bytesRead[0] = bytesRead[1] = 0;
}

QeArchiveGroupFile::~QeArchiveGroupFile()
{
    if (opened)
        close();
}

QeHandle QeArchiveGroupFile::getHandle() const
{
    return nullptr;
}

bool QeArchiveGroupFile::sameHandle(const QeHandle&) const
{
    return false;
}

QEerrno QeArchiveGroupFile::open(const char* path, uint32_t flags)
{
    if (opened)
        return qeSetErrno(QE_EPERM);
    if (path == nullptr || strlen(path) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    openFlags = flags;
    // Both separators are taken: the loose layer turns either into the platform's.
    const char* cut = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            cut = p;
    if (cut != nullptr) {
        // The separator stays in the folder, so partPath can join the pieces without adding one:
        // "d/vol.dat" gives "d/" and "vol.dat".
        size_t n = static_cast<size_t>(cut - path) + 1;
        memcpy(folder, path, n);
        folder[n] = '\0';
        strcpy(name, cut + 1);
    } else {
        folder[0] = '\0';
        strcpy(name, path);
    }
    // A null index counts as having no volume files, so open fails and the later methods, which
    // check opened first, can use the index without a test.
    uint32_t count = index != nullptr ? index->volumeFileCount() : 0;
    uint32_t found = count;
    for (uint32_t v = 0; v < count; ++v) {
        if (qeStringCompare(index->volumeFileName(v), name) == 0) {
            found = v;
            break;
        }
    }
    if (found == count) {
        name[0] = folder[0] = '\0';
        return qeSetErrno(QE_ENOENT);
    }
    volumeFile = found;
    // The extension goes only after the lookup, because the index lists the full name.
    char* dot = strrchr(name, '.');
    if (dot != nullptr)
        *dot = '\0';
    opened = true;
    readsInFlight = 0;
    status = QE_EINPROGRESS;
    return QE_OK;
}

bool QeArchiveGroupFile::partPath(uint32_t part, char* out) const
{
    // Folder "d/", name "vol" and part 3 give "d/vol.003". snprintf returns the length it wanted,
    // so a result cut short is caught by the second comparison.
    int n = snprintf(out, QE_STORAGE_PATH_SIZE, "%s%s.%03u", folder, name, part);
    return n > 0 && n < static_cast<int>(QE_STORAGE_PATH_SIZE);
}

QEerrno QeArchiveGroupFile::getSize(uint32_t* size)
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    *size = static_cast<uint32_t>(index->volumeFileSize(volumeFile));
    return QE_OK;
}

void QeArchiveGroupFile::closeInFlight()
{
    for (uint32_t i = 0; i < readsInFlight; ++i)
        inner[i]->close();
    readsInFlight = 0;
}

QEerrno QeArchiveGroupFile::read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesOut,
                                 QeSyncObject* extraWait)
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    if (readsInFlight != 0)
        return qeSetErrno(QE_EBUSY);
    // Kept until the wait succeeds, so the caller's counter must outlive the read.
    bytesReadOut = bytesOut;
    uint64_t base = index->volumeFileBase(volumeFile);
    uint64_t p = index->partSize() != 0 ? index->partSize() : defaultPartSize;
    // Ruling out zero here protects the divisions by p and the "size - 1" below.
    if (offset < base || p == 0 || size == 0)
        return qeSetErrno(QE_EINVAL);
    uint64_t rel = offset - base;
    uint64_t first = rel / p;
    uint64_t innerOffset = rel % p;
    // The part holding the last byte, not the one after it: with parts of 1000, 100 bytes at 900
    // end at byte 999 and stay in part 0.
    uint64_t last = (rel + size - 1) / p;
    // Two inner files: a read may touch two consecutive parts, no more.
    if (last > first + 1 || last > 0xFFFFFFFFu)
        return qeSetErrno(QE_EINVAL);
    struct Piece {
        uint32_t part;
        uint64_t offset;
        uint32_t size;
        uint8_t* buffer;
    } pieces[2];
    uint32_t count = 1;
    pieces[0] = {static_cast<uint32_t>(first), innerOffset, size, static_cast<uint8_t*>(buffer)};
    if (last != first) {
        // With parts of 1000, 300 bytes at 900 become 100 bytes at offset 900 of part 0 and 200
        // bytes at offset 0 of part 1.
        uint32_t head = static_cast<uint32_t>(p - innerOffset);
        pieces[0].size = head;
        pieces[1] = {static_cast<uint32_t>(last), 0, size - head, static_cast<uint8_t*>(buffer) + head};
        count = 2;
    }
    // The wait adds both counters, so the second must be 0 when only one part is read.
    bytesRead[0] = bytesRead[1] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        char path[QE_STORAGE_PATH_SIZE];
        QEerrno err = partPath(pieces[i].part, path) ? QE_OK : QE_ENAMETOOLONG;
        if (err == QE_OK)
            err = inner[i]->open(path, openFlags);
        if (err == QE_OK) {
            // Counted before the read starts, so that a file which opened but failed to read is
            // closed too; one that failed to open is not counted.
            readsInFlight = i + 1;
            err = inner[i]->read(pieces[i].buffer, pieces[i].offset, pieces[i].size, &bytesRead[i], extraWait);
        }
        if (err != QE_OK) {
            // Nothing stays in flight after a read that did not start.
            closeInFlight();
            status = err;
            return qeSetErrno(err);
        }
    }
    status = QE_EINPROGRESS;
    return QE_OK;
}

QEerrno QeArchiveGroupFile::wait(uint32_t milliseconds)
{
    if (readsInFlight == 0)
        return QE_OK;
    uint32_t remaining = milliseconds;
    int64_t frequency = w32::queryPerformanceFrequency();
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < readsInFlight && result == QE_OK; ++i) {
        int64_t before = w32::queryPerformanceCounter();
        result = inner[i]->wait(remaining);
        // A finished wait reports its read's outcome through the status.
        if (result == QE_OK)
            result = inner[i]->getStatus();
        // Both waits share one budget: if the first takes 20 of 50 ms, the second gets 30. Zero
        // and infinite are passed on unchanged.
        if (remaining != 0 && remaining != QE_WAIT_INFINITE) {
            int64_t spent = (w32::queryPerformanceCounter() - before) * 1000 / frequency;
            remaining = spent >= static_cast<int64_t>(remaining) ? 0 : remaining - static_cast<uint32_t>(spent);
        }
    }
    // Returning before closeInFlight leaves the inner files open, so the caller can wait again.
    if (result == QE_ETIMEDOUT)
        return result;
    if (result == QE_OK && bytesReadOut != nullptr)
        *bytesReadOut = bytesRead[0] + bytesRead[1];
    closeInFlight();
    status = result;
    return result;
}

QEerrno QeArchiveGroupFile::tryWait()
{
    return wait(0);
}

QEerrno QeArchiveGroupFile::close()
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    closeInFlight();
    opened = false;
    return QE_OK;
}

QEerrno QeArchiveGroupFile::cancel()
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    closeInFlight();
    return QE_OK;
}

void QeArchiveGroupFile::setCancelObject(QeSyncObject* object)
{
    // Both inner files, in flight or not: the archive gives its stop event before any read.
    inner[0]->setCancelObject(object);
    inner[1]->setCancelObject(object);
}

QeSyncObject* QeArchiveGroupFile::getCancelObject()
{
    // Both inner files are given the same object, so the first answers for the pair.
    return inner[0]->getCancelObject();
}

QEerrno QeArchiveGroupFile::hint(uint64_t, uint32_t)
{
    return opened ? QE_OK : qeSetErrno(QE_EPERM);
}

} // namespace qevo
