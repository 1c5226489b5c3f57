// Bit-stream reader over untrusted packets: the first bytes choose a sequence of reads and their
// ranges, the rest is the packet. Also writes the decoded items back and checks they read again.
#include "base/core/streams/QeBitStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace qevo;

// Splits the input into control bytes and a packet, then loops over the control bytes: each
// operation reads from r and most echo the value to w, a writer over a 1024-byte buffer. Ranges
// come unfiltered from the input, so reversed limits and odd floats reach both sides. The run
// aborts when an accepted value breaks its range or the read position passes the end.
static uint32_t take32(const uint8_t*& p, const uint8_t* end)
{
    uint32_t v = 0;
    // Little-endian; bytes past the end count as zero, so a lone 34 12 gives 0x1234.
    for (int i = 0; i < 4 && p < end; ++i)
        v |= uint32_t(*p++) << (8 * i);
    return v;
}

static float takeFloat(const uint8_t*& p, const uint8_t* end)
{
    uint32_t u = take32(p, end);
    float f;
    // Copies the bits unchanged, so NaN and infinity can occur; 00 00 80 3F gives 1.0.
    memcpy(&f, &u, 4);
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // With size 10, a first byte of 200 gives 200 % 64 = 8 control bytes and a one-byte packet; a
    // first byte of 63 is cut to 9 and leaves the packet empty.
    size_t controlSize = data[0] % 64u;
    if (controlSize + 1 > size)
        controlSize = size - 1;
    const uint8_t* control = data + 1;
    const uint8_t* controlEnd = control + controlSize;
    const uint8_t* packet = controlEnd;
    size_t packetSize = size - 1 - controlSize;

    QeBitStream r;
    r.attachBits(packet, uint32_t(packetSize * 8u));
    uint8_t echo[1024];
    QeBitStream w;
    // The tagged mode is taken from the reader, so r has to be attached first.
    w.attach(echo, sizeof(echo), r.isTagged());

    const uint8_t* p = control;
    while (p < controlEnd) {
        uint8_t op = *p++;
        switch (op % 8u) {
        case 0: {
            uint8_t out[8];
            // At most 64 bits, which is exactly what out holds.
            uint32_t n = (p < controlEnd ? *p++ : 0) % 65u;
            if (r.readBits(out, n))
                w.writeBits(out, n);
            break;
        }
        case 1: {
            uint32_t lo = take32(p, controlEnd), hi = take32(p, controlEnd), v = 0;
            // The range is checked only when lo <= hi. Bit 3 of op sets the last argument: op 1
            // passes false, op 9 passes true.
            if (r.readRanged(&v, lo, hi, (op & 8) != 0) && !(v >= lo && v <= hi) && lo <= hi)
                abort();
            // Runs after a failed read too, so the writer can be handed a value outside lo..hi.
            w.writeRanged(v, lo, hi, (op & 8) != 0);
            break;
        }
        case 2: {
            int32_t lo = int32_t(take32(p, controlEnd)), hi = int32_t(take32(p, controlEnd)), v = 0;
            if (r.readRangedSigned(&v, lo, hi) && lo <= hi && !(v >= lo && v <= hi))
                abort();
            w.writeRangedSigned(v, lo, hi);
            break;
        }
        case 3: {
            uint32_t v = 0;
            if (r.readVarUInt(&v))
                w.writeVarUInt(v);
            break;
        }
        case 4: {
            float lo = takeFloat(p, controlEnd), hi = takeFloat(p, controlEnd);
            float step = takeFloat(p, controlEnd), v = 0.0f;
            if (r.readQuantizedFloat(&v, lo, hi, step))
                w.writeQuantizedFloat(v, lo, hi, step);
            break;
        }
        case 5: {
            uint8_t out[64];
            // count goes in as 0 to 64 and comes back from the read, hence the second check
            // against the size of out.
            uint32_t count = (p < controlEnd ? *p++ : 0) % 65u;
            if (r.readBytes(out, &count)) {
                if (count > 64)
                    abort();
                w.writeBytes(out, count);
            }
            break;
        }
        case 6:
            // The upper five bits are the tag: op 46 is case 6 with tag 5.
            r.expectTag(op >> 3);
            break;
        default: {
            QeBitStream copy;
            uint8_t scratch[256];
            copy.attach(scratch, sizeof(scratch), false);
            copy.copyFrom(w);
            uint8_t b;
            // Ends only when a read is refused; steps of 7 bits make the reads straddle byte
            // boundaries.
            while (copy.readBits(&b, 7)) {
            }
            break;
        }
        }
        // Checked after each operation, whether or not its read succeeded.
        if (r.getReadPosition() > r.getSizeInBits())
            abort();
    }
    return 0;
}
