// Streaming voices on the null OpenAL device: the decoder library and its absence, the memory
// file under the decoder, what an Ogg Vorbis start prepares (buffer sizes, refusals, malformed
// files), what the device queues as the stream plays and loops (the recording double keeps every
// upload, so the played stream can be laid end to end and compared with a plain decode), the
// speaker order of 5.1 and 7.1 frames, and PCM chunk streams with a small chunk size.
#include "QeSoundAlDouble.h"
#include "QeSoundRig.h"

#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"
#include "architecture/high_level/sound/internal/win/QeSoundStreams.h"
#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"
#include "support/QeTestSupport.h"
#include "synth/QeOggVorbisWriter.h"
#include "synth/QeSoundSynth.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qevo;
using namespace qetest;
using namespace qetool;

namespace {

// An Ogg Vorbis stream with a sine of its own in each channel (Vorbis channel order).
std::vector<uint8_t> makeOgg(uint32_t rate, uint32_t channels, double seconds, const std::vector<double>& hz)
{
    QeSynthRecipe recipe;
    recipe.rate = rate;
    recipe.channels = channels;
    recipe.seconds = seconds;
    recipe.gain = 0.5;
    // Extra frequencies beyond the synthesiser's layer limit are dropped.
    for (uint32_t c = 0; c < hz.size() && c < kSynthMaxLayers; ++c) {
        QeSynthLayer& layer = recipe.layers[recipe.layerCount++];
        layer = QeSynthLayer();
        layer.kind = QeSynthLayerKind::Tone;
        layer.wave = QeSynthWave::Sine;
        layer.fromHz = layer.toHz = hz[c];
        layer.amplitude = 1.0;
        // A lone tone uses channel 0; several tones are numbered from one, so hz[2] goes to
        // channel 3.
        layer.channel = hz.size() == 1 ? 0 : c + 1;
    }
    std::vector<int16_t> samples;
    qeSynthRender(recipe, &samples);
    std::vector<uint8_t> ogg;
    // The writer takes frames, not samples: 0.5 s of stereo at 22050 Hz is 22050 samples but 11025
    // frames.
    EXPECT_TRUE(qeOggVorbisWrite(samples.data(), uint32_t(samples.size() / channels), channels, rate, 0.5f, 7, &ogg));
    return ogg;
}

std::vector<uint8_t> makeMono(uint32_t rate, double seconds)
{
    return makeOgg(rate, 1, seconds, {441.0});
}

// The whole stream decoded in one go, as the device's decode loop gives it (frames reordered).
std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& ogg, uint32_t channels)
{
    // The decoder reads through this local, so it has to stay alive until the decoder is cleared
    // below.
    QeSoundOggMemoryFile file = {uint32_t(ogg.size()), ogg.data(), 0};
    OggVorbis_File decoder;
    std::vector<uint8_t> pcm;
    // A stream that will not open gives an empty result, which callers that need a reference check
    // for.
    if (qeSoundVorbis().openCallbacks(&file, &decoder, nullptr, 0, qeSoundOggCallbacks()) != 0)
        return pcm;
    // Room for 4096 whole 16-bit frames, for example 49152 bytes for six channels, so a block has
    // no need to split a frame.
    std::vector<uint8_t> block(4096 * 2 * channels);
    while (const uint32_t got = qeSoundOggRead(&decoder, block.data(), 0, uint32_t(block.size()), channels))
        pcm.insert(pcm.end(), block.begin(), block.begin() + got);
    qeSoundVorbis().clear(&decoder);
    return pcm;
}

// The offset of the first page that carries audio (header pages have granule position 0).
size_t firstAudioPage(const std::vector<uint8_t>& ogg)
{
    // The fixed part of an Ogg page header; the segment table follows it, then the page body.
    const size_t headerBytes = 27;
    size_t at = 0;
    while (at + headerBytes <= ogg.size() && memcmp(&ogg[at], "OggS", 4) == 0) {
        uint64_t granule = 0;
        // The granule position is 64 bits, little-endian, at bytes 6 to 13. Reading from the top
        // byte down lets each step shift the earlier ones up.
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | ogg[at + 6 + size_t(i)];
        if (granule != 0)
            return at;
        // Byte 26 holds the number of table entries, and the entries add up to the body length. A
        // page with one entry of 30 is 27 + 1 + 30 bytes, so the next page begins 58 bytes on.
        const size_t segments = ogg[at + 26];
        if (at + headerBytes + segments > ogg.size())
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += ogg[at + headerBytes + i];
        at += headerBytes + segments + body;
    }
    // The size stands for "no audio page", so the result must be compared with it before use as an
    // offset.
    return ogg.size();
}

