// A race heard through -audio-out: one lap of the oval, its sound written by OpenAL
// Soft's wave output. The file holds the race music's loop (its 330 Hz lead) and a burst of
// high-frequency energy at every collision of the player's kart the game logged, at the time the
// log gives on the output's clock. With two players on a split screen, the log's hearing lines show each
// player's kart heard from straight ahead by its own view's listener.
#include "GameProgramTestSupport.h"
#include "support/QeTestSupport.h"
#include "support/QeWaveCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kKartCollisionEvent = 0x9764ec02u;
// The engine loops: alone on the screen, of local players 1-4, of the other karts.
constexpr uint32_t kEngineLoopEvents[] = {0x10acc894u, 0x2541aff0u, 0x2541aff1u, 0x2541aff2u, 0x2541aff3u, 0xbdb4d51fu};
constexpr double kMusicLead = 330.0; // the lead of "music_race_1", the first group's loop
// The loop's lead over the tones 20 Hz either side. Without the loop the three are alike; with it
// the lead stands 8 to 150 times above them, the least where an engine's or a voice's partials fall
// beside it.
constexpr double kLeadOverBeside = 4.0;
// The gear changes of the player's kart and of the others: the first one comes at the start.
constexpr uint32_t kGearUpEvents[] = {0xef228648u, 0xdefda053u};

constexpr unsigned kAnyKart = ~0u;
// A voice line said this long before a collision still sounds in the half second before it:
// the longest line (0.85 s) and the 0.6 s from that half second's start.
constexpr double kVoiceReach = 1.45;

// The times (s of the sound output) at which the log says a kart's sound `eventId` was posted,
// on any kart or on kart `only`.
std::vector<double> loggedSoundTimes(const std::string& log, uint32_t eventId, unsigned only = kAnyKart)
{
    std::vector<double> times;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("kart ");
        unsigned slot = 0, event = 0;
        double seconds = 0.0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "kart %u sound 0x%x at %lf s of the sound output", &slot, &event, &seconds) == 3 &&
            event == eventId && (only == kAnyKart || slot == only))
            times.push_back(seconds);
    }
    return times;
}

struct VoiceLine {
    unsigned slot = 0;
    std::string event;
    double seconds = 0.0; // of the sound output
};

constexpr unsigned kAnyMessage = ~0u;

// The log's "kart N says "play_..." (message K) at T s" lines of message `kind`, or of any.
std::vector<VoiceLine> loggedVoiceLines(const std::string& log, unsigned kind)
{
    std::vector<VoiceLine> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("kart ");
        unsigned slot = 0, said = 0;
        char event[64] = {};
        double seconds = 0.0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "kart %u says \"%63[^\"]\" (message %u) at %lf", &slot, event, &said,
                        &seconds) >= 3 &&
            (kind == kAnyMessage || said == kind))
            out.push_back({slot, event, seconds});
    }
    return out;
}

// The left channel's samples from `from` to `to` seconds.
std::vector<float> span(const qetest::CapturedWave& wave, double from, double to)
{
    std::vector<float> out;
    const size_t first = size_t(std::fmax(from, 0.0) * wave.rate);
    const size_t last = std::min(size_t(std::fmax(to, 0.0) * wave.rate), wave.frames());
    for (size_t i = first; i < last; ++i)
        out.push_back(wave.sample(i, 0));
    return out;
}

// The magnitude of frequency `hz` in `samples` (Goertzel).
double toneLevel(const std::vector<float>& samples, double hz, int rate)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double p = 0.0, q = 0.0;
    for (float v : samples) {
        const double next = v + k * p - q;
        q = p;
        p = next;
    }
    return samples.empty() ? 0.0 : std::sqrt(std::fmax(p * p + q * q - k * p * q, 0.0)) / double(samples.size());
}

// Mean squared first difference: the energy of the highs, where a burst of noise stands out
// over the engines and the music.
double highEnergy(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (size_t i = 1; i < samples.size(); ++i)
        sum += double(samples[i] - samples[i - 1]) * double(samples[i] - samples[i - 1]);
    return samples.size() > 1 ? sum / double(samples.size() - 1) : 0.0;
}

