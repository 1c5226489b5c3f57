// Bit stream: fields are moved in chunks of up to 57 bits through one 64-bit little-endian word
// load and store, so a field costs a few shifts instead of a loop over its bits. Every access is
// checked against the buffer's size before any byte is touched.
#include "base/core/streams/QeBitStream.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Packs integers, quantised floats and byte blocks into a bit buffer and reads them back. Writes
// end in storeChunk and reads in loadChunk, which test no bounds, so their callers check the room
// first. The typed items build on these and put tags in front in tagged streams. A write without
// room only returns false, while a read past the end or a wrong tag sets error, which fails later
// reads of one bit or more. Reader and writer must agree on item order and ranges.
static const uint32_t kMaxBytes = 0x1FFFFFFFu; // bit positions stay within 32 bits
// At a bit offset of 7 a chunk ends at bit 63, still inside one word; as 7 whole bytes it lets
// writeBits and readBits step through memory bytewise.
static const uint32_t kChunkBits = 56;           // whole source bytes per chunk
static const float kRawFloatSteps = 4294967296.0f;

// Gives 0 for 0, 3 for 5 and 5 for 17. Zero is split off because __builtin_clz is undefined for
// it.
static uint32_t bitLength(uint32_t x)
{
    return x == 0 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(x));
}

static uint32_t bitLength64(uint64_t x)
{
    return x == 0 ? 0u : 64u - static_cast<uint32_t>(__builtin_clzll(x));
}

static uint64_t lowMask(uint32_t n)
{
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    return n >= 64 ? ~0ull : (1ull << n) - 1ull;
}

static uint32_t floatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

static float bitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

QeBitStream::QeBitStream()
    : pool(nullptr), writeBuffer(nullptr), readBuffer(nullptr), sizeInBits(0), sizeInBytes(0),
      writePosition(0), readPosition(0), error(false), tagged(false)
{
}

QeBitStream::~QeBitStream()
{
    release();
}

void QeBitStream::attach(void* buffer, uint32_t bytes, bool taggedMode)
{
    // An owned buffer goes back to its pool here, so the new buffer must not be that block.
    release();
    if (buffer == nullptr)
        bytes = 0;
    if (bytes > kMaxBytes)
        bytes = kMaxBytes;
    writeBuffer = static_cast<uint8_t*>(buffer);
    readBuffer = writeBuffer;
    sizeInBytes = bytes;
    sizeInBits = bytes * 8u;
    writePosition = 0;
    readPosition = 0;
    error = false;
    tagged = taggedMode;
    // The mode takes bit 0, so items start at bit 1 for both positions. Without a buffer this
    // write fails and writePosition stays 0.
    putBits(taggedMode ? 1u : 0u, 1);
    error = false;
    readPosition = 1;
}

bool QeBitStream::attachOwned(QeIAllocPool& ownerPool, uint32_t bytes, bool taggedMode)
{
    release();
    if (bytes > kMaxBytes)
        bytes = kMaxBytes;
    void* block = bytes != 0 ? ownerPool.allocate(bytes, 1) : nullptr;
    if (bytes != 0 && block == nullptr)
        return false;
    attach(block, bytes, taggedMode);
    // Set only now, because attach begins with release, which clears pool.
    pool = block != nullptr ? &ownerPool : nullptr;
    return true;
}

void QeBitStream::attachBits(const void* buffer, uint32_t bits)
{
    release();
    if (buffer == nullptr)
        bits = 0;
    writeBuffer = nullptr;
    readBuffer = static_cast<const uint8_t*>(buffer);
    sizeInBits = bits;
    // Rounds up, so 9 bits count as 2 bytes; the 64-bit sum cannot wrap.
    sizeInBytes = static_cast<uint32_t>((uint64_t(bits) + 7u) / 8u);
    writePosition = bits;
    readPosition = 0;
    error = false;
    tagged = false;
    if (bits > 0) {
        uint64_t mode = 0;
        getBits(&mode, 1);
        tagged = mode != 0;
    }
}

