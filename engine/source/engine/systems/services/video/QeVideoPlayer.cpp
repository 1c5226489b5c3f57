// The video player: opening with the track list of the audio mode, the frame buffers, stepping
// frames on the player's clock, speaker routing.
#include "engine/systems/services/video/QeVideoPlayer.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/debug/QeVideoMemory.h"
#include "platform/video/VideoPlayer.h"

#include <cstring>

namespace qevo {

namespace {

// Opens a video through the vp library, decodes it into planes allocated here and steps it on the
// library's timing. Both public opens meet in open, which sets the sound system and tracks, gets a
// handle and lets finishOpen pause it, register the planes and decode a first frame. Then play
// unpauses it, advance moves it on when a frame is due, and getPlane exposes the current picture.
// Handle, state, track list and planes belong together, and close resets them all.
constexpr uint32_t kPlaneAlignment = 16;
constexpr uint32_t kSixSpeakers = 6;

// Speakers each track goes to, by track position, for modes 3 and 4.
struct TrackSpeakers {
    // How many entries of speakers count. An unused second entry is zero, which is itself a
    // speaker number, so readers must stop here.
    uint32_t count;
    uint32_t speakers[2];
};
const TrackSpeakers kQuadRouting[4] = {{2, {0, 1}}, {1, {3}}, {2, {4, 5}}, {1, {2}}};
// Speakers 6 and 7 lie beyond kSixSpeakers, so this table cannot go through the six-volume branch
// of routeSpeakers.
const TrackSpeakers kFiveRouting[5] = {{2, {0, 1}}, {1, {3}}, {2, {4, 5}}, {2, {6, 7}}, {1, {2}}};

} // namespace

// The number of tracks a mode needs, which routeSpeakers compares with the list it is given. -1
// means the count is known only from the file, and no list matches it. Any unlisted mode counts as
// one track.
int32_t qeVideoAudioModeTracks(int32_t mode)
{
    switch (mode) {
    case QE_VIDEO_AUDIO_NONE:
        return 0;
    case QE_VIDEO_AUDIO_QUAD:
        return 4;
    case QE_VIDEO_AUDIO_FIVE:
        return 5;
    case QE_VIDEO_AUDIO_FROM_FILE:
        return -1;
    default:
        return 1;
    }
}

QeVideoPlayer::QeVideoPlayer(QeIAllocPool& allocator) : pool(&allocator)
{
    // Before any video opens, so that no block is freed through other callbacks than made it.
    vp::vpSetMemory(&qeVideoMemoryAllocate, &qeVideoMemoryFree);
}

QeVideoPlayer::~QeVideoPlayer()
{
    close();
}

QEerrno QeVideoPlayer::openPath(const char* path, int32_t mode, const uint32_t* list, uint32_t count)
{
    return open(path, nullptr, 0, mode, list, count);
}

QEerrno QeVideoPlayer::openMemory(const void* data, uint32_t size, int32_t mode, const uint32_t* list, uint32_t count)
{
    return open(nullptr, data, size, mode, list, count);
}

// A non-null path wins over the memory block. A failure is traced here, so callers need only test
// for null.
vp::VpVideo* QeVideoPlayer::openHandle(const char* path, const void* data, uint32_t size, uint32_t flags)
{
    vp::VpVideo* handle = path != nullptr ? vp::vpOpen(path, flags) : vp::vpOpenMemory(data, size, flags);
    if (handle == nullptr)
        qeTrace("Video: cannot open %s: %s\n", path != nullptr ? path : "the video in memory", vp::vpGetLastError());
    return handle;
}

// Keeps at most kMaxTracks entries and drops the rest. The copy means the caller's list need not
// outlive the open.
void QeVideoPlayer::keepTracks(const uint32_t* list, uint32_t count)
{
    trackCount = count < kMaxTracks ? count : kMaxTracks;
    for (uint32_t i = 0; i < trackCount; ++i)
        tracks[i] = list[i];
}

// Expects a closed player, because it overwrites the handle without closing an earlier one.
// Success is judged by the handle after finishOpen, so a failure to set up the planes also ends as
// QE_EIO.
QEerrno QeVideoPlayer::open(const char* path, const void* data, uint32_t size, int32_t mode, const uint32_t* list,
                            uint32_t count)
{
    audioMode = mode;
    // The sound system and track list are set without a handle, so they have to be in place before
    // the open they are meant for.
    if (mode != QE_VIDEO_AUDIO_NONE)
        vp::vpSetSoundSystem(vp::kSoundOpenAl);
    else
        vp::vpSetSoundSystem(vp::kSoundNone);
    // Tells the library that the planes come from setUpFrameBuffers.
    const uint32_t flags = vp::kOpenOwnFrameBuffers;
    if (list != nullptr && count > 0) {
        keepTracks(list, count);
        vp::vpSetSoundTrack(trackCount, tracks);
        video = openHandle(path, data, size, flags | vp::kOpenSoundTracks);
        // The result is not used: a list whose length does not fit the mode still opens, with no
        // speaker volumes set.
        if (video != nullptr)
            routeSpeakers(tracks, trackCount, mode);
    } else if (mode == QE_VIDEO_AUDIO_FROM_FILE) {
        const QEerrno err = openFromFileTracks(path, data, size, flags);
        // Skips finishOpen, which is fine because the failed probe has already set the closed
        // state.
        if (err != QE_OK)
            return err;
    } else {
        const uint32_t first = 0;
        keepTracks(&first, 1);
        video = openHandle(path, data, size, flags);
    }
    finishOpen();
    return video != nullptr ? QE_OK : qeSetErrno(QE_EIO);
}

// Opens the file twice: the track count can be read only from an open video, while the track list
// must be set before opening. A file with three tracks gives the list 0, 1, 2.
QEerrno QeVideoPlayer::openFromFileTracks(const char* path, const void* data, uint32_t size, uint32_t flags)
{
    vp::VpVideo* probe = openHandle(path, data, size, flags);
    if (probe == nullptr) {
        state = QE_VIDEO_CLOSED;
        return qeSetErrno(QE_EIO);
    }
    const uint32_t fileTracks = probe->soundTrackCount < kMaxTracks ? probe->soundTrackCount : kMaxTracks;
    vp::vpClose(probe);
    uint32_t list[kMaxTracks];
    for (uint32_t i = 0; i < fileTracks; ++i)
        list[i] = i;
    keepTracks(list, fileTracks);
    vp::vpSetSoundTrack(trackCount, tracks);
    video = openHandle(path, data, size, flags | vp::kOpenSoundTracks);
    // Returns QE_OK on purpose: open goes on to finishOpen, which sets the closed state, and then
    // reports QE_EIO for the null handle.
    if (video == nullptr)
        return QE_OK;
    // Other track counts, such as 2 or 3, get no speaker volumes from here.
    if (trackCount == 1) {
        const uint32_t speakers[2] = {vp::kSpeakerFrontLeft, vp::kSpeakerFrontRight};
        const int32_t volumes[2] = {vp::kFullVolume, vp::kFullVolume};
        vp::vpSetSpeakerVolumes(video, tracks[0], speakers, volumes, 2);
    } else if (trackCount == 4) {
        routeSpeakers(tracks, trackCount, QE_VIDEO_AUDIO_QUAD);
    } else if (trackCount == 5) {
        routeSpeakers(tracks, trackCount, QE_VIDEO_AUDIO_FIVE);
    }
    return QE_OK;
}

void QeVideoPlayer::finishOpen()
{
    if (video == nullptr) {
        state = QE_VIDEO_CLOSED;
        return;
    }
    // Paused first, so that time does not run while the planes are allocated; play lifts the
    // pause.
    vp::vpPause(video, 1);
    state = QE_VIDEO_PAUSED;
    if (setUpFrameBuffers() != QE_OK) {
        // Also frees whatever planes were allocated before the failure, and nulls the handle that
        // open tests.
        close();
        return;
    }
    // Decodes one frame ahead of play, so the registered planes hold a picture before the first
    // advance.
    vp::vpDoFrame(video);
}

QEerrno QeVideoPlayer::routeSpeakers(const uint32_t* list, uint32_t count, int32_t mode)
{
    if (video == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (int32_t(count) != qeVideoAudioModeTracks(mode))
        return qeSetErrno(QE_EINVAL);
    const TrackSpeakers* routing = nullptr;
    if (mode == QE_VIDEO_AUDIO_QUAD)
        routing = kQuadRouting;
    else if (mode == QE_VIDEO_AUDIO_FIVE)
        routing = kFiveRouting;
    if (mode == QE_VIDEO_AUDIO_DEFAULT || mode == QE_VIDEO_AUDIO_STEREO) {
        const uint32_t speakers[2] = {vp::kSpeakerFrontLeft, vp::kSpeakerFrontRight};
        const int32_t volumes[2] = {vp::kFullVolume, vp::kFullVolume};
        vp::vpSetSpeakerVolumes(video, list[0], speakers, volumes, 2);
        return QE_OK;
    }
    // Reached by modes without a table, such as QE_VIDEO_AUDIO_NONE with an empty list.
    if (routing == nullptr)
        return QE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        if (mode == QE_VIDEO_AUDIO_QUAD) {
            // A volume for each of six speakers: full for the track's own, silent elsewhere.
            uint32_t speakers[kSixSpeakers];
            // For the second quad track (i = 1), routed to speaker 3, this becomes 0, 0, 0, full,
            // 0, 0.
            int32_t volumes[kSixSpeakers];
            for (uint32_t s = 0; s < kSixSpeakers; ++s) {
                speakers[s] = s;
                volumes[s] = 0;
                for (uint32_t k = 0; k < routing[i].count; ++k)
                    if (routing[i].speakers[k] == s)
                        volumes[s] = vp::kFullVolume;
            }
            vp::vpSetSpeakerVolumes(video, i, speakers, volumes, kSixSpeakers);
        } else {
            const int32_t volumes[2] = {vp::kFullVolume, vp::kFullVolume};
            vp::vpSetSpeakerVolumes(video, list[i], routing[i].speakers, volumes, routing[i].count);
        }
    }
    return QE_OK;
}

QEerrno QeVideoPlayer::setUpFrameBuffers()
{
    frameBuffers = static_cast<vp::VpFrameBuffers*>(pool->allocate(sizeof(vp::VpFrameBuffers), 8));
    if (frameBuffers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    vp::vpGetFrameBuffersInfo(video, frameBuffers);
    bool allocated = true;
    for (uint32_t set = 0; set < frameBuffers->setCount; ++set) {
        vp::VpPlane* planes[3] = {&frameBuffers->sets[set].luma, &frameBuffers->sets[set].cr, &frameBuffers->sets[set].cb};
        for (uint32_t kind = 0; kind < 3; ++kind) {
            vp::VpPlane& plane = *planes[kind];
            // Cleared before anything else, because freeFrameBuffers frees every non-null pointer.
            // For the same reason a failed allocation does not end the loop: the remaining planes
            // still need their pointers set.
            plane.data = nullptr;
            if (plane.allocate == 0)
                continue;
            const uint32_t width = kind == QE_VIDEO_PLANE_LUMA ? frameBuffers->lumaWidth : frameBuffers->chromaWidth;
            const uint32_t height = kind == QE_VIDEO_PLANE_LUMA ? frameBuffers->lumaHeight : frameBuffers->chromaHeight;
            plane.data = pool->allocate(width * height, kPlaneAlignment);
            // Rows are packed without padding, so a 1280 by 720 plane takes exactly 921600 bytes.
            plane.pitch = width;
            if (plane.data == nullptr)
                allocated = false;
            else
                memset(plane.data, 0, size_t(width) * height);
        }
    }
    // Leaves before registering, so the library is not handed a plane that could not be allocated.
    if (!allocated)
        return qeSetErrno(QE_ENOMEM);
    return vp::vpRegisterFrameBuffers(video, frameBuffers) == 0 ? QE_OK : qeSetErrno(QE_EINVAL);
}

void QeVideoPlayer::freeFrameBuffers()
{
    if (frameBuffers == nullptr)
        return;
    for (uint32_t set = 0; set < frameBuffers->setCount && set < vp::kMaxBufferSets; ++set) {
        vp::VpFrameBufferSet& planes = frameBuffers->sets[set];
        vp::VpPlane* kinds[3] = {&planes.luma, &planes.cr, &planes.cb};
        for (vp::VpPlane* plane : kinds)
            if (plane->data != nullptr)
                pool->deallocate(plane->data);
    }
    pool->deallocate(frameBuffers);
    frameBuffers = nullptr;
}

void QeVideoPlayer::setTrackVolumes()
{
    for (uint32_t i = 0; i < trackCount; ++i)
        vp::vpSetVolume(video, i, int32_t(volume));
}

QEerrno QeVideoPlayer::play()
{
    if (video == nullptr)
        return qeSetErrno(QE_EIO);
    setTrackVolumes();
    vp::vpPause(video, 0);
    state = QE_VIDEO_PLAYING;
    return QE_OK;
}

// The last frame stays up for its whole period: only when the frame after it would be due does a
// looped video go back to its first frame, or a finished one end.
QEerrno QeVideoPlayer::advance()
{
    // Paused, finished and closed players are left alone, and this is not an error.
    if (state != QE_VIDEO_PLAYING)
        return QE_OK;
    if (video == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // Non-zero means the next frame is not due yet, so the current picture stays.
    if (vp::vpWait(video) != 0)
        return QE_OK;
    // Frame numbers start at 1. With 100 frames, this is taken when frame 100 has had its full
    // period.
    if (video->frameNumber >= video->frames) {
        if (!looped) {
            state = QE_VIDEO_FINISHED;
            return QE_OK;
        }
        vp::vpGoto(video, 1, 0);
    } else {
        vp::vpNextFrame(video);
        vp::vpDoFrame(video);
        // Catches up when playback is late. From frame 10, two skips end on frame 13; 11 and 12
        // are decoded but not uploaded, as the module uploads after advance returns. The first
        // condition keeps it from running past the last frame.
        while (video->frameNumber < video->frames && vp::vpShouldSkip(video) != 0) {
            vp::vpNextFrame(video);
            vp::vpDoFrame(video);
        }
    }
    // Covers both the jump back and the normal step. Finishing here makes the module stop the
    // video.
    if (video->readError != 0) {
        state = QE_VIDEO_FINISHED;
        return qeSetErrno(QE_EIO);
    }
    // Repeated at each step, so a changed volume is picked up with the next frame.
    setTrackVolumes();
    return QE_OK;
}

// May be called in any state, including after a failed open and from the destructor.
QEerrno QeVideoPlayer::close()
{
    if (video != nullptr) {
        vp::VpSummary summary;
        vp::vpGetSummary(video, &summary);
        vp::vpClose(video);
        video = nullptr;
    }
    state = QE_VIDEO_CLOSED;
    trackCount = 0;
    // After vpClose, since the library decodes into these planes while the handle is open.
    freeFrameBuffers();
    return QE_OK;
}

// The pointer in out refers to the player's own plane: it is valid until close, and the current
// set can change as frames are decoded. When the plane has no data, out still receives the sizes,
// but the result is QE_EFAULT.
QEerrno QeVideoPlayer::getPlane(uint32_t kind, QeVideoPlane* out) const
{
    if (frameBuffers == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (kind > QE_VIDEO_PLANE_CB)
        return qeSetErrno(QE_EINVAL);
    const vp::VpFrameBufferSet& set = frameBuffers->sets[frameBuffers->currentSet];
    const vp::VpPlane& plane = kind == QE_VIDEO_PLANE_LUMA ? set.luma : kind == QE_VIDEO_PLANE_CR ? set.cr : set.cb;
    const bool luma = kind == QE_VIDEO_PLANE_LUMA;
    *out = {static_cast<const uint8_t*>(plane.data), luma ? frameBuffers->lumaWidth : frameBuffers->chromaWidth,
            luma ? frameBuffers->lumaHeight : frameBuffers->chromaHeight, plane.pitch};
    return plane.data != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

} // namespace qevo
