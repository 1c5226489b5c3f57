// The video's sound: each played track decodes its Vorbis packets into 16-bit buffers queued on
// an OpenAL source of a device the video opens for itself. The player's context is made the
// calling thread's only around its own calls and the thread's previous one is put back, so a
// sound system using thread contexts on the same thread is not disturbed.
#include "platform/video/VideoInternal.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cmath>

namespace vp {

namespace {

// Decodes on demand rather than on a thread: the sound advances when vpSoundPump is called, which
// takes played buffers back from each source, refills them and starts a source that is not
// playing. Between calls a track lives on what is queued, so pumps must come before four buffers
// run out. Opening and restarting only prepare the decoders; the first pump after either fills the
// queues. The demuxed data is held by pointer and must outlive the sound.
constexpr uint32_t kBuffersPerTrack = 4;
// At 48000 Hz 4096 frames last about 85 ms, so a full queue of four covers about 341 ms between
// two pumps.
constexpr uint32_t kSamplesPerBuffer = 4096; // per channel
constexpr float kPi = 3.14159265f;

// These two calls belong to an OpenAL extension, so they are looked up at run time and may be
// absent.
typedef ALCboolean(ALC_APIENTRY* SetThreadContext)(ALCcontext* context);
typedef ALCcontext*(ALC_APIENTRY* GetThreadContext)();

// The block keeps a pointer to dsp once initialised, so a player must stay at its address while it
// decodes.
struct TrackPlayer {
    const VpSoundTrack* track;
    vorbis_dsp_state dsp;
    vorbis_block block;
    // True while dsp and block are both initialised; it decides whether there is anything to
    // clear.
    bool decoding;
    uint32_t nextPacket;
    ALuint source;
    ALuint buffers[kBuffersPerTrack];
    uint32_t buffersUnused; // never queued yet, taken from the end of `buffers`
    // Set once the packets are used up and the decoder holds no more samples; pumpTrack then stops
    // refilling.
    bool ended;
    // Room for 4096 interleaved stereo frames; a mono track fills half of it.
    int16_t samples[kSamplesPerBuffer * 2];
};

// Angle of each speaker from straight ahead, clockwise, in degrees; the low-frequency speaker
// gives no direction.
const float kSpeakerAngles[kSpeakerCount] = {-30.0f, 30.0f, 0.0f, 0.0f, -110.0f, 110.0f, -90.0f, 90.0f};

} // namespace

// `previous` has a meaning only between enter and leave. buffersQueued counts from opening on and
// is not reset by a restart.
struct VpSound {
    const VpDemuxed* demuxed;
    ALCdevice* device;
    ALCcontext* context;
    SetThreadContext setThreadContext;
    GetThreadContext getThreadContext;
    ALCcontext* previous;
    TrackPlayer* tracks;
    uint32_t trackCount;
    uint32_t buffersQueued;
};

namespace {

// Must be paired with leave and not nested: a second enter would store the player's own context as
// the previous one and lose the caller's.
void enter(VpSound& sound)
{
    sound.previous = sound.getThreadContext();
    sound.setThreadContext(sound.context);
}

void leave(VpSound& sound)
{
    sound.setThreadContext(sound.previous);
}

// Leaves either both Vorbis states initialised and `decoding` set, or neither. With `decoding`
// false, decodeSamples yields nothing and the track stays silent.
bool startDecoder(TrackPlayer& player)
{
    player.nextPacket = 0;
    player.ended = false;
    if (vorbis_synthesis_init(&player.dsp, const_cast<vorbis_info*>(&player.track->info)) != 0)
        return false;
    if (vorbis_block_init(&player.dsp, &player.block) != 0) {
        vorbis_dsp_clear(&player.dsp);
        return false;
    }
    player.decoding = true;
    return true;
}

// Clears in the reverse order of startDecoder; the flag makes a second call do nothing.
void stopDecoder(TrackPlayer& player)
{
    if (!player.decoding)
        return;
    vorbis_block_clear(&player.block);
    vorbis_dsp_clear(&player.dsp);
    player.decoding = false;
}

// Up to one buffer's worth of interleaved samples; 0 at the end of the track.
uint32_t decodeSamples(const VpDemuxed& demuxed, TrackPlayer& player)
{
    const int channels = player.track->info.channels;
    uint32_t written = 0;
    // Samples already decoded are drained before another packet is fed. A packet may yield none,
    // as the first one does because Vorbis overlaps neighbouring blocks; the loop then simply
    // feeds the next.
    while (written < kSamplesPerBuffer && player.decoding) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&player.dsp, &pcm);
        if (ready > 0) {
            // What does not fit stays in the decoder for the next buffer: with 4000 frames written
            // and 1024 ready, 96 are taken and 928 wait.
            const uint32_t take = uint32_t(ready) < kSamplesPerBuffer - written ? uint32_t(ready) : kSamplesPerBuffer - written;
            for (uint32_t i = 0; i < take; ++i) {
                for (int c = 0; c < channels; ++c) {
                    float value = pcm[c][i] * 32767.0f;
                    // Decoded Vorbis may exceed full scale. A value of 1.2 becomes about 39320,
                    // which does not fit 16 bits, and is held at 32767.
                    value = value > 32767.0f ? 32767.0f : value < -32768.0f ? -32768.0f : value;
                    player.samples[(written + i) * uint32_t(channels) + uint32_t(c)] = int16_t(std::lrintf(value));
                }
            }
            // Tells the decoder how much was consumed; without it the same samples would be
            // returned again.
            vorbis_synthesis_read(&player.dsp, int(take));
            written += take;
            continue;
        }
        // Reached only with no samples ready, so the tail of the last packet is played before the
        // track ends. The buffer being filled may then be short.
        if (player.nextPacket >= player.track->packets.count) {
            player.ended = true;
            break;
        }
        ogg_packet packet = vpOggPacket(demuxed, player.track->packets.items[player.nextPacket++], false);
        // A packet that does not decode is passed over: the sound has a gap, the video goes on.
        if (vorbis_synthesis(&player.block, &packet) == 0)
            vorbis_synthesis_blockin(&player.dsp, &player.block);
    }
    return written;
}