bool QeBitStream::copyFrom(const QeBitStream& other)
{
    if (&other == this)
        return true;
    uint32_t needed = other.getWrittenBytes();
    if (pool != nullptr && sizeInBytes < needed) {
        // Saved because release clears pool. If the new allocation fails, the old contents are
        // already gone and the stream stays unbound.
        QeIAllocPool* ownerPool = pool;
        bool wasTagged = tagged;
        release();
        if (!attachOwned(*ownerPool, other.sizeInBytes, wasTagged))
            return false;
    }
    if (writeBuffer == nullptr)
        return false;
    uint32_t count = needed < sizeInBytes ? needed : sizeInBytes;
    if (count != 0 && other.readBuffer != nullptr)
        memmove(writeBuffer, other.readBuffer, count);
    writePosition = other.writePosition;
    readPosition = other.readPosition;
    error = other.error;
    tagged = other.tagged;
    return true;
}

// pool is set only for an owned buffer, so a caller's buffer is merely unbound. The error and
// tagged flags keep their values.
void QeBitStream::release()
{
    if (pool != nullptr && writeBuffer != nullptr)
        pool->deallocate(writeBuffer);
    pool = nullptr;
    writeBuffer = nullptr;
    readBuffer = nullptr;
    sizeInBits = 0;
    sizeInBytes = 0;
    writePosition = 0;
    readPosition = 0;
}

// Tests the byte holding the last bit. With 2 bytes and writePosition 10, 6 bits end in byte 1 and
// fit, while 7 would need byte 2. Zero bits at position 0 are refused, since end - 1 would wrap.
bool QeBitStream::fitsWrite(uint32_t n) const
{
    if (writeBuffer == nullptr)
        return false;
    uint64_t end = uint64_t(writePosition) + n; // one past the last bit
    if (end == 0)
        return false;
    return (end - 1) / 8u < sizeInBytes;
}

// Replaces the field's bits and keeps its neighbours. Five bits at position 13 give byte 1, shift
// 5 and mask 0x3E0, so the field spans bytes 1 and 2. This relies on a little-endian word, whose
// low byte comes first in memory.
void QeBitStream::storeChunk(uint64_t value, uint32_t n)
{
    uint32_t byte = writePosition >> 3;
    uint32_t shift = writePosition & 7u;
    uint64_t mask = lowMask(n) << shift;
    uint8_t* at = writeBuffer + byte;
    if (uint64_t(byte) + 8u <= sizeInBytes) {
        uint64_t word;
        memcpy(&word, at, 8);
        word = (word & ~mask) | ((value << shift) & mask);
        memcpy(at, &word, 8);
    } else {
        // Fewer than 8 bytes remain, so only the bytes the field touches are moved; a full word
        // would run past the buffer.
        uint32_t span = (shift + n + 7u) >> 3;
        uint64_t word = 0;
        memcpy(&word, at, span);
        word = (word & ~mask) | ((value << shift) & mask);
        memcpy(at, &word, span);
    }
    writePosition += n;
}

uint64_t QeBitStream::loadChunk(uint32_t n)
{
    uint32_t byte = readPosition >> 3;
    uint32_t shift = readPosition & 7u;
    const uint8_t* at = readBuffer + byte;
    uint64_t word = 0;
    if (uint64_t(byte) + 8u <= sizeInBytes)
        memcpy(&word, at, 8);
    else
        memcpy(&word, at, (shift + n + 7u) >> 3);
    readPosition += n;
    return (word >> shift) & lowMask(n);
}

bool QeBitStream::putBits(uint64_t value, uint32_t n)
{
    if (!fitsWrite(n))
        return false;
    // 64 bits at a non-zero offset would overflow one word, so they go as 56 and then 8.
    if (n > kChunkBits) {
        storeChunk(value & lowMask(kChunkBits), kChunkBits);
        storeChunk(value >> kChunkBits, n - kChunkBits);
    } else if (n != 0) {
        storeChunk(value, n);
    }
    return true;
}

