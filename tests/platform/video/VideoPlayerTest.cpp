// The video player over generated videos: what an open file reports, the pictures it decodes, the
// frame clock on a fixed clock, the sound tracks it plays and how they are routed, and the files
// it refuses.
#include "platform/video/VideoPlayer.h"

#include "maker/QeVideoMaker.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vp;
using namespace qetool;

namespace {

// Seconds that the player's clock reads. Time moves only when a test adds to it, so whether a
// frame is due depends on the test's own steps and not on the machine's speed.
double s_now = 0.0;
double fixedClock()
{
    return s_now;
}

// A failure is recorded with EXPECT because the ASSERT macros can't be used in a function that
// returns a value. The test then carries on with whatever bytes were produced, so callers still
// check that the video opens.
std::vector<uint8_t> makeVideo(QeVideoPicture picture, uint32_t tracks, uint32_t frames = 12, uint32_t width = 64,
                               uint32_t height = 48)
{
    QeVideoMakeArgs args;
    args.picture = picture;
    args.tracks = tracks;
    args.frames = frames;
    args.width = width;
    args.height = height;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(qeVideoMake(args, &bytes, &error)) << error;
    return bytes;
}

// The caller's side of the frame buffers: planes it owns, registered with the video.
struct Buffers {
    // Only sets[0] is given planes. A copied Buffers would still point at the planes of the one it
    // was copied from, so pass it by reference.
    VpFrameBuffers info{};
    std::vector<uint8_t> luma, cr, cb;

    // The sizes have to come from the video before the planes can be allocated, and the planes
    // must exist before they are registered. The vectors are not resized afterwards, since that
    // could move the memory whose addresses were handed over. Each pitch equals its plane's width,
    // so the rows are packed without gaps and a whole plane can be compared as one vector.
    explicit Buffers(VpVideo* video)
    {
        vpGetFrameBuffersInfo(video, &info);
        luma.assign(size_t(info.lumaWidth) * info.lumaHeight, 0);
        cr.assign(size_t(info.chromaWidth) * info.chromaHeight, 0);
        cb.assign(cr.size(), 0);
        info.sets[0].luma.data = luma.data();
        info.sets[0].luma.pitch = info.lumaWidth;
        info.sets[0].cr.data = cr.data();
        info.sets[0].cr.pitch = info.chromaWidth;
        info.sets[0].cb.data = cb.data();
        info.sets[0].cb.pitch = info.chromaWidth;
        EXPECT_EQ(vpRegisterFrameBuffers(video, &info), 0);
    }
    uint8_t y(uint32_t x, uint32_t row) const { return luma[size_t(row) * info.lumaWidth + x]; }
    // Chroma has half the resolution both ways, so four pixels share one sample. In a 64x48 video,
    // pixel (61, 45) reads column 30 of row 22, which is index 22 * 32 + 30 = 734.
    uint8_t chromaR(uint32_t x, uint32_t row) const { return cr[size_t(row / 2) * info.chromaWidth + x / 2]; }
    uint8_t chromaB(uint32_t x, uint32_t row) const { return cb[size_t(row / 2) * info.chromaWidth + x / 2]; }
};

// Every picture of a clip as a plain libtheora decode gives it: Y, Cb and Cr planes of the
// displayed region, one after another, per frame.
std::vector<std::vector<uint8_t>> referencePictures(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> pictures;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into libogg's buffer in one piece, so the page loop below never has to
    // supply more data.
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    th_dec_ctx* decoder = nullptr;
    ogg_stream_state stream;
    bool theora = false;
    ogg_page page;
    // ogg_sync_pageout gives 1 for a complete page. Running out of data or losing the page sync
    // both give something else and end the loop, so a damaged file yields fewer pictures.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // Each logical stream starts with a beginning-of-stream page. Streams are tried in file
        // order until one opens with a Theora header, and sound streams met on the way are cleared
        // again.
        if (!theora && ogg_page_bos(&page)) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&stream, &page);
            ogg_packet first;
            // The packet is peeked first and taken out only once it proves to be a Theora header.
            // That header is already parsed here, so it must not stay in the stream to be handed
            // over a second time.
            if (ogg_stream_packetpeek(&stream, &first) == 1 && th_decode_headerin(&info, &comment, &setup, &first) > 0) {
                ogg_stream_packetout(&stream, &first);
                theora = true;
            } else {
                ogg_stream_clear(&stream);
            }
            continue;
        }
        // ogg_stream_pagein refuses a page whose serial number is not this stream's, which is how
        // the pages of the sound tracks are dropped.
        if (!theora || ogg_stream_pagein(&stream, &page) != 0)
            continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            if (decoder == nullptr) {
                // A positive result means another header packet was consumed. The first packet
                // that is not a header is already the first frame: the decoder is created from the
                // headers gathered so far, and the same packet goes on to be decoded instead of
                // being lost.
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                    continue;
                decoder = th_decode_alloc(&info, setup);
            }
            // Only errors are negative. A packet that repeats the previous frame gives a positive
            // code and still adds a picture, which keeps the index in the result equal to the
            // frame number minus one.
            if (th_decode_packetin(decoder, &packet, nullptr) < 0)
                continue;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            std::vector<uint8_t> picture;
            for (int plane = 0; plane < 3; ++plane) {
                // Planes 1 and 2 are Cb and Cr, taken as 4:2:0, so their offsets and sizes are
                // halved.
                const uint32_t shift = plane == 0 ? 0 : 1;
                const uint32_t x = info.pic_x >> shift, y = info.pic_y >> shift;
                // Sizes round up so that an odd edge keeps its chroma sample: a width of 49 gives
                // (49 + 1) >> 1 = 25, and 50 gives 25 as well.
                const uint32_t width = (info.pic_width + shift) >> shift, height = (info.pic_height + shift) >> shift;
                for (uint32_t row = 0; row < height; ++row) {
                    // The decoder's planes hold the whole coded frame, so each row is reached
                    // through the stride and the picture offset, and only the displayed part is
                    // copied.
                    const unsigned char* source = planes[plane].data + ptrdiff_t(y + row) * planes[plane].stride + x;
                    picture.insert(picture.end(), source, source + width);
                }
            }
            pictures.push_back(picture);
        }
    }
    if (decoder != nullptr)
        th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    // The stream state is live only if a Theora stream was adopted. Otherwise it was never
    // initialised, or was already cleared in the loop.
    if (theora)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return pictures;
}

class VideoPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // OpenAL Soft reads this variable when it picks its output. The null driver lets the sound
        // tests run on a machine without a sound device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        s_now = 100.0;
        vpSetClock(&fixedClock);
        vpSetSoundSystem(kSoundOpenAl);
        // The sound system and the track list are set without reference to a video, so they
        // outlast the test that set them. Each test starts again from OpenAL and an empty list.
        vpSetSoundTrack(0, nullptr);
    }
    void TearDown() override { vpSetClock(nullptr); }
};

} // namespace

// What the file says, and the pattern's first picture: each quadrant's colour as the video shader
// would read it back (full-range Y, Cb and Cr), within the encoder's loss.
TEST_F(VideoPlayer, OpensAGeneratedVideoAndDecodesItsFirstPicture)
{
    const std::vector<uint8_t> bytes = makeVideo(QeVideoPicture::Pattern, 1);
    VpVideo* video = vpOpenMemory(bytes.data(), bytes.size(), kOpenOwnFrameBuffers);
    ASSERT_NE(video, nullptr) << vpGetLastError();
    EXPECT_EQ(video->width, 64u);
    EXPECT_EQ(video->height, 48u);
    EXPECT_EQ(video->frames, 12u);
    // Frame numbers count from 1, and the video already stands on frame 1 before anything has been
    // decoded.
    EXPECT_EQ(video->frameNumber, 1u);
    EXPECT_EQ(video->soundTrackCount, 1u);
    Buffers buffers(video);
    EXPECT_EQ(buffers.info.chromaWidth, 32u);
    ASSERT_EQ(vpDoFrame(video), 0);

    // The points lie two pixels in from each corner, well inside their quadrants, so the blurred
    // borders between colours do not affect them.
    const uint32_t points[4][2] = {{2, 2}, {61, 2}, {2, 45}, {61, 45}};
    for (int corner = 0; corner < 4; ++corner) {
        const uint32_t rgb = kQeVideoPatternCorners[corner];
        const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
        // These are the BT.601 weights with all values on a 0 to 1 scale. Pure red, for example,
        // gives y = 0.299, cb = -0.299 / 1.772 + 0.5 = 0.331 and cr = 0.701 / 1.402 + 0.5 = 1.0,
        // or about 76, 84 and 255 as bytes. The clamp keeps rounding from leaving the range.
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double cb = std::min(1.0, std::max(0.0, (b - y) / 1.772 + 0.5));
        const double cr = std::min(1.0, std::max(0.0, (r - y) / 1.402 + 0.5));
        const uint32_t x = points[corner][0], row = points[corner][1];
        EXPECT_NEAR(buffers.y(x, row), y * 255.0, 8.0) << "corner " << corner;
        EXPECT_NEAR(buffers.chromaB(x, row), cb * 255.0, 8.0) << "corner " << corner;
        EXPECT_NEAR(buffers.chromaR(x, row), cr * 255.0, 8.0) << "corner " << corner;
    }
    VpSummary summary;
    vpGetSummary(video, &summary);
    EXPECT_EQ(summary.framesDecoded, 1u);
    EXPECT_EQ(summary.soundTracksPlayed, 1u);
    vpClose(video);
}