// The flags give 44100 Hz whatever the stream's own rate is. The offset is in microseconds and
// goes in by address of this copy, so anything written back to it is lost to the caller.
int32_t startOgg(const std::vector<uint8_t>& ogg, uint32_t channels, bool looping, uint32_t offset = 0)
{
    return qeSound_StartSample(ogg.data(), uint32_t(ogg.size()), QE_SOUND_FORMAT_OGG_VORBIS,
                               qeSoundSampleFlags(44100, channels, looping), "test", QE_SOUND_ROUTING_NON_POSITIONAL, &offset);
}

const QeSoundChannel& channelAt(int32_t index)
{
    // Refers to the device's own slot, so a reference kept across updates shows its current state.
    // The index is not checked and must not be QE_SOUND_NO_CHANNEL.
    return qeSoundGetDevice().channels[index];
}

ALint sourceInt(int32_t index, ALenum param)
{
    // OpenAL leaves the value alone when a query fails, so -1 shows up as a failure rather than
    // passing for a count of zero.
    ALint value = -1;
    alGetSourcei(channelAt(index).source, param, &value);
    return value;
}

// Runs device updates at a game frame's pace until `done` holds; false after a minute.
bool updateUntil(const std::function<bool()>& done)
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    // The condition is tested before the first update, so one that already holds causes no update
    // at all.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        soundSystemUpdate();
        // Gives the source real time to play between updates; without it the loop would spin while
        // the queued buffers were still sounding.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Upload order is kept and buffer boundaries disappear, so the result can be compared byte for
// byte with a source that was cut elsewhere.
std::vector<uint8_t> joined(const std::vector<QeSoundAlUpload>& uploads)
{
    std::vector<uint8_t> all;
    for (const QeSoundAlUpload& upload : uploads)
        all.insert(all.end(), upload.bytes.begin(), upload.bytes.end());
    return all;
}

