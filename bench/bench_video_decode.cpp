// Frames per second the video player decodes from a generated 1080p clip (30 frames of the moving
// test pattern, no sound), against a plain libtheora decode loop over the same file's packets.
// Both read the file's packets once, outside the timing; the player also copies each picture
// into its caller's planes, as the video module's frame buffers receive it.
#include "platform/video/VideoPlayer.h"

#include "maker/QeVideoMaker.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 30;

const std::vector<uint8_t>& clip()
{
    static const std::vector<uint8_t> bytes = [] {
        qetool::QeVideoMakeArgs args;
        args.width = 1920;
        args.height = 1080;
        args.frames = kFrames;
        args.tracks = 0;
        args.quality = 40;
        std::vector<uint8_t> out;
        std::string error;
        if (!qetool::qeVideoMake(args, &out, &error)) {
            fprintf(stderr, "bench_video_decode: %s\n", error.c_str());
            abort();
        }
        return out;
    }();
    return bytes;
}

void BM_VideoPlayer(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = clip();
    vp::vpSetSoundSystem(vp::kSoundNone);
    vp::VpVideo* video = vp::vpOpenMemory(bytes.data(), bytes.size(), vp::kOpenOwnFrameBuffers);
    if (video == nullptr) {
        state.SkipWithError(vp::vpGetLastError());
        return;
    }
    vp::VpFrameBuffers buffers;
    vp::vpGetFrameBuffersInfo(video, &buffers);
    std::vector<uint8_t> luma(size_t(buffers.lumaWidth) * buffers.lumaHeight);
    std::vector<uint8_t> cr(size_t(buffers.chromaWidth) * buffers.chromaHeight), cb(cr.size());
    buffers.sets[0].luma = {1, luma.data(), buffers.lumaWidth};
    buffers.sets[0].cr = {1, cr.data(), buffers.chromaWidth};
    buffers.sets[0].cb = {1, cb.data(), buffers.chromaWidth};
    vp::vpRegisterFrameBuffers(video, &buffers);
    uint64_t frames = 0;
    for (auto _ : state) {
        vp::vpGoto(video, 1, 0); // decodes frame 1
        ++frames;
        for (uint32_t frame = 1; frame < video->frames; ++frame) {
            vp::vpNextFrame(video);
            vp::vpDoFrame(video);
            ++frames;
        }
        benchmark::DoNotOptimize(luma.data());
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    vp::vpClose(video);
}
BENCHMARK(BM_VideoPlayer)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The plain loop: the Theora stream's packets and headers read once, then per pass a decoder and
// every packet decoded with its picture taken out.
void BM_PlainTheora(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = clip();
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_stream_state stream;
    bool streamStarted = false;
    std::vector<std::vector<unsigned char>> packets;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamStarted) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamStarted = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0)
            continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    // The headers once, as the player reads them at open; each pass makes a fresh decoder, as the
    // player's return to the first frame does.
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    size_t firstFrame = 0;
    for (; firstFrame < packets.size(); ++firstFrame) {
        ogg_packet packet{packets[firstFrame].data(), long(packets[firstFrame].size()), firstFrame == 0, 0, -1,
                          ogg_int64_t(firstFrame)};
        if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0)
            break;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        th_dec_ctx* decoder = th_decode_alloc(&info, setup);
        for (size_t index = firstFrame; index < packets.size(); ++index) {
            ogg_packet packet{packets[index].data(), long(packets[index].size()), 0, 0, -1, ogg_int64_t(index)};
            ogg_int64_t granule = 0;
            th_decode_packetin(decoder, &packet, &granule);
            th_ycbcr_buffer picture;
            th_decode_ycbcr_out(decoder, picture);
            benchmark::DoNotOptimize(picture[0].data);
            ++frames;
        }
        th_decode_free(decoder);
    }
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (streamStarted)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
}
BENCHMARK(BM_PlainTheora)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
