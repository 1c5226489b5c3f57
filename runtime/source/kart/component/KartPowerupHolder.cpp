// The power-up holder and the kart's "Use" and "Drop" handlers.
#include "kart/component/KartPowerupHolder.h"

#include "game_event_structure/Player.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartTuningValues.h"
#include "osd/kart/PlayerHudData.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Carries a power-up from pickup to use through three states: empty, roulette and ready. start
// enters the roulette or skips it, update ends it at the maximum time, and a button press can end
// it sooner; use or dropTeamPickup then spends the item. The kart's button handlers sit on top:
// they ask canUsePowerup first and otherwise fall back on the holder's state, down to honking when
// it is empty. The HUD copy is written beside the state and only for a local human, while the
// owner is told of changes for any kart.
constexpr uint32_t kRaceRunning = 2;
constexpr uint32_t kRaceAudioOneShot = 2;
constexpr uint32_t kTakingDamageNode = 15; // "Gameplay|TakingDamage"

// The kinds whose use leaves the next gesture sound audible: they are not thrown.
bool silencesGesture(uint32_t kind)
{
    return kind != kPowerupKers && kind != kPowerupWetWeather && kind != kPowerupTeleport &&
           kind != kPowerupBottleRocket;
}

} // namespace

bool KartPowerupHolder::localHuman() const
{
    return kart != nullptr && kart->isLocalHuman();
}

bool KartPowerupHolder::noRoulette() const
{
    return kart != nullptr && kart->owner != nullptr && kart->owner->isNoRouletteRace();
}

PlayerHudData* KartPowerupHolder::display() const
{
    // Null for remote and computer-driven karts, so each caller's HUD writes are skipped for them.
    if (!localHuman() || kart->owner == nullptr)
        return nullptr;
    return kart->owner->getHudData(*kart->player);
}

bool KartPowerupHolder::isDisplayLocked() const
{
    if (kart == nullptr || kart->player == nullptr || kart->owner == nullptr)
        return false;
    // Unlike display(), this looks at the HUD data of any player, not just a local human.
    const PlayerHudData* hud = kart->owner->getHudData(*kart->player);
    return hud != nullptr && hud->powerup.locked != 0;
}

void KartPowerupHolder::playCue(uint32_t cue) const
{
    if (localHuman() && kart->owner != nullptr)
        kart->owner->playHudCue(*kart->player, cue, kCueRouting);
}

void KartPowerupHolder::clearDisplay() const
{
    if (PlayerHudData* hud = display()) {
        hud->powerup.shownState = 0;
        hud->powerup.shownCount = 0;
    }
}

void KartPowerupHolder::tellDriversChanged() const
{
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->onKartPowerupChanged(*kart);
}

void KartPowerupHolder::abandonRouletteCue() const
{
    if (state == kRoulette && !noRoulette())
        playCue(kCueRouletteAbandoned);
}

uint32_t KartPowerupHolder::heldKind() const
{
    return held != nullptr ? held->getKind() : 0;
}

bool KartPowerupHolder::isFull() const
{
    // A triple item with 3 of 3 uses left is full; after one use, 2 of 3, it is not.
    return held != nullptr && held->usesLeft == held->getUseCount();
}

uint32_t KartPowerupHolder::usesLeft() const
{
    return held != nullptr ? held->usesLeft : 0;
}

void KartPowerupHolder::start(bool skipRoulette)
{
    // A locked display refuses the start outright: state and time stay as they were and the owner
    // is not notified.
    if (isDisplayLocked())
        return;
    const bool instant = skipRoulette || noRoulette();
    state = instant ? kReady : kRoulette;
    time = 0.0f;
    if (PlayerHudData* hud = display()) {
        // held has to be set before start is called, since the kind and count shown come from it;
        // with nothing held both are 0.
        hud->powerup.shownKind = heldKind();
        hud->powerup.shownState = state;
        hud->powerup.shownCount = usesLeft();
    }
    if (!instant)
        playCue(kCueRouletteStarts);
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->onKartPowerupReceived(*kart);
}

void KartPowerupHolder::update(float dt)
{
    time += dt;
    // The clamp ends on exactly 0, which use and dropTeamPickup need because they compare the
    // cooldown with 0.0f.
    cooldown = std::fmax(cooldown - dt, 0.0f);
    // Without a player the roulette does not time out here and waits for another call to end it.
    if (kart != nullptr && kart->player != nullptr && state == kRoulette &&
        time >= kartTuningValues().get(KT_PICKUP_MAXIMUM_CYCLE_TIME))
        readyNow();
}

void KartPowerupHolder::readyNow()
{
    if (PlayerHudData* hud = display()) {
        hud->powerup.shownState = kReady;
        hud->powerup.shownCount = usesLeft();
    }
    playCue(kCueReady);
    state = kReady;
    time = 0.0f;
}

