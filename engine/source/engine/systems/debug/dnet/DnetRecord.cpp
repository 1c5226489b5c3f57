// Wire records of the tool link: writing, parsing and the tag.
#include "engine/systems/debug/dnet/DnetRecord.h"

#include <cstring>

namespace qevo {

// Turns messages into length-prefixed records and back, and reads dotted IPv4 text. Names go
// through copyName or readName, which zero the 16-byte field before filling at most 15 bytes, so
// tags can be compared whole with memcmp. dnetWriteRecord builds one record; dnetParseRecords
// walks a received buffer, hands each whole record to the sink and reports how many bytes are done
// with.
static void copyName(char (&field)[kDnetNameBytes], const char* text)
{
    memset(field, 0, sizeof(field));
    if (text != nullptr)
        strncpy(field, text, kDnetNameBytes - 1);
}

DnetMessageTag DnetMessageTag::make(const char* type, const char* correlation)
{
    DnetMessageTag tag;
    copyName(tag.typeName, type);
    copyName(tag.correlationName, correlation);
    return tag;
}

DnetMessageTag DnetMessageTag::receiveDefault()
{
    return make("default", "");
}

bool DnetMessageTag::hasType(const char* type) const
{
    char other[kDnetNameBytes];
    copyName(other, type);
    return memcmp(typeName, other, kDnetNameBytes) == 0;
}

uint32_t DnetMessageTag::headerBytes() const
{
    return 4 + uint32_t(strnlen(typeName, kDnetNameBytes - 1)) + uint32_t(strnlen(correlationName, kDnetNameBytes - 1));
}

// Type "default", an empty second name and 5 payload bytes give a header of 4 + 7 + 0 = 11 and a
// total of 16, so the record starts 0x00 0x10 0x07. The header is written before the payload is
// moved, so a payload already in `out` must start at or after headerBytes().
QEerrno dnetWriteRecord(const DnetMessageTag& tag, const void* payload, uint32_t length, uint8_t* out,
                        uint32_t capacity, uint32_t* written)
{
    uint32_t typeLength = uint32_t(strnlen(tag.typeName, kDnetNameBytes - 1));
    uint32_t secondLength = uint32_t(strnlen(tag.correlationName, kDnetNameBytes - 1));
    uint32_t header = 4 + typeLength + secondLength;
    // The header is at most 34 bytes, so the subtraction cannot wrap, and the first test keeps the
    // sum in the second from wrapping.
    if (length > kDnetMaxRecordBytes - header || header + length > capacity)
        return qeSetErrno(QE_EMSGSIZE);
    uint32_t total = header + length;
    out[0] = uint8_t(total >> 8);
    out[1] = uint8_t(total);
    out[2] = uint8_t(typeLength);
    memcpy(out + 3, tag.typeName, typeLength);
    out[3 + typeLength] = uint8_t(secondLength);
    memcpy(out + 4 + typeLength, tag.correlationName, secondLength);
    if (length > 0)
        memmove(out + header, payload, length); // the payload may already sit in the buffer
    *written = total;
    return QE_OK;
}

// Reads one name: its length byte, then the bytes into a zeroed field. False for a length above
// 15 or one that runs past the record's end.
static bool readName(const uint8_t*& at, const uint8_t* end, char (&field)[kDnetNameBytes])
{
    memset(field, 0, sizeof(field));
    if (at >= end)
        return false;
    uint32_t length = *at++;
    if (length > kDnetNameBytes - 1 || length > uint32_t(end - at))
        return false;
    memcpy(field, at, length);
    at += length;
    return true;
}

DnetParseResult dnetParseRecords(const uint8_t* bytes, uint32_t size, DnetRecordSink sink, void* context)
{
    uint32_t offset = 0;
    bool first = true;
    // At least three bytes must be left before a length is read. If 26 bytes hold a 16-byte record
    // and 10 bytes of the next, 16 are consumed and the caller keeps the other 10.
    while (size - offset > 2) {
        const uint8_t* record = bytes + offset;
        uint32_t total = (uint32_t(record[0]) << 8) | record[1];
        // Tested before completeness, so a bad length drops the link at once instead of waiting
        // for more bytes. A total of 0 would also never move the offset on.
        if (total > kDnetMaxRecordBytes || total < 4)
            return {offset, DnetParseStop::DropLink};
        if (total > size - offset)
            break;
        DnetMessageTag tag = DnetMessageTag::receiveDefault();
        const uint8_t* at = record + 2;
        const uint8_t* end = record + total;
        if (!readName(at, end, tag.typeName) || !readName(at, end, tag.correlationName))
            return {offset, DnetParseStop::DropLink};
        // The payload points into the caller's buffer, so a sink that keeps it must copy it.
        QEerrno delivered = sink(context, tag, at, uint32_t(end - at));
        // A full sink defers any record but the first, which counts as consumed even when refused,
        // so every pass with a whole record moves on. Other errors also count as handled.
        if (delivered == QE_EOVERFLOW && !first)
            return {offset, DnetParseStop::Deferred};
        first = false;
        offset += total;
    }
    return {offset, DnetParseStop::NeedMore};
}

QEerrno qeParseIpv4Address(const char* text, uint32_t* address)
{
    if (text == nullptr)
        return QE_EINVAL;
    uint32_t value = 0;
    const char* p = text;
    for (uint32_t part = 0; part < 4; ++part) {
        uint32_t byte = 0;
        uint32_t digits = 0;
        while (*p >= '0' && *p <= '9') {
            byte = byte * 10 + uint32_t(*p - '0');
            // Stopping at three digits and 255 keeps the value small: "010" reads as 10, while
            // "0001" and "256" are refused.
            if (++digits > 3 || byte > 255)
                return QE_EINVAL;
            ++p;
        }
        if (digits == 0)
            return QE_EINVAL;
        value = (value << 8) | byte;
        if (part < 3 && *p++ != '.')
            return QE_EINVAL;
    }
    if (*p != '\0')
        return QE_EINVAL;
    *address = value;
    return QE_OK;
}

} // namespace qevo
