// Physical voices on the device's OpenAL sources. The AL listener never moves and OpenAL's own
// distance model and Doppler are off: attenuation arrives here as a volume, and Doppler is this
// file's work, applied as pitch from the channel's listener-relative position and velocity.
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "architecture/high_level/sound/internal/win/QeSoundStreams.h"
#include "base/core/memory/QeAllocPool.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <cmath>

namespace qevo {

// Starts, restarts, tunes and frees voices, each tied to one OpenAL source. A start or steal loads
// data and marks the channel, and qeSound_SetChannelParams merely stores levels and rates.
// qeSound_Update, run once a frame, sends the stored values, starts new sources and frees stopped
// ones, so nothing is heard until it runs. The channels, shared filters and changed-effect mask
// live in the device state, and flags such as isNew, filterChanged and parametersChanged tell the
// update what is due.
static const char* const kAnonymousStart = "Anonymous StartSample";
static const char* const kAnonymousSteal = "Anonymous StealSample";

static const float kSilence = -96.3f;          // dB, the floor of every level
static const float kPositionalBoost = 7.0f;    // dB added to positional channels
static const float kLowestPitch = 0.5f;
static const float kHighestPitch = 2.0f;
// Bounds for the final AL pitch, after the rate ratio and Doppler are combined. They differ from
// the limits on the requested pitch above: a request of 2.0 is accepted there and sent as 1.99.
static const float kLowestAlPitch = 0.25f;
static const float kHighestAlPitch = 1.99f;
static const uint32_t kHighestRate = 96000;    // Hz
static const float kStereoHalfAngle = 0.523f;  // rad, either side of the pan direction
static const float kNearestDistance = 0.01f;
static const uint32_t kMicroseconds = 1000000;
// IMA4 blocks as OpenAL Soft plays them: a 4-byte header sample and 64 nibbles per channel.
static const uint32_t kIma4BlockBytes = 36;
static const uint32_t kIma4BlockSamples = 65;

static QeSoundDevice& dev()
{
    return qeSoundDeviceState();
}

static void reportAl(int32_t level, const char* prefix, ALenum error)
{
    const char* text = qeSoundAl().alGetString(error);
    qeSoundLog(level, "%s %s", prefix, text != nullptr ? text : "");
}

// Reading the AL error also clears it, and AL keeps the first error until it is read. One call can
// therefore cover several AL calls before it, while code that must blame a single call clears the
// error beforehand with alGetError.
bool qeSoundAlFailed(int32_t level, const char* prefix)
{
    const ALenum error = qeSoundAl().alGetError();
    if (error == AL_NO_ERROR)
        return false;
    reportAl(level, prefix, error);
    return true;
}

// Uses the 20 dB per decade rule: -20 dB gives 0.1 and -6 dB about 0.501. Below -200 dB the result
// is exactly 0.
float qeSoundDecibelsToGain(float decibels)
{
    return decibels < -200.0f ? 0.0f : std::pow(10.0f, decibels / 20.0f);
}

// Halves the gain for each 6.02 dB, so 0 dB gives 1 and -6.02 dB gives 0.5. The floor of -96.3 dB
// still gives about 0.000015 rather than 0; alGainFor is what turns quiet levels into true
// silence.
float qeSoundVolumeToAlGain(float decibels)
{
    return std::exp2(decibels / 6.02f);
}

// A NaN fails both comparisons and comes back unchanged.
static float clampf(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// The code is stored inverted, with a sign bit, three exponent bits and four mantissa bits. Code
// 0xFF inverts to 0 and gives 0. Code 0x00 inverts to 0xFF, so the magnitude is ((120 + 132) << 7)
// - 132 = 32124 and the result is -32124, which fits 16 bits.
int16_t qeSoundMuLawExpand(uint8_t code)
{
    const uint8_t inverted = uint8_t(~code);
    const int32_t exponent = (inverted >> 4) & 7;
    const int32_t mantissa = inverted & 0x0F;
    const int32_t magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return int16_t((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

static bool isKnownFormat(int32_t format)
{
    switch (format) {
    case QE_SOUND_FORMAT_PCM16_MONO: case QE_SOUND_FORMAT_PCM16_STEREO:
    case QE_SOUND_FORMAT_IMA4_MONO: case QE_SOUND_FORMAT_IMA4_STEREO:
    case QE_SOUND_FORMAT_MULAW_MONO: case QE_SOUND_FORMAT_MULAW_STEREO:
    case QE_SOUND_FORMAT_OGG_VORBIS:
        return true;
    default:
        return false;
    }
}

// Admits code ranges wider than the list in isKnownFormat. qeSound_StartSample tests this one
// before it looks for a channel and the exact list afterwards.
static bool isInStartRange(int32_t format)
{
    return (format >= 0x1100 && format <= 0x1211) || (format >= 0x2001 && format <= 0x2111) ||
           format == QE_SOUND_FORMAT_IMA4_MONO || format == QE_SOUND_FORMAT_IMA4_STEREO ||
           format == QE_SOUND_FORMAT_OGG_VORBIS;
}

static bool isMuLaw(int32_t format)
{
    return format == QE_SOUND_FORMAT_MULAW_MONO || format == QE_SOUND_FORMAT_MULAW_STEREO;
}

// Frame or block size B and the length in us of `count` bytes, for aligning start offsets. The
// products are 64-bit: count x 10^6 overflows 32 bits from 4,295 bytes on.
static void offsetUnits(int32_t format, uint32_t flags, uint32_t count, uint32_t rate, uint32_t* blockBytes, uint64_t* lengthUs)
{
    // A worked case: 96000 bytes of mono PCM16 at 48000 Hz give 96,000,000,000 / (2 * 48000) =
    // 1,000,000 us.
    const uint64_t scaled = uint64_t(count) * kMicroseconds;
    uint64_t divisor = 1;
    switch (format) {
    case QE_SOUND_FORMAT_PCM16_MONO: *blockBytes = 2; divisor = 2; break;
    case QE_SOUND_FORMAT_PCM16_STEREO: *blockBytes = 4; divisor = 4; break;
    case QE_SOUND_FORMAT_IMA4_MONO: *blockBytes = kIma4BlockBytes; divisor = kIma4BlockBytes; break;
    // The low bit of the channel field is set for two channels, whose block is one 36-byte part
    // for each channel, 72 bytes together.
    case QE_SOUND_FORMAT_IMA4_STEREO:
        *blockBytes = (flags & (1u << QE_SOUND_SAMPLE_CHANNELS_SHIFT)) != 0 ? 2 * kIma4BlockBytes : kIma4BlockBytes;
        divisor = *blockBytes;
        break;
    case QE_SOUND_FORMAT_MULAW_MONO: *blockBytes = 1; divisor = 1; break;
    // Both callers have passed isKnownFormat by now and Ogg Vorbis returned earlier in
    // alignStartOffset, which leaves one format for this case.
    default: *blockBytes = 2; divisor = 2; break; // mu-law stereo
    }
    const bool ima4 = format == QE_SOUND_FORMAT_IMA4_MONO || format == QE_SOUND_FORMAT_IMA4_STEREO;
    // An IMA4 block stands for 65 samples, so one 36-byte mono block at 48000 Hz lasts 36,000,000
    // * 65 / (36 * 48000) = 1354 us.
    const uint64_t numerator = ima4 ? scaled * kIma4BlockSamples : scaled;
    *lengthUs = rate == 0 ? 0 : numerator / (divisor * rate);
}

// The byte at which a start at *offset begins; false when the offset lies past the end.
static bool alignStartOffset(int32_t format, uint32_t flags, uint32_t count, uint32_t rate, uint32_t* offset, uint32_t* firstByte)
{
    *firstByte = 0;
    // An Ogg Vorbis offset is left as asked, since the stream preparation receives it as a time
    // and does its own seek.
    if (*offset == 0 || format == QE_SOUND_FORMAT_OGG_VORBIS)
        return true;
    uint32_t blockBytes = 1;
    uint64_t lengthUs = 0;
    offsetUnits(format, flags, count, rate, &blockBytes, &lengthUs);
    // This test also guards the division below: a length of 0, from a rate of 0 or an empty
    // sample, is less than any offset that reaches this point.
    if (*offset > lengthUs) {
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample: seek offset beyond end of sample!");
        return false;
    }
    // Scales time to bytes, then rounds down to a whole frame or block so that channels and blocks
    // stay intact. With 96000 bytes lasting 1,000,000 us at two bytes a frame, an offset of
    // 500,010 us gives byte 48000, and the caller's offset becomes 500,000 us.
    uint64_t byte = uint64_t(count) * *offset / lengthUs;
    byte -= byte % blockBytes;
    *firstByte = uint32_t(byte);
    *offset = uint32_t(byte * lengthUs / count);
    return true;
}

// Expands a mu-law sample into buffer A as 16-bit PCM; false with the status set.
static bool uploadMuLaw(QeSoundChannel& channel, const uint8_t* data, uint32_t count, int32_t format, uint32_t rate,
                        const char* noRam, const char* uploadFailed)
{
    QeIAllocPool* pool = qeSoundGeneralPool();
    const uint64_t bytes = 2 * uint64_t(count); // 64-bit: a 2 GiB sample doubles past 32 bits
    // A size past 32 bits takes the same path as a failed allocation, so the narrowing cast below
    // the test cannot cut it.
    int16_t* pcm = pool != nullptr && bytes <= 0xFFFFFFFFu ? static_cast<int16_t*>(pool->allocate(uint32_t(bytes), 1)) : nullptr;
    if (pcm == nullptr) {
        qeSoundLog(QE_SOUND_LOG_ERROR, noRam, channel.name);
        qeSoundSetStatus(QE_ENOMEM);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        pcm[i] = qeSoundMuLawExpand(data[i]);
    const QeSoundAlCalls& al = qeSoundAl();
    // Drops an error left by an earlier call, so that the check below speaks for this upload.
    al.alGetError();
    al.alBufferData(channel.buffers[0], format - 0xF00, pcm, ALsizei(bytes), ALsizei(rate));
    // alBufferData has copied the samples by the time it returns, so the expansion can go before
    // the error is checked, and both outcomes free it.
    pool->deallocate(pcm);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, uploadFailed)) {
        qeSoundSetStatus(QE_ENODEV);
        return false;
    }
    return true;
}

// Puts the filled buffer on the source as a queue of one. It does not clear the AL error first
// because its callers come here straight from an upload whose error has just been read.
static bool queueBufferA(QeSoundChannel& channel, const char* failed)
{
    qeSoundAl().alSourceQueueBuffers(channel.source, 1, &channel.buffers[0]);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, failed)) {
        qeSoundSetStatus(QE_ENODEV);
        return false;
    }
    return true;
}

// Whole PCM or IMA4 from byte `first` into buffer A; false with `failStatus` set.
static bool uploadWhole(QeSoundChannel& channel, const uint8_t* data, uint32_t count, uint32_t first, int32_t format,
                        uint32_t rate, const char* failed, QEerrno failStatus)
{
    const QeSoundAlCalls& al = qeSoundAl();
    al.alGetError();
    // The buffer starts at byte `first`, so position 0 of the source is the aligned start offset.
    // baseOffset puts that time back when positions are reported.
    al.alBufferData(channel.buffers[0], format, data + first, ALsizei(count - first), ALsizei(rate));
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, failed)) {
        qeSoundSetStatus(failStatus);
        return false;
    }
    return true;
}

