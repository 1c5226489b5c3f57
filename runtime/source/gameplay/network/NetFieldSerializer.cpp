// One walk over a field table per direction. Reads go into a scratch copy and are committed
// whole; nested records and list elements are read in place inside that scratch copy.
#include "gameplay/network/NetFieldSerializer.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"

#include <cmath>
#include <cstring>

namespace network {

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
    for (uint32_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest]))
            largest = i;
    const float sign = q[largest] < 0.0f ? -1.0f : 1.0f;
    uint32_t bits = largest;
    uint32_t shift = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        float c = q[i] * sign;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        if (!(c == c))
            c = 0.0f;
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
        const float c = static_cast<float>((bits >> shift) & 0x3FFu) / 511.0f - 1.0f;
        q[i] = c;
        sum += c * c;
        shift += 10;
    }
    // Hostile bits can make the three exceed a unit length; the fourth is then 0, not a NaN.
    q[largest] = sum >= 1.0f ? 0.0f : std::sqrt(1.0f - sum);
}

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
    return s.writeTag(tag) && s.writeBits(&value, bits);
}

static bool getRaw(qevo::QeBitStream& s, uint32_t tag, uint64_t* value, uint32_t bits)
{
    *value = 0;
    return s.expectTag(tag) && s.readBits(value, bits);
}

static bool writeTable(qevo::QeBitStream& s, const NetFieldDesc* table, const uint8_t* record, uint32_t depth);
static bool readTable(qevo::QeBitStream& s, const NetFieldDesc* table, uint8_t* record, uint32_t depth);

static const uint32_t kMaxDepth = 4;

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
        uint16_t count = load<uint16_t>(r, uint32_t(f.min));
        if (count > uint32_t(f.max))
            count = uint16_t(f.max);
        if (!putRaw(s, qevo::QE_BITTAG_UINT16, count, 16))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (depth >= kMaxDepth || !writeTable(s, f.record, r + f.offset + i * f.recordSize, depth + 1))
                return false;
        return true;
    }
    case kNetUint64:
        return putRaw(s, qevo::QE_BITTAG_UINT64, load<uint64_t>(r, f.offset), 64);
    default:
        return false;
    }
}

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
    for (const NetFieldDesc* f = table; f->kind != kNetEnd; ++f)
        if (!readField(s, *f, record, depth) || s.hasError())
            return false;
    return true;
}

qevo::QEerrno netWriteFields(qevo::QeBitStream& stream, const NetFieldDesc* table, const void* record)
{
    return writeTable(stream, table, static_cast<const uint8_t*>(record), 0) ? qevo::QE_OK : qevo::QE_ENOBUFS;
}

qevo::QEerrno netReadFields(qevo::QeBitStream& stream, const NetFieldDesc* table, void* record, uint32_t recordSize)
{
    uint8_t scratch[kNetMaxRecord];
    if (recordSize > kNetMaxRecord)
        return qevo::QE_EINVAL;
    std::memcpy(scratch, record, recordSize);
    if (!readTable(stream, table, scratch, 0) || stream.hasError())
        return qevo::QE_EIO;
    std::memcpy(record, scratch, recordSize);
    return qevo::QE_OK;
}

} // namespace network
