// Physical voices: starting, restarting and stopping samples on the device's channels, their
// parameters and effect routing, and the device's per-frame update that pushes them into OpenAL.
// A channel is free until a start or restart marks it in use; only the update frees it again,
// once its source has stopped. Sound update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeSoundChannel;

// What every start or restart returns on failure, and a voice without a channel holds.
constexpr int32_t QE_SOUND_NO_CHANNEL = 0xA000001;

// Sample formats (the OpenAL format codes where OpenAL has one).
enum QeSoundFormat : int32_t {
    QE_SOUND_FORMAT_PCM16_MONO = 0x1101,
    QE_SOUND_FORMAT_PCM16_STEREO = 0x1103,
    QE_SOUND_FORMAT_PCM16_QUAD = 0x1205,
    QE_SOUND_FORMAT_PCM16_51 = 0x120B,
    QE_SOUND_FORMAT_PCM16_71 = 0x1211,
    QE_SOUND_FORMAT_IMA4_MONO = 0x1300,
    QE_SOUND_FORMAT_IMA4_STEREO = 0x1301,
    QE_SOUND_FORMAT_MULAW_MONO = 0x2001,
    QE_SOUND_FORMAT_MULAW_STEREO = 0x2003,
    QE_SOUND_FORMAT_MULAW_QUAD = 0x2105,
    QE_SOUND_FORMAT_OGG_VORBIS = 0x4003,
    // Formats of other platforms: they have a duration but never start here.
    QE_SOUND_FORMAT_FOREIGN_ADPCM = 0x3001,
    QE_SOUND_FORMAT_FOREIGN_PCM16_A = 0x3010,
    QE_SOUND_FORMAT_FOREIGN_PCM16_B = 0x3011,
    QE_SOUND_FORMAT_FOREIGN_FLOAT = 0x3012,
    QE_SOUND_FORMAT_FOREIGN_ADPCM_B = 0x3013,
};

// The flag word of a sample.
enum : uint32_t {
    QE_SOUND_SAMPLE_RATE_MASK = 0xFFFFF,
    QE_SOUND_SAMPLE_LOOPING = 1u << 20,
    QE_SOUND_SAMPLE_CHANNELS_SHIFT = 21, // three bits: channels - 1
};
inline uint32_t qeSoundSampleFlags(uint32_t rate, uint32_t channels, bool looping)
{
    return (rate & QE_SOUND_SAMPLE_RATE_MASK) | ((channels - 1u) & 7u) << QE_SOUND_SAMPLE_CHANNELS_SHIFT |
           (looping ? QE_SOUND_SAMPLE_LOOPING : 0u);
}

// A channel's routing word: bits 0-7 pick effect objects (reverb sends, then shared filters).
enum : uint32_t {
    QE_SOUND_ROUTING_EFFECTS = 0xFF,
    QE_SOUND_ROUTING_NON_POSITIONAL = 1u << 31,
};

enum QeSoundStreamState : int32_t {
    QE_SOUND_STREAM_WHOLE = 0,
    QE_SOUND_STREAM_PCM_CHUNKS = 1,
    QE_SOUND_STREAM_OGG = 3,
    QE_SOUND_STREAM_OGG_ENDED = 4,
};

// Plays the sample on the lowest free channel; QE_SOUND_NO_CHANNEL with the code in the status
// word (35 none free, 78 format, 12 memory, 19 OpenAL), or with the status untouched when the
// offset lies past the end. `data` must stay valid while the channel plays; `name` too.
// *startOffset (us) is rewritten to the aligned start actually used.
int32_t qeSound_StartSample(const void* data, uint32_t byteCount, int32_t format, uint32_t flags, const char* name,
                            uint32_t routing, uint32_t* startOffset);
// Stops whatever the channel plays and starts the sample on it.
int32_t qeSound_StealSample(int32_t channel, const char* name, const void* data, uint32_t byteCount, int32_t format,
                            uint32_t flags, uint32_t routing, uint32_t* startOffset);
// Stops the source; the next update frees the channel.
void qeSound_StopChannel(int32_t channel);
// Volume, treble, LFE and send in dB, pitch as a ratio; 34 for a bad channel.
QEerrno qeSound_SetChannelParams(int32_t channel, float volume, float pitch, float treble, float lfe, float send);
// The direct filter and effect sends of one channel.
void qeSound_UpdateChannelDSP(int32_t channel);
bool qeSound_IsChannelPlaying(int32_t channel);
// Microseconds into the sample.
QEerrno qeSound_GetPlayPosition(int32_t channel, uint32_t* microseconds);
// The sample's length in us: 0, 78 for a format without a rule (Ogg Vorbis among them), 22 for a
// rate or channel count of 0.
QEerrno qeSound_SampleDuration(int32_t format, uint32_t rate, uint32_t channels, uint32_t byteCount, const void* data,
                               uint32_t* microseconds);
// The device's part of the frame, last in the system update.
void qeSound_Update();

// Makes the channel free again (the update's last word on a stopped channel).
void qeSoundFreeChannel(QeSoundChannel& channel);
// True (and logged at `level` with OpenAL's text after `prefix`) when OpenAL holds an error.
bool qeSoundAlFailed(int32_t level, const char* prefix);

// G.711 mu-law byte to a 16-bit sample.
int16_t qeSoundMuLawExpand(uint8_t code);
// dB to a filter or send gain (0 below -200 dB), and to a source gain.
float qeSoundDecibelsToGain(float decibels);
float qeSoundVolumeToAlGain(float decibels);

} // namespace qevo
