// Game audio heard through the real sound system and OpenAL Soft's wave-file writer. OpenAL Soft
// reads its configuration once per process, so each test runs itself again as a child with a
// wave configuration of its own and the parent reads the file. A cue: the child loads the
// project's sound configuration and its tone bank with the tone's event renamed to cue 40's,
// plays cue 40 on player 0's channel and runs frames until the file holds a second; the parent
// finds the 440 Hz tone in it. Split screen: the child plays a kart's engine from the project's
// kart bank, heard first by the shared listener, then routed by the split-screen router to its
// own player's listener, which stands on the kart's other side; the parent hears it move from
// right to left.
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "audio/AudioContent.h"
#include "audio/GameAudioPlayer.h"
#include "audio/SoundCueTable.h"
#include "audio/SplitScreenAudioRouter.h"
#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "runtime/source/audio/AudioTestDoubles.h"
#include "base/core/streams/QeMemoryStream.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeWaveCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <thread>

using namespace game;
using namespace qevo;

namespace {

const char* const kChildVariable = "QE_GAME_AUDIO_WAVE_CHILD";
const char* const kFileVariable = "QE_GAME_AUDIO_WAVE_FILE";
constexpr int kRate = 44100;
constexpr float kToneHz = 440.0f;
constexpr long kSecondOfOutput = 352800; // bytes of stereo float at 44.1 kHz
constexpr uint64_t kToneGuid = 0xdccd8e918cb220e8ull; // "iaid://ixo_package/sound/tone_a440.wav"
constexpr uint64_t kHornGuid = 0x604c58bf2a04f8e5ull; // "iaid://ixo_package/sound/horn.wav"
constexpr uint32_t kCue = 40;

long outputSize(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? long(info.st_size) : -1;
}

// The tone bank's two built samples, their data chunks played, their whole files' sizes known
// to the bank.
class BankSamples : public QeSoundSampleSource {
public:
    bool load()
    {
        return loadOne(0, "tone_a440.wav", kToneGuid) && loadOne(1, "horn.wav", kHornGuid);
    }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** out, uint32_t* byteCount) override
    {
        for (Sample& sample : samples)
            if (sample.guid == guid) {
                *out = &sample.asset;
                *byteCount = sample.fileBytes;
                return QE_OK;
            }
        return QE_ENOENT;
    }

private:
    struct Sample {
        uint64_t guid = 0;
        qetest::CapturedWave wave;
        QeSoundSampleAsset asset;
        uint32_t fileBytes = 0;
    };
    bool loadOne(uint32_t index, const char* file, uint64_t guid)
    {
        Sample& sample = samples[index];
        const std::string path = qetest::binaryDir() + "/data/sound/" + file;
        const std::string bytes = qetest::readFile(path);
        if (bytes.empty() || !qetest::readCapturedWave(path, &sample.wave))
            return false;
        sample.guid = guid;
        sample.fileBytes = uint32_t(bytes.size());
        sample.asset.data = sample.wave.data.data();
        sample.asset.byteCount = uint32_t(sample.wave.data.size());
        return true;
    }
    Sample samples[2];
};

// The tone bank with its event made cue 40's.
std::string cueBank()
{
    std::string bank = qetest::readFile(qetest::binaryDir() + "/data/sound/banks/tones.xml");
    const std::string toneEvent = "<Event id=\"0x31175bd3\" name=\"tone_a440\">";
    const size_t at = bank.find(toneEvent);
    if (at == std::string::npos)
        return std::string();
    char name[16], replacement[96];
    audioCueEventName(kCue, name, sizeof(name));
    snprintf(replacement, sizeof(replacement), "<Event id=\"0x%08x\" name=\"%s\">", audioCueEventId(kCue), name);
    return bank.replace(at, toneEvent.size(), replacement);
}

