// The semantic table: entries {text copy, count}; a count of 0 marks a free entry that the next
// new name reuses. The table is freed when its last live name goes, and made again on next use.
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstring>

namespace qevo {

namespace {

// `text` is a terminated copy from g_pool, and null while the entry is free.
struct Entry {
    char* text;
    uint32_t count;
};

// `live` counts the entries with a nonzero count. It can be smaller than entries.size(), since
// freed entries stay in the array so that the other indexes keep their meaning.
struct Table {
    explicit Table(QeIAllocPool& pool) : entries(pool), live(0) {}
    QeArray<Entry> entries;
    uint32_t live;
};

QeIAllocPool* g_pool = nullptr;
Table* g_table = nullptr;

// A function-local static is constructed on first use, so the lock also works for names acquired
// while other static objects are still being initialised.
QeCriticalSection& tableLock()
{
    static QeCriticalSection lock;
    return lock;
}

struct Locked {
    Locked() { tableLock().lock(); }
    ~Locked() { tableLock().unlock(); }
};

// The caller holds the lock. An existing table is kept and `capacity` ignored; g_table is set only
// once the room has been reserved, so a failure leaves no half-made table behind.
QEerrno createLocked(uint32_t capacity)
{
    if (g_table != nullptr)
        return QE_OK;
    if (g_pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    Table* table = qeNewFromPool<Table>(g_pool, *g_pool);
    if (table == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (table->entries.setCapacity(capacity, QE_NO_MAXIMUM) != QE_OK) {
        qeDeleteFromPool(g_pool, table);
        return qeSetErrno(QE_ENOMEM);
    }
    g_table = table;
    return QE_OK;
}

// Call only with no live names: the text copies are not freed here.
void destroyTableLocked()
{
    qeDeleteFromPoolAndNull(g_pool, g_table);
}

} // namespace

// Set without the lock, and not to be changed while a table exists, because the table and its
// texts are freed through whatever pool is set at that time.
void qeKeyframeSetPool(QeIAllocPool* pool) { g_pool = pool; }
QeIAllocPool* qeKeyframePool() { return g_pool; }

QEerrno qeKeyframeSemanticTableCreate(uint32_t capacity)
{
    Locked locked;
    return createLocked(capacity);
}

int32_t qeKeyframeSemanticAcquireN(const char* text, uint32_t length)
{
    Locked locked;
    if (createLocked(QE_KEYFRAME_DEFAULT_STRINGS) != QE_OK)
        return -1;
    QeArray<Entry>& entries = g_table->entries;
    int32_t freeEntry = -1;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        // The scan goes on after a free entry is found, as the name may still be live further
        // along and must not be entered twice.
        if (e.count == 0) {
            if (freeEntry < 0)
                freeEntry = int32_t(i);
            continue;
        }
        // The second test rejects longer names: for "pos" with length 3, the entry "pos[y" matches
        // 3 characters but has '[' at position 3. `text` must have no zero byte within `length`.
        if (strncmp(e.text, text, length) == 0 && e.text[length] == 0) { // stops at the shorter text
            ++e.count;
            return int32_t(i);
        }
    }
    char* copy = static_cast<char*>(g_pool->allocate(length + 1, 1));
    if (copy == nullptr) {
        qeSetErrno(QE_ENOMEM);
        // createLocked() may just have made this table; with no live name, no later release would
        // ever free it.
        if (g_table->live == 0)
            destroyTableLocked();
        return -1;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    if (freeEntry < 0) {
        if (entries.pushBack(Entry{copy, 1}) != QE_OK) {
            g_pool->deallocate(copy);
            if (g_table->live == 0)
                destroyTableLocked();
            return -1;
        }
        freeEntry = int32_t(entries.size() - 1);
    } else {
        entries[uint32_t(freeEntry)] = Entry{copy, 1};
    }
    ++g_table->live;
    return freeEntry;
}

int32_t qeKeyframeSemanticAcquire(const char* text)
{
    if (text == nullptr)
        text = "";
    return qeKeyframeSemanticAcquireN(text, uint32_t(strlen(text)));
}

void qeKeyframeSemanticAddRef(int32_t index)
{
    Locked locked;
    if (index < 0 || g_table == nullptr || uint32_t(index) >= g_table->entries.size())
        return;
    Entry& e = g_table->entries[uint32_t(index)];
    // A free entry is not revived, since its text is already gone.
    if (e.count != 0)
        ++e.count;
}

void qeKeyframeSemanticRelease(int32_t index)
{
    Locked locked;
    if (index < 0 || g_table == nullptr || uint32_t(index) >= g_table->entries.size())
        return;
    Entry& e = g_table->entries[uint32_t(index)];
    // Testing for 0 first keeps a surplus release from wrapping the count round to 4294967295.
    if (e.count == 0 || --e.count != 0)
        return;
    g_pool->deallocate(e.text);
    e.text = nullptr;
    // With the table gone every old index loses its meaning, and the next table numbers its names
    // from 0 again.
    if (--g_table->live == 0)
        destroyTableLocked();
}

const char* qeKeyframeSemanticName(int32_t index)
{
    Locked locked;
    if (index < 0 || g_table == nullptr || uint32_t(index) >= g_table->entries.size())
        return nullptr;
    const Entry& e = g_table->entries[uint32_t(index)];
    return e.count != 0 ? e.text : nullptr;
}

uint32_t qeKeyframeSemanticLiveCount()
{
    Locked locked;
    return g_table != nullptr ? g_table->live : 0;
}

uint32_t qeKeyframeSemanticCapacity()
{
    Locked locked;
    return g_table != nullptr ? g_table->entries.getCapacity() : 0;
}

// Cuts at the last bracket: "pos[y" gives 3, and "a[0][z" gives 4.
uint32_t qeKeyframeBaseNameLength(const char* name)
{
    const char* bracket = strrchr(name, '[');
    return bracket != nullptr ? uint32_t(bracket - name) : uint32_t(strlen(name));
}

uint32_t qeKeyframeNameComponent(const char* name)
{
    const char* bracket = strrchr(name, '[');
    if (bracket == nullptr)
        return 0;
    // With nothing after the bracket this reads the terminator and yields 0. Only lower-case
    // letters count.
    switch (bracket[1]) {
    case 'w': return 3;
    case 'y': return 1;
    case 'z': return 2;
    default: return 0;
    }
}

// `other` must be live or -1. The index is stored even when no reference could be taken, and the
// later release would then take one from whichever name has moved into that entry.
void QeKeyframeSemanticRef::assignIndex(int32_t other)
{
    qeKeyframeSemanticAddRef(other); // before the release, so assigning to itself keeps the name
    release();
    index = other;
}

void QeKeyframeSemanticRef::release()
{
    qeKeyframeSemanticRelease(index);
    // Makes a second release, such as the destructor's after an explicit call, do nothing.
    index = -1;
}

} // namespace qevo
