// Property registry: groups, records with their free list, watchers and blocks. Invariant: a
// record not on the free list is in the property map under its path hash, and (unless its group
// was removed) in its group's chain.
#include "base/core/values/QePropertyRegistry.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/values/QePropertyBlock.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// djb2 continued over more text, bytes taken as signed as qeHashDjb2 takes them.
uint32_t continueDjb2(uint32_t hash, const char* text)
{
    // A null text adds nothing, so hashing null yields the seed. The sign matters for bytes above
    // 127: 0xE9 becomes -23 and lowers the hash by 23 modulo 2^32, where an unsigned reading would
    // add 233.
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return hash;
}

uint32_t djb2(const char* text)
{
    // The group hash can serve as the seed for the rest of a path. "a" gives 5381 * 33 + 97 =
    // 177670, "." then gives 5863156 and "b" gives 193484246, the same value as hashing "a.b" in
    // one go.
    return continueDjb2(5381u, text);
}

// Holds the section for a scope, so the many early error returns below all unlock. The section
// must be recursive: acquireByHash calls a provider while holding it, and the provider's bind
// locks it again on the same thread.
class Locked {
public:
    explicit Locked(QeCriticalSection& section) : cs(section) { cs.lock(); }
    ~Locked() { cs.unlock(); }

private:
    QeCriticalSection& cs;
};

// Index -1 is what makes isValid fail. The mode is kept even in an invalid handle.
void invalidate(QePropertyHandle* out, uint32_t mode)
{
    out->pathHash = 0;
    out->mode = mode;
    out->recordIndex = -1;
}

} // namespace

QePropertyValue::~QePropertyValue() {}
QePropertyProvider::~QePropertyProvider() {}

// The zeroed chunk table means "no chunk yet" to registerProperty and the destructor, and
// freeRecord -1 is the empty free list.
QePropertyRegistry::QePropertyRegistry(QeIAllocPool& ownerPool)
    : pool(&ownerPool), groups(ownerPool, 8, 0xFFFF, 4.0f, false), properties(ownerPool, 8, 0xFFFF, 4.0f, false),
      recordChunks(), recordTotal(0), freeRecord(-1), watchers(ownerPool, 8, 0xFFFF, 4.0f, false), blocks(),
      blockCount(0)
{
}

// Value objects, bound memory and providers belong to their owners and are not touched here. The
// pool must still be alive.
QePropertyRegistry::~QePropertyRegistry()
{
    for (auto* n = watchers.first(); n != watchers.end(); n = watchers.next(n))
        pool->deallocate(n->value.value);
    for (uint32_t i = 0; i < blockCount; ++i)
        QePropertyBlock::destroy(blocks[i].block);
    // Chunks are filled in index order, so the first null entry ends the used ones.
    for (uint32_t i = 0; i < kMaxChunks && recordChunks[i] != nullptr; ++i)
        pool->deallocate(recordChunks[i]);
}

// Because the hash simply continues, a child id can itself be the parent of a deeper one, giving
// paths such as "a.b.c" under group "a".
void QePropertyRegistry::makeChildId(QePropertyId* out, const QePropertyId& parent, const char* name)
{
    out->groupHash = parent.groupHash;
    out->pathHash = continueDjb2(continueDjb2(parent.pathHash, "."), name);
}

