// The sound block: its events go to the game's services.
#include "kart/component/KartEffects.h"

#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

namespace game {

void KartAudio::playEvent(uint32_t eventId)
{
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSound(*kart, eventId);
}

void KartAudio::update(float) {}

void KartAudio::reset() {}

void KartAudio::playEntry(uint32_t entry)
{
    if (enabled != 0)
        playEvent(entry);
}

void KartAudio::setEnabled(bool on)
{
    enabled = on ? 1 : 0;
    if (!on)
        stopAll();
}

void KartAudio::stopAll()
{
    engineStarted = 0;
    sweepActive = 0;
}

static bool isLocalHumanPlayer(const Kart& kart)
{
    return kart.player != nullptr && kart.player->getKind() == Player::eTypeProfile;
}

bool KartAudio::startEngine()
{
    if (engineStarted != 0 || kart == nullptr || kart->player == nullptr)
        return false;
    engineStarted = 1;
    if (!isLocalHumanPlayer(*kart)) {
        playEntry(18);
        return true;
    }
    playEntry(0);
    return false;
}

void KartAudio::setEngineRevs(float revs, float)
{
    if (engineStarted == 0)
        return;
    engineRevs = revs < 0.0f ? 0.0f : (revs > 18000.0f ? 18000.0f : revs);
}

void KartAudio::playGearChange(bool up)
{
    const bool human = kart != nullptr && isLocalHumanPlayer(*kart);
    playEntry(up ? (human ? 63 : 65) : (human ? 64 : 66));
}

void KartAudio::setParameter(uint32_t index, float value)
{
    if (enabled != 0 && index < kParameters)
        parameters[index] = value;
}

void KartAudio::playBoost(uint32_t kind)
{
    parameters[kParameters - 1] = float(kind);
    if (kart == nullptr)
        return;
    const bool human = isLocalHumanPlayer(*kart);
    if (sweepActive == 0) {
        playEntry(human ? 20 : 22);
        playEntry(human ? 63 : 65);
        sweepActive = 1;
    }
    if (kind <= 3)
        playEntry(human ? (kind <= 1 ? 24 : 23 + kind) : 27);
    if (boostPending != 0) {
        boostPending = 0;
        kart->racingLineBattery.playReleaseSound();
    }
}

KartCarrier::~KartCarrier() = default;

void KartCarrier::onKartContact(Kart&, Kart&) {}

} // namespace game
