// Target lists (the output slots of animated targets, by row), bindings (channel -> slot maps,
// shared through one process-wide cache under the binding lock) and binding sets.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeCriticalSection;
class QeIAllocPool;
class QeKeyframeChannelGroup;
class QeKeyframeChannelSet;

// The names of one semantic kind in a target row; each index holds one table reference.
struct QeKeyframeSemanticSet {
    explicit QeKeyframeSemanticSet(QeIAllocPool& pool, uint32_t k) : kind(k), names(pool) {}
    ~QeKeyframeSemanticSet();
    uint32_t kind;
    QeArray<int32_t> names;
};

// Rows of semantic sets; a row's slots are numbered flatly through its sets in order.
class QeKeyframeTargetList {
public:
    struct Row {
        QeKeyframeSemanticSet** sets; // keyframe pool, owned
        uint32_t count;
    };

    QeKeyframeTargetList(); // takes the next process-wide id
    ~QeKeyframeTargetList();
    QeKeyframeTargetList(const QeKeyframeTargetList&) = delete;
    QeKeyframeTargetList& operator=(const QeKeyframeTargetList&) = delete;

    uint32_t getId() const { return id; }
    uint32_t rowCount() const { return rows.size(); }
    // Rows from n on are emptied; new rows are empty. 12 when out of memory.
    QEerrno setRowCount(uint32_t n);
    const Row* row(uint32_t r) const { return rows.at(r); }
    uint32_t slotCount(uint32_t row) const;
    const char* slotName(uint32_t row, uint32_t flatIndex) const; // null when out of range
    // First slot of that kind whose name is the first `length` bytes of `name`; -1 when none.
    int32_t findSlot(uint32_t row, const char* name, uint32_t length, uint32_t kind) const;
    int32_t findSlot(uint32_t row, const char* name, uint32_t kind) const;
    // First slot of any kind with that name; -1 when none.
    int32_t findSlotByName(uint32_t row, const char* name) const;
    // Replaces the row's sets (the list takes ownership of `sets`, from the keyframe pool).
    void setRow(uint32_t row, QeKeyframeSemanticSet** sets, uint32_t count);

private:
    static void emptyRow(Row& row);
    QeArray<Row> rows;
    uint32_t id;
};

// Fills row `row` (created when missing) from every channel of every group of the set: one
// semantic set per kind holding the distinct base names in order of first appearance, ordered
// by kind 3, 1, 0, 2, 4, 6, 8, 9, 10, 11, 5, 7. Returns the number of sets placed; -1 with 12
// recorded when out of memory (the row is left as it was).
int32_t qeFillNameTable(QeKeyframeTargetList& list, uint32_t row, const QeKeyframeChannelSet& set);

// Slot of each channel of one group for one target row (-1: not bound). Counted; equal maps
// are shared.
struct QeKeyframeBinding {
    std::atomic<uint32_t> refs;
    QeIAllocPool* pool;
    int32_t* slots;
    uint32_t count;
    QeKeyframeBinding* next; // cache chain
};

// The binding of `group` onto row `row` of `list`, holding one reference; null with 12 recorded
// when out of memory.
QeKeyframeBinding* qeKeyframeBindingAcquire(const QeKeyframeChannelGroup& group, const QeKeyframeTargetList& list,
                                            uint32_t row);
void qeKeyframeBindingRelease(QeKeyframeBinding* binding); // null is ignored
// The animation binding lock: guards the binding cache and the animation targets' shared maps.
QeCriticalSection& qeKeyframeBindingLock();
uint32_t qeKeyframeBindingCacheSize(); // live bindings, for tests and debug display

// One binding per (target row, group): entry r x group count + g.
class QeKeyframeBindingSet {
public:
    QeKeyframeBindingSet();
    ~QeKeyframeBindingSet() { clear(); }
    QeKeyframeBindingSet(const QeKeyframeBindingSet&) = delete;
    QeKeyframeBindingSet& operator=(const QeKeyframeBindingSet&) = delete;

    // Binds every group of `set` onto every row of `list`; 12 when out of memory (the set is
    // left cleared). Both must outlive the binding set's use.
    QEerrno bind(const QeKeyframeChannelSet& set, const QeKeyframeTargetList& list);
    void clear();
    const QeKeyframeBinding* entry(uint32_t row, uint32_t group) const;
    const QeKeyframeChannelSet* channelSet() const { return boundSet; }
    const QeKeyframeTargetList* targetList() const { return boundList; }

private:
    QeArray<QeKeyframeBinding*> entries;
    const QeKeyframeTargetList* boundList;
    const QeKeyframeChannelSet* boundSet;
    uint32_t groupTotal;
};

} // namespace qevo
