// Physical voices on the null OpenAL device: what a start refuses, where an offset start lands,
// which rate a pitch gives, and what the device update sends to the source (gain, pitch with
// Doppler, direct filter), read back from OpenAL Soft or from the recording double.
#include "QeSoundAlDouble.h"
#include "QeSoundRig.h"

#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"

#include <AL/al.h>
#include <AL/efx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// In bytes, one second at this rate is 2 * kChannelRate for 16-bit mono, 4 * kChannelRate for
// 16-bit stereo and kChannelRate for mono mu-law. The buffer sizes below are built from these.
const uint32_t kChannelRate = 44100;

// Silent 16-bit samples: what plays does not matter here, only where and how.
std::vector<uint8_t> silence(uint32_t bytes)
{
    return std::vector<uint8_t>(bytes, 0);
}

// Returns the voice index or QE_SOUND_NO_CHANNEL. The offset is in microseconds and goes both
// ways: in with the wished start, out with the place the start was aligned to, so a caller that
// loops has to set it again each time. Despite the name, the format is passed on unchecked, and
// the tests use it for IMA4, mu-law and refused formats too.
int32_t startPcm(const std::vector<uint8_t>& data, uint32_t channels, uint32_t routing, uint32_t* offset,
                 int32_t format = QE_SOUND_FORMAT_PCM16_MONO, uint32_t rate = kChannelRate)
{
    return qeSound_StartSample(data.data(), uint32_t(data.size()), format, qeSoundSampleFlags(rate, channels, true), "test",
                               routing, offset);
}

// Asks OpenAL itself, not the channel record, so it shows what an update really sent. The preset
// -1 is neither a gain nor a pitch that a test expects, so a query that writes nothing cannot pass
// for a match.
float sourceFloat(int32_t channel, ALenum param)
{
    float value = -1.0f;
    alGetSourcef(qeSoundGetDevice().channels[channel].source, param, &value);
    return value;
}

} // namespace

TEST(sound_channels, StartRefusals)
{
    // With eight voices, the eight starts below fill the device and the ninth has nowhere to go.
    QeSoundRig rig;
    rig.settings.channels = 8;
    ASSERT_EQ(rig.start(), 0);
    // 176400 bytes are 88200 mono frames of 16 bits, which is 2 s.
    const std::vector<uint8_t> data = silence(4 * kChannelRate);
    uint32_t offset = 0;
    // Voices are handed out from the lowest index up, so the i-th start must return i.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(startPcm(data, 1, 0, &offset), i);
    // A full device refuses the start and leaves a status that says to try again, unlike the
    // refusals further down.
    EXPECT_EQ(startPcm(data, 1, 0, &offset), QE_SOUND_NO_CHANNEL);
    EXPECT_EQ(qeSoundTakeStatus(), QE_EAGAIN);
    EXPECT_TRUE(rig.logged("QeSound: StartSample: No free channel for test!"));

    // Stopping does not free the voice by itself; the update does. Voice 7 is then free, so the
    // refusals that follow are due to the offset or the format and not to a full device.
    qeSound_StopChannel(7);
    qeSound_Update();
    EXPECT_FALSE(qeSound_IsChannelPlaying(7)) << "the update frees a stopped channel";
    offset = 3000000; // past the end of 2 s
    EXPECT_EQ(startPcm(data, 1, 0, &offset), QE_SOUND_NO_CHANNEL);
    EXPECT_EQ(qeSoundTakeStatus(), 0) << "an offset past the end leaves the status word";
    // The line names StealSample although StartSample was called, so a search of the log for the
    // caller's name misses it.
    EXPECT_TRUE(rig.logged("QeSound: StealSample: seek offset beyond end of sample!"));
    // A valid offset again, so that only the format is left as a reason to refuse.
    offset = 0;
    EXPECT_EQ(startPcm(data, 1, 0, &offset, 0x1500), QE_SOUND_NO_CHANNEL);
    EXPECT_EQ(qeSoundTakeStatus(), QE_ENOSYS);
    EXPECT_EQ(startPcm(data, 1, 0, &offset, QE_SOUND_FORMAT_OGG_VORBIS), QE_SOUND_NO_CHANNEL);
    EXPECT_EQ(qeSoundTakeStatus(), QE_ENOSYS);
}

