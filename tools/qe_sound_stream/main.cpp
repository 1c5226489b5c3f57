// qe_sound_stream --ogg FILE [--loop] [--seconds S] [--speakers stereo|surround51|surround71]
//                 --out OUT.wav
// Streams an Ogg Vorbis file on one physical voice of the sound device, non-positional, for S
// seconds of real time, through OpenAL Soft's wave-file output, which writes what the device
// mixes to OUT.wav (44.1 kHz, in the given speaker layout). With --loop the stream loops; without
// it the voice ends with the file. Exit 0 when the device started and the stream played (a
// looping stream must still be playing at the end).
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/memory/QeMemorySystem.h"

#include "QeToolFile.h"
#include "QeToolWaveOutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace qevo;
using namespace qetool;

static const uint32_t kOutputRate = 44100;
// The identification header: packet type 1, "vorbis", version (4 bytes), channels, rate.
static const char kIdentification[] = "\x01vorbis";
static const uint32_t kIdentificationBytes = 7;

struct StreamArgs {
    const char* ogg = nullptr;
    const char* out = nullptr;
    const char* speakers = "stereo";
    bool loop = false;
    double seconds = 1.0;
};

static bool parseArgs(int argc, char** argv, StreamArgs* args)
{
    for (int i = 1; i < argc; ++i) {
        const char* key = argv[i];
        if (strcmp(key, "--loop") == 0) {
            args->loop = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (strcmp(key, "--ogg") == 0)
            args->ogg = value;
        else if (strcmp(key, "--out") == 0)
            args->out = value;
        else if (strcmp(key, "--seconds") == 0)
            args->seconds = atof(value);
        else if (strcmp(key, "--speakers") == 0)
            args->speakers = value;
        else
            return false;
    }
    const bool knownSpeakers = strcmp(args->speakers, "stereo") == 0 || strcmp(args->speakers, "surround51") == 0 ||
                               strcmp(args->speakers, "surround71") == 0;
    return args->ogg != nullptr && args->out != nullptr && knownSpeakers && args->seconds > 0.0 && args->seconds <= 60.0;
}

// The stream's channel count and rate from its first packet; false when it has none.
static bool readStreamLayout(const std::string& bytes, uint32_t* channels, uint32_t* rate)
{
    const size_t at = bytes.find(std::string(kIdentification, kIdentificationBytes));
    if (at == std::string::npos || at + kIdentificationBytes + 9 > bytes.size())
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at + kIdentificationBytes + 4);
    *channels = p[0];
    *rate = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
    return *channels >= 1 && *channels <= 8;
}

// OpenAL Soft reads its configuration at its first call.
static int32_t playStream(const StreamArgs& args, const std::string& bytes, uint32_t channels, uint32_t rate)
{
    const uint32_t flags = qeSoundSampleFlags(rate, channels, args.loop);
    uint32_t offset = 0;
    const int32_t channel = qeSound_StartSample(bytes.data(), uint32_t(bytes.size()), QE_SOUND_FORMAT_OGG_VORBIS, flags,
                                                "stream", QE_SOUND_ROUTING_NON_POSITIONAL, &offset);
    if (channel == QE_SOUND_NO_CHANNEL)
        return qeSoundTakeStatus();
    QeSoundChannel& voice = qeSoundDeviceState().channels[channel];
    voice.position[0] = 1.0f; // the pan vector of a voice panned straight ahead
    voice.position[2] = 0.0f;
    qeSound_SetChannelParams(channel, 0.0f, 1.0f, 0.0f, -96.3f, -96.3f);
    // A game frame's pace; the device update refills each buffer once the source has played it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(args.seconds);
    bool played = false;
    while (std::chrono::steady_clock::now() < end) {
        soundSystemUpdate();
        played |= qeSound_IsChannelPlaying(channel);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int32_t status = qeSoundTakeStatus();
    if (status != 0)
        return status;
    if (!played || (args.loop && !qeSound_IsChannelPlaying(channel)))
        return QE_EIO;
    return 0;
}

int main(int argc, char** argv)
{
    StreamArgs args;
    if (!parseArgs(argc, argv, &args)) {
        fprintf(stderr, "usage: qe_sound_stream --ogg FILE [--loop] [--seconds S] [--speakers stereo|surround51|surround71] "
                        "--out OUT.wav\n");
        return 2;
    }
    std::string bytes;
    uint32_t channels = 0, rate = 0;
    if (!readFile(args.ogg, &bytes) || !readStreamLayout(bytes, &channels, &rate)) {
        fprintf(stderr, "qe_sound_stream: %s is not an Ogg Vorbis file\n", args.ogg);
        return 1;
    }
    if (!selectWaveOutput(args.out, kOutputRate, args.speakers)) {
        fprintf(stderr, "qe_sound_stream: cannot write the output settings next to %s\n", args.out);
        return 1;
    }
    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    QeMemorySystem instances(QeAllocDesc("IXO_SOUND_INSTANCES"));
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    int32_t status = qeSoundTakeStatus();
    if (status == 0)
        status = playStream(args, bytes, channels, rate);
    soundSystemShutdown(); // closing the device finishes the file
    remove((std::string(args.out) + ".alsoftrc").c_str());
    if (status != 0) {
        fprintf(stderr, "qe_sound_stream: sound status %d\n", int(status));
        return 1;
    }
    return 0;
}
