// Point sets and their registry. A set holds the points of one attachment component (or of
// several that share it) and counts its users; the registry addresses sets by position and
// reuses a set nobody uses. Sets are kept by pointer, so growing the list never moves points
// that attachment records point at. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeAttachmentPoint;
class QeAttachmentSystem;
class QeIAllocPool;

class QeAttachmentPointSet {
public:
    explicit QeAttachmentPointSet(QeIAllocPool& pool);
    ~QeAttachmentPointSet() { destroyPoints(); }

    void destroyPoints(); // every point freed to the pool; the array emptied
    QeAttachmentPoint* find(const char* name) const; // null when no point has the name

    QeIAllocPool& pool;
    QeArray<QeAttachmentPoint*> points; // owned, from pool
    int32_t useCount;
};

class QeAttachmentPointRegistry {
public:
    QeAttachmentPointRegistry(QeIAllocPool& pool, QeAttachmentSystem* system);
    ~QeAttachmentPointRegistry() { destroyAll(); }

    // A set in use at `index` gains a user and keeps its index. Otherwise the first unused set
    // is reused (or a new one appended) with one user and no points; its index. -1 without a
    // system, or when out of memory.
    int32_t acquire(int32_t index);
    // One user fewer; the last user's leaving destroys the set's points, and unused sets at the
    // end of the list are freed. An index that addresses no set is ignored.
    void release(int32_t index);
    QeAttachmentPointSet* getSet(int32_t index) const;
    uint32_t getSetCount() const { return sets.size(); }
    void destroyAll(); // every set and the list's storage

    QeIAllocPool* pool;
    QeAttachmentSystem* system;

private:
    QeArray<QeAttachmentPointSet*> sets;
};

} // namespace qevo
