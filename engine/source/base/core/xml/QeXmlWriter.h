// Indented XML text output on a byte stream. The writer keeps the names of the open elements
// (and the attribute names of the start tag still being written) on a stack in one block from
// its pool, so end tags need no name and repeated attributes are caught. Any stream failure or
// misuse that returns an error resets the writer to closed.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdarg>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStream;

class QeXmlWriter {
public:
    enum Option : uint32_t {
        newLineBeforeTag = 0x1, // a line feed before every tag
        indentWithTabs = 0x2,   // after that line feed, one tab per enclosing element
    };

    // Closed writer; the name stack (stackBytes, alignment 1) comes from `pool`, which must
    // outlive the writer. The stream is not owned.
    QeXmlWriter(QeStream* stream, QeIAllocPool& pool, uint32_t stackBytes);
    virtual ~QeXmlWriter();
    QeXmlWriter(const QeXmlWriter&) = delete;
    QeXmlWriter& operator=(const QeXmlWriter&) = delete;

    virtual void setStream(QeStream* stream);
    virtual QeStream* getStream() const;
    // Writes the declaration (no line feed after it). 37 when open, 22 when the stream cannot
    // be written.
    virtual QEerrno open();
    // Ends every open element, then writes one zero byte when `terminate`; closed afterwards.
    // 5 when not open.
    virtual QEerrno close(bool terminate);
    // 5 when closed, 22 for an invalid name, 84 when the name stack is full.
    virtual QEerrno beginElement(const char* name);
    virtual QEerrno writeAttributeHex(const char* name, uint32_t value);  // "0x%x"
    virtual QEerrno writeAttributeUInt(const char* name, uint32_t value); // "%u"
    virtual QEerrno writeAttributeInt(const char* name, int32_t value);   // "%d"
    virtual QEerrno writeAttributeBool(const char* name, bool value);     // "true" / "false"
    virtual QEerrno writeAttributeFloat(const char* name, float value);   // "%f"
    // 5 unless a start tag is still open, 22 for an invalid name, 37 for a name already written
    // in this start tag, 84 when the name stack is full; the text is escaped.
    virtual QEerrno writeAttribute(const char* name, const char* text);
    // An element without content ends as " />". 5 when no element is open.
    virtual QEerrno endElement();
    // Formatted (at most 1023 characters, longer output is cut) and escaped.
    virtual QEerrno writeText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual QEerrno writeElement(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual QEerrno notSupported(); // 78
    // Written unescaped between "<!-- " and " -->".
    virtual QEerrno writeComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Written unchanged.
    virtual QEerrno writeRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Closed: depth 0, no open start tag, empty name stack. Writes nothing.
    virtual void reset();
    virtual void setOptions(uint32_t options);
    // A line feed and, with indentWithTabs and `indent`, one tab per enclosing element.
    virtual QEerrno newLine(bool indent);

    uint32_t getDepth() const { return depth; }           // 0 closed, 1 open, +1 per open element
    bool isStartTagOpen() const { return startTagOpen; }

private:
    class Output;

    QEerrno fail(QEerrno code);
    // Ends an open start tag and writes the line feed and indentation the options ask for.
    QEerrno startTag(Output& out);
    bool pushName(const char* name);
    void popElementName();
    bool attributeWritten(const char* name) const;
    const char* topElementName() const;
    QEerrno writeFormatted(int kind, const char* name, const char* format, va_list args);

    QeStream* stream;      // not owned
    uint32_t depth;
    bool startTagOpen;     // the last start tag still accepts attributes
    uint32_t options;      // Option bits; 3 by default
    QeIAllocPool* pool;    // supplies the name stack
    char* stack;           // element names, then the open start tag's attribute names
    uint32_t stackSize;    // bytes at stack (0 when the pool could not supply them)
    uint32_t stackTop;     // bytes in use
    uint32_t attrStart;    // where the open start tag's attribute names begin
};

} // namespace qevo
