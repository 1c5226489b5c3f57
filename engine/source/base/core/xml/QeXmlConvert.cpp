// Document walks shared by the content tools and the tests. Both keep the nesting in a
// counter, never in recursion, so a deep document cannot exhaust the stack.
#include "base/core/xml/QeXmlConvert.h"

#include "base/core/streams/QeBinaryWriter.h"
#include "base/core/streams/QeBufferedStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Drains an open reader through one walk, walkDocument, which hands each token to a visitor:
// writeRecord for the binary form or writeTraceLine for the trace. The walk counts the nesting
// level, and a null token tells the visitor that an element's children are done. Attributes are
// read from the reader rather than the token, so a visitor must take them before the walk moves
// on. Both entry points write through a local 4096-byte buffer and flush it even after a failure,
// returning the walk's error ahead of the flush's.
QEerrno writeRecord(QeIXmlReader& reader, QeBinaryWriter& out, const QeXmlToken* token, uint8_t type)
{
    uint32_t payload = 0;
    uint16_t count = 0;
    if (token != nullptr) {
        payload = uint32_t(strlen(token->text)) + 1;
        if (type == QE_XML_ELEMENT_START || type == QE_XML_PROCESSING) {
            QeTextValueReader pair;
            // First of two passes over the attributes: the size and count stand ahead of the
            // texts, so they must be known before anything is written. An element a with x="1"
            // takes 2 + (1 + 1 + 2) = 6 payload bytes, which gives a size of 10 and a count of 1.
            reader.firstAttribute();
            while (reader.nextAttribute(&pair) == QE_OK) {
                payload += uint32_t(strlen(pair.name) + strlen(pair.value)) + 2;
                ++count;
            }
        }
    }
    // The largest payload is 65531 bytes. This also covers the 16-bit count: 65536 pairs would
    // wrap it to 0, but they take at least 131072 bytes and are refused here.
    if (payload + 4 > 0xFFFF)
        return QE_EOVERFLOW;
    QEerrno err = out.writeU16(uint16_t(payload + 4));
    if (err == QE_OK)
        err = out.writeU8(type);
    if (err == QE_OK)
        err = out.writeU8(type == QE_XML_ELEMENT_START ? 1 : 0);
    if (err == QE_OK)
        err = out.writeU16(count);
    // Without a token the record is the 6-byte header alone, with size 4.
    if (err != QE_OK || token == nullptr)
        return err;
    QeStream* stream = out.getStream();
    err = stream->write(token->text, uint32_t(strlen(token->text)) + 1);
    if (count != 0) {
        QeTextValueReader pair;
        reader.firstAttribute();
        while (err == QE_OK && reader.nextAttribute(&pair) == QE_OK) {
            err = stream->write(pair.name, uint32_t(strlen(pair.name)) + 1);
            if (err == QE_OK)
                err = stream->write(pair.value, uint32_t(strlen(pair.value)) + 1);
        }
    }
    return err;
}

QEerrno writeText(QeStream& out, const char* text)
{
    return out.write(text, uint32_t(strlen(text)));
}

QEerrno writeEscaped(QeStream& out, const char* text)
{
    QEerrno err = out.writeByte('"');
    for (const char* p = text; err == QE_OK && *p != '\0'; ++p) {
        // Unsigned, so that bytes from 0x80 up are not taken as control characters where char is
        // signed; they are written unchanged.
        unsigned char c = static_cast<unsigned char>(*p);
        char escape[8];
        switch (c) {
        case '\n': err = writeText(out, "\\n"); break;
        case '\r': err = writeText(out, "\\r"); break;
        case '\t': err = writeText(out, "\\t"); break;
        case '\\': err = writeText(out, "\\\\"); break;
        case '"': err = writeText(out, "\\\""); break;
        default:
            if (c < 0x20 || c == 0x7F) {
                snprintf(escape, sizeof(escape), "\\x%02X", c);
                err = writeText(out, escape);
            } else {
                err = out.writeByte(c);
            }
        }
    }
    if (err == QE_OK)
        err = out.writeByte('"');
    return err;
}

