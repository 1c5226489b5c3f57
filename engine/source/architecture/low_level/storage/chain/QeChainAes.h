// Transform codes 4 and 5: AES over the chain's shared key object, each 16-byte block on its
// own (no chaining), in chunks of 128 bytes. The key object belongs to whoever built the chain
// and outlives it; stages only read it.
#pragma once
#include "architecture/low_level/storage/chain/QeChainTransform.h"

namespace qevo {

class QeAesKey;

class QeChainAesStage : public QeChainTransform {
public:
    // 22 for a null key or one whose key text was never set.
    QEerrno setKey(const QeAesKey* key);
    QEerrno reset() override;
    // The input left must be a multiple of 128 bytes (22 otherwise, and without a key). Whole
    // chunks are consumed; of a chunk that does not fit only the bytes that do are written.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;

protected:
    explicit QeChainAesStage(bool decrypt) : decrypting(decrypt) {}

private:
    bool decrypting;
};

class QeChainAesEncryptor : public QeChainAesStage {
public:
    QeChainAesEncryptor() : QeChainAesStage(false) {}
};

class QeChainAesDecryptor : public QeChainAesStage {
public:
    QeChainAesDecryptor() : QeChainAesStage(true) {}
};

} // namespace qevo
