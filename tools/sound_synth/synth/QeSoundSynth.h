// The project's sound synthesiser: a small text recipe (one setting or layer a line) rendered
// into 16-bit samples. Layers are tones (sine, square, saw), sweeps between two frequencies,
// white or pink noise and arpeggios (notes in turn, each plucked), summed, shaped by an optional
// envelope and scaled by the gain. A layer may sound in one channel only ("on K", Vorbis
// channel order) and in bursts ("every PERIOD LENGTH [AT]": a plucked burst of LENGTH seconds
// starting AT seconds into every PERIOD), which makes drum patterns of noise. Rendering is
// deterministic: noise comes from the recipe's seed.
//
//   # a comment
//   rate 22050          8000-96000 Hz
//   channels 1          1, 2, 4, 6 or 8 (each layer in all of them unless "on K")
//   seconds 0.5         (0, 30]
//   format pcm16        pcm16, mulaw, ima4 or vorbis (an Ogg Vorbis file)
//   quality 0.6         Vorbis quality, [-0.1, 1]
//   gain 0.8            [0, 1]
//   seed 7
//   tone sine 440 0.5   wave, Hz, amplitude [0, 1] (1 when left out)
//   sweep saw 200 800 0.3
//   noise pink 0.1
//   arp saw 0.125 0.4 220 277 330 440     wave, step (s), amplitude, up to 6 notes (Hz)
//   noise white 0.5 every 0.5 0.05 0.25   a 50 ms burst at 0.25 s into every 0.5 s
//   tone sine 660 0.3 on 2                the second channel only
//   envelope 0.01 0.1 0.7 0.2   attack, decay (s), sustain level, release (s)
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qetool {

constexpr uint32_t kSynthMaxLayers = 8;
constexpr uint32_t kSynthMaxChannels = 8;
constexpr uint32_t kSynthMaxNotes = 6;
constexpr uint32_t kSynthMaxLineBytes = 256;

enum class QeSynthWave : uint8_t { Sine, Square, Saw };
enum class QeSynthLayerKind : uint8_t { Tone, Sweep, WhiteNoise, PinkNoise, Arpeggio };
enum class QeSynthFormat : uint8_t { Pcm16, MuLaw, Ima4, Vorbis };

struct QeSynthLayer {
    QeSynthLayerKind kind;
    QeSynthWave wave;
    double fromHz, toHz; // a tone has fromHz == toHz
    double amplitude;
    uint32_t channel;    // 1-based; 0 all channels
    double period, length, at; // bursts (s); period 0: always sounding
    double step;         // arpeggio: seconds a note
    double notes[kSynthMaxNotes];
    uint32_t noteCount;
};

struct QeSynthRecipe {
    uint32_t rate = 22050;
    uint32_t channels = 1;
    double seconds = 1.0;
    QeSynthFormat format = QeSynthFormat::Pcm16;
    double quality = 0.6;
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
