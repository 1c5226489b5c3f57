// Typed reads with an optional byte swap.
#include "base/core/streams/QeBinaryReader.h"

#include "base/core/streams/QeByteSwap.h"
#include "base/core/text/QeString.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace qevo {

// Reads integers, floats, vectors and length-prefixed text from a stream that must be set before
// the first read. The unsigned reads fetch raw bytes and swap them when byteOrder is not 1. Signed
// and float reads build on the unsigned read of their width, and vectors, matrices and text
// lengths on those, so they need no swap of their own.
QeBinaryReader::QeBinaryReader(QeStream* source) : stream(source), byteOrder(1)
{
}

QEerrno QeBinaryReader::readRaw(void* out, uint32_t n)
{
    return stream->readExact(out, n);
}

QEerrno QeBinaryReader::readU8(uint8_t* out)
{
    return readRaw(out, 1);
}

QEerrno QeBinaryReader::readU16(uint16_t* out)
{
    // The swap runs even after a failure. In swapped order the bytes 12 34 load as 0x3412 and
    // become 0x1234.
    QEerrno err = readRaw(out, 2);
    if (byteOrder != 1)
        *out = qeSwap16(*out);
    return err;
}

QEerrno QeBinaryReader::readS16(int16_t* out)
{
    // Starts from the caller's value, so in byte order 1 a read that stores nothing leaves *out as
    // it was.
    uint16_t value = uint16_t(*out);
    QEerrno err = readU16(&value);
    *out = int16_t(value);
    return err;
}

QEerrno QeBinaryReader::readU32(uint32_t* out)
{
    QEerrno err = readRaw(out, 4);
    if (byteOrder != 1)
        *out = qeSwap32(*out);
    return err;
}

QEerrno QeBinaryReader::readS32(int32_t* out)
{
    uint32_t value = uint32_t(*out);
    QEerrno err = readU32(&value);
    *out = int32_t(value);
    return err;
}

QEerrno QeBinaryReader::readU64(uint64_t* out)
{
    QEerrno err = readRaw(out, 8);
    if (byteOrder != 1)
        *out = __builtin_bswap64(*out);
    return err;
}

QEerrno QeBinaryReader::readF32(float* out)
{
    uint32_t bits;
    // The swap works on an integer copy, because moving swapped bytes as a float could alter a
    // signalling NaN.
    memcpy(&bits, out, 4);
    QEerrno err = readU32(&bits);
    memcpy(out, &bits, 4);
    return err;
}

// The codes of a vector's reads are gathered in an error scope; a code that a stream returns
// without recording it still counts, so a short read is never reported as success.
static QEerrno readLanes(QeBinaryReader& reader, float* lanes, int count)
{
    QeErrnoScope scope;
    QEerrno last = QE_OK;
    // A failed lane does not end the loop; the last failing code wins.
    for (int i = 0; i < count; ++i) {
        QEerrno err = reader.readF32(&lanes[i]);
        if (err != QE_OK)
            last = err;
    }
    return last != QE_OK ? last : scope.code;
}

QEerrno QeBinaryReader::readVector3(float lanes[4])
{
    return readLanes(*this, lanes, 3);
}

QEerrno QeBinaryReader::readVector4(float lanes[4])
{
    return readLanes(*this, lanes, 4);
}

QEerrno QeBinaryReader::readMatrix4(float rows[16])
{
    QEerrno last = QE_OK;
    for (int row = 0; row < 4; ++row) {
        QEerrno err = readVector4(rows + row * 4);
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeBinaryReader::readString(char* buffer, uint32_t size)
{
    uint32_t length = 0;
    QEerrno err = readU32(&length);
    if (err != QE_OK)
        return err;
    // In 32 bits a length of 0xFFFFFFFF plus 1 would wrap to 0 and pass. A size of 16 takes length
    // 15 and refuses 16.
    if (uint64_t(length) + 1 > size)
        return qeSetErrno(QE_ERANGE);
    uint32_t count = 0;
    err = stream->read(buffer, length, &count);
    // Terminates after the bytes that arrived, even when the read failed or fell short.
    buffer[count] = '\0';
    if (err == QE_OK && count < length)
        err = QE_EOVERFLOW;
    return err;
}

QEerrno QeBinaryReader::readText(QeString& text)
{
    // Bounding the length also keeps length + 1 from wrapping in the reserve call.
    uint32_t length = 0;
    QEerrno err = readU32(&length);
    if (err != QE_OK)
        return err;
    // The stored length is outside input: bound it before asking the pool.
    if (length > kMaxTextLength || text.reserve(length + 1) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    uint32_t count = 0;
    err = stream->read(text.getBuffer(), length, &count);
    text.getBuffer()[count] = '\0';
    if (err == QE_OK && count < length)
        err = QE_EOVERFLOW;
    return err;
}

} // namespace qevo
