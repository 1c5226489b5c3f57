// What a voice sounds like: qe_sound_tone plays a 440 Hz sine through one physical voice into
// OpenAL Soft's wave-file output, and the test counts the tone's frequency in the file. Pitch
// ratios, Doppler and the three sample encodings all show up as a frequency.
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "support/QeTestSupport.h"
#include "synth/QeWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetool;

namespace {

// The tone's frequency from the times its signal rises through zero, each found between the
// two samples around it, after it has swung below -20 % of its peak (so noise near zero adds no
// crossings). Periods more than 10 % off the median (the start and the loop seam) are left out.
// A three-sample median first removes single-sample clicks: OpenAL Soft 1.19 leaves the last
// sample of every IMA4 block undecoded.
double toneFrequency(const std::vector<float>& raw, uint32_t rate)
{
    std::vector<float> signal(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const float a = raw[i > 0 ? i - 1 : i], b = raw[i], c = raw[i + 1 < raw.size() ? i + 1 : i];
        signal[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    float peak = 0.0f;
    for (float v : signal)
        peak = std::max(peak, std::fabs(v));
    const float threshold = 0.2f * peak;
    std::vector<double> rises;
    bool armed = false;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i] < -threshold)
            armed = true;
        if (armed && signal[i - 1] < 0.0f && signal[i] >= 0.0f) {
            rises.push_back(double(i - 1) + double(-signal[i - 1]) / double(signal[i] - signal[i - 1]));
            armed = false;
        }
    }
    if (rises.size() < 3)
        return 0.0;
    std::vector<double> periods;
    for (size_t i = 1; i < rises.size(); ++i)
        periods.push_back(rises[i] - rises[i - 1]);
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    size_t count = 0;
    for (double p : periods)
        if (std::fabs(p - median) < 0.1 * median) {
            sum += p;
            ++count;
        }
    return count != 0 ? double(rate) * double(count) / sum : 0.0;
}

// Runs the tool and returns the left and right channels of what it wrote, mixed.
bool playTone(const std::string& arguments, const std::string& out, std::vector<float>* mixed, uint32_t* rate)
{
    const std::string command = binaryDir() + "/tools/qe_sound_tone --hz 440 --seconds 0.6 " + arguments + " --out " + out;
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QeWaveInfo info;
    if (qeWaveRead(bytes.data(), bytes.size(), &info) != QeWaveError::None || info.channels != 2)
        return false;
    std::vector<float> left, right;
    qeWaveDecodeChannel(info, 0, &left);
    qeWaveDecodeChannel(info, 1, &right);
    mixed->resize(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        (*mixed)[i] = left[i] + right[i];
    *rate = info.rate;
    return true;
}

} // namespace

// The device's pitch clamp is [0.25, 1.99], so a ratio of 2 plays at 1.99 (875.6 Hz, within
// 1 % of 880). Doppler: 343 / (v + 343) for the receding speed v, 0 (clamped to 0.25) from
// -343 down.
TEST(sound_tone_wave, FrequencyFollowsPitchDopplerAndEncoding)
{
    const std::string dir = scratchDir("sound_tone");
    struct Case {
        const char* arguments;
        double hz;
    };
    const Case cases[] = {
        {"--pitch 2.0", 880.0},
        {"--pitch 0.5", 220.0},
        {"--velocity 343", 220.0},   // receding at the speed of sound: half pitch
        {"--velocity -343", 110.0},  // approaching at it: the lowest pitch, 0.25
        {"--format ima4", 440.0},
        {"--format mulaw", 440.0},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::vector<float> signal;
        uint32_t rate = 0;
        const std::string out = dir + "/tone" + std::to_string(index++) + ".wav";
        ASSERT_TRUE(playTone(c.arguments, out, &signal, &rate)) << c.arguments;
        const double hz = toneFrequency(signal, rate);
        EXPECT_NEAR(hz, c.hz, 0.01 * c.hz) << c.arguments;
        printf("qe_sound_tone %s: %.2f Hz\n", c.arguments, hz);
    }
}

TEST(sound_mulaw, EngineTableMatchesTheToolsCodec)
{
    for (int code = 0; code < 256; ++code) {
        const int16_t sample = qeSoundMuLawExpand(uint8_t(code));
        EXPECT_EQ(sample, qeMuLawDecode(uint8_t(code))) << code;
        // 0x7F is the code for -0, which encodes back as +0 (0xFF).
        EXPECT_EQ(qeMuLawEncode(sample), code == 0x7F ? 0xFF : code) << code;
    }
}
