// Named value trees: a node holds typed values and child nodes under names of at most 15
// characters (16-byte zero-padded fields compared as four words, so exact and case-sensitive).
// Three kinds share this interface: QeValueList (lists, read from documents), QeValueMap (hash
// maps) and QeValueBucketSet (values in a QeValueBucketStore, bound from packages). A node owns its
// values and children and frees them through its pool when destroyed. One thread at a time.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeTypedValue;
class QeValueType;
struct QeBoundPackage;

// 16-byte name field: cleared, then at most 15 characters copied.
struct QeValueName {
    uint32_t words[4];

    void set(const char* text);
    bool operator==(const QeValueName& other) const
    {
        return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
               words[3] == other.words[3];
    }
    const char* text() const { return reinterpret_cast<const char*>(words); } // always terminated
};

// Where a tree bound from a package reads the values its ids name.
class QeIValueSource {
public:
    // The element object of `id` (read-only, valid until the next read of its bucket); null when
    // the id names no value.
    virtual QeTypedValue* elementOf(uint32_t id) = 0;

protected:
    ~QeIValueSource() = default;
};

class QeIValueTree {
public:
    virtual ~QeIValueTree();
    // The value stored under name, or null. Owned by the node.
    virtual QeTypedValue* getValue(const char* name) = 0;
    // The child stored under name, or null. Owned by the node.
    virtual QeIValueTree* getChild(const char* name) = 0;
    // Creates a value of `type`, parses text into it and stores it; the parse's code on failure
    // (nothing stored), 12 when no value can be created.
    virtual QEerrno setFromText(const char* name, const QeValueType* type, const char* text) = 0;
    // Stores a copy of value.
    virtual QEerrno addValue(const char* name, const QeTypedValue& value) = 0;
    // Stores child, which must come from this node's createChild; the node owns it from now on
    // (also when the call fails).
    virtual QEerrno addChild(const char* name, QeIValueTree* child) = 0;
    // A new empty node of the same kind on the same pool (capacities matter to bucket sets only).
    virtual QEerrno createChild(uint32_t valueCapacity, uint32_t childCapacity, QeIValueTree** out) = 0;
    // Fills the node from the value set at setOffset of a bound package; bucket sets only (the
    // other kinds return 0 and do nothing).
    virtual QEerrno bindBlock(const QeBoundPackage& package, uint32_t setOffset);
    // Destroys the node with everything it owns and frees it through its pool.
    virtual void destroy() = 0;
};

} // namespace qevo
