// Recipe parsing and rendering. The parser copies each line into a bounded buffer and each
// number through strtod on that copy, so nothing reads past the text it was given.
#include "QeSoundSynth.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qetool {

// Line.words has one slot more than this, so a 17th word is still counted and parseLine can refuse
// the line instead of cutting it short unnoticed.
static const uint32_t kMaxWords = 16;
static const double kPi = 3.14159265358979323846;

// The words point into text of the same object, so a copied Line would still point into the old
// one; it is passed by reference for that reason. Both arrays have one element to spare, for the
// terminator and for the word too many.
struct Line {
    char text[kSynthMaxLineBytes + 1];
    const char* words[kMaxWords + 1];
    uint32_t count;
};

static void splitWords(Line& line)
{
    line.count = 0;
    char* p = line.text;
    while (*p != '\0' && line.count <= kMaxWords) {
        // Overwriting the blanks with NUL is what ends the previous word in place, so the words
        // need no copies of their own.
        while (*p == ' ' || *p == '\t' || *p == '\r')
            *p++ = '\0';
        if (*p == '\0' || *p == '#')
            break;
        line.words[line.count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r')
            ++p;
    }
    if (char* hash = strchr(line.text, '#'))
        *hash = '\0';
}

// Both limits are inclusive, and *out is left alone on failure.
static bool parseNumber(const char* word, double low, double high, double* out)
{
    char* end = nullptr;
    const double value = strtod(word, &end);
    // end == word catches text with no number, *end catches trailing characters as in "440Hz", and
    // isfinite catches "inf" and "nan", which strtod accepts.
    if (end == word || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        return false;
    *out = value;
    return true;
}

static bool parseWave(const char* word, QeSynthWave* out)
{
    if (strcmp(word, "sine") == 0)
        *out = QeSynthWave::Sine;
    else if (strcmp(word, "square") == 0)
        *out = QeSynthWave::Square;
    else if (strcmp(word, "saw") == 0)
        *out = QeSynthWave::Saw;
    else
        return false;
    return true;
}

// One bit for each setting key, collected in RecipeParser::seen. Layer keys have none because they
// may repeat.
enum SettingBit : uint32_t {
    RateBit = 1, ChannelsBit = 2, SecondsBit = 4, FormatBit = 8, GainBit = 16, SeedBit = 32, EnvelopeBit = 64, QualityBit = 128
};

// Tells where optional values stop: the amplitude, the arpeggio's notes and the burst's AT are
// read until one of these words or the end of the line.
static bool isOptionWord(const char* word)
{
    return strcmp(word, "on") == 0 || strcmp(word, "every") == 0;
}

// Fills the recipe line by line. The seen bits must last from line to line to catch a repeated
// setting, so one parser serves the whole recipe.
class RecipeParser {
public:
    explicit RecipeParser(QeSynthRecipe& recipe) : r(recipe) {}
    QeSynthError parseLine(const Line& line);

private:
    QeSynthError number(const Line& line, uint32_t index, double low, double high, double* out)
    {
        // Tested here so that callers can pass an index such as at + 1 without checking the line's
        // length first.
        if (index >= line.count)
            return QeSynthError::MissingValue;
        return parseNumber(line.words[index], low, high, out) ? QeSynthError::None : QeSynthError::BadNumber;
    }
    // The limits count the key too: 2 means a key and one value.
    QeSynthError expectCount(const Line& line, uint32_t least, uint32_t most)
    {
        if (line.count < least)
            return QeSynthError::MissingValue;
        return line.count > most ? QeSynthError::ExtraValue : QeSynthError::None;
    }
    QeSynthError once(uint32_t bit)
    {
        if ((seen & bit) != 0)
            return QeSynthError::RepeatedKey;
        seen |= bit;
        return QeSynthError::None;
    }
    QeSynthError setting(const Line& line);
    QeSynthError layer(const Line& line);
    QeSynthError layerValues(const Line& line, QeSynthLayer* layer, uint32_t* next);
    QeSynthError layerOptions(const Line& line, uint32_t at, QeSynthLayer* layer);

    QeSynthRecipe& r;
    uint32_t seen = 0;
};

// Each setting is a chain in which a step runs only if the one before gave None, so the first
// failure is reported and the field is written last. "rate 44100 2" ends as ExtraValue before its
// number is read.
QeSynthError RecipeParser::setting(const Line& line)
{
    const char* key = line.words[0];
    double value = 0;
    QeSynthError error = QeSynthError::None;
    if (strcmp(key, "rate") == 0) {
        // The cast drops a fraction: "rate 22050.5" gives 22050.
        if ((error = once(RateBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, 8000, 96000, &value)) == QeSynthError::None)
            r.rate = uint32_t(value);
    } else if (strcmp(key, "channels") == 0) {
        // The layout is compared before the cast, so 2.5 is refused and not cut to 2.
        if ((error = once(ChannelsBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, 1, kSynthMaxChannels, &value)) == QeSynthError::None) {
            // The layouts the device plays: mono, stereo, quad, 5.1, 7.1.
            if (value != 1 && value != 2 && value != 4 && value != 6 && value != 8)
                return QeSynthError::BadNumber;
            r.channels = uint32_t(value);
        }
    } else if (strcmp(key, "seconds") == 0) {
        if ((error = once(SecondsBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, 1e-3, 30, &value)) == QeSynthError::None)
            r.seconds = value;
    } else if (strcmp(key, "gain") == 0) {
        if ((error = once(GainBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, 0, 1, &value)) == QeSynthError::None)
            r.gain = value;
    } else if (strcmp(key, "seed") == 0) {
        // A double holds whole numbers of this size exactly, so each 32-bit seed survives the
        // reading unchanged.
        if ((error = once(SeedBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, 0, 4294967295.0, &value)) == QeSynthError::None)
            r.seed = uint32_t(value);
    } else if (strcmp(key, "format") == 0) {
        if ((error = once(FormatBit)) != QeSynthError::None || (error = expectCount(line, 2, 2)) != QeSynthError::None)
            return error;
        const char* name = line.words[1];
        if (strcmp(name, "pcm16") == 0)
            r.format = QeSynthFormat::Pcm16;
        else if (strcmp(name, "mulaw") == 0)
            r.format = QeSynthFormat::MuLaw;
        else if (strcmp(name, "ima4") == 0)
            r.format = QeSynthFormat::Ima4;
        else if (strcmp(name, "vorbis") == 0)
            r.format = QeSynthFormat::Vorbis;
        else
            return QeSynthError::BadWord;
    } else if (strcmp(key, "quality") == 0) {
        // The limit -0.1 and the text "-0.1" round to the same double, so the lowest quality
        // itself is accepted. The key is allowed with other formats too.
        if ((error = once(QualityBit)) == QeSynthError::None && (error = expectCount(line, 2, 2)) == QeSynthError::None &&
            (error = number(line, 1, -0.1, 1, &value)) == QeSynthError::None)
            r.quality = value;
    } else if (strcmp(key, "envelope") == 0) {
        // The words are attack, decay, sustain and release. They are read into locals so that the
        // recipe changes only when all four are good.
        double a = 0, d = 0, s = 0, rel = 0;
        if ((error = once(EnvelopeBit)) != QeSynthError::None || (error = expectCount(line, 5, 5)) != QeSynthError::None ||
            (error = number(line, 1, 0, 30, &a)) != QeSynthError::None || (error = number(line, 2, 0, 30, &d)) != QeSynthError::None ||
            (error = number(line, 3, 0, 1, &s)) != QeSynthError::None || (error = number(line, 4, 0, 30, &rel)) != QeSynthError::None)
            return error;
        r.hasEnvelope = true;
        r.attack = a;
        r.decay = d;
        r.sustain = s;
        r.release = rel;
    } else {
        return QeSynthError::UnknownKey;
    }
    return error;
}

// The layer's own values (kind, wave, frequencies, notes, amplitude); *next is the first word
// after them.
QeSynthError RecipeParser::layerValues(const Line& line, QeSynthLayer* layer, uint32_t* next)
{
    const char* key = line.words[0];
    QeSynthError error = QeSynthError::None;
    uint32_t amplitudeAt = 0;
    if (strcmp(key, "noise") == 0) {
        if (line.count < 2)
            return QeSynthError::MissingValue;
        if (strcmp(line.words[1], "white") == 0)
            layer->kind = QeSynthLayerKind::WhiteNoise;
        else if (strcmp(line.words[1], "pink") == 0)
            layer->kind = QeSynthLayerKind::PinkNoise;
        else
            return QeSynthError::BadWord;
        amplitudeAt = 2;
    } else if (strcmp(key, "arp") == 0) {
        layer->kind = QeSynthLayerKind::Arpeggio;
        // The least is five words: the key, a wave, the step, the amplitude and one note.
        if (line.count < 5)
            return QeSynthError::MissingValue;
        if (!parseWave(line.words[1], &layer->wave))
            return QeSynthError::BadWord;
        // The amplitude is required here, unlike in the other layers, because it could not be told
        // from the notes after it. "arp square 0.1 0.5 440 660" has step 0.1, amplitude 0.5 and
        // two notes.
        if ((error = number(line, 2, 0.01, 10, &layer->step)) != QeSynthError::None ||
            (error = number(line, 3, 0, 1, &layer->amplitude)) != QeSynthError::None)
            return error;
        uint32_t at = 4;
        while (at < line.count && !isOptionWord(line.words[at])) {
            // Checked before the write, so that one note too many is refused and does not land
            // past the array.
            if (layer->noteCount == kSynthMaxNotes)
                return QeSynthError::ExtraValue;
            if ((error = number(line, at, 1, 48000, &layer->notes[layer->noteCount])) != QeSynthError::None)
                return error;
            ++layer->noteCount;
            ++at;
        }
        // Reached when an option stands where the first note should be, as in "arp sine 0.1 1 on
        // 2".
        if (layer->noteCount == 0)
            return QeSynthError::MissingValue;
        *next = at;
        return QeSynthError::None;
    } else {
        const bool sweep = strcmp(key, "sweep") == 0;
        layer->kind = sweep ? QeSynthLayerKind::Sweep : QeSynthLayerKind::Tone;
        // Counts the key and the required values, which makes it the index of the optional
        // amplitude as well: 3 in "tone sine 440 0.5", 4 in "sweep saw 100 800 0.5".
        const uint32_t values = sweep ? 4 : 3;
        if (line.count < values)
            return QeSynthError::MissingValue;
        if (!parseWave(line.words[1], &layer->wave))
            return QeSynthError::BadWord;
        if ((error = number(line, 2, 1, 48000, &layer->fromHz)) != QeSynthError::None)
            return error;
        // A tone is a sweep between equal frequencies, so layerAt renders both with the same code.
        layer->toHz = layer->fromHz;
        if (sweep && (error = number(line, 3, 1, 48000, &layer->toHz)) != QeSynthError::None)
            return error;
        amplitudeAt = values;
    }
    *next = amplitudeAt;
    // Without this word the amplitude stays at the 1.0 that layer() put in.
    if (amplitudeAt < line.count && !isOptionWord(line.words[amplitudeAt])) {
        if ((error = number(line, amplitudeAt, 0, 1, &layer->amplitude)) != QeSynthError::None)
            return error;
        *next = amplitudeAt + 1;
    }
    return QeSynthError::None;
}

// "on K" and "every PERIOD LENGTH [AT]", each at most once, in either order.
QeSynthError RecipeParser::layerOptions(const Line& line, uint32_t at, QeSynthLayer* layer)
{
    QeSynthError error = QeSynthError::None;
    bool hasChannel = false, hasBursts = false;
    while (at < line.count) {
        const char* word = line.words[at];
        // A repeated option fails its "not yet given" test and falls to the last branch, so it
        // gives ExtraValue just as a stray word does.
        if (strcmp(word, "on") == 0 && !hasChannel) {
            double channel = 0;
            if ((error = number(line, at + 1, 1, kSynthMaxChannels, &channel)) != QeSynthError::None)
                return error;
            layer->channel = uint32_t(channel);
            hasChannel = true;
            at += 2;
        } else if (strcmp(word, "every") == 0 && !hasBursts) {
            // The period is read first because it is the upper limit of the length and of AT.
            // "every 0.5 0.1 0.25" makes bursts of 0.1 s that start at 0.25 s, 0.75 s and so on.
            if ((error = number(line, at + 1, 0.01, 30, &layer->period)) != QeSynthError::None ||
                (error = number(line, at + 2, 0.001, layer->period, &layer->length)) != QeSynthError::None)
                return error;
            at += 3;
            if (at < line.count && !isOptionWord(line.words[at])) {
                if ((error = number(line, at, 0, layer->period, &layer->at)) != QeSynthError::None)
                    return error;
                ++at;
            }
            hasBursts = true;
        } else {
            return QeSynthError::ExtraValue;
        }
    }
    return QeSynthError::None;
}

QeSynthError RecipeParser::layer(const Line& line)
{
    if (r.layerCount >= kSynthMaxLayers)
        return QeSynthError::TooManyLayers;
    // Built aside and stored only when the whole line is good, so a refused line does not change
    // layerCount.
    QeSynthLayer layer = {};
    layer.amplitude = 1.0;
    uint32_t next = 0;
    QeSynthError error = layerValues(line, &layer, &next);
    if (error == QeSynthError::None)
        error = layerOptions(line, next, &layer);
    if (error != QeSynthError::None)
        return error;
    r.layers[r.layerCount++] = layer;
    return QeSynthError::None;
}

QeSynthError RecipeParser::parseLine(const Line& line)
{
    // Blank lines and lines that hold only a comment.
    if (line.count == 0)
        return QeSynthError::None;
    if (line.count > kMaxWords)
        return QeSynthError::ExtraValue;
    const char* key = line.words[0];
    // Other keys go to setting, which is also where an unknown key is refused.
    if (strcmp(key, "tone") == 0 || strcmp(key, "sweep") == 0 || strcmp(key, "noise") == 0 || strcmp(key, "arp") == 0)
        return layer(line);
    return setting(line);
}

QeSynthError qeSynthParseRecipe(const char* text, size_t size, QeSynthRecipe* out, uint32_t* errorLine)
{
    // Filled locally and copied out at the end, so the caller's recipe is untouched on an error.
    QeSynthRecipe recipe;
    RecipeParser parser(recipe);
    size_t offset = 0;
    uint32_t lineNumber = 0;
    *errorLine = 0;
    while (offset < size) {
        ++lineNumber;
        const char* start = text + offset;
        // The search is bounded by the bytes left, so the text needs no terminator.
        const void* newline = memchr(start, '\n', size - offset);
        const size_t length = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : size - offset;
        // Steps over the newline when there is one. "rate 8000\ngain 1" has lines of 9 and 6
        // bytes, so the offset goes to 10 and then to 16, the size.
        offset += length + (newline != nullptr ? 1 : 0);
        // Must come before the copy, since line.text has room for just this many bytes and a
        // terminator.
        if (length > kSynthMaxLineBytes) {
            *errorLine = lineNumber;
            return QeSynthError::LineTooLong;
        }
        Line line;
        memcpy(line.text, start, length);
        line.text[length] = '\0';
        // A NUL inside the line ends it: the rest could not be told from the text anyway.
        splitWords(line);
        const QeSynthError error = parser.parseLine(line);
        if (error != QeSynthError::None) {
            *errorLine = lineNumber;
            return error;
        }
    }
    // Found only at the end, so the line reported is the last one, or 0 for an empty text.
    if (recipe.layerCount == 0) {
        *errorLine = lineNumber;
        return QeSynthError::NoLayers;
    }
    *out = recipe;
    return QeSynthError::None;
}

// The 256 and the 8 in these texts are plain characters and do not follow kSynthMaxLineBytes or
// kSynthMaxLayers if those change.
const char* qeSynthErrorText(QeSynthError error)
{
    switch (error) {
    case QeSynthError::None: return "no error";
    case QeSynthError::LineTooLong: return "line longer than 256 bytes";
    case QeSynthError::UnknownKey: return "unknown key";
    case QeSynthError::MissingValue: return "missing value";
    case QeSynthError::BadNumber: return "number missing or out of range";
    case QeSynthError::BadWord: return "unknown wave, format or noise colour";
    case QeSynthError::ExtraValue: return "too many values";
    case QeSynthError::TooManyLayers: return "more than 8 layers";
    case QeSynthError::NoLayers: return "no tone, sweep, noise or arp layer";
    case QeSynthError::RepeatedKey: return "setting given twice";
    }
    return "unknown error";
}

// At phase 0.25 the sine gives 1, the square 1 and the saw -0.5. The saw starts at -1 and climbs
// to just under 1.
static double waveAt(QeSynthWave wave, double phase) // phase in cycles, [0, 1)
{
    switch (wave) {
    case QeSynthWave::Sine: return std::sin(2.0 * kPi * phase);
    case QeSynthWave::Square: return phase < 0.5 ? 1.0 : -1.0;
    case QeSynthWave::Saw: return 2.0 * phase - 1.0;
    }
    return 0.0;
}

// Attack 0.1, decay 0.2, sustain 0.5 and release 0.4 in a sound of 2 s give 0.5 at 0.05 s, 0.75 at
// 0.2 s, 0.5 from 0.3 s to 1.6 s and 0.25 at 1.8 s.
static double envelopeAt(const QeSynthRecipe& r, double t)
{
    if (!r.hasEnvelope)
        return 1.0;
    // A zero attack or decay makes its test false, so neither division can be by zero. Both are
    // tested before the release and win where the stages overlap.
    if (t < r.attack)
        return t / r.attack;
    if (t < r.attack + r.decay)
        return 1.0 - (1.0 - r.sustain) * (t - r.attack) / r.decay;
    const double releaseStart = r.seconds - r.release;
    if (t > releaseStart && r.release > 0)
        return r.sustain * (r.seconds - t) / r.release;
    return r.sustain;
}

// One generator serves every noise layer of a render, so the samples a layer gets depend on the
// calls made before it. The state must not start at 0, because shifts and xors would keep it
// there.
struct Noise {
    uint32_t state;
    double pink[7] = {};
    double white()
    {
        // A 32-bit xorshift: these three shifts take the state through each nonzero value before
        // it repeats.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the states 1 to 4294967295 onto -1 to 1.
        return double(state) / 2147483647.5 - 1.0;
    }
    // Paul Kellet's economy filter: white noise through seven one-pole sections.
    double pinkSample()
    {
        const double w = white();
        pink[0] = 0.99886 * pink[0] + w * 0.0555179;
        pink[1] = 0.99332 * pink[1] + w * 0.0750759;
        pink[2] = 0.96900 * pink[2] + w * 0.1538520;
        pink[3] = 0.86650 * pink[3] + w * 0.3104856;
        pink[4] = 0.55000 * pink[4] + w * 0.5329522;
        pink[5] = -0.7616 * pink[5] - w * 0.0168980;
        const double sum = pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] + w * 0.5362;
        // Set after the sum, so each sample adds the white noise of the one before; moved above
        // the sum it would add the current one.
        pink[6] = w * 0.115926;
        // Brings the sum of the sections back to roughly the level of the white noise.
        return sum * 0.11;
    }
};

// A pluck: a few milliseconds' rise, then a fall to silence at `length`, so a burst or a note
// starts and ends without a click.
static double pluckAt(double u, double length)
{
    // The rise takes 3 ms, or a quarter of the length below 12 ms: 2 ms for a burst of 8 ms. The
    // fall is squared, so halfway through the gain is 0.25.
    const double rise = 0.003 < length / 4 ? 0.003 : length / 4;
    const double fall = 1.0 - u / length;
    return (u < rise ? u / rise : 1.0) * fall * fall;
}

static double burstGain(const QeSynthLayer& layer, double t)
{
    // A layer without "every" sounds all the time.
    if (layer.period <= 0.0)
        return 1.0;
    double u = t - layer.at;
    // floor rounds down for negative values too, so times before AT wrap correctly: period 0.5, AT
    // 0.25 and t 0.1 give -0.15, which becomes 0.35.
    u -= std::floor(u / layer.period) * layer.period;
    return u < layer.length ? pluckAt(u, layer.length) : 0.0;
}

// What a layer carries from one frame to the next; qeSynthRender keeps one for each layer.
struct LayerState {
    double phase = 0.0; // cycles, [0, 1)
    // -1 matches no note index, so the first frame always begins a note.
    int32_t note = -1;  // the arpeggio note sounding
};

// Gives one sample and moves the phase or the noise on, so it must be called exactly once a frame
// for each layer, in time order.
static double layerAt(const QeSynthRecipe& r, const QeSynthLayer& layer, LayerState& state, Noise& noise, double t)
{
    switch (layer.kind) {
    case QeSynthLayerKind::WhiteNoise: return layer.amplitude * noise.white();
    case QeSynthLayerKind::PinkNoise: return layer.amplitude * noise.pinkSample();
    case QeSynthLayerKind::Arpeggio: {
        // With step 0.1 and three notes, t = 0.45 gives 4 whole steps, so note 1 (4 mod 3) sounds
        // and is 0.05 s old.
        const double steps = std::floor(t / layer.step);
        const int32_t note = int32_t(std::fmod(steps, double(layer.noteCount)));
        if (note != state.note) { // each note starts at phase 0
            state.note = note;
            state.phase = 0.0;
        }
        const double value = layer.amplitude * waveAt(layer.wave, state.phase) * pluckAt(t - steps * layer.step, layer.step);
        state.phase += layer.notes[note] / r.rate;
        // Keeps the phase in the range waveAt expects.
        state.phase -= std::floor(state.phase);
        return value;
    }
    default: {
        const double value = layer.amplitude * waveAt(layer.wave, state.phase);
        // Exponential sweep: equal musical steps in equal times.
        const double hz = layer.fromHz * std::pow(layer.toHz / layer.fromHz, t / r.seconds);
        // Adding up small steps keeps the wave unbroken while the frequency moves. A sweep from
        // 100 to 400 Hz in 2 s passes 200 Hz at 1 s.
        state.phase += hz / r.rate;
        state.phase -= std::floor(state.phase);
        return value;
    }
    }
}

void qeSynthRender(const QeSynthRecipe& r, std::vector<int16_t>* out)
{
    // A part of a frame is dropped: 0.5 s at 22050 Hz is 11025 frames.
    const uint32_t frames = uint32_t(r.seconds * r.rate);
    out->assign(size_t(frames) * r.channels, 0);
    LayerState states[kSynthMaxLayers];
    // Zero would stay zero in the generator, so seeds 0 and 1 give the same noise.
    Noise noise{r.seed != 0 ? r.seed : 1};
    for (uint32_t f = 0; f < frames; ++f) {
        const double t = double(f) / r.rate;
        double sums[kSynthMaxChannels] = {};
        for (uint32_t i = 0; i < r.layerCount; ++i) {
            const QeSynthLayer& layer = r.layers[i];
            // layerAt runs even while the burst gain is 0, so the phase and the noise move on
            // through the gaps.
            const double value = layerAt(r, layer, states[i], noise, t) * burstGain(layer, t);
            // Channel 0 means that no "on" was given: the layer goes to every channel.
            if (layer.channel == 0) {
                for (uint32_t c = 0; c < r.channels; ++c)
                    sums[c] += value;
            } else if (layer.channel <= r.channels) {
                // Channels count from 1 in a recipe. A layer on a channel the recipe does not have
                // adds nothing; the parser checks "on" only against kSynthMaxChannels.
                sums[layer.channel - 1] += value;
            }
        }
        const double shape = r.gain * envelopeAt(r, t);
        for (uint32_t c = 0; c < r.channels; ++c) {
            double value = sums[c] * shape;
            // Layers can add up beyond full scale: two at 0.8 reach 1.6, which is held at 1.0 and
            // written as 32767. Without the limit the value would not fit 16 bits.
            value = value > 1.0 ? 1.0 : (value < -1.0 ? -1.0 : value);
            (*out)[size_t(f) * r.channels + c] = int16_t(std::lround(value * 32767.0));
        }
    }
}

} // namespace qetool
