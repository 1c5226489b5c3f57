// qe_sound_play --config FILE --bank FILE [--bank FILE]... --event NAME [--param NAME=V]...
//               [--seconds S] [--seed N] [--samples DIR] --out OUT.wav
// Starts the sound system on OpenAL Soft's wave-file output, loads the configuration and the
// banks, sets each named game parameter to V across its range (0 its minimum, 1 its maximum),
// posts the event on one game object and runs the system's frames for S seconds of real time:
// what the device mixes lands in OUT.wav. A bank named without a folder is looked for beside the
// configuration, in its "banks" folder. Samples are the files of DIR (by default the build's
// data/sound), each known by the asset id of "sound/<file>"; a WAV file plays its data chunk.
// Exit 0 when everything loaded and the event started a sound during the run.
#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "sound_files/QeSoundToolFiles.h"
#include "synth/QeWaveFile.h"

#include "QeToolWaveOutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qevo;
using namespace qetool;

namespace {

const uint32_t kOutputRate = 44100;
const double kLongestRun = 60.0; // s
const auto kFrame = std::chrono::milliseconds(10);

struct PlayArgs {
    std::string config;
    std::vector<std::string> banks;
    std::string event;
    std::vector<std::pair<std::string, float>> parameters;
    double seconds = 2.0;
    uint32_t seed = 1;
    std::string samples;
    std::string out;
};

// The sample assets of a folder: whole files, known to the banks by their size, played from
// their data chunk when they are WAV files.
class FolderSamples : public QeSoundSampleSource {
public:
    explicit FolderSamples(const std::string& folder)
    {
        for (const qetool::SoundFile& file : qetool::listSoundFiles(folder)) {
            std::unique_ptr<Sample> sample(new Sample);
            if (!qetool::readWholeFile(file.path, &sample->bytes) || sample->bytes.empty())
                continue;
            QeWaveInfo wave;
            if (qeWaveRead(sample->bytes.data(), sample->bytes.size(), &wave) == QeWaveError::None) {
                sample->asset.data = wave.data;
                sample->asset.byteCount = wave.dataBytes;
            } else {
                sample->asset.data = sample->bytes.data();
                sample->asset.byteCount = uint32_t(sample->bytes.size());
            }
            samples[file.guid] = std::move(sample);
        }
    }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount) override
    {
        const auto found = samples.find(guid);
        if (found == samples.end())
            return QE_ENOENT;
        *asset = &found->second->asset;
        *byteCount = uint32_t(found->second->bytes.size());
        return QE_OK;
    }

private:
    struct Sample {
        std::vector<uint8_t> bytes;
        QeSoundSampleAsset asset;
    };
    std::map<uint64_t, std::unique_ptr<Sample>> samples;
};

int usage()
{
    fprintf(stderr, "usage: qe_sound_play --config FILE --bank FILE [--bank FILE]... --event NAME [--param NAME=V]...\n"
                    "                     [--seconds S] [--seed N] [--samples DIR] --out OUT.wav\n");
    return 2;
}

bool parseParameter(const char* text, PlayArgs* args)
{
    const char* equals = strchr(text, '=');
    if (equals == nullptr || equals == text)
        return false;
    char* end = nullptr;
    const float value = strtof(equals + 1, &end);
    if (end == equals + 1 || *end != '\0' || !(value >= 0.0f && value <= 1.0f))
        return false;
    args->parameters.emplace_back(std::string(text, size_t(equals - text)), value);
    return true;
}

bool parseArgs(int argc, char** argv, PlayArgs* args)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--config") == 0 && hasValue)
            args->config = argv[++i];
        else if (strcmp(argv[i], "--bank") == 0 && hasValue)
            args->banks.push_back(argv[++i]);
        else if (strcmp(argv[i], "--event") == 0 && hasValue)
            args->event = argv[++i];
        else if (strcmp(argv[i], "--param") == 0 && hasValue) {
            if (!parseParameter(argv[++i], args))
                return false;
        } else if (strcmp(argv[i], "--seconds") == 0 && hasValue)
            args->seconds = atof(argv[++i]);
        else if (strcmp(argv[i], "--seed") == 0 && hasValue)
            args->seed = uint32_t(strtoul(argv[++i], nullptr, 0));
        else if (strcmp(argv[i], "--samples") == 0 && hasValue)
            args->samples = argv[++i];
        else if (strcmp(argv[i], "--out") == 0 && hasValue)
            args->out = argv[++i];
        else
            return false;
    }
    return !args->config.empty() && !args->event.empty() && !args->out.empty() && args->seconds > 0.0 &&
           args->seconds <= kLongestRun;
}

