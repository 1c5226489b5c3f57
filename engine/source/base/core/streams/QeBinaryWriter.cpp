// Typed writes with an optional byte swap.
#include "base/core/streams/QeBinaryWriter.h"

#include "base/core/streams/QeByteSwap.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace qevo {

// Writes integers, floats, vectors and length-prefixed text to a stream that must be set before
// the first write. Multi-byte integers are swapped in the by-value parameter, so the caller's data
// stays unchanged; floats, vectors and the text length pass through writeU32 and follow the same
// byte order.
QeBinaryWriter::QeBinaryWriter(QeStream* target) : stream(target), byteOrder(1)
{
}

QEerrno QeBinaryWriter::writeU8(uint8_t value)
{
    return stream->write(&value, 1);
}

QEerrno QeBinaryWriter::writeU16(uint16_t value)
{
    if (byteOrder != 1)
        value = qeSwap16(value);
    return stream->write(&value, 2);
}

QEerrno QeBinaryWriter::writeU32(uint32_t value)
{
    if (byteOrder != 1)
        value = qeSwap32(value);
    return stream->write(&value, 4);
}

QEerrno QeBinaryWriter::writeU64(uint64_t value)
{
    if (byteOrder != 1)
        value = __builtin_bswap64(value);
    return stream->write(&value, 8);
}

QEerrno QeBinaryWriter::writeF32(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return writeU32(bits);
}

static QEerrno writeLanes(QeBinaryWriter& writer, const float* lanes, int count)
{
    QeErrnoScope scope;
    QEerrno last = QE_OK;
    // Lanes after a failed one are still written, and the last failing code is returned.
    for (int i = 0; i < count; ++i) {
        QEerrno err = writer.writeF32(lanes[i]);
        if (err != QE_OK)
            last = err;
    }
    return last != QE_OK ? last : scope.code;
}

QEerrno QeBinaryWriter::writeVector3(const float lanes[4])
{
    return writeLanes(*this, lanes, 3);
}

QEerrno QeBinaryWriter::writeVector4(const float lanes[4])
{
    return writeLanes(*this, lanes, 4);
}

QEerrno QeBinaryWriter::writeString(const char* text)
{
    // The text must be non-null and terminated. In byte order 1, "abc" becomes 03 00 00 00 61 62
    // 63; a swapped order changes only the length.
    uint32_t length = uint32_t(strlen(text));
    QEerrno err = writeU32(length);
    if (err != QE_OK)
        return err;
    return stream->write(text, length);
}

} // namespace qevo
