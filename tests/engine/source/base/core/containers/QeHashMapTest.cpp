#include "base/core/containers/QeHashMap.h"

#include "base/core/memory/QeMemoryHeap.h"

#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qevo;

namespace {

// A heap of `bytes` (default 1 << 20) for one test.
struct TestHeap : qetest::QeTestHeap {
    explicit TestHeap(uint32_t bytes = 1 << 20) : qetest::QeTestHeap("map test", bytes) {}
};

template <class K, class V>
std::vector<std::pair<K, V>> entries(QeHashMap<K, V>& map)
{
    std::vector<std::pair<K, V>> out;
    for (auto* n = map.first(); n != map.end(); n = map.next(n))
        out.emplace_back(n->value.key, n->value.value);
    return out;
}

// Keys that land in one bucket of a map with `indexEntries` entries.
std::vector<uint32_t> collidingKeys(uint32_t indexEntries, uint32_t bucket, uint32_t count)
{
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; keys.size() < count; ++k)
        if (QeHashKeyTraits<uint32_t>::hash(k) % (indexEntries - 1) == bucket)
            keys.push_back(k);
    return keys;
}

} // namespace

TEST(QeHashMap, DoublesItsIndexPastTheMaximumLoad)
{
    TestHeap pool;
    QeHashMap<uint32_t, uint32_t> map(pool);
    EXPECT_EQ(map.getIndexEntries(), 8u);
    for (uint32_t i = 0; i < 33; ++i)
        ASSERT_EQ(map.insert(i * 7919u, i), QE_OK);
    EXPECT_EQ(map.getIndexEntries(), 8u); // load 33 / 8 = 4.125 only now passes 4.0
    ASSERT_EQ(map.insert(1, 1), QE_OK);
    EXPECT_EQ(map.getIndexEntries(), 16u);
    for (uint32_t i = 0; i < 33; ++i)
        ASSERT_NE(map.findValue(i * 7919u), nullptr);
    map.clear();
    EXPECT_EQ(map.getIndexEntries(), 8u);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(0), map.end());
}

TEST(QeHashMap, RefusesPastItsMaximumWith28)
{
    TestHeap pool(8 << 20);
    QeHashMap<uint32_t, uint32_t> map(pool);
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        ASSERT_EQ(map.insert(i, i), QE_OK);
    QeErrnoScope scope;
    EXPECT_EQ(map.insert(0xFFFF, 0), QE_ENOSPC);
    EXPECT_EQ(scope.code, QE_OK); // returned, not recorded
    EXPECT_EQ(map.size(), 0xFFFFu);
    QeHashMap<uint32_t, uint32_t> tiny(pool, 8, 3);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(tiny.insert(i, i), QE_OK);
    EXPECT_EQ(tiny.insert(9, 9), QE_ENOSPC);
}

TEST(QeHashMap, DuplicateKeys)
{
    TestHeap pool;
    QeHashMap<uint32_t, int> unique(pool);
    EXPECT_EQ(unique.insert(5, 1), QE_OK);
    EXPECT_EQ(unique.insert(5, 2), QE_EEXIST);
    EXPECT_EQ(unique.size(), 1u);
    EXPECT_EQ(*unique.findValue(5), 1);

    QeHashMap<uint32_t, int> multi(pool, 8, 0xFFFF, 4.0f, true);
    EXPECT_EQ(multi.insert(5, 1), QE_OK);
    EXPECT_EQ(multi.insert(5, 2), QE_OK);
    EXPECT_EQ(multi.insert(5, 3), QE_OK);
    EXPECT_EQ(multi.size(), 3u);
    // A new duplicate goes in front of the last node of its run: 2 before 1, then 3 before 1.
    EXPECT_EQ(entries(multi), (std::vector<std::pair<uint32_t, int>>{{5, 2}, {5, 3}, {5, 1}}));
    EXPECT_EQ(multi.find(5)->value.value, 2); // the first of the run
    EXPECT_EQ(multi.findLast(5)->value.value, 1); // the first entered
    EXPECT_EQ(multi.insert(6, 4), QE_OK);
    EXPECT_EQ(multi.findLast(5)->value.value, 1); // the run ends where the next key starts
    EXPECT_EQ(multi.findLast(6)->value.value, 4);
    EXPECT_EQ(multi.findLast(7), multi.end());
    EXPECT_EQ(unique.findLast(5)->value.value, 1);
}

