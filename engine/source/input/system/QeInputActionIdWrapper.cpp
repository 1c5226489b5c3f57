// The interned-name table: a multimap from the name's hash to its stored copy; equal hashes of
// different texts each keep their own entry. A reader-writer lock lets look-ups of names already
// stored run side by side; only a new name takes the table alone.
#include "input/system/QeInputActionIdWrapper.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeMemorySystem.h"

#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace qevo {

const QeObjectTypeInfo QeInputActionIdWrapper::typeInfo("ActionID", "QeInputActionIdWrapper");

struct QeActionNameTable::Map : QeHashMap<uint32_t, char*> {
    explicit Map(QeIAllocPool& pool) : QeHashMap<uint32_t, char*>(pool, 64, 0xFFFFFFFFu, 4.0f, true) {}
    const char* findText(uint32_t h, const char* name)
    {
        for (Node* n = QeHashMap<uint32_t, char*>::find(h); n != end() && n->value.key == h; n = next(n)) {
            if (strcmp(n->value.value, name) == 0)
                return n->value.value;
        }
        return nullptr;
    }
    std::shared_mutex lock;
};

QeActionNameTable& QeActionNameTable::instance()
{
    static QeActionNameTable table;
    return table;
}

QeActionNameTable::QeActionNameTable()
{
    // The system pool is made first, so it outlives the table at exit.
    QeIAllocPool& pool = qeGetSystemPool();
    void* memory = pool.allocate(sizeof(Map), alignof(Map));
    map = memory != nullptr ? new (memory) Map(pool) : nullptr;
}

QeActionNameTable::~QeActionNameTable()
{
    if (map == nullptr)
        return;
    QeIAllocPool& pool = qeGetSystemPool();
    for (Map::Node* n = map->first(); n != map->end(); n = Map::next(n))
        pool.deallocate(n->value.value);
    map->~Map();
    pool.deallocate(map);
    map = nullptr;
}

uint32_t QeActionNameTable::hash(const char* name)
{
    uint32_t h = 5381;
    for (const char* p = name; *p != '\0'; ++p)
        h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

const char* QeActionNameTable::intern(const char* name)
{
    if (map == nullptr)
        return nullptr;
    const uint32_t h = hash(name);
    {
        std::shared_lock<std::shared_mutex> shared(map->lock);
        if (const char* stored = map->findText(h, name))
            return stored;
    }
    std::unique_lock<std::shared_mutex> exclusive(map->lock);
    // Another thread may have stored the name between the two locks.
    if (const char* stored = map->findText(h, name))
        return stored;
    const size_t length = strlen(name);
    if (length >= 0xFFFFFFFFu)
        return nullptr;
    QeIAllocPool& pool = qeGetSystemPool();
    char* copy = static_cast<char*>(pool.allocate(static_cast<uint32_t>(length + 1), 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, name, length + 1);
    if (map->insert(h, copy) != QE_OK) {
        pool.deallocate(copy);
        return nullptr;
    }
    return copy;
}

uint32_t QeActionNameTable::size() const
{
    if (map == nullptr)
        return 0;
    std::shared_lock<std::shared_mutex> shared(map->lock);
    return map->size();
}

QeInputActionIdWrapper::QeInputActionIdWrapper(const char* name) : id(nullptr)
{
    if (name != nullptr && name[0] != '\0')
        id = QeActionNameTable::instance().intern(name);
}

} // namespace qevo
