// Target rows, the binding cache and binding sets. A binding's count drops to 0 only under the
// binding lock, so a search of the cache never meets a binding being destroyed.
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"

#include "base/core/QeAssert.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cstring>
#include <new>

namespace qevo {

// Works out, ahead of evaluation, which output slot each keyframe channel drives. qeFillNameTable
// collects the base names of a channel set into one row of a target list, qeKeyframeBindingAcquire
// looks each channel of a group up in such a row to build a slot map, and
// QeKeyframeBindingSet::bind does so for each pair of row and group. Equal maps are shared through
// the chain headed by g_cache, which is read and changed under the binding lock. Rows must be
// filled before they are bound, since nothing here updates a map when its row changes later.
static QeIAllocPool& keyframePool()
{
    QeIAllocPool* pool = qeKeyframePool();
    QE_ASSERT(pool != nullptr);
    return *pool;
}

QeKeyframeSemanticSet::~QeKeyframeSemanticSet()
{
    for (uint32_t i = 0; i < names.size(); ++i)
        qeKeyframeSemanticRelease(names[i]);
}

// Null reaches this too: the cleanup in qeFillNameTable passes its entry for every kind, also for
// kinds that never got a set.
static void destroySemanticSet(QeKeyframeSemanticSet* set)
{
    qeDeleteFromPool(&keyframePool(), set);
}

// Atomic, so lists built on several threads get different ids; counting starts at 1.
static std::atomic<uint32_t> g_nextTargetListId{1};

QeKeyframeTargetList::QeKeyframeTargetList() : rows(keyframePool()), id(g_nextTargetListId.fetch_add(1)) {}

QeKeyframeTargetList::~QeKeyframeTargetList() { setRowCount(0); }

void QeKeyframeTargetList::emptyRow(Row& row)
{
    for (uint32_t i = 0; i < row.count; ++i)
        destroySemanticSet(row.sets[i]);
    if (row.sets != nullptr)
        keyframePool().deallocate(row.sets);
    // Resetting both fields lets the same row be emptied again or refilled without touching freed
    // sets.
    row.sets = nullptr;
    row.count = 0;
}

QEerrno QeKeyframeTargetList::setRowCount(uint32_t n)
{
    // A Row has no destructor, so the sets of dropped rows must be freed before resize forgets
    // them. When the list grows, this loop does not run.
    for (uint32_t r = n; r < rows.size(); ++r)
        emptyRow(rows[r]);
    return rows.resize(n, Row{nullptr, 0});
}

void QeKeyframeTargetList::setRow(uint32_t r, QeKeyframeSemanticSet** sets, uint32_t count)
{
    QE_ASSERT(r < rows.size());
    // The old sets die first, so `sets` must not be the array the row already holds.
    emptyRow(rows[r]);
    rows[r].sets = sets;
    rows[r].count = count;
}

uint32_t QeKeyframeTargetList::slotCount(uint32_t r) const
{
    const Row* row = rows.at(r);
    if (row == nullptr)
        return 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i < row->count; ++i)
        total += row->sets[i]->names.size();
    return total;
}

const char* QeKeyframeTargetList::slotName(uint32_t r, uint32_t flatIndex) const
{
    const Row* row = rows.at(r);
    if (row == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < row->count; ++i) {
        const QeArray<int32_t>& names = row->sets[i]->names;
        if (flatIndex < names.size())
            return qeKeyframeSemanticName(names[flatIndex]);
        // Turns the flat index into one relative to the next set. With sets of 3 and 2 names,
        // index 4 becomes 1 and yields the second name of the second set.
        flatIndex -= names.size();
    }
    return nullptr;
}

// Walks the row's slots in flat order; `kind` < 0 matches every set.
static int32_t findInRow(const QeKeyframeTargetList::Row* row, const char* name, uint32_t length, int64_t kind)
{
    if (row == nullptr)
        return -1;
    int32_t base = 0;
    for (uint32_t i = 0; i < row->count; ++i) {
        const QeKeyframeSemanticSet& set = *row->sets[i];
        // `kind` is 64 bits wide so that any 32-bit kind stays non-negative and cannot be mistaken
        // for the match-all value.
        if (kind < 0 || set.kind == uint32_t(kind)) {
            for (uint32_t j = 0; j < set.names.size(); ++j) {
                const char* text = qeKeyframeSemanticName(set.names[j]);
                // The prefix must match and the stored name must end there: "hip" with length 3
                // finds "hip" but not "hips".
                if (text != nullptr && strncmp(text, name, length) == 0 && text[length] == 0)
                    return base + int32_t(j);
            }
        }
        // Sets of other kinds are counted too, because slots are numbered through the whole row:
        // the first name of a set that follows 3 other names is slot 3.
        base += int32_t(set.names.size());
    }
    return -1;
}

int32_t QeKeyframeTargetList::findSlot(uint32_t r, const char* name, uint32_t length, uint32_t kind) const
{
    return findInRow(rows.at(r), name, length, kind);
}