struct Hearing {
    unsigned kart = 0, listener = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The log's "kart N heard by listener 0x... at (x, y, z) from it" lines.
std::vector<Hearing> loggedHearings(const std::string& log)
{
    std::vector<Hearing> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("kart ");
        Hearing h;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "kart %u heard by listener 0x%x at (%f, %f, %f)", &h.kart,
                                                   &h.listener, &h.x, &h.y, &h.z) == 5)
            out.push_back(h);
    }
    return out;
}

} // namespace

TEST(RaceHeard, SplitScreenPlayersHearTheirOwnKartsFromTheirOwnViews)
{
    const std::string folder = qetest::scratchDir("race_heard_split");
    const std::string output = folder + "/output.txt", wavePath = folder + "/race.wav";
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-race", "oval", "-laps", "1", "-karts", "4", "-players", "2",
                                                  "-headless", "-seed", "1", "-audio-out", wavePath},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(qetest::waitChildExit(pid, 600), 0) << qetest::readFile(output);
    const std::string log = qetest::readFile(output);
    qetest::CapturedWave wave;
    ASSERT_TRUE(qetest::readCapturedWave(wavePath, &wave)) << wavePath;
    ASSERT_GT(double(wave.frames()) / wave.rate, 10.0);

    // The listeners of players 0 and 1's views.
    constexpr unsigned kListeners[2] = {0x588a1ad7u, 0x588a1ad8u};
    const std::vector<Hearing> hearings = loggedHearings(log);
    size_t own[2] = {}, ahead[2] = {}, others = 0;
    for (const Hearing& h : hearings) {
        if (h.kart < 2) {
            EXPECT_EQ(h.listener, kListeners[h.kart]) << "kart " << h.kart << " is its player's";
            ++own[h.kart];
            // The chase camera looks down -z at its kart; a trackside camera may stand anywhere.
            ahead[h.kart] += std::fabs(h.x) < 1.0f && h.z < 0.0f;
        } else {
            EXPECT_TRUE(h.listener == kListeners[0] || h.listener == kListeners[1]) << "kart " << h.kart;
            ++others;
        }
    }
    for (unsigned kart = 0; kart < 2; ++kart) {
        EXPECT_GE(own[kart], 3u) << log;
        EXPECT_GE(ahead[kart] * 4, own[kart] * 3) << "kart " << kart << " mostly dead ahead of its own listener";
    }
    EXPECT_GT(others, 0u) << "the computer karts are heard by the nearer player";
}

