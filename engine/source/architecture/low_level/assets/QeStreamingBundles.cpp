// Streaming update: wanted = the bundles hit by the queries, level by level; the streaming set
// releases what is held but not wanted and requests what is wanted but not held.
#include "architecture/low_level/assets/QeStreamingBundles.h"

#include "architecture/low_level/assets/QeBundleBoundsSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

namespace {

// Turns the frame's spatial queries into bundle releases and requests. Bounds sets are added with
// an owner tag, queries are gathered by addQuery, and update matches the two, compares the hits
// with the bundles held and then clears the queries. Queries must therefore be added afresh before
// each update; an update without them wants nothing and releases every held bundle. One critical
// section guards the sets and queries, taken for a scope through Held, while calls into the bundle
// set run outside it.
class Held {
public:
    explicit Held(QeCriticalSection& section) : section(section) { section.lock(); }
    ~Held() { section.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    QeCriticalSection& section;
};

} // namespace

QeStreamingBundles::QeStreamingBundles(QeIAllocPool& owner, QeBundleLoader& loader)
    : pool(&owner), setCount(0), sets{}, owners{}, bundleSet(owner, loader), queries(owner)
{
    queries.setAlignment(16);
}

QeStreamingBundles::~QeStreamingBundles()
{
    clearBoundsSets();
}

QEerrno QeStreamingBundles::addBoundsSet(QeIXmlReader& document, const void* owner)
{
    // The document is read outside the lock, so a long read never holds the update thread.
    QeBundleBoundsSet* set = qeNewFromPool<QeBundleBoundsSet>(pool, *pool);
    if (set == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    if (set->read(document) != QE_OK) {
        qeDeleteFromPool(pool, set);
        return qeSetErrno(QE_EDOOFUS);
    }
    {
        // The limit is tested only after the read, so a set that finds no free slot has been read
        // in full and is then deleted, outside the lock.
        Held held(lock);
        if (setCount < kMaxBoundsSets) {
            owners[setCount] = owner;
            sets[setCount++] = set;
            return QE_OK;
        }
    }
    qeDeleteFromPool(pool, set);
    qeTrace("StreamingBundles: a ninth bounds set is refused\n");
    return qeSetErrno(QE_EDOOFUS);
}

// Deletes every set of this owner and closes the gaps in place, keeping the order of the rest.
// With owners A, B, A, removing A moves B to slot 0, leaves kept at 1 and nulls slots 1 and 2.
QEerrno QeStreamingBundles::removeBoundsSets(const void* owner)
{
    Held held(lock);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < setCount; ++i) {
        if (owners[i] == owner) {
            qeDeleteFromPoolAndNull(pool, sets[i]);
            continue;
        }
        owners[kept] = owners[i];
        sets[kept++] = sets[i];
    }
    const bool removed = kept != setCount;
    for (uint32_t i = kept; i < setCount; ++i) {
        sets[i] = nullptr;
        owners[i] = nullptr;
    }
    setCount = kept;
    return removed ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

QEerrno QeStreamingBundles::clearBoundsSets()
{
    Held held(lock);
    if (setCount == 0)
        return qeSetErrno(QE_EDOOFUS);
    for (uint32_t i = 0; i < setCount; ++i) {
        qeDeleteFromPoolAndNull(pool, sets[i]);
    }
    setCount = 0;
    return QE_OK;
}

uint32_t QeStreamingBundles::getBoundsSetCount() const
{
    Held held(lock);
    return setCount;
}

bool QeStreamingBundles::copyBoundsName(uint32_t index, uint32_t entry, char* out, uint32_t size) const
{
    Held held(lock);
    const char* name = index < setCount ? sets[index]->getName(entry) : nullptr;
    if (name == nullptr || size == 0)
        return false;
    // Copied under the lock, because the name belongs to a set that another thread may remove as
    // soon as the lock is free.
    qeStringCopy(out, name, size);
    return true;
}

QEerrno QeStreamingBundles::addQuery(const QeStreamingQuery& query)
{
    // Checking the kind here lets collectWanted treat whatever is not a sphere as a volume, and a
    // level out of range would never be visited there.
    if ((query.kind != QE_STREAMING_SPHERE && query.kind != QE_STREAMING_VOLUME) || query.level >= kLevels)
        return qeSetErrno(QE_EINVAL);
    Held held(lock);
    uint32_t sameLevel = 0;
    for (uint32_t i = 0; i < queries.size(); ++i)
        sameLevel += queries[i].level == query.level;
    if (sameLevel >= kMaxQueriesPerLevel)
        return qeSetErrno(QE_ENOSPC);
    const QEerrno err = queries.pushBack(query);
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

uint32_t QeStreamingBundles::getQueryCount() const
{
    Held held(lock);
    return queries.size();
}

void QeStreamingBundles::clearQueries()
{
    Held held(lock);
    queries.clear();
}

// The caller must hold the lock, since sets and queries are read here without taking it. One
// result buffer serves all queries, each overwriting the last.
QEerrno QeStreamingBundles::collectWanted(QeBundlePathList& wanted)
{
    QeBoundsResult* results =
        static_cast<QeBoundsResult*>(pool->allocate(kQueryCapacity * sizeof(QeBoundsResult), alignof(QeBoundsResult)));
    if (results == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno last = QE_OK;
    // Levels form the outer loop, so wanted lists level 0 hits first and update requests them in
    // that order. A bundle hit at levels 0 and 2 is listed once, at its level 0 place.
    for (uint32_t level = 0; level < kLevels; ++level) {
        for (uint32_t s = 0; s < setCount; ++s) {
            const QeBundleBoundsSet& set = *sets[s];
            for (uint32_t q = 0; q < queries.size(); ++q) {
                const QeStreamingQuery& query = queries[q];
                if (query.level != level)
                    continue;
                const uint32_t n = query.kind == QE_STREAMING_SPHERE
                                       ? set.getTree().querySphere(query.shape.sphere, results, kQueryCapacity)
                                       : set.getTree().queryVolume(query.shape.planes, results, kQueryCapacity);
                for (uint32_t r = 0; r < n; ++r) {
                    const char* name = set.getName(results[r].id);
                    if (name == nullptr || wanted.contains(name))
                        continue;
                    const QEerrno err = wanted.pushBack(name);
                    // The scan goes on after a failure, but the error is returned so that update
                    // does not act on an incomplete list.
                    if (err != QE_OK)
                        last = err;
                }
            }
        }
    }
    pool->deallocate(results);
    return last;
}

QEerrno QeStreamingBundles::update()
{
    QeBundlePathList current(*pool);
    QeBundlePathList wanted(*pool);
    QEerrno err = bundleSet.collectPaths(current);
    QEerrno last = QE_OK;
    {
        Held held(lock);
        // Without the full current list, releasing would drop bundles still wanted; a wanted
        // list cut short would release bundles that are still wanted.
        if (err == QE_OK)
            last = collectWanted(wanted);
        // Runs even when a step failed, so old queries never carry over into the next update.
        queries.clear();
    }
    if (err != QE_OK)
        return err;
    if (last != QE_OK)
        return last;
    // With a and b held and b and c wanted, this releases a, leaves b alone and requests c. Each
    // call overwrites err, so last keeps the latest failure, and one failing bundle does not stop
    // the others.
    for (uint32_t i = 0; i < current.size(); ++i)
        if (!wanted.contains(current[i]) && (err = bundleSet.releaseBundle(current[i])) != QE_OK)
            last = err;
    for (uint32_t i = 0; i < wanted.size(); ++i)
        if (!current.contains(wanted[i]) && (err = bundleSet.requestBundle(wanted[i])) != QE_OK)
            last = err;
    return last;
}

} // namespace qevo
