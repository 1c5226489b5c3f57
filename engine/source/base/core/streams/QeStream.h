// Byte-stream interface: files, memory blocks and buffering wrappers all read and write
// through it. A stream belongs to one user at a time and holds no lock.
// Codes: 5 not open / not offered (memory kinds), 78 not offered (buffering wrappers),
// 84 fewer bytes than required, 36 asynchronous operation still pending.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// A block of bytes handed around with its size (not owned).
struct QeDataBlock {
    void* data;
    uint32_t size;
};

class QeStream {
public:
    virtual ~QeStream();

    // Progress of a pending asynchronous operation; 0 when nothing is pending.
    virtual QEerrno poll(uint32_t timeoutMs);
    virtual QEerrno wait();
    virtual uint32_t kind() const;
    // True when the descriptor's first 32-bit word equals kind().
    virtual bool isKind(const void* descriptor) const;

    // Copies up to n bytes; *outCount says how many arrived.
    virtual QEerrno read(void* buffer, uint32_t n, uint32_t* outCount) = 0;
    // read; 84 when fewer than n bytes came.
    virtual QEerrno readExact(void* buffer, uint32_t n);
    virtual QEerrno readByte(uint8_t* out);
    // Reads n bytes from the source with its readExact and writes them here.
    virtual QEerrno copyFrom(QeStream& source, uint32_t n) = 0;
    virtual QEerrno write(const void* buffer, uint32_t n) = 0;
    virtual QEerrno writeByte(uint8_t value) = 0;
    virtual QEerrno skip(uint32_t n) = 0;
    virtual QEerrno rewind() = 0;
    virtual QEerrno flush() = 0;
    virtual QEerrno close() = 0;

    // Synchronous kinds complete these at once.
    virtual QEerrno readAsync(void* buffer, uint32_t n, uint32_t* outCount);
    virtual QEerrno readExactAsync(void* buffer, uint32_t n);
    virtual QEerrno copyFromAsync(QeStream& source, uint32_t n);
    virtual QEerrno writeAsync(const void* buffer, uint32_t n);
    virtual QEerrno finishAsync();

    virtual uint32_t size() = 0;
    virtual uint32_t tell() = 0;
    virtual bool isOpen() const = 0;
    virtual bool canSeek() const = 0;
    virtual bool canRead() const = 0;
    virtual bool canWrite() const = 0;
};

} // namespace qevo
