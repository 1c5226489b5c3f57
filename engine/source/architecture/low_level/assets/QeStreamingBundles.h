// Streaming of bundles by position: the bounds sets of the loaded bundle-map assets, the
// streaming bundle set and the queries the streaming system queues each frame. update() brings
// the set to exactly the bundles that the queries touch. Bundle-map assets add and remove their
// bounds sets on the thread of the bundle section that creates them while the update thread
// queries and updates, so every call here holds the state's own lock; the bundle set itself
// (getBundleSet) belongs to the update thread alone.
#pragma once
#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/maths/QeFrustum.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {

class QeBundleBoundsSet;
class QeBundlePathList;
class QeIXmlReader;

enum QeStreamingQueryKind : uint32_t {
    QE_STREAMING_SPHERE = 0, // shape.sphere: centre and radius
    QE_STREAMING_VOLUME = 9, // shape.planes: a convex volume of six planes pointing inwards
};

struct QeStreamingQuery {
    union {
        QeSphere sphere;
        QeVector4 planes[6];
    } shape;
    uint32_t kind;  // QeStreamingQueryKind
    uint32_t level; // 0 (most important) to 2
};

class QeStreamingBundles {
public:
    static constexpr uint32_t kMaxBoundsSets = 8;
    static constexpr uint32_t kLevels = 3;
    static constexpr uint32_t kMaxQueriesPerLevel = 64;
    static constexpr uint32_t kQueryCapacity = 512; // results per query

    QeStreamingBundles(QeIAllocPool& pool, QeBundleLoader& loader);
    ~QeStreamingBundles(); // destroys the bounds sets; releases no bundle

    // Reads a bounds set from the document and keeps it under `owner` (the asset that brought
    // it; null for none). 88 when 8 sets exist or the document fails (its own error is traced).
    QEerrno addBoundsSet(QeIXmlReader& document, const void* owner = nullptr);
    // Drops only the sets `owner` added, so one bundle leaving keeps the others streaming. 88
    // when it added none.
    QEerrno removeBoundsSets(const void* owner);
    QEerrno clearBoundsSets(); // 88 when there was none
    uint32_t getBoundsSetCount() const;
    // The name of entry `entry` of bounds set `index`, copied into `out` (cut to `size`); false
    // when either does not exist. A copy, since the set may go the moment the lock is let go.
    bool copyBoundsName(uint32_t index, uint32_t entry, char* out, uint32_t size) const;

    // 22 for an unknown kind or level, 28 when the level already holds 64 queries.
    QEerrno addQuery(const QeStreamingQuery& query);
    void clearQueries();
    uint32_t getQueryCount() const;

    // Releases what no query touches any more, then requests what is newly touched; clears
    // the queries. The last error met, else 0.
    QEerrno update();

    QeBundleSet& getBundleSet() { return bundleSet; }

private:
    // The bundles the queries touch, level by level; the caller holds the lock.
    QEerrno collectWanted(QeBundlePathList& wanted);

    mutable QeCriticalSection lock; // guards setCount, sets, owners and queries
    QeIAllocPool* pool;
    uint32_t setCount;
    QeBundleBoundsSet* sets[kMaxBoundsSets];
    const void* owners[kMaxBoundsSets];
    QeBundleSet bundleSet;
    QeArray<QeStreamingQuery> queries;
};

} // namespace qevo
