// The header mask of archive volume indexes. Each unmasking step XORs one word with words that
// are already plain (or stay masked in both directions), so masking is the same steps in
// reverse order.
#include "architecture/low_level/storage/archive/QeFSFormat.h"

#include "base/core/hashing/QeHash.h"

namespace qevo {

static uint32_t word(const uint8_t* h, uint32_t offset) { return qeFSLoad32(h + offset); }
static void xorWord(uint8_t* h, uint32_t offset, uint32_t value) { qeFSStore32(h + offset, word(h, offset) ^ value); }

// Steps 0..8 of the chain; unmasking runs them forward, masking backward.
static void maskStep(uint8_t* h, int step, bool masking)
{
    switch (step) {
    case 0: xorWord(h, QE_FS_H_MAGIC, word(h, QE_FS_H_MASK0)); break;
    case 1: xorWord(h, QE_FS_H_INDEX_SIZE, word(h, QE_FS_H_MASK1)); break;
    case 2: xorWord(h, QE_FS_H_VERSION, word(h, QE_FS_H_ENTRY_COUNT)); break;
    case 3: xorWord(h, QE_FS_H_ENTRY_COUNT, word(h, QE_FS_H_MASK0) ^ word(h, QE_FS_H_INDEX_SIZE)); break;
    case 4: xorWord(h, QE_FS_H_VOLUME_COUNT, word(h, QE_FS_H_ENTRY_COUNT)); break;
    case 5: xorWord(h, QE_FS_H_BLOCK_SIZE, word(h, QE_FS_H_VOLUME_COUNT) ^ word(h, QE_FS_H_MASK1)); break;
    case 6:
        // Part size and the five section offsets, each with the plain word before it.
        if (masking) {
            for (uint32_t o = QE_FS_H_MASK0 - 4; o >= QE_FS_H_PART_SIZE; o -= 4)
                xorWord(h, o, word(h, o - 4));
        } else {
            for (uint32_t o = QE_FS_H_PART_SIZE; o < QE_FS_H_MASK0; o += 4)
                xorWord(h, o, word(h, o - 4));
        }
        break;
    case 7: xorWord(h, QE_FS_H_CRC, word(h, QE_FS_H_MASK0 - 4) ^ word(h, QE_FS_H_MASK0)); break;
    case 8: {
        uint32_t crc = word(h, QE_FS_H_CRC);
        for (uint32_t o = QE_FS_H_KEY; o < QE_FS_H_KEY + QE_FS_KEY_CHARS; o += 4)
            xorWord(h, o, crc);
        break;
    }
    }
}

void qeFSMaskHeader(uint8_t* header)
{
    for (int step = 8; step >= 0; --step)
        maskStep(header, step, true);
}

void qeFSUnmaskHeader(uint8_t* header)
{
    for (int step = 0; step <= 8; ++step)
        maskStep(header, step, false);
}

uint32_t qeFSIndexCrc(const uint8_t* plain, uint32_t plainLength)
{
    uint32_t crc = qeCrc32(plain, QE_FS_H_CRC);
    return qeCrc32Update(crc, plain + QE_FS_H_KEY, plainLength - QE_FS_H_KEY);
}

} // namespace qevo
