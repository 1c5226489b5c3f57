// Memory streams: direct copies into and out of the caller's block.
#include "base/core/streams/QeMemoryStream.h"

#include <cstring>

namespace qevo {

// Serves reads, and in the derived class writes, by copying between the caller and a fixed memory
// block. Both classes share data, blockSize and position, and the bounds checks compare n with
// blockSize - position, which cannot wrap while position stays within the block. An asynchronous
// copy into the block keeps its source in pendingSource until poll or wait succeeds or finishAsync
// is called.
QeMemoryReadStream::QeMemoryReadStream() : data(nullptr), blockSize(0), position(0)
{
}

// The const is dropped because the derived class writes through the same field; this class's own
// methods only read the block. A null block gets size 0, so nothing is copied from it.
QeMemoryReadStream::QeMemoryReadStream(const void* memory, uint32_t size)
    : data(static_cast<uint8_t*>(const_cast<void*>(memory))), blockSize(memory != nullptr ? size : 0), position(0)
{
}

QeMemoryReadStream::QeMemoryReadStream(const QeDataBlock& block) : QeMemoryReadStream(block.data, block.size)
{
}

QEerrno QeMemoryReadStream::read(void* buffer, uint32_t n, uint32_t* outCount)
{
    // With 10 bytes in the block, position 7 and n 5, count becomes 3; at the end it is 0 and the
    // code is still QE_OK.
    uint32_t count = blockSize - position;
    if (n < count)
        count = n;
    if (count != 0)
        memcpy(buffer, data + position, count);
    position += count;
    *outCount = count;
    return QE_OK;
}

QEerrno QeMemoryReadStream::copyFrom(QeStream&, uint32_t)
{
    return QE_EIO;
}

QEerrno QeMemoryReadStream::write(const void*, uint32_t)
{
    return QE_EIO;
}

QEerrno QeMemoryReadStream::writeByte(uint8_t)
{
    return QE_EIO;
}

QEerrno QeMemoryReadStream::skip(uint32_t n)
{
    if (n > blockSize - position)
        return QE_EIO;
    position += n;
    return QE_OK;
}

QEerrno QeMemoryReadStream::rewind()
{
    position = 0;
    return QE_OK;
}

QEerrno QeMemoryReadStream::flush()
{
    return QE_OK;
}

QEerrno QeMemoryReadStream::close()
{
    data = nullptr;
    blockSize = 0;
    position = 0;
    return QE_OK;
}

uint32_t QeMemoryReadStream::size()
{
    return blockSize;
}

uint32_t QeMemoryReadStream::tell()
{
    return position;
}

bool QeMemoryReadStream::isOpen() const
{
    return data != nullptr;
}

bool QeMemoryReadStream::canSeek() const
{
    return true;
}

bool QeMemoryReadStream::canRead() const
{
    return true;
}

bool QeMemoryReadStream::canWrite() const
{
    return false;
}

QeMemoryStream::QeMemoryStream() : pendingSource(nullptr)
{
}

QeMemoryStream::QeMemoryStream(void* memory, uint32_t size) : QeMemoryReadStream(memory, size), pendingSource(nullptr)
{
}

QeMemoryStream::QeMemoryStream(const QeDataBlock& block) : QeMemoryReadStream(block), pendingSource(nullptr)
{
}

QEerrno QeMemoryStream::poll(uint32_t timeoutMs)
{
    if (pendingSource == nullptr)
        return QE_OK;
    QEerrno err = pendingSource->poll(timeoutMs);
    // Other codes keep the source, so poll or wait can be called again.
    if (err == QE_OK)
        pendingSource = nullptr;
    return err;
}

QEerrno QeMemoryStream::wait()
{
    if (pendingSource == nullptr)
        return QE_OK;
    QEerrno err = pendingSource->wait();
    if (err == QE_OK)
        pendingSource = nullptr;
    return err;
}

QEerrno QeMemoryStream::copyFrom(QeStream& source, uint32_t n)
{
    if (n > blockSize - position)
        return QE_EOVERFLOW;
    // Reads straight into the block; after a failure position is unmoved, though bytes beyond it
    // may have changed.
    QEerrno err = source.readExact(data + position, n);
    if (err == QE_OK)
        position += n;
    return err;
}

QEerrno QeMemoryStream::write(const void* buffer, uint32_t n)
{
    if (n > blockSize - position)
        return QE_EOVERFLOW;
    if (n != 0)
        memcpy(data + position, buffer, n);
    position += n;
    return QE_OK;
}

QEerrno QeMemoryStream::writeByte(uint8_t value)
{
    return write(&value, 1);
}

QEerrno QeMemoryStream::copyFromAsync(QeStream& source, uint32_t n)
{
    if (n > blockSize - position)
        return QE_EOVERFLOW;
    QEerrno err = source.readExactAsync(data + position, n);
    if (err == QE_OK) {
        position += n;
    } else if (err == QE_EINPROGRESS) {
        // The range counts as used at once, so later writes land behind it while the source is
        // still filling it. The block and the source must stay alive until the copy ends.
        position += n;
        pendingSource = &source;
    }
    return err;
}

QEerrno QeMemoryStream::finishAsync()
{
    if (pendingSource == nullptr)
        return QE_OK;
    QEerrno err = pendingSource->finishAsync();
    // Dropped whatever the result, unlike in poll and wait.
    pendingSource = nullptr;
    return err;
}

bool QeMemoryStream::canWrite() const
{
    return true;
}

} // namespace qevo
