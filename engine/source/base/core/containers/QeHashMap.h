// Hash map over one pool with a hard element limit. All entries live in one pooled node list
// (QeList) in bucket order, sorted by key inside a bucket. The map's index has N entries and
// N - 1 buckets; bucket of a key: hash % (N - 1), taken with multiplies (see bucketFor). The
// index doubles when count / N passes the maximum load.
// Buckets run up to the maximum load (4 by default) entries long, and walking them costs a
// mispredicted branch per lookup. So a map whose keys have an order-keeping rank (integers,
// pointers, id pairs) splits each bucket, from its first growth on, into four runs by key
// range: the stored index points at the start of every run (a run is still a stretch of the
// sorted bucket, so the node order is the same) and a lookup walks one run of about one node.
// A thin typed shell over QeHashMapCore, compiled once; key kinds come from QeHashKeyTraits.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/containers/QeList.h"
#include "base/core/text/QeString.h"

#include <cstdint>
#include <new>

namespace qevo {

// Key handling of one key type, seen through untyped pointers.
struct QeHashKeyOps {
    const void* (*nodeKey)(const QeListLink* node);
    uint32_t (*hashKey)(const void* key);
    int (*compareKeyNode)(const void* key, const QeListLink* node); // -1, 0, 1
    // A number that orders keys as compareKeyNode does (equal keys, equal ranks; a smaller key,
    // no larger rank); null for keys without one (texts), whose buckets are never split.
    uint64_t (*rankKey)(const void* key);
};

class QeHashMapCore {
public:
    uint32_t size() const { return nodes.size(); }
    bool isEmpty() const { return nodes.size() == 0; }
    uint32_t getIndexEntries() const { return indexEntries; }
    uint32_t getRunsPerBucket() const { return split; } // 1, or 4 once split
    uint32_t getNodeCapacity() const { return nodes.getCapacity(); }
    uint32_t getMaxElements() const { return maxElements; }
    float getMaxLoad() const { return maxLoad; }
    bool getAllowDuplicates() const { return allowDuplicates; }
    QeIAllocPool& getPool() const { return nodes.getPool(); }

    QeHashMapCore(const QeHashMapCore&) = delete;
    QeHashMapCore& operator=(const QeHashMapCore&) = delete;

protected:
    QeHashMapCore(QeIAllocPool& pool, uint32_t initialEntries, uint32_t maxElements, float maxLoad,
                  bool allowDuplicates);
    ~QeHashMapCore() = default;

    // Finds the place, takes and links a node (its value is not constructed yet) and fixes the
    // index. 28 at the limit and 17 for an existing key without duplicates (neither recorded),
    // 12 when no node can be had.
    QEerrno insertCore(const void* key, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps,
                       QeListLink** outNode);
    QeListLink* eraseCore(QeListLink* node, const QeHashKeyOps& keyOps, const QeListNodeOps& nodeOps);
    // Rebuilds the index with `entries` entries by relinking the nodes, which cannot fail: only
    // the new index is allocated, before anything changes. 12 (nothing changed) when it cannot be.
    // Buckets are split when the keys have ranks and the map holds a bucket's worth per bucket;
    // when the split index cannot be had, the plain one will do.
    QEerrno rehashCore(uint32_t entries, const QeHashKeyOps& keyOps);
    void clearCore(const QeListNodeOps& nodeOps);
    // Points this index at this map's nodes the way the source's index points at its own; the
    // node lists hold the same number of entries in the same order. 12 when the index cannot grow.
    QEerrno copyIndexFrom(const QeHashMapCore& source);
    void releaseAll(const QeListNodeOps& nodeOps);
    // hash % bucketDivisor without a divide: a lookup is a few multiplies long, and a 32-bit
    // divide alone costs as much (Lemire's remainder; exact for every 32-bit hash and divisor).
    uint32_t bucketFor(uint32_t hash) const { return remainder(hash, bucketMagic, bucketDivisor); }
    static uint32_t remainder(uint32_t hash, uint64_t magic, uint32_t divisor)
    {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(magic * hash) * divisor) >> 64);
    }
    static uint64_t bucketMagicFor(uint32_t divisor) { return ~0ull / divisor + 1; }
    // Run of a rank inside its bucket: which of `split` equal stretches of [rankLow, the
    // largest rank at the last rehash] it falls in; ranks outside go to the first or last run.
    uint32_t runOf(uint64_t rank) const
    {
        const uint64_t d = rank > rankLow ? rank - rankLow : 0;
        const uint64_t run = static_cast<uint64_t>((static_cast<unsigned __int128>(d) * rankScale) >> 64);
        return run < split - 1 ? static_cast<uint32_t>(run) : split - 1;
    }
    // Index slot where the key's run starts.
    uint32_t slotFor(const void* key, const QeHashKeyOps& keyOps) const;
    void syncBuckets(); // after every change of the index size

    struct NodeList : QeListCore {
        explicit NodeList(QeIAllocPool* owner) : QeListCore(owner) {}
    };

    bool allowDuplicates;
    uint32_t initialEntries;
    uint32_t maxElements;
    float maxLoad;
    NodeList nodes;
    QeArray<QeListLink*> index; // (indexEntries - 1) * split + 1 run starts, the last the end
    uint64_t bucketMagic;   // bucketMagicFor(bucketDivisor)
    uint64_t rankLow;       // smallest rank at the last split rehash
    uint64_t rankScale;     // 2^64 * split / (rank range + 1), at most 2^64 - 1
    uint32_t indexEntries;  // N: the map's index size (buckets + 1), as growth counts it
    uint32_t bucketDivisor; // N - 1 (1 below 2 entries, where find looks nowhere)
    uint32_t split;         // runs per bucket: 1, or kSplit once split
    static constexpr uint32_t kSplit = 4;
};

