// Sample descriptions: one per reserved sample slot of a bank, naming the sample asset by its
// 64-bit guid and packing the sample's format into one word.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeSoundSampleAsset;

enum : uint32_t {
    kSoundSampleRateMask = 0xFFFFu,        // bits 0-15
    kSoundSampleChannelShift = 16,         // bits 16-19
    kSoundSampleLoopingBit = 1u << 20,
    kSoundSampleCodecShift = 21,           // bits 21-31, all ones while the slot is empty
    kSoundSampleEmptyFormat = 0xFFFFFFFFu,
    kSoundSampleMinRate = 8000,
    kSoundSampleMaxRate = 52000,
};

class QeSoundSampleDescription {
public:
    // 22 when the asset is missing, the codec is -1, the rate lies outside 8000-52000 or the
    // channel count is not 1, 2, 4, 6 or 8; nothing changes then.
    QEerrno set(uint64_t guid, QeSoundSampleAsset* asset, int32_t codec, uint32_t sampleRate, uint32_t channels, bool looping);
    void clear();
    bool isEmpty() const { return guid == 0; }
    uint32_t sampleRate() const { return format & kSoundSampleRateMask; }
    uint32_t channelCount() const { return (format >> kSoundSampleChannelShift) & 0xF; }
    bool looping() const { return (format & kSoundSampleLoopingBit) != 0; }
    uint32_t codec() const { return format >> kSoundSampleCodecShift; }
    // The guid text of the debug texts, with the asset's name when assetName is given.
    const char* debugName(const char* assetName) const;

    uint64_t guid = 0; // 0 marks an empty slot
    QeSoundSampleAsset* asset = nullptr;
    uint32_t format = kSoundSampleEmptyFormat;
};

} // namespace qevo
