// The bottle rocket kind: bottle pose at the use, launch at "BOTTLEON".
#include "gameplay/powerups/types/PowerupTypeBottleRocket.h"

#include "gameplay/powerups/PowerupKinds.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"

namespace game {

PowerupTypeBottleRocket::~PowerupTypeBottleRocket()
{
    bottleOn.cancel();
    releaseRequest();
}

void PowerupTypeBottleRocket::releaseRequest()
{
    if (held != nullptr)
        held->release();
    held = nullptr;
}

bool PowerupTypeBottleRocket::onUse(PowerupUseRequest& request)
{
    releaseRequest();
    held = &request;
    request.retain();
    user = request.user;
    armed = 0;
    launched = 0;
    done = 0;
    if (user != nullptr) {
        user->rocketRide = 1;
        user->audio.playEvent(kBottleSound);
        user->physics.setWheelCollisionGroup(kRidingWheelGroup);
    }
    bottleOn.bind<PowerupTypeBottleRocket, &PowerupTypeBottleRocket::onBottleOn>(this);
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe("BOTTLEON", &bottleOn);
    subscribeRaceFlow();
    effectHandled = 1;
    return true;
}

// Every kart's animation raises "BOTTLEON" on the one bus: only this kind's own kart arms it.
void PowerupTypeBottleRocket::onBottleOn(const GameMessageHeader* record)
{
    const KartMessage* message = messageAs<KartMessage>(record);
    if (message == nullptr || message->kart == nullptr || message->kart != user || done != 0)
        return;
    bottleOn.cancel();
    armed = 1;
}

void PowerupTypeBottleRocket::launch()
{
    launched = 1;
    done = 1;
    const void* rocket = nullptr;
    if (held != nullptr && system != nullptr)
        rocket = system->getHost().launchAtKart(kWeaponPoolBottleRocket, *held);
    if (user == nullptr)
        return;
    user->rocketRide = 0;
    // No rocket came (its pool was empty): nothing will hand the wheels back at a dismount.
    if (rocket == nullptr)
        user->resetWheelCollision();
    if (user->isLocalHuman() && user->owner != nullptr && user->getPlayer() != nullptr)
        user->owner->setViewportEffect(*user->getPlayer(), powerupTypeName(kPowerupBottleRocket));
}

int PowerupTypeBottleRocket::isDone(float)
{
    if (armed != 0 && launched == 0 && done == 0)
        launch();
    if (done == 0)
        return 0;
    releaseRequest();
    unsubscribeRaceFlow();
    return 1;
}

void PowerupTypeBottleRocket::abort()
{
    bottleOn.cancel();
    done = 1;
    unsubscribeRaceFlow();
}

} // namespace game
