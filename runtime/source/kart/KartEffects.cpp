// Least forms of the effect and sound blocks.
#include "kart/KartEffects.h"

#include "kart/Kart.h"
#include "kart/KartGameServices.h"

namespace game {

void KartVfx::update(float, int32_t) {}

void KartVfx::setVisibility(bool isShown, bool isNear)
{
    shown = isShown ? 1 : 0;
    near = isNear ? 1 : 0;
}

void KartAudio::playEvent(uint32_t eventId)
{
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSound(*kart, eventId);
}

void KartAudio::update(float) {}

void KartAudio::reset() {}

KartCarrier::~KartCarrier() = default;

} // namespace game
