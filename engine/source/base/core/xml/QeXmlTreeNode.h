// Nodes of a document tree. Names and values are interned texts in the string pool of the
// document that owns the node; children are a singly linked list in document order, an element's
// attribute nodes first. A node belongs to its document and to the document's thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;
class QeString;
class QeTextValueReader;
template <class T>
class QeArray;

enum QeXmlNodeType : uint32_t {
    QE_XML_NODE_ELEMENT = 0,    // name and value: the element name
    QE_XML_NODE_ATTRIBUTE = 1,  // attribute name and value
    QE_XML_NODE_TEXT = 2,       // "#text", the text
    QE_XML_NODE_CDATA = 3,      // "#cdata-section", the text
    QE_XML_NODE_PROCESSING = 6, // no name, the target
    QE_XML_NODE_COMMENT = 7,    // "#comment", the text
    QE_XML_NODE_DOCUMENT = 8,   // "#document", no value: the root
    QE_XML_NODE_ANY = 11,       // iterator filter: every type
};

// Length-prefixed, zero-terminated texts in one block; each text is stored once.
struct QeXmlStringPool {
    uint8_t* start;   // the block, or null when it could not be had
    uint32_t top;     // bytes in use
    uint32_t size;    // bytes of the block
    uint32_t count;   // texts stored
    // The stored copy of text (an equal text is reused), or null with 84 recorded when the block
    // is full. A null text gives null.
    const char* intern(const char* text);
    void empty() { top = count = 0; }
};

class QeIXmlTreeNode {
public:
    static const QeObjectTypeInfo typeInfo; // "IXmlTreeNode", an interface record
    virtual ~QeIXmlTreeNode();
    virtual const QeObjectTypeInfo* getTypeInfo() const = 0;
    virtual const char* getName() const = 0;
    virtual const char* getValue() const = 0;
    virtual uint32_t getNodeType() const = 0;
    virtual QeIXmlTreeNode* getFirstChild() const = 0;
    virtual QeIXmlTreeNode* getNextSibling() const = 0;
    // Forgets first child and next sibling (nothing is destroyed). 0.
    virtual QEerrno detach() = 0;
    // Interned into the document's string pool; 84 (recorded) when it is full, the field null.
    virtual QEerrno setName(const char* name) = 0;
    virtual QEerrno setValue(const char* value) = 0;
    // Appends at the end of the children; other node classes are ignored.
    virtual void appendChild(QeIXmlTreeNode* child) = 0;
    virtual bool hasChildren() const = 0;
    virtual uint32_t countChildren(uint32_t type) const = 0;
    virtual uint32_t countChildren() const = 0;
    // The collections append to `out` and stop adding, but keep counting, when it cannot grow.
    // Each returns the number of nodes that matched.
    virtual uint32_t collectChildren(QeArray<QeIXmlTreeNode*>& out) const = 0;
    virtual uint32_t collectByType(uint32_t type, QeArray<QeIXmlTreeNode*>& out, bool recursive) const = 0;
    virtual uint32_t collectByValue(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* value,
                                    bool recursive) const = 0;
    virtual uint32_t collectByName(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* name,
                                   bool recursive) const = 0;
    // First child element whose value equals name (null: any), or null.
    virtual QeIXmlTreeNode* firstChildElement(const char* name) const = 0;
    // From the next sibling on, the first element whose value equals name (null: any), or null.
    virtual QeIXmlTreeNode* nextSiblingElement(const char* name) const = 0;
    virtual uint32_t collectElements(QeArray<QeIXmlTreeNode*>& out) const = 0;
    virtual uint32_t collectElementsNamed(const char* name, QeArray<QeIXmlTreeNode*>& out, bool recursive) const = 0;
    // Empties text, then appends the values of the text children: 0 after the first one when
    // `all` is false; 83 otherwise (even after appending), and when there is none.
    virtual QEerrno getText(QeString& text, bool all) const = 0;
    // Typed attribute getters: 22 (not recorded) when the attribute is absent, else 0; a malformed
    // value leaves *out alone and records the parser's code (86) on the thread.
    virtual QEerrno getAttributeDouble(const char* name, double* out) const = 0;
    virtual QEerrno getAttributeFloat(const char* name, float* out) const = 0;
    virtual QEerrno getAttributeInt(const char* name, int32_t* out) const = 0;
    virtual QEerrno getAttributeUInt64(const char* name, uint64_t* out) const = 0;
    virtual QEerrno getAttributeUInt(const char* name, uint32_t* out) const = 0;
    virtual QEerrno getAttributeBool(const char* name, bool* out) const = 0; // "true" or "false"
    // {name, value} of the attribute child of that name; 22 when absent.
    virtual QEerrno getAttribute(const char* name, QeTextValueReader* out) const = 0;
    virtual const char* getAttributeValue(const char* name) const = 0; // null when absent
};

class QeXmlTreeNode : public QeIXmlTreeNode {
public:
    static const QeObjectTypeInfo typeInfo; // "XmlTreeNode"

    // Texts are interned into `strings`, which must outlive the node.
    QeXmlTreeNode(uint32_t type, QeXmlStringPool* strings);
    ~QeXmlTreeNode() override;

    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* getName() const override { return name; }
    const char* getValue() const override { return value; }
    uint32_t getNodeType() const override { return nodeType; }
    QeIXmlTreeNode* getFirstChild() const override { return firstChild; }
    QeIXmlTreeNode* getNextSibling() const override { return nextSibling; }
    QEerrno detach() override;
    QEerrno setName(const char* text) override;
    QEerrno setValue(const char* text) override;
    void appendChild(QeIXmlTreeNode* child) override;
    bool hasChildren() const override { return firstChild != nullptr; }
    uint32_t countChildren(uint32_t type) const override;
    uint32_t countChildren() const override;
    uint32_t collectChildren(QeArray<QeIXmlTreeNode*>& out) const override;
    uint32_t collectByType(uint32_t type, QeArray<QeIXmlTreeNode*>& out, bool recursive) const override;
    uint32_t collectByValue(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* text,
                            bool recursive) const override;
    uint32_t collectByName(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* text,
                           bool recursive) const override;
    QeIXmlTreeNode* firstChildElement(const char* text) const override;
    QeIXmlTreeNode* nextSiblingElement(const char* text) const override;
    uint32_t collectElements(QeArray<QeIXmlTreeNode*>& out) const override;
    uint32_t collectElementsNamed(const char* text, QeArray<QeIXmlTreeNode*>& out, bool recursive) const override;
    QEerrno getText(QeString& text, bool all) const override;
    QEerrno getAttributeDouble(const char* attribute, double* out) const override;
    QEerrno getAttributeFloat(const char* attribute, float* out) const override;
    QEerrno getAttributeInt(const char* attribute, int32_t* out) const override;
    QEerrno getAttributeUInt64(const char* attribute, uint64_t* out) const override;
    QEerrno getAttributeUInt(const char* attribute, uint32_t* out) const override;
    QEerrno getAttributeBool(const char* attribute, bool* out) const override;
    QEerrno getAttribute(const char* attribute, QeTextValueReader* out) const override;
    const char* getAttributeValue(const char* attribute) const override;

private:
    uint32_t collect(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* valueFilter, const char* nameFilter,
                     bool recursive) const;
    const QeXmlTreeNode* findAttribute(const char* attribute) const;

    const char* name;   // in the string pool
    const char* value;  // in the string pool
    uint32_t nodeType;  // QeXmlNodeType
    QeXmlTreeNode* firstChild;
    QeXmlTreeNode* nextSibling;
    QeXmlStringPool* strings;
};

} // namespace qevo
