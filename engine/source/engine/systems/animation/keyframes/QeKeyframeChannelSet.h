// The content of one animation clip: channel groups and event-track sets, owned by their assets
// (the set only points at them, so it must be dropped first), and the clip's name.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cstdint>

namespace qevo {

class QeKeyframeChannelGroup;
class QeKeyframeEventTrackSet;
class QeKeyframeBindingSet;
struct QeKeyframeOutputBlock;

class QeKeyframeChannelSet {
public:
    QeKeyframeChannelSet();
    ~QeKeyframeChannelSet();
    QeKeyframeChannelSet(const QeKeyframeChannelSet&) = delete;
    QeKeyframeChannelSet& operator=(const QeKeyframeChannelSet&) = delete;

    // New entries are null; 12 when out of memory (the set is unchanged).
    QEerrno setGroupCount(uint32_t n);
    void setGroup(uint32_t index, QeKeyframeChannelGroup* group);
    uint32_t groupCount() const { return groupTotal; }
    QeKeyframeChannelGroup* group(uint32_t index) const { return index < groupTotal ? groups[index] : nullptr; }
    QEerrno setEventTrackSetCount(uint32_t n);
    void setEventTrackSet(uint32_t index, QeKeyframeEventTrackSet* set);
    uint32_t eventTrackSetCount() const { return eventSetTotal; }
    QeKeyframeEventTrackSet* eventTrackSet(uint32_t index) const
    {
        return index < eventSetTotal ? eventSets[index] : nullptr;
    }
    // Smallest group start and largest group end; (largest float, 2^-126) without groups.
    void getTimeRange(float* minTime, float* maxTime) const;
    // Clears the weights of every slot of `out`, then writes every group's bound channels at
    // `time` for target row `row` of the binding set.
    void evaluate(const QeKeyframeBindingSet& bindings, uint32_t row, float time, QeKeyframeOutputBlock& out) const;
    void clear();

    QeKeyframeSemanticRef name;

private:
    QeKeyframeChannelGroup** groups; // keyframe pool
    uint32_t groupTotal;
    QeKeyframeEventTrackSet** eventSets;
    uint32_t eventSetTotal;
};

} // namespace qevo
