// Sample descriptions.
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"

#include "architecture/high_level/sound/documents/QeSoundDebugText.h"

namespace qevo {

// Fills, empties and names one sample slot, packing rate, channel count, looping flag and codec
// into the single word that the header's accessors take apart again.
static bool isChannelCount(uint32_t channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

QEerrno QeSoundSampleDescription::set(uint64_t sampleGuid, QeSoundSampleAsset* sampleAsset, int32_t codecNumber,
                                      uint32_t rate, uint32_t channels, bool isLooping)
{
    if (sampleAsset == nullptr || codecNumber == -1 || rate < kSoundSampleMinRate || rate > kSoundSampleMaxRate ||
        !isChannelCount(channels))
        return qeSetErrno(QE_EINVAL);
    guid = sampleGuid;
    asset = sampleAsset;
    // The checks above keep the fields apart: 52000 fits 16 bits and 8 channels fit four. For
    // example, 48000 Hz, 2 channels, looping and codec 3 give 0x72BB80.
    format = rate | (channels << kSoundSampleChannelShift) | (isLooping ? uint32_t(kSoundSampleLoopingBit) : 0u) |
             (uint32_t(codecNumber) << kSoundSampleCodecShift);
    return QE_OK;
}

void QeSoundSampleDescription::clear()
{
    guid = 0;
    asset = nullptr;
    format = kSoundSampleEmptyFormat;
}

const char* QeSoundSampleDescription::debugName(const char* assetName) const
{
    return qeSoundGuidText("SampleDescription", guid, assetName);
}

} // namespace qevo
