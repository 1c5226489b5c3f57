// The player's calls: opening (read and check the whole file, then a Theora decoder over it),
// the frame clock, decoding into the caller's planes, and the sound tracks.
#include "platform/video/VideoPlayer.h"

#include "platform/video/VideoInternal.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace vp {

namespace {

double monotonicSeconds()
{
    // The monotonic clock does not jump when the system time is set, so frame due times stay
    // comparable for the life of a video.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void* systemAllocate(size_t bytes)
{
    return malloc(bytes);
}

void systemRelease(void* block)
{
    free(block);
}

// The initial values are the built-in functions, so the player works before any setter is called.
// The setters put the same defaults back when handed null.
struct Settings {
    VpAllocate allocate = &systemAllocate;
    VpRelease release = &systemRelease;
    VpClock clock = &monotonicSeconds;
    int32_t soundSystem = kSoundNone;
    uint32_t trackCount = 0;
    uint32_t trackIds[kMaxSoundTracks] = {};
};

Settings s_settings;
// Kept per thread: the reason for a refused open can only be read on the thread that made the
// call.
thread_local const char* s_lastError = "";

} // namespace

// Everything behind one open video. Frame numbers count from 1 and packet indices from 0, so once
// vpDoFrame has succeeded nextPacket equals decodedFrame: after frame 3, packets 0 to 2 are
// consumed and packet 3 is next.
struct VpVideoState {
    VpDemuxed demuxed;
    unsigned char* ownedFile; // the file read by path, else null
    th_dec_ctx* decoder;
    uint32_t nextPacket;       // the frame packet vpDoFrame decodes next
    uint32_t decodedFrame;     // frame number of the picture in the buffers, 0 none
    VpFrameBuffers buffers;
    bool registered;
    bool paused;
    // playStart and pausedAt are readings of the clock in the settings and only mean something
    // against later readings of that same clock.
    double playStart;          // when frame 1 was (or would have been) due
    double pausedAt;
    double framePeriod;        // seconds
    // playedTracks, speakerVolumes and routed share one index, the position in the played list,
    // which is not the track's id in the file. playedIndex translates between the two.
    uint32_t playedTracks[kMaxSoundTracks];
    uint32_t playedCount;
    int32_t speakerVolumes[kMaxSoundTracks][kSpeakerCount];
    bool routed[kMaxSoundTracks];
    VpSound* sound;
    VpSummary summary;
};

void* vpAllocate(size_t bytes)
{
    return s_settings.allocate(bytes);
}

// Null is accepted here, so cleanup paths can release whatever they hold, and a caller's release
// function is never handed null. Blocks go back through the function set at that moment, so the
// pair must not change while a video still holds memory.
void vpRelease(void* block)
{
    if (block != nullptr)
        s_settings.release(block);
}

void vpSetMemory(VpAllocate allocate, VpRelease release)
{
    // The two are taken only as a pair: with one of them null both fall back to malloc and free,
    // so a block never comes from one heap and returns to another.
    const bool both = allocate != nullptr && release != nullptr;
    s_settings.allocate = both ? allocate : &systemAllocate;
    s_settings.release = both ? release : &systemRelease;
}

void vpSetSoundSystem(int32_t system)
{
    s_settings.soundSystem = system;
}

void vpSetSoundTrack(uint32_t count, const uint32_t* trackIds)
{
    if (trackIds == nullptr || count > kMaxSoundTracks)
        count = 0;
    s_settings.trackCount = count;
    for (uint32_t i = 0; i < count; ++i)
        s_settings.trackIds[i] = trackIds[i];
}

void vpSetClock(VpClock clock)
{
    s_settings.clock = clock != nullptr ? clock : &monotonicSeconds;
}

const char* vpGetLastError()
{
    return s_lastError;
}

// Frame 1 is due at playStart itself. With playStart 10.0 and 25 frames a second, frame 4 is due
// at 10.0 + 3 * 0.04 = 10.12.
static double dueTime(const VpVideoState& state, uint32_t frame)
{
    return state.playStart + double(frame - 1) * state.framePeriod;
}

// While paused, time stands still at pausedAt, so no frame comes due however long the pause lasts.
static double clockNow(const VpVideoState& state)
{
    return state.paused ? state.pausedAt : s_settings.clock();
}

// Used at open and again by vpGoto: a new decoder is the way back to the first frame. Both
// counters must be reset with it, since the decoder expects the stream from its first frame packet
// and decodedFrame 0 forces the next vpDoFrame to decode.
static bool startDecoder(VpVideoState& state)
{
    if (state.decoder != nullptr)
        th_decode_free(state.decoder);
    // The info and setup headers stay in the demuxed record after this call, because a later
    // vpGoto builds another decoder from them.
    state.decoder = th_decode_alloc(&state.demuxed.info, state.demuxed.setup);
    state.nextPacket = 0;
    state.decodedFrame = 0;
    return state.decoder != nullptr;
}

// The played list: the tracks set for this open (ids the file has), else the first track.
static void choosePlayedTracks(VpVideoState& state, uint32_t flags)
{
    state.playedCount = 0;
    if (s_settings.soundSystem == kSoundNone || state.demuxed.trackCount == 0)
        return;
    // With this flag the list is taken as set, with no fallback: an empty list, or one with only
    // unknown ids, plays nothing. For a file of 3 tracks, ids 0 and 9 leave just track 0. The
    // count cannot pass kMaxSoundTracks because vpSetSoundTrack refuses longer lists.
    if ((flags & kOpenSoundTracks) != 0) {
        for (uint32_t i = 0; i < s_settings.trackCount; ++i)
            if (s_settings.trackIds[i] < state.demuxed.trackCount)
                state.playedTracks[state.playedCount++] = s_settings.trackIds[i];
        return;
    }
    state.playedTracks[state.playedCount++] = 0;
}

// Also clears up an open that failed halfway, where decoder and sound may still be null. The state
// was built by placement new in a raw block, so its destructor is called by hand, after its last
// member is read and before the block is released.
static void releaseState(VpVideoState* state)
{
    vpSoundClose(state->sound);
    if (state->decoder != nullptr)
        th_decode_free(state->decoder);
    vpReleaseDemuxed(&state->demuxed);
    vpRelease(state->ownedFile);
    state->~VpVideoState();
    vpRelease(state);
}

// Takes ownership of ownedFile at once: each failure path releases it, so vpOpen must not touch it
// afterwards. For a caller's memory block it is null and nothing of the caller's is released.
static VpVideo* openBlock(const unsigned char* data, size_t size, uint32_t flags, unsigned char* ownedFile)
{
    VpVideoState* state = static_cast<VpVideoState*>(vpAllocate(sizeof(VpVideoState)));
    VpVideo* video = static_cast<VpVideo*>(vpAllocate(sizeof(VpVideo)));
    // The state is not constructed yet, so releaseState cannot be used here; the raw blocks are
    // released directly, whichever of them exist.
    if (state == nullptr || video == nullptr) {
        vpRelease(state);
        vpRelease(video);
        vpRelease(ownedFile);
        s_lastError = "out of memory";
        return nullptr;
    }
    // The empty braces zero the members that have no initial value of their own, which
    // startDecoder and releaseState rely on when they test for null.
    new (state) VpVideoState{};
    state->ownedFile = ownedFile;
    const char* error = nullptr;
    if (vpDemux(data, size, &state->demuxed, &error) != 0 || !startDecoder(*state)) {
        // When demuxing succeeded and only the decoder failed, no reason was given, so the general
        // text is used.
        s_lastError = error != nullptr ? error : "the video decoder cannot start";
        releaseState(state);
        vpRelease(video);
        return nullptr;
    }
    const th_info& info = state->demuxed.info;
    *video = VpVideo{info.pic_width, info.pic_height, state->demuxed.frames.count, 1,
                     info.fps_numerator, info.fps_denominator, 0, state->demuxed.trackCount, state};
    // The inverse of the frame rate: 30000/1001 gives 1001/30000, about 0.0334 seconds.
    state->framePeriod = double(info.fps_denominator) / double(info.fps_numerator);
    state->paused = true;
    state->pausedAt = s_settings.clock();
    // Starting with both times equal lets the first resume work like any other: opened at 5.0 and
    // resumed at 8.0, playStart moves by 3.0 to 8.0, and frame 1 is due at that moment.
    state->playStart = state->pausedAt;
    choosePlayedTracks(*state, flags);
    state->sound = vpSoundOpen(state->demuxed, state->playedTracks, state->playedCount);
    s_lastError = "";
    return video;
}

VpVideo* vpOpenMemory(const void* data, size_t size, uint32_t flags)
{
    if (data == nullptr && size > 0) {
        s_lastError = "no data";
        return nullptr;
    }
    return openBlock(static_cast<const unsigned char*>(data), size, flags | kOpenFromMemory, nullptr);
}

VpVideo* vpOpen(const char* path, uint32_t flags)
{
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        s_lastError = "the file cannot be opened";
        return nullptr;
    }
    unsigned char* bytes = nullptr;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    // The extra byte keeps the request above zero for an empty file, so a null result here means
    // failure. The empty file is then left for vpDemux to judge.
    if (size >= 0 && fseek(file, 0, SEEK_SET) == 0)
        bytes = static_cast<unsigned char*>(vpAllocate(size_t(size) + 1));
    const bool read = bytes != nullptr && fread(bytes, 1, size_t(size), file) == size_t(size);
    fclose(file);
    if (!read) {
        vpRelease(bytes);
        s_lastError = "the file cannot be read";
        return nullptr;
    }
    return openBlock(bytes, size_t(size), flags, bytes);
}