// Paused, the clock does not run; playing, the next frame is due one period after the last; two
// periods behind it asks to skip; the last frame stays the last; going back to frame 1 shows the
// first picture again.
TEST_F(VideoPlayer, TheFrameClockPacesFramesAndGoingBackShowsTheFirstAgain)
{
    const std::vector<uint8_t> bytes = makeVideo(QeVideoPicture::Pattern, 0, 6);
    VpVideo* video = vpOpenMemory(bytes.data(), bytes.size(), kOpenOwnFrameBuffers);
    ASSERT_NE(video, nullptr) << vpGetLastError();
    Buffers buffers(video);
    ASSERT_EQ(vpDoFrame(video), 0);
    // This has to be a copy, because later frames are decoded into the same planes.
    const std::vector<uint8_t> first = buffers.luma;
    const double period = 1.0 / 30.0;

    // vpWait gives nonzero while the next frame is not due. A full second is thirty periods, so a
    // clock that ran during the pause would be caught here.
    s_now += 1.0;
    EXPECT_NE(vpWait(video), 0) << "paused";
    vpPause(video, 0);
    EXPECT_NE(vpWait(video), 0) << "the clock started now";
    // The extra hundredth of a period keeps floating-point rounding from leaving the time just
    // short of the due moment.
    s_now += period * 1.01;
    EXPECT_EQ(vpWait(video), 0);
    EXPECT_EQ(vpShouldSkip(video), 0) << "one frame due is not behind";
    vpNextFrame(video);
    ASSERT_EQ(vpDoFrame(video), 0);
    EXPECT_EQ(video->frameNumber, 2u);
    EXPECT_NE(buffers.luma, first) << "the bar has moved";

    // Now 3.51 periods have passed since the start. Frame 2 was due after 1, frame 3 after 2 and
    // frame 4 after 3, while frame 5 needs 4.
    s_now += period * 2.5;
    EXPECT_NE(vpShouldSkip(video), 0) << "frames 3 and 4 are both due";
    // Four steps lead from frame 2 to frame 6. The other six must leave the number at 6 and still
    // let vpDoFrame succeed.
    for (int i = 0; i < 10; ++i) {
        vpNextFrame(video);
        ASSERT_EQ(vpDoFrame(video), 0);
    }
    EXPECT_EQ(video->frameNumber, 6u) << "the last frame stays the last";
    EXPECT_EQ(vpShouldSkip(video), 0) << "nothing after the last frame";

    vpGoto(video, 1, 0);
    EXPECT_EQ(video->frameNumber, 1u);
    // There is no vpDoFrame between the jump and this check, so vpGoto itself has to refill the
    // registered planes.
    EXPECT_EQ(buffers.luma, first);
    EXPECT_NE(vpWait(video), 0) << "frame 2 is due a period after the return";
    vpClose(video);
}

