// Evaluation of the UI's keyframe channel sets: linear keys, clamped at both ends.
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"

#include <cfloat>
#include <cmath>

namespace qevo {

// Evaluates keyframe channel sets at a given time and answers simple totals about them. Channels
// are numbered flatly through the groups, and that number picks the output slot, so channelCount()
// gives the room evaluate() needs to write the whole set. evaluate() samples each channel that has
// keys and an output slot, and marks it with weight 1. Nothing is kept between calls.
void QeUIKeyframeChannelSet::getTimeRange(float* start, float* end) const
{
    *start = FLT_MAX;
    *end = FLT_MIN;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const QeUIKeyframeGroup& group = groups[g];
        for (uint32_t c = 0; c < group.channelCount; ++c) {
            const QeUIKeyframeChannel& channel = group.channels[c];
            if (channel.keyCount == 0)
                continue;
            // Key times ascend, so the first and last key of a channel are enough to know its
            // range.
            if (channel.times[0] < *start)
                *start = channel.times[0];
            if (channel.times[channel.keyCount - 1] > *end)
                *end = channel.times[channel.keyCount - 1];
        }
    }
}

uint32_t QeUIKeyframeChannelSet::channelCount() const
{
    uint32_t total = 0;
    for (uint32_t g = 0; g < groupCount; ++g)
        total += groups[g].channelCount;
    return total;
}

uint32_t QeUIKeyframeChannelSet::keyCount(uint32_t row) const
{
    if (row != 0)
        return 0;
    uint32_t total = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        for (uint32_t c = 0; c < groups[g].channelCount; ++c)
            total += groups[g].channels[c].keyCount;
    }
    return total;
}

// The key span holding `time` and the fraction into it; outside the keys the nearest end key.
static void sampleChannel(const QeUIKeyframeChannel& channel, float time, float* out)
{
    // Needs at least one key, or this wraps around; evaluate() skips empty channels before
    // calling.
    const uint32_t last = channel.keyCount - 1;
    uint32_t first = 0;
    float fraction = 0.0f;
    // Written as a negation so that a time that is not a number also lands on the first key.
    if (channel.keyCount == 1 || !(time > channel.times[0])) {
        first = 0;
    } else if (!(time < channel.times[last])) {
        first = last;
    } else {
        uint32_t lo = 0, hi = last;
        // Keeps times[lo] <= time < times[hi] while halving. With keys at 0, 1, 2 and 4 and time
        // 3, lo goes 0, 1, 2 while hi stays 3; the fraction is then (3 - 2) / (4 - 2) = 0.5.
        while (hi - lo > 1) {
            const uint32_t mid = (lo + hi) / 2;
            if (channel.times[mid] <= time)
                lo = mid;
            else
                hi = mid;
        }
        first = lo;
        const float span = channel.times[hi] - channel.times[lo];
        fraction = span > 0.0f ? (time - channel.times[lo]) / span : 0.0f;
    }
    const float* a = channel.values + first * 4;
    // On the last key there is no following one to read, so it is blended with itself.
    const float* b = first < last ? a + 4 : a;
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * fraction;
}

void QeUIKeyframeChannelSet::evaluate(float time, QeUIKeyframeOutputs& out) const
{
    for (uint32_t i = 0; i < out.count; ++i)
        out.weights[i] = 0.0f;
    uint32_t slot = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const QeUIKeyframeGroup& group = groups[g];
        // The slot advances for skipped channels too, which keeps later channels on their own
        // numbers. A skipped channel has weight 0 and its value is left as it was.
        for (uint32_t c = 0; c < group.channelCount; ++c, ++slot) {
            const QeUIKeyframeChannel& channel = group.channels[c];
            if (slot >= out.count || channel.keyCount == 0)
                continue;
            float* value = out.values + slot * 4;
            sampleChannel(channel, time, value);
            if (group.kind == QeUIKeyframeGroupKind::rotation) {
                const float length = std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] +
                                               value[3] * value[3]);
                // A straight blend of two unit quaternions comes out short: halfway from (0,0,0,1)
                // to (0,0,1,0) is (0,0,0.5,0.5), of length about 0.707. Opposite keys can cancel
                // to zero, which is left alone to avoid dividing by it.
                if (length > 0.0f) {
                    for (int i = 0; i < 4; ++i)
                        value[i] /= length;
                }
            }
            out.weights[slot] = 1.0f;
        }
    }
}

} // namespace qevo
