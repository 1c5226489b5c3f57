// The visual-scripting system's queue of multi-animation requests: online, the host decides which
// animation set an object's multi-animation mover plays and every machine switches at the same
// race time (0.2 s after the request); offline the mover switches by itself. Update thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace network {
class VisualScriptNetMessages;
}

namespace game {

class MultiAnimRequestQueue {
public:
    static constexpr float kDelay = 0.2f; // s between the host's request and the switch
    static constexpr uint32_t kAnimationSets = 5;

    struct Entry {
        float due;
        uint32_t animationSet;
        uint8_t objectId[16];
    };

    explicit MultiAnimRequestQueue(qevo::QeIAllocPool& pool) : entries(pool) {}

    // True when the network took the request over: a client leaves it to the host; the host
    // queues it for race time + 0.2 s and tells the others. False offline: the caller switches.
    bool request(const uint8_t objectId[16], uint32_t animationSet);
    // A request the host sent: queued while its time has not come, else applied at once (also when
    // 64 already wait); false, dropped, when it is due more than 10 s ahead.
    bool receive(const uint8_t objectId[16], uint32_t animationSet, float due);
    // Applies, in order, every entry whose time has come.
    void update();
    // The object's multi-animation mover selects the set; false, traced and counted, for a set
    // outside 0 to 4 or an object without such a mover.
    bool apply(const uint8_t objectId[16], uint32_t animationSet);
    uint32_t getPendingCount() const { return entries.size(); }
    uint32_t getDroppedCount() const { return dropped; }
    void clear();

    void setMessages(network::VisualScriptNetMessages* group) { messages = group; }
    float getRaceTime() const;
    float raceTimeOverride = -1.0f; // tests; negative: the game's
    // Told when an entry starts waiting (the owner keeps ticking the queue).
    void (*onQueued)(void* context) = nullptr;
    void* queuedContext = nullptr;

private:
    qevo::QeArray<Entry> entries;
    network::VisualScriptNetMessages* messages = nullptr; // not owned
    uint32_t dropped = 0;
};

} // namespace game