void vpGetFrameBuffersInfo(VpVideo* video, VpFrameBuffers* out)
{
    *out = VpFrameBuffers{};
    out->setCount = 1;
    out->lumaWidth = video->width;
    out->lumaHeight = video->height;
    // Chroma has half the resolution, rounded up so an odd picture keeps its last column and row:
    // a width of 321 needs 161 chroma samples.
    out->chromaWidth = (video->width + 1) / 2;
    out->chromaHeight = (video->height + 1) / 2;
    out->sets[0].luma.allocate = 1;
    out->sets[0].cr.allocate = 1;
    out->sets[0].cb.allocate = 1;
}

// A plane the caller does not want passes without data; copyPlane later skips planes whose data is
// null.
static bool planeUsable(const VpPlane& plane, uint32_t width)
{
    return plane.allocate == 0 || (plane.data != nullptr && plane.pitch >= width);
}

int32_t vpRegisterFrameBuffers(VpVideo* video, const VpFrameBuffers* buffers)
{
    if (buffers->setCount == 0 || buffers->setCount > kMaxBufferSets)
        return -1;
    VpFrameBuffers expected;
    vpGetFrameBuffersInfo(video, &expected);
    // The sizes must match exactly, since writePicture copies by these dimensions without checking
    // them again.
    if (buffers->lumaWidth != expected.lumaWidth || buffers->lumaHeight != expected.lumaHeight ||
        buffers->chromaWidth != expected.chromaWidth || buffers->chromaHeight != expected.chromaHeight)
        return -1;
    for (uint32_t i = 0; i < buffers->setCount; ++i) {
        const VpFrameBufferSet& set = buffers->sets[i];
        if (!planeUsable(set.luma, buffers->lumaWidth) || !planeUsable(set.cr, buffers->chromaWidth) ||
            !planeUsable(set.cb, buffers->chromaWidth))
            return -1;
    }
    // Only the description is copied. The planes remain the caller's memory and must stay valid as
    // long as frames are decoded into them. currentSet is reset because writePicture uses it as an
    // index.
    video->state->buffers = *buffers;
    video->state->buffers.currentSet = 0;
    video->state->registered = true;
    return 0;
}

