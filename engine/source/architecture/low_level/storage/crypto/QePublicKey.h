// The archive public key (2048-bit modulus and exponent) and the raw public-key operation that
// restores the signed first block of an archive index. There is no padding scheme or digest:
// the restored bytes are validated by their own content (magic, version, CRC).
#pragma once
#include "architecture/low_level/storage/crypto/QeAesCipher.h"
#include "base/core/maths/QeBigInt.h"

namespace qevo {

class QeStream;

constexpr uint32_t QE_PUBLIC_KEY_BITS = 2048;
constexpr uint32_t QE_PUBLIC_KEY_BYTES = QE_PUBLIC_KEY_BITS / 8;
constexpr uint32_t QE_PUBLIC_KEY_BLOB_BYTES = 526; // "PUBK" + two numbers in stream form

class QePublicKey {
public:
    QePublicKey();
    QePublicKey(const QePublicKey&) = delete;
    QePublicKey& operator=(const QePublicKey&) = delete;

    // "PUBK": the numbers in natural order; "KBUP": byte-swapped; anything else 79. Then the
    // modulus and the exponent; the first error of the reads.
    QEerrno read(QeStream& stream);

    uint16_t modulusLimbs[QE_PUBLIC_KEY_BITS / 16];
    uint16_t exponentLimbs[QE_PUBLIC_KEY_BITS / 16];
    QeBigInt modulus;
    QeBigInt exponent;
    char magic[4];
};

// The key as it ships: `blobPath` names a key blob file (QE_PUBLIC_KEY_BLOB_BYTES bytes); null
// or empty gives the project's built-in key. This is what the setting
// "Storage.Archive.publicKeyFile" holds. 5 when the file cannot be read, else QePublicKey::read.
QEerrno qeArchivePublicKeyLoad(QePublicKey& key, const char* blobPath);
// The built-in key blob (generated for the build, a test key).
const uint8_t* qeArchiveBuiltInKeyBlob(uint32_t* size);

class QePublicKeyCipher : public QeCipher {
public:
    static constexpr uint32_t kWorkBits = 2 * QE_PUBLIC_KEY_BITS; // room for a product

    explicit QePublicKeyCipher(const QePublicKey& key);

    // output = input ^ exponent mod modulus; 22 when input is negative or not below the
    // modulus. `output` needs room for the modulus.
    QEerrno apply(const QeBigInt& input, QeBigInt& output);

    // Block by block over 256-byte blocks (the last one zero-padded): the result is the input
    // length as a 32-bit word, then 256 bytes per block. Each block must be below the modulus.
    QEerrno decryptStreamToMemory(QeStream& in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) override;
    QEerrno decryptMemoryToStream(const uint8_t* in, uint32_t inputSize, QeStream& out, uint32_t* written) override;
    QEerrno decryptMemoryToMemory(const uint8_t* in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written) override;
    QEerrno decryptStreamToStream(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written) override;
    // Bytes the data operations write for `inputSize` input bytes.
    uint32_t outputSize(uint32_t inputSize) const;

private:
    QEerrno applyBlocks(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written);

    uint16_t work0[kWorkBits / 16];
    uint16_t work1[kWorkBits / 16];
    const QePublicKey* key;
};

} // namespace qevo
