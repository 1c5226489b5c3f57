// The private half of the archive key, for the content tools only (the game never signs).
// Signing is the raw private-key operation on one 2048-bit block; the engine's public-key
// operation (QePublicKeyCipher::apply) restores it.
#pragma once
#include "base/core/QeErrno.h"
#include <cstdint>

namespace qevo {

class QeArchiveSigner {
public:
    QeArchiveSigner();
    ~QeArchiveSigner();
    QeArchiveSigner(const QeArchiveSigner&) = delete;
    QeArchiveSigner& operator=(const QeArchiveSigner&) = delete;

    // Reads a PEM private key (2048-bit RSA); 5 when the file cannot be read or is no such key.
    QEerrno loadPrivateKey(const char* pemPath);
    // Makes a fresh key pair (tests: "another key"); 12 on failure.
    QEerrno generate();
    // The public key blob ("PUBK" form) of the loaded key, for QePublicKey::read; 526 bytes.
    QEerrno publicKeyBlob(uint8_t* blob, uint32_t capacity, uint32_t* size) const;
    // out = block ^ d mod n, both 256 bytes, least significant byte first. The block must be
    // below the modulus (keep its top byte 0); 22 otherwise.
    QEerrno sign(const uint8_t* block, uint8_t* out) const;

    // Where the build keeps its test key: <folder of the running program>/../keys/.
    static bool defaultKeyPath(char* path, uint32_t capacity);

private:
    void* key; // EVP_PKEY
};

} // namespace qevo
