// Text XML form of the document reader: a tokenizer over a 32-byte look-ahead that writes each
// token straight into the entry stack and parses its attributes in place. Accepted: elements,
// attributes (any quote character), text, CDATA, comments, processing instructions, the five
// predefined entities and numeric character references. Anything else ("<!DOCTYPE", bad
// names, bad attribute syntax, mismatched ends) is 86; the reader is then reset with line and
// column at the start of the offending token.
#pragma once
#include "base/core/xml/QeXmlReaderCore.h"

namespace qevo {

class QeXmlTextReader : public QeXmlReaderCore {
public:
    static const uint32_t kReaderBytes = 136; // of the workspace budget kept for the reader itself

    // The entry stack takes workspaceBytes - kReaderBytes from pool when first opened.
    QeXmlTextReader(QeStream* stream, QeIAllocPool* pool, uint32_t workspaceBytes);

    void setStream(QeStream* stream) override; // also empties the look-ahead
    // 37 open, 22 stream not readable, 12 no workspace, 86 malformed start (fewer than 3
    // bytes, a first processing instruction other than the declaration, a bad first token).
    QEerrno open() override;
    uint32_t lineNumber() const override;
    uint32_t columnNumber() const override;
    uint32_t byteOffset() const override;

    // Reads the next token and leaves it at once.
    QEerrno nextElement();
    // Bytes already taken from the stream that reading must start with (at most 32).
    void setLookahead(const uint8_t* bytes, uint32_t count);

protected:
    QEerrno readToken() override;
    bool endMatches(const char* elementName, const char* endText) const override;
    QEerrno malformed() override;
    void resetInput() override;

private:
    enum Kind { KindText, KindElement, KindEnd, KindProcessing, KindComment, KindCData };

    bool refill();
    int readByte(); // the next byte, or -1 at the end of input
    void putBack(); // the byte readByte just returned, with its line and column
    // Resets and restores the token's start position; the trace says why (`reason`, when given).
    QEerrno fail(QEerrno code, const char* reason = nullptr);
    QEerrno detectKind(Kind* kind);
    QEerrno skipComment();
    QEerrno readContent(Kind kind, uint32_t* length);

    uint8_t look[32];
    uint32_t lookPos;
    uint32_t lookLeft;
    uint32_t line;   // from 0
    uint32_t column; // from 0
    uint32_t prevLine; // before the last byte read
    uint32_t prevColumn;
    uint32_t tokenLine;
    uint32_t tokenColumn;
};

} // namespace qevo
