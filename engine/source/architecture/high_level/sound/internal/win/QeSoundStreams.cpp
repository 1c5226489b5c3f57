// Streaming voices. A stream keeps two buffers queued on its source: each time the source has
// played one, the update takes it off, fills it with what comes next and queues it again, so
// playback runs on without a gap. A looping Ogg stream that reaches its end inside a buffer
// fills the rest of that buffer from the start of the stream. The decoder state of channel i is
// s_decoders[i]; the channel points at it while a stream is open.
#include "architecture/high_level/sound/internal/win/QeSoundStreams.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

static const uint32_t kMicroseconds = 1000000;
// An IMA4 block of one channel is 36 bytes and decodes to 65 samples, so a stereo frame group
// takes two blocks, 72 bytes, for 65 frames.
static const uint32_t kIma4BlockBytes = 36;   // a channel's block
static const uint32_t kIma4BlockSamples = 65;
// int16 samples are reordered in place in the decode buffer.
static const uint32_t kDecodeBufferAlignment = 16;

// Static storage keeps each decoder at a fixed address while it is open, and opening a stream
// needs no allocation for it.
static OggVorbis_File s_decoders[QE_SOUND_MAX_CHANNELS];
static uint32_t s_chunkBytes = QE_SOUND_STREAM_CHUNK_BYTES;

// Zero restores the default size. The chunk steps below read the channel's own chunkSize, so a new
// value here does not resize a stream that already has one.
void qeSoundSetStreamChunkSize(uint32_t bytes)
{
    s_chunkBytes = bytes != 0 ? bytes : QE_SOUND_STREAM_CHUNK_BYTES;
}

uint32_t qeSoundStreamChunkSize()
{
    return s_chunkBytes;
}

static OggVorbis_File* decoderOf(QeSoundChannel& channel)
{
    return static_cast<OggVorbis_File*>(channel.decoder);
}

static OggVorbis_File* decoderSlot(QeSoundChannel& channel)
{
    // The index comes from the channel's address, so the reference must be to an element of the
    // device's channel table; a copy of a channel would give a meaningless slot.
    return &s_decoders[&channel - qeSoundDeviceState().channels];
}

// A null pointer marks a closed decoder, which makes a second call harmless; the cleanup paths
// rely on this and call it without knowing how far an open got.
static void closeDecoder(QeSoundChannel& channel)
{
    if (channel.decoder == nullptr)
        return;
    qeSoundVorbis().clear(decoderOf(channel));
    channel.decoder = nullptr;
}

static void freeDecodeBuffer(QeSoundChannel& channel)
{
    if (channel.decodeBuffer == nullptr)
        return;
    if (QeIAllocPool* pool = qeSoundGeneralPool())
        pool->deallocate(channel.decodeBuffer);
    // qeSound_PrepareOggStream takes a non-null pointer here to mean that the channel is still
    // busy, so it has to be cleared for the voice to stream again.
    channel.decodeBuffer = nullptr;
    channel.decodeBufferSize = 0;
}

// Gives up what the channel holds on the decoding side and copes with a half-prepared stream, as
// both helpers skip what is absent. The source, its queue and streamState are untouched: buffers
// already queued play on from OpenAL's own copies.
void qeSoundReleaseStream(QeSoundChannel& channel)
{
    freeDecodeBuffer(channel);
    closeDecoder(channel);
    channel.memoryFile.data = nullptr;
}

