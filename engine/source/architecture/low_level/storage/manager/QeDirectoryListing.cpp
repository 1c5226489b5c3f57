// Directory listings: sorted pointer arrays over name copies from the pool.
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"

#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Collects folder and file names in two sorted arrays of pointers, each pointing to a copy taken
// from the same pool as the arrays. Adding goes through one routine that finds the place by binary
// search and skips names already present, so results from several sources can be merged into one
// listing. The listing owns the copies and gives them back in clear().
QeDirectoryListing::QeDirectoryListing(QeIAllocPool& owner) : pool(&owner), folders(owner), files(owner)
{
}

QeDirectoryListing::~QeDirectoryListing()
{
    clear();
}

// The array holds bare pointers, so the copies must go back to the pool before the entries are
// dropped.
void QeDirectoryListing::freeAll(QeArray<char*>& set)
{
    for (char* name : set)
        pool->deallocate(name);
    set.clear();
}

void QeDirectoryListing::clear()
{
    freeAll(folders);
    freeAll(files);
}

// First index whose name is not below `name`; *found when equal.
static uint32_t lowerBound(const QeArray<char*>& set, const char* name, bool* found)
{
    // The answer stays within lo..hi. Looking for "d" in a, c, e: mid 1 is "c", below, so lo = 2;
    // mid 2 is "e", not below, so hi = 2; the result is 2, not found.
    uint32_t lo = 0;
    uint32_t hi = set.size();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (strcmp(set[mid], name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < set.size() && strcmp(set[lo], name) == 0;
    return lo;
}

QEerrno QeDirectoryListing::add(QeArray<char*>& set, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    size_t n = strlen(name);
    if (n >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    bool found = false;
    uint32_t at = lowerBound(set, name, &found);
    if (found)
        return QE_OK;
    char* copy = static_cast<char*>(pool->allocate(static_cast<uint32_t>(n + 1), 1));
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(copy, name, n + 1);
    QEerrno err = set.insertAt(at, copy);
    if (err != QE_OK) {
        // The array did not take the pointer, so nothing else would free the copy.
        pool->deallocate(copy);
        return err;
    }
    return QE_OK;
}

QEerrno QeDirectoryListing::addFolder(const char* name)
{
    return add(folders, name);
}

QEerrno QeDirectoryListing::addFile(const char* name)
{
    return add(files, name);
}

bool QeDirectoryListing::hasFolder(const char* name) const
{
    bool found = false;
    lowerBound(folders, name, &found);
    return found;
}

bool QeDirectoryListing::hasFile(const char* name) const
{
    bool found = false;
    lowerBound(files, name, &found);
    return found;
}

} // namespace qevo
