// Streams over a caller's memory block: QeMemoryReadStream (read-only) and QeMemoryStream
// (fixed-size writable block). Neither owns its block; position never passes size.
#pragma once
#include "base/core/streams/QeStream.h"

namespace qevo {

class QeMemoryReadStream : public QeStream {
public:
    QeMemoryReadStream();
    QeMemoryReadStream(const void* data, uint32_t size);
    explicit QeMemoryReadStream(const QeDataBlock& block);

    QEerrno read(void* buffer, uint32_t n, uint32_t* outCount) override; // never fails
    QEerrno copyFrom(QeStream& source, uint32_t n) override;              // 5
    QEerrno write(const void* buffer, uint32_t n) override;               // 5
    QEerrno writeByte(uint8_t value) override;                            // 5
    QEerrno skip(uint32_t n) override;                                    // 5 past the end
    QEerrno rewind() override;
    QEerrno flush() override;
    QEerrno close() override; // forgets the block
    uint32_t size() override;
    uint32_t tell() override;
    bool isOpen() const override;
    bool canSeek() const override;
    bool canRead() const override;
    bool canWrite() const override;

    QeDataBlock getBlock() const { return QeDataBlock{data, blockSize}; }
    uint8_t* getData() const { return data; }
    uint8_t* getCurrent() const { return data + position; } // address at the position
    uint32_t getRemaining() const { return blockSize - position; }

protected:
    uint8_t* data;
    uint32_t blockSize;
    uint32_t position;
};

class QeMemoryStream : public QeMemoryReadStream {
public:
    QeMemoryStream();
    QeMemoryStream(void* data, uint32_t size);
    explicit QeMemoryStream(const QeDataBlock& block);

    QEerrno poll(uint32_t timeoutMs) override; // forwarded to a pending copy source
    QEerrno wait() override;
    QEerrno copyFrom(QeStream& source, uint32_t n) override; // 84 when the block lacks room
    QEerrno write(const void* buffer, uint32_t n) override;  // 84 when the block lacks room
    QEerrno writeByte(uint8_t value) override;
    QEerrno copyFromAsync(QeStream& source, uint32_t n) override;
    QEerrno finishAsync() override;
    bool canWrite() const override;

private:
    QeStream* pendingSource; // source of a copy still in progress; not owned
};

} // namespace qevo
