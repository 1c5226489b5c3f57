// Length-value serialisers for saved games and world-object archives: blobs with a 32-bit length,
// checked 32-bit words, typed values in their raw form and name tags (djb2 of a name), over a
// stream set with setStream. A reader rejects a wrong checked word or name tag with 5 and never
// reads past what the stream holds.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStream;
class QeTypedValue;
struct QeValueName;

struct QeLengthValueBlob {
    void* data;      // reader: allocated from the given pool (alignment 1); null for length 0
    uint32_t length;
};

class QeLengthValueSerialiser {
public:
    virtual ~QeLengthValueSerialiser();
    // Reader: 32-bit length, then that many bytes from `pool` (12 when it refuses); the stream's
    // code when it ends early (nothing kept). Writer: the length, then the bytes; pool unused.
    virtual QEerrno blob(QeIAllocPool* pool, QeLengthValueBlob* blob) = 0;
    // Reader: 5 when the stored word differs from *word. Writer: writes *word.
    virtual QEerrno checkedWord(uint32_t* word) = 0;
    virtual QEerrno checkedWord2(uint32_t* word) = 0;
    // The value in its type's raw form.
    virtual QEerrno typedValue(QeTypedValue& value) = 0;
    // Reader: 5 when the stored tag differs from djb2 of the name. Writer: writes the tag.
    virtual QEerrno nameTag(const QeValueName& name) = 0;
    virtual QEerrno reserved0() { return QE_OK; }
    virtual void setStream(QeStream* newStream) { stream = newStream; }
    virtual QEerrno reserved1() { return QE_OK; }

    QeStream* getStream() const { return stream; }

protected:
    QeStream* stream = nullptr;
};

class QeLengthValueReader final : public QeLengthValueSerialiser {
public:
    QEerrno blob(QeIAllocPool* pool, QeLengthValueBlob* blob) override;
    QEerrno checkedWord(uint32_t* word) override;
    QEerrno checkedWord2(uint32_t* word) override;
    QEerrno typedValue(QeTypedValue& value) override;
    QEerrno nameTag(const QeValueName& name) override;
};

class QeLengthValueWriter final : public QeLengthValueSerialiser {
public:
    QEerrno blob(QeIAllocPool* pool, QeLengthValueBlob* blob) override;
    QEerrno checkedWord(uint32_t* word) override;
    QEerrno checkedWord2(uint32_t* word) override;
    QEerrno typedValue(QeTypedValue& value) override;
    QEerrno nameTag(const QeValueName& name) override;
};

// A chunk tag: its four characters as a little-endian word.
constexpr uint32_t qeChunkTag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Archive fields in their typed raw form: a 32-bit word, a 16-byte world-object id.
QEerrno qeSerialiseWord(QeLengthValueSerialiser& visitor, uint32_t* word);
QEerrno qeSerialiseObjectId(QeLengthValueSerialiser& visitor, uint8_t* id);

} // namespace qevo
