// The keyframe channel sets that element animation slots play: groups of channels of one kind
// (rotation, scale, translation or named values), each channel a run of keys of four floats at
// ascending times. The UI sits below the engine's animation module, so it reads channel sets
// through this small form of its own; whoever loads animation assets (the UI module) owns the
// sets and hands them out through the player list's asset lookup. Read-only once built; the key
// arrays belong to the set's maker and must outlive every slot bound to it.
#pragma once
#include <cstdint>

namespace qevo {

enum class QeUIKeyframeGroupKind : uint32_t { rotation = 1, scale = 2, translation = 3, named = 4 };

struct QeUIKeyframeChannel {
    const char* name;     // named channels: the instance constant it drives; may be null otherwise
    uint32_t keyCount;    // 0: the channel writes nothing (weight 0)
    const float* times;   // keyCount ascending times, seconds
    const float* values;  // keyCount keys of four floats
};

struct QeUIKeyframeGroup {
    QeUIKeyframeGroupKind kind;
    uint32_t channelCount;
    const QeUIKeyframeChannel* channels;
};

// Where an evaluation writes: one four-float value and one weight per channel of the set, the
// channels numbered flatly through the groups in order.
struct QeUIKeyframeOutputs {
    uint32_t count;
    float* values;  // count x 4
    float* weights; // count
};

struct QeUIKeyframeChannelSet {
    uint32_t groupCount;
    const QeUIKeyframeGroup* groups;

    // Smallest first key time and largest last key time over all channels; a set without keys
    // answers (largest float, smallest positive float).
    void getTimeRange(float* start, float* end) const;
    uint32_t channelCount() const;
    // Total keys over the channels of target row `row`; the set has one row (row 0).
    uint32_t keyCount(uint32_t row) const;
    // Clears the weights, then writes every channel with keys at `time` (clamped to its keys):
    // values interpolated linearly between the keys around it, rotations renormalised, weight 1.
    // Channels past out.count are not written.
    void evaluate(float time, QeUIKeyframeOutputs& out) const;
};

} // namespace qevo
