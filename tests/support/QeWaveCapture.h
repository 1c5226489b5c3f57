// What OpenAL Soft's wave output wrote, for tests that listen: the test runs its own program again
// in a child whose sound goes to a wave file (the output's configuration only takes effect at
// start-up), then reads the samples back.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace qetest {

struct CapturedWave {
    int channels = 0, bits = 0, rate = 0;
    bool isFloat = false;
    std::vector<uint8_t> data;

    size_t frames() const { return channels > 0 && bits >= 8 ? data.size() / size_t(channels * (bits / 8)) : 0; }
    // A channel's sample of a frame, in [-1, 1].
    float sample(size_t frame, int channel) const
    {
        const size_t bytes = size_t(bits / 8);
        const uint8_t* p = &data[(frame * size_t(channels) + size_t(channel)) * bytes];
        if (isFloat) {
            float value;
            std::memcpy(&value, p, 4);
            return value;
        }
        if (bits == 16)
            return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
        return (float(p[0]) - 128.0f) / 128.0f;
    }
};

inline uint32_t waveLittle(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// The format and the data chunk; the data runs to the end of the file, since the size field may
// lag the writer.
inline bool readCapturedWave(const std::string& path, CapturedWave* out)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = waveLittle(&bytes[at + 4], 4);
        const uint8_t* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= bytes.size()) {
            uint32_t tag = waveLittle(body, 2);
            if (tag == 0xFFFE && size >= 26)
                tag = waveLittle(body + 24, 2); // the extensible format's sub-format
            out->isFloat = tag == 3;
            out->channels = int(waveLittle(body + 2, 2));
            out->rate = int(waveLittle(body + 4, 4));
            out->bits = int(waveLittle(body + 14, 2));
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            out->data.assign(body, static_cast<const uint8_t*>(bytes.data() + bytes.size()));
            return out->channels > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// Runs this test program again with the gtest filter, its sound on OpenAL Soft's wave output into
// `wavePath` (a configuration written beside it); the child sees `childVariable`=1 and
// `fileVariable`=wavePath and no other ALSOFT_ setting. True when the child exited with 0.
inline bool runWaveChild(const char* childVariable, const char* fileVariable, const std::string& filter,
                         const std::string& wavePath)
{
    const std::string confPath = wavePath + ".conf";
    {
        std::ofstream conf(confPath);
        conf << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\n[wave]\nfile=" << wavePath << "\n";
    }
    std::vector<std::string> variables = {std::string(childVariable) + "=1", std::string(fileVariable) + "=" + wavePath,
                                          "ALSOFT_CONF=" + confPath, "ALSOFT_DRIVERS=wave"};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ALSOFT_", 7) != 0)
            env.push_back(*e);
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArgument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A tone as it was heard: where the output first rises above silence, then its peak and pitch
// (rising zero crossings of channel 0) over the next `seconds`. heard is false when the file ends
// before that window does.
struct HeardTone {
    bool heard = false;
    float peak = 0.0f;
    float hz = 0.0f;
};

inline HeardTone measureToneAfterOnset(const CapturedWave& wave, float seconds)
{
    HeardTone tone;
    const size_t frames = wave.frames();
    size_t start = 0;
    while (start < frames && (wave.sample(start, 0) < 0.0f ? -wave.sample(start, 0) : wave.sample(start, 0)) < 0.02f)
        ++start;
    const size_t window = size_t(float(wave.rate) * seconds);
    if (window == 0 || start + window >= frames)
        return tone;
    uint32_t rising = 0;
    for (size_t frame = start + 1; frame < start + window; ++frame) {
        const float value = wave.sample(frame, 0);
        tone.peak = value > tone.peak ? value : (-value > tone.peak ? -value : tone.peak);
        if (wave.sample(frame - 1, 0) < 0.0f && value >= 0.0f)
            ++rising;
    }
    tone.heard = true;
    tone.hz = float(rising) / seconds;
    return tone;
}

} // namespace qetest
