// The key events of a playing clip: the keys of the clip's first event track, each fired once as
// the clip's local time passes its time, and all armed again when the time goes back (the clip
// looped or was rewound). Update thread, before the frame's jobs.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeEventComponent;
class QeIAllocPool;
class QeKeyframeChannelSet;
struct QeKeyframeEventTrack;

class QeAnimEventKeys {
public:
    explicit QeAnimEventKeys(QeIAllocPool& pool) : pool(pool) {}
    ~QeAnimEventKeys() { release(); }
    QeAnimEventKeys(const QeAnimEventKeys&) = delete;
    QeAnimEventKeys& operator=(const QeAnimEventKeys&) = delete;

    // Watches the first `maxKeys` keys of the clip's first event track; none without one. 12
    // when out of memory (nothing watched).
    QEerrno init(const QeKeyframeChannelSet& clip, uint32_t maxKeys);
    void release();
    void clearFired();
    bool hasKeys() const { return track != nullptr; }
    uint32_t watchedCount() const { return watched; }

    // Fires every key not yet fired whose time is below t = localTime + dt, on every event graph
    // of the object: named by the key's text, or with slot >= 0 by "a<slot + 1><text>".
    void tick(float localTime, float dt, QeEventComponent* events, int32_t slot);

private:
    QeIAllocPool& pool;
    const QeKeyframeEventTrack* track = nullptr; // the clip's, read-only
    uint32_t watched = 0;
    uint8_t* fired = nullptr; // one per watched key, from pool
    float lastTickTime = 0.0f;
};

} // namespace qevo
