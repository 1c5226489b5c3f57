// Static: jamming the opponents.
#include "gameplay/powerups/types/PowerupTypeEcm.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

#include <cmath>

namespace game {

namespace {

// A kart without a player counts as not immune.
bool isImmune(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->getHandlingModifiers().getByteStat(PowerupTypeEcm::kImmuneFlag) != 0;
}

void playCue(Kart& kart, uint32_t cue)
{
    if (kart.isLocalHuman() && kart.owner != nullptr)
        kart.owner->playHudCue(*kart.getPlayer(), cue, 0);
}

} // namespace

PowerupTypeEcm::~PowerupTypeEcm()
{
    endEffect();
}

// The kart is listed before anything on it changes. If the list cannot grow, the kart is left
// alone, because endEffect undoes the jam from this list and would miss it.
void PowerupTypeEcm::jam(Kart& target)
{
    if (jammed.pushBack(&target) != qevo::QE_OK)
        return;
    target.setShielded(true);
    if (!target.powerupHolder.isEmpty() && system != nullptr)
        system->destroyHeldPowerup(target);
    target.staticEffectBits |= kJammedEffectBit;
    if (system != nullptr)
        system->countEffect(kPowerupStatic);
}

bool PowerupTypeEcm::onUse(PowerupUseRequest& request)
{
    duration = getGameValue("powerups.ecm.duration")->asFloat();
    user = request.user;
    if (user == nullptr)
        return true;
    // The user's bit is set before the targets are gone through, so it shows even when no target
    // ends up jammed.
    user->staticEffectBits |= kUserEffectBit;
    for (uint32_t i = 0; i < request.targetCount; ++i) {
        Kart* target = request.targets[i];
        if (target == nullptr || powerupKartsShareTeam(*user, *target) || isImmune(*target))
            continue;
        // A target that cannot be hit at this moment is passed over for the whole effect; the jam
        // is not tried again later.
        if (target->canBeHit != 0)
            jam(*target);
    }
    playCue(*user, kCueUserFired);
    playCue(*user, kCueStatic);
    if (user->owner != nullptr)
        user->owner->requestRaceAudioCue(kRaceAudioStart);
    for (uint32_t i = 0; i < request.targetCount; ++i) {
        Kart* target = request.targets[i];
        if (target == nullptr || !target->isLocalHuman() || target->owner == nullptr)
            continue;
        target->owner->addStatistic(*target->getPlayer(), kJammedStatistic, 1.0f);
        playCue(*target, target->powerupHolder.isEmpty() ? kCueJammedEmpty : kCueJammedHolding);
        playCue(*target, kCueStatic);
    }
    subscribeRaceFlow();
    return true;
}

int PowerupTypeEcm::isDone(float dt)
{
    // Clamping at 0 makes the exact comparison below reliable: 0.01 left with a dt of 0.02 gives
    // 0, not -0.01. A duration of 0 ends the effect at the first poll.
    duration = std::fmax(0.0f, duration - dt);
    if (duration != 0.0f)
        return 0;
    endEffect();
    return 1;
}

void PowerupTypeEcm::endEffect()
{
    unsubscribeRaceFlow();
    // A finished effect has neither user nor jammed karts, so a second call, such as the
    // destructor's after isDone, stops here and does not repeat the closing cues.
    if (user == nullptr && jammed.isEmpty())
        return;
    if (user != nullptr)
        user->staticEffectBits &= ~kUserEffectBit;
    // The list holds the karts jam accepted, so karts that were skipped keep their flags as they
    // are.
    for (uint32_t i = 0; i < jammed.size(); ++i) {
        Kart* kart = jammed[i];
        kart->setShielded(false);
        kart->staticEffectBits &= ~kJammedEffectBit;
    }
    jammed.clear();
    if (user != nullptr) {
        playCue(*user, kCueClear);
        playCue(*user, kCueEnded);
        if (user->owner != nullptr)
            user->owner->requestRaceAudioCue(kRaceAudioStop);
    }
    // The user is dropped last because the cues and the audio stop above still need it.
    user = nullptr;
}

} // namespace game
