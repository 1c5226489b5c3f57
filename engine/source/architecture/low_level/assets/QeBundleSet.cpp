// Bundle sets and bundle lists. Room in the held map and the pending lists is reserved before a
// request goes to the loader, so a request that went out is always tracked.
#include "architecture/low_level/assets/QeBundleSet.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/text/QeString.h"

#include <cstring>

namespace qevo {

static uint32_t pathKey(const char* path)
{
    return qeHashDjb2(path, strnlen(path, QeBundleSet::kPathSize - 1));
}

QeBundleSet::QeBundleSet(QeIAllocPool& owner, QeBundleLoader& bundleLoader)
    : pool(&owner), loader(&bundleLoader), held(owner), loadedCount(0), pendingLoadCount(0), pendingUnloadCount(0),
      pendingLoads(owner), pendingUnloads(owner), loaded(owner)
{
}

QeBundleSet::~QeBundleSet() = default;

// Index of the holder, or -1 with *insertAt the place that keeps the order.
int64_t QeBundleSet::find(const char* path, uint32_t* insertAt) const
{
    const uint32_t key = pathKey(path);
    uint32_t lo = 0, hi = held.size();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const Holder& h = held[mid];
        int order = h.key < key ? -1 : (h.key > key ? 1 : strncmp(h.path, path, kPathSize - 1));
        if (order == 0)
            return mid;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertAt != nullptr)
        *insertAt = lo;
    return -1;
}

QEerrno QeBundleSet::reserveForNew(uint32_t n)
{
    QEerrno err = held.reserve(held.size() + n);
    if (err == QE_OK)
        err = pendingLoads.reserve(pendingLoads.size() + n);
    return err;
}

bool QeBundleSet::holds(const char* path) const
{
    return find(path, nullptr) >= 0;
}

uint32_t QeBundleSet::getReferences(const char* path) const
{
    const int64_t i = find(path, nullptr);
    return i < 0 ? 0 : held[uint32_t(i)].references;
}

QEerrno QeBundleSet::hold(const char* path, QeArray<QeBundleRequestRef>* out)
{
    uint32_t at = 0;
    const int64_t i = find(path, &at);
    if (i >= 0) {
        ++held[uint32_t(i)].references;
        return QE_OK;
    }
    if (reserveForNew(1) != QE_OK || (out != nullptr && out->reserve(out->size() + 1) != QE_OK))
        return qeSetErrno(QE_ENOMEM);
    QeBundleRequestRef request = loader->requestLoad(path);
    if (!request)
        return qeSetErrno(QE_ENOMEM);
    Pending p;
    qeFixedStringCopy(p.path, kPathSize, path);
    p.request = request;
    pendingLoads.pushBack(p);
    if (out != nullptr)
        out->pushBack(request);
    Holder h;
    h.key = pathKey(path);
    h.references = 1;
    qeFixedStringCopy(h.path, kPathSize, path);
    held.insertAt(at, h);
    return QE_OK;
}

QEerrno QeBundleSet::requestBundle(const char* path)
{
    return hold(path, nullptr);
}

