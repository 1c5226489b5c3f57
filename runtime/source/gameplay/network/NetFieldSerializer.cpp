// One walk over a field table per direction. Reads go into a scratch copy and are committed
// whole; nested records and list elements are read in place inside that scratch copy.
#include "gameplay/network/NetFieldSerializer.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"

#include <cmath>
#include <cstring>

namespace network {

// Moves records to and from a bit stream by walking a field table that ends in kNetEnd. Tagged
// streams go field by field through the stream's own writers and readers; untagged ones go through
// BitPacker and BitUnpacker, which must give the same bits, so an encoding changed in one walk has
// to change in the other. Table and field functions call each other for nested records and lists,
// down to kMaxDepth. Both readers work on a scratch copy of the record and copy it back only after
// the whole table was read.
uint32_t netRangeBits(uint32_t range)
{
    uint32_t bits = 0;
    while (range != 0) {
        ++bits;
        range >>= 1;
    }
    return bits;
}

uint32_t netPackRotation(const float q[4])
{
    uint32_t largest = 0;
    // The strict comparison keeps the lowest index on a tie.
    for (uint32_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest]))
            largest = i;
    // q and -q are the same rotation, so the dropped component can be made non-negative and the
    // unpacker needs no sign bit for its square root.
    const float sign = q[largest] < 0.0f ? -1.0f : 1.0f;
    uint32_t bits = largest;
    uint32_t shift = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        float c = q[i] * sign;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        // NaN passes both clamps above because its comparisons are false, and converting it to an
        // integer is undefined.
        if (!(c == c))
            c = 0.0f;
        // Maps -1, 0 and 1 to 0, 511 and 1022, so 10 bits suffice. The identity (0, 0, 0, 1) has
        // index 3 and three fields of 511, which packs to 0x7FDFF7FF.
        const uint32_t field = static_cast<uint32_t>((c + 1.0f) * 511.0f) & 0x3FFu;
        bits |= field << shift;
        shift += 10;
    }
    return bits;
}

void netUnpackRotation(uint32_t bits, float q[4])
{
    const uint32_t largest = bits & 3u;
    float sum = 0.0f;
    uint32_t shift = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // Undoes the packing: 511 gives 0 and 1022 gives 1. The packer does not produce 1023,
        // which would give slightly more than 1.
        const float c = static_cast<float>((bits >> shift) & 0x3FFu) / 511.0f - 1.0f;
        q[i] = c;
        sum += c * c;
        shift += 10;
    }
    if (sum < 1.0f) {
        q[largest] = std::sqrt(1.0f - sum);
        return;
    }
    // Hostile bits can make the three exceed a unit length: the fourth is then 0 and the three are
    // brought back to unit length, so the rotation scales nothing it is applied to.
    const float scale = 1.0f / std::sqrt(sum);
    // Three fields of 1022 are 1 each: the sum is 3, the scale about 0.577, and each of the three
    // becomes 0.577.
    for (uint32_t i = 0; i < 4; ++i)
        q[i] = i == largest ? 0.0f : q[i] * scale;
}

// memcpy reads a value at any offset without the alignment and aliasing rules a cast pointer would
// have to meet. T must match the stored size of the field.
template <class T>
static T load(const void* record, uint32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}