// Playing time of a buffer, used to move baseOffset on when that buffer leaves the queue. 176400
// bytes of 16-bit stereo at 44100 Hz are 176400 / 4 = 44100 frames, so 1000000 us; 3600 bytes of
// mono IMA4 are 6500 frames. Fractions are dropped, and an unknown rate gives 0.
static uint32_t bytesToMicroseconds(const QeSoundChannel& channel, uint32_t bytes)
{
    if (channel.baseRate == 0)
        return 0;
    // 64 bits are needed for the product below: 4295 frames times 1000000 already exceeds a 32-bit
    // value.
    uint64_t frames = 0;
    switch (channel.streamFormat) {
    case QE_SOUND_FORMAT_IMA4_MONO: frames = uint64_t(bytes) * kIma4BlockSamples / kIma4BlockBytes; break;
    case QE_SOUND_FORMAT_IMA4_STEREO: frames = uint64_t(bytes) * kIma4BlockSamples / (2 * kIma4BlockBytes); break;
    default: {
        // Only opening an Ogg decoder sets streamChannels in this code, so a chunk stream has to
        // go by channelCount. The 2 is the size of a 16-bit sample, and a count of 0 is taken as 1
        // to keep the division valid.
        const uint32_t channels = channel.streamState == QE_SOUND_STREAM_PCM_CHUNKS ? channel.channelCount : channel.streamChannels;
        frames = bytes / (2 * uint64_t(channels != 0 ? channels : 1));
    }
    }
    return uint32_t(frames * kMicroseconds / channel.baseRate);
}

// Uploads `bytes` to buffer `slot` and remembers how much it holds; false (logged) on an AL error.
static bool upload(QeSoundChannel& channel, uint32_t slot, const void* data, uint32_t bytes, int32_t format, const char* failed)
{
    const QeSoundAlCalls& al = qeSoundAl();
    // OpenAL keeps the first error until it is read, so an old one is dropped here; otherwise it
    // would be blamed on this upload.
    al.alGetError();
    al.alBufferData(channel.buffers[slot], format, data, ALsizei(bytes), ALsizei(channel.baseRate));
    // Needed once the buffer has been played: its length then goes into baseOffset. After a failed
    // upload the callers do not queue the slot, so the value goes unused.
    channel.bufferBytes[slot] = bytes;
    return !qeSoundAlFailed(QE_SOUND_LOG_ERROR, failed);
}

// Any name other than that of the second buffer maps to slot 0, so the argument must be one that
// this channel's source gave back.
static uint32_t slotOf(const QeSoundChannel& channel, ALuint buffer)
{
    return buffer == channel.buffers[1] ? 1u : 0u;
}

// `offset` is a byte position in the decode buffer, and the result counts only the bytes added
// after it, which lets refillOggBuffer sum two calls. 0 stands for the end of the stream as well
// as for a missing decoder or buffer.
uint32_t qeSoundOggDecode(QeSoundChannel& channel, uint32_t offset)
{
    if (channel.decoder == nullptr || channel.decodeBuffer == nullptr)
        return 0;
    return qeSoundOggRead(decoderOf(channel), static_cast<uint8_t*>(channel.decodeBuffer), offset, channel.decodeBufferSize,
                          channel.streamChannels);
}

// Opens the decoder over the memory file and reads the stream's layout; 0 or the failure code,
// with the decoder closed again on failure.
static QEerrno openOggDecoder(QeSoundChannel& channel, int32_t* format)
{
    const QeSoundVorbisLibrary& vorbis = qeSoundVorbis();
    OggVorbis_File* decoder = decoderSlot(channel);
    // The decoder keeps the address of channel.memoryFile and reads through it until cleared, so
    // that member must stay in place, with its data set, for as long as the stream is open. On
    // failure channel.decoder stays null and there is nothing to clear.
    if (vorbis.openCallbacks(&channel.memoryFile, decoder, nullptr, 0, qeSoundOggCallbacks()) != 0) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - failed to set up Ogg Vorbis callbacks!", channel.name);
        return QE_ENOSYS;
    }
    // Set before the checks that follow, because closeDecoder works through this pointer and would
    // otherwise skip the decoder on their failure paths.
    channel.decoder = decoder;
    *format = QE_SOUND_FORMAT_OGG_VORBIS;
    // Without stream information there is no buffer size to decode into.
    const vorbis_info* info = vorbis.info(decoder, -1);
    if (info == nullptr || info->rate <= 0 || info->channels <= 0) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - no stream information", channel.name);
        closeDecoder(channel);
        return QE_ERANGE;
    }
    // The stream's own rate replaces whatever the channel held, for the uploads as well as for the
    // time calculation.
    channel.baseRate = channel.playbackRate = uint32_t(info->rate);
    channel.streamChannels = uint32_t(info->channels);
    if (!qeSoundOggBufferLayout(channel.baseRate, channel.streamChannels, format, &channel.decodeBufferSize) ||
        channel.decodeBufferSize == 0) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - %d channel data is not supported", channel.name,
                   info->channels);
        // No buffer has been allocated yet, so a size left here would describe memory that does
        // not exist.
        channel.decodeBufferSize = 0;
        closeDecoder(channel);
        return QE_ERANGE;
    }
    return QE_OK;
}

