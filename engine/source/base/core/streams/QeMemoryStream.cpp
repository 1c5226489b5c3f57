// Memory streams: direct copies into and out of the caller's block.
#include "base/core/streams/QeMemoryStream.h"

#include <cstring>

namespace qevo {

QeMemoryReadStream::QeMemoryReadStream() : m_data(nullptr), m_size(0), m_position(0)
{
}

QeMemoryReadStream::QeMemoryReadStream(const void* data, uint32_t size)
    : m_data(static_cast<uint8_t*>(const_cast<void*>(data))), m_size(data != nullptr ? size : 0), m_position(0)
{
}

QeMemoryReadStream::QeMemoryReadStream(const QeDataBlock& block) : QeMemoryReadStream(block.data, block.size)
{
}

QEerrno QeMemoryReadStream::read(void* buffer, uint32_t n, uint32_t* outCount)
{
    uint32_t count = m_size - m_position;
    if (n < count)
        count = n;
    if (count != 0)
        memcpy(buffer, m_data + m_position, count);
    m_position += count;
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
    if (n > m_size - m_position)
        return QE_EIO;
    m_position += n;
    return QE_OK;
}

QEerrno QeMemoryReadStream::rewind()
{
    m_position = 0;
    return QE_OK;
}

QEerrno QeMemoryReadStream::flush()
{
    return QE_OK;
}

QEerrno QeMemoryReadStream::close()
{
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    return QE_OK;
}

uint32_t QeMemoryReadStream::size()
{
    return m_size;
}

uint32_t QeMemoryReadStream::tell()
{
    return m_position;
}

bool QeMemoryReadStream::isOpen() const
{
    return m_data != nullptr;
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

QeMemoryStream::QeMemoryStream() : m_pendingSource(nullptr)
{
}

QeMemoryStream::QeMemoryStream(void* data, uint32_t size) : QeMemoryReadStream(data, size), m_pendingSource(nullptr)
{
}

QeMemoryStream::QeMemoryStream(const QeDataBlock& block) : QeMemoryReadStream(block), m_pendingSource(nullptr)
{
}

QEerrno QeMemoryStream::poll(uint32_t timeoutMs)
{
    if (m_pendingSource == nullptr)
        return QE_OK;
    QEerrno err = m_pendingSource->poll(timeoutMs);
    if (err == QE_OK)
        m_pendingSource = nullptr;
    return err;
}

QEerrno QeMemoryStream::wait()
{
    if (m_pendingSource == nullptr)
        return QE_OK;
    QEerrno err = m_pendingSource->wait();
    if (err == QE_OK)
        m_pendingSource = nullptr;
    return err;
}

QEerrno QeMemoryStream::copyFrom(QeStream& source, uint32_t n)
{
    if (n > m_size - m_position)
        return QE_EOVERFLOW;
    QEerrno err = source.readExact(m_data + m_position, n);
    if (err == QE_OK)
        m_position += n;
    return err;
}

QEerrno QeMemoryStream::write(const void* buffer, uint32_t n)
{
    if (n > m_size - m_position)
        return QE_EOVERFLOW;
    if (n != 0)
        memcpy(m_data + m_position, buffer, n);
    m_position += n;
    return QE_OK;
}

QEerrno QeMemoryStream::writeByte(uint8_t value)
{
    return write(&value, 1);
}

QEerrno QeMemoryStream::copyFromAsync(QeStream& source, uint32_t n)
{
    if (n > m_size - m_position)
        return QE_EOVERFLOW;
    QEerrno err = source.readExactAsync(m_data + m_position, n);
    if (err == QE_OK) {
        m_position += n;
    } else if (err == QE_EINPROGRESS) {
        m_position += n;
        m_pendingSource = &source;
    }
    return err;
}

QEerrno QeMemoryStream::finishAsync()
{
    if (m_pendingSource == nullptr)
        return QE_OK;
    QEerrno err = m_pendingSource->finishAsync();
    m_pendingSource = nullptr;
    return err;
}

bool QeMemoryStream::canWrite() const
{
    return true;
}

} // namespace qevo
