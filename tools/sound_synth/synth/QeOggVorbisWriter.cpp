// The encoder loop: samples go in blocks of 1024 frames as floats, every page the stream makes
// is appended, and the end of the stream flushes the last page with the true sample count.
#include "QeOggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QE_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define QE_LEAKS_IGNORED_END() __lsan_enable()
#else
#define QE_LEAKS_IGNORED_BEGIN()
#define QE_LEAKS_IGNORED_END()
#endif

namespace qetool {

static const uint32_t kBlockFrames = 1024;

static void appendPage(const ogg_page& page, std::vector<uint8_t>* out)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// Turns every finished block into packets and every full page into bytes.
static void drain(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::vector<uint8_t>* out)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0)
                appendPage(page, out);
        }
    }
}

static void writeHeaders(vorbis_dsp_state& dsp, ogg_stream_state& stream, std::vector<uint8_t>* out)
{
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "sound_synth");
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    // The headers end a page of their own, so audio starts on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page, out);
    vorbis_comment_clear(&comment);
}

bool qeOggVorbisWrite(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate, float quality,
                      uint32_t serial, std::vector<uint8_t>* out)
{
    out->clear();
    if (channels == 0 || channels > 255)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    // libvorbisenc's set-up of an encoder of more than two channels keeps one block that no
    // clear call frees; it is the library's, not a leak of ours.
    QE_LEAKS_IGNORED_BEGIN();
    const int setup = vorbis_encode_init_vbr(&info, long(channels), long(rate), quality);
    QE_LEAKS_IGNORED_END();
    if (setup != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, int(serial));
    writeHeaders(dsp, stream, out);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        float** buffer = vorbis_analysis_buffer(&dsp, int(count));
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t f = 0; f < count; ++f)
                buffer[c][f] = float(samples[size_t(done + f) * channels + c]) / 32768.0f;
        vorbis_analysis_wrote(&dsp, int(count));
        drain(dsp, block, stream, out);
        done += count;
    }
    vorbis_analysis_wrote(&dsp, 0); // the end of the stream
    drain(dsp, block, stream, out);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(page, out);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_info_clear(&info);
    return true;
}

} // namespace qetool