// Takes microseconds, while the decoder wants seconds: 1500000 becomes 1.5. A failed seek is
// logged as a warning only, yet its error code still makes the whole prepare fail.
static QEerrno seekOggStart(QeSoundChannel& channel, uint32_t startOffset)
{
    if (startOffset == 0)
        return QE_OK;
    const double seconds = double(startOffset) / kMicroseconds;
    const int result = qeSoundVorbis().timeSeek(decoderOf(channel), seconds);
    if (result == 0)
        return QE_OK;
    qeSoundLog(QE_SOUND_LOG_WARNING, "PrepareOggStream: Ogg Vorbis seek to %f failed, error %d!", seconds, result);
    return QE_EINVAL;
}

// The size must already have been set by openOggDecoder. The channel owns the memory until
// freeDecodeBuffer returns it to the same pool; having no pool counts as out of memory.
static QEerrno allocateDecodeBuffer(QeSoundChannel& channel)
{
    QeIAllocPool* pool = qeSoundGeneralPool();
    channel.decodeBuffer = pool != nullptr ? pool->allocate(channel.decodeBufferSize, kDecodeBufferAlignment) : nullptr;
    if (channel.decodeBuffer != nullptr)
        return QE_OK;
    qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - failed to allocate memory for decoded OggVorbis data",
               channel.name);
    return QE_ENOMEM;
}

// Decodes and queues buffer A, then buffer B when the stream has more.
static QEerrno queueFirstOggBuffers(QeSoundChannel& channel, int32_t format)
{
    const QeSoundAlCalls& al = qeSoundAl();
    uint32_t bytes = qeSoundOggDecode(channel, 0);
    if (bytes == 0) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - nothing to play!", channel.name);
        return QE_EIO;
    }
    al.alGetError();
    al.alBufferData(channel.buffers[0], format, channel.decodeBuffer, ALsizei(bytes), ALsizei(channel.baseRate));
    al.alSourceQueueBuffers(channel.source, 1, &channel.buffers[0]);
    channel.bufferBytes[0] = bytes;
    // Decoding continues where buffer A ended. If nothing is left, the source starts with one
    // buffer and slot 1 stays unqueued; a looping stream then goes back to its start at the first
    // refill.
    bytes = qeSoundOggDecode(channel, 0);
    if (bytes != 0) {
        // OpenAL copied buffer A's data, so the one decode buffer serves B too.
        al.alBufferData(channel.buffers[1], format, channel.decodeBuffer, ALsizei(bytes), ALsizei(channel.baseRate));
        al.alSourceQueueBuffers(channel.source, 1, &channel.buffers[1]);
        channel.bufferBytes[1] = bytes;
    }
    // One check covers all the calls since alGetError, as OpenAL holds on to the first error.
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream: OpenAL buffer setup failed:")) {
        // Buffer 0 empties the source's whole queue, so a buffer A that was queued before the
        // failure does not stay attached. The alGetError after it drops any error from this
        // cleanup.
        al.alSourcei(channel.source, AL_BUFFER, 0);
        al.alGetError();
        return QE_EIO;
    }
    return QE_OK;
}