// Must run after the data path has settled streamState. AL_LOOPING is for a sample held in one
// buffer; on a stream it would replay the queue and keep its buffers from being handed back.
// channel.looping records the request in both cases.
static void setLooping(QeSoundChannel& channel, uint32_t flags, const char* setFailed, const char* clearFailed)
{
    channel.looping = (flags & QE_SOUND_SAMPLE_LOOPING) != 0;
    const bool alLoops = channel.looping && channel.streamState == QE_SOUND_STREAM_WHOLE;
    qeSoundAl().alSourcei(channel.source, AL_LOOPING, alLoops ? AL_TRUE : AL_FALSE);
    qeSoundAlFailed(QE_SOUND_LOG_WARNING, alLoops ? setFailed : clearFailed);
}

// Attaching copies the filter's present settings into the source. That lets one lfeFilter serve
// all channels, provided it is set immediately before this call.
static void sendLfe(const QeSoundChannel& channel)
{
    const QeSoundDevice& device = dev();
    qeSoundAl().alSource3i(channel.source, AL_AUXILIARY_SEND_FILTER, ALint(device.lfeSlot), device.lfeSendIndex,
                           ALint(device.lfeFilter));
}

static void resetLfeSend(const QeSoundChannel& channel)
{
    qeSoundSetLowpass(dev().lfeFilter, 0.0f, 1.0f);
    sendLfe(channel);
}

static void setLfeLevel(const QeSoundChannel& channel, float level)
{
    // The shared filter is rewritten and attached in one go, because its contents may still be
    // those of the channel handled before.
    qeSoundSetLowpass(dev().lfeFilter, dev().lfeLevelScale * level, 1.0f);
    sendLfe(channel);
}