// The strongest of `candidates` (Hz) in one channel of interleaved 16-bit frames (Goertzel).
double strongest(const std::vector<uint8_t>& pcm, uint32_t channels, uint32_t channel, uint32_t rate,
                 const std::vector<double>& candidates)
{
    // A trailing partial frame is left out by the integer division.
    const size_t frames = pcm.size() / (2 * channels);
    // Power cannot fall below zero apart from rounding, so starting at -1 makes the first
    // candidate the answer even for silence.
    double best = 0.0, bestPower = -1.0;
    for (double hz : candidates) {
        // The angle the tone advances per frame and the recurrence factor from it. For 300 Hz at
        // 22050 Hz, w is about 0.0855 and k about 1.993.
        const double w = 2.0 * M_PI * hz / rate, k = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t f = 0; f < frames; ++f) {
            int16_t sample;
            // Copied out because a byte buffer may not be read directly as int16_t.
            memcpy(&sample, &pcm[(f * channels + channel) * 2], 2);
            const double s0 = sample + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude at this frequency from the last two states alone, so no phase is
        // needed. On a tie the earlier candidate stays.
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

} // namespace

TEST(sound_stream_library, AMissingOrIncompleteDecoderLibraryKeepsTheSystemOff)
{
    struct Case {
        const char* library;
        bool loaded;
    };
    const Case cases[] = {
        {"libqe_no_such_vorbisfile.so.3", false},
        {"libvorbis.so.0", false}, // the codec without the file layer's entry points
        {nullptr, true},           // the default name
    };
    for (const Case& c : cases) {
        // Has to come before start, which loads the library by this name.
        qeSoundOggSetLibraryName(c.library);
        // A rig for each case shuts the system down at the end of the round, so the next library
        // name meets a fresh start.
        QeSoundRig rig;
        EXPECT_EQ(rig.start(), c.loaded ? 0 : QE_ENOSYS) << (c.library != nullptr ? c.library : "default");
        EXPECT_EQ(qeSoundIsInitialised(), c.loaded);
        EXPECT_EQ(qeSoundOggIsLoaded(), c.loaded);
        if (!c.loaded) {
            EXPECT_TRUE(rig.logged("QeSound: Initialise - failed to set up Ogg Vorbis codec!"));
            // A failed decoder setup must not leave an open device behind.
            EXPECT_EQ(qeSoundGetDevice().device, nullptr);
        }
    }
    // Leaves the default name in force for tests that run later in the same process.
    qeSoundOggSetLibraryName(nullptr);
}

TEST(sound_stream_memory_file, ReadsAndSeeksStayInsideTheAsset)
{
    // Never started: its constructor alone installs the sink that catches the message about the
    // unknown origin.
    QeSoundRig rig; // the log sink
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        int64_t offset;
        int origin;
        int result;
        long position;
    };
    // Seeks begin at position 4 of 10 bytes and clamp to the ends instead of failing: -1 from here
    // gives 3, -50 gives 0 and 5 past the end gives 10. The 64-bit offset would come out as 0, not
    // 10, if it were cut to 32 bits. Origins 0, 1 and 2 are the C library's start, current and
    // end.
    const Case seeks[] = {
        {"from the start", 4, 0, 0, 4},
        {"from here", -1, 1, 0, 3},
        {"from the end", -2, 2, 0, 8},
        {"past the end", 100, 0, 0, 10},
        {"past the end from the end", 5, 2, 0, 10},
        {"before the start", -50, 1, 0, 0},
        {"a 64-bit offset", int64_t(1) << 40, 0, 0, 10},
        {"an unknown origin", 3, 3, -1, 0},
    };
    for (const Case& c : seeks) {
        QeSoundOggMemoryFile file = {sizeof(bytes), bytes, 4};
        if (c.origin == 2 || c.offset < -10)
            file.readPosition = 4;
        EXPECT_EQ(qeSoundOggMemorySeek(&file, c.offset, c.origin), c.result) << c.what;
        // The position listed for the unknown origin is a filler and is not compared.
        if (c.result == 0) {
            EXPECT_EQ(qeSoundOggMemoryTell(&file), c.position) << c.what;
        }
    }
    EXPECT_TRUE(rig.logged("OggFakeFile Seek undefined origin 3"));

    // From position 7, three of the ten bytes remain although sixteen are asked for.
    QeSoundOggMemoryFile file = {sizeof(bytes), bytes, 7};
    uint8_t out[16] = {};
    EXPECT_EQ(qeSoundOggMemoryRead(out, 1, 16, &file), 3u) << "what is left";
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(qeSoundOggMemoryRead(out, 1, 16, &file), 0u) << "at the end";
    file.readPosition = 0;
    // The result counts items, not bytes: two items of four take eight of the ten bytes.
    EXPECT_EQ(qeSoundOggMemoryRead(out, 4, 2, &file), 2u) << "whole items";
    EXPECT_EQ(qeSoundOggMemoryRead(out, 0, 2, &file), 0u);
    // 2 to the 62nd times 8 wraps to zero in 64 bits, so a plain product could not be used to
    // bound the copy.
    EXPECT_EQ(qeSoundOggMemoryRead(out, size_t(1) << 62, 8, &file), 0u) << "a size whose product overflows";
    EXPECT_EQ(qeSoundOggMemoryClose(&file), 0);
    // Two bytes were still unread, so the zero comes from the close and not from reaching the end.
    EXPECT_EQ(qeSoundOggMemoryRead(out, 1, 1, &file), 0u) << "closed";
    // The pointer is valid here, so it is the size alone that must stop the read.
    QeSoundOggMemoryFile empty = {0, bytes, 0};
    EXPECT_EQ(qeSoundOggMemoryRead(out, 1, 1, &empty), 0u);
}

