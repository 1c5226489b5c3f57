// The voice scheduler on the null device with 8 channels and a fixed clock: the sort's gaps, who
// gets a channel, what a stolen or waiting voice does by its virtual mode, and the spatial and
// fade arithmetic of the per-voice update.
#include "QeSoundAlDouble.h"
#include "QeSoundRig.h"

#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/QeSoundVoiceScheduler.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/QeTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Sample sizes and playback offsets in these tests are worked out from this rate at two bytes a
// sample, so 4 s of sound is 352800 bytes.
const uint32_t kVoiceRate = 44100;
const uint32_t kVoiceChannels = 8;

// Kept at file scope because the counter source is a plain function with no context to carry. The
// SchedulerRig constructor resets it, so time moved in one case does not reach the next.
uint64_t s_clockTicks = 0;
uint64_t fixedClock()
{
    return s_clockTicks;
}

class FakeClip : public QeSoundVoiceClip {
public:
    // Zeroed spatial data means not positional, so a test that leaves it alone gets a voice with
    // no distance or direction loss.
    explicit FakeClip(int32_t mode = QE_SOUND_VIRTUAL_KILL) : mode(mode) { memset(&spatial, 0, sizeof(spatial)); }
    const char* getName() const override { return "clip"; }
    const char* getSampleName() const override { return "tone"; }
    int32_t getVirtualMode() const override { return mode; }
    void getSpatial(QeSoundVoiceSpatial& out) const override { out = spatial; }
    int32_t mode;
    QeSoundVoiceSpatial spatial;
};

// One voice a test starts: its clip, handle and sample.
struct TestVoice {
    // Declared before the handle so that it is destroyed after it: members go in reverse order,
    // and the voice was started with a pointer to this clip.
    FakeClip clip;
    QeSoundVirtualVoiceHandle handle;
};

// The rig with 8 channels, a clock the test moves, and helpers to start and step voices.
class SchedulerRig {
public:
    explicit SchedulerRig(int32_t voices = 64)
    {
        // The fixed clock goes in before the sound system starts, so startup and the later updates
        // read the same time line. The old source is kept for the destructor.
        previousClock = qeSetPerformanceCounterSource(&fixedClock);
        s_clockTicks = qeReadPerformanceFrequency() * 100;
        rig.settings.channels = kVoiceChannels;
        rig.settings.voices = voices;
        // A constructor cannot use ASSERT_TRUE to stop a test, so the outcome is stored and each
        // test asserts it before it touches the scheduler.
        started = rig.start() == 0;
        scheduler = qeSoundGetManagers().voiceScheduler;
    }
    ~SchedulerRig()
    {
        voices.clear(); // handles release their voices while the scheduler is there
        qeSoundSetPerformanceCounterSourceBack();
    }
    void qeSoundSetPerformanceCounterSourceBack() { qeSetPerformanceCounterSource(previousClock); }

    // A silent looping sample of `seconds` at 44.1 kHz mono.
    const std::vector<uint8_t>& sample(double seconds)
    {
        // Each buffer has its own heap allocation, so the reference returned here and the data
        // pointer given to a voice stay valid when the outer vector grows. Zero bytes are silence
        // in signed 16-bit PCM.
        samples.push_back(std::make_unique<std::vector<uint8_t>>(size_t(seconds * kVoiceRate) * 2, 0));
        return *samples.back();
    }
    TestVoice& start(int32_t priority, float volume, int32_t mode = QE_SOUND_VIRTUAL_KILL, double seconds = 4.0)
    {
        // Held by pointer for the same reason: tests keep the returned reference, and the voice
        // keeps the clip's address, while more voices are added.
        voices.push_back(std::make_unique<TestVoice>());
        TestVoice& v = *voices.back();
        v.clip.mode = mode;
        const std::vector<uint8_t>& data = sample(seconds);
        // The startVoice call has no argument for a volume, so the new voice takes its starting
        // level from the shared null voice, which is changed just for the length of the call.
        qeSoundNullVoice().volume = volume;
        scheduler->startVoice(v.handle, data.data(), uint32_t(data.size()), QE_SOUND_FORMAT_PCM16_MONO,
                              qeSoundSampleFlags(kVoiceRate, 1, true), priority, &v.clip, 0);
        // Back to 0 dB, because some tests call startVoice directly and count on a voice that
        // starts at full level.
        qeSoundNullVoice().volume = 0.0f;
        return v;
    }
    // Moves the clock and nothing else. Voices notice the new time at the next frame(), so a test
    // needs both calls, in this order.
    void advance(double seconds) { s_clockTicks += uint64_t(seconds * double(qeReadPerformanceFrequency())); }
    void frame() { soundSystemUpdate(); }