// Hash and three-way order of each key kind. Integers and pointers: qeHashInteger, ordered by
// the type's own order. Id pairs: lookup3 over their four words. Texts: djb2 over signed
// bytes, ordered byte-wise; a null text compares equal to any text.
template <class K>
struct QeHashKeyTraits;

// Ids, counters and addresses are seldom random: the high half folds into the low, and one
// multiply by 2^64 / golden ratio spreads every bit into the high word taken. Cheaper than
// lookup3 by a call and twenty steps, and as even over the bucket remainder.
inline uint32_t qeHashInteger(uint64_t key)
{
    key ^= key >> 32;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32);
}

template <>
struct QeHashKeyTraits<uint32_t> {
    static uint32_t hash(uint32_t key) { return qeHashInteger(key); }
    static uint64_t rank(uint32_t key) { return key; }
    static int compare(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

template <>
struct QeHashKeyTraits<int32_t> {
    static uint32_t hash(int32_t key) { return qeHashInteger(static_cast<uint32_t>(key)); }
    static uint64_t rank(int32_t key) { return static_cast<uint32_t>(key) ^ 0x80000000u; }
    static int compare(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

template <>
struct QeHashKeyTraits<uint64_t> {
    static uint32_t hash(uint64_t key) { return qeHashInteger(key); }
    static uint64_t rank(uint64_t key) { return key; }
    static int compare(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

// Pointer keys are 64-bit keys.
template <class T>
struct QeHashKeyTraits<T*> {
    static uint32_t hash(T* key) { return QeHashKeyTraits<uint64_t>::hash(reinterpret_cast<uintptr_t>(key)); }
    static uint64_t rank(T* key) { return reinterpret_cast<uintptr_t>(key); }
    static int compare(T* a, T* b)
    {
        return QeHashKeyTraits<uint64_t>::compare(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    }
};

// A pair of 64-bit ids (for example two user ids).
struct QeIdPair {
    uint64_t first;
    uint64_t second;
};

template <>
struct QeHashKeyTraits<QeIdPair> {
    static uint32_t hash(const QeIdPair& key)
    {
        const uint32_t words[4] = {static_cast<uint32_t>(key.first), static_cast<uint32_t>(key.first >> 32),
                                   static_cast<uint32_t>(key.second), static_cast<uint32_t>(key.second >> 32)};
        return qeHashWords(words, 4);
    }
    static uint64_t rank(const QeIdPair& key) { return key.first; }
    static int compare(const QeIdPair& a, const QeIdPair& b)
    {
        int c = QeHashKeyTraits<uint64_t>::compare(a.first, b.first);
        return c != 0 ? c : QeHashKeyTraits<uint64_t>::compare(a.second, b.second);
    }
};

uint32_t qeHashText(const char* text);                // djb2; null gives 5381
int qeHashTextCompare(const char* a, const char* b);  // byte-wise; null equals anything

template <>
struct QeHashKeyTraits<const char*> {
    static uint32_t hash(const char* key) { return qeHashText(key); }
    static int compare(const char* a, const char* b) { return qeHashTextCompare(a, b); }
};

template <uint32_t N>
struct QeHashKeyTraits<QeFixedString<N>> {
    static uint32_t hash(const QeFixedString<N>& key) { return qeHashText(key.c_str()); }
    static int compare(const QeFixedString<N>& a, const QeFixedString<N>& b)
    {
        return qeHashTextCompare(a.c_str(), b.c_str());
    }
};

template <>
struct QeHashKeyTraits<QeString> {
    static uint32_t hash(const QeString& key) { return qeHashText(key.c_str()); }
    static int compare(const QeString& a, const QeString& b) { return qeHashTextCompare(a.c_str(), b.c_str()); }
};

template <class K, class V, class Traits = QeHashKeyTraits<K>>
class QeHashMap : public QeHashMapCore {
public:
    struct Entry {
        K key;
        V value;
    };
    typedef QeListNode<Entry> Node;

    // The usual map is (pool, 8, 0xFFFF, 4.0, no duplicates): 8 index entries, 7 buckets.
    explicit QeHashMap(QeIAllocPool& pool, uint32_t initialEntries = 8, uint32_t maxElements = 0xFFFF,
                       float maxLoad = 4.0f, bool allowDuplicates = false)
        : QeHashMapCore(pool, initialEntries, maxElements, maxLoad, allowDuplicates)
    {
    }
    ~QeHashMap() { releaseAll(QeList<Entry>::ops()); }

    // 0; 28 at the element limit; 17 when the key exists and duplicates are off; 12 when the
    // node pool cannot grow. The map is unchanged on failure.
    QEerrno insert(const K& key, const V& value)
    {
        QeListLink* link = nullptr;
        QEerrno err = insertCore(&key, keyOps(), QeList<Entry>::ops(), &link);
        if (err != QE_OK)
            return err;
        new (&static_cast<Node*>(link)->value) Entry{key, value};
        return QE_OK;
    }
    QEerrno insert(const Entry& entry) { return insert(entry.key, entry.value); }

    // The key's node (the first of a run of duplicates), or end().
    Node* find(const K& key)
    {
        if (indexEntries < 2)
            return end();
        uint32_t slot = bucketFor(Traits::hash(key));
        if constexpr (kRanked)
            slot = slot * split + runOf(Traits::rank(key));
        QeListLink* const* starts = index.begin() + slot;
        QeListLink* const stop = starts[1];
        for (QeListLink* p = starts[0]; p != stop; p = p->next) {
            const int c = Traits::compare(static_cast<Node*>(p)->value.key, key);
            if (c >= 0)
                return c == 0 ? static_cast<Node*>(p) : end();
        }
        return end();
    }
    // The last node of the key's run, or end(). A repeated key goes in front of the run's last
    // node, so this is the first one entered; entry order is it, then the run from find() on.
    Node* findLast(const K& key)
    {
        Node* n = find(key);
        if (n == end())
            return n;
        while (next(n) != end() && Traits::compare(next(n)->value.key, key) == 0)
            n = next(n);
        return n;
    }
    V* findValue(const K& key)
    {
        Node* n = find(key);
        return n != end() ? &n->value.value : nullptr;
    }
    bool contains(const K& key) { return find(key) != end(); }
    // Unlinks the node, returns it to the free chain and yields the next node.
    Node* erase(Node* node) { return static_cast<Node*>(eraseCore(node, keyOps(), QeList<Entry>::ops())); }
    // Erases the first entry of the key; 2 when absent.
    QEerrno remove(const K& key)
    {
        Node* n = find(key);
        if (n == end())
            return QE_ENOENT;
        erase(n);
        return QE_OK;
    }
    QEerrno rehash(uint32_t entries) { return rehashCore(entries, keyOps()); }
    // Every node back to the free chain; the index back to its initial entry count.
    void clear() { clearCore(QeList<Entry>::ops()); }
    // 22 (recorded) on self-assignment; otherwise copies settings, entries and index. On a
    // pool failure (12) the map is left empty.
    QEerrno assign(const QeHashMap& source)
    {
        if (&source == this)
            return qeSetErrno(QE_EINVAL);
        clear();
        allowDuplicates = source.allowDuplicates;
        initialEntries = source.initialEntries;
        maxLoad = source.maxLoad;
        maxElements = source.maxElements;
        for (const QeListLink* p = source.nodes.firstLink(); p != source.nodes.endLink(); p = p->next) {
            if (nodes.size() == nodes.getCapacity() && nodes.growCore(1, QeList<Entry>::ops()) != QE_OK) {
                clear();
                return QE_ENOMEM;
            }
            QeListLink* node = nodes.takeFreeNode();
            new (&static_cast<Node*>(node)->value) Entry(static_cast<const Node*>(p)->value);
            nodes.linkBefore(node, nodes.endLink());
        }
        if (copyIndexFrom(source) != QE_OK) {
            clear();
            return QE_ENOMEM;
        }
        return QE_OK;
    }
    // Bucket a key falls in with the current index.
    uint32_t bucketOf(const K& key) const
    {
        return indexEntries < 2 ? 0 : bucketFor(Traits::hash(key));
    }

    Node* first() { return static_cast<Node*>(nodes.firstLink()); }
    Node* end() { return static_cast<Node*>(nodes.endLink()); }
    static Node* next(Node* n) { return static_cast<Node*>(n->next); }

private:
    static constexpr bool kRanked = requires(const K& k) { Traits::rank(k); };
    static const void* nodeKey(const QeListLink* node) { return &static_cast<const Node*>(node)->value.key; }
    static uint32_t hashKey(const void* key) { return Traits::hash(*static_cast<const K*>(key)); }
    static int compareKeyNode(const void* key, const QeListLink* node)
    {
        return Traits::compare(*static_cast<const K*>(key), static_cast<const Node*>(node)->value.key);
    }
    static uint64_t rankKey(const void* key)
    {
        if constexpr (kRanked)
            return Traits::rank(*static_cast<const K*>(key));
        else
            return 0;
    }
    static const QeHashKeyOps& keyOps()
    {
        static const QeHashKeyOps ops = {&nodeKey, &hashKey, &compareKeyNode, kRanked ? &rankKey : nullptr};
        return ops;
    }
};

} // namespace qevo