// The order matters: opening yields the rate, format and buffer size, the seek has to come before
// the first decode, and queueing needs the allocated buffer. Each step runs only if the one before
// succeeded, and any failure releases everything. The source is filled but not started.
// channel.memoryFile must already cover the asset.
QEerrno qeSound_PrepareOggStream(QeSoundChannel& channel, uint32_t startOffset)
{
    if (!qeSoundOggIsLoaded()) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream: no Ogg Vorbis DLLs loaded");
        return QE_ENOSYS;
    }
    if (channel.decodeBuffer != nullptr) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: PrepareOggStream - %s - no free buffer for Ogg Vorbis decoding!", channel.name);
        return QE_EBUSY;
    }
    closeDecoder(channel);
    int32_t format = QE_SOUND_FORMAT_OGG_VORBIS;
    QEerrno err = openOggDecoder(channel, &format);
    if (err == QE_OK)
        err = seekOggStart(channel, startOffset);
    if (err == QE_OK)
        err = allocateDecodeBuffer(channel);
    if (err == QE_OK)
        err = queueFirstOggBuffers(channel, format);
    if (err != QE_OK) {
        qeSoundReleaseStream(channel);
        return err;
    }
    // Format and state are written only after success, so a failed prepare does not turn the
    // channel into an Ogg stream for the update.
    channel.streamFormat = format;
    channel.streamState = QE_SOUND_STREAM_OGG;
    channel.currentBuffer = 0;
    return QE_OK;
}

// Takes the oldest played buffer off the source; its slot, or -1 (logged, status set).
static int32_t unqueuePlayed(QeSoundChannel& channel, const char* failed)
{
    const QeSoundAlCalls& al = qeSoundAl();
    ALuint buffer = 0;
    al.alGetError();
    al.alSourceUnqueueBuffers(channel.source, 1, &buffer);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, failed)) {
        qeSoundSetStatus(QE_EIO);
        return -1;
    }
    return int32_t(slotOf(channel, buffer));
}

// Both refill paths call this straight after a successful upload, whose check has just read the
// error state, so no alGetError is needed first.
static void queueSlot(QeSoundChannel& channel, uint32_t slot, const char* failed)
{
    qeSoundAl().alSourceQueueBuffers(channel.source, 1, &channel.buffers[slot]);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, failed))
        qeSoundSetStatus(QE_ENODEV);
}

// Seeks the decoder to sample 0 and restarts the time count. This overrides the length runOggStep
// has just added to baseOffset, which is why that addition comes before the refill.
static void restartOggFromTop(QeSoundChannel& channel)
{
    channel.baseOffset = 0;
    qeSoundVorbis().pcmSeek(decoderOf(channel), 0);
}

// Decodes what follows into the played buffer in `slot` and queues it again; at the end of a
// one-shot stream the decoder goes and the stream drains.
static void refillOggBuffer(QeSoundChannel& channel, uint32_t slot)
{
    uint32_t bytes = qeSoundOggDecode(channel, 0);
    if (bytes != 0) {
        // A short decode means the end was reached inside this buffer. With 1000 bytes of room and
        // 300 decoded, the second decode writes from byte 300 and adds up to 700. There is one
        // restart per refill, so a stream shorter than the gap leaves the buffer partly filled,
        // and only `bytes` are uploaded.
        if (channel.looping && bytes < channel.decodeBufferSize) {
            restartOggFromTop(channel);
            bytes += qeSoundOggDecode(channel, bytes);
        }
        if (!upload(channel, slot, channel.decodeBuffer, bytes, channel.streamFormat,
                    "QeSound: Update: failed to buffer data for Ogg voice:")) {
            qeSoundSetStatus(QE_EIO);
            return;
        }
        queueSlot(channel, slot, "QeSound: Update: failed to queue buffer for Ogg loop:");
    } else if (channel.looping) {
        // The stream ended exactly where the previous buffer did, so this one starts at the top.
        restartOggFromTop(channel);
        bytes = qeSoundOggDecode(channel, 0);
        // Nothing even from the start: the slot stays off the queue instead of retrying without
        // end.
        if (bytes == 0) {
            qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound: Update: failed to decode restart data for Ogg loop");
            qeSoundSetStatus(QE_EIO);
            return;
        }
        if (!upload(channel, slot, channel.decodeBuffer, bytes, channel.streamFormat,
                    "QeSound: Update: failed to buffer data for Ogg loop:")) {
            qeSoundSetStatus(QE_EIO);
            return;
        }
        queueSlot(channel, slot, "QeSound: Update: failed to queue buffer for Ogg loop:");
    } else {
        // The other buffer may still be playing. In this state qeSoundRunStreamStep does nothing
        // more, and finishOgg cleans up once the source has stopped.
        channel.streamState = QE_SOUND_STREAM_OGG_ENDED;
        qeSoundReleaseStream(channel);
    }
}

