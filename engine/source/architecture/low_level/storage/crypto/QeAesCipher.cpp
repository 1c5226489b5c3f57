// AES contexts and the index cipher: 128-byte chunks, each deciphered as eight independent
// 16-byte blocks in a work area on the stack.
#include "architecture/low_level/storage/crypto/QeAesCipher.h"

#include "architecture/low_level/storage/crypto/QeAesBlock.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstring>

namespace qevo {

// setKey turns a key text into the schedules of one context, and the decrypt methods run data
// through the decryption context. The prefixed methods wrap memory in streams where needed and
// meet in decryptPrefixed, which reads the plain length, deciphers chunk by chunk and cuts the
// output to that length. The bare methods take whole chunks and return every byte. setKeyText has
// to succeed before any chunk is deciphered: a context with zero rounds or the wrong direction is
// refused with QE_EINVAL.
QEerrno QeAesContext::setKey(QeAesContext* context, int32_t direction, uint32_t bits, const char* text)
{
    if (context == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (bits != 128 && bits != 192 && bits != 256)
        return qeSetErrno(QE_EFTYPE);
    context->direction = direction;
    context->keyBits = bits;
    if (text != nullptr) {
        // Copies at most 64 characters, so the terminator fits in keyText[65]; a longer text is
        // cut. With a null text the stored one is parsed again.
        size_t n = strnlen(text, bits / 4);
        memcpy(context->keyText, text, n);
        context->keyText[n] = 0;
    }
    uint8_t key[32];
    QEerrno err = qeAesParseHexKey(context->keyText, bits, key);
    if (err != QE_OK) {
        // Zero rounds marks the context unusable, so a schedule from an earlier key is not applied
        // after a rejected text.
        context->rounds = 0;
        return err;
    }
    uint32_t dec[QE_AES_SCHEDULE_WORDS];
    context->rounds = qeAesExpandKey(key, bits / 8, context->encSchedule, dec);
    // Only direction 1 selects the inverse schedule; any other value gets the encryption one.
    memcpy(context->schedule, direction == 1 ? dec : context->encSchedule, sizeof(context->schedule));
    memset(key, 0, sizeof(key));
    return QE_OK;
}

QeCipher::~QeCipher() = default;

uint32_t QeCipher::getPrefixSize() const
{
    return 0;
}

// Zeroed contexts have no rounds, so decryption is refused until a key is set.
QeAesCipher::QeAesCipher() : encryption{}, decryption{} {}

uint32_t QeAesCipher::getPrefixSize() const
{
    return 4;
}

QEerrno QeAesCipher::setKeyText(const char* text)
{
    QEerrno err = QeAesContext::setKey(&encryption, 0, 256, text);
    if (err == QE_OK)
        err = QeAesContext::setKey(&decryption, 1, 256, text);
    return err;
}

QEerrno QeAesCipher::getKeyText(char* destination) const
{
    if (destination == nullptr)
        return qeSetErrno(QE_EINVAL);
    // A 256-bit key gives 64 characters, so the destination needs 65 bytes. Before any key is set
    // keyBits is 0 and the result is an empty string.
    uint32_t n = encryption.keyBits / 4;
    memcpy(destination, encryption.keyText, n);
    destination[n] = 0;
    return QE_OK;
}

QEerrno QeAesCipher::decryptChunk(uint8_t* chunk) const
{
    if (decryption.direction != 1 || decryption.rounds == 0)
        return qeSetErrno(QE_EINVAL);
    qeAesDecryptBlocks(decryption.schedule, decryption.rounds, chunk, chunk, QE_CIPHER_CHUNK_BYTES / QE_AES_BLOCK_BYTES);
    return QE_OK;
}

QEerrno QeAesCipher::decryptBlocks(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* written)
{
    // A length of 384 passes when the capacity allows it; 200 does not, as it would end inside a
    // chunk.
    if (length % QE_CIPHER_CHUNK_BYTES != 0 || length > capacity) {
        qeTraceChannel("storage", "AES data of %u bytes is not whole 128-byte chunks or exceeds %u bytes\n", length, capacity);
        return qeSetErrno(QE_EINVAL);
    }
    if (written != nullptr)
        *written = length;
    if (decryption.direction != 1 || decryption.rounds == 0)
        return qeSetErrno(QE_EINVAL);
    // The chunks are independent blocks, so deciphering straight into the output gives the
    // same bytes as passing each chunk through a work area.
    qeAesDecryptBlocks(decryption.schedule, decryption.rounds, in, out, length / QE_AES_BLOCK_BYTES);
    return QE_OK;
}

QEerrno QeAesCipher::decryptPrefixed(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    // Cleared first, so the early returns report no output.
    if (written != nullptr)
        *written = 0;
    if (!in.canRead() || !out.canWrite())
        return qeSetErrno(QE_EIO);
    uint8_t prefix[4];
    if (inputSize < 4 || in.readExact(prefix, 4) != QE_OK)
        return qeSetErrno(QE_EOVERFLOW);
    // Built byte by byte, so the host's byte order does not matter: 2C 01 00 00 is 300.
    uint32_t owed = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 | uint32_t(prefix[3]) << 24;
    uint32_t done = 0;
    uint8_t work[QE_CIPHER_CHUNK_BYTES];
    // pos starts behind the prefix because inputSize counts it. With inputSize 388 and 300 bytes
    // owed, the chunks at 4, 132 and 260 yield 128, 128 and 44 bytes.
    for (uint32_t pos = 4; pos < inputSize && owed > 0; pos += QE_CIPHER_CHUNK_BYTES) {
        uint32_t n = inputSize - pos < QE_CIPHER_CHUNK_BYTES ? inputSize - pos : QE_CIPHER_CHUNK_BYTES;
        // A short last chunk is filled up with zeros; without this it would be deciphered together
        // with bytes left from the chunk before.
        memset(work, 0, sizeof(work));
        if (in.readExact(work, n) != QE_OK)
            return qeSetErrno(QE_EOVERFLOW);
        QEerrno err = decryptChunk(work);
        if (err != QE_OK)
            return err;
        uint32_t take = owed < QE_CIPHER_CHUNK_BYTES ? owed : QE_CIPHER_CHUNK_BYTES;
        if (out.write(work, take) != QE_OK)
            return qeSetErrno(QE_EOVERFLOW);
        done += take;
        owed -= take;
        // Updated after every write, so a later failure still tells how many bytes went out.
        if (written != nullptr)
            *written = done;
    }
    return QE_OK;
}

QEerrno QeAesCipher::decryptStreamToMemory(QeStream& in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written)
{
    QeMemoryStream sink(out, capacity);
    return decryptPrefixed(in, inputSize, sink, written);
}

QEerrno QeAesCipher::decryptMemoryToStream(const uint8_t* in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    QeMemoryReadStream source(in, inputSize);
    return decryptPrefixed(source, inputSize, out, written);
}

QEerrno QeAesCipher::decryptMemoryToMemory(const uint8_t* in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written)
{
    // The plain length is checked against the room first, so nothing is written on 84.
    if (in != nullptr && inputSize >= 4) {
        // Only peeks at the prefix; the source below starts at the beginning again, and
        // decryptPrefixed reads the same four bytes.
        uint32_t owed = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        if (owed > capacity) {
            if (written != nullptr)
                *written = 0;
            return qeSetErrno(QE_EOVERFLOW);
        }
    }
    // A null input becomes an empty source, whatever inputSize says.
    QeMemoryReadStream source(in, in != nullptr ? inputSize : 0);
    QeMemoryStream sink(out, capacity);
    return decryptPrefixed(source, inputSize, sink, written);
}

QEerrno QeAesCipher::decryptStreamToStream(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    return decryptPrefixed(in, inputSize, out, written);
}

// There is no prefix and no cut: whole chunks go in and out. Chunks written before a failure stay
// in the output.
QEerrno QeAesCipher::decryptStreamBlocks(QeStream& in, uint32_t length, QeStream& out)
{
    if (length % QE_CIPHER_CHUNK_BYTES != 0)
        return qeSetErrno(QE_EINVAL);
    if (!in.canRead() || !out.canWrite())
        return qeSetErrno(QE_EIO);
    uint8_t work[QE_CIPHER_CHUNK_BYTES];
    for (uint32_t pos = 0; pos < length; pos += QE_CIPHER_CHUNK_BYTES) {
        if (in.readExact(work, QE_CIPHER_CHUNK_BYTES) != QE_OK)
            return qeSetErrno(QE_EOVERFLOW);
        QEerrno err = decryptChunk(work);
        if (err != QE_OK)
            return err;
        if (out.write(work, QE_CIPHER_CHUNK_BYTES) != QE_OK)
            return qeSetErrno(QE_EOVERFLOW);
    }
    return QE_OK;
}

} // namespace qevo