TEST(QeHashMap, BucketsStaySortedAndIndexFollowsErase)
{
    TestHeap pool;
    std::vector<uint32_t> keys = collidingKeys(8, 3, 4);
    std::vector<uint32_t> before = collidingKeys(8, 1, 1);
    for (int order = 0; order < 2; ++order) {
        QeHashMap<uint32_t, uint32_t> map(pool);
        if (order == 0)
            for (uint32_t k : keys)
                map.insert(k, k);
        else
            for (auto it = keys.rbegin(); it != keys.rend(); ++it)
                map.insert(*it, *it);
        for (uint32_t k : keys)
            ASSERT_NE(map.findValue(k), nullptr) << "order " << order;
        std::vector<uint32_t> walked;
        for (auto* n = map.first(); n != map.end(); n = map.next(n))
            walked.push_back(n->value.key);
        EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "one bucket, sorted by key";
    }
    QeHashMap<uint32_t, uint32_t> map(pool);
    map.insert(before[0], 0);
    for (uint32_t k : keys)
        map.insert(k, k);
    // Erasing the first node of bucket 3 moves bucket 3's start (and the empty bucket 2 in
    // front of it) to the successor.
    auto* first = map.find(keys[0]);
    auto* next = map.erase(first);
    EXPECT_EQ(next->value.key, keys[1]);
    EXPECT_EQ(map.find(keys[0]), map.end());
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_NE(map.findValue(keys[i]), nullptr);
    EXPECT_NE(map.findValue(before[0]), nullptr);
    EXPECT_EQ(map.remove(keys[0]), QE_ENOENT);
    EXPECT_EQ(map.insert(keys[0], 0), QE_OK); // back to the front of its bucket
    EXPECT_EQ(map.next(map.find(before[0]))->value.key, keys[0]);
}

// The bucket is the hash's remainder by (index entries - 1) at every size the index passes.
TEST(QeHashMap, BucketIsTheHashRemainderAtEverySize)
{
    TestHeap pool(4 << 20);
    QeHashMap<uint32_t, uint32_t> map(pool);
    std::mt19937 rng(7);
    uint32_t lastEntries = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        ASSERT_EQ(map.insert(rng(), i), QE_OK);
        const uint32_t entries = map.getIndexEntries();
        if (entries == lastEntries)
            continue;
        lastEntries = entries;
        for (uint32_t k : {0u, 1u, 6u, 7u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu, uint32_t(rng()), uint32_t(rng())})
            ASSERT_EQ(map.bucketOf(k), QeHashKeyTraits<uint32_t>::hash(k) % (entries - 1)) << k << " " << entries;
    }
    EXPECT_GE(lastEntries, 4096u);
    QeHashMap<const char*, int> texts(pool, 2);
    EXPECT_EQ(texts.bucketOf("kart"), 0u); // one bucket
}

TEST(QeHashMap, KeyKinds)
{
    TestHeap pool;
    QeHashMap<const char*, int> texts(pool);
    std::string stored = "wheel";
    texts.insert(stored.c_str(), 4);
    texts.insert("kart", 1);
    std::string other = "wheel"; // equal text at another address
    ASSERT_NE(texts.findValue(other.c_str()), nullptr);
    EXPECT_EQ(*texts.findValue(other.c_str()), 4);
    EXPECT_EQ(texts.findValue("wheels"), nullptr);
    EXPECT_EQ(texts.bucketOf("kart"), qeHashDjb2("kart", 4) % 7);

    QeHashMap<uint64_t, int> ids(pool);
    ids.insert(0xD41D8CD98F00B204ull, 1);
    ids.insert(0x0000000100000000ull, 2);
    EXPECT_EQ(*ids.findValue(0x0000000100000000ull), 2);
    EXPECT_EQ(ids.findValue(1), nullptr);

    int objects[3];
    QeHashMap<int*, int> byAddress(pool);
    for (int i = 0; i < 3; ++i)
        byAddress.insert(&objects[i], i);
    EXPECT_EQ(*byAddress.findValue(&objects[2]), 2);

    QeHashMap<QeIdPair, int> pairs(pool);
    pairs.insert(QeIdPair{1, 2}, 12);
    pairs.insert(QeIdPair{2, 1}, 21);
    EXPECT_EQ(*pairs.findValue(QeIdPair{2, 1}), 21);

    QeHashMap<int32_t, int> signedKeys(pool, 2, 0xFFFF, 100.0f);
    for (int32_t k : {3, -1, 0, -7})
        signedKeys.insert(k, k);
    std::vector<int32_t> order;
    for (auto* n = signedKeys.first(); n != signedKeys.end(); n = signedKeys.next(n))
        order.push_back(n->value.key);
    EXPECT_EQ(order, (std::vector<int32_t>{-7, -1, 0, 3})); // one bucket, signed order

    QeHashMap<QeFixedString32, int> names(pool);
    names.insert(QeFixedString32("IXO_UI"), 1);
    EXPECT_EQ(*names.findValue(QeFixedString32("IXO_UI")), 1);
}

