// Binary document records onto the shared entry stack.
#include "base/core/xml/QeXmlBinaryReader.h"

#include "base/core/streams/QeByteSwap.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// Decodes length-prefixed binary records and pushes the ones it keeps as entries through the base
// reader's newEntryText and pushEntry. open() or openWithByteOrder() comes first, because it sets
// bigEndian, by which readToken() swaps the 16-bit fields. A payload is read straight into the
// free entry text, checked there, and becomes an entry only once pushEntry is called. A record
// that breaks the layout goes through refuse(), which traces it and resets the reader. The budget
// left after kReaderBytes goes to the base; a smaller budget passes 0 instead of wrapping around.
QeXmlBinaryReader::QeXmlBinaryReader(QeStream* source, QeIAllocPool* ownerPool, uint32_t workspaceBytes)
    : QeXmlReaderCore(source, ownerPool, workspaceBytes > kReaderBytes ? workspaceBytes - kReaderBytes : 0),
      bigEndian(false)
{
}

QEerrno QeXmlBinaryReader::open()
{
    if (opened)
        return QE_EALREADY;
    if (stream == nullptr || !stream->canRead())
        return QE_EINVAL;
    uint8_t header[5];
    if (stream->readExact(header, 5) != QE_OK)
        return QE_EILSEQ;
    if (memcmp(header + 1, "BXML", 4) != 0 || header[0] > 1)
        return QE_EIO;
    return openWithByteOrder(header[0]);
}

QEerrno QeXmlBinaryReader::openWithByteOrder(uint8_t byteOrder)
{
    if (opened)
        return QE_EALREADY;
    if (stream == nullptr || !stream->canRead())
        return QE_EINVAL;
    bigEndian = byteOrder != 1;
    return beginOpen();
}

uint32_t QeXmlBinaryReader::lineNumber() const
{
    return 0;
}

uint32_t QeXmlBinaryReader::columnNumber() const
{
    return 0;
}

uint32_t QeXmlBinaryReader::byteOffset() const
{
    return stream != nullptr ? stream->tell() : 0;
}

bool QeXmlBinaryReader::endMatches(const char*, const char*) const
{
    return true; // the end record carries no name to compare
}

void QeXmlBinaryReader::resetInput()
{
}

QEerrno QeXmlBinaryReader::malformed()
{
    qeTrace("\n[QeXmlBinaryReader] : %s\n", "Error Stack");
    qeTrace("-----------------------------\n");
    uint32_t entries = entryCountTotal();
    if (entries > 1) {
        // Walk up from the base entry, which is not printed.
        uint32_t offset = 0;
        for (uint32_t i = 0; i + 1 < entries; ++i) {
            offset = nextEntry(offset);
            qeTrace("%02d: %s, t=%d, o=%s, a=%d\n", int(i), entryText(offset), int(entryType(offset)),
                    entryOpen(offset) != 0 ? "true" : "false", int(entryCount(offset)));
        }
    }
    qeTrace("\n");
    reset();
    return QE_EILSEQ;
}

QEerrno QeXmlBinaryReader::refuse(const char* why)
{
    qeTrace("[QeXmlBinaryReader] malformed record at offset %u: %s\n", byteOffset(), why);
    reset();
    return QE_EILSEQ;
}

// Zero bytes in a payload; the texts it holds when it ends with one.
static uint32_t countTexts(const char* payload, uint32_t length)
{
    uint32_t texts = 0;
    const char* p = payload;
    const char* end = payload + length;
    while (p < end) {
        const char* zero = static_cast<const char*>(memchr(p, 0, size_t(end - p)));
        if (zero == nullptr)
            break;
        ++texts;
        p = zero + 1;
    }
    return texts;
}

QEerrno QeXmlBinaryReader::readToken()
{
    for (;;) {
        uint16_t size;
        if (stream->readExact(&size, 2) != QE_OK)
            return QE_EIO;
        // readExact fills the integer in memory order, so swapping for big-endian input presumes a
        // little-endian host.
        if (bigEndian)
            size = qeSwap16(size);
        if (size == 0) {
            if (freeTextBytes() == 0)
                return QE_EOVERFLOW;
            newEntryText()[0] = '\0';
            pushEntry(QE_XML_END_OF_DOCUMENT, 0, 0, 1);
            return QE_OK;
        }
        if (size < 4)
            return refuse("size below 4");
        uint8_t head[4];
        if (stream->readExact(head, 4) != QE_OK)
            return QE_EOVERFLOW;
        uint8_t type = head[0];
        // An element start counts as open whatever its flag byte says.
        uint8_t open = type == QE_XML_ELEMENT_START ? 1 : head[1];
        uint16_t count;
        memcpy(&count, head + 2, 2);
        if (bigEndian)
            count = qeSwap16(count);
        if (type > QE_XML_END_OF_DOCUMENT)
            return refuse("unknown record type");
        uint32_t payload = uint32_t(size) - 4;
        // A skipped comment needs no entry text, so it is passed over before the room check, and
        // its payload is not examined.
        if (type == QE_XML_COMMENT && skipComments) {
            QEerrno err = stream->skip(payload);
            if (err != QE_OK)
                return err;
            continue;
        }
        // Checked before the read, so that a payload cannot run past the free entry text.
        uint32_t room = freeTextBytes();
        uint32_t need = payload != 0 ? payload : 1; // an empty payload still gets a terminator
        if (room < 3 || room < need)
            return QE_EOVERFLOW;
        char* text = newEntryText();
        if (payload != 0) {
            QEerrno err = stream->readExact(text, payload);
            if (err != QE_OK)
                return err;
        } else {
            text[0] = '\0';
        }

        bool named = type == QE_XML_ELEMENT_START || type == QE_XML_PROCESSING;
        // Tested before countTexts, so that the last text ends inside the payload and the count
        // covers all its bytes.
        if (payload != 0 && text[payload - 1] != '\0')
            return refuse("payload not terminated");
        // An element a with x="1" has the payload a, x, 1, each with its zero: 6 bytes, 3 texts,
        // count 1, and 1 + 2 * 1 matches. The sum is 32-bit, so a count of 65535 gives 131071 and
        // does not wrap.
        if (named) {
            if (payload == 0 || countTexts(text, payload) != 1 + 2 * uint32_t(count))
                return refuse("attribute count does not match the texts");
        } else {
            if (count != 0)
                return refuse("attributes on a record that takes none");
            // End records may be empty; texts, CDATA and comments must hold one text, which may
            // have no characters: a payload of a single zero byte passes.
            bool needsText = type != QE_XML_ELEMENT_END && type != QE_XML_END_OF_DOCUMENT;
            if ((needsText && payload == 0) || (payload != 0 && countTexts(text, payload) != 1))
                return refuse("text payload is not one text");
        }
        pushEntry(type, open, count, need);
        return QE_OK;
    }
}

} // namespace qevo