void KartPowerupHolder::use()
{
    // This press only stops the roulette; firing takes another. Before the minimum time the press
    // falls through to the next test and does nothing.
    if (state == kRoulette && time >= kartTuningValues().get(KT_PICKUP_MINIMUM_CYCLE_TIME)) {
        readyNow();
        return;
    }
    if (state != kReady || cooldown != 0.0f || held == nullptr || kart == nullptr)
        return;
    cooldown = kartTuningValues().get(KT_PICKUP_USE_COOLDOWN_TIME);
    // Read before held->use, which can change the count. The display is set ahead of the use: 3
    // shows 2, and 1 clears it.
    const uint32_t before = held->usesLeft;
    if (localHuman() && kart->owner != nullptr)
        kart->owner->countPowerupUse(*kart->player, held->getDisplayKind());
    playCue(kCueUsed);
    if (PlayerHudData* hud = display()) {
        if (before == 1) {
            hud->powerup.shownState = 0;
            hud->powerup.shownCount = 0;
        } else {
            hud->powerup.shownCount = before - 1;
        }
    }
    const bool used = held->use(*kart, kart->input.fireRequest);
    // A use that reports failure empties the holder even if uses remain. The item is only let go
    // here, not deleted.
    if (!used || held->usesLeft == 0) {
        held = nullptr;
        state = kEmpty;
        clearDisplay();
    }
    tellDriversChanged();
}

void KartPowerupHolder::discard()
{
    // An empty holder returns early, so no cue or change notice goes out for nothing.
    if (state == kEmpty)
        return;
    if (state == kRoulette)
        playCue(kCueRouletteAbandoned);
    state = kEmpty;
    held = nullptr;
    clearDisplay();
    tellDriversChanged();
}

void KartPowerupHolder::reset()
{
    if (state != kEmpty) {
        clearDisplay();
        // Has to come before the state is cleared below, because the cue plays only while state is
        // still roulette.
        abandonRouletteCue();
    }
    held = nullptr;
    state = kEmpty;
    time = 0.0f;
    cooldown = 0.0f;
    dropped = nullptr;
    tellDriversChanged();
}

void KartPowerupHolder::detach()
{
    // The cue needs kart and state, so it is played before the base class detaches.
    abandonRouletteCue();
    KartBehaviour::detach();
}

bool KartPowerupHolder::isSafetyCarBlocked() const
{
    return state == kReady && heldKind() == kPowerupSafetyCar && kart != nullptr && kart->owner != nullptr &&
           kart->owner->getActiveSafetyCarCount() != 0;
}

void KartPowerupHolder::dropTeamPickup()
{
    if (kart == nullptr || kart->player == nullptr || kart->owner == nullptr)
        return;
    KartGameServices& services = *kart->owner;
    const uint32_t team = services.getPlayerTeam(*kart->player);
    if (team == 0)
        return;
    // The team drop has its own fixed threshold here, where use reads the tuned minimum cycle
    // time. As there, the press that stops the roulette does not also drop the item.
    if (state == kRoulette && time >= kTeamPickupReadyTime) {
        readyNow();
        return;
    }
    if (state != kReady || cooldown != 0.0f)
        return;
    // The holder tracks one dropped pickup at a time, so the earlier one is handed over before
    // placeTeamPickup can overwrite the pointer.
    if (dropped != nullptr) {
        services.handOverTeamPickup(dropped);
        dropped = nullptr;
    }
    cooldown = kartTuningValues().get(KT_PICKUP_USE_COOLDOWN_TIME);
    playCue(kCueUsed);
    if (PlayerHudData* hud = display())
        hud->powerup.shownState = 0;
    placeTeamPickup(team);
    services.removeHeldItem(*kart);
    held = nullptr;
    // Goes out while state is still ready; the drivers are told after it has become empty.
    kartSendMessage(*kart, "TEAMPICKUPDROPPED");
    state = kEmpty;
    tellDriversChanged();
}

