// Encoding: every stream's header pages first (the Theora stream's first page, then each Vorbis
// stream's), then per frame the picture's packet and each track's sound for that frame's time.
#include "maker/QeVideoMaker.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace qetool {

// Builds an Ogg file in memory from painted Theora frames and, for each sound track, a Vorbis sine
// tone. One loop drives it all: it paints a frame, encodes it, then brings the tracks up to the
// end of that frame's time, so picture and sound pages stay interleaved. Each encoder feeds its
// own Ogg stream, whose finished pages are appended to the shared output. Headers have to be
// complete before the first frame, and the last frame closes all the streams.
const uint32_t kQeVideoPatternCorners[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

namespace {

constexpr long kSoundRate = 44100;
constexpr float kToneVolume = 0.25f;

struct YCbCr {
    uint8_t y, cb, cr;
};

// Rounds to the nearest byte and clamps, so 1.0 gives 255.5 and is held at 255.
uint8_t toByte(float value)
{
    const float scaled = value * 255.0f + 0.5f;
    return uint8_t(scaled < 0.0f ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}

// The inverse of the video shader's conversion (full range, chroma centred on 0.5).
YCbCr fromRgb(uint32_t rgb)
{
    const float r = float((rgb >> 16) & 0xFF) / 255.0f, g = float((rgb >> 8) & 0xFF) / 255.0f,
                b = float(rgb & 0xFF) / 255.0f;
    // Red (0xFF0000) gives y 0.299, cb about 0.331 and cr 1.0, stored as 76, 84 and 255. The
    // divisors bring both colour differences into -0.5 to 0.5 before the centre is added.
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    return {toByte(y), toByte((b - y) / 1.772f + 0.5f), toByte((r - y) / 1.402f + 0.5f)};
}

struct Planes {
    uint32_t frameWidth, frameHeight;
    std::vector<uint8_t> y, cb, cr;
};

void paintFrame(const QeVideoMakeArgs& args, uint32_t frame, Planes& planes)
{
    const uint32_t chromaWidth = planes.frameWidth / 2;
    auto put = [&](uint32_t x, uint32_t yRow, YCbCr colour) {
        planes.y[size_t(yRow) * planes.frameWidth + x] = colour.y;
        // Chroma has half the size in both directions, so each 2x2 block takes its colour from its
        // even, even pixel.
        if ((x & 1) == 0 && (yRow & 1) == 0) {
            planes.cb[size_t(yRow / 2) * chromaWidth + x / 2] = colour.cb;
            planes.cr[size_t(yRow / 2) * chromaWidth + x / 2] = colour.cr;
        }
    };
    const YCbCr grey = {128, 128, 128};
    YCbCr corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = fromRgb(kQeVideoPatternCorners[i]);
    // At least 2 pixels wide, which a width of 16 reaches exactly.
    const uint32_t barWidth = args.width / 8 > 2 ? args.width / 8 : 2;
    // The bar moves 2 pixels a frame and starts over after half the width. At width 64 it is 8
    // wide, starts at 16, reaches 46 in frame 15 and is back at 16 in frame 16, so it stays inside
    // the picture.
    const uint32_t barX = args.width / 4 + (frame * 2) % (args.width / 2);
    for (uint32_t row = 0; row < planes.frameHeight; ++row) {
        for (uint32_t x = 0; x < planes.frameWidth; ++x) {
            if (args.picture == QeVideoPicture::Grey) {
                put(x, row, grey);
                continue;
            }
            const bool inBar = x >= barX && x < barX + barWidth && row >= args.height / 4 && row < args.height * 3 / 4;
            // Index into the corner colours: 1 is added for the right half and 2 for the later
            // rows. In a 64x64 picture, x 40 and row 10 give 1, green.
            const uint32_t quadrant = (row >= args.height / 2 ? 2 : 0) + (x >= args.width / 2 ? 1 : 0);
            put(x, row, inBar ? grey : corners[quadrant]);
        }
    }
}

void appendPage(const ogg_page& page, std::vector<uint8_t>& out)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Without flush, libogg hands out a page only once it has gathered enough data, and the rest waits
// for a later call. With flush, whatever is left is forced out, which headers and stream ends
// need.
void drainPages(ogg_stream_state& stream, std::vector<uint8_t>& out, bool flush)
{
    ogg_page page;
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) > 0)
        appendPage(page, out);
}

struct SoundTrack {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    float frequency;
    uint64_t samplesWritten;
};

// The serial must differ from that of every other stream in the file, because it is what tells
// their pages apart.
bool startTrack(SoundTrack& track, int serial, float frequency, std::string* error)
{
    vorbis_info_init(&track.info);
    if (vorbis_encode_init_vbr(&track.info, 1, kSoundRate, 0.3f) != 0) {
        *error = "the sound encoder refuses its settings";
        return false;
    }
    vorbis_comment_init(&track.comment);
    vorbis_analysis_init(&track.dsp, &track.info);
    vorbis_block_init(&track.dsp, &track.block);
    ogg_stream_init(&track.stream, serial);
    track.frequency = frequency;
    track.samplesWritten = 0;
    return true;
}

// The identification packet gets a page to itself in firstPages, since Ogg wants the opening page
// of every stream ahead of all other pages. The flush at the end makes sound data start on a fresh
// page.
void writeTrackHeaders(SoundTrack& track, std::vector<uint8_t>& firstPages, std::vector<uint8_t>& laterPages)
{
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&track.dsp, &track.comment, &id, &comments, &codebooks);
    ogg_stream_packetin(&track.stream, &id);
    drainPages(track.stream, firstPages, true);
    ogg_stream_packetin(&track.stream, &comments);
    ogg_stream_packetin(&track.stream, &codebooks);
    drainPages(track.stream, laterPages, true);
}