int32_t QeKeyframeTargetList::findSlot(uint32_t r, const char* name, uint32_t kind) const
{
    return findInRow(rows.at(r), name, uint32_t(strlen(name)), kind);
}

int32_t QeKeyframeTargetList::findSlotByName(uint32_t r, const char* name) const
{
    return findInRow(rows.at(r), name, uint32_t(strlen(name)), -1);
}

// Kinds 5 and 7 come last so the slots of the ordered kinds do not move when they appear.
static const uint32_t kRowOrder[QE_KEYFRAME_SEMANTIC_KINDS] = {3, 1, 0, 2, 4, 6, 8, 9, 10, 11, 5, 7};

// Builds the new sets apart from the list and hands them over as the last step, after everything
// that can fail, so a failure leaves the row's old sets in place.
int32_t qeFillNameTable(QeKeyframeTargetList& list, uint32_t row, const QeKeyframeChannelSet& set)
{
    QeIAllocPool& pool = keyframePool();
    QeKeyframeSemanticSet* byKind[QE_KEYFRAME_SEMANTIC_KINDS] = {};
    bool failed = false;
    for (uint32_t g = 0; g < set.groupCount() && !failed; ++g) {
        const QeKeyframeChannelGroup* group = set.group(g);
        if (group == nullptr)
            continue;
        for (uint32_t c = 0; c < group->channelCount() && !failed; ++c) {
            uint32_t kind = group->channelKind(c);
            int32_t semantic = group->channelSemantic(c);
            const char* name = qeKeyframeSemanticName(semantic);
            if (name == nullptr || kind >= QE_KEYFRAME_SEMANTIC_KINDS)
                continue;
            // Only the base part of the name is stored, so channels of one kind that share a base
            // name share one slot.
            uint32_t length = qeKeyframeBaseNameLength(name);
            if (byKind[kind] == nullptr) {
                byKind[kind] = qeNewFromPool<QeKeyframeSemanticSet>(&pool, pool, kind);
                if (byKind[kind] == nullptr) {
                    failed = true;
                    break;
                }
            }
            QeArray<int32_t>& names = byKind[kind]->names;
            bool present = false;
            for (uint32_t j = 0; j < names.size() && !present; ++j) {
                const char* text = qeKeyframeSemanticName(names[j]);
                present = strncmp(text, name, length) == 0 && text[length] == 0;
            }
            if (present)
                continue;
            int32_t index = qeKeyframeSemanticAcquireN(name, length);
            if (index < 0) {
                failed = true;
            } else if (names.pushBack(index) != QE_OK) {
                // The set's destructor releases only the indices it stores, so a reference that
                // could not be stored is given back here.
                qeKeyframeSemanticRelease(index);
                failed = true;
            }
        }
    }
    uint32_t placed = 0;
    for (uint32_t k = 0; k < QE_KEYFRAME_SEMANTIC_KINDS; ++k)
        placed += byKind[k] != nullptr ? 1 : 0;
    QeKeyframeSemanticSet** sets = nullptr;
    // Without any set there is nothing to allocate: `sets` stays null, the row becomes empty and
    // the result is 0.
    if (!failed && placed != 0) {
        sets = static_cast<QeKeyframeSemanticSet**>(pool.allocate(placed * uint32_t(sizeof(void*)), alignof(void*)));
        failed = sets == nullptr;
    }
    if (!failed && row >= list.rowCount())
        failed = list.setRowCount(row + 1) != QE_OK;
    if (failed) {
        for (uint32_t k = 0; k < QE_KEYFRAME_SEMANTIC_KINDS; ++k)
            destroySemanticSet(byKind[k]);
        if (sets != nullptr)
            pool.deallocate(sets);
        qeSetErrno(QE_ENOMEM);
        return -1;
    }
    uint32_t n = 0;
    // Filled kinds 0, 3 and 5 are placed as 3, 0, 5, and the function returns 3.
    for (uint32_t k : kRowOrder) {
        if (byKind[k] != nullptr)
            sets[n++] = byKind[k];
    }
    // The new sets already hold their name references when the old ones are released here, so a
    // name found in both never drops to zero references in between.
    list.setRow(row, sets, n);
    return int32_t(n);
}

QeCriticalSection& qeKeyframeBindingLock()
{
    // Built on the first call, which C++ makes thread-safe, so the lock also works during static
    // initialisation.
    static QeCriticalSection lock;
    return lock;
}

namespace {

QeCriticalSection& bindingLock()
{
    return qeKeyframeBindingLock();
}

QeKeyframeBinding* g_cache = nullptr;

void unlinkLocked(QeKeyframeBinding* binding)
{
    // Walks the links rather than the nodes, so removing the head needs no special case. The
    // caller holds the binding lock.
    for (QeKeyframeBinding** at = &g_cache; *at != nullptr; at = &(*at)->next) {
        if (*at == binding) {
            *at = binding->next;
            break;
        }
    }
}

void destroyLocked(QeKeyframeBinding* binding)
{
    unlinkLocked(binding);
    // Copied out first, because the binding's own field must not be read after its destructor has
    // run.
    QeIAllocPool* pool = binding->pool;
    if (binding->slots != nullptr)
        pool->deallocate(binding->slots);
    binding->~QeKeyframeBinding();
    pool->deallocate(binding);
}

} // namespace

