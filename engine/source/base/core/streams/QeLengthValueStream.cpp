// Length-value serialisers. Every read goes through the stream's exact reads, so a short stream
// is an error, never a read past its data.
#include "base/core/streams/QeLengthValueStream.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

namespace {

// Gives reading and writing of an archive the same call sequence through one visitor interface.
// Words, tags and typed values pass through the raw form of a value type, and blobs add their
// bytes after a length word. This layer adds no field markers beyond the check words and name
// tags, so reader and writer must make the same calls in the same order. setStream has to come
// first; without a stream the calls record QE_EINVAL.
uint32_t nameHash(const QeValueName& name)
{
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // hashed within it.
    return static_cast<uint32_t>(qeHashDjb2(name.text(), strnlen(name.text(), sizeof(name.words))));
}

QEerrno readWord(QeStream* stream, uint32_t* out)
{
    if (stream == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeValuePointer value(qeValueTypeUInt32(), static_cast<void*>(out));
    return qeValueTypeUInt32()->readRaw(value, *stream);
}

QEerrno writeWord(QeStream* stream, uint32_t word)
{
    if (stream == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeValuePointer value(qeValueTypeUInt32(), static_cast<const void*>(&word));
    return qeValueTypeUInt32()->writeRaw(value, *stream);
}

QEerrno readChecked(QeStream* stream, uint32_t expected, const char* what)
{
    uint32_t stored = 0;
    QEerrno err = readWord(stream, &stored);
    if (err != QE_OK)
        return err;
    // The word is already consumed at this point, so a mismatch leaves the stream just past it.
    if (stored != expected) {
        qeTrace("Length-value read: %s 0x%08x where 0x%08x was expected\n", what, stored, expected);
        return qeSetErrno(QE_EIO);
    }
    return QE_OK;
}

} // namespace

QeLengthValueSerialiser::~QeLengthValueSerialiser() {}

QEerrno QeLengthValueReader::blob(QeIAllocPool* pool, QeLengthValueBlob* out)
{
    // Cleared first, so every failure, and a zero length, leaves an empty blob.
    out->data = nullptr;
    out->length = 0;
    uint32_t length = 0;
    QEerrno err = readWord(stream, &length);
    if (err != QE_OK || length == 0)
        return err;
    void* data = pool != nullptr ? pool->allocate(length, 1) : nullptr;
    if (data == nullptr)
        return qeSetErrno(QE_ENOMEM);
    err = stream->readExact(data, length);
    if (err != QE_OK) {
        // With a stored length of 8 and 3 bytes left, readExact fails and the block goes back to
        // the pool, so the caller has nothing to free.
        pool->deallocate(data);
        qeTrace("Length-value read: a blob of %u bytes runs past the data\n", length);
        return qeSetErrno(err);
    }
    out->data = data;
    out->length = length;
    return QE_OK;
}

// *word is the expected value and is left unchanged.
QEerrno QeLengthValueReader::checkedWord(uint32_t* word)
{
    return readChecked(stream, *word, "check word");
}

QEerrno QeLengthValueReader::checkedWord2(uint32_t* word)
{
    return readChecked(stream, *word, "check word");
}

QEerrno QeLengthValueReader::typedValue(QeTypedValue& value)
{
    if (stream == nullptr || value.type() == nullptr)
        return qeSetErrno(QE_EINVAL);
    return value.type()->readRaw(value, *stream);
}

QEerrno QeLengthValueReader::nameTag(const QeValueName& name)
{
    return readChecked(stream, nameHash(name), "name tag");
}

QEerrno QeLengthValueWriter::blob(QeIAllocPool*, QeLengthValueBlob* in)
{
    // Null data is written as length 0 whatever in->length says, so a reader does not wait for
    // bytes that were never written.
    const uint32_t length = in->data != nullptr ? in->length : 0u;
    QEerrno err = writeWord(stream, length);
    if (err == QE_OK && length != 0)
        err = stream->write(in->data, length);
    return err;
}

QEerrno QeLengthValueWriter::checkedWord(uint32_t* word)
{
    return writeWord(stream, *word);
}

QEerrno QeLengthValueWriter::checkedWord2(uint32_t* word)
{
    return writeWord(stream, *word);
}

QEerrno QeLengthValueWriter::typedValue(QeTypedValue& value)
{
    if (stream == nullptr || value.type() == nullptr)
        return qeSetErrno(QE_EINVAL);
    return value.type()->writeRaw(value, *stream);
}

QEerrno QeLengthValueWriter::nameTag(const QeValueName& name)
{
    return writeWord(stream, nameHash(name));
}

// Unlike checkedWord, a reader stores what it finds in *word instead of comparing it.
QEerrno qeSerialiseWord(QeLengthValueSerialiser& visitor, uint32_t* word)
{
    QeValuePointer value(qeValueTypeUInt32(), static_cast<void*>(word));
    return visitor.typedValue(value);
}

QEerrno qeSerialiseObjectId(QeLengthValueSerialiser& visitor, uint8_t* id)
{
    QeValuePointer value(qeValueTypeWorldObjectId(), static_cast<void*>(id));
    return visitor.typedValue(value);
}

} // namespace qevo
