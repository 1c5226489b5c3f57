// Document trees built from the pull reader, and their writing back as text.
#include "base/core/xml/QeXmlDocument.h"

#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWriter.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Builds a node tree from a pull reader, looks nodes up by type and name, and writes a tree back
// as text. parse() clears the old tree, makes the root and lets buildChildren() recurse level by
// level; createNode() takes nodes from the pool and hands them the document's string pool.
// Attributes are children too, linked ahead of the content, and qeXmlWriteNode() relies on that
// order. Failed allocations do not stop the build; the first error is kept and the partly built
// tree stays. A node without a name never passes a name filter.
static bool passes(const QeIXmlTreeNode* node, uint32_t type, const char* name)
{
    return (type == QE_XML_NODE_ANY || node->getNodeType() == type) &&
           (name == nullptr || (node->getName() != nullptr && strcmp(node->getName(), name) == 0));
}

bool QeXmlNodeIterator::next()
{
    if (current == nullptr)
        return false;
    do
        current = current->getNextSibling();
    while (current != nullptr && !passes(current, typeFilter, nameFilter));
    return current != nullptr;
}

// The result keeps the name pointer, not a copy, so the string must outlive it. With
// QE_XML_NODE_ANY it also visits attributes, which are children of their element.
QeXmlNodeIterator QeXmlNodeIterator::findChildren(uint32_t type, const char* name) const
{
    QeXmlNodeIterator it = {};
    if (current == nullptr)
        return it;
    for (QeIXmlTreeNode* c = current->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (passes(c, type, name)) {
            it = QeXmlNodeIterator{document, type, c, 0, name};
            break;
        }
    }
    return it;
}

const char* QeXmlNodeIterator::getText() const
{
    return current != nullptr ? current->getValue() : nullptr;
}

const char* QeXmlNodeIterator::getName() const
{
    return current != nullptr ? current->getName() : nullptr;
}

uint32_t QeXmlNodeIterator::getType() const
{
    return current != nullptr ? current->getNodeType() : uint32_t(QE_XML_NODE_ANY);
}

// The end pointer is null, so text after the number is not reported. "0x10" gives 16 and "010"
// gives 8; out is left alone when there is no text.
QEerrno QeXmlNodeIterator::getInt(int32_t* out) const
{
    const char* text = getText();
    if (text == nullptr)
        return QE_ENOENT;
    *out = qeStringToLong(text, nullptr, 0);
    return QE_OK;
}

QEerrno QeXmlNodeIterator::getBool(bool* out) const
{
    const char* text = getText();
    if (text == nullptr)
        return QE_ENOENT;
    if (qeStringCompareNoCase(text, "true") == 0 || strcmp(text, "1") == 0) {
        *out = true;
        return QE_OK;
    }
    if (qeStringCompareNoCase(text, "false") == 0 || strcmp(text, "0") == 0) {
        *out = false;
        return QE_OK;
    }
    return QE_EDOOFUS;
}

void QeXmlNodeIterator::release()
{
    current = nullptr;
}

QeXmlDocument::QeXmlDocument(QeIAllocPool& owner, uint32_t stringPoolBytes)
    : pool(&owner), strings{nullptr, 0, 0, 0}, root(nullptr), parseResult(QE_OK)
{
    strings.start = static_cast<uint8_t*>(owner.allocate(stringPoolBytes, 1));
    strings.size = strings.start != nullptr ? stringPoolBytes : 0;
}

QeXmlDocument::QeXmlDocument(QeIAllocPool& owner, QeIXmlReader& reader, uint32_t stringPoolBytes)
    : QeXmlDocument(owner, stringPoolBytes)
{
    // Runs after the delegated constructor, since parse() first destroys root, which must be null
    // by then. Apart from the initial 0, only this line sets parseResult; a later parse() call
    // reports through its return value alone.
    parseResult = parse(reader);
}

QeXmlDocument::~QeXmlDocument()
{
    // The nodes were made with a pointer to strings, so they go before its memory does.
    destroyTree(root);
    pool->deallocate(strings.start);
}

// Siblings are looped over and children recursed into, so stack use follows nesting depth, not
// node count. The next pointer is read before its node is deleted.
void QeXmlDocument::destroyTree(QeXmlTreeNode* node)
{
    while (node != nullptr) {
        QeXmlTreeNode* next = static_cast<QeXmlTreeNode*>(node->getNextSibling());
        destroyTree(static_cast<QeXmlTreeNode*>(node->getFirstChild()));
        qeDeleteFromPool(pool, node);
        node = next;
    }
}

