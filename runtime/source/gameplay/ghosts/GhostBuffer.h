// The ghost buffer: one recorded lap as 65,536 bytes, little-endian, the stored and transmitted
// form of a ghost. A 16-byte header (state, time, lap time in ms, bytes used) is followed by
// samples back to back up to `usedBytes`; each sample is an 8-byte header (channel mask, time)
// and the blocks of its channels in ascending bit order. Fields are read and written one by one,
// never as a struct copy, so the layout is the same on every machine.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

enum GhostBufferState : int32_t {
    kGhostBufferEmpty = -1,
    kGhostBufferRecording = 0,
    kGhostBufferComplete = 1,
};

enum GhostChannelBit : uint32_t {
    kGhostChannelPosition = 0, // three floats x, y, z
    kGhostChannelRotation = 1, // four signed bytes x, y, z, w: the quaternion times 127
    kGhostChannelCount = 6,    // bits 2-5 are defined but carry no block
};

constexpr uint32_t kGhostBufferBytes = 65536;
constexpr uint32_t kGhostHeaderBytes = 16;
constexpr uint32_t kGhostSampleHeaderBytes = 8;
constexpr uint32_t kGhostMaxSamples = 3072;
constexpr uint32_t kGhostDefinedMask = (1u << kGhostChannelCount) - 1;
constexpr uint32_t kGhostPositionBytes = 12;
constexpr uint32_t kGhostRotationBytes = 4;
constexpr float kGhostRotationScale = 127.0f;
// Block size of each channel bit.
extern const uint32_t kGhostChannelBytes[kGhostChannelCount];

enum GhostHeaderOffset : uint32_t {
    kGhostOffsetState = 0,
    kGhostOffsetTime = 4,
    kGhostOffsetLapTimeMs = 8,
    kGhostOffsetUsedBytes = 12,
};

struct GhostBufferHeader {
    int32_t state = kGhostBufferEmpty;
    float time = 0.0f;       // s since the lap began, of the last sample; the lap time when complete
    uint32_t lapTimeMs = 0;  // written when a lap completes
    uint32_t usedBytes = 0;  // end of the last sample, header included
};

uint32_t ghostLoadU32(const uint8_t* at);
float ghostLoadFloat(const uint8_t* at);
void ghostStoreU32(uint8_t* at, uint32_t value);
void ghostStoreFloat(uint8_t* at, float value);

GhostBufferHeader ghostReadHeader(const uint8_t* buffer);
void ghostWriteHeader(uint8_t* buffer, const GhostBufferHeader& header);

// Header plus the blocks of the mask's bits (bits above 5 count nothing).
uint32_t ghostSampleBytes(uint32_t channelMask);

// Why a buffer from outside was refused.
enum GhostCheckFailure : uint32_t {
    kGhostCheckOk = 0,
    kGhostCheckShort,           // fewer than 65,536 bytes
    kGhostCheckBadState,        // state other than -1, 0, 1
    kGhostCheckBadUsedBytes,    // below the header or above 65,536
    kGhostCheckBadTime,         // header time not finite
    kGhostCheckBadMask,         // empty mask or bits above 5
    kGhostCheckCutSample,       // a sample runs past usedBytes
    kGhostCheckBadSampleTime,   // not finite, or earlier than the sample before
    kGhostCheckBadPosition,     // a position that is not finite
};

// Checks a buffer that came from storage or the network before it replaces anything. An empty
// buffer (state -1) is accepted as it is; otherwise the samples must tile the bytes from the
// header to `usedBytes` exactly. QE_OK, or QE_EFTYPE with a trace line naming the failure (also
// in *why when given).
qevo::QEerrno ghostCheckBuffer(const uint8_t* buffer, uint32_t size, GhostCheckFailure* why = nullptr);
const char* ghostCheckFailureName(GhostCheckFailure failure);

// The offsets of the samples of a checked buffer, in order, at most `capacity` of them; stops
// after the sample whose end reaches or passes `usedBytes`. An empty buffer has none. The count.
uint32_t ghostIndexSamples(const uint8_t* buffer, uint32_t* offsets, uint32_t capacity);

} // namespace game
