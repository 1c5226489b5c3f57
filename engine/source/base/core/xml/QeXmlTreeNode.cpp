// Document tree nodes and the interning string pool.
#include "base/core/xml/QeXmlTreeNode.h"

#include "base/core/containers/QeArray.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"

#include <cstring>

namespace qevo {

// Builds and searches a document tree whose names and values live in one shared pool block.
// intern() appends each new text as a 2-byte length, the characters and a zero, then returns a
// pointer into the block, so nodes hold plain pointers and own no text. Nodes are joined only
// through firstChild and nextSibling, and searches walk those links. The collectBy methods share
// one recursive filter, and the typed attribute getters share one lookup and one parsing helper.
const char* QeXmlStringPool::intern(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = strlen(text);
    // Searched from the start: documents are small and repeat their names and values a lot.
    for (uint32_t at = 0; at + 2 < top;) {
        // Entries are packed without padding, so the length may sit at an odd offset; memcpy
        // avoids a misaligned read.
        uint16_t stored;
        memcpy(&stored, start + at, 2);
        const char* candidate = reinterpret_cast<const char*>(start + at + 2);
        // Comparing lengths first keeps memcmp inside both texts and stops a mere prefix from
        // matching.
        if (stored == length && memcmp(candidate, text, length) == 0)
            return candidate;
        // Steps over prefix, text and zero: the entry for "ab" takes 2 + 2 + 1 = 5 bytes.
        at += 2 + stored + 1u;
    }
    // The length must fit the 2-byte prefix, and the 64-bit sum cannot wrap. With top 10 and size
    // 16, "abc" needs 6 bytes and just fits, while "abcd" needs 7 and is refused.
    if (start == nullptr || length > 0xFFFF || uint64_t(top) + 2 + length + 1 > size) {
        qeSetErrno(QE_EOVERFLOW);
        return nullptr;
    }
    const uint16_t stored = uint16_t(length);
    memcpy(start + top, &stored, 2);
    char* copy = reinterpret_cast<char*>(start + top + 2);
    memcpy(copy, text, length + 1);
    // Entries are not moved or removed singly, so returned pointers stay good until empty() lets
    // later texts overwrite the block.
    top += uint32_t(2 + length + 1);
    ++count;
    return copy;
}


const QeObjectTypeInfo QeIXmlTreeNode::typeInfo("IXmlTreeNode", "QeIXmlTreeNode");
const QeObjectTypeInfo QeXmlTreeNode::typeInfo("XmlTreeNode", "QeXmlTreeNode", &QeObjectTypeInfo::nullClass);

QeIXmlTreeNode::~QeIXmlTreeNode() {}

QeXmlTreeNode::QeXmlTreeNode(uint32_t type, QeXmlStringPool* pool)
    : name(nullptr), value(nullptr), nodeType(type), firstChild(nullptr), nextSibling(nullptr), strings(pool)
{
}

// Frees neither texts nor children: the texts belong to the pool and the children are only linked.
QeXmlTreeNode::~QeXmlTreeNode() {}

const QeObjectTypeInfo* QeXmlTreeNode::getTypeInfo() const
{
    return &typeInfo;
}

// Clears only this node's own links; a parent or previous sibling that points here still does.
QEerrno QeXmlTreeNode::detach()
{
    firstChild = nullptr;
    nextSibling = nullptr;
    return QE_OK;
}

// A null text clears the name and counts as success. When the pool is full the old name is lost as
// well, because the field is assigned before the result is checked.
QEerrno QeXmlTreeNode::setName(const char* text)
{
    name = strings->intern(text);
    return name == nullptr && text != nullptr ? QE_EOVERFLOW : QE_OK;
}

QEerrno QeXmlTreeNode::setValue(const char* text)
{
    value = strings->intern(text);
    return value == nullptr && text != nullptr ? QE_EOVERFLOW : QE_OK;
}

void QeXmlTreeNode::appendChild(QeIXmlTreeNode* child)
{
    // The static_cast below is valid only for QeXmlTreeNode objects, hence the type test first.
    if (child == nullptr || !child->getTypeInfo()->isA(&QeXmlTreeNode::typeInfo))
        return;
    QeXmlTreeNode* node = static_cast<QeXmlTreeNode*>(child);
    if (firstChild == nullptr) {
        firstChild = node;
        return;
    }
    QeXmlTreeNode* last = firstChild;
    // There is no tail pointer, so each append walks the whole list. The new node's own
    // nextSibling is kept, so siblings already linked behind it come along.
    while (last->nextSibling != nullptr)
        last = last->nextSibling;
    last->nextSibling = node;
}

// The type is compared exactly; QE_XML_NODE_ANY is no wildcard here.
uint32_t QeXmlTreeNode::countChildren(uint32_t type) const
{
    uint32_t n = 0;
    for (const QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling)
        n += c->nodeType == type ? 1 : 0;
    return n;
}

uint32_t QeXmlTreeNode::countChildren() const
{
    uint32_t n = 0;
    for (const QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling)
        ++n;
    return n;
}

uint32_t QeXmlTreeNode::collectChildren(QeArray<QeIXmlTreeNode*>& out) const
{
    for (QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling)
        if (out.pushBack(c) != QE_OK)
            break;
    return out.size();
}

static bool matches(const char* text, const char* filter)
{
    return filter == nullptr || (text != nullptr && strcmp(text, filter) == 0);
}

// Walks depth first, adding a node before its descendants: for children A (holding A2) and B, all
// matching, out receives A, A2, B and the result is 3. A null filter accepts everything.
uint32_t QeXmlTreeNode::collect(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* valueFilter,
                                const char* nameFilter, bool recursive) const
{
    uint32_t matched = 0;
    for (QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling) {
        if (c->nodeType == type && matches(c->value, valueFilter) && matches(c->name, nameFilter)) {
            ++matched;
            out.pushBack(c); // a full array stops growing; matches are still counted
        }
        // Descends into children that did not match too, since a match may lie below them.
        if (recursive)
            matched += c->collect(type, out, valueFilter, nameFilter, true);
    }
    return matched;
}

uint32_t QeXmlTreeNode::collectByType(uint32_t type, QeArray<QeIXmlTreeNode*>& out, bool recursive) const
{
    return collect(type, out, nullptr, nullptr, recursive);
}

// A null text is replaced because a null filter would switch the value test off and match every
// node of the type.
uint32_t QeXmlTreeNode::collectByValue(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* text,
                                       bool recursive) const
{
    return collect(type, out, text != nullptr ? text : "", nullptr, recursive);
}

uint32_t QeXmlTreeNode::collectByName(uint32_t type, QeArray<QeIXmlTreeNode*>& out, const char* text,
                                      bool recursive) const
{
    return collect(type, out, nullptr, text != nullptr ? text : "", recursive);
}

// Tests the value, where an element keeps its name too; attribute and text children are stepped
// over.
QeIXmlTreeNode* QeXmlTreeNode::firstChildElement(const char* text) const
{
    for (QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling)
        if (c->nodeType == QE_XML_NODE_ELEMENT && matches(c->value, text))
            return c;
    return nullptr;
}

QeIXmlTreeNode* QeXmlTreeNode::nextSiblingElement(const char* text) const
{
    for (QeXmlTreeNode* c = nextSibling; c != nullptr; c = c->nextSibling)
        if (c->nodeType == QE_XML_NODE_ELEMENT && matches(c->value, text))
            return c;
    return nullptr;
}

uint32_t QeXmlTreeNode::collectElements(QeArray<QeIXmlTreeNode*>& out) const
{
    return collectByType(QE_XML_NODE_ELEMENT, out, false);
}

uint32_t QeXmlTreeNode::collectElementsNamed(const char* text, QeArray<QeIXmlTreeNode*>& out, bool recursive) const
{
    return collectByValue(QE_XML_NODE_ELEMENT, out, text, recursive);
}

QEerrno QeXmlTreeNode::getText(QeString& text, bool all) const
{
    text.assign("");
    for (const QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling) {
        // CDATA children have their own type and are not part of the result.
        if (c->nodeType != QE_XML_NODE_TEXT || c->value == nullptr)
            continue;
        // The extra 1 is room for the terminating zero.
        const uint32_t length = text.length() + qeStringLength(c->value) + 1;
        if (text.reserve(length) == QE_OK)
            qeStringAppend(text.getBuffer(), c->value, text.getCapacity());
        if (!all)
            return QE_OK;
    }
    return QE_ENOMSG;
}

// The match is case-sensitive and the first of several equal names wins; a null name finds
// nothing.
const QeXmlTreeNode* QeXmlTreeNode::findAttribute(const char* attribute) const
{
    for (const QeXmlTreeNode* c = firstChild; c != nullptr; c = c->nextSibling)
        if (c->nodeType == QE_XML_NODE_ATTRIBUTE && c->name != nullptr && attribute != nullptr &&
            strcmp(c->name, attribute) == 0)
            return c;
    return nullptr;
}

// Reads the attribute node's value through the text value parsers: 22 when there is no such
// attribute; a value that does not parse is recorded, not returned.
template <class T>
static QEerrno readAttribute(const QeXmlTreeNode* attribute, T* out, QEerrno (QeTextValueReader::*parse)(T*) const)
{
    if (attribute == nullptr)
        return QE_EINVAL;
    // The member pointer picks the parser, so the getters below differ only in the type they read.
    QEerrno err = (QeTextValueReader(nullptr, attribute->getValue()).*parse)(out);
    if (err != QE_OK)
        qeSetErrno(err);
    return QE_OK;
}

QEerrno QeXmlTreeNode::getAttributeDouble(const char* attribute, double* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readDouble);
}