    QeSoundRig rig;
    bool started = false;
    QeSoundVoiceScheduler* scheduler = nullptr;
    std::vector<std::unique_ptr<TestVoice>> voices;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> samples;

private:
    QePerformanceCounterSource previousClock;
};

bool onChannel(const TestVoice& v)
{
    return v.handle.voice != nullptr && v.handle.voice->channel != QE_SOUND_NO_CHANNEL;
}

// A dead voice is off its channel too, but its handle is empty. Testing the handle first keeps
// "waits for a channel" apart from "was killed", which !onChannel() alone would mix up.
bool waiting(const TestVoice& v)
{
    return v.handle.voice != nullptr && v.handle.voice->isVirtual && v.handle.voice->channel == QE_SOUND_NO_CHANNEL;
}

} // namespace

TEST(sound_voice_sort, GapsFollowTheShellSequence)
{
    struct Case {
        uint32_t count;
        std::vector<uint32_t> gaps;
    };
    // For 192 voices 192 / 6 is 32, and 33 is the first of 3, 5, 9, 17, 33 that is not below it,
    // so the passes start there. Every list ends in 1, the pass that leaves a Shell sort fully
    // ordered.
    const Case cases[] = {
        {5, {1}},
        {10, {3, 1}},
        {20, {3, 1}},             // 3 is not below 20/6
        {100, {17, 9, 5, 3, 1}},  // 17: the first of 3, 5, 9, 17 not below 16
        {192, {33, 17, 9, 5, 3, 1}},
    };
    for (const Case& c : cases) {
        // The function returns how many gaps it wrote, and only those are compared, since the rest
        // of the array is uninitialised.
        uint32_t gaps[16];
        const uint32_t n = qeSoundVoiceSortGaps(c.count, gaps, 16);
        EXPECT_EQ(std::vector<uint32_t>(gaps, gaps + n), c.gaps) << c.count;
    }
}

TEST(sound_voice_scheduler, EqualVitalKeysGiveTheLaterVoiceTheLastChannel)
{
    SchedulerRig s;
    ASSERT_TRUE(s.started);
    // Seven voices at 0 dB take seven of the eight channels in the first frame, which leaves one
    // for the two equal voices to contend for.
    for (uint32_t i = 0; i < kVoiceChannels - 1; ++i)
        s.start(QE_SOUND_PRIORITY_VITAL, 0.0f);
    s.frame();
    // Resume mode keeps the loser alive without a channel. With the default Kill mode its handle
    // would be empty and there would be nothing to find waiting.
    TestVoice& earlier = s.start(QE_SOUND_PRIORITY_VITAL, -10.0f, QE_SOUND_VIRTUAL_RESUME);
    TestVoice& later = s.start(QE_SOUND_PRIORITY_VITAL, -10.0f, QE_SOUND_VIRTUAL_RESUME);
    s.frame();
    EXPECT_TRUE(onChannel(later));
    EXPECT_TRUE(waiting(earlier)) << "louder voices hold every other channel, so no victim";
    const QeSoundVoiceStats stats = s.scheduler->getStats();
    // Seven loud voices and two quiet ones make nine vital voices. The two candidates are the ones
    // that came into this frame without a channel.
    EXPECT_EQ(stats.vital, kVoiceChannels + 1);
    EXPECT_EQ(stats.candidates, 2u);
}

