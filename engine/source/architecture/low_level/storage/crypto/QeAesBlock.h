// FIPS-197 AES rounds on independent 16-byte blocks (no chaining). Key schedules are held as
// 32-bit column words whose bytes in memory are the round-key bytes in order, so one schedule
// serves both the table rounds and the processor's AES instructions.
#pragma once
#include <cstdint>

namespace qevo {

constexpr uint32_t QE_AES_BLOCK_BYTES = 16;
constexpr uint32_t QE_AES_SCHEDULE_WORDS = 60; // 4 x (14 + 1): room for the 256-bit key

// Builds the encryption schedule and the decryption schedule (equivalent inverse cipher form)
// of a 16-, 24- or 32-byte key; returns the round count (10, 12 or 14), 0 for another length.
uint32_t qeAesExpandKey(const uint8_t* key, uint32_t keyBytes, uint32_t* encSchedule, uint32_t* decSchedule);

// Each of `blocks` 16-byte blocks is enciphered (deciphered) on its own; `in` and `out` may be
// the same buffer. No alignment needed.
void qeAesEncryptBlocks(const uint32_t* encSchedule, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks);
void qeAesDecryptBlocks(const uint32_t* decSchedule, uint32_t rounds, const uint8_t* in, uint8_t* out, uint32_t blocks);

// Chooses the processor's AES instructions (when it has them) or the table rounds; both give
// the same bytes. Returns whether the instructions are now in use. Tests switch it to cover both.
bool qeAesUseHardware(bool enable);

} // namespace qevo