bool QeBitStream::getBits(uint64_t* value, uint32_t n)
{
    if (n == 0) {
        *value = 0;
        return true;
    }
    // The 64-bit sum keeps a large n from wrapping and passing the test.
    if (error || uint64_t(readPosition) + n > sizeInBits) {
        error = true;
        return false;
    }
    if (n > kChunkBits) {
        // Loaded in its own statement because each loadChunk moves readPosition, and the operands
        // of | have no fixed order.
        uint64_t low = loadChunk(kChunkBits);
        *value = low | (loadChunk(n - kChunkBits) << kChunkBits);
    } else {
        *value = loadChunk(n);
    }
    return true;
}

bool QeBitStream::writeBits(const void* source, uint32_t n)
{
    if (!fitsWrite(n))
        return false;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    while (n != 0) {
        uint32_t bits = n < kChunkBits ? n : kChunkBits;
        uint64_t value = 0;
        // Touches only the source bytes needed: 60 bits take 7 bytes, then 1, whose upper 4 bits
        // are masked off.
        memcpy(&value, from, (bits + 7u) >> 3);
        storeChunk(value & lowMask(bits), bits);
        from += kChunkBits / 8u;
        n -= bits;
    }
    return true;
}

bool QeBitStream::readBits(void* destination, uint32_t n)
{
    if (n == 0)
        return true;
    if (error || uint64_t(readPosition) + n > sizeInBits) {
        error = true;
        return false;
    }
    uint8_t* to = static_cast<uint8_t*>(destination);
    while (n != 0) {
        uint32_t bits = n < kChunkBits ? n : kChunkBits;
        uint64_t value = loadChunk(bits);
        memcpy(to, &value, (bits + 7u) >> 3);
        to += kChunkBits / 8u;
        n -= bits;
    }
    return true;
}

bool QeBitStream::skipBits(uint32_t n)
{
    if (error || uint64_t(readPosition) + n > sizeInBits) {
        error = true;
        return false;
    }
    readPosition += n;
    return true;
}

bool QeBitStream::writeTag(uint32_t tag)
{
    if (!tagged)
        return true;
    // No header here: writeRangeHeader writes tags itself and would recurse without end.
    return writeRanged(tag, 0, QE_BITTAG_LAST, false);
}

bool QeBitStream::expectTag(uint32_t tag)
{
    if (!tagged)
        return true;
    uint32_t found = 0;
    if (!readRanged(&found, 0, QE_BITTAG_LAST, false))
        return false;
    if (found != tag) {
        error = true;
        return false;
    }
    return true;
}

// Each part is tried even after one has failed, so false can leave part of an item in the buffer
// with writePosition moved on. A full header takes 3 * 5 + 2 * 32 = 79 bits.
bool QeBitStream::writeRangeHeader(uint32_t tag, uint32_t boundTag, uint32_t min, uint32_t max)
{
    bool ok = writeTag(tag);
    ok &= writeTag(boundTag);
    ok &= putBits(min, 32);
    ok &= writeTag(boundTag);
    ok &= putBits(max, 32);
    return ok;
}

bool QeBitStream::skipRangeHeader(uint32_t tag, uint32_t boundTag)
{
    uint64_t bound = 0;
    // Stops at the first failure. The bounds are dropped; decoding uses the caller's own min and
    // max.
    return expectTag(tag) && expectTag(boundTag) && getBits(&bound, 32) && expectTag(boundTag) &&
           getBits(&bound, 32);
}

bool QeBitStream::writeRanged(uint32_t value, uint32_t min, uint32_t max, bool withHeader)
{
    bool ok = true;
    if (withHeader && tagged)
        ok &= writeRangeHeader(QE_BITTAG_RANGED, QE_BITTAG_UINT32, min, max);
    uint32_t v = value;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    // 12 in [10, 20] is sent as 2 in 4 bits, and equal bounds take no bits. min must not exceed
    // max, or the difference wraps.
    ok &= putBits(uint32_t(v - min), bitLength(max - min));
    return ok;
}

