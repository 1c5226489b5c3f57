// The patch manager: the wanted list of patch volumes, its order and the run that applies it.
#include "architecture/low_level/storage/file_system/QeFileSystemPatchManager.h"

#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32Clock.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>

namespace qevo {

// Brings the chain of patch volumes on the archive file system in line with a requested list.
// setPatches and removeRequester build `wanted` from `applied`; start sorts it and submits the
// job, or runs it on the caller when there is no worker set. execute keeps the common front of
// both lists, takes the rest of the chain off from its end and adds what is still wanted. While
// `done` is clear both lists belong to the run, so the calls that change them test isBusy first.
static uint32_t lowestBit(uint32_t flags)
{
    return flags & (0u - flags);
}

// Flags are left out, so a change of requesters alone does not make an entry a different patch.
static bool sameTarget(const QePatchEntry& a, const QePatchEntry& b)
{
    return a.id == b.id && strcmp(a.path, b.path) == 0;
}

QeFileSystemPatchManager::QeFileSystemPatchManager(QeIAllocPool* owner, QeWorkerSet* set, QeFileSystemQeFS* fs,
                                                   QeContentManager* contentManager)
    : pool(owner), workerSet(set), fileSystem(fs), content(contentManager), applied(*owner), wanted(*owner),
      done(false, true), result(QE_OK)
{
}

QeFileSystemPatchManager::~QeFileSystemPatchManager()
{
    done.wait(QE_WAIT_INFINITE);
    // The worker marks the job done only after the run returned.
    while (!isDone())
        w32::sleep(0);
}

bool QeFileSystemPatchManager::isBusy()
{
    return done.tryWait() != QE_OK;
}

QEerrno QeFileSystemPatchManager::waitDone(uint32_t milliseconds, QEerrno* out)
{
    QEerrno err = done.wait(milliseconds);
    // `result` is read only after the wait succeeded, because execute writes it before setting
    // `done`; on a time-out *out stays as it was.
    if (err == QE_OK && out != nullptr)
        *out = result;
    return err;
}

bool QeFileSystemPatchManager::orders(const QePatchEntry& x, const QePatchEntry& y) const
{
    // Flags 6 give 2 and flags 5 give 1, so the entry with flags 5 goes first; flags 0 give 0 and
    // go before both.
    uint32_t bx = lowestBit(x.flags);
    uint32_t by = lowestBit(y.flags);
    if (bx != by)
        return bx < by;
    if (x.id == y.id)
        return strcmp(x.path, y.path) < 0;
    // Two different ids of the same kind order neither way, which merge treats as a tie.
    return content->classify(y.id) == QE_CONTENT_PACK && content->classify(x.id) != QE_CONTENT_PACK;
}

// Merges order[0, front) and order[front, n), both sorted; on ties the back entry goes first.
void QeFileSystemPatchManager::merge(uint32_t* order, uint32_t front, uint32_t n, uint32_t* scratch)
{
    uint32_t f = 0, b = front, out = 0;
    while (f < front && b < n)
        scratch[out++] = orders(wanted[order[f]], wanted[order[b]]) ? order[f++] : order[b++];
    while (f < front)
        scratch[out++] = order[f++];
    while (b < n)
        scratch[out++] = order[b++];
    memcpy(order, scratch, n * sizeof(uint32_t));
}

// Short lists are cut into ascending runs, each merged into the sorted entries before it;
// longer ones are halved.
void QeFileSystemPatchManager::sortRange(uint32_t* order, uint32_t n, uint32_t* scratch)
{
    if (n > 65) {
        uint32_t half = n / 2;
        sortRange(order, half, scratch);
        sortRange(order + half, n - half, scratch);
        merge(order, half, n, scratch);
        return;
    }
    // A tie ends a run, since orders must hold between neighbours: three mutual ties 0, 1, 2 form
    // three runs and come out as 2, 1, 0.
    uint32_t i = 0;
    while (i < n) {
        uint32_t runStart = i++;
        while (i < n && orders(wanted[order[i - 1]], wanted[order[i]]))
            ++i;
        if (runStart != 0)
            merge(order, runStart, i, scratch);
    }
}

void QeFileSystemPatchManager::sortWanted()
{
    uint32_t n = wanted.size();
    if (n < 2)
        return;
    QeArray<uint32_t> order(*pool);
    QeArray<uint32_t> scratch(*pool);
    QeArray<QePatchEntry> sorted(*pool);
    if (order.resize(n) != QE_OK || scratch.resize(n) != QE_OK || sorted.reserve(n) != QE_OK)
        return; // left in merge order; still a valid list
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    sortRange(&order[0], n, &scratch[0]);
    for (uint32_t i = 0; i < n; ++i)
        sorted.pushBack(wanted[order[i]]);
    wanted.swap(sorted);
}

QEerrno QeFileSystemPatchManager::start()
{
    sortWanted();
    // The worker marks the last run done just after it returned: let it, so the job's state
    // always belongs to one run.
    while (!isDone())
        w32::sleep(0);
    // Cleared before the job is handed over; clearing it afterwards could wipe out the set of a
    // run that had already ended.
    done.reset();
    if (workerSet == nullptr) {
        execute();
        return QE_OK;
    }
    QEerrno err = workerSet->submit(this);
    if (err != QE_OK) {
        // No run will follow, so the event is set here; otherwise waitDone and the destructor
        // would wait for ever.
        result = err;
        done.set();
    }
    return err;
}

QEerrno QeFileSystemPatchManager::setPatches(const QePatchEntry* entries, uint32_t count)
{
    if (isBusy())
        return qeSetErrno(QE_EALREADY);
    if (count == 0)
        return QE_OK;
    // Starting from `applied` means an early return below leaves nothing to undo: the next call
    // builds `wanted` afresh.
    if (wanted.assign(applied) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i) {
        const QePatchEntry& e = entries[i];
        if (memchr(e.path, '\0', sizeof(e.path)) == nullptr)
            return qeSetErrno(QE_EINVAL);
        bool merged = false;
        for (QePatchEntry& w : wanted) {
            if (sameTarget(w, e)) {
                w.flags |= e.flags;
                merged = true;
                break;
            }
        }
        if (!merged && wanted.pushBack(e) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return start();
}

QEerrno QeFileSystemPatchManager::removeRequester(uint32_t mask)
{
    if (isBusy())
        return qeSetErrno(QE_EALREADY);
    if (mask == 0)
        return QE_OK;
    wanted.clear();
    for (const QePatchEntry& a : applied) {
        // With mask 1, flags 3 stay as 2, while flags 1 leave nothing and the entry is dropped.
        if ((a.flags & ~mask) == 0)
            continue;
        QePatchEntry kept = a;
        kept.flags &= ~mask;
        if (wanted.pushBack(kept) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return start();
}

void QeFileSystemPatchManager::execute()
{
    QEerrno err = QE_OK;
    uint32_t same = 0;
    // If `applied` is A, B, C and `wanted` is A, C, only A is common: C and B come off and C is
    // added again, because the chain changes only at its end.
    while (same < applied.size() && same < wanted.size() && sameTarget(applied[same], wanted[same])) {
        applied[same].flags = wanted[same].flags;
        ++same;
    }
    // Newest first: only the end of the chain can come off.
    while (applied.size() > same && err == QE_OK) {
        // An entry with an empty path has no link in the chain; removing a patch for it would take
        // off another entry's volume.
        if (applied.back().path[0] != '\0')
            err = fileSystem->removeLastPatch();
        if (err == QE_OK)
            applied.popBack();
    }
    for (uint32_t i = same; i < wanted.size() && err == QE_OK; ++i) {
        const QePatchEntry& w = wanted[i];
        if (w.path[0] != '\0') {
            if (w.id.isNone())
                err = fileSystem->addPlainPatch(w.path, QeContentId::base(), 0);
            else if (content->classify(w.id) == QE_CONTENT_PACK)
                err = fileSystem->addSignedPatch(w.path, w.id, 0);
            else
                err = fileSystem->addEmbeddedPatch(w.path, w.id, 0);
        }
        if (err == QE_OK && applied.pushBack(w) != QE_OK) {
            // Keep the applied list true to the chain.
            if (w.path[0] != '\0')
                fileSystem->removeLastPatch();
            err = qeSetErrno(QE_ENOMEM);
        }
    }
    result = err;
    done.set();
}

} // namespace qevo
