// The archive index cipher: AES-256 in 128-byte chunks of independent 16-byte blocks, with a
// decryption and an encryption context. The index reader deciphers with decryptBlocks; a working
// copy is taken per pass, so an object is used by one thread at a time.
#pragma once
#include "base/core/QeErrno.h"
#include <cstdint>

namespace qevo {

class QeStream;

constexpr uint32_t QE_CIPHER_CHUNK_BYTES = 128;

// One direction of the cipher. direction: 0 encrypt, 1 decrypt.
struct QeAesContext {
    int32_t direction;
    uint32_t keyBits;
    char keyText[65];
    uint32_t rounds;
    uint32_t schedule[60];      // the direction's own schedule
    uint32_t encSchedule[60];   // always the encryption schedule

    // 22 for a null context; 79 for a bad length or key character (length and text stay stored).
    static QEerrno setKey(QeAesContext* context, int32_t direction, uint32_t bits, const char* text);
};

class QeCipher {
public:
    virtual ~QeCipher();
    // Prefixed forms: a 32-bit little-endian plain length, then ciphertext in 128-byte chunks;
    // the output is the first plain-length bytes. Sizes include the 4 prefix bytes.
    // Streams are first asked whether they can be read / written (5 when not); a failing read
    // or write, or a destination without room for the plain length, is 84.
    virtual QEerrno decryptStreamToMemory(QeStream& in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) = 0;
    virtual QEerrno decryptMemoryToStream(const uint8_t* in, uint32_t inputSize, QeStream& out, uint32_t* written) = 0;
    virtual QEerrno decryptMemoryToMemory(const uint8_t* in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) = 0;
    virtual QEerrno decryptStreamToStream(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written) = 0;
    virtual uint32_t getPrefixSize() const;
};

class QeAesCipher : public QeCipher {
public:
    QeAesCipher();
    QEerrno decryptStreamToMemory(QeStream& in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) override;
    QEerrno decryptMemoryToStream(const uint8_t* in, uint32_t inputSize, QeStream& out, uint32_t* written) override;
    QEerrno decryptMemoryToMemory(const uint8_t* in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) override;
    QEerrno decryptStreamToStream(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written) override;
    uint32_t getPrefixSize() const override; // 4
    // Bare form: `length` a multiple of 128 and at most `capacity`, else 22; writes `length` bytes.
    virtual QEerrno decryptBlocks(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* written);
    // Bare stream form: `length` a multiple of 128 (22); read or write failure 84.
    virtual QEerrno decryptStreamBlocks(QeStream& in, uint32_t length, QeStream& out);

    // Sets both contexts with 256 bits from one text (encryption first); the first error.
    QEerrno setKeyText(const char* text);
    // Copies bits / 4 characters (64 for the archive key) and a terminator; 22 for null.
    QEerrno getKeyText(char* destination) const;

    QeAesContext encryption;
    QeAesContext decryption;

private:
    // Deciphers one 128-byte chunk in place.
    QEerrno decryptChunk(uint8_t* chunk) const;
    // The prefixed form over two streams (memory forms wrap their blocks).
    QEerrno decryptPrefixed(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written);
};

} // namespace qevo
