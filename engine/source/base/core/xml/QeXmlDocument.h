// A whole document read into a tree of QeXmlTreeNode, for code that needs look-ups by name and
// random access; code that reads once uses the reader directly. Nodes come from the document's
// pool and their texts from one string pool the document owns. One thread at a time.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/xml/QeXmlTreeNode.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeXmlDocument;
class QeXmlWriter;

// A position among the children of a node, with a type filter (QE_XML_NODE_ANY: every type)
// and a name filter (null: any name). Zeroed, it is invalid.
struct QeXmlNodeIterator {
    QeXmlDocument* document;
    uint32_t typeFilter;
    QeIXmlTreeNode* current;
    uint32_t reserved;
    const char* nameFilter;

    bool isValid() const { return current != nullptr; }
    // Moves to the next sibling that passes the filters; returns isValid.
    bool next();
    // An iterator on the first child of the current node that passes the filters; invalid when none.
    QeXmlNodeIterator findChildren(uint32_t type, const char* name) const;
    const char* getText() const; // the node's value, or null
    const char* getName() const;
    uint32_t getType() const; // QE_XML_NODE_ANY when invalid
    // strtol with base 0 (decimal, "0x", leading 0 octal); 2 when there is no text.
    QEerrno getInt(int32_t* out) const;
    // "true"/"1" and "false"/"0" without regard to case; 88 otherwise; 2 when there is no text.
    QEerrno getBool(bool* out) const;
    void release();
};

class QeXmlDocument {
public:
    // Takes stringPoolBytes (alignment 1) from pool, then parses the reader. The result of the
    // parse is kept in getParseResult.
    QeXmlDocument(QeIAllocPool& pool, QeIXmlReader& reader, uint32_t stringPoolBytes);
    // An empty document (no root) to build in code or to parse later.
    QeXmlDocument(QeIAllocPool& pool, uint32_t stringPoolBytes);
    virtual ~QeXmlDocument();
    QeXmlDocument(const QeXmlDocument&) = delete;
    QeXmlDocument& operator=(const QeXmlDocument&) = delete;

    // Frees any previous tree, empties the string pool, creates the root ("#document"), opens
    // the reader, builds the tree and closes the reader. The first error is recorded and
    // returned: 12 when a node cannot be allocated, 84 when the string pool is full (names or
    // values stay null), 22 for a token of an unknown type, the reader's codes (86 malformed).
    virtual QEerrno parse(QeIXmlReader& reader);

    QeIXmlTreeNode* getRoot() const { return root; }
    QeIXmlTreeNode* rootElement() const; // the root's first element child, or null
    // Iterator over the root's element children, on the first one.
    QeXmlNodeIterator childrenBegin();
    QEerrno getParseResult() const { return parseResult; }

    // A new node of this document, not linked anywhere; null (12 recorded) when the pool refuses.
    QeXmlTreeNode* createNode(uint32_t type, const char* name, const char* value);
    uint32_t getStringPoolUsed() const { return strings.top; }
    uint32_t getStringCount() const { return strings.count; }

private:
    QEerrno buildChildren(QeIXmlReader& reader, QeXmlTreeNode* parent, QEerrno* first);
    void destroyTree(QeXmlTreeNode* node);

    QeIAllocPool* pool;
    QeXmlStringPool strings;
    QeXmlTreeNode* root;
    QEerrno parseResult;
};

// Writes a node and its subtree with the writer (which must be open and use `options`):
// elements with their attributes, texts and CDATA as escaped text, comments and processing
// instructions; a document node writes its children. The content of an element that holds text
// is written without line feeds, so its text reads back unchanged. The first failure is returned.
QEerrno qeXmlWriteNode(QeXmlWriter& writer, const QeIXmlTreeNode& node, uint32_t options = 3);

} // namespace qevo
