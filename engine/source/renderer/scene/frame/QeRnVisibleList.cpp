// Visible lists, sort keys and the sort.
#include "renderer/scene/frame/QeRnVisibleList.h"

#include "base/core/memory/QeAllocPool.h"
#include "tasks/jobs/QeJob.h"

#include <cstring>
#include <new>

namespace qevo {

// Collects visible items from many threads into fixed-capacity lists, builds their 64-bit sort
// keys and sorts them by ascending key. A list is made from a pool, and appending threads claim
// places in its array through one atomic counter. The key functions pack depth, group, layer and
// sub-key so that a plain unsigned compare gives the wanted draw order. Sorting works on a bare
// item array and takes no lock, so it must wait until the appends are finished.
QeRnVisibleList* QeRnVisibleList::create(QeIAllocPool& pool, uint32_t capacity)
{
    // Keeps the byte size within 32 bits: 0x0FFFFFFF items of 16 bytes take 0xFFFFFFF0 bytes, and
    // one more would wrap to 0.
    if (capacity > 0x0FFFFFFFu)
        return nullptr;
    void* header = pool.allocate(sizeof(QeRnVisibleList), alignof(QeRnVisibleList) < 8 ? 8 : alignof(QeRnVisibleList));
    void* items = capacity != 0 ? pool.allocate(capacity * uint32_t(sizeof(QeRnVisibleItem)), 128) : nullptr;
    if (header == nullptr || (capacity != 0 && items == nullptr)) {
        pool.deallocate(items);
        pool.deallocate(header);
        return nullptr;
    }
    QeRnVisibleList* list = new (header) QeRnVisibleList;
    list->capacity = capacity;
    list->items = static_cast<QeRnVisibleItem*>(items);
    list->counterAddress = &list->counter;
    list->pool = &pool;
    list->counter.store(0, std::memory_order_relaxed);
    return list;
}

void QeRnVisibleList::destroy(QeRnVisibleList* list)
{
    if (list == nullptr)
        return;
    // Read first, because the pool pointer lies inside the block that is given back last.
    QeIAllocPool* pool = list->pool;
    pool->deallocate(list->items);
    list->~QeRnVisibleList();
    pool->deallocate(list);
}

bool QeRnVisibleList::append(const QeRnVisibleItem& item) { return appendRun(&item, 1); }

bool QeRnVisibleList::appendRun(const QeRnVisibleItem* run, uint32_t n)
{
    if (n == 0)
        return true;
    // The add claims the places [at, at + n) for this thread alone. With capacity 100 and a count
    // of 98, a run of 4 gets 98, fails the 64-bit test at 102 and puts the count back to 98.
    const uint32_t at = counterAddress->fetch_add(n, std::memory_order_relaxed);
    if (static_cast<uint64_t>(at) + n > capacity) {
        counterAddress->fetch_sub(n, std::memory_order_relaxed);
        return false;
    }
    // The count rises before the items are copied, so a reader must wait for the appending jobs
    // and not rely on getCount alone.
    memcpy(items + at, run, n * sizeof(QeRnVisibleItem));
    return true;
}

QeRnVisibleItem* QeRnVisibleList::reserve()
{
    const uint32_t at = counterAddress->fetch_add(1, std::memory_order_relaxed);
    if (at >= capacity) {
        counterAddress->fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    return items + at;
}

uint32_t QeRnVisibleList::getCount() const
{
    const uint32_t count = counterAddress->load(std::memory_order_acquire);
    return count < capacity ? count : capacity; // a refused add may be in flight
}

uint32_t qeRnSortDepth(float depth)
{
    // Depth 1.5 gives 384. A negative depth wraps to a high value, -1 to 0xFFFFFF00, and so ranks
    // behind ordinary positive depths.
    const double scaled = static_cast<double>(depth) * 256.0;
    if (!(scaled == scaled))
        return 0;
    int64_t whole;
    // Casting a double beyond the int64_t range is undefined, so the ends are chosen by hand;
    // their low 32 bits are 0xFFFFFFFF and 0.
    if (scaled >= 9.2e18)
        whole = INT64_MAX;
    else if (scaled <= -9.2e18)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(scaled);
    return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

// Inverting the depth puts far items first: depth 2 gives 0xFFFFFDFF, which is below the
// 0xFFFFFEFF of depth 1.
void qeMakeRenderSortKeyKind1(uint64_t* key, const QeRnSortKeyDesc& desc) { *key = uint32_t(~qeRnSortDepth(desc.depth)); }

void qeMakeRenderSortKeyKind2(uint64_t* key, const QeRnSortKeyDesc& desc) { *key = qeRnSortDepth(desc.depth); }

void qeMakeRenderSortKeyKind3(uint64_t* key, const QeRnSortKeyDesc& desc)
{
    const uint32_t d = qeRnSortDepth(desc.depth);
    // From the top: inverted sub-key (bits 56 to 63), inverted depth (24 to 55), layer (16 to 22)
    // and group (0 to 15). A higher sub-key therefore sorts first.
    uint64_t k = uint64_t(uint8_t(~desc.subKey)) << 56;
    k |= uint64_t(uint32_t(~d)) << 24;
    if (desc.reverse != 0)
        k |= uint64_t(0xFF) << 23; // overlays the lowest depth bits
    k |= uint64_t(desc.layer & 0x7Fu) << 16;
    k |= desc.group;
    *key = k;
}

void qeMakeRenderSortKeyKind4(uint64_t* key, const QeRnSortKeyDesc& desc)
{
    const uint32_t d = qeRnSortDepth(desc.depth);
    uint64_t k = uint64_t(uint8_t(~desc.subKey)) << 56;
    // Within one sub-key, reversed items follow the others, because their bits 48 to 55 are set
    // and the other branch leaves those at 0.
    if (desc.reverse != 0)
        k |= (uint64_t(0xFF) << 48) | (uint64_t(uint32_t(~d)) << 16);
    else
        k |= uint64_t(d | (uint32_t(desc.group) << 16)) << 16; // deep items share the group's bits
    k |= desc.layer & 0x7Fu;
    *key = k;
}

void qeMakeRenderSortKeyDefault(uint64_t* key, const QeRnSortKeyDesc& desc)
{
    const uint32_t d = qeRnSortDepth(desc.depth);
    // Reversed items take the top byte 0xFF, which places them behind layers 0 to 254, far ones
    // first. The others sort by layer, group, depth and then sub-key.
    if (desc.reverse != 0)
        *key = (uint64_t(0xFF) << 56) | (uint64_t(uint32_t(~d)) << 8) | uint8_t(~desc.subKey);
    else
        *key = (uint64_t(desc.layer) << 56) | (uint64_t(desc.group) << 40) | (uint64_t(d) << 8) | desc.subKey;
}

void qeMakeRenderSortKey(uint64_t* key, const QeRnSortKeyDesc& desc)
{
    switch (desc.kind) {
    case QE_RN_SORT_BACK_TO_FRONT:
        qeMakeRenderSortKeyKind1(key, desc);
        break;
    case QE_RN_SORT_FRONT_TO_BACK:
        qeMakeRenderSortKeyKind2(key, desc);
        break;
    case QE_RN_SORT_UI_BACK_TO_FRONT_2D:
        qeMakeRenderSortKeyKind3(key, desc);
        break;
    case QE_RN_SORT_UI_BACK_TO_FRONT_3D:
        qeMakeRenderSortKeyKind4(key, desc);
        break;
    default:
        qeMakeRenderSortKeyDefault(key, desc);
        break;
    }
}

namespace {

const uint32_t kInsertionRun = 32;

void insertionSort(QeRnVisibleItem* items, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        const QeRnVisibleItem item = items[i];
        uint32_t j = i;
        // Strictly greater: an equal key stays behind the one appended before it.
        while (j > 0 && items[j - 1].key > item.key) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

// The left half is never longer than the right, so it fits the (count + 1) / 2 scratch items.
void mergeSort(QeRnVisibleItem* items, uint32_t count, QeRnVisibleItem* scratch)
{
    if (count <= kInsertionRun) {
        insertionSort(items, count);
        return;
    }
    // 33 items split into 16 and 17. The halves are sorted one after the other, so both can use
    // the same scratch.
    const uint32_t left = count / 2;
    mergeSort(items, left, scratch);
    mergeSort(items + left, count - left, scratch);
    if (items[left - 1].key <= items[left].key)
        return; // already in order: common for lists appended near-sorted
    // Only the left half needs saving: the write position stays behind the next unread right item
    // while left items remain. On equal keys the left item is taken, which keeps the append order,
    // and leftover right items are already in place.
    memcpy(scratch, items, left * sizeof(QeRnVisibleItem));
    uint32_t i = 0, j = left, out = 0;
    while (i < left && j < count)
        items[out++] = items[j].key < scratch[i].key ? items[j++] : scratch[i++];
    if (i < left)
        memcpy(items + out, scratch + i, (left - i) * sizeof(QeRnVisibleItem));
}

} // namespace

void qeRnSortVisibleItems(QeRnVisibleItem* items, uint32_t count, QeRnVisibleItem* scratch)
{
    if (count < 2)
        return;
    if (scratch == nullptr) {
        if (count > kInsertionRun)
            return; // our own misuse: a caller that gives no scratch sorts nothing longer
        insertionSort(items, count);
        return;
    }
    mergeSort(items, count, scratch);
}

void qeRnSortVisibleList(const QeJob* job, void*)
{
    // The job holds only an address, so the record, its items and its scratch must stay alive
    // until the job has run.
    const QeRnSortRecord* record = reinterpret_cast<const QeRnSortRecord*>(static_cast<uintptr_t>(job->userData));
    if (record != nullptr)
        qeRnSortVisibleItems(record->items, record->count, record->scratch);
}

} // namespace qevo
