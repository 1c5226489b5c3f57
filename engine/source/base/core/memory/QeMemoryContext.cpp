// Heap contexts and the context table. A context owns its pool objects (from the object pool)
// and the blocks its top-level pools took from the region; blocks of nested pools live inside
// their parents and go away with them.
#include "base/core/memory/QeMemoryContext.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemorySystem.h"

#include <new>

namespace qevo {

// Turns a memory-map document into a tree of named pools and finds them by context and pool name.
// The table first makes regions, then loadContext constructs a context in a free slot and has it
// read the document; createPools recurses through the elements, a factory builds each pool, and
// addPool records it in an array for teardown and in a map for lookup. Parents are recorded before
// their children, and destruction relies on that order. Contexts hold a pointer to the table's
// root pool array, so regions must outlive them.
QeMemoryContext::QeMemoryContext(QeIAllocPool& objects, QeIAllocPool* const* roots, uint32_t rootCount,
                                 QeIAllocTracker* contextTracker)
    : objectPool(&objects), regionRoots(roots), regionCount(rootCount), tracker(contextTracker), poolMap(nullptr),
      pools(objects)
{
    // Asks for at least 16-byte alignment. If this fails, poolMap stays null, findPool finds
    // nothing and readMemoryMap refuses to run.
    void* block = objects.allocate(sizeof(PoolMap), alignof(PoolMap) < 16 ? 16 : alignof(PoolMap));
    if (block != nullptr)
        poolMap = new (block) PoolMap(objects, 8, 0xFFFF, 4.0f, false);
}

QeMemoryContext::~QeMemoryContext()
{
    // Backwards, because a nested pool is recorded after its parent and must be destroyed while
    // the parent still exists. With three pools the loop visits 2, 1, 0; with none it does not
    // run.
    for (uint32_t i = pools.size(); i-- > 0;) {
        const QeMemoryPoolEntry& e = pools[i];
        e.factory->destroyPool(e.pool, *objectPool);
        // Only after the pool object is gone does its region block go back. A nested pool's block
        // is skipped here, as it lies inside its parent's.
        if (e.parent == nullptr && e.block != nullptr)
            e.blockSource->deallocate(e.block);
    }
    pools.clear();
    if (poolMap != nullptr) {
        // The map was built with placement new, so its destructor is called by hand before its
        // memory is returned.
        poolMap->~PoolMap();
        objectPool->deallocate(poolMap);
    }
}

QeIAllocPool* QeMemoryContext::findPool(const char* poolName) const
{
    if (poolMap == nullptr || poolName == nullptr)
        return nullptr;
    // The key is cut to the same length as in addPool, so a longer name still finds its pool, but
    // names that agree in the first 31 characters are one key.
    MapValue* value = poolMap->findValue(QeFixedString32(poolName));
    return value != nullptr ? value->pool : nullptr;
}

void QeMemoryContext::giveBack(const QePoolBuild& build)
{
    // Blocks inside a parent pool go away with it; only region memory is returned one by one.
    if (build.block != nullptr && build.parent == nullptr)
        build.blockSource->deallocate(build.block);
}

// Takes over a pool the factory has built. On failure it destroys the pool and returns its block
// itself, so the caller must not do so again.
QEerrno QeMemoryContext::addPool(const QePoolBuild& build, const QeMemoryPoolFactory* factory, QeIAllocPool* pool,
                                 uint32_t depth)
{
    QeMemoryPoolEntry entry = {pool,           factory,    build.parent, build.block, build.blockSize,
                               build.blockSource, build.poolSize, depth,     build.attributes};
    // The array comes first because the destructor walks it; a pool missing there would never be
    // destroyed.
    if (pools.pushBack(entry) != QE_OK) {
        factory->destroyPool(pool, *objectPool);
        giveBack(build);
        return qeSetErrno(QE_ENOMEM);
    }
    // No null check is needed, as readMemoryMap stops early without a map. A failed insert is only
    // traced: the pool is already recorded, can still enclose others and is destroyed with the
    // rest.
    const QEerrno err = poolMap->insert(QeFixedString32(build.name), MapValue{pool, factory});
    if (err == QE_EEXIST)
        qeTraceChannel("ENGINE", "QeMemoryContext: a second pool named \"%s\" in \"%s\" is not found by name\n",
                       build.name, name.c_str());
    else if (err != QE_OK)
        qeTraceChannel("ENGINE", "QeMemoryContext: pool \"%s\" in \"%s\" cannot be found by name (%d)\n", build.name,
                       name.c_str(), int(err));
    return QE_OK;
}

// Builds the pools under the reader's current element, in document order. A pool element that
// cannot be built is traced and passed over with its subtree; its later siblings are still built
// and the first failure is returned.
QEerrno QeMemoryContext::createPools(QeIXmlReader& reader, QeIAllocPool* parent,
                                     const QePoolAttributes& parentAttributes, uint32_t depth,
                                     const QeXmlToken* pending)
{
    QEerrno first = QE_OK;
    QeXmlToken token;
    for (;;) {
        // A token handed down by the caller is processed first and once, in place of a read; after
        // that the reader supplies the tokens.
        if (pending != nullptr) {
            token = *pending;
            pending = nullptr;
        } else if (reader.nextToken(&token) != QE_OK) {
            // A failed read ends the level without an error of its own; readMemoryMap finds out
            // afterwards whether the document closes cleanly.
            break;
        }
        // Remembered so that the reader can be brought back to this element, however deep the
        // factory or the nested pools leave it.
        const uint32_t level = reader.depth();
        const QeMemoryPoolFactory* factory =
            token.type == QE_XML_ELEMENT_START ? qeFindMemoryPoolFactory(token.text) : nullptr;
        if (factory != nullptr) {
            // Zeroed so that giveBack sees a null block if the factory fails before taking memory.
            QePoolBuild build = {};
            build.reader = &reader;
            build.context = this;
            build.objectPool = objectPool;
            build.parent = parent;
            build.regionRoot = regionCount != 0 ? regionRoots[0] : nullptr;
            build.parentAttributes = &parentAttributes;
            build.tracker = tracker;
            // Taken before create, which is given the reader and may move it on.
            const uint32_t line = reader.lineNumber();
            QeIAllocPool* pool = nullptr;
            QEerrno err = factory->create(build, &pool);
            if (err == QE_OK) {
                err = addPool(build, factory, pool, depth);
            } else {
                // Only for a failed create; a failed addPool has already returned the block.
                giveBack(build);
            }
            if (err != QE_OK) {
                qeTraceChannel("ENGINE", "QeMemoryContext: %s pool \"%s\" of \"%s\" at line %u not built (%d)%s\n",
                               factory->getKindName(), build.name, name.c_str(), line, int(err),
                               err == QE_ENOMEM ? ": not enough memory" : ": malformed element");
                if (first == QE_OK)
                    first = err;
            } else if (!qeIsBucketFactory(factory)) {
                // Nested pools inherit this pool's attributes, not just those of the memorymap
                // element. A bucket does not get here, so its child elements are not built as
                // nested pools.
                QePoolAttributes inherited = build.attributes;
                // An override applies to the pool that carries it and is not handed to its
                // children.
                inherited.hasOverride = 0;
                // Passing the new pool as parent makes the children take memory from it and
                // exempts their blocks from being returned one by one.
                QEerrno childErr = createPools(reader, pool, inherited, depth + 1,
                                               build.pendingChild ? &build.pending : nullptr);
                if (childErr != QE_OK && first == QE_OK)
                    first = childErr;
            }
        }
        // An unknown element is traced but does not change the result; an override element is
        // passed over silently.
        if (factory == nullptr && token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, "override") != 0)
            qeTraceChannel("ENGINE", "QeMemoryContext: \"%s\" at line %u of \"%s\" is no pool kind; skipped with its children\n",
                           token.text, reader.lineNumber(), name.c_str());
        // Unwinds to the element itself, then the call below leaves it: at level 2 with the reader
        // at depth 4, two steps here and one more there. This is also how the subtree of a failed
        // pool gets skipped.
        while (reader.depth() > level && reader.leaveElement() == QE_OK) {
        }
        if (reader.leaveElement() != QE_OK)
            break;
    }
    return first;
}

