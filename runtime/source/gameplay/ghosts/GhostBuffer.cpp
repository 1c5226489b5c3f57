// Ghost buffer fields, the outside-input check and the sample walk.
#include "gameplay/ghosts/GhostBuffer.h"

#include "base/core/QeTrace.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

// A zero entry means the bit may be set in a sample's mask without adding bytes after its header.
const uint32_t kGhostChannelBytes[kGhostChannelCount] = {kGhostPositionBytes, kGhostRotationBytes, 0, 0, 0, 0};

uint32_t ghostLoadU32(const uint8_t* at)
{
    // Each byte is widened before its shift, since shifting a promoted int by 24 could overflow
    // its sign bit. Reading bytes also works at any alignment.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

float ghostLoadFloat(const uint8_t* at)
{
    const uint32_t bits = ghostLoadU32(at);
    float value;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

void ghostStoreU32(uint8_t* at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void ghostStoreFloat(uint8_t* at, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    ghostStoreU32(at, bits);
}

// Takes the fields as they are, with no checks; at least 16 bytes must be readable.
GhostBufferHeader ghostReadHeader(const uint8_t* buffer)
{
    GhostBufferHeader header;
    header.state = int32_t(ghostLoadU32(buffer + kGhostOffsetState));
    header.time = ghostLoadFloat(buffer + kGhostOffsetTime);
    header.lapTimeMs = ghostLoadU32(buffer + kGhostOffsetLapTimeMs);
    header.usedBytes = ghostLoadU32(buffer + kGhostOffsetUsedBytes);
    return header;
}

void ghostWriteHeader(uint8_t* buffer, const GhostBufferHeader& header)
{
    ghostStoreU32(buffer + kGhostOffsetState, uint32_t(header.state));
    ghostStoreFloat(buffer + kGhostOffsetTime, header.time);
    ghostStoreU32(buffer + kGhostOffsetLapTimeMs, header.lapTimeMs);
    ghostStoreU32(buffer + kGhostOffsetUsedBytes, header.usedBytes);
}

uint32_t ghostSampleBytes(uint32_t channelMask)
{
    // The smallest result is 8, so a walk that adds it always advances. Mask 3, position and
    // rotation, gives 8 + 12 + 4 = 24.
    uint32_t bytes = kGhostSampleHeaderBytes;
    for (uint32_t bit = 0; bit < kGhostChannelCount; ++bit)
        if ((channelMask & (1u << bit)) != 0)
            bytes += kGhostChannelBytes[bit];
    return bytes;
}

const char* ghostCheckFailureName(GhostCheckFailure failure)
{
    switch (failure) {
    case kGhostCheckOk: return "ok";
    case kGhostCheckShort: return "short buffer";
    case kGhostCheckBadState: return "bad state";
    case kGhostCheckBadUsedBytes: return "bad used bytes";
    case kGhostCheckBadTime: return "bad lap time";
    case kGhostCheckBadMask: return "bad channel mask";
    case kGhostCheckCutSample: return "cut sample";
    case kGhostCheckBadSampleTime: return "bad sample time";
    case kGhostCheckBadPosition: return "bad position";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // about a failure that was added without a name.
    return "unknown";
}

static GhostCheckFailure checkSamples(const uint8_t* buffer, uint32_t usedBytes)
{
    // Lets the first sample have any finite time.
    float previousTime = -INFINITY;
    uint32_t offset = kGhostHeaderBytes;
    while (offset < usedBytes) {
        // Comparing the remaining bytes cannot wrap, because offset is below usedBytes here. The
        // header must fit before its mask is read.
        if (usedBytes - offset < kGhostSampleHeaderBytes)
            return kGhostCheckCutSample;
        const uint32_t mask = ghostLoadU32(buffer + offset);
        if (mask == 0 || (mask & ~kGhostDefinedMask) != 0)
            return kGhostCheckBadMask;
        const uint32_t bytes = ghostSampleBytes(mask);
        if (usedBytes - offset < bytes)
            return kGhostCheckCutSample;
        const float time = ghostLoadFloat(buffer + offset + 4);
        // The finite test comes first because a NaN would pass the comparison. Equal times are
        // allowed.
        if (!std::isfinite(time) || time < previousTime)
            return kGhostCheckBadSampleTime;
        previousTime = time;
        if ((mask & (1u << kGhostChannelPosition)) != 0) {
            // Position is the lowest bit, so its block directly follows the sample header whatever
            // other channels are present.
            const uint8_t* position = buffer + offset + kGhostSampleHeaderBytes;
            for (uint32_t axis = 0; axis < 3; ++axis)
                if (!std::isfinite(ghostLoadFloat(position + 4 * axis)))
                    return kGhostCheckBadPosition;
        }
        // The size check above keeps this at or below usedBytes, so the loop can end only on an
        // exact fit. A buffer with usedBytes of 16 holds no samples and passes.
        offset += bytes;
    }
    return kGhostCheckOk;
}

static GhostCheckFailure checkBuffer(const uint8_t* buffer, uint32_t size)
{
    // A larger buffer is accepted, but only its first 65,536 bytes are used.
    if (buffer == nullptr || size < kGhostBufferBytes)
        return kGhostCheckShort;
    const GhostBufferHeader header = ghostReadHeader(buffer);
    // Returns before the other fields are looked at, so an empty buffer may hold anything in them.
    if (header.state == kGhostBufferEmpty)
        return kGhostCheckOk;
    if (header.state != kGhostBufferRecording && header.state != kGhostBufferComplete)
        return kGhostCheckBadState;
    // Must precede the sample walk, which trusts usedBytes as its bound for reading.
    if (header.usedBytes < kGhostHeaderBytes || header.usedBytes > kGhostBufferBytes)
        return kGhostCheckBadUsedBytes;
    if (!std::isfinite(header.time))
        return kGhostCheckBadTime;
    return checkSamples(buffer, header.usedBytes);
}

QEerrno ghostCheckBuffer(const uint8_t* buffer, uint32_t size, GhostCheckFailure* why)
{
    const GhostCheckFailure failure = checkBuffer(buffer, size);
    // Written on success too, so the caller's variable never keeps an older reason.
    if (why != nullptr)
        *why = failure;
    if (failure == kGhostCheckOk)
        return QE_OK;
    qeTraceChannel("GAME", "Ghost: buffer refused (%s)\n", ghostCheckFailureName(failure));
    return qeSetErrno(QE_EFTYPE);
}

uint32_t ghostIndexSamples(const uint8_t* buffer, uint32_t* offsets, uint32_t capacity)
{
    const GhostBufferHeader header = ghostReadHeader(buffer);
    if (header.state == kGhostBufferEmpty)
        return 0;
    // Clamped because this walk may run on a buffer that ghostCheckBuffer has not seen.
    const uint32_t usedBytes = header.usedBytes < kGhostBufferBytes ? header.usedBytes : kGhostBufferBytes;
    uint32_t count = 0;
    uint32_t offset = kGhostHeaderBytes;
    // The recorder's own buffers are walked too: a sample header must still lie inside the buffer.
    while (offset < usedBytes && kGhostBufferBytes - offset >= kGhostSampleHeaderBytes) {
        // The offsets found so far are still returned; only the error number tells a full array
        // from a complete walk.
        if (count == capacity) {
            qeSetErrno(QE_ENOMEM);
            break;
        }
        const uint32_t bytes = ghostSampleBytes(ghostLoadU32(buffer + offset));
        // Measured against the whole buffer and not usedBytes, so a last sample may end past
        // usedBytes but never past the memory.
        if (kGhostBufferBytes - offset < bytes)
            break;
        offsets[count++] = offset;
        offset += bytes;
    }
    return count;
}

} // namespace game
