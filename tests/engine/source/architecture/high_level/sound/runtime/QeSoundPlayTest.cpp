// Posted events heard end to end: qe_sound_play starts the sound system on OpenAL Soft's wave
// output, posts an event of a bank and the test measures the file: its level, and its pitch by
// autocorrelation. The project's engine loop rises in pitch with "rpm"; a tone in a -6 dB mix
// group under a -3 dB parent is 9 dB below the same tone in a 0 dB group.
#include "QeSoundRuntimeRig.h"

#include "base/core/hashing/QeMd5.h"
#include "support/QeTestSupport.h"
#include "synth/QeWaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;
using namespace qetool;

namespace {

struct PlayedFile {
    std::vector<float> mixed; // left + right
    uint32_t rate = 0;
};

bool runPlay(const std::string& arguments, const std::string& out, PlayedFile* played)
{
    const std::string command = binaryDir() + "/tools/qe_sound_play " + arguments + " --out " + out;
    if (std::system(command.c_str()) != 0)
        return false;
    const std::vector<uint8_t> bytes = readBytes(out);
    QeWaveInfo info;
    if (qeWaveRead(bytes.data(), bytes.size(), &info) != QeWaveError::None || info.channels != 2)
        return false;
    std::vector<float> left, right;
    qeWaveDecodeChannel(info, 0, &left);
    qeWaveDecodeChannel(info, 1, &right);
    played->mixed.resize(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        played->mixed[i] = left[i] + right[i];
    played->rate = info.rate;
    return true;
}

// The part from a quarter second after the sound begins (its start-up) to the last tenth. The
// output runs in real time, so on a starved machine the event may begin well after the file does.
std::vector<float> steadyPart(const PlayedFile& played)
{
    size_t onset = 0;
    while (onset < played.mixed.size() && std::fabs(played.mixed[onset]) < 1e-3f)
        ++onset;
    const size_t from = onset + played.rate / 4, tail = played.rate / 10;
    if (played.mixed.size() <= from + tail)
        return {};
    return std::vector<float>(played.mixed.begin() + long(from), played.mixed.end() - long(tail));
}

double rmsDecibels(const std::vector<float>& signal)
{
    double sum = 0.0;
    for (float v : signal)
        sum += double(v) * double(v);
    return signal.empty() ? -200.0 : 10.0 * std::log10(sum / double(signal.size()) + 1e-20);
}

// The lowest lag whose normalised autocorrelation is within 10 % of the best between 20 and
// 800 Hz, as a frequency: the lowest such lag keeps a harmonic from passing for the tone.
double fundamentalHz(const std::vector<float>& signal, uint32_t rate)
{
    const size_t window = std::min<size_t>(signal.size() / 2, rate / 2);
    const size_t shortest = rate / 800, longest = rate / 20;
    if (window == 0 || signal.size() < window + longest)
        return 0.0;
    std::vector<double> correlation(longest + 1, 0.0);
    double best = 0.0;
    for (size_t lag = shortest; lag <= longest; ++lag) {
        double sum = 0.0, a2 = 0.0, b2 = 0.0;
        for (size_t i = 0; i < window; ++i) {
            sum += double(signal[i]) * double(signal[i + lag]);
            a2 += double(signal[i]) * double(signal[i]);
            b2 += double(signal[i + lag]) * double(signal[i + lag]);
        }
        correlation[lag] = a2 > 0.0 && b2 > 0.0 ? sum / std::sqrt(a2 * b2) : 0.0;
        best = std::max(best, correlation[lag]);
    }
    for (size_t lag = shortest + 1; lag < longest; ++lag) {
        const bool peak = correlation[lag] >= correlation[lag - 1] && correlation[lag] >= correlation[lag + 1];
        if (peak && correlation[lag] >= 0.9 * best)
            return double(rate) / double(lag);
    }
    return 0.0;
}

std::string projectConfig()
{
    return sourceDir() + "/data/sound/config.xml";
}

} // namespace

TEST(sound_play_wave, EngineLoopIsHeardAndRisesWithRpm)
{
    const std::string dir = scratchDir("sound_play_engine");
    double hz[2] = {0.0, 0.0};
    const char* const rpms[2] = {"0.5", "1.0"};
    for (int i = 0; i < 2; ++i) {
        PlayedFile played;
        const std::string arguments = "--config " + projectConfig() + " --bank engine.xml --event engine_loop --param rpm=" +
                                      rpms[i] + " --seconds 2 --samples " + binaryDir() + "/data/sound";
        ASSERT_TRUE(runPlay(arguments, dir + "/engine" + std::to_string(i) + ".wav", &played)) << rpms[i];
        const std::vector<float> steady = steadyPart(played);
        const double level = rmsDecibels(steady);
        hz[i] = fundamentalHz(steady, played.rate);
        printf("engine_loop rpm=%s: %.1f dBFS, %.1f Hz\n", rpms[i], level, hz[i]);
        EXPECT_GT(level, -40.0) << "rpm " << rpms[i] << " is heard";
    }
    // The curve maps rpm 0.5 to -6.1 semitones (ratio 0.70) and rpm 1 to +12 (the device's
    // highest ratio, 1.99): the loop's 55 Hz fundamental becomes about 39 and 109 Hz.
    EXPECT_GT(hz[1], 1.5 * hz[0]);
    EXPECT_NEAR(hz[1] / hz[0], 1.99 / 0.704, 0.4);
}

TEST(sound_play_wave, MixGroupChainLowersTheLevel)
{
    const std::string dir = scratchDir("sound_play_mix");
    // A second of a 441 Hz sine at 22050 Hz: 441 whole cycles, so the loop has no seam.
    const uint32_t rate = 22050;
    std::vector<int16_t> tone(rate);
    for (uint32_t i = 0; i < rate; ++i)
        tone[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / double(rate))));
    std::vector<uint8_t> wave;
    qeWaveWrite(QE_WAVE_PCM, tone.data(), rate, 1, rate, &wave);
    writeFile(dir + "/tone.wav", wave.data(), wave.size());
    char guid[32];
    snprintf(guid, sizeof(guid), "0x%016llx", static_cast<unsigned long long>(hashStringMd5("sound/tone.wav")));

    QeTestObject root, child;
    root.id = 0x101;
    root.volume = 0.0f;
    root.loopCount = -1;
    root.looping = true;
    root.sample = guid;
    root.mixGroup = 1;
    child = root;
    child.id = 0x102;
    child.mixGroup = 3;
    const std::string playRoot = "<Action actionType=\"Play\" targetType=\"SoundObject\"><TargetList count=\"1\">"
                                 "<SoundObject id=\"0x101\"/></TargetList></Action>";
    const std::string playChild = "<Action actionType=\"Play\" targetType=\"SoundObject\"><TargetList count=\"1\">"
                                  "<SoundObject id=\"0x102\"/></TargetList></Action>";
    const std::string bank = soundHeader("SoundBank", "mix") + "<SampleList count=\"1\"><Sample byteCount=\"" +
                             std::to_string(wave.size()) + "\" channelCount=\"1\" codec=\"pcm\" guid=\"" + guid +
                             "\" sampleRate=\"22050\" looping=\"1\" name=\"tone\"/></SampleList>"
                             "<SoundObjectList count=\"2\" countTotal=\"2\">" + qeRuntimeObjectText(root) +
                             qeRuntimeObjectText(child) + "</SoundObjectList><EventList count=\"2\">" +
                             qeRuntimeEvent("tone_root", playRoot, 1) + qeRuntimeEvent("tone_child", playChild, 1) +
                             "</EventList></SoundBank>";
    const std::string config = qeRuntimeConfigText();
    writeFile(dir + "/config.xml", config.data(), config.size());
    writeFile(dir + "/mix.xml", bank.data(), bank.size());

    double level[2] = {0.0, 0.0};
    const char* const events[2] = {"tone_root", "tone_child"};
    for (int i = 0; i < 2; ++i) {
        PlayedFile played;
        const std::string arguments = "--config " + dir + "/config.xml --bank " + dir + "/mix.xml --event " + events[i] +
                                      " --seconds 1 --samples " + dir;
        ASSERT_TRUE(runPlay(arguments, dir + "/" + events[i] + ".wav", &played)) << events[i];
        const std::vector<float> steady = steadyPart(played);
        level[i] = rmsDecibels(steady);
        printf("%s: %.2f dBFS, %.1f Hz\n", events[i], level[i], fundamentalHz(steady, played.rate));
    }
    EXPECT_NEAR(level[0] - level[1], 9.0, 0.5);
}
