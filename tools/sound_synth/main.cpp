// sound_synth RECIPE OUT: renders a sound recipe (see synth/QeSoundSynth.h) into a file in the
// recipe's format: a WAV file of 16-bit PCM, mu-law or IMA4, or an Ogg Vorbis file. Exit 0 on
// success, 1 for a bad recipe, a refused encoding or a failed write, 2 for bad arguments.
#include "synth/QeOggVorbisWriter.h"
#include "synth/QeSoundSynth.h"
#include "synth/QeWaveFile.h"

#include "QeToolFile.h"

#include <cstdio>
#include <string>

using namespace qetool;

static QeWaveFormat waveFormatOf(QeSynthFormat format)
{
    switch (format) {
    case QeSynthFormat::MuLaw: return QE_WAVE_MULAW;
    case QeSynthFormat::Ima4: return QE_WAVE_IMA_ADPCM;
    default: return QE_WAVE_PCM;
    }
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: sound_synth RECIPE OUT\n");
        return 2;
    }
    std::string text;
    if (!readFile(argv[1], &text)) {
        fprintf(stderr, "sound_synth: cannot read %s\n", argv[1]);
        return 1;
    }
    QeSynthRecipe recipe;
    uint32_t line = 0;
    const QeSynthError error = qeSynthParseRecipe(text.data(), text.size(), &recipe, &line);
    if (error != QeSynthError::None) {
        fprintf(stderr, "%s:%u: %s\n", argv[1], line, qeSynthErrorText(error));
        return 1;
    }
    std::vector<int16_t> samples;
    qeSynthRender(recipe, &samples);
    std::vector<uint8_t> file;
    const uint32_t frames = uint32_t(samples.size() / recipe.channels);
    if (recipe.format == QeSynthFormat::Vorbis) {
        // The seed doubles as the stream's serial number, so a rebuild writes the same bytes.
        if (!qeOggVorbisWrite(samples.data(), frames, recipe.channels, recipe.rate, float(recipe.quality), recipe.seed, &file)) {
            fprintf(stderr, "%s: the Vorbis encoder refused %u channels at %u Hz\n", argv[1], recipe.channels, recipe.rate);
            return 1;
        }
    } else {
        qeWaveWrite(waveFormatOf(recipe.format), samples.data(), frames, recipe.channels, recipe.rate, &file);
    }
    if (!writeFile(argv[2], file.data(), file.size())) {
        fprintf(stderr, "sound_synth: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
