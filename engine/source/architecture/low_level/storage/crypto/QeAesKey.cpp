// Hexadecimal key texts and the shared key object of the decoding chains.
#include "architecture/low_level/storage/crypto/QeAesKey.h"

#include "architecture/low_level/storage/crypto/QeAesBlock.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// setHexKey stores a key text, qeAesParseHexKey decodes the stored copy digit by digit, and
// qeAesExpandKey fills both schedules from the bytes. A text that fails to parse sets rounds to 0.
// The two block methods only read the object and hand rounds on unchecked, so a successful
// setHexKey must come first.
static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool validBits(uint32_t bits)
{
    return bits == 128 || bits == 192 || bits == 256;
}

// key needs room for bits / 8 bytes and may be partly filled when a later digit fails.
QEerrno qeAesParseHexKey(const char* text, uint32_t bits, uint8_t* key)
{
    if (!validBits(bits) || text == nullptr)
        return qeSetErrno(QE_EFTYPE);
    for (uint32_t i = 0; i < bits / 8; ++i) {
        int hi = hexDigit(text[2 * i]);
        if (hi < 0)
            return qeSetErrno(QE_EFTYPE);
        // Read only once the high digit is valid, so a text that ends early is not read past its
        // terminator.
        int lo = hexDigit(text[2 * i + 1]);
        if (lo < 0)
            return qeSetErrno(QE_EFTYPE);
        // The first digit is the high half: "4f" gives 4 << 4 | 15 = 0x4F.
        key[i] = uint8_t(hi << 4 | lo);
    }
    return QE_OK;
}

QeAesKey::QeAesKey() : keyBits(0), keyText{}, rounds(0), decSchedule{}, encSchedule{} {}

QEerrno QeAesKey::setHexKey(uint32_t bits, const char* text)
{
    if (!validBits(bits)) {
        qeTraceChannel("storage", "AES key length %u is not 128, 192 or 256 bits\n", bits);
        return qeSetErrno(QE_EFTYPE);
    }
    keyBits = bits;
    if (text != nullptr) {
        // Stops at the text's terminator: a short text keeps its terminator and fails below.
        size_t n = strnlen(text, bits / 4);
        memcpy(keyText, text, n);
        keyText[n] = 0;
    }
    uint8_t key[32];
    QEerrno err = qeAesParseHexKey(keyText, bits, key);
    if (err != QE_OK) {
        rounds = 0; // never leave an older schedule usable under a rejected text
        qeTraceChannel("storage", "AES key text holds a character that is not hexadecimal\n");
        return err;
    }
    rounds = qeAesExpandKey(key, bits / 8, encSchedule, decSchedule);
    memset(key, 0, sizeof(key));
    return QE_OK;
}

void QeAesKey::encryptBlocks(const uint8_t* in, uint8_t* out, uint32_t length) const
{
    // The division drops a partial block: a length of 40 processes two blocks and ignores the last
    // 8 bytes.
    qeAesEncryptBlocks(encSchedule, rounds, in, out, length / QE_AES_BLOCK_BYTES);
}

void QeAesKey::decryptBlocks(const uint8_t* in, uint8_t* out, uint32_t length) const
{
    qeAesDecryptBlocks(decSchedule, rounds, in, out, length / QE_AES_BLOCK_BYTES);
}

} // namespace qevo
