// The sound synthesiser: recipes it accepts and refuses, WAV files it writes and reads back, and
// the IMA4 codec's block layout and error.
#include "synth/QeSoundSynth.h"
#include "synth/QeWaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qetool;

namespace {

// Passes the length along with the pointer, so a NUL inside the text reaches the parser instead of
// ending the text early. One of the refusal cases depends on that.
QeSynthError parseText(const std::string& text, QeSynthRecipe* recipe, uint32_t* line)
{
    return qeSynthParseRecipe(text.data(), text.size(), recipe, line);
}

} // namespace

TEST(sound_synth_recipe, ReadsEveryKindOfLine)
{
    const std::string text = "# comment\n"
                             "rate 8000\nchannels 2\nseconds 0.5\nformat ima4\ngain 0.5\nseed 9\n"
                             "tone square 440 0.25  # trailing comment\n"
                             "sweep saw 100 200\n"
                             "noise pink 0.1\n"
                             "envelope 0.1 0.1 0.5 0.1\n";
    QeSynthRecipe recipe;
    uint32_t line = 0;
    ASSERT_EQ(parseText(text, &recipe, &line), QeSynthError::None);
    EXPECT_EQ(recipe.rate, 8000u);
    EXPECT_EQ(recipe.channels, 2u);
    EXPECT_EQ(recipe.format, QeSynthFormat::Ima4);
    EXPECT_EQ(recipe.seed, 9u);
    ASSERT_EQ(recipe.layerCount, 3u);
    EXPECT_EQ(recipe.layers[0].wave, QeSynthWave::Square);
    EXPECT_DOUBLE_EQ(recipe.layers[0].amplitude, 0.25);
    EXPECT_EQ(recipe.layers[1].kind, QeSynthLayerKind::Sweep);
    EXPECT_DOUBLE_EQ(recipe.layers[1].toHz, 200.0);
    // The sweep line gives only its two frequencies, so this is the default amplitude.
    EXPECT_DOUBLE_EQ(recipe.layers[1].amplitude, 1.0);
    EXPECT_EQ(recipe.layers[2].kind, QeSynthLayerKind::PinkNoise);
    EXPECT_TRUE(recipe.hasEnvelope);
}

TEST(sound_synth_recipe, RefusesMalformedRecipes)
{
    struct Case {
        std::string text;
        QeSynthError error;
        uint32_t line;
    };
    const Case cases[] = {
        {"tone sine 440\nbogus 1\n", QeSynthError::UnknownKey, 2},
        {"rate\ntone sine 1\n", QeSynthError::MissingValue, 1},
        {"rate 100\n", QeSynthError::BadNumber, 1},
        {"rate 44100x\n", QeSynthError::BadNumber, 1},
        {"rate nan\n", QeSynthError::BadNumber, 1},
        {"seconds inf\n", QeSynthError::BadNumber, 1},
        {"seconds 0\n", QeSynthError::BadNumber, 1},
        {"channels 3\n", QeSynthError::BadNumber, 1},
        {"gain 1.5\n", QeSynthError::BadNumber, 1},
        {"format flac\n", QeSynthError::BadWord, 1},
        {"tone triangle 440\n", QeSynthError::BadWord, 1},
        {"noise brown\n", QeSynthError::BadWord, 1},
        {"tone sine 0\n", QeSynthError::BadNumber, 1},
        {"tone sine 440 0.5 7\n", QeSynthError::ExtraValue, 1},
        {"sweep sine 440\n", QeSynthError::MissingValue, 1},
        {"envelope 0.1 0.1 2 0.1\ntone sine 1\n", QeSynthError::BadNumber, 1},
        {"rate 8000\nrate 8000\n", QeSynthError::RepeatedKey, 2},
        {"a b c d e f g h i j k l m n o p q r\n", QeSynthError::ExtraValue, 1},
        {"channels 5\n", QeSynthError::BadNumber, 1},
        {"quality 2\n", QeSynthError::BadNumber, 1},
        {"tone sine 440 on 9\n", QeSynthError::BadNumber, 1},
        {"tone sine 440 on\n", QeSynthError::MissingValue, 1},
        {"tone sine 440 on 1 on 2\n", QeSynthError::ExtraValue, 1},
        {"noise white every 0.5 0.6\n", QeSynthError::BadNumber, 1}, // a burst longer than its period
        {"noise white every 0.5 0.1 0.7\n", QeSynthError::BadNumber, 1},
        {"arp sine 0.1 0.5\n", QeSynthError::MissingValue, 1},
        {"arp sine 0.1 0.5 1 2 3 4 5 6 7\n", QeSynthError::ExtraValue, 1},
        {"arp flute 0.1 0.5 440\n", QeSynthError::BadWord, 1},
        {std::string(300, 'x') + "\n", QeSynthError::LineTooLong, 1},
        {"# nothing to play\nrate 8000\n", QeSynthError::NoLayers, 2},
        {"", QeSynthError::NoLayers, 0},
        {std::string("\0tone sine 440", 14) + "\n", QeSynthError::NoLayers, 1}, // a NUL ends its line
        {std::string(9 * 3, ' ') + "\n" + [] { std::string s; for (int i = 0; i < 9; ++i) s += "tone sine 100\n"; return s; }(),
         QeSynthError::TooManyLayers, 10},
    };
    for (const Case& c : cases) {
        QeSynthRecipe recipe;
        recipe.rate = 12345; // untouched on failure
        // A start value that no case expects, so the parser has to write the line even when the
        // answer is 0.
        uint32_t line = 99;
        EXPECT_EQ(parseText(c.text, &recipe, &line), c.error) << c.text.substr(0, 40);
        EXPECT_EQ(line, c.line) << c.text.substr(0, 40);
        EXPECT_EQ(recipe.rate, 12345u) << c.text.substr(0, 40);
    }
}

