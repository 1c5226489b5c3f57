// Reading an Ogg file whole: every page must carry a good checksum and follow on from the last
// byte of the one before (libogg's sync reports skipped bytes as -1), every packet must follow
// its stream without a gap, the Theora and Vorbis headers must decode, and the picture and sound
// formats must be ones this player plays. Streams of other codecs are passed over.
#include "platform/video/VideoInternal.h"

#include <cstring>

namespace vp {

namespace {

constexpr long kMinSoundRate = 8000;
constexpr long kMaxSoundRate = 192000;
constexpr uint32_t kHeaderPackets = 3;

enum class StreamKind { Unknown, Video, Sound, Other };

struct Stream {
    int32_t serial;
    ogg_stream_state state;
    StreamKind kind;
    uint32_t trackIndex;
    uint64_t packets;
};

struct Reader {
    VpDemuxed* out;
    const char* error = nullptr;
    Stream streams[kMaxSoundTracks + 4];
    uint32_t streamCount = 0;
    size_t byteCapacity = 0;

    bool fail(const char* why)
    {
        if (error == nullptr)
            error = why;
        return false;
    }

    Stream* findStream(int32_t serial)
    {
        for (uint32_t i = 0; i < streamCount; ++i)
            if (streams[i].serial == serial)
                return &streams[i];
        return nullptr;
    }

    // Copies a packet's bytes into the block; false when memory runs out.
    bool keepPacket(const ogg_packet& packet, VpList<VpPacket>& into)
    {
        const size_t size = size_t(packet.bytes);
        if (out->byteCount + size > byteCapacity) {
            size_t grown = byteCapacity < 65536 ? 65536 : byteCapacity * 2;
            while (grown < out->byteCount + size)
                grown *= 2;
            unsigned char* bigger = static_cast<unsigned char*>(vpAllocate(grown));
            if (bigger == nullptr)
                return fail("out of memory");
            if (out->byteCount > 0)
                memcpy(bigger, out->bytes, out->byteCount);
            vpRelease(out->bytes);
            out->bytes = bigger;
            byteCapacity = grown;
        }
        if (size > 0)
            memcpy(out->bytes + out->byteCount, packet.packet, size);
        if (!into.push({out->byteCount, uint32_t(size), int64_t(packet.granulepos)}))
            return fail("out of memory");
        out->byteCount += size;
        return true;
    }

    // A stream's first packet names its codec.
    bool classify(Stream& stream, ogg_packet& packet)
    {
        th_info probeInfo;
        th_comment probeComment;
        th_setup_info* probeSetup = nullptr;
        th_info_init(&probeInfo);
        th_comment_init(&probeComment);
        const int theora = th_decode_headerin(&probeInfo, &probeComment, &probeSetup, &packet);
        th_comment_clear(&probeComment);
        th_info_clear(&probeInfo);
        th_setup_free(probeSetup);
        if (theora > 0) {
            if (out->videoSerial >= 0)
                return fail("more than one video stream");
            stream.kind = StreamKind::Video;
            out->videoSerial = stream.serial;
            return true;
        }
        if (vorbis_synthesis_idheader(&packet) == 1) {
            if (out->trackCount == kMaxSoundTracks)
                return fail("more than eight sound tracks");
            stream.kind = StreamKind::Sound;
            stream.trackIndex = out->trackCount++;
            VpSoundTrack& track = out->tracks[stream.trackIndex];
            track.serial = stream.serial;
            return true;
        }
        stream.kind = StreamKind::Other;
        return true;
    }

    bool takeVideoPacket(ogg_packet& packet)
    {
        if (!out->videoHeadersDone) {
            const int result = th_decode_headerin(&out->info, &out->comment, &out->setup, &packet);
            if (result < 0)
                return fail("bad video header");
            if (result > 0)
                return true;
            out->videoHeadersDone = true; // this packet is the first frame
        }
        return keepPacket(packet, out->frames);
    }

    bool takeSoundPacket(VpSoundTrack& track, ogg_packet& packet)
    {
        if (track.headerCount < kHeaderPackets) {
            if (vorbis_synthesis_headerin(&track.info, &track.comment, &packet) != 0)
                return fail("bad sound header");
            ++track.headerCount;
            return true;
        }
        return keepPacket(packet, track.packets);
    }

    bool takePacket(Stream& stream, ogg_packet& packet)
    {
        if (stream.packets++ == 0 && !classify(stream, packet))
            return false;
        switch (stream.kind) {
        case StreamKind::Video:
            return takeVideoPacket(packet);
        case StreamKind::Sound:
            return takeSoundPacket(out->tracks[stream.trackIndex], packet);
        default:
            return true;
        }
    }

