/*
 * Appends all output to one vector whose length is both size and position. Reading, skipping and
 * rewinding return QE_EIO, while flush and close have nothing to do and succeed.
 */
#include "QeToolStream.h"

#include <cstring>

using namespace qevo;

namespace qetool {

QEerrno VectorStream::read(void*, uint32_t, uint32_t* count)
{
    *count = 0;
    return QE_EIO;
}

QEerrno VectorStream::copyFrom(QeStream& source, uint32_t n)
{
    // Subtracting from the limit cannot wrap as at + n could.
    if (n > kLimit - bytes.size())
        return QE_EOVERFLOW;
    const size_t at = bytes.size();
    bytes.resize(at + n);
    const QEerrno err = source.readExact(bytes.data() + at, n);
    // A failed read drops the new tail, leaving the earlier bytes as they were.
    if (err != QE_OK)
        bytes.resize(at);
    return err;
}

QEerrno VectorStream::write(const void* buffer, uint32_t n)
{
    if (n > kLimit - bytes.size())
        return QE_EOVERFLOW;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    return QE_OK;
}

QEerrno VectorStream::skip(uint32_t)
{
    return QE_EIO;
}

QEerrno VectorStream::rewind()
{
    return QE_EIO;
}

QEerrno VectorStream::flush()
{
    return QE_OK;
}

QEerrno VectorStream::close()
{
    return QE_OK;
}

} // namespace qetool