// The state every start and restart ends with: the first update pushes every level.
static void markStarted(QeSoundChannel& channel, uint32_t channelCount)
{
    const QeSoundDevice& device = dev();
    channel.inUse = true;
    channel.filterChanged = true;
    channel.isNew = true;
    // Centre routing is for mono, non-positional voices on a device that has the centre effect. It
    // changes how the gain is chosen later and keeps the direct filter from being sent.
    channel.centreRouted = channelCount == 1 && channel.nonPositional && device.centreEffect != 0;
    if (device.lfeEffect != 0)
        resetLfeSend(channel);
    channel.lfe = kSilence;
    // One below the floor is a value the clamped lfe level cannot take, so the first parameter
    // push sees a difference and sends the level. The volume on the next line is offset for the
    // same reason.
    channel.appliedLfe = kSilence - 1.0f;
    channel.appliedVolume = channel.volume - 1.0f;
    // Nothing the source holds is known yet: the first update sends every value.
    const float unknown = std::nanf("");
    // NaN is unequal to everything, itself included, so the first comparison in setSourceValue and
    // setSourcePosition fails and the value goes out.
    channel.appliedGain = channel.appliedRadius = channel.appliedPitch = unknown;
    channel.appliedPosition[0] = channel.appliedPosition[1] = channel.appliedPosition[2] = unknown;
}

// Replaces any position left by the slot's previous voice with a fixed direction, which
// pushNonPositional reads as a pan vector rather than a place.
static void makeNonPositional(QeSoundChannel& channel)
{
    channel.nonPositional = true;
    channel.position[0] = 0.0f;
    channel.position[1] = 0.0f;
    channel.position[2] = -1.0f;
    channel.position[3] = 0.0f;
}

// The lowest index wins. The slot is not reserved here: inUse is set in markStarted, at the end of
// a successful start.
static int32_t lowestFreeChannel()
{
    const QeSoundDevice& device = dev();
    for (uint32_t i = 0; i < device.channelCount; ++i)
        if (!device.channels[i].inUse)
            return int32_t(i);
    return QE_SOUND_NO_CHANNEL;
}

static int32_t refuse(QEerrno status)
{
    qeSoundSetStatus(status);
    return QE_SOUND_NO_CHANNEL;
}

// An Ogg Vorbis sample streams from its memory file; false with the status set.
static bool startOggStream(QeSoundChannel& channel, const void* data, uint32_t byteCount, uint32_t startOffset)
{
    // The memory file points at the caller's bytes and makes no copy, so they must stay valid for
    // as long as the stream reads them.
    channel.memoryFile = {byteCount, static_cast<const uint8_t*>(data), 0};
    const QEerrno err = qeSound_PrepareOggStream(channel, startOffset);
    if (err == QE_OK)
        return true;
    // The reference to the caller's data is dropped on failure, so the channel does not keep a
    // pointer it has no claim to.
    channel.memoryFile = QeSoundOggMemoryFile();
    qeSoundSetStatus(err);
    return false;
}

static bool isChunkStreamed(int32_t format, uint32_t byteCount)
{
    const bool pcmOrIma4 = format == QE_SOUND_FORMAT_PCM16_MONO || format == QE_SOUND_FORMAT_PCM16_STEREO ||
                           format == QE_SOUND_FORMAT_IMA4_MONO || format == QE_SOUND_FORMAT_IMA4_STEREO;
    // Streaming starts at three chunks' worth of data. The product is taken in 64 bits so that a
    // large chunk size cannot wrap it.
    return pcmOrIma4 && uint64_t(byteCount) >= 3 * uint64_t(qeSoundStreamChunkSize());
}

// A very large PCM or IMA4 sample plays in chunks of whole frames or blocks, from byte `first`;
// false with the status set.
static bool startChunkStream(QeSoundChannel& channel, const void* data, uint32_t byteCount, uint32_t first, int32_t format,
                             uint32_t flags)
{
    // Four bytes is one stereo PCM16 frame and two mono ones, so it suits both PCM formats.
    uint32_t block = 4;
    if (format == QE_SOUND_FORMAT_IMA4_MONO || format == QE_SOUND_FORMAT_IMA4_STEREO) {
        const bool stereo = format == QE_SOUND_FORMAT_IMA4_STEREO && (flags & (1u << QE_SOUND_SAMPLE_CHANNELS_SHIFT)) != 0;
        block = stereo ? 2 * kIma4BlockBytes : kIma4BlockBytes;
    }
    const uint32_t chunk = qeSoundStreamChunkSize();
    // Cuts the chunk to whole blocks, since a block split over two buffers could not be decoded. A
    // chunk of 65536 bytes with 36-byte blocks becomes 65520, and a chunk smaller than a block is
    // raised to one block.
    channel.chunkSize = chunk >= block ? chunk - chunk % block : block;
    channel.streamFormat = format;
    channel.memoryFile = {byteCount, static_cast<const uint8_t*>(data), first};
    const QEerrno err = qeSound_PrimeStream(channel);
    if (err == QE_OK)
        return true;
    // Undoes a partly primed stream: whatever was queued comes off the source, the error this may
    // raise is discarded, and the channel goes back to being a whole-sample one.
    qeSoundAl().alSourcei(channel.source, AL_BUFFER, 0);
    qeSoundAl().alGetError();
    channel.memoryFile = QeSoundOggMemoryFile();
    channel.streamState = QE_SOUND_STREAM_WHOLE;
    qeSoundSetStatus(err);
    return false;
}

// Four channels without the non-positional flag count as ambisonic and must be in a quad format.
// With the flag set they are ordinary multi-channel data and pass this test.
static bool isAmbisonicRefused(int32_t format, uint32_t channels, uint32_t routing, const char* name)
{
    if (channels != 4 || (routing & QE_SOUND_ROUTING_NON_POSITIONAL) != 0)
        return false;
    if (format == QE_SOUND_FORMAT_PCM16_QUAD || format == QE_SOUND_FORMAT_MULAW_QUAD)
        return false;
    qeSoundLog(QE_SOUND_LOG_ERROR,
               "QeSound: StartSample - %s - Ambisonic assets must be 16 bit PCM or MuLaw. Format 0x%x not implemented on PC",
               name != nullptr ? name : kAnonymousStart, unsigned(format));
    return true;
}