// A layer on one channel leaves the others silent; a burst sounds only inside its window; an
// arpeggio changes note every step.
TEST(sound_synth_render, ChannelsBurstsAndArpeggios)
{
    // Channels in a recipe count from 1, while the sample index below counts from 0: "on 2" is
    // heard in column 1. The noise's last three times are period, length and first start. The
    // arpeggio's are step and amplitude, followed by its notes.
    const std::string text = "rate 8000\nchannels 6\nseconds 1\nformat vorbis\nquality 0.2\n"
                             "tone sine 400 0.5 on 2\n"
                             "noise white 0.5 every 0.5 0.1 0.25 on 3\n"
                             "arp square 0.25 0.5 100 200 on 4\n";
    QeSynthRecipe recipe;
    uint32_t line = 0;
    ASSERT_EQ(parseText(text, &recipe, &line), QeSynthError::None);
    EXPECT_EQ(recipe.format, QeSynthFormat::Vorbis);
    EXPECT_DOUBLE_EQ(recipe.quality, 0.2);
    ASSERT_EQ(recipe.layerCount, 3u);
    EXPECT_EQ(recipe.layers[1].channel, 3u);
    EXPECT_DOUBLE_EQ(recipe.layers[1].at, 0.25);
    EXPECT_EQ(recipe.layers[2].kind, QeSynthLayerKind::Arpeggio);
    EXPECT_EQ(recipe.layers[2].noteCount, 2u);
    std::vector<int16_t> pcm;
    qeSynthRender(recipe, &pcm);
    ASSERT_EQ(pcm.size(), 8000u * 6);
    // Samples are interleaved by frame, six to a frame: frame 1, channel 2 is element 8.
    auto at = [&](uint32_t frame, uint32_t channel) { return pcm[size_t(frame) * 6 + channel]; };
    int16_t loudest[6] = {};
    for (uint32_t f = 0; f < 8000; ++f)
        for (uint32_t c = 0; c < 6; ++c)
            loudest[c] = std::max<int16_t>(loudest[c], int16_t(std::abs(at(f, c))));
    // Columns 0, 4 and 5 have no layer and must be exactly zero. The sine's amplitude of 0.5 is
    // about 16384 of full scale, so 10000 leaves room below its peak.
    EXPECT_EQ(loudest[0], 0);
    EXPECT_GT(loudest[1], 10000);
    EXPECT_EQ(loudest[4], 0);
    EXPECT_EQ(loudest[5], 0);
    // Bursts at 0.25 s and 0.75 s, 0.1 s long.
    for (uint32_t f = 0; f < 8000; ++f) {
        // At 8000 frames a second the bursts cover frames 2000 to 2799 and 6000 to 6799. The end
        // is exclusive, so frame 2800, at 0.35 s, must already be silent.
        const double t = f / 8000.0;
        const bool inBurst = (t >= 0.25 && t < 0.35) || (t >= 0.75 && t < 0.85);
        if (!inBurst) {
            ASSERT_EQ(at(f, 2), 0) << t;
        }
    }
    // The square's sign changes: 100 Hz in the first step, 200 Hz in the second.
    auto flips = [&](uint32_t from, uint32_t to) {
        // Counts neighbouring samples of opposite sign. Pairs containing a zero are left out,
        // because zero would otherwise pass for negative.
        int count = 0;
        for (uint32_t f = from + 1; f < to; ++f)
            count += (at(f, 3) > 0) != (at(f - 1, 3) > 0) && at(f, 3) != 0 && at(f - 1, 3) != 0;
        return count;
    };
    // A square wave changes sign twice a cycle, so 1800 frames hold 2 * 100 * 1800 / 8000 = 45
    // changes, and 90 at 200 Hz. Each window stays 100 frames clear of the step edges at 0, 2000
    // and 4000, and the tolerance of 2 covers where in the cycle it begins and ends.
    EXPECT_NEAR(flips(100, 1900), 2 * 100 * 1800 / 8000, 2);
    EXPECT_NEAR(flips(2100, 3900), 2 * 200 * 1800 / 8000, 2);
}