static ALint processedBuffers(const QeSoundChannel& channel)
{
    // Starts at 0 so that a failed query reads as nothing to refill.
    ALint processed = 0;
    qeSoundAl().alGetSourcei(channel.source, AL_BUFFERS_PROCESSED, &processed);
    return processed;
}

static void runOggStep(QeSoundChannel& channel)
{
    // The count is read once. On a stopped source a buffer that was just queued again counts as
    // processed too, so asking anew on each pass could go on for ever.
    for (ALint processed = processedBuffers(channel); processed > 0; --processed) {
        // A refill in an earlier pass may have ended the stream. Played buffers that remain are
        // then only taken off, since the decoder is gone.
        const bool refill = channel.streamState == QE_SOUND_STREAM_OGG;
        const int32_t slot = unqueuePlayed(channel, "QeSound: Update: failed to unqueue data for Ogg voice:");
        if (slot < 0 || !refill)
            continue;
        // The play position counts on from the end of what was taken off.
        channel.baseOffset += bytesToMicroseconds(channel, channel.bufferBytes[slot]);
        // Comes after the offset is advanced, because the refill overwrites bufferBytes[slot] and
        // may set baseOffset back to 0.
        refillOggBuffer(channel, uint32_t(slot));
    }
}

// The next piece of a chunk stream: its bytes from the memory file's position, which moves on
// (back to the start for a loop). A tail shorter than two chunks goes whole.
static uint32_t takeChunk(QeSoundChannel& channel, const uint8_t** bytes)
{
    QeSoundOggMemoryFile& file = channel.memoryFile;
    const uint32_t left = file.dataSize - file.readPosition;
    *bytes = file.data != nullptr ? file.data + file.readPosition : nullptr;
    // With chunks of 100 bytes and 150 left, all 150 go in one buffer rather than leaving a scrap
    // of 50 that could run dry quickly; with 200 left, two buffers of 100 follow.
    if (left < 2 * channel.chunkSize) {
        // A loop rewinds as soon as its tail is handed out, before it has been heard, so the next
        // call already delivers the start.
        file.readPosition = channel.looping ? 0 : file.dataSize;
        return left;
    }
    file.readPosition += channel.chunkSize;
    return channel.chunkSize;
}

// OpenAL Soft reads AL_BUFFER of a queued source as 0, so the buffer to refill is the one the
// source has played and gives back, not the one besides its current buffer.
static void runChunkStep(QeSoundChannel& channel)
{
    const QeSoundOggMemoryFile& file = channel.memoryFile;
    // Handles one buffer per call, unlike the Ogg step. A one-shot stream with all its data handed
    // out leaves its played buffers on the queue; they are detached in restartChunkStream after
    // the source stops.
    if (processedBuffers(channel) <= 0 || (file.readPosition >= file.dataSize && !channel.looping))
        return;
    const int32_t slot = unqueuePlayed(channel, "QeSound: Update: failed to unqueue buffer for voice:");
    if (slot < 0)
        return;
    channel.baseOffset += bytesToMicroseconds(channel, channel.bufferBytes[slot]);
    const uint8_t* bytes = nullptr;
    const uint32_t count = takeChunk(channel, &bytes);
    if (bytes == nullptr) {
        qeSoundSetStatus(QE_EFAULT);
        return;
    }
    if (!upload(channel, uint32_t(slot), bytes, count, channel.streamFormat, "QeSound: Update: failed to buffer data for voice:")) {
        qeSoundSetStatus(QE_EIO);
        return;
    }
    queueSlot(channel, uint32_t(slot), "QeSound: Update: failed to queue buffer for voice:");
}

