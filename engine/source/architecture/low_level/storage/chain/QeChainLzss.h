// Transform codes 2 and 3: Okumura's LZSS (4096-byte ring window of spaces starting at 4078,
// matches of 3 to 18 bytes, binary-tree match finder) as resumable state machines: input and
// output may arrive and leave in pieces of any size and the stream is the same.
// Stream: groups of one flag byte (bit 0 first; 1 = literal byte, 0 = two-byte match of
// 12-bit absolute window position and length - 3) and up to eight tokens. No header, no end.
#pragma once
#include "architecture/low_level/storage/chain/QeChainTransform.h"

namespace qevo {

constexpr uint32_t QE_LZSS_WINDOW = 4096;
constexpr uint32_t QE_LZSS_MAX_MATCH = 18;
constexpr uint32_t QE_LZSS_START = QE_LZSS_WINDOW - QE_LZSS_MAX_MATCH; // 4078

class QeChainLzssDecoder : public QeChainTransform {
public:
    QeChainLzssDecoder();
    QEerrno reset() override;
    // Decodes until the input is used up with no match bytes left, or the output is full.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // With no input left: the rest of a match cut by a full output.
    QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced) override;

private:
    uint8_t window[QE_LZSS_WINDOW + QE_LZSS_MAX_MATCH - 1];
    uint32_t writePos;
    uint8_t firstPending;  // the first byte of a match has been read
    uint8_t firstByte;
    uint32_t matchLeft;    // bytes of the current match still to copy
    uint32_t copyPos;
    uint32_t flags;        // 0 when a flag byte is due, else 0xFF00 | remaining flag bits
};

class QeChainLzssEncoder : public QeChainTransform {
public:
    QeChainLzssEncoder();
    QEerrno reset() override;
    // Encodes as far as the input allows.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // The input has ended: encodes the look-ahead and drains the last group.
    QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced) override;

private:
    enum Phase : uint8_t { PhaseFill, PhaseToken, PhaseTakeIn, PhaseDone };
    QEerrno run(uint8_t* output, uint32_t capacity, uint32_t* produced, bool inputEnded);
    bool drain(uint8_t* output, uint32_t capacity, uint32_t* n);
    void insertNode(uint32_t r);
    void deleteNode(uint32_t p);

    uint8_t text[QE_LZSS_WINDOW + QE_LZSS_MAX_MATCH - 1]; // first 17 bytes mirrored at the end
    uint16_t left[QE_LZSS_WINDOW + 1];
    uint16_t right[QE_LZSS_WINDOW + 257];                 // 4097 + first byte: the tree roots
    uint16_t parent[QE_LZSS_WINDOW + 1];
    uint32_t s;                 // oldest string, replaced next
    uint32_t r;                 // start of the look-ahead
    uint32_t lookAhead;         // 0 to 18
    uint32_t matchLength;
    uint32_t matchPosition;
    uint32_t lastMatchLength;   // of the token just made
    uint32_t taken;             // bytes of that match already taken in
    Phase phase;
    uint8_t group[17];          // flag byte + 8 tokens
    uint32_t groupFill;
    uint32_t groupDrain;
    uint8_t mask;               // flag bit of the next token; 0 when the group is full
};

} // namespace qevo
