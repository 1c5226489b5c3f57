// Typed reading over a QeStream. Byte order 1 means values are stored in the machine's
// (little-endian) order; any other value byte-swaps every multi-byte value after reading.
// Each read returns the stream's code, 0 on success.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeStream;
class QeString;

class QeBinaryReader {
public:
    explicit QeBinaryReader(QeStream* stream); // byte order 1

    void setStream(QeStream* newStream) { stream = newStream; }
    QeStream* getStream() const { return stream; }
    void setByteOrder(uint32_t order) { byteOrder = order; }
    uint32_t getByteOrder() const { return byteOrder; }

    QEerrno readU8(uint8_t* out);
    QEerrno readU16(uint16_t* out);
    QEerrno readS16(int16_t* out);
    QEerrno readU32(uint32_t* out);
    QEerrno readS32(int32_t* out);
    QEerrno readU64(uint64_t* out);
    QEerrno readF32(float* out);
    // Three 32-bit values into lanes 0-2 of a 4-lane vector; lane 3 keeps its value.
    QEerrno readVector3(float lanes[4]);
    QEerrno readVector4(float lanes[4]);
    // Four rows of four; the code of the last row that failed, 0 when none did.
    QEerrno readMatrix4(float rows[16]);
    // 32-bit length, then that many bytes; terminated in buffer. 34 (recorded) when
    // length + 1 exceeds size, and nothing more is read.
    QEerrno readString(char* buffer, uint32_t size);
    // The same into a text object sized to length + 1 from its pool. 12 (recorded) when the
    // pool cannot supply it or the stored length exceeds kMaxTextLength.
    QEerrno readText(QeString& text);

    static const uint32_t kMaxTextLength = 1u << 24;

private:
    QEerrno readRaw(void* out, uint32_t n);

    QeStream* stream; // not owned
    uint32_t byteOrder;
};

} // namespace qevo