TEST(sound_voice_scheduler, PriorityRanksBeforeLoudness)
{
    struct Case {
        const char* what;
        int32_t optionalMode;
        bool optionalWaits; // otherwise it dies and its handle empties
    };
    const Case cases[] = {
        {"a Kill voice without a channel dies", QE_SOUND_VIRTUAL_KILL, false},
        {"a Restart voice without a channel waits", QE_SOUND_VIRTUAL_RESTART, true},
    };
    for (const Case& c : cases) {
        SchedulerRig s;
        ASSERT_TRUE(s.started);
        std::vector<TestVoice*> important;
        for (uint32_t i = 0; i < kVoiceChannels; ++i)
            important.push_back(&s.start(QE_SOUND_PRIORITY_IMPORTANT, -20.0f, QE_SOUND_VIRTUAL_KILL));
        s.frame();
        // The Optional voice is the loudest of all at 0 dB, above the Vital one at -6 dB and the
        // Important ones at -20 dB. If loudness were compared before priority, it would take the
        // channel.
        TestVoice& optional = s.start(QE_SOUND_PRIORITY_OPTIONAL, 0.0f, c.optionalMode);
        TestVoice& vital = s.start(QE_SOUND_PRIORITY_VITAL, -6.0f);
        s.frame();
        EXPECT_TRUE(onChannel(vital)) << c.what;
        EXPECT_EQ(important[0]->handle.voice, nullptr) << "the first Important voice was stolen and, Kill, died";
        EXPECT_EQ(waiting(optional), c.optionalWaits) << c.what;
        EXPECT_EQ(optional.handle.voice == nullptr, !c.optionalWaits) << c.what;
    }
}

TEST(sound_voice_scheduler_double, ResumeRestartsWhereItWasStolen)
{
    // Declared before the rig so that it is in place when the device starts and is still there
    // when the rig is torn down.
    QeSoundAlDouble al;
    SchedulerRig s;
    ASSERT_TRUE(s.started);
    std::vector<TestVoice*> resumes;
    for (uint32_t i = 0; i < kVoiceChannels; ++i)
        resumes.push_back(&s.start(QE_SOUND_PRIORITY_OPTIONAL, 0.0f, QE_SOUND_VIRTUAL_RESUME));
    s.frame();
    al.playSeconds = 2.5f; // every source reports 2.5 s played
    TestVoice& vital = s.start(QE_SOUND_PRIORITY_VITAL, 0.0f);
    s.frame();
    al.playSeconds = -1.0f;
    TestVoice& stolen = *resumes[0];
    ASSERT_TRUE(waiting(stolen));
    // Elapsed time is in microseconds, so the 2.5 s reported at the moment of the theft is
    // 2500000.
    EXPECT_EQ(stolen.handle.voice->elapsed, 2500000u);

    vital.handle.voice->release(); // its channel stops and the device frees it
    s.frame();
    s.frame();
    ASSERT_TRUE(onChannel(stolen));
    // At 44.1 kHz 2.5 s is 110250 whole samples, or 220500 of the 352800 bytes, so turning the
    // time into an offset and back loses nothing.
    EXPECT_EQ(stolen.handle.voice->elapsed, 2500000u) << "4 s of 16-bit mono aligns 2.5 s exactly";
    uint32_t position = 0;
    qeSound_GetPlayPosition(stolen.handle.voice->channel, &position);
    EXPECT_GE(position, 2500000u) << "the play position counts from the offset it started at";
}

