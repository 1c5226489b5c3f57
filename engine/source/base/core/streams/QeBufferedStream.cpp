// Buffering wrappers over another stream.
#include "base/core/streams/QeBufferedStream.h"

#include <cstring>

namespace qevo {

// Two wrappers that put a caller's memory block in front of another stream. The reader loads the
// block with refill and consumes it through read, readByte and skip; readPosition marks the next
// byte and left counts the rest. The inner stream thus runs ahead by left bytes, which tell and
// flush correct for. The writer gathers bytes from the start of the block, counted by held, and
// flush hands them on; its skip, rewind and close flush first to keep call order.
QeBufferedReadStream::QeBufferedReadStream(QeStream* innerStream, void* storage, uint32_t storageSize)
    : inner(innerStream), buffer(static_cast<uint8_t*>(storage)), bufferSize(storageSize), readPosition(0), left(0)
{
}

QEerrno QeBufferedReadStream::refill()
{
    uint32_t count = 0;
    QEerrno err = inner->read(buffer, bufferSize, &count);
    readPosition = 0;
    left = err == QE_OK ? count : 0;
    return err;
}

QEerrno QeBufferedReadStream::read(void* destination, uint32_t n, uint32_t* outCount)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (left >= n) {
        if (n != 0)
            memcpy(out, buffer + readPosition, n);
        readPosition += n;
        left -= n;
        *outCount = n;
        return QE_OK;
    }
    // Too few bytes are buffered, so they go out first. With a 16-byte buffer, left 4 and n 10, 4
    // bytes are copied, the refill brings 16, 6 more are copied, and readPosition ends at 6 with
    // left 10.
    uint32_t done = left;
    if (done != 0)
        memcpy(out, buffer + readPosition, done);
    readPosition = 0;
    left = 0;
    uint32_t rest = n - done;
    if (rest > bufferSize) {
        uint32_t count = 0;
        QEerrno err = inner->read(out + done, rest, &count);
        *outCount = done + count;
        return err;
    }
    refill(); // a short or failed refill only shortens the count
    uint32_t part = left < rest ? left : rest;
    if (part != 0)
        memcpy(out + done, buffer, part);
    readPosition = part;
    left -= part;
    *outCount = done + part;
    return QE_OK;
}

QEerrno QeBufferedReadStream::readByte(uint8_t* out)
{
    if (left == 0) {
        // The refill's code is dropped, so end of data and a failed read both come back as
        // QE_EOVERFLOW.
        refill();
        if (left == 0)
            return QE_EOVERFLOW;
    }
    *out = buffer[readPosition++];
    --left;
    return QE_OK;
}

QEerrno QeBufferedReadStream::copyFrom(QeStream&, uint32_t)
{
    return QE_ENOSYS;
}

QEerrno QeBufferedReadStream::write(const void*, uint32_t)
{
    return QE_ENOSYS;
}

QEerrno QeBufferedReadStream::writeByte(uint8_t)
{
    return QE_ENOSYS;
}

QEerrno QeBufferedReadStream::skip(uint32_t n)
{
    if (left >= n) {
        readPosition += n;
        left -= n;
        return QE_OK;
    }
    // The inner stream is already left bytes ahead, so only the difference is skipped there: with
    // left 4 and n 10 it moves 6.
    uint32_t rest = n - left;
    readPosition = 0;
    left = 0;
    return inner->skip(rest);
}

QEerrno QeBufferedReadStream::rewind()
{
    readPosition = 0;
    left = 0;
    return inner->rewind();
}

QEerrno QeBufferedReadStream::flush()
{
    if (left == 0)
        return QE_OK;
    if (!inner->canSeek())
        return QE_EIO;
    // Taken before the rewind, because tell depends on the inner position and on left. Inner at 16
    // with left 10 gives 6, the offset then skipped to from the start.
    uint32_t position = tell();
    QeErrnoScope scope;
    QEerrno err = inner->rewind();
    if (err == QE_OK)
        err = inner->skip(position);
    readPosition = 0;
    left = 0;
    return scope.code != QE_OK ? scope.code : err;
}

QEerrno QeBufferedReadStream::close()
{
    readPosition = 0;
    left = 0;
    return inner->close();
}

uint32_t QeBufferedReadStream::size()
{
    return inner->size();
}