// Checks the format, picks a channel, loads the data and leaves the source rewound for the next
// qeSound_Update to play. startOffset is read and written: on success it holds the aligned offset
// in microseconds. The result is the channel index, or QE_SOUND_NO_CHANNEL.
int32_t qeSound_StartSample(const void* data, uint32_t byteCount, int32_t format, uint32_t flags, const char* name,
                            uint32_t routing, uint32_t* startOffset)
{
    if (!isInStartRange(format)) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: StartSample - %s - format 0x%x not implemented on PC",
                   name != nullptr ? name : kAnonymousStart, unsigned(format));
        return refuse(QE_ENOSYS);
    }
    // The field stores the count less one: 0 means mono, 1 stereo and 3 four channels.
    const uint32_t channels = ((flags >> QE_SOUND_SAMPLE_CHANNELS_SHIFT) & 7u) + 1u;
    if (isAmbisonicRefused(format, channels, routing, name))
        return refuse(QE_ENOSYS);
    const int32_t index = lowestFreeChannel();
    if (index == QE_SOUND_NO_CHANNEL) {
        qeSoundLog(QE_SOUND_LOG_DETAIL, "QeSound: StartSample: No free channel for %s!", name != nullptr ? name : kAnonymousStart);
        return refuse(QE_EAGAIN);
    }
    QeSoundChannel& channel = dev().channels[index];
    channel.name = name != nullptr ? name : kAnonymousStart;
    const bool ambisonic = channels == 4 && (routing & QE_SOUND_ROUTING_NON_POSITIONAL) == 0;
    channel.nonPositional = (routing & QE_SOUND_ROUTING_NON_POSITIONAL) != 0;
    // Multi-channel data other than ambisonic cannot be placed in space, so it is made
    // non-positional whatever the routing asked for.
    if (channels >= 2 && !ambisonic) {
        if (!channel.nonPositional)
            qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StartSample - %s - Warning: multi-channel samples are not positionable",
                       channel.name);
        channel.nonPositional = true;
    }
    if (channel.nonPositional)
        makeNonPositional(channel);
    channel.channelCount = channels;
    if (!isKnownFormat(format)) {
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample: Format %d %s is not implemented", int(format), channel.name);
        return refuse(QE_ENOSYS);
    }
    channel.routing = routing;
    const uint32_t rate = flags & QE_SOUND_SAMPLE_RATE_MASK;
    uint32_t firstByte = 0;
    if (!alignStartOffset(format, flags, byteCount, rate, startOffset, &firstByte))
        return QE_SOUND_NO_CHANNEL;
    channel.currentBuffer = 0;
    // Set before the data is loaded, because the stream paths may change it and setLooping reads
    // the outcome.
    channel.streamState = QE_SOUND_STREAM_WHOLE;
    channel.baseRate = channel.playbackRate = rate;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (format == QE_SOUND_FORMAT_OGG_VORBIS) {
        if (!startOggStream(channel, data, byteCount, *startOffset))
            return QE_SOUND_NO_CHANNEL;
    } else if (isMuLaw(format)) {
        // The whole sample: a mu-law start always begins at its first byte.
        if (!uploadMuLaw(channel, bytes, byteCount, format, rate, "QeSound: StartSample: No RAM to decode %s from muLaw!",
                         "QeSound: StartSample: muLaw alBufferData failed:") ||
            !queueBufferA(channel, "QeSound: StartSample: muLaw alSourceQueueBuffers failed:"))
            return QE_SOUND_NO_CHANNEL;
    } else if (isChunkStreamed(format, byteCount)) {
        if (!startChunkStream(channel, data, byteCount, firstByte, format, flags))
            return QE_SOUND_NO_CHANNEL;
    } else if (!uploadWhole(channel, bytes, byteCount, firstByte, format, rate, "QeSound: StartSample: alBufferData failed:", QE_ENODEV) ||
               !queueBufferA(channel, "QeSound: StartSample: alSourceQueueBuffers failed:")) {
        return QE_SOUND_NO_CHANNEL;
    }
    // The update calls alSourcePlay from pushParameters, which runs when this flag is set. Without
    // it the new voice would stay silent.
    channel.parametersChanged = true;
    setLooping(channel, flags, "QeSound: StartSample: alSourcei failed to set loop:",
               "QeSound: StartSample: alSourcei failed to prevent loop:");
    // A rewound source reports AL_INITIAL. Were it still AL_STOPPED from earlier use, the next
    // update would take the voice for finished and free the channel.
    qeSoundAl().alSourceRewind(channel.source);
    markStarted(channel, channels);
    // The buffer begins at the aligned offset, so play positions count from there.
    channel.baseOffset = isMuLaw(format) ? 0 : *startOffset;
    return index;
}

// Stops the channel's source and takes its buffers off; false with the status set.
static bool clearForRestart(int32_t index, QeSoundChannel& channel, const char* newName)
{
    const QeSoundAlCalls& al = qeSoundAl();
    // The decoder goes first, even on a channel that has finished, since a stream may leave one
    // behind.
    qeSoundReleaseStream(channel);
    if (!channel.inUse) {
        qeSoundLog(QE_SOUND_LOG_DETAIL, "QeSound: StealSample: Warning, channel %d had finished", int(index));
        return true;
    }
    al.alGetError();
    al.alSourceStop(channel.source);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: StealSample: alSourceStop failed:")) {
        qeSoundSetStatus(QE_EINVAL);
        return false;
    }
    qeSoundLog(QE_SOUND_LOG_DETAIL, "QeSound: StealSample: stopped %s to play %s", channel.name, newName);
    channel.looping = false;
    // Cleared before the new data is loaded, so a restart that fails later leaves the channel free
    // instead of claiming to play.
    channel.inUse = false;
    // AL accepts this on a stopped source, hence the stop above. Detaching is needed because a
    // buffer still attached to a source cannot be refilled.
    al.alSourcei(channel.source, AL_BUFFER, 0);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: StealSample: dequeue Buffers failed:")) {
        qeSoundSetStatus(QE_EAGAIN);
        return false;
    }
    return true;
}