// Grown maps split their buckets into runs by key rank. Whatever the key kind, lookups must
// find every key (also keys beyond the ranks seen at the split), iteration must stay in bucket
// then key order, and erasing, copying and clearing must keep the runs' starts right.
template <class K>
void checkSplitMap(const std::vector<K>& keys, const std::vector<K>& later, const std::vector<K>& absent)
{
    TestHeap pool(4 << 20);
    typedef QeHashKeyTraits<K> Traits;
    QeHashMap<K, uint32_t> map(pool);
    auto checkOrder = [](QeHashMap<K, uint32_t>& m) {
        bool firstNode = true;
        uint32_t lastBucket = 0;
        K lastKey{};
        for (auto* n = m.first(); n != m.end(); n = m.next(n)) {
            const uint32_t b = m.bucketOf(n->value.key);
            ASSERT_TRUE(firstNode || b > lastBucket || (b == lastBucket && Traits::compare(lastKey, n->value.key) < 0));
            firstNode = false;
            lastBucket = b;
            lastKey = n->value.key;
        }
    };
    for (uint32_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(map.insert(keys[i], i), QE_OK);
    ASSERT_EQ(map.getRunsPerBucket(), 4u);
    for (uint32_t i = 0; i < later.size(); ++i)
        ASSERT_EQ(map.insert(later[i], 100000 + i), QE_OK);
    for (uint32_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(*map.findValue(keys[i]), i);
    for (uint32_t i = 0; i < later.size(); ++i)
        ASSERT_EQ(*map.findValue(later[i]), 100000 + i);
    for (const K& k : absent)
        ASSERT_EQ(map.findValue(k), nullptr);
    checkOrder(map);

    QeHashMap<K, uint32_t> copy(pool);
    ASSERT_EQ(copy.assign(map), QE_OK);
    EXPECT_EQ(copy.getRunsPerBucket(), 4u);
    for (uint32_t i = 0; i < keys.size(); i += 2)
        ASSERT_EQ(map.remove(keys[i]), QE_OK);
    for (uint32_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(map.findValue(keys[i]) != nullptr, i % 2 == 1);
    for (const K& k : later)
        ASSERT_NE(map.findValue(k), nullptr);
    checkOrder(map);
    for (uint32_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(*copy.findValue(keys[i]), i); // the copy's runs point at its own nodes

    map.clear();
    EXPECT_EQ(map.getRunsPerBucket(), 1u);
    EXPECT_EQ(map.findValue(keys[1]), nullptr);
    ASSERT_EQ(map.insert(keys[1], 7), QE_OK);
    EXPECT_EQ(*map.findValue(keys[1]), 7u);
}

TEST(QeHashMap, SplitBucketsServeEveryRankedKeyKind)
{
    std::mt19937_64 rng(7);
    {
        // Small ids: the rank range is narrow; later keys lie below and above it.
        std::vector<uint32_t> keys, later = {0, 1, 0xFFFFFFFFu, 5000000}, absent = {2, 4999999, 0xFFFFFFFEu};
        for (uint32_t i = 0; i < 3000; ++i)
            keys.push_back(1000 + i * 3);
        checkSplitMap(keys, later, absent);
    }
    {
        std::vector<int32_t> keys, later = {INT32_MIN, INT32_MAX, 0}, absent = {INT32_MIN + 1, 1};
        for (int32_t i = 0; i < 3000; ++i)
            keys.push_back((i - 1500) * 5 + 2);
        checkSplitMap(keys, later, absent);
    }
    {
        std::vector<uint64_t> keys, later = {0, ~0ull}, absent = {1, ~0ull - 1};
        while (keys.size() < 3000)
            keys.push_back(rng() | 2);
        checkSplitMap(keys, later, absent);
    }
    {
        static char objects[4000];
        std::vector<char*> keys, later = {&objects[0], &objects[3999]}, absent = {&objects[1]};
        for (uint32_t i = 0; i < 1500; ++i)
            keys.push_back(&objects[2 + i * 2]);
        checkSplitMap(keys, later, absent);
    }
    {
        // Pairs rank by their first id only: many keys share a rank.
        std::vector<QeIdPair> keys, later = {{0, 0}, {~0ull, 5}}, absent = {{3, 999999}};
        for (uint64_t i = 0; i < 3000; ++i)
            keys.push_back(QeIdPair{i % 50 + 1, i});
        checkSplitMap(keys, later, absent);
    }
}

TEST(QeHashMap, SplitKeepsDuplicateRuns)
{
    TestHeap pool(4 << 20);
    QeHashMap<uint32_t, int> multi(pool, 8, 0xFFFF, 4.0f, true);
    for (int round = 0; round < 3; ++round)
        for (uint32_t k = 0; k < 600; ++k)
            ASSERT_EQ(multi.insert(k * 977u, round), QE_OK);
    ASSERT_EQ(multi.getRunsPerBucket(), 4u);
    for (uint32_t k = 0; k < 600; ++k) {
        auto* n = multi.find(k * 977u);
        ASSERT_NE(n, multi.end());
        int rounds = 0; // one bit per round seen in the run
        int run = 0;
        for (; n != multi.end() && n->value.key == k * 977u; n = multi.next(n), ++run)
            rounds |= 1 << n->value.value;
        ASSERT_EQ(run, 3) << k;
        ASSERT_EQ(rounds, 7) << k;
    }
}

// A pool that cannot give the split index but can give the plain one: the map grows plain and
// records no error.
TEST(QeHashMap, SplitThePoolRefusesFallsBackQuietly)
{
    qetest::QeTestPool pool;
    QeHashMap<uint32_t, uint32_t> map(pool);
    for (uint32_t i = 0; i < 33; ++i)
        ASSERT_EQ(map.insert(i * 7919u, i), QE_OK);
    ASSERT_EQ(map.getNodeCapacity() > map.size(), true); // the next insert takes no node block
    pool.failAbove(16 * sizeof(void*));                    // the plain 16-entry index, no more
    QeErrnoScope scope;
    ASSERT_EQ(map.insert(1, 1), QE_OK);
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_EQ(map.getIndexEntries(), 16u);
    EXPECT_EQ(map.getRunsPerBucket(), 1u);
    for (uint32_t i = 0; i < 33; ++i)
        ASSERT_EQ(*map.findValue(i * 7919u), i);
    pool.failAbove(0);
}

TEST(QeHashMap, AssignCopiesEntriesAndIndex)
{
    TestHeap pool;
    QeHashMap<uint32_t, uint32_t> source(pool, 8, 1000, 2.0f, true);
    for (uint32_t i = 0; i < 100; ++i)
        source.insert(i % 40, i);
    QeHashMap<uint32_t, uint32_t> copy(pool);
    copy.insert(999, 1);
    EXPECT_EQ(copy.assign(source), QE_OK);
    EXPECT_EQ(entries(copy), entries(source));
    EXPECT_EQ(copy.getIndexEntries(), source.getIndexEntries());
    EXPECT_EQ(copy.getMaxElements(), 1000u);
    EXPECT_TRUE(copy.getAllowDuplicates());
    for (uint32_t k = 0; k < 40; ++k)
        EXPECT_EQ(copy.find(k)->value.value, source.find(k)->value.value);
    EXPECT_EQ(copy.findValue(999), nullptr);
    QeErrnoScope scope;
    EXPECT_EQ(copy.assign(copy), QE_EINVAL);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(copy.size(), 100u);
}

// The pool has room for the nodes but not for a doubled index: the rehash that an insertion
// starts fails, and no entry may be lost (the old index stays, the insertion still lands).
TEST(QeHashMap, RehashThatRunsOutLosesNothing)
{
    alignas(16) static uint8_t buffer[2048];
    QeMemoryHeap heap(buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc("tight"), 32));
    QeHashMap<uint32_t, uint32_t> map(heap, 8, 0xFFFF, 0.9f);
    ASSERT_EQ(map.getIndexEntries(), 8u);
    // Node blocks of 1, 1, 1, 2, 3, 4 ... for 24-byte nodes; fill until the index must double.
    uint32_t inserted = 0;
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_EQ(map.insert(i * 13 + 1, i), QE_OK);
        keys.push_back(i * 13 + 1);
        ++inserted;
    }
    ASSERT_EQ(map.getIndexEntries(), 8u);
    // Take what is left of the pool except a little, so a 16-entry index (128 bytes) cannot be had.
    std::vector<void*> filler;
    while (heap.getLargestFreeBlock(16) >= 64) {
        void* p = heap.allocate(48, 16);
        if (p == nullptr)
            break;
        filler.push_back(p);
    }
    ASSERT_LT(heap.getLargestFreeBlock(8), 128u);
    // The node list still has spare nodes (capacity 9 after growth 1,2,3,4,6,9).
    ASSERT_GT(map.getNodeCapacity(), map.size());
    QeErrnoScope scope;
    EXPECT_EQ(map.insert(999, 8), QE_OK);
    EXPECT_EQ(map.getIndexEntries(), 8u); // the doubling was refused
    EXPECT_EQ(scope.code, QE_ENOMEM);
    keys.push_back(999);
    EXPECT_EQ(map.size(), keys.size());
    for (uint32_t k : keys)
        EXPECT_NE(map.findValue(k), nullptr) << k;
    // Direct rehash: refused, nothing changes.
    EXPECT_EQ(map.rehash(64), QE_ENOMEM);
    for (uint32_t k : keys)
        EXPECT_NE(map.findValue(k), nullptr) << k;
    for (void* p : filler)
        heap.deallocate(p);
    EXPECT_EQ(map.rehash(64), QE_OK);
    EXPECT_EQ(map.getIndexEntries(), 64u);
    for (uint32_t k : keys)
        EXPECT_NE(map.findValue(k), nullptr) << k;
}

// Random inserts, finds, erases and clears against std::unordered_map; iteration must give
// the same set, in bucket-then-key order.
TEST(QeHashMap, RandomModelAgainstStdUnorderedMap)
{
    TestHeap pool(4 << 20);
    QeHashMap<uint32_t, uint32_t> map(pool, 8, 20000, 4.0f);
    std::unordered_map<uint32_t, uint32_t> model;
    std::mt19937 rng(42);
    for (uint32_t op = 0; op < 100000; ++op) {
        uint32_t kind = rng() % 100;
        uint32_t key = rng() % 30000;
        if (kind < 50) {
            uint32_t value = rng();
            QEerrno err = map.insert(key, value);
            bool fresh = model.count(key) == 0;
            if (fresh && model.size() >= 20000) {
                ASSERT_EQ(err, QE_ENOSPC);
            } else if (fresh) {
                ASSERT_EQ(err, QE_OK);
                model[key] = value;
            } else {
                ASSERT_EQ(err, model.size() >= 20000 ? QE_ENOSPC : QE_EEXIST);
            }
        } else if (kind < 80) {
            uint32_t* v = map.findValue(key);
            auto it = model.find(key);
            ASSERT_EQ(v != nullptr, it != model.end());
            if (v != nullptr) {
                ASSERT_EQ(*v, it->second);
            }
        } else if (kind < 99) {
            QEerrno err = map.remove(key);
            ASSERT_EQ(err == QE_OK, model.erase(key) == 1);
        } else if (rng() % 20 == 0) {
            map.clear();
            model.clear();
        }
        ASSERT_EQ(map.size(), model.size());
        if (op % 5000 == 0) {
            std::map<uint32_t, uint32_t> seen;
            uint32_t lastBucket = 0;
            uint32_t lastKey = 0;
            bool firstNode = true;
            for (auto* n = map.first(); n != map.end(); n = map.next(n)) {
                uint32_t b = map.bucketOf(n->value.key);
                ASSERT_TRUE(firstNode || b > lastBucket || (b == lastBucket && n->value.key > lastKey));
                lastBucket = b;
                lastKey = n->value.key;
                firstNode = false;
                seen[n->value.key] = n->value.value;
            }
            ASSERT_EQ(seen, (std::map<uint32_t, uint32_t>(model.begin(), model.end())));
        }
    }
}

TEST(QeHashMap, AMapWhoseIndexWasRefusedMissesAndBuildsItOnInsert)
{
    qetest::QeTestPool pool;
    pool.failAfter(0);
    qevo::QeHashMap<uint32_t, int> map(pool);
    EXPECT_EQ(map.findValue(7u), nullptr);
    EXPECT_EQ(map.insert(7u, 1), qevo::QE_ENOMEM);
    pool.failAfter(-1);
    EXPECT_EQ(map.insert(7u, 2), qevo::QE_OK);
    ASSERT_NE(map.findValue(7u), nullptr);
    EXPECT_EQ(*map.findValue(7u), 2);
}