QEerrno writeTraceLine(QeIXmlReader& reader, QeStream& out, uint32_t level, const QeXmlToken* token)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; err == QE_OK && i < level; ++i)
        err = writeText(out, "  ");
    if (err != QE_OK)
        return err;
    if (token == nullptr)
        return writeText(out, "end\n");
    static const char* const kinds[] = {"element ", "text ", "cdata ", "comment ", "pi "};
    // The table is indexed by token type, so its order must follow the type values.
    err = writeText(out, token->type < 5 ? kinds[token->type] : "? ");
    bool named = token->type == QE_XML_ELEMENT_START || token->type == QE_XML_PROCESSING;
    if (err == QE_OK)
        err = named ? writeText(out, token->text) : writeEscaped(out, token->text);
    if (named) {
        QeTextValueReader pair;
        reader.firstAttribute();
        while (err == QE_OK && reader.nextAttribute(&pair) == QE_OK) {
            err = out.writeByte(' ');
            if (err == QE_OK)
                err = writeText(out, pair.name);
            if (err == QE_OK)
                err = out.writeByte('=');
            if (err == QE_OK)
                err = writeEscaped(out, pair.value);
        }
    }
    if (err == QE_OK)
        err = out.writeByte('\n');
    return err;
}

// Visits every token in document order; `visit` gets null as the token after an element's
// children. Returns the first failure, the reader's close included.
template <class Visit>
QEerrno walkDocument(QeIXmlReader& reader, Visit visit)
{
    uint32_t level = 0;
    QeXmlToken token;
    for (;;) {
        QEerrno err = reader.nextToken(&token);
        if (err == QE_OK) {
            err = visit(level, &token);
            if (err != QE_OK)
                return err;
            if (token.type == QE_XML_ELEMENT_START) {
                ++level;
                continue;
            }
            // Tokens other than element starts have no children, so they are left at once; an
            // element is left only after its level has ended.
            err = reader.leaveElement();
            if (err != QE_OK)
                return err;
            continue;
        }
        if (err != QE_ENOMSG)
            return err;
        if (level == 0)
            break;
        // QE_ENOMSG ends one level. Lowering the counter before the visit puts "end" at the
        // indentation of its element: the element at level 0, its text at level 1, "end" at level
        // 0.
        --level;
        err = reader.leaveElement();
        if (err == QE_OK)
            err = visit(level, nullptr);
        if (err != QE_OK)
            return err;
    }
    return reader.close();
}

} // namespace

QEerrno qeXmlWriteBinary(QeIXmlReader& reader, QeStream& out, uint8_t byteOrder)
{
    uint8_t buffer[4096];
    QeBufferedWriteStream buffered(&out, buffer, sizeof(buffer));
    QeBinaryWriter writer(&buffered);
    writer.setByteOrder(byteOrder == 1 ? 1 : 0);
    QEerrno err = writer.writeU8(byteOrder == 1 ? 1 : 0);
    // writer and buffered share one buffer, so their output keeps the call order.
    if (err == QE_OK)
        err = buffered.write("BXML", 4);
    if (err == QE_OK) {
        err = walkDocument(reader, [&](uint32_t, const QeXmlToken* token) {
            return writeRecord(reader, writer, token, token != nullptr ? uint8_t(token->type) : uint8_t(QE_XML_ELEMENT_END));
        });
    }
    if (err == QE_OK)
        err = writeRecord(reader, writer, nullptr, QE_XML_END_OF_DOCUMENT);
    QEerrno flushed = buffered.flush();
    return err != QE_OK ? err : flushed;
}

QEerrno qeXmlWriteTrace(QeIXmlReader& reader, QeStream& out)
{
    uint8_t buffer[4096];
    QeBufferedWriteStream buffered(&out, buffer, sizeof(buffer));
    QEerrno err = walkDocument(reader, [&](uint32_t level, const QeXmlToken* token) {
        return writeTraceLine(reader, buffered, level, token);
    });
    char line[32];
    // Written after a failure too, so a trace that was cut short ends with the error code.
    snprintf(line, sizeof(line), "close %d\n", int(err));
    QEerrno written = writeText(buffered, line);
    QEerrno flushed = buffered.flush();
    if (err != QE_OK)
        return err;
    return written != QE_OK ? written : flushed;
}

} // namespace qevo
