/*
 * Fires a clip's key events by comparing key times with the playback time. Init picks the track
 * and allocates one flag per watched key; tick sets a flag when its key fires and clears them all
 * when time runs backwards. The track stays the clip's, so the clip must outlive the watching.
 */
#include "engine/systems/animation/playback/QeAnimEventKeys.h"

#include "engine/systems/event_system/QeEventGraphHost.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"

#include <cstdio>
#include <cstring>

namespace qevo {

QEerrno QeAnimEventKeys::init(const QeKeyframeChannelSet& clip, uint32_t maxKeys)
{
    release();
    const QeKeyframeEventTrackSet* set = clip.eventTrackSet(0);
    const QeKeyframeEventTrack* first = set != nullptr ? set->track(0) : nullptr;
    if (first == nullptr)
        return QE_OK;
    const uint32_t n = first->keyCount < maxKeys ? first->keyCount : maxKeys;
    // With no keys nothing is allocated, so a null array is not taken for lack of memory.
    if (n != 0) {
        fired = static_cast<uint8_t*>(pool.allocate(n, 4));
        if (fired == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memset(fired, 0, n);
    }
    track = first;
    watched = n;
    lastTickTime = 0.0f;
    return QE_OK;
}

void QeAnimEventKeys::release()
{
    if (fired != nullptr)
        pool.deallocate(fired);
    fired = nullptr;
    track = nullptr;
    watched = 0;
}

void QeAnimEventKeys::clearFired()
{
    if (fired != nullptr)
        memset(fired, 0, watched);
}

void QeAnimEventKeys::tick(float localTime, float dt, QeEventComponent* events, int32_t slot)
{
    if (track == nullptr)
        return;
    const float t = localTime + dt;
    // Going from 1.9 to 0.1 means a loop or rewind, so the keys are armed again before the test
    // below.
    if (t < lastTickTime)
        clearFired();
    for (uint32_t i = 0; i < watched; ++i) {
        // A key exactly at t waits for a later tick.
        if (fired[i] != 0 || !(t > track->times[i]))
            continue;
        const char* text = track->texts[i] != nullptr ? track->texts[i] : "";
        uint32_t id = 0;
        if (slot < 0) {
            id = QeNameHash(text).value;
        } else {
            // Slot 0 with text "Step" gives "a1Step"; a name over 127 characters is cut before
            // hashing.
            char name[128];
            snprintf(name, sizeof(name), "a%d%s", slot + 1, text);
            id = QeNameHash(name).value;
        }
        QeEventGraphHost::fireOutputAll(events, id);
        fired[i] = 1;
    }
    lastTickTime = t;
}

} // namespace qevo
