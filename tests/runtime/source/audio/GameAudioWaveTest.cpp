// A cue heard through the real sound system and OpenAL Soft's wave-file writer. OpenAL Soft reads
// its configuration once per process, so the test runs itself again as a child with a wave
// configuration of its own: the child loads the project's sound configuration and its tone bank
// with the tone's event renamed to cue 40's, plays cue 40 on player 0's channel and runs frames
// until the file holds a second; the parent finds the 440 Hz tone in it.
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "audio/AudioContent.h"
#include "audio/GameAudioPlayer.h"
#include "audio/SoundCueTable.h"
#include "base/core/streams/QeMemoryStream.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeWaveCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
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

} // namespace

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
