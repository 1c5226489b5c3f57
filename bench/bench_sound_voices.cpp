// One sound frame on 192 physical voices: the voice scheduler's pass and the device update, with
// 384 virtual voices (twice the channels; half of them 3D) all changing volume, pitch and
// position every frame, against a plain loop making the same alSourcef (gain, pitch) and
// alSource3f (position) calls on 192 sources. Both on OpenAL Soft's null output.
// Goal: at most 1.5 times the plain loop.
#include <benchmark/benchmark.h>

#include <AL/al.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QeBenchSoundSources.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/memory/QeMemorySystem.h"

using namespace qevo;

namespace {

const uint32_t kChannels = 192;
const uint32_t kVoices = 2 * kChannels;
const uint32_t kRate = 22050;

class BenchClip : public QeSoundVoiceClip {
public:
    const char* getName() const override { return "bench"; }
    const char* getSampleName() const override { return "loop"; }
    int32_t getVirtualMode() const override { return QE_SOUND_VIRTUAL_RESTART; }
    void getSpatial(QeSoundVoiceSpatial& out) const override { out = spatial; }
    QeSoundVoiceSpatial spatial;
};

struct SoundFrame {
    SoundFrame()
        : general(QeAllocDesc("IXO_SOUND_GENERAL")), descriptions(QeAllocDesc("IXO_SOUND_META_DATA")),
          instances(QeAllocDesc("IXO_SOUND_INSTANCES")), sample(kRate, 0)
    {
        settings.channels = kChannels;
        settings.voices = int32_t(kVoices);
        settings.verbosity = 2;
        soundSystemInitialise(settings, nullptr, general, descriptions, instances, nullptr);
        ok = qeSoundTakeStatus() == 0 && settings.channels == kChannels;
        QeSoundVoiceScheduler& scheduler = *qeSoundGetManagers().voiceScheduler;
        for (uint32_t i = 0; i < kVoices; ++i) {
            clips.push_back(std::make_unique<BenchClip>());
            handles.push_back(std::make_unique<QeSoundVirtualVoiceHandle>());
            BenchClip& clip = *clips.back();
            memset(&clip.spatial, 0, sizeof(clip.spatial));
            clip.spatial.positional = (i & 1) != 0;
            clip.spatial.listenerAxes[0][0] = clip.spatial.listenerAxes[1][1] = clip.spatial.listenerAxes[2][2] = 1.0f;
            clip.spatial.rolloff = 1.0f;
            clip.spatial.minDistance = 1.0f;
            clip.spatial.maxDistance = 500.0f;
            clip.spatial.dopplerFactor = 1.0f;
            clip.spatial.distanceScale = 1.0f;
            clip.spatial.radiusRatio = 0.1f;
            // The first half are Vital and hold the channels; the rest wait.
            const int32_t priority = i < kChannels ? QE_SOUND_PRIORITY_VITAL : QE_SOUND_PRIORITY_OPTIONAL;
            scheduler.startVoice(*handles.back(), sample.data(), uint32_t(sample.size()), QE_SOUND_FORMAT_PCM16_MONO,
                                 qeSoundSampleFlags(kRate, 1, true), priority, &clip, 0);
        }
        soundSystemUpdate();
        soundSystemUpdate();
    }
    ~SoundFrame()
    {
        handles.clear();
        soundSystemShutdown();
    }
    // Every voice changes its volume and pitch, and every clip's source or pan moves.
    void change(uint32_t frame)
    {
        for (uint32_t i = 0; i < kVoices; ++i) {
            QeSoundVirtualVoice* voice = handles[i]->voice;
            if (voice == nullptr)
                continue;
            const float wobble = float((frame + i) % 16);
            voice->volume = -wobble;
            voice->pitch = 0.75f + wobble / 32.0f;
            BenchClip& clip = *clips[i];
            clip.spatial.sourcePosition[0] = 10.0f + wobble;
            clip.spatial.sourcePosition[2] = -20.0f - wobble;
            clip.spatial.panAngle = wobble * 0.1f;
        }
    }
    // The scheduler's pass and the device update: the voice scheduler's and the device's steps
    // of the system update.
    void frame()
    {
        qeSoundGetManagers().voiceScheduler->update();
        qeSound_Update();
    }

    QeMemorySystem general, descriptions, instances;
    QeSoundSettings settings;
    std::vector<uint8_t> sample;
    std::vector<std::unique_ptr<BenchClip>> clips;
    std::vector<std::unique_ptr<QeSoundVirtualVoiceHandle>> handles;
    bool ok = false;
};

void BM_VoiceFrame(benchmark::State& state)
{
    SoundFrame sound;
    if (!sound.ok) {
        state.SkipWithError("the null device did not give 192 sources");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        sound.change(frame++);
        sound.frame();
    }
    const QeSoundVoiceStats stats = qeSoundGetManagers().voiceScheduler->getStats();
    state.counters["active"] = double(stats.active);
    state.counters["candidates"] = double(stats.candidates);
}
BENCHMARK(BM_VoiceFrame);

// The same sources under the same device, set directly: gain, position and pitch per source.
void BM_PlainLoop(benchmark::State& state)
{
    SoundFrame sound;
    if (!sound.ok) {
        state.SkipWithError("the null device did not give 192 sources");
        return;
    }
    benchPlainSourceLoop(state, kChannels);
}
BENCHMARK(BM_PlainLoop);

} // namespace

int main(int argc, char** argv)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
