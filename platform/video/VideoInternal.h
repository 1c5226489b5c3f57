// The player's own records: the demuxed file (packets copied into one block, the stream headers
// decoded) and the per-track sound state. Shared by the player's .cpp files only.
#pragma once
#include "platform/video/VideoPlayer.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

namespace vp {

void* vpAllocate(size_t bytes);
void vpRelease(void* block);

// A growable array over the player's allocator, for plain records.
template <class T> struct VpList {
    T* items = nullptr;
    uint32_t count = 0, capacity = 0;
    bool push(const T& item);
    void release()
    {
        vpRelease(items);
        items = nullptr;
        count = capacity = 0;
    }
};

template <class T> bool VpList<T>::push(const T& item)
{
    if (count == capacity) {
        const uint32_t grown = capacity < 16 ? 16 : capacity * 2;
        T* bigger = static_cast<T*>(vpAllocate(sizeof(T) * grown));
        if (bigger == nullptr)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            bigger[i] = items[i];
        vpRelease(items);
        items = bigger;
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

// A packet's bytes inside the demuxed block.
struct VpPacket {
    size_t offset;
    uint32_t size;
    int64_t granule;
};

struct VpSoundTrack {
    int32_t serial;
    uint32_t headerCount;
    vorbis_info info;
    vorbis_comment comment;
    VpList<VpPacket> packets; // audio packets after the three headers
};

// The whole file, checked.
struct VpDemuxed {
    unsigned char* bytes = nullptr; // every packet's bytes back to back
    size_t byteCount = 0;
    int32_t videoSerial = -1;
    bool videoHeadersDone = false;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    VpList<VpPacket> frames; // one packet a frame (empty packets repeat the last picture)
    VpSoundTrack tracks[kMaxSoundTracks];
    uint32_t trackCount = 0;
};

// Reads and checks the file; 0, or -1 with the reason in `error`. `out` must be released
// with vpReleaseDemuxed either way.
int32_t vpDemux(const unsigned char* data, size_t size, VpDemuxed* out, const char** error);
void vpReleaseDemuxed(VpDemuxed* demuxed);
// An ogg packet over a stored packet; `first` marks a stream's first packet.
ogg_packet vpOggPacket(const VpDemuxed& demuxed, const VpPacket& packet, bool first);

// The sound side: one OpenAL source a played track, fed with decoded Vorbis.
struct VpSound;
// Null when sound cannot be played (no device): the video then plays silently.
VpSound* vpSoundOpen(const VpDemuxed& demuxed, const uint32_t* trackIds, uint32_t count);
void vpSoundClose(VpSound* sound);
// Keeps each track's queue filled to `aheadSeconds` past what has played; starts the sources
// when `playing`.
void vpSoundPump(VpSound* sound, bool playing);
void vpSoundPause(VpSound* sound, bool pause);
void vpSoundRestart(VpSound* sound);
void vpSoundSetGain(VpSound* sound, uint32_t trackIndex, float gain);
void vpSoundSetPlacement(VpSound* sound, uint32_t trackIndex, const int32_t volumes[kSpeakerCount]);
uint32_t vpSoundBuffersQueued(const VpSound* sound);

} // namespace vp