// False means nothing was decoded and the buffer was not queued, so it still belongs to the
// caller.
bool fillBuffer(VpSound& sound, TrackPlayer& player, ALuint buffer)
{
    const uint32_t frames = decodeSamples(*sound.demuxed, player);
    if (frames == 0)
        return false;
    const int channels = player.track->info.channels;
    // The size is in bytes: 4096 stereo frames make 16384. OpenAL copies the data, so `samples`
    // can be reused for the next buffer at once.
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, player.samples,
                 ALsizei(frames * uint32_t(channels) * sizeof(int16_t)), ALsizei(player.track->info.rate));
    alSourceQueueBuffers(player.source, 1, &buffer);
    ++sound.buffersQueued;
    return true;
}

void pumpTrack(VpSound& sound, TrackPlayer& player, bool playing)
{
    ALint processed = 0;
    alGetSourcei(player.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(player.source, 1, &buffer);
        // After the end, buffers are still unqueued but not refilled. They are not counted in
        // buffersUnused either; dropQueue makes all four available again.
        if (!player.ended && !fillBuffer(sound, player, buffer))
            break;
    }
    while (player.buffersUnused > 0 && !player.ended) {
        if (!fillBuffer(sound, player, player.buffers[player.buffersUnused - 1]))
            break;
        // Counted down only after a successful fill, so a buffer that got no data remains unused.
        --player.buffersUnused;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(player.source, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(player.source, AL_BUFFERS_QUEUED, &queued);
    // A source stops by itself when its queue runs dry, so it is started again once refilled. A
    // paused source also counts as not playing: pumping with `playing` true resumes it.
    if (playing && state != AL_PLAYING && queued > 0)
        alSourcePlay(player.source);
}

// The source must be stopped first, since OpenAL refuses to change the buffer of a playing or
// paused one. Setting buffer 0 then detaches the whole queue, played or not.
void dropQueue(TrackPlayer& player)
{
    alSourceStop(player.source);
    alSourcei(player.source, AL_BUFFER, 0);
    player.buffersUnused = kBuffersPerTrack;
}

} // namespace

// Null when no track is asked for or the device, context, thread-context calls or memory are not
// to be had. The other functions accept that null and do nothing, so a video can run without
// sound.
VpSound* vpSoundOpen(const VpDemuxed& demuxed, const uint32_t* trackIds, uint32_t count)
{
    SetThreadContext setThread = reinterpret_cast<SetThreadContext>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
    GetThreadContext getThread = reinterpret_cast<GetThreadContext>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
    if (count == 0 || setThread == nullptr || getThread == nullptr)
        return nullptr;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return nullptr;
    ALCcontext* context = alcCreateContext(device, nullptr);
    VpSound* sound = static_cast<VpSound*>(vpAllocate(sizeof(VpSound)));
    TrackPlayer* tracks = static_cast<TrackPlayer*>(vpAllocate(sizeof(TrackPlayer) * count));
    if (context == nullptr || sound == nullptr || tracks == nullptr) {
        vpRelease(tracks);
        vpRelease(sound);
        if (context != nullptr)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    *sound = VpSound{&demuxed, device, context, setThread, getThread, nullptr, tracks, 0, 0};
    enter(*sound);
    for (uint32_t i = 0; i < count; ++i) {
        // Indexed by the tracks started so far, not by i: a track whose decoder fails leaves its
        // slot to the next. If the second of three fails, the third gets index 1, and later calls
        // must use that index.
        TrackPlayer& player = tracks[sound->trackCount];
        player = TrackPlayer{};
        player.track = &demuxed.tracks[trackIds[i]];
        if (!startDecoder(player))
            continue;
        alGenSources(1, &player.source);
        alGenBuffers(ALsizei(kBuffersPerTrack), player.buffers);
        // Positions are relative to the listener, so the default of zero gives no direction.
        alSourcei(player.source, AL_SOURCE_RELATIVE, AL_TRUE);
        player.buffersUnused = kBuffersPerTrack;
        ++sound->trackCount;
    }
    leave(*sound);
    return sound;
}

void vpSoundClose(VpSound* sound)
{
    if (sound == nullptr)
        return;
    enter(*sound);
    for (uint32_t i = 0; i < sound->trackCount; ++i) {
        TrackPlayer& player = sound->tracks[i];
        // Buffers still queued on a source cannot be deleted, so the queue goes first.
        dropQueue(player);
        alDeleteSources(1, &player.source);
        alDeleteBuffers(ALsizei(kBuffersPerTrack), player.buffers);
        stopDecoder(player);
    }
    // The context must no longer be current when it is destroyed, and must be destroyed before its
    // device is closed.
    leave(*sound);
    alcDestroyContext(sound->context);
    alcCloseDevice(sound->device);
    vpRelease(sound->tracks);
    vpRelease(sound);
}

void vpSoundPump(VpSound* sound, bool playing)
{
    if (sound == nullptr)
        return;
    enter(*sound);
    for (uint32_t i = 0; i < sound->trackCount; ++i)
        pumpTrack(*sound, sound->tracks[i], playing);
    leave(*sound);
}

// Only the sources change state; queued buffers and decoders keep their place, so playing goes on
// where it paused.
void vpSoundPause(VpSound* sound, bool pause)
{
    if (sound == nullptr)
        return;
    enter(*sound);
    for (uint32_t i = 0; i < sound->trackCount; ++i) {
        const ALuint source = sound->tracks[i].source;
        if (pause)
            alSourcePause(source);
        else
            alSourcePlay(source);
    }
    leave(*sound);
}

// Source and buffers are kept, and with them gain and placement. Decoding begins again at packet 0
// with the next pump.
void vpSoundRestart(VpSound* sound)
{
    if (sound == nullptr)
        return;
    enter(*sound);
    for (uint32_t i = 0; i < sound->trackCount; ++i) {
        TrackPlayer& player = sound->tracks[i];
        dropQueue(player);
        stopDecoder(player);
        startDecoder(player);
    }
    leave(*sound);
}

void vpSoundSetGain(VpSound* sound, uint32_t trackIndex, float gain)
{
    if (sound == nullptr || trackIndex >= sound->trackCount)
        return;
    enter(*sound);
    alSourcef(sound->tracks[trackIndex].source, AL_GAIN, gain);
    leave(*sound);
}

// The source stands in the direction of the volume-weighted sum of its speakers' directions
// (OpenAL places sources, it does not mix to named speakers).
void vpSoundSetPlacement(VpSound* sound, uint32_t trackIndex, const int32_t volumes[kSpeakerCount])
{
    if (sound == nullptr || trackIndex >= sound->trackCount)
        return;
    float x = 0.0f, z = 0.0f;
    for (uint32_t speaker = 0; speaker < kSpeakerCount; ++speaker) {
        if (speaker == kSpeakerLowFrequency || volumes[speaker] <= 0)
            continue;
        const float weight = float(volumes[speaker]) / float(kFullVolume);
        const float angle = kSpeakerAngles[speaker] * kPi / 180.0f;
        // In OpenAL's default view x points right and negative z ahead. Equal volumes at -30 and
        // 30 degrees cancel in x and add up in z, which scales to (0, 0, -1), straight ahead.
        x += weight * std::sin(angle);
        z -= weight * std::cos(angle);
    }
    const float length = std::sqrt(x * x + z * z);
    // Opposite speakers of equal volume, such as -90 and 90 degrees, cancel out. The source then
    // sits at the listener instead of in a direction made of rounding errors.
    if (length > 1e-4f) {
        x /= length;
        z /= length;
    } else {
        x = 0.0f;
        z = 0.0f;
    }
    enter(*sound);
    // OpenAL applies positions to mono buffers; stereo ones play unplaced.
    alSource3f(sound->tracks[trackIndex].source, AL_POSITION, x, 0.0f, z);
    leave(*sound);
}

uint32_t vpSoundBuffersQueued(const VpSound* sound)
{
    return sound != nullptr ? sound->buffersQueued : 0;
}

} // namespace vp
