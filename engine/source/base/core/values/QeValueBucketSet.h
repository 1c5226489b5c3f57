// Value tree over a value store: pairs of (name address, value id) and (name address, child set),
// each array with a capacity fixed when the set is made. Names live in the store as shortname
// values (package names are read in place), so a pair holds only their address.
#pragma once
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeValueBucketStore;

class QeValueBucketSet final : public QeIValueTree {
public:
    // A set on `pool` with room for the given numbers of pairs; null (12 recorded) when the pool
    // is exhausted.
    static QeValueBucketSet* create(QeIAllocPool& pool, QeValueBucketStore& store, uint32_t valueCapacity,
                                    uint32_t childCapacity);
    // A set that reads its values from `source` and is filled only by bindBlock (the calls that
    // add values give 12). The source must outlive the set.
    static QeValueBucketSet* createBound(QeIAllocPool& pool, QeIValueSource& source);

    // The element object of the first pair with that name (read-only, valid until the next read of
    // its bucket); null when absent.
    QeTypedValue* getValue(const char* name) override;
    QeIValueTree* getChild(const char* name) override;
    // 12 when no bucket holds the type, the bucket refuses the value or the pair array is full.
    QEerrno setFromText(const char* name, const QeValueType* type, const char* text) override;
    QEerrno addValue(const char* name, const QeTypedValue& value) override;
    QEerrno addChild(const char* name, QeIValueTree* child) override; // 12 when full
    QEerrno createChild(uint32_t valueCapacity, uint32_t childCapacity, QeIValueTree** out) override;
    // Replaces the set's content by the package's value set: the entries are counted into values
    // and children, both arrays are sized exactly, and each entry is mapped to the store (nested
    // sets become child sets). 14 for a malformed set (recorded; names, ids and nesting are all
    // checked), 12 when the pool is exhausted.
    QEerrno bindBlock(const QeBoundPackage& package, uint32_t setOffset) override;
    void destroy() override;

    uint32_t getValueCount() const { return valueCount; }
    uint32_t getChildCount() const { return childCount; }
    // Pair i: its name text (16 bytes, zero padded) and value id.
    const char* getValueName(uint32_t i) const { return values[i].name; }
    uint32_t getValueId(uint32_t i) const { return values[i].id; }
    const char* getChildName(uint32_t i) const { return children[i].name; }
    QeValueBucketSet* getChildAt(uint32_t i) const { return children[i].child; }

private:
    struct ValuePair {
        const char* name; // 16 bytes in the store
        uint32_t id;
    };
    struct ChildPair {
        const char* name;
        QeValueBucketSet* child; // owned
    };

    QeValueBucketSet(QeIAllocPool& pool, QeValueBucketStore* store, QeIValueSource& source);
    ~QeValueBucketSet() override;
    void clear();
    QEerrno reserve(uint32_t valueCapacity, uint32_t childCapacity);
    QEerrno bindAt(const QeBoundPackage& package, uint32_t setOffset, uint32_t depth, uint32_t* budget);
    QEerrno appendValue(const char* name, int32_t bucket, int32_t position);
    const char* nameAddress(const char* name);

    QeIAllocPool* pool;
    QeValueBucketStore* store; // null for a bound set
    QeIValueSource* source;
    ValuePair* values;
    uint32_t valueCount;
    uint32_t valueCapacity;
    ChildPair* children;
    uint32_t childCount;
    uint32_t childCapacity;
};

} // namespace qevo