template <class T>
static void store(void* record, uint32_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

// Raw fields carry their tag in a tagged stream.
static bool putRaw(qevo::QeBitStream& s, uint32_t tag, uint64_t value, uint32_t bits)
{
    // The tag precedes its value, and a refused tag leaves the value unwritten.
    return s.writeTag(tag) && s.writeBits(&value, bits);
}

// Clears all 64 bits before reading, since callers reuse one variable for several fields and must
// not carry over bits of the last one.
static bool getRaw(qevo::QeBitStream& s, uint32_t tag, uint64_t* value, uint32_t bits)
{
    *value = 0;
    return s.expectTag(tag) && s.readBits(value, bits);
}

// A text field's length: up to its first NUL, at most its bytes less the terminator (and 255).
static uint32_t textLength(const NetFieldDesc& f, const uint8_t* r)
{
    // The length travels in 8 bits, hence the 255. A field of 32 bytes gives a limit of 31, and
    // one of 0 bytes gives 0 instead of wrapping.
    const uint32_t limit = f.max > 256 ? 255u : (f.max > 0 ? uint32_t(f.max) - 1u : 0u);
    uint32_t n = 0;
    while (n < limit && r[f.offset + n] != 0)
        ++n;
    return n;
}

// A received length must leave room for the terminator; the rest of the field becomes zero.
static bool textLengthFits(const NetFieldDesc& f, uint64_t length)
{
    // The sign test comes first because a negative max would turn into a huge unsigned bound. For
    // 32 bytes, 31 characters fit and 32 do not.
    if (f.max > 0 && length < uint64_t(f.max))
        return true;
    qevo::qeTrace("net message: a text of %u characters does not fit its %d bytes\n", unsigned(length), f.max);
    return false;
}

// Declared ahead because fields and tables recurse into each other.
static bool writeTable(qevo::QeBitStream& s, const NetFieldDesc* table, const uint8_t* record, uint32_t depth);
static bool readTable(qevo::QeBitStream& s, const NetFieldDesc* table, uint8_t* record, uint32_t depth);

// The outer table runs at depth 0 and a nested one is entered while depth is below 4, so the
// deepest table runs at depth 4. This bounds the recursion even if a table refers to itself.
static const uint32_t kMaxDepth = 4;

// Writes one field by its kind. False means that the stream refused it, the nesting went too deep
// or the kind is unknown; the fields before it are then already in the stream.
static bool writeField(qevo::QeBitStream& s, const NetFieldDesc& f, const uint8_t* r, uint32_t depth)
{
    switch (f.kind) {
    case kNetSignedRanged:
        return s.writeRangedSigned(load<int32_t>(r, f.offset), f.min, f.max);
    case kNetUnsignedRanged:
        return s.writeRangedInt(load<uint32_t>(r, f.offset), uint32_t(f.min), uint32_t(f.max));
    case kNetByte:
        return putRaw(s, qevo::QE_BITTAG_UINT8, load<uint8_t>(r, f.offset), 8);
    case kNetShort:
        return putRaw(s, qevo::QE_BITTAG_UINT16, load<uint16_t>(r, f.offset), 16);
    case kNetInt32:
        return putRaw(s, qevo::QE_BITTAG_INT32, load<uint32_t>(r, f.offset), 32);
    case kNetUint32:
        return putRaw(s, qevo::QE_BITTAG_UINT32, load<uint32_t>(r, f.offset), 32);
    case kNetTwoWords:
        return putRaw(s, qevo::QE_BITTAG_UINT32, load<uint32_t>(r, f.offset), 32) &&
               putRaw(s, qevo::QE_BITTAG_UINT32, load<uint32_t>(r, f.offset + 4), 32);
    case kNetFloat:
        // Loaded as an integer so that the float's bit pattern crosses unchanged.
        return putRaw(s, qevo::QE_BITTAG_FLOAT, load<uint32_t>(r, f.offset), 32);
    case kNetQuantized:
        return s.writeQuantizedFloat(load<float>(r, f.offset), f.fmin, f.fmax, f.step);
    case kNetFlag:
        return putRaw(s, qevo::QE_BITTAG_BOOL, load<uint8_t>(r, f.offset) != 0 ? 1 : 0, 1);
    case kNetThreeFloats:
        for (uint32_t i = 0; i < 3; ++i)
            if (!putRaw(s, qevo::QE_BITTAG_FLOAT, load<uint32_t>(r, f.offset + 4 * i), 32))
                return false;
        return true;
    case kNetRotation: {
        float q[4];
        std::memcpy(q, r + f.offset, sizeof(q));
        return putRaw(s, qevo::QE_BITTAG_UINT32, netPackRotation(q), 32);
    }
    case kNetRecord:
        return depth < kMaxDepth && writeTable(s, f.record, r + f.offset, depth + 1);
    case kNetList: {
        // For a list, min is no bound but the offset of the count inside the enclosing record.
        uint16_t count = load<uint16_t>(r, uint32_t(f.min));
        // A count of 13 with a capacity of 12 is sent as 12, which keeps the walk inside the array
        // and the message acceptable to the reader.
        if (count > uint32_t(f.max))
            count = uint16_t(f.max);
        if (!putRaw(s, qevo::QE_BITTAG_UINT16, count, 16))
            return false;
        // The depth test sits inside the loop, so an empty list passes at any depth.
        for (uint32_t i = 0; i < count; ++i)
            if (depth >= kMaxDepth || !writeTable(s, f.record, r + f.offset + i * f.recordSize, depth + 1))
                return false;
        return true;
    }
    case kNetUint64:
        return putRaw(s, qevo::QE_BITTAG_UINT64, load<uint64_t>(r, f.offset), 64);
    case kNetText: {
        const uint32_t n = textLength(f, r);
        if (!putRaw(s, qevo::QE_BITTAG_UINT8, n, 8))
            return false;
        // Each character goes through putRaw on its own and so has its own tag in a tagged stream.
        for (uint32_t i = 0; i < n; ++i)
            if (!putRaw(s, qevo::QE_BITTAG_UINT8, r[f.offset + i], 8))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// Mirror of writeField; each case must take the same bits in the same order. It stores as it goes,
// so a failure leaves the scratch record partly filled, and the caller must discard it.
static bool readField(qevo::QeBitStream& s, const NetFieldDesc& f, uint8_t* r, uint32_t depth)
{
    uint64_t raw = 0;
    switch (f.kind) {
    case kNetSignedRanged: {
        int32_t v = 0;
        if (!s.readRangedSigned(&v, f.min, f.max))
            return false;
        store<int32_t>(r, f.offset, v);
        return true;
    }
    case kNetUnsignedRanged: {
        uint32_t v = 0;
        if (!s.readRangedInt(&v, uint32_t(f.min), uint32_t(f.max)))
            return false;
        store<uint32_t>(r, f.offset, v);
        return true;
    }
    case kNetByte:
        // The comma expression stores the value and yields true, but runs only when getRaw
        // succeeded.
        return getRaw(s, qevo::QE_BITTAG_UINT8, &raw, 8) && (store<uint8_t>(r, f.offset, uint8_t(raw)), true);
    case kNetShort:
        return getRaw(s, qevo::QE_BITTAG_UINT16, &raw, 16) && (store<uint16_t>(r, f.offset, uint16_t(raw)), true);
    case kNetInt32:
        return getRaw(s, qevo::QE_BITTAG_INT32, &raw, 32) && (store<uint32_t>(r, f.offset, uint32_t(raw)), true);
    case kNetUint32:
        return getRaw(s, qevo::QE_BITTAG_UINT32, &raw, 32) && (store<uint32_t>(r, f.offset, uint32_t(raw)), true);
    case kNetTwoWords:
        if (!getRaw(s, qevo::QE_BITTAG_UINT32, &raw, 32))
            return false;
        store<uint32_t>(r, f.offset, uint32_t(raw));
        return getRaw(s, qevo::QE_BITTAG_UINT32, &raw, 32) && (store<uint32_t>(r, f.offset + 4, uint32_t(raw)), true);
    case kNetFloat:
        return getRaw(s, qevo::QE_BITTAG_FLOAT, &raw, 32) && (store<uint32_t>(r, f.offset, uint32_t(raw)), true);
    case kNetQuantized: {
        float v = 0.0f;
        if (!s.readQuantizedFloat(&v, f.fmin, f.fmax, f.step))
            return false;
        store<float>(r, f.offset, v);
        return true;
    }
    case kNetFlag:
        return getRaw(s, qevo::QE_BITTAG_BOOL, &raw, 1) && (store<uint8_t>(r, f.offset, uint8_t(raw != 0)), true);
    case kNetThreeFloats:
        for (uint32_t i = 0; i < 3; ++i) {
            if (!getRaw(s, qevo::QE_BITTAG_FLOAT, &raw, 32))
                return false;
            store<uint32_t>(r, f.offset + 4 * i, uint32_t(raw));
        }
        store<float>(r, f.offset + 12, 0.0f);
        return true;
    case kNetRotation: {
        if (!getRaw(s, qevo::QE_BITTAG_UINT32, &raw, 32))
            return false;
        float q[4];
        netUnpackRotation(uint32_t(raw), q);
        std::memcpy(r + f.offset, q, sizeof(q));
        return true;
    }
    case kNetRecord:
        return depth < kMaxDepth && readTable(s, f.record, r + f.offset, depth + 1);
    case kNetList: {
        if (!getRaw(s, qevo::QE_BITTAG_UINT16, &raw, 16))
            return false;
        // Refused before the first element is read, since elements above the capacity would be
        // stored past the end of the array.
        if (raw > uint64_t(f.max)) {
            qevo::qeTrace("net message: a list of %u elements is above its %d\n", unsigned(raw), f.max);
            return false;
        }
        store<uint16_t>(r, uint32_t(f.min), uint16_t(raw));
        for (uint32_t i = 0; i < raw; ++i)
            if (depth >= kMaxDepth || !readTable(s, f.record, r + f.offset + i * f.recordSize, depth + 1))
                return false;
        return true;
    }
    case kNetUint64:
        return getRaw(s, qevo::QE_BITTAG_UINT64, &raw, 64) && (store<uint64_t>(r, f.offset, raw), true);
    case kNetText: {
        if (!getRaw(s, qevo::QE_BITTAG_UINT8, &raw, 8) || !textLengthFits(f, raw))
            return false;
        const uint32_t n = uint32_t(raw);
        // Clears the whole field first, so no tail of an older, longer text survives and the
        // terminator is in place.
        std::memset(r + f.offset, 0, uint32_t(f.max));
        for (uint32_t i = 0; i < n; ++i) {
            if (!getRaw(s, qevo::QE_BITTAG_UINT8, &raw, 8))
                return false;
            r[f.offset + i] = uint8_t(raw);
        }
        return true;
    }
    default:
        return false;
    }
}

static bool writeTable(qevo::QeBitStream& s, const NetFieldDesc* table, const uint8_t* record, uint32_t depth)
{
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f)
        if (!writeField(s, *f, record, depth))
            return false;
    return true;
}

static bool readTable(qevo::QeBitStream& s, const NetFieldDesc* table, uint8_t* record, uint32_t depth)
{
    // The stream's error flag is checked after each field as well, so the walk ends at the first
    // field that raised it.
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f)
        if (!readField(s, *f, record, depth) || s.hasError())
            return false;
    return true;
}

// Untagged streams carry no tags, only each field's bits, so the walk packs them itself: fields
// go into a 64-bit accumulator handed to the stream in a few writes, and reads decode straight
// from the stream's bytes and move its position once. The encodings repeat QeBitStream's (same
// clamps, same rounding); the tests check that both walks give the same bits.

static uint32_t bitLength(uint64_t x)
{
    // The builtin is undefined for 0, hence the separate case. 127 has 57 leading zeros in 64
    // bits, which gives 7.
    return x == 0 ? 0u : 64u - static_cast<uint32_t>(__builtin_clzll(x));
}

static uint64_t lowMask(uint32_t n)
{
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
    return n >= 64 ? ~0ull : (1ull << n) - 1ull;
}

// Derives the width of a quantized float from its bounds and step. For -5000 to 5000 at 0.01 there
// are 1000000 steps, which need 20 bits. Packer and unpacker both build it from the same entry, so
// they agree on the width.
struct Quantizer {
    float stepSize;
    float steps;
    uint32_t bits;
    bool raw; // more steps than 32 bits: the float is sent as it stands
    Quantizer(float min, float max, float step)
    {
        stepSize = step < 0.0f ? -step : step;
        steps = (max - min) / stepSize;
        // A step of 0 between different bounds divides to infinity and so selects raw too.
        raw = steps > 4294967296.0f;
        // Fewer than one step takes 0 bits, and the reader then returns the minimum.
        bits = bitLength((!raw && steps >= 1.0f) ? static_cast<uint64_t>(steps) : 0u);
    }
};

// Collects fields in a 64-bit word, the first in the lowest bits, and passes the word on when the
// next field would not fit. Nothing reaches the stream until flush, so the owner must call it once
// more at the end.
class BitPacker {
public:
    explicit BitPacker(qevo::QeBitStream& stream) : s(stream) {}
    void put(uint64_t value, uint32_t bits)
    {
        // A field is not split: with 60 bits held, a 7-bit field first sends the 60 and then
        // starts a new word.
        if (count + bits > 64)
            flush();
        // The mask keeps stray high bits out of later fields. Putting 5 in 7 bits and then 3 in 2
        // bits gives 5 + (3 << 7) = 389.
        acc |= (value & lowMask(bits)) << count;
        count += bits;
    }
    bool flush()
    {
        // ok stays false once a write failed, so the last flush reports a failure of an earlier
        // one.
        if (count != 0)
            ok = s.writeBits(&acc, count) && ok;
        acc = 0;
        count = 0;
        return ok;
    }

private:
    qevo::QeBitStream& s;
    uint64_t acc = 0;
    uint32_t count = 0;
    bool ok = true;
};

// Reads fields straight from the stream's bytes, starting at its read position. The stream itself
// does not move; netReadFields skips the consumed bits afterwards.
class BitUnpacker {
public:
    explicit BitUnpacker(const qevo::QeBitStream& s)
        : data(s.getData()), bytes(s.getSizeInBytes()), pos(s.getReadPosition()), end(s.getSizeInBits())
    {
        // With nothing left between pos and end, the first field that needs a bit sets the failed
        // flag.
        if (data == nullptr || s.hasError())
            end = pos;
    }
    // At most 57 bits at a time; 0 and the failed flag past the end.
    uint64_t get(uint32_t bits)
    {
        // A range of a single value has no bits, so it must not touch the data, even at the very
        // end.
        if (bits == 0)
            return 0;
        // Comparing with the remainder avoids the overflow that pos + bits could have.
        if (bits > end - pos) {
            failed = true;
            pos = end;
            return 0;
        }
        const uint32_t byte = pos >> 3;
        const uint32_t shift = pos & 7u;
        uint64_t word = 0;
        // Near the end fewer than 8 bytes are copied and the rest of the word stays 0. Position 13
        // loads from byte 1 and shifts by 5.
        std::memcpy(&word, data + byte, bytes - byte >= 8 ? 8 : bytes - byte);
        pos += bits;
        return (word >> shift) & lowMask(bits);
    }
    uint64_t get64()
    {
        // The start can be 7 bits into a byte, so 64 bits do not fit one loaded word; the low half
        // comes first.
        const uint64_t low = get(32);
        return low | (get(32) << 32);
    }
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos, end;
    bool failed = false;
};

static void packTable(BitPacker& p, const NetFieldDesc* table, const uint8_t* r, uint32_t depth, bool* ok);

// A float as its step index between the field's bounds; NaN packs as the minimum.
static void packQuantized(BitPacker& p, const NetFieldDesc& f, const uint8_t* r)
{
    const Quantizer q(f.fmin, f.fmax, f.step);
    if (q.raw) {
        p.put(load<uint32_t>(r, f.offset), 32);
        return;
    }
    uint64_t k = 0;
    if (q.bits != 0) {
        float clamped = load<float>(r, f.offset);
        // Written as a negation so that NaN is caught too.
        if (!(clamped >= f.fmin))
            clamped = f.fmin;
        if (clamped > f.fmax)
            clamped = f.fmax;
        // Adding 0.5 before the truncation rounds to the nearest step: 12.34 in -5000 to 5000 at
        // 0.01 becomes index 501234.
        double scaled = (double(clamped) - double(f.fmin)) / double(q.stepSize) + 0.5;
        // Rounding may pass the last whole step. With 3.6 steps the maximum would become 4, which
        // does not fit the 2 bits counted for 3.
        if (scaled > double(q.steps))
            scaled = double(q.steps);
        k = scaled > 0.0 ? static_cast<uint64_t>(scaled) : 0u;
    }
    p.put(k, q.bits);
}

// The element count (clamped to the field's capacity) and then each element's record.
static void packList(BitPacker& p, const NetFieldDesc& f, const uint8_t* r, uint32_t depth, bool* ok)
{
    uint16_t count = load<uint16_t>(r, uint32_t(f.min));
    if (count > uint32_t(f.max))
        count = uint16_t(f.max);
    p.put(count, 16);
    for (uint32_t i = 0; i < count && *ok; ++i) {
        if (depth >= kMaxDepth)
            *ok = false;
        else
            packTable(p, f.record, r + f.offset + i * f.recordSize, depth + 1, ok);
    }
}

// Must give the same bits as writeField. Only too deep nesting and an unknown kind clear *ok; a
// full stream shows in the packer's flush.
static void packField(BitPacker& p, const NetFieldDesc& f, const uint8_t* r, uint32_t depth, bool* ok)
{
    switch (f.kind) {
    case kNetSignedRanged: {
        int32_t v = load<int32_t>(r, f.offset);
        v = v < f.min ? f.min : (v > f.max ? f.max : v);
        // Unsigned subtraction cannot overflow as a signed one could. For -10000 to 10000 the
        // width is 15 bits, and -1 is sent as 9999.
        p.put(uint32_t(v) - uint32_t(f.min), bitLength(uint32_t(f.max) - uint32_t(f.min)));
        return;
    }
    case kNetUnsignedRanged: {
        const uint32_t min = uint32_t(f.min), max = uint32_t(f.max);
        uint32_t v = load<uint32_t>(r, f.offset);
        v = v < min ? min : (v > max ? max : v);
        p.put(v - min, bitLength(max - min));
        return;
    }
    case kNetByte:
        p.put(load<uint8_t>(r, f.offset), 8);
        return;
    case kNetShort:
        p.put(load<uint16_t>(r, f.offset), 16);
        return;
    case kNetInt32:
    case kNetUint32:
    case kNetFloat:
        p.put(load<uint32_t>(r, f.offset), 32);
        return;
    case kNetTwoWords:
        p.put(load<uint32_t>(r, f.offset), 32);
        p.put(load<uint32_t>(r, f.offset + 4), 32);
        return;
    case kNetQuantized:
        packQuantized(p, f, r);
        return;
    case kNetFlag:
        p.put(load<uint8_t>(r, f.offset) != 0 ? 1 : 0, 1);
        return;
    case kNetThreeFloats:
        for (uint32_t i = 0; i < 3; ++i)
            p.put(load<uint32_t>(r, f.offset + 4 * i), 32);
        return;
    case kNetRotation: {
        float q[4];
        std::memcpy(q, r + f.offset, sizeof(q));
        p.put(netPackRotation(q), 32);
        return;
    }
    case kNetRecord:
        if (depth >= kMaxDepth)
            *ok = false;
        else
            packTable(p, f.record, r + f.offset, depth + 1, ok);
        return;
    case kNetList:
        packList(p, f, r, depth, ok);
        return;
    case kNetUint64: {
        const uint64_t v = load<uint64_t>(r, f.offset);
        // Low half first, the order in which get64 puts it together.
        p.put(v & 0xFFFFFFFFu, 32);
        p.put(v >> 32, 32);
        return;
    }
    case kNetText: {
        const uint32_t n = textLength(f, r);
        p.put(n, 8);
        for (uint32_t i = 0; i < n; ++i)
            p.put(r[f.offset + i], 8);
        return;
    }
    default:
        *ok = false;
        return;
    }
}

static void packTable(BitPacker& p, const NetFieldDesc* table, const uint8_t* r, uint32_t depth, bool* ok)
{
    for (const NetFieldDesc* f = table; f->kind != kNetEnd && *ok; ++f)
        packField(p, *f, r, depth, ok);
}

static bool unpackTable(BitUnpacker& u, const NetFieldDesc* table, uint8_t* r, uint32_t depth);

static void unpackQuantized(BitUnpacker& u, const NetFieldDesc& f, uint8_t* r)
{
    const Quantizer q(f.fmin, f.fmax, f.step);
    float result;
    if (q.raw) {
        const uint32_t bits = uint32_t(u.get(32));
        std::memcpy(&result, &bits, sizeof(result));
    } else {
        result = f.fmin + q.stepSize * static_cast<float>(u.get(q.bits));
    }
    // The bits can hold more than the range: 0 to 2 at 0.1 has 20 steps in 5 bits, so index 31
    // would give 3.1 and is cut to 2.
    if (result < f.fmin)
        result = f.fmin;
    else if (result > f.fmax)
        result = f.fmax;
    store<float>(r, f.offset, result);
}

// A count above the field's capacity is a malformed message, not something to clamp.
static bool unpackList(BitUnpacker& u, const NetFieldDesc& f, uint8_t* r, uint32_t depth)
{
    const uint64_t count = u.get(16);
    // A failed get returns 0, so only the flag tells a stream that ended from an empty list.
    if (u.failed)
        return false;
    if (count > uint64_t(f.max)) {
        qevo::qeTrace("net message: a list of %u elements is above its %d\n", unsigned(count), f.max);
        return false;
    }
    store<uint16_t>(r, uint32_t(f.min), uint16_t(count));
    for (uint32_t i = 0; i < count; ++i)
        if (depth >= kMaxDepth || !unpackTable(u, f.record, r + f.offset + i * f.recordSize, depth + 1))
            return false;
    return true;
}

static bool unpackField(BitUnpacker& u, const NetFieldDesc& f, uint8_t* r, uint32_t depth)
{
    switch (f.kind) {
    case kNetSignedRanged: {
        const uint64_t v = u.get(bitLength(uint32_t(f.max) - uint32_t(f.min)));
        // The 64-bit sum cannot overflow. In -1 to 12 the 4 bits can carry 15, which gives 14 and
        // is cut to 12.
        int64_t result = int64_t(f.min) + int64_t(v);
        result = result > f.max ? f.max : (result < f.min ? f.min : result);
        store<int32_t>(r, f.offset, int32_t(result));
        break;
    }
    case kNetUnsignedRanged: {
        const uint32_t min = uint32_t(f.min), max = uint32_t(f.max);
        uint32_t result = min + uint32_t(u.get(bitLength(max - min)));
        // A sum that wraps around lands below min and becomes min; one above max becomes max.
        result = result < min ? min : (result > max ? max : result);
        store<uint32_t>(r, f.offset, result);
        break;
    }
    case kNetByte:
        store<uint8_t>(r, f.offset, uint8_t(u.get(8)));
        break;
    case kNetShort:
        store<uint16_t>(r, f.offset, uint16_t(u.get(16)));
        break;
    case kNetInt32:
    case kNetUint32:
    case kNetFloat:
        store<uint32_t>(r, f.offset, uint32_t(u.get(32)));
        break;
    case kNetTwoWords:
        store<uint32_t>(r, f.offset, uint32_t(u.get(32)));
        store<uint32_t>(r, f.offset + 4, uint32_t(u.get(32)));
        break;
    case kNetQuantized:
        unpackQuantized(u, f, r);
        break;
    case kNetFlag:
        store<uint8_t>(r, f.offset, uint8_t(u.get(1) != 0));
        break;
    case kNetThreeFloats:
        for (uint32_t i = 0; i < 3; ++i)
            store<uint32_t>(r, f.offset + 4 * i, uint32_t(u.get(32)));
        store<float>(r, f.offset + 12, 0.0f);
        break;
    case kNetRotation: {
        float q[4];
        netUnpackRotation(uint32_t(u.get(32)), q);
        std::memcpy(r + f.offset, q, sizeof(q));
        break;
    }
    case kNetRecord:
        return depth < kMaxDepth && unpackTable(u, f.record, r + f.offset, depth + 1);
    case kNetList:
        if (!unpackList(u, f, r, depth))
            return false;
        break;
    case kNetUint64:
        store<uint64_t>(r, f.offset, u.get64());
        break;
    case kNetText: {
        const uint64_t n = u.get(8);
        // The length is checked before the field is cleared and filled, because the loop below
        // relies on it for its bound.
        if (u.failed || !textLengthFits(f, n))
            return false;
        std::memset(r + f.offset, 0, uint32_t(f.max));
        for (uint32_t i = 0; i < uint32_t(n); ++i)
            r[f.offset + i] = uint8_t(u.get(8));
        break;
    }
    default:
        return false;
    }
    // One check covers the cases that break out of the switch: a get past the end returned 0 and
    // set the flag, so the zeros just stored are rejected here.
    return !u.failed;
}

static bool unpackTable(BitUnpacker& u, const NetFieldDesc* table, uint8_t* r, uint32_t depth)
{
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f)
        if (!unpackField(u, *f, r, depth))
            return false;
    return true;
}

// Reports each failure of the walk as QE_ENOBUFS, including an unknown field kind or too deep
// nesting.
qevo::QEerrno netWriteFieldsTyped(qevo::QeBitStream& stream, const NetFieldDesc* table, const void* record)
{
    return writeTable(stream, table, static_cast<const uint8_t*>(record), 0) ? qevo::QE_OK : qevo::QE_ENOBUFS;
}

qevo::QEerrno netReadFieldsTyped(qevo::QeBitStream& stream, const NetFieldDesc* table, void* record, uint32_t recordSize)
{
    uint8_t scratch[kNetMaxRecord];
    if (recordSize > kNetMaxRecord)
        return qevo::QE_EINVAL;
    // Starts from the present record, so bytes that no table entry names, such as padding, keep
    // their values after the copy back.
    std::memcpy(scratch, record, recordSize);
    if (!readTable(stream, table, scratch, 0) || stream.hasError())
        return qevo::QE_EIO;
    std::memcpy(record, scratch, recordSize);
    return qevo::QE_OK;
}

qevo::QEerrno netWriteFields(qevo::QeBitStream& stream, const NetFieldDesc* table, const void* record)
{
    if (stream.isTagged())
        return netWriteFieldsTyped(stream, table, record);
    BitPacker packer(stream);
    bool ok = true;
    packTable(packer, table, static_cast<const uint8_t*>(record), 0, &ok);
    // flush comes first in the condition so that the last collected bits are written whatever ok
    // says.
    return packer.flush() && ok ? qevo::QE_OK : qevo::QE_ENOBUFS;
}

qevo::QEerrno netReadFields(qevo::QeBitStream& stream, const NetFieldDesc* table, void* record, uint32_t recordSize)
{
    if (stream.isTagged())
        return netReadFieldsTyped(stream, table, record, recordSize);
    uint8_t scratch[kNetMaxRecord];
    if (recordSize > kNetMaxRecord)
        return qevo::QE_EINVAL;
    std::memcpy(scratch, record, recordSize);
    BitUnpacker unpacker(stream);
    const uint32_t start = unpacker.pos;
    // The stream moves once, by all bits consumed, after the whole table was decoded; when the
    // decoding fails its read position stays where it was.
    if (!unpackTable(unpacker, table, scratch, 0) || !stream.skipBits(unpacker.pos - start))
        return qevo::QE_EIO;
    std::memcpy(record, scratch, recordSize);
    return qevo::QE_OK;
}

} // namespace network