// One loader request per new path, so that a failure is known per path; a path listed twice
// is loaded once.
QEerrno QeBundleSet::requestBundles(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out)
{
    QEerrno last = QE_OK;
    for (uint32_t n = 0; n < count; ++n) {
        const QEerrno err = hold(paths[n], out);
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeBundleSet::releaseBundle(const char* path)
{
    const int64_t i = find(path, nullptr);
    if (i < 0)
        return qeSetErrno(QE_ENOENT);
    Holder& h = held[uint32_t(i)];
    if (h.references > 1) {
        --h.references;
        return QE_OK;
    }
    if (pendingUnloads.reserve(pendingUnloads.size() + 1) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    QeBundleRequestRef request = loader->requestUnload(h.path);
    if (!request)
        return qeSetErrno(QE_ENOMEM); // still held: the caller may release again
    Pending p;
    qeFixedStringCopy(p.path, kPathSize, h.path);
    p.request = request;
    pendingUnloads.pushBack(p);
    held.eraseAt(uint32_t(i));
    return QE_OK;
}

QEerrno QeBundleSet::releaseBundles(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out)
{
    QEerrno last = QE_OK;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t before = pendingUnloads.size();
        const QEerrno err = releaseBundle(paths[n]);
        if (err != QE_OK) {
            last = err;
            continue;
        }
        if (out != nullptr && pendingUnloads.size() > before && out->pushBack(pendingUnloads[before].request) != QE_OK)
            last = qeSetErrno(QE_ENOMEM);
    }
    return last;
}

void QeBundleSet::releaseAll()
{
    // Walk from the end: a released holder either stays (more references) or leaves the array.
    for (uint32_t i = held.size(); i-- > 0;) {
        char path[kPathSize];
        memcpy(path, held[i].path, kPathSize);
        releaseBundle(path);
    }
}

QEerrno QeBundleSet::pollList(QeArray<Pending>& list, bool loads)
{
    for (uint32_t i = 0; i < list.size();) {
        const QEerrno status = list[i].request->status();
        if (status == QE_EINPROGRESS) {
            ++i;
            continue;
        }
        char path[kPathSize];
        memcpy(path, list[i].path, kPathSize);
        list.eraseAt(i);
        // A path that never loaded (its load failed, or is still on its way) is not the loader's
        // to unload: that answer is the release done, not a failure.
        const bool neverLoaded = !loads && status == QE_ENOENT && !isLoadedPath(path);
        if (status != QE_OK && !neverLoaded) {
            qeTrace("BundleSet: %s of %s failed (%d)\n", loads ? "load" : "unload", path, int(status));
            qeSetErrno(status);
        }
        if (loads && status == QE_OK)
            onLoaded(path);
        else if (!loads)
            onUnloadAnswered(path);
    }
    return QE_OK;
}

// A path released while it loaded may have had its unload answered first ("not loaded"): it
// is unloaded again now that it is there, or the set would count it loaded for ever.
void QeBundleSet::onLoaded(const char* path)
{
    Pending entry;
    qeFixedStringCopy(entry.path, kPathSize, path);
    if (loaded.pushBack(entry) != QE_OK)
        return;
    loadedCount = loaded.size();
    if (find(path, nullptr) >= 0 || pendingUnloads.reserve(pendingUnloads.size() + 1) != QE_OK)
        return;
    for (const Pending& unload : pendingUnloads)
        if (strncmp(unload.path, path, kPathSize) == 0)
            return; // its unload is still on its way
    Pending again;
    qeFixedStringCopy(again.path, kPathSize, path);
    again.request = loader->requestUnload(path);
    if (again.request)
        pendingUnloads.pushBack(again);
}

bool QeBundleSet::isLoadedPath(const char* path) const
{
    for (const Pending& entry : loaded)
        if (strncmp(entry.path, path, kPathSize) == 0)
            return true;
    return false;
}

// Answered either way, the path has left the set: a failed unload is not tried again.
void QeBundleSet::onUnloadAnswered(const char* path)
{
    for (uint32_t i = 0; i < loaded.size(); ++i) {
        if (strncmp(loaded[i].path, path, kPathSize) == 0) {
            loaded.eraseAt(i);
            break;
        }
    }
    loadedCount = loaded.size();
}

void QeBundleSet::update()
{
    pollList(pendingLoads, true);
    pollList(pendingUnloads, false);
    pendingLoadCount = pendingLoads.size();
    pendingUnloadCount = pendingUnloads.size();
}

QEerrno QeBundleSet::collectPaths(QeBundlePathList& list) const
{
    for (uint32_t i = 0; i < held.size(); ++i) {
        const QEerrno err = list.pushBack(held[i].path);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// Bundle list -------------------------------------------------------------------------------

int64_t QeBundleList::find(const char* path) const
{
    for (uint32_t i = 0; i < paths.size(); ++i)
        if (strncmp(paths[i].path, path, QeBundleSet::kPathSize - 1) == 0)
            return i;
    return -1;
}

QEerrno QeBundleList::add(const char* path)
{
    if (find(path) >= 0)
        return qeSetErrno(QE_EALREADY);
    if (paths.reserve(paths.size() + 1) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = set->requestBundle(path);
    if (err != QE_OK)
        return err;
    Entry e;
    qeFixedStringCopy(e.path, QeBundleSet::kPathSize, path);
    paths.pushBack(e);
    return QE_OK;
}

QEerrno QeBundleList::remove(const char* path)
{
    const int64_t i = find(path);
    if (i < 0)
        return qeSetErrno(QE_ENOENT);
    const QEerrno err = set->releaseBundle(paths[uint32_t(i)].path);
    if (err == QE_ENOMEM)
        return err; // the set still holds it, so the list keeps it too
    paths.eraseAt(uint32_t(i));
    return err;
}

void QeBundleList::releaseAll()
{
    for (uint32_t i = 0; i < paths.size(); ++i)
        set->releaseBundle(paths[i].path);
    paths.clear();
}

QEerrno QeBundleList::collectPaths(QeBundlePathList& list) const
{
    for (uint32_t i = 0; i < paths.size(); ++i) {
        const QEerrno err = list.pushBack(paths[i].path);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

} // namespace qevo