// A Simulate voice's position runs on while it waits: at pitch 1, 7 s of waiting on a 3 s loop
// is 1 s in. A loop with no length (a format without a duration rule) stays at its start.
TEST(sound_voice_scheduler, SimulateRunsOnWhileWaiting)
{
    struct Case {
        const char* what;
        int32_t format;
        double waited;
        uint32_t elapsed;
    };
    // The wait is taken modulo the loop length: 7 s on a 3 s loop leaves 1 s, while 2 s has not
    // wrapped yet. The last case gives the same bytes a format from which no length is derived, so
    // there is nothing to wrap by and the result is 0.
    const Case cases[] = {
        {"3 s loop, 7 s waited", QE_SOUND_FORMAT_PCM16_MONO, 7.0, 1000000},
        {"3 s loop, 2 s waited", QE_SOUND_FORMAT_PCM16_MONO, 2.0, 2000000},
        {"no length", QE_SOUND_FORMAT_OGG_VORBIS, 7.0, 0},
    };
    for (const Case& c : cases) {
        SchedulerRig s;
        ASSERT_TRUE(s.started);
        for (uint32_t i = 0; i < kVoiceChannels; ++i)
            s.start(QE_SOUND_PRIORITY_VITAL, 0.0f);
        s.frame();
        // Built by hand because start() always passes the PCM16 format, and this test varies it.
        s.voices.push_back(std::make_unique<TestVoice>());
        TestVoice& simulated = *s.voices.back();
        simulated.clip.mode = QE_SOUND_VIRTUAL_SIMULATE;
        const std::vector<uint8_t>& data = s.sample(3.0);
        s.scheduler->startVoice(simulated.handle, data.data(), uint32_t(data.size()), c.format,
                                qeSoundSampleFlags(kVoiceRate, 1, true), QE_SOUND_PRIORITY_OPTIONAL, &simulated.clip, 0);
        // This frame, run before the clock moves, leaves the voice waiting at position 0, so the
        // time added next counts as waiting in full.
        s.frame();
        ASSERT_TRUE(waiting(simulated)) << c.what;
        s.advance(c.waited);
        s.frame();
        ASSERT_NE(simulated.handle.voice, nullptr) << c.what;
        EXPECT_EQ(simulated.handle.voice->elapsed, c.elapsed) << c.what;
    }
}

TEST(sound_voice_scheduler, AFullPoolLeavesTheHandleEmpty)
{
    // Four voices are fewer than the eight channels, so it is the voice pool that runs out here
    // and not the channels.
    SchedulerRig s(4);
    ASSERT_TRUE(s.started);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(s.start(QE_SOUND_PRIORITY_VITAL, 0.0f).handle.voice, nullptr);
    // No frame has run since the first start, so no voice has been given back. The failed start
    // still adds its TestVoice to the rig, which is why voices[4] exists below with an empty
    // handle.
    EXPECT_EQ(s.start(QE_SOUND_PRIORITY_VITAL, 0.0f).handle.voice, nullptr);
    TestVoice& first = *s.voices[0];
    EXPECT_EQ(first.handle.name(), std::string("[VirtualVoice used by clip]"));
    EXPECT_EQ(s.voices[4]->handle.name(), std::string("<invalid virtual voice handle>"));
}

// Inside the minimum distance only the listener's directionality counts: 20 log10|k cos + 1 - k|
// with k = 1 is 0 dB ahead, -6 dB at 60 degrees, and -inf exactly sideways, held at -96.3 dB.
TEST(sound_voice_scheduler, DirectionalityAndDistance)
{
    struct Case {
        const char* what;
        float x, z;      // source in listener space
        float k;
        float decibels;  // the voice's final volume at 0 dB
    };
    // Ahead is -z. The source at (8.66, -5) is 10 units away, so its cosine is 5 / 10 and the gain
    // 0.5, or -6.02 dB. Sideways with k = 0.5 gives |0 + 1 - 0.5|, the same gain. At 60 units the
    // distance part is (60 - 20) / (100 - 20) = 0.5 of the -60 dB floor; k = 0 there takes
    // direction out of the sum.
    const Case cases[] = {
        {"ahead", 0.0f, -10.0f, 1.0f, 0.0f},
        {"60 degrees off", 8.660254f, -5.0f, 1.0f, -6.0206f},
        {"exactly sideways", 10.0f, 0.0f, 1.0f, -96.3f},
        {"sideways, half directional", 10.0f, 0.0f, 0.5f, -6.0206f},
        {"at the listener", 0.0f, 0.0f, 1.0f, 0.0f},
        {"beyond the maximum", 0.0f, -200.0f, 0.0f, -96.3f},
        {"half way, rolloff 1", 0.0f, -60.0f, 0.0f, -30.0f}, // noise floor -60 x 0.5
    };
    for (const Case& c : cases) {
        SchedulerRig s;
        ASSERT_TRUE(s.started);
        s.voices.push_back(std::make_unique<TestVoice>());
        TestVoice& v = *s.voices.back();
        QeSoundVoiceSpatial& sp = v.clip.spatial;
        sp.positional = true;
        sp.directionality = c.k;
        // Identity axes make listener space and world space the same, so the x and z of a case can
        // be used as the source position directly.
        sp.listenerAxes[0][0] = sp.listenerAxes[1][1] = sp.listenerAxes[2][2] = 1.0f;
        sp.sourcePosition[0] = c.x;
        sp.sourcePosition[2] = c.z;
        sp.rolloff = 1.0f;
        // The directional cases lie at most 10 units out, inside this minimum, so distance adds
        // nothing to them.
        sp.minDistance = 20.0f;
        sp.maxDistance = 100.0f;
        sp.dopplerFactor = 1.0f;
        const std::vector<uint8_t>& data = s.sample(1.0);
        s.scheduler->startVoice(v.handle, data.data(), uint32_t(data.size()), QE_SOUND_FORMAT_PCM16_MONO,
                                qeSoundSampleFlags(kVoiceRate, 1, true), QE_SOUND_PRIORITY_VITAL, &v.clip, 0);
        s.frame();
        ASSERT_NE(v.handle.voice, nullptr) << c.what;
        EXPECT_NEAR(v.handle.voice->finalVolume, c.decibels, 1e-3f) << c.what;
        // Loudness is the final volume in thousandths of a decibel, cut toward zero by the cast:
        // -6.0206 dB becomes -6020.
        EXPECT_EQ(v.handle.voice->loudness, int32_t(c.decibels * 1000.0f)) << c.what;
    }
}