TEST(sound_stream_ogg, PreparationSizesTheDecodeBufferFromRateAndChannels)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        uint32_t rate, channels;
        uint32_t bytes;
        int32_t format;
    };
    // The expected size is a quarter of a second of 16-bit frames, rounded down to a whole frame.
    // At 22050 Hz that is 5512.5 frames, cut to 5512: 11024 bytes in mono, 66144 with six channels
    // and 88192 with eight.
    const Case cases[] = {
        {48000, 2, 48000, QE_SOUND_FORMAT_PCM16_STEREO},
        {44100, 1, 22050, QE_SOUND_FORMAT_PCM16_MONO},
        {22050, 1, 11024, QE_SOUND_FORMAT_PCM16_MONO},
        {22050, 4, 44096, QE_SOUND_FORMAT_PCM16_QUAD},
        {22050, 6, 66144, QE_SOUND_FORMAT_PCM16_51},
        {22050, 8, 88192, QE_SOUND_FORMAT_PCM16_71},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> ogg = makeOgg(c.rate, c.channels, 0.6, std::vector<double>(c.channels, 441.0));
        const int32_t index = startOgg(ogg, c.channels, false);
        ASSERT_NE(index, QE_SOUND_NO_CHANNEL) << c.rate << " Hz x " << c.channels;
        const QeSoundChannel& channel = channelAt(index);
        EXPECT_EQ(channel.decodeBufferSize, c.bytes) << c.rate << " Hz x " << c.channels;
        EXPECT_EQ(channel.streamFormat, c.format) << c.rate << " Hz x " << c.channels;
        EXPECT_EQ(channel.streamState, QE_SOUND_STREAM_OGG);
        // The start flags said 44100 Hz for each case, so a match at the other rates shows that
        // the rate was taken from the stream.
        EXPECT_EQ(channel.baseRate, c.rate);
        EXPECT_EQ(sourceInt(index, AL_BUFFERS_QUEUED), 2) << "0.6 s fills both buffers";
        // The decoder and buffer are checked only after the stop and an update have both run. The
        // reference stays usable because the slot belongs to the device, not to the sound.
        qeSound_StopChannel(index);
        qeSound_Update();
        EXPECT_EQ(channel.decoder, nullptr) << "a stopped stream lets its decoder go";
        EXPECT_EQ(channel.decodeBuffer, nullptr);
    }
}

TEST(sound_stream_ogg, RefusedAndMalformedStreams)
{
    const std::vector<uint8_t> good = makeMono(44100, 1.0);
    const size_t audioAt = firstAudioPage(good);
    ASSERT_LT(audioAt, good.size());
    std::vector<uint8_t> garbageAfterHeaders(good.begin(), good.begin() + long(audioAt));
    // The headers stay intact, so the stream opens; the filler after them contains no page, so
    // decoding yields nothing.
    garbageAfterHeaders.resize(good.size(), 0x5A);
    // Cuts 200 bytes into the first audio page, which leaves the page incomplete and its packets
    // out of reach.
    std::vector<uint8_t> truncatedPage(good.begin(), good.begin() + long(audioAt + 200));
    std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 40);
    std::vector<uint8_t> flippedHeader = good;
    // With a one-entry segment table the packet starts at byte 28, so byte 30 falls in the
    // "vorbis" signature that marks a header packet.
    flippedHeader[30] ^= 0xFF; // inside the identification packet
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t channels;
        uint32_t offset;
        int32_t status; // 0: it plays
        const char* logged;
    };
    // The status tells the stage that refused: ERANGE for the channel count, ENOSYS for opening,
    // EINVAL for the seek and EIO when no audio comes out. The seek goes to 5 s in a 1 s stream,
    // and -131 is vorbisfile's OV_EINVAL. The unharmed stream comes last to show that the shared
    // source data does play.
    const Case cases[] = {
        {"three channels", makeOgg(22050, 3, 0.3, {300, 500, 700}), 3, 0, QE_ERANGE,
         "QeSound: PrepareOggStream - test - 3 channel data is not supported"},
        {"an empty asset", {}, 1, 0, QE_ENOSYS, "QeSound: PrepareOggStream - test - failed to set up Ogg Vorbis callbacks!"},
        {"half a header page", truncatedHeader, 1, 0, QE_ENOSYS,
         "QeSound: PrepareOggStream - test - failed to set up Ogg Vorbis callbacks!"},
        {"a broken identification header", flippedHeader, 1, 0, QE_ENOSYS,
         "QeSound: PrepareOggStream - test - failed to set up Ogg Vorbis callbacks!"},
        {"garbage after the headers", garbageAfterHeaders, 1, 0, QE_EIO, "QeSound: PrepareOggStream - test - nothing to play!"},
        {"a seek past the end", good, 1, 5000000, QE_EINVAL, "PrepareOggStream: Ogg Vorbis seek to 5.000000 failed, error -131!"},
        {"a truncated first audio page", truncatedPage, 1, 0, QE_EIO, "QeSound: PrepareOggStream - test - nothing to play!"},
        {"the good stream", good, 1, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        QeSoundRig rig;
        ASSERT_EQ(rig.start(), 0);
        // Its own copy, exactly as long as the case, so a read past it is caught.
        std::vector<uint8_t> asset(c.bytes);
        const int32_t index = startOgg(asset, c.channels, false, c.offset);
        EXPECT_EQ(qeSoundTakeStatus(), c.status) << c.what;
        EXPECT_EQ(index == QE_SOUND_NO_CHANNEL, c.status != 0) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(rig.logged(c.logged)) << c.what << ": " << c.logged;
        }
        // A refused start returns no index to look up, so the first slot of the freshly started
        // device is examined for leftovers.
        const QeSoundChannel& first = qeSoundGetDevice().channels[0];
        if (c.status != 0) {
            EXPECT_FALSE(first.inUse) << c.what;
            EXPECT_EQ(first.decoder, nullptr) << c.what;
            EXPECT_EQ(first.decodeBuffer, nullptr) << c.what;
            EXPECT_EQ(sourceInt(0, AL_BUFFERS_QUEUED), 0) << c.what;
        }
    }
}

