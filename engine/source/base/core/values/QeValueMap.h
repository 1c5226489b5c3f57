// Value tree kept in two hash maps (values and children) keyed by 16-byte names, hashed and
// ordered as blackboard keys are. Filled by code that describes objects to create.
#pragma once
#include "base/core/containers/QeHashMap.h"
#include "base/core/values/QeValueTree.h"

namespace qevo {

class QeValueBox;

template <>
struct QeHashKeyTraits<QeValueName> {
    static uint32_t hash(const QeValueName& key) { return qeHashWords(key.words, 4); }
    static int compare(const QeValueName& a, const QeValueName& b)
    {
        uint64_t a0 = uint64_t(a.words[1]) << 32 | a.words[0], b0 = uint64_t(b.words[1]) << 32 | b.words[0];
        if (a0 != b0)
            return a0 < b0 ? -1 : 1;
        uint64_t a1 = uint64_t(a.words[3]) << 32 | a.words[2], b1 = uint64_t(b.words[3]) << 32 | b.words[2];
        return a1 < b1 ? -1 : (a1 > b1 ? 1 : 0);
    }
};

class QeValueMap final : public QeIValueTree {
public:
    // A new empty map on pool; null (12 recorded) when the pool is exhausted.
    static QeValueMap* create(QeIAllocPool& pool);

    QeTypedValue* getValue(const char* name) override;
    QeIValueTree* getChild(const char* name) override;
    // 17 when the name is present, 28 when the map is full, 12 when no value can be made.
    QEerrno setFromText(const char* name, const QeValueType* type, const char* text) override;
    QEerrno addValue(const char* name, const QeTypedValue& value) override;
    QEerrno addChild(const char* name, QeIValueTree* child) override;
    QEerrno createChild(uint32_t valueCapacity, uint32_t childCapacity, QeIValueTree** out) override;
    void destroy() override;

    uint32_t getValueCount() const { return values.size(); }
    uint32_t getChildCount() const { return children.size(); }

private:
    explicit QeValueMap(QeIAllocPool& pool);
    ~QeValueMap() override;
    QEerrno insertBox(const char* name, QeValueBox* box);

    QeIAllocPool* pool;
    QeHashMap<QeValueName, QeValueBox*> values;
    QeHashMap<QeValueName, QeIValueTree*> children;
};

} // namespace qevo