// Other states need no work here; an ended Ogg stream simply drains until the source stops.
void qeSoundRunStreamStep(QeSoundChannel& channel)
{
    if (channel.streamState == QE_SOUND_STREAM_OGG)
        runOggStep(channel);
    else if (channel.streamState == QE_SOUND_STREAM_PCM_CHUNKS)
        runChunkStep(channel);
}

// Fills and queues both buffers from the memory file's current position, for a restart after
// starvation as well. The buffers must not be on a queue, since OpenAL refuses new data for those,
// and starting the source is left to the caller.
QEerrno qeSound_PrimeStream(QeSoundChannel& channel)
{
    QeSoundOggMemoryFile& file = channel.memoryFile;
    if (file.data == nullptr)
        return QE_ENOENT;
    channel.streamState = QE_SOUND_STREAM_PCM_CHUNKS;
    if (channel.baseRate == 0)
        return QE_ENOSYS;
    const QeSoundAlCalls& al = qeSoundAl();
    // A restart may find less than a chunk left; nothing past the asset is ever read.
    const uint32_t left = file.dataSize - file.readPosition;
    // With chunks of 100 bytes and 250 left, the first buffer gets 100 and the second the whole
    // remaining 150, by the same tail rule as takeChunk. With 300 left both get 100, and the
    // position stops at 200 for the next step.
    const uint32_t first = left < channel.chunkSize ? left : channel.chunkSize;
    const uint8_t* bytes = file.data + file.readPosition;
    file.readPosition += first;
    const uint32_t rest = file.dataSize - file.readPosition;
    const uint32_t second = rest < 2 * channel.chunkSize ? rest : channel.chunkSize;
    al.alGetError();
    al.alBufferData(channel.buffers[0], channel.streamFormat, bytes, ALsizei(first), ALsizei(channel.baseRate));
    channel.bufferBytes[0] = first;
    // An asset that fits in the first buffer leaves nothing for the second, which is then neither
    // filled nor queued.
    if (second != 0) {
        al.alBufferData(channel.buffers[1], channel.streamFormat, bytes + first, ALsizei(second), ALsizei(channel.baseRate));
        channel.bufferBytes[1] = second;
    }
    file.readPosition += second;
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "PrimeStream: alBufferData failed:"))
        return QE_ENODEV;
    al.alSourceQueueBuffers(channel.source, second != 0 ? 2 : 1, channel.buffers);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "PrimeStream: alSourceQueueBuffers failed:"))
        return QE_ENODEV;
    channel.currentBuffer = 0;
    return QE_OK;
}

