// Buffering wrappers over another stream.
#include "base/core/streams/QeBufferedStream.h"

#include <cstring>

namespace qevo {

QeBufferedReadStream::QeBufferedReadStream(QeStream* inner, void* buffer, uint32_t bufferSize)
    : m_inner(inner), m_buffer(static_cast<uint8_t*>(buffer)), m_bufferSize(bufferSize), m_readPosition(0), m_left(0)
{
}

QEerrno QeBufferedReadStream::refill()
{
    uint32_t count = 0;
    QEerrno err = m_inner->read(m_buffer, m_bufferSize, &count);
    m_readPosition = 0;
    m_left = err == QE_OK ? count : 0;
    return err;
}

QEerrno QeBufferedReadStream::read(void* buffer, uint32_t n, uint32_t* outCount)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (m_left >= n) {
        if (n != 0)
            memcpy(out, m_buffer + m_readPosition, n);
        m_readPosition += n;
        m_left -= n;
        *outCount = n;
        return QE_OK;
    }
    uint32_t done = m_left;
    if (done != 0)
        memcpy(out, m_buffer + m_readPosition, done);
    m_readPosition = 0;
    m_left = 0;
    uint32_t rest = n - done;
    if (rest > m_bufferSize) {
        uint32_t count = 0;
        QEerrno err = m_inner->read(out + done, rest, &count);
        *outCount = done + count;
        return err;
    }
    refill(); // a short or failed refill only shortens the count
    uint32_t part = m_left < rest ? m_left : rest;
    if (part != 0)
        memcpy(out + done, m_buffer, part);
    m_readPosition = part;
    m_left -= part;
    *outCount = done + part;
    return QE_OK;
}

QEerrno QeBufferedReadStream::readByte(uint8_t* out)
{
    if (m_left == 0) {
        refill();
        if (m_left == 0)
            return QE_EOVERFLOW;
    }
    *out = m_buffer[m_readPosition++];
    --m_left;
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
    if (m_left >= n) {
        m_readPosition += n;
        m_left -= n;
        return QE_OK;
    }
    uint32_t rest = n - m_left;
    m_readPosition = 0;
    m_left = 0;
    return m_inner->skip(rest);
}

QEerrno QeBufferedReadStream::rewind()
{
    m_readPosition = 0;
    m_left = 0;
    return m_inner->rewind();
}

QEerrno QeBufferedReadStream::flush()
{
    if (m_left == 0)
        return QE_OK;
    if (!m_inner->canSeek())
        return QE_EIO;
    uint32_t position = tell();
    QeErrnoScope scope;
    QEerrno err = m_inner->rewind();
    if (err == QE_OK)
        err = m_inner->skip(position);
    m_readPosition = 0;
    m_left = 0;
    return scope.code != QE_OK ? scope.code : err;
}

QEerrno QeBufferedReadStream::close()
{
    m_readPosition = 0;
    m_left = 0;
    return m_inner->close();
}

uint32_t QeBufferedReadStream::size()
{
    return m_inner->size();
}

uint32_t QeBufferedReadStream::tell()
{
    uint32_t inner = m_inner->tell();
    return inner > m_left ? inner - m_left : 0;
}

bool QeBufferedReadStream::isOpen() const
{
    return m_inner->isOpen();
}

bool QeBufferedReadStream::canSeek() const
{
    return m_inner->canSeek();
}

bool QeBufferedReadStream::canRead() const
{
    return m_inner->canRead();
}

bool QeBufferedReadStream::canWrite() const
{
    return false;
}

QeBufferedWriteStream::QeBufferedWriteStream(QeStream* inner, void* buffer, uint32_t bufferSize)
    : m_inner(inner), m_buffer(static_cast<uint8_t*>(buffer)), m_bufferSize(bufferSize), m_held(0)
{
}

QeBufferedWriteStream::~QeBufferedWriteStream()
{
    flush();
}

QEerrno QeBufferedWriteStream::read(void*, uint32_t, uint32_t* outCount)
{
    *outCount = 0;
    return QE_ENOSYS;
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
    if (m_bufferSize - m_held < n) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    if (n > m_bufferSize) {
        while (n != 0) {
            uint32_t part = n < m_bufferSize ? n : m_bufferSize;
            QEerrno err = source.readExact(m_buffer, part);
            if (err == QE_OK)
                err = m_inner->write(m_buffer, part);
            if (err != QE_OK)
                return err;
            n -= part;
        }
        return QE_OK;
    }
    QEerrno err = source.readExact(m_buffer + m_held, n);
    if (err == QE_OK)
        m_held += n;
    return err;
}

QEerrno QeBufferedWriteStream::write(const void* buffer, uint32_t n)
{
    if (m_bufferSize - m_held < n) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    if (n > m_bufferSize)
        return m_inner->write(buffer, n);
    if (n != 0)
        memcpy(m_buffer + m_held, buffer, n);
    m_held += n;
    return QE_OK;
}

QEerrno QeBufferedWriteStream::writeByte(uint8_t value)
{
    if (m_held == m_bufferSize) {
        QEerrno err = flush();
        if (err != QE_OK)
            return err;
    }
    if (m_bufferSize == 0)
        return m_inner->writeByte(value);
    m_buffer[m_held++] = value;
    return QE_OK;
}

QEerrno QeBufferedWriteStream::skip(uint32_t n)
{
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return m_inner->skip(n);
}

QEerrno QeBufferedWriteStream::rewind()
{
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return m_inner->rewind();
}

QEerrno QeBufferedWriteStream::flush()
{
    if (m_held == 0)
        return QE_OK;
    uint32_t held = m_held;
    m_held = 0; // a failed write is not repeated
    return m_inner->write(m_buffer, held);
}

QEerrno QeBufferedWriteStream::close()
{
    QEerrno err = flush();
    if (err != QE_OK)
        return err;
    return m_inner->close();
}

uint32_t QeBufferedWriteStream::size()
{
    return m_inner->size();
}

uint32_t QeBufferedWriteStream::tell()
{
    return m_inner->tell() + m_held;
}

bool QeBufferedWriteStream::isOpen() const
{
    return m_inner->isOpen();
}

bool QeBufferedWriteStream::canSeek() const
{
    return m_inner->canSeek();
}

bool QeBufferedWriteStream::canRead() const
{
    return false;
}

bool QeBufferedWriteStream::canWrite() const
{
    return m_inner->canWrite();
}

} // namespace qevo