// Reuses a given channel for a new sample, stopping the old one. The old sound is ended before the
// new format and offset are checked, so a refusal at that point still leaves the channel silent.
// Null data or an index out of range returns earlier and does not touch the channel.
int32_t qeSound_StealSample(int32_t index, const char* name, const void* data, uint32_t byteCount, int32_t format,
                            uint32_t flags, uint32_t routing, uint32_t* startOffset)
{
    const char* shownName = name != nullptr ? name : kAnonymousSteal;
    if (data == nullptr) {
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample: No sample data supplied for %s", shownName);
        return QE_SOUND_NO_CHANNEL;
    }
    if (index < 0 || uint32_t(index) >= dev().channelCount) {
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample:  Channel index %d is unbound", int(index));
        return refuse(QE_ERANGE);
    }
    QeSoundChannel& channel = dev().channels[index];
    if (!clearForRestart(index, channel, shownName))
        return QE_SOUND_NO_CHANNEL;
    const uint32_t channels = ((flags >> QE_SOUND_SAMPLE_CHANNELS_SHIFT) & 7u) + 1u;
    channel.nonPositional = (routing & QE_SOUND_ROUTING_NON_POSITIONAL) != 0;
    if ((flags & (1u << QE_SOUND_SAMPLE_CHANNELS_SHIFT)) != 0) {
        if (!channel.nonPositional)
            qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample - %s - Warning: stereo samples are not positionable", shownName);
        channel.nonPositional = true;
    }
    if (channel.nonPositional)
        makeNonPositional(channel);
    if (!isKnownFormat(format)) {
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: StealSample: Format %d %s is not implemented", int(format), shownName);
        return refuse(QE_ENOSYS);
    }
    qeSoundLog(QE_SOUND_LOG_DETAIL, "QeSound: StealSample: Play sample %s of length %d", shownName, int(byteCount));
    const uint32_t rate = flags & QE_SOUND_SAMPLE_RATE_MASK;
    channel.baseRate = channel.playbackRate = rate;
    uint32_t firstByte = 0;
    if (!alignStartOffset(format, flags, byteCount, rate, startOffset, &firstByte))
        return QE_SOUND_NO_CHANNEL;
    const QeSoundAlCalls& al = qeSoundAl();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    channel.name = shownName;
    channel.streamState = QE_SOUND_STREAM_WHOLE;
    if (format == QE_SOUND_FORMAT_OGG_VORBIS) {
        if (!startOggStream(channel, data, byteCount, *startOffset))
            return QE_SOUND_NO_CHANNEL;
    } else if (isMuLaw(format)) {
        if (!uploadMuLaw(channel, bytes, byteCount, format, rate, "QeSound: StealSample: No RAM to decode %s from muLaw!",
                         "QeSound: StealSample: muLaw alBufferData failed:") ||
            !queueBufferA(channel, "QeSound: StealSample: muLaw alSourceQueueBuffers failed:"))
            return QE_SOUND_NO_CHANNEL;
        if (firstByte != 0) {
            // The rewind below returns the source to its start, so a mu-law restart plays from
            // the beginning; the offset reported back stays the aligned one.
            al.alSourceRewind(channel.source);
            al.alSourcei(channel.source, AL_BYTE_OFFSET, ALint(firstByte));
            if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: StealSample: alSource seek failed:"))
                return refuse(QE_ENODEV);
        }
    } else {
        // PCM and IMA4 of any size go into buffer A whole here; the chunked path belongs to
        // qeSound_StartSample.
        if (!uploadWhole(channel, bytes, byteCount, firstByte, format, rate, "QeSound: StealSample: AL BufferData failed:", QE_EIO))
            return QE_SOUND_NO_CHANNEL;
        al.alSourceQueueBuffers(channel.source, 1, &channel.buffers[0]);
        if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: StealSample: buffer queuing failed:")) {
            qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: StealSample: unable to play %s", shownName);
            return refuse(QE_ENODEV);
        }
    }
    // As in a fresh start, the source must read AL_INITIAL so that the next update plays the
    // voice.
    al.alSourceRewind(channel.source);
    channel.parametersChanged = true;
    setLooping(channel, flags, "QeSound: StealSample: alSourcei failed to set loop:",
               "QeSound: StealSample: alSourcei failed to prevent loop:");
    channel.routing = routing;
    channel.channelCount = channels;
    markStarted(channel, channels);
    channel.baseOffset = *startOffset;
    return index;
}

// Stops the source but does not free the channel: inUse stays set until the next update sees the
// stop, detaches the buffers and releases it.
void qeSound_StopChannel(int32_t index)
{
    if (index < 0 || uint32_t(index) >= dev().channelCount)
        return;
    QeSoundChannel& channel = dev().channels[index];
    if (channel.inUse) {
        qeSoundAl().alSourceStop(channel.source);
        if (qeSoundAlFailed(QE_SOUND_LOG_WARNING, "QeSound: StopChannel: alSourceStop failed:"))
            qeSoundSetStatus(QE_EIO);
        // Sends the stop through the whole-sample branch of runStoppedStep, which detaches and
        // frees. The stream's own stopped step is passed by.
        channel.streamState = QE_SOUND_STREAM_WHOLE;
        channel.looping = false;
        // AL ignores a stop on a source that has not yet played, so it would still read AL_INITIAL
        // and the next update would start it. The request flag makes settleSourceState treat it as
        // stopped.
        channel.stopRequested = channel.isNew;
    }
    channel.channelCount = 0;
    channel.centreRouted = false;
    channel.baseOffset = 0;
}

// Stores clamped values for the next update and makes no AL calls. Levels are in dB and pitch is a
// factor.
QEerrno qeSound_SetChannelParams(int32_t index, float volume, float pitch, float treble, float lfe, float send)
{
    // The index is checked before the channel is read: a voice may hand in QE_SOUND_NO_CHANNEL.
    if (index < 0 || uint32_t(index) >= dev().channelCount) {
        qeSoundSetStatus(QE_ERANGE);
        return QE_ERANGE;
    }
    QeSoundChannel& channel = dev().channels[index];
    // The boost is added before the clamp, so a positional voice at -10 dB is stored as -3 and one
    // at -5 dB stops at 0.
    if (!channel.nonPositional) {
        volume += kPositionalBoost;
        lfe += kPositionalBoost;
        send += kPositionalBoost;
    }
    channel.volume = clampf(volume, kSilence, 0.0f);
    send = clampf(send, kSilence, 0.0f);
    // The filters are redone only on a real change, as that work costs several AL calls per voice.
    if (send != channel.send) {
        channel.send = send;
        channel.filterChanged = true;
    }
    pitch = clampf(pitch, kLowestPitch, kHighestPitch);
    if (pitch == 1.0f) {
        channel.playbackRate = channel.baseRate;
    } else {
        // Adding 0.5 rounds to the nearest hertz: 44100 at pitch 1.5 gives 66150. A base of 96000
        // at pitch 2 would give 192000 and is capped at 96000. A base rate of 0 stays 0, which the
        // update treats as a pause.
        const uint32_t rate = uint32_t(float(channel.baseRate) * pitch + 0.5f);
        channel.playbackRate = rate > kHighestRate ? kHighestRate : rate;
    }
    treble = clampf(treble, kSilence, 0.0f);
    if (treble != channel.treble) {
        channel.treble = treble;
        channel.filterChanged = true;
    }
    channel.lfe = clampf(lfe, kSilence, 0.0f);
    channel.parametersChanged = true;
    return QE_OK;
}

// The built-in is undefined for 0, so the caller tests for a set bit first.
static uint32_t lowestBit(uint32_t bits)
{
    return uint32_t(__builtin_ctz(bits));
}