uint32_t QeBufferedReadStream::tell()
{
    uint32_t innerAt = inner->tell();
    return innerAt > left ? innerAt - left : 0;
}

bool QeBufferedReadStream::isOpen() const
{
    return inner->isOpen();
}

bool QeBufferedReadStream::canSeek() const
{
    return inner->canSeek();
}

bool QeBufferedReadStream::canRead() const
{
    return inner->canRead();
}

bool QeBufferedReadStream::canWrite() const
{
    return false;
}

QeBufferedWriteStream::QeBufferedWriteStream(QeStream* innerStream, void* storage, uint32_t storageSize)
    : inner(innerStream), buffer(static_cast<uint8_t*>(storage)), bufferSize(storageSize), held(0)
{
}

// The result of this flush is lost, so an owner that must know about a failed write calls flush or
// close first. The inner stream has to be alive while bytes are held.
QeBufferedWriteStream::~QeBufferedWriteStream()
{
    flush();
}

// The stream only writes; a read is refused as not supported (recorded).
QEerrno QeBufferedWriteStream::read(void*, uint32_t, uint32_t* outCount)
{
    *outCount = 0;
    return qeSetErrno(QE_ENOSYS);
}

QEerrno QeBufferedWriteStream::readExact(void*, uint32_t)
{
    return QE_ENOSYS;
}

QEerrno QeBufferedWriteStream::readByte(uint8_t*)
{
    return QE_ENOSYS;
}

QEerrno QeBufferedWriteStream::copyFrom(QeStream& source, uint32_t n)
{
    // held never exceeds bufferSize, so this subtraction cannot wrap, whereas held + n could.
    if (bufferSize - held < n) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    // Such an n always took the flush above, so the buffer is empty and can carry the pieces: 40
    // bytes through a 16-byte buffer go as 16, 16 and 8.
    if (n > bufferSize) {
        while (n != 0) {
            uint32_t part = n < bufferSize ? n : bufferSize;
            QEerrno err = source.readExact(buffer, part);
            if (err == QE_OK)
                err = inner->write(buffer, part);
            if (err != QE_OK)
                return err;
            n -= part;
        }
        return QE_OK;
    }
    QEerrno err = source.readExact(buffer + held, n);
    // held grows only after a complete read, so the bytes of a failed one are not passed on.
    if (err == QE_OK)
        held += n;
    return err;
}

QEerrno QeBufferedWriteStream::write(const void* bytes, uint32_t n)
{
    // Flushing before either path keeps older bytes ahead of the new ones, even when these bypass
    // the buffer.
    if (bufferSize - held < n) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    if (n > bufferSize)
        return inner->write(bytes, n);
    if (n != 0)
        memcpy(buffer + held, bytes, n);
    held += n;
    return QE_OK;
}

QEerrno QeBufferedWriteStream::writeByte(uint8_t value)
{
    if (held == bufferSize) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    if (bufferSize == 0)
        return inner->writeByte(value);
    buffer[held++] = value;
    return QE_OK;
}

QEerrno QeBufferedWriteStream::skip(uint32_t n)
{
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return inner->skip(n);
}

QEerrno QeBufferedWriteStream::rewind()
{
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return inner->rewind();
}

QEerrno QeBufferedWriteStream::flush()
{
    if (held == 0)
        return QE_OK;
    uint32_t pending = held;
    held = 0; // a failed write is not repeated
    return inner->write(buffer, pending);
}

QEerrno QeBufferedWriteStream::close()
{
    // A failed flush leaves the inner stream open; held is already 0 by then, so a second close
    // gets through to it.
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return inner->close();
}

uint32_t QeBufferedWriteStream::size()
{
    return inner->size();
}

// Counts held bytes as written: inner at 32 with 5 held gives 37, while size leaves them out.
uint32_t QeBufferedWriteStream::tell()
{
    return inner->tell() + held;
}

bool QeBufferedWriteStream::isOpen() const
{
    return inner->isOpen();
}

bool QeBufferedWriteStream::canSeek() const
{
    return inner->canSeek();
}

bool QeBufferedWriteStream::canRead() const
{
    return false;
}

bool QeBufferedWriteStream::canWrite() const
{
    return inner->canWrite();
}

} // namespace qevo
