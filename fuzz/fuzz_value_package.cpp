// Value-package loader and binder over untrusted bytes: load, add to a store, bind the root set
// and read every value, the way the asset loaders do.
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValuePackage.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

alignas(16) static uint8_t g_block[QE_PACKAGE_MAX_SIZE];

// Converts each value of the set to text, then descends into its children. The root starts at
// depth 0 and sets at depth 64 are still read but not descended into, which bounds the recursion.
static void walk(QeValueBucketSet& set, uint32_t depth)
{
    char text[256];
    for (uint32_t i = 0; i < set.getValueCount(); ++i) {
        QeTypedValue* v = set.getValue(set.getValueName(i));
        if (v != nullptr)
            v->toText(text, sizeof(text));
    }
    for (uint32_t i = 0; i < set.getChildCount() && depth < 64; ++i)
        walk(*set.getChildAt(i), depth + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > sizeof(g_block))
        return 0;
    // The loader gets an aligned, writable copy, since the input itself is const.
    memcpy(g_block, data, size);
    QeValuePackage package;
    if (qeLoadPackage(g_block, uint32_t(size), &package) != 0)
        return 0;
    // The root word read as a list reference, and each element that is itself a list.
    QeValueListBlock list;
    uint32_t rootWord;
    memcpy(&rootWord, g_block + 8, 4);
    if (qeValuePackageList(package, rootWord, &list) == 0) {
        // volatile keeps the element reads from being optimised away, as nothing else uses the
        // sum.
        volatile uint32_t sum = 0;
        for (uint32_t j = 0; j < list.count && j < 4096; ++j) {
            QeValueListBlock inner;
            uint32_t e = qeValueListElement(list, j);
            sum = sum + e;
            // Reads the last element, the one nearest the list's end; the count test keeps count -
            // 1 from wrapping on an empty list.
            if (qeValuePackageList(package, e, &inner) == 0 && inner.count > 0)
                sum = sum + qeValueListElement(inner, inner.count - 1);
        }
    }
    // Outlives the block below, so the store is gone before the heap it was made on, on the early
    // return too.
    qefuzz::FuzzHeap<(16u << 20)> heap;
    {
        QeValueBucketStore store(heap);
        store.initAllTypes(0x1000000);
        QeBoundPackage bound;
        if (store.addPackage(package, &bound) != 0)
            return 0;
        char text[256];
        for (uint32_t b = 0; b < store.getBucketCount(); ++b) {
            uint32_t count = store.getBucket(b)->getCount();
            for (uint32_t p = 0; p < count && p < 4096; ++p) {
                // The bucket goes in the top byte and the position in the low 24 bits: bucket 2,
                // position 5 is 0x02000005. The cap of 4096 keeps p clear of the bucket bits.
                if (QeTypedValue* v = store.elementOf(b << 24 | p))
                    v->toText(text, sizeof(text));
            }
        }
        // An offset of 0 means there is no root set to bind.
        if (package.rootOffset != 0) {
            QeValueBucketSet* set = QeValueBucketSet::create(heap, store, 0, 0);
            if (set != nullptr) {
                if (set->bindBlock(bound, package.rootOffset) == 0) {
                    walk(*set, 0);
                    set->bindBlock(bound, package.rootOffset); // binding twice
                }
                // Runs whether or not the binding succeeded, and while the store the set was
                // created with still exists.
                set->destroy();
            }
        }
    }
    return 0;
}
