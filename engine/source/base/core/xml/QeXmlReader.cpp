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
    // A token that does not match is left at once, so the search stays on one level and skips an
    // element together with its children. A match stays entered, and the caller still owes it one
    // leaveElement.
    for (;;) {
        QeXmlToken token;
        if (nextToken(&token) != QE_OK)
            return QE_ENOMSG;
        if (token.type == type) {
            *out = token;
            return QE_OK;
        }
        // Needed before the next round: nextToken would otherwise step into the children of an
        // open element, or return 83 for a leaf that is still entered.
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
        // The text is compared only when the type fits, and out is written only on a match, so a
        // failed search leaves the caller's token as it was.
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
        // 5 passes through because it means there is no token to search; other errors count as not
        // found.
        if (err != QE_OK)
            return err == QE_EIO ? err : QE_ENOMSG;
        // The cursor stays behind the match. With attributes a and b, finding b and then asking
        // for a gives 83 until firstAttribute rewinds.
        if (strcmp(pair.name, name) == 0) {
            *out = pair;
            return QE_OK;
        }
    }
}

QeXmlReader::QeXmlReader(QeStream* source, QeIAllocPool* ownerPool, uint32_t budgetBytes)
    : stream(source), pool(ownerPool), workspaceBytes(budgetBytes), inner(nullptr), innerFailed(false),
      skipComments(true), binary(false)
{
}

QeXmlReader::~QeXmlReader()
{
    destroyInner();
}

// The reader was built with placement new, so its destructor is called by hand. It must run before
// deallocate, because it gives the reader's own stack block back to the pool.
void QeXmlReader::destroyInner()
{
    // innerFailed is set only while inner exists, so it is already false here.
    if (inner == nullptr)
        return;
    inner->~QeIXmlReader();
    pool->deallocate(inner);
    inner = nullptr;
    innerFailed = false;
}

QeIXmlReader* QeXmlReader::live() const
{
    return innerFailed ? nullptr : inner;
}

void QeXmlReader::setStream(QeStream* newStream)
{
    // Takes effect at the next open; an inner reader that already exists keeps the stream it was
    // constructed with.
    stream = newStream;
}

QeStream* QeXmlReader::getStream() const
{
    return stream;
}

QEerrno QeXmlReader::open()
{
    if (inner != nullptr && !innerFailed)
        return QE_EALREADY;
    // A reader kept from a failed open is dropped here, which is what makes a retry possible.
    destroyInner();
    if (stream == nullptr || !stream->canRead())
        return QE_EINVAL;
    uint8_t header[5];
    // These bytes are now consumed from the stream. The binary reader needs only the first of
    // them, its byte order; the text reader gets all five back through setLookahead.
    if (stream->readExact(header, 5) != QE_OK)
        return QE_EILSEQ;
    if (pool == nullptr)
        return QE_ENOMEM;
    QEerrno err;
    if (memcmp(header + 1, "BXML", 4) == 0) {
        void* memory = pool->allocate(sizeof(QeXmlBinaryReader), alignof(QeXmlBinaryReader));
        if (memory == nullptr)
            return QE_ENOMEM;
        QeXmlBinaryReader* reader = new (memory) QeXmlBinaryReader(stream, pool, workspaceBytes);
        // Stored before opening, so destroyInner can free the reader even if its open fails.
        inner = reader;
        // Set before opening, since a reader may already read its first token there, as the text
        // reader does.
        reader->setSkipComments(skipComments);
        err = reader->openWithByteOrder(header[0]);
        binary = true;
    } else {
        void* memory = pool->allocate(sizeof(QeXmlTextReader), alignof(QeXmlTextReader));
        if (memory == nullptr)
            return QE_ENOMEM;
        QeXmlTextReader* reader = new (memory) QeXmlTextReader(stream, pool, workspaceBytes);
        inner = reader;
        reader->setSkipComments(skipComments);
        reader->setLookahead(header, 5);
        err = reader->open();
        binary = false;
    }
    if (err != QE_OK)
        innerFailed = true; // kept for its line and column until the next open or reset
    return err;
}

QEerrno QeXmlReader::close()
{
    if (inner == nullptr || innerFailed)
        return QE_EIO;
    QEerrno err = inner->close();
    // Destroyed whatever close returned, so line, column and offset read 0 afterwards.
    destroyInner();
    return err;
}

QEerrno QeXmlReader::nextToken(QeXmlToken* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->nextToken(out) : QE_EIO;
}

QEerrno QeXmlReader::nextTokenOfType(uint32_t type, QeXmlToken* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->nextTokenOfType(type, out) : QE_EIO;
}

QEerrno QeXmlReader::findNamedToken(uint32_t type, const char* name, QeXmlToken* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->findNamedToken(type, name, out) : QE_EIO;
}

QEerrno QeXmlReader::currentElement(QeXmlToken* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->currentElement(out) : QE_EIO;
}

QEerrno QeXmlReader::leaveElement()
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->leaveElement() : QE_EIO;
}

QEerrno QeXmlReader::firstAttribute()
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->firstAttribute() : QE_EIO;
}

QEerrno QeXmlReader::nextAttribute(QeTextValueReader* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->nextAttribute(out) : QE_EIO;
}

QEerrno QeXmlReader::findAttribute(const char* name, QeTextValueReader* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->findAttribute(name, out) : QE_EIO;
}

QEerrno QeXmlReader::currentAttribute(QeTextValueReader* out)
{
    QeIXmlReader* reader = live();
    return reader != nullptr ? reader->currentAttribute(out) : QE_EIO;
}


uint32_t QeXmlReader::depth() const
{
    return inner != nullptr && !innerFailed ? inner->depth() : 0;
}

uint32_t QeXmlReader::lineNumber() const
{
    // Unlike depth, this does not exclude a failed reader, so the place of the error can still be
    // asked for.
    return inner != nullptr ? inner->lineNumber() : 0;
}

uint32_t QeXmlReader::columnNumber() const
{
    return inner != nullptr ? inner->columnNumber() : 0;
}

uint32_t QeXmlReader::byteOffset() const
{
    return inner != nullptr ? inner->byteOffset() : 0;
}

void QeXmlReader::setSkipComments(bool skip)
{
    // Remembered for the readers that later opens create, and passed on to the present one. In the
    // text reader a comment already pending is still returned.
    skipComments = skip;
    if (inner != nullptr)
        inner->setSkipComments(skip);
}

void QeXmlReader::reset()
{
    // Nothing rewinds the stream here; the next open looks for its five bytes wherever the stream
    // then stands.
    destroyInner();
}

} // namespace qevo