// Takes no lock. The acquire load of the count pairs with the release store in registerBlock, so
// each entry below it is complete. Blocks are not removed while the registry lives, so a returned
// index stays good. With two blocks of one name the earlier one is found.
int32_t QePropertyRegistry::findBlock(const char* name) const
{
    const uint32_t hash = djb2(name);
    const uint32_t count = loadBlockCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (blocks[i].nameHash == hash)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Shared by all the bind methods. What can fail comes first, and the record is filled and linked
// only once the map insert has succeeded, so an error leaves the maps, the free list and the
// group's chain as they were.
QEerrno QePropertyRegistry::registerProperty(const QePropertyId& parent, const char* name, uint32_t size,
                                             uint16_t flags, void* memory, QePropertyValue* value,
                                             QePropertyWatcher* watcher, const char* blockName)
{
    // The record keeps its size in 16 bits; 65536 would be stored as 0.
    if (size > 0xFFFF)
        return qeSetErrno(QE_EOVERFLOW);
    // Index 0 is only a filler for immediate properties: setRaw reads blockIndex only when
    // kFlagDeferred is set.
    int32_t blockIndex = 0;
    if (blockName != nullptr) {
        blockIndex = findBlock(blockName);
        if (blockIndex < 0)
            return qeSetErrno(QE_ENOENT);
        flags |= kFlagDeferred;
    }
    Locked guard(lock);
    Group* group = groups.findValue(parent.groupHash);
    if (group == nullptr)
        return qeSetErrno(QE_ENOENT);
    QePropertyId id;
    makeChildId(&id, parent, name);
    // Records of a removed group stay in the map until collectRecords takes them, so their paths
    // cannot be registered again before that.
    if (properties.contains(id.pathHash))
        return qeSetErrno(QE_EEXIST);

    // A free record is only peeked at here and taken off the list after the insert; a failed
    // insert therefore loses nothing.
    const bool reused = freeRecord >= 0;
    int32_t index = freeRecord;
    if (!reused) {
        // With 128 records to a chunk, record 300 lies in chunk 2 at slot 44. At 65536 records the
        // chunk number reaches 512 and registration fails.
        const uint32_t chunk = recordTotal >> kChunkShift;
        if (chunk >= kMaxChunks)
            return qeSetErrno(QE_ENOMEM);
        if (recordChunks[chunk] == nullptr) {
            void* memory = pool->allocate(sizeof(QePropertyRecord) * kChunkRecords, alignof(QePropertyRecord));
            if (memory == nullptr)
                return qeSetErrno(QE_ENOMEM);
            QePropertyRecord* records = static_cast<QePropertyRecord*>(memory);
            for (uint32_t i = 0; i < kChunkRecords; ++i)
                new (records + i) QePropertyRecord();
            // A chunk stays in the table even if the insert below fails, and the next registration
            // uses it.
            recordChunks[chunk] = records;
        }
        index = static_cast<int32_t>(recordTotal);
    }
    if (properties.insert(id.pathHash, index) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // Must be read before rec.next is overwritten with the group's chain link.
    if (reused)
        freeRecord = recordAt(static_cast<uint32_t>(index)).next;
    QePropertyRecord& rec = recordAt(static_cast<uint32_t>(index));
    rec.useCount = 0;
    rec.groupHash = parent.groupHash;
    rec.pathHash = id.pathHash;
    rec.size = static_cast<uint16_t>(size);
    rec.flags = flags;
    rec.queued = 0;
    rec.blockIndex = static_cast<uint32_t>(blockIndex);
    rec.memory = memory;
    rec.value = value;
    rec.watcher = watcher;
    if (watcher != nullptr)
        ++watcher->refCount;
    // New records go to the head of the group's chain, so prev -1 marks the head; collectRecords
    // relies on that.
    rec.prev = -1;
    rec.next = group->firstRecord;
    if (group->firstRecord >= 0)
        recordAt(static_cast<uint32_t>(group->firstRecord)).prev = index;
    group->firstRecord = index;
    // Published last: threads that check an index against the count without the lock must find a
    // finished record behind it.
    if (!reused)
        __atomic_store_n(&recordTotal, recordTotal + 1, __ATOMIC_RELEASE);
    return QE_OK;
}

QEerrno QePropertyRegistry::bindWatched(const QePropertyId& parent, const char* name, void* memory, uint32_t size,
                                        uint32_t watcherKey, const char* blockName)
{
    if (size > 0xFFFF)
        return qeSetErrno(QE_EOVERFLOW);
    // addWatcher leaves 0 in the key when it fails, so passing that key on ends here.
    if (watcherKey == 0)
        return qeSetErrno(QE_ENOENT);
    QePropertyWatcher** watcher = watchers.findValue(watcherKey);
    if (watcher == nullptr)
        return qeSetErrno(QE_ENOENT);
    return registerProperty(parent, name, size, kFlagBound, memory, nullptr, *watcher, blockName);
}

QEerrno QePropertyRegistry::bind(const QePropertyId& parent, const char* name, void* memory, uint32_t size,
                                 const char* blockName)
{
    return registerProperty(parent, name, size, kFlagBound, memory, nullptr, nullptr, blockName);
}

// The object is not owned and must outlive the record. Its size is read once, here, and later
// lengths are checked against that stored size.
QEerrno QePropertyRegistry::bindValue(const QePropertyId& parent, const char* name, QePropertyValue* value,
                                      const char* blockName)
{
    if (value == nullptr)
        return qeSetErrno(QE_EINVAL);
    return registerProperty(parent, name, value->size(), 0, nullptr, value, nullptr, blockName);
}

QEerrno QePropertyRegistry::addWatcher(uint32_t* outKey, const QePropertyId& parent, const char* name,
                                       const QePropertyWatchCallback& call, const char* blockName)
{
    *outKey = 0;
    // Unlike bind, a null block name is an error, since a watcher is called from a block's commit.
    int32_t blockIndex = blockName != nullptr ? findBlock(blockName) : -1;
    if (blockIndex < 0)
        return qeSetErrno(QE_ENOENT);
    QePropertyId id;
    makeChildId(&id, parent, name);
    Locked guard(lock);
    // An existing watcher for the path is shared: the callback and block passed now are ignored
    // and the first ones stay in force.
    if (watchers.contains(id.pathHash)) {
        *outKey = id.pathHash;
        return QE_OK;
    }
    void* memory = pool->allocate(sizeof(QePropertyWatcher), alignof(QePropertyWatcher));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QePropertyWatcher* watcher = new (memory) QePropertyWatcher();
    watcher->call = call;
    watcher->pathHash = id.pathHash;
    // Nothing refers to the watcher until bindWatched uses its key, so a collectWatchers call in
    // between would free it.
    watcher->refCount = 0;
    // kMaxBlocks is 256, so the highest index, 255, just fits in the byte.
    watcher->blockIndex = static_cast<uint8_t>(blockIndex);
    watcher->flags = 0;
    if (watchers.insert(id.pathHash, watcher) != QE_OK) {
        pool->deallocate(memory);
        return qeSetErrno(QE_ENOMEM);
    }
    // Linked only after the insert succeeded, so the block's list never holds a watcher that was
    // just deallocated.
    QePropertyBlock* block = blocks[static_cast<uint32_t>(blockIndex)].block;
    watcher->nextInBlock = block->watchers;
    block->watchers = watcher;
    *outKey = id.pathHash;
    return QE_OK;
}

QEerrno QePropertyRegistry::registerGroup(QePropertyProvider* provider, const char* groupName)
{
    Locked guard(lock);
    // The provider may be null; such a group offers only what is bound explicitly. The chain
    // starts empty at -1.
    QEerrno err = groups.insert(djb2(groupName), Group{provider, -1});
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

bool QePropertyRegistry::hasGroup(const char* groupName)
{
    Locked guard(lock);
    return groups.contains(djb2(groupName));
}

// Records are only marked, because handles and queued writes may still refer to them. Reads and
// writes through those handles then fail with QE_ENOENT, and collectRecords recycles the records
// once they are unused.
QEerrno QePropertyRegistry::unregisterGroup(const char* groupName)
{
    Locked guard(lock);
    auto* node = groups.find(djb2(groupName));
    if (node == groups.end())
        return qeSetErrno(QE_ENOENT);
    for (int32_t i = node->value.value.firstRecord; i >= 0; i = recordAt(static_cast<uint32_t>(i)).next) {
        QePropertyRecord& rec = recordAt(static_cast<uint32_t>(i));
        rec.flags |= kFlagRemoved;
        if (rec.watcher != nullptr)
            rec.watcher->flags |= kWatcherGroupRemoved;
    }
    // Erased after the walk, as the node holds the head of the chain.
    groups.erase(node);
    return QE_OK;
}

void QePropertyRegistry::acquire(QePropertyHandle* out, const char* group, const char* name, uint32_t mode)
{
    const uint32_t groupHash = djb2(group);
    acquireByHash(out, groupHash, continueDjb2(continueDjb2(groupHash, "."), name), mode);
}

void QePropertyRegistry::acquireByName(QePropertyHandle* out, const char* dottedPath, uint32_t mode)
{
    const char* dot = dottedPath != nullptr ? strchr(dottedPath, '.') : nullptr;
    if (dot == nullptr) { // a path needs a group and a member
        invalidate(out, mode);
        qeSetErrno(QE_ENOENT);
        return;
    }
    // The group ends at the first dot: for "a.b.c" it is "a", while the path hash covers the whole
    // text.
    const uint32_t groupHash = static_cast<uint32_t>(qeHashDjb2(dottedPath, static_cast<size_t>(dot - dottedPath)));
    acquireByHash(out, groupHash, djb2(dottedPath), mode);
}

// Looks the property up and, if it is missing, lets the group's provider register it on demand.
// The handle is invalidated first and filled last, so each early return leaves it invalid.
void QePropertyRegistry::acquireByHash(QePropertyHandle* out, uint32_t groupHash, uint32_t pathHash, uint32_t mode)
{
    invalidate(out, mode);
    Locked guard(lock);
    int32_t* index = properties.findValue(pathHash);
    if (index == nullptr) {
        Group* group = groups.findValue(groupHash);
        if (group == nullptr) {
            qeSetErrno(QE_ENOENT);
            return;
        }
        // The root's path is the group name itself, hence the same hash twice. The provider's
        // return value is ignored; the second lookup decides.
        if (group->provider != nullptr)
            group->provider->registerProperty(*this, QePropertyId{groupHash, groupHash}, pathHash);
        index = properties.findValue(pathHash);
        if (index == nullptr) {
            qeSetErrno(QE_ENOENT);
            return;
        }
    }
    QePropertyRecord& rec = recordAt(static_cast<uint32_t>(*index));
    if (rec.flags & kFlagRemoved) {
        qeSetErrno(QE_EPERM);
        return;
    }
    // One writer at a time. The flag stays until a writer handle is released.
    if (mode == QE_PROPERTY_WRITER && (rec.flags & kFlagWriter)) {
        qeSetErrno(QE_EDOOFUS);
        return;
    }
    ++rec.useCount;
    if (mode == QE_PROPERTY_WRITER)
        rec.flags |= kFlagWriter;
    out->pathHash = pathHash;
    out->recordIndex = *index;
}

QEerrno QePropertyRegistry::release(QePropertyHandle* handle)
{
    if (!handle->isValid())
        return qeSetErrno(QE_EINVAL);
    Locked guard(lock);
    QEerrno err = QE_OK;
    int32_t* index = properties.findValue(handle->pathHash);
    // A handle whose path now maps to another record, or to none, changes no count. It is still
    // reset below and QE_OK is returned.
    if (index != nullptr && *index == handle->recordIndex) {
        QePropertyRecord& rec = recordAt(static_cast<uint32_t>(*index));
        if (rec.useCount == 0)
            err = QE_EINVAL;
        else
            --rec.useCount;
        if (handle->mode == QE_PROPERTY_WRITER) {
            if (!(rec.flags & kFlagWriter))
                err = QE_EINVAL;
            rec.flags &= static_cast<uint16_t>(~kFlagWriter);
        }
    }
    handle->pathHash = 0;
    handle->recordIndex = -1;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// The hash comparison rejects an old handle whose slot has since been reused for another path.
QePropertyRecord* QePropertyRegistry::checkedRecord(const QePropertyHandle& handle)
{
    if (!handle.isValid() || static_cast<uint32_t>(handle.recordIndex) >= loadRecordCount())
        return nullptr;
    QePropertyRecord& rec = recordAt(static_cast<uint32_t>(handle.recordIndex));
    return (rec.flags & kFlagFree) || rec.pathHash != handle.pathHash ? nullptr : &rec;
}

// Does not check the length; setRaw and applyQueued have already matched it to the record's size.
// Only bound records mark their watcher as changed.
QEerrno QePropertyRegistry::writeNow(QePropertyRecord& rec, const void* bytes, uint32_t length)
{
    if (rec.flags & kFlagRemoved)
        return qeSetErrno(QE_ENOENT);
    if (rec.flags & kFlagBound) {
        if (rec.watcher != nullptr)
            rec.watcher->flags |= kWatcherChanged;
        memcpy(rec.memory, bytes, length);
        return QE_OK;
    }
    return rec.value->set(bytes, length);
}

QEerrno QePropertyRegistry::setRaw(const QePropertyHandle& handle, const void* bytes, uint32_t length)
{
    QePropertyRecord* rec = checkedRecord(handle);
    if (rec == nullptr || length > 0xFFFF || length != rec->size || !(rec->flags & kFlagWriter))
        return qeSetErrno(QE_EINVAL);
    // Reached only while some handle holds the writer flag; without a writer the test above has
    // already answered QE_EINVAL.
    if (handle.mode != QE_PROPERTY_WRITER)
        return qeSetErrno(QE_EPERM);
    if (rec->flags & kFlagDeferred) {
        // Counted, not flagged: a record with a write in either half must not be collected.
        __atomic_add_fetch(&rec->queued, 1, __ATOMIC_ACQ_REL);
        // The count is raised before queueing, so collectRecords cannot recycle the record while
        // its entry is in the queue. A refused write takes the count back, or the record could
        // never be collected.
        QEerrno err = blocks[rec->blockIndex].block->queueWrite(static_cast<uint32_t>(handle.recordIndex), length, bytes);
        if (err != QE_OK) {
            __atomic_sub_fetch(&rec->queued, 1, __ATOMIC_ACQ_REL);
            return qeSetErrno(err);
        }
        return QE_OK;
    }
    return writeNow(*rec, bytes, length);
}

QEerrno QePropertyRegistry::setValue(const QePropertyHandle& handle, const QeTypedValue& value)
{
    if (value.type() == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Only sizes are compared, so a value of a different type but equal size is accepted.
    return setRaw(handle, value.data(), value.type()->size());
}

QEerrno QePropertyRegistry::getRaw(const QePropertyHandle& handle, void* out, uint32_t length)
{
    QePropertyRecord* rec = checkedRecord(handle);
    if (rec == nullptr || length > 0xFFFF || length != rec->size)
        return qeSetErrno(QE_EINVAL);
    if (rec->flags & kFlagRemoved)
        return qeSetErrno(QE_ENOENT);
    if (rec->flags & kFlagBound) {
        memcpy(out, rec->memory, length);
        return QE_OK;
    }
    return rec->value->get(out, length);
}

QEerrno QePropertyRegistry::getValue(const QePropertyHandle& handle, QeTypedValue& out)
{
    void* storage = out.mutableData();
    if (out.type() == nullptr || storage == nullptr)
        return qeSetErrno(QE_EINVAL);
    return getRaw(handle, storage, out.type()->size());
}

// Writing through this pointer bypasses the queue and does not mark the watcher.
QEerrno QePropertyRegistry::getPointer(const QePropertyHandle& handle, void** out)
{
    QePropertyRecord* rec = checkedRecord(handle);
    if (rec == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (rec->flags & kFlagRemoved)
        return qeSetErrno(QE_ENOENT);
    if (!(rec->flags & kFlagBound))
        return qeSetErrno(QE_EINVAL);
    *out = rec->memory;
    return QE_OK;
}

QEerrno QePropertyRegistry::applyQueued(uint32_t recordIndex, const void* bytes, uint32_t length)
{
    if (recordIndex >= loadRecordCount())
        return qeSetErrno(QE_EINVAL);
    QePropertyRecord& rec = recordAt(recordIndex);
    if ((rec.flags & kFlagFree) || length != rec.size)
        return qeSetErrno(QE_EINVAL);
    // The count also falls for a removed record, whose write writeNow then refuses; otherwise the
    // record would stay uncollectable.
    if (rec.queued != 0)
        __atomic_sub_fetch(&rec.queued, 1, __ATOMIC_ACQ_REL);
    return writeNow(rec, bytes, length);
}

QEerrno QePropertyRegistry::registerBlock(QePropertyBlock* block, const char* name)
{
    if (block == nullptr)
        return qeSetErrno(QE_EINVAL);
    Locked guard(lock);
    if (blockCount == kMaxBlocks) {
        QePropertyBlock::destroy(block);
        return qeSetErrno(QE_ENOMEM);
    }
    block->registry = this;
    blocks[blockCount] = BlockEntry{djb2(name), block};
    // The entry and the block's registry pointer are set before the count makes them visible to
    // findBlock.
    __atomic_store_n(&blockCount, blockCount + 1, __ATOMIC_RELEASE);
    return QE_OK;
}

// Also takes unused records of living groups. A later acquire asks the provider to register them
// again; where the group has no provider, the property is gone until it is bound anew.
uint32_t QePropertyRegistry::collectRecords()
{
    Locked guard(lock);
    uint32_t collected = 0;
    for (uint32_t i = 0; i < recordTotal; ++i) {
        QePropertyRecord& rec = recordAt(i);
        if ((rec.flags & kFlagFree) || rec.useCount != 0 || __atomic_load_n(&rec.queued, __ATOMIC_ACQUIRE) != 0)
            continue;
        if (rec.watcher != nullptr) {
            --rec.watcher->refCount;
            rec.watcher = nullptr;
        }
        // Only the head of a living group's chain updates the group. A removed record must not,
        // since a new group may have been registered under the same name with a chain of its own.
        if (rec.prev < 0 && !(rec.flags & kFlagRemoved)) {
            if (Group* group = groups.findValue(rec.groupHash))
                group->firstRecord = rec.next;
        }
        if (rec.prev >= 0)
            recordAt(static_cast<uint32_t>(rec.prev)).next = rec.next;
        if (rec.next >= 0)
            recordAt(static_cast<uint32_t>(rec.next)).prev = rec.prev;
        properties.remove(rec.pathHash);
        // Replaces all other flags, so checkedRecord, applyQueued and record refuse the slot until
        // registerProperty reuses it. recordTotal does not shrink.
        rec.flags = kFlagFree;
        rec.prev = -1;
        rec.next = freeRecord;
        freeRecord = static_cast<int32_t>(i);
        ++collected;
    }
    return collected;
}

// Run collectRecords first: it drops the references that would keep a watcher here. One with a
// pending change is kept so that its callback can still run.
uint32_t QePropertyRegistry::collectWatchers()
{
    Locked guard(lock);
    uint32_t collected = 0;
    for (auto* n = watchers.first(); n != watchers.end();) {
        QePropertyWatcher* watcher = n->value.value;
        if (watcher->refCount != 0 || (watcher->flags & kWatcherChanged)) {
            n = watchers.next(n);
            continue;
        }
        QePropertyBlock* block = blocks[watcher->blockIndex].block;
        // Walks the links rather than the watchers, so removing the first one needs no special
        // case.
        for (QePropertyWatcher** link = &block->watchers; *link != nullptr; link = &(*link)->nextInBlock) {
            if (*link == watcher) {
                *link = watcher->nextInBlock;
                break;
            }
        }
        // The erase returns the next node, which is why the loop header has no step.
        n = watchers.erase(n);
        pool->deallocate(watcher);
        ++collected;
    }
    return collected;
}

// Scans all the slots without the lock, so the result is a snapshot while other threads register
// or collect.
uint32_t QePropertyRegistry::recordCount() const
{
    uint32_t live = 0;
    const uint32_t count = loadRecordCount();
    for (uint32_t i = 0; i < count; ++i)
        live += (recordAt(i).flags & kFlagFree) ? 0u : 1u;
    return live;
}

const QePropertyRecord* QePropertyRegistry::record(int32_t index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= loadRecordCount())
        return nullptr;
    const QePropertyRecord& rec = recordAt(static_cast<uint32_t>(index));
    return (rec.flags & kFlagFree) ? nullptr : &rec;
}

} // namespace qevo
