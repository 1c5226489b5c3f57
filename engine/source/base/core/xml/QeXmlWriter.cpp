// XML writer: every operation collects its bytes in a 256-byte buffer that goes to the stream
// when it fills and when the operation ends, so the stream always holds whole operations.
#include "base/core/xml/QeXmlWriter.h"

#include "base/core/streams/QeStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Turns calls into XML text, checking order, names and repeated attributes as it goes. Each
// writing operation builds a short-lived Output over the current stream, fills it and flushes it,
// and the flush result decides whether the operation succeeds. depth, startTagOpen and the name
// stack carry the state between calls: open() must come first, attributes are accepted only
// directly after beginElement(), and close() ends whatever is still open. Errors go two ways:
// fail() closes the writer, while a call made in the wrong state only returns its code and changes
// nothing.
static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
static const uint32_t kFormatBytes = 1024;
static const uint32_t kMaxTabs = 61;

enum FormattedKind { kText, kElement, kComment, kRaw };

// ASCII only: the bytes of a multi-byte UTF-8 character are 0x80 or above and match none of these
// ranges.
static bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

static bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Names are written without escaping, so this check is what keeps markup characters out of tags.
// An empty name fails on its first byte, which also means the loop can start at name + 1 without
// passing the terminator.
static bool isValidName(const char* name)
{
    if (name == nullptr || !isNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (const char* p = name + 1; *p != '\0'; ++p)
        if (!isNameChar(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Lives for one operation. The first failure sticks in err, so callers can keep putting bytes and
// look only at the final flush().
class QeXmlWriter::Output {
public:
    explicit Output(QeStream* s) : stream(s), used(0), err(QE_OK) {}

    void put(char c)
    {
        // Makes room before storing, so the 257th byte first sends the 256 held ones and then
        // becomes buffer[0].
        if (used == sizeof(buffer))
            flush();
        buffer[used++] = c;
    }
    void text(const char* t)
    {
        for (; *t != '\0'; ++t)
            put(*t);
    }
    // Replaces the five markup characters, so a<b comes out as a&lt;b. The quotes are replaced in
    // element text too, because attributes and text share this path.
    void escaped(const char* t)
    {
        for (; *t != '\0'; ++t) {
            switch (*t) {
            case '&': text("&amp;"); break;
            case '<': text("&lt;"); break;
            case '>': text("&gt;"); break;
            case '"': text("&quot;"); break;
            case '\'': text("&apos;"); break;
            default: put(*t); break;
            }
        }
    }
    QEerrno flush()
    {
        if (used != 0 && err == QE_OK)
            err = stream == nullptr ? QE_EIO : stream->write(buffer, used);
        // Emptied even after a failure; otherwise put() would index past the buffer on the next
        // byte.
        used = 0;
        return err;
    }

private:
    QeStream* stream;
    uint32_t used;
    QEerrno err; // first failure of the stream; later output is dropped
    char buffer[256];
};

QeXmlWriter::QeXmlWriter(QeStream* s, QeIAllocPool& p, uint32_t stackBytes)
    : stream(s), depth(0), startTagOpen(false), options(newLineBeforeTag | indentWithTabs), pool(&p),
      stack(nullptr), stackSize(0), stackTop(0), attrStart(0)
{
    // Without a block stackSize stays 0, so open() still works but the first beginElement() fails
    // with QE_EOVERFLOW.
    if (stackBytes != 0) {
        stack = static_cast<char*>(pool->allocate(stackBytes, 1));
        if (stack != nullptr)
            stackSize = stackBytes;
    }
}

QeXmlWriter::~QeXmlWriter()
{
    // Elements still open are not ended here; close() has to be called first for that.
    if (stack != nullptr)
        pool->deallocate(stack);
}

void QeXmlWriter::setStream(QeStream* s)
{
    // Takes effect with the next operation, since each one builds its Output from this pointer.
    stream = s;
}

QeStream* QeXmlWriter::getStream() const
{
    return stream;
}

QEerrno QeXmlWriter::fail(QEerrno code)
{
    reset();
    return qeSetErrno(code);
}

QEerrno QeXmlWriter::open()
{
    if (depth != 0)
        return qeSetErrno(QE_EALREADY);
    if (stream == nullptr || !stream->canWrite())
        return qeSetErrno(QE_EINVAL);
    Output out(stream);
    out.text(kDeclaration);
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    depth = 1;
    startTagOpen = false;
    stackTop = attrStart = 0;
    return QE_OK;
}

QEerrno QeXmlWriter::close(bool terminate)
{
    if (depth == 0)
        return qeSetErrno(QE_EIO);
    // endElement() lowers depth by one each time, down to 1, the level of the open document
    // itself.
    while (depth >= 2) {
        QEerrno err = endElement();
        if (err != QE_OK)
            return err; // endElement has reset the writer
    }
    if (terminate) {
        Output out(stream);
        // Uses put() because text() stops at a zero byte and could not write one.
        out.put('\0');
        if (out.flush() != QE_OK)
            return fail(QE_EIO);
    }
    reset();
    return QE_OK;
}

QEerrno QeXmlWriter::startTag(Output& out)
{
    if (startTagOpen) {
        // The names dropped here belong to the finished tag. This must come before the next
        // pushName(), so that a child's name lands directly after its parent's.
        stackTop = attrStart; // the attribute names of the finished start tag
        out.put('>');
        startTagOpen = false;
    }
    if ((options & newLineBeforeTag) != 0) {
        out.put('\n');
        if ((options & indentWithTabs) != 0) {
            // At depth 1 the root element gets no tab, at depth 3 a tag gets two. Without
            // newLineBeforeTag the tab option has no effect here.
            uint32_t tabs = depth > 0 ? depth - 1 : 0;
            for (uint32_t i = 0; i < tabs && i < kMaxTabs; ++i)
                out.put('\t');
        }
    }
    return QE_OK;
}

bool QeXmlWriter::pushName(const char* name)
{
    uint32_t n = qeStringLength(name) + 1;
    // stackTop never exceeds stackSize, so the subtraction cannot wrap. With 8 bytes, "root" takes
    // 5 and "ab" the last 3; any further name is refused.
    if (stack == nullptr || n > stackSize - stackTop)
        return false;
    memcpy(stack + stackTop, name, n);
    stackTop += n;
    return true;
}

const char* QeXmlWriter::topElementName() const
{
    // The element names end at attrStart; the last one starts after the terminator before it.
    uint32_t end = attrStart;
    if (end == 0)
        return "";
    // For "root\0item\0" attrStart is 10: the search starts at the terminator, 9, and stops at 5
    // because byte 4 is zero, giving "item".
    uint32_t start = end - 1;
    while (start > 0 && stack[start - 1] != '\0')
        --start;
    return stack + start;
}

void QeXmlWriter::popElementName()
{
    if (attrStart == 0)
        return;
    uint32_t start = attrStart - 1;
    while (start > 0 && stack[start - 1] != '\0')
        --start;
    // Both marks move together, so the parent's name is again the last one below attrStart.
    stackTop = attrStart = start;
}

bool QeXmlWriter::attributeWritten(const char* name) const
{
    // Walks the zero-terminated names one after another; each step is the name's length plus its
    // terminator. The comparison is case-sensitive.
    for (uint32_t at = attrStart; at < stackTop; at += qeStringLength(stack + at) + 1)
        if (strcmp(stack + at, name) == 0)
            return true;
    return false;
}

QEerrno QeXmlWriter::beginElement(const char* name)
{
    if (depth == 0)
        return qeSetErrno(QE_EIO);
    if (!isValidName(name))
        return fail(QE_EINVAL);
    Output out(stream);
    startTag(out);
    out.put('<');
    if (!pushName(name)) {
        out.flush();
        return fail(QE_EOVERFLOW);
    }
    // Moves the mark past the new element name, so what is pushed from here on counts as its
    // attributes.
    attrStart = stackTop;
    out.text(name);
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    ++depth;
    startTagOpen = true;
    return QE_OK;
}

QEerrno QeXmlWriter::writeAttribute(const char* name, const char* text)
{
    if (depth == 0 || !startTagOpen)
        return qeSetErrno(QE_EIO);
    if (!isValidName(name))
        return fail(QE_EINVAL);
    // Checked before pushName(), which would otherwise make the name find itself.
    if (attributeWritten(name))
        return fail(QE_EALREADY);
    if (!pushName(name))
        return fail(QE_EOVERFLOW);
    Output out(stream);
    out.put(' ');
    out.text(name);
    out.text("=\"");
    out.escaped(text != nullptr ? text : "");
    out.put('"');
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    return QE_OK;
}

QEerrno QeXmlWriter::writeAttributeHex(const char* name, uint32_t value)
{
    char text[kFormatBytes];
    qeStringFormat(text, sizeof(text), "0x%x", value);
    return writeAttribute(name, text);
}

QEerrno QeXmlWriter::writeAttributeUInt(const char* name, uint32_t value)
{
    char text[kFormatBytes];
    qeStringFormat(text, sizeof(text), "%u", value);
    return writeAttribute(name, text);
}

QEerrno QeXmlWriter::writeAttributeInt(const char* name, int32_t value)
{
    char text[kFormatBytes];
    qeStringFormat(text, sizeof(text), "%d", value);
    return writeAttribute(name, text);
}

QEerrno QeXmlWriter::writeAttributeBool(const char* name, bool value)
{
    return writeAttribute(name, value ? "true" : "false");
}

QEerrno QeXmlWriter::writeAttributeFloat(const char* name, float value)
{
    char text[kFormatBytes];
    // Fixed notation with six decimals, so 1.5f is written as 1.500000 and very small values as
    // 0.000000.
    qeStringFormat(text, sizeof(text), "%f", static_cast<double>(value));
    return writeAttribute(name, text);
}

QEerrno QeXmlWriter::endElement()
{
    if (depth < 2)
        return qeSetErrno(QE_EIO);
    // Lowered before startTag() so that the end tag gets the same indentation as its start tag.
    --depth;
    Output out(stream);
    if (startTagOpen) {
        stackTop = attrStart;
        out.text(" />");
        startTagOpen = false;
    } else {
        startTag(out);
        out.text("</");
        out.text(topElementName());
        out.put('>');
    }
    // Has to follow topElementName(), which reads the name from the stack.
    popElementName();
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    return QE_OK;
}

// Shared body of the four printf-style writers. The element kind writes its start and end tag in
// one go, so it touches neither depth nor the name stack.
QEerrno QeXmlWriter::writeFormatted(int kind, const char* name, const char* format, va_list args)
{
    if (depth == 0)
        return qeSetErrno(QE_EIO);
    if (kind == kElement && !isValidName(name))
        return fail(QE_EINVAL);
    char text[kFormatBytes];
    qeStringFormatV(text, sizeof(text), format != nullptr ? format : "", args);
    Output out(stream);
    // Runs for text as well: with the default options a line feed and tabs precede it and become
    // part of the element's content.
    startTag(out);
    switch (kind) {
    case kText:
        out.escaped(text);
        break;
    case kElement:
        out.put('<');
        out.text(name);
        out.put('>');
        out.escaped(text);
        out.text("</");
        out.text(name);
        out.put('>');
        break;
    case kComment:
        out.text("<!-- ");
        out.text(text);
        out.text(" -->");
        break;
    default:
        out.text(text);
        break;
    }
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    return QE_OK;
}

QEerrno QeXmlWriter::writeText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QEerrno err = writeFormatted(kText, nullptr, format, args);
    va_end(args);
    return err;
}

QEerrno QeXmlWriter::writeElement(const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QEerrno err = writeFormatted(kElement, name, format, args);
    va_end(args);
    return err;
}

QEerrno QeXmlWriter::notSupported()
{
    return qeSetErrno(QE_ENOSYS);
}

QEerrno QeXmlWriter::writeComment(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QEerrno err = writeFormatted(kComment, nullptr, format, args);
    va_end(args);
    return err;
}

QEerrno QeXmlWriter::writeRaw(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QEerrno err = writeFormatted(kRaw, nullptr, format, args);
    va_end(args);
    return err;
}

void QeXmlWriter::reset()
{
    depth = 0;
    startTagOpen = false;
    stackTop = attrStart = 0;
}

void QeXmlWriter::setOptions(uint32_t value)
{
    options = value;
}

QEerrno QeXmlWriter::newLine(bool indent)
{
    if (depth == 0)
        return qeSetErrno(QE_EIO);
    // Does not end an open start tag, so the line feed then falls inside that tag and attributes
    // may still follow.
    Output out(stream);
    out.put('\n');
    if (indent && (options & indentWithTabs) != 0)
        for (uint32_t i = 0; i + 1 < depth && i < kMaxTabs; ++i)
            out.put('\t');
    if (out.flush() != QE_OK)
        return fail(QE_EIO);
    return QE_OK;
}

} // namespace qevo
