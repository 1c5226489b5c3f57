// The decoder side of the video module: one video at a time through the platform's video player,
// its planes in frame buffers from the player's pool, its tracks routed to speakers by audio mode.
// States: 3 closed, 1 open and paused, 0 playing, 2 finished. Used on the module's update thread;
// the render thread only reads the state and the planes through the renderer.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace vp {
struct VpVideo;
struct VpFrameBuffers;
}

namespace qevo {

class QeIAllocPool;

enum QeVideoState : int32_t {
    QE_VIDEO_PLAYING = 0,
    QE_VIDEO_PAUSED = 1,
    QE_VIDEO_FINISHED = 2,
    QE_VIDEO_CLOSED = 3,
};

// How the sound tracks play (the "playVideo" message's audio mode).
enum QeVideoAudioMode : int32_t {
    QE_VIDEO_AUDIO_NONE = 0,       // no sound system
    QE_VIDEO_AUDIO_DEFAULT = 1,    // the file's default track
    QE_VIDEO_AUDIO_STEREO = 2,     // as 1 (the message's default)
    QE_VIDEO_AUDIO_QUAD = 3,       // tracks 0-3 to the speakers
    QE_VIDEO_AUDIO_FIVE = 4,       // tracks 0-4 to the speakers
    QE_VIDEO_AUDIO_FROM_FILE = 5,  // every track of the file, routed by their number
};

enum QeVideoPlaneKind : uint32_t {
    QE_VIDEO_PLANE_LUMA = 0,
    QE_VIDEO_PLANE_CR = 1,
    QE_VIDEO_PLANE_CB = 2,
};

struct QeVideoPlane {
    const uint8_t* data;
    uint32_t width, height, pitch;
};

// The track count an audio mode expects; -1 when the file decides (mode 5).
int32_t qeVideoAudioModeTracks(int32_t mode);

class QeVideoPlayer {
public:
    static constexpr float kFullVolume = 32768.0f;
    static constexpr uint32_t kMaxTracks = 8;

    // Planes and the frame-buffer description come from `pool` (not owned). Installs the codec's
    // memory callbacks (the system pool) for every video opened after it.
    explicit QeVideoPlayer(QeIAllocPool& pool);
    ~QeVideoPlayer();
    QeVideoPlayer(const QeVideoPlayer&) = delete;
    QeVideoPlayer& operator=(const QeVideoPlayer&) = delete;

    // Opens by path (streamed) or from memory (not copied: it must stay until close), paused at
    // the first picture: 0, or 5 when there is no video (the player stays closed).
    QEerrno openPath(const char* path, int32_t mode, const uint32_t* tracks, uint32_t count);
    QEerrno openMemory(const void* data, uint32_t size, int32_t mode, const uint32_t* tracks, uint32_t count);
    // Every track's volume, unpaused, playing: 0, or 5 without a video.
    QEerrno play();
    // One update of a playing video: the next frame when it is due, finished at the end unless
    // looped (then back to the first frame). 88 without a video, 5 on a read error.
    QEerrno advance();
    // Closes and frees the planes: 0 (also when closed already).
    QEerrno close();
    // Routes the list's tracks for `mode`: 22 when the count is not the mode's.
    QEerrno routeSpeakers(const uint32_t* list, uint32_t count, int32_t mode);
    // The current picture's plane: 14 without frame buffers, 22 for another kind.
    QEerrno getPlane(uint32_t kind, QeVideoPlane* out) const;

    int32_t getState() const { return state; }
    bool isOpen() const { return state == QE_VIDEO_PLAYING || state == QE_VIDEO_PAUSED; }
    vp::VpVideo* getVideo() const { return video; }
    uint32_t getTrackCount() const { return trackCount; }
    const uint32_t* getTracks() const { return tracks; }
    bool looped = false;

private:
    QEerrno open(const char* path, const void* data, uint32_t size, int32_t mode, const uint32_t* list, uint32_t count);
    // Opens with a probe for mode 5 without a list: the file's track count decides.
    QEerrno openFromFileTracks(const char* path, const void* data, uint32_t size, uint32_t flags);
    vp::VpVideo* openHandle(const char* path, const void* data, uint32_t size, uint32_t flags);
    void finishOpen();
    QEerrno setUpFrameBuffers();
    void freeFrameBuffers();
    void setTrackVolumes();
    void keepTracks(const uint32_t* list, uint32_t count);

    QeIAllocPool* pool;
    int32_t state = QE_VIDEO_CLOSED;
    vp::VpFrameBuffers* frameBuffers = nullptr; // from pool; null while closed
    vp::VpVideo* video = nullptr;
    int32_t audioMode = QE_VIDEO_AUDIO_STEREO;
    uint32_t tracks[kMaxTracks] = {};
    uint32_t trackCount = 0;
    float volume = kFullVolume;
};

} // namespace qevo
