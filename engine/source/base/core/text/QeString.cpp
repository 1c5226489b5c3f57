// Text objects: fixed inline texts and pool-backed texts.
#include "base/core/text/QeString.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstdarg>
#include <cstring>

namespace qevo {

bool qeFixedStringCopy(char* dst, uint32_t size, const char* text)
{
    return qeStringCopy(dst, text, size);
}

void qeFormatToBuffer(QeStringBase& text, const char* format, ...)
{
    if (text.getBuffer() == nullptr || text.getCapacity() == 0)
        return;
    va_list args;
    va_start(args, format);
    qeStringFormatV(text.getBuffer(), text.getCapacity(), format, args);
    va_end(args);
}

uint32_t QeStringBase::length() const
{
    return static_cast<uint32_t>(strlen(data));
}

bool QeStringBase::equals(const char* text) const
{
    return strcmp(data, text != nullptr ? text : "") == 0;
}

QEerrno QeStringBase::truncate(uint32_t n)
{
    uint32_t len = length();
    if (n > len)
        return qeSetErrno(QE_ERANGE);
    data[len - n] = '\0';
    return QE_OK;
}

// First occurrence of `search` in the `textLen` bytes at `text`, or null. Bounded by the known
// length (strstr would rescan the whole rest of a long text under some sanitizers).
static const char* findPart(const char* text, size_t textLen, const char* search, size_t searchLen)
{
    const char* end = text + textLen;
    while (static_cast<size_t>(end - text) >= searchLen) {
        const char* first = static_cast<const char*>(memchr(text, search[0], static_cast<size_t>(end - text) - searchLen + 1));
        if (first == nullptr)
            return nullptr;
        if (memcmp(first, search, searchLen) == 0)
            return first;
        text = first + 1;
    }
    return nullptr;
}

// Works in place, in one pass, with no scratch copy however large the capacity. A shorter or
// equal replacement is written behind the read position as it goes. A longer one first moves
// the text to the end of the buffer, then rebuilds it from the front: the final length is known
// to fit, so the write position never passes text that has not been read yet.
QEerrno QeStringBase::replaceAll(const char* search, const char* replacement)
{
    if (search == nullptr || search[0] == '\0')
        return QE_OK;
    if (replacement == nullptr)
        replacement = "";
    const size_t searchLen = strlen(search);
    const size_t replaceLen = strlen(replacement);
    const size_t len = strlen(data);

    size_t occurrences = 0;
    for (const char* p = findPart(data, len, search, searchLen); p != nullptr;
         p = findPart(p + searchLen, len - static_cast<size_t>(p + searchLen - data), search, searchLen))
        ++occurrences;
    if (occurrences == 0)
        return QE_OK;
    const size_t newLen = len - occurrences * searchLen + occurrences * replaceLen;
    if (newLen >= capacity)
        return QE_ERANGE;

    const char* read = data;
    if (replaceLen > searchLen) {
        const size_t shift = capacity - 1 - len;
        memmove(data + shift, data, len + 1);
        read = data + shift;
    }
    const char* readEnd = read + len;
    char* write = data;
    for (;;) {
        const char* match = findPart(read, static_cast<size_t>(readEnd - read), search, searchLen);
        const size_t plain = static_cast<size_t>((match != nullptr ? match : readEnd) - read);
        memmove(write, read, plain);
        write += plain;
        if (match == nullptr)
            break;
        read = match + searchLen;
        memcpy(write, replacement, replaceLen);
        write += replaceLen;
    }
    *write = '\0';
    return QE_OK;
}

QeString::QeString(QeIAllocPool& owner) : QeStringBase(&inlineByte, 1), pool(&owner), inlineByte('\0') {}

QeString::QeString(QeIAllocPool& owner, const char* text)
    : QeStringBase(&inlineByte, 1), pool(&owner), inlineByte('\0')
{
    assign(text);
}

QeString::QeString(QeIAllocPool& owner, uint32_t bytes, const char* text)
    : QeStringBase(&inlineByte, 1), pool(&owner), inlineByte('\0')
{
    reserve(bytes);
    qeStringCopy(data, text, capacity);
}

QeString::QeString(const QeString& source)
    : QeStringBase(&inlineByte, 1), pool(source.pool), inlineByte('\0')
{
    if (source.isInline())
        return;
    reserve(source.capacity);
    qeStringCopy(data, source.data, capacity);
}

QeString::QeString(QeString&& source)
    : QeStringBase(&inlineByte, 1), pool(source.pool), inlineByte('\0')
{
    if (source.isInline())
        return;
    data = source.data;
    capacity = source.capacity;
    source.becomeInline();
}

QeString& QeString::operator=(const QeString& source)
{
    if (&source != this)
        assign(source.data);
    return *this;
}

QeString::~QeString()
{
    if (!isInline())
        pool->deallocate(data);
}

void QeString::becomeInline()
{
    inlineByte = '\0';
    data = &inlineByte;
    capacity = 1;
}

QEerrno QeString::assign(const char* text)
{
    if (text == nullptr)
        text = "";
    const uint32_t len = static_cast<uint32_t>(strlen(text));
    if (!isInline() && text >= data && text < data + capacity) {
        // Our own text (or a tail of it): bring it to the front, then shrink around it.
        memmove(data, text, len + 1);
        return reserve(len + 1);
    }
    QEerrno err = reserve(len + 1);
    qeStringCopy(data, text, capacity);
    return err;
}

bool QeString::append(const char* text)
{
    const size_t added = text != nullptr ? strlen(text) : 0;
    if (added == 0)
        return true;
    const uint64_t wanted = uint64_t(length()) + added + 1;
    if (wanted <= UINT32_MAX && wanted > capacity)
        reserve(uint32_t(wanted));
    return qeStringAppend(data, text, capacity);
}

QEerrno QeString::reserve(uint32_t n)
{
    if (isInline()) {
        if (n == 0)
            return QE_OK;
        char* block = static_cast<char*>(pool->allocate(n, 1));
        if (block == nullptr)
            return qeSetErrno(QE_ENOMEM);
        block[0] = '\0';
        data = block;
        capacity = n;
        return QE_OK;
    }
    if (n == 0) {
        pool->deallocate(data);
        becomeInline();
        return QE_OK;
    }
    if (n < capacity) {
        pool->reallocDown(data, n);
        data[n - 1] = '\0';
        capacity = n;
        return QE_OK;
    }
    if (n == capacity)
        return QE_OK;
    char* block = static_cast<char*>(pool->allocate(n, 1));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    qeStringCopy(block, data, n);
    pool->deallocate(data);
    data = block;
    capacity = n;
    return QE_OK;
}

} // namespace qevo