// A voice keeps the routing its channel started with frame after frame: a panned (not
// positional) voice keeps the "not positional" bit, a positional one never gets it.
TEST(sound_voice_scheduler, AChannelKeepsItsPositionalRoutingAcrossFrames)
{
    for (const bool positional : {false, true}) {
        SchedulerRig s;
        ASSERT_TRUE(s.started);
        s.voices.push_back(std::make_unique<TestVoice>());
        TestVoice& v = *s.voices.back();
        v.clip.spatial.positional = positional;
        v.clip.spatial.listenerAxes[0][0] = v.clip.spatial.listenerAxes[1][1] = v.clip.spatial.listenerAxes[2][2] = 1.0f;
        v.clip.spatial.maxDistance = 100.0f;
        const std::vector<uint8_t>& data = s.sample(1.0);
        s.scheduler->startVoice(v.handle, data.data(), uint32_t(data.size()), QE_SOUND_FORMAT_PCM16_MONO,
                                qeSoundSampleFlags(kVoiceRate, 1, true), QE_SOUND_PRIORITY_VITAL, &v.clip, 0);
        // The first frame gives the voice its channel and the later ones only update it, so a
        // routing bit lost or gained by an update shows from the second frame on.
        for (int frame = 0; frame < 3; ++frame) {
            s.advance(1.0 / 60.0);
            s.frame();
            ASSERT_TRUE(onChannel(v)) << positional;
            const QeSoundChannel& channel = qeSoundDeviceState().channels[v.handle.voice->channel];
            EXPECT_EQ((channel.routing & QE_SOUND_ROUTING_NON_POSITIONAL) != 0, !positional)
                << (positional ? "positional" : "panned") << ", frame " << frame;
        }
    }
}

TEST(sound_voice_scheduler, FadesFollowTheClock)
{
    SchedulerRig s;
    ASSERT_TRUE(s.started);
    TestVoice& v = s.start(QE_SOUND_PRIORITY_VITAL, 0.0f);
    s.frame();
    // Taken as a reference now because the handle is empty by the last check, which still reads
    // the volume.
    QeSoundVirtualVoice& voice = *v.handle.voice;
    voice.fadeTo(-96.3f, 2.0f, false);
    s.advance(1.0);
    s.frame();
    // The fade is linear in gain, not in decibels: from 1.0 to about 0.000015, the middle is 0.5.
    // A fade linear in decibels would stand at -48.15 dB here.
    EXPECT_NEAR(voice.volume, -6.0206f, 1e-3f) << "half way in gain is -6 dB";
    s.advance(1.0);
    s.frame();
    EXPECT_FALSE(voice.fading);
    EXPECT_FLOAT_EQ(voice.volume, -96.3f);

    voice.fadeTo(-12.0f, 0.0f, true); // no duration: done at the next update, then released
    s.frame();
    EXPECT_EQ(v.handle.voice, nullptr);
    EXPECT_FLOAT_EQ(voice.volume, -12.0f);
}
