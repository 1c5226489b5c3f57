// The parameter system's scopes, shader symbols and scope lists: scope 0 is the default scope
// "IxoDefaultGlobal"; the pipeline script declares the others (1, 2, ... in declaration order)
// and the render-target shader symbols; every scene asks for the scope list holding the scopes
// it names, the default scope first. Names are the system's own copies, compared exactly.
// Records live until the system is destroyed. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnParameterSystem;
template <class T>
class QeArray;

// What a scope name resolves to.
struct QeRnScopeEntry {
    QeIAllocPool* allocator;
    uint32_t scopeIndex;
    QeRnParameterSystem* system;
    const char* name; // the system's copy
};

struct QeRnScopeList {
    QeIAllocPool* allocator;
    uint32_t listIndex; // position in the system's scope lists
    QeArray<QeRnScopeEntry*>* entries; // the default scope's entry first
};

class QeRnParameterSystem {
public:
    static constexpr const char* DEFAULT_SCOPE = "IxoDefaultGlobal";

    // Every copy, table and list comes from `allocator`.
    explicit QeRnParameterSystem(QeIAllocPool& allocator);
    ~QeRnParameterSystem();
    QeRnParameterSystem(const QeRnParameterSystem&) = delete;
    QeRnParameterSystem& operator=(const QeRnParameterSystem&) = delete;

    // 0; 17 when the name is already a scope (it keeps its index); 28 when the map is full; 12.
    QEerrno addScope(const char* name);
    const QeRnScopeEntry* findScope(const char* name) const; // null when no scope has the name
    uint32_t getScopeCount() const;
    const QeRnScopeEntry* getScopeAt(uint32_t index) const; // in scope-index order
    const QeRnScopeEntry* getDefaultScope() const { return defaultScope; }

    // Enters the name with the next symbol index unless it is a symbol already; 12 when it cannot.
    QEerrno registerShaderSymbol(const char* name);
    bool hasSymbol(const char* name) const;
    uint32_t getSymbolCount() const;

    // The first list holding every named scope (no names: the first list), else a new list
    // [default, the named scopes in order]. A name that is no scope is left out. Null when a new
    // list cannot be made (12).
    QeRnScopeList* getScopeList(const char* const* names, uint32_t count);
    uint32_t getScopeListCount() const;
    QeRnScopeList* getScopeListAt(uint32_t index) const;

private:
    struct Tables;
    QeRnScopeEntry* makeEntry(const char* name, uint32_t index);

    QeIAllocPool& allocator;
    Tables* tables;                       // from allocator
    QeRnScopeEntry* defaultScope = nullptr;
};

} // namespace qevo
