// The video player the video module drives: Ogg files holding one Theora stream (4:2:0 pictures)
// and up to eight Vorbis sound tracks, decoded into frame buffers the caller supplies, sound
// played through OpenAL Soft on a device of its own. A file is read and checked whole when it
// is opened (every page's checksum, every packet's continuity, every header), so a bad file is
// refused there (null, with the reason in vpGetLastError) and playback never meets it.
// One thread drives a video; videos do not share state, but the memory, sound-system, track and
// clock settings are process-wide and read at the next open.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vp {

// Flags of vpOpen.
enum : uint32_t {
    kOpenOwnFrameBuffers = 0x400,      // the caller supplies the frame buffers
    kOpenSoundTracks = 0x4000,         // play the tracks named by vpSetSoundTrack
    kOpenFromMemory = 0x4000000,       // vpOpenMemory sets it
};

// Sound systems of vpSetSoundSystem.
enum VpSoundSystem : int32_t {
    kSoundNone = 0,
    kSoundOpenAl = 1,
};

// Speakers of vpSetSpeakerVolumes (the usual 7.1 order).
enum VpSpeaker : uint32_t {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight = 1,
    kSpeakerCentre = 2,
    kSpeakerLowFrequency = 3,
    kSpeakerBackLeft = 4,
    kSpeakerBackRight = 5,
    kSpeakerSideLeft = 6,
    kSpeakerSideRight = 7,
    kSpeakerCount = 8,
};

constexpr uint32_t kMaxSoundTracks = 8;
constexpr uint32_t kMaxBufferSets = 2;
constexpr uint32_t kMaxPictureSide = 4096;
constexpr int32_t kFullVolume = 32768;

struct VpPlane {
    int32_t allocate; // the player wants this plane
    void* data;       // the caller's memory, at least pitch x height bytes
    uint32_t pitch;   // bytes from one row to the next
};

struct VpFrameBufferSet {
    VpPlane luma, cr, cb, alpha;
};

// What the caller allocates: filled by vpGetFrameBuffersInfo, handed back with the data pointers
// and pitches set to vpRegisterFrameBuffers.
struct VpFrameBuffers {
    uint32_t setCount;
    uint32_t lumaWidth, lumaHeight;
    uint32_t chromaWidth, chromaHeight;
    uint32_t currentSet; // the set holding the last decoded picture
    VpFrameBufferSet sets[kMaxBufferSets];
};

struct VpVideoState;

// An open video. The public fields are read directly by the caller.
struct VpVideo {
    uint32_t width, height;      // the picture
    uint32_t frames;             // in the file
    uint32_t frameNumber;        // 1-based: the frame the next vpDoFrame decodes, or last decoded
    uint32_t fpsNumerator, fpsDenominator;
    int32_t readError;           // non-zero once decoding failed
    uint32_t soundTrackCount;    // Vorbis tracks in the file
    VpVideoState* state;         // the player's own
};

struct VpSummary {
    uint32_t framesDecoded;
    uint32_t framesSkipped; // decoded while behind (vpShouldSkip)
    uint32_t soundTracksPlayed;
    uint32_t soundBuffersQueued;
};

typedef void* (*VpAllocate)(size_t bytes);
typedef void (*VpRelease)(void* block);
// Seconds of a monotonic clock.
typedef double (*VpClock)();

// Every allocation of the player goes through these (malloc and free until set; null restores
// them).
void vpSetMemory(VpAllocate allocate, VpRelease release);
// For the next open: kSoundNone plays no sound at all.
void vpSetSoundSystem(int32_t system);
// For the next open with kOpenSoundTracks: which of the file's tracks play (at most 8 ids;
// more, or a null list, clears it).
void vpSetSoundTrack(uint32_t count, const uint32_t* trackIds);
// The clock frame timing reads (a monotonic clock until set; null restores it).
void vpSetClock(VpClock clock);

// Opens a file by path, or the memory block (not copied; it must outlive the video). The video
// starts paused at frame 1. Null when the file cannot be read or is not a video this player
// plays; vpGetLastError then says why.
VpVideo* vpOpen(const char* path, uint32_t flags);
VpVideo* vpOpenMemory(const void* data, size_t size, uint32_t flags);
const char* vpGetLastError();

void vpGetFrameBuffersInfo(VpVideo* video, VpFrameBuffers* out);
// Every plane with its allocate flag set (alpha never) must have data and a pitch of at least
// its width: 0, else -1 and nothing registered.
int32_t vpRegisterFrameBuffers(VpVideo* video, const VpFrameBuffers* buffers);

// 1 pauses, 0 resumes (the frame clock does not run while paused). Returns the new state.
int32_t vpPause(VpVideo* video, int32_t pause);
// Decodes the current frame into the registered buffers: 0, or -1 on a decode failure (which
// also sets readError).
int32_t vpDoFrame(VpVideo* video);
// Steps to the next frame (the last frame stays the last).
void vpNextFrame(VpVideo* video);
// Non-zero while it is not yet time for the next frame.
int32_t vpWait(VpVideo* video);
// Non-zero when decoding is behind by more than a frame.
int32_t vpShouldSkip(VpVideo* video);
// Back to `frame` (only 1, the first, is supported) and decodes it; the sound restarts too.
void vpGoto(VpVideo* video, uint32_t frame, uint32_t flags);

// Volume of track `trackIndex` (into the played list): 0 silent, 32768 full.
void vpSetVolume(VpVideo* video, uint32_t trackIndex, int32_t volume);
// Routes track `trackId` to the speakers listed, each at its volume (null lists: every speaker
// at full). The routing is kept per track and places the track's source between its speakers.
void vpSetSpeakerVolumes(VpVideo* video, uint32_t trackId, const uint32_t* speakers, const int32_t* volumes,
                         uint32_t count);
// The volumes last routed for track `trackId`, one per speaker; false when the track was never
// routed or is not played.
bool vpGetSpeakerVolumes(const VpVideo* video, uint32_t trackId, int32_t volumes[kSpeakerCount]);
// The ids of the tracks this video plays, in order; returns their count.
uint32_t vpGetPlayedTracks(const VpVideo* video, uint32_t ids[kMaxSoundTracks]);

void vpGetSummary(VpVideo* video, VpSummary* out);
void vpClose(VpVideo* video);

} // namespace vp