// Builds a complete new binding first, then searches the cache for an equal one. Equality is
// judged by the slot numbers alone, so different groups or rows share a binding when their maps
// are the same.
QeKeyframeBinding* qeKeyframeBindingAcquire(const QeKeyframeChannelGroup& group, const QeKeyframeTargetList& list,
                                            uint32_t row)
{
    QeIAllocPool& pool = keyframePool();
    bindingLock().lock();
    void* place = pool.allocate(sizeof(QeKeyframeBinding), alignof(QeKeyframeBinding));
    uint32_t count = group.channelCount();
    int32_t* slots = place != nullptr && count != 0
                         ? static_cast<int32_t*>(pool.allocate(count * uint32_t(sizeof(int32_t)), 4))
                         : nullptr;
    // A group without channels needs no slot array, so a null `slots` counts as a failure only
    // when `count` is not 0.
    if (place == nullptr || (count != 0 && slots == nullptr)) {
        if (place != nullptr)
            pool.deallocate(place);
        bindingLock().unlock();
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Starts with the caller's reference and goes in at the head of the chain, so the search
    // below, starting at `next`, meets older bindings only.
    QeKeyframeBinding* binding = new (place) QeKeyframeBinding{{1}, &pool, slots, count, g_cache};
    g_cache = binding;
    for (uint32_t c = 0; c < count; ++c) {
        const char* name = qeKeyframeSemanticName(group.channelSemantic(c));
        slots[c] = name != nullptr
                       ? list.findSlot(row, name, qeKeyframeBaseNameLength(name), group.channelKind(c))
                       : -1;
    }
    QeKeyframeBinding* result = binding;
    for (QeKeyframeBinding* other = binding->next; other != nullptr; other = other->next) {
        // The count is compared first so that memcmp stays within both arrays; with no channels
        // both pointers are null and memcmp is not called.
        if (other->count == count && (count == 0 || memcmp(other->slots, slots, count * sizeof(int32_t)) == 0)) {
            other->refs.fetch_add(1);
            // The new binding can go regardless of its count of 1: the lock has been held since it
            // was linked, so no other thread can have acquired it.
            destroyLocked(binding);
            result = other;
            break;
        }
    }
    bindingLock().unlock();
    return result;
}

void qeKeyframeBindingRelease(QeKeyframeBinding* binding)
{
    if (binding == nullptr)
        return;
    bindingLock().lock();
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (binding->refs.fetch_sub(1) == 1)
        destroyLocked(binding);
    bindingLock().unlock();
}

uint32_t qeKeyframeBindingCacheSize()
{
    bindingLock().lock();
    uint32_t n = 0;
    for (QeKeyframeBinding* b = g_cache; b != nullptr; b = b->next)
        ++n;
    bindingLock().unlock();
    return n;
}

QeKeyframeBindingSet::QeKeyframeBindingSet()
    : entries(keyframePool()), boundList(nullptr), boundSet(nullptr), groupTotal(0)
{
}

void QeKeyframeBindingSet::clear()
{
    // Entries can be null, for a missing group or after a bind that stopped halfway; the release
    // ignores them.
    for (uint32_t i = 0; i < entries.size(); ++i)
        qeKeyframeBindingRelease(entries[i]);
    entries.clear();
    boundList = nullptr;
    boundSet = nullptr;
    groupTotal = 0;
}

QEerrno QeKeyframeBindingSet::bind(const QeKeyframeChannelSet& set, const QeKeyframeTargetList& list)
{
    clear();
    uint32_t rows = list.rowCount();
    uint32_t groups = set.groupCount();
    // Entries start as null so that clear can run at any point of the loops below.
    if (entries.resize(rows * groups, nullptr) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    boundSet = &set;
    boundList = &list;
    groupTotal = groups;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t g = 0; g < groups; ++g) {
            const QeKeyframeChannelGroup* group = set.group(g);
            if (group == nullptr)
                continue;
            QeKeyframeBinding* binding = qeKeyframeBindingAcquire(*group, list, r);
            if (binding == nullptr) {
                clear();
                return qeSetErrno(QE_ENOMEM);
            }
            // With 3 groups, row 1 and group 2 land in entry 1 * 3 + 2 = 5.
            entries[r * groups + g] = binding;
        }
    }
    return QE_OK;
}

const QeKeyframeBinding* QeKeyframeBindingSet::entry(uint32_t row, uint32_t group) const
{
    // Without this check, group 3 of 3 in row 0 would read the entry of row 1, group 0. On a
    // cleared set groupTotal is 0, so every lookup ends here.
    if (group >= groupTotal)
        return nullptr;
    QeKeyframeBinding* const* e = entries.at(row * groupTotal + group);
    return e != nullptr ? *e : nullptr;
}

} // namespace qevo