// The tracks played: the set list (ids the file has) with kOpenSoundTracks, else the first; no
// sound system plays none. Speaker routing is kept per played track.
TEST_F(VideoPlayer, PlaysTheChosenTracksAndKeepsTheirRouting)
{
    const std::vector<uint8_t> four = makeVideo(QeVideoPicture::Grey, 4, 4, 32, 32);
    struct Case {
        const char* name;
        int32_t system;
        std::vector<uint32_t> set; // vpSetSoundTrack
        uint32_t flags;
        std::vector<uint32_t> played;
    };
    // The file has tracks 0 to 3. In the third case id 7 is dropped and the others keep the order
    // of the list, not of the file, giving {3, 1}.
    const Case cases[] = {
        {"default track", kSoundOpenAl, {}, 0, {0}},
        {"all four", kSoundOpenAl, {0, 1, 2, 3}, kOpenSoundTracks, {0, 1, 2, 3}},
        {"ids the file lacks", kSoundOpenAl, {3, 7, 1}, kOpenSoundTracks, {3, 1}},
        {"no sound system", kSoundNone, {0, 1}, kOpenSoundTracks, {}},
    };
    for (const Case& c : cases) {
        vpSetSoundSystem(c.system);
        vpSetSoundTrack(uint32_t(c.set.size()), c.set.empty() ? nullptr : c.set.data());
        VpVideo* video = vpOpenMemory(four.data(), four.size(), kOpenOwnFrameBuffers | c.flags);
        ASSERT_NE(video, nullptr) << c.name << ": " << vpGetLastError();
        // This counts the tracks in the file, so it stays 4 even when no sound system is set and
        // none is played.
        EXPECT_EQ(video->soundTrackCount, 4u);
        uint32_t ids[kMaxSoundTracks];
        const uint32_t count = vpGetPlayedTracks(video, ids);
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), c.played) << c.name;
        vpClose(video);
    }

    // The last case above left the sound system at none, which would leave no track to route.
    vpSetSoundSystem(kSoundOpenAl);
    const uint32_t all[4] = {0, 1, 2, 3};
    vpSetSoundTrack(4, all);
    VpVideo* video = vpOpenMemory(four.data(), four.size(), kOpenOwnFrameBuffers | kOpenSoundTracks);
    ASSERT_NE(video, nullptr);
    const uint32_t speakers[2] = {kSpeakerBackLeft, kSpeakerBackRight};
    const int32_t volumes[2] = {kFullVolume, kFullVolume};
    vpSetSpeakerVolumes(video, 2, speakers, volumes, 2);
    int32_t routed[kSpeakerCount];
    // An ASSERT is needed here because routed is uninitialised until the call succeeds. The two
    // routed speakers sit at indexes 4 and 5, and the speakers not named must read 0.
    ASSERT_TRUE(vpGetSpeakerVolumes(video, 2, routed));
    const int32_t expected[kSpeakerCount] = {0, 0, 0, 0, kFullVolume, kFullVolume, 0, 0};
    EXPECT_EQ(std::vector<int32_t>(routed, routed + kSpeakerCount), std::vector<int32_t>(expected, expected + kSpeakerCount));
    EXPECT_FALSE(vpGetSpeakerVolumes(video, 1, routed)) << "never routed";
    vpSetSpeakerVolumes(video, 6, speakers, volumes, 2);
    EXPECT_FALSE(vpGetSpeakerVolumes(video, 6, routed)) << "not a played track";
    // The order matters: the video has to be playing before the clock moves, and vpDoFrame then
    // gives the player the chance to decode and queue sound for the elapsed half second.
    vpPause(video, 0);
    s_now += 0.5;
    vpDoFrame(video);
    VpSummary summary;
    vpGetSummary(video, &summary);
    EXPECT_EQ(summary.soundTracksPlayed, 4u);
    EXPECT_GT(summary.soundBuffersQueued, 0u) << "sound decoded and queued on the null device";
    vpClose(video);
}

