// Typed writing over a QeStream, with the byte-order rule of QeBinaryReader: order 1 writes
// the machine's (little-endian) order, any other value byte-swaps multi-byte values.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeStream;

class QeBinaryWriter {
public:
    explicit QeBinaryWriter(QeStream* stream); // byte order 1

    void setStream(QeStream* newStream) { stream = newStream; }
    QeStream* getStream() const { return stream; }
    void setByteOrder(uint32_t order) { byteOrder = order; }
    uint32_t getByteOrder() const { return byteOrder; }

    QEerrno writeU8(uint8_t value);
    QEerrno writeU16(uint16_t value);
    QEerrno writeU32(uint32_t value);
    QEerrno writeU64(uint64_t value);
    QEerrno writeF32(float value);
    QEerrno writeVector3(const float lanes[4]); // lanes 0-2
    QEerrno writeVector4(const float lanes[4]);
    // 32-bit length, then the text without terminator (only when the length was written).
    QEerrno writeString(const char* text);

private:
    QeStream* stream; // not owned
    uint32_t byteOrder;
};

} // namespace qevo
