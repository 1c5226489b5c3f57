// AES stages: whole chunks go straight from input to output; only a last chunk cut by the
// output capacity passes through the 128-byte work area.
#include "architecture/low_level/storage/chain/QeChainAes.h"

#include "architecture/low_level/storage/crypto/QeAesCipher.h"
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

QEerrno QeChainAesStage::setKey(const QeAesKey* key)
{
    if (key == nullptr || !key->isSet()) {
        qeTraceChannel("storage", "AES stage without a key\n");
        return qeSetErrno(QE_EINVAL);
    }
    codecState = const_cast<QeAesKey*>(key);
    return QE_OK;
}

QEerrno QeChainAesStage::reset()
{
    return QE_OK;
}

QEerrno QeChainAesStage::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    *produced = 0;
    const QeAesKey* key = static_cast<const QeAesKey*>(codecState);
    if (key == nullptr || output == nullptr || capacity == 0)
        return qeSetErrno(QE_EINVAL);
    if (inputRemaining == 0)
        return QE_OK;
    if (inputRemaining % QE_CIPHER_CHUNK_BYTES != 0) {
        qeTraceChannel("storage", "AES input of %u bytes is not a multiple of %u\n", inputRemaining,
                       QE_CIPHER_CHUNK_BYTES);
        return qeSetErrno(QE_EINVAL);
    }
    uint32_t whole = inputRemaining < capacity ? inputRemaining : capacity & ~(QE_CIPHER_CHUNK_BYTES - 1);
    if (whole != 0) {
        if (decrypting)
            key->decryptBlocks(input, output, whole);
        else
            key->encryptBlocks(input, output, whole);
        advanceInput(whole);
        *produced = whole;
        return QE_OK;
    }
    // Fewer than 128 bytes of room: the chunk is consumed, its tail does not fit.
    uint8_t work[QE_CIPHER_CHUNK_BYTES];
    if (decrypting)
        key->decryptBlocks(input, work, QE_CIPHER_CHUNK_BYTES);
    else
        key->encryptBlocks(input, work, QE_CIPHER_CHUNK_BYTES);
    memcpy(output, work, capacity);
    advanceInput(QE_CIPHER_CHUNK_BYTES);
    *produced = capacity;
    return QE_OK;
}

} // namespace qevo
