// The storage manager: mount table, path resolution, overlay probes and request issue.
#include "architecture/low_level/storage/manager/QeStorageManager.h"

#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32File.h"

#include <cstring>

namespace qevo {

// Maps storage paths to mounted devices and issues requests on them. Mounts form a list searched
// from newest to oldest; overlays are probed or skipped on the way down, and the first mount that
// is no overlay ends the search. A call pins the mount it works with under the lock, talks to the
// device outside it, and unpins afterwards, while unmount() marks the mount as closing and waits
// for the pins to go. Results known without a device come back as requests that are already
// completed.
struct QeStorageMount {
    QeStorageDevice* device; // owned; freed into devicePool
    char path[QE_STORAGE_PATH_SIZE]; // resolved; always ends with "/"
    // Kept because the device has to be destroyed with the pool it was made from.
    QeIAllocPool* devicePool;
    // requestWrite() consults this for overlays only.
    bool writable;
    bool overlay;
    bool closing;   // being unmounted: never found again
    uint32_t pins;  // manager calls using the mount right now
    // Links in mount order. A closing mount stays linked until its pins are gone, so a caller
    // holding it can still step to the older one.
    QeStorageMount* newer;
    QeStorageMount* older;
};

static constexpr uint32_t kProbeCount = 512;
static constexpr uint32_t kGranule = 0x8000;

QeStorageManager::QeStorageManager(QeIAllocPool* owner, bool alignedBuffers)
    : pool(owner), mountPool(owner, QE_STORAGE_MAX_MOUNTS, sizeof(QeStorageMount), "STORAGE_MOUNTS"),
      requestPool(owner, QE_STORAGE_MAX_REQUESTS, sizeof(QeStorageRequest), "STORAGE_REQUESTS"),
      probePool(owner, kProbeCount, sizeof(QeStorageRequest), "STORAGE_PROBES"), oldest(nullptr), newest(nullptr),
      mountCount(0), requireAlignedBuffers(alignedBuffers), unpinned(false, false), pageSize(0x10000)
{
    qeStringCopy(currentDirectory, "/", sizeof(currentDirectory));
    // The page size set above stays in use when the platform reports 0, which keeps the later
    // modulo by pageSize valid.
    uint32_t size = w32::getSystemPageSize();
    if (size != 0)
        pageSize = size;
}

// Pins are not looked at here, so no other call may be running on the manager.
QeStorageManager::~QeStorageManager()
{
    QeStorageMount* m = oldest;
    while (m != nullptr) {
        // Read before the record returns to its pool, after which m must not be touched.
        QeStorageMount* next = m->newer;
        qeDestroyStorageDevice(m->device, m->devicePool);
        qeDeleteFromPool(&mountPool, m);
        m = next;
    }
    oldest = newest = nullptr;
    mountCount = 0;
}

bool QeStorageManager::isValid() const
{
    return mountPool.isValid() && requestPool.isValid() && probePool.isValid();
}

// Counts the list and not mountCount, which also covers mounts being made or being taken down.
uint32_t QeStorageManager::getMountCount()
{
    lock.lock();
    uint32_t n = 0;
    for (QeStorageMount* m = newest; m != nullptr; m = m->older)
        n += m->closing ? 0 : 1;
    lock.unlock();
    return n;
}

QEerrno QeStorageManager::resolvePath(const char* path, char* out, bool wildcards) const
{
    return qeResolveStoragePath(currentDirectory, path, out, wildcards);
}

// Compares bytes only. Directory boundaries are respected because mount paths end with "/":
// "/data/" is no prefix of "/database/x".
static bool isPrefix(const char* prefix, const char* text)
{
    return strncmp(prefix, text, strlen(prefix)) == 0;
}

// Lock held.
QeStorageMount* QeStorageManager::findMount(QeStorageMount* after, const char* path, char* out, bool wildcards)
{
    // A path that cannot be resolved looks to the callers like one that no mount serves.
    if (resolvePath(path, out, wildcards) != QE_OK)
        return nullptr;
    // Starting at the newest mount lets later mounts hide earlier ones; with `after` given, the
    // search goes on just below it.
    for (QeStorageMount* m = after != nullptr ? after->older : newest; m != nullptr; m = m->older) {
        if (m->closing || !isPrefix(m->path, out))
            continue;
        size_t cut = strlen(m->path);
        // Leaves the path relative to the mount: "/data/ui/a.bin" under "/data/" becomes
        // "ui/a.bin". Source and target overlap, hence memmove, and the extra byte is the
        // terminator.
        memmove(out, out + cut, strlen(out + cut) + 1);
        return m;
    }
    out[0] = '\0';
    return nullptr;
}

// Walks one mount down the list. `path` must be the caller's original path each time, since rel is
// resolved and cut anew for every mount.
QeStorageMount* QeStorageManager::pinNext(QeStorageMount* current, const char* path, char* rel, bool wildcards)
{
    lock.lock();
    QeStorageMount* next = findMount(current, path, rel, wildcards);
    // The next mount is pinned before the current one is released; the current pin is what keeps
    // its link to the older mount valid during the search.
    if (next != nullptr)
        ++next->pins;
    lock.unlock();
    if (current != nullptr)
        unpin(current);
    return next;
}

void QeStorageManager::unpin(QeStorageMount* mount)
{
    lock.lock();
    QE_ASSERT(mount->pins > 0);
    // Only the last pin of a closing mount matters to unmount(), which is the one place that waits
    // for this event.
    if (--mount->pins == 0 && mount->closing)
        unpinned.set();
    lock.unlock();
}

QeStorageRequestRef QeStorageManager::newRequest(QeStorageDevice* device)
{
    return QeStorageRequestRef(QeStorageRequest::create(&requestPool, device));
}

// Has no device, so cancelRequest() refuses it. It is empty when the request pool is out, which
// callers of the public methods must expect.
QeStorageRequestRef QeStorageManager::completed(QEerrno status, uint64_t result)
{
    QeStorageRequestRef request = newRequest(nullptr);
    if (request)
        request->complete(status, result);
    return request;
}

// The mount that serves `path` after the overlay probes, pinned, with the relative path in rel
// and *request a new request on its device (empty when the request pool is out); or null with
// *request holding the answer already known: probe pool empty 12, an exists answered by a
// probe, no mount serving the path 2.
QeStorageMount* QeStorageManager::findServing(const char* path, char* rel, bool forExists,
                                              QeStorageRequestRef* request)
{
    QeStorageMount* m = pinNext(nullptr, path, rel, false);
    // The first mount that is not an overlay is taken without a probe; whether it has the file
    // shows only in the real request.
    while (m != nullptr && m->overlay) {
        QeStorageRequestRef probe(QeStorageRequest::create(&probePool, m->device));
        if (!probe) {
            unpin(m);
            *request = completed(QE_ENOMEM);
            return nullptr;
        }
        m->device->exists(rel, probe.get());
        // Blocks the caller once for each overlay tried.
        QEerrno status = probe->wait(QE_WAIT_INFINITE);
        if (status == QE_OK) {
            if (forExists) {
                uint64_t result = probe->getResult();
                unpin(m);
                *request = completed(QE_OK, result);
                return nullptr;
            }
            break;
        }
        // Any failed probe, not just "not found", moves the search on to the next older mount.
        m = pinNext(m, path, rel, false);
    }
    *request = m != nullptr ? newRequest(m->device) : completed(QE_ENOENT);
    return m;
}

QeStorageRequestRef QeStorageManager::requestRead(const char* path, QeIAllocPool* bufferPool,
                                                  QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size,
                                                  uint32_t priority, uint32_t extraBytes, uint32_t alignment, uint32_t)
{
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageRequestRef request;
    QeStorageMount* m = findServing(path, rel, false, &request);
    if (m == nullptr)
        return request;
    // The request can be empty while the mount is pinned, so the device call is skipped but the
    // unpin below still has to run.
    if (request) {
        // The larger of the two wins: with 65536-byte pages, a wanted 4096 becomes 65536 and a
        // wanted 131072 stays.
        uint32_t align = alignment > pageSize ? alignment : pageSize;
        m->device->readAligned(rel, bufferPool, align, kGranule, outBuffer, offset, size, priority, extraBytes,
                               request.get());
    }
    // The pin covers the issuing call only, not the transfer that may follow it.
    unpin(m);
    return request;
}

QeStorageRequestRef QeStorageManager::requestReadInto(const char* path, QeStorageBuffer buffer, uint64_t offset,
                                                      uint32_t size, uint32_t priority, bool closeWhenDone, uint32_t)
{
    // Tested before any mount is looked up, so a misaligned buffer answers QE_EFAULT even for a
    // path that does not exist.
    if (requireAlignedBuffers && reinterpret_cast<uintptr_t>(buffer.data) % pageSize != 0)
        return completed(QE_EFAULT);
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageRequestRef request;
    QeStorageMount* m = findServing(path, rel, false, &request);
    if (m == nullptr)
        return request;
    if (request)
        m->device->read(rel, buffer, offset, size, priority, closeWhenDone, request.get());
    unpin(m);
    return request;
}

QeStorageRequestRef QeStorageManager::requestWrite(const char* path, QeStorageBuffer buffer, uint32_t size,
                                                   uint32_t priority, bool closeWhenDone, uint32_t)
{
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageMount* m = pinNext(nullptr, path, rel, false);
    // Remembered before the loop to tell two failures apart: no mount matched at all gives
    // QE_ENOENT, while matches that were all read-only overlays give QE_EROFS.
    bool anyMount = m != nullptr;
    // Writes never probe: they skip every overlay that does not accept them.
    while (m != nullptr && m->overlay && !m->writable)
        m = pinNext(m, path, rel, false);
    // Made before the checks so that it can carry their error back to the caller.
    QeStorageRequestRef request = newRequest(m != nullptr ? m->device : nullptr);
    QEerrno early = QE_OK;
    if (!request)
        early = QE_ENOMEM;
    else if (requireAlignedBuffers && reinterpret_cast<uintptr_t>(buffer.data) % pageSize != 0)
        early = QE_EFAULT;
    else if (!anyMount)
        early = QE_ENOENT;
    else if (m == nullptr)
        early = QE_EROFS;
    if (early != QE_OK) {
        if (m != nullptr)
            unpin(m);
        if (request)
            request->complete(early);
        return request;
    }
    m->device->write(rel, buffer, size, priority, closeWhenDone, request.get());
    unpin(m);
    return request;
}

// When an overlay's probe finds the file, its result is the answer and no second request is made.
// The device is asked here only for the mount below the overlays.
QeStorageRequestRef QeStorageManager::requestExists(const char* path, uint32_t)
{
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageRequestRef request;
    QeStorageMount* m = findServing(path, rel, true, &request);
    if (m == nullptr)
        return request;
    if (request)
        m->device->exists(rel, request.get());
    unpin(m);
    return request;
}

// The three sizes are zeroed up front, so they hold no stale values when the path is not served.
QeStorageRequestRef QeStorageManager::requestFileSize(const char* path, uint64_t* size, uint64_t* storedSize,
                                                      uint64_t* roundedSize, uint32_t)
{
    *size = *storedSize = *roundedSize = 0;
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageRequestRef request;
    QeStorageMount* m = findServing(path, rel, false, &request);
    if (m == nullptr)
        return request;
    if (request)
        m->device->getFileSize(rel, size, storedSize, roundedSize, request.get());
    unpin(m);
    return request;
}

// Merges the names of every matching overlay with those of the mount below them. Overlays are
// listed synchronously, the last mount through the returned request, so the listing must outlive
// that request.
QeStorageRequestRef QeStorageManager::listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t)
{
    listing->clear();
    char rel[QE_STORAGE_PATH_SIZE];
    QeStorageMount* m = pinNext(nullptr, pattern, rel, true);
    while (m != nullptr && m->overlay) {
        QeStorageRequestRef probe(QeStorageRequest::create(&probePool, m->device));
        if (!probe) {
            unpin(m);
            return completed(QE_ENOMEM);
        }
        m->device->listDirectory(rel, listing, probe.get());
        QEerrno status = probe->wait(QE_WAIT_INFINITE);
        // An overlay without the folder is normal and adds nothing. Any other error ends the call,
        // with the names gathered so far still in the listing.
        if (status != QE_OK && status != QE_ENOENT) {
            unpin(m);
            return completed(status);
        }
        m = pinNext(m, pattern, rel, true);
    }
    if (m == nullptr)
        return completed(QE_ENOENT);
    QeStorageRequestRef request = newRequest(m->device);
    if (!request) {
        unpin(m);
        return request;
    }
    size_t n = strlen(pattern);
    if (n > 0 && pattern[n - 1] == '/') {
        // Mount points below the serving mount appear as folders.
        lock.lock();
        size_t base = strlen(m->path);
        for (QeStorageMount* x = m->newer; x != nullptr; x = x->newer) {
            // Skips the mounts on the same path, such as overlays of this one, since they would
            // leave an empty name.
            if (x->closing || strlen(x->path) <= base || !isPrefix(m->path, x->path))
                continue;
            char name[QE_STORAGE_PATH_SIZE];
            // Takes the first folder below the mount: for "/" (base 1) and "/data/ui/" the rest is
            // "data/ui/", len is 4 and the name is "data". Several mounts below "data" yield it
            // once, as the listing drops duplicates.
            const char* rest = x->path + base;
            const char* slash = strchr(rest, '/');
            size_t len = slash != nullptr ? static_cast<size_t>(slash - rest) : strlen(rest);
            memcpy(name, rest, len);
            name[len] = '\0';
            listing->addFolder(name);
        }
        lock.unlock();
    }
    // Issued last, so the manager has stopped adding names by the time the device gets the
    // listing.
    m->device->listDirectory(rel, listing, request.get());
    unpin(m);
    return request;
}

