/*
 * Advances a player's clock, samples row 0 of its clip into the output block and passes that block
 * to the targets in the order they were added.
 */
#include "engine/systems/animation/playback/QeAnimPlayer.h"

#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/playback/QeAnimClock.h"

namespace qevo {

QeAnimTarget::~QeAnimTarget() {}

QeAnimEventTicker::~QeAnimEventTicker() {}

QeAnimPlayer::QeAnimPlayer(QeIAllocPool& pool) : targets(pool) {}

QEerrno QeAnimPlayer::addTarget(QeAnimTarget* target)
{
    return targets.pushBack(target);
}

QEerrno QeAnimPlayer::removeTarget(QeAnimTarget* target)
{
    return targets.removeValue(target);
}

uint32_t QeAnimPlayer::valueCount() const
{
    // Without an output block the weight is 0, so such players fill a job only by their number.
    return output != nullptr ? output->slotCount : 0;
}

void QeAnimPlayer::step(float dt)
{
    // The clock runs even when there is nothing to evaluate.
    if (clock != nullptr)
        clock->advance(dt);
    if (bindings == nullptr || channelSet == nullptr || output == nullptr)
        return;
    channelSet->evaluate(*bindings, 0, clock != nullptr ? clock->localTime : 0.0f, *output);
    for (QeAnimTarget* target : targets)
        target->apply(*output, 0);
}

} // namespace qevo
