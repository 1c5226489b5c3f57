// The kart damage object's reset.
#include "osd/kart/KartDamage.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"

#include <cmath>

namespace game {

void KartDamage::reset()
{
    if (enabled == 0)
        return;
    state = kNone;
    if (kart != nullptr) {
        kartSendValue(*kart, "DAMAGESTATECHANGED", state);
        kart->audio.onDamageStateChanged(state);
    }
    damageValue = float(state) * kartGlobalValues().get(KG_DAMAGE_PER_STATE);
}

void KartDamage::apply(bool hit)
{
    if (enabled == 0 || !hit)
        return;
    KartGameServices* services = kart != nullptr ? kart->owner : nullptr;
    const int32_t option = services != nullptr ? services->getDamageOption() : 0;
    if (option == 1)
        return;
    if (kart != nullptr)
        kartSendMessage(*kart, "KARTDAMAGED");
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    float multiplier = 1.0f;
    // An unset statistic reads 0; it must not make the player immune to damage.
    if (player != nullptr && player->getHandlingModifiers().getFloatStat(2) > 0.0f)
        multiplier = player->getHandlingModifiers().getFloatStat(2);
    const GameValue* perHitValue = getGameValue("kart.damage.damage_per_hit");
    const float perHit = perHitValue != nullptr && perHitValue->getPayload() != nullptr ? perHitValue->asFloat() : 0.0f;
    damageValue -= perHit * (option == 2 ? 2.0f * multiplier : multiplier);
    if (damageValue < 0.0f)
        damageValue = 0.0f;
    const float perState = kartGlobalValues().get(KG_DAMAGE_PER_STATE);
    if (perState <= 0.0f)
        return; // without the value no state can be told from the health
    const float steps = std::ceil(damageValue / perState);
    state = steps >= float(kNone) ? uint32_t(kNone) : uint32_t(steps);
    if (kart != nullptr) {
        kartSendValue(*kart, "DAMAGESTATECHANGED", state);
        kart->audio.onDamageStateChanged(state);
        kart->tutorialHints.noteDamage(state);
    }
}

} // namespace game
