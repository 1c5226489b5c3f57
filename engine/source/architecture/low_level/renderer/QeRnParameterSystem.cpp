// Scopes, shader symbols and scope lists of the parameter system.
#include "architecture/low_level/renderer/QeRnParameterSystem.h"

#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

namespace {

// Keeps scopes, shader symbols and scope lists in tables that pair a by-name map with an array in
// creation order, so a record's index is also its array position. Adding a name allocates a record
// holding its own copy of the name, appends it to the array and then enters it in the map, undoing
// the append when the map refuses. Scope lists borrow pointers to scope records and own only their
// array of pointers, so the destructor frees lists, scopes and symbols separately.
typedef QeHashMap<const char*, void*> NameMap;

struct Symbol {
    uint32_t index;
    void* sampler; // none until a sampler is set
    const char* name;
};

// One block holding the record and its name behind it.
template <class R>
R* makeNamed(QeIAllocPool& pool, const char* name)
{
    const size_t length = strlen(name);
    // Too long a name gives null, which addScope() and registerShaderSymbol() report as QE_ENOMEM,
    // the same as a failed allocation.
    if (length > 0xFFFFu)
        return nullptr;
    // The extra byte holds the terminator: a 5-character name takes sizeof(R) + 6 bytes.
    void* memory = pool.allocate(static_cast<uint32_t>(sizeof(R) + length + 1), alignof(R) < 8 ? 8 : alignof(R));
    if (memory == nullptr)
        return nullptr;
    // Value-initialization zeroes the fields that callers do not set, such as a symbol's sampler.
    R* record = new (memory) R();
    char* copy = reinterpret_cast<char*>(record + 1);
    memcpy(copy, name, length + 1);
    // The name shares the record's block, so freeing the record ends the name as well.
    record->name = copy;
    return record;
}

} // namespace

struct QeRnParameterSystem::Tables {
    explicit Tables(QeIAllocPool& pool)
        : scopes(pool, 8u, 0xFFFFu, 4.0f, false), symbols(pool, 8u, 0xFFFFu, 4.0f, false), scopeOrder(pool),
          symbolOrder(pool), lists(pool)
    {
    }
    NameMap scopes;  // name -> QeRnScopeEntry
    NameMap symbols; // name -> Symbol
    // scopeOrder[i] is the scope with scopeIndex i. The destructor frees the records through this
    // array, not through the map.
    QeArray<QeRnScopeEntry*> scopeOrder;
    QeArray<Symbol*> symbolOrder;
    QeArray<QeRnScopeList*> lists;
};

QeRnParameterSystem::QeRnParameterSystem(QeIAllocPool& pool)
    : allocator(pool), tables(qeNewFromPool<Tables>(&pool, pool))
{
    // The first scope added gets index 0. Without tables this fails and defaultScope stays null.
    addScope(DEFAULT_SCOPE);
    defaultScope = tables != nullptr && tables->scopeOrder.size() != 0 ? tables->scopeOrder[0] : nullptr;
}

QeRnParameterSystem::~QeRnParameterSystem()
{
    if (tables == nullptr)
        return;
    // The arrays hold borrowed scope records, so only the array and the list itself are released
    // here.
    for (uint32_t i = 0; i < tables->lists.size(); ++i) {
        qeDeleteFromPool(&allocator, tables->lists[i]->entries);
        allocator.deallocate(tables->lists[i]);
    }
    for (uint32_t i = 0; i < tables->scopeOrder.size(); ++i)
        allocator.deallocate(tables->scopeOrder[i]);
    for (uint32_t i = 0; i < tables->symbolOrder.size(); ++i)
        allocator.deallocate(tables->symbolOrder[i]);
    // The tables go last, because the loops above read the record pointers from them.
    qeDeleteFromPool(&allocator, tables);
}

QeRnScopeEntry* QeRnParameterSystem::makeEntry(const char* name, uint32_t index)
{
    QeRnScopeEntry* entry = makeNamed<QeRnScopeEntry>(allocator, name);
    if (entry != nullptr) {
        entry->allocator = &allocator;
        entry->scopeIndex = index;
        entry->system = this;
    }
    return entry;
}

