// qe_sound_tone --hz F [--pitch P] [--seconds S] [--format pcm16|mulaw|ima4]
//               [--velocity V] --out OUT.wav
// Plays a looping sine of F Hz (made by the sound synthesiser) on one physical voice of the sound
// device, with the pitch ratio P, for S seconds of real time, through OpenAL Soft's wave-file
// output, which writes what the device mixes to OUT.wav. Without --velocity the voice is
// non-positional; with it the voice is positional, 10 units ahead, moving at V units/s along
// the line to the listener (negative: closing in), so the device's Doppler shifts its pitch.
// Exit 0 when the device started and the voice played.
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/memory/QeMemorySystem.h"
#include "synth/QeSoundSynth.h"
#include "synth/QeWaveFile.h"

#include "QeToolWaveOutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace qevo;
using namespace qetool;

static const uint32_t kSampleRate = 44100;
static const uint32_t kOutputRate = 44100; // the mix the wave file records
static const float kSourceDistance = 10.0f;

struct ToneArgs {
    double hz = 440.0;
    float pitch = 1.0f;
    double seconds = 1.0;
    QeSynthFormat format = QeSynthFormat::Pcm16;
    bool positional = false;
    float velocity = 0.0f;
    const char* out = nullptr;
};

static bool parseArgs(int argc, char** argv, ToneArgs* args)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* key = argv[i];
        const char* value = argv[i + 1];
        if (strcmp(key, "--hz") == 0) {
            args->hz = atof(value);
        } else if (strcmp(key, "--pitch") == 0) {
            args->pitch = float(atof(value));
        } else if (strcmp(key, "--seconds") == 0) {
            args->seconds = atof(value);
        } else if (strcmp(key, "--velocity") == 0) {
            args->positional = true;
            args->velocity = float(atof(value));
        } else if (strcmp(key, "--out") == 0) {
            args->out = value;
        } else if (strcmp(key, "--format") == 0) {
            if (strcmp(value, "mulaw") == 0)
                args->format = QeSynthFormat::MuLaw;
            else if (strcmp(value, "ima4") == 0)
                args->format = QeSynthFormat::Ima4;
            else if (strcmp(value, "pcm16") != 0)
                return false;
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && args->out != nullptr && args->hz > 0.0 && args->hz < 20000.0 && args->seconds > 0.0 &&
           args->seconds <= 60.0;
}

// One second of the tone, a whole number of cycles so the loop has no seam, in the device's
// format for the requested encoding.
struct ToneSample {
    std::vector<uint8_t> bytes;
    int32_t format;
};

static ToneSample makeTone(const ToneArgs& args)
{
    QeSynthRecipe recipe;
    recipe.rate = kSampleRate;
    recipe.seconds = 1.0;
    recipe.gain = 0.8;
    QeSynthLayer& layer = recipe.layers[0];
    layer = QeSynthLayer();
    layer.kind = QeSynthLayerKind::Tone;
    layer.wave = QeSynthWave::Sine;
    layer.fromHz = layer.toHz = args.hz;
    layer.amplitude = 1.0;
    recipe.layerCount = 1;
    std::vector<int16_t> pcm;
    qeSynthRender(recipe, &pcm);
    ToneSample tone;
    if (args.format == QeSynthFormat::MuLaw) {
        for (int16_t s : pcm)
            tone.bytes.push_back(qeMuLawEncode(s));
        tone.format = QE_SOUND_FORMAT_MULAW_MONO;
    } else if (args.format == QeSynthFormat::Ima4) {
        qeIma4Encode(pcm.data(), uint32_t(pcm.size()), 1, &tone.bytes);
        tone.format = QE_SOUND_FORMAT_IMA4_MONO;
    } else {
        tone.bytes.resize(pcm.size() * 2);
        memcpy(tone.bytes.data(), pcm.data(), tone.bytes.size());
        tone.format = QE_SOUND_FORMAT_PCM16_MONO;
    }
    return tone;
}

// OpenAL Soft reads its configuration at its first call: 16-bit stereo at 44.1 kHz to OUT.
static int32_t playTone(const ToneArgs& args, const ToneSample& tone)
{
    const uint32_t flags = qeSoundSampleFlags(kSampleRate, 1, true);
    const uint32_t routing = args.positional ? 0u : QE_SOUND_ROUTING_NON_POSITIONAL;
    uint32_t offset = 0;
    const int32_t channel = qeSound_StartSample(tone.bytes.data(), uint32_t(tone.bytes.size()), tone.format, flags, "tone",
                                                routing, &offset);
    if (channel == QE_SOUND_NO_CHANNEL)
        return qeSoundTakeStatus();
    QeSoundChannel& voice = qeSoundDeviceState().channels[channel];
    if (args.positional) {
        voice.position[2] = -kSourceDistance; // ahead: the listener looks along -z
        voice.velocity[2] = -args.velocity;   // positive velocity carries it further ahead
    } else {
        voice.position[0] = 1.0f; // the pan vector of a voice panned straight ahead
        voice.position[2] = 0.0f;
    }
    qeSound_SetChannelParams(channel, 0.0f, args.pitch, 0.0f, -96.3f, -96.3f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(args.seconds);
    while (std::chrono::steady_clock::now() < end) {
        soundSystemUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return qeSound_IsChannelPlaying(channel) ? 0 : QE_EIO;
}

int main(int argc, char** argv)
{
    ToneArgs args;
    if (!parseArgs(argc, argv, &args)) {
        fprintf(stderr, "usage: qe_sound_tone --hz F [--pitch P] [--seconds S] [--format pcm16|mulaw|ima4] "
                        "[--velocity V] --out OUT.wav\n");
        return 2;
    }
    if (!selectWaveOutput(args.out, kOutputRate, "stereo")) {
        fprintf(stderr, "qe_sound_tone: cannot write the output settings next to %s\n", args.out);
        return 1;
    }
    const ToneSample tone = makeTone(args);
    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    QeMemorySystem instances(QeAllocDesc("IXO_SOUND_INSTANCES"));
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    int32_t status = qeSoundTakeStatus();
    if (status == 0)
        status = playTone(args, tone);
    soundSystemShutdown(); // closing the device finishes the file
    remove((std::string(args.out) + ".alsoftrc").c_str());
    if (status != 0) {
        fprintf(stderr, "qe_sound_tone: sound status %d\n", int(status));
        return 1;
    }
    return 0;
}
