// Raw RSA private-key operation through OpenSSL, for the archive builder.
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"

#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "base/core/QeTrace.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace qevo {

// Owns one RSA key pair, read from a PEM file or generated, and uses it to export the public
// numbers and to apply the private operation to a block. The untyped key pointer holds an EVP_PKEY
// that is replaced only once a new one is accepted and is freed with the object. Blocks and
// exported numbers are little-endian outside, so bytes are reversed on the way into and out of
// OpenSSL. Export and signing need a successful loadPrivateKey or generate first.
QeArchiveSigner::QeArchiveSigner() : key(nullptr) {}

QeArchiveSigner::~QeArchiveSigner()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
}

static bool isArchiveKey(EVP_PKEY* key)
{
    return key != nullptr && EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_bits(key) == int(QE_PUBLIC_KEY_BITS);
}

QEerrno QeArchiveSigner::loadPrivateKey(const char* pemPath)
{
    FILE* f = pemPath != nullptr ? fopen(pemPath, "rb") : nullptr;
    if (f == nullptr) {
        qeTraceChannel("storage", "cannot open the archive private key \"%s\"\n", pemPath ? pemPath : "");
        return qeSetErrno(QE_EIO);
    }
    // With no callback given, OpenSSL's default one asks for the passphrase of an encrypted PEM
    // file on the terminal.
    EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    // Also catches the null of a failed parse; EVP_PKEY_free accepts null.
    if (!isArchiveKey(pkey)) {
        EVP_PKEY_free(pkey);
        qeTraceChannel("storage", "\"%s\" is not a 2048-bit RSA private key\n", pemPath);
        return qeSetErrno(QE_EIO);
    }
    // The old key goes only after the new one has passed, so a failed load keeps the earlier key
    // in use.
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
    key = pkey;
    return QE_OK;
}

QEerrno QeArchiveSigner::generate()
{
    EVP_PKEY* pkey = EVP_RSA_gen(QE_PUBLIC_KEY_BITS);
    if (pkey == nullptr)
        return qeSetErrno(QE_ENOMEM);
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
    key = pkey;
    return QE_OK;
}

// Writes one record of 5 + QE_PUBLIC_KEY_BYTES bytes: a little-endian length, the number, and a
// closing byte of 1.
static bool appendNumber(EVP_PKEY* key, const char* name, uint8_t* out)
{
    // Starting from null makes OpenSSL allocate the number, which is why it is freed below.
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        return false;
    out[0] = uint8_t(QE_PUBLIC_KEY_BYTES);
    out[1] = uint8_t(QE_PUBLIC_KEY_BYTES >> 8);
    out[2] = out[3] = 0;
    // Pads with zeros at the high end, so a short exponent fills the same width as the modulus.
    bool ok = BN_bn2lebinpad(bn, out + 4, QE_PUBLIC_KEY_BYTES) == int(QE_PUBLIC_KEY_BYTES);
    out[4 + QE_PUBLIC_KEY_BYTES] = 1;
    BN_free(bn);
    return ok;
}

QEerrno QeArchiveSigner::publicKeyBlob(uint8_t* blob, uint32_t capacity, uint32_t* size) const
{
    EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
    if (pkey == nullptr || capacity < QE_PUBLIC_KEY_BLOB_BYTES)
        return qeSetErrno(QE_EINVAL);
    memcpy(blob, "PUBK", 4);
    // The second record starts behind the 4-byte tag and the first record.
    if (!appendNumber(pkey, OSSL_PKEY_PARAM_RSA_N, blob + 4) ||
        !appendNumber(pkey, OSSL_PKEY_PARAM_RSA_E, blob + 4 + 5 + QE_PUBLIC_KEY_BYTES))
        return qeSetErrno(QE_EINVAL);
    *size = QE_PUBLIC_KEY_BLOB_BYTES;
    return QE_OK;
}

QEerrno QeArchiveSigner::sign(const uint8_t* block, uint8_t* out) const
{
    EVP_PKEY* pkey = static_cast<EVP_PKEY*>(key);
    if (pkey == nullptr)
        return qeSetErrno(QE_EINVAL);
    // OpenSSL takes big-endian numbers.
    uint8_t be[QE_PUBLIC_KEY_BYTES], result[QE_PUBLIC_KEY_BYTES];
    for (uint32_t i = 0; i < QE_PUBLIC_KEY_BYTES; ++i)
        be[i] = block[QE_PUBLIC_KEY_BYTES - 1 - i];
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    size_t length = sizeof(result);
    // Without padding, the block must be as long as the modulus and, as a number, below it. The
    // chain stops at the first failing call.
    bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
              EVP_PKEY_sign(ctx, result, &length, be, sizeof(be)) > 0 && length == sizeof(result);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        qeTraceChannel("storage", "archive signing failed (block not below the modulus?)\n");
        return qeSetErrno(QE_EINVAL);
    }
    // out is written only after success, so a failed signing leaves it untouched.
    for (uint32_t i = 0; i < QE_PUBLIC_KEY_BYTES; ++i)
        out[i] = result[QE_PUBLIC_KEY_BYTES - 1 - i];
    return QE_OK;
}

bool QeArchiveSigner::defaultKeyPath(char* path, uint32_t capacity)
{
    char exe[1024];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    char* slash = strrchr(exe, '/');
    if (slash == nullptr)
        return false;
    *slash = 0;
    // The path is relative to the program's folder: /opt/x/bin/tool gives
    // /opt/x/bin/../keys/archive_test_key.pem.
    int written = snprintf(path, capacity, "%s/../keys/archive_test_key.pem", exe);
    // snprintf returns the length it needed, so a result equal to capacity already means the path
    // was cut.
    return written > 0 && uint32_t(written) < capacity;
}

} // namespace qevo
