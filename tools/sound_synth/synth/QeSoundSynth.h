// The project's sound synthesiser: a small text recipe (one setting or layer a line) rendered
// into 16-bit samples. Layers are tones (sine, square, saw), sweeps between two frequencies, and
// white or pink noise, summed, shaped by an optional envelope and scaled by the gain. Rendering
// is deterministic: noise comes from the recipe's seed.
//
//   # a comment
//   rate 22050          8000-96000 Hz
//   channels 1          1 or 2 (the same signal in both)
//   seconds 0.5         (0, 30]
//   format pcm16        pcm16, mulaw or ima4
//   gain 0.8            [0, 1]
//   seed 7
//   tone sine 440 0.5   wave, Hz, amplitude [0, 1] (1 when left out)
//   sweep saw 200 800 0.3
//   noise pink 0.1
//   envelope 0.01 0.1 0.7 0.2   attack, decay (s), sustain level, release (s)
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qetool {

constexpr uint32_t kSynthMaxLayers = 8;
constexpr uint32_t kSynthMaxLineBytes = 256;

enum class QeSynthWave : uint8_t { Sine, Square, Saw };
enum class QeSynthLayerKind : uint8_t { Tone, Sweep, WhiteNoise, PinkNoise };
enum class QeSynthFormat : uint8_t { Pcm16, MuLaw, Ima4 };

struct QeSynthLayer {
    QeSynthLayerKind kind;
    QeSynthWave wave;
    double fromHz, toHz; // a tone has fromHz == toHz
    double amplitude;
};

struct QeSynthRecipe {
    uint32_t rate = 22050;
    uint32_t channels = 1;
    double seconds = 1.0;
    QeSynthFormat format = QeSynthFormat::Pcm16;
    double gain = 1.0;
    uint32_t seed = 1;
    QeSynthLayer layers[kSynthMaxLayers];
    uint32_t layerCount = 0;
    bool hasEnvelope = false;
    double attack = 0, decay = 0, sustain = 1, release = 0;
};

enum class QeSynthError {
    None,
    LineTooLong,
    UnknownKey,
    MissingValue,
    BadNumber,     // not a number, or out of its range
    BadWord,       // an unknown wave, format or noise colour
    ExtraValue,
    TooManyLayers,
    NoLayers,
    RepeatedKey,   // a setting given twice
};

// Parses `size` bytes of recipe text; on failure *errorLine is the 1-based line and *out is left
// as it was.
QeSynthError qeSynthParseRecipe(const char* text, size_t size, QeSynthRecipe* out, uint32_t* errorLine);
const char* qeSynthErrorText(QeSynthError error);
// Interleaved samples, rate x seconds frames.
void qeSynthRender(const QeSynthRecipe& recipe, std::vector<int16_t>* out);

} // namespace qetool
