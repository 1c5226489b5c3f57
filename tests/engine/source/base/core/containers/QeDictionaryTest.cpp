/*
 * Looks values up through helpers over maps keyed by class, by code or by name, some of whose
 * values point to an array or to another map. The containers share one heap and are filled before
 * any lookup. The outer maps hold only pointers, so the inner containers must stay alive and in
 * place while they are used. Each result is turned into an integer in a table, which a single loop
 * then compares.
 */
#include "base/core/containers/QeDictionary.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {
// The maps below are keyed by the addresses of these two objects, so each must remain a single
// object with a fixed address.
const QeObjectTypeInfo kKartRecord("KartRecord", "TestKartRecord", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo kTrackRecord("TrackRecord", "TestTrackRecord", &QeObjectTypeInfo::nullClass);
} // namespace

TEST(QeDictionary, FindsByClassCodeAndName)
{
    std::vector<uint8_t> buffer(1 << 16);
    // The heap works inside the vector's memory, so the vector is declared first and must not be
    // resized afterwards.
    QeMemoryHeap heap(buffer.data(), static_cast<uint32_t>(buffer.size()), QeHeapDesc(QeAllocDesc("dict"), 32));

    int karts[2] = {10, 20};
    QeArray<int*> kartList(heap);
    kartList.pushBack(&karts[0]);
    kartList.pushBack(&karts[1]);
    QeHashMap<const QeObjectTypeInfo*, QeArray<int*>*> byClass(heap);
    byClass.insert(&kKartRecord, &kartList);

    QeHashMap<const char*, int> trackNames(heap);
    trackNames.insert("harbour", 3);
    trackNames.insert("canyon", 5);
    QeHashMap<const QeObjectTypeInfo*, QeHashMap<const char*, int>*> nested(heap);
    nested.insert(&kTrackRecord, &trackNames);

    QeHashMap<uint32_t, int32_t> codes(heap);
    codes.insert(0x38306973u, 7);
    QeHashMap<uint32_t, int32_t> tables[2] = {QeHashMap<uint32_t, int32_t>(heap), QeHashMap<uint32_t, int32_t>(heap)};
    // Only the second map gets key 4, so the rows for map 1 and map 0 show that the map number is
    // really used. Number 2 equals the count and yields false.
    tables[1].insert(4, 1);

    struct Case {
        const char* what;
        int64_t got;
        int64_t expect;
    };
    // Pointer results become 1 or 0 through a comparison with null. The two plain lookups differ
    // in what they give for a missing key: -1 from lookup and 0 from lookupAlt, so neither can
    // tell a missing key from a stored value equal to its own default.
    const Case cases[] = {
        {"getAt element 1", QeDictionary::getAt(byClass, &kKartRecord, 1) != nullptr ? *QeDictionary::getAt(byClass, &kKartRecord, 1) : -1, 20},
        {"getAt past the array", QeDictionary::getAt(byClass, &kKartRecord, 2) == nullptr, 1},
        {"getAt of an absent class", QeDictionary::getAt(byClass, &kTrackRecord, 0) == nullptr, 1},
        {"lookup present", QeDictionary::lookup(codes, 0x38306973u), 7},
        {"lookup absent", QeDictionary::lookup(codes, 1), -1},
        {"lookupAlt absent", QeDictionary::lookupAlt(codes, 1), 0},
        {"contains in map 1", QeDictionary::contains(tables, 2, 1, 4), 1},
        {"not in map 0", QeDictionary::contains(tables, 2, 0, 4), 0},
        {"map number out of range", QeDictionary::contains(tables, 2, 2, 4), 0},
        {"findNested by name", *QeDictionary::findNested(nested, &kTrackRecord, "canyon"), 5},
        {"findNested absent name", QeDictionary::findNested(nested, &kTrackRecord, "desert") == nullptr, 1},
        {"findNested absent class", QeDictionary::findNested(nested, &kKartRecord, "canyon") == nullptr, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expect) << c.what;
}
