// What components read their properties from while an object is built: three scope tables
// (template defaults, the instance's overrides, a spawn-time table) and the chain of the scopes
// of the component being initialised. Scope tables are value trees: a component's scope is the
// child named after the component, its properties the values in that child. Property ids and
// component names are 16-byte names (longer texts match on their first 15 characters).
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeStringBase;
class QeString;
class QeTypedValue;
struct QeGameObjectTemplate;

typedef QeIValueTree QeComponentScopeTable;

// A destination handed to a property by QeGameObjectScopeChain::forward.
struct QeScopeValuePair {
    QeTypedValue* value; // receives the property's value
    uint32_t key;        // caller's word, passed through
};

// The scopes of one component, innermost last; each may be null.
class QeGameObjectScopeChain {
public:
    QeComponentScopeTable* defaults;    // from the template's defaults
    QeComponentScopeTable* overrides;   // from the instance's overrides
    QeComponentScopeTable* extraScopes; // from the spawn-time table

    // The value of the property in the innermost scope that has it; null when none does.
    QeTypedValue* find(const char* propertyId) const;

    // The getters leave the output untouched and return 87 when no scope has the property, and
    // 22 (with a trace line) when the value found is not of the size or kind the getter copies.
    QEerrno getValue(const char* propertyId, void* out16) const;    // 16 bytes: short names, ids
    QEerrno getFloat(const char* propertyId, float* out) const;
    QEerrno getVector(const char* propertyId, void* out16) const;   // 16 bytes: vectors, quaternions
    QEerrno getMatrix(const char* propertyId, float* out16) const;  // 16 floats by rows
    QEerrno getSized(const char* propertyId, void* out, uint32_t size) const; // any non-text value of `size` bytes
    QEerrno getText(const char* propertyId, QeString& out) const;   // text types only
    // As getText; a missing property is also recorded as the thread's error code.
    QEerrno getTextReported(const char* propertyId, QeString& out) const;
    // Assigns the property's value to pair.value; the assignment's code (14 for another type).
    QEerrno forward(const char* propertyId, const QeScopeValuePair& pair) const;
};

class QeGameObjectBuildContext {
public:
    QeGameObjectBuildContext();
    virtual ~QeGameObjectBuildContext();
    QeGameObjectBuildContext(const QeGameObjectBuildContext&) = default;
    QeGameObjectBuildContext& operator=(const QeGameObjectBuildContext&) = default;

    // The name of the object being built (its property group); "" when it has none.
    virtual const char* getInstanceName() const;

    // Sets the chain to the scopes named `name` of the three tables (null where a table is
    // absent or has no such scope); 0.
    QEerrno enterScope(const QeValueName& name);
    // Records `code` as the thread's error code with a trace line naming the property; returns it.
    static QEerrno reportMissing(QEerrno code, const char* propertyId, const char* valueType);

    QeGameObjectTemplate* objectTemplate; // its defaults are the outermost table; null until resolved
    uint32_t templateGeneration;          // the definitions' removal count when it was resolved
    QeComponentScopeTable* overrides;     // null when the instance has none
    QeComponentScopeTable* extraScopes;   // given at a run-time spawn; null otherwise
    uint8_t flags;                        // bit 0 persist, bit 1 archive, bit 2 network
    const uint8_t* objectId;              // the object's 16-byte id; null when it has none
    const char* instanceName;             // the object's instance name while it is built; null when none
    QeGameObjectScopeChain scopeChain;
};

} // namespace qevo