QEerrno QeMemoryContext::readMemoryMap(QeIXmlReader& reader)
{
    // addPool uses the map unchecked, so nothing may be built without it.
    if (poolMap == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (reader.open() != QE_OK)
        return qeSetErrno(QE_EINVAL);
    QeXmlToken root;
    if (reader.findNamedToken(QE_XML_ELEMENT_START, "memorymap", &root) != QE_OK) {
        qeTraceChannel("ENGINE", "QeMemoryContext: the document has no memorymap element\n");
        return qeSetErrno(QE_EINVAL);
    }
    QePoolAttributes rootAttributes;
    // Flags on the memorymap element become the defaults that top-level pools inherit.
    qeReadPoolFlags(reader, &rootAttributes);
    rootAttributes.hasOverride = 0;
    const char* contextName = nullptr;
    QeTextValueReader attribute;
    if (reader.firstAttribute() == QE_OK && reader.findAttribute("name", &attribute) == QE_OK)
        contextName = attribute.value;
    if (contextName == nullptr) {
        qeTraceChannel("ENGINE", "QeMemoryContext: the memorymap element has no name\n");
        return qeSetErrno(QE_EINVAL);
    }
    // Set before any pool is built, because the traces in createPools and addPool print it.
    name.init(contextName);
    QEerrno err = createPools(reader, nullptr, rootAttributes, 0, nullptr);
    // A document that does not close cleanly outranks a pool failure: QE_EINVAL is returned even
    // if createPools reported QE_ENOMEM. Pools already built stay.
    if (reader.leaveElement() != QE_OK || reader.close() != QE_OK) {
        qeTraceChannel("ENGINE", "QeMemoryContext: memory map \"%s\" is malformed\n", name.c_str());
        return qeSetErrno(QE_EINVAL);
    }
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QeMemoryContextTable::QeMemoryContextTable()
    : contexts{}, regionCount(0), regionCommitters(nullptr), regionRootPools(nullptr), ownedRoots(nullptr)
{
}

QeMemoryContextTable::~QeMemoryContextTable()
{
    // Contexts go before the regions, since their destructors return blocks to the root pools that
    // releaseRegions destroys.
    QeIAllocPool& system = qeGetSystemPool();
    for (uint32_t i = kContextCount; i-- > 0;) {
        if (contexts[i] != nullptr) {
            contexts[i]->~QeMemoryContext();
            system.deallocate(contexts[i]);
            contexts[i] = nullptr;
        }
    }
    releaseRegions();
}

void QeMemoryContextTable::releaseRegions()
{
    QeIAllocPool& system = qeGetSystemPool();
    // Walks ownedRoots, not regionRootPools, so a pool put in by setRegionRootPool is left to its
    // owner. Null entries come from a setup that stopped halfway.
    for (uint32_t i = 0; ownedRoots != nullptr && i < regionCount; ++i) {
        if (ownedRoots[i] != nullptr) {
            ownedRoots[i]->~QeIAllocPool();
            system.deallocate(ownedRoots[i]);
        }
    }
    system.deallocate(ownedRoots);
    system.deallocate(regionRootPools);
    system.deallocate(regionCommitters);
    ownedRoots = nullptr;
    regionRootPools = nullptr;
    regionCommitters = nullptr;
    // With the count back at 0, setupRegions can run again.
    regionCount = 0;
}

QEerrno QeMemoryContextTable::setupRegions(uint32_t count)
{
    if (regionCount != 0)
        return qeSetErrno(QE_EALREADY);
    if (count == 0 || count > 64)
        return qeSetErrno(QE_EINVAL);
    QeIAllocPool& system = qeGetSystemPool();
    regionCommitters = static_cast<void**>(system.allocate(count * sizeof(void*), 16));
    regionRootPools = static_cast<QeIAllocPool**>(system.allocate(count * sizeof(QeIAllocPool*), 16));
    ownedRoots = static_cast<QeIAllocPool**>(system.allocate(count * sizeof(QeIAllocPool*), 16));
    if (regionCommitters == nullptr || regionRootPools == nullptr || ownedRoots == nullptr) {
        // regionCount is still 0, so releaseRegions frees the arrays without reading their
        // unfilled entries.
        releaseRegions();
        return qeSetErrno(QE_ENOMEM);
    }
    regionCount = count;
    // All entries are nulled before the first pool is made. If the third of four pools fails,
    // releaseRegions destroys two and skips two.
    for (uint32_t i = 0; i < count; ++i) {
        regionCommitters[i] = nullptr;
        regionRootPools[i] = nullptr;
        ownedRoots[i] = nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        void* p = system.allocate(sizeof(QeMemorySystem), alignof(QeMemorySystem) < 16 ? 16 : alignof(QeMemorySystem));
        if (p == nullptr) {
            releaseRegions();
            return qeSetErrno(QE_ENOMEM);
        }
        // Entered twice: regionRootPools says which pool to use and may change later, ownedRoots
        // says which one to destroy.
        ownedRoots[i] = regionRootPools[i] = new (p) QeMemorySystem(QeAllocDesc("FakeVirtual"));
    }
    return QE_OK;
}

QEerrno QeMemoryContextTable::setRegionRootPool(uint32_t index, QeIAllocPool* pool)
{
    if (index >= regionCount || pool == nullptr)
        return qeSetErrno(QE_EDOM);
    // Contexts share this array, so set the pool before loadContext for it to serve that context's
    // pools. The replaced pool stays in ownedRoots until the regions are released.
    regionRootPools[index] = pool;
    return QE_OK;
}

QEerrno QeMemoryContextTable::loadContext(QeIXmlReader& reader, QeIAllocTracker* tracker, uint32_t index)
{
    if (index >= kContextCount)
        return qeSetErrno(QE_EDOM);
    if (contexts[index] != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (regionCount == 0)
        return qeSetErrno(QE_EINVAL);
    QeIAllocPool& system = qeGetSystemPool();
    void* p = system.allocate(sizeof(QeMemoryContext), alignof(QeMemoryContext) < 16 ? 16 : alignof(QeMemoryContext));
    if (p == nullptr)
        return qeSetErrno(QE_ENOMEM);
    contexts[index] = new (p) QeMemoryContext(system, regionRootPools, regionCount, tracker);
    // After a failed read the slot stays taken, so a second load at the same index gets
    // QE_EALREADY.
    return contexts[index]->readMemoryMap(reader);
}

QeIAllocPool* QeMemoryContextTable::getPool(const char* contextName, const char* poolName) const
{
    QeIAllocPool* found = nullptr;
    for (uint32_t i = 0; i < kContextCount; ++i)
        if (contexts[i] != nullptr && qeStringCompare(contexts[i]->getName(), contextName) == 0)
            found = contexts[i]->findPool(poolName);
    return found;
}

} // namespace qevo