TEST(sound_stream_ogg, DurationOfAnOggSample)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    const std::vector<uint8_t> stereo = makeOgg(22050, 2, 1.5, {300, 500});
    // Starts at a value that is not the answer, so an output that was never written would be
    // noticed.
    uint32_t microseconds = 7;
    EXPECT_EQ(qeSound_SampleDuration(QE_SOUND_FORMAT_OGG_VORBIS, 22050, 2, uint32_t(stereo.size()), stereo.data(), &microseconds),
              QE_OK);
    // 1.5 s at 22050 Hz is 33075 frames; dividing by the channel count as well would halve the
    // result to 750000.
    EXPECT_EQ(microseconds, 1500000u) << "frames over the rate: the channels are in the frames already";
    const uint8_t garbage[64] = {};
    EXPECT_EQ(qeSound_SampleDuration(QE_SOUND_FORMAT_OGG_VORBIS, 22050, 1, sizeof(garbage), garbage, &microseconds), QE_ENOENT);
}

// A stream shorter than one buffer queues buffer A alone, and a one-shot one then ends, lets its
// decoder go and frees its channel once the source has played it.
TEST(sound_stream_ogg, AStreamShorterThanABufferPlaysOnceAndEnds)
{
    // Declared before the rig so that it is destroyed after it, which keeps the double in place
    // while the system shuts down.
    QeSoundAlDouble al;
    // Must be on before the sample starts, because the start already uploads the first buffers.
    al.recordUploads = true;
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    // 4410 frames make 8820 bytes, well under the 22050-byte buffer for this rate.
    const std::vector<uint8_t> ogg = makeMono(44100, 0.1);
    const int32_t index = startOgg(ogg, 1, false);
    ASSERT_NE(index, QE_SOUND_NO_CHANNEL);
    EXPECT_EQ(sourceInt(index, AL_BUFFERS_QUEUED), 1);
    ASSERT_TRUE(updateUntil([&] { return !qeSound_IsChannelPlaying(index); }));
    const QeSoundChannel& channel = channelAt(index);
    EXPECT_EQ(channel.decoder, nullptr);
    EXPECT_EQ(channel.decodeBuffer, nullptr);
    // Equality also rules out padding: the short buffer holds just the decoded bytes.
    EXPECT_EQ(joined(al.uploads), decodeAll(ogg, 1)) << "played once, nothing again";
    EXPECT_EQ(qeSoundTakeStatus(), 0);
}

