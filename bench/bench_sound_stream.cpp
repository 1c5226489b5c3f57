// Ogg Vorbis decode throughput of 1, 8 and 32 concurrent streams, each decoding a quarter of a
// second at a time in turn as the device's refills do: through the sound device's memory-file
// callbacks and decode loop (the decoder library opened at run time), against a bare
// ov_open_callbacks + ov_read loop over the same files in memory with plain callbacks.
// Goal: at least 0.95 of the bare loop's bytes per second.
#include <benchmark/benchmark.h>

#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"
#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"
#include "synth/QeOggVorbisWriter.h"
#include "synth/QeSoundSynth.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Both benchmarks take the same encoded file from musicFile, so they decode identical input. An
// iteration opens one decoder per stream, gives the streams one buffer refill each in rounds until
// a round fills no buffer, then clears the decoders; opening and clearing are therefore timed too.
// The two loops differ in who supplies the callbacks and who fills the buffer. Throughput counts
// decoded PCM bytes, not compressed ones.
const uint32_t kRate = 44100;
const uint32_t kChannels = 2;

// Two seconds of music-like stereo: a chord, an arpeggio and noise bursts.
const std::vector<uint8_t>& musicFile()
{
    // Encoded on the first call and kept for the whole run. Both benchmarks call this before their
    // timed loop, so synthesis and encoding stay out of the timings.
    static std::vector<uint8_t> ogg;
    if (!ogg.empty())
        return ogg;
    // The rate and channel count in the recipe text must agree with kRate and kChannels, which the
    // encoder call below uses.
    qetool::QeSynthRecipe recipe;
    uint32_t line = 0;
    const char text[] = "rate 44100\nchannels 2\nseconds 2\ngain 0.5\n"
                        "tone sine 220 0.3\ntone sine 277 0.2 on 1\ntone sine 330 0.2 on 2\n"
                        "arp saw 0.125 0.3 440 554 659 880\nnoise pink 0.4 every 0.5 0.1\n";
    if (qetool::qeSynthParseRecipe(text, sizeof(text) - 1, &recipe, &line) != qetool::QeSynthError::None)
        std::abort();
    std::vector<int16_t> pcm;
    qetool::qeSynthRender(recipe, &pcm);
    // The samples are interleaved, so dividing by the channel count gives frames: 176400 samples
    // are 88200 stereo frames.
    if (!qetool::qeOggVorbisWrite(pcm.data(), uint32_t(pcm.size() / kChannels), kChannels, kRate, 0.4f, 1, &ogg))
        std::abort();
    return ogg;
}

// The bare loop's data source.
struct PlainFile {
    // Borrowed from musicFile's vector, never freed through this struct.
    const uint8_t* data;
    size_t size, position;
};

// Follows fread: clamps to what is left and returns whole items, with 0 at the end of the data.
// The subtraction needs position <= size, or it would wrap.
size_t plainRead(void* destination, size_t size, size_t count, void* source)
{
    PlainFile& file = *static_cast<PlainFile*>(source);
    size_t bytes = size * count;
    if (bytes > file.size - file.position)
        bytes = file.size - file.position;
    memcpy(destination, file.data + file.position, bytes);
    file.position += bytes;
    return bytes / size;
}

// The origins 0, 1 and 2 are SEEK_SET, SEEK_CUR and SEEK_END. Offset 0 from origin 2 lands on
// size, which plainTell then reports as the file's length.
int plainSeek(void* source, ogg_int64_t offset, int origin)
{
    PlainFile& file = *static_cast<PlainFile*>(source);
    const ogg_int64_t base = origin == 0 ? 0 : (origin == 1 ? ogg_int64_t(file.position) : ogg_int64_t(file.size));
    file.position = size_t(base + offset);
    return 0;
}

long plainTell(void* source)
{
    return long(static_cast<PlainFile*>(source)->position);
}

void BM_DeviceStreams(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = musicFile();
    // Must come before the function table is used below; loading stays outside the timed loop.
    if (!qeSoundOggLoadLibrary())
        std::abort();
    const QeSoundVorbisLibrary& vorbis = qeSoundVorbis();
    const size_t streams = size_t(state.range(0));
    int32_t format = 0;
    uint32_t bufferBytes = 0;
    qeSoundOggBufferLayout(kRate, kChannels, &format, &bufferBytes);
    // Sized once and never grown: each decoder keeps the address of its element as its data
    // source.
    std::vector<QeSoundOggMemoryFile> files(streams);
    std::vector<OggVorbis_File> decoders(streams);
    std::vector<std::vector<uint8_t>> buffers(streams, std::vector<uint8_t>(bufferBytes));
    int64_t decoded = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < streams; ++i) {
            // A fresh record per iteration, so every decode starts at the beginning of the file.
            files[i] = {uint32_t(ogg.size()), ogg.data(), 0};
            vorbis.openCallbacks(&files[i], &decoders[i], nullptr, 0, qeSoundOggCallbacks());
        }
        // A stream counts as playing when its refill filled the buffer. Should the file decode to
        // exactly eight buffers, a ninth round returning 0 bytes ends the loop.
        for (size_t playing = streams; playing > 0;) {
            playing = 0;
            for (size_t i = 0; i < streams; ++i) {
                const uint32_t got = qeSoundOggRead(&decoders[i], buffers[i].data(), 0, bufferBytes, kChannels);
                decoded += got;
                playing += got == bufferBytes;
            }
        }
        // Frees each decoder's state before the next iteration opens into the same slot.
        for (size_t i = 0; i < streams; ++i)
            vorbis.clear(&decoders[i]);
    }
    state.SetBytesProcessed(decoded);
}

void BM_BareStreams(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = musicFile();
    const size_t streams = size_t(state.range(0));
    // A quarter of a second of 16-bit stereo: 44100 * 2 * 2 / 4 = 44100 bytes.
    const uint32_t bufferBytes = kRate * kChannels * 2 / 4;
    // The null entry is the close callback: ov_clear then leaves the source alone, as musicFile
    // owns the memory.
    const ov_callbacks callbacks = {&plainRead, &plainSeek, nullptr, &plainTell};
    std::vector<PlainFile> files(streams);
    std::vector<OggVorbis_File> decoders(streams);
    std::vector<std::vector<char>> buffers(streams, std::vector<char>(bufferBytes));
    int64_t decoded = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < streams; ++i) {
            files[i] = {ogg.data(), ogg.size(), 0};
            ov_open_callbacks(&files[i], &decoders[i], nullptr, 0, callbacks);
        }
        for (size_t playing = streams; playing > 0;) {
            playing = 0;
            for (size_t i = 0; i < streams; ++i) {
                uint32_t got = 0;
                // One ov_read returns a limited run of samples, often less than asked for, so it
                // repeats until the buffer is full.
                while (got < bufferBytes) {
                    int section = 0;
                    const long n = ov_read(&decoders[i], buffers[i].data() + got, int(bufferBytes - got), 0, 2, 1, &section);
                    // 0 is the end of the stream and a negative value an error; either leaves got
                    // short, which retires the stream.
                    if (n <= 0)
                        break;
                    got += uint32_t(n);
                }
                decoded += got;
                playing += got == bufferBytes;
            }
        }
        for (size_t i = 0; i < streams; ++i)
            ov_clear(&decoders[i]);
    }
    state.SetBytesProcessed(decoded);
}

} // namespace

// The argument is the number of concurrent streams.
BENCHMARK(BM_DeviceStreams)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStreams)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