void playCueUntilWritten(const char* wavePath)
{
    qetest::QeTestPool general, descriptions, instances;
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    ASSERT_EQ(qeSoundTakeStatus(), 0);
    ASSERT_GE(outputSize(wavePath), 0) << "the device is the wave writer";
    const std::string config = qetest::readFile(qetest::binaryDir() + "/data/sound/config.xml");
    QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
    ASSERT_EQ(qeSoundLoadConfigStream(configStream), QE_OK);
    BankSamples samples;
    ASSERT_TRUE(samples.load());
    const std::string bank = cueBank();
    ASSERT_FALSE(bank.empty());
    QeMemoryReadStream bankStream(bank.data(), uint32_t(bank.size()));
    ASSERT_EQ(qeSoundLoadBankStream(bankStream, 1, &samples), QE_OK);
    {
        SoundCueTable cues(0);
        cues.fillRace();
        GameAudioPlayer player(0, cues, nullptr);
        player.createChannels();
        ASSERT_TRUE(player.playCue(kCue, 0, 2)) << "cue 40 is the tone's event";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        while (outputSize(wavePath) < kSecondOfOutput + 44 && std::chrono::steady_clock::now() < limit) {
            soundSystemUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        player.destroyChannels();
    }
    ASSERT_EQ(qeSoundUnloadBank(1), QE_OK);
    soundSystemShutdown();
    qeSoundTakeStatus();
}

// Every sample a bank names, read from the built samples by its name.
class NamedSamples : public QeSoundSampleSource {
public:
    bool load(const std::string& bank)
    {
        const std::regex element("<Sample byteCount=\"[0-9]+\" channelCount=\"1\" codec=\"[a-z]+\" guid=\"0x([0-9a-f]+)\"[^>]*name=\"([a-z_0-9]+)\"");
        for (auto it = std::sregex_iterator(bank.begin(), bank.end(), element); it != std::sregex_iterator(); ++it) {
            samples.emplace_back();
            Sample& sample = samples.back();
            sample.guid = std::stoull((*it)[1].str(), nullptr, 16);
            const std::string path = qetest::binaryDir() + "/data/sound/" + (*it)[2].str() + ".wav";
            const std::string bytes = qetest::readFile(path);
            if (bytes.empty() || !qetest::readCapturedWave(path, &sample.wave))
                return false;
            sample.fileBytes = uint32_t(bytes.size());
        }
        for (Sample& sample : samples) {
            sample.asset.data = sample.wave.data.data();
            sample.asset.byteCount = uint32_t(sample.wave.data.size());
        }
        return !samples.empty();
    }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** out, uint32_t* byteCount) override
    {
        for (Sample& sample : samples)
            if (sample.guid == guid) {
                *out = &sample.asset;
                *byteCount = sample.fileBytes;
                return QE_OK;
            }
        return QE_ENOENT;
    }

private:
    struct Sample {
        uint64_t guid = 0;
        qetest::CapturedWave wave;
        QeSoundSampleAsset asset;
        uint32_t fileBytes = 0;
    };
    std::vector<Sample> samples;
};

constexpr uint32_t kSharedListener = 0x14fa6292u; // "player"
constexpr uint32_t kEngineLoop = 0x10acc894u;     // "engine_loop"
constexpr float kSecondKartX = 100.0f;

void placeListener(uint32_t id, float x)
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    ASSERT_EQ(qeSoundSetListenerTransform(id, matrix), QE_OK) << std::hex << id;
}

