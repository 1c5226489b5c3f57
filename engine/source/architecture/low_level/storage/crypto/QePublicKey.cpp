// Loading the archive public key and the square-and-multiply public-key operation.
#include "architecture/low_level/storage/crypto/QePublicKey.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// modulus and exponent work on the limb arrays declared before them, so the arrays must stay ahead
// of them in the class.
QePublicKey::QePublicKey()
    : modulusLimbs{}, exponentLimbs{}, modulus(modulusLimbs, QE_PUBLIC_KEY_BITS),
      exponent(exponentLimbs, QE_PUBLIC_KEY_BITS), magic{}
{
}

QEerrno QePublicKey::read(QeStream& stream)
{
    QeErrnoScope scope;
    uint8_t m[4];
    // A code the stream recorded in the scope is more exact than the plain end-of-data answer, so
    // it wins.
    if (stream.readExact(m, 4) != QE_OK)
        return scope.code != QE_OK ? scope.code : qeSetErrno(QE_EOVERFLOW);
    bool swapped;
    if (memcmp(m, "PUBK", 4) == 0) {
        swapped = false;
    } else if (memcmp(m, "KBUP", 4) == 0) {
        swapped = true;
    } else {
        qeTraceChannel("storage", "public key blob lacks its PUBK magic\n");
        return qeSetErrno(QE_EFTYPE);
    }
    // The natural-order magic is stored for both spellings, since the byte order is dealt with
    // while the numbers are read.
    memcpy(magic, "PUBK", 4);
    // Both reads run even when the first fails. The scope's code is reported first, then the
    // modulus error, then the exponent error.
    QEerrno err = modulus.read(stream, swapped);
    QEerrno err2 = exponent.read(stream, swapped);
    if (scope.code != QE_OK)
        return scope.code;
    return err != QE_OK ? err : err2;
}

QEerrno qeArchivePublicKeyLoad(QePublicKey& key, const char* blobPath)
{
    uint8_t file[QE_PUBLIC_KEY_BLOB_BYTES];
    const uint8_t* blob;
    uint32_t size;
    if (blobPath == nullptr || blobPath[0] == 0) {
        blob = qeArchiveBuiltInKeyBlob(&size);
    } else {
        FILE* f = fopen(blobPath, "rb");
        if (f == nullptr) {
            qeTraceChannel("storage", "cannot open the archive key file \"%s\"\n", blobPath);
            return qeSetErrno(QE_EIO);
        }
        // A short file is not refused here: its real length bounds the stream, so key.read runs
        // out of data and reports it. Bytes beyond QE_PUBLIC_KEY_BLOB_BYTES are ignored.
        size = uint32_t(fread(file, 1, sizeof(file), f));
        fclose(f);
        blob = file;
    }
    QeMemoryReadStream stream(blob, size);
    return key.read(stream);
}

// Only a pointer to the key is kept, so the key must outlive the cipher. apply uses work0 and
// work1 as scratch, so one cipher must not run two operations at the same time.
QePublicKeyCipher::QePublicKeyCipher(const QePublicKey& publicKey) : work0{}, work1{}, key(&publicKey) {}

// Walks the exponent from its lowest bit: base is squared each round, and result takes base in
// where the bit is 1. With exponent 5 (binary 101), result becomes input, base goes to input^2 and
// then input^4, and the third round gives input * input^4 = input^5. Each product is reduced at
// once, which keeps both factors below the modulus and the product within kWorkBits.
QEerrno QePublicKeyCipher::apply(const QeBigInt& input, QeBigInt& output)
{
    const QeBigInt& modulus = key->modulus;
    // A modulus of zero refuses every input here, so the divisions below never get a zero divisor.
    if (input.isNegative() || !input.lessThan(modulus)) {
        qeTraceChannel("storage", "public-key input is not below the modulus\n");
        return qeSetErrno(QE_EINVAL);
    }
    uint16_t eLimbs[QE_PUBLIC_KEY_BITS / 16];
    uint16_t productLimbs[kWorkBits / 16];
    uint16_t quotientLimbs[kWorkBits / 16];
    QeBigInt result(work0, kWorkBits, 1);
    QeBigInt base(work1, kWorkBits, input);
    // A copy, because the loop shifts it down to zero while the key must stay unchanged.
    QeBigInt e(eLimbs, QE_PUBLIC_KEY_BITS, key->exponent);
    QeBigInt product(productLimbs, kWorkBits);
    QeBigInt quotient(quotientLimbs, kWorkBits);
    QEerrno err = QE_OK;
    while (err == QE_OK && !e.isZero()) {
        if (!e.isEven()) {
            err = result.multiply(base, product);
            if (err == QE_OK)
                err = product.divide(modulus, quotient, result);
        }
        if (err == QE_OK)
            err = base.multiply(base, product);
        if (err == QE_OK)
            err = product.divide(modulus, quotient, base);
        e.shiftRight(1, e);
    }
    // result < modulus, so this division copies it into the caller's storage.
    if (err == QE_OK)
        err = result.divide(modulus, quotient, output);
    output.bitLength();
    return err;
}