// The configuration and the banks into the running system; false (with a message) on failure.
bool loadDocuments(const PlayArgs& args, const std::vector<uint8_t>& config, FolderSamples& samples)
{
    QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
    QEerrno err = qeSoundLoadConfigStream(configStream);
    if (err != QE_OK) {
        fprintf(stderr, "qe_sound_play: configuration %s: %d\n", args.config.c_str(), int(err));
        return false;
    }
    uint64_t assetId = 1;
    for (const std::string& name : args.banks) {
        const std::string path = qetool::soundBankPath(args.config, name);
        std::vector<uint8_t> bank;
        if (!qetool::readWholeFile(path, &bank)) {
            fprintf(stderr, "qe_sound_play: cannot read %s\n", path.c_str());
            return false;
        }
        QeMemoryReadStream stream(bank.data(), uint32_t(bank.size()));
        err = qeSoundLoadBankStream(stream, assetId++, &samples);
        if (err != QE_OK) {
            fprintf(stderr, "qe_sound_play: bank %s: %d\n", path.c_str(), int(err));
            return false;
        }
    }
    return true;
}

bool setParameters(const PlayArgs& args)
{
    QeSoundGameParameterSet& globals = *qeSoundGetManagers().gameParameters;
    for (const auto& parameter : args.parameters) {
        const uint32_t id = qeSoundEventNameHash(parameter.first.c_str());
        const QeSoundGameParameter* entry = globals.find(id);
        if (entry == nullptr) {
            fprintf(stderr, "qe_sound_play: no game parameter \"%s\"\n", parameter.first.c_str());
            return false;
        }
        const float value = entry->minimum + parameter.second * (entry->maximum - entry->minimum);
        if (qeSoundSetGameParameter(id, value) != QE_OK)
            return false;
    }
    return true;
}

// Posts the event on a game object and runs the frames; 0 when a sound started.
int play(const PlayArgs& args)
{
    QeSoundEventDescriptionHandle event;
    if (qeSoundFindEvent(event, qeSoundEventNameHash(args.event.c_str())) != QE_OK) {
        fprintf(stderr, "qe_sound_play: no event \"%s\"\n", args.event.c_str());
        return 1;
    }
    QeSoundGameObjectRef emitter;
    if (qeSoundCreateGameObject(&emitter) != QE_OK)
        return 1;
    const bool posted = emitter.get()->playEvent(event);
    // A delayed Play starts its sound in a later frame.
    bool started = posted && emitter.get()->getSoundCount() > 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(args.seconds);
    while (std::chrono::steady_clock::now() < end) {
        soundSystemUpdate();
        started = started || (posted && emitter.get()->getSoundCount() > 0);
        std::this_thread::sleep_for(kFrame);
    }
    qeSoundDestroyGameObject(&emitter);
    if (!started)
        fprintf(stderr, "qe_sound_play: event \"%s\" started no sound\n", args.event.c_str());
    return started ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    PlayArgs args;
    args.samples = qetool::defaultSoundSamples();
    if (!parseArgs(argc, argv, &args))
        return usage();
    std::vector<uint8_t> config;
    if (!qetool::readWholeFile(args.config, &config)) {
        fprintf(stderr, "qe_sound_play: cannot read %s\n", args.config.c_str());
        return 1;
    }
    if (!selectWaveOutput(args.out.c_str(), kOutputRate, "stereo")) {
        fprintf(stderr, "qe_sound_play: cannot write the output settings next to %s\n", args.out.c_str());
        return 1;
    }
    FolderSamples samples(args.samples);
    QeMemorySystem general(QeAllocDesc("IXO_SOUND_GENERAL"));
    QeMemorySystem descriptions(QeAllocDesc("IXO_SOUND_META_DATA"));
    QeMemorySystem instances(QeAllocDesc("IXO_SOUND_INSTANCES"));
    QeSoundSettings settings;
    settings.seed = args.seed;
    QeMemoryReadStream runtimeStream(config.data(), uint32_t(config.size()));
    qeSoundReadRuntimeSettings(runtimeStream, general, settings);
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    int result = 1;
    const int32_t status = qeSoundTakeStatus();
    if (status != 0)
        fprintf(stderr, "qe_sound_play: sound status %d\n", int(status));
    else if (loadDocuments(args, config, samples) && setParameters(args))
        result = play(args);
    soundSystemShutdown(); // closing the device finishes the file
    remove((args.out + ".alsoftrc").c_str());
    return result;
}