    bool takePage(ogg_page& page)
    {
        const int32_t serial = int32_t(ogg_page_serialno(&page));
        Stream* stream = findStream(serial);
        if (ogg_page_bos(&page) != 0) {
            if (stream != nullptr)
                return fail("a stream begins twice");
            if (streamCount == sizeof(streams) / sizeof(streams[0]))
                return fail("too many streams");
            stream = &streams[streamCount++];
            *stream = Stream{serial, {}, StreamKind::Unknown, 0, 0};
            if (ogg_stream_init(&stream->state, serial) != 0) {
                --streamCount;
                return fail("out of memory");
            }
        }
        if (stream == nullptr)
            return fail("a page of a stream that never began");
        if (ogg_stream_pagein(&stream->state, &page) != 0)
            return fail("a page out of its stream's order");
        ogg_packet packet;
        for (;;) {
            const int result = ogg_stream_packetout(&stream->state, &packet);
            if (result == 0)
                return true;
            if (result < 0)
                return fail("a packet is missing");
            if (!takePacket(*stream, packet))
                return false;
        }
    }

    bool readPages(const unsigned char* data, size_t size)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        bool ok = true;
        char* buffer = size > 0 ? ogg_sync_buffer(&sync, long(size)) : nullptr;
        if (size > 0 && buffer == nullptr)
            ok = fail("out of memory");
        if (ok && size > 0) {
            memcpy(buffer, data, size);
            ogg_sync_wrote(&sync, long(size));
        }
        ogg_page page;
        while (ok) {
            const int result = ogg_sync_pageout(&sync, &page);
            if (result == 0)
                break;
            if (result < 0)
                ok = fail("bytes that are no Ogg page, or a page with a bad checksum");
            else
                ok = takePage(page);
        }
        if (ok && sync.fill != sync.returned)
            ok = fail("the file ends inside a page");
        ogg_sync_clear(&sync);
        for (uint32_t i = 0; i < streamCount; ++i)
            ogg_stream_clear(&streams[i].state);
        return ok;
    }

    bool checkVideo()
    {
        if (out->videoSerial < 0)
            return fail("no video stream");
        if (!out->videoHeadersDone || out->setup == nullptr)
            return fail("the video headers are incomplete");
        const th_info& info = out->info;
        if (info.pixel_fmt != TH_PF_420)
            return fail("the picture is not 4:2:0");
        if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > kMaxPictureSide ||
            info.pic_height > kMaxPictureSide)
            return fail("the picture size is out of range");
        if ((info.pic_x & 1) != 0 || (info.pic_y & 1) != 0 || info.pic_x + info.pic_width > info.frame_width ||
            info.pic_y + info.pic_height > info.frame_height)
            return fail("the picture lies outside its frame");
        if (info.fps_numerator == 0 || info.fps_denominator == 0)
            return fail("no frame rate");
        if (out->frames.count == 0)
            return fail("no frames");
        return true;
    }

    bool checkSound()
    {
        for (uint32_t i = 0; i < out->trackCount; ++i) {
            const VpSoundTrack& track = out->tracks[i];
            if (track.headerCount < kHeaderPackets)
                return fail("the sound headers are incomplete");
            if (track.info.channels < 1 || track.info.channels > 2)
                return fail("a sound track is neither mono nor stereo");
            if (track.info.rate < kMinSoundRate || track.info.rate > kMaxSoundRate)
                return fail("a sound track's rate is out of range");
        }
        return true;
    }
};

} // namespace

int32_t vpDemux(const unsigned char* data, size_t size, VpDemuxed* out, const char** error)
{
    th_info_init(&out->info);
    th_comment_init(&out->comment);
    for (VpSoundTrack& track : out->tracks) {
        track = VpSoundTrack{};
        vorbis_info_init(&track.info);
        vorbis_comment_init(&track.comment);
    }
    Reader reader;
    reader.out = out;
    const bool ok = reader.readPages(data, size) && reader.checkVideo() && reader.checkSound();
    *error = reader.error;
    return ok ? 0 : -1;
}

void vpReleaseDemuxed(VpDemuxed* demuxed)
{
    th_setup_free(demuxed->setup);
    demuxed->setup = nullptr;
    th_comment_clear(&demuxed->comment);
    th_info_clear(&demuxed->info);
    for (VpSoundTrack& track : demuxed->tracks) {
        vorbis_comment_clear(&track.comment);
        vorbis_info_clear(&track.info);
        track.packets.release();
    }
    demuxed->frames.release();
    vpRelease(demuxed->bytes);
    demuxed->bytes = nullptr;
    demuxed->byteCount = 0;
}

ogg_packet vpOggPacket(const VpDemuxed& demuxed, const VpPacket& packet, bool first)
{
    ogg_packet out{};
    out.packet = demuxed.bytes != nullptr ? demuxed.bytes + packet.offset : nullptr;
    out.bytes = long(packet.size);
    out.b_o_s = first ? 1 : 0;
    out.granulepos = packet.granule;
    return out;
}

} // namespace vp
