// Least forms of the effect and sound blocks.
#include "kart/KartEffects.h"

#include "kart/Kart.h"
#include "game_event_structure/Player.h"
#include "kart/KartGameServices.h"

namespace game {

// Keeps the kart's visibility flags and turns sound requests into calls on the kart's owner.
// playEntry checks the enabled flag and passes on to playEvent, which drops the sound when there
// is no kart or owner. startEngine has to come before setEngineRevs, which ignores revs while the
// engine is not started.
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

void KartAudio::playEntry(uint32_t entry)
{
    if (enabled != 0)
        playEvent(entry);
}

void KartAudio::setEnabled(bool on)
{
    enabled = on ? 1 : 0;
    // Switching off also clears engineStarted, so after switching on again the engine needs a new
    // startEngine.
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

// True only when entry 18 was requested for a kart without a profile player; a profile player's
// start returns false, as does a repeated start.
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
    // Held to 0..18000: -5 becomes 0 and 20000 becomes 18000.
    engineRevs = revs < 0.0f ? 0.0f : (revs > 18000.0f ? 18000.0f : revs);
}

void KartAudio::playGearChange(bool up)
{
    const bool human = kart != nullptr && isLocalHumanPlayer(*kart);
    playEntry(up ? (human ? 63 : 65) : (human ? 64 : 66));
}

KartCarrier::~KartCarrier() = default;

void KartCarrier::onKartContact(Kart&, Kart&) {}

} // namespace game
