// Pull reader of structured documents. QeXmlReader is the object callers create: on open it
// looks at the first five bytes and reads the binary "BXML" form or text XML through the same
// interface. No allocation while reading: each reader takes one workspace block from the
// caller's pool, and every text it hands out points into that block, valid until the token
// that owns it is left. A reader belongs to one thread.
//
// Calling order: open; per level nextToken until 83; leaveElement exactly once after each
// token nextToken returned (leaves too); after leaving a child call firstAttribute before
// reading the parent's attributes again; close.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStream;
class QeTextValueReader;

enum QeXmlTokenType : uint32_t {
    QE_XML_ELEMENT_START = 0,
    QE_XML_TEXT = 1,
    QE_XML_CDATA = 2,
    QE_XML_COMMENT = 3,
    QE_XML_PROCESSING = 4,      // processing instruction; text is its target
    QE_XML_ELEMENT_END = 5,     // internal: ends the children of the current element
    QE_XML_END_OF_DOCUMENT = 6, // internal
};

struct QeXmlToken {
    uint32_t type;        // QeXmlTokenType
    const char* text;     // element name, character data, comment text or target; in the workspace
    uint8_t hasAttributes;
};

// The reader interface shared by the facade and both forms.
class QeIXmlReader {
public:
    virtual ~QeIXmlReader();
    virtual void setStream(QeStream* stream) = 0;
    virtual QeStream* getStream() const = 0;
    // 37 when open, 22 when the stream cannot be read, 86 for a malformed start.
    virtual QEerrno open() = 0;
    // Reads the rest of the document and checks it: 86 when malformed, 5 when not open.
    virtual QEerrno close() = 0;
    // Next token at the current level; 83 when the current element has no more children
    // (or a leaf token is still entered) or the document has ended.
    virtual QEerrno nextToken(QeXmlToken* out) = 0;
    // nextToken, leaving each token of another type; 83 when none is found or reading fails.
    virtual QEerrno nextTokenOfType(uint32_t type, QeXmlToken* out);
    // As nextTokenOfType, the token's text also equal to name (byte-wise).
    virtual QEerrno findNamedToken(uint32_t type, const char* name, QeXmlToken* out);
    // Topmost token unless it is an element end or the end of the document (83); 5 when closed.
    virtual QEerrno currentElement(QeXmlToken* out) = 0;
    // Leaves the current token: an element's remaining children and its end are skipped.
    virtual QEerrno leaveElement() = 0;
    virtual QEerrno firstAttribute() = 0;
    // Next {name, value} of the current token; 83 (not recorded) when all are read; 5 when
    // no token is entered.
    virtual QEerrno nextAttribute(QeTextValueReader* out) = 0;
    // Walks nextAttribute from the cursor (no rewind) to the name; 83 when not found.
    virtual QEerrno findAttribute(const char* name, QeTextValueReader* out);
    virtual QEerrno currentAttribute(QeTextValueReader* out) = 0; // 5 when there is none
    virtual uint32_t depth() const = 0;        // entered tokens, a pending one not counted
    virtual uint32_t lineNumber() const = 0;   // from 1 (0 for the binary form)
    virtual uint32_t columnNumber() const = 0; // from 1 (0 for the binary form)
    virtual uint32_t byteOffset() const = 0;   // stream bytes consumed
    virtual void setSkipComments(bool skip) = 0; // default: comments are skipped
    virtual void reset() = 0; // closed, empty stack; line and column stay
};

// The facade. workspaceBytes is the budget of the whole reader (768 as a rule, 2048 or
// 4096 for large documents); the inner reader and its stack come from pool.
class QeXmlReader : public QeIXmlReader {
public:
    QeXmlReader(QeStream* stream, QeIAllocPool* pool, uint32_t workspaceBytes);
    ~QeXmlReader() override; // destroys the inner reader without closing

    void setStream(QeStream* stream) override;
    QeStream* getStream() const override;
    // Also 86 (not recorded) for fewer than 5 bytes, 12 when the pool cannot supply the
    // inner reader. A failed open leaves the facade closed and re-openable; the failing
    // reader's line and column stay readable until then.
    QEerrno open() override;
    QEerrno close() override;
    QEerrno nextToken(QeXmlToken* out) override;
    QEerrno nextTokenOfType(uint32_t type, QeXmlToken* out) override;
    QEerrno findNamedToken(uint32_t type, const char* name, QeXmlToken* out) override;
    QEerrno currentElement(QeXmlToken* out) override;
    QEerrno leaveElement() override;
    QEerrno firstAttribute() override;
    QEerrno nextAttribute(QeTextValueReader* out) override;
    QEerrno findAttribute(const char* name, QeTextValueReader* out) override;
    QEerrno currentAttribute(QeTextValueReader* out) override;
    uint32_t depth() const override;
    uint32_t lineNumber() const override;
    uint32_t columnNumber() const override;
    uint32_t byteOffset() const override;
    void setSkipComments(bool skip) override;
    void reset() override;

    bool isBinary() const { return binary; } // form of the document last opened

private:
    void destroyInner();
    QeIXmlReader* live() const; // the inner reader unless it failed to open

    QeStream* stream;
    QeIAllocPool* pool;
    uint32_t workspaceBytes;
    QeIXmlReader* inner; // owned, from pool; null while closed
    bool innerFailed;    // the inner reader failed to open and only reports its position
    bool skipComments;
    bool binary;
};

} // namespace qevo