// Laid end to end, what the device queued for a looping stream is the stream over and over: the
// buffer in which the stream ends is filled up from its start, with nothing left out or doubled.
// 5.1 and 7.1 streams come out in the device's speaker order throughout, seams included.
TEST(sound_stream_ogg, LoopsWithoutAGapInEveryLayout)
{
    struct Case {
        uint32_t rate, channels;
        double seconds;
        std::vector<double> hz;
    };
    // In the first case one round is 26460 bytes and a buffer 22050, so buffer B gets the last
    // 4410 bytes and then 17640 from the start. The 0.7 s stream reaches its end in the third
    // buffer, and the two 0.4 s ones in the second.
    const Case cases[] = {
        {44100, 1, 0.3, {441}},            // ends inside buffer B, then inside later ones
        {22050, 2, 0.7, {300, 500}},
        {22050, 6, 0.4, {300, 500, 700, 900, 1100, 100}},
        {22050, 8, 0.4, {300, 500, 700, 900, 1100, 1300, 1500, 100}},
    };
    for (const Case& c : cases) {
        QeSoundAlDouble al;
        al.recordUploads = true;
        QeSoundRig rig;
        ASSERT_EQ(rig.start(), 0);
        const std::vector<uint8_t> ogg = makeOgg(c.rate, c.channels, c.seconds, c.hz);
        // The reference goes through the same read and reorder call as the device, so this test
        // judges looping and seams; the speaker order itself is judged by the tones in the next
        // test.
        const std::vector<uint8_t> once = decodeAll(ogg, c.channels);
        ASSERT_FALSE(once.empty());
        const int32_t index = startOgg(ogg, c.channels, true);
        ASSERT_NE(index, QE_SOUND_NO_CHANNEL) << c.channels;
        // Three times round.
        ASSERT_TRUE(updateUntil([&] { return joined(al.uploads).size() >= 3 * once.size(); })) << c.channels;
        EXPECT_TRUE(qeSound_IsChannelPlaying(index));
        const std::vector<uint8_t> played = joined(al.uploads);
        // Steps by whole rounds. The upload that crosses the target may leave part of a further
        // round at the end, which is not compared.
        for (size_t at = 0; at + once.size() <= played.size(); at += once.size())
            EXPECT_TRUE(std::equal(once.begin(), once.end(), played.begin() + long(at))) << c.channels << " channels, round "
                                                                                          << at / once.size();
        EXPECT_EQ(qeSoundTakeStatus(), 0);
    }
}

// Each channel's own tone lands on its own speaker: Vorbis order in, the device's order out.
TEST(sound_stream_ogg, MultiChannelFramesReachTheirSpeakers)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    struct Case {
        std::vector<const char*> vorbisOrder;
        std::vector<const char*> deviceOrder;
    };
    // Both lists name the same speakers, first by position in a Vorbis frame and then by position
    // in a device frame.
    const Case cases[] = {
        {{"L", "C", "R", "RL", "RR", "LFE"}, {"L", "R", "C", "LFE", "RL", "RR"}},
        {{"L", "C", "R", "SL", "SR", "RL", "RR", "LFE"}, {"L", "R", "C", "LFE", "RL", "RR", "SL", "SR"}},
    };
    for (const Case& c : cases) {
        const uint32_t channels = uint32_t(c.vorbisOrder.size());
        std::vector<double> hz;
        // Gives each channel a different frequency, so the strongest tone identifies its source.
        // The eight-channel case runs from 300 to 1500 Hz, with 100 Hz for LFE.
        for (uint32_t i = 0; i < channels; ++i)
            hz.push_back(strcmp(c.vorbisOrder[i], "LFE") == 0 ? 100.0 : 300.0 + 200.0 * i);
        const std::vector<uint8_t> pcm = decodeAll(makeOgg(22050, channels, 0.5, hz), channels);
        ASSERT_FALSE(pcm.empty());
        for (uint32_t speaker = 0; speaker < channels; ++speaker) {
            uint32_t source = 0;
            // Has no bound of its own: it ends because each device speaker also appears in the
            // Vorbis list. A new case must keep that true.
            while (strcmp(c.vorbisOrder[source], c.deviceOrder[speaker]) != 0)
                ++source;
            // For six channels, device speaker 1 is R, found at Vorbis position 2, so 700 Hz is
            // expected there. Exact comparison works because the function returns one of the
            // candidates unchanged.
            EXPECT_EQ(strongest(pcm, channels, speaker, 22050, hz), hz[source])
                << channels << " channels, speaker " << c.deviceOrder[speaker];
        }
    }
}