int32_t vpPause(VpVideo* video, int32_t pause)
{
    VpVideoState& state = *video->state;
    const bool wantPaused = pause != 0;
    if (wantPaused == state.paused)
        return pause;
    if (wantPaused) {
        state.pausedAt = s_settings.clock();
    } else {
        // Shifts the whole schedule by the length of the pause: paused at 10.0 and resumed at
        // 12.5, every due time moves 2.5 seconds later and playback continues where it stopped.
        state.playStart += s_settings.clock() - state.pausedAt;
    }
    state.paused = wantPaused;
    vpSoundPause(state.sound, wantPaused);
    vpSoundPump(state.sound, !wantPaused);
    return pause;
}

// Copies a decoded plane's picture region, row by row, into the caller's plane. The caller's
// planes are written once a frame and read next by the texture upload, never by this thread, so
// aligned rows go out with streaming stores: no cache lines are fetched to be overwritten.
static void copyRow(unsigned char* to, const unsigned char* from, uint32_t width, bool streamed)
{
    if (!streamed) {
        memcpy(to, from, width);
        return;
    }
    uint32_t offset = 0;
    // Width 100 goes out as one block of 64, two of 16, and the last 4 bytes by memcpy, so nothing
    // is written past the row's width.
    for (; offset + 64 <= width; offset += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + offset), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + offset + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + offset + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + offset + 48), d);
    }
    for (; offset + 16 <= width; offset += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + offset),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset)));
    memcpy(to + offset, from + offset, width - offset);
}

