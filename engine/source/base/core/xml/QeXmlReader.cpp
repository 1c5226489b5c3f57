// Reader interface defaults and the facade that picks the document's form.
#include "base/core/xml/QeXmlReader.h"

#include "base/core/streams/QeStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlBinaryReader.h"
#include "base/core/xml/QeXmlTextReader.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

QeIXmlReader::~QeIXmlReader() = default;

QEerrno QeIXmlReader::nextTokenOfType(uint32_t type, QeXmlToken* out)
{
    for (;;) {
        QeXmlToken token;
        if (nextToken(&token) != QE_OK)
            return QE_ENOMSG;
        if (token.type == type) {
            *out = token;
            return QE_OK;
        }
        if (leaveElement() != QE_OK)
            return QE_ENOMSG;
    }
}

QEerrno QeIXmlReader::findNamedToken(uint32_t type, const char* name, QeXmlToken* out)
{
    for (;;) {
        QeXmlToken token;
        if (nextToken(&token) != QE_OK)
            return QE_ENOMSG;
        if (token.type == type && strcmp(token.text, name) == 0) {
            *out = token;
            return QE_OK;
        }
        if (leaveElement() != QE_OK)
            return QE_ENOMSG;
    }
}

QEerrno QeIXmlReader::findAttribute(const char* name, QeTextValueReader* out)
{
    QeTextValueReader pair;
    for (;;) {
        QEerrno err = nextAttribute(&pair);
        if (err != QE_OK)
            return err == QE_EIO ? err : QE_ENOMSG;
        if (strcmp(pair.name, name) == 0) {
            *out = pair;
            return QE_OK;
        }
    }
}

QeXmlReader::QeXmlReader(QeStream* stream, QeIAllocPool* pool, uint32_t workspaceBytes)
    : m_stream(stream), m_pool(pool), m_workspaceBytes(workspaceBytes), m_inner(nullptr), m_innerFailed(false),
      m_skipComments(true), m_binary(false)
{
}

QeXmlReader::~QeXmlReader()
{
    destroyInner();
}

void QeXmlReader::destroyInner()
{
    if (m_inner == nullptr)
        return;
    m_inner->~QeIXmlReader();
    m_pool->deallocate(m_inner);
    m_inner = nullptr;
    m_innerFailed = false;
}

QeIXmlReader* QeXmlReader::live() const
{
    return m_innerFailed ? nullptr : m_inner;
}

void QeXmlReader::setStream(QeStream* stream)
{
    m_stream = stream;
}

QeStream* QeXmlReader::getStream() const
{
    return m_stream;
}

QEerrno QeXmlReader::open()
{
    if (m_inner != nullptr && !m_innerFailed)
        return QE_EALREADY;
    destroyInner();
    if (m_stream == nullptr || !m_stream->canRead())
        return QE_EINVAL;
    uint8_t header[5];
    if (m_stream->readExact(header, 5) != QE_OK)
        return QE_EILSEQ;
    if (m_pool == nullptr)
        return QE_ENOMEM;
    QEerrno err;
    if (memcmp(header + 1, "BXML", 4) == 0) {
        void* memory = m_pool->allocate(sizeof(QeXmlBinaryReader), alignof(QeXmlBinaryReader));
        if (memory == nullptr)
            return QE_ENOMEM;
        QeXmlBinaryReader* reader = new (memory) QeXmlBinaryReader(m_stream, m_pool, m_workspaceBytes);
        m_inner = reader;
        reader->setSkipComments(m_skipComments);
        err = reader->openWithByteOrder(header[0]);
        m_binary = true;
    } else {
        void* memory = m_pool->allocate(sizeof(QeXmlTextReader), alignof(QeXmlTextReader));
        if (memory == nullptr)
            return QE_ENOMEM;
        QeXmlTextReader* reader = new (memory) QeXmlTextReader(m_stream, m_pool, m_workspaceBytes);
        m_inner = reader;
        reader->setSkipComments(m_skipComments);
        reader->setLookahead(header, 5);
        err = reader->open();
        m_binary = false;
    }
    if (err != QE_OK)
        m_innerFailed = true; // kept for its line and column until the next open or reset
    return err;
}

QEerrno QeXmlReader::close()
{
    if (m_inner == nullptr || m_innerFailed)
        return QE_EIO;
    QEerrno err = m_inner->close();
    destroyInner();
    return err;
}

QEerrno QeXmlReader::nextToken(QeXmlToken* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->nextToken(out) : QE_EIO;
}

QEerrno QeXmlReader::nextTokenOfType(uint32_t type, QeXmlToken* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->nextTokenOfType(type, out) : QE_EIO;
}

QEerrno QeXmlReader::findNamedToken(uint32_t type, const char* name, QeXmlToken* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->findNamedToken(type, name, out) : QE_EIO;
}

QEerrno QeXmlReader::currentElement(QeXmlToken* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->currentElement(out) : QE_EIO;
}

QEerrno QeXmlReader::leaveElement()
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->leaveElement() : QE_EIO;
}

QEerrno QeXmlReader::firstAttribute()
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->firstAttribute() : QE_EIO;
}

QEerrno QeXmlReader::nextAttribute(QeTextValueReader* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->nextAttribute(out) : QE_EIO;
}

QEerrno QeXmlReader::findAttribute(const char* name, QeTextValueReader* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->findAttribute(name, out) : QE_EIO;
}

QEerrno QeXmlReader::currentAttribute(QeTextValueReader* out)
{
    QeIXmlReader* inner = live();
    return inner != nullptr ? inner->currentAttribute(out) : QE_EIO;
}


uint32_t QeXmlReader::depth() const
{
    return m_inner != nullptr && !m_innerFailed ? m_inner->depth() : 0;
}

uint32_t QeXmlReader::lineNumber() const
{
    return m_inner != nullptr ? m_inner->lineNumber() : 0;
}

uint32_t QeXmlReader::columnNumber() const
{
    return m_inner != nullptr ? m_inner->columnNumber() : 0;
}

uint32_t QeXmlReader::byteOffset() const
{
    return m_inner != nullptr ? m_inner->byteOffset() : 0;
}

void QeXmlReader::setSkipComments(bool skip)
{
    m_skipComments = skip;
    if (m_inner != nullptr)
        m_inner->setSkipComments(skip);
}

void QeXmlReader::reset()
{
    destroyInner();
}

} // namespace qevo