QEerrno QeRnParameterSystem::addScope(const char* name)
{
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (tables->scopes.findValue(name) != nullptr)
        return qeSetErrno(QE_EEXIST);
    if (tables->scopes.size() >= tables->scopes.getMaxElements())
        return qeSetErrno(QE_ENOSPC);
    // The size before the insert is the next free index: with scopes 0 to 2 present, the new one
    // gets 3.
    QeRnScopeEntry* entry = makeEntry(name, tables->scopes.size());
    if (entry == nullptr || tables->scopeOrder.pushBack(entry) != QE_OK) {
        allocator.deallocate(entry);
        return qeSetErrno(QE_ENOMEM);
    }
    // The key is the record's own copy, so the caller's string need not outlive the call.
    const QEerrno err = tables->scopes.insert(entry->name, entry);
    if (err != QE_OK) {
        // Taking the entry off again keeps array and map equally long, so the next scope's index
        // still matches its array position.
        tables->scopeOrder.eraseAt(tables->scopeOrder.size() - 1);
        allocator.deallocate(entry);
    }
    return err;
}

const QeRnScopeEntry* QeRnParameterSystem::findScope(const char* name) const
{
    void** found = tables != nullptr ? tables->scopes.findValue(name) : nullptr;
    return found != nullptr ? static_cast<const QeRnScopeEntry*>(*found) : nullptr;
}

uint32_t QeRnParameterSystem::getScopeCount() const { return tables != nullptr ? tables->scopes.size() : 0; }

// The index must be below getScopeCount(); it is not checked here.
const QeRnScopeEntry* QeRnParameterSystem::getScopeAt(uint32_t index) const { return tables->scopeOrder[index]; }

QEerrno QeRnParameterSystem::registerShaderSymbol(const char* name)
{
    if (tables == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A repeated symbol is a success and keeps its index, unlike a repeated scope in addScope().
    if (tables->symbols.findValue(name) != nullptr)
        return QE_OK;
    Symbol* symbol = makeNamed<Symbol>(allocator, name);
    if (symbol == nullptr || tables->symbolOrder.pushBack(symbol) != QE_OK) {
        allocator.deallocate(symbol);
        return qeSetErrno(QE_ENOMEM);
    }
    symbol->index = tables->symbols.size();
    const QEerrno err = tables->symbols.insert(symbol->name, symbol);
    if (err != QE_OK) {
        tables->symbolOrder.eraseAt(tables->symbolOrder.size() - 1);
        allocator.deallocate(symbol);
    }
    return err;
}

bool QeRnParameterSystem::hasSymbol(const char* name) const
{
    return tables != nullptr && tables->symbols.findValue(name) != nullptr;
}

uint32_t QeRnParameterSystem::getSymbolCount() const { return tables != nullptr ? tables->symbols.size() : 0; }

QeRnScopeList* QeRnParameterSystem::getScopeList(const char* const* names, uint32_t count)
{
    if (tables == nullptr)
        return nullptr;
    for (uint32_t l = 0; l < tables->lists.size(); ++l) {
        QeRnScopeList* list = tables->lists[l];
        bool holdsAll = true;
        for (uint32_t n = 0; n < count && holdsAll; ++n) {
            const QeRnScopeEntry* entry = findScope(names[n]);
            // An unknown name does not spoil the match, as a new list would leave it out too.
            // Extra scopes do no harm: [default, A, B] serves a request for A alone.
            holdsAll = entry == nullptr || list->entries->find(const_cast<QeRnScopeEntry*>(entry)) >= 0;
        }
        if (holdsAll)
            return list;
    }
    QeRnScopeList* list = static_cast<QeRnScopeList*>(allocator.allocate(sizeof(QeRnScopeList), 8));
    QeArray<QeRnScopeEntry*>* entries = qeNewFromPool<QeArray<QeRnScopeEntry*>>(&allocator, allocator);
    bool made = list != nullptr && entries != nullptr && entries->pushBack(defaultScope) == QE_OK;
    for (uint32_t n = 0; n < count && made; ++n) {
        QeRnScopeEntry* entry = const_cast<QeRnScopeEntry*>(findScope(names[n]));
        // The search drops repeats, including the default scope when it is named: B, default, B
        // gives [default, B].
        if (entry != nullptr && entries->find(entry) < 0)
            made = entries->pushBack(entry) == QE_OK;
    }
    if (made) {
        *list = QeRnScopeList{&allocator, tables->lists.size(), entries};
        made = tables->lists.pushBack(list) == QE_OK;
    }
    // Appending to the table is the last step, so a list that failed is not in the table and can
    // be freed here.
    if (!made) {
        qeDeleteFromPool(&allocator, entries);
        allocator.deallocate(list);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return list;
}

uint32_t QeRnParameterSystem::getScopeListCount() const { return tables != nullptr ? tables->lists.size() : 0; }
QeRnScopeList* QeRnParameterSystem::getScopeListAt(uint32_t index) const { return tables->lists[index]; }

} // namespace qevo