TEST(sound_channels, StartOffsetsAlignToWholeFramesAndBlocks)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        const char* what;
        int32_t format;
        uint32_t channels;
        uint32_t bytes;
        uint32_t offsetIn;
        uint32_t offsetOut;
        uint32_t baseOffset; // where the play position counts from
    };
    // Offsets round down twice: to a whole frame or block, then to a whole microsecond. One second
    // of IMA4 is 44100 samples, or 678 whole blocks of 65, so 44070 samples, which last 999319.7
    // us. In the 4 MB case the 2000000 frames last 45351473.9 us; with that cut to 45351473, frame
    // 1764000 lies at 39999999.2 us, one microsecond short of the request.
    const Case cases[] = {
        {"1 us of 16-bit stereo aligns down to 0", QE_SOUND_FORMAT_PCM16_STEREO, 2, 4 * kChannelRate, 1, 0, 0},
        {"2.5 s into 4 s of 16-bit mono", QE_SOUND_FORMAT_PCM16_MONO, 1, 8 * kChannelRate, 2500000, 2500000, 2500000},
        // 65 samples per 36-byte block at 44.1 kHz: a block is 1473.9 us; 1 ms falls in block 0.
        {"IMA4 mono aligns to its block", QE_SOUND_FORMAT_IMA4_MONO, 1, 36 * 1000, 1000, 0, 0},
        {"IMA4 mono, a second in", QE_SOUND_FORMAT_IMA4_MONO, 1, 36 * 1000, 1000000, 999319, 999319},
        // count x offset is 1.6e14: computed in 32 bits it would wrap.
        {"40 s into 4 MB of 16-bit mono", QE_SOUND_FORMAT_PCM16_MONO, 1, 4000000, 40000000, 39999999, 39999999},
        {"mu-law plays from its start but reports the aligned offset", QE_SOUND_FORMAT_MULAW_MONO, 1, 4 * kChannelRate, 1500000,
         1500000, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = silence(c.bytes);
        uint32_t offset = c.offsetIn;
        // Non-positional routing keeps the multi-channel warning out of the stereo case.
        const int32_t channel = startPcm(data, c.channels, QE_SOUND_ROUTING_NON_POSITIONAL, &offset, c.format);
        ASSERT_NE(channel, QE_SOUND_NO_CHANNEL) << c.what;
        EXPECT_EQ(offset, c.offsetOut) << c.what;
        // Checked apart from the returned offset because the two differ for mu-law: the caller is
        // told 1500000 while the play position counts from 0.
        EXPECT_EQ(qeSoundGetDevice().channels[channel].baseOffset, c.baseOffset) << c.what;
        // The stop and the update together give the voice back, so each case begins on an idle
        // device.
        qeSound_StopChannel(channel);
        qeSound_Update();
    }
}

TEST(sound_channels, PitchSetsThePlaybackRate)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        uint32_t rate;
        float pitch;
        uint32_t playbackRate;
    };
    // The pitch is clamped to 0.5 to 2 first, then multiplied by the sample's rate, and the
    // product is capped last. For 60000 Hz at pitch 2 the clamp changes nothing and the product
    // 120000 is cut to 96000.
    const Case cases[] = {
        {kChannelRate, 1.0f, kChannelRate}, {kChannelRate, 0.5f, kChannelRate / 2}, {kChannelRate, 2.0f, 2 * kChannelRate},
        {kChannelRate, 3.0f, 2 * kChannelRate}, // clamped to 2
        {kChannelRate, 0.1f, kChannelRate / 2}, // clamped to 0.5
        {60000, 2.0f, 96000},     // never above 96 kHz
        {22050, 1.5f, 33075},
    };
    const std::vector<uint8_t> data = silence(4096);
    for (const Case& c : cases) {
        uint32_t offset = 0;
        const int32_t channel = startPcm(data, 1, QE_SOUND_ROUTING_NON_POSITIONAL, &offset, QE_SOUND_FORMAT_PCM16_MONO, c.rate);
        ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
        EXPECT_EQ(qeSound_SetChannelParams(channel, 0.0f, c.pitch, 0.0f, -96.3f, -96.3f), QE_OK);
        // The rate is in the record as soon as the parameters are set; no update is needed, unlike
        // for the gain and pitch of the source.
        EXPECT_EQ(qeSoundGetDevice().channels[channel].playbackRate, c.playbackRate) << c.rate << " x " << c.pitch;
        qeSound_StopChannel(channel);
        qeSound_Update();
    }
    // A bad channel index is reported twice, as the return value and in the status word.
    EXPECT_EQ(qeSound_SetChannelParams(QE_SOUND_NO_CHANNEL, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f), QE_ERANGE);
    EXPECT_EQ(qeSoundTakeStatus(), QE_ERANGE);
}

