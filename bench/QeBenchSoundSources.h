// The plain reference the sound benches measure against: the device's first sources set directly
// each frame (gain, position and pitch per source), what a voice update sends per channel without
// its bookkeeping. The caller has started the device.
#pragma once
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

inline void benchPlainSourceLoop(benchmark::State& state, uint32_t count)
{
    std::vector<ALuint> sources;
    for (uint32_t i = 0; i < count; ++i)
        sources.push_back(qevo::qeSoundGetDevice().channels[i].source);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t i = 0; i < count; ++i) {
            const float wobble = float((frame + i) % 16);
            alSourcef(sources[i], AL_GAIN, std::exp2(-wobble / 6.02f));
            alSource3f(sources[i], AL_POSITION, 10.0f + wobble, 0.0f, -20.0f - wobble);
            alSourcef(sources[i], AL_PITCH, 0.75f + wobble / 32.0f);
        }
    }
}
