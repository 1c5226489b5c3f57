// What a looping stream sounds like: qe_sound_stream plays the project's one-second test loop
// (a 441 Hz sine, data/sound/loop1s.ogg) three times round through OpenAL Soft's wave-file
// output, and the test reads the file back. A gap at a loop seam would show as a run of silence,
// a seam that does not join as a step larger than any the tone itself makes.
#include "support/QeTestSupport.h"
#include "synth/QeWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qetool;

TEST(sound_stream_wave, ALoopingStreamHasNoGapAtItsSeams)
{
    const std::string dir = qetest::scratchDir("sound_stream_wave");
    const std::string out = dir + "/loop.wav";
    const std::string command = qetest::binaryDir() + "/tools/qe_sound_stream --ogg " +
                                qetest::binaryPath("data/sound/loop1s.ogg") + " --loop --seconds 3 --out " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = qetest::readBytes(out);
    QeWaveInfo info;
    ASSERT_EQ(qeWaveRead(bytes.data(), bytes.size(), &info), QeWaveError::None);
    std::vector<float> left;
    ASSERT_TRUE(qeWaveDecodeChannel(info, 0, &left));

    // The stream runs from its first sound to the last; the device's start and end lie outside.
    float peak = 0.0f;
    for (float v : left)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f);
    size_t first = 0, last = left.size() - 1;
    while (std::fabs(left[first]) < 0.1f * peak)
        ++first;
    while (std::fabs(left[last]) < 0.1f * peak)
        --last;
    const size_t rate = info.rate;
    ASSERT_GT(last - first, 2 * rate) << "at least two seams";

    // A 441 Hz sine crosses zero every 50 samples at 44.1 kHz: a quiet run longer than 2 ms is
    // a gap.
    const size_t longestQuiet = rate * 2 / 1000;
    size_t quiet = 0;
    for (size_t i = first; i <= last; ++i) {
        quiet = std::fabs(left[i]) < 0.01f * peak ? quiet + 1 : 0;
        ASSERT_LE(quiet, longestQuiet) << "a gap at " << double(i - first) / double(rate) << " s";
    }
    // The tone's own largest step, from the middle of its first round, far from any seam.
    float toneStep = 0.0f;
    for (size_t i = first + rate * 3 / 10; i < first + rate * 7 / 10; ++i)
        toneStep = std::max(toneStep, std::fabs(left[i + 1] - left[i]));
    const float allowed = toneStep * 1.1f + 0.002f;
    for (size_t i = first; i < last; ++i)
        ASSERT_LE(std::fabs(left[i + 1] - left[i]), allowed) << "a jump at " << double(i - first) / double(rate) << " s";
    printf("qe_sound_stream loop: %.2f s, peak %.3f, largest step %.4f\n", double(last - first) / double(rate), double(peak),
           double(toneStep));
}