// Positional channels get 7 dB more before the clamp to 0 dB; the gain floor (the noise floor,
// -60 dB by default) silences positional channels only, since the non-positional path sets the
// gain a second time without it.
TEST(sound_channels, VolumeReachesTheSourceAsGain)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        const char* what;
        bool positional;
        float volume;
        float gain;
    };
    // Gain is 2 to the power dB / 6.02, so -3 dB gives about 0.708 and -10 dB about 0.316. The
    // positional -70 dB becomes -63 with the 7 dB added, which is still under the floor of -60, so
    // it is sent as exactly 0.
    const Case cases[] = {
        {"positional -10 dB is sent as -3 dB", true, -10.0f, std::exp2(-3.0f / 6.02f)},
        {"positional 0 dB is clamped, gain 1", true, 0.0f, 1.0f},
        {"positional under the floor is silent", true, -70.0f, 0.0f},
        {"non-positional -10 dB", false, -10.0f, std::exp2(-10.0f / 6.02f)},
        {"non-positional under the floor still sounds", false, -70.0f, std::exp2(-70.0f / 6.02f)},
    };
    const std::vector<uint8_t> data = silence(4096);
    for (const Case& c : cases) {
        uint32_t offset = 0;
        // A routing word of 0 asks for a positional voice, which a mono sample is granted.
        const int32_t channel = startPcm(data, 1, c.positional ? 0u : uint32_t(QE_SOUND_ROUTING_NON_POSITIONAL), &offset);
        ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
        qeSound_SetChannelParams(channel, c.volume, 1.0f, 0.0f, -96.3f, -96.3f);
        qeSound_Update();
        // The tolerance has to stay well under 2^(-70 / 6.02), about 0.0003, or the non-positional
        // case under the floor could not be told from silence.
        EXPECT_NEAR(sourceFloat(channel, AL_GAIN), c.gain, 1e-5f) << c.what;
        qeSound_StopChannel(channel);
        qeSound_Update();
    }
}

// Doppler = 343 / (v + 343) for the receding speed v, 0 from -343 down, then the pitch clamp
// [0.25, 1.99].
TEST(sound_channels, DopplerShiftsPositionalPitch)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        const char* what;
        float receding; // units/s away from the listener
        float pitchRatio;
        float alPitch;
    };
    // Receding at 343 gives 343 / 686 = 0.5, and pitch 2 brings that back to 1, so the pitch ratio
    // multiplies the Doppler factor before the clamp. Approaching at 340 gives 343 / 3, about 114,
    // which is cut to 1.99. From 343 on the factor is 0 instead, so the result jumps to the lower
    // limit, 0.25.
    const Case cases[] = {
        {"still", 0.0f, 1.0f, 1.0f},
        {"receding at the speed of sound", 343.0f, 1.0f, 0.5f},
        {"approaching at the speed of sound", -343.0f, 1.0f, 0.25f},
        {"approaching faster", -500.0f, 1.0f, 0.25f},
        {"approaching at 100", -100.0f, 1.0f, 343.0f / 243.0f},
        {"receding at 343 with pitch 2", 343.0f, 2.0f, 1.0f},
        {"approaching just under, clamped high", -340.0f, 1.0f, 1.99f},
    };
    const std::vector<uint8_t> data = silence(4096);
    for (const Case& c : cases) {
        uint32_t offset = 0;
        const int32_t channel = startPcm(data, 1, 0, &offset);
        ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
        // Position and velocity are written straight into the channel record, and must be there
        // before the update that works out the pitch. The voice sits on the z axis with no
        // sideways speed, so its whole velocity counts as receding: a negative z velocity takes it
        // further away.
        QeSoundChannel& record = qeSoundDeviceState().channels[channel];
        record.position[0] = 0.0f;
        record.position[1] = 0.0f;
        record.position[2] = -10.0f;
        record.velocity[0] = record.velocity[1] = 0.0f;
        record.velocity[2] = -c.receding;
        qeSound_SetChannelParams(channel, 0.0f, c.pitchRatio, 0.0f, -96.3f, -96.3f);
        qeSound_Update();
        EXPECT_NEAR(sourceFloat(channel, AL_PITCH), c.alPitch, 1e-4f) << c.what;
        qeSound_StopChannel(channel);
        qeSound_Update();
    }
}

