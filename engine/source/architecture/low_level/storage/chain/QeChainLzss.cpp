// LZSS codec stages. The encoder follows Okumura's LZSS.C step for step; only the loops are
// cut into phases so that any step may stop for want of input or output and resume later.
#include "architecture/low_level/storage/chain/QeChainLzss.h"

#include <cstring>

namespace qevo {

// Decodes and encodes LZSS as state machines whose progress lives in members, so a call can stop
// when input or output runs out and the next one carries on. Both sides start from the same window
// of spaces and the same write position, which is why positions stored by the encoder mean the
// same bytes to the decoder. The decoder finishes a pending match copy before it reads new input.
// The encoder's step and flush both go through run, which fills the look-ahead, then alternates
// between making a token and taking in the bytes it covered, while insertNode and deleteNode keep
// the search trees in line with the ring.
static constexpr uint16_t k_nil = QE_LZSS_WINDOW; // the empty node
static constexpr uint32_t k_ringMask = QE_LZSS_WINDOW - 1;

QeChainLzssDecoder::QeChainLzssDecoder()
{
    reset();
}

QEerrno QeChainLzssDecoder::reset()
{
    // A match may point at positions not written yet, so the fill must equal the encoder's initial
    // text.
    memset(window, ' ', sizeof(window));
    writePos = QE_LZSS_START;
    firstPending = 0;
    firstByte = 0;
    matchLeft = 0;
    copyPos = 0;
    flags = 0;
    return QE_OK;
}

QEerrno QeChainLzssDecoder::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    *produced = 0;
    if (output == nullptr || capacity == 0)
        return qeSetErrno(QE_EINVAL);
    uint32_t out = 0;
    while (out < capacity) {
        // Tested before the input check, so a copy cut by a full output goes on even when no input
        // is left.
        if (matchLeft > 0) {
            // One byte at a time, because source and destination may overlap: with copyPos one
            // behind writePos, a match of 5 repeats the last byte five times.
            uint8_t c = window[copyPos];
            output[out++] = c;
            window[writePos] = c;
            writePos = (writePos + 1) & k_ringMask;
            copyPos = (copyPos + 1) & k_ringMask;
            --matchLeft;
            continue;
        }
        if (inputRemaining == 0)
            break;
        uint8_t b = *input;
        advanceInput(1);
        // Must come before the flags test: when the eighth token of a group is a match, flags is
        // already down to 0xFF and its second byte would be taken for a flag byte.
        if (firstPending) {
            // Second byte of a match: it takes no flag bit of its own.
            copyPos = uint32_t(b >> 4) << 8 | firstByte;
            // The low four bits hold length - 3. Bytes 0xEE, 0xF2 give position 0xFEE (4078) and
            // length 5.
            matchLeft = (b & 0x0F) + 3u;
            firstPending = 0;
        } else if (flags < 256) {
            // The high ones count the tokens: after seven shifts the value is still at least 256,
            // after the eighth it is 0xFF, and the next byte is read as flags.
            flags = 0xFF00u | b;
        } else {
            uint32_t bit = flags & 1;
            flags >>= 1;
            if (bit) {
                output[out++] = b;
                window[writePos] = b;
                writePos = (writePos + 1) & k_ringMask;
            } else {
                firstByte = b;
                firstPending = 1;
            }
        }
    }
    *produced = out;
    return QE_OK;
}

QEerrno QeChainLzssDecoder::flush(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    // The rest of a match cut by a full output still comes once the input is used up.
    if (matchLeft == 0) {
        *produced = 0;
        // Zero bytes with QE_OK tells read that this stage has finished.
        return QE_OK;
    }
    return step(output, capacity, produced);
}

QeChainLzssEncoder::QeChainLzssEncoder()
{
    reset();
}