QeXmlTreeNode* QeXmlDocument::createNode(uint32_t type, const char* name, const char* value)
{
    QeXmlTreeNode* node = qeNewFromPool<QeXmlTreeNode>(pool, type, &strings);
    if (node == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // A full string pool does not fail the call: the node comes back with a null text, and the
    // error shows only in the recorded errno.
    node->setName(name);
    node->setValue(value);
    return node;
}

static void keepFirst(QEerrno* first, QEerrno err)
{
    if (*first == QE_OK && err != QE_OK)
        *first = err;
}

// One level of the document under parent: each token becomes a node with its attributes, then
// its own children. Stops at the end of the level (83) or the reader's first error.
QEerrno QeXmlDocument::buildChildren(QeIXmlReader& reader, QeXmlTreeNode* parent, QEerrno* first)
{
    QeXmlToken token;
    // Any code but 0 ends the loop, the end of the level and a reader error alike; parse() adds
    // the result of close() afterwards.
    while (reader.nextToken(&token) == QE_OK) {
        uint32_t type;
        const char* name;
        switch (token.type) {
        case QE_XML_ELEMENT_START: type = QE_XML_NODE_ELEMENT; name = token.text; break;
        case QE_XML_TEXT: type = QE_XML_NODE_TEXT; name = "#text"; break;
        case QE_XML_CDATA: type = QE_XML_NODE_CDATA; name = "#cdata-section"; break;
        case QE_XML_COMMENT: type = QE_XML_NODE_COMMENT; name = "#comment"; break;
        case QE_XML_PROCESSING: type = QE_XML_NODE_PROCESSING; name = nullptr; break;
        default:
            keepFirst(first, qeSetErrno(QE_EINVAL));
            reader.leaveElement();
            continue;
        }
        QeErrnoScope scope; // catches a full string pool while the node's texts are interned
        QeXmlTreeNode* node = createNode(type, name, token.text);
        if (node == nullptr) {
            keepFirst(first, QE_ENOMEM);
            reader.leaveElement();
            continue;
        }
        if (reader.firstAttribute() == QE_OK) {
            QeTextValueReader attribute;
            while (reader.nextAttribute(&attribute) == QE_OK) {
                QeXmlTreeNode* a = createNode(QE_XML_NODE_ATTRIBUTE, attribute.name, attribute.value);
                if (a == nullptr) {
                    keepFirst(first, QE_ENOMEM);
                    break;
                }
                node->appendChild(a);
            }
        }
        // Read before the children are built, so this covers the node and its attributes; each
        // child opens a scope of its own.
        keepFirst(first, scope.code == QE_EOVERFLOW ? QE_EOVERFLOW : QE_OK);
        parent->appendChild(node);
        // The result can be ignored, because all levels share the same first pointer.
        buildChildren(reader, node, first);
        if (reader.leaveElement() != QE_OK)
            break;
    }
    return *first;
}

QEerrno QeXmlDocument::parse(QeIXmlReader& reader)
{
    // The tree goes before the string pool is emptied, because its nodes' texts lie there. Node
    // pointers and iterators from an earlier parse are invalid from here on.
    destroyTree(root);
    root = nullptr;
    strings.empty();
    root = createNode(QE_XML_NODE_DOCUMENT, "#document", nullptr);
    if (root == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = reader.open();
    if (err != QE_OK)
        return qeSetErrno(err);
    QEerrno first = QE_OK;
    buildChildren(reader, root, &first);
    keepFirst(&first, reader.close());
    return first != QE_OK ? qeSetErrno(first) : QE_OK;
}

QeIXmlTreeNode* QeXmlDocument::rootElement() const
{
    return root != nullptr ? root->firstChildElement(nullptr) : nullptr;
}

QeXmlNodeIterator QeXmlDocument::childrenBegin()
{
    QeXmlNodeIterator it = {};
    if (root == nullptr)
        return it;
    QeXmlNodeIterator parent = {this, QE_XML_NODE_ANY, root, 0, nullptr};
    return parent.findChildren(QE_XML_NODE_ELEMENT, nullptr);
}

static bool holdsText(const QeIXmlTreeNode& node)
{
    for (const QeIXmlTreeNode* c = node.getFirstChild(); c != nullptr; c = c->getNextSibling())
        if (c->getNodeType() == QE_XML_NODE_TEXT || c->getNodeType() == QE_XML_NODE_CDATA)
            return true;
    return false;
}

QEerrno qeXmlWriteNode(QeXmlWriter& writer, const QeIXmlTreeNode& node, uint32_t options)
{
    const char* value = node.getValue() != nullptr ? node.getValue() : "";
    QEerrno err = QE_OK;
    switch (node.getNodeType()) {
    case QE_XML_NODE_DOCUMENT:
        for (const QeIXmlTreeNode* c = node.getFirstChild(); c != nullptr && err == QE_OK; c = c->getNextSibling())
            err = qeXmlWriteNode(writer, *c, options);
        return err;
    case QE_XML_NODE_ELEMENT: {
        err = writer.beginElement(node.getName());
        const QeIXmlTreeNode* c = node.getFirstChild();
        for (; c != nullptr && err == QE_OK && c->getNodeType() == QE_XML_NODE_ATTRIBUTE; c = c->getNextSibling())
            err = writer.writeAttribute(c->getName(), c->getValue() != nullptr ? c->getValue() : "");
        // Line feeds and tabs inside mixed content would become part of its text.
        const uint32_t inner = holdsText(node) ? 0 : options;
        // Suppose p holds text and an element b, which in turn holds only elements. p passes 0
        // down, and b hands on its own options, already 0, so the whole subtree stays without line
        // feeds.
        writer.setOptions(inner);
        for (; c != nullptr && err == QE_OK; c = c->getNextSibling())
            err = qeXmlWriteNode(writer, *c, inner);
        if (err == QE_OK)
            err = writer.endElement();
        // Restored after endElement, so the end tag is still written with the inner options, and
        // restored on failure as well.
        writer.setOptions(options);
        return err;
    }
    case QE_XML_NODE_TEXT:
    case QE_XML_NODE_CDATA:
        // Passed as an argument, so percent signs in the text are not read as formats.
        return writer.writeText("%s", value);
    case QE_XML_NODE_COMMENT:
        return writer.writeRaw("<!--%s-->", value); // writeComment would add a space on each side
    case QE_XML_NODE_PROCESSING:
        return writer.writeRaw("<?%s?>", value);
    default:
        return QE_OK;
    }
}

} // namespace qevo