// Every malformed file is refused at open with a reason; none is half opened.
TEST_F(VideoPlayer, RefusesMalformedFiles)
{
    const std::vector<uint8_t> good = makeVideo(QeVideoPicture::Pattern, 1, 4, 32, 32);
    // The first page is the video stream's first header page: without it nothing begins right.
    const uint32_t firstPageSize = 27 + good[26] + [&] {
        uint32_t body = 0;
        for (uint32_t i = 0; i < good[26]; ++i)
            body += good[27 + i];
        return body;
    }();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"not Ogg", std::vector<uint8_t>(200, 'x')});
    cases.push_back({"only a page header", std::vector<uint8_t>(good.begin(), good.begin() + 27)});
    cases.push_back({"cut inside a page", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2 + 3)});
    std::vector<uint8_t> flipped = good;
    // One flipped bit leaves the length and the page layout as they were or breaks a single page.
    // Ogg stores a checksum in each page, which no longer matches.
    flipped[good.size() / 2] ^= 0x40;
    cases.push_back({"a byte changed", flipped});
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    cases.push_back({"bytes after the last page", trailing});
    cases.push_back({"first page missing", std::vector<uint8_t>(good.begin() + firstPageSize, good.end())});
    cases.push_back({"headers only", std::vector<uint8_t>(good.begin(), good.begin() + firstPageSize)});
    std::vector<uint8_t> twice = good;
    // Every page here is intact, so checksums cannot tell. What is wrong is the order: new streams
    // begin after the first ones have already delivered data.
    twice.insert(twice.end(), good.begin(), good.end());
    cases.push_back({"the streams begin twice", twice});
    for (const Case& c : cases) {
        VpVideo* video = vpOpenMemory(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), kOpenOwnFrameBuffers);
        EXPECT_EQ(video, nullptr) << c.name;
        EXPECT_STRNE(vpGetLastError(), "") << c.name;
        vpClose(video);
    }
    EXPECT_EQ(vpOpen("/nonexistent/video.bik", 0), nullptr);
    // The control case: the bytes that all the damaged copies were made from do open, so the
    // refusals come from the changes made to them.
    VpVideo* video = vpOpenMemory(good.data(), good.size(), 0);
    ASSERT_NE(video, nullptr) << "the unchanged file opens: " << vpGetLastError();
    vpClose(video);
}

// The pictures in the caller's planes are the decoder's, row for row, for coded frames larger than
// the picture and pictures set inside the frame, whether frames are shown one by one or skipped.
TEST_F(VideoPlayer, EveryPictureMatchesAPlainDecodeOfTheSameFile)
{
    // Theora codes frames in multiples of 16 pixels. A 40x36 picture therefore needs at least a
    // 48x48 frame and 50x30 needs 64x32, while 64x48 fits exactly.
    const uint32_t sizes[][3] = {{64, 48, 0}, {40, 36, 0}, {50, 30, 0}, {40, 36, 6}, {48, 32, 10}}; // width, height, offset
    for (const auto& size : sizes) {
        QeVideoMakeArgs args;
        args.tracks = 0;
        args.frames = 10;
        args.width = size[0];
        args.height = size[1];
        args.pictureOffset = size[2];
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qeVideoMake(args, &bytes, &error)) << error;
        const std::vector<std::vector<uint8_t>> reference = referencePictures(bytes);
        ASSERT_EQ(reference.size(), 10u) << size[0] << "x" << size[1];
        VpVideo* video = vpOpenMemory(bytes.data(), bytes.size(), kOpenOwnFrameBuffers);
        ASSERT_NE(video, nullptr) << vpGetLastError();
        Buffers buffers(video);
        // The frames visited are 1, 2, 3, 4, 5, 7 and 9. Frames 6 and 8 are stepped over without
        // vpDoFrame, yet later frames are predicted from earlier ones, so 7 and 9 match only if
        // the skipped ones were taken into account.
        for (uint32_t frame = 1; frame <= 10; frame += frame < 5 ? 1 : 2) { // 1..5, then every other
            while (video->frameNumber < frame)
                vpNextFrame(video);
            ASSERT_EQ(vpDoFrame(video), 0);
            std::vector<uint8_t> shown = buffers.luma;
            // Cb goes before Cr to follow the plane order of referencePictures. The planes have no
            // padding, so the vectors can be joined and compared directly.
            shown.insert(shown.end(), buffers.cb.begin(), buffers.cb.end());
            shown.insert(shown.end(), buffers.cr.begin(), buffers.cr.end());
            EXPECT_TRUE(shown == reference[frame - 1]) << size[0] << "x" << size[1] << "+" << size[2] << " frame " << frame;
        }
        vpClose(video);
    }
}
