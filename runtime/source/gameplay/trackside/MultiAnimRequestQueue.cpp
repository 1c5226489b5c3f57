// Multi-animation requests on race time.
#include "gameplay/trackside/MultiAnimRequestQueue.h"

#include "base/core/QeTrace.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/VisualScriptNetMessages.h"
#include "gameplay/trackside/MoverMultiAnimComponent.h"

#include <cstring>

namespace game {

using namespace qevo;

float MultiAnimRequestQueue::getRaceTime() const
{
    // An override of 0 is a valid race time; only a negative value falls through to the game's
    // clock, and without a game module the time reads 0.
    if (raceTimeOverride >= 0.0f)
        return raceTimeOverride;
    const GameModule* game = GameModule::getInstance();
    return game != nullptr ? game->getRaceTime() : 0.0f;
}

bool MultiAnimRequestQueue::request(const uint8_t objectId[16], uint32_t animationSet)
{
    // A queue without messages counts as offline and returns false, so the lines after the host
    // test can use messages without a null check.
    const int32_t role = messages != nullptr ? messages->role() : network::kNetworkRoleOffline;
    if (role == network::kNetworkRoleClient)
        return true; // the host decides
    if (role != network::kNetworkRoleHost)
        return false;
    Entry entry = {};
    // A request made at race time 12.0 is due at 12.2. The same due time is sent to the other
    // machines, which is what makes them all switch together.
    entry.due = getRaceTime() + kDelay;
    entry.animationSet = animationSet;
    std::memcpy(entry.objectId, objectId, sizeof(entry.objectId));
    if (entries.pushBack(entry) != QE_OK)
        apply(objectId, animationSet); // no room to wait: switch here rather than lose it
    else if (onQueued != nullptr)
        onQueued(queuedContext);
    messages->sendMultiAnimRequest(objectId, animationSet, entry.due);
    return true;
}

bool MultiAnimRequestQueue::receive(const uint8_t objectId[16], uint32_t animationSet, float due)
{
    const float now = getRaceTime();
    // With the 10 s horizon the header gives, a request received at 30.0 and due at 40.5 is
    // refused, while one due at 40.0 is kept.
    if (due > now + network::VisualScriptNetMessages::kRequestHorizon)
        return false; // no host asks that far ahead
    // A request that arrives at or after its due time skips the queue and is applied below, as is
    // one that finds the queue full or cannot be stored.
    if (now < due && entries.size() < network::VisualScriptNetMessages::kMaxPendingRequests) {
        Entry entry = {};
        entry.due = due;
        entry.animationSet = animationSet;
        std::memcpy(entry.objectId, objectId, sizeof(entry.objectId));
        if (entries.pushBack(entry) == QE_OK) {
            if (onQueued != nullptr)
                onQueued(queuedContext);
            return true;
        }
    }
    apply(objectId, animationSet);
    return true;
}

void MultiAnimRequestQueue::update()
{
    const float now = getRaceTime();
    for (uint32_t i = 0; i < entries.size();) {
        // The comparison is strict, so an entry due exactly now waits for the next update.
        if (entries[i].due < now) {
            // The entry is copied first because erasing it frees its slot. The index then stays
            // put, since another entry now occupies that slot and would otherwise be skipped.
            const Entry entry = entries[i];
            entries.eraseAt(i);
            apply(entry.objectId, entry.animationSet);
        } else {
            ++i;
        }
    }
}

bool MultiAnimRequestQueue::apply(const uint8_t objectId[16], uint32_t animationSet)
{
    QeGameComponentHierarchy* object = nullptr;
    // An out-of-range set leaves the object null without a lookup, so a bad set, an unknown object
    // and an object without a mover all end in the one drop path below.
    if (animationSet < kAnimationSets && messages != nullptr)
        object = messages->findObject(objectId);
    MoverMultiAnimComponent* mover =
        object != nullptr
            ? static_cast<MoverMultiAnimComponent*>(object->findComponent(&MoverMultiAnimComponent::typeInfo))
            : nullptr;
    if (mover == nullptr) {
        ++dropped;
        qeTrace("animation request for %02x%02x%02x%02x..., set %u: %s, dropped\n", objectId[0], objectId[1],
                objectId[2], objectId[3], unsigned(animationSet),
                animationSet >= kAnimationSets ? "no such set" : "no multi-animation mover");
        return false;
    }
    mover->selectAnimation(int32_t(animationSet));
    return true;
}

// Waiting requests are discarded, not applied. The dropped count, the messages and the callback
// stay as they are.
void MultiAnimRequestQueue::clear()
{
    entries.clear();
    entries.setCapacity(0, QE_NO_MAXIMUM);
}

} // namespace game
