// One clip playing on an object: the player the animation jobs step, its clock, the bindings of
// the clip's first row, the output block, the skeleton and camera targets and the key events.
// The anim component holds one, the multi-anim component one per filled slot. Update thread,
// never between the animation module's scheduler entry and the completion module's.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimEventKeys.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "engine/systems/animation/targets/QeAnimCameraTarget.h"
#include "engine/systems/animation/targets/QeAnimSkeletonTarget.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIPoseContainer;
class QeKeyframeChannelSet;
class QePropertyRegistry;

class QeAnimPlayback {
public:
    explicit QeAnimPlayback(QeIAllocPool& pool);
    ~QeAnimPlayback();
    QeAnimPlayback(const QeAnimPlayback&) = delete;
    QeAnimPlayback& operator=(const QeAnimPlayback&) = delete;

    // Clock (period and duration in seconds, start within the clip, loop count 1), target list
    // and bindings of row 0, bone rows, output block, and the first `maxKeys` keys watched. 12
    // when out of memory.
    QEerrno init(const QeKeyframeChannelSet& clip, float period, float duration, float start,
                 QePropertyRegistry* registry, uint32_t maxKeys);
    // Binds and appends the targets of the siblings there are: the model's pose (with the bone
    // table built), the animated camera's properties of `owner` (camera true). The first error.
    QEerrno bindTargets(QeIPoseContainer* model, bool camera, const char* owner);
    // Releases the bound targets, takes them out of the player and empties the bone table.
    void releaseTargets();
    // The clock at time 0, running.
    void rewind();

    QeIAllocPool& pool;
    QeAnimClock clock;
    QeKeyframeTargetList targets;
    QeKeyframeBindingSet bindings;
    QeKeyframeOutputBlock output;
    QeAnimBoneIndexTable bones;
    QeAnimSkeletonTarget skeleton;
    QeAnimCameraTarget camera;
    QeAnimEventKeys keys;
    QeAnimPlayer player;

private:
    bool skeletonBound = false;
    bool cameraBound = false;
};

} // namespace qevo
