// Buffering wrappers: turn many small reads (or writes) on an inner stream into buffer-sized
// transfers; transfers larger than the buffer bypass it. The buffer is the caller's; neither
// wrapper owns the inner stream. Operations a wrapper does not offer give 78.
#pragma once
#include "base/core/streams/QeStream.h"

namespace qevo {

class QeBufferedReadStream : public QeStream {
public:
    QeBufferedReadStream(QeStream* inner, void* buffer, uint32_t bufferSize);

    QEerrno read(void* buffer, uint32_t n, uint32_t* outCount) override;
    QEerrno readByte(uint8_t* out) override; // 84 when the inner stream gives nothing
    QEerrno copyFrom(QeStream& source, uint32_t n) override; // 78
    QEerrno write(const void* buffer, uint32_t n) override;  // 78
    QEerrno writeByte(uint8_t value) override;               // 78
    QEerrno skip(uint32_t n) override;
    QEerrno rewind() override;
    // Moves the inner stream back to this stream's position (it must seek) and empties the buffer.
    QEerrno flush() override;
    QEerrno close() override;
    uint32_t size() override;
    uint32_t tell() override;
    bool isOpen() const override;
    bool canSeek() const override;
    bool canRead() const override;
    bool canWrite() const override;

    QeDataBlock getBuffer() const { return QeDataBlock{buffer, bufferSize}; }

private:
    QEerrno refill();

    QeStream* inner;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t readPosition; // next byte in the buffer
    uint32_t left;         // bytes left in the buffer
};

class QeBufferedWriteStream : public QeStream {
public:
    QeBufferedWriteStream(QeStream* inner, void* buffer, uint32_t bufferSize);
    ~QeBufferedWriteStream() override; // flushes

    QEerrno read(void* buffer, uint32_t n, uint32_t* outCount) override; // 78, count 0
    QEerrno readExact(void* buffer, uint32_t n) override;                // 78
    QEerrno readByte(uint8_t* out) override;                             // 78
    QEerrno copyFrom(QeStream& source, uint32_t n) override;
    QEerrno write(const void* buffer, uint32_t n) override;
    QEerrno writeByte(uint8_t value) override;
    QEerrno skip(uint32_t n) override;
    QEerrno rewind() override;
    QEerrno flush() override; // writes the held bytes to the inner stream
    QEerrno close() override;
    uint32_t size() override;
    uint32_t tell() override;
    bool isOpen() const override;
    bool canSeek() const override;
    bool canRead() const override;
    bool canWrite() const override;

    QeDataBlock getBuffer() const { return QeDataBlock{buffer, bufferSize}; }

private:
    QeStream* inner;
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t held; // bytes waiting in the buffer, from its start
};

} // namespace qevo