TEST(sound_synth_render, IsDeterministicAndInRange)
{
    QeSynthRecipe recipe;
    uint32_t line = 0;
    // The noise layer is what makes the seed matter here. A quarter second at 8000 gives the 2000
    // samples expected below, so a recipe that names no channel count is mono.
    ASSERT_EQ(parseText("rate 8000\nseconds 0.25\nnoise white\ntone saw 100 0.5\ngain 1\n", &recipe, &line), QeSynthError::None);
    std::vector<int16_t> first, second;
    qeSynthRender(recipe, &first);
    qeSynthRender(recipe, &second);
    EXPECT_EQ(first.size(), 2000u);
    EXPECT_EQ(first, second);
    recipe.seed = 2;
    qeSynthRender(recipe, &second);
    EXPECT_NE(first, second) << "the seed picks the noise";
}

TEST(sound_synth_wave, WritesAndReadsBackEachFormat)
{
    // Integer division gives 5512 frames, which is not a multiple of 65, so the last IMA block is
    // only partly filled.
    const uint32_t rate = 22050, frames = 22050 / 4;
    std::vector<int16_t> stereo(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        stereo[2 * i] = int16_t(std::lround(20000.0 * std::sin(2.0 * M_PI * 441.0 * i / rate)));
        // The right channel mirrors the left, so decoding the wrong one gives errors of up to
        // 40000 / 32768, about 1.22, far beyond every tolerance.
        stereo[2 * i + 1] = int16_t(-stereo[2 * i]);
    }
    struct Case {
        QeWaveFormat format;
        uint16_t blockAlign;
        float tolerance; // largest error after the first block, of full scale
    };
    // Block sizes for two channels: PCM takes 2 bytes a sample, mu-law 1, and IMA 36 bytes a
    // channel, a 4-byte header holding the first sample and 32 bytes for 64 four-bit codes. PCM
    // must come back exact, since dividing a 16-bit value by 32768 loses nothing in a float.
    const Case cases[] = {
        {QE_WAVE_PCM, 4, 1e-6f},
        {QE_WAVE_MULAW, 2, 0.02f},
        {QE_WAVE_IMA_ADPCM, 72, 0.05f},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file;
        qeWaveWrite(c.format, stereo.data(), frames, 2, rate, &file);
        QeWaveInfo info;
        ASSERT_EQ(qeWaveRead(file.data(), file.size(), &info), QeWaveError::None) << c.format;
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.rate, rate);
        EXPECT_EQ(info.blockAlign, c.blockAlign);
        std::vector<float> right;
        ASSERT_TRUE(qeWaveDecodeChannel(info, 1, &right));
        // At least, not equal: IMA decodes whole blocks, so 5512 frames come back as 85 blocks of
        // 65, or 5525 samples.
        ASSERT_GE(right.size(), frames) << c.format;
        float worst = 0.0f;
        // The first block is skipped because the ADPCM step size needs some samples to grow to the
        // signal's slope.
        for (uint32_t i = kIma4SamplesPerBlock; i < frames; ++i)
            worst = std::max(worst, std::fabs(right[i] - float(stereo[2 * i + 1]) / 32768.0f));
        EXPECT_LT(worst, c.tolerance) << c.format;
    }
}