static void copyPlane(const th_img_plane& from, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const VpPlane& to)
{
    if (to.data == nullptr)
        return;
    unsigned char* target = static_cast<unsigned char*>(to.data);
    // A streaming store needs a 16-byte aligned address. Base and pitch must both be multiples of
    // 16 for every row to start aligned; with a pitch of 1928 the second row would not, and the
    // plain copy is used.
    const bool streamed = (reinterpret_cast<uintptr_t>(target) % 16) == 0 && (to.pitch % 16) == 0;
    for (uint32_t row = 0; row < height; ++row)
        copyRow(target + size_t(row) * to.pitch, from.data + ptrdiff_t(y + row) * from.stride + x, width, streamed);
    if (streamed)
        _mm_sfence(); // the streamed rows are visible before the frame is handed on
}

static void writePicture(VpVideoState& state, const VpVideo& video)
{
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(state.decoder, planes) != 0 || !state.registered)
        return;
    const th_info& info = state.demuxed.info;
    const VpFrameBufferSet& set = state.buffers.sets[state.buffers.currentSet];
    // The decoder's planes cover the whole coded frame, so the copy starts at the picture's offset
    // inside it. Theora orders its planes Y, Cb, Cr, while the caller's set lists cr before cb.
    copyPlane(planes[0], info.pic_x, info.pic_y, video.width, video.height, set.luma);
    const uint32_t chromaWidth = state.buffers.chromaWidth, chromaHeight = state.buffers.chromaHeight;
    copyPlane(planes[1], info.pic_x / 2, info.pic_y / 2, chromaWidth, chromaHeight, set.cb);
    copyPlane(planes[2], info.pic_x / 2, info.pic_y / 2, chromaWidth, chromaHeight, set.cr);
}

// Feeds packets up to the current frame; a picture is written only for the current one.
int32_t vpDoFrame(VpVideo* video)
{
    VpVideoState& state = *video->state;
    if (video->readError != 0)
        return -1;
    // Asking again for the same frame decodes and writes nothing, so the buffers have to be
    // registered before a frame's first call.
    if (state.decodedFrame == video->frameNumber)
        return 0;
    // Theora frames build on earlier ones, so packets of skipped frames are still decoded. Going
    // from frame 3 to 5 feeds packets 3 and 4, and only frame 5 is copied out.
    while (state.nextPacket < video->frameNumber) {
        const VpPacket& stored = state.demuxed.frames.items[state.nextPacket];
        ogg_packet packet = vpOggPacket(state.demuxed, stored, false);
        // Three header packets come before the first frame in a Theora stream, so frame packet 0
        // is number 3.
        packet.packetno = ogg_int64_t(state.nextPacket) + 3;
        ogg_int64_t granule = 0;
        const int result = th_decode_packetin(state.decoder, &packet, &granule);
        // TH_DUPFRAME is a success: the packet repeats the previous picture. Any other non-zero
        // result sets readError, and later calls then fail at once.
        if (result != 0 && result != TH_DUPFRAME) {
            video->readError = 1;
            return -1;
        }
        ++state.nextPacket;
        ++state.summary.framesDecoded;
    }
    writePicture(state, *video);
    state.decodedFrame = video->frameNumber;
    vpSoundPump(state.sound, !state.paused);
    return 0;
}

void vpNextFrame(VpVideo* video)
{
    if (video->frameNumber < video->frames)
        ++video->frameNumber;
}

int32_t vpWait(VpVideo* video)
{
    const VpVideoState& state = *video->state;
    if (state.paused)
        return 1;
    vpSoundPump(video->state->sound, true);
    // At 25 frames a second with playStart 10.0, frame 3 is held until frame 4 is due at 10.12.
    return clockNow(state) < dueTime(state, video->frameNumber + 1) ? 1 : 0;
}

