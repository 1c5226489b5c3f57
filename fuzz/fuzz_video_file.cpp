// Fuzz target: video files as the video player opens them. Arbitrary bytes go through the whole
// file's check (pages, packets, Theora and Vorbis headers, formats); a file that opens gets its
// frame buffers and has every frame decoded, then goes back to its first frame. Sound is off, so
// no sound device is needed.
#include "platform/video/VideoPlayer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures past this are not worth the time of a fuzz run.
static const uint64_t kMaxLumaBytes = 1u << 20;
static const uint32_t kMaxFrames = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vp::vpSetSoundSystem(vp::kSoundNone);
    vp::VpVideo* video = vp::vpOpenMemory(data, size, vp::kOpenOwnFrameBuffers);
    if (video == nullptr)
        return 0;
    vp::VpFrameBuffers buffers;
    vp::vpGetFrameBuffersInfo(video, &buffers);
    if (uint64_t(buffers.lumaWidth) * buffers.lumaHeight <= kMaxLumaBytes) {
        std::vector<uint8_t> luma(size_t(buffers.lumaWidth) * buffers.lumaHeight);
        std::vector<uint8_t> cr(size_t(buffers.chromaWidth) * buffers.chromaHeight), cb(cr.size());
        buffers.sets[0].luma = {1, luma.data(), buffers.lumaWidth};
        buffers.sets[0].cr = {1, cr.data(), buffers.chromaWidth};
        buffers.sets[0].cb = {1, cb.data(), buffers.chromaWidth};
        if (vp::vpRegisterFrameBuffers(video, &buffers) == 0) {
            vp::vpDoFrame(video);
            for (uint32_t frame = 1; frame < video->frames && frame < kMaxFrames; ++frame) {
                vp::vpNextFrame(video);
                vp::vpDoFrame(video);
            }
            vp::vpGoto(video, 1, 0);
        }
    }
    vp::vpClose(video);
    return 0;
}