QEerrno QeChainLzssEncoder::reset()
{
    // Index 4096 is included: parent[k_nil] takes scratch writes when a missing child is relinked,
    // which spares the tree code a null check.
    for (uint32_t i = 0; i <= QE_LZSS_WINDOW; ++i) {
        parent[i] = k_nil;
        left[i] = k_nil;
    }
    // The tree roots, one for each first byte. Only right is used for them, so left needs no
    // entries past 4096.
    for (uint32_t i = QE_LZSS_WINDOW + 1; i <= QE_LZSS_WINDOW + 256; ++i)
        right[i] = k_nil;
    // The whole text, not only 0..4077: then a block's stream never depends on the block
    // encoded before it (comparisons past a short look-ahead may read those bytes).
    memset(text, ' ', sizeof(text));
    // s and r stay 18 apart around the ring (4078 + 18 wraps to 0), so the byte stored at s is the
    // one just after the look-ahead.
    s = 0;
    r = QE_LZSS_START;
    lookAhead = 0;
    matchLength = 0;
    matchPosition = 0;
    lastMatchLength = 0;
    taken = 0;
    phase = PhaseFill;
    group[0] = 0;
    groupFill = 1;
    groupDrain = 0;
    mask = 1;
    return QE_OK;
}

// Adds the string at pos to the tree of its first byte and, on the way down, leaves the longest
// match found in matchLength and matchPosition. The search is a by-product of the insertion, so
// those members describe the string inserted last.
void QeChainLzssEncoder::insertNode(uint32_t pos)
{
    const uint8_t* key = &text[pos];
    // Starts to the right because a root has only a right child. For 'A' (65) the root is 4097 +
    // 65 = 4162.
    int cmp = 1;
    uint32_t p = QE_LZSS_WINDOW + 1 + key[0];
    right[pos] = left[pos] = k_nil;
    matchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (right[p] == k_nil) {
                right[p] = uint16_t(pos);
                parent[pos] = uint16_t(p);
                return;
            }
            p = right[p];
        } else {
            if (left[p] == k_nil) {
                left[p] = uint16_t(pos);
                parent[pos] = uint16_t(p);
                return;
            }
            p = left[p];
        }
        // The tree already guarantees the first byte. p + i reaches at most 4095 + 17, inside the
        // mirrored tail of text, so no wrap is needed.
        uint32_t i = 1;
        for (; i < QE_LZSS_MAX_MATCH; ++i) {
            cmp = int(key[i]) - int(text[p + i]);
            if (cmp != 0)
                break;
        }
        // Strictly greater, so of equally long matches the first one met on the path is kept.
        if (i > matchLength) {
            matchPosition = p;
            matchLength = i;
            if (i >= QE_LZSS_MAX_MATCH)
                break;
        }
    }
    // A full-length match: the new string takes the old node's place in the tree.
    parent[pos] = parent[p];
    left[pos] = left[p];
    right[pos] = right[p];
    parent[left[p]] = uint16_t(pos);
    parent[right[p]] = uint16_t(pos);
    if (right[parent[p]] == p)
        right[parent[p]] = uint16_t(pos);
    else
        left[parent[p]] = uint16_t(pos);
    // Marks the replaced node as absent, so that deleteNode returns at once when the ring reaches
    // it.
    parent[p] = k_nil;
}

// Unlinks p by putting another node, q, in its place. Absent nodes are ignored, which matters
// because replaced strings and positions never inserted are passed in too.
void QeChainLzssEncoder::deleteNode(uint32_t p)
{
    if (parent[p] == k_nil)
        return;
    uint32_t q;
    // With no child at all q becomes k_nil, and the parent's link is cleared by the same code that
    // moves up a single child.
    if (right[p] == k_nil) {
        q = left[p];
    } else if (left[p] == k_nil) {
        q = right[p];
    } else {
        q = left[p];
        // Two children: q becomes the largest string below p, the rightmost node of its left
        // subtree. It has no right child, so its own left child can take its old place. If the
        // left child itself is the rightmost, it keeps its left subtree.
        if (right[q] != k_nil) {
            do {
                q = right[q];
            } while (right[q] != k_nil);
            right[parent[q]] = left[q];
            parent[left[q]] = parent[q];
            left[q] = left[p];
            parent[left[p]] = uint16_t(q);
        }
        right[q] = right[p];
        parent[right[p]] = uint16_t(q);
    }
    parent[q] = parent[p];
    if (right[parent[p]] == p)
        right[parent[p]] = uint16_t(q);
    else
        left[parent[p]] = uint16_t(q);
    parent[p] = k_nil;
}

// Copies as much of the group as fits after *n bytes. With 17 bytes waiting and room for 10,
// groupDrain stays at 10 and the next call sends the other 7; the group is restarted only once it
// is all out.
bool QeChainLzssEncoder::drain(uint8_t* output, uint32_t capacity, uint32_t* n)
{
    uint32_t count = groupFill - groupDrain;
    if (count > capacity - *n)
        count = capacity - *n;
    memcpy(output + *n, group + groupDrain, count);
    *n += count;
    groupDrain += count;
    if (groupDrain < groupFill)
        return false;
    group[0] = 0;
    groupFill = 1;
    groupDrain = 0;
    mask = 1;
    return true;
}

