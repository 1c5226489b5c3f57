// Visible items and their per-scene lists: a 16-byte item with a 64-bit sort key and the place
// of its commands in the scene's draw-call buffer; a list of fixed capacity that visibility jobs
// append to with one atomic add (a refused add is undone and the item dropped); the sort key
// layouts and the sort job that orders a list by ascending unsigned key, keeping the append
// order of equal keys.
#pragma once
#include <atomic>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeJob;

struct QeRnVisibleItem {
    uint64_t key;
    uint32_t commandOffset; // byte offset of the item's commands in the scene's draw-call buffer
    uint32_t commandBytes;  // 0: no commands (the draw-call buffer was full)
};
static_assert(sizeof(QeRnVisibleItem) == 16, "items are sorted and copied as 16-byte records");

class QeRnVisibleList {
public:
    // Header and a 128-byte aligned item array of `capacity` items from `pool`; null without memory.
    static QeRnVisibleList* create(QeIAllocPool& pool, uint32_t capacity);
    // Gives both blocks back to the pool they came from; accepts null.
    static void destroy(QeRnVisibleList* list);

    // Any thread. False when the list is full (the item is dropped).
    bool append(const QeRnVisibleItem& item);
    // Reserves n places at once; false (nothing added) when the run does not fit.
    bool appendRun(const QeRnVisibleItem* items, uint32_t n);
    // Any thread: one place for the caller to fill before the list is sorted; null (the add
    // undone) when the list is full.
    QeRnVisibleItem* reserve();
    uint32_t getCount() const;
    void clear() { counter.store(0, std::memory_order_relaxed); }

    uint32_t capacity;
    QeRnVisibleItem* items;
    std::atomic<uint32_t>* counterAddress;
    QeIAllocPool* pool;
    std::atomic<uint32_t> counter;
};

// Kind 1 to 4 pick the layouts of the same number; any other kind the default layout.
struct QeRnSortKeyDesc {
    uint32_t kind;
    uint8_t reverse;
    float depth;
    uint16_t group;
    uint8_t layer;
    uint8_t subKey;
};

enum QeRnSortKind : uint32_t {
    QE_RN_SORT_MATERIAL_STANDARD = 0, // the default layout
    QE_RN_SORT_BACK_TO_FRONT = 1,
    QE_RN_SORT_FRONT_TO_BACK = 2,
    QE_RN_SORT_UI_BACK_TO_FRONT_2D = 3,
    QE_RN_SORT_UI_BACK_TO_FRONT_3D = 4,
};

// The depth field: depth x 256 truncated, its low 32 bits; NaN and depths past the 64-bit
// range give 0 and the nearest end.
uint32_t qeRnSortDepth(float depth);
void qeMakeRenderSortKey(uint64_t* key, const QeRnSortKeyDesc& desc);
void qeMakeRenderSortKeyKind1(uint64_t* key, const QeRnSortKeyDesc& desc);
void qeMakeRenderSortKeyKind2(uint64_t* key, const QeRnSortKeyDesc& desc);
void qeMakeRenderSortKeyKind3(uint64_t* key, const QeRnSortKeyDesc& desc);
void qeMakeRenderSortKeyKind4(uint64_t* key, const QeRnSortKeyDesc& desc);
void qeMakeRenderSortKeyDefault(uint64_t* key, const QeRnSortKeyDesc& desc);

// What the sort job's user value points at. `scratch` holds (count + 1) / 2 items.
struct QeRnSortRecord {
    QeRnVisibleItem* items;
    uint32_t count;
    QeRnVisibleItem* scratch;
};

// Stable merge sort by ascending key: runs of at most 32 items by insertion, then merges that
// go through `scratch` ((count + 1) / 2 items).
void qeRnSortVisibleItems(QeRnVisibleItem* items, uint32_t count, QeRnVisibleItem* scratch);
// Job function; user value: the address of a QeRnSortRecord.
void qeRnSortVisibleList(const QeJob* job, void* workspace);

} // namespace qevo