int32_t vpShouldSkip(VpVideo* video)
{
    VpVideoState& state = *video->state;
    if (state.paused || video->frameNumber >= video->frames)
        return 0;
    // Late means that the frame after the next is already due: on frame 3 in the same case, from
    // 10.16 on. Each positive answer is counted, so this should be asked once a frame.
    const bool behind = clockNow(state) >= dueTime(state, video->frameNumber + 2);
    if (behind)
        ++state.summary.framesSkipped;
    return behind ? 1 : 0;
}

void vpGoto(VpVideo* video, uint32_t frame, uint32_t flags)
{
    (void)flags;
    (void)frame; // only the first frame: Theora seeks from a key frame, and the file starts with one
    VpVideoState& state = *video->state;
    if (!startDecoder(state)) {
        video->readError = 1;
        return;
    }
    video->frameNumber = 1;
    // During a pause this takes pausedAt, so the later resume still shifts playStart to the moment
    // of resuming.
    state.playStart = clockNow(state);
    vpSoundRestart(state.sound);
    vpDoFrame(video);
}

void vpSetVolume(VpVideo* video, uint32_t trackIndex, int32_t volume)
{
    // 16384 gives 0.5; zero and below are silent. trackIndex is a position in the played list and
    // is passed on as it stands.
    const float gain = volume <= 0 ? 0.0f : float(volume) / float(kFullVolume);
    vpSoundSetGain(video->state->sound, trackIndex, gain);
}

// With tracks 2 and 5 playing, id 5 gives 1, and id 0 gives -1 because it is not played.
static int32_t playedIndex(const VpVideoState& state, uint32_t trackId)
{
    for (uint32_t i = 0; i < state.playedCount; ++i)
        if (state.playedTracks[i] == trackId)
            return int32_t(i);
    return -1;
}

void vpSetSpeakerVolumes(VpVideo* video, uint32_t trackId, const uint32_t* speakers, const int32_t* volumes,
                         uint32_t count)
{
    VpVideoState& state = *video->state;
    const int32_t index = playedIndex(state, trackId);
    if (index < 0)
        return;
    int32_t* routed = state.speakerVolumes[index];
    // Without a speaker list, volumes are taken in speaker order and speakers beyond count get
    // full volume: a single volume of 0 silences front left alone.
    if (speakers == nullptr) {
        for (uint32_t speaker = 0; speaker < kSpeakerCount; ++speaker)
            routed[speaker] = volumes != nullptr && speaker < count ? volumes[speaker] : kFullVolume;
    } else {
        // With a list, speakers not named are silent, unknown ones are ignored, and for one named
        // twice the last volume counts.
        for (uint32_t speaker = 0; speaker < kSpeakerCount; ++speaker)
            routed[speaker] = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (speakers[i] < kSpeakerCount)
                routed[speakers[i]] = volumes != nullptr ? volumes[i] : kFullVolume;
    }
    state.routed[index] = true;
    vpSoundSetPlacement(state.sound, uint32_t(index), routed);
}

bool vpGetSpeakerVolumes(const VpVideo* video, uint32_t trackId, int32_t volumes[kSpeakerCount])
{
    const VpVideoState& state = *video->state;
    const int32_t index = playedIndex(state, trackId);
    // The routed flag tells a table of zeros that was set from one never set. On false the
    // caller's array is left untouched.
    if (index < 0 || !state.routed[index])
        return false;
    memcpy(volumes, state.speakerVolumes[index], sizeof(int32_t) * kSpeakerCount);
    return true;
}

uint32_t vpGetPlayedTracks(const VpVideo* video, uint32_t ids[kMaxSoundTracks])
{
    const VpVideoState& state = *video->state;
    // Only the first playedCount entries are written.
    memcpy(ids, state.playedTracks, sizeof(uint32_t) * state.playedCount);
    return state.playedCount;
}

void vpGetSummary(VpVideo* video, VpSummary* out)
{
    *out = video->state->summary;
    out->soundTracksPlayed = video->state->playedCount;
    out->soundBuffersQueued = vpSoundBuffersQueued(video->state->sound);
}

void vpClose(VpVideo* video)
{
    if (video == nullptr)
        return;
    releaseState(video->state);
    vpRelease(video);
}

} // namespace vp
