// Keeps the patch volumes chained on the archive file system equal to a wanted list (one entry
// per mounted content pack and requester), running each change as a job. Idle while its done
// event is set; a change asked for while a run is pending answers 37.
#pragma once
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeEvent.h"
#include "tasks/jobs/QeWorkerJob.h"

namespace qevo {

class QeFileSystemQeFS;
class QeWorkerSet;

struct QePatchEntry {
    uint32_t flags;                  // one bit per requester
    QeContentId id;
    char path[QE_STORAGE_PATH_SIZE]; // the patch volume; empty: nothing to chain
};

class QeFileSystemPatchManager : public QeWorkerJob {
public:
    // workerSet null: runs on the caller. fileSystem and content are not owned.
    QeFileSystemPatchManager(QeIAllocPool* pool, QeWorkerSet* workerSet, QeFileSystemQeFS* fileSystem,
                             QeContentManager* content);
    ~QeFileSystemPatchManager() override; // waits for a pending run

    // Merges `entries` into the applied list (same id and path: flags ORed in), sorts it and
    // starts a run. 37 while busy; 0 for count 0; 12 without memory; 22 for a path too long.
    QEerrno setPatches(const QePatchEntry* entries, uint32_t count);
    // Clears the mask's bits everywhere; entries left without flags are unchained.
    QEerrno removeRequester(uint32_t mask);
    // Waits for the run; its result (the first failing patch change), 60 on time-out.
    QEerrno waitDone(uint32_t milliseconds, QEerrno* result);
    bool isBusy();

    const QeArray<QePatchEntry>& getApplied() const { return applied; } // valid while idle
    const QeArray<QePatchEntry>& getWanted() const { return wanted; }

    // x orders before y (lowest requester bit, then non-pack ids before packs, then path).
    bool orders(const QePatchEntry& x, const QePatchEntry& y) const;

    void execute() override; // the run
    const char* getName() const override { return "QeFileSystemPatchManager"; }
    uint32_t getSize() const override { return sizeof(QeFileSystemPatchManager); }

private:
    QEerrno start();
    void sortWanted();
    void sortRange(uint32_t* order, uint32_t n, uint32_t* scratch);
    void merge(uint32_t* order, uint32_t front, uint32_t n, uint32_t* scratch);

    QeIAllocPool* pool;
    QeWorkerSet* workerSet;
    QeFileSystemQeFS* fileSystem;
    QeContentManager* content;
    QeArray<QePatchEntry> applied;
    QeArray<QePatchEntry> wanted;
    QeEvent done; // manual reset, set while idle
    QEerrno result;
};

} // namespace qevo