QEerrno QeXmlTreeNode::getAttributeFloat(const char* attribute, float* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readFloat);
}

QEerrno QeXmlTreeNode::getAttributeInt(const char* attribute, int32_t* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readInt);
}

QEerrno QeXmlTreeNode::getAttributeUInt64(const char* attribute, uint64_t* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readUInt64);
}

QEerrno QeXmlTreeNode::getAttributeUInt(const char* attribute, uint32_t* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readUInt);
}

QEerrno QeXmlTreeNode::getAttributeBool(const char* attribute, bool* out) const
{
    return readAttribute(findAttribute(attribute), out, &QeTextValueReader::readBool);
}

// Hands over the unparsed text, so a malformed value shows only when the caller reads it.
QEerrno QeXmlTreeNode::getAttribute(const char* attribute, QeTextValueReader* out) const
{
    const QeXmlTreeNode* a = findAttribute(attribute);
    if (a == nullptr)
        return QE_EINVAL;
    *out = QeTextValueReader(a->name, a->value);
    return QE_OK;
}

// Null can also mean that the attribute exists without a value; getAttribute tells the two apart.
const char* QeXmlTreeNode::getAttributeValue(const char* attribute) const
{
    const QeXmlTreeNode* a = findAttribute(attribute);
    return a != nullptr ? a->value : nullptr;
}

} // namespace qevo