// Setting buffer 0 drops the whole queue at once. OpenAL accepts this only while the source is not
// playing or paused, so callers reach it with a stopped source.
static bool detachBuffers(QeSoundChannel& channel)
{
    const QeSoundAlCalls& al = qeSoundAl();
    al.alGetError();
    al.alSourcei(channel.source, AL_BUFFER, 0);
    if (!qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: failed to detach stopped voice buffers:"))
        return true;
    qeSoundSetStatus(QE_EIO);
    return false;
}

// Shared ending of the stopped paths: it gives up the stream and the channel, and returns the
// state for the caller to pass on.
static ALint freeStopped(QeSoundChannel& channel)
{
    qeSoundReleaseStream(channel);
    qeSoundFreeChannel(channel);
    return AL_STOPPED;
}

static ALint playAgain(QeSoundChannel& channel)
{
    qeSoundAl().alSourcePlay(channel.source);
    if (!qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourcePlay on starved stream failed:"))
        return AL_PLAYING;
    qeSoundSetStatus(QE_EIO);
    return AL_STOPPED;
}

// A stream that ran dry before its refill is refilled first: played buffers count as queued,
// and playing them again would repeat old audio (a one-buffer stream would never end).
static ALint restartStarvedOgg(QeSoundChannel& channel)
{
    runOggStep(channel);
    // If the refill met the end of a one-shot stream, one buffer may hold the last audio while the
    // other got nothing: the count is then 1, that buffer is played, and the next stop leads to
    // finishOgg. A count of 0 means nothing is left to play.
    ALint queued = 0;
    qeSoundAl().alGetSourcei(channel.source, AL_BUFFERS_QUEUED, &queued);
    if (queued > 0) {
        if (playAgain(channel) == AL_PLAYING)
            return AL_PLAYING;
        return freeStopped(channel);
    }
    detachBuffers(channel);
    return freeStopped(channel);
}

static ALint finishOgg(QeSoundChannel& channel)
{
    const QeSoundAlCalls& al = qeSoundAl();
    al.alGetError();
    // The explicit stop comes before the detach because the queue can only be dropped from a
    // source that is not playing. If it fails, the detach is skipped, but the channel is freed all
    // the same.
    al.alSourceStop(channel.source);
    if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update: failed to stop one-shot Ogg Vorbis voice:"))
        qeSoundSetStatus(QE_EIO);
    else
        detachBuffers(channel);
    return freeStopped(channel);
}

static ALint restartChunkStream(QeSoundChannel& channel)
{
    // The old buffers have to leave the queue before qeSound_PrimeStream uploads into them again.
    if (!detachBuffers(channel))
        return freeStopped(channel);
    const QeSoundOggMemoryFile& file = channel.memoryFile;
    // No data left is the normal end of a one-shot stream. Otherwise the source starved, and
    // priming goes on from the position the last step reached; for a loop whose tail was just
    // handed out, that is the start.
    if (file.data == nullptr || file.readPosition >= file.dataSize) {
        qeSoundAl().alSourceRewind(channel.source);
        if (qeSoundAlFailed(QE_SOUND_LOG_ERROR, "QeSound: Update:  alSourceRewind on stopped stream failed:"))
            qeSoundSetStatus(QE_EIO);
        return freeStopped(channel);
    }
    if (qeSound_PrimeStream(channel) != QE_OK) {
        qeSoundSetStatus(QE_EIO);
        return freeStopped(channel);
    }
    if (playAgain(channel) == AL_PLAYING)
        return AL_PLAYING;
    return freeStopped(channel);
}

// Called for a stream whose source has stopped. AL_PLAYING means it was refilled and runs again;
// AL_STOPPED means that the stream has been released and the channel freed on every path, so the
// caller must not go on using it as a voice.
int32_t qeSoundRunStreamStoppedStep(QeSoundChannel& channel)
{
    switch (channel.streamState) {
    case QE_SOUND_STREAM_OGG: return restartStarvedOgg(channel);
    case QE_SOUND_STREAM_OGG_ENDED: return finishOgg(channel);
    case QE_SOUND_STREAM_PCM_CHUNKS: return restartChunkStream(channel);
    default: return freeStopped(channel);
    }
}

// Measures an asset without a channel, using a decoder and memory file of its own on the stack, so
// open streams are not disturbed. On failure *microseconds is left as it was.
QEerrno qeSoundOggDuration(const void* data, uint32_t byteCount, uint32_t* microseconds)
{
    if (!qeSoundOggIsLoaded() || data == nullptr)
        return QE_ENOENT;
    const QeSoundVorbisLibrary& vorbis = qeSoundVorbis();
    QeSoundOggMemoryFile file = {byteCount, static_cast<const uint8_t*>(data), 0};
    OggVorbis_File decoder;
    if (vorbis.openCallbacks(&file, &decoder, nullptr, 0, qeSoundOggCallbacks()) != 0)
        return QE_ENOENT;
    const vorbis_info* info = vorbis.info(&decoder, -1);
    const ogg_int64_t frames = vorbis.pcmTotal(&decoder, -1);
    // The rate is copied out because `info` points into the decoder's data, which the clear below
    // frees.
    const long rate = info != nullptr ? info->rate : 0;
    vorbis.clear(&decoder);
    // The library reports a failed length query as a negative count, which would turn into a huge
    // value in the unsigned sum below.
    if (rate <= 0 || frames < 0)
        return QE_ENOENT;
    // 441000 frames at 44100 Hz give 10000000 us. Lengths beyond 32 bits, about 71.6 minutes, are
    // capped at the largest value instead of wrapping to a short one.
    const uint64_t length = uint64_t(frames) * kMicroseconds / uint64_t(rate);
    *microseconds = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(length);
    return QE_OK;
}

} // namespace qevo