TEST(sound_channels, MultiChannelSamplesAreNeverPositional)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    const std::vector<uint8_t> data = silence(4096);
    uint32_t offset = 0;
    // Routing 0 asks for a positional voice, but a two-channel sample is not refused: it starts
    // with a warning and is marked non-positional.
    const int32_t channel = startPcm(data, 2, 0, &offset, QE_SOUND_FORMAT_PCM16_STEREO);
    ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
    EXPECT_TRUE(rig.logged("QeSound: StartSample - test - Warning: multi-channel samples are not positionable"));
    EXPECT_TRUE(qeSoundGetDevice().channels[channel].nonPositional);
    // A restart of a stereo sample on a positional request warns the same way.
    const int32_t again = qeSound_StealSample(channel, "again", data.data(), uint32_t(data.size()), QE_SOUND_FORMAT_PCM16_STEREO,
                                              qeSoundSampleFlags(kChannelRate, 2, false), 0, &offset);
    // A steal restarts the sample on the voice it is given, without a stop or an update in
    // between.
    EXPECT_EQ(again, channel);
    EXPECT_TRUE(rig.logged("QeSound: StealSample - again - Warning: stereo samples are not positionable"));
    EXPECT_TRUE(qeSoundGetDevice().channels[channel].nonPositional);
}

TEST(sound_channels_double, TwoFilterBitsClashAndTheTrebleAloneSetsTheDirectPath)
{
    // Declared before the rig, so the device is both opened and closed through the double, since
    // locals are destroyed in reverse order.
    QeSoundAlDouble al;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    QeSoundDevice& device = qeSoundDeviceState();
    // OpenAL's null filter is 0, so with a voice filter of 0 the comparison below could pass
    // without a filter on the direct path.
    ASSERT_NE(device.voiceFilter, 0u);
    // Kept so that the device's real mask is back in place before the rig shuts it down.
    const uint32_t ownMask = device.filterMask;
    device.filterMask = 0x3; // a device with two shared filters
    const std::vector<uint8_t> data = silence(4096);
    uint32_t offset = 0;
    // The low bits of the routing word choose shared filters. 0x3 picks both filters of the mask
    // above, and that is the clash.
    const int32_t channel = startPcm(data, 1, QE_SOUND_ROUTING_NON_POSITIONAL | 0x3, &offset);
    ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
    al.recordSources = true;
    qeSound_Update();
    device.filterMask = ownMask;
    EXPECT_TRUE(rig.logged("QeSound: UpdateChannelDSP: multiple filters clash, all ignored"));
    bool sawDirect = false;
    for (const QeSoundAlSourceCall& call : al.sourceCalls)
        if (call.param == AL_DIRECT_FILTER) {
            // Without this flag the test would pass when no direct filter was sent at all.
            sawDirect = true;
            // The double keeps integers as floats, which is exact for object ids up to 2^24.
            EXPECT_EQ(uint32_t(call.values[0]), device.voiceFilter);
        }
    EXPECT_TRUE(sawDirect);
}