TEST(sound_synth_wave, Ima4BlocksHoldSixtyFiveSamplesEachChannel)
{
    std::vector<int16_t> mono(131, 1000);
    std::vector<uint8_t> blocks;
    qeIma4Encode(mono.data(), 131, 1, &blocks); // one frame over two blocks: a third, padded
    EXPECT_EQ(blocks.size(), 3 * kIma4BlockBytesPerChannel);
    std::vector<int16_t> stereo(2 * 65, 0);
    // The same vector is used again, and the size check after it holds only if the encoder
    // replaces the old contents rather than appending to them.
    qeIma4Encode(stereo.data(), 65, 2, &blocks);
    EXPECT_EQ(blocks.size(), 2 * kIma4BlockBytesPerChannel);
    std::vector<int16_t> decoded;
    qeIma4Decode(blocks.data(), uint32_t(blocks.size()), 2, &decoded);
    // The decoded samples of both channels land in one vector: 65 for each, 130 in all.
    EXPECT_EQ(decoded.size(), 2u * kIma4SamplesPerBlock);
}

TEST(sound_synth_wave, RefusesMalformedFiles)
{
    std::vector<int16_t> pcm(64, 0);
    std::vector<uint8_t> good;
    qeWaveWrite(QE_WAVE_PCM, pcm.data(), 64, 1, 8000, &good);
    // The RIFF header takes 12 bytes, then the format chunk has an 8-byte header and a 16-byte
    // body, which puts the data chunk at 36. Every patch below relies on the writer keeping this
    // layout.
    const size_t fmtAt = 12, dataAt = 12 + 8 + 16;
    // Overwrites bytes in a copy of the good file without changing its length. The copy is
    // unchecked, so at plus the patch size must stay within the file.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        memcpy(file.data() + at, bytes.data(), bytes.size());
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        QeWaveError error;
    };
    // From fmtAt, the chunk size is at 4, the format code at 8, channels at 10, rate at 12, block
    // size at 20 and bits a sample at 22, all little-endian, so 0xFE, 0xFF is code 0xFFFE. The
    // format size 0xFFFFFFFF also tests the bounds sum: 20 plus that wraps to 19 in 32 bits and
    // would seem to fit. Renaming the format chunk to "junk" leaves a data chunk with no format
    // before it.
    const Case cases[] = {
        {"empty", {}, QeWaveError::NotRiff},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), QeWaveError::NotRiff},
        {"not WAVE", patched(8, {'A', 'V', 'I', ' '}), QeWaveError::NotRiff},
        {"data chunk longer than the file", patched(dataAt + 4, {0xFF, 0xFF, 0xFF, 0x7F}), QeWaveError::Truncated},
        {"format chunk longer than the file", patched(fmtAt + 4, {0xFF, 0xFF, 0xFF, 0xFF}), QeWaveError::Truncated},
        {"no format before data", patched(fmtAt, {'j', 'u', 'n', 'k'}), QeWaveError::NoFormat},
        {"no data", std::vector<uint8_t>(good.begin(), good.begin() + long(dataAt)), QeWaveError::NoData},
        {"zero channels", patched(fmtAt + 10, {0, 0}), QeWaveError::BadFormat},
        {"nine channels", patched(fmtAt + 10, {9, 0}), QeWaveError::BadFormat},
        {"rate 0", patched(fmtAt + 12, {0, 0, 0, 0}), QeWaveError::BadFormat},
        {"block size 0", patched(fmtAt + 20, {0, 0}), QeWaveError::BadFormat},
        {"8-bit PCM", patched(fmtAt + 22, {8, 0}), QeWaveError::BadFormat},
        {"format chunk too small", patched(fmtAt + 4, {8, 0, 0, 0}), QeWaveError::BadFormat},
        {"an unknown format code", patched(fmtAt + 8, {0x55, 0}), QeWaveError::Unsupported},
        {"extensible without its extension", patched(fmtAt + 8, {0xFE, 0xFF}), QeWaveError::BadFormat},
    };
    for (const Case& c : cases) {
        QeWaveInfo info;
        EXPECT_EQ(qeWaveRead(c.file.data(), c.file.size(), &info), c.error) << c.what;
    }
}