// Finds the mount through the request's device and pins it, so the device cannot be destroyed
// during the cancel call made outside the lock.
QEerrno QeStorageManager::cancelRequest(const QeStorageRequestRef& request, uint32_t)
{
    if (!request || request->getDevice() == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    QeStorageMount* found = nullptr;
    lock.lock();
    for (QeStorageMount* m = newest; m != nullptr; m = m->older) {
        if (!m->closing && m->device == request->getDevice()) {
            found = m;
            ++m->pins;
            break;
        }
    }
    lock.unlock();
    if (found == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    QEerrno err = found->device->cancel(request.get());
    unpin(found);
    return err;
}

// Works in two locked stages: the first validates and reserves a slot, the second links the
// finished mount. The device is made between them, without blocking other calls.
QEerrno QeStorageManager::mount(const char* path, const QeStorageMountDesc& desc, bool writable, bool overlay,
                                QeStorageMount** outMount, uint32_t)
{
    if (overlay) {
        const QeNamedRegistration* type = qeFindStorageDeviceType(desc.typeName());
        // A device type registered with value 0 cannot be mounted as an overlay.
        if (type == nullptr || type->getValue() == 0)
            return qeSetErrno(QE_EINVAL);
    }
    lock.lock();
    // mountCount includes slots reserved by mounts still being made, so parallel calls cannot
    // exceed the limit together.
    if (mountCount >= QE_STORAGE_MAX_MOUNTS) {
        lock.unlock();
        return qeSetErrno(QE_ENOMEM);
    }
    if (path == nullptr || path[0] == '\0' || desc.typeName() == nullptr) {
        lock.unlock();
        return qeSetErrno(QE_EINVAL);
    }
    if (strlen(path) >= QE_STORAGE_PATH_SIZE) {
        lock.unlock();
        return qeSetErrno(QE_ENAMETOOLONG);
    }
    if (overlay) {
        bool based = false;
        // An overlay needs a live mount at or above its path: "/data/mod/" is accepted over "/" or
        // "/data/". unmount() upholds the same rule later.
        for (QeStorageMount* m = oldest; m != nullptr && !based; m = m->newer)
            based = !m->closing && isPrefix(m->path, path);
        if (!based) {
            lock.unlock();
            return qeSetErrno(QE_EINVAL);
        }
    }
    QeStorageMount* record = qeNewFromPool<QeStorageMount>(&mountPool);
    if (record == nullptr) {
        lock.unlock();
        return qeSetErrno(QE_EDOOFUS);
    }
    QEerrno err = resolvePath(path, record->path, false);
    if (err == QE_OK) {
        size_t n = strlen(record->path);
        if (n == 0 || record->path[n - 1] != '/') {
            // Room is needed for the slash and the terminator. "/data" has n = 5, so the slash
            // goes to index 5 and the terminator to 6.
            if (n + 1 >= QE_STORAGE_PATH_SIZE) {
                err = qeSetErrno(QE_ENAMETOOLONG);
            } else {
                record->path[n] = '/';
                record->path[n + 1] = '\0';
            }
        }
    }
    if (err != QE_OK) {
        qeDeleteFromPool(&mountPool, record);
        lock.unlock();
        return err;
    }
    record->devicePool = desc.pool;
    record->writable = writable;
    record->overlay = overlay;
    record->closing = false;
    record->pins = 0;
    record->newer = record->older = nullptr;
    ++mountCount; // the slot is ours while the device is made outside the lock
    lock.unlock();

    record->device = qeCreateStorageDevice(desc);

    lock.lock();
    // The record was not linked yet, so no lookup can have found it; giving back the slot and the
    // memory undoes everything.
    if (record->device == nullptr) {
        --mountCount;
        lock.unlock();
        qeDeleteFromPool(&mountPool, record);
        return qeSetErrno(QE_EPERM);
    }
    // Becomes the head of the search order, visible to lookups from here on with its device in
    // place.
    record->older = newest;
    if (newest != nullptr)
        newest->newer = record;
    newest = record;
    if (oldest == nullptr)
        oldest = record;
    *outMount = record;
    lock.unlock();
    return QE_OK;
}

QEerrno QeStorageManager::unmount(QeStorageMount* record, uint32_t)
{
    lock.lock();
    bool present = false;
    // Compares pointers before reading anything from the record, so a handle that is no longer
    // mounted is refused without being followed.
    for (QeStorageMount* m = newest; m != nullptr && !present; m = m->older)
        present = m == record && !m->closing;
    if (!present) {
        lock.unlock();
        return qeSetErrno(QE_EINVAL);
    }
    // Only newer overlays are checked. Each must keep some other live, older mount whose path is a
    // prefix of its own; with "/data/" as the only mount below an overlay on "/data/", unmounting
    // it gives QE_EPERM.
    for (QeStorageMount* o = record->newer; o != nullptr; o = o->newer) {
        if (!o->overlay || o->closing)
            continue;
        bool based = false;
        for (QeStorageMount* x = o->older; x != nullptr && !based; x = x->older)
            based = x != record && !x->closing && isPrefix(x->path, o->path);
        if (!based) {
            lock.unlock();
            return qeSetErrno(QE_EPERM);
        }
    }
    // Comes before the wait: lookups skip a closing mount, so the pin count can only fall from
    // here.
    record->closing = true;
    while (record->pins > 0) {
        unpinned.reset();
        // unpin() takes this lock, so holding it during the wait would block for good. The count
        // is tested again afterwards because all mounts share the one event.
        lock.unlock();
        unpinned.wait(QE_WAIT_INFINITE);
        lock.lock();
    }
    if (record->newer != nullptr)
        record->newer->older = record->older;
    else
        newest = record->older;
    if (record->older != nullptr)
        record->older->newer = record->newer;
    else
        oldest = record->newer;
    --mountCount;
    lock.unlock();

    // The record is unlinked and unpinned by now, so the device can be destroyed outside the lock.
    qeDestroyStorageDevice(record->device, record->devicePool);
    qeDeleteFromPool(&mountPool, record);
    return QE_OK;
}

} // namespace qevo
