// DRS: the boost and the ramming hits.
#include "gameplay/powerups/types/PowerupTypeDrs.h"

#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"

namespace game {

// The kart and the message bus can still point at this object, so the clean-up takes back
// activeDrs and the subscriptions before the memory goes.
PowerupTypeDrs::~PowerupTypeDrs()
{
    cleanUpDrs();
}

void PowerupTypeDrs::readValues()
{
    lifetime = getGameValue("powerups.drs.lifetime")->asFloat();
    modifier = getGameValue("powerups.drs.modifier")->asFloat();
    turnMultiplier = getGameValue("powerups.drs.turnSpeedMult")->asFloat();
    accelerationMultiplier = getGameValue("powerups.drs.acceleration")->asFloat();
}

bool PowerupTypeDrs::onUse(PowerupUseRequest& request)
{
    Kart* kart = request.user;
    if (kart == nullptr)
        return true;
    // The older boost has to end before this one marks the kart. Its clean-up sets drsFlap to 0
    // and plays the end cue, which would otherwise undo the new flap and follow the new start cue.
    if (kart->activeDrs != nullptr && kart->activeDrs != this)
        static_cast<PowerupTypeDrs*>(kart->activeDrs)->cleanUpDrs();
    victimCount = 0;
    readValues();
    user = kart;
    if (kart->isLocalHuman() && kart->deactivated == 0 && kart->owner != nullptr) {
        kart->owner->playHudCue(*kart->getPlayer(), kCueStart, kCueChannelMode);
        kart->owner->requestRaceAudioCue(kRaceAudioStart);
    }
    kart->activeDrs = this;
    kart->drsFlap = 1;
    collision.bind<PowerupTypeDrs, &PowerupTypeDrs::onCollisionMessage>(this);
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe("KARTTOKARTCOLLISION", &collision);
    subscribeRaceFlow();
    return true;
}

int PowerupTypeDrs::isDone(float dt)
{
    // The lifetime is counted before the factors are applied, so the poll that uses it up gives no
    // boost: with 0.02 left and a dt of 0.03 the object ends here.
    lifetime -= dt;
    if (lifetime <= 0.0f || user == nullptr) {
        cleanUpDrs();
        return 1;
    }
    KartLocomotion& motion = user->locomotion;
    kartApplyMaxSpeed(motion, modifier);
    // The factors are multiplied in, not assigned, so other scaling already applied to them this
    // frame is kept.
    motion.frameFactors[KartLocomotion::FACTOR_TURN] *= turnMultiplier;
    motion.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= accelerationMultiplier;
    for (uint32_t i = 0; i < victimCount; ++i)
        if (victims[i].secondsLeft > 0.0f)
            victims[i].secondsLeft -= dt;
    return 0;
}

void PowerupTypeDrs::cleanUpDrs()
{
    if (user != nullptr) {
        // The pointer is cleared only while it names this object, so a late clean-up cannot drop
        // another object's claim on the kart.
        if (user->activeDrs == this)
            user->activeDrs = nullptr;
        user->drsFlap = 0;
        if (user->isLocalHuman() && user->owner != nullptr) {
            user->owner->playHudCue(*user->getPlayer(), kCueEnd, kCueChannelMode);
            user->owner->requestRaceAudioCue(kRaceAudioStop);
        }
    }
    collision.cancel();
    unsubscribeRaceFlow();
    // Without a user, a repeated call skips the kart and its cues, and contacts are ignored.
    user = nullptr;
    lifetime = 0.0f;
    victimCount = 0;
}

void PowerupTypeDrs::onCollisionMessage(const GameMessageHeader* record)
{
    const KartPairMessage* pair = messageAs<KartPairMessage>(record);
    if (pair != nullptr && pair->kart != nullptr && pair->other != nullptr)
        onKartContact(*pair->kart, *pair->other);
}

void PowerupTypeDrs::onKartContact(Kart& first, Kart& second)
{
    if (user == nullptr || !user->locallyDriven || &first != user || &second == user)
        return;
    // An entry equal to victimCount means the kart is not listed yet; a listed kart whose time has
    // run out gets its old entry back, so it is not counted twice.
    uint32_t entry = victimCount;
    for (uint32_t i = 0; i < victimCount; ++i) {
        if (victims[i].kart != &second)
            continue;
        if (victims[i].secondsLeft > 0.0f)
            return;
        entry = i;
    }
    if (powerupKartsShareTeam(first, second) || system == nullptr)
        return;
    // The request is taken before the victim is noted. When the pool gives none, the list stays
    // untouched and the next contact can still hit.
    PowerupUseRequest* request = system->getRequestPool().take();
    if (request == nullptr)
        return;
    request->retain();
    request->setUserWithTargets(*user, 0);
    request->kind = kPowerupDrs;
    request->displayKind = kPowerupDrs;
    request->awardTime = awardTime;
    if (entry == victimCount) {
        if (victimCount == kMaxVictims)
            entry = 0; // every other kart is listed already; reuse the oldest entry
        else
            ++victimCount;
    }
    // A hit at 0 s blocks contacts with this kart until isDone has counted off 0.5 s: one at 0.3 s
    // is ignored, one at 0.6 s hits again.
    victims[entry] = Victim{&second, kRehitSeconds};
    request->hitCount = victimCount;
    system->countEffect(kPowerupDrs);
    system->sendPowerupEffect(second, *request, qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    request->release();
}

} // namespace game
