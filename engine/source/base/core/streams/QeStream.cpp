// Defaults shared by every stream kind.
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace qevo {

// Supplies defaults for streams that finish their work at once: the asynchronous calls run their
// blocking counterparts, while poll, wait and finishAsync report success with nothing left
// pending.
QeStream::~QeStream() = default;

QEerrno QeStream::poll(uint32_t)
{
    return QE_OK;
}

QEerrno QeStream::wait()
{
    return QE_OK;
}

uint32_t QeStream::kind() const
{
    return 0;
}

bool QeStream::isKind(const void* descriptor) const
{
    // Copying the word out with memcpy lets the descriptor have any alignment.
    uint32_t word;
    memcpy(&word, descriptor, sizeof(word));
    return word == kind();
}

QEerrno QeStream::readExact(void* buffer, uint32_t n)
{
    uint32_t count = 0;
    QEerrno err = read(buffer, n, &count);
    if (err != QE_OK)
        return err;
    // A successful read may still deliver fewer bytes: 3 of 4 gives QE_EOVERFLOW, and those 3 stay
    // in the buffer.
    return count < n ? QE_EOVERFLOW : QE_OK;
}

QEerrno QeStream::readByte(uint8_t* out)
{
    return readExact(out, 1);
}

QEerrno QeStream::readAsync(void* buffer, uint32_t n, uint32_t* outCount)
{
    *outCount = 0;
    QEerrno err = readExact(buffer, n);
    if (err == QE_OK)
        *outCount = n;
    return err;
}

QEerrno QeStream::readExactAsync(void* buffer, uint32_t n)
{
    return readExact(buffer, n);
}

QEerrno QeStream::copyFromAsync(QeStream& source, uint32_t n)
{
    return copyFrom(source, n);
}

QEerrno QeStream::writeAsync(const void* buffer, uint32_t n)
{
    return write(buffer, n);
}

QEerrno QeStream::finishAsync()
{
    return QE_OK;
}

} // namespace qevo
