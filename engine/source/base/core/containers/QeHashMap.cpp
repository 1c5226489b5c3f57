// The untyped body of every QeHashMap: insertion into sorted buckets, index upkeep, rehash.
#include "base/core/containers/QeHashMap.h"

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
      index(pool), bucketMagic(0), bucketDivisor(1)
{
    index.resize(entries, nodes.endLink());
    syncBuckets();
}

void QeHashMapCore::syncBuckets()
{
    const uint32_t entries = index.size();
    bucketDivisor = entries < 2 ? 1u : entries - 1u;
    bucketMagic = bucketMagicFor(bucketDivisor);
}

// Where a node with `key` goes in bucket `bucket` of `starts`: walking back from the bucket's
// end, after the last smaller key. Equal keys: 17 without duplicates, else in front of the
// last node of the run.
static QEerrno findInsertPoint(const void* key, QeListLink* const* starts, uint32_t bucket, bool duplicates,
                               const QeHashKeyOps& keyOps, QeListLink** out)
{
    QeListLink* const first = starts[bucket];
    QeListLink* at = first;
    for (QeListLink* p = starts[bucket + 1]; p != first;) {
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

// The new node now stands in front of `at`: buckets that started at `at` start at the node.
static void pointBucketsAt(QeListLink** starts, uint32_t bucket, QeListLink* at, QeListLink* node)
{
    for (uint32_t j = bucket + 1; j-- > 0 && starts[j] == at;)
        starts[j] = node;
}

QEerrno QeHashMapCore::insertCore(const void* key, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps,
                                  QeListLink** outNode)
{
    if (nodes.size() >= maxElements)
        return QE_ENOSPC;
    uint32_t entries = index.size();
    const float load = entries < 2 ? 4294967296.0f : static_cast<float>(nodes.size()) / static_cast<float>(entries);
    if (load > maxLoad) {
        // A refused doubling only costs speed: the entry still goes into the current index.
        QEerrno err = rehashCore(entries < 2 ? 2u : entries * 2u, keyOps);
        if (err != QE_OK && entries < 2)
            return err;
        entries = index.size();
    }
    const uint32_t bucket = bucketFor(keyOps.hashKey(key));
    QeListLink** starts = index.begin();
    QeListLink* at = nullptr;
    QEerrno err = findInsertPoint(key, starts, bucket, allowDuplicates, keyOps, &at);
    if (err != QE_OK)
        return err;
    if (nodes.size() == nodes.getCapacity()) {
        err = nodes.growCore(1, nodeOps);
        if (err != QE_OK)
            return err;
    }
    QeListLink* node = nodes.takeFreeNode();
    nodes.linkBefore(node, at);
    pointBucketsAt(starts, bucket, at, node);
    *outNode = node;
    return QE_OK;
}

QeListLink* QeHashMapCore::eraseCore(QeListLink* node, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps)
{
    const uint32_t bucket = bucketFor(keyOps.hashKey(keyOps.nodeKey(node)));
    QeListLink** starts = index.begin();
    QeListLink* next = node->next;
    for (uint32_t j = bucket + 1; j-- > 0 && starts[j] == node;)
        starts[j] = next;
    if (nodeOps.destroyValue != nullptr)
        nodeOps.destroyValue(node);
    return nodes.unlinkToFree(node);
}

QEerrno QeHashMapCore::rehashCore(uint32_t entries, const QeHashKeyOps& keyOps)
{
    if (entries < 2)
        return qeSetErrno(QE_EINVAL);
    QeArray<QeListLink*> fresh(nodes.getPool());
    if (fresh.setCapacity(entries, QE_NO_MAXIMUM) != QE_OK)
        return QE_ENOMEM;
    QeListLink* end = nodes.endLink();
    fresh.resize(entries, end);

    // Detach the chain, then relink every node in its old order as an insertion would place it.
    QeListLink* node = end->next;
    end->next = end;
    end->prev = end;
    QeListLink** starts = fresh.begin();
    const uint64_t magic = bucketMagicFor(entries - 1);
    while (node != end) {
        QeListLink* next = node->next;
        const void* key = keyOps.nodeKey(node);
        const uint32_t bucket = remainder(keyOps.hashKey(key), magic, entries - 1);
        QeListLink* at = nullptr;
        findInsertPoint(key, starts, bucket, true, keyOps, &at);
        node->next = at;
        node->prev = at->prev;
        at->prev->next = node;
        at->prev = node;
        pointBucketsAt(starts, bucket, at, node);
        node = next;
    }
    index.swap(fresh);
    syncBuckets();
    return QE_OK;
}

void QeHashMapCore::clearCore(const QeListNodeOps& nodeOps)
{
    nodes.clearCore(nodeOps);
    index.clear();
    index.resize(initialEntries, nodes.endLink());
    syncBuckets();
}

QEerrno QeHashMapCore::copyIndexFrom(const QeHashMapCore& source)
{
    index.clear();
    QEerrno err = index.resize(source.index.size(), nodes.endLink());
    syncBuckets();
    if (err != QE_OK)
        return err;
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