// Sends a channel's direct filter and effect sends to its source. The low routing bits name effect
// objects: those in filterMask act on the direct path, and the others are sends whose bit number
// is also the slot and send number.
void qeSound_UpdateChannelDSP(int32_t index)
{
    QeSoundDevice& device = dev();
    if (index < 0 || uint32_t(index) >= device.channelCount)
        return;
    QeSoundChannel& channel = device.channels[index];
    const QeSoundAlCalls& al = qeSoundAl();
    uint32_t effects = channel.routing & QE_SOUND_ROUTING_EFFECTS;
    const uint32_t filterBits = effects & device.filterMask;
    int32_t sharedFilter = -1;
    // A source has room for one direct filter, so two or more shared filters cancel each other and
    // the voice goes without.
    if (__builtin_popcount(filterBits) >= 2)
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: UpdateChannelDSP: multiple filters clash, all ignored");
    else if (filterBits != 0)
        sharedFilter = int32_t(lowestBit(filterBits));
    effects &= ~filterBits;

    float highGain = 1.0f;
    // With a per-voice filter, the shared filter's level is folded into the voice's treble, since
    // both must fit in the one direct filter. Adding dB multiplies gains: -6 and -4 make -10 dB, a
    // gain of about 0.316.
    if (device.voiceFilter != 0) {
        float level = channel.treble;
        if (sharedFilter >= 0)
            level += device.objectLevels[sharedFilter];
        highGain = qeSoundDecibelsToGain(level);
    }
    // The mask holds the effects changed since the last update. A source's filter is a copy, so a
    // changed shared filter has to be attached again on each channel that uses it.
    const bool sharedChanged = (channel.routing & device.changedMask & device.filterMask) != 0;
    if (channel.isNew || channel.filterChanged || sharedChanged) {
        const uint32_t shared = sharedFilter >= 0 ? device.effectObjects[sharedFilter] : 0;
        const uint32_t wanted = device.voiceFilter != 0 ? device.voiceFilter : shared;
        // A source keeps a copy of its direct filter, so a copy that would come out the same
        // (a send level changed, not the treble) is not made again.
        const bool sameCopy = !channel.isNew && !sharedChanged && wanted == channel.appliedDirectFilter &&
                              highGain == channel.appliedHighGain;
        if (!sameCopy) {
            // The shared filter, or none, is the fallback when the per-voice one cannot be
            // updated.
            uint32_t direct = shared;
            if (device.voiceFilter != 0) {
                al.alGetError();
                qeSoundSetLowpassGainHf(device.voiceFilter, highGain);
                if (qeSoundAlFailed(QE_SOUND_LOG_WARNING, "QeSound: UpdateChannelDSP: per-voice filter update failed:"))
                    qeSoundSetStatus(QE_ERANGE);
                else
                    direct = device.voiceFilter;
            }
            if (!channel.centreRouted)
                al.alSourcei(channel.source, AL_DIRECT_FILTER, ALint(direct));
            // Recorded for centre-routed channels too, although no direct filter is sent to them.
            channel.appliedDirectFilter = direct;
            channel.appliedHighGain = highGain;
        }
        channel.filterChanged = false;
    }
    // Bits at or above sendCount have no send. They cause this warning and are then passed over by
    // the loop, which stops at sendCount.
    if (effects >= (1u << device.sendCount))
        qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: UpdateChannelDSP: requested Reverb not available");
    for (int32_t i = 0; i < device.sendCount; ++i) {
        if ((effects & (1u << i)) == 0) {
            // A send the routing does not ask for is detached, since the source may still hold one
            // from an earlier voice.
            al.alSource3i(channel.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, i, AL_FILTER_NULL);
        } else if (device.wetSendFilter != 0) {
            // OpenAL copies the filter at this call, so one wet filter serves every channel.
            qeSoundSetLowpass(device.wetSendFilter, qeSoundDecibelsToGain(channel.send), highGain);
            al.alSource3i(channel.source, AL_AUXILIARY_SEND_FILTER, ALint(device.effectSlots[i]), i, ALint(device.wetSendFilter));
        }
    }
    if (device.sendCount > 0)
        qeSoundAlFailed(QE_SOUND_LOG_WARNING, "QeSound: UpdateChannelDSP: OpenAL failure:");
}

// True while the slot is taken, which includes a voice waiting for its first update, a paused one
// and a stopped one not yet freed.
bool qeSound_IsChannelPlaying(int32_t index)
{
    return index != QE_SOUND_NO_CHANNEL && index >= 0 && uint32_t(index) < dev().channelCount && dev().channels[index].inUse;
}

QEerrno qeSound_GetPlayPosition(int32_t index, uint32_t* microseconds)
{
    *microseconds = 0;
    if (index < 0 || uint32_t(index) >= dev().channelCount)
        return QE_OK;
    const QeSoundChannel& channel = dev().channels[index];
    float seconds = 0.0f;
    // The source counts from the start of its buffer, so the offset at which the buffer begins is
    // added: 0.25 s into a voice started at 500,000 us reports 750,000.
    qeSoundAl().alGetSourcef(channel.source, AL_SEC_OFFSET, &seconds);
    *microseconds = channel.baseOffset + uint32_t(double(seconds) * kMicroseconds);
    return QE_OK;
}

// Works out the length from byte count, rate and channel count by a ratio for each format. Only
// Ogg Vorbis looks at the data, and it ignores the rate and channels given. An unlisted format
// returns QE_ENOSYS.
QEerrno qeSound_SampleDuration(int32_t format, uint32_t rate, uint32_t channels, uint32_t byteCount, const void* data,
                               uint32_t* microseconds)
{
    const uint64_t scaled = uint64_t(byteCount) * kMicroseconds; // 64-bit: overflows 32 from 4,295 bytes
    uint64_t numerator = scaled;
    uint64_t divisor = 0;
    switch (format) {
    case QE_SOUND_FORMAT_IMA4_MONO: numerator = scaled * kIma4BlockSamples; divisor = uint64_t(kIma4BlockBytes) * rate; break;
    case QE_SOUND_FORMAT_IMA4_STEREO: numerator = scaled * kIma4BlockSamples; divisor = uint64_t(2 * kIma4BlockBytes) * rate; break;
    case QE_SOUND_FORMAT_MULAW_MONO: divisor = rate; break;
    case QE_SOUND_FORMAT_MULAW_STEREO: divisor = uint64_t(2) * rate; break;
    case QE_SOUND_FORMAT_PCM16_MONO: case QE_SOUND_FORMAT_PCM16_STEREO:
    case QE_SOUND_FORMAT_FOREIGN_PCM16_A: case QE_SOUND_FORMAT_FOREIGN_PCM16_B:
        divisor = uint64_t(2) * rate * channels;
        break;
    case QE_SOUND_FORMAT_FOREIGN_FLOAT: divisor = uint64_t(4) * rate * channels; break;
    case QE_SOUND_FORMAT_FOREIGN_ADPCM: case QE_SOUND_FORMAT_FOREIGN_ADPCM_B:
        // The ratio counts 28 samples for every 16 bytes of a channel, so 16 mono bytes at 28000
        // Hz come to 1000 us.
        numerator = scaled * 28;
        divisor = uint64_t(16) * rate * channels;
        break;
    case QE_SOUND_FORMAT_OGG_VORBIS:
        return qeSoundOggDuration(data, byteCount, microseconds);
    default:
        return QE_ENOSYS;
    }
    // A rate of 0, or a channel count of 0 where the format uses it, is refused before the
    // division.
    if (divisor == 0)
        return QE_EINVAL;
    // The result is held at the 32-bit limit, about 71.6 minutes, instead of wrapping to a short
    // length.
    const uint64_t length = numerator / divisor;
    *microseconds = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(length);
    return QE_OK;
}

