/*
 * Runs one use of the wet-weather power-up from start to end. onUse sorts the request's targets
 * into affected and sheltered karts, marks them and turns the environment wet; each isDone call
 * then applies the speed factors and counts the lifetime down. Expiry, replacement by a newer use,
 * race events, the closing results screen and destruction lead to endEffect, where the raining
 * flag makes a second call do nothing. The system's active pointer tells a new use which instance
 * to end first.
 */
#include "gameplay/powerups/types/PowerupTypeWetWeather.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"

namespace game {

PowerupTypeWetWeather::~PowerupTypeWetWeather()
{
    endWhileRunning();
}

// Read anew at each use: isDone counts lifetime itself down, so a second use must not start from
// what the first one left.
void PowerupTypeWetWeather::readValues()
{
    lifetime = getGameFloat("powerups.wet_weather.LifeTime");
    slowdown = getGameFloat("powerups.wet_weather.slowdown");
    attackerSpeedMult = getGameFloat("powerups.wet_weather.attackerSpeedMult");
}

// A sheltered kart's networks play the sheltered look, at the start and again at the end.
static void requestShelteredAnimation(Kart& kart)
{
    if (kart.skinComponent != nullptr)
        kart.skinComponent->sendRequest(eReqMagicWetTyre, true);
}

// Adds the kart unless the list already holds it, so one kart gets one animation request at the
// start and one at the end. The list has a place more than the target limit: 12 targets and the
// user of a replaced instance make 13.
void PowerupTypeWetWeather::shelter(Kart& kart)
{
    for (uint32_t i = 0; i < shelteredCount; ++i)
        if (sheltered[i] == &kart)
            return;
    if (shelteredCount < kMaxKarts + 1)
        sheltered[shelteredCount++] = &kart;
}

bool PowerupTypeWetWeather::onUse(PowerupUseRequest& request)
{
    subscribeRaceFlow();
    Kart* replacedUser = nullptr;
    if (system != nullptr && system->getActiveWetWeather() != nullptr && system->getActiveWetWeather() != this) {
        auto* running = static_cast<PowerupTypeWetWeather*>(system->getActiveWetWeather());
        // Taken before endEffect, which clears the old instance's user. The old one also has to
        // end before this use turns the environment wet, or its setWetWeather(false) could undo
        // that.
        replacedUser = running->user;
        running->endEffect();
        // The old instance is still polled once more: its next isDone sees this mark and returns 1
        // without touching the active pointer, which by then names the new use.
        running->replaced = 1;
    }
    if (system != nullptr)
        system->setActiveWetWeather(this);
    user = request.user;
    // Needs user set first, because the listener is reached through user->owner.
    listenForResults(true);
    readValues();
    affectedCount = shelteredCount = 0;
    for (PlayerRaceData*& slot : wetRaceData)
        slot = nullptr;
    // Sheltered before the targets are sorted; the loop below then skips this kart, so it is
    // neither slowed nor marked wet.
    if (replacedUser != nullptr)
        shelter(*replacedUser);
    const uint32_t targets = request.targetCount < kMaxKarts ? request.targetCount : kMaxKarts;
    for (uint32_t i = 0; i < targets; ++i) {
        Kart* kart = request.targets[i];
        if (kart == nullptr || kart == replacedUser)
            continue;
        if (user != nullptr && powerupKartsShareTeam(*user, *kart)) {
            shelter(*kart);
            continue;
        }
        Player* player = kart->getPlayer();
        if (player == nullptr || player->raceData == nullptr || kart->deactivated != 0)
            continue;
        // Slots follow the target index while affected is packed. With a team mate at target 0 and
        // an opponent at target 1, the opponent lands in wetRaceData[1] and affected[0], so
        // endEffect has to step over null slots.
        wetRaceData[i] = player->raceData;
        player->raceData->wet = 1;
        affected[affectedCount++] = kart;
    }
    for (uint32_t i = 0; i < shelteredCount; ++i) {
        requestShelteredAnimation(*sheltered[i]);
        sheltered[i]->wetWeatherSheltered = 1;
    }
    raining = 1;
    if (user != nullptr) {
        if (user->owner != nullptr) {
            user->owner->setWetWeather(true);
            user->owner->layWetWeatherPuddles(*user);
        }
        kartSendMessage(*user, "WETWEATHERSTART");
        if (system != nullptr)
            ++system->wetWeatherFigures.starts;
    }
    if (system != nullptr)
        system->countEffect(kPowerupWetWeather);
    return true;
}

int PowerupTypeWetWeather::isDone(float dt)
{
    if (replaced != 0) {
        replaced = 0;
        unsubscribeRaceFlow();
        listenForResults(false);
        return 1;
    }
    lifetime -= dt;
    const bool slowsNobody = user != nullptr && user->owner != nullptr && user->owner->wetWeatherSlowsNobody();
    if (!slowsNobody && raining != 0) {
        for (uint32_t i = 0; i < affectedCount; ++i) {
            Kart& kart = *affected[i];
            // Cover is asked afresh on each call: a covered kart misses the slowdown this time and
            // loses its mark, and is slowed again by the first call that finds it in the open.
            if (kart.owner != nullptr && kart.owner->isKartCovered(kart)) {
                if (&kart != user)
                    kart.wetWeatherAffected = 0;
                continue;
            }
            kartApplyMaxSpeed(kart.locomotion, slowdown);
            if (system != nullptr && slowdown < 1.0f)
                ++system->wetWeatherFigures.slowedFrames;
            if (&kart != user && kart.activeDrs == nullptr)
                kart.wetWeatherAffected = 1; // a kart under DRS is slowed but stays dry
        }
        // A user who is also in the affected list gets this factor in addition to the slowdown
        // above.
        if (user != nullptr)
            kartApplyMaxSpeed(user->locomotion, attackerSpeedMult);
    }
    // Tested after the slowing, so the last call still slows: with 0.01 s left and a dt of 0.016 s
    // the karts are slowed once more, then the effect ends.
    if (lifetime > 0.0f)
        return 0;
    endEffect();
    unsubscribeRaceFlow();
    listenForResults(false);
    releaseFromSystem();
    return 1;
}

void PowerupTypeWetWeather::endEffect()
{
    if (raining == 0)
        return;
    raining = 0;
    for (PlayerRaceData*& slot : wetRaceData) {
        if (slot != nullptr)
            slot->wet = 0;
        slot = nullptr;
    }
    for (uint32_t i = 0; i < shelteredCount; ++i) {
        requestShelteredAnimation(*sheltered[i]);
        sheltered[i]->wetWeatherSheltered = 0;
    }
    for (uint32_t i = 0; i < affectedCount; ++i)
        affected[i]->wetWeatherAffected = 0;
    if (user != nullptr) {
        kartSendMessage(*user, "WETWEATHEREND");
        if (system != nullptr)
            ++system->wetWeatherFigures.ends;
        if (user->owner != nullptr)
            user->owner->setWetWeather(false);
    }
    affectedCount = 0;
    // Cleared last, since the message and the environment switch above need it. Later clean-up
    // goes through resultsListener instead.
    user = nullptr;
}

// The comparison keeps a replaced instance from clearing the pointer of the one that took its
// place.
void PowerupTypeWetWeather::releaseFromSystem()
{
    if (system != nullptr && system->getActiveWetWeather() == this)
        system->setActiveWetWeather(nullptr);
}

void PowerupTypeWetWeather::endWhileRunning()
{
    releaseFromSystem();
    endEffect();
    listenForResults(false);
}

// Keeps the services it registered with in resultsListener, set only when registration succeeded.
// Unregistering therefore reaches the same object even after endEffect has cleared user, and
// repeated calls either way do nothing.
void PowerupTypeWetWeather::listenForResults(bool listen)
{
    if (listen && resultsListener == nullptr && user != nullptr && user->owner != nullptr &&
        user->owner->listenForResultsClosed(&onResultsClosed, this, true))
        resultsListener = user->owner;
    else if (!listen && resultsListener != nullptr) {
        resultsListener->listenForResultsClosed(&onResultsClosed, this, false);
        resultsListener = nullptr;
    }
}

void PowerupTypeWetWeather::onResultsClosed(void* self)
{
    static_cast<PowerupTypeWetWeather*>(self)->endWhileRunning();
}

} // namespace game
