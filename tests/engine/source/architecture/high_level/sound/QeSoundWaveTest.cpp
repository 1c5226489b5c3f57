// What the device sends out, heard through OpenAL Soft's wave-file writer. OpenAL Soft reads its
// configuration once per process, so the test runs itself again as a child with a configuration
// of its own (drivers=wave, [wave] file=...): the child starts the sound system, plays a tone
// far to the right until the file holds a second of it, and shuts down; the parent reads the file.
// With attenuation left to the sound system, the tone is heard at full level despite the
// distance, on the right channel only.
#include "QeSoundRig.h"

#include "support/QeTestSupport.h"
#include "support/QeWaveCapture.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace qevo;
using namespace qetest;

namespace {

const char* const kChildVariable = "QE_SOUND_WAVE_CHILD";
const char* const kFileVariable = "QE_SOUND_WAVE_FILE";
const int kToneRate = 44100;
const float kToneHz = 441.0f; // 100 samples a period
const float kToneAmplitude = 0.5f;

long fileSize(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? long(info.st_size) : -1;
}

void playToneUntilWritten(const char* wavePath)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    ASSERT_GE(fileSize(wavePath), 0) << "the device is the wave writer";
    std::vector<int16_t> period(size_t(kToneRate / kToneHz));
    for (size_t i = 0; i < period.size(); ++i)
        period[i] = int16_t(std::lround(32767.0 * kToneAmplitude * std::sin(2.0 * M_PI * double(i) / double(period.size()))));
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, period.data(), ALsizei(period.size() * sizeof(int16_t)), kToneRate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSource3f(source, AL_POSITION, 1000.0f, 0.0f, 0.0f);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    // The writer keeps pace with real time; a second of stereo float output is 352800 bytes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (fileSize(wavePath) < 400000 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
}

} // namespace

TEST(sound_device_wave, AToneFarToTheRightIsHeardAtFullLevelOnTheRight)
{
    if (const char* childFile = getenv(kFileVariable); getenv(kChildVariable) != nullptr && childFile != nullptr) {
        playToneUntilWritten(childFile);
        return;
    }
    const std::string wavePath = scratchDir("sound_wave") + "/out.wav";
    ASSERT_TRUE(runWaveChild(kChildVariable, kFileVariable, "sound_device_wave.*", wavePath)) << "the child run failed";

    CapturedWave wave;
    ASSERT_TRUE(readCapturedWave(wavePath, &wave));
    ASSERT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.rate, kToneRate);
    const size_t frames = wave.frames();
    ASSERT_GT(frames, size_t(kToneRate / 2));
    float peak[2] = {0.0f, 0.0f};
    for (size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            peak[channel] = std::max(peak[channel], std::fabs(wave.sample(frame, channel)));
    EXPECT_NEAR(peak[1], kToneAmplitude, 0.1f) << "full level at 1000 units: no distance attenuation";
    EXPECT_LT(peak[0], 0.05f) << "nothing on the left";
}