// Changes flags alone. Detaching buffers and rewinding the source are up to the caller, and have
// to happen for the next start to find the source ready.
void qeSoundFreeChannel(QeSoundChannel& channel)
{
    channel.inUse = false;
    channel.parametersChanged = false;
}

// A stopped whole-sample channel gives its buffers back and becomes free; a stream has its own.
static ALint runStoppedStep(QeSoundChannel& channel)
{
    if (channel.streamState != QE_SOUND_STREAM_WHOLE)
        return qeSoundRunStreamStoppedStep(channel);
    // A stream stopped from outside leaves its decoder behind.
    qeSoundReleaseStream(channel);
    const QeSoundAlCalls& al = qeSoundAl();
    al.alGetError();
    // Detaching makes buffer A free to be refilled by the next start. Should it fail, the channel
    // is still released so that the slot is not lost.
    al.alSourcei(channel.source, AL_BUFFER, 0);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: failed to detach stopped voice buffers:")) {
        qeSoundSetStatus(QE_EIO);
        qeSoundFreeChannel(channel);
        return AL_STOPPED;
    }
    // Returns the source to AL_INITIAL, so the next voice on this channel is not mistaken for one
    // that has already stopped.
    al.alSourceRewind(channel.source);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourceRewind on stopped stream failed:"))
        qeSoundSetStatus(QE_EIO);
    qeSoundFreeChannel(channel);
    return AL_STOPPED;
}

// Anything under the device's floor becomes exact silence, and anything above 0 dB is held at full
// gain.
static float alGainFor(float volume, float gainFloor)
{
    if (volume < gainFloor)
        return 0.0f;
    if (volume > 0.0f)
        return 1.0f;
    return qeSoundVolumeToAlGain(volume);
}

// `what` is a format string with one %s, filled with the sample's name. The AL error is read here,
// so callers must not read it first.
static void reportPitchFailure(int32_t index, const QeSoundChannel& channel, float pitch, const char* what)
{
    const ALenum error = qeSoundAl().alGetError();
    if (error == AL_NO_ERROR)
        return;
    qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: Update: pitch bend %1.3f on channel %d", double(pitch), int(index));
    reportAl(QE_SOUND_LOG_ERROR, " AL report:", error);
    qeSoundLog(QE_SOUND_LOG_WARNING, what, channel.name);
    qeSoundSetStatus(QE_EIO);
}

// The source's gain, position, radius and pitch are set only when they differ from what the
// source was last given: what it ends up holding is the same, with a fraction of the calls.
static bool setSourceValue(ALuint source, ALenum param, float value, float* applied)
{
    // The result says whether an AL call was made, which lets callers skip the error check when
    // nothing was sent.
    if (value == *applied)
        return false;
    qeSoundAl().alSourcef(source, param, value);
    *applied = value;
    return true;
}

static bool setSourcePosition(QeSoundChannel& channel, float x, float y, float z)
{
    float* applied = channel.appliedPosition;
    // The three parts are sent together if any one differs, since AL takes a position as one
    // value.
    if (x == applied[0] && y == applied[1] && z == applied[2])
        return false;
    qeSoundAl().alSource3f(channel.source, AL_POSITION, x, y, z);
    applied[0] = x;
    applied[1] = y;
    applied[2] = z;
    return true;
}

static void pushNonPositional(int32_t index, QeSoundChannel& channel, float gainFloor)
{
    const QeSoundDevice& device = dev();
    const QeSoundAlCalls& al = qeSoundAl();
    const float* p = channel.position;
    // Only a centre-routed channel keeps the gain with the floor applied; any other gets the
    // plain gain straight after it, so only that one is sent.
    const float flooredGain = alGainFor(channel.volume, gainFloor);
    if (channel.volume > 0.0f)
        channel.volume = 0.0f;
    const float gain = channel.centreRouted ? flooredGain : qeSoundVolumeToAlGain(channel.volume);
    if (device.stereoAnglesParameter != 0 && channel.channelCount == 2) {
        // The pan direction lies in the x-z plane, and the two speakers sit 0.523 rad to either
        // side. The default direction (0, 0, -1) gives -1.571, so the pair is about -1.048 and
        // -2.094.
        const float angle = std::atan2(p[2], p[0]);
        const float angles[2] = {angle + kStereoHalfAngle, angle - kStereoHalfAngle};
        al.alSourcefv(channel.source, device.stereoAnglesParameter, angles);
        if (!channel.centreRouted && setSourceValue(channel.source, AL_GAIN, gain, &channel.appliedGain))
            qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSourcef non-3D AL_GAIN failed:");
    } else {
        // The pan vector's axes are exchanged for AL's: x takes -z and z takes -x, so (0, 0, -1)
        // goes out as x = 1 with the others 0.
        bool called = setSourcePosition(channel, -p[2], p[1], -p[0]);
        called |= setSourceValue(channel.source, AL_GAIN, gain, &channel.appliedGain);
        if (device.sourceRadiusParameter != 0 && setSourceValue(channel.source, device.sourceRadiusParameter, 0.0f, &channel.appliedRadius))
            qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSourcef AL_SOURCE_RADIUS failed:");
        if (called)
            qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSource3f non-3D AL_POSITION failed:");
    }
    // A rate of 0 means paused, so the pitch is left alone. A base rate of 0 also yields a
    // playback rate of 0, which keeps the division below off zero.
    if (channel.playbackRate != 0) {
        const float pitch = clampf(float(channel.playbackRate) / float(channel.baseRate), kLowestAlPitch, kHighestAlPitch);
        if (setSourceValue(channel.source, AL_PITCH, pitch, &channel.appliedPitch))
            reportPitchFailure(index, channel, pitch, "QeSound: Update: pitch bend failed on %s");
    }
}

// Doppler from the listener-relative position and velocity: a source closing at the speed of
// sound or faster gets 0, which the pitch clamp turns into the lowest pitch. The radial speed
// divides by the true distance (0.01 only at the listener itself): padding every distance would
// leave a source closing at exactly the speed of sound just below it, at the highest pitch.
static float dopplerShift(const QeSoundChannel& channel, float speedOfSound)
{
    const float* p = channel.position;
    const float* v = channel.velocity;
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const float distance = length > kNearestDistance ? length : kNearestDistance;
    // Projects the velocity on the line to the listener; positive means moving away. At (10, 0, 0)
    // with velocity (-34.3, 0, 0) it is -34.3, and with sound at 343 the shift is 343 / 308.7,
    // about 1.11.
    const float receding = (p[0] * v[0] + p[1] * v[1] + p[2] * v[2]) / distance;
    return receding > -speedOfSound ? speedOfSound / (receding + speedOfSound) : 0.0f;
}