// Extends the tone up to untilSample, which must not be below samplesWritten or the unsigned
// difference wraps. Time is taken from the absolute sample number, so the wave runs on smoothly
// from one call to the next.
void encodeSound(SoundTrack& track, uint64_t untilSample, bool last, std::vector<uint8_t>& out)
{
    const uint64_t count = untilSample - track.samplesWritten;
    // A frame may add no samples when the rate is above 44100, and a count of 0 must not reach
    // vorbis_analysis_wrote, where it means the end of the sound.
    if (count > 0) {
        float** buffer = vorbis_analysis_buffer(&track.dsp, int(count));
        for (uint64_t i = 0; i < count; ++i) {
            const double t = double(track.samplesWritten + i) / double(kSoundRate);
            buffer[0][i] = kToneVolume * float(std::sin(2.0 * M_PI * track.frequency * t));
        }
        vorbis_analysis_wrote(&track.dsp, int(count));
        track.samplesWritten = untilSample;
    }
    if (last)
        vorbis_analysis_wrote(&track.dsp, 0);
    while (vorbis_analysis_blockout(&track.dsp, &track.block) == 1) {
        // No packet is taken here, because the bitrate stage collects the block and hands its
        // packets out in the loop below.
        vorbis_analysis(&track.block, nullptr);
        vorbis_bitrate_addblock(&track.block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&track.dsp, &packet) == 1)
            ogg_stream_packetin(&track.stream, &packet);
    }
    drainPages(track.stream, out, last);
}

// Releases in reverse order of setup: the block depends on the dsp state, and that on the info.
void endTrack(SoundTrack& track)
{
    ogg_stream_clear(&track.stream);
    vorbis_block_clear(&track.block);
    vorbis_dsp_clear(&track.dsp);
    vorbis_comment_clear(&track.comment);
    vorbis_info_clear(&track.info);
}

} // namespace