bool QeBitStream::readRangedBits(uint32_t* out, uint32_t range)
{
    uint64_t v = 0;
    if (!getBits(&v, bitLength(range)))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool QeBitStream::readRanged(uint32_t* out, uint32_t min, uint32_t max, bool withHeader)
{
    if (withHeader && tagged && !skipRangeHeader(QE_BITTAG_RANGED, QE_BITTAG_UINT32))
        return false;
    uint32_t v = 0;
    if (!readRangedBits(&v, max - min))
        return false;
    // Four bits for [10, 20] can carry 15, so 25 is cut to 20. A sum below min has wrapped past 32
    // bits and becomes min.
    uint32_t result = min + v;
    if (result < min)
        result = min;
    else if (result > max)
        result = max;
    *out = result;
    return true;
}

bool QeBitStream::writeRangedSigned(int32_t value, int32_t min, int32_t max)
{
    bool ok = true;
    if (tagged)
        ok &= writeRangeHeader(QE_BITTAG_RANGED_SIGNED, QE_BITTAG_INT32, static_cast<uint32_t>(min),
                               static_cast<uint32_t>(max));
    int32_t v = value;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    // Subtracted as unsigned because the distance can exceed int32_t: the full range gives
    // 0xFFFFFFFF. -5 in [-10, 10] is sent as 5 in 5 bits.
    uint32_t range = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
    ok &= putBits(static_cast<uint32_t>(v) - static_cast<uint32_t>(min), bitLength(range));
    return ok;
}

bool QeBitStream::readRangedSigned(int32_t* out, int32_t min, int32_t max)
{
    if (tagged && !skipRangeHeader(QE_BITTAG_RANGED_SIGNED, QE_BITTAG_INT32))
        return false;
    uint32_t v = 0;
    if (!readRangedBits(&v, static_cast<uint32_t>(max) - static_cast<uint32_t>(min)))
        return false;
    // Summed in 64 bits, since min plus the offset can pass the int32_t limit before the clamp.
    int64_t result = int64_t(min) + int64_t(v);
    if (result > max)
        result = max;
    if (result < min)
        result = min;
    *out = static_cast<int32_t>(result);
    return true;
}

bool QeBitStream::writeVarUInt(uint32_t value)
{
    bool ok = writeTag(QE_BITTAG_VARUINT);
    // 300 has 9 bits, so c is 8 and the item takes 5 + 9 = 14 bits, plus any tag. Zero is sent as
    // one 0 bit with c = 0.
    uint32_t c = value == 0 ? 0u : bitLength(value) - 1u;
    ok &= putBits(c, 5);
    ok &= putBits(value, c + 1u);
    return ok;
}

bool QeBitStream::readVarUInt(uint32_t* out)
{
    uint64_t c = 0;
    uint64_t v = 0;
    // c comes from 5 bits, so at most 32 value bits follow and the cast loses nothing.
    if (!expectTag(QE_BITTAG_VARUINT) || !getBits(&c, 5) || !getBits(&v, uint32_t(c) + 1u))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Quantisation shared by writer and reader: number of steps and their bit count. Ranges with more
// than 2^32 steps (or an infinite one) travel as raw floats.
struct QeQuantizeInfo {
    float stepSize;
    // Has a fraction when the step does not divide the range.
    float steps;
    uint64_t wholeSteps;
    // Exactly 2^32 steps are not raw and take 33 bits.
    uint32_t bits;
    bool raw;
};

static QeQuantizeInfo quantizeInfo(float min, float max, float step)
{
    QeQuantizeInfo q;
    q.stepSize = step < 0.0f ? -step : step;
    q.steps = (max - min) / q.stepSize;
    q.raw = q.steps > kRawFloatSteps;
    // A range shorter than one step, or the NaN of 0 / 0, gives no steps and no bits; the reader
    // then yields min.
    q.wholeSteps = (!q.raw && q.steps >= 1.0f) ? static_cast<uint64_t>(q.steps) : 0u;
    q.bits = bitLength64(q.wholeSteps);
    return q;
}

static float clampFloat(float value, float min, float max)
{
    if (!(value >= min)) // NaN goes to min too
        value = min;
    if (value > max)
        value = max;
    return value;
}

bool QeBitStream::writeQuantizedFloat(float value, float min, float max, float step)
{
    bool ok = true;
    if (tagged) {
        ok &= writeTag(QE_BITTAG_QUANTIZED);
        ok &= writeTag(QE_BITTAG_FLOAT);
        ok &= putBits(floatBits(min), 32);
        ok &= writeTag(QE_BITTAG_FLOAT);
        ok &= putBits(floatBits(max), 32);
        ok &= writeTag(QE_BITTAG_FLOAT);
        ok &= putBits(floatBits(step), 32);
    }
    QeQuantizeInfo q = quantizeInfo(min, max, step);
    if (q.raw) {
        ok &= writeTag(QE_BITTAG_FLOAT);
        // Sent unclamped; the reader applies the range.
        ok &= putBits(floatBits(value), 32);
        return ok;
    }
    uint64_t k = 0;
    if (q.bits != 0) {
        // In double: past 2^20 steps a float's +0.5 no longer rounds to the nearest step.
        double scaled = (double(clampFloat(value, min, max)) - double(min)) / double(q.stepSize) + 0.5;
        // Keeps k within wholeSteps. For [0, 1.5] and step 0.4 there are 3 whole steps in 2 bits;
        // 1.5 scales to about 4.25, and a k of 4 would lose its top bit.
        if (scaled > double(q.steps))
            scaled = double(q.steps);
        k = scaled > 0.0f ? static_cast<uint64_t>(scaled) : 0u;
    }
    ok &= putBits(k, q.bits);
    return ok;
}

bool QeBitStream::readQuantizedFloat(float* out, float min, float max, float step)
{
    if (tagged) {
        uint64_t bound = 0;
        if (!expectTag(QE_BITTAG_QUANTIZED) || !expectTag(QE_BITTAG_FLOAT) || !getBits(&bound, 32) ||
            !expectTag(QE_BITTAG_FLOAT) || !getBits(&bound, 32) || !expectTag(QE_BITTAG_FLOAT) ||
            !getBits(&bound, 32))
            return false;
    }
    QeQuantizeInfo q = quantizeInfo(min, max, step);
    float result;
    uint64_t bits = 0;
    if (q.raw) {
        if (!expectTag(QE_BITTAG_FLOAT) || !getBits(&bits, 32))
            return false;
        result = bitsFloat(static_cast<uint32_t>(bits));
    } else {
        if (!getBits(&bits, q.bits))
            return false;
        // For [0, 10] and step 0.5, 3.3 is sent as 7 in 5 bits and returns as 3.5. Those bits can
        // also carry 31, giving 15.5, hence the clamp below.
        result = min + q.stepSize * static_cast<float>(bits);
    }
    if (result < min)
        result = min;
    else if (result > max)
        result = max;
    *out = result;
    return true;
}

bool QeBitStream::writeBytes(const void* source, uint32_t count)
{
    bool ok = writeTag(QE_BITTAG_BYTES);
    ok &= writeVarUInt(count);
    // The count test comes first so that count * 8u cannot wrap. The tag and count may already be
    // written when the bytes do not fit.
    ok &= count <= kMaxBytes && writeBits(source, count * 8u);
    return ok;
}

bool QeBitStream::readBytes(void* destination, uint32_t* inOutCount)
{
    uint32_t count = 0;
    if (!expectTag(QE_BITTAG_BYTES) || !readVarUInt(&count))
        return false;
    // Does not set error and leaves *inOutCount alone, but the tag and count have already been
    // consumed.
    if (count > *inOutCount)
        return false;
    // Once this 64-bit test passes, count * 8u below fits 32 bits and readBits has the data it
    // needs.
    if (uint64_t(readPosition) + uint64_t(count) * 8u > sizeInBits) {
        error = true;
        return false;
    }
    *inOutCount = count;
    return readBits(destination, count * 8u);
}

} // namespace qevo
