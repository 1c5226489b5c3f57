// Value tree kept in two singly linked lists (values and children), newest first, on one pool.
// Lookups return the newest entry of a name, so a name added again shadows the older one; nothing
// is replaced or removed until the list is destroyed.
#pragma once
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeValueBox;

class QeValueList final : public QeIValueTree {
public:
    struct ValueNode {
        QeValueName name;
        ValueNode* next;
        QeValueBox* value; // owned
    };
    struct ChildNode {
        QeValueName name;
        ChildNode* next;
        QeValueList* child; // owned
    };

    // A new empty list on pool; null (12 recorded) when the pool is exhausted.
    static QeValueList* create(QeIAllocPool& pool);

    QeTypedValue* getValue(const char* name) override;
    QeIValueTree* getChild(const char* name) override;
    QEerrno setFromText(const char* name, const QeValueType* type, const char* text) override;
    QEerrno addValue(const char* name, const QeTypedValue& value) override;
    QEerrno addChild(const char* name, QeIValueTree* child) override;
    QEerrno createChild(uint32_t valueCapacity, uint32_t childCapacity, QeIValueTree** out) override;
    void destroy() override;

    // Fills the list from the children of the reader's current element (or the top level), in
    // document order: "values" elements (a "name" attribute, 88 without) become child lists,
    // "value" elements {name, type, value or first text} become values. 5 for any other token,
    // an unknown type, a missing attribute or nesting deeper than kMaxXmlDepth; 12 when the pool
    // runs out; a value's parse code. Values read before a failure stay in the list.
    static const uint32_t kMaxXmlDepth = 32;
    QEerrno readXml(QeIXmlReader& reader);
    // readXml then refuses (5, traced with the line) value texts that are not complete text
    // forms of their type (qeIsCompleteValueText); lists made by createChild inherit it.
    void requireCompleteText(bool on) { completeText = on; }

    // Newest first.
    const ValueNode* firstValue() const { return values; }
    const ChildNode* firstChild() const { return children; }
    QeIAllocPool& getPool() const { return *pool; }

private:
    explicit QeValueList(QeIAllocPool& pool);
    ~QeValueList() override;
    QEerrno pushValue(const char* name, QeValueBox* box);
    QEerrno readXmlLevel(QeIXmlReader& reader, uint32_t depth);
    QEerrno readXmlValue(QeIXmlReader& reader);
    QEerrno setCheckedText(QeIXmlReader& reader, const char* name, const QeValueType* type, const char* text);

    QeIAllocPool* pool;
    ValueNode* values;
    ChildNode* children;
    bool completeText = false;
};

} // namespace qevo