// On failure out may already hold headers and some frames, so its contents count only when the
// result is true.
bool qeVideoMake(const QeVideoMakeArgs& args, std::vector<uint8_t>* out, std::string* error)
{
    out->clear();
    if (args.width < 16 || args.height < 16 || (args.width & 1) != 0 || (args.height & 1) != 0 || args.frames == 0 ||
        args.fps == 0 || args.tracks > 8 || (args.pictureOffset & 1) != 0) {
        *error = "sizes and the offset must be even, sizes at least 16, with a frame, a rate and at most 8 tracks";
        return false;
    }
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16x16 blocks, so the frame is rounded up to a multiple of 16: width 100
    // with no offset gives 112. The pic fields mark the part to be shown.
    info.frame_width = (args.width + args.pictureOffset + 15) & ~15u;
    info.frame_height = (args.height + args.pictureOffset + 15) & ~15u;
    info.pic_width = args.width;
    info.pic_height = args.height;
    info.pic_x = args.pictureOffset;
    info.pic_y = args.pictureOffset;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = 0;
    info.quality = int(args.quality);
    info.fps_numerator = args.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (encoder == nullptr) {
        th_info_clear(&info);
        *error = "the video encoder refuses its settings";
        return false;
    }
    ogg_stream_state videoStream;
    ogg_stream_init(&videoStream, 1);
    th_comment comment;
    th_comment_init(&comment);
    std::vector<uint8_t> laterHeaders;
    ogg_packet packet;
    bool first = true;
    // The encoder needs all its headers fetched before it takes a picture. The first packet's page
    // goes straight to the output; the others wait until the tracks have added their first pages.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&videoStream, &packet);
        drainPages(videoStream, first ? *out : laterHeaders, true);
        first = false;
    }
    std::vector<SoundTrack> tracks(args.tracks);
    bool ok = true;
    for (uint32_t i = 0; i < args.tracks && ok; ++i) {
        ok = startTrack(tracks[i], int(2 + i), 330.0f + 110.0f * float(i), error);
        if (ok)
            writeTrackHeaders(tracks[i], *out, laterHeaders);
    }
    out->insert(out->end(), laterHeaders.begin(), laterHeaders.end());

    Planes planes{info.frame_width, info.frame_height, {}, {}, {}};
    planes.y.assign(size_t(planes.frameWidth) * planes.frameHeight, 0);
    planes.cb.assign(size_t(planes.frameWidth / 2) * (planes.frameHeight / 2), 128);
    planes.cr.assign(planes.cb.size(), 128);
    for (uint32_t frame = 0; frame < args.frames && ok; ++frame) {
        paintFrame(args, frame, planes);
        th_ycbcr_buffer buffer;
        buffer[0] = {int(planes.frameWidth), int(planes.frameHeight), int(planes.frameWidth), planes.y.data()};
        buffer[1] = {int(planes.frameWidth / 2), int(planes.frameHeight / 2), int(planes.frameWidth / 2), planes.cb.data()};
        buffer[2] = {int(planes.frameWidth / 2), int(planes.frameHeight / 2), int(planes.frameWidth / 2), planes.cr.data()};
        if (th_encode_ycbcr_in(encoder, buffer) != 0) {
            *error = "the video encoder refuses a picture";
            ok = false;
            break;
        }
        const bool last = frame + 1 == args.frames;
        // The packet's memory belongs to the encoder, but ogg_stream_packetin copies it, so one
        // packet variable can be reused.
        while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
            ogg_stream_packetin(&videoStream, &packet);
        drainPages(videoStream, *out, last);
        // Computed from the frame number instead of adding up a rounded step, so no error builds
        // up: at 24 frames a second the targets are 1837, 3675 and so on, where a fixed 1837 would
        // lag by half a sample a frame.
        const uint64_t soundUntil = uint64_t(frame + 1) * uint64_t(kSoundRate) / args.fps;
        for (SoundTrack& track : tracks)
            encodeSound(track, soundUntil, last, *out);
    }
    for (SoundTrack& track : tracks)
        endTrack(track);
    ogg_stream_clear(&videoStream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return ok;
}

} // namespace qetool
