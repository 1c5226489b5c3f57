// The AES key object shared by every AES stage of an archive's decoding chains. Written once
// (setHexKey) before any chain runs, read-only afterwards, so lanes share it without a lock.
#pragma once
#include "base/core/QeErrno.h"
#include <cstdint>

namespace qevo {

class QeAesKey {
public:
    QeAesKey();

    // bits: 128, 192 or 256, else 79. A non-null text is copied (bits / 4 characters) and
    // replaces the stored one; the stored text is then read as bits / 8 hexadecimal pairs
    // (0-9, a-f, A-F, high nibble first). Any other character: 79, with length and text kept.
    QEerrno setHexKey(uint32_t bits, const char* text);

    // `length` bytes of 16-byte blocks, each on its own (electronic codebook); `in` may equal `out`.
    void encryptBlocks(const uint8_t* in, uint8_t* out, uint32_t length) const;
    void decryptBlocks(const uint8_t* in, uint8_t* out, uint32_t length) const;
    bool isSet() const { return rounds != 0; }

    uint32_t keyBits;           // 128, 192 or 256
    char keyText[65];           // up to 64 hexadecimal characters, terminated
    uint32_t rounds;            // 10, 12 or 14; 0 until a key is set
    uint32_t decSchedule[60];   // equivalent inverse cipher schedule
    uint32_t encSchedule[60];
};

// Reads `bits` / 8 bytes from a hexadecimal text; 79 on a character outside 0-9, a-f, A-F
// (a short text meets its terminator and fails the same way).
QEerrno qeAesParseHexKey(const char* text, uint32_t bits, uint8_t* key);

} // namespace qevo