void runUntilOutput(const char* wavePath, long bytes)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (outputSize(wavePath) < bytes && std::chrono::steady_clock::now() < limit) {
        soundSystemUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Two local karts 100 units apart; the second one's engine plays with the shared listener 3 units
// to its left (so it is heard on the right) and its own player's listener 3 units to its right.
void routeEngineUntilWritten(const char* wavePath)
{
    qetest::QeTestPool general, descriptions, instances;
    QeSoundSettings settings;
    soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
    ASSERT_EQ(qeSoundTakeStatus(), 0);
    const std::string config = qetest::readFile(qetest::binaryDir() + "/data/sound/config.xml");
    QeMemoryReadStream configStream(config.data(), uint32_t(config.size()));
    ASSERT_EQ(qeSoundLoadConfigStream(configStream), QE_OK);
    const std::string bank = qetest::readFile(qetest::binaryDir() + "/data/sound/banks/kart.xml");
    NamedSamples samples;
    ASSERT_TRUE(samples.load(bank));
    QeMemoryReadStream bankStream(bank.data(), uint32_t(bank.size()));
    ASSERT_EQ(qeSoundLoadBankStream(bankStream, 1, &samples), QE_OK);
    {
        qetest::FakeAudioRace race;
        race.place(0, 0, 0, 0.0f);
        race.place(1, 0, 1, kSecondKartX);
        race.layout = 1;
        SplitScreenAudioRouter router(race);
        QeSoundGameObject* engine = race.getKartEmitter(1);
        ASSERT_NE(engine, nullptr);
        const float at[4] = {kSecondKartX, 0.0f, 0.0f, 1.0f};
        engine->setPosition(at);
        placeListener(kSharedListener, kSecondKartX - 3.0f);
        placeListener(0x588A1AD8u, kSecondKartX + 3.0f); // player 1's
        QeSoundEventDescriptionHandle loop;
        ASSERT_EQ(qeSoundFindEvent(loop, kEngineLoop), QE_OK);
        ASSERT_TRUE(engine->playEvent(loop));
        runUntilOutput(wavePath, kSecondOfOutput + 44);

        router.addSource(&race.emitters[1], 0);
        router.update();
        ASSERT_GT(engine->getSoundCount(), 0u);
        const QeSoundObject* sound = engine->getSound(0);
        ASSERT_NE(sound->listener, nullptr) << "the routing event bound the engine to a listener";
        EXPECT_EQ(sound->listener->getId(), 0x588A1AD8u) << "player 1's listener";
        runUntilOutput(wavePath, 2 * kSecondOfOutput + kSecondOfOutput / 2 + 44);
        engine->stopAll();
    }
    ASSERT_EQ(qeSoundUnloadBank(1), QE_OK);
    soundSystemShutdown();
    qeSoundTakeStatus();
}

// Left over right, in dB, from `from` to `to` seconds.
double leftOverRight(const qetest::CapturedWave& wave, double from, double to)
{
    double left = 1e-12, right = 1e-12;
    for (size_t i = size_t(from * wave.rate); i < size_t(to * wave.rate) && i < wave.frames(); ++i) {
        left += double(wave.sample(i, 0)) * wave.sample(i, 0);
        right += double(wave.sample(i, 1)) * wave.sample(i, 1);
    }
    return 10.0 * std::log10(left / right);
}

} // namespace

TEST(GameAudioWave, ASplitScreenRouteMovesAKartToItsPlayersListener)
{
    if (const char* childFile = getenv(kFileVariable); getenv(kChildVariable) != nullptr && childFile != nullptr) {
        routeEngineUntilWritten(childFile);
        return;
    }
    const std::string wavePath = qetest::scratchDir("game_audio_wave_route") + "/out.wav";
    ASSERT_TRUE(qetest::runWaveChild(kChildVariable, kFileVariable, "GameAudioWave.ASplitScreenRoute*", wavePath))
        << "the child run failed";
    qetest::CapturedWave wave;
    ASSERT_TRUE(qetest::readCapturedWave(wavePath, &wave));
    ASSERT_GT(wave.frames(), size_t(kRate * 2));
    // Within the first second, before the route; the file's last half second, well after it.
    const double end = double(wave.frames()) / wave.rate;
    const double before = leftOverRight(wave, 0.3, 0.9);
    const double after = leftOverRight(wave, end - 0.7, end - 0.1);
    EXPECT_LT(before, -3.0) << "heard on the right by the shared listener";
    EXPECT_GT(after, 3.0) << "heard on the left by its own player's listener";
}

TEST(GameAudioWave, ACueIsHeardAsItsTone)
{
    if (const char* childFile = getenv(kFileVariable); getenv(kChildVariable) != nullptr && childFile != nullptr) {
        playCueUntilWritten(childFile);
        return;
    }
    const std::string wavePath = qetest::scratchDir("game_audio_wave") + "/out.wav";
    ASSERT_TRUE(qetest::runWaveChild(kChildVariable, kFileVariable, "GameAudioWave.*", wavePath)) << "the child run failed";

    qetest::CapturedWave wave;
    ASSERT_TRUE(qetest::readCapturedWave(wavePath, &wave));
    ASSERT_GT(wave.frames(), size_t(kRate / 2));
    // Measured over 0.3 s from the tone's onset, inside its 0.5 s.
    const qetest::HeardTone tone = qetest::measureToneAfterOnset(wave, 0.3f);
    ASSERT_TRUE(tone.heard) << "the cue was heard";
    EXPECT_GT(tone.peak, 0.1f);
    EXPECT_NEAR(tone.hz, kToneHz, 10.0f) << "rising crossings a second";
}