TEST(RaceHeard, TheWaveHoldsTheMusicLoopAndABurstAtEveryLoggedCollision)
{
    const std::string folder = qetest::scratchDir("race_heard");
    const std::string output = folder + "/output.txt", wavePath = folder + "/race.wav";
    // Six karts on seed 21: a lap in which the player's kart touches others, so there are
    // collisions to hear.
    const pid_t pid = gametest::startGameProgram(qetest::binaryDir() + "/tumblewheel",
                                                 {"-race", "oval", "-laps", "1", "-karts", "6", "-headless", "-seed",
                                                  "21", "-audio-out", wavePath},
                                                 output, folder, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(qetest::waitChildExit(pid, 600), 0) << qetest::readFile(output);
    const std::string log = qetest::readFile(output);
    qetest::CapturedWave wave;
    ASSERT_TRUE(qetest::readCapturedWave(wavePath, &wave)) << wavePath;
    const double seconds = double(wave.frames()) / wave.rate;
    ASSERT_GT(seconds, 10.0);

    // Every kart's engine starts; the music's lead stands far above its neighbours once the
    // first group has loaded, through the rest of the race.
    // The music is listened for from the race's start as the log times it: the groups load at the
    // machine's pace, so a fixed second of the output may still come before the first one.
    size_t engines = 0;
    double raceStart = 5.0;
    for (uint32_t loop : kEngineLoopEvents)
        for (double at : loggedSoundTimes(log, loop)) {
            ++engines;
            raceStart = std::fmax(raceStart, at);
        }
    EXPECT_EQ(engines, 6u) << log;
    // On a machine loaded far past its cores the mixer may fall behind and leave a window of the
    // capture without the loop; most windows must still hold it.
    uint32_t windows = 0, held = 0;
    std::string levels;
    for (double at = raceStart; at + 3.0 < seconds; at += 5.0) {
        const std::vector<float> window = span(wave, at, at + 0.5);
        const double lead = toneLevel(window, kMusicLead, wave.rate);
        const double beside = std::fmax(toneLevel(window, kMusicLead - 20.0, wave.rate),
                                        toneLevel(window, kMusicLead + 20.0, wave.rate));
        ++windows;
        held += lead > kLeadOverBeside * beside;
        levels += "at " + std::to_string(at) + " s: " + std::to_string(lead) + " / " + std::to_string(beside) + "\n";
    }
    EXPECT_GT(windows, 0u);
    EXPECT_GE(held * 5, windows * 4) << levels;

    // The karts' messages reach the drivers: the local player's finish line, when its place has
    // one (a win or the podium), is said on its kart's emitter.
    unsigned place = 0;
    {
        std::istringstream lines(log);
        std::string line;
        unsigned p = 0, slot = 0;
        while (std::getline(lines, line))
            if (std::sscanf(line.c_str(), "P%u slot %u", &p, &slot) == 2 && slot == 0)
                place = p;
    }
    ASSERT_GE(place, 1u) << "slot 0 is classified\n" << log;
    const auto wins = loggedVoiceLines(log, 213), podiums = loggedVoiceLines(log, 217);
    const auto& finishLines = place == 1 ? wins : podiums;
    EXPECT_EQ(wins.size(), place == 1 ? 1u : 0u) << log;
    EXPECT_EQ(podiums.size(), place == 2 || place == 3 ? 1u : 0u) << log;
    if (!finishLines.empty()) {
        EXPECT_EQ(finishLines[0].slot, 0u);
        EXPECT_EQ(finishLines[0].event.rfind("play_", 0), 0u);
        EXPECT_NE(finishLines[0].event.find(place == 1 ? "_FinishAirKiss" : "_FinishLaugh"), std::string::npos);
    }

    // Each collision of the player's own kart logged while the race runs is a burst: the highs of
    // its first 0.15 s at least 10 dB over those of the half second before it (when no other
    // collision fell there and no driver's voice line still sounded there). The listener stands
    // at that kart; the other karts' collisions may come from far down the track, faded by their
    // distance. After the winner's finish the results take over the mix.
    double winnerTotal = 0.0;
    {
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t total = line.find(" total ");
            if (line.rfind("P1 ", 0) == 0 && total != std::string::npos)
                winnerTotal = std::atof(line.c_str() + total + 7);
        }
    }
    ASSERT_GT(winnerTotal, 0.0) << log;
    // The start on the output's clock: the first gear change. A machine slower than the sound
    // output stretches the race over more of it, so start plus the winner's total never comes
    // after the finish.
    double start = seconds;
    for (uint32_t gearUp : kGearUpEvents)
        for (double at : loggedSoundTimes(log, gearUp))
            start = std::fmin(start, at);
    ASSERT_LT(start, seconds) << log;
    const std::vector<double> collisions = loggedSoundTimes(log, kKartCollisionEvent);
    ASSERT_FALSE(collisions.empty()) << log;
    const std::vector<VoiceLine> voices = loggedVoiceLines(log, kAnyMessage);
    uint32_t heard = 0;
    for (double at : loggedSoundTimes(log, kKartCollisionEvent, 0)) {
        bool quietBefore = true;
        for (double other : collisions)
            quietBefore = quietBefore && !(other < at && at - other <= 0.7);
        for (const VoiceLine& voice : voices)
            quietBefore = quietBefore && !(voice.seconds < at && at - voice.seconds <= kVoiceReach);
        if (!quietBefore || at < 0.6 || at + 0.2 > seconds || at > start + winnerTotal)
            continue;
        ++heard;
        const double burst = highEnergy(span(wave, at, at + 0.15));
        const double before = highEnergy(span(wave, at - 0.6, at - 0.1));
        EXPECT_GT(burst, 10.0 * before) << "collision at " << at << " s";
    }
    EXPECT_GT(heard, 0u) << "the player's kart collides in the lap\n" << log;
}
