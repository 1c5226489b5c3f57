// The untyped body of every QeHashMap: insertion into sorted buckets, index upkeep, rehash.
#include "base/core/containers/QeHashMap.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

uint32_t qeHashText(const char* text)
{
    return text != nullptr ? qeHashDjb2(text, strlen(text)) : 5381u;
}

int qeHashTextCompare(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    int c = strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QeHashMapCore::QeHashMapCore(QeIAllocPool& pool, uint32_t entries, uint32_t maximum, float load, bool duplicates)
    : allowDuplicates(duplicates), initialEntries(entries), maxElements(maximum), maxLoad(load), nodes(&pool),
      index(pool), bucketMagic(0), rankLow(0), rankScale(0), indexEntries(entries), bucketDivisor(1), split(1)
{
    // A refused index leaves the map without one; lookups miss and the first insert builds it.
    if (index.resize(entries, nodes.endLink()) != QE_OK)
        indexEntries = 0;
    syncBuckets();
}

void QeHashMapCore::syncBuckets()
{
    bucketDivisor = indexEntries < 2 ? 1u : indexEntries - 1u;
    bucketMagic = bucketMagicFor(bucketDivisor);
}

uint32_t QeHashMapCore::slotFor(const void* key, const QeHashKeyOps& keyOps) const
{
    const uint32_t bucket = bucketFor(keyOps.hashKey(key));
    return split == 1 ? bucket : bucket * split + runOf(keyOps.rankKey(key));
}

// Where a node with `key` goes in the run at index slot `slot` of `starts`: walking back from
// the run's end, after the last smaller key. Equal keys: 17 without duplicates, else in front
// of the last node of the run of equal keys.
static QEerrno findInsertPoint(const void* key, QeListLink* const* starts, uint32_t slot, bool duplicates,
                               const QeHashKeyOps& keyOps, QeListLink** out)
{
    QeListLink* const first = starts[slot];
    QeListLink* at = first;
    for (QeListLink* p = starts[slot + 1]; p != first;) {
        p = p->prev;
        const int c = keyOps.compareKeyNode(key, p);
        if (c < 0)
            continue;
        if (c > 0) {
            at = p->next;
            break;
        }
        if (!duplicates)
            return QE_EEXIST;
        at = p;
        break;
    }
    *out = at;
    return QE_OK;
}

// The new node now stands in front of `at`: runs that started at `at` start at the node.
static void pointRunsAt(QeListLink** starts, uint32_t slot, QeListLink* at, QeListLink* node)
{
    for (uint32_t j = slot + 1; j-- > 0 && starts[j] == at;)
        starts[j] = node;
}

QEerrno QeHashMapCore::insertCore(const void* key, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps,
                                  QeListLink** outNode)
{
    if (nodes.size() >= maxElements)
        return QE_ENOSPC;
    const uint32_t entries = indexEntries;
    const float load = entries < 2 ? 4294967296.0f : static_cast<float>(nodes.size()) / static_cast<float>(entries);
    if (load > maxLoad) {
        // A refused doubling only costs speed: the entry still goes into the current index.
        QEerrno err = rehashCore(entries < 2 ? 2u : entries * 2u, keyOps);
        if (err != QE_OK && entries < 2)
            return err;
    }
    const uint32_t slot = slotFor(key, keyOps);
    QeListLink** starts = index.begin();
    QeListLink* at = nullptr;
    QEerrno err = findInsertPoint(key, starts, slot, allowDuplicates, keyOps, &at);
    if (err != QE_OK)
        return err;
    if (nodes.size() == nodes.getCapacity()) {
        err = nodes.growCore(1, nodeOps);
        if (err != QE_OK)
            return err;
    }
    QeListLink* node = nodes.takeFreeNode();
    nodes.linkBefore(node, at);
    pointRunsAt(starts, slot, at, node);
    *outNode = node;
    return QE_OK;
}

QeListLink* QeHashMapCore::eraseCore(QeListLink* node, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps)
{
    const uint32_t slot = slotFor(keyOps.nodeKey(node), keyOps);
    QeListLink** starts = index.begin();
    QeListLink* next = node->next;
    for (uint32_t j = slot + 1; j-- > 0 && starts[j] == node;)
        starts[j] = next;
    if (nodeOps.destroyValue != nullptr)
        nodeOps.destroyValue(node);
    return nodes.unlinkToFree(node);
}

QEerrno QeHashMapCore::rehashCore(uint32_t entries, const QeHashKeyOps& keyOps)
{
    if (entries < 2)
        return qeSetErrno(QE_EINVAL);
    // Split once a bucket holds about one key per run; sparse maps keep the plain index.
    uint32_t runs = keyOps.rankKey != nullptr && nodes.size() >= entries - 1 ? kSplit : 1;
    if (runs > 1) {
        // Asked of the pool first: a split it cannot give is no error while the plain index fits.
        const uint64_t bytes = (static_cast<uint64_t>(entries - 1) * runs + 1) * sizeof(QeListLink*);
        void* probe = bytes <= 0xFFFFFFFFu ? nodes.getPool().allocate(static_cast<uint32_t>(bytes), alignof(QeListLink*))
                                           : nullptr;
        if (probe == nullptr)
            runs = 1;
        else
            nodes.getPool().deallocate(probe);
    }
    QeArray<QeListLink*> fresh(nodes.getPool());
    if (fresh.setCapacity((entries - 1) * runs + 1, QE_NO_MAXIMUM) != QE_OK)
        return QE_ENOMEM;
    QeListLink* end = nodes.endLink();
    fresh.resize((entries - 1) * runs + 1, end);

    // The new split: ranks spread over [smallest, largest] in equal stretches.
    indexEntries = entries;
    split = runs;
    syncBuckets();
    if (runs > 1) {
        uint64_t low = ~0ull;
        uint64_t high = 0;
        for (QeListLink* p = end->next; p != end; p = p->next) {
            const uint64_t rank = keyOps.rankKey(keyOps.nodeKey(p));
            low = rank < low ? rank : low;
            high = rank > high ? rank : high;
        }
        const unsigned __int128 range = static_cast<unsigned __int128>(high - low) + 1;
        const unsigned __int128 scale = (static_cast<unsigned __int128>(runs) << 64) / range;
        rankLow = low;
        rankScale = scale > ~0ull ? ~0ull : static_cast<uint64_t>(scale);
    }

    // Detach the chain, then relink every node in its old order as an insertion would place it.
    QeListLink* node = end->next;
    end->next = end;
    end->prev = end;
    QeListLink** starts = fresh.begin();
    while (node != end) {
        QeListLink* next = node->next;
        const void* key = keyOps.nodeKey(node);
        const uint32_t slot = slotFor(key, keyOps);
        QeListLink* at = nullptr;
        findInsertPoint(key, starts, slot, true, keyOps, &at);
        node->next = at;
        node->prev = at->prev;
        at->prev->next = node;
        at->prev = node;
        pointRunsAt(starts, slot, at, node);
        node = next;
    }
    index.swap(fresh);
    return QE_OK;
}

void QeHashMapCore::clearCore(const QeListNodeOps& nodeOps)
{
    nodes.clearCore(nodeOps);
    index.clear();
    index.resize(initialEntries, nodes.endLink());
    indexEntries = initialEntries;
    split = 1;
    syncBuckets();
}

QEerrno QeHashMapCore::copyIndexFrom(const QeHashMapCore& source)
{
    index.clear();
    QEerrno err = index.resize(source.index.size(), nodes.endLink());
    if (err != QE_OK) {
        index.resize(initialEntries, nodes.endLink());
        indexEntries = initialEntries;
        split = 1;
        syncBuckets();
        return err;
    }
    indexEntries = source.indexEntries;
    split = source.split;
    rankLow = source.rankLow;
    rankScale = source.rankScale;
    syncBuckets();
    QeListLink* const* from = source.index.begin();
    QeListLink** to = index.begin();
    const uint32_t entries = source.index.size();
    uint32_t j = 0;
    const QeListLink* s = source.nodes.firstLink();
    QeListLink* d = nodes.firstLink();
    for (;;) {
        while (j < entries && from[j] == s)
            to[j++] = d;
        if (s == source.nodes.endLink())
            break;
        s = s->next;
        d = d->next;
    }
    return QE_OK;
}

void QeHashMapCore::releaseAll(const QeListNodeOps& nodeOps)
{
    nodes.clearCore(nodeOps);
    nodes.setCapacityCore(0, 0xFFFFFFFFu, nodeOps);
    nodes.releaseBlocks();
}

} // namespace qevo