// Rounds the input up to whole blocks and adds the length word: 0 bytes give 4, 1 to 256 give 260,
// and 257 give 516.
uint32_t QePublicKeyCipher::outputSize(uint32_t inputSize) const
{
    return 4 + (inputSize + QE_PUBLIC_KEY_BYTES - 1) / QE_PUBLIC_KEY_BYTES * QE_PUBLIC_KEY_BYTES;
}

QEerrno QePublicKeyCipher::applyBlocks(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    if (written != nullptr)
        *written = 0;
    if (!in.canRead() || !out.canWrite())
        return qeSetErrno(QE_EIO);
    // The length goes out least significant byte first on any host: 300 becomes 2C 01 00 00. It
    // tells a reader where the data ends and the padding of the last block begins.
    uint8_t prefix[4] = {uint8_t(inputSize), uint8_t(inputSize >> 8), uint8_t(inputSize >> 16), uint8_t(inputSize >> 24)};
    if (out.write(prefix, 4) != QE_OK)
        return qeSetErrno(QE_EOVERFLOW);
    uint32_t done = 4;
    uint8_t block[QE_PUBLIC_KEY_BYTES];
    uint16_t inLimbs[QE_PUBLIC_KEY_BITS / 16];
    uint16_t outLimbs[QE_PUBLIC_KEY_BITS / 16];
    for (uint32_t pos = 0; pos < inputSize; pos += QE_PUBLIC_KEY_BYTES) {
        uint32_t n = inputSize - pos < QE_PUBLIC_KEY_BYTES ? inputSize - pos : QE_PUBLIC_KEY_BYTES;
        // Clears the previous block's bytes, so a short last block ends in zeros: for 300 input
        // bytes the second block holds 44 bytes and 212 zeros.
        memset(block, 0, sizeof(block));
        if (in.readExact(block, n) != QE_OK)
            return qeSetErrno(QE_EOVERFLOW);
        QeBigInt value(inLimbs, QE_PUBLIC_KEY_BITS, true, block, sizeof(block));
        QeBigInt result(outLimbs, QE_PUBLIC_KEY_BITS);
        QEerrno err = apply(value, result);
        if (err != QE_OK)
            return err;
        if (out.write(outLimbs, QE_PUBLIC_KEY_BYTES) != QE_OK) // limbs are little-endian in memory
            return qeSetErrno(QE_EOVERFLOW);
        // Counted only after the whole block is out, so when a later block fails, written still
        // covers the length word and the finished blocks.
        done += QE_PUBLIC_KEY_BYTES;
        if (written != nullptr)
            *written = done;
    }
    return QE_OK;
}

QEerrno QePublicKeyCipher::decryptStreamToMemory(QeStream& in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written)
{
    // Capacity is not compared up front here: a write the sink refuses ends the run, and earlier
    // blocks may already be in the buffer.
    QeMemoryStream sink(out, capacity);
    return applyBlocks(in, inputSize, sink, written);
}

QEerrno QePublicKeyCipher::decryptMemoryToStream(const uint8_t* in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    QeMemoryReadStream source(in, inputSize);
    return applyBlocks(source, inputSize, out, written);
}

QEerrno QePublicKeyCipher::decryptMemoryToMemory(const uint8_t* in, uint32_t inputSize, uint8_t* out, uint32_t capacity, uint32_t* written)
{
    // Checked before anything is written, so a buffer that is too small is left untouched.
    if (outputSize(inputSize) > capacity) {
        if (written != nullptr)
            *written = 0;
        return qeSetErrno(QE_EOVERFLOW);
    }
    QeMemoryReadStream source(in, inputSize);
    QeMemoryStream sink(out, capacity);
    return applyBlocks(source, inputSize, sink, written);
}

QEerrno QePublicKeyCipher::decryptStreamToStream(QeStream& in, uint32_t inputSize, QeStream& out, uint32_t* written)
{
    return applyBlocks(in, inputSize, out, written);
}

} // namespace qevo