static void pushPositional(int32_t index, QeSoundChannel& channel, float gainFloor)
{
    const QeSoundDevice& device = dev();
    if (setSourceValue(channel.source, AL_GAIN, alGainFor(channel.volume, gainFloor), &channel.appliedGain))
        qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSourcef AL_GAIN failed:");
    if (setSourcePosition(channel, channel.position[0], channel.position[1], channel.position[2]))
        qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSource3f 3D AL_POSITION failed:");
    // The magnitude is used because AL does not take a negative radius.
    if (device.sourceRadiusParameter != 0 &&
        setSourceValue(channel.source, device.sourceRadiusParameter, std::fabs(channel.radius), &channel.appliedRadius))
        qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: alSourcef AL_SOURCE_RADIUS failed:");
    if (channel.playbackRate != 0) {
        const float ratio = float(channel.playbackRate) / float(channel.baseRate);
        // The clamp follows the product, so rate and Doppler share one limit: a ratio of 2 with a
        // shift of 1.11 is sent as 1.99.
        const float pitch = clampf(ratio * dopplerShift(channel, device.speedOfSound), kLowestAlPitch, kHighestAlPitch);
        if (setSourceValue(channel.source, AL_PITCH, pitch, &channel.appliedPitch))
            reportPitchFailure(index, channel, pitch, "QeSound: Update: Doppler failed on %s");
    }
}

static void pushParameters(int32_t index, QeSoundChannel& channel)
{
    const QeSoundDevice& device = dev();
    const QeSoundAlCalls& al = qeSoundAl();
    // The LFE level depends on the volume as well, because the source's own gain also scales its
    // sends. Dividing by the volume's gain cancels that: lfe at -12 dB and volume at -6 dB need a
    // send of about 0.5. Clamped volumes go no lower than -96.3 dB, so the divisor is above 0.
    if (channel.lfe != channel.appliedLfe || channel.volume != channel.appliedVolume) {
        if (device.lfeEffect != 0)
            setLfeLevel(channel, qeSoundDecibelsToGain(channel.lfe) / qeSoundDecibelsToGain(channel.volume));
        channel.appliedLfe = channel.lfe;
        channel.appliedVolume = channel.volume;
    }
    // A rate of 0 cannot be expressed as an AL pitch, so it pauses the source. settleSourceState
    // resumes it once the rate is no longer 0.
    if (channel.playbackRate == 0) {
        al.alSourcePause(channel.source);
        if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourcePause failed:")) {
            qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: Update: pause failed on %s", channel.name);
            qeSoundSetStatus(QE_EIO);
        }
    }
    if (channel.nonPositional)
        pushNonPositional(index, channel, device.gainFloor);
    else
        pushPositional(index, channel, device.gainFloor);
    // A new voice keeps parametersChanged set. At rate 0 it stays new and returns here each update
    // until a rate arrives; otherwise it plays now and its values are compared once more next
    // frame.
    if (!channel.isNew) {
        channel.parametersChanged = false;
    } else if (channel.playbackRate != 0) {
        al.alSourcePlay(channel.source);
        if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourcePlay on new voice failed:")) {
            qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: Update: play failed on %s", channel.name);
            qeSoundSetStatus(QE_EIO);
            // A voice that would not start gives up its channel at once, and qeSound_Update tests
            // inUse again before it runs the stream step.
            channel.inUse = false;
        }
        channel.isNew = false;
    }
}

// The source's state after stopped and paused channels are dealt with; 0 when the channel is
// done for this frame.
static ALint settleSourceState(QeSoundChannel& channel)
{
    const QeSoundAlCalls& al = qeSoundAl();
    // Preset so that a query which fails and writes nothing counts as stopped, and the channel is
    // released.
    ALint state = AL_STOPPED;
    al.alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED || channel.stopRequested) {
        channel.stopRequested = false;
        if (channel.streamState == QE_SOUND_STREAM_PCM_CHUNKS)
            qeSoundLog(QE_SOUND_LOG_WARNING, "QeSound: Update: substream %d has stopped", int(channel.substream));
        // The stopped step's result replaces the state. AL_STOPPED leads to 0 below, which ends
        // the frame for this channel.
        state = runStoppedStep(channel);
    } else if (state == AL_PAUSED) {
        // Still paused on request, so nothing more is sent; stored changes wait until the rate is
        // set again.
        if (channel.playbackRate == 0)
            return 0;
        al.alSourcePlay(channel.source);
        if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourcePlay on paused voice failed:"))
            qeSoundSetStatus(QE_EIO);
        state = AL_PLAYING;
    }
    // A source in this state has not played yet, so pushParameters must start it.
    if (state == AL_INITIAL)
        channel.isNew = true;
    return state == AL_PLAYING || state == AL_INITIAL ? state : 0;
}

void qeSound_Update()
{
    QeSoundDevice& device = dev();
    const QeSoundAlCalls& al = qeSoundAl();
    ALCdevice* alcDevice = static_cast<ALCdevice*>(device.device);
    if (alcDevice == nullptr)
        return;
    // An error already on the device ends the update before any channel is touched, and the
    // channels' pending flags stay set for the next call.
    ALCenum alcError = al.alcGetError(alcDevice);
    if (alcError != ALC_NO_ERROR) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: Update: ALC Process Context failed before channel scan: %s",
                   al.alcGetString(alcDevice, alcError));
        qeSoundSetStatus(QE_EIO);
        return;
    }
    // Every source's settings of this frame reach the mixer together, in one update, rather
    // than one update for each setting.
    al.alDeferUpdatesSOFT();
    for (uint32_t i = 0; i < device.channelCount; ++i) {
        QeSoundChannel& channel = device.channels[i];
        if (!channel.inUse || settleSourceState(channel) == 0)
            continue;
        // Filters and sends are set before the parameters because pushParameters may start the
        // source, which should begin with its effects in place.
        if (channel.filterChanged || (channel.routing & device.changedMask) != 0)
            qeSound_UpdateChannelDSP(int32_t(i));
        if (channel.parametersChanged)
            pushParameters(int32_t(i), channel);
        if (channel.streamState != QE_SOUND_STREAM_WHOLE && channel.inUse)
            qeSoundRunStreamStep(channel);
    }
    al.alProcessUpdatesSOFT();
    // Cleared after the whole scan, since all channels using a changed effect have to see its bit.
    device.changedMask = 0;
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: AL error:"))
        qeSoundSetStatus(QE_EIO);
    alcError = al.alcGetError(alcDevice);
    if (alcError != ALC_NO_ERROR) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: Update: ALC Process Context failed after channel scan: %s",
                   al.alcGetString(alcDevice, alcError));
        qeSoundSetStatus(QE_EIO);
    }
}

} // namespace qevo