// A PCM sample of three chunks or more streams a chunk at a time, in whole frames or blocks.
TEST(sound_stream_chunks, LargeSamplesStreamInChunks)
{
    struct Case {
        const char* what;
        int32_t format;
        uint32_t channels;
        uint32_t bytes;
        bool looping;
        uint32_t chunk;      // after rounding
        int32_t state;
    };
    // With 4096-byte chunks streaming begins at 12288 bytes, and the last case, at 12286, falls
    // just short. For IMA4 the chunk is cut to whole blocks: 56 blocks of 72 bytes make 4032. The
    // looping case ends 1000 bytes into its fourth chunk, so the wrap does not fall on a chunk
    // boundary.
    const Case cases[] = {
        {"five chunks of mono PCM", QE_SOUND_FORMAT_PCM16_MONO, 1, 5 * 4096, false, 4096, QE_SOUND_STREAM_PCM_CHUNKS},
        {"a looping stereo stream", QE_SOUND_FORMAT_PCM16_STEREO, 2, 3 * 4096 + 1000, true, 4096, QE_SOUND_STREAM_PCM_CHUNKS},
        {"stereo IMA4: whole 72-byte blocks", QE_SOUND_FORMAT_IMA4_STEREO, 2, 72 * 200, false, 4032, QE_SOUND_STREAM_PCM_CHUNKS},
        {"under three chunks: whole", QE_SOUND_FORMAT_PCM16_MONO, 1, 3 * 4096 - 2, false, 0, QE_SOUND_STREAM_WHOLE},
    };
    for (const Case& c : cases) {
        QeSoundAlDouble al;
        al.recordUploads = true;
        QeSoundRig rig;
        ASSERT_EQ(rig.start(), 0);
        // Set before the sample starts, since the start decides between whole and chunked
        // playback.
        qeSoundSetStreamChunkSize(4096);
        std::vector<uint8_t> data(c.bytes);
        // The second term raises the pattern by one every 256 bytes, where the first alone would
        // repeat. Byte 0 is 0 and byte 4096 is 16, so swapped or repeated chunks show up in the
        // comparison.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + i / 256);
        uint32_t offset = 0;
        const int32_t index = qeSound_StartSample(data.data(), uint32_t(data.size()), c.format,
                                                  qeSoundSampleFlags(8000, c.channels, c.looping), "chunks",
                                                  QE_SOUND_ROUTING_NON_POSITIONAL, &offset);
        ASSERT_NE(index, QE_SOUND_NO_CHANNEL) << c.what;
        const QeSoundChannel& channel = channelAt(index);
        EXPECT_EQ(channel.streamState, c.state) << c.what;
        // The sample played whole has no chunk size to check, so its zero in the table is not
        // compared.
        if (c.state == QE_SOUND_STREAM_PCM_CHUNKS) {
            EXPECT_EQ(channel.chunkSize, c.chunk) << c.what;
            EXPECT_EQ(sourceInt(index, AL_BUFFERS_QUEUED), 2) << c.what;
            if (c.looping) {
                // Two rounds and a further chunk, so both comparisons below stay inside the
                // recorded bytes and the loop is seen to carry on past its second end.
                ASSERT_TRUE(updateUntil([&] { return joined(al.uploads).size() >= 2 * data.size() + c.chunk; })) << c.what;
                EXPECT_TRUE(qeSound_IsChannelPlaying(index)) << c.what;
                const std::vector<uint8_t> played = joined(al.uploads);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), played.begin())) << c.what;
                EXPECT_TRUE(std::equal(data.begin(), data.end(), played.begin() + long(data.size()))) << c.what << ": looped whole";
            } else {
                ASSERT_TRUE(updateUntil([&] { return !qeSound_IsChannelPlaying(index); })) << c.what;
                EXPECT_EQ(joined(al.uploads), data) << c.what << ": every byte once, in order";
            }
        }
        // Checked for the whole sample too: none of the cases may leave an error in the status
        // word.
        EXPECT_EQ(qeSoundTakeStatus(), 0) << c.what;
        qeSoundSetStreamChunkSize(0);
    }
}