// No rig is started: durations are worked out from the arguments alone, with the sound system
// down.
TEST(sound_channels, SampleDurations)
{
    struct Case {
        const char* what;
        int32_t format;
        uint32_t rate, channels, bytes;
        QEerrno result;
        uint32_t microseconds;
    };
    // Each duration is frames * 1000000 / rate, rounded down. 100000000 bytes are 50000000 mono
    // frames, and 5e13 / 44100 gives 1133786848. The foreign ADPCM case implies 28 samples for
    // each 16 bytes: 16000 bytes hold 28000 samples, one second at 28000 Hz.
    const Case cases[] = {
        {"16-bit mono", QE_SOUND_FORMAT_PCM16_MONO, kChannelRate, 1, 2 * kChannelRate, QE_OK, 1000000},
        {"16-bit stereo", QE_SOUND_FORMAT_PCM16_STEREO, kChannelRate, 2, 4 * kChannelRate, QE_OK, 1000000},
        {"IMA4 mono: 65 samples a 36-byte block", QE_SOUND_FORMAT_IMA4_MONO, 65000, 1, 36000, QE_OK, 1000000},
        {"IMA4 stereo: 72-byte blocks", QE_SOUND_FORMAT_IMA4_STEREO, 65000, 2, 72000, QE_OK, 1000000},
        {"mu-law mono", QE_SOUND_FORMAT_MULAW_MONO, 8000, 1, 8000, QE_OK, 1000000},
        {"mu-law stereo", QE_SOUND_FORMAT_MULAW_STEREO, 8000, 2, 16000, QE_OK, 1000000},
        {"100 MB of 16-bit mono, past 32-bit products", QE_SOUND_FORMAT_PCM16_MONO, kChannelRate, 1, 100000000, QE_OK, 1133786848},
        {"a foreign ADPCM format", QE_SOUND_FORMAT_FOREIGN_ADPCM, 28000, 1, 16000, QE_OK, 1000000},
        {"Ogg Vorbis data that does not open", QE_SOUND_FORMAT_OGG_VORBIS, kChannelRate, 1, 1000, QE_ENOENT, 7},
        {"a rate of 0", QE_SOUND_FORMAT_PCM16_MONO, 0, 1, 1000, QE_EINVAL, 7},
    };
    for (const Case& c : cases) {
        // The 7 is a marker: a refused call must leave the caller's value alone, and so the two
        // failing cases expect it back.
        uint32_t microseconds = 7;
        EXPECT_EQ(qeSound_SampleDuration(c.format, c.rate, c.channels, c.bytes, nullptr, &microseconds), c.result) << c.what;
        EXPECT_EQ(microseconds, c.microseconds) << c.what;
    }
}

// The source copies its direct filter when given it: a treble change must give it again, a
// change of the send level alone leaves the copy as it is.
TEST(sound_channels_double, TrebleChangesReachTheDirectFilter)
{
    QeSoundAlDouble al;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    ASSERT_NE(qeSoundGetDevice().voiceFilter, 0u);
    const std::vector<uint8_t> data = silence(4096);
    uint32_t offset = 0;
    const int32_t channel = startPcm(data, 1, QE_SOUND_ROUTING_NON_POSITIONAL, &offset);
    ASSERT_NE(channel, QE_SOUND_NO_CHANNEL);
    // The first update sets the new source up. It runs before recording starts, so the steps see
    // only what later changes send.
    qeSound_Update();
    struct Step {
        const char* what;
        float treble, send;
        bool directFilterGiven;
    };
    // The steps build on each other: each is judged against the treble left by the one before. The
    // last changes both treble and send, and the treble is what makes the filter due again.
    const Step steps[] = {
        {"send only", 0.0f, -10.0f, false},
        {"treble", -6.0f, -10.0f, true},
        {"the same again", -6.0f, -10.0f, false},
        {"treble back", 0.0f, -20.0f, true},
    };
    al.recordSources = true;
    for (const Step& step : steps) {
        // Cleared for each step, or a filter given in an earlier step would count for this one.
        al.sourceCalls.clear();
        qeSound_SetChannelParams(channel, -3.0f, 1.0f, step.treble, -96.3f, step.send);
        qeSound_Update();
        bool given = false;
        for (const QeSoundAlSourceCall& call : al.sourceCalls)
            given |= call.param == AL_DIRECT_FILTER;
        EXPECT_EQ(given, step.directFilterGiven) << step.what;
    }
}
