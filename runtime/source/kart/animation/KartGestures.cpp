// The gesture queue, and the kart animation component's calls into it.
#include "kart/animation/KartGestures.h"

#include "kart/component/KartComponentTypes.h"

namespace game {

// Holds one gesture request until the driver can play it, and forwards the component's calls to
// that queue. A refused request leaves the queue untouched, while an accepted one overwrites a
// pending gesture that is not exclusive.
bool KartGestures::request(uint32_t newKind, uint32_t newSide, float newDelay, float newTimeout, bool isExclusive)
{
    if (newKind >= kKinds || cooldownRemaining[newKind] > 0.0f || (pending != 0 && exclusive != 0))
        return false;
    kind = newKind;
    side = newSide;
    delay = newDelay;
    timeout = newTimeout;
    exclusive = isExclusive ? 1 : 0;
    pending = 1;
    return true;
}

uint32_t KartGestures::update(float dt, bool driverReady)
{
    uint32_t played = kNone;
    if (pending != 0) {
        // Delay and timeout run one after the other: the timeout counts only once the delay is
        // used up and the driver is not ready. A request queued with a timeout of 0 is dropped
        // here even if its delay still runs.
        if (timeout <= 0.0f) {
            pending = 0;
            kind = kNone;
        } else if (delay > 0.0f) {
            delay -= dt;
        } else if (driverReady) {
            played = kind;
            cooldownRemaining[kind] = cooldowns[kind];
            pending = 0;
            kind = kNone;
        } else {
            timeout -= dt;
        }
    }
    for (float& remaining : cooldownRemaining) {
        if (remaining > 0.0f)
            remaining -= dt;
    }
    return played;
}

bool KartSkinComponent::requestReaction(uint32_t kind, uint32_t side, float delay, float timeout, bool exclusive)
{
    return gestures.request(kind, side, delay, timeout, exclusive);
}

void KartSkinComponent::updateReactions(float dt)
{
    const uint32_t played = gestures.update(dt, isDriverReady());
    // Playing resets kind but not side, so the side read here still belongs to the returned
    // gesture.
    if (played != KartGestures::kNone)
        playGesture(played, gestures.side);
}

bool KartSkinComponent::isBubbleRequestActive() const
{
    return false;
}

void KartSkinComponent::requestBubbleExit() {}


} // namespace game