QEerrno QeChainLzssEncoder::run(uint8_t* output, uint32_t capacity, uint32_t* produced, bool inputEnded)
{
    *produced = 0;
    if (output == nullptr || capacity == 0)
        return qeSetErrno(QE_EINVAL);
    uint32_t n = 0;
    for (;;) {
        // mask stays 0 until the full group has left, so a later call resumes here before making
        // another token that would overrun group.
        if (mask == 0 && !drain(output, capacity, &n))
            break; // output full
        if (phase == PhaseFill) {
            // r is still 4078 here, so the 18 bytes end at 4095 and need neither wrapping nor
            // mirroring.
            while (lookAhead < QE_LZSS_MAX_MATCH && inputRemaining > 0) {
                text[r + lookAhead++] = *input;
                advanceInput(1);
            }
            if (lookAhead == QE_LZSS_MAX_MATCH) {
                for (uint32_t i = 1; i <= QE_LZSS_MAX_MATCH; ++i)
                    insertNode(r - i);
                // Inserted last, so that matchLength and matchPosition belong to the string the
                // first token encodes.
                insertNode(r);
                phase = PhaseToken;
            } else if (!inputEnded) {
                break; // wait for input
            } else {
                phase = lookAhead > 0 ? PhaseToken : PhaseDone; // a short block starts with an empty tree
            }
        } else if (phase == PhaseToken) {
            // Text past the look-ahead is not input. The limit also keeps the countdown of
            // lookAhead in PhaseTakeIn from passing zero.
            if (matchLength > lookAhead)
                matchLength = lookAhead;
            // A match costs two bytes and its length field starts at 3, so shorter ones go out as
            // a single literal.
            if (matchLength <= 2) {
                matchLength = 1;
                group[0] |= mask;
                group[groupFill++] = text[r];
            } else {
                group[groupFill++] = uint8_t(matchPosition);
                // Position 0xFEE with length 5 becomes 0xEE, then 0xF0 | 2 = 0xF2, the layout the
                // decoder reads.
                group[groupFill++] = uint8_t(((matchPosition >> 4) & 0xF0) | (matchLength - 3));
            }
            // After the eighth token 0x80 shifts out of the byte and leaves 0, the sign of a full
            // group.
            mask = uint8_t(mask << 1);
            // Kept apart because each insertNode below overwrites matchLength.
            lastMatchLength = matchLength;
            taken = 0;
            phase = PhaseTakeIn;
        } else if (phase == PhaseTakeIn) {
            while (taken < lastMatchLength) {
                if (inputRemaining > 0) {
                    uint8_t c = *input;
                    advanceInput(1);
                    // The old string must leave the tree before its bytes change, or later
                    // searches would pass a node that no longer fits its place in the order.
                    deleteNode(s);
                    text[s] = c;
                    // Keeps the tail a copy of the first 17 bytes, so strings starting near the
                    // end can be compared without wrapping.
                    if (s < QE_LZSS_MAX_MATCH - 1)
                        text[s + QE_LZSS_WINDOW] = c;
                    s = (s + 1) & k_ringMask;
                    r = (r + 1) & k_ringMask;
                    insertNode(r);
                } else if (inputEnded) {
                    // No byte replaces the one at s now, so the look-ahead shrinks instead until
                    // it is empty.
                    deleteNode(s);
                    s = (s + 1) & k_ringMask;
                    r = (r + 1) & k_ringMask;
                    if (--lookAhead > 0)
                        insertNode(r);
                } else {
                    break;
                }
                ++taken;
            }
            if (taken < lastMatchLength)
                break; // wait for input
            phase = lookAhead > 0 ? PhaseToken : PhaseDone;
        } else {
            // groupFill of 1 is a flag byte without tokens, which is not written.
            if (groupFill > 1 && !drain(output, capacity, &n))
                break;
            break; // finished
        }
    }
    *produced = n;
    return QE_OK;
}

QEerrno QeChainLzssEncoder::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    return run(output, capacity, produced, false);
}

QEerrno QeChainLzssEncoder::flush(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    return run(output, capacity, produced, true);
}

} // namespace qevo