// Behind the kart when it rolls forwards (or stands), in front of it when it reverses, lifted
// along its up axis.
void KartPowerupHolder::placeTeamPickup(uint32_t team)
{
    // A copy, so normalizing and moving it leaves the kart's own transform alone.
    QeMatrix4 transform = kart->kartTransform;
    QeVector4& forward = transform.row[2];
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    // A zero-length axis is left as it is, which avoids a division by zero; the pickup then gets
    // the lift alone.
    if (length > 0.0f) {
        forward.x /= length;
        forward.y /= length;
        forward.z /= length;
    }
    const KartTuningValues& values = kartTuningValues();
    // At speed 10 with a backwards distance of 3, along is -3 and the pickup lands behind. At
    // speed -5 with a forwards distance of 4, along is 4 and it lands in front.
    const float along = kart->getSpeed() >= 0.0f ? -values.get(KT_PICKUP_TEAM_DROP_DISTANCE_BACKWARDS)
                                                 : values.get(KT_PICKUP_TEAM_DROP_DISTANCE_FORWARDS);
    const float lift = values.get(KT_PICKUP_TEAM_HEIGHT_OFFSET);
    const QeVector4 up = transform.row[1];
    QeVector4& position = transform.row[3];
    // With forward (0, 0, 1), up (0, 1, 0), along -3 and lift 0.5, a kart at (10, 0, 20) drops at
    // (10, 0.5, 17).
    position.x += forward.x * along + up.x * lift;
    position.y += forward.y * along + up.y * lift;
    position.z += forward.z * along + up.z * lift;
    // If the spawn returns null, dropped keeps its value and the caller still spends the held
    // item.
    if (void* pickup = kart->owner->spawnTeamPickup(transform, *kart, team))
        dropped = pickup;
}

bool Kart::canUsePowerup() const
{
    // A kart without an owner gets race state 0, which is not the running state, so it can't use
    // anything. The cooldown is not tested here; use and dropTeamPickup check it themselves.
    const uint32_t raceState = owner != nullptr ? owner->getRaceState() : 0;
    return !powerupHolder.isEmpty() && !stateMachine.isResetting() && raceState == kRaceRunning && shielded == 0 &&
           !powerupHolder.isSafetyCarBlocked() && powerupDisableTime <= 0.0f && weaponHeld == 0 &&
           bottleRocket == nullptr && teleporting == 0 &&
           (skinComponent == nullptr || !skinComponent->isNodeActive(kTakingDamageNode));
}

// Only the machine that simulates the kart honks; the flag rides on its next pedal record.
void Kart::honkHorn()
{
    if (!locallyDriven)
        return;
    kartSendMessage(*this, "HONKHORN");
    hornPressed = 1;
}

void Kart::onUsePressed(bool pressed)
{
    powerupHolder.usePressed = pressed ? 1 : 0;
    if (!pressed)
        return;
    const PlayerHudData* hud = player != nullptr && owner != nullptr ? owner->getHudData(*player) : nullptr;
    // The stuck prompt claims the press before the power-up is considered, so answering it doesn't
    // spend an item.
    if (hud != nullptr && hud->stuckPrompt != 0 && hud->stuckMode == PlayerHudData::kStuckModeUse) {
        kartSendMessage(*this, "USEWHILESTUCK");
        return;
    }
    if (canUsePowerup()) {
        // The kind must be read before use(), which may empty the holder and leave heldKind at 0.
        if (silencesGesture(powerupHolder.heldKind()))
            powerupFired = 1;
        tutorialHints.hidePowerupHint();
        if (isLocalHuman() && owner != nullptr)
            owner->requestRaceAudioCue(kRaceAudioOneShot);
        powerupHolder.use();
        return;
    }
    // Reached when use is barred, for example during the power-up lockout. A roulette is then
    // stopped at once, without the minimum time that use would demand.
    switch (powerupHolder.state) {
    case KartPowerupHolder::kRoulette:
        powerupHolder.readyNow();
        break;
    case KartPowerupHolder::kEmpty:
        honkHorn();
        break;
    default:
        if (powerupHolder.isSafetyCarBlocked())
            recallSafetyCar();
        break;
    }
}

// A second safety car recalls the one out and is discarded; the use is reported as one.
void Kart::recallSafetyCar()
{
    if (owner != nullptr)
        owner->removeHeldItem(*this);
    // Empties the holder without going through use, so the report at the end has to be sent by
    // hand.
    powerupHolder.discard();
    if (owner != nullptr)
        owner->recallSafetyCar();
    powerupSendUsed(*this, kPowerupSafetyCar);
}

void Kart::onDropPressed(bool pressed)
{
    powerupHolder.dropPressed = pressed ? 1 : 0;
    if (!pressed)
        return;
    // Tested before the drop below, so it depends on the holder being empty at the moment of the
    // press.
    if (powerupHolder.isEmpty() && owner != nullptr)
        owner->applyAutoForce(*this);
    if (canUsePowerup()) {
        if (isLocalHuman() && owner != nullptr)
            owner->requestRaceAudioCue(kRaceAudioOneShot);
        powerupHolder.dropTeamPickup();
        forcedKersActive = 0;
        return;
    }
    // A ready item that can't be used right now is kept, and the press does nothing more.
    if (powerupHolder.state == KartPowerupHolder::kRoulette)
        powerupHolder.readyNow();
    else if (powerupHolder.state == KartPowerupHolder::kEmpty)
        honkHorn();
}

} // namespace game
