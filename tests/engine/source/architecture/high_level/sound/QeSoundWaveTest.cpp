// What the device sends out, heard through OpenAL Soft's wave-file writer. OpenAL Soft reads its
// configuration once per process, so the test runs itself again as a child with a configuration
// of its own (drivers=wave, [wave] file=...): the child starts the sound system, plays a tone
// far to the right until the file holds a second of it, and shuts down; the parent reads the file.
// With attenuation left to the sound system, the tone is heard at full level despite the
// distance, on the right channel only.
#include "QeSoundRig.h"

#include "support/QeTestSupport.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct WaveFile {
    int channels = 0, bits = 0, rate = 0;
    bool isFloat = false;
    std::vector<uint8_t> data;
};

uint32_t readLe(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

bool readWave(const std::string& path, WaveFile* out)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = readLe(&bytes[at + 4], 4);
        const uint8_t* body = &bytes[at + 8];
        if (memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= bytes.size()) {
            uint32_t tag = readLe(body, 2);
            if (tag == 0xFFFE && size >= 26)
                tag = readLe(body + 24, 2); // the extensible format's sub-format
            out->isFloat = tag == 3;
            out->channels = int(readLe(body + 2, 2));
            out->rate = int(readLe(body + 4, 4));
            out->bits = int(readLe(body + 14, 2));
        } else if (memcmp(&bytes[at], "data", 4) == 0) {
            out->data.assign(body, static_cast<const uint8_t*>(bytes.data() + bytes.size())); // the size field may lag the writer
            return out->channels > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

float sampleAt(const WaveFile& wave, size_t frame, int channel)
{
    const size_t bytes = size_t(wave.bits / 8);
    const uint8_t* p = &wave.data[(frame * size_t(wave.channels) + size_t(channel)) * bytes];
    if (wave.isFloat) {
        float value;
        memcpy(&value, p, 4);
        return value;
    }
    if (wave.bits == 16)
        return float(int16_t(readLe(p, 2))) / 32768.0f;
    return (float(p[0]) - 128.0f) / 128.0f;
}

} // namespace

TEST(sound_device_wave, AToneFarToTheRightIsHeardAtFullLevelOnTheRight)
{
    if (const char* childFile = getenv(kFileVariable); getenv(kChildVariable) != nullptr && childFile != nullptr) {
        playToneUntilWritten(childFile);
        return;
    }
    const std::string folder = scratchDir("sound_wave");
    const std::string wavePath = folder + "/out.wav", confPath = folder + "/alsoft.conf";
    {
        std::ofstream conf(confPath);
        conf << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\n[wave]\nfile=" << wavePath << "\n";
    }
    std::vector<std::string> variables = {std::string(kChildVariable) + "=1", std::string(kFileVariable) + "=" + wavePath,
                                          "ALSOFT_CONF=" + confPath, "ALSOFT_DRIVERS=wave"};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "ALSOFT_", 7) != 0)
            env.push_back(*e);
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=sound_device_wave.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child run failed";

    WaveFile wave;
    ASSERT_TRUE(readWave(wavePath, &wave));
    ASSERT_EQ(wave.channels, 2);
    ASSERT_EQ(wave.rate, kToneRate);
    const size_t frames = wave.data.size() / size_t(wave.channels * wave.bits / 8);
    ASSERT_GT(frames, size_t(kToneRate / 2));
    float peak[2] = {0.0f, 0.0f};
    for (size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            peak[channel] = std::max(peak[channel], std::fabs(sampleAt(wave, frame, channel)));
    EXPECT_NEAR(peak[1], kToneAmplitude, 0.1f) << "full level at 1000 units: no distance attenuation";
    EXPECT_LT(peak[0], 0.05f) << "nothing on the left";
}
