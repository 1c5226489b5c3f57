// The kart damage object: its reset, hits and states.
#include "osd/kart/KartDamage.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"

#include <cmath>

namespace game {

// A kart with no owner or no module counts as in the race; only a module that does not know the
// kart, or a null kart, gives false. A true answer therefore proves `kart` is not null, which
// setState relies on.
bool KartDamage::isInRace() const
{
    if (kart == nullptr)
        return false;
    KartModule* module = kart->owner != nullptr ? kart->owner->getKartModule() : nullptr;
    return module == nullptr || module->indexOfKart(kart) != KartModule::kNoKart;
}

void KartDamage::announce()
{
    if (kart == nullptr)
        return;
    kartSendValue(*kart, "DAMAGESTATECHANGED", state);
    kart->audio.onDamageStateChanged(state);
}

void KartDamage::reset()
{
    if (enabled == 0)
        return;
    state = kNone;
    armed = 1;
    announce();
    // The state is kNone (2) here, so a reset kart holds two states' worth of health: with 50 per
    // state that is 100.
    damageValue = float(state) * kartGlobalValues().get(KG_DAMAGE_PER_STATE);
}

void KartDamage::showState(uint32_t newState)
{
    if (newState > kNone)
        return;
    state = newState;
    if (kart != nullptr && kart->skinComponent != nullptr)
        kart->skinComponent->applyDamageState(state);
    announce();
}

// Differs from KartDamage::setState in needing no race: the state is kept even without a kart, and
// the skin and the message follow when there is one.
void KartSimpleDamage::setState(uint32_t newState)
{
    if (newState > KartDamage::kNone)
        return;
    state = newState;
    if (kart == nullptr)
        return;
    if (kart->skinComponent != nullptr)
        kart->skinComponent->applyDamageState(state);
    kartSendValue(*kart, "DAMAGESTATECHANGED", state);
}

void KartDamage::setState(uint32_t newState)
{
    if (newState > kNone || !isInRace())
        return;
    // The skin shows the state from this field through its own damage stages.
    state = newState;
    if (kart->owner != nullptr)
        kart->owner->sendKartDamageState(*kart, state);
    announce();
}

void KartDamage::reapply()
{
    if (enabled == 0 || !isInRace())
        return;
    // reset puts the state back to kNone, so the undamaged state is what setState then sends and
    // announces; listeners get "DAMAGESTATECHANGED" twice.
    reset();
    setState(state);
}

void KartDamage::apply(bool hit)
{
    if (enabled == 0 || armed == 0 || !hit)
        return;
    KartGameServices* services = kart != nullptr ? kart->owner : nullptr;
    const int32_t option = services != nullptr ? services->getDamageOption() : 0;
    if (option == 1)
        return;
    if (kart != nullptr)
        kartSendMessage(*kart, "KARTDAMAGED");
    // Counted before the immunity test below, so a hit on an immune player still counts and still
    // triggers force feedback, though it costs no health.
    ++hitsTaken;
    Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    if (player != nullptr && services != nullptr)
        services->startForceFeedback(*player, kForceFeedbackEffect, "damage", 1.0f, 1.0f, 0);
    float multiplier = 1.0f;
    if (player != nullptr) {
        if (player->getHandlingModifiers().getByteStat(kImmunityModifier) != 0)
            return;
        if (services != nullptr && player->getKind() == Player::eTypeProfile)
            services->addStatistic(*player, kDamageStatistic, 1.0f);
        // An unset statistic reads 0; it must not make the player immune to damage.
        if (player->getHandlingModifiers().getFloatStat(2) > 0.0f)
            multiplier = player->getHandlingModifiers().getFloatStat(2);
    }
    const GameValue* perHitValue = getGameValue("kart.damage.damage_per_hit");
    const float perHit = perHitValue != nullptr && perHitValue->getPayload() != nullptr ? perHitValue->asFloat() : 0.0f;
    damageValue -= perHit * (option == 2 ? 2.0f * multiplier : multiplier);
    if (damageValue < 0.0f)
        damageValue = 0.0f;
    const float perState = kartGlobalValues().get(KG_DAMAGE_PER_STATE);
    if (perState <= 0.0f)
        return; // without the value no state can be told from the health
    // Rounding up keeps a state until its whole share of health is gone. With 50 per state and 30
    // per hit, 100 falls to 70 (1.4, state 2), 40 (0.8, state 1), 10 (0.2, state 1) and then 0,
    // which is state 0, kMajor.
    const float steps = std::ceil(damageValue / perState);
    // Capped before the cast: converting a float too large for uint32_t is undefined, and both
    // setters refuse a state above kNone.
    const uint32_t next = steps >= float(kNone) ? uint32_t(kNone) : uint32_t(steps);
    if (isInRace())
        setState(next);
    else
        showState(next);
    if (kart != nullptr)
        kart->tutorialHints.noteDamage(state);
}

} // namespace game
